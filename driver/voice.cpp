#include "driver/voice.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "base/console.h"
#include "base/fatal.h"
#include "base/utf8.h"
#include "driver/readloop.h"
#include "morse/makeword.h"
#include "morse/mapping.h"
#include "morse/typographic.h"
#include "output/encoder.h"
#include "synth/buffers.h"
#include "synth/speech.h"

namespace {

// A word or command word kept back, as the source handed it on.
struct held_piece {
  piece_kind kind;
  std::string text;
  bool spell;
  bool stop;
};

// The unit being spoken and what the voice remembers between words.
struct voice_state {
  std::string text;               // spoken text of the unit so far
  int words = 0;                  // words in the unit, spoken or not
  std::vector<held_piece> held;   // before order, sentences: words kept back
  std::string lead;               // speech due ahead of the next rendered word
  std::vector<short> morse;       // repeat order: the unit's Morse, before the band
  long long tail = 0;             // samples of silence that end the audio so far
  bool replaying = false;         // words kept back are being handled
  std::string option_language;    // language of the voice named (or English)
  std::string chosen;             // voice or language given to the engine last
  std::string book_seen;          // book language the choice was made for
  bool warned_build = false;
};

voice_state state;

bool active(const cw_param& cwp) { return cwp.voice_on != 0 && speech_started(); }

// A number of digits only, within lo..hi.
bool number_in(const char* text, int lo, int hi, int& out) {
  if (*text == '\0' || std::strlen(text) > 9) return false;
  for (const char* p = text; *p != '\0'; p++)
    if (*p < '0' || *p > '9') return false;
  out = std::atoi(text);
  return out >= lo && out <= hi;
}

void append_utf8(std::string& out, int cp) {
  char bytes[4];
  out.append(bytes, utf8_bytes(static_cast<unsigned>(cp), bytes));
}

// The language part of a tag or voice language ("en" of "en-gb").
std::string primary(const std::string& tag) {
  std::string p = tag.substr(0, tag.find_first_of("-_+"));
  for (char& c : p) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return p;
}

void warn(const char* fmt, const char* value) {
  console_pause();
  std::fprintf(stderr, fmt, value);
}

// Starts the engine with the voice named (or English). must: the voice was
// asked for before the run began, so failing ends it.
bool start_engine(cw_param& cwp, bool must) {
  std::string error;
  if (!speech_start(cwp.samplerate, error)) {
    if (must) fatal("Error: The voice (-V) cannot start: %s!\n", error.c_str());
    warn("Warning: The voice cannot start: %s. Converting without voice.\n", error.c_str());
    return false;
  }
  const std::string name = cwp.voice_name.empty() ? "en" : cwp.voice_name;
  if (!speech_voice(name, state.option_language)) {
    if (must) fatal("Error: No voice (-V voice=) named %s!\n", name.c_str());
    warn("Warning: No voice named %s. Speaking English.\n", name.c_str());
    speech_voice("en", state.option_language);
    cwp.voice_name.clear();
  }
  state.chosen = name;
  state.book_seen.clear();
  return true;
}

// Gives the engine the voice voice_for picks, once for each book language;
// a language without a voice is reported and the voice named speaks.
void choose_voice(cw_param& cwp) {
  if (cwp.book_language == state.book_seen) return;
  state.book_seen = cwp.book_language;
  const std::string named = cwp.voice_name.empty() ? "en" : cwp.voice_name;
  const std::string wanted = voice_for(cwp.voice_name, state.option_language, cwp.book_language);
  if (wanted == state.chosen) return;
  std::string language;
  if (speech_voice(wanted, language)) {
    state.chosen = wanted;
    return;
  }
  console_pause();
  std::fprintf(stderr, "Warning: No voice for the book's language %s. Speaking %s.\n", cwp.book_language.c_str(),
               named.c_str());
  if (state.chosen != named && speech_voice(named, language)) state.chosen = named;
}

// Morse units of the current speed: the spacing unit under Farnsworth timing.
long long pause_samples(const cw_param& cwp) {
  const long long unit = cwp.farnsworth != 0 ? cwp.farnsworth_len : cwp.dit_len;
  if (cwp.voice_pause >= 0) return cwp.voice_pause * unit;
  // A word gap and a bit more.
  return 2LL * cwp.dit_len + 2LL * cwp.charspace_len + cwp.space_len + 3 * unit;
}

// The speech's peak: volume per cent of the tone's peak as it is now.
int speech_peak(const cw_param& cwp) {
  int tone = 0;
  for (int i = 0; i < 3 * cwp.dit_len && i < static_cast<int>(cwp.dah_buf.size()); i++)
    tone = std::max(tone, std::abs(static_cast<int>(cwp.dah_buf[i])));
  return static_cast<int>(std::min(32000LL, static_cast<long long>(tone) * cwp.voice_volume / 100));
}

void count(long long samples, const cw_param& cwp, run_state& rs) {
  const long long ms = samples * 1000 / cwp.samplerate;
  rs.chapter_ms += ms;
  rs.qrq_ms += ms;
}

// Silence at the end of samples just written after tail samples of it.
long long new_tail(const short* s, long long n, long long tail) {
  long long z = 0;
  while (z < n && s[n - 1 - z] == 0) z++;
  return z == n ? tail + n : z;
}

// Speech of text between pauses. Returns false (writing nothing) when the
// text says nothing.
bool speak_slot(const std::string& text, cw_param& cwp, run_state& rs) {
  if (text.empty()) return false;
  choose_voice(cwp);
  const std::vector<short> speech = speak(text, cwp.voice_rate, speech_peak(cwp));
  if (speech.empty()) return false;
  const long long pause = pause_samples(cwp);
  const long long before = std::max(0LL, pause - state.tail);
  write_speech(speech, before, pause, cwp);
  count(before + static_cast<long long>(speech.size()) + pause, cwp, rs);
  state.tail = pause;
  return true;
}

// The unit's Morse once more, as it was rendered, put on the band afresh.
void repeat_morse(cw_param& cwp, run_state& rs) {
  const long long total = static_cast<long long>(state.morse.size());
  for (long long pos = 0; pos < total;) {
    const int part = static_cast<int>(std::min<long long>(total - pos, cwp.inpcm_size));
    std::memcpy(cwp.inpcm.data(), state.morse.data() + pos, part * sizeof(short));
    encode_word(part, cwp);
    pos += part;
  }
  state.tail = new_tail(state.morse.data(), total, state.tail);
  count(total, cwp, rs);
}

// A word joins the unit being spoken, or opens one when it has something
// to say; every word in a unit counts towards its limit, spoken or not (so
// a run of prosigns cannot keep a unit open).
void add_word(const std::string& text) {
  if (state.text.empty() && text.empty()) return;
  if (!text.empty()) {
    if (!state.text.empty()) state.text += ' ';
    state.text += text;
  }
  state.words++;
}

// Ends the unit being spoken: speaks it (after its Morse, or before the
// words kept back).
void close_unit(cw_param& cwp, run_state& rs) {
  if (!state.held.empty()) {
    state.lead = state.text;
    state.text.clear();
    state.words = 0;
    std::vector<held_piece> held;
    held.swap(state.held);
    state.replaying = true;
    for (const held_piece& h : held) {
      if (interrupted) break;
      rs.spell = h.spell;
      rs.stop = h.stop;
      handle_word({h.kind, h.text.c_str()}, cwp, rs);
    }
    state.replaying = false;
    state.lead.clear();
    return;
  }
  if (!state.text.empty() && active(cwp)) {
    if (speak_slot(state.text, cwp, rs) && cwp.voice_order == kVoiceRepeat) repeat_morse(cwp, rs);
  }
  state.text.clear();
  state.words = 0;
  state.morse.clear();
}

}  // namespace

