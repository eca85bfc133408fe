#include "base/console.h"

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>

#include "base/timestring.h"

namespace {

using clock_type = std::chrono::steady_clock;

bool enabled = false;
bool shown = false;
bool drawn_once = false;
int drawn_chapter = 0;
long long input_size = 0;
clock_type::time_point started;
clock_type::time_point last_draw;

constexpr auto kRedrawEvery = std::chrono::milliseconds(250);

// Writes straight to the descriptor: standard error is unbuffered anyway,
// and the line must not wait in a buffer.
void put(const char* text, size_t len) {
  while (len > 0) {
    ssize_t n = write(STDERR_FILENO, text, len);
    if (n <= 0) return;
    text += n;
    len -= static_cast<size_t>(n);
  }
}

}  // namespace

void console_pause() {
  if (shown) {
    put("\r\033[K", 4);
    shown = false;
  }
  std::fflush(stdout);
}

void progress_start(long long size) {
  enabled = size > 0 && isatty(STDERR_FILENO);
  input_size = size;
  drawn_once = false;
  started = last_draw = clock_type::now();
}

void progress_update(long long bytes_read, long long audio_ms, int chapter) {
  if (!enabled) return;
  const auto now = clock_type::now();
  // The first word and a new chapter show at once; otherwise the line is
  // redrawn a few times a second at most.
  if (drawn_once && chapter == drawn_chapter && now - last_draw < kRedrawEvery) return;
  drawn_once = true;
  drawn_chapter = chapter;
  last_draw = now;
  std::fflush(stdout);
  const double elapsed = std::chrono::duration<double, std::milli>(now - started).count();
  const int percent = static_cast<int>(bytes_read * 100 / input_size);
  char line[128];
  int len = std::snprintf(line, sizeof line, "\r%3d%% read, %s of audio, chapter %d, %.0fx\033[K", percent,
                          timestring(audio_ms).c_str(), chapter, elapsed > 0 ? static_cast<double>(audio_ms) / elapsed : 0.0);
  put(line, static_cast<size_t>(len));
  shown = true;
}
