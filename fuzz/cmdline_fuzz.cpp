// The whole program on an arbitrary command line: the argument list, the
// configuration file and the text all come from the input, and the program
// runs as a user would run it, from its start-up to the end of the
// conversion, with whichever encoder the options choose (-X for none).
//
// Input: the arguments, one a line, then a line "%%", the configuration
// file, another line "%%", then the text. Missing parts are empty. A "/"
// in an argument or in the configuration file becomes "_", so every file
// the run reads or writes lies in the scratch directory.
//
// A few KiB of options and text can ask for hours of audio (-w 1, |S, long
// words), so a run has a budget of work, counted in the program's heavy
// calls, and ends there as one the program ends would. What the budget
// does not cover (start-up, encoder and thread set-up, a setting that makes
// a call slow or large) libFuzzer's own limits catch: scripts/fuzz.sh runs
// this target with -timeout and -rss_limit_mb, so a hang or a growth through
// gigabytes is a finding.
#include <dirent.h>
#include <fcntl.h>
#include <getopt.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "band/noise.h"
#include "base/cwparam.h"
#include "driver/conversion.h"
#include "driver/readloop.h"
#include "fuzz/budget.h"
#include "fuzz/harness.h"
#include "output/chapterfile.h"
#include "output/encoder.h"
#include "synth/buffers.h"

namespace {

constexpr std::string_view kSeparator = "\n%%\n";

// Files the input can name, beside the configuration file in the scratch
// directory: mapping files of both kinds and a second configuration file.
const char kIsoMap[] = "\xE4=ae\n\xF6=oe\n\xFC=ue\n\xDF=ss\n\xBF=<K>\n%=pct\n";
const char kUtf8Map[] = "\xC3\xA4=ae\n\xC3\xB6=oe\n\xCF\x82=s\n\xD7\x9A=<KA>\n^=<AR>\n";
const char kOtherConf[] = "f=800\nE=ditsmith.conf\nT=SQUARE\n[mappings]\nisomapfile=iso.map\n";
const char* const kKept[] = {"iso.map", "utf8.map", "other.conf"};

// Encoding is weighed per sample handed to the encoder: MP3 and Ogg Vorbis
// cost about a microsecond a sample, so a run encodes a second or two of
// audio at most.
constexpr long long kEncodeWeight = 1000;
// The buffers start at this size here: filling a million samples of noise at
// every start-up would be most of a run. Growth works the same from any
// size, and short texts reach it.
constexpr int kStartSamples = 16384;
constexpr long long kMaxDit = 20'000;         // samples


int home = -1;     // the working directory libFuzzer was started in
int scratch = -1;  // the scratch directory, where the runs take place

void enter(int dir) {
  if (fchdir(dir) != 0) std::abort();
}

// Removes what a run left in the scratch directory: chapter files, the
// configuration file and the text.
void clear_scratch() {
  DIR* d = opendir(scratch_dir().c_str());
  if (d == nullptr) std::abort();
  std::vector<std::string> names;
  while (dirent* e = readdir(d)) {
    const std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    if (std::find(std::begin(kKept), std::end(kKept), name) != std::end(kKept)) continue;
    names.push_back(name);
  }
  closedir(d);
  for (const auto& name : names) unlinkat(scratch, name.c_str(), 0);
}

// Takes the part of rest up to a line "%%" (all of it when there is none)
// and that line off rest.
std::string_view next_part(std::string_view& rest) {
  if (rest.starts_with(kSeparator.substr(1))) {
    rest.remove_prefix(kSeparator.size() - 1);
    return {};
  }
  const std::size_t end = std::min(rest.find(kSeparator), rest.size());
  const std::string_view part = rest.substr(0, end);
  rest.remove_prefix(std::min(end + kSeparator.size(), rest.size()));
  return part;
}

std::string without_slashes(std::string_view text) {
  std::string s(text);
  std::replace(s.begin(), s.end(), '/', '_');
  return s;
}

}  // namespace

