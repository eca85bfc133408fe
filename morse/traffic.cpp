/*
 * Makes up Morse radio traffic as lists of words, drawn at random from tables of call prefixes,
 * names, places and weather. Small helpers turn draws from the caller's generator into indexes,
 * numbers and reports, make_call joins such draws into call signs, and three builders set them
 * into a full conversation, a contest contact or one short transmission. Each draw advances the
 * generator, so adding or moving one changes what follows from the same state. The allowed set
 * limits the characters of calls, while the fixed phrases, names and reports ignore it.
 */
#include "morse/traffic.h"

#include <string>

// clang-format off
const call_country kCallCountries[] = {
    // country            prefixes
    {"Germany",           {"DL", "DK", "DJ", "DF", "DG", "DH", "DO", nullptr}},
    {"England",           {"G", "M", "2E", nullptr}},
    {"Scotland",          {"GM", "MM", nullptr}},
    {"Ireland",           {"EI", nullptr}},
    {"France",            {"F", nullptr}},
    {"Italy",             {"I", "IK", "IZ", nullptr}},
    {"Spain",             {"EA", "EB", "EC", nullptr}},
    {"Portugal",          {"CT", nullptr}},
    {"Belgium",           {"ON", nullptr}},
    {"Netherlands",       {"PA", "PD", "PE", nullptr}},
    {"Switzerland",       {"HB", nullptr}},
    {"Austria",           {"OE", nullptr}},
    {"Czech Republic",    {"OK", "OL", nullptr}},
    {"Poland",            {"SP", "SQ", "SO", nullptr}},
    {"Hungary",           {"HA", "HG", nullptr}},
    {"Croatia",           {"9A", nullptr}},
    {"Slovenia",          {"S5", nullptr}},
    {"Finland",           {"OH", nullptr}},
    {"Sweden",            {"SM", "SA", nullptr}},
    {"Norway",            {"LA", "LB", nullptr}},
    {"Denmark",           {"OZ", nullptr}},
    {"Estonia",           {"ES", nullptr}},
    {"Lithuania",         {"LY", nullptr}},
    {"Russia",            {"UA", "RA", "RU", "RV", nullptr}},
    {"United States",     {"K", "W", "N", "AA", "AB", "KA", "KB", "KC"}},
    {"Canada",            {"VE", "VA", nullptr}},
    {"Brazil",            {"PY", "PU", nullptr}},
    {"Argentina",         {"LU", nullptr}},
    {"South Africa",      {"ZS", nullptr}},
    {"Japan",             {"JA", "JH", "JR", "JE", nullptr}},
    {"Australia",         {"VK", nullptr}},
    {"New Zealand",       {"ZL", nullptr}},
};
// clang-format on
const int kCallCountryCount = sizeof kCallCountries / sizeof kCallCountries[0];

const char* const kPortableSuffixes[] = {"P", "M", "MM", "QRP", "A"};
const int kPortableSuffixCount = sizeof kPortableSuffixes / sizeof kPortableSuffixes[0];

