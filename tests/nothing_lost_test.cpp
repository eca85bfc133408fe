// Faults a user's machine brings, on every output path: a full disk (a file
// size limit, a small tmpfs), a reader of the console text that quits,
// standard descriptors closed at start, two runs writing one name at once,
// and stopping signals while a file named on the command line is read.
// Every file reported finished is complete (byte for byte what a run with
// room makes, and it decodes whole), no run with a damaged file ends with
// status 0, and no run ends by a signal.
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "tests/audio_probe.h"
#include "tests/run_binary.h"

namespace {

// One output path and the files its run makes.
struct output_path {
  const char* name;
  std::vector<std::string> args;
  bool one_file;
  const char* extension;
  // The speech engine's files differ by a few bytes from run to run, and
  // its audio library says on standard error when it cannot make its
  // shared memory under a file size limit.
  bool speech = false;
};

// A book, made by pandoc once for the test program: its chapters, titles
// and tags come from the book. Empty when it cannot be made.
const std::string& book_file() {
  static scratch_dir dir;
  static const std::string path = [] {
    const std::string epub = dir.file("novel.epub");
    tool_result made =
        run_tool("pandoc " + std::string(DITSMITH_SOURCE_DIR) + "/tests/fixtures/novel.md -o " + epub, dir);
    return made.status == 0 ? epub : std::string();
  }();
  return path;
}

// Every encoder and what feeds it, each run repeatable (-r).
std::vector<output_path> output_paths() {
  std::vector<output_path> paths = {
      {"MP3, one encoder", {"-j", "1"}, false, "mp3"},
      {"MP3, threads", {"-j", "3"}, false, "mp3"},
      {"MP3, on the air", {"-j", "2", "-A", "0.5", "-z", "20", "-N", "10"}, false, "mp3"},
      {"MP3 one file, one encoder", {"-m", "-j", "1"}, true, "mp3"},
      {"MP3 one file, threads", {"-m", "-j", "2"}, true, "mp3"},
  };
  if (std::string(DITSMITH_OGG_BUILT) == "YES") {
    paths.push_back({"Ogg", {"-O"}, false, "ogg"});
    paths.push_back({"Ogg one file", {"-O", "-m"}, true, "ogg"});
  }
  if (std::string(DITSMITH_M4B_BUILT) == "YES") paths.push_back({"M4B", {"-M"}, true, "m4b"});
  if (std::string(DITSMITH_VOICE_BUILT) == "YES")
    paths.push_back({"voice after, threads", {"-V", "after", "-j", "2"}, false, "mp3", true});
  if (std::string(DITSMITH_EPUB_BUILT) == "YES" && !book_file().empty())
    paths.push_back({"a book, threads", {book_file(), "-j", "2"}, false, "mp3"});
  for (auto& p : paths) {
    p.args.insert(p.args.end(), {"-w", "40", "-r", "7"});
  }
  return paths;
}

// Chapters that grow: chapter k holds 4 (k + 1) words, so a limit on the
// size of a file is met in a later chapter the larger it is.
std::string growing_chapters(int chapters) {
  std::string text;
  for (int k = 0; k < chapters; k++) text += (k > 0 ? "CHAPTER " : "") + repeat("PARIS ", 4 * (k + 1));
  return text;
}

// The names after "Finishing " in a run's output.
std::vector<std::string> finished(const std::string& out) {
  std::vector<std::string> names;
  for (std::size_t at = 0; (at = out.find("Finishing ", at)) != std::string::npos;) {
    const std::size_t end = out.find('\n', at);
    names.push_back(out.substr(at + 10, end - at - 10));
    at = end;
  }
  return names;
}

// The file decoded whole by ffmpeg, which has nothing to say about it.
void expect_decodes_whole(const std::string& path, const scratch_dir& dir) {
  ASSERT_EQ(access(path.c_str(), R_OK), 0) << path;
  tool_result decode = run_tool("ffmpeg -nostdin -v error -i " + path + " -f null -", dir);
  EXPECT_EQ(decode.status, 0) << path;
  EXPECT_EQ(decode.err, "") << path;
}

// A tmpfs of size bytes mounted on a directory of its own, for as long as
// the object lives. Mounting needs root (and a kernel that lets it); where
// it cannot be done, mounted() is false.
class small_disk {
 public:
  explicit small_disk(long size) : path_(outer_.file("disk")) {
    mkdir(path_.c_str(), 0755);
    mounted_ = mount("tmpfs", path_.c_str(), "tmpfs", 0, ("size=" + std::to_string(size)).c_str()) == 0;
  }
  ~small_disk() {
    if (mounted_) {
      for (const auto& name : list()) unlink((path_ + "/" + name).c_str());
      umount(path_.c_str());
    }
    rmdir(path_.c_str());
  }
  small_disk(const small_disk&) = delete;
  small_disk& operator=(const small_disk&) = delete;

