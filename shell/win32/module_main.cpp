// Entry point of zorsfx.exe.
#include <windows.h>

#include "shell/module.h"

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) { ModuleMain(); }
