// Path-name operations shared by the extraction Parts, and the safe relative
// form of entry names.
//
// Narrow names are in the ANSI code page; in a multi-byte code page every
// walk steps over whole characters, since a trail byte may have the value
// of '\'.
#pragma once
#include "platform/types.h"

inline bool IsPathSeparator(int c) { return c == '\\' || c == '/'; }

// The part of an entry name that may be written below the destination:
// drive letters, network prefixes, leading separators and dots, and
// everything up to the last parent-folder component are removed. Returns a
// pointer into name; when buffer is given (kPathSize bytes) the result is
// also copied there (at most 1023 bytes).
const char* SafeRelativeName(const char* name, char* buffer = nullptr);
const WChar* SafeRelativeNameW(const WChar* name, WChar* buffer = nullptr);

// False when a relative name, read the way Windows resolves paths, could
// name the destination itself or a place above it. Windows drops trailing
// dots and spaces from a name, so a component such as ".. " or "..." may act
// as "..": a component made only of dots and spaces, with two dots or more,
// counts as a step up here. Empty names fail.
bool StaysInsideDestination(const char* name);
bool StaysInsideDestinationW(const WChar* name);

// After the last separator; without one, after a leading drive "X:" (X a
// single-byte character); else the start.
const char* PointToName(const char* name);
const WChar* PointToNameW(const WChar* name);
// The last character (the start for an empty name).
const char* PointToLastChar(const char* name);
// The last '.' of the file-name part, or nullptr.
const char* GetExtension(const char* name);
// The text after that '.' equals ext, ignoring case.
bool ExtensionIs(const char* name, const char* ext);
// The wide name (when given and not empty), else the narrow one, holds '*' or '?'.
bool HasWildcards(const char* name, const WChar* wideName);
// The part before PointToName (separator included), at most size - 1 bytes.
void GetFolderPart(const char* name, char* buffer, size_t size);
// Cuts the file-name part and the separator before it; a drive root such as
// C:\ stays whole.
void RemoveNameFromPath(char* path);
// Every '/' becomes '\', in place (buffer nullptr) or in a copy of size
// bytes (a name too long for it gives an empty copy).
void SlashesToBackslashes(char* name, char* buffer, size_t size);
bool IsDriveLetterPath(const char* name);
// "X:\" for a drive path, "\\server\share\" for a network path (the whole
// path when it has no separator after the share), else empty. buffer holds
// kPathSize bytes.
void GetPathRoot(const char* path, char* buffer);
