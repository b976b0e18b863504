// The script's Shortcut command: shell links in the user's desktop and
// Start menu folders.
#pragma once
#include "platform/types.h"
#include "shell/script_actions.h"

// fields: location (P, S, T, anything else the desktop), target with its
// arguments, subfolder, description, link name, icon file.
void MakeShortcut(const char* const fields[kShortcutFields]);

// Target and arguments of field 1 (kPathSize bytes each). A quoted target
// ends at its closing quote; otherwise, unless the whole text is a file, the
// longest text before a space or '/' that is an existing file is the target.
void SplitShortcutTarget(const char* field, char* target, char* arguments);

// The link's file name in linkFolder (which ends in a separator): name, or
// the file-name part of fallback when name is empty, with ".lnk" unless it
// has it. False when it does not fit kPathSize bytes.
bool ShortcutFileName(const char* linkFolder, const char* name, const char* fallback, char* linkFile);

// Writes the link; its working folder is the target's folder. Empty
// description, arguments and icon mean none.
bool CreateShellLink(const char* target, const char* linkFile, const char* description, const char* arguments,
                     const char* icon);
