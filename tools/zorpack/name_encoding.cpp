/*
 * Converts names between UTF-8 and UTF-16 and builds the compact form of a UTF-16 name against its
 * narrow form. EncodeCompactName writes its items through FlagPacker. FlagPacker reserves a flag
 * byte before each group of four items and fills its two-bit fields as items arrive, so each flag
 * byte comes before the bytes of the items it describes.
 */
#include "tools/zorpack/name_encoding.h"

#include <map>

namespace zorpack {

std::u16string DecodeUtf8(const std::string& text) {
  std::u16string out;
  const auto* s = reinterpret_cast<const uint8_t*>(text.data());
  size_t n = text.size();
  for (size_t i = 0; i < n;) {
    uint32_t lead = s[i];
    // extra is the count of continuation bytes, read from the lead byte's high bits. It is -1 for
    // a stray continuation byte or a lead byte of 0xF8 and up.
    int extra = lead < 0x80 ? 0 : (lead & 0xE0) == 0xC0 ? 1 : (lead & 0xF0) == 0xE0 ? 2 : (lead & 0xF8) == 0xF0 ? 3 : -1;
    uint32_t cp = extra == 0 ? lead : extra == 1 ? lead & 0x1F : extra == 2 ? lead & 0x0F : lead & 0x07;
    // i + extra < n keeps every continuation byte inside the text. A bad sequence yields U+FFFD
    // and advances a single byte, so the byte after the lead is examined again.
    bool ok = extra >= 0 && i + extra < n;
    for (int k = 1; ok && k <= extra; k++) {
      if ((s[i + k] & 0xC0) != 0x80) ok = false;
      else cp = (cp << 6) | (s[i + k] & 0x3F);
    }
    if (!ok || cp > 0x10FFFF) {
      out.push_back(0xFFFD);
      i++;
      continue;
    }
    // Code points above the BMP become a surrogate pair: U+1F600 gives 0xD83D then 0xDE00.
    if (cp > 0xFFFF) {
      out.push_back(static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(cp));
    }
    i += 1 + extra;
  }
  return out;
}

std::string EncodeUtf8(const std::u16string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); i++) {
    uint32_t cp = text[i];
    // A high unit followed by a low unit is joined into one code point. A surrogate without its
    // partner is written as a three-byte sequence.
    if (cp >= 0xD800 && cp < 0xDC00 && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] < 0xE000) {
      cp = 0x10000 + ((cp - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      i++;
    }
    if (cp < 0x80) {
      out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
      out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
      out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
      out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
  }
  return out;
}

std::string NarrowStandIn(const std::u16string& wide) {
  std::string out;
  for (char16_t c : wide) out.push_back(c < 0x80 ? static_cast<char>(c) : '_');
  return out;
}

bool IsAscii(const std::u16string& wide) {
  for (char16_t c : wide)
    if (c >= 0x80) return false;
  return true;
}

namespace {

const size_t kMaxRun = 0x7F + 2;

class FlagPacker {
 public:
  explicit FlagPacker(Bytes& out) : Out(out) {}
  // Starts an item of the given type; its bytes follow with Byte().
  void Item(unsigned type) {
    // Used starts at 4, so the first item reserves the first flag byte. The first item of each
    // group lands in bits 7-6.
    if (Used == 4) {
      FlagAt = Out.size();
      Out.push_back(0);
      Used = 0;
    }
    Out[FlagAt] |= static_cast<uint8_t>(type << (6 - 2 * Used));
    Used++;
  }
  void Byte(unsigned value) { Out.push_back(static_cast<uint8_t>(value)); }

 private:
  Bytes& Out;
  size_t FlagAt = 0;
  unsigned Used = 4;
};

}  // namespace

Bytes EncodeCompactName(const std::string& narrow, const std::u16string& wide) {
  // The reader sees the narrow name as zero past its end.
  auto n = [&](size_t j) -> unsigned { return j < narrow.size() ? static_cast<uint8_t>(narrow[j]) : 0; };
  std::map<unsigned, size_t> highs;
  for (char16_t c : wide)
    if (c >> 8) highs[c >> 8]++;
  // The shared high byte is the most frequent nonzero high byte, with ties going to the smallest.
  // An all-ASCII or empty name gets 0.
  unsigned high = 0;
  size_t best = 0;
  for (auto& h : highs)
    if (h.second > best) high = h.first, best = h.second;

  Bytes out{static_cast<uint8_t>(high)};
  FlagPacker flags(out);
  for (size_t j = 0; j < wide.size();) {
    // A plain run takes units equal to the narrow bytes at the same positions. Its length byte
    // holds the length minus 2, at most 0x7F.
    size_t copy = 0;
    while (j + copy < wide.size() && copy < kMaxRun && wide[j + copy] == n(j + copy)) copy++;
    if (copy >= 2) {
      flags.Item(3);
      flags.Byte(static_cast<unsigned>(copy - 2));
      j += copy;
      continue;
    }
    // The correction is the low-byte difference of the first unit. Narrow 'a' (0x61) under wide
    // 0x0431 with high 0x04 gives 0xD0, and narrow 'b' then maps to 0x0432.
    unsigned correction = (wide[j] - n(j)) & 0xFF;
    size_t shifted = 0;
    while (j + shifted < wide.size() && shifted < kMaxRun &&
           wide[j + shifted] == ((high << 8) | ((n(j + shifted) + correction) & 0xFF)))
      shifted++;
    if (shifted >= 2) {
      flags.Item(3);
      flags.Byte(0x80 | static_cast<unsigned>(shifted - 2));
      flags.Byte(correction);
      j += shifted;
      continue;
    }
    // A lone unit uses type 0 or 1 when its high byte is 0 or the shared one. Type 2 writes the
    // low byte, then the high byte.
    unsigned c = wide[j];
    if ((c >> 8) == 0) {
      flags.Item(0);
      flags.Byte(c);
    } else if ((c >> 8) == high) {
      flags.Item(1);
      flags.Byte(c & 0xFF);
    } else {
      flags.Item(2);
      flags.Byte(c & 0xFF);
      flags.Byte(c >> 8);
    }
    j++;
  }
  return out;
}

}  // namespace zorpack
