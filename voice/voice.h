// The voice: each word or sentence of the text spoken before or after its
// Morse ("code, then voice"), for learners who check themselves. The order
// is after (Morse, pause, speech), before (speech, pause, Morse) or repeat
// (Morse, pause, speech, pause, the same Morse again). The unit is a word,
// or a sentence: up to a word that ends one (as the chapter limits see it),
// and never across an empty line, a voice switch, a chapter change (a
// separator's or a book's) or more than kMaxUnitWords words.
//
// The Morse of every word is exactly what it is without the voice: speech
// and pauses go between words, and their time counts like the Morse's for
// the chapter limits, QRQ, the progress line and the totals. A pause is the
// silence between the speech and the nearest element of Morse on either
// side (a word's own trailing gap is part of it).
//
// What is spoken is the word as written (after the typographic fold, before
// mappings and code tables) without prosigns; command words are never
// spoken, and a word without a code is spoken all the same. The language is
// the book's when it states one, else the voice named, else English.
//
// The voice is the stage between the read loop and the keyer
// (morse/keyer.h): it takes every word the read loop hands on, keeps words
// back while its order says to speak first and hands them back in order,
// and puts its speech around each word's Morse (keyed in the keyer's own
// steps, morse/makeword.h; by the keyer itself while the voice is off).
// What it needs of a word (a sentence end, spelling) comes with the word,
// the time it writes goes back with the return; it never calls the read
// loop. Its state is the run's: one voice per process, as the engine is.
#ifndef DITSMITH_VOICE_VOICE_H_
#define DITSMITH_VOICE_VOICE_H_

#include <string>
#include <vector>

#include "base/cwparam.h"
#include "morse/keyer.h"

// A sentence that runs on longer than this many words is spoken in parts.
inline constexpr int kMaxUnitWords = 40;

// Writes before samples of silence, the speech and after samples of
// silence into the current chapter file, a capacity of inpcm at a time. The
// band runs on under all of it as under the Morse (the noise of -N and the
// on-the-air conditions, their state going on); the speech itself is
// neither scaled nor filtered, so it stays clear.
void write_speech(const std::vector<short>& speech, long long before, long long after, cw_param& cwp);

// The voice to speak in: the book's language (book, a tag; empty when the
// text does not state one), unless the voice named (named, empty for none)
// speaks it already (named_language, the engine's language of it); else
// the voice named; else English ("en").
std::string voice_for(const std::string& named, const std::string& named_language, const std::string& book);

// Start-up, before the encoder, its threads and the buffers take their
// memory: sets the speech libraries up when the voice is on or named, saying
// nothing; voice_start then reports what failed. Ends the run (status 1)
// with "Error: Out of memory. Exit." when the engine could not start its
// thread.
void voice_prepare(const cw_param& cwp);

// Start-up, after the options, before any file: starts the speech when the
// voice is on, or when a voice is named while it is off (a |V1 of the text
// may switch it on later, and should find the voice asked for). Ends the
// run (status 1) when the engine cannot start or the voice named does not
// exist.
void voice_start(cw_param& cwp);

// The voice stage in front of next (the keyer). While the voice is off
// (cwp.voice_on, which |V1 and |V0 of the text set) every word goes to next
// unchanged; while it is on, its order and unit say where speech goes.
class voice_stage final : public word_stage {
 public:
  explicit voice_stage(word_stage& next) : next_(next) {}

  // Ends the unit being spoken when the word may not join it (an empty
  // line, a voice switch), releasing the words kept back; in the before
  // order with sentences, keeps the word back until its sentence is
  // complete (or kMaxUnitWords words), then releases the words kept back,
  // their speech due ahead of the first one rendered.
  bool take_word(const handed_word& w, cw_param& cwp, released& out) override;

  // The word's Morse (by next while the voice is off) with the speech its
  // order puts around it, spelled when w.spell says so.
  stage_time key_word(const handed_word& w, cw_param& cwp) override;

  // |V1 switched the voice on: starts the speech if it is not yet; a
  // warning and no voice when it cannot start or the build has none.
  void command_done(const handed_word& w, cw_param& cwp) override;

  // The unit being spoken ends in the old chapter.
  void chapter_ends(cw_param& cwp, released& out) override;

  // The unit being spoken ends.
  void input_ends(cw_param& cwp, released& out) override;

 private:
  word_stage& next_;
};

// Releases the speech at the end of the run.
void voice_stop();

// Forgets the unit being spoken and the voice chosen (for tests).
void voice_reset();

#endif
