/*
 * Sends a word's text straight through mapping and rendering to the encoder, reporting the whole
 * duration as Morse; the single stage has no fields and is built at the first keyer() call.
 */
#include "morse/keyer.h"

#include "morse/makeword.h"
#include "morse/mapping.h"

namespace {

class keyer_stage final : public word_stage {
 public:
  bool take_word(const handed_word&, cw_param&, released&) override { return false; }
  stage_time key_word(const handed_word& w, cw_param& cwp) override {
    // The mapped string is a temporary that lives until makeword returns, so its c_str() pointer
    // holds for the whole call.
    return {makeword(mapstring(w.text, cwp).c_str(), cwp), 0};
  }
  void command_done(const handed_word&, cw_param&) override {}
  void chapter_ends(cw_param&, released&) override {}
  void input_ends(cw_param&, released&) override {}
};

}  // namespace

word_stage& keyer() {
  static keyer_stage stage;
  return stage;
}
