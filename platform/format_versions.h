// The unpack versions of the archive format that this module decodes. Both
// name the same compression (2.9); they differ in the key derivation of
// encrypted entries. Several layers test them, so they live here, once.
#pragma once
#include "platform/types.h"

// Compression 2.9 with the older key derivation (hash in place); also the
// first version whose entries carry a salt and whose volumes mark their first
// part.
const uint8_t kVersionDecoded = 29;
// The same compression with the newer key derivation.
const uint8_t kVersionDecodedNewCrypt = 36;
