// Options and the configuration file. One operation, setparameter, applies
// an option letter with its value, wherever it comes from: the command line
// or a "letter=value" line of a configuration file; set_long_option does
// the same for the long options without a letter ("--koch 10", or the line
// "koch=10").
#ifndef DITSMITH_DRIVER_OPTIONS_H_
#define DITSMITH_DRIVER_OPTIONS_H_

#include <getopt.h>

#include "base/cwparam.h"

// The command line's option letters; a letter followed by ":" takes a value.
inline constexpr const char* kOptionString = "XOo:w:W:e:f:uc:k:Q:R:pF:s:b:q:a:t:y:S:hnT:N:B:C:g:d:l:E:j:A:H:z:I:J:Y:r:mMD:KPV:";

// What the option parser returns for --version, which has no letter.
inline constexpr int kVersionOption = 0x100;
// And for the long options without a letter.
inline constexpr int kAllPagesOption = 0x101;
inline constexpr int kChaptersOption = 0x102;

// What it returns for the long options of a lesson, which have no letter.
inline constexpr int kLettersOption = 0x110;
inline constexpr int kKochOption = 0x111;
inline constexpr int kNewestOption = 0x112;
inline constexpr int kDrillOption = 0x113;

// The long names of the options for getopt_long, each beside its letter, in
// the order the help lists them; ended by a row of zeros. The configuration
// file knows the letters, and the long names of the options without one.
extern const struct option kLongOptions[];

// Applies option letter with value (nullptr for the letters without one)
// and notes in options_given that it was given. Invalid speeds end the run
// with status 1; -h, -S and -g print and end it with status 0 (-g with 1
// when its file cannot be opened or is a damaged book). Unknown letters,

// "?" included, are ignored.
void setparameter(char letter, const char* value, cw_param& cwp);

// Applies the long option without a letter whose code the option parser
// returns (kAllPagesOption, kChaptersOption, kLettersOption and the rest)
// with value. A bad value (a set without a code, an empty set, a Koch
// lesson out of range, an unknown drill) ends the run with status 1;
// unknown codes are ignored.
void set_long_option(int code, const char* value, cw_param& cwp);

// The code of the lesson's long option named name ("koch"), which a
// configuration file may give as name=value; 0 when there is none.
int long_option_code(const char* name);

// Checks, once every option is in, what one option asks of another:
// --newest needs a known set at least as large. Ends the run with status 1
// when it does not hold.
void check_lesson(const cw_param& cwp);

// Reads the configuration file named by configfile, when it can be opened:
// "letter=value" and "long-name=value" lines (the long names of the
// options without a letter) up to a line holding "[mappings]", mapping
// lines after it. A file that is already being read (named again through E) is
// skipped with a warning, so configuration files naming each other end.
void readconfig(cw_param& cwp);

// Prints the help text and ends the run with status 0.
[[noreturn]] void help();

// Prints the libraries built in, each with its version, after the banner
// (which names the program and its version), and ends the run with status 0.
[[noreturn]] void version();

// Lenient decimal conversion: leading blanks and a sign, digits up to the
// first other character, 0 without digits. Values beyond the int range
// saturate at INT_MIN or INT_MAX.
int lenient_int(const char* text);

#endif
