// User-interface libraries and the hook every dialog procedure calls first.
#pragma once
#include "platform/types.h"

#ifdef ZOR_WIN32
#include <windows.h>

// Loads the rich-edit modules and the common controls, always from the
// system folder, and obtains the shell allocator.
void PrepareUiComponents();
void ReleaseUiComponents();
// Every dialog procedure hands each message here first: the message
// catalogue's translation, scaling and mirroring of the dialog.
void DialogHook(HWND window, UINT message, WPARAM wparam, const char* templateName);
void EnableControl(HWND dialog, int id, bool enable);
// Loads a DLL from the system folder by its full path; nullptr when absent.
HMODULE LoadSystemLibrary(const char* name);
// The shell's allocator (IMalloc), or nullptr.
void* ShellAllocator();

// The module's icon and side picture, loaded once at start-up and shown by
// every dialog.
struct ModuleArtwork {
  HICON Icon;       // icon 100, or nullptr
  HBITMAP Bitmap;   // bitmap 101, or nullptr
};
void LoadArtwork();
void ReleaseArtwork();
const ModuleArtwork& Artwork();
#endif
