// Decoders for the Unicode forms of entry names.
#include "archive/name_decoding.h"

// Each lead byte fixes how many continuation bytes follow, and each of those adds six bits to the
// code point: C3 A9 gives (0x03 << 6) | 0x29 = 0xE9.
size_t Utf8ToUtf16(const char* src, WChar* dst, size_t capacity) {
  if (capacity == 0) return 0;
  const uint8_t* s = reinterpret_cast<const uint8_t*>(src);
  size_t out = 0;
  const size_t limit = capacity - 1;   // one unit stays for the terminator
  while (*s != 0 && out < limit) {
    uint32_t lead = *s;
    uint32_t cp;
    int extra;
    if (lead < 0x80) {
      cp = lead;
      extra = 0;
    } else if ((lead & 0xE0) == 0xC0) {
      cp = lead & 0x1F;
      extra = 1;
    } else if ((lead & 0xF0) == 0xE0) {
      cp = lead & 0x0F;
      extra = 2;
    } else if ((lead & 0xF8) == 0xF0) {
      cp = lead & 0x07;
      extra = 3;
    } else {
      break;
    }
    bool complete = true;
    for (int k = 1; k <= extra; k++) {
      // The terminator is not a continuation byte, so this never reads past it.
      if ((s[k] & 0xC0) != 0x80) {
        complete = false;
        break;
      }
      cp = (cp << 6) | (s[k] & 0x3F);
    }
    if (!complete) break;
    if (cp <= 0xFFFF) {
      dst[out++] = static_cast<WChar>(cp);
    } else {
      // A code point above 0xFFFF needs two units, so it stops rather than write half a pair.
      // 0x1F600 gives 0xD800 + (0xF600 >> 10) = 0xD83D and 0xDC00 + 0x200 = 0xDE00.
      if (cp > 0x10FFFF || limit - out < 2) break;
      dst[out++] = static_cast<WChar>(0xD800 + ((cp - 0x10000) >> 10));
      dst[out++] = static_cast<WChar>(0xDC00 + (cp & 0x3FF));
    }
    s += 1 + extra;
  }
  // out never exceeds limit, so the terminator always lands inside capacity.
  dst[out] = 0;
  return out;
}

size_t CompactNameDecoder::Decode(const uint8_t* narrow, const uint8_t* encoded, size_t length,
                                  WChar* out, size_t capacity) {
  if (capacity == 0) return 0;
  // Bytes past the end of the encoded form count as zero.
  auto at = [&](size_t i) -> uint32_t { return i < length ? encoded[i] : 0; };
  // The first encoded byte is the shared high byte for the later selectors 1 and 3.
  const uint32_t high = at(0) << 8;
  size_t i = 1;
  size_t j = 0;
  uint32_t flags = 0;
  int flagBits = 0;
  while (i < length && j < capacity) {
    if (flagBits == 0) {
      // A flag byte holds four 2-bit selectors, and the highest pair is used first.
      flags = at(i++);
      flagBits = 8;
    }
    switch (flags >> 6) {
      case 0:
        out[j++] = static_cast<WChar>(at(i++));
        break;
      case 1:
        out[j++] = static_cast<WChar>(high + at(i++));
        break;
      case 2:
        out[j++] = static_cast<WChar>(at(i) + (at(i + 1) << 8));
        i += 2;
        break;
      default: {
        uint32_t run = at(i++);
        if (run & 0x80) {
          uint32_t correction = at(i++);
          // With the high bit set, the run is (run & 0x7F) + 2 units of narrow byte plus
          // correction under the high byte. Run 0x81, correction 5 and high 0x04 turn narrow 'a'
          // (0x61) into 0x0466 for three units.
          for (uint32_t n = (run & 0x7F) + 2; n > 0 && j < capacity; n--, j++)
            out[j] = static_cast<WChar>(high + ((narrow[j] + correction) & 0xFF));
        } else {
          // Without it, run + 2 narrow bytes are copied at their own positions j.
          for (uint32_t n = run + 2; n > 0 && j < capacity; n--, j++) out[j] = narrow[j];
        }
        break;
      }
    }
    flags = (flags << 2) & 0xFF;
    flagBits -= 2;
  }
  // The runs can fill out up to capacity, and then the last unit gives way to the terminator.
  if (j >= capacity) j = capacity - 1;
  out[j] = 0;
  return j;
}
