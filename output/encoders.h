// The implementations behind the encoder interface of output/encoder.h;
// only init_encoder creates them.
#ifndef DITSMITH_OUTPUT_ENCODERS_H_
#define DITSMITH_OUTPUT_ENCODERS_H_

#include <memory>
#include <string>

#include "base/cwparam.h"
#include "output/encoder.h"

// libmp3lame, one instance for the whole run: constant bit rate brate,
// quality, samplerate in and out. Its blocks are encoded into cwp.mp3buffer,
// so cwp must outlive the encoder. Ends the run (status 1) with the
// library's set-up message when it refuses the settings.
std::unique_ptr<file_encoder> make_mp3_encoder(cw_param& cwp);

// libvorbisenc, a new logical stream per chapter file: mono at samplerate,
// average bit rate brate. Ends the run (status 1) with a message naming -s
// or -b when the combination cannot be encoded. Only in builds with Ogg.
std::unique_ptr<file_encoder> make_ogg_encoder(const cw_param& cwp);

// "libmp3lame <version>" of the library loaded.
std::string mp3_library();

// "libvorbis <version>" of the library loaded and "libogg <version>" built
// with, a line each. Only in builds with Ogg.
std::string ogg_libraries();

#endif
