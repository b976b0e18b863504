// The dialog texts as HTML and back: recognising HTML, turning plain text
// into HTML, and reducing HTML to the plain text that the dialog's own text
// control shows when no browser is available. Texts are NUL-terminated narrow
// strings in the ANSI code page; tag comparisons ignore case under the user's
// locale and never look past a terminator.
#pragma once
#include "platform/types.h"

// Room for a text of `length` bytes and every expansion of it below:
// 6 * length + 256 bytes (a space grows to six bytes at most, the fixed parts
// of a document stay well below 256). 0 when that does not fit a size_t.
size_t HtmlWorkSize(size_t length);

// True when the text holds a closing tag: a "</" with a ">" 2 to 19
// characters after its "<".
bool LooksLikeHtml(const char* text);

// Plain text to HTML, from src into dst (dstSize bytes, terminator
// included): a fixed style prefix, runs of k >= 2 CR LF pairs become k - 1
// "<br>", every space after a space becomes "&nbsp;", all else is copied.
// Returns the length written, or -1 (dst then unspecified) when the result
// would not fit.
ptrdiff_t TextToHtmlInto(const char* src, char* dst, size_t dstSize);

// The length of the style prefix that every converted text starts with.
extern const size_t kTextToHtmlPrefixLength;

// The same in place: `buffer` holds the text and has `size` bytes of room.
// False, with the buffer unchanged, when the result would not fit or no
// scratch memory is left.
bool TextToHtml(char* buffer, size_t size);

// HTML to plain text: tags dropped ("</p>" becomes a blank line, "<br>" a
// line break, a style element disappears with its content), entities
// dropped, line breaks and runs of spaces become one space. A new heap string
// (MemFree) no longer than the input, or nullptr when memory is short.
char* HtmlToText(const char* html);

// What the dialog's text control shows in place of the browser: plain text
// goes through TextToHtml first, so that blank lines and runs of spaces
// survive the reduction. A new heap string, or nullptr when memory is short.
char* FallbackText(const char* text);
