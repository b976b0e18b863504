// The questions asked in the middle of an extraction: the password, where
// the next volume is, whether an existing file may be replaced, and under
// which new name. Each is a small modal dialog owned by the installation
// dialog (or by nothing while that is not shown yet).
#pragma once
#include <windows.h>

#include "extract/extract_ui.h"
#include "platform/types.h"

// The password for an entry (label: its name) or for the archive's headers
// (label: the archive's name) into password (size bytes). A password given
// with -p, or entered once, is used without asking again. True when password
// holds a non-empty one. Cancel empties it, asks the run to stop and returns
// false; an empty password confirmed with OK returns false and leaves the
// run going.
bool AskPassword(PasswordKind kind, const char* label, char* password, size_t size);

// The volume name (kPathSize bytes) could not be opened. True when the user
// pressed OK: name then holds the name to try (possibly edited or chosen with
// Browse). False on Cancel.
bool AskNextVolume(char* name);

// name (kPathSize bytes) exists: kReplaceYes, kReplaceNo, kReplaceRenamed
// (name then holds the new name, bare or a full path) or kReplaceCancel.
// The standing answers "Yes to all" and "No to all" (also set by the script)
// answer without a dialog. On kReplaceYes the existing file's attributes are
// cleared, so that a read-only file can be replaced.
char AskReplace(char* name, uint64_t newSize, uint32_t newDosTime);

// A new name for name (kPathSize bytes): true when one was given.
bool AskRename(char* name);

// The system's file dialog on path (kPathSize bytes, in and out). extra, when
// not null, is a file name listed as the first filter, so that at first only
// that very file is shown; "All files" follows. True when a file was chosen.
bool OpenFileDialog(HWND owner, const char* title, char* path, bool save, const char* extra);

enum : size_t { kNumberTextSize = 32 };
// value in decimal with the user's digit grouping ("3,000,000,000") into out
// (kNumberTextSize bytes).
void FormatNumber(uint64_t value, char* out);