namespace {

// One call in this many is portable, one in this many more is sent from
// abroad (a foreign prefix before a "/").
constexpr int kPortableOdds = 10;
constexpr int kAbroadOdds = 20;

const char* const kNames[] = {"JOHN", "HANS", "ANNA", "PETE", "MARIA", "JAN", "OLE", "TOM", "EVA", "BOB", "KEN", "SUE"};
const char* const kPlaces[] = {"BERLIN", "PARIS", "OSLO", "LYON", "TORONTO", "OHIO", "KRAKOW", "BERN", "CORK", "KYOTO"};
const char* const kWeather[] = {"SUNNY", "CLOUDY", "RAIN", "SNOW", "FOG", "WINDY"};
const char* const kGreetings[] = {"GM", "GA", "GE"};

// Truncation gives 0 to n - 1 as long as uniform stays below 1: with n = 6, a draw of 0.99 gives
// 5. The pick functions use the result as an index without a further check.
int below(rng& r, int n) { return static_cast<int>(uniform(r) * n); }

// N comes from the array itself, so an entry added to a table joins the draw with no count to
// update.
template <typename T, std::size_t N>
const T& pick(rng& r, const T (&list)[N]) {
  return list[below(r, static_cast<int>(N))];
}

// The list must not be empty, since below would give 0 and there is no element 0. The reference
// returned lives only as long as the list.
const std::string& pick(rng& r, const std::vector<std::string>& list) {
  return list[static_cast<std::size_t>(below(r, static_cast<int>(list.size())))];
}

// An empty allowed set means no limit. Otherwise each character must occur in it, in the same
// case: "2E" passes with "E25" but not with "E5".
bool allowed_text(const std::string& text, const std::string& allowed) {
  if (allowed.empty()) return true;
  for (char c : text)
    if (allowed.find(c) == std::string::npos) return false;
  return true;
}

// Null slots are skipped rather than taken as the end, because the row of the United States has no
// closing null. A later pick weighs prefixes and not countries, so Germany with seven comes up
// more often than Ireland with one.
std::vector<std::string> prefixes(const std::string& allowed) {
  std::vector<std::string> out;
  for (const call_country& c : kCallCountries)
    for (const char* p : c.prefixes)
      if (p != nullptr && allowed_text(p, allowed)) out.emplace_back(p);
  return out;
}

// Walks from and not allowed, so a character repeated in allowed gains no extra weight in a pick.
std::vector<std::string> characters(const char* from, const std::string& allowed) {
  std::vector<std::string> out;
  for (const char* c = from; *c != '\0'; c++)
    if (allowed_text(std::string(1, *c), allowed)) out.emplace_back(1, *c);
  return out;
}

// Both ends are included: for 1 to 40, below gives 0 to 39 and the sum 1 to 40.
std::string number(rng& r, int lowest, int highest) { return std::to_string(lowest + below(r, highest - lowest + 1)); }

// A contest's number: a serial number of three figures, or a zone.
std::string contest_number(rng& r, bool serial) {
  if (!serial) return number(r, 1, 40);
  std::string n = number(r, 1, 999);
  // The number has at most three figures, so the unsigned subtraction cannot wrap: 7 becomes
  // "007".
  return std::string(3 - n.size(), '0') + n;
}

std::string report(rng& r) {
  std::string rst = "5";
  // The middle figure runs from 4 to 9, so reports range from "549" to "599".
  rst += static_cast<char>('4' + below(r, 6));
  rst += '9';
  return rst;
}

// Splits text at blanks, and runs of blanks make no empty words. One call gives all its words the
// same spell flag, which is why the builders add reports and numbers separately from the phrase
// around them.
void add(std::vector<traffic_word>& out, const std::string& text, bool spell = false) {
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = text.find(' ', at);
    if (end == std::string::npos) end = text.size();
    if (end > at) out.push_back({text.substr(at, end - at), spell});
    at = end + 1;
  }
}

void add_call(std::vector<traffic_word>& out, const std::string& call) { out.push_back({call, true}); }

// Two different calls.
void two_calls(rng& r, const std::string& allowed, std::string& a, std::string& b) {
  a = make_call(r, allowed);
  // A set of few characters may make the same call twice; a few tries
  // are enough to tell two stations apart when it can.
  for (int i = 0; i < 8; i++) {
    // If all eight tries match a, b keeps that same call. With "K5" allowed, for instance, the
    // only calls are K5K, K5KK and K5KKK.
    b = make_call(r, allowed);
    if (b != a) return;
  }
}

}  // namespace

// Tests the three lists that make_call picks from without checking, so a set that fails here must
// not be passed to it. A missing "/" does not matter, as it only rules out the portable and abroad
// forms.
bool calls_possible(const std::string& allowed) {
  return !prefixes(allowed).empty() && !characters("0123456789", allowed).empty() &&
         !characters("ABCDEFGHIJKLMNOPQRSTUVWXYZ", allowed).empty();
}

std::string make_call(rng& r, const std::string& allowed) {
  const std::vector<std::string> starts = prefixes(allowed);
  const std::vector<std::string> figures = characters("0123456789", allowed);
  const std::vector<std::string> letters = characters("ABCDEFGHIJKLMNOPQRSTUVWXYZ", allowed);
  std::string call = pick(r, starts) + pick(r, figures);
  // One to three letters follow the figure, as in "DL7A" or "DL7ABC".
  const int n = 1 + below(r, 3);
  for (int i = 0; i < n; i++) call += pick(r, letters);
  const bool slash = allowed_text("/", allowed);
  // One draw of kPortableOdds * kAbroadOdds: kAbroadOdds of them (one in
  // kPortableOdds) make the call portable, the next kPortableOdds (one in
  // kAbroadOdds) send it from abroad.
  const int draw = below(r, kPortableOdds * kAbroadOdds);
  // Of the 200 values, 0 to 19 lead here, 20 to 29 to the branch below, and the other 170 leave
  // the call plain. Without "/" in the allowed set it stays plain whatever the draw.
  if (slash && draw < kAbroadOdds) {
    std::vector<std::string> suffixes;
    for (const char* s : kPortableSuffixes)
      if (allowed_text(s, allowed)) suffixes.emplace_back(s);
    // When no suffix fits the allowed set the call stays plain, as picking from an empty list
    // would read past it.
    if (!suffixes.empty()) call += "/" + pick(r, suffixes);
  } else if (slash && draw < kAbroadOdds + kPortableOdds) {
    call = pick(r, starts) + "/" + call;
  }
  return call;
}

