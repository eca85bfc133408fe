// Line reading shared by configuration and mapping files.
#ifndef DITSMITH_BASE_CONFIGLINE_H_
#define DITSMITH_BASE_CONFIGLINE_H_

#include <cstdio>
#include <cstring>

// Buffer size for one piece: lines are read in pieces of at most 79 bytes,
// so a longer line reads as several lines.
inline constexpr int kConfigPiece = 80;

// Reads the next piece into line (kConfigPiece bytes) and removes a line
// feed at its end. Returns false at the end of the file.
inline bool read_config_piece(char* line, FILE* f) {
  if (std::fgets(line, kConfigPiece, f) == nullptr) return false;
  size_t len = std::strlen(line);
  if (len > 0 && line[len - 1] == '\n') line[len - 1] = '\0';
  return true;
}

#endif
