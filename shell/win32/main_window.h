// The installation dialog's window, which owns the prompts and message boxes.
#pragma once
#include <windows.h>

// STARTDLG's window while it exists, else nullptr.
HWND MainWindow();

// Puts the log lines the dialog still holds into its information window:
// called before the user is asked anything, so that the log shows what led
// to the question.
void ShowWaitingLogLines();
