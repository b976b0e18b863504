// SHA-1 for the key derivation, with the two transform modes that archives
// depend on.
//
// In copying mode the transform expands the message schedule in a work block
// of the context and leaves the caller's data alone: the result is standard
// SHA-1. In place mode the transform uses the 64-byte block itself as the
// schedule's circular array, so a block that Update hashes directly where it
// lies in the caller's data is left holding W[64..79] (word j as a
// little-endian value in bytes 4j..4j+3). The digest is still standard; what
// changes is the caller's buffer, and anyone who hashes it again hashes the
// rewritten bytes. Keys of version 29 archives were derived that way, so the
// derivation must reproduce it exactly.
#pragma once
#include "platform/types.h"

class Sha1Context {
 public:
  void Init();
  // Adds `length` bytes. The first 64 - buffered bytes of a long update go
  // through the context's buffer; every further whole block is hashed where
  // it lies in `data`, and with hashInPlace rewritten as described above.
  // `data` is only written when hashInPlace is true.
  void Update(void* data, size_t length, bool hashInPlace);
  // Pads with the same mode, gives the five state words (not a byte string),
  // then wipes the context.
  void Final(uint32_t digest[5], bool hashInPlace);

  uint32_t State[5];
  uint32_t CountLow;    // message length in bits, low word
  uint32_t CountHigh;   // and high word
  uint8_t Buffer[64];   // a partial block
  uint8_t Work[64];     // the schedule's circular array in copying mode
};

// The digest words as the usual 20-byte big-endian digest.
void Sha1DigestBytes(const uint32_t digest[5], uint8_t bytes[20]);

// Transform implementations. The fastest one available is used unless a test
// or benchmark asks for another; both give identical results, including the
// rewritten blocks of in-place mode.
enum class Sha1Path { Automatic, Portable, Hardware };
bool Sha1HardwareAvailable();       // processor has the SHA extensions
void Sha1SelectPath(Sha1Path path); // Hardware falls back when unavailable
