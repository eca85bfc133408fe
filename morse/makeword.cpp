#include "morse/makeword.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>

#include "band/band.h"
#include "base/console.h"
#include "morse/codetable.h"
#include "morse/fist.h"
#include "morse/qrm.h"
#include "morse/typographic.h"
#include "synth/buffers.h"
#include "synth/tones.h"

// The record's keyer state (base/cwparam.h), made on first use.
struct key_state {
  fist_state fist;
  qrm_station qrm;
};

namespace {

constexpr const char* kParagraphSign = " -...- ";
constexpr const char* kSpaceSymbol = " ";
constexpr const char* kNothing = "";

key_state& key_of(cw_param& cwp) {
  if (!cwp.key) cwp.key = std::make_shared<key_state>();
  return *cwp.key;
}

// A multi-byte UTF-8 character being collected: a held lead byte waiting for
// the rest of its sequence.
struct utf8_state {
  int lead = -1;     // the held lead byte, or -1
  int needed = 0;    // continuation bytes the sequence still needs
  int codepoint = 0; // bits collected so far (three- and four-byte forms)
};

void put_samples(cw_param& cwp, int& n, const short* src, int count) {
  std::memcpy(cwp.inpcm.data() + n, src, count * sizeof(short));
  n += count;
}

void put_silence(cw_param& cwp, int& n, int count) {
  if (count <= 0) return;
  std::memset(cwp.inpcm.data() + n, 0, count * sizeof(short));
  n += count;
}

void warn_no_code(int value, bool decoded_utf8, const cw_param& cwp) {
  console_pause();
  if (value <= 127)
    std::fprintf(stderr, "Warning: Don't know CW for '%c'. ", value);
  else if (!decoded_utf8)
    std::fprintf(stderr, "Warning: Don't know CW for '%c' (0x%01X) (try the -u switch to enable UTF-8). ", value,
                 value);
  else
    std::fprintf(stderr, "Warning: Don't know CW for unicode code point U+%04X. ", value);
  // In a book: its chapter, document and line, which a reader can find.
  if (!cwp.text_place.empty())
    std::fprintf(stderr, "[%s, line %d]\n", cwp.text_place.c_str(), cwp.text_line);
  else
    std::fprintf(stderr, "[Line %d, Byte %d]\n", cwp.linecount, cwp.linepos);
}

// Makes room in inpcm for count samples after n (a count past the int range
// ends the run as a buffer that cannot grow does).
void room(int n, long long count, cw_param& cwp) {
  buf_check(static_cast<int>(std::min<long long>(n + count, INT_MAX)), cwp);
}

// put_character for a hand-sent fist: every element and every gap as a
// whole has the length the fist gives it. The silences that make one gap
// (the gap after an element, the rest of the character gap, space symbols)
// gather in pending, in exact-timing samples, and become one piece when the
// next element starts or the word ends (put_pending), so a letter or word
// gap varies by the spread as an element gap does, not by less as a sum of
// pieces varied apart would. The room for each piece is checked with the
// length it will have.
void put_pending(double& pending, int& n, cw_param& cwp) {
  const int gap = fist_length(key_of(cwp).fist, cwp, pending, cwp.seed);
  pending = 0.0;
  room(n, gap, cwp);
  put_silence(cwp, n, gap);
}

void put_character_by_hand(const char* code, bool prosign, double& pending, int& n, cw_param& cwp) {
  if (*code == '\0') buf_check(n, cwp);
  for (const char* sym = code; *sym != '\0'; sym++) {
    if (*sym == '.' || *sym == '-') {
      put_pending(pending, n, cwp);
      const double nominal = *sym == '.' ? cwp.dit_len : cwp.fist_weight * cwp.dit_len;
      const int sound = fist_length(key_of(cwp).fist, cwp, nominal, cwp.seed);
      room(n, sound, cwp);
      keyed_element(cwp, sound, cwp.inpcm.data() + n);
      n += sound;
    } else {
      pending += cwp.space_len;
    }
    pending += cwp.dit_len;
  }
  if (!prosign) pending += cwp.charspace_len;
}

// Stores the elements of one code string, each followed by a dit of
// silence, then the character gap unless inside prosign brackets.
// pending gathers a hand-sent fist's gap (put_character_by_hand).
void put_character(const char* code, bool prosign, double& pending, int& n, cw_param& cwp) {
  if (cwp.fist_on) {
    put_character_by_hand(code, prosign, pending, n, cwp);
    return;
  }
  // A closing ">" sends nothing but still writes its character gap.
  if (*code == '\0') buf_check(n, cwp);
  for (const char* sym = code; *sym != '\0'; sym++) {
    buf_check(n, cwp);
    if (*sym == '.')
      put_samples(cwp, n, cwp.dit_buf.data(), cwp.dit_len);
    else if (*sym == '-')
      put_samples(cwp, n, cwp.dah_buf.data(), 3 * cwp.dit_len);
    else
      put_silence(cwp, n, cwp.space_len);
    put_silence(cwp, n, cwp.dit_len);
  }
  if (!prosign) put_silence(cwp, n, cwp.charspace_len);
}

// Steps the UTF-8 decoder by one byte of 0x80 or above. Returns true with
// *codepoint set when the byte completes a character.
bool utf8_step(utf8_state& u, int byte, int* codepoint) {
  if (byte >= 0xC0 || u.lead < 0) {
    // A new lead byte; a sequence held before it is dropped. A stray
    // continuation byte is held as a lead of a two-byte pair too.
    u.lead = byte;
    if (byte >= 0xE0 && byte <= 0xEF) {
      u.needed = 2;
      u.codepoint = byte & 0x0F;
    } else if (byte >= 0xF0 && byte <= 0xF7) {
      u.needed = 3;
      u.codepoint = byte & 0x07;
    } else {
      u.needed = 1;
      u.codepoint = byte & 0x1F;
    }
    return false;
  }
  u.codepoint = (u.codepoint << 6) | (byte & 0x3F);
  if (--u.needed > 0) return false;
  *codepoint = u.codepoint;
  u.lead = -1;
  return true;
}

// Keys the second station's samples the band needs to put n samples on the
// air and hands them over: the rest of a word rendered before, the pause
// between words, new words. A station tuned outside the band hands nothing.
void key_station(int n, cw_param& cwp) {
  const int need = band_needs(n, cwp);
  if (need <= 0) return;
  qrm_station& q = key_of(cwp).qrm;
  if (!qrm_tune(q, cwp)) return;
  cw_param& tx = *q.tx;
  int done = 0;
  while (done < need) {
    if (q.sent < q.rendered) {
      const int k = std::min(q.rendered - q.sent, need - done);
      band_hear(tx.inpcm.data() + q.sent, k, cwp);
      q.sent += k;
      done += k;
    } else if (q.pause > 0) {
      const int k = static_cast<int>(std::min<long long>(q.pause, need - done));
      band_hear(nullptr, k, cwp);
      q.pause -= k;
      done += k;
    } else {
      q.rendered = render_word(qrm_next_word(q, cwp.samplerate).c_str(), tx);
      q.sent = 0;
    }
  }
}

}  // namespace

