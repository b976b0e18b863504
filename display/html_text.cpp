// Text to HTML and HTML to text for the dialogs' text views.
#include "display/html_text.h"

#include "platform/memory.h"
#include "platform/strings.h"

namespace {

// Font and size of plain text in the browser, prepended to every converted text.
const char kStylePrefix[] = "<style>body{font-family:\"Arial\";font-size:12;}</style>";

// How far past a "<" of "</" the ">" may be, and past a "&" the ";".
const size_t kTagReach = 19;
const size_t kEntityReach = 19;

// Case-insensitive under the user's locale over exactly the tag's length;
// a text that ends sooner does not match.
bool TagAt(const char* p, const char* tag) { return CompareNoCaseN(p, tag, StrLength(tag)) == 0; }

// Appends while it fits; remembers that something did not.
struct Writer {
  char* Out;
  size_t Size;
  size_t Used;
  bool Overflow;

  void Put(const char* s, size_t n) {
    if (Overflow || n > Size - Used) {
      Overflow = true;
      return;
    }
    MemCopy(Out + Used, s, n);
    Used += n;
  }
  void Put(char c) { Put(&c, 1); }
};

bool IsCrLfAt(const char* p) { return p[0] == '\r' && p[1] == '\n'; }

// Appends a space unless the output already ends in one.
void AppendSpace(char* out, size_t& n) {
  if (n == 0 || out[n - 1] != ' ') out[n++] = ' ';
}

// Past the end of the next "</style>" at or after p, or the end of the text.
const char* SkipStyleElement(const char* p) {
  for (; *p != 0; ++p) {
    if (*p == '<' && TagAt(p, "</style>")) return p + 8;
  }
  return p;
}

}  // namespace

const size_t kTextToHtmlPrefixLength = sizeof(kStylePrefix) - 1;

size_t HtmlWorkSize(size_t length) {
  const size_t kMax = static_cast<size_t>(-1);
  if (length > (kMax - 256) / 6) return 0;
  return length * 6 + 256;
}

bool LooksLikeHtml(const char* text) {
  for (const char* p = text; *p != 0; ++p) {
    if (p[0] != '<' || p[1] != '/') continue;
    // p[1] is not the terminator, so p[2] may be read; stop at the end.
    for (size_t d = 2; d <= kTagReach && p[d] != 0; ++d) {
      if (p[d] == '>') return true;
    }
  }
  return false;
}

ptrdiff_t TextToHtmlInto(const char* src, char* dst, size_t dstSize) {
  Writer w = {dst, dstSize, 0, false};
  w.Put(kStylePrefix, kTextToHtmlPrefixLength);
  const char* p = src;
  while (*p != 0) {
    // The && chain stops at a terminator, so nothing past it is read.
    if (IsCrLfAt(p) && IsCrLfAt(p + 2)) {
      size_t pairs = 0;
      while (IsCrLfAt(p)) {
        ++pairs;
        p += 2;
      }
      // A blank line between two lines becomes one line break.
      for (size_t i = 1; i < pairs; ++i) w.Put("<br>", 4);
      continue;
    }
    if (*p == ' ' && p != src && p[-1] == ' ') {
      w.Put("&nbsp;", 6);
    } else {
      w.Put(*p);
    }
    ++p;
  }
  w.Put('\0');
  if (w.Overflow) return -1;
  return static_cast<ptrdiff_t>(w.Used - 1);
}

bool TextToHtml(char* buffer, size_t size) {
  char* scratch = static_cast<char*>(MemAlloc(size));
  if (scratch == nullptr) return false;
  ptrdiff_t length = TextToHtmlInto(buffer, scratch, size);
  if (length >= 0) MemCopy(buffer, scratch, static_cast<size_t>(length) + 1);
  MemFree(scratch);
  return length >= 0;
}

// Every step writes no more bytes than it consumes ("</p>" four for four,
// "<br>" two for four, everything else one for one), so the input's length
// plus a terminator always suffices.
char* HtmlToText(const char* html) {
  size_t length = StrLength(html);
  char* out = static_cast<char*>(MemAlloc(length + 1));
  if (out == nullptr) return nullptr;
  size_t n = 0;
  const char* p = html;
  while (*p != 0) {
    char c = *p;
    if (c == '<') {
      if (TagAt(p, "</p>")) {
        MemCopy(out + n, "\r\n\r\n", 4);
        n += 4;
      } else if (TagAt(p, "<br>")) {
        MemCopy(out + n, "\r\n", 2);
        n += 2;
      }
      if (TagAt(p, "<style>")) {
        p = SkipStyleElement(p + 7);
      } else {
        const char* end = StrFindChar(p, '>');
        p = end != nullptr ? end + 1 : p + StrLength(p);
      }
      continue;
    }
    if (c == '\r' || c == '\n' || c == ' ') {
      AppendSpace(out, n);
      ++p;
      continue;
    }
    if (c == '&') {
      const char* semicolon = nullptr;
      for (size_t d = 1; d <= kEntityReach && p[d] != 0; ++d) {
        if (p[d] == ';') {
          semicolon = p + d;
          break;
        }
      }
      if (semicolon != nullptr) {
        p = semicolon + 1;
        continue;
      }
    }
    out[n++] = c;
    ++p;
  }
  out[n] = 0;
  return out;
}

char* FallbackText(const char* text) {
  size_t length = StrLength(text);
  size_t size = HtmlWorkSize(length);
  if (size == 0) return nullptr;
  char* work = static_cast<char*>(MemAlloc(size));
  if (work == nullptr) return nullptr;
  MemCopy(work, text, length + 1);
  // A failed conversion (no scratch memory) leaves the plain text, which
  // still reduces to something readable.
  if (!LooksLikeHtml(work)) TextToHtml(work, size);
  char* plain = HtmlToText(work);
  MemFree(work);
  return plain;
}
