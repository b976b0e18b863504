// The dialog-text conversions on arbitrary bytes: no crash, no read past a
// terminator, no write past a buffer, and the size promises kept: plain text
// to HTML fits the work size, HTML to text is never longer than its input,
// and the browser's document always fits its block.
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "display/html_document.h"
#include "display/html_text.h"
#include "platform/charset.h"
#include "platform/memory.h"
#include "platform/strings.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  // First byte: whether to pretend a double-byte code page.
  if (data[0] & 1) SetLeadByteRangeForTesting(0x81, 0x9F);
  else BuildLeadByteTable();
  ++data;
  --size;
  // The text up to its first NUL, in an exactly sized heap copy.
  size_t length = strnlen(reinterpret_cast<const char*>(data), size);
  char* text = static_cast<char*>(malloc(length + 1));
  memcpy(text, data, length);
  text[length] = 0;

  LooksLikeHtml(text);

  size_t work = HtmlWorkSize(length);
  char* html = static_cast<char*>(malloc(work));
  if (TextToHtmlInto(text, html, work) < 0) abort();
  char* plain = HtmlToText(html);
  if (plain == nullptr || StrLength(plain) > StrLength(html)) abort();
  MemFree(plain);
  free(html);

  plain = HtmlToText(text);
  if (plain == nullptr || StrLength(plain) > length) abort();
  MemFree(plain);
  MemFree(FallbackText(text));

  for (int utf8 = 0; utf8 < 2; ++utf8) {
    HtmlDocument d;
    if (!BuildHtmlDocument(text, utf8 != 0, d)) abort();
    if (d.Length >= d.Capacity || d.Bytes[d.Length] != 0) abort();
    FreeHtmlDocument(d);
  }
  free(text);
  return 0;
}