int render_word(const char* word, cw_param& cwp) {
  int n = 0;
  bool prosign = false;
  utf8_state u;
  double pending = 0.0;
  const size_t len = std::strlen(word);

  for (size_t k = 0; k < len; k++) {
    const int byte = static_cast<unsigned char>(word[k]);
    cwp.linepos++;

    const char* code = nullptr;
    int value = byte;
    bool decoded_utf8 = false;
    if (byte == '\n') {
      code = (cwp.comment == 0 && len == 1 && cwp.paragraph_bt) ? kParagraphSign : kSpaceSymbol;
      cwp.linepos = 0;
      cwp.linecount++;
      u.lead = -1;
    } else if (byte == '<') {
      prosign = true;
      u.lead = -1;
      continue;
    } else if (byte == '>' && prosign) {
      prosign = false;
      u.lead = -1;
      code = kNothing;
    } else if (cwp.encoding == kEncodingIso || byte < 0x80) {
      // A byte below 0x80 ends an incomplete UTF-8 sequence, which is dropped.
      u.lead = -1;
      code = isocode(byte);
    } else {
      int codepoint = 0;
      if (!utf8_step(u, byte, &codepoint)) continue;
      value = codepoint;
      decoded_utf8 = true;
      code = utf8code(codepoint);
    }

    if (code == nullptr) {
      // A character with a plain form is sent as it, silently: each of its
      // characters with its gap, and none at all for an empty form.
      const char* plain = nullptr;
      if (decoded_utf8)
        plain = plain_form(value);
      else if (cwp.encoding == kEncodingIso)
        plain = plain_form_iso(value);
      if (plain != nullptr) {
        for (const char* p = plain; *p != '\0'; p++) put_character(isocode(*p), prosign, pending, n, cwp);
        continue;
      }
      warn_no_code(value, decoded_utf8, cwp);
      code = kSpaceSymbol;
    }
    put_character(code, prosign, pending, n, cwp);
  }
  // The word's last gap: the word gap after its blank.
  if (pending > 0.0) put_pending(pending, n, cwp);

  return n;
}

void put_band(int n, cw_param& cwp) {
  key_station(n, cwp);
  band_mix(n, cwp);
}

int encode_word(int n, cw_param& cwp) {
  key_station(n, cwp);
  band_send(n, cwp);
  return static_cast<int>(static_cast<long long>(n) * 1000 / cwp.samplerate);
}

int makeword(const char* word, cw_param& cwp) { return encode_word(render_word(word, cwp), cwp); }
