// Canonical Huffman decode tables with code lengths of 1 to 15 bits, built
// from a list of code lengths. A code is found by comparing the next 16 bits,
// left-justified, with the first code value of each length (Limit); a
// 10-bit lookup answers the short codes in one step and gives exactly the
// symbol and bit count that the comparison would give.
#pragma once
#include "platform/types.h"
#include "unpack/bit_reader.h"

class HuffTable {
 public:
  enum : uint32_t {
    kMaxSymbols = 299,   // the largest alphabet: literals, commands and matches
    kMaxLength = 15,
    kQuickBits = 10,
  };

  // Every field zero: such a table decodes every pattern to symbol 0 and
  // consumes 15 bits, like one built from all-zero lengths.
  void Clear();
  // Search path for the patterns that the lookup leaves open: v is the next
  // 16 bits with the lowest cleared.
  uint32_t DecodeSlow(BitReader& in, uint32_t v) const;
  // Length of the code that v (16 bits, left-justified) starts with: the
  // smallest L of 1..14 with v below Limit[L + 1], else 15.
  uint32_t CodeLengthOf(uint32_t v) const;
  // The symbol of the length-bit code that v starts with; a position past
  // the symbols gives the first symbol.
  uint32_t SymbolOf(uint32_t v, uint32_t length) const {
    // Limit[length] <= v always holds: either length is 1 (Limit[1] = 0) or
    // the shorter length was rejected because v reached its limit.
    uint32_t pos = FirstPos[length] + ((v - Limit[length]) >> (16 - length));
    return Symbols[pos < SymbolCount ? pos : 0];
  }

  uint32_t SymbolCount;
  // Limit[L + 1]: the first left-justified 16-bit code value longer than L
  // bits, capped at 0xFFFF; Limit[1] = 0. Entry 0 is unused.
  uint32_t Limit[kMaxLength + 2];
  // FirstPos[L]: where the symbols with L-bit codes start in Symbols.
  uint32_t FirstPos[kMaxLength + 1];
  // Symbols sorted by code length, then by value.
  uint16_t Symbols[kMaxSymbols];
  // For each value of the next kQuickBits bits: symbol << 4 | code length
  // when every pattern with that prefix has a code of at most kQuickBits bits
  // and the same symbol; 0 sends the pattern to DecodeSlow.
  uint16_t Quick[1 << kQuickBits];
};

// Builds table from count code lengths (0: the symbol is absent; only the low
// 4 bits of each length count). Over-subscribed and incomplete sets are not
// rejected: the caps in Limit and the position check keep decoding inside
// the table.
void BuildTable(const uint8_t* lengths, uint32_t count, HuffTable& table);

inline uint32_t DecodeSymbol(BitReader& in, const HuffTable& table) {
  // The longest code has 15 bits, so the 16th never matters.
  uint32_t v = in.Peek16() & 0xFFFE;
  uint32_t entry = table.Quick[v >> (16 - HuffTable::kQuickBits)];
  if (entry != 0) {
    in.Skip(entry & 0xF);
    return entry >> 4;
  }
  return table.DecodeSlow(in, v);
}
