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
// BuildTable without the quick lookup, for a table whose lookup has entries
// of its own (FillLookup).
void BuildCodes(const uint8_t* lengths, uint32_t count, HuffTable& table);

// Fills a lookup of 2^kQuickBits entries, one per prefix: entry(symbol,
// length) when all patterns behind the prefix have the same code length of
// at most kQuickBits bits, else 0. For L <= kQuickBits the limits
// Limit[1..L + 1] are multiples of 2^(16 - L) or capped at 0xFFFF (which no
// pattern with its lowest bit cleared reaches), so the L-bit patterns cover
// whole prefixes, from Limit[L] up to Limit[L + 1], and their symbol changes
// every 2^(kQuickBits - L) prefixes: the lookup is filled in runs, length by
// length, and whatever lies beyond the kQuickBits-bit lengths goes to the
// search.
template <class Entry, class MakeEntry>
void FillLookup(const HuffTable& table, Entry* lookup, MakeEntry entry) {
  const uint32_t shift = 16 - HuffTable::kQuickBits;
  const uint32_t prefixes = 1u << HuffTable::kQuickBits;
  uint32_t p = 0;
  for (uint32_t length = 1; length <= HuffTable::kQuickBits; length++) {
    uint32_t limit = table.Limit[length + 1];
    uint32_t end = limit >= 0xFFFF ? prefixes : limit >> shift;
    uint32_t run = 1u << (HuffTable::kQuickBits - length);
    for (uint32_t pos = table.FirstPos[length]; p < end; pos++) {
      Entry value = entry(table.Symbols[pos < table.SymbolCount ? pos : 0], length);
      for (uint32_t k = 0; k < run; k++) lookup[p + k] = value;
      p += run;
    }
  }
  for (; p < prefixes; p++) lookup[p] = 0;
}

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
