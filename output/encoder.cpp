#include "output/encoder.h"

#ifdef DITSMITH_M4B
#include <sys/stat.h>
#endif

#include <cerrno>
#include <climits>
#include <cstring>
#include <memory>
#include <string>

#include "base/fatal.h"
#include "base/module.h"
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
// The M4B encoder's module's entry point named (see make_m4b_encoder). Ends
// the run when it cannot be loaded.
void* m4b_entry(const char* name) {
  std::string error;
  void* entry = module_entry("ditsmith-m4b.so", name, error);
  if (entry == nullptr) fatal("Error: Can't load the M4B encoder: %s\n", error.c_str());
  return entry;
}
#endif

}  // namespace

void write_or_end(FILE* out, const unsigned char* bytes, std::size_t n, const std::string& name) {
  if (n == 0) return;
  errno = 0;
  if (std::fwrite(bytes, 1, n, out) != n) write_failed(n, name, errno);
}

void write_failed(std::size_t n, const std::string& name, int error) {
  // A short write that set no error number is still a failed one.
  fatal("Error: Writing %db to file %s failed: %s. Exit.\n", static_cast<int>(n), name.c_str(),
        std::strerror(error != 0 ? error : EIO));
}

void close_or_end(FILE* out, const std::string& name) {
  errno = 0;
  if (std::fclose(out) != 0)
    fatal("Error: Writing to %s failed: %s. Exit.\n", name.c_str(), std::strerror(errno != 0 ? errno : EIO));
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
  if (stat(module_path("ditsmith-m4b.so").c_str(), &st) == 0)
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