  bool mounted() const { return mounted_; }
  const std::string& path() const { return path_; }
  std::vector<std::string> list() const {
    std::vector<std::string> names;
    tool_result ls = run_tool("ls -A " + path_, outer_);
    for (std::size_t at = 0, nl; (nl = ls.out.find('\n', at)) != std::string::npos; at = nl + 1)
      names.push_back(ls.out.substr(at, nl - at));
    return names;
  }

 private:
  scratch_dir outer_;
  std::string path_;
  bool mounted_ = false;
};

// Runs path on text in a directory with room: the files every limited run
// is held to.
struct reference_run {
  run_result result;
  std::map<std::string, std::string> files;  // name -> bytes
};

reference_run run_with_room(const output_path& p, const std::string& text) {
  scratch_dir dir;
  reference_run ref;
  ref.result = run_ditsmith(p.args, text, dir.path());
  EXPECT_EQ(ref.result.status, 0) << ref.result.err;
  for (const auto& name : dir.list()) {
    expect_decodes_whole(dir.file(name), dir);
    ref.files[name] = dir.read(name);
  }
  return ref;
}

// What a run that met a full disk (reason: the system's words) must show:
// status 1 with the message of the failed write naming the file being
// written, never a signal; every file reported finished the same as with
// room; no totals; a cut M4B book said to be so.
void expect_full_disk_end(const output_path& p, const reference_run& ref, const run_result& r,
                          const std::string& dir_path, const std::string& reason) {
  scratch_dir ref_dir;  // for the decoder's messages
  EXPECT_EQ(r.signal, 0);
  ASSERT_TRUE(r.status == 0 || r.status == 1) << r.status;
  for (const auto& name : finished(r.out)) {
    SCOPED_TRACE(name);
    ASSERT_EQ(ref.files.count(name), 1u);
    std::ifstream f(dir_path + "/" + name, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    if (p.speech) {
      EXPECT_EQ(bytes.size(), ref.files.at(name).size()) << "reported finished, but shorter than with room";
      expect_decodes_whole(dir_path + "/" + name, ref_dir);
    } else {
      EXPECT_TRUE(bytes == ref.files.at(name)) << "reported finished, but not the file a run with room makes";
    }
  }
  if (r.status == 0) {
    EXPECT_EQ(stable_output(r.out), stable_output(ref.result.out));
    EXPECT_EQ(finished(r.out).size(), p.one_file ? 1u : ref.files.size());
    return;
  }
  // The file being written is the last one started.
  const std::size_t start = r.out.rfind("Starting ");
  ASSERT_NE(start, std::string::npos);
  const std::string open = r.out.substr(start + 9, r.out.find('\n', start) - start - 9);
  const std::string line_end = "b to file " + open + " failed: " + reason + ". Exit.\n";
  std::string err = r.err;
  if (p.speech) err.erase(0, err.find("Error: "));
  if (std::string(p.extension) == "m4b") {
    const std::string cut = "Error: " + open + " is cut short, without its index: it will not play.\n";
    EXPECT_TRUE(err.ends_with(cut)) << err;
    err = err.substr(0, err.size() - std::min(err.size(), cut.size()));
  }
  EXPECT_TRUE(err.starts_with("Error: Writing ") && err.ends_with(line_end) && err.find('\n') == err.size() - 1)
      << err;
  EXPECT_EQ(r.out.find("Total words"), std::string::npos);
  EXPECT_EQ(r.out.find("Finishing " + open), std::string::npos);
}

}  // namespace

// A file size limit met in each chapter in turn (and, the largest, never):
// the chapters before the one being written are reported finished and
// whole, and nothing after.
TEST(NothingLostTest, FileSizeLimitOnEveryPath) {
  const std::string text = growing_chapters(4);
  for (const output_path& p : output_paths()) {
    SCOPED_TRACE(p.name);
    const reference_run ref = run_with_room(p, text);
    for (long limit : {8L << 10, 30L << 10, 50L << 10, 70L << 10, 4L << 20}) {
      SCOPED_TRACE(testing::Message() << "limit " << limit);
      scratch_dir dir;
      run_result r = run_ditsmith(p.args, text, dir.path(), limit);
      expect_full_disk_end(p, ref, r, dir.path(), "File too large");
      if (limit == (4L << 20)) {
        EXPECT_EQ(r.status, 0);
      }
    }
  }
}

// A small disk that fills up, the files of every chapter sharing it: the
// chapters reported finished are whole, later ones are never reported.
TEST(NothingLostTest, SmallDiskOnEveryPath) {
  {
    small_disk probe(64 << 10);
    if (!probe.mounted()) GTEST_SKIP() << "cannot mount a tmpfs here (not root)";
  }
  const std::string text = growing_chapters(5);
  for (const output_path& p : output_paths()) {
    SCOPED_TRACE(p.name);
    const reference_run ref = run_with_room(p, text);
    for (long size : {40L << 10, 100L << 10, 200L << 10}) {
      SCOPED_TRACE(testing::Message() << "disk of " << size << " bytes");
      small_disk disk(size);
      ASSERT_TRUE(disk.mounted());
      run_result r = run_ditsmith(p.args, text, disk.path());
      expect_full_disk_end(p, ref, r, disk.path(), "No space left on device");
    }
  }
}

// A one-file book whose marks do not fit the room left for them is made
// anew at the end, beside the old file; when the disk has no room for
// that, the run says the marks were lost, and the book keeps its audio,
// whole, without them.
TEST(NothingLostTest, MarksThatCannotBeWrittenAreSaidLost) {
  // More chapters than the room kept for about a hundred.
  const std::string text = "E " + repeat("CHAPTER E ", 300);
  for (const output_path& p : output_paths()) {
    if (!p.one_file || std::string(p.extension) == "m4b") continue;
    SCOPED_TRACE(p.name);
    const reference_run ref = run_with_room(p, text);
    const std::string name = std::string("Chapter.") + p.extension;
    ASSERT_EQ(ref.files.count(name), 1u);
    scratch_dir dir;
    // Room for the audio, not for the book made anew with its larger head.
    run_result r = run_ditsmith(p.args, text, dir.path(), static_cast<long>(ref.files.at(name).size()) - 1);
    EXPECT_EQ(r.signal, 0);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "Error: Writing to " + name +
                         " failed: File too large; the audio is whole, its chapter marks are lost. Exit.\n");
    EXPECT_EQ(r.out.find("Finishing"), std::string::npos);
    EXPECT_EQ(dir.list(), std::vector<std::string>{name}) << "the new file is removed";
    expect_decodes_whole(dir.file(name), dir);
    tool_result with = run_tool("ffprobe -v error -show_entries format=duration -of csv=p=0 " + dir.file(name), dir);
    scratch_dir ref_dir;
    ref_dir.write(name, ref.files.at(name));
    tool_result room = run_tool("ffprobe -v error -show_entries format=duration -of csv=p=0 " + ref_dir.file(name),
                                ref_dir);
    EXPECT_EQ(with.out, room.out) << "the audio is all there";
    tool_result chapters = run_tool("ffprobe -v error -show_chapters -of csv " + dir.file(name), dir);
    EXPECT_EQ(chapters.out, "") << "no marks";
  }
}

