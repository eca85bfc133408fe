// The configuration file reader on arbitrary bytes: option lines through
// setparameter, a "[mappings]" section through mapping_line and
// loadmapping, and further files through E; then the tones for the
// settings read.
#include <fcntl.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "base/cwparam.h"
#include "base/utf8.h"
#include "driver/options.h"
#include "fuzz/harness.h"
#include "synth/tones.h"

namespace {

// Files the input can name, beside it in the scratch directory: mapping
// files of both kinds and a second configuration file that names the first.
const char kIsoMap[] = "\xE4=ae\n\xF6=oe\n\xFC=ue\n\xDF=ss\n\xBF=<K>\n%=pct\n";
const char kUtf8Map[] = "\xC3\xA4=ae\n\xC3\xB6=oe\n\xCF\x82=s\n\xD7\x9A=<KA>\n^=<AR>\n";
const char kOtherConf[] = "f=800\nE=ditsmith.conf\nT=SQUARE\n[mappings]\nisomapfile=iso.map\n";

// What the options guarantee after any configuration file that does not
// end the run. Texts are cut by characters (code points of valid UTF-8,
// else bytes), so a UTF-8 value may hold more bytes than its limit.
bool settings_hold(const cw_param& cwp) {
  return cwp.wpm > 0 && cwp.farnsworth >= 0 && cwp.qrq >= 0 &&
         (cwp.noise_on == 0 || (cwp.snr >= -10 && cwp.snr <= 10)) && cwp.waveform >= 0 && cwp.waveform <= 2 &&
         character_count(cwp.chapterstr) <= kMaxChapterStr &&
         character_count(cwp.id3_author) <= kMaxAuthor && character_count(cwp.id3_comment) <= kMaxComment &&
         character_count(cwp.id3_title) <= kMaxTitle && character_count(cwp.id3_year) <= kMaxYear;
}

// Longest dit the tones are made for (samples). Longer ones (a low speed
// at a high sample rate) only take longer, up to gigabytes.
constexpr long long kMaxDit = 20000;

int home = -1;     // the working directory libFuzzer was started in
int scratch = -1;  // the scratch directory, where the runs read
cw_param cwp;

void enter(int dir) {
  if (fchdir(dir) != 0) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  harness_init();
  write_scratch("iso.map", kIsoMap, sizeof kIsoMap - 1);
  write_scratch("utf8.map", kUtf8Map, sizeof kUtf8Map - 1);
  write_scratch("other.conf", kOtherConf, sizeof kOtherConf - 1);
  home = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  scratch = open(scratch_dir().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (home < 0 || scratch < 0) std::abort();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  write_scratch("ditsmith.conf", data, size);
  init_cwp(cwp);
  // Names in the file are relative to the working directory, as for the
  // program; only the run itself is spent in the scratch directory, so
  // libFuzzer's own files go where it was started.
  enter(scratch);
  try {
    readconfig(cwp);
    if (!settings_hold(cwp)) std::abort();
    // The program makes the tones next, when its sample rate check lets it.
    if (cwp.samplerate > 0 && 60LL * cwp.samplerate / (50LL * cwp.wpm) <= kMaxDit) init_cw(cwp);
  } catch (const run_ended&) {
  }
  enter(home);
  return 0;
}
