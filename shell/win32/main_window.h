// The installation dialog's window, which owns the prompts and message boxes.
#pragma once
#include <windows.h>

// STARTDLG's window while it exists, else nullptr.
HWND MainWindow();
