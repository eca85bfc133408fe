// Formatting of rendered durations for the chapter and total lines.
#ifndef DITSMITH_BASE_TIMESTRING_H_
#define DITSMITH_BASE_TIMESTRING_H_

#include <string>

// Formats ms as "H:MM:SS", "MM:SS" or "Ss". A remainder of 1 to 1000 ms is
// dropped, so an exact multiple of a unit shows as the next smaller unit at
// its maximum (60000 is "59s"); 0 and negative values are "0s".
std::string timestring(long long ms);

#endif
