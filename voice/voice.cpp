#include "voice/voice.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

#include "base/console.h"
#include "base/fatal.h"
#include "morse/makeword.h"
#include "morse/mapping.h"
#include "output/encoder.h"
#include "synth/buffers.h"
#include "synth/speech.h"
#include "voice/spoken.h"

namespace {

// The unit being spoken and what the voice remembers between words.
struct voice_state {
  std::string text;               // spoken text of the unit so far
  int words = 0;                  // words in the unit, spoken or not
  std::vector<kept_word> held;    // before order, sentences: words kept back
  std::string lead;               // speech due ahead of the next rendered word
  std::vector<short> morse;       // repeat order: the unit's Morse, before the band
  long long tail = 0;             // samples of silence that end the audio so far
  std::string option_language;    // language of the voice named (or English)
  std::string chosen;             // voice or language given to the engine last
  std::string book_seen;          // book language the choice was made for
  bool warned_build = false;
};

voice_state state;

bool active(const cw_param& cwp) { return cwp.voice_on != 0 && speech_started(); }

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

// Adds the time of samples to what the stage spent, in whole milliseconds.
void count(long long samples, const cw_param& cwp, long long& spent) { spent += samples * 1000 / cwp.samplerate; }

// Silence at the end of samples just written after tail samples of it.
long long new_tail(const short* s, long long n, long long tail) {
  long long z = 0;
  while (z < n && s[n - 1 - z] == 0) z++;
  return z == n ? tail + n : z;
}

// Speech of text between pauses. Returns false (writing nothing) when the
// text says nothing.
bool speak_slot(const std::string& text, cw_param& cwp, long long& spent) {
  if (text.empty()) return false;
  choose_voice(cwp);
  const std::vector<short> speech = speak(text, cwp.voice_rate, speech_peak(cwp));
  if (speech.empty()) return false;
  const long long pause = pause_samples(cwp);
  const long long before = std::max(0LL, pause - state.tail);
  write_speech(speech, before, pause, cwp);
  count(before + static_cast<long long>(speech.size()) + pause, cwp, spent);
  state.tail = pause;
  return true;
}

// The unit's Morse once more, as it was rendered, put on the band afresh.
void repeat_morse(cw_param& cwp, long long& spent) {
  const long long total = static_cast<long long>(state.morse.size());
  for (long long pos = 0; pos < total;) {
    const int part = static_cast<int>(std::min<long long>(total - pos, cwp.inpcm_size));
    std::memcpy(cwp.inpcm.data(), state.morse.data() + pos, part * sizeof(short));
    encode_word(part, cwp);
    pos += part;
  }
  state.tail = new_tail(state.morse.data(), total, state.tail);
  count(total, cwp, spent);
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

// Ends the unit being spoken: speaks it after its Morse, or releases the
// words kept back with its speech due ahead of the first one rendered.
void close_unit(cw_param& cwp, released& out) {
  if (!state.held.empty()) {
    state.lead = state.text;
    state.text.clear();
    state.words = 0;
    for (kept_word& k : state.held) out.words.push_back(std::move(k));
    state.held.clear();
    return;
  }
  if (!state.text.empty() && active(cwp)) {
    if (speak_slot(state.text, cwp, out.spent.added_ms) && cwp.voice_order == kVoiceRepeat)
      repeat_morse(cwp, out.spent.added_ms);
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

void voice_prepare(const cw_param& cwp) {
  std::string error;
  if ((cwp.voice_on || !cwp.voice_name.empty()) && cwp.samplerate > 0) speech_start(cwp.samplerate, error);
}

void voice_start(cw_param& cwp) {
  if (cwp.voice_on || (!cwp.voice_name.empty() && speech_built_in())) start_engine(cwp, true);
}

void voice_stage::command_done(const handed_word& w, cw_param& cwp) {
  if (w.text[1] != 'V' || cwp.voice_on == 0) return;
  if (!speech_built_in()) {
    if (!state.warned_build) {
      console_pause();
      std::fprintf(stderr, "Warning: ditsmith was compiled without voice support! Converting without voice.\n\n");
      state.warned_build = true;
    }
    cwp.voice_on = 0;
    return;
  }
  if (!speech_started() && !start_engine(cwp, false)) cwp.voice_on = 0;
}

bool voice_stage::take_word(const handed_word& w, cw_param& cwp, released& out) {
  // Words released before are handled by now: their speech is spoken.
  state.lead.clear();
  const char* word = w.text;
  const bool switching = w.command && word[1] == 'V';
  // A sentence never runs across an empty line or a switch (nor a chapter
  // start: chapter).
  if (std::strcmp(word, "\n") == 0 || switching) close_unit(cwp, out);
  if (!active(cwp) || cwp.voice_unit != kVoiceSentence || cwp.voice_order != kVoiceBefore || switching)
    return false;
  const std::string text = w.command ? std::string() : spoken_text(word, cwp.encoding, w.spell);
  // Nothing to say and nothing kept back: no unit begins with this word.
  if (state.held.empty() && text.empty()) return false;
  state.held.push_back({w.command, word, w.spell, w.ends});
  if (!w.command) add_word(text);
  if ((!text.empty() && w.ends) || state.words >= kMaxUnitWords) close_unit(cwp, out);
  return true;
}

stage_time voice_stage::key_word(const handed_word& w, cw_param& cwp) {
  if (!active(cwp)) return next_.key_word(w, cwp);
  stage_time spent;
  const char* word = w.text;
  const bool sentences = cwp.voice_unit == kVoiceSentence;
  const std::string text = spoken_text(word, cwp.encoding, w.spell);

  if (!state.lead.empty()) {
    speak_slot(state.lead, cwp, spent.added_ms);
    state.lead.clear();
  }
  if (!sentences && cwp.voice_order == kVoiceBefore) speak_slot(text, cwp, spent.added_ms);

  const std::string mapped = mapstring(word, cwp);
  const int n = render_word(mapped.c_str(), cwp);
  state.tail = new_tail(cwp.inpcm.data(), n, state.tail);
  // The Morse of a unit, for the repeat; a word outside every unit (an
  // empty line, say) is not repeated.
  if (cwp.voice_order == kVoiceRepeat && (!text.empty() || !state.text.empty()))
    state.morse.insert(state.morse.end(), cwp.inpcm.begin(), cwp.inpcm.begin() + n);
  spent.morse_ms = encode_word(n, cwp);

  if (cwp.voice_order != kVoiceBefore) {
    if (!sentences) {
      if (speak_slot(text, cwp, spent.added_ms) && cwp.voice_order == kVoiceRepeat)
        repeat_morse(cwp, spent.added_ms);
      state.morse.clear();
    } else {
      add_word(text);
      if ((!text.empty() && w.ends) || state.words >= kMaxUnitWords) {
        released out;
        close_unit(cwp, out);
        spent.added_ms += out.spent.added_ms;
      }
    }
  }
  return spent;
}

void voice_stage::chapter_ends(cw_param& cwp, released& out) {
  close_unit(cwp, out);
  state.tail = 0;
}

void voice_stage::input_ends(cw_param& cwp, released& out) {
  state.lead.clear();
  close_unit(cwp, out);
}

void voice_stop() { speech_stop(); }

void voice_reset() {
  const bool warned = state.warned_build;
  state = voice_state();
  state.warned_build = warned;
}
