// Opening the files the user names: input text, configuration and mapping
// files.
#ifndef DITSMITH_BASE_FILES_H_
#define DITSMITH_BASE_FILES_H_

#include <sys/stat.h>

#include <cstdio>

// fopen for reading that also refuses a directory: fopen opens one, and it
// would then read as an empty file and pass for a file that was read.
// Returns nullptr when the file cannot be opened or is a directory.
inline FILE* open_for_reading(const char* name, const char* mode) {
  FILE* f = std::fopen(name, mode);
  struct stat st;
  if (f != nullptr && fstat(fileno(f), &st) == 0 && S_ISDIR(st.st_mode)) {
    std::fclose(f);
    return nullptr;
  }
  return f;
}

#endif
