#include "unpack/huff_table.h"

#include "platform/memory.h"

void HuffTable::Clear() { MemFill(this, 0, sizeof *this); }

uint32_t HuffTable::CodeLengthOf(uint32_t v) const {
  // Limits never decrease with the length, so a binary search over 1..15
  // finds the smallest length in four comparisons.
  uint32_t low = 1, high = kMaxLength;
  while (low < high) {
    uint32_t middle = (low + high) / 2;
    if (v < Limit[middle + 1]) high = middle;
    else low = middle + 1;
  }
  return low;
}

uint32_t HuffTable::DecodeSlow(BitReader& in, uint32_t v) const {
  uint32_t length = CodeLengthOf(v);
  in.Skip(length);
  return SymbolOf(v, length);
}

namespace {

// The quick entry of each kQuickBits-bit prefix: the symbol and length when
// all patterns behind the prefix have the same code length of at most
// kQuickBits bits, else 0. For L <= kQuickBits the limits Limit[1..L + 1]
// are multiples of 2^(16 - L) or capped at 0xFFFF (which no pattern with its
// lowest bit cleared reaches), so the L-bit patterns cover whole prefixes,
// from Limit[L] up to Limit[L + 1], and their symbol changes every
// 2^(kQuickBits - L) prefixes: the table is filled in runs, length by
// length, and whatever lies beyond the kQuickBits-bit lengths goes to the
// search.
void FillQuickTable(HuffTable& table) {
  const uint32_t shift = 16 - HuffTable::kQuickBits;
  const uint32_t prefixes = 1u << HuffTable::kQuickBits;
  uint32_t p = 0;
  for (uint32_t length = 1; length <= HuffTable::kQuickBits; length++) {
    uint32_t limit = table.Limit[length + 1];
    uint32_t end = limit >= 0xFFFF ? prefixes : limit >> shift;
    uint32_t run = 1u << (HuffTable::kQuickBits - length);
    for (uint32_t pos = table.FirstPos[length]; p < end; pos++) {
      uint32_t symbol = table.Symbols[pos < table.SymbolCount ? pos : 0];
      uint16_t entry = uint16_t(symbol << 4 | length);
      for (uint32_t k = 0; k < run; k++) table.Quick[p + k] = entry;
      p += run;
    }
  }
  for (; p < prefixes; p++) table.Quick[p] = 0;
}

}  // namespace

void BuildTable(const uint8_t* lengths, uint32_t count, HuffTable& table) {
  if (count > HuffTable::kMaxSymbols) count = HuffTable::kMaxSymbols;
  uint32_t lengthCount[HuffTable::kMaxLength + 1] = {};
  for (uint32_t s = 0; s < count; s++) lengthCount[lengths[s] & 0xF]++;
  lengthCount[0] = 0;
  MemFill(table.Symbols, 0, sizeof table.Symbols);

  table.Limit[0] = 0;
  table.Limit[1] = 0;
  table.FirstPos[0] = 0;
  uint32_t code = 0;
  for (uint32_t length = 1; length <= HuffTable::kMaxLength; length++) {
    // At most 299 symbols and 15 doublings: code stays below 2^24.
    code = (code + lengthCount[length]) * 2;
    uint32_t limit = code << (HuffTable::kMaxLength - length);
    table.Limit[length + 1] = limit > 0xFFFF ? 0xFFFF : limit;
    table.FirstPos[length] = table.FirstPos[length - 1] + lengthCount[length - 1];
  }

  uint32_t next[HuffTable::kMaxLength + 1];
  MemCopy(next, table.FirstPos, sizeof next);
  for (uint32_t s = 0; s < count; s++) {
    uint32_t length = lengths[s] & 0xF;
    if (length != 0) table.Symbols[next[length]++] = uint16_t(s);
  }
  table.SymbolCount = count;

  FillQuickTable(table);
}
