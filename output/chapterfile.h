// Chapter files: one MP3 file per chapter, named from the base name, the
// chapter number (at least four digits) and the extension, each ending with
// an ID3v1 tag. One chapter file is open at a time; outfilename names the
// one opened last.
#ifndef DITSMITH_OUTPUT_CHAPTERFILE_H_
#define DITSMITH_OUTPUT_CHAPTERFILE_H_

#include <string>

#include "base/cwparam.h"

// Name of chapter's file: "<base><nnnn>.<ext>", or "<base>.<ext>" for every
// chapter when the separator is empty or begins with "-". The extension is
// "mp3" in MP3 mode and "ogg" otherwise. Never cut.
std::string chapter_file_name(int chapter, const cw_param& cwp);

// Announces and opens chapter's file and sets its tag values. A file of the
// same name as the one closed last is continued, not truncated: its audio
// stays and the new stream follows it in place of its old tag. Ends the run
// (status 1) with "Error: Failed to open <name>" when it cannot be opened.
void openfile(int chapter, cw_param& cwp);

// Reports the chapter's words and time, flushes the stream with its tag and
// closes the file. Ends the run (status 1) when writing fails.
void closefile(long long words, long long ms, cw_param& cwp);

// Announces and removes outfilename (nothing is removed in no-output mode).
void remove_empty_file(cw_param& cwp);

#endif
