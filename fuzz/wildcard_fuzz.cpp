// Wildcard matching and entry selection on arbitrary bytes: no crash, no read
// outside the strings, and the same answers as the plain recursive
// definition of the matching wherever that one is cheap enough to run.
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include "platform/charset.h"
#include "platform/strings.h"
#include "platform/sys_text.h"
#include "platform/wildcard.h"

namespace {

// The matching rules written the direct way: recursion at every star.
bool ReferenceMatch(const char* mask, const char* name) {
  for (;;) {
    unsigned char m = static_cast<unsigned char>(*mask);
    unsigned char n = static_cast<unsigned char>(*name);
    if (m == 0) return n == 0;
    if (m == '?') {
      if (n == 0) return false;
      ++mask;
      ++name;
      continue;
    }
    if (m == '*') {
      const char* rest = mask + 1;
      if (*rest == 0) return true;
      if (*rest == '.') {
        if (strcmp(rest, ".*") == 0) return true;
        const char* dot = strchr(name, '.');
        if (strcmp(rest, ".") == 0) return dot == nullptr || dot[1] == 0;
        if (dot != nullptr) {
          if (strpbrk(rest, "*?") == nullptr && strchr(dot + 1, '.') == nullptr)
            return CompareNoCase(rest + 1, dot + 1) == 0;
          name = dot;
        }
      }
      for (; *name != 0; ++name) {
        if (ReferenceMatch(rest, name)) return true;
      }
      return false;
    }
    if (n != 0 && sys::UpperAnsiChar(m) == sys::UpperAnsiChar(n)) {
      ++mask;
      ++name;
      continue;
    }
    if (m == '.' && n == 0) {
      ++mask;
      continue;
    }
    return false;
  }
}

bool HasWildcards(const std::string& s) { return s.find_first_of("*?") != std::string::npos; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  // First byte: whether to pretend a double-byte code page.
  if (data[0] & 1) SetLeadByteRangeForTesting(0x81, 0x9F);
  else BuildLeadByteTable();
  ++data;
  --size;

  // The rest: mask NUL name (without a NUL, all of it is the mask).
  const uint8_t* split = static_cast<const uint8_t*>(memchr(data, 0, size));
  size_t maskLength = split != nullptr ? static_cast<size_t>(split - data) : size;
  std::string mask(reinterpret_cast<const char*>(data), maskLength);
  std::string name;
  if (split != nullptr) {
    const char* rest = reinterpret_cast<const char*>(split + 1);
    size_t restLength = size - maskLength - 1;
    name.assign(rest, strnlen(rest, restLength));
  }
  // Exactly sized heap copies so that any read past a terminator is caught.
  char* m = static_cast<char*>(malloc(mask.size() + 1));
  char* n = static_cast<char*>(malloc(name.size() + 1));
  memcpy(m, mask.c_str(), mask.size() + 1);
  memcpy(n, name.c_str(), name.size() + 1);

  bool match = WildcardMatch(m, n);
  size_t stars = 0;
  for (char c : mask) stars += c == '*';
  if (stars <= 4 && mask.size() <= 64 && name.size() <= 64 && match != ReferenceMatch(m, n)) abort();
  if (!WildcardMatch("*", n)) abort();
  if (!HasWildcards(name) && !WildcardMatch(n, n)) abort();

  MatchPathMask(m, n);
  MatchPathMask(n, m);

  free(m);
  free(n);
  return 0;
}
