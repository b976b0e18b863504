// Next-volume names from arbitrary names: every derived name stays inside
// the 1024-byte buffer and terminated, a refused name is left as it was,
// and the number position lies inside the name.
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "archive/volume_names.h"
#include "platform/charset.h"
#include "platform/types.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  // First byte: a double-byte code page or not, and which scheme.
  if (data[0] & 1) SetLeadByteRangeForTesting(0x81, 0x9F);
  else BuildLeadByteTable();
  const bool oldStyle = (data[0] & 2) != 0;
  ++data;
  --size;

  // The buffer the module passes: exactly kPathSize bytes on the heap, so
  // that any write past it is caught.
  char* name = static_cast<char*>(malloc(kPathSize));
  size_t length = strnlen(reinterpret_cast<const char*>(data), size);
  if (length > kPathSize - 1) length = kPathSize - 1;
  memcpy(name, data, length);
  name[length] = 0;

  char before[kPathSize];
  for (int step = 0; step < 16; step++) {
    size_t n = strlen(name);
    if (n >= kPathSize) abort();
    size_t p = FindVolumeNumber(name);
    if (n == 0 ? p != 0 : p >= n) abort();
    memcpy(before, name, n + 1);
    // Alternate the schemes after the first step, as a failed new-style
    // name is followed by an old-style one.
    bool style = step == 0 ? oldStyle : (step & 1) != 0;
    if (!NextVolumeName(name, style)) {
      if (strcmp(before, name) != 0) abort();
      break;
    }
    if (strlen(name) >= kPathSize) abort();
  }
  free(name);
  return 0;
}
