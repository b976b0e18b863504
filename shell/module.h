// Start-up and exit of the module (Windows only).
#pragma once

// Runs the whole module: start-up, the installation dialog, the exit
// sequence. Never returns: the process ends with the accumulated exit code.
[[noreturn]] void ModuleMain();

// The installation dialog, run modally; everything happens inside it.
void RunInstallDialog();

#ifdef ZOR_WIN32
#include <windows.h>
struct ModuleArtwork {
  HICON Icon;       // icon 100, or nullptr
  HBITMAP Bitmap;   // bitmap 101, or nullptr
};
const ModuleArtwork& Artwork();
#endif
