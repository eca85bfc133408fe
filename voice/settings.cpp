/*
 * Splits the -V value at commas and applies the items from left to right to the caller's cw_param,
 * so the last of two conflicting items wins.
 */
#include "voice/settings.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "base/fatal.h"

namespace {

// A number of digits only, within lo..hi.
bool number_in(const char* text, int lo, int hi, int& out) {
  // Nine digits at most keep atoi within an int; signs and blanks are refused below.
  if (*text == '\0' || std::strlen(text) > 9) return false;
  for (const char* p = text; *p != '\0'; p++)
    if (*p < '0' || *p > '9') return false;
  // Written even when the range check fails, so callers use it only after true.
  out = std::atoi(text);
  return out >= lo && out <= hi;
}

}  // namespace

void set_voice(const char* settings, cw_param& cwp) {
  bool on = true;
  std::string items = settings;
  size_t start = 0;
  // After the last item start is one past the size, which ends the loop. An empty value takes one
  // pass and is skipped, as is the gap in "on,,word".
  while (start <= items.size()) {
    size_t end = items.find(',', start);
    if (end == std::string::npos) end = items.size();
    const std::string item = items.substr(start, end - start);
    start = end + 1;
    if (item.empty()) continue;
    const size_t eq = item.find('=');
    const std::string key = item.substr(0, eq);
    // Null without "=", empty for "rate=". So "rate" and "on=1" both end as unknown settings.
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
  // Set on every call: "off" followed by a later call with "rate=200" turns the voice on again.
  cwp.voice_on = on ? 1 : 0;
}
