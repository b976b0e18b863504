// Wildcard masks ("*" and "?") and the selection of archive entries by mask.
#pragma once
#include "platform/types.h"

// Case-insensitive match of a mask against a name, per byte in the user
// locale. "*" matches one or more characters (the rest of the name when the
// mask ends with it), "?" exactly one; "*.*" and "*." also accept a name
// without extension, and a trailing "." in the mask accepts the name without it.
bool WildcardMatch(const char* mask, const char* name);

// Entry selection: true when mask names the entry itself or a folder above
// it, or its wildcards match the entry's name in the mask's folder or any
// folder below it. Names whose last part starts with "__zor_" are never selected.
bool MatchName(const char* mask, const char* name);
