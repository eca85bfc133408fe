// The read loop on arbitrary text, in no-output mode: word rendering,
// in-text commands, chapters, character mappings and the voice (|V1 in the
// text; its order and unit follow the text's length). The first byte picks
// the options, the rest is the text.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "band/noise.h"
#include "base/cwparam.h"
#include "driver/options.h"
#include "driver/readloop.h"
#include "fuzz/budget.h"
#include "fuzz/harness.h"
#include "morse/mapping.h"
#include "output/chapterfile.h"
#include "synth/buffers.h"
#include "synth/tones.h"
#include "text/plaintext.h"
#include "voice/settings.h"
#include "voice/voice.h"

namespace {

constexpr std::size_t kMaxText = 4096;

// Option bits of the first byte.
enum : unsigned {
  kUtf8 = 1u << 0,
  kNoise = 1u << 1,
  kFarnsworth = 1u << 2,
  kChapterWords = 1u << 3,
  kChapterSeconds = 1u << 4,
  kQrq = 1u << 5,
  kOneFile = 1u << 6,  // -p -n -c -
  kMappings = 1u << 7,
};

// Replacements of all kinds: plain letters, prosigns (one left open), and
// text that has no code itself.
const char kIsoMap[] =
    "\xE4=ae\n\xF6=oe\n\xFC=ue\n\xDF=ss\n\xBF=<K>\n\xA9=(c)\n%=pct\n^=<AR\n~=~~\n\xD7=x\n";
const char kUtf8Map[] =
    "\xC3\xA4=ae\n\xC3\xB6=oe\n\xC3\xBC=ue\n\xC2\xBF=?\n\xC2\xA9=(c)\n\xCF\x82=s\n"
    "\xD7\x9A=<KA>\n%=pct\n^=<AR>\n~=~~~~~\n";

constexpr long long kSpeechWeight = 4'000'000;  // synthesis of one byte of text (see fuzz/budget.h)


// A text that can turn noise on runs in a record whose buffers start at this
// size and grow as needed, so that short texts reach the growth of the
// buffers (which refills the noise) and the wrap of the noise at the end of
// noisebuf. Growth works the same from any size, which is why the other
// texts keep the program's size.
constexpr int kNoisyStartSamples = 16384;

// The program's one record, twice: for texts without and with noise. The
// buffers are allocated once; each run resets the settings and puts back
// the mapping tables loaded at start.
cw_param plain_record;
cw_param noisy_record;
cw_param tables;

void start_small(cw_param& cwp) {
  cwp.inpcm_size = kNoisyStartSamples;
  cwp.noisebuf_size = kNoisyStartSamples;
  cwp.mp3buffer_size = kNoisyStartSamples / 4 * 5;
  cwp.inpcm.resize(cwp.inpcm_size);
  cwp.noisebuf.resize(cwp.noisebuf_size);
  cwp.mp3buffer.resize(cwp.mp3buffer_size);
}

void copy_tables(const cw_param& from, cw_param& to) {
  std::memcpy(to.isomapindex, from.isomapindex, sizeof to.isomapindex);
  std::memcpy(to.isomap, from.isomap, sizeof to.isomap);
  std::memcpy(to.utf8mapindex, from.utf8mapindex, sizeof to.utf8mapindex);
  std::memcpy(to.utf8map, from.utf8map, sizeof to.utf8map);
  to.use_isomapping = from.use_isomapping;
  to.use_utf8mapping = from.use_utf8mapping;
}

void set_options(unsigned bits, cw_param& cwp) {
  setparameter('X', nullptr, cwp);
  if (bits & kUtf8) setparameter('u', nullptr, cwp);
  if (bits & kNoise) setparameter('N', "-3", cwp);
  if (bits & kFarnsworth) setparameter('e', "15", cwp);
  if (bits & kChapterWords) setparameter('l', "3", cwp);
  if (bits & kChapterSeconds) setparameter('d', "1", cwp);
  if (bits & kQrq) setparameter('Q', "1", cwp);
  if (bits & kOneFile) {
    setparameter('p', nullptr, cwp);
    setparameter('n', nullptr, cwp);
    setparameter('c', "-", cwp);
  }
  if (bits & kMappings) copy_tables(tables, cwp);
}

// Whether a command word "|N" can turn noise on; the read loop drops
// carriage returns, so they may stand between the two.
bool may_turn_noise_on(std::string_view text) {
  for (std::size_t at = text.find('|'); at != std::string_view::npos; at = text.find('|', at + 1)) {
    const std::size_t next = text.find_first_not_of('\r', at + 1);
    if (next != std::string_view::npos && text[next] == 'N') return true;
  }
  return false;
}

// The voice's order and unit, picked by the text's length: a |V1 in the
// text turns the voice on with them.
const char* const kVoiceSettings[] = {"off,after,word", "off,before,word", "off,repeat,word",
                                   "off,after,sentence", "off,before,sentence", "off,repeat,sentence"};

// Converts text as the program does after its options.
void convert(std::string_view text, cw_param& cwp) {
  init_cw(cwp);
  if (!cwp.chapterstr.empty()) cwp.chapterstr += ' ';
  cwp.start_wpm = cwp.wpm;
  openfile(0, cwp);
  add_silence(100, cwp);
  std::unique_ptr<text_source> source = plain_text_from_memory(text);
  run_state rs;
  voice_stage voice(keyer());
  rs.next = &voice;
  read_loop(*source, cwp, rs);
  close_chapter(cwp, rs);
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
// speak returns a vector: C linkage here only gives the wrapper the
// linker's name.
#pragma clang diagnostic push
#pragma clang diagnostic ignored "-Wreturn-type-c-linkage"
std::vector<short> __real__Z5speakRKNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEEii(const std::string& text,
                                                                                          int rate, int peak);

void __wrap__Z9buf_checkiR8cw_param(int pos, cw_param& cwp) {
  spend_on_buf_check(pos, cwp);
  __real__Z9buf_checkiR8cw_param(pos, cwp);
}

void __wrap__Z13encode_bufferiR8cw_param(int count, cw_param& cwp) {
  spend(count);
  __real__Z13encode_bufferiR8cw_param(count, cwp);
}

void __wrap__Z8addnoiseiR8cw_param(int count, cw_param& cwp) {
  spend(kNoiseWeight * static_cast<long long>(count));
  __real__Z8addnoiseiR8cw_param(count, cwp);
}

void __wrap__Z7init_cwR8cw_param(cw_param& cwp) {
  __real__Z7init_cwR8cw_param(cwp);
  spend(kToneWeight * 3LL * cwp.dit_len);
}

std::vector<short> __wrap__Z5speakRKNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEEii(const std::string& text,
                                                                                          int rate, int peak) {
  spend(kSpeechWeight * static_cast<long long>(text.size() + 2));
  return __real__Z5speakRKNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEEii(text, rate, peak);
}
#pragma clang diagnostic pop

}  // extern "C"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  harness_init();
  init_cwp(tables);
  loadmapping(write_scratch("iso.map", kIsoMap, sizeof kIsoMap - 1).c_str(), kIsoTable, tables);
  loadmapping(write_scratch("utf8.map", kUtf8Map, sizeof kUtf8Map - 1).c_str(), kUtf8Table, tables);
  if (!tables.use_isomapping || !tables.use_utf8mapping) std::abort();
  for (cw_param* cwp : {&plain_record, &noisy_record}) {
    init_cwp(*cwp);
    setparameter('X', nullptr, *cwp);
    buf_alloc(*cwp);
  }
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const unsigned bits = data[0];
  const std::string_view text(reinterpret_cast<const char*>(data + 1), std::min(size - 1, kMaxText));
  const bool noisy = (bits & kNoise) != 0 || may_turn_noise_on(text);
  cw_param& cwp = noisy ? noisy_record : plain_record;
  init_cwp(cwp);
  if (noisy) start_small(cwp);
  // Sample values do not steer the code, but keep them alike from run to run.
  std::srand(1);
  resetfilter();
  work = 0;
  voice_reset();
  try {
    set_voice(kVoiceSettings[text.size() % 6], cwp);
    set_options(bits, cwp);
    convert(text, cwp);
  } catch (const run_ended&) {
  } catch (const budget_spent&) {
  }
  // The buffers hold what the record says they hold.
  if (cwp.inpcm.size() != static_cast<std::size_t>(cwp.inpcm_size) ||
      cwp.noisebuf.size() != static_cast<std::size_t>(cwp.noisebuf_size) ||
      cwp.dit_buf.size() < static_cast<std::size_t>(cwp.dit_len) ||
      cwp.dah_buf.size() < 3 * static_cast<std::size_t>(cwp.dit_len))
    std::abort();
  return 0;
}
