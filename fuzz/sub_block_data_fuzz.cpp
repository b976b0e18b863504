// The data of "ACL" and "STM" sub-blocks on arbitrary bytes: the descriptor
// check and the stream path never read outside the data (exactly sized heap
// copies), an accepted descriptor's parts all lie inside it, and a built
// stream path is terminated, fits its buffer, holds exactly one colon after
// the file name and no separator after it.
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "extract/security_descriptor.h"
#include "extract/stream_path.h"
#include "platform/strings.h"

namespace {

uint32_t Load32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24; }

void CheckDescriptor(const uint8_t* data, size_t size) {
  uint8_t* copy = static_cast<uint8_t*>(malloc(size == 0 ? 1 : size));
  memcpy(copy, data, size);
  if (IsValidSelfRelativeDescriptor(copy, size)) {
    if (size < 20) abort();
    for (size_t field = 4; field < 20; field += 4) {
      uint32_t offset = Load32(copy + field);
      if (offset != 0 && (offset < 20 || offset >= size)) abort();
    }
  }
  free(copy);
}

void CheckStreamPath(const uint8_t* data, size_t size) {
  // First byte: the file name's length (units of 'f').
  if (size < 1) return;
  size_t fileLength = data[0] % 8;
  WChar file[8];
  for (size_t i = 0; i < fileLength; ++i) file[i] = 'f';
  file[fileLength] = 0;
  ++data;
  --size;
  uint8_t* copy = static_cast<uint8_t*>(malloc(size == 0 ? 1 : size));
  memcpy(copy, data, size);
  WChar path[kPathSize];
  if (BuildStreamPath(file, copy, size, path) == StreamPathResult::Built) {
    size_t length = WStrLength(path);
    if (length >= kPathSize) abort();
    size_t colons = 0;
    const WChar* stream = nullptr;
    for (size_t i = 0; i < length; ++i) {
      if (path[i] == ':') {
        ++colons;
        stream = path + i + 1;
      }
    }
    if (colons != 1 || *stream == 0) abort();
    for (const WChar* p = stream; *p != 0; ++p) {
      if (*p == '\\' || *p == '/') abort();
    }
  }
  free(copy);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  CheckDescriptor(data, size);
  CheckStreamPath(data, size);
  return 0;
}