std::vector<traffic_word> qso_traffic(rng& r, const std::string& allowed) {
  std::string cq, answer;
  two_calls(r, allowed, cq, answer);
  // Names are drawn ahead because each is used twice: a station gives its own name, and the other
  // repeats it in a later turn.
  const std::string name1 = pick(r, kNames), name2 = pick(r, kNames);
  const std::string place1 = pick(r, kPlaces), place2 = pick(r, kPlaces);
  std::vector<traffic_word> out;
  add(out, "CQ CQ DE");
  add_call(out, cq);
  add_call(out, cq);
  add(out, "K");
  add_call(out, cq);
  add(out, "DE");
  add_call(out, answer);
  add_call(out, answer);
  add(out, "K");
  add_call(out, answer);
  add(out, "DE");
  add_call(out, cq);
  add(out, std::string(pick(r, kGreetings)) + " TNX FER CALL UR RST");
  add(out, report(r), true);
  add(out, "NAME " + name1 + " QTH " + place1 + " HW?");
  add_call(out, answer);
  add(out, "DE");
  add_call(out, cq);
  add(out, "KN");
  add_call(out, cq);
  add(out, "DE");
  add_call(out, answer);
  add(out, "R TNX " + name1 + " UR RST");
  add(out, report(r), true);
  add(out, "NAME " + name2 + " QTH " + place2 + " WX " + pick(r, kWeather) + " TEMP " + number(r, 1, 30) + "C HW?");
  add_call(out, cq);
  add(out, "DE");
  add_call(out, answer);
  add(out, "KN");
  add_call(out, answer);
  add(out, "DE");
  add_call(out, cq);
  add(out, "R TNX FER QSO " + name2 + " 73 GL");
  add_call(out, answer);
  add(out, "DE");
  add_call(out, cq);
  add(out, "SK");
  return out;
}

std::vector<traffic_word> contest_traffic(rng& r, const std::string& allowed) {
  std::string run, caller;
  two_calls(r, allowed, run, caller);
  // Drawn once for the contact, so both sides send the same kind of number, either serials such as
  // "007" or zones from 1 to 40.
  const bool serial = below(r, 2) == 0;
  std::vector<traffic_word> out;
  add(out, "CQ TEST");
  add_call(out, run);
  add_call(out, run);
  add(out, "TEST");
  add_call(out, caller);
  add_call(out, caller);
  add(out, "5NN", true);
  add(out, contest_number(r, serial), true);
  add(out, "TU");
  add(out, "5NN", true);
  add(out, contest_number(r, serial), true);
  add(out, "TU");
  add_call(out, run);
  add(out, "TEST");
  return out;
}

// The empty set passed for the calls means no limit. Every case adds at least one word, and
// qrm_next_word depends on that, since it takes the front of its queue right after filling it from
// here.
std::vector<traffic_word> band_transmission(rng& r) {
  std::string me, other;
  two_calls(r, "", me, other);
  std::vector<traffic_word> out;
  // Six equally likely forms, with 5 falling to the default. Both calls are drawn beforehand even
  // where a form uses only one.
  switch (below(r, 6)) {
    case 0:
      add(out, "CQ CQ DE");
      add_call(out, me);
      add_call(out, me);
      add(out, "K");
      break;
    case 1:
      add(out, "CQ TEST");
      add_call(out, me);
      add_call(out, me);
      add(out, "TEST");
      break;
    case 2:
      add_call(out, other);
      add(out, "5NN", true);
      add(out, number(r, 1, 40), true);
      break;
    case 3:
      add(out, "TU");
      add_call(out, me);
      add(out, "TEST");
      break;
    case 4:
      add_call(out, other);
      add(out, "DE");
      add_call(out, me);
      add(out, std::string(pick(r, kGreetings)) + " UR RST");
      add(out, report(r), true);
      add(out, std::string("NAME ") + pick(r, kNames) + " QTH " + pick(r, kPlaces) + " HW?");
      add_call(out, other);
      add(out, "DE");
      add_call(out, me);
      add(out, "KN");
      break;
    default:
      add(out, "R TNX FER QSO 73");
      add_call(out, other);
      add(out, "DE");
      add_call(out, me);
      add(out, "SK");
      break;
  }
  return out;
}