namespace {

// Whether the files in dir (but those in skip) are the reference's, byte
// for byte; what differs, when not.
testing::AssertionResult same_files(const scratch_dir& dir, const std::vector<std::string>& skip,
                                    const reference_run& ref) {
  std::vector<std::string> names;
  for (const auto& name : dir.list())
    if (std::find(skip.begin(), skip.end(), name) == skip.end()) names.push_back(name);
  std::vector<std::string> ref_names;
  for (const auto& [name, bytes] : ref.files) ref_names.push_back(name);
  if (names != ref_names) return testing::AssertionFailure() << "other files: " << testing::PrintToString(names);
  for (const auto& name : names)
    if (dir.read(name) != ref.files.at(name)) return testing::AssertionFailure() << name << " differs";
  return testing::AssertionSuccess();
}

// The program's command line for the shell, with the signals' default
// actions, as a user's shell starts it (the tests ignore SIGPIPE, and an
// ignored signal stays ignored across exec).
std::string command_line(const std::vector<std::string>& args) {
  std::string line = std::string("env --default-signal ") + DITSMITH_BINARY;
  for (const auto& a : args) line += " '" + a + "'";
  return line;
}

}  // namespace

// A reader of the console text that quits (head on standard output, grep -m
// on the warnings): the console text stops, the conversion goes on to its
// end, status 0, and every file is the one a run with its console makes.
TEST(NothingLostTest, ReaderThatQuits) {
  // Many chapters, so the console has lines to write long after the reader
  // has gone, and a character without a code in each, for a warning.
  std::string text;
  for (int k = 0; k < 12; k++) text += (k > 0 ? "CHAPTER " : "") + repeat("PARIS ", 2) + "~ ";
  static const struct {
    const char* reader;
    const char* redirect;  // sends the stream read to the pipe
  } readers[] = {
      {"head -n 1", " 2>/dev/null"},
      {"grep -m 1 Warning", " 2>&1 >/dev/null"},
  };
  for (const output_path& p : output_paths()) {
    if (p.speech) continue;  // its files differ from run to run
    const reference_run ref = run_with_room(p, text);
    for (const auto& reader : readers) {
      SCOPED_TRACE(testing::Message() << p.name << " | " << reader.reader);
      scratch_dir dir;
      dir.write("text.txt", text);
      tool_result r = run_tool("cd " + dir.path() + " && { " + command_line(p.args) + " <text.txt" + reader.redirect +
                                   "; echo $? >status; } | " + reader.reader + " >/dev/null",
                               dir);
      EXPECT_EQ(dir.read("status"), "0\n") << "no death by SIGPIPE (status 141)";
      EXPECT_TRUE(same_files(dir, {"status", "text.txt"}, ref));
    }
  }
}

