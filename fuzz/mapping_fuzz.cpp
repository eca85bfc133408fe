// Mapping files on arbitrary bytes: the input is loaded into both tables,
// then words are mapped in both encodings, fixed ones and the input itself.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "base/cwparam.h"
#include "fuzz/harness.h"
#include "morse/mapping.h"

namespace {

// Mapping looks each byte up among up to 255 keys, so the part of the input
// that is mapped is kept short.
constexpr std::size_t kMappedBytes = 64;

const char* const kWords[] = {
    "CQ ",
    "B\xE4r ",
    "B\xC3\xA4r ",
    "\xC3\xB6\xC3\xBC\xC3\x9F\n",
    "<AR> ",
    "\xCF\x82\xD7\x9A\xE2\x82\xAC ",
    "%^~ ",
    "\xC3",
    "\x80\xBF\xFF ",
    "",
};

cw_param cwp;

// The mapped word as the program would get it, checked against the
// longest result a table allows (five bytes for one character).
void map_checked(const char* word) {
  std::string mapped = mapstring(word, cwp);
  if (mapped.size() > 5 * std::strlen(word)) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  harness_init();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string name = write_scratch("input.map", data, size);
  init_cwp(cwp);
  loadmapping(name.c_str(), kIsoTable, cwp);
  loadmapping(name.c_str(), kUtf8Table, cwp);
  // The start of the input as a word, up to its first NUL.
  const std::string text(reinterpret_cast<const char*>(data), size < kMappedBytes ? size : kMappedBytes);
  for (int encoding : {kEncodingIso, kEncodingUtf8}) {
    cwp.encoding = encoding;
    for (const char* word : kWords) map_checked(word);
    map_checked(text.c_str());
  }
  return 0;
}
