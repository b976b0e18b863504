// What the file object and the operating system's file calls share: the
// handle and the origins of a seek.
#pragma once
#include "platform/types.h"

// An OS file handle as an integer; kInvalidFileHandle when closed.
typedef intptr_t FileHandle;
const FileHandle kInvalidFileHandle = -1;

enum SeekOrigin { SeekBegin = 0, SeekCurrent = 1, SeekEnd = 2 };
