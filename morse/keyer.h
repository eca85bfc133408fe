// The keyer as a stage of a word's path. The read loop hands every word and
// command word on to the next stage through word_stage and never asks what
// that stage is: the keyer itself, or the voice in front of it. A stage may
// keep words back and release them later, in their order, for the read loop
// to handle then (its commands, limits and QRQ in step with the audio); it
// never calls the read loop. The time it spends comes back with each call,
// the Morse of the word apart from what the stage adds around it.
#ifndef DITSMITH_MORSE_KEYER_H_
#define DITSMITH_MORSE_KEYER_H_

#include <string>
#include <vector>

#include "base/cwparam.h"

// A word or command word as the read loop hands it on.
struct handed_word {
  bool command;      // a command word: carried out by the read loop, never rendered
  const char* text;  // as collected, with its ending blank or line feed
  bool spell;        // its source marks it spelled (a call, a group)
  bool ends;         // it ends a sentence, as the chapter limits see it
};

// A word kept back and released, with its own copy of the text.
struct kept_word {
  bool command;
  std::string text;
  bool spell;
  bool ends;
  handed_word handed() const { return {command, text.c_str(), spell, ends}; }
};

// Audio a stage wrote, in whole milliseconds: the word's own Morse, and what
// the stage put around it (speech, pauses, Morse repeated).
struct stage_time {
  long long morse_ms = 0;
  long long added_ms = 0;
};

// What a call hands back to the read loop: the time written now, and the
// words kept back before that are due now, in order, for it to handle.
struct released {
  stage_time spent;
  std::vector<kept_word> words;
};

class word_stage {
 public:
  virtual ~word_stage() = default;

  // Takes every word and command word first, before the read loop handles
  // it. False: the read loop handles it now, after the words released in
  // out. True: the stage took it, keeping it back or releasing it in out.
  virtual bool take_word(const handed_word& w, cw_param& cwp, released& out) = 0;

  // A word being handled (not a command): mapped, rendered and encoded,
  // with whatever the stage puts around it.
  virtual stage_time key_word(const handed_word& w, cw_param& cwp) = 0;

  // A command word the read loop has just carried out: the stage acts on
  // the settings it changed (|V1 starts the voice).
  virtual void command_done(const handed_word& w, cw_param& cwp) = 0;

  // A chapter is about to change (a new file or mark follows): what the
  // stage holds ends in the chapter before.
  virtual void chapter_ends(cw_param& cwp, released& out) = 0;

  // The end of the input: what the stage holds ends.
  virtual void input_ends(cw_param& cwp, released& out) = 0;
};

// The keyer: each word mapped (morse/mapping.h), rendered and encoded as it
// comes (makeword); it keeps nothing back and adds nothing.
word_stage& keyer();

#endif
