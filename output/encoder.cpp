#include "output/encoder.h"

#ifdef DITSMITH_M4B
#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <climits>
#include <memory>
#include <string>

#include "base/fatal.h"
#include "output/encoders.h"

namespace {

// No-output mode: nothing is encoded or written; the names shown end in
// ".ogg", as in every mode but MP3.
class no_output final : public file_encoder {
 public:
  const char* extension() const override { return "ogg"; }
  bool makes_files() const override { return false; }
  bool one_file() const override { return one_file_; }
  void begin(FILE*, const std::string&, const chapter_tags&, bool) override {}
  void encode(const short*, int) override {}
  void mark(const chapter_tags&) override {}
  void finish() override {}
  void interrupt() override {}
  void close() override {}

  bool one_file_ = false;  // -m: the messages are those of one file
};

no_output nothing;
// Lives to the end of the process, never destroyed: an exit in the middle
// of the run (a fatal error) leaves the library's state reachable, as it
// was, rather than destroying it half-way.
file_encoder* active = &nothing;

#ifdef DITSMITH_M4B
// Where the M4B encoder's module (see make_m4b_encoder) is: beside the
// program in a build tree, else where it is installed with the program.
std::string m4b_module_path() {
  char self[PATH_MAX];
  const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  std::string dir = n > 0 ? std::string(self, static_cast<std::size_t>(n)) : std::string();
  dir.erase(dir.rfind('/') + 1);
  const std::string beside = dir + "ditsmith-m4b.so";
  struct stat st;
  return stat(beside.c_str(), &st) == 0 ? beside : dir + DITSMITH_M4B_MODULE_DIR "/ditsmith-m4b.so";
}

// The module, loaded once. Ends the run when it cannot be loaded.
void* m4b_module() {
  static void* module = nullptr;
  if (module != nullptr) return module;
  module = dlopen(m4b_module_path().c_str(), RTLD_NOW | RTLD_LOCAL);
  if (module == nullptr) fatal("Error: Can't load the M4B encoder: %s\n", dlerror());
  return module;
}

// The module's entry point named.
void* m4b_entry(const char* name) {
  void* entry = dlsym(m4b_module(), name);
  if (entry == nullptr) fatal("Error: Can't load the M4B encoder: %s\n", dlerror());
  return entry;
}
#endif

}  // namespace

void write_or_end(FILE* out, const unsigned char* bytes, std::size_t n) {
  if (n == 0) return;
  if (std::fwrite(bytes, 1, n, out) != n) fatal("Error: Writing %db to file failed. Exit.\n", static_cast<int>(n));
}

void close_or_end(FILE* out, const std::string& name) {
  if (std::fclose(out) != 0) fatal("Error: Writing to %s failed. Exit.\n", name.c_str());
}

bool is_mp3_rate(int rate) {
  static const int rates[] = {8000, 11025, 12000, 16000, 22050, 24000, 32000, 44100, 48000};
  for (int r : rates)
    if (r == rate) return true;
  return false;
}

bool ogg_built_in() {
#ifdef DITSMITH_OGG
  return true;
#else
  return false;
#endif
}

bool m4b_built_in() {
#ifdef DITSMITH_M4B
  return true;
#else
  return false;
#endif
}

void init_encoder(cw_param& cwp) {
  switch (cwp.encoder) {
    case kEncoderMp3:
      active = make_mp3_encoder(cwp).release();
      break;
#ifdef DITSMITH_OGG
    case kEncoderOgg:
      active = make_ogg_encoder(cwp).release();
      break;
#endif
#ifdef DITSMITH_M4B
    case kEncoderM4b:
      active = reinterpret_cast<file_encoder* (*)(const cw_param&)>(m4b_entry("ditsmith_m4b_encoder"))(cwp);
      break;
#endif
    default:
      nothing.one_file_ = cwp.one_file != 0;
      active = &nothing;
      break;
  }
  set_fatal_cleanup([] { active->end_on_error(); });
}

std::string encoder_libraries() {
  std::string lines = mp3_library() + "\n";
#ifdef DITSMITH_OGG
  lines += ogg_libraries();
#endif
  lines += taglib_library() + "\n";
#ifdef DITSMITH_M4B
  // Without its module a build with M4B still tells what else it has.
  struct stat st;
  if (stat(m4b_module_path().c_str(), &st) == 0)
    reinterpret_cast<void (*)(std::string&)>(m4b_entry("ditsmith_m4b_libraries"))(lines);
#endif
  return lines;
}

const char* encoder_extension() { return active->extension(); }

bool encoder_makes_files() { return active->makes_files(); }

bool encoder_one_file() { return active->one_file(); }

void mark_encoder_chapter(const chapter_tags& tags) { active->mark(tags); }

void begin_encoder_file(FILE* out, const std::string& name, const chapter_tags& tags, bool continued) {
  active->begin(out, name, tags, continued);
}

void encode_buffer(int count, cw_param& cwp) {
  active->sound();
  active->encode(cwp.inpcm.data(), count);
}

void encode_silence(int count, cw_param& cwp) { active->encode(cwp.inpcm.data(), count); }

void retitle_encoder_chapter(const std::string& title) { active->retitle(title); }

void flush_encoder(cw_param&) { active->finish(); }

void interrupt_encoder(cw_param&) { active->interrupt(); }

// The encoder stays chosen: the empty-file step still asks it whether files
// were made.
void close_encoder(cw_param&) { active->close(); }

void reset_encoder() {
  if (active != &nothing) delete active;
  active = &nothing;
  set_fatal_cleanup(nullptr);
}
