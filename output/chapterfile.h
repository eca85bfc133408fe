// Chapter files: one file per chapter, named from the base name, the
// chapter number (at least four digits) and the encoder's extension, each
// tagged with its chapter's values by the encoder. One chapter file is open
// at a time; outfilename names the one opened last. When the run keeps one
// file (-m, M4B), it is named like the files of an empty separator and every
// chapter after the first is a chapter mark in it.
#ifndef DITSMITH_OUTPUT_CHAPTERFILE_H_
#define DITSMITH_OUTPUT_CHAPTERFILE_H_

#include <string>

#include "base/cwparam.h"

// The base name of the files when -o gives none.
inline constexpr const char* kDefaultBaseName = "Chapter";

// Name of chapter's file: "<base><nnnn>.<ext>", or "<base>.<ext>" for every
// chapter when the separator is empty or begins with "-" or the run keeps
// one file. The extension is
// the encoder's: "mp3" in MP3 mode and "ogg" otherwise. Never cut. A base
// that is empty or ends in "/" (a folder) gets the default base name
// after it: "Chapter.mp3", "books/Chapter0000.mp3".
std::string chapter_file_name(int chapter, const cw_param& cwp);

// Announces and opens chapter's file and hands it to the encoder with its
// tag values (no file in no-output mode). A file of the same name as the one
// closed last is continued, not truncated: its audio stays and the new
// stream follows it. Ends the run (status 1) with "Error: Failed to open
// <name>" when it cannot be opened, and before changing it when another
// run is writing it (see release_run_lock).
void openfile(int chapter, cw_param& cwp);

// A chapter split, in two steps. end_chapter ends the chapter, which held
// words rendered words and ms of their time: closefile, or, when the run
// keeps one file, its words and time only. begin_chapter begins the next:
// openfile, or the chapter's number and title and its mark in the file;
// with titled_later, a mark whose title title_chapter gives once it is
// known, and the number and title are shown then.
void end_chapter(long long words, long long ms, cw_param& cwp);
void begin_chapter(int chapter, cw_param& cwp, bool titled_later = false);

// One file only: the chapter begun last, with titled_later, is titled by
// cwp.chapter_label now; shows its number and title.
void title_chapter(int chapter, cw_param& cwp);

// The encoder finishes the stream with its tag and closes the file; then
// the chapter's words and time and the file are reported finished. Ends
// the run (status 1), reporting nothing finished, when writing fails.
void closefile(long long words, long long ms, cw_param& cwp);

// The run's first file stays locked until the run ends, so that a second
// run with the same output name is refused ("Error: <name> is being
// written by another run. Exit.") before it changes a file; the lock goes
// with the process. A harness that runs the program many times in one
// process calls this after each run to release it.
void release_run_lock();

// Announces and removes outfilename (nothing is removed in no-output mode).
void remove_empty_file(cw_param& cwp);

#endif
