// The chapter files' encoder: one per run, chosen by the output mode (MP3,
// Ogg Vorbis, or no output), behind one interface. The rest of the program
// calls only the free functions at the end of this header and never asks
// which encoder it has.
//
// The life of a chapter file: openfile opens it and hands the stream to
// begin_encoder_file; every block of samples goes to encode_buffer the
// moment it is rendered; flush_encoder finishes the file (the rest of the
// stream, its closing tag) and closes it. At the end of the run
// close_encoder releases the encoder; an interrupt calls interrupt_encoder
// instead of finishing the file.
//
// When the run keeps one file (-m, and always for M4B), the first chapter
// begins the file and every later chapter is a chapter mark in it
// (mark_encoder_chapter): the stream runs on, and the marks go into the file
// when it is finished (or interrupted), in the form its format has for them.
#ifndef DITSMITH_OUTPUT_ENCODER_H_
#define DITSMITH_OUTPUT_ENCODER_H_

#include <cstddef>
#include <cstdio>
#include <string>

#include "base/cwparam.h"
#include "output/tags.h"

// One output format. An implementation owns a chapter file's stream from
// begin until finish or interrupt, including the final fclose: it may write
// later than the calls come (on another thread, say), as long as the bytes
// land in call order, and every file is complete and closed when finish,
// close or interrupt returns. Failures end the run (status 1) through
// fatal() with the messages of write_or_end and close_or_end.
class file_encoder {
 public:
  virtual ~file_encoder() = default;

  // Extension of the chapter file names, without the dot.
  virtual const char* extension() const = 0;

  // Whether chapter files are made at all; when not, begin gets no stream.
  virtual bool makes_files() const = 0;

  // Whether the run's chapters are marks in one file: begin then starts the
  // file and its first chapter, and every later chapter comes to mark.
  virtual bool one_file() const = 0;

  // Takes over out, the file name just opened, and starts the chapter's
  // stream there (headers, opening tag). continued: the file already holds
  // the earlier chapters of this run (opened for reading and appending) and
  // this chapter follows them in it.
  virtual void begin(FILE* out, const std::string& name, const chapter_tags& tags, bool continued) = 0;

  // Encodes count samples (signed 16-bit mono at the run's rate) into the
  // current file. The samples may be changed once this returns.
  virtual void encode(const short* samples, int count) = 0;

  // One file only: the chapter with these tags begins with the first sound
  // encoded from now on (see chapter_marks).
  virtual void mark(const chapter_tags& tags) = 0;

  // One file only: the chapter marked last is titled title instead.
  virtual void retitle(const std::string&) {}

  // The samples encoded next are sound (a word, speech), not silence.
  virtual void sound() {}

  // Ends the current file's stream, writes its closing tag and closes it;
  // returns once the file is complete and closed (and a one-file book has
  // its marks).
  virtual void finish() = 0;

  // The run stops in the middle of a file: leaves it as the format wants
  // an interrupted file to be. One file is finished as at the normal end,
  // its marks covering the audio written.
  virtual void interrupt() = 0;

  // The normal end of the run, after the last finish.
  virtual void close() = 0;

  // A fatal error ends the run (its message is out): everything handed over
  // is written, files already finished are complete and closed, and the
  // file open now keeps every sample handed over, decodable, without its
  // closing tag. Reports nothing and never ends the run itself. The
  // implementations that write each block at once have nothing left to do.
  virtual void end_on_error() {}
};

// Helpers for the implementations. Writes n bytes to out, the file name,
// with one call; a short write ends the run (see write_failed).
void write_or_end(FILE* out, const unsigned char* bytes, std::size_t n, const std::string& name);

// Ends the run (status 1): writing n bytes to the file name failed with the
// system's error number error: "Error: Writing <n>b to file <name> failed:
// <reason>. Exit.".
[[noreturn]] void write_failed(std::size_t n, const std::string& name, int error);

// Closes out; a failure (the last buffered bytes could not be written) ends
// the run with "Error: Writing to <name> failed: <reason>. Exit.".
void close_or_end(FILE* out, const std::string& name);

// Whether an MP3 stream can have this sample rate (Hz).
bool is_mp3_rate(int rate);

// Whether this build has the Ogg Vorbis encoder, and the M4B one.
bool ogg_built_in();
bool m4b_built_in();

// The encoders' libraries built in, a line "name version" each: the
// version of the library loaded where it tells, else the one built with.
std::string encoder_libraries();

// Cores this process may run on, at least 1: the MP3 encoding threads of a
// run that does not choose their number.
int available_cores();

// Most MP3 encoding threads worth starting: four per core. The files do not
// depend on the number; more threads only cost memory.
int max_encoding_threads();

// Creates the encoder of the output mode in cwp.encoder and checks its
// settings against samplerate, brate and quality; ends the run (status 1)
// with a message naming the option when they cannot be encoded, before any
// file is made. Called once in a run; until then the encoder is the
// no-output one. From then on a fatal error ends the encoder (see
// file_encoder::end_on_error) before the run ends.
void init_encoder(cw_param& cwp);

// Extension of the chapter file names ("mp3", "m4b", or "ogg"), whether
// files are made at all (not in no-output mode) and whether the run keeps
// one file with chapter marks.
const char* encoder_extension();
bool encoder_makes_files();
bool encoder_one_file();

// Starts the chapter file just opened as out (see file_encoder::begin).
void begin_encoder_file(FILE* out, const std::string& name, const chapter_tags& tags, bool continued);

// Encodes the first count samples of inpcm, sound (a word, speech), into
// the current chapter file. Ends the run (status 1) on an encoder error or
// a short write.
void encode_buffer(int count, cw_param& cwp);

// The same for silence (pauses, the opening silence): a chapter's mark
// stands at its first sound, not here.
void encode_silence(int count, cw_param& cwp);

// One file only: the chapter with tags begins here (see file_encoder::mark).
void mark_encoder_chapter(const chapter_tags& tags);

// One file only: the chapter marked last is titled title.
void retitle_encoder_chapter(const std::string& title);

// Finishes and closes the current chapter file: the rest of the stream and
// its closing tag; returns once the file is complete and closed. Ends the
// run (status 1) when writing fails.
void flush_encoder(cw_param& cwp);

// The run was interrupted: the current file stays as far as it got (MP3) or
// is ended complete and playable (Ogg, and one file with chapter marks in
// every format).
void interrupt_encoder(cw_param& cwp);

// Releases the encoder at the normal end of the run.
void close_encoder(cw_param& cwp);

// Destroys the encoder, closing what it still holds (the threads drain
// first), and goes back to the no-output one, as before init_encoder. The
// program never calls it: its encoder lives to the end of the process. A
// harness that runs the program many times in one process calls it after
// each run.
void reset_encoder();

#endif
