// Runs the real ditsmith binary as a subprocess for end-to-end tests.
#ifndef DITSMITH_TESTS_RUN_BINARY_H_
#define DITSMITH_TESTS_RUN_BINARY_H_

#include <csignal>
#include <map>
#include <functional>
#include <string>
#include <vector>

struct run_result {
  int status = -1;   // exit status, or -1 when the process did not exit normally
  int signal = 0;    // terminating signal, if any
  std::string out;   // everything written to standard output
  std::string err;   // everything written to standard error
};

// A fresh, empty working directory under the system's temporary directory,
// removed with its contents when the object goes away.
class scratch_dir {
 public:
  scratch_dir();
  ~scratch_dir();
  scratch_dir(const scratch_dir&) = delete;
  scratch_dir& operator=(const scratch_dir&) = delete;
  const std::string& path() const { return path_; }
  std::string file(const std::string& name) const { return path_ + "/" + name; }
  void write(const std::string& name, const std::string& bytes) const;
  std::string read(const std::string& name) const;
  bool exists(const std::string& name) const;
  std::vector<std::string> list() const;  // sorted names of the entries

 private:
  std::string path_;
};

// Resource limits of a run, in bytes; -1 leaves one as it is.
struct run_limits {
  long file_size = -1;      // writes beyond it fail as on a full disk
  long address_space = -1;  // memory the process may map
  long stack = -1;          // also the size of every thread's stack
};

// Runs ditsmith with args in dir, feeding stdin_bytes on standard input (a
// pipe, so never a terminal), and collects both output streams. With a
// file_size_limit (bytes), writes beyond it fail as on a full disk.
run_result run_ditsmith(const std::vector<std::string>& args, const std::string& stdin_bytes,
                        const std::string& dir, long file_size_limit = -1);

// The same under limits.
run_result run_ditsmith(const std::vector<std::string>& args, const std::string& stdin_bytes,
                        const std::string& dir, const run_limits& limits);

// The banner and empty line that start every run's standard output.
std::string banner();

// The arguments, each quoted, for failure messages.
std::string join(const std::vector<std::string>& args);

// s written n times.
std::string repeat(const std::string& s, int n);

// out with its "Conversion time" line, whose speedup figure depends on
// timing, checked for its form and masked; a test failure when the line is
// missing or malformed.
std::string stable_output(const std::string& out);

// What run_and_interrupt waits for before it sends signal (SIGINT unless
// set): standard output or standard error showing text, or the file named
// file (in the run's directory) holding at least min_size bytes. Whichever
// is set must happen; the wait has no deadline of its own, so a slow
// machine only makes it longer. Once it has happened, inspect (when set) is
// called with the running program's process id.
struct interrupt_when {
  std::string text;
  std::string file;
  long min_size = 0;
  std::function<void(int pid)> inspect;
  int signal = SIGINT;

  static interrupt_when output_shows(const std::string& text) { return {text, "", 0, nullptr}; }
  static interrupt_when file_reaches(const std::string& name, long bytes) { return {"", name, bytes, nullptr}; }
};

// Runs ditsmith with args in dir, writes stdin_bytes to its standard input
// and keeps that pipe open (so the program waits for more, and cannot end
// before the interrupt), then sends the signal once `when` has happened and
// collects the output. A run that ends before it is a test failure.
run_result run_and_interrupt(const std::vector<std::string>& args, const std::string& stdin_bytes,
                             const std::string& dir, const interrupt_when& when);

// Runs ditsmith with args in dir on a pseudo-terminal (standard input,
// output and error all on it). Once the output shows wait_for, types typed;
// then, when interrupt is set, sends SIGINT once the program waits for the
// terminal, otherwise types Ctrl-D. out holds everything the terminal
// showed; err stays empty.
run_result run_on_terminal(const std::vector<std::string>& args, const std::string& dir, const std::string& wait_for,
                           const std::string& typed, bool interrupt);

// What a tool run by run_tool did.
struct tool_result {
  int status = -1;
  std::string out;
  std::string err;
};

// Runs a shell command line (a decoder, a tag reader) in the test's own
// directory, collecting its output streams; standard error passes through a
// file in dir. The scratch paths it names hold no characters the shell would
// treat specially.
tool_result run_tool(const std::string& command, const scratch_dir& dir);

// "key=value" lines as a map.
std::map<std::string, std::string> key_values(const std::string& text);

#endif
