// A dialog text as plain text in the dialog's own text control, for when no
// browser shows it.
#pragma once
#include <windows.h>

// The plain-text form of `text` (see FallbackText) as the control's text.
// Without memory for it the control keeps what it shows.
void ShowTextFallback(const char* text, HWND control);
