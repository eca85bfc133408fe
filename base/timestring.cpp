#include "base/timestring.h"

#include <cstdio>

std::string timestring(long long ms) {
  // Division gives the same counts as repeated subtraction while the value
  // stays strictly above the unit, which is what keeps exact multiples one
  // unit short.
  long long rest = ms;
  long long hours = rest > 3600000 ? (rest - 1) / 3600000 : 0;
  rest -= hours * 3600000;
  long long minutes = rest > 60000 ? (rest - 1) / 60000 : 0;
  rest -= minutes * 60000;
  long long seconds = rest > 1000 ? (rest - 1) / 1000 : 0;

  char text[32];
  if (hours > 0)
    std::snprintf(text, sizeof text, "%lld:%02d:%02d", hours, static_cast<int>(minutes), static_cast<int>(seconds));
  else if (minutes > 0)
    std::snprintf(text, sizeof text, "%02d:%02d", static_cast<int>(minutes), static_cast<int>(seconds));
  else
    std::snprintf(text, sizeof text, "%llds", seconds);
  return text;
}
