// Measurements on decoded MP3 output for the end-to-end tests: what a
// listener hears, taken from the real file rather than from our own buffers.
#ifndef DITSMITH_TESTS_AUDIO_PROBE_H_
#define DITSMITH_TESTS_AUDIO_PROBE_H_

#include <complex>
#include <string>
#include <vector>

// Decoded audio: mono, or the first channel of a multi-channel stream.
struct pcm {
  int rate = 0;
  int channels = 0;  // of the stream, before the first channel was taken
  std::vector<short> samples;
  std::string error;  // empty on success
};

// Decodes the whole file with libmpg123. Any error, including one reported
// after some frames were decoded, leaves a message in error.
pcm decode_mp3(const std::string& path);

// Header fields of the first MPEG frame.
struct mp3_info {
  int rate = 0;      // Hz
  bool mono = false;
  int bitrate = 0;   // kbit/s
  std::string error;
};
mp3_info read_mp3_info(const std::string& path);

// The 128-byte tag at the end of the file. Text fields lose trailing NULs
// and blanks; track is set only by the 1.1 layout (zero byte before it).
struct id3v1 {
  bool present = false;
  std::string title, artist, album, year, comment;
  int track = 0;
  int genre = 255;
};
id3v1 read_id3v1(const std::string& path);

// How an MP3 file is laid out: ID3v2 tags at its start, MPEG audio frames
// back to back, ID3v1 tags at its end. error names the first offset that is
// none of these (a tag in the middle, a broken frame).
struct mp3_layout {
  int v2_tags = 0;
  int v2_version = 0;  // major version of the first ID3v2 tag
  long frames = 0;
  int v1_tags = 0;
  std::string error;
};
mp3_layout read_mp3_layout(const std::string& path);

struct segment {
  bool tone;
  long start;   // samples
  long length;  // samples
};

// Total shortening of a keyed element at half amplitude: half its rise plus
// half its fall. Our elements rise and fall over 50 samples each.
inline constexpr long kDefaultRamp = 50;

// Splits the audio into alternating tone / silence runs that cover every
// sample, starting with silence when the audio does.
//
// The envelope is the mean |sample| over a short centred window (about
// rate / 200, applied twice), so carrier ripple, MP3 ringing and pre-echo
// are smoothed without moving the half-amplitude point of a symmetric ramp.
// Tones are found with hysteresis against the loudest envelope value (so an
// element below about 0.3 of the loudest one is missed); each tone's edges are then placed where its envelope crosses on_level times
// that tone's own peak, interpolated between samples. Runs shorter than
// min_run samples are merged into their neighbours.
//
// A sin^2 rise of r samples crosses half amplitude r/2 after the element
// starts, so half-amplitude edges make tones shorter and gaps longer than
// keyed by (rise + fall) / 2. ramp adds that back: pass (rise + fall) / 2
// for the keyed lengths (kDefaultRamp for 50-sample ramps, 0 for hard
// keying or to get the raw half-amplitude edges).
//
// For clean signals only; noise between tones is not rejected.
std::vector<segment> segments(const pcm& a, double on_level = 0.5, long min_run = 64,
                              long ramp = kDefaultRamp);

// Strongest frequency in the range, in Hz: windowed Fourier peak refined on
// the continuous transform, so it also works with noise and on keyed runs.
// About 0.1% on a steady tone of 500 samples. Returns 0 for an empty range.
double tone_frequency(const pcm& a, long start, long length);

// Least-squares amplitude of a sine of freq Hz, whatever its phase, over
// the range; 0 for an empty range. Noise in the range adds on average its
// power near freq over the range's bandwidth (about rate / length).
double tone_amplitude(const pcm& a, long start, long length, double freq);

// Mean power spectrum of the range: Hann-windowed blocks of size samples (a
// power of two), overlapping by half; entry k is the power around
// k * rate / size Hz, for k up to size / 2. Empty when the range is shorter
// than one block.
std::vector<double> power_spectrum(const pcm& a, long start, long length, long size);

// The part of the audio near freq Hz as a complex envelope, one value per
// sample: the audio mixed down by e^(-j 2 pi freq t) and low-passed at
// bandwidth / 2 Hz by a second-order Butterworth filter run forwards and
// backwards (so without delay). Its magnitude is the amplitude of what
// sounds within about bandwidth / 2 of freq; the rate of change of its
// phase, over 2 pi, is the frequency's offset from freq.
std::vector<std::complex<double>> baseband(const pcm& a, double freq, double bandwidth);

// Ranges are clipped to the audio; an empty range gives 0.
double rms(const pcm& a, long start, long length);
int peak(const pcm& a, long start, long length);  // largest |sample|

// The suite's own Morse reader: the text a listener hears in clean Morse
// audio (no noise, exact timing, no Farnsworth spacing). The shortest tone
// is taken as a dit; tones of two dits or more are dahs, gaps of two dits
// or more end a character and of five or more a word (one blank between
// words, none at the ends). Characters are read by the suite's own table
// of letters, figures and punctuation (. , ? / = ' " - : ; ( ) + @ !); a
// code not in it reads as "*".
std::string read_morse(const pcm& a);

#endif