void write_speech(const std::vector<short>& speech, long long before, long long after, cw_param& cwp) {
  before = std::max(0LL, before);
  const long long length = static_cast<long long>(speech.size());
  const long long total = before + length + std::max(0LL, after);
  for (long long pos = 0; pos < total;) {
    const int part = static_cast<int>(std::min<long long>(total - pos, cwp.inpcm_size));
    short* buf = cwp.inpcm.data();
    std::memset(buf, 0, part * sizeof(short));
    put_band(part, cwp);
    const long long from = std::max(pos, before);
    const long long to = std::min(pos + part, before + length);
    if (from < to) addbuffer(buf + (from - pos), speech.data() + (from - before), static_cast<int>(to - from));
    encode_buffer(part, cwp);
    pos += part;
  }
}

std::string voice_for(const std::string& named, const std::string& named_language, const std::string& book) {
  if (!book.empty() && (named.empty() || primary(named_language) != primary(book))) return book;
  return named.empty() ? "en" : named;
}

void set_voice(const char* settings, cw_param& cwp) {
  bool on = true;
  std::string items = settings;
  size_t start = 0;
  while (start <= items.size()) {
    size_t end = items.find(',', start);
    if (end == std::string::npos) end = items.size();
    const std::string item = items.substr(start, end - start);
    start = end + 1;
    if (item.empty()) continue;
    const size_t eq = item.find('=');
    const std::string key = item.substr(0, eq);
    const char* value = eq == std::string::npos ? nullptr : item.c_str() + eq + 1;
    int n = 0;
    if (value == nullptr && key == "after") {
      cwp.voice_order = kVoiceAfter;
    } else if (value == nullptr && key == "before") {
      cwp.voice_order = kVoiceBefore;
    } else if (value == nullptr && key == "repeat") {
      cwp.voice_order = kVoiceRepeat;
    } else if (value == nullptr && key == "word") {
      cwp.voice_unit = kVoiceWord;
    } else if (value == nullptr && key == "sentence") {
      cwp.voice_unit = kVoiceSentence;
    } else if (value == nullptr && (key == "on" || key == "off")) {
      on = key == "on";
    } else if (value != nullptr && key == "voice") {
      if (*value == '\0') fatal("Error: Voice name (-V voice=) must not be empty!\n");
      cwp.voice_name = value;
    } else if (value != nullptr && key == "rate") {
      if (!number_in(value, 80, 450, n)) fatal("Error: Speech rate (-V rate=) must be 80 to 450!\n");
      cwp.voice_rate = n;
    } else if (value != nullptr && key == "volume") {
      if (!number_in(value, 1, 200, n)) fatal("Error: Voice volume (-V volume=) must be 1 to 200!\n");
      cwp.voice_volume = n;
    } else if (value != nullptr && key == "pause") {
      if (!number_in(value, 0, 1000, n)) fatal("Error: Voice pause (-V pause=) must be 0 to 1000!\n");
      cwp.voice_pause = n;
    } else {
      fatal("Error: Unknown voice setting (-V): %s! Use after, before, repeat, word, sentence, on, off, voice=, "
            "rate=, volume=, pause=.\n",
            item.c_str());
    }
  }
  cwp.voice_on = on ? 1 : 0;
}

