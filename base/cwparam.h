// The one settings and state record of a conversion. main owns the single
// instance and passes it by reference to every other operation; options and
// the configuration file overwrite its settings, in-text commands change some
// of them during the conversion, and the synthesis and output code keep
// their derived lengths and buffers in it.
#ifndef DITSMITH_BASE_CWPARAM_H_
#define DITSMITH_BASE_CWPARAM_H_

#include <bitset>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "base/untouched.h"

// Longest values the options store; longer values are cut to these lengths.
inline constexpr std::size_t kMaxChapterStr = 78;  // room for the appended blank
inline constexpr std::size_t kMaxAuthor = 78;
inline constexpr std::size_t kMaxComment = 78;
inline constexpr std::size_t kMaxTitle = 75;
inline constexpr std::size_t kMaxYear = 4;

inline constexpr int kMapSlots = 256;  // at most kMapSlots - 1 entries

enum { kEncodingIso = 0, kEncodingUtf8 = 1 };
enum { kEncoderMp3 = 0, kEncoderOgg = 1, kEncoderNone = 2, kEncoderM4b = 3 };
enum { kVoiceAfter = 0, kVoiceBefore = 1, kVoiceRepeat = 2 };
enum { kVoiceWord = 0, kVoiceSentence = 1 };

// The running state of the on-the-air conditions (their random processes,
// the second station's samples to mix); made by the band (band/band.h) when
// a condition first sounds.
struct air_state;
// The keyer's running state (a hand-sent fist, the second station's
// keying); made by word rendering (morse/makeword.h) when first needed.
struct key_state;

struct cw_param {
  int wpm;            // words per minute, > 0
  int freq;           // Hz
  int rt;             // rise time, samples
  int ft;             // fall time, samples
  int qrq;            // minutes between speed steps; 0 = off
  int reset_qrq;      // a new chapter restarts at start_wpm
  int farnsworth;     // effective speed in wpm; 0 = off
  int paragraph_bt;   // an empty line sends the paragraph sign
  int waveform;       // 0 sine, 1 sawtooth, 2 square
  int start_wpm;      // wpm after all options, before chapter 0
  int space_len;      // samples of one space symbol
  int charspace_len;  // samples of silence after each character
  float ews;          // extra word spaces
  int bandpass_bw;    // Hz, selects the noise filter
  int bandpass_fc;    // Hz, stored only
  int noise_on;
  int snr;            // dB
  int encoder;        // kEncoderMp3, kEncoderOgg, kEncoderNone or kEncoderM4b
  int samplerate;     // Hz
  int brate;          // kbit/s
  int quality;        // 0 (best) to 9
  int threads;        // MP3 encoding threads; 0 = one per core available
  int inpcm_size;     // capacity of inpcm, samples
  int mp3buffer_size; // capacity of mp3buffer, bytes
  int noisebuf_size;  // capacity of noisebuf, samples
  int noise_pos;      // next noisebuf sample the noise path uses
  int noise_ready;    // noisebuf holds its noise (it is made at first use)
  long long noise_from;  // place in the noise stream of noisebuf's first sample
  int dit_len;        // samples; 0 until the first tones are built
  int farnsworth_len; // samples of one Farnsworth spacing unit
  int headroom_len;   // samples kept free in inpcm before each symbol
  std::vector<short> dit_buf;  // dit_len samples count
  std::vector<short> dah_buf;  // 3 * dit_len samples count
  sample_vector inpcm;
  sample_vector noisebuf;           // filled at its first use: noise_samples
  byte_vector mp3buffer;
  std::string chapterstr;       // separator word; gains a blank at start-up
  std::string chapterfilename;  // base of the output file names, kept whole
  std::string outfilename;      // name of the chapter file opened last
  int chapterseconds;  // chapter limit by rendered time; 0 = none
  int chapterwords;    // chapter limit by rendered words; 0 = none
  int encoding;        // kEncodingIso or kEncodingUtf8
  int use_isomapping;
  int use_utf8mapping;
  unsigned char isomapindex[kMapSlots];  // keys; a 0 ends the list
  int utf8mapindex[kMapSlots];           // keys; a 0 ends the list
  char isomap[kMapSlots][4];
  char utf8map[kMapSlots][8];
  int comment;    // 0 text, 1 inside a comment, 2 its line feed is handled
  int linecount;  // line being rendered, for warnings
  int linepos;    // byte within that line, for warnings
  std::string configfile;
  std::string id3_author;
  std::string id3_title;
  std::string id3_comment;
  std::string id3_year;

