// The MP3 encoder: one libmp3lame instance serves the whole run. Every block
// of samples is encoded the moment it is rendered and its bytes go straight
// to the current chapter file; each chapter file ends with a flush, which
// also writes the file's ID3v1 tag. In no-output mode (encoder 2) nothing
// here touches the library or a file.
#ifndef DITSMITH_OUTPUT_ENCODER_H_
#define DITSMITH_OUTPUT_ENCODER_H_

#include <lame/lame.h>

#include <string>

#include "base/cwparam.h"
#include "output/tags.h"

// The run's encoder handle; valid while encoder is 0 after init_encoder.
extern lame_global_flags* gfp;

// Creates and configures the encoder (mono, samplerate in and out, brate,
// quality). Ends the run (status 1) when the library refuses the settings.
void init_encoder(cw_param& cwp);

// Encodes the first count samples of inpcm and writes the bytes to outfile.
// Ends the run (status 1) on an encoder error or a short write.
void encode_buffer(int count, cw_param& cwp);

// Sets the tag values of the file just opened as outfile (name): writes its
// ID3v2 tag at once and makes the ID3v1 tag that flush_encoder writes at its
// end. A continued file (already holding earlier chapters and opened for
// appending) keeps its first chapter's ID3v2 tag and loses its ID3v1 tag.
// Ends the run (status 1) on a short write.
void start_tags(const chapter_tags& tags, bool continued, const std::string& name, cw_param& cwp);

// Writes the rest of the stream and the ID3v1 tag to outfile. Ends the run
// (status 1) on an encoder error or a short write.
void flush_encoder(cw_param& cwp);

// Closes the encoder at the normal end of the run.
void close_encoder(cw_param& cwp);

#endif
