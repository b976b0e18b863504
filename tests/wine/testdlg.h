// Control ids of the test dialog, shared by its program and resource script.
#pragma once

#define IDD_TESTDLG 100
#define IDC_NUMBER 101
#define IDC_LENGTH 102
#define IDC_APPLY 103
