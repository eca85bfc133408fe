/*
 * Runs the program under test as a child process and gathers what it printed and how it ended,
 * with helpers to prepare a directory and check output. Pipe runs go through spawn, which forks,
 * applies limits and hands over to exec_ditsmith; terminal runs fork themselves and join there.
 * The parent then drops the child's pipe ends, drains the output, and only afterwards waits for
 * the process, because a child stuck on a full pipe would never exit. Runs through pipes leave
 * SIGPIPE ignored in the test process.
 */
#include "tests/run_binary.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <utility>

#include <gtest/gtest.h>

#ifndef DITSMITH_BINARY
#error "DITSMITH_BINARY must name the binary under test"
#endif

scratch_dir::scratch_dir() {
  const char* tmp = std::getenv("TMPDIR");
  std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/ditsmith-test-XXXXXX";
  // mkdtemp replaces the X's in place, so it needs a writable buffer with its terminating zero.
  std::vector<char> buf(pattern.begin(), pattern.end());
  buf.push_back('\0');
  if (mkdtemp(buf.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = buf.data();
}

scratch_dir::~scratch_dir() {
  // rmdir removes only an empty directory, so the entries go first.
  for (const auto& name : list()) unlink(file(name).c_str());
  rmdir(path_.c_str());
}

void scratch_dir::write(const std::string& name, const std::string& bytes) const {
  std::ofstream f(file(name), std::ios::binary);
  f << bytes;
}

// A file that cannot be opened reads as an empty string; exists() tells a missing file from an
// empty one.
std::string scratch_dir::read(const std::string& name) const {
  std::ifstream f(file(name), std::ios::binary);
  std::ostringstream s;
  s << f.rdbuf();
  return s.str();
}

bool scratch_dir::exists(const std::string& name) const {
  struct stat st;
  return stat(file(name).c_str(), &st) == 0;
}

std::vector<std::string> scratch_dir::list() const {
  std::vector<std::string> names;
  if (DIR* d = opendir(path_.c_str())) {
    while (dirent* e = readdir(d))
      if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) names.push_back(e->d_name);
    closedir(d);
  }
  // readdir promises no order; sorting lets the lists of two directories be compared directly.
  std::sort(names.begin(), names.end());
  return names;
}

namespace {

// In a child process: connects the three standard streams and runs the
// binary in dir.
[[noreturn]] void exec_ditsmith(const std::vector<std::string>& args, const std::string& dir, int in_fd, int out_fd,
                                int err_fd) {
  dup2(in_fd, 0);
  dup2(out_fd, 1);
  dup2(err_fd, 2);
  // The pipes' other ends must not stay open here, or standard input never
  // reaches its end.
  close_range(3, ~0U, 0);
  // An ignored signal stays ignored across execv, and the parent ignores SIGPIPE, so the default
  // is restored for the program.
  std::signal(SIGPIPE, SIG_DFL);
  // _exit skips the exit handlers and stdio buffers copied from the test process by fork, which
  // would otherwise run or be flushed twice. The caller sees 127 as the run's status.
  if (chdir(dir.c_str()) != 0) _exit(127);
  // The array borrows the characters of args, which must live until execv, and ends with the null
  // pointer execv requires.
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(DITSMITH_BINARY));
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  execv(DITSMITH_BINARY, argv.data());
  _exit(127);
}

pid_t spawn(const std::vector<std::string>& args, const std::string& dir, int in_fd, int out_fd, int err_fd,
            const run_limits& limits = {}) {
  pid_t pid = fork();
  if (pid == 0) {
    // Writes past the limit come back short instead of killing the process.
    if (limits.file_size >= 0) std::signal(SIGXFSZ, SIG_IGN);
    // Limits are set between fork and execv: they carry over to the program while the test process
    // keeps its own.
    for (auto [resource, value] : {std::pair{RLIMIT_FSIZE, limits.file_size}, std::pair{RLIMIT_AS, limits.address_space},
                                   std::pair{RLIMIT_STACK, limits.stack}}) {
      if (value < 0) continue;
      // Soft and hard limit are equal, so an unprivileged program cannot raise its own limit
      // again.
      rlimit limit = {static_cast<rlim_t>(value), static_cast<rlim_t>(value)};
      // 126 keeps a refused limit apart from the 127 of a failed start.
      if (setrlimit(resource, &limit) != 0) _exit(126);
    }
    exec_ditsmith(args, dir, in_fd, out_fd, err_fd);
  }
  return pid;
}

}  // namespace