// Standard descriptors closed at start: no console text goes into a file
// (the files are those of a run with its console), and a closed standard
// input is no text: the run ends before any file is made.
TEST(NothingLostTest, ClosedStandardDescriptors) {
  const std::string text = repeat("PARIS ", 3) + "~ CHAPTER " + repeat("PARIS ", 3) + "~ ";
  for (const output_path& p : output_paths()) {
    if (p.speech) continue;  // its files differ from run to run
    const reference_run ref = run_with_room(p, text);
    static const struct {
      const char* closed;
      bool out, err;  // open
    } cases[] = {{">&-", false, true}, {"2>&-", true, false}, {">&- 2>&-", false, false}};
    for (const auto& c : cases) {
      SCOPED_TRACE(testing::Message() << p.name << " " << c.closed);
      scratch_dir dir;
      dir.write("text.txt", text);
      tool_result r = run_tool("cd " + dir.path() + " && { " + command_line(p.args) + " <text.txt " + c.closed +
                                   "; echo $?; }",
                               dir);
      if (c.out) {
        EXPECT_EQ(stable_output(r.out), stable_output(ref.result.out) + "0\n") << r.err;
      } else {
        EXPECT_EQ(r.out, "0\n") << r.err;
      }
      EXPECT_EQ(r.err, c.err ? ref.result.err : "");
      EXPECT_TRUE(same_files(dir, {"text.txt"}, ref));
    }
  }
  scratch_dir dir;
  tool_result r = run_tool("cd " + dir.path() + " && { " + command_line({"-j", "1"}) + " <&-; echo status $?; }", dir);
  EXPECT_EQ(r.out, banner() + "status 1\n");
  EXPECT_EQ(r.err, "Error: Standard input is closed. Exit.\n");
  EXPECT_TRUE(dir.list().empty()) << "no file is made";
}

