#include "morse/mapping.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "base/configline.h"
#include "base/console.h"
#include "base/files.h"

namespace {

constexpr int kMaxEntries = kMapSlots - 1;

// Index of the first key equal to value, or -1; a zero key ends the table.
template <typename Key>
int find_key(const Key* keys, int value) {
  for (int i = 0; i < kMaxEntries && keys[i] != 0; i++)
    if (keys[i] == value) return i;
  return -1;
}

// Parses one mapping file line; returns false for a line of no known form.
bool parse_iso(const char* line, unsigned char* key, char* text) {
  char k;
  if (std::sscanf(line, "%c=%3s", &k, text) != 2) return false;
  *key = static_cast<unsigned char>(k);
  return true;
}

bool is_continuation(int byte) { return byte >= 0x80 && byte <= 0xBF; }

// Length of the UTF-8 character that a lead byte of 0xE0 or above starts:
// 3 or 4, or 0 for a byte that starts no such character.
int long_sequence_length(int lead) {
  if (lead >= 0xE0 && lead <= 0xEF) return 3;
  if (lead >= 0xF0 && lead <= 0xF7) return 4;
  return 0;
}

// Code point of a three- or four-byte character, or -1 when the bytes are
// no proper one: a continuation byte missing (a terminator stops the scan),
// or an overlong or too large value, which must not pass for a shorter key.
int long_sequence_value(const unsigned char* s, int len) {
  int value = s[0] & (len == 3 ? 0x0F : 0x07);
  for (int i = 1; i < len; i++) {
    if (!is_continuation(s[i])) return -1;
    value = (value << 6) | (s[i] & 0x3F);
  }
  if (len == 3 ? value < 0x800 : (value < 0x10000 || value > 0x10FFFF)) return -1;
  return value;
}

bool parse_utf8(const char* line, int* key, char* text) {
  char k1, k2;
  // A single key byte is read as a signed value: one of 0x80 or above is
  // negative and never matches.
  if (std::sscanf(line, "%c=%5s", &k1, text) == 2) {
    *key = static_cast<signed char>(k1);
    return true;
  }
  if (std::sscanf(line, "%c%c=%5s", &k1, &k2, text) == 3) {
    *key = ((static_cast<unsigned char>(k1) & 0x1F) << 6) | (static_cast<unsigned char>(k2) & 0x3F);
    return true;
  }
  // A key of three or four bytes must be one whole character, so that lines
  // of other forms stay ignored as before.
  const auto* bytes = reinterpret_cast<const unsigned char*>(line);
  const int len = long_sequence_length(bytes[0]);
  if (len == 0) return false;
  const int value = long_sequence_value(bytes, len);
  if (value < 0 || std::sscanf(line + len, "=%5s", text) != 1) return false;
  *key = value;
  return true;
}

}  // namespace

void loadmapping(const char* name, int table, cw_param& cwp) {
  FILE* f = open_for_reading(name, "r");
  if (f == nullptr) {
    console_pause();
    std::fprintf(stderr, "Warning: Unable to open mapping file %s. Ignored.\n", name);
    return;
  }
  if (table == kIsoTable) {
    std::memset(cwp.isomapindex, 0, sizeof cwp.isomapindex);
    cwp.use_isomapping = 1;
  } else {
    std::memset(cwp.utf8mapindex, 0, sizeof cwp.utf8mapindex);
    cwp.use_utf8mapping = 1;
  }

  int entries = 0;
  char line[kConfigPiece];
  while (read_config_piece(line, f)) {
    char text[8] = {};
    if (table == kIsoTable) {
      unsigned char key;
      if (parse_iso(line, &key, text)) {
        cwp.isomapindex[entries] = key;
        std::memcpy(cwp.isomap[entries], text, sizeof cwp.isomap[entries]);
        cwp.isomap[entries][3] = '\0';
        entries++;
      }
    } else {
      int key;
      if (parse_utf8(line, &key, text)) {
        cwp.utf8mapindex[entries] = key;
        std::memcpy(cwp.utf8map[entries], text, sizeof cwp.utf8map[entries]);
        entries++;
      }
    }
    if (entries == kMaxEntries) {
      console_pause();
      std::fprintf(stderr, "Warning: Maximum number (256) of mappings reached in %s! Stopped here.", name);
      break;
    }
  }
  std::fclose(f);
}

void mapping_line(const char* line, cw_param& cwp) {
  std::vector<char> name(std::strlen(line) + 1);
  if (std::sscanf(line, "isomapfile=%s", name.data()) == 1)
    loadmapping(name.data(), kIsoTable, cwp);
  else if (std::sscanf(line, "utf8mapfile=%s", name.data()) == 1)
    loadmapping(name.data(), kUtf8Table, cwp);
}

std::string mapstring(const char* word, const cw_param& cwp) {
  const bool utf8 = cwp.encoding == kEncodingUtf8;
  if ((!utf8 && !cwp.use_isomapping) || (utf8 && !cwp.use_utf8mapping)) return word;

  std::string result;
  if (!utf8) {
    for (const char* p = word; *p != '\0'; p++) {
      int i = find_key(cwp.isomapindex, static_cast<unsigned char>(*p));
      if (i >= 0)
        result += cwp.isomap[i];
      else
        result += *p;
    }
    return result;
  }

  int held = -1;              // lead byte of a two-byte pair
  std::string pending;        // bytes of a three- or four-byte character so far
  int pending_len = 0;
  for (const char* p = word; *p != '\0'; p++) {
    const int byte = static_cast<unsigned char>(*p);
    if (!pending.empty()) {
      if (is_continuation(byte)) {
        pending += static_cast<char>(byte);
        if (static_cast<int>(pending.size()) < pending_len) continue;
        const int value =
            long_sequence_value(reinterpret_cast<const unsigned char*>(pending.data()), pending_len);
        const int i = value < 0 ? -1 : find_key(cwp.utf8mapindex, value);
        result += i >= 0 ? std::string(cwp.utf8map[i]) : pending;
        pending.clear();
        continue;
      }
      // Cut short: its bytes pass unchanged, and this byte is taken afresh.
      result += pending;
      pending.clear();
    }
    if (held < 0 && byte >= 0x80) {
      pending_len = long_sequence_length(byte);
      if (pending_len > 0)
        pending = static_cast<char>(byte);
      else
        held = byte;
      continue;
    }
    int value = held >= 0 ? ((held & 0x1F) << 6) | (byte & 0x3F) : byte;
    int i = find_key(cwp.utf8mapindex, value);
    if (i >= 0) {
      result += cwp.utf8map[i];
    } else {
      if (held >= 0) result += static_cast<char>(held);
      result += static_cast<char>(byte);
    }
    held = -1;
  }
  // A character still incomplete at the end of the word is dropped.
  return result;
}
