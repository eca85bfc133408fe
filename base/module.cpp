#include "base/module.h"

#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <map>

std::string module_path(const char* file) {
  char self[PATH_MAX];
  const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  std::string dir = n > 0 ? std::string(self, static_cast<std::size_t>(n)) : std::string();
  dir.erase(dir.rfind('/') + 1);
  const std::string beside = dir + file;
  struct stat st;
  return stat(beside.c_str(), &st) == 0 ? beside : dir + DITSMITH_MODULE_DIR "/" + file;
}

void* module_entry(const char* file, const char* entry, std::string& error) {
  // Handles of the modules loaded; a module is never unloaded, as objects
  // it made may live to the end of the process.
  static std::map<std::string, void*> loaded;
  void*& module = loaded[file];
  if (module == nullptr) module = dlopen(module_path(file).c_str(), RTLD_NOW | RTLD_LOCAL);
  void* found = module != nullptr ? dlsym(module, entry) : nullptr;
  if (found == nullptr) {
    const char* why = dlerror();
    error = why != nullptr ? why : "unknown error";
  }
  return found;
}
