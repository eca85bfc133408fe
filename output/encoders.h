// The implementations behind the encoder interface of output/encoder.h;
// only init_encoder creates them.
#ifndef DITSMITH_OUTPUT_ENCODERS_H_
#define DITSMITH_OUTPUT_ENCODERS_H_

#include <memory>
#include <string>

#include "base/cwparam.h"
#include "output/encoder.h"

// libmp3lame, one instance for the whole run: constant bit rate brate,
// quality, samplerate in and out; with one_file, one file whose ID3v2 tag
// gets the chapter marks (CHAP, CTOC) when it is finished. Its blocks are encoded into cwp.mp3buffer,
// so cwp must outlive the encoder. Ends the run (status 1) with the
// library's set-up message when it refuses the settings.
std::unique_ptr<file_encoder> make_mp3_encoder(cw_param& cwp);

// libvorbisenc, a new logical stream per chapter file: mono at samplerate,
// average bit rate brate; with one_file, one stream whose comment header
// gets the chapter marks (CHAPTERnnn) when it is finished. Ends the run (status 1) with a message naming -s
// or -b when the combination cannot be encoded. Only in builds with Ogg.
std::unique_ptr<file_encoder> make_ogg_encoder(const cw_param& cwp);

// libavcodec's AAC encoder into libavformat's MP4 muxer ("ipod", .m4b):
// always one file, its chapters in the muxer's chapter list, mono at
// samplerate, bit rate brate; quality plays no part. Ends the run (status
// 1) with a message naming -s or -b when AAC cannot have them. Only in
// builds with M4B, and in the M4B module only (the program reaches it
// through the module's ditsmith_m4b_encoder and ditsmith_m4b_libraries).
std::unique_ptr<file_encoder> make_m4b_encoder(const cw_param& cwp);

// "libmp3lame <version>" of the library loaded.
std::string mp3_library();

// "taglib <version>" built with (the library tells none).
std::string taglib_library();

// "libavcodec <version>", "libavformat <version>" and "libavutil <version>"
// of the libraries loaded, a line each. Only in builds with M4B.
std::string m4b_libraries();

// "libvorbis <version>" of the library loaded and "libogg <version>" built
// with, a line each. Only in builds with Ogg.
std::string ogg_libraries();

#endif
