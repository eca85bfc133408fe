/*
 * Runs comma-separated voice settings through set_voice and checks the cw_param fields or the
 * error text that result. Each table case begins with a record fresh from init_cwp, so no case
 * depends on another. Where a call may end the run, end_message swaps in a handler that throws,
 * catches what it threw and turns the outcome into one string to compare. The test of successive
 * calls shares one record on purpose, to show what carries over.
 */
#include "voice/settings.h"

#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "base/fatal.h"

namespace {

struct run_ended {
  int status;
};

// An end-of-run handler must not come back to its caller, so this one leaves by throwing, and the
// test process lives on.
[[noreturn]] void throw_status(int status) { throw run_ended{status}; }

// What the call printed on standard error before it ended the run, or
// "returned" when it did not end it.
std::string end_message(const std::function<void()>& call) {
  set_end_run_handler(throw_status);
  testing::internal::CaptureStderr();
  std::string result = "returned";
  try {
    call();
  } catch (const run_ended& e) {
    // Status 1 is the expected one and adds nothing, so the tables hold the message alone. Another
    // status, say 2, puts "status 2" in front and the comparison fails.
    result = e.status == 1 ? "" : "status " + std::to_string(e.status);
  }
  // Fetched on both paths, since googletest allows one stderr capture at a time and the next case
  // starts its own.
  const std::string err = testing::internal::GetCapturedStderr();
  set_end_run_handler(nullptr);
  return result == "returned" ? result : result + err;
}

}  // namespace

TEST(SetVoiceTest, EachItemSetsWhatItNames) {
  // Columns a case does not name show the defaults: after, word, no name, 175, 100, -1. When a key
  // is repeated the last value wins, so rate=80,rate=450 gives 450 while trying both ends of the
  // range.
  static const struct {
    const char* settings;
    int on, order, unit;
    const char* name;
    int rate, volume, pause;
  } cases[] = {
      {"after", 1, kVoiceAfter, kVoiceWord, "", 175, 100, -1},
      {"before,sentence", 1, kVoiceBefore, kVoiceSentence, "", 175, 100, -1},
      {"repeat,word,voice=de,rate=150,volume=80,pause=12", 1, kVoiceRepeat, kVoiceWord, "de", 150, 80, 12},
      {"sentence", 1, kVoiceAfter, kVoiceSentence, "", 175, 100, -1},
      {"off", 0, kVoiceAfter, kVoiceWord, "", 175, 100, -1},
      {"on", 1, kVoiceAfter, kVoiceWord, "", 175, 100, -1},
      {",after,,before,", 1, kVoiceBefore, kVoiceWord, "", 175, 100, -1},  // empty items count for nothing
      {"rate=80,rate=450,volume=1,volume=200,pause=0", 1, kVoiceAfter, kVoiceWord, "", 450, 200, 0},
      {"pause=1000,voice=en+f3", 1, kVoiceAfter, kVoiceWord, "en+f3", 175, 100, 1000},
      {"off,on", 1, kVoiceAfter, kVoiceWord, "", 175, 100, -1},
      {"", 1, kVoiceAfter, kVoiceWord, "", 175, 100, -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.settings);
    cw_param cwp;
    init_cwp(cwp);
    EXPECT_EQ(end_message([&] { set_voice(c.settings, cwp); }), "returned");
    EXPECT_EQ(cwp.voice_on, c.on);
    EXPECT_EQ(cwp.voice_order, c.order);
    EXPECT_EQ(cwp.voice_unit, c.unit);
    EXPECT_EQ(cwp.voice_name, c.name);
    EXPECT_EQ(cwp.voice_rate, c.rate);
    EXPECT_EQ(cwp.voice_volume, c.volume);
    EXPECT_EQ(cwp.voice_pause, c.pause);
  }
}

// A later -V (or a line of a configuration file before it) keeps what it
// does not name.
TEST(SetVoiceTest, ALaterValueKeepsWhatItDoesNotName) {
  cw_param cwp;
  init_cwp(cwp);
  set_voice("before,rate=100,voice=de", cwp);
  set_voice("sentence", cwp);
  EXPECT_EQ(cwp.voice_order, kVoiceBefore);
  EXPECT_EQ(cwp.voice_unit, kVoiceSentence);
  EXPECT_EQ(cwp.voice_rate, 100);
  EXPECT_EQ(cwp.voice_name, "de");
  // Switching off clears the flag alone; the order chosen two calls earlier survives.
  set_voice("off", cwp);
  EXPECT_EQ(cwp.voice_on, 0);
  EXPECT_EQ(cwp.voice_order, kVoiceBefore);
}

TEST(SetVoiceTest, BadItemsEndTheRunNamingThem) {
  // Starts with "!" because the rejected item is printed directly before it.
  const std::string unknown =
      "! Use after, before, repeat, word, sentence, on, off, voice=, rate=, volume=, pause=.\n";
  // Numbers are tried one step outside each limit, then malformed: +200 fails for its sign though
  // 200 is in range, and 99999999999, too big for a 32-bit int, must get the range message rather
  // than wrap. For after,loud just the bad item is named, not the whole list.
  static const struct {
    const char* settings;
    std::string message;
  } cases[] = {
      {"rate=79", "Error: Speech rate (-V rate=) must be 80 to 450!\n"},
      {"rate=451", "Error: Speech rate (-V rate=) must be 80 to 450!\n"},
      {"rate=fast", "Error: Speech rate (-V rate=) must be 80 to 450!\n"},
      {"rate=", "Error: Speech rate (-V rate=) must be 80 to 450!\n"},
      {"rate=+200", "Error: Speech rate (-V rate=) must be 80 to 450!\n"},
      {"volume=0", "Error: Voice volume (-V volume=) must be 1 to 200!\n"},
      {"volume=201", "Error: Voice volume (-V volume=) must be 1 to 200!\n"},
      {"pause=-1", "Error: Voice pause (-V pause=) must be 0 to 1000!\n"},
      {"pause=1001", "Error: Voice pause (-V pause=) must be 0 to 1000!\n"},
      {"pause=99999999999", "Error: Voice pause (-V pause=) must be 0 to 1000!\n"},
      {"voice=", "Error: Voice name (-V voice=) must not be empty!\n"},
      {"after,loud", "Error: Unknown voice setting (-V): loud" + unknown},
      {"After", "Error: Unknown voice setting (-V): After" + unknown},
      {"after=1", "Error: Unknown voice setting (-V): after=1" + unknown},
      {"rate", "Error: Unknown voice setting (-V): rate" + unknown},
      {"after sentence", "Error: Unknown voice setting (-V): after sentence" + unknown},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.settings);
    cw_param cwp;
    init_cwp(cwp);
    EXPECT_EQ(end_message([&] { set_voice(c.settings, cwp); }), c.message);
  }
}