// The library's heavy calls, counted against the budget. CMakeLists.txt
// links this target with --wrap for each of them, so the library's calls
// come here first; the names are the mangled C++ ones.
extern "C" {

void __real__Z9buf_checkiR8cw_param(int pos, cw_param& cwp);
void __real__Z13encode_bufferiR8cw_param(int count, cw_param& cwp);
void __real__Z8addnoiseiR8cw_param(int count, cw_param& cwp);
void __real__Z7init_cwR8cw_param(cw_param& cwp);

// buf_alloc at the small starting size: the same five buffers, zeroed and
// with noise, in the same proportions.
void __wrap__Z9buf_allocR8cw_param(cw_param& cwp) {
  cwp.inpcm.assign(kStartSamples, 0);
  cwp.inpcm_size = kStartSamples;
  cwp.noisebuf.resize(kStartSamples);
  fillnoisebuffer(cwp.noisebuf.data(), kStartSamples, 10000.0f);
  cwp.noisebuf_size = kStartSamples;
  cwp.mp3buffer.assign(kStartSamples / 4 * 5, 0);
  cwp.mp3buffer_size = kStartSamples / 4 * 5;
  cwp.dah_buf.assign(1, 0);
  cwp.dit_buf.assign(1, 0);
}

void __wrap__Z9buf_checkiR8cw_param(int pos, cw_param& cwp) {
  spend_on_buf_check(pos, cwp);
  __real__Z9buf_checkiR8cw_param(pos, cwp);
}

void __wrap__Z13encode_bufferiR8cw_param(int count, cw_param& cwp) {
  spend((cwp.encoder == kEncoderNone ? 1 : kEncodeWeight) * static_cast<long long>(count));
  __real__Z13encode_bufferiR8cw_param(count, cwp);
}

void __wrap__Z8addnoiseiR8cw_param(int count, cw_param& cwp) {
  spend(kNoiseWeight * static_cast<long long>(count));
  __real__Z8addnoiseiR8cw_param(count, cwp);
}

void __wrap__Z7init_cwR8cw_param(cw_param& cwp) {
  // A longer dit (a low speed at a high rate) only takes longer to build.
  if (cwp.wpm > 0 && 60LL * cwp.samplerate / (50LL * cwp.wpm) > kMaxDit) throw budget_spent{};
  __real__Z7init_cwR8cw_param(cwp);
  spend(kToneWeight * 3LL * cwp.dit_len);
}

}  // extern "C"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  harness_init();
  // A run that reads standard input ("-" as the file) finds it empty, never
  // a terminal to wait on.
  if (std::freopen("/dev/null", "r", stdin) == nullptr) std::abort();
  write_scratch("iso.map", kIsoMap, sizeof kIsoMap - 1);
  write_scratch("utf8.map", kUtf8Map, sizeof kUtf8Map - 1);
  write_scratch("other.conf", kOtherConf, sizeof kOtherConf - 1);
  home = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  scratch = open(scratch_dir().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (home < 0 || scratch < 0) std::abort();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view rest(reinterpret_cast<const char*>(data), size);
  const std::string_view arg_lines = next_part(rest);
  const std::string config = without_slashes(next_part(rest));
  const std::string_view text = rest;

  // The text comes last, after "--", as the input file.
  std::vector<std::string> args = {"ditsmith"};
  for (std::string_view a = arg_lines; !a.empty();) {
    const std::size_t end = std::min(a.find('\n'), a.size());
    args.push_back(without_slashes(a.substr(0, end)));
    a.remove_prefix(std::min(end + 1, a.size()));
  }
  args.push_back("--");
  args.push_back("text.txt");
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);

  write_scratch("ditsmith.conf", config.data(), config.size());
  write_scratch("text.txt", text.data(), text.size());

  // The program's own state that outlives a run starts afresh; the signal
  // handlers it installs give way to libFuzzer's again afterwards.
  struct sigaction saved[3];
  const int signals[3] = {SIGINT, SIGTERM, SIGHUP};
  for (int i = 0; i < 3; i++) sigaction(signals[i], nullptr, &saved[i]);
  optind = 0;
  interrupted = 0;
  resetfilter();
  work = 0;
  enter(scratch);
  try {
    ditsmith_main(static_cast<int>(args.size()), argv.data());
  } catch (const run_ended&) {
  } catch (const budget_spent&) {
  }
  reset_encoder();
  release_run_lock();
  enter(home);
  for (int i = 0; i < 3; i++) sigaction(signals[i], &saved[i], nullptr);
  clear_scratch();
  return 0;
}
