// The console: standard output and standard error share one terminal, and a
// long conversion shows a progress line on standard error. Every message goes
// out after console_pause, so the progress line never mixes with a message
// and the two streams keep their order when they go to the same place.
#ifndef DITSMITH_BASE_CONSOLE_H_
#define DITSMITH_BASE_CONSOLE_H_

// Clears the progress line if it is shown and flushes standard output. Call
// before printing anything to either stream.
void console_pause();

// Turns the progress line on for an input file of size bytes, when standard
// error is a terminal and size > 0; otherwise it stays off.
void progress_start(long long size);

// Redraws the progress line after a word: at once for the first word and
// for the first word of a chapter, otherwise a few times a second at most.
// It shows the share of the input read, the rendered audio so far, the
// chapter and the speed.
void progress_update(long long bytes_read, long long audio_ms, int chapter);

#endif
