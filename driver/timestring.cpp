#include "driver/timestring.h"

#include <cstdio>

std::string timestring(int ms) {
  // Division gives the same counts as repeated subtraction while the value
  // stays strictly above the unit, which is what keeps exact multiples one
  // unit short.
  int rest = ms;
  int hours = rest > 3600000 ? (rest - 1) / 3600000 : 0;
  rest -= hours * 3600000;
  int minutes = rest > 60000 ? (rest - 1) / 60000 : 0;
  rest -= minutes * 60000;
  int seconds = rest > 1000 ? (rest - 1) / 1000 : 0;

  char text[31];
  if (hours > 0)
    std::snprintf(text, sizeof text, "%d:%02d:%02d", hours, minutes, seconds);
  else if (minutes > 0)
    std::snprintf(text, sizeof text, "%02d:%02d", minutes, seconds);
  else
    std::snprintf(text, sizeof text, "%ds", seconds);
  return text;
}
