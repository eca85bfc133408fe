// Modules: parts of the program built as shared objects and loaded with
// dlopen only when a run needs them (the M4B encoder, the voice, the EPUB
// reader), so that a run that does not need their libraries never loads
// them. A module is found beside the program (a build tree), else in the
// library folder installed with it (lib/<multiarch>/ditsmith beside bin/).
// The program exports its symbols: a module calls into the program's
// library as any of its own files would.
#ifndef DITSMITH_BASE_MODULE_H_
#define DITSMITH_BASE_MODULE_H_

#include <string>

// Where the module file ("ditsmith-voice.so") is looked for: beside the
// program when it is there, else in the installed library folder.
std::string module_path(const char* file);

// The entry point named in the module file, the module loaded once for the
// process. nullptr, with the loader's reason in error, when the module or
// the entry point cannot be loaded.
void* module_entry(const char* file, const char* entry, std::string& error);

#endif
