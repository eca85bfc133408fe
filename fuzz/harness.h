// What the fuzz targets share: a run that the program would end (an error,
// or -h, -S and -g) comes back to the target as an exception, and files the
// targets write live in a private temporary directory.
#ifndef DITSMITH_FUZZ_HARNESS_H_
#define DITSMITH_FUZZ_HARNESS_H_

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

#include "base/fatal.h"

struct run_ended {
  int status;
};

[[noreturn]] inline void throw_run_ended(int status) { throw run_ended{status}; }

// Makes every end of a run throw run_ended and sends standard output to
// /dev/null: the program prints a line for every chapter, which would only
// slow the targets down. Standard error stays, as the sanitizers report
// there; scripts/fuzz.sh silences the program's warnings on it with
// libFuzzer's -close_fd_mask=2, which keeps the reports.
inline void harness_init() {
  set_end_run_handler(throw_run_ended);
  if (std::freopen("/dev/null", "w", stdout) == nullptr) std::abort();
}

// The targets' temporary directory, made on first use and removed with its
// files when the process exits.
inline const std::string& scratch_dir() {
  static const std::string dir = [] {
    // In memory where the machine has it: the targets write a file per run.
    for (std::string base : {"/dev/shm", "/tmp"}) {
      std::string name = base + "/ditsmith-fuzz-XXXXXX";
      if (mkdtemp(name.data()) != nullptr) return name;
    }
    std::abort();
  }();
  // Registered after dir, so it runs while dir still exists.
  [[maybe_unused]] static const int cleanup = std::atexit([] {
    std::error_code ignored;
    std::filesystem::remove_all(scratch_dir(), ignored);
  });
  return dir;
}

// Writes bytes to the file name in scratch_dir() and returns its path.
inline std::string write_scratch(const char* name, const void* bytes, std::size_t size) {
  std::string path = scratch_dir() + "/" + name;
  FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr || std::fwrite(bytes, 1, size, f) != size || std::fclose(f) != 0) std::abort();
  return path;
}

#endif
