/*
 * Builds canonical Huffman decode tables from code lengths and decodes the codes the quick lookup
 * leaves open. BuildCodes counts codes per length, derives each length's limit and first position,
 * then sorts symbols into Symbols; BuildTable adds the lookup through FillLookup.
 */
#include "unpack/huff_table.h"

#include "platform/memory.h"

void HuffTable::Clear() { MemFill(this, 0, sizeof *this); }

uint32_t HuffTable::CodeLengthOf(uint32_t v) const {
  // Limits never decrease with the length, so a binary search over 1..15
  // finds the smallest length in four comparisons.
  uint32_t low = 1, high = kMaxLength;
  while (low < high) {
    uint32_t middle = (low + high) / 2;
    // v below Limit[middle + 1] means its code has at most middle bits, so the answer lies in
    // low..middle.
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

void BuildCodes(const uint8_t* lengths, uint32_t count, HuffTable& table) {
  if (count > HuffTable::kMaxSymbols) count = HuffTable::kMaxSymbols;
  uint32_t lengthCount[HuffTable::kMaxLength + 1] = {};
  for (uint32_t s = 0; s < count; s++) lengthCount[lengths[s] & 0xF]++;
  // Absent symbols must not shift positions: FirstPos[1] is built from this count and must stay 0.
  lengthCount[0] = 0;
  MemFill(table.Symbols, 0, sizeof table.Symbols);

  table.Limit[0] = 0;
  table.Limit[1] = 0;
  table.FirstPos[0] = 0;
  uint32_t code = 0;
  for (uint32_t length = 1; length <= HuffTable::kMaxLength; length++) {
    // At most 299 symbols and 15 doublings: code stays below 2^24.
    code = (code + lengthCount[length]) * 2;
    // Two 1-bit codes give code 4 and limit 4 << 14 = 65536, so it is capped to 0xFFFF.
    uint32_t limit = code << (HuffTable::kMaxLength - length);
    table.Limit[length + 1] = limit > 0xFFFF ? 0xFFFF : limit;
    table.FirstPos[length] = table.FirstPos[length - 1] + lengthCount[length - 1];
  }

  uint32_t next[HuffTable::kMaxLength + 1];
  MemCopy(next, table.FirstPos, sizeof next);
  for (uint32_t s = 0; s < count; s++) {
    uint32_t length = lengths[s] & 0xF;
    // Walking symbols in increasing order keeps each length's symbols sorted by value.
    if (length != 0) table.Symbols[next[length]++] = uint16_t(s);
  }
  table.SymbolCount = count;
}

void BuildTable(const uint8_t* lengths, uint32_t count, HuffTable& table) {
  BuildCodes(lengths, count, table);
  FillLookup(table, table.Quick, [](uint32_t symbol, uint32_t length) {
    return uint16_t(symbol << 4 | length);
  });
}
