/*
 * Turns a UTF-8 comment into either ANSI code-page bytes or UTF-16LE bytes. Both paths share
 * DecodeComment, which drops a leading byte-order mark and decodes the rest. The ANSI path
 * converts one character at a time and accepts a character only if its ANSI bytes convert back to
 * the same UTF-16 units. It stops at the first character that fails and reports its line.
 */
#include "tools/zorpack/comment_text.h"

#include <cstdio>

#include "platform/charset.h"
#include "platform/strings.h"

namespace zorpack {
namespace {

std::u16string DecodeComment(const Bytes& utf8) {
  std::string text(utf8.begin(), utf8.end());
  // Only a mark at the very start is removed; later U+FEFF characters go through as text.
  if (text.compare(0, 3, "\xEF\xBB\xBF") == 0) text.erase(0, 3);
  return DecodeUtf8(text);
}

// The character's ANSI bytes, when it has a form there that converts back.
bool AnsiForm(const char16_t* unit, size_t units, std::string* out) {
  WChar wide[3] = {0, 0, 0};
  for (size_t i = 0; i < units; ++i) wide[i] = unit[i];
  char narrow[8];
  WChar back[3];
  // The round trip catches characters that WideToAnsi maps to a best-fit substitute rather than
  // failing on.
  if (!WideToAnsi(wide, narrow, sizeof(narrow)) || !AnsiToWide(narrow, back, 3)) return false;
  // The bound includes units so that the terminating zero is compared too; extra units on the way
  // back count as a mismatch.
  for (size_t i = 0; i <= units; ++i)
    if (back[i] != wide[i]) return false;
  out->assign(narrow);
  return true;
}

}  // namespace

bool CommentToAnsi(const Bytes& utf8, Bytes* ansi, std::string* error) {
  std::u16string wide = DecodeComment(utf8);
  ansi->clear();
  int line = 1;
  for (size_t i = 0; i < wide.size();) {
    char16_t c = wide[i];
    // A high surrogate with a unit after it is taken as a pair; a lone high surrogate at the end
    // goes on as one unit.
    size_t units = c >= 0xD800 && c < 0xDC00 && i + 1 < wide.size() ? 2 : 1;
    std::string form;
    // AnsiForm would yield an empty string for U+0000, so the zero byte is put in directly.
    if (c == 0) {
      form.assign(1, '\0');
    } else if (c == 0xFFFD || !AnsiForm(&wide[i], units, &form)) {
      char text[160];
      // For example, D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
      uint32_t code = units == 2 ? 0x10000 + ((c - 0xD800) << 10) + (wide[i + 1] - 0xDC00) : c;
      std::snprintf(text, sizeof(text),
                    c == 0xFFFD ? "line %d: not UTF-8 (or U+%04X, which the ANSI code page lacks)"
                                : "line %d: U+%04X has no form in the ANSI code page (Windows-1252)",
                    line, static_cast<unsigned>(code));
      *error = std::string(text) + "; --comment-utf16 stores the comment as UTF-16 instead";
      return false;
    }
    if (c == '\n') ++line;
    ansi->insert(ansi->end(), form.begin(), form.end());
    i += units;
  }
  return true;
}

Bytes CommentToUtf16(const Bytes& utf8) {
  Bytes out;
  for (char16_t c : DecodeComment(utf8)) {
    // Low byte first; surrogate pairs stay as two units.
    out.push_back(static_cast<uint8_t>(c & 0xFF));
    out.push_back(static_cast<uint8_t>(c >> 8));
  }
  return out;
}

}  // namespace zorpack