  // What the book itself says, when the text comes from one (empty when
  // not): options and the configuration file win over it.
  std::string chapter_label;  // title of the chapter being opened; empty: "<title> - N"
  int chapter_total;          // chapter files the run will make; 0 when not known
  std::string book_language;  // the book's language tag ("en", "de-AT")
  std::string cover_mime;     // "image/jpeg" or "image/png"; empty: no cover
  std::vector<unsigned char> cover;  // the cover image's bytes, as in the book

  // Reading a book (options -D, -K, -P) and the options given.
  int toc_depth;   // table-of-contents level of the chapters, 1 the top; 0 automatic
  int keep_notes;  // notes are read where they stand instead of left out
  int no_cover;    // the cover picture stays out of the tags
  int keep_all_pages;        // every page of a book is read (--all-pages): none left out as front or back matter
  std::string chapter_list;  // the chapters to make (--chapters, "3-7,12"); empty: all
  std::bitset<128> options_given;  // letters given on the command line or in a configuration file
  // Where the word being rendered stands in a book, for warnings: its
  // chapter and document ("" for a plain text, whose warnings name line and
  // byte) and the document's line.
  std::string text_place;
  int text_line;

  // One file for the whole run (-m): a chapter that would start a file of
  // its own starts a chapter mark in it instead. M4B output always does.
  int one_file;
  // On-the-air conditions, each off by default and switched by its option
  // or in-text command. The fading rates are the spread of a Gaussian
  // Doppler spectrum: twice its standard deviation.
  double qsb_rate;       // Hz, slow fading; 0 = off
  double qsb_k;          // steady-to-scattered power of the slow fading; 0 = Rayleigh
  double flutter_rate;   // Hz, fast (auroral) fading; 0 = off
  double flutter_k;      // as qsb_k
  double qrn_rate;       // static crashes per minute; 0 = off
  double qrn_level;      // dB, the strongest crash's band power against the tone's
  double qrn_decay;      // ms, time constant of a crash's exponential decay
  int qrm_on;            // a second station sends
  int qrm_offset;        // Hz, its pitch above the tone (below when negative)
  int qrm_wpm;           // its speed; 0 = the speed of -w
  double qrm_level;      // dB, its tone against the main signal's
  std::string qrm_file;  // name of the file its text came from; empty = none
  std::string qrm_text;  // its text; empty = calls, CQs and exchanges of its own
  int fist_on;           // hand-sent timing instead of exact timing
  double fist_spread;    // per cent, standard deviation of each element and gap
  double fist_weight;    // dah length in dits
  double fist_drift;     // per cent, standard deviation of the slow speed drift
  double chirp_hz;       // Hz, the tone's offset at key-down; 0 = off
  double chirp_ms;       // ms, settling time (5 % of the offset left)
  unsigned long long seed;  // of every random condition and of the noise
  int seed_given;        // seed came from -r; otherwise one is drawn per run
  float volume;          // factor of the last |v since the tones were built
  std::vector<short> key_buf;  // hand-sent timing: a key-down tone without fall
  std::shared_ptr<air_state> air;
  std::shared_ptr<key_state> key;

  // Voice: each word or sentence spoken before or after its Morse (-V, and
  // |V1 / |V0 in the text).
  int voice_on;            // speak now
  int voice_order;         // kVoiceAfter, kVoiceBefore or kVoiceRepeat
  int voice_unit;          // kVoiceWord or kVoiceSentence
  std::string voice_name;  // espeak-ng voice or language; empty: the book's, else English
  int voice_rate;          // words per minute of speech, 80..450
  int voice_volume;        // speech peak in per cent of the tone's peak, 1..200
  int voice_pause;         // Morse units between Morse and speech; -1: a word gap and 3 units

  // A learner's lesson (--letters, --koch, --newest, --drill): only words
  // made of the known characters are sent, or a drill makes the text.
  std::string known;     // the known characters, upper-cased UTF-8, each once; empty: no filter
  int known_newest;      // a kept word holds one of the last known_newest of them; 0: any
  std::string drill;     // the drill (text/drill.h) as given; empty: the input is read
};

// Stores every default in the record. Cannot fail.
void init_cwp(cw_param& cwp);

// Stores value in field, cut to its first max characters: code points
// when value is valid UTF-8, else bytes (ISO 8859-1); never inside one.
void set_text(std::string& field, const char* value, std::size_t max);

#endif