// Two runs with one output name at once: the second is refused before it
// changes a file, also when the first has gone on to later chapters; the
// first run's files stay its own, and once it has ended the name is free.
TEST(NothingLostTest, SecondRunOnTheSameNameIsRefused) {
  static const struct {
    const char* name;
    std::vector<std::string> args;
    const char* first;     // the run's first file
    const char* wait_for;  // output of the first run once it is inside its second file or chapter
  } cases[] = {
      {"MP3, one encoder", {"-j", "1"}, "Chapter0000.mp3", "Starting Chapter0001.mp3\n"},
      {"MP3, threads", {"-j", "3"}, "Chapter0000.mp3", "Starting Chapter0001.mp3\n"},
      {"MP3 one file", {"-m"}, "Chapter.mp3", "Starting Chapter.mp3\n"},
      {"every chapter one name", {"-c", ""}, "Chapter.mp3", "Starting Chapter.mp3\n"},
  };
  const std::string first_text = repeat("PARIS ", 4) + "CHAPTER PARIS ";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    scratch_dir ref_dir;
    run_result ref = run_ditsmith(c.args, repeat("PARIS ", 4) + "CHAPTER ", ref_dir.path());
    ASSERT_EQ(ref.status, 0);

    scratch_dir dir;
    run_result second;
    interrupt_when when = interrupt_when::output_shows(c.wait_for);
    when.inspect = [&](int) { second = run_ditsmith(c.args, repeat("E ", 50), dir.path()); };
    run_result first = run_and_interrupt(c.args, first_text, dir.path(), when);
    EXPECT_EQ(first.status, 0) << first.err;
    EXPECT_TRUE(first.out.ends_with("Caught SIGINT. Terminating.\n")) << first.out;

    EXPECT_EQ(second.signal, 0);
    EXPECT_EQ(second.status, 1);
    EXPECT_EQ(second.err, std::string("Error: ") + c.first + " is being written by another run. Exit.\n");
    EXPECT_TRUE(second.out.ends_with(std::string("Starting ") + c.first + "\n")) << second.out;

    if (std::string(c.first) == "Chapter0000.mp3") {
      EXPECT_TRUE(dir.read(c.first) == ref_dir.read(c.first)) << "the finished chapter is the first run's";
    } else {
      pcm audio = decode_mp3(dir.file(c.first));
      EXPECT_EQ(audio.error, "");
      int tones = 0;
      for (const auto& s : segments(audio)) tones += s.tone;
      EXPECT_EQ(tones, 4 * 14 + 19 + 14) << "the first run's words only";
    }
    run_result after = run_ditsmith(c.args, "E ", dir.path());
    EXPECT_EQ(after.status, 0) << after.err;
  }
}

namespace {

// Waits until process pid waits in the open of a FIFO for its writer.
void wait_for_fifo_open(int pid) {
  const std::string wchan = "/proc/" + std::to_string(pid) + "/wchan";
  for (;;) {
    std::ifstream f(wchan);
    std::string where;
    std::getline(f, where);
    if (where == "wait_for_partner" || !f) return;
    std::this_thread::yield();
  }
}

}  // namespace

// A stopping signal while a file named on the command line is read or
// opened: a file that never ends (/dev/zero) for -g or -E, a FIFO that has
// no writer as the input or for -g. The run ends as any interrupted one,
// with its line and status 0, and makes no file.
TEST(NothingLostTest, SignalsWhileFilesNamedAreRead) {
  static const struct {
    std::vector<std::string> args;
    std::string shown;  // standard output when the signal comes
  } cases[] = {
      {{"-g", "/dev/zero"}, ""},
      {{"-X", "-E", "/dev/zero"}, "Reading configuration file: /dev/zero\n\n"},
      {{"-E", "/dev/zero"}, "Reading configuration file: /dev/zero\n\n"},
      {{"fifo"}, ""},
      {{"-g", "fifo"}, ""},
  };
  for (const auto& c : cases) {
    for (const auto& [signal, name] : {std::pair{SIGINT, "SIGINT"}, std::pair{SIGTERM, "SIGTERM"}}) {
      SCOPED_TRACE(testing::Message() << join(c.args) << ", " << name);
      scratch_dir dir;
      ASSERT_EQ(mkfifo(dir.file("fifo").c_str(), 0644), 0);
      interrupt_when when = interrupt_when::output_shows(banner() + c.shown);
      when.signal = signal;
      // The FIFO's open is waited for once the program is inside it: a
      // signal that comes just before it cannot stop it.
      if (c.args.back() == "fifo") when.inspect = wait_for_fifo_open;
      run_result r = run_and_interrupt(c.args, "", dir.path(), when);
      EXPECT_EQ(r.signal, 0);
      EXPECT_EQ(r.status, 0);
      EXPECT_EQ(r.out, banner() + c.shown + "Caught " + name + ". Terminating.\n");
      EXPECT_EQ(r.err, "");
      EXPECT_EQ(dir.list(), std::vector<std::string>{"fifo"});
    }
  }
}

