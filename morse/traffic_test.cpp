/*
 * Draws many samples from generators with fixed seeds and checks each against regular expressions,
 * so a failure repeats. The shape of a call is built from the prefix and suffix tables themselves
 * and follows their changes. Exchanges are first flattened to one line, with a star after each
 * word to be spelled, so one pattern checks wording, order and marks together.
 */
#include "morse/traffic.h"

#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

namespace {

// Every prefix of the table, as one regex alternative.
std::string prefix_pattern() {
  std::string out;
  for (int i = 0; i < kCallCountryCount; i++)
    for (const char* p : kCallCountries[i].prefixes)
      if (p != nullptr) {
        // Tests the text so far, not an index: the rows hold unused places, so no single counter
        // tells which prefix is first.
        if (!out.empty()) out += '|';
        out += p;
      }
  // The parentheses keep the alternatives from splitting the longer pattern this is put into.
  return "(" + out + ")";
}

std::string suffix_pattern() {
  std::string out;
  for (int i = 0; i < kPortableSuffixCount; i++) {
    if (i > 0) out += '|';
    out += kPortableSuffixes[i];
  }
  return "(" + out + ")";
}

// A call: [foreign prefix "/"] prefix figure one to three letters ["/" suffix].
const std::regex& call_shape() {
  // Static, so the long alternation is compiled once and not for each of the thousands of calls
  // matched.
  static const std::regex shape("((" + prefix_pattern() + ")/)?" + prefix_pattern() + "[0-9][A-Z]{1,3}(/" +
                                suffix_pattern() + ")?");
  return shape;
}

// The words on one line; with marks, a spelled word gets a star: "TU K1ABC* TEST".
std::string joined(const std::vector<traffic_word>& words, bool marks) {
  std::string out;
  for (const traffic_word& w : words) {
    if (!out.empty()) out += ' ';
    out += w.text;
    if (marks && w.spell) out += '*';
  }
  return out;
}

TEST(Traffic, CallsHaveTheUsualShapesOfAllowedCharacters) {
  static const struct {
    const char* allowed;
    bool possible;
  } cases[] = {
      {"", true},
      {"KMURESNAPTLWI.JZ=FOY,VG5/Q92H38B?47C1D60X", true},
      {"KMURESNAPTLWI.JZ=FOY,VG5", true},  // one figure, no "/"
      {"DL0ABC", true},
      {"KMURESNAPTLWI", false},  // no figure
      {"XQ123", false},          // no prefix of the table
      {"QX5", false},            // no letter after a prefix
  };
  for (const auto& c : cases) {
    ASSERT_EQ(calls_possible(c.allowed), c.possible) << c.allowed;
    // make_call requires calls_possible, so an impossible set ends here.
    if (!c.possible) continue;
    rng r = make_rng(11, 7);
    int portable = 0, abroad = 0;
    for (int i = 0; i < 2000; i++) {
      const std::string call = make_call(r, c.allowed);
      std::smatch parts;
      ASSERT_TRUE(std::regex_match(call, parts, call_shape())) << call << " of " << c.allowed;
      for (char ch : call) {
        if (*c.allowed != '\0') {
          ASSERT_NE(std::string(c.allowed).find(ch), std::string::npos) << call;
        }
      }
      abroad += parts[1].matched;
      portable += parts[4].matched;
    }
    // Without "/" no call is portable or sent from abroad; with it, some are.
    const bool slash_allowed = *c.allowed == '\0' || std::string(c.allowed).find('/') != std::string::npos;
    EXPECT_EQ(portable > 0 && abroad > 0, slash_allowed) << c.allowed << ": " << portable << " " << abroad;
  }
}

TEST(Traffic, ExchangesFollowTheirFormats) {
  // The star is part of the pattern, so a call not marked for spelling fails, and so does a
  // back-reference to it.
  const std::string call = "[A-Z0-9/]+\\*";
  static const std::string rst = "5[4-9]9\\*";
  // \1 is the station calling CQ and \2 the one answering; the back-references demand the same two
  // calls throughout.
  const std::regex qso("CQ CQ DE (" + call + ") \\1 K \\1 DE (" + call + ") \\2 K \\2 DE \\1 G[MAE] TNX FER CALL UR RST " +
                       rst + " NAME [A-Z]+ QTH [A-Z]+ HW\\? \\2 DE \\1 KN \\1 DE \\2 R TNX [A-Z]+ UR RST " + rst +
                       " NAME [A-Z]+ QTH [A-Z]+ WX [A-Z]+ TEMP [0-9]+C HW\\? \\1 DE \\2 KN \\2 DE \\1 R TNX FER QSO "
                       "[A-Z]+ 73 GL \\2 DE \\1 SK");
  // A number has three digits, or one or two without a leading zero: "007" and "14" match, "07"
  // does not.
  const std::regex contest("CQ TEST (" + call + ") \\1 TEST (" + call +
                           ") \\2 5NN\\* ([0-9]{3}|[1-9][0-9]?)\\* TU 5NN\\* ([0-9]{3}|[1-9][0-9]?)\\* TU \\1 TEST");
  // Each @ is replaced by the call pattern below; the unexpanded text names the shape in a
  // failure.
  static const char* const band[] = {
      "CQ CQ DE (@) \\1 K",
      "CQ TEST (@) \\1 TEST",
      "(@) 5NN\\* [0-9]+\\*",
      "TU (@) TEST",
      "(@) DE (@) G[MAE] UR RST 5[4-9]9\\* NAME [A-Z]+ QTH [A-Z]+ HW\\? \\1 DE \\2 KN",
      "R TNX FER QSO 73 (@) DE (@) SK",
  };
  std::vector<std::regex> band_shapes;
  for (const char* b : band) band_shapes.emplace_back(std::regex_replace(std::string(b), std::regex("@"), call));
  rng r = make_rng(5, 7);
  std::vector<int> seen(std::size(band), 0);
  for (int i = 0; i < 300; i++) {
    const std::string q = joined(qso_traffic(r, ""), true);
    ASSERT_TRUE(std::regex_match(q, qso)) << q;
    const std::string c = joined(contest_traffic(r, ""), true);
    ASSERT_TRUE(std::regex_match(c, contest)) << c;
    const std::string t = joined(band_transmission(r), true);
    bool matched = false;
    for (std::size_t k = 0; k < band_shapes.size(); k++) {
      if (std::regex_match(t, band_shapes[k])) {
        seen[k]++;
        matched = true;
        break;
      }
    }
    ASSERT_TRUE(matched) << t;
  }
  // Each shape must turn up at least once in the 300 transmissions.
  for (std::size_t k = 0; k < seen.size(); k++) EXPECT_GT(seen[k], 0) << band[k];
}

TEST(Traffic, TheTwoStationsOfAnExchangeDiffer) {
  rng r = make_rng(9, 7);
  for (int i = 0; i < 200; i++) {
    // So small a set leaves few calls, at most 4 + 16 + 64 = 84 endings after a prefix and the 0,
    // so equal stations would soon show by chance.
    const std::vector<traffic_word> q = contest_traffic(r, "DL0AB");
    // The words begin CQ, TEST, call, call, TEST, call: index 2 is the first station, 5 the
    // second.
    ASSERT_NE(q[2].text, q[5].text) << joined(q, false);
  }
}

TEST(Traffic, TheSameGeneratorRepeatsTheSameTraffic) {
  // a and b are separate generators of equal seed; c differs in the first number only.
  rng a = make_rng(3, 7), b = make_rng(3, 7), c = make_rng(4, 7);
  const std::string first = joined(qso_traffic(a, ""), false);
  EXPECT_EQ(joined(qso_traffic(b, ""), false), first);
  EXPECT_NE(joined(qso_traffic(c, ""), false), first);
}

}  // namespace