run_result run_ditsmith(const std::vector<std::string>& args, const std::string& stdin_bytes,
                        const std::string& dir, long file_size_limit) {
  run_limits limits;
  limits.file_size = file_size_limit;
  return run_ditsmith(args, stdin_bytes, dir, limits);
}

run_result run_ditsmith(const std::vector<std::string>& args, const std::string& stdin_bytes,
                        const std::string& dir, const run_limits& limits) {
  // The binary may exit before it has read all of its input.
  std::signal(SIGPIPE, SIG_IGN);
  int in[2], out[2], err[2];
  if (pipe(in) != 0 || pipe(out) != 0 || pipe(err) != 0) throw std::runtime_error("pipe failed");
  pid_t pid = spawn(args, dir, in[0], out[1], err[1], limits);
  // The parent must give up the child's ends: while it held a write end of out or err, reading
  // them would never reach the end.
  close(in[0]);
  close(out[1]);
  close(err[1]);

  run_result r;
  size_t written = 0;
  int in_fd = in[1];
  // With nothing to feed, closing at once gives the program an immediate end of input.
  if (stdin_bytes.empty()) {
    close(in_fd);
    in_fd = -1;
  } else {
    // POLLOUT promises only some room. A blocking write of a large input could wait for the
    // program while the program waits for its output to be read.
    fcntl(in_fd, F_SETFL, O_NONBLOCK);
  }
  bool out_open = true, err_open = true;
  char buf[65536];
  // Runs until both outputs have ended and the input is fully written or refused. The poll set is
  // rebuilt each round from what is still open.
  while (out_open || err_open || in_fd >= 0) {
    pollfd fds[3];
    int n = 0;
    if (out_open) fds[n++] = {out[0], POLLIN, 0};
    if (err_open) fds[n++] = {err[0], POLLIN, 0};
    if (in_fd >= 0) fds[n++] = {in_fd, POLLOUT, 0};
    if (poll(fds, n, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    for (int i = 0; i < n; i++) {
      if (fds[i].revents == 0) continue;
      if (fds[i].fd == in_fd) {
        // If the pipe takes 65536 of 100000 bytes, the next round continues at offset 65536 with
        // 34464 left.
        ssize_t w = ::write(in_fd, stdin_bytes.data() + written, stdin_bytes.size() - written);
        if (w > 0) written += static_cast<size_t>(w);
        // A failed write, such as EPIPE after an early exit, drops the rest of the input without
        // failing the run.
        if (w < 0 || written == stdin_bytes.size()) {
          close(in_fd);
          in_fd = -1;
        }
        continue;
      }
      ssize_t got = ::read(fds[i].fd, buf, sizeof buf);
      std::string& sink = fds[i].fd == out[0] ? r.out : r.err;
      if (got > 0) {
        sink.append(buf, static_cast<size_t>(got));
      } else {
        (fds[i].fd == out[0] ? out_open : err_open) = false;
      }
    }
  }
  close(out[0]);
  close(err[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  // Only one of the two applies; the other field keeps its default of -1 or 0.
  if (WIFEXITED(status)) r.status = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) r.signal = WTERMSIG(status);
  return r;
}

std::string banner() { return "ditsmith " DITSMITH_VERSION "\n\n"; }

// Every argument gets a leading space, so -j and 1 become " '-j' '1'". Quotes inside an argument
// are not escaped: the text is for reading, not for a shell.
std::string join(const std::vector<std::string>& args) {
  std::string s;
  for (const auto& a : args) {
    s += " '";
    s += a;
    s += "'";
  }
  return s;
}

std::string repeat(const std::string& s, int n) {
  std::string r;
  for (int i = 0; i < n; i++) r += s;
  return r;
}

namespace {

// Skips one or more digits at s[i]; false when there is none.
bool digits(const std::string& s, size_t& i, size_t at_least = 1) {
  // i moves past the digits found even when they are too few, so callers give up on false.
  size_t start = i;
  while (i < s.size() && s[i] >= '0' && s[i] <= '9') i++;
  return i - start >= at_least;
}

// Moves i only on a match, so a caller can try another form from the same place.
bool literal(const std::string& s, size_t& i, const char* text) {
  size_t n = std::strlen(text);
  if (s.compare(i, n, text) != 0) return false;
  i += n;
  return true;
}

// "Ns", "MM:SS" or "H:MM:SS", then " (Speedup: N.Nx)".
bool well_formed_timing(const std::string& line) {
  size_t i = 0;
  if (!digits(line, i)) return false;
  if (!literal(line, i, "s")) {
    // Takes at most two groups of a colon and exactly two digits: 1:02:03 passes and 1:2 fails. In
    // 1:02:03:04 the third colon is left over and fails the match of the speedup text.
    for (int field = 0; field < 2 && i < line.size() && line[i] == ':'; field++) {
      i++;
      size_t start = i;
      if (!digits(line, i) || i - start != 2) return false;
    }
  }
  size_t j = i;
  if (!literal(line, j, " (Speedup: ") || !digits(line, j) || !literal(line, j, ".")) return false;
  // Exactly one decimal is allowed: 12.3x passes, 12.34x does not. The final size check rejects
  // anything after the closing bracket.
  size_t frac = j;
  if (!digits(line, j) || j - frac != 1) return false;
  return literal(line, j, "x)") && j == line.size();
}

}  // namespace

std::string stable_output(const std::string& out) {
  const std::string head = "Conversion time: ";
  size_t at = out.find(head);
  size_t end = at == std::string::npos ? at : out.find('\n', at);
  // The failure is recorded without stopping the test, and the caller gets the text unmasked. A
  // line without its newline counts as missing.
  if (end == std::string::npos || !well_formed_timing(out.substr(at + head.size(), end - at - head.size()))) {
    ADD_FAILURE() << "no well-formed conversion time line in:\n" << out;
    return out;
  }
  // end is the position of the newline, so the newline and all that follows are kept.
  return out.substr(0, at) + head + "<masked>" + out.substr(end);
}

namespace {

// Reads fd until the end or until the text so far contains until (when not
// empty) or timeout_ms pass without it; returns false on a timeout.
bool read_until(int fd, std::string& sink, const std::string& until, int timeout_ms) {
  char buf[4096];
  for (;;) {
    // Looked for before polling, so text already in sink counts, as does text split over two
    // reads.
    if (!until.empty() && sink.find(until) != std::string::npos) return true;
    pollfd p = {fd, POLLIN, 0};
    // The timeout starts anew after each read: it bounds a silence, not the whole wait.
    int ready = poll(&p, 1, timeout_ms);
    if (ready == 0) return false;
    if (ready < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    ssize_t got = ::read(fd, buf, sizeof buf);
    // The end of the stream is success only when no text was awaited. A read error counts as the
    // end too; Linux reports one on a pseudo-terminal's master once its other side is closed.
    if (got <= 0) return until.empty();
    sink.append(buf, static_cast<size_t>(got));
  }
}

// The process is in an interruptible sleep (state S in /proc/pid/stat), or
// gone.
bool sleeping(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return true;
  // The name in brackets may itself hold spaces or brackets, so the last bracket counts. In "7 (x)
  // S 1" it is at index 4 and the state at 6.
  const std::size_t end = line.rfind(')');
  return end == std::string::npos || end + 2 >= line.size() || line[end + 2] == 'S';
}

// Reaps the child, so pid must not be used afterwards. Call it once the output has been drained.
void finish(pid_t pid, run_result& r) {
  int status = 0;
  waitpid(pid, &status, 0);
  if (WIFEXITED(status)) r.status = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) r.signal = WTERMSIG(status);
}

}  // namespace

run_result run_and_interrupt(const std::vector<std::string>& args, const std::string& stdin_bytes,
                             const std::string& dir, const interrupt_when& when) {
  std::signal(SIGPIPE, SIG_IGN);
  int in[2], out[2], err[2];
  if (pipe(in) != 0 || pipe(out) != 0 || pipe(err) != 0) throw std::runtime_error("pipe failed");
  pid_t pid = spawn(args, dir, in[0], out[1], err[1]);
  close(in[0]);
  close(out[1]);
  close(err[1]);
  if (!stdin_bytes.empty() && ::write(in[1], stdin_bytes.data(), stdin_bytes.size()) < 0)
    throw std::runtime_error("write failed");

  // Both streams are drained while waiting, so the program never blocks on
  // a full pipe; the file is looked at between reads.
  run_result r;
  const std::string path = when.file.empty() ? "" : dir + "/" + when.file;
  auto happened = [&] {
    if (!when.text.empty() && (r.out.find(when.text) != std::string::npos || r.err.find(when.text) != std::string::npos))
      return true;
    struct stat st;
    // With min_size 0 the file's mere existence is enough.
    return !path.empty() && stat(path.c_str(), &st) == 0 && st.st_size >= when.min_size;
  };
  bool out_open = true, err_open = true;
  char buf[65536];
  while (!happened() && out_open) {
    pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], static_cast<short>(err_open ? POLLIN : 0), 0}};
    // The 10 ms timeout brings the loop back to happened() even when the program prints nothing,
    // as the file may grow silently.
    if (poll(fds, 2, 10) < 0 && errno != EINTR) break;
    for (int i = 0; i < 2; i++) {
      if (fds[i].revents == 0) continue;
      ssize_t got = ::read(fds[i].fd, buf, sizeof buf);
      if (got > 0)
        (i == 0 ? r.out : r.err).append(buf, static_cast<size_t>(got));
      else
        (i == 0 ? out_open : err_open) = false;
    }
  }
  // Asked again because the last read may have brought both the event and the end of output.
  if (!happened()) ADD_FAILURE() << "the run ended before the awaited event:\n" << r.out << r.err;
  // The child has not been reaped yet, so pid still names it here and in kill.
  if (when.inspect) when.inspect(pid);
  kill(pid, when.signal);
  read_until(out[0], r.out, "", 60000);
  read_until(err[0], r.err, "", 60000);
  // Kept open until the output has been drained, so that the program does not see an end of input
  // before the signal.
  close(in[1]);
  close(out[0]);
  close(err[0]);
  finish(pid, r);
  return r;
}

