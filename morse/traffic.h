// Amateur radio traffic, made up: callsigns of the usual shapes (a
// country's prefix, a figure, one to three letters; now and then a
// portable suffix or a foreign prefix before a "/"), CQ calls, ragchew
// QSOs and contest exchanges. The second station (morse/qrm.h) sends it as
// interference; the drills (text/drill.h) hand it on as practice text.
// Everything is drawn from the generator given, so a seed repeats it.
//
// A generator may be held to a set of allowed characters (upper-case
// ASCII letters, figures and "/"; "" allows all): calls are then made of
// them only, and fixed words of an exchange may still hold others (a filter
// of known characters leaves those out).
#ifndef DITSMITH_MORSE_TRAFFIC_H_
#define DITSMITH_MORSE_TRAFFIC_H_

#include <string>
#include <vector>

#include "synth/random.h"

// One word of traffic; spell: a callsign or a signal report, spelled out
// when spoken.
struct traffic_word {
  std::string text;
  bool spell;
};

// One country's prefixes, as a call begins.
struct call_country {
  const char* name;
  const char* prefixes[8];  // unused places nullptr
};
extern const call_country kCallCountries[];
extern const int kCallCountryCount;

// Portable suffixes, after a "/".
extern const char* const kPortableSuffixes[];
extern const int kPortableSuffixCount;

// Whether calls can be made of the allowed characters: a prefix, a figure
// and a letter all allowed.
bool calls_possible(const std::string& allowed);

// A callsign of allowed characters; calls_possible must hold.
std::string make_call(rng& r, const std::string& allowed);

// A whole ragchew QSO: a CQ, the answer, both stations' reports, names and
// locations, and the goodbyes; its calls of allowed characters.
std::vector<traffic_word> qso_traffic(rng& r, const std::string& allowed);

// One contest contact: a CQ TEST, the answering call, the exchange of
// report and serial number or zone each way, and the thanks.
std::vector<traffic_word> contest_traffic(rng& r, const std::string& allowed);

// One transmission as a station on the band sends it: a CQ, a contest
// call, a contest exchange or thanks, a ragchew over, or the end of a QSO.
std::vector<traffic_word> band_transmission(rng& r);

#endif
