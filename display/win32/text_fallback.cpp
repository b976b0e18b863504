// The plain-text rendering of a dialog text.
#include "display/win32/text_fallback.h"

#include "display/html_text.h"
#include "platform/memory.h"

void ShowTextFallback(const char* text, HWND control) {
  char* plain = FallbackText(text);
  if (plain == nullptr) return;
  ::SetWindowTextA(control, plain);
  MemFree(plain);
}
