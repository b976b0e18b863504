// The built-in filter routines: native versions of the seven programs that
// compressors send, run in place of interpreting their byte code.
//
// Each works on the filter machine's memory (FilterLayout::kMemorySize + 4
// bytes) with the stretch at address 0 and refuses lengths at which its
// output would not fit the work area. The archive writer's forward
// transforms are their exact inverses.
#pragma once
#include "platform/types.h"

namespace FilterRoutines {

// Routines 1 and 2 work on stretches of 4 bytes up to this (exclusive),
// routine 3 on 21 bytes up to it.
constexpr uint32_t kInPlaceLimit = 0x3C000;
// Routines that write their output after the input need room for both.
constexpr uint32_t kCopyLimit = 0x1E000;

// x86 code: the 32-bit operand after each E8 (and E9 when jumpsToo) byte was
// stored as an absolute address; turns it back into the relative one.
// delivered: output position of the stretch's first byte.
void X86Calls(uint8_t* memory, uint32_t length, uint32_t delivered, bool jumpsToo);
// IA-64 code: the 20-bit target of each branch slot, stored absolute in
// 16-byte bundles, made relative again.
void Ia64Branches(uint8_t* memory, uint32_t length, uint32_t delivered);
// Bytes stored as differences within each of `channels` interleaved
// channels, each channel's differences one after another; the output goes
// to memory[length..2 * length).
void ByteDelta(uint8_t* memory, uint32_t length, uint32_t channels);
// 24-bit pixels stored as per-channel prediction errors (prediction from the
// left, upper and upper-left neighbours), with green subtracted from red and
// blue; rowBytes + 3 is what the record announces as R0, redPos as R1.
// Output at memory[length..).
void RgbImage(uint8_t* memory, uint32_t length, uint32_t widthPlus3, uint32_t redPos);
// 8-bit audio samples of `channels` interleaved channels stored as errors of
// an adaptive linear predictor. Output at memory[length..).
void Audio(uint8_t* memory, uint32_t length, uint32_t channels);
// Text whose upper-case letters were stored as byte 2 plus the lower-case
// letter (and a real byte 2 as 2 2). Output at memory[length..); returns the
// bytes written.
uint32_t EscapedText(uint8_t* memory, uint32_t length);

// Shared with the archive writer, which checks its candidates against the
// decoder's mapping of every operand.

// An absolute x86 target (as the compressor stored it) back to the relative
// operand at output offset `offset`. Targets inside the first 16 MiB and
// negative ones that point before the instruction were converted; anything
// else was left alone.
inline uint32_t RelativeTarget(uint32_t stored, uint32_t offset) {
  if (int32_t(stored) < 0) {
    if (int32_t(stored + offset) >= 0) return stored + 0x1000000;
  } else if (stored < 0x1000000) {
    return stored - offset;
  }
  return stored;
}

}  // namespace FilterRoutines
