// Fixed numbers of the version 2.9 LZ stream, shared by the decoder and the
// archive writer's encoder so that both read one definition.
#pragma once
#include "platform/types.h"

namespace LzFormat {

// The sliding window: positions are taken modulo its size.
constexpr uint32_t kWindowSize = 0x400000;
constexpr uint32_t kWindowMask = kWindowSize - 1;

// Alphabets of the five code tables, and the 404 code lengths that one table
// block transmits (main, distance, low distance, repeat length in this order).
constexpr uint32_t kMainSymbols = 299;
constexpr uint32_t kDistanceSymbols = 60;
constexpr uint32_t kLowDistanceSymbols = 17;
constexpr uint32_t kRepeatLengthSymbols = 28;
constexpr uint32_t kCodeLengthSymbols = 20;
constexpr uint32_t kTableLengths =
    kMainSymbols + kDistanceSymbols + kLowDistanceSymbols + kRepeatLengthSymbols;

// Main table symbols after the 256 literals.
constexpr uint32_t kBlockEnd = 256;
constexpr uint32_t kFilterRecord = 257;
constexpr uint32_t kRepeatLast = 258;      // the last match again
constexpr uint32_t kFirstRecent = 259;     // 259..262: one of the four recent distances
constexpr uint32_t kFirstShort = 263;      // 263..270: length 2, distance up to 256
constexpr uint32_t kFirstLong = 271;       // 271..298: length slot of a long match

// Low-distance symbol that reuses the previous low bits for 16 matches.
constexpr uint32_t kLowDistanceRun = 16;
constexpr uint32_t kLowDistanceRunLength = 16;

// Long matches at or beyond these distances are one (two) bytes longer than
// their length slot says: a short match far away would not pay.
constexpr uint32_t kLongerFrom = 0x2000;
constexpr uint32_t kLongestFrom = 0x40000;

// The longest copy an LZ symbol makes (length slot 27 at the longest distance);
// the window is flushed when fewer bytes than this are free.
constexpr uint32_t kMaxLzLength = 260;

// Length slots of long matches (plus 3) and of recent-distance matches (plus 2).
constexpr uint8_t kLengthBase[kRepeatLengthSymbols] = {
    0,  1,  2,  3,  4,  5,  6,   7,   8,   10,  12,  14,  16,  20,
    24, 28, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224};
constexpr uint8_t kLengthBits[kRepeatLengthSymbols] = {
    0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5};

// Short matches (symbols 263..270): distance = base + 1 + extra bits.
constexpr uint8_t kShortBase[8] = {0, 4, 8, 16, 32, 64, 128, 192};
constexpr uint8_t kShortBits[8] = {2, 2, 3, 4, 5, 6, 6, 6};

// Distance slots of long matches: distance = base + 1 + extra bits. Made from
// how many slots have each extra-bit count 0..18; each base is the running
// sum of 2^bits over the slots before it, so the last slot ends at 4 MiB.
struct DistanceSlots {
  uint32_t Base[kDistanceSymbols];
  uint8_t Bits[kDistanceSymbols];
};

constexpr DistanceSlots MakeDistanceSlots() {
  const uint8_t slotsWithBits[19] = {4, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 14, 0, 12};
  DistanceSlots slots{};
  uint32_t slot = 0, base = 0;
  for (uint32_t bits = 0; bits < 19; bits++) {
    for (uint32_t k = 0; k < slotsWithBits[bits]; k++, slot++) {
      slots.Base[slot] = base;
      slots.Bits[slot] = uint8_t(bits);
      base += 1u << bits;
    }
  }
  return slots;
}

inline constexpr DistanceSlots kDistanceSlots = MakeDistanceSlots();

// Distance slots above this one take their lowest four extra bits from the
// low-distance table.
constexpr uint32_t kLastDirectSlot = 9;

}  // namespace LzFormat
