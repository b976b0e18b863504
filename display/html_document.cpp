// Assembles the browser's document from a dialog text.
#include "display/html_document.h"

#include "display/html_text.h"
#include "platform/charset.h"
#include "platform/memory.h"
#include "platform/strings.h"

namespace {

const char kHtmlOpen[] = "<html>";
const char kHtmlClose[] = "</html>";
// The charset value follows this head start directly.
const char kHeadStart[] = "<head><meta http-equiv=\"content-type\" content=\"text/html; charset=";
const char kHeadEnd[] = "utf-8\"></head>";
const char kByteOrderMark[] = "\xEF\xBB\xBF";

// Appends within the block; the caller has checked the room.
void Append(HtmlDocument& d, const char* s, size_t n) {
  MemCopy(d.Bytes + d.Length, s, n);
  d.Length += n;
  d.Bytes[d.Length] = 0;
}

// The ANSI document as UTF-8 after a byte order mark, in the same block.
// False, with the block unchanged, when a conversion fails or the result
// does not fit the block.
bool ConvertToUtf8(HtmlDocument& d) {
  size_t units = d.Length + 1;
  WChar* wide = static_cast<WChar*>(MemAlloc(units * sizeof(WChar)));
  size_t room = d.Capacity - 3;
  char* utf8 = wide != nullptr ? static_cast<char*>(MemAlloc(room)) : nullptr;
  bool ok = utf8 != nullptr && AnsiToWide(d.Bytes, wide, units) && WideToUtf8(wide, utf8, room);
  if (ok) {
    size_t length = StrLength(utf8);
    MemFill(d.Bytes, 0, d.Capacity);
    MemCopy(d.Bytes, kByteOrderMark, 3);
    MemCopy(d.Bytes + 3, utf8, length + 1);
    d.Length = length + 3;
  }
  MemFree(utf8);
  MemFree(wide);
  return ok;
}

}  // namespace

// Fixed parts: "<html>" (6), the head (80), "</html>" (7), the style prefix
// (54) and a terminator, 148 bytes that no conversion expands. Only the
// text's own n bytes grow, each to six bytes at most (a space after a space
// as "&nbsp;", an ANSI character as three bytes of UTF-8), so 6n + 256
// always holds the document; the code checks it all the same.
bool BuildHtmlDocument(const char* text, bool useUtf8, HtmlDocument& d) {
  d.Bytes = nullptr;
  d.Capacity = 0;
  d.Length = 0;
  bool isHtml = LooksLikeHtml(text);
  size_t textLength = StrLength(text);
  size_t capacity = HtmlWorkSize(textLength);
  const size_t kFixed = sizeof(kHtmlOpen) - 1 + sizeof(kHeadStart) - 1 + sizeof(kHeadEnd) - 1 +
                        sizeof(kHtmlClose) - 1 + 1;
  if (capacity == 0 || capacity - kFixed < textLength) return false;
  d.Bytes = static_cast<char*>(MemAlloc(capacity));
  if (d.Bytes == nullptr) return false;
  MemFill(d.Bytes, 0, capacity);
  d.Capacity = capacity;

  Append(d, kHtmlOpen, sizeof(kHtmlOpen) - 1);
  size_t charsetAt = 0;
  if (useUtf8) {
    Append(d, kHeadStart, sizeof(kHeadStart) - 1);
    charsetAt = d.Length;
    Append(d, kHeadEnd, sizeof(kHeadEnd) - 1);
  }
  // A text that is a whole document already, perhaps after some spaces,
  // brings its own tags: it replaces the opening one and needs no closing.
  const char* body = text;
  while (*body == ' ') ++body;
  if (CompareNoCaseN(body, kHtmlOpen, sizeof(kHtmlOpen) - 1) == 0) {
    body += sizeof(kHtmlOpen) - 1;
    Append(d, body, StrLength(body));
  } else {
    Append(d, text, textLength);
    Append(d, kHtmlClose, sizeof(kHtmlClose) - 1);
  }

  if (!isHtml) {
    if (!TextToHtml(d.Bytes, d.Capacity)) {
      FreeHtmlDocument(d);
      return false;
    }
    d.Length = StrLength(d.Bytes);
    // The style prefix went in front; "<html>" and the head have no double
    // spaces or line breaks, so the charset value moved by the prefix only.
    charsetAt += kTextToHtmlPrefixLength;
  }
  if (useUtf8 && !ConvertToUtf8(d)) d.Bytes[charsetAt] = '_';
  return true;
}

void FreeHtmlDocument(HtmlDocument& d) {
  MemFree(d.Bytes);
  d.Bytes = nullptr;
  d.Capacity = 0;
  d.Length = 0;
}

bool BrowserReadsUtf8(bool win9xPlatform, uint32_t buildNumber) {
  return !(win9xPlatform && (buildNumber & 0xFFFF) < 1998);
}