std::string spoken_text(const char* word, int encoding, bool spell) {
  std::string out;
  bool prosign = false;
  const auto* p = reinterpret_cast<const unsigned char*>(word);
  size_t len = std::strlen(word);
  auto blank = [&out] {
    if (!out.empty() && out.back() != ' ') out += ' ';
  };
  while (len > 0) {
    int cp = 0;
    int used = 1;
    const char* plain = nullptr;
    if (encoding == kEncodingUtf8) {
      used = decode_utf8(p, len, cp);
      if (used < 0) {
        p++, len--;
        continue;
      }
      if (cp >= 0x80) plain = plain_form(cp);
    } else {
      cp = *p;
      if (cp >= 0x80) {
        plain = plain_form_iso(cp);
        // Bytes 0x80-0x9F stand for nothing speakable unless folded.
        if (plain == nullptr && cp < 0xA0) cp = -1;
      }
    }
    p += used;
    len -= static_cast<size_t>(used);
    if (cp == '<') {
      prosign = true;
      continue;
    }
    if (prosign) {
      if (cp == '>') prosign = false;
      continue;
    }
    if (plain != nullptr) {
      for (const char* c = plain; *c != '\0'; c++) {
        if (*c == ' ')
          blank();
        else
          out += *c;
      }
    } else if (cp >= 0 && cp <= ' ') {
      blank();
    } else if (cp == 0x7F) {
      blank();
    } else if (cp > 0) {
      append_utf8(out, cp);
    }
  }
  if (!out.empty() && out.back() == ' ') out.pop_back();
  if (!spell) return out;
  // A blank between any two characters (before each first byte of one).
  std::string spelled;
  for (std::size_t i = 0; i < out.size(); i++) {
    const unsigned char c = static_cast<unsigned char>(out[i]);
    if (i > 0 && (c & 0xC0) != 0x80 && c != ' ' && spelled.back() != ' ') spelled += ' ';
    spelled += out[i];
  }
  return spelled;
}