// A NUL byte ends a word like a blank: the rest of the word is heard, not
// cut off.
TEST(NothingLostTest, NulByteEndsAWord) {
  static const struct {
    std::string text;
    int words;
    int tones;
  } cases[] = {
      {std::string("CQ\0DE ", 6), 2, 4 + 4 + 3 + 1},
      {std::string("CQ DE\0K\0", 8), 3, 4 + 4 + 3 + 1 + 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.text));
    scratch_dir dir;
    run_result r = run_ditsmith({"-j", "1"}, c.text, dir.path());
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("words: " + std::to_string(c.words) + ", time: "), std::string::npos) << r.out;
    pcm audio = decode_mp3(dir.file("Chapter0000.mp3"));
    EXPECT_EQ(audio.error, "");
    int tones = 0;
    for (const auto& s : segments(audio)) tones += s.tone;
    EXPECT_EQ(tones, c.tones);
  }
}

// A UTF-16 text (with its byte-order mark, as iconv writes it) is refused
// with a message that says how to convert it, a file before any audio
// file is made; -g names it.
TEST(NothingLostTest, Utf16TextIsRefusedClearly) {
  const std::string refusal =
      "Error: The text is UTF-16, which ditsmith does not read; convert it to UTF-8 first "
      "(iconv -f UTF-16 -t UTF-8). Exit.\n";
  static const struct {
    const char* name;
    const char* make;  // shell command writing t16.txt
  } cases[] = {
      {"little-endian", "printf 'CQ CQ DE \\303\\244' | iconv -f UTF-8 -t UTF-16LE | { printf '\\377\\376'; cat; } >t16.txt"},
      {"big-endian", "printf 'CQ CQ DE \\303\\244' | iconv -f UTF-8 -t UTF-16BE | { printf '\\376\\377'; cat; } >t16.txt"},
      {"iconv's own", "printf 'CQ CQ DE \\303\\244' | iconv -f UTF-8 -t UTF-16 >t16.txt"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    scratch_dir dir;
    tool_result made = run_tool(std::string("cd ") + dir.path() + " && " + c.make, dir);
    ASSERT_EQ(made.status, 0) << made.err;

    run_result file = run_ditsmith({"t16.txt"}, "", dir.path());
    EXPECT_EQ(file.status, 1);
    EXPECT_EQ(file.err, refusal);
    EXPECT_EQ(dir.list(), std::vector<std::string>{"t16.txt"}) << "no audio file";

    run_result piped = run_ditsmith({"-j", "1"}, dir.read("t16.txt"), dir.path());
    EXPECT_EQ(piped.status, 1);
    EXPECT_EQ(piped.err, refusal);
    EXPECT_EQ(piped.out.find("Finishing"), std::string::npos);

    run_result guess = run_ditsmith({"-g", "t16.txt"}, "", dir.path());
    EXPECT_EQ(guess.status, 0);
    EXPECT_EQ(guess.out,
              banner() + "Guessed file format of t16.txt: UTF-16, which ditsmith does not read (convert it to UTF-8)\n\n");
  }
}

// Under a small address space a run ends with a message and status 1, or
// converts (status 0): never by a signal inside a library. Below what the
// program's libraries need to be loaded at all, the loader refuses to start
// it (status 127) before it runs. The sweep goes up until a run converts.
TEST(NothingLostTest, SmallAddressSpaceOnEveryPath) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "the sanitizers need far more address space than the limit leaves";
#endif
  std::vector<output_path> paths = output_paths();
  paths.push_back({"no output", {"-X"}, false, "ogg"});
  paths.push_back({"voice before, one encoder", {"-V", "before", "-j", "1"}, false, "mp3", true});
  const std::string text = growing_chapters(3);
  for (const output_path& p : paths) {
    if (p.speech && std::string(DITSMITH_VOICE_BUILT) != "YES") continue;
    SCOPED_TRACE(p.name);
    bool converted = false;
    for (long mib = 32; mib <= 1024 && !converted; mib += 4) {
      SCOPED_TRACE(testing::Message() << mib << " MiB");
      scratch_dir dir;
      run_limits limits;
      limits.address_space = mib << 20;
      run_result r = run_ditsmith(p.args, text, dir.path(), limits);
      EXPECT_EQ(r.signal, 0) << r.err;
      if (r.status == 127) {
        EXPECT_NE(r.err.find("error while loading shared libraries"), std::string::npos) << r.err;
        continue;
      }
      ASSERT_TRUE(r.status == 0 || r.status == 1) << r.status << "\n" << r.err;
      if (r.status == 1) {
        EXPECT_NE(r.err.find("Error: "), std::string::npos) << r.err;
      }
      converted = r.status == 0;
    }
    EXPECT_TRUE(converted);
  }
}
