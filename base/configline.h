// Line reading shared by configuration and mapping files.
#ifndef DITSMITH_BASE_CONFIGLINE_H_
#define DITSMITH_BASE_CONFIGLINE_H_

#include <cstdio>
#include <cstring>

#include "base/interrupt.h"

// Buffer size for one piece: lines are read in pieces of at most 79 bytes,
// so a longer line reads as several lines.
inline constexpr int kConfigPiece = 80;

// Reads the next piece into line (kConfigPiece bytes) and removes a line
// feed at its end. Returns false at the end of the file. A stopping signal
// ends the run here (see end_interrupted): a file that never ends
// (/dev/zero) is read until one comes.
inline bool read_config_piece(char* line, FILE* f) {
  if (interrupted != 0) end_interrupted();
  if (std::fgets(line, kConfigPiece, f) == nullptr) {
    if (interrupted != 0) end_interrupted();
    return false;
  }
  size_t len = std::strlen(line);
  if (len > 0 && line[len - 1] == '\n') line[len - 1] = '\0';
  return true;
}

#endif