void voice_prepare(const cw_param& cwp) {
  std::string error;
  if ((cwp.voice_on || !cwp.voice_name.empty()) && cwp.samplerate > 0) speech_start(cwp.samplerate, error);
}

void voice_start(cw_param& cwp) {
  if (cwp.voice_on || (!cwp.voice_name.empty() && speech_built_in())) start_engine(cwp, true);
}

void voice_switch(bool on, cw_param& cwp) {
  if (!on) {
    cwp.voice_on = 0;
    return;
  }
  if (!speech_built_in()) {
    if (!state.warned_build) {
      console_pause();
      std::fprintf(stderr, "Warning: ditsmith was compiled without voice support! Converting without voice.\n\n");
      state.warned_build = true;
    }
    return;
  }
  if (!speech_started() && !start_engine(cwp, false)) return;
  cwp.voice_on = 1;
}

bool voice_takes(const piece& p, cw_param& cwp, run_state& rs) {
  if (state.replaying) return false;
  const char* word = p.text;
  const bool command = p.kind == piece_kind::command;
  const bool switching = command && word[1] == 'V';
  // A sentence never runs across an empty line or a switch (nor a chapter
  // start: voice_chapter).
  if (std::strcmp(word, "\n") == 0 || switching) close_unit(cwp, rs);
  if (!active(cwp) || cwp.voice_unit != kVoiceSentence || cwp.voice_order != kVoiceBefore || switching)
    return false;
  const std::string text = command ? std::string() : spoken_text(word, cwp.encoding, rs.spell);
  // Nothing to say and nothing kept back: no unit begins with this word.
  if (state.held.empty() && text.empty()) return false;
  state.held.push_back({p.kind, word, rs.spell, rs.stop});
  if (!command) add_word(text);
  if ((!text.empty() && ends_sentence(word, rs)) || state.words >= kMaxUnitWords) close_unit(cwp, rs);
  return true;
}

int voice_word(const char* word, cw_param& cwp, run_state& rs) {
  if (!active(cwp)) return makeword(mapstring(word, cwp).c_str(), cwp);
  const bool sentences = cwp.voice_unit == kVoiceSentence;
  const std::string text = spoken_text(word, cwp.encoding, rs.spell);

  if (!state.lead.empty()) {
    speak_slot(state.lead, cwp, rs);
    state.lead.clear();
  }
  if (!sentences && cwp.voice_order == kVoiceBefore) speak_slot(text, cwp, rs);

  const std::string mapped = mapstring(word, cwp);
  const int n = render_word(mapped.c_str(), cwp);
  state.tail = new_tail(cwp.inpcm.data(), n, state.tail);
  // The Morse of a unit, for the repeat; a word outside every unit (an
  // empty line, say) is not repeated.
  if (cwp.voice_order == kVoiceRepeat && (!text.empty() || !state.text.empty()))
    state.morse.insert(state.morse.end(), cwp.inpcm.begin(), cwp.inpcm.begin() + n);
  const int ms = encode_word(n, cwp);

  if (cwp.voice_order != kVoiceBefore) {
    if (!sentences) {
      if (speak_slot(text, cwp, rs) && cwp.voice_order == kVoiceRepeat) repeat_morse(cwp, rs);
      state.morse.clear();
    } else {
      add_word(text);
      if ((!text.empty() && ends_sentence(word, rs)) || state.words >= kMaxUnitWords) close_unit(cwp, rs);
    }
  }
  return ms;
}

void voice_chapter(cw_param& cwp, run_state& rs) {
  if (!state.replaying) close_unit(cwp, rs);
  state.tail = 0;
}

void voice_end(cw_param& cwp, run_state& rs) { close_unit(cwp, rs); }

void voice_stop() { speech_stop(); }

void voice_reset() {
  const bool warned = state.warned_build;
  state = voice_state();
  state.warned_build = warned;
}
