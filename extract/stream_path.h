// The path of an alternate data stream: the extracted file's name, a colon
// and the stream name that an "STM" sub-block carries as UTF-16 units.
#pragma once
#include "platform/types.h"

enum class StreamPathResult {
  Built,
  TooLong,      // the file name and the stream name do not fit kPathSize units
  NoColon,      // the stream name does not start with ':'
  BadName,      // empty, or a name that would reach past this one stream
};

// Builds fileName + streamName into path (kPathSize units). The stream name
// is the sub-block's extra data: little-endian UTF-16 units (an odd last
// byte is ignored), ending early at a zero unit. A one-character file name
// gets ".\" in front, so that "a:name" is not read as a drive. The part
// after the colon is cut to its safe relative form; a second colon (which
// would name the stream type, "::$DATA" being the file's own data) or a
// separator left in it makes the name bad.
StreamPathResult BuildStreamPath(const WChar* fileName, const uint8_t* data, size_t size, WChar* path);
