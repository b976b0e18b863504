// The installation dialog STARTDLG, run modally; everything between start-up
// and the exit sequence happens inside it.
#pragma once
#include <windows.h>

void RunInstallDialog();
// The dialog's window while it exists (owner of the prompts), else nullptr.
HWND MainWindow();
