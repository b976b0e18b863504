// The script's Delete command: files and folders matching a mask in the
// destination (the current folder).
#pragma once
#include "platform/types.h"

// Deletes what matches value below the current folder. What cannot be
// deleted now is renamed out of the way and deleted when the system restarts.
void DeleteMatching(const char* value);

// A drive or share root ("C:\", "\\server\share"): a wildcard there must not
// empty the whole drive.
bool IsDriveOrShareRoot(const char* folder);
