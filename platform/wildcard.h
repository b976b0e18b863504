// Wildcard masks ("*" and "?"), alone and applied to paths.
#pragma once
#include "platform/types.h"

// Case-insensitive match of a mask against a name, per byte in the user
// locale. "*" matches one or more characters (the rest of the name when the
// mask ends with it), "?" exactly one; "*.*" and "*." also accept a name
// without extension, and a trailing "." in the mask accepts the name without it.
bool WildcardMatch(const char* mask, const char* name);

// A mask applied to a path: true when mask names the path itself or a folder
// above it, or its wildcards match the path's last part in the mask's folder
// or any folder below it.
bool MatchPathMask(const char* mask, const char* name);