run_result run_on_terminal(const std::vector<std::string>& args, const std::string& dir, const std::string& wait_for,
                           const std::string& typed, bool interrupt) {
  // O_NOCTTY keeps the terminal from becoming the test process's own controlling terminal.
  int master = posix_openpt(O_RDWR | O_NOCTTY);
  if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) throw std::runtime_error("no pseudo-terminal");
  const char* name = ptsname(master);
  pid_t pid = fork();
  if (pid == 0) {
    // A new session has no controlling terminal, which lets the open below acquire one; without it
    // Ctrl-C would not reach the program.
    setsid();
    int slave = open(name, O_RDWR);  // becomes the controlling terminal
    if (slave < 0) _exit(127);
    close(master);
    exec_ditsmith(args, dir, slave, slave, slave);
  }
  run_result r;
  // The deadlines only keep a broken run from hanging the suite.
  bool seen = read_until(master, r.out, wait_for, 120000);
  // If the text never showed, nothing is typed, but the output is still drained and the child
  // reaped.
  if (seen) {
    if (!typed.empty() && ::write(master, typed.data(), typed.size()) < 0) throw std::runtime_error("write failed");
    if (interrupt) {
      // Once the program sleeps, it waits for the terminal (no other wait
      // follows the notice). Meanwhile what it shows is collected.
      while (!sleeping(pid)) {
        pollfd p = {master, POLLIN, 0};
        char buf[4096];
        if (poll(&p, 1, 1) > 0) {
          ssize_t got = ::read(master, buf, sizeof buf);
          if (got > 0) r.out.append(buf, static_cast<size_t>(got));
        }
      }
      // Ctrl-C on the terminal: the line discipline sends SIGINT to the
      // foreground process group.
      const char ctrl_c = 3;
      if (::write(master, &ctrl_c, 1) < 0) throw std::runtime_error("write failed");
    } else {
      // In the terminal's usual line mode Ctrl-D means end of input only at the start of a line;
      // after a partial line it just hands over that text.
      const char ctrl_d = 4;
      if (::write(master, &ctrl_d, 1) < 0) throw std::runtime_error("write failed");
    }
  }
  read_until(master, r.out, "", 120000);
  close(master);
  finish(pid, r);
  return r;
}

tool_result run_tool(const std::string& command, const scratch_dir& dir) {
  tool_result r;
  const std::string err_file = dir.file("tool.err");
  // popen captures standard output only. The redirection is appended to the text, so in a pipeline
  // it covers just the last command.
  FILE* p = popen((command + " 2>" + err_file).c_str(), "r");
  if (p == nullptr) return r;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) r.out.append(buf, n);
  int status = pclose(p);
  // -1 also stands for a tool ended by a signal.
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  r.err = dir.read("tool.err");
  // Removed after reading, so the tool's file does not show up in a later dir.list().
  std::remove(err_file.c_str());
  return r;
}

std::map<std::string, std::string> key_values(const std::string& text) {
  std::map<std::string, std::string> out;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    size_t eq = line.find('=');
    // Splits at the first equals sign, so a=b=c maps a to b=c. A repeated key keeps its last
    // value, and lines without the sign are skipped.
    if (eq != std::string::npos) out[line.substr(0, eq)] = line.substr(eq + 1);
    start = end + 1;
  }
  return out;
}
