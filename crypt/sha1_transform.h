// One SHA-1 compression step, behind a function pointer chosen at run time.
// Internal to the crypt library.
#pragma once
#include "platform/types.h"

// Hashes `count` consecutive 64-byte blocks into state. With inPlace each
// block ends up holding W[64..79] of its own schedule as little-endian words;
// otherwise the blocks are only read and `work` (64 bytes) may be used as
// scratch for the schedule.
typedef void (*Sha1Transform)(uint32_t state[5], uint8_t* blocks, size_t count, bool inPlace,
                              uint8_t* work);

void Sha1TransformPortable(uint32_t state[5], uint8_t* blocks, size_t count, bool inPlace,
                           uint8_t* work);
// Needs SSSE3, SSE4.1 and the SHA extensions.
void Sha1TransformHardware(uint32_t state[5], uint8_t* blocks, size_t count, bool inPlace,
                           uint8_t* work);
