// Translation, scaling and right-to-left layout of the module's dialogs,
// driven by the message catalogue.
#pragma once
#include <windows.h>

// Decides once, after the catalogue is loaded, whether dialogs are mirrored:
// a dialog resource named "RTL", or a catalogue that translates "LTR" to "RTL".
void DetectLayout();
// Sent WM_SETFONT while the dialog is created, before its controls exist:
// mirrored now, the controls inherit the layout.
void MirrorDialogIfRightToLeft(HWND window);
// At WM_INITDIALOG: scales the window and its controls by the template's
// catalogue entry and translates the caption and every control text.
void InitDialogLayout(HWND window, const char* templateName);
