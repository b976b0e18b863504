// The HTML document that the browser view loads: the text wrapped in
// <html>, plain text converted to HTML, and, where the system's browser
// understands it, UTF-8 with a byte order mark and a charset declaration.
#pragma once
#include "platform/types.h"

struct HtmlDocument {
  // HtmlWorkSize(text length) zero-filled bytes from MemAlloc, or nullptr.
  char* Bytes;
  // The whole block, and the document's length without its terminator.
  size_t Capacity;
  size_t Length;
};

// Builds the document for `text`. With useUtf8 the ANSI document is
// converted to UTF-8; a conversion that fails keeps the ANSI text and spoils
// the declared charset so that the browser falls back to its default code
// page. False (document empty) when there is no memory for the block.
bool BuildHtmlDocument(const char* text, bool useUtf8, HtmlDocument& document);
void FreeHtmlDocument(HtmlDocument& document);

// Whether the document goes to the browser as UTF-8: on every system but
// the first release of the 9x line (build number, low 16 bits, below 1998),
// which gets the ANSI document without a head.
bool BrowserReadsUtf8(bool win9xPlatform, uint32_t buildNumber);
