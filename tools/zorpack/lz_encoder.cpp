#include "tools/zorpack/lz_encoder.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstring>
#include <queue>
#include <utility>
#ifdef __linux__
#include <sys/mman.h>
#endif

#include "platform/byte_order.h"
#include "unpack/lz_format.h"

using namespace LzFormat;

namespace {

// Where each table's lengths sit among the 404 of a table block.
const uint32_t kMainAt = 0;
const uint32_t kDistanceAt = kMainSymbols;
const uint32_t kLowAt = kDistanceAt + kDistanceSymbols;
const uint32_t kRepeatAt = kLowAt + kLowDistanceSymbols;

struct TableSlice {
  uint32_t At, Count;
};
const TableSlice kTables[4] = {{kMainAt, kMainSymbols},
                               {kDistanceAt, kDistanceSymbols},
                               {kLowAt, kLowDistanceSymbols},
                               {kRepeatAt, kRepeatLengthSymbols}};

const uint32_t kMaxCodeLength = 15;
const uint8_t kNoLowSymbol = 0xFF;

// ---------------------------------------------------------------------------
// Slots

// Slot of each value 0..255 for a table of slot bases: the slot whose base
// is the largest not above the value.
template <size_t N>
struct SlotTable {
  uint8_t Slot[256];
  explicit SlotTable(const uint8_t (&base)[N]) {
    uint32_t slot = 0;
    for (uint32_t value = 0; value < 256; value++) {
      while (slot + 1 < N && base[slot + 1] <= value) slot++;
      Slot[value] = uint8_t(slot);
    }
  }
};
const SlotTable<kRepeatLengthSymbols> kLengthSlots(kLengthBase);
const SlotTable<8> kShortSlots(kShortBase);

uint32_t LengthSlot(uint32_t value) {
  assert(value < 256);
  return kLengthSlots.Slot[value];
}

uint32_t DistanceSlot(uint32_t distance) {
  uint32_t value = distance - 1;
  // Below the wide slots there are two slots per bit count, from 4 up.
  if (value < 4) return value;
  if (value < (1u << 17)) {
    uint32_t top = 31 - uint32_t(__builtin_clz(value));
    return 2 * top + ((value >> (top - 1)) & 1);
  }
  // Then 14 slots of 2^16 up to 2^20 and 2^18 wide ones above.
  if (value < (1u << 20)) return 34 + ((value - (1u << 17)) >> 16);
  return 48 + ((value - (1u << 20)) >> 18);
}

uint32_t ShortSlot(uint32_t distance) {
  assert(distance >= 1 && distance <= 256);
  return kShortSlots.Slot[distance - 1];
}

// Long matches far away carry one or two bytes of length for free.
uint32_t LengthBonus(uint32_t distance) {
  return (distance >= kLongerFrom ? 1 : 0) + (distance >= kLongestFrom ? 1 : 0);
}
uint32_t MinLongLength(uint32_t distance) { return 3 + LengthBonus(distance); }
uint32_t MaxLongLength(uint32_t distance) { return 258 + LengthBonus(distance); }

// ---------------------------------------------------------------------------
// Huffman codes

// Code lengths of at most maxLength bits for the symbols with a non-zero
// count; a lone symbol gets length 1. Counts are halved until the tree is
// shallow enough.
void HuffmanLengths(const uint64_t* counts, uint32_t n, uint8_t* lengths) {
  std::fill(lengths, lengths + n, 0);
  std::vector<uint32_t> used;
  std::vector<uint64_t> weight;
  for (uint32_t s = 0; s < n; s++) {
    if (counts[s] != 0) {
      used.push_back(s);
      weight.push_back(counts[s]);
    }
  }
  if (used.empty()) return;
  if (used.size() == 1) {
    lengths[used[0]] = 1;
    return;
  }
  const uint32_t m = uint32_t(used.size());
  std::vector<uint32_t> parent(2 * m - 1);
  std::vector<uint32_t> depth(2 * m - 1);
  for (;;) {
    typedef std::pair<uint64_t, uint32_t> Node;   // weight, index (ties by index)
    std::priority_queue<Node, std::vector<Node>, std::greater<Node>> queue;
    for (uint32_t i = 0; i < m; i++) queue.push(Node(weight[i], i));
    uint32_t next = m;
    while (queue.size() > 1) {
      Node a = queue.top();
      queue.pop();
      Node b = queue.top();
      queue.pop();
      parent[a.second] = next;
      parent[b.second] = next;
      queue.push(Node(a.first + b.first, next));
      next++;
    }
    // Parents always have higher indices than their children.
    uint32_t root = next - 1;
    depth[root] = 0;
    uint32_t deepest = 0;
    for (uint32_t i = root; i-- > 0;) {
      depth[i] = depth[parent[i]] + 1;
      if (i < m) deepest = std::max(deepest, depth[i]);
    }
    if (deepest <= kMaxCodeLength) {
      for (uint32_t i = 0; i < m; i++) lengths[used[i]] = uint8_t(depth[i]);
      return;
    }
    for (uint64_t& w : weight) w = (w + 1) / 2;
  }
}

// Canonical codes: shorter codes first, equal lengths in symbol order.
void CanonicalCodes(const uint8_t* lengths, uint32_t n, uint32_t* codes) {
  uint32_t count[kMaxCodeLength + 1] = {};
  for (uint32_t s = 0; s < n; s++) count[lengths[s]]++;
  count[0] = 0;
  uint32_t next[kMaxCodeLength + 2] = {};
  for (uint32_t length = 2; length <= kMaxCodeLength; length++) {
    next[length] = (next[length - 1] + count[length - 1]) << 1;
  }
  for (uint32_t s = 0; s < n; s++) codes[s] = lengths[s] != 0 ? next[lengths[s]]++ : 0;
}

// Bits that data with these counts costs under these lengths.
uint64_t CodedBits(const uint64_t* counts, const uint8_t* lengths, uint32_t n) {
  uint64_t bits = 0;
  for (uint32_t s = 0; s < n; s++) bits += counts[s] * lengths[s];
  return bits;
}

// ---------------------------------------------------------------------------
// Table blocks

// One code of the code-length alphabet with its run bits.
struct LengthCode {
  uint8_t Symbol;
  uint8_t ExtraBits;
  uint8_t Extra;
};

// The 404 lengths as code-length codes: plain values (deltas against prev
// when given) and, with runs, 16/17 repeating the previous length and 18/19
// writing zeros.
std::vector<LengthCode> LengthCodes(const uint8_t* lengths, const uint8_t* prev, bool runs) {
  std::vector<LengthCode> codes;
  for (uint32_t i = 0; i < kTableLengths;) {
    if (runs) {
      uint32_t run = 0;
      if (lengths[i] == 0) {
        while (i + run < kTableLengths && run < 138 && lengths[i + run] == 0) run++;
        if (run >= 3) {
          if (run <= 10) codes.push_back({18, 3, uint8_t(run - 3)});
          else codes.push_back({19, 7, uint8_t(run - 11)});
          i += run;
          continue;
        }
      } else if (i > 0) {
        while (i + run < kTableLengths && run < 138 && lengths[i + run] == lengths[i - 1]) run++;
        if (run >= 3) {
          if (run <= 10) codes.push_back({16, 3, uint8_t(run - 3)});
          else codes.push_back({17, 7, uint8_t(run - 11)});
          i += run;
          continue;
        }
      }
    }
    uint8_t value = prev != nullptr ? uint8_t((lengths[i] - prev[i]) & 0xF) : lengths[i];
    codes.push_back({value, 0, 0});
    i++;
  }
  return codes;
}

}  // namespace

// ---------------------------------------------------------------------------
// Bit output, most significant bit first.

class LzStreamWriter::Bits {
 public:
  // count <= 32. Whole 32-bit words go out at once; the accumulator keeps
  // fewer than 32 bits between calls.
  void Put(uint32_t value, uint32_t count) {
    Acc = (Acc << count) | (value & ((uint64_t(1) << count) - 1));
    Pending += count;
    if (Pending >= 32) {
      Pending -= 32;
      if (Used + 4 > Buffer.size()) Buffer.resize(std::max<size_t>(4096, Buffer.size() * 2));
      uint32_t word = uint32_t(Acc >> Pending);
      Buffer[Used] = uint8_t(word >> 24);
      Buffer[Used + 1] = uint8_t(word >> 16);
      Buffer[Used + 2] = uint8_t(word >> 8);
      Buffer[Used + 3] = uint8_t(word);
      Used += 4;
    }
  }
  void Align() {
    if (Pending % 8 != 0) Put(0, 8 - Pending % 8);
  }
  // The bytes written, after Align.
  std::vector<uint8_t> Take() {
    assert(Pending % 8 == 0);
    Buffer.resize(Used);
    for (; Pending != 0; Pending -= 8) Buffer.push_back(uint8_t(Acc >> (Pending - 8)));
    Used = 0;
    return std::move(Buffer);
  }

 private:
  std::vector<uint8_t> Buffer;
  size_t Used = 0;
  uint64_t Acc = 0;
  uint32_t Pending = 0;
};

namespace {

// Writes the code-length code's 20 lengths: 4 bits each, 15 escaping a count
// (0: a real 15; otherwise that many plus two zero lengths).
template <class Output>
void PutCodeLengthLengths(Output& out, const uint8_t* lengths) {
  for (uint32_t i = 0; i < kCodeLengthSymbols;) {
    uint32_t length = lengths[i];
    if (length == 0) {
      uint32_t run = 0;
      while (i + run < kCodeLengthSymbols && lengths[i + run] == 0) run++;
      if (run >= 3) {
        run = std::min<uint32_t>(run, 17);
        out.Put(15, 4);
        out.Put(run - 2, 4);
        i += run;
        continue;
      }
    }
    out.Put(length, 4);
    if (length == 15) out.Put(0, 4);
    i++;
  }
}

// The whole table block in one of its two forms, as bits.
struct TableEncoding {
  std::vector<LengthCode> Codes;
  uint8_t CodeLengths[kCodeLengthSymbols];
  uint64_t Bits;
};

TableEncoding EncodeTables(const uint8_t* lengths, const uint8_t* prev, bool runs) {
  TableEncoding e;
  e.Codes = LengthCodes(lengths, prev, runs);
  uint64_t counts[kCodeLengthSymbols] = {};
  for (const LengthCode& c : e.Codes) counts[c.Symbol]++;
  HuffmanLengths(counts, kCodeLengthSymbols, e.CodeLengths);
  struct Counter {
    uint64_t N = 0;
    void Put(uint32_t, uint32_t bits) { N += bits; }
  } header;
  PutCodeLengthLengths(header, e.CodeLengths);
  e.Bits = 2 + header.N;
  for (const LengthCode& c : e.Codes) e.Bits += e.CodeLengths[c.Symbol] + c.ExtraBits;
  return e;
}

// Lengths for a block's counts (laid out like the 404 lengths).
void TableLengths(const uint64_t* counts, uint8_t* lengths) {
  for (const TableSlice& t : kTables) HuffmanLengths(counts + t.At, t.Count, lengths + t.At);
}

}  // namespace

// ---------------------------------------------------------------------------
// LzStreamWriter

struct LzStreamWriter::Block {
  const LzToken* Begin;
  const LzToken* End;
  std::vector<uint8_t> Low;   // per token: low-distance symbol, or kNoLowSymbol
  uint32_t LowPrevAfter = 0;
  uint64_t Counts[kTableLengths];
};

LzStreamWriter::LzStreamWriter(const LzEncoderOptions& options)
    : Options(options), HaveTables(false), LowBitsPrev(0) {
  std::memset(PrevLengths, 0, sizeof PrevLengths);
  std::memset(Lengths, 0, sizeof Lengths);
}

// Low-distance symbols of the block's far matches: the run code when the next
// 16 low values all repeat the previous one, else the value itself.
void LzStreamWriter::ChooseLowSymbols(Block& block, uint32_t lowPrev) {
  size_t n = size_t(block.End - block.Begin);
  block.Low.assign(n, kNoLowSymbol);
  std::vector<std::pair<size_t, uint8_t>> far;   // token index, low bits
  for (size_t i = 0; i < n; i++) {
    const LzToken& t = block.Begin[i];
    if (t.Kind != LzTokenKind::LongMatch) continue;
    uint32_t slot = DistanceSlot(t.Distance);
    if (slot <= kLastDirectSlot) continue;
    far.push_back({i, uint8_t((t.Distance - 1 - kDistanceSlots.Base[slot]) & 0xF)});
  }
  uint32_t run = 0;
  for (size_t k = 0; k < far.size(); k++) {
    if (run > 0) {
      run--;
      continue;
    }
    bool repeats = Options.LowDistanceRuns && k + kLowDistanceRunLength <= far.size();
    for (size_t j = k; repeats && j < k + kLowDistanceRunLength; j++) {
      repeats = far[j].second == lowPrev;
    }
    if (repeats) {
      block.Low[far[k].first] = uint8_t(kLowDistanceRun);
      run = kLowDistanceRunLength - 1;
    } else {
      block.Low[far[k].first] = far[k].second;
      lowPrev = far[k].second;
    }
  }
  block.LowPrevAfter = lowPrev;
}

void LzStreamWriter::CountBlock(Block& block) const {
  uint64_t* c = block.Counts;
  std::memset(c, 0, sizeof block.Counts);
  c[kMainAt + kBlockEnd]++;   // every block ends with one
  size_t n = size_t(block.End - block.Begin);
  for (size_t i = 0; i < n; i++) {
    const LzToken& t = block.Begin[i];
    switch (t.Kind) {
      case LzTokenKind::Literal:
        c[kMainAt + t.Value]++;
        break;
      case LzTokenKind::LongMatch:
        c[kMainAt + kFirstLong + LengthSlot(t.Length - MinLongLength(t.Distance))]++;
        c[kDistanceAt + DistanceSlot(t.Distance)]++;
        if (block.Low[i] != kNoLowSymbol) c[kLowAt + block.Low[i]]++;
        break;
      case LzTokenKind::RecentMatch:
        c[kMainAt + kFirstRecent + t.Index]++;
        c[kRepeatAt + LengthSlot(t.Length - 2)]++;
        break;
      case LzTokenKind::RepeatLast:
        c[kMainAt + kRepeatLast]++;
        break;
      case LzTokenKind::ShortMatch:
        c[kMainAt + kFirstShort + ShortSlot(t.Distance)]++;
        break;
      case LzTokenKind::FilterRecord:
        c[kMainAt + kFilterRecord]++;
        break;
      case LzTokenKind::NewTables:
        break;
    }
  }
}

bool LzStreamWriter::CanKeepTables(const Block& block) const {
  for (uint32_t i = 0; i < kTableLengths; i++) {
    if (block.Counts[i] != 0 && Lengths[i] == 0) return false;
  }
  return true;
}

void LzStreamWriter::WriteTables(Bits& out, const uint8_t* lengths) {
  TableEncoding absolute = EncodeTables(lengths, nullptr, Options.LengthRuns);
  TableEncoding delta = EncodeTables(lengths, PrevLengths, Options.LengthRuns);
  bool useDelta;
  switch (Options.Tables) {
    case LzEncoderOptions::TableForm::Absolute: useDelta = false; break;
    case LzEncoderOptions::TableForm::Delta: useDelta = true; break;
    default: useDelta = delta.Bits < absolute.Bits; break;
  }
  const TableEncoding& e = useDelta ? delta : absolute;

  out.Align();
  out.Put(useDelta ? 1 : 0, 2);   // top bit 0: an LZ block
  PutCodeLengthLengths(out, e.CodeLengths);
  uint32_t codes[kCodeLengthSymbols];
  CanonicalCodes(e.CodeLengths, kCodeLengthSymbols, codes);
  for (const LengthCode& c : e.Codes) {
    out.Put(codes[c.Symbol], e.CodeLengths[c.Symbol]);
    out.Put(c.Extra, c.ExtraBits);
    Stats_.CodeLengthSymbols[c.Symbol]++;
  }

  std::memcpy(PrevLengths, lengths, sizeof PrevLengths);
  std::memcpy(Lengths, lengths, sizeof Lengths);
  HaveTables = true;
  Stats_.TableBlocks++;
  if (useDelta) Stats_.DeltaTableBlocks++;
  for (const TableSlice& t : kTables) {
    if (std::all_of(lengths + t.At, lengths + t.At + t.Count, [](uint8_t l) { return l == 0; })) {
      Stats_.ZeroLengthTables++;
    }
  }
}

void LzStreamWriter::WriteBlockBody(Bits& out, Block& block) {
  uint32_t codes[kTableLengths];
  for (const TableSlice& t : kTables) CanonicalCodes(Lengths + t.At, t.Count, codes + t.At);
  auto put = [&](uint32_t at, uint32_t symbol) {
    assert(Lengths[at + symbol] != 0);
    out.Put(codes[at + symbol], Lengths[at + symbol]);
    if (at == kMainAt) Stats_.MainSymbols[symbol]++;
    if (at == kLowAt) Stats_.LowDistanceSymbols[symbol]++;
  };
  size_t n = size_t(block.End - block.Begin);
  for (size_t i = 0; i < n; i++) {
    const LzToken& t = block.Begin[i];
    switch (t.Kind) {
      case LzTokenKind::Literal:
        put(kMainAt, t.Value);
        break;
      case LzTokenKind::LongMatch: {
        assert(t.Length >= MinLongLength(t.Distance) && t.Length <= MaxLongLength(t.Distance));
        uint32_t value = t.Length - MinLongLength(t.Distance);
        uint32_t lengthSlot = LengthSlot(value);
        put(kMainAt, kFirstLong + lengthSlot);
        out.Put(value - kLengthBase[lengthSlot], kLengthBits[lengthSlot]);
        uint32_t slot = DistanceSlot(t.Distance);
        put(kDistanceAt, slot);
        uint32_t extra = t.Distance - 1 - kDistanceSlots.Base[slot];
        uint32_t bits = kDistanceSlots.Bits[slot];
        if (slot > kLastDirectSlot) {
          if (bits > 4) out.Put(extra >> 4, bits - 4);
          if (block.Low[i] != kNoLowSymbol) put(kLowAt, block.Low[i]);
        } else {
          out.Put(extra, bits);
        }
        Stats_.LongestDistance = std::max(Stats_.LongestDistance, t.Distance);
        break;
      }
      case LzTokenKind::RecentMatch: {
        assert(t.Index < 4 && t.Length >= 2 && t.Length <= 257);
        put(kMainAt, kFirstRecent + t.Index);
        uint32_t slot = LengthSlot(t.Length - 2);
        put(kRepeatAt, slot);
        out.Put(t.Length - 2 - kLengthBase[slot], kLengthBits[slot]);
        break;
      }
      case LzTokenKind::RepeatLast:
        put(kMainAt, kRepeatLast);
        break;
      case LzTokenKind::ShortMatch: {
        assert(t.Distance >= 1 && t.Distance <= 256);
        uint32_t slot = ShortSlot(t.Distance);
        put(kMainAt, kFirstShort + slot);
        out.Put(t.Distance - 1 - kShortBase[slot], kShortBits[slot]);
        break;
      }
      case LzTokenKind::FilterRecord: {
        put(kMainAt, kFilterRecord);
        out.Put(t.Value, 8);
        uint32_t form = t.Value & 7;   // body length: form + 1, 7 + a byte, or 16 bits
        uint32_t size = form < 6 ? form + 1 : t.Length;
        if (form == 6) out.Put(size - 7, 8);
        else if (form == 7) out.Put(size, 16);
        for (uint32_t b = 0; b < size; b++) out.Put(t.Body != nullptr ? (*t.Body)[b] : 0, 8);
        break;
      }
      case LzTokenKind::NewTables:
        break;
    }
  }
  LowBitsPrev = block.LowPrevAfter;
}

// The block end symbol in the tables in use; the bits after it say what
// follows.
void LzStreamWriter::PutBlockEnd(Bits& out) {
  uint32_t codes[kMainSymbols];
  CanonicalCodes(Lengths, kMainSymbols, codes);
  assert(Lengths[kBlockEnd] != 0);
  out.Put(codes[kBlockEnd], Lengths[kBlockEnd]);
  Stats_.MainSymbols[kBlockEnd]++;
}

std::vector<uint8_t> LzStreamWriter::WriteEntry(const std::vector<LzToken>& tokens, bool solid) {
  return WriteEntry(tokens, solid, false);
}

std::vector<uint8_t> LzStreamWriter::LeaveTables(bool solid) {
  Bits out;
  if (!solid) {
    std::memset(PrevLengths, 0, sizeof PrevLengths);
    std::memset(Lengths, 0, sizeof Lengths);
    LowBitsPrev = 0;
  } else if (HaveTables) {
    PutBlockEnd(out);
    out.Put(1, 1);
    out.Align();
  }
  HaveTables = false;
  return out.Take();
}

std::vector<uint8_t> LzStreamWriter::WriteEntry(const std::vector<LzToken>& tokens, bool solid,
                                                bool otherBlockFollows) {
  return WriteEntry(tokens, solid, otherBlockFollows, {});
}

std::vector<uint8_t> LzStreamWriter::WriteEntry(const std::vector<LzToken>& tokens, bool solid,
                                                bool otherBlockFollows,
                                                const std::vector<size_t>& blockStarts) {
  if (!solid) {
    std::memset(PrevLengths, 0, sizeof PrevLengths);
    std::memset(Lengths, 0, sizeof Lengths);
    HaveTables = false;
    LowBitsPrev = 0;
  }
  std::vector<Block> blocks;
  const LzToken* start = tokens.data();
  const LzToken* end = tokens.data() + tokens.size();
  auto nextStart = blockStarts.begin();
  for (const LzToken* t = start; t != end; t++) {
    if (nextStart != blockStarts.end() && *nextStart == size_t(t - tokens.data())) {
      blocks.push_back({start, t, {}, 0, {}});
      start = t;
      ++nextStart;
    }
    if (t->Kind == LzTokenKind::NewTables) {
      blocks.push_back({start, t, {}, 0, {}});
      start = t + 1;
    }
  }
  blocks.push_back({start, end, {}, 0, {}});

  Bits out;
  uint8_t fresh[kTableLengths];
  for (size_t k = 0; k < blocks.size(); k++) {
    Block& block = blocks[k];
    // The decoder starts a solid entry with the tables it has, unless the
    // previous entry asked for new ones.
    bool continuing = k == 0 && solid && HaveTables;
    bool keep = false;
    if (continuing && Options.Keep != LzEncoderOptions::KeepTables::Never) {
      ChooseLowSymbols(block, LowBitsPrev);
      CountBlock(block);
      if (CanKeepTables(block)) {
        keep = true;
        if (Options.Keep == LzEncoderOptions::KeepTables::WhenCheaper) {
          TableLengths(block.Counts, fresh);
          uint64_t renewed = EncodeTables(fresh, PrevLengths, Options.LengthRuns).Bits +
                             CodedBits(block.Counts, fresh, kTableLengths) + 16;
          keep = CodedBits(block.Counts, Lengths, kTableLengths) <= renewed;
        }
      }
    }
    if (keep) {
      Stats_.EntriesKeepingTables++;
    } else {
      if (continuing) {
        // Block end with "new tables follow", in the old code.
        PutBlockEnd(out);
        out.Put(1, 1);
      }
      ChooseLowSymbols(block, 0);
      CountBlock(block);
      if (Options.Keep == LzEncoderOptions::KeepTables::Always) {
        uint64_t all[kTableLengths];
        for (uint32_t i = 0; i < kTableLengths; i++) all[i] = std::max<uint64_t>(block.Counts[i], 1);
        TableLengths(all, fresh);
      } else {
        TableLengths(block.Counts, fresh);
      }
      WriteTables(out, fresh);
    }
    WriteBlockBody(out, block);

    PutBlockEnd(out);
    if (k + 1 < blocks.size()) {
      out.Put(1, 1);   // a new table block follows
    } else if (otherBlockFollows) {
      // A block of another kind follows, read from the next byte on.
      out.Put(1, 1);
      HaveTables = false;
    } else {
      // End of the entry; the second bit asks the next solid entry for new tables.
      out.Put(0, 1);
      out.Put(Options.EndWithNewTables ? 1 : 0, 1);
      HaveTables = !Options.EndWithNewTables;
    }
  }
  out.Align();
  return out.Take();
}

// ---------------------------------------------------------------------------
// LzEncoder: the match finder

void* AllocateLargePages(size_t bytes) {
#ifdef __linux__
  const size_t kLargePage = size_t(2) << 20;
  size_t rounded = std::max(kLargePage, (bytes + kLargePage - 1) / kLargePage * kLargePage);
  void* p = std::aligned_alloc(kLargePage, rounded);
  if (p != nullptr) madvise(p, rounded, MADV_HUGEPAGE);
#else
  void* p = std::malloc(std::max<size_t>(bytes, 1));
#endif
  if (p == nullptr) std::abort();
  return p;
}

namespace {

const uint32_t kHash4Bits = 20;
const uint32_t kHash3Bits = 16;
// Bytes kept ahead of the parse position, more than the longest match and
// the lazy look-ahead need.
const uint32_t kLookahead = 1024;
const uint32_t kBufferCapacity = 2 * kWindowSize + kLookahead;
// Distances up to one less than the window: the chain slot of a position
// exactly one window back has already been reused.
const uint32_t kMaxDistance = kWindowSize - 1;
// Positions passed over between two searches in a run of literals: past
// this the step stops growing, so that after a long stretch of data that
// matches nothing the matches that follow are still found soon.
const uint32_t kMostUnsearched = 7;
// Literals that open each entry in the zero-length-table mode.
const uint32_t kLiteralPrefix = 1024;
// Bonus that makes a forced form win every comparison.
const double kForced = 1e6;

inline uint32_t Hash4(const uint8_t* p) { return (LoadHost32(p) * 2654435761u) >> (32 - kHash4Bits); }
const uint32_t kBucketBits = 17;
// How far ahead of the position being inserted the tables are prefetched.
const uint32_t kPrefetchAhead = 8;
// Buckets hold positions by their first five bytes: with four, the few
// places of a bucket fill up with short matches of common words and crowd
// out the long ones.
const uint32_t kBucketHashBytes = 5;
// Each bucket entry is a position in its low 24 bits and, above them, a tag:
// eight more bits of the hash of its five bytes. Most positions of a bucket
// start with other bytes that share the bucket's hash; a tag that differs
// tells so without reading the bytes, a read that would mostly miss the cache.
const uint32_t kPositionBits = 24;
const uint32_t kPositionMask = (1u << kPositionBits) - 1;
static_assert(kBufferCapacity + 8 <= kPositionMask, "buffer positions fit beside the tag");
inline uint64_t BucketKey(const uint8_t* p) {
  uint64_t v = LoadHost32(p) | uint64_t(p[4]) << 32;
  return v * 0x9E3779B97F4A7C15ull;
}
inline uint32_t BucketHash(const uint8_t* p) { return uint32_t(BucketKey(p) >> (64 - kBucketBits)); }
inline uint32_t BucketTag(const uint8_t* p) {
  return uint32_t(BucketKey(p) >> (64 - kBucketBits - (32 - kPositionBits))) & 0xFF;
}
inline uint32_t Hash3(const uint8_t* p) {
  return ((LoadHost32(p) & 0xFFFFFF) * 2654435761u) >> (32 - kHash3Bits);
}

inline uint32_t MatchLength(const uint8_t* a, const uint8_t* b, uint32_t limit) {
  uint32_t n = 0;
  while (n + 8 <= limit) {
    uint64_t x, y;
    std::memcpy(&x, a + n, 8);
    std::memcpy(&y, b + n, 8);
    if (x != y) return n + uint32_t(__builtin_ctzll(x ^ y) >> 3);
    n += 8;
  }
  while (n < limit && a[n] == b[n]) n++;
  return n;
}

}  // namespace

// What each form would cost in the block being made: -log2 of the symbol
// frequencies of the recent tokens (older ones count half at each update),
// plus the extra bits. Guesses until enough tokens have been seen.
struct LzEncoder::PriceModel {
  float Price[kTableLengths];
  uint32_t Counts[kTableLengths];
  uint32_t Seen;

  static const uint32_t kUpdateEvery = 8192;

  void Reset() {
    for (uint32_t s = 0; s < kTableLengths; s++) {
      Price[s] = s < 256 ? 8.0f : s < kDistanceAt ? 7.0f : s < kLowAt ? 5.0f : s < kRepeatAt ? 3.5f : 3.0f;
    }
    Price[kMainAt + kRepeatLast] = 5;
    std::memset(Counts, 0, sizeof Counts);
    Seen = 0;
  }
  void Count(uint32_t at) {
    Counts[at]++;
    if (at < kDistanceAt && ++Seen == kUpdateEvery) Update();
  }
  void Update() {
    for (const TableSlice& t : kTables) {
      double total = 0;
      for (uint32_t s = t.At; s < t.At + t.Count; s++) total += Counts[s] + 0.5;
      for (uint32_t s = t.At; s < t.At + t.Count; s++) {
        double bits = std::log2(total / (Counts[s] + 0.5));
        Price[s] = float(std::max(1.0, std::min(16.0, bits)));
        Counts[s] /= 2;
      }
    }
    Seen = 0;
  }

  float Long(uint32_t length, uint32_t distance) const {
    uint32_t lengthSlot = LengthSlot(length - MinLongLength(distance));
    uint32_t slot = DistanceSlot(distance);
    float price = Price[kMainAt + kFirstLong + lengthSlot] + kLengthBits[lengthSlot] +
                  Price[kDistanceAt + slot];
    uint32_t bits = kDistanceSlots.Bits[slot];
    if (slot > kLastDirectSlot) {
      uint32_t low = (distance - 1 - kDistanceSlots.Base[slot]) & 0xF;
      return price + float(bits - 4) + Price[kLowAt + low];
    }
    return price + float(bits);
  }
  float Recent(uint32_t index, uint32_t length) const {
    uint32_t slot = LengthSlot(length - 2);
    return Price[kMainAt + kFirstRecent + index] + Price[kRepeatAt + slot] + kLengthBits[slot];
  }
  float RepeatLast() const { return Price[kMainAt + kRepeatLast]; }
  float Short(uint32_t distance) const {
    uint32_t slot = ShortSlot(distance);
    return Price[kMainAt + kFirstShort + slot] + kShortBits[slot];
  }
};

LzEncoderOptions LzEncoderOptions::ForLevel(int level) {
  LzEncoderOptions o;
  switch (std::min(std::max(level, kMinLevel), kMaxLevel)) {
    case 1:   // greedy, four candidates, long repeats not indexed inside
      o.BucketWays = 4;
      o.NiceLength = 32;
      o.Lazy = false;
      o.InsertLimit = 32;
      o.SkipRun = 16;
      break;
    case 2:   // level 3's parse over the four newest of eight ways
      o.BucketWays = 8;
      o.ChainDepth = 4;
      o.NiceLength = 64;
      o.GoodLength = 4;
      o.SkipRun = 16;
      o.InsertStep = 4;
      break;
    case 3:   // the look one ahead compares the five newest ways
      o.BucketWays = 16;
      o.ChainDepth = 16;
      o.NiceLength = 64;
      o.GoodLength = 4;
      o.SkipRun = 16;
      o.InsertStep = 4;
      break;
    case 4:
      break;
    default:   // deep chains, no early stop below the longest match
      o.ChainDepth = 128;
      o.NiceLength = 260;
      o.GoodLength = 64;
      break;
  }
  return o;
}

struct LzEncoder::Candidate {
  LzTokenKind Kind = LzTokenKind::Literal;
  uint32_t Index = 0;
  uint32_t Length = 0;
  uint32_t Distance = 0;
  double Score = 0;   // bits saved against literals
};

LzEncoder::LzEncoder(const LzEncoderOptions& options)
    : Options(options),
      Writer(options),
      Buffer(kBufferCapacity + 8),   // hashing reads up to 4 bytes at the last position
      Filled(0),
      StreamPos(0),
      Head4(options.BucketWays != 0 ? 0 : size_t(1) << kHash4Bits),
      Chain(options.BucketWays != 0 ? 0 : kWindowSize),
      Buckets(size_t(options.BucketWays) << kBucketBits),
      BucketNewest(options.BucketWays != 0 ? size_t(1) << kBucketBits : 0),
      Head3(size_t(1) << kHash3Bits),
      Head2(size_t(1) << 16),
      Prices(new PriceModel) {
  // Ring arithmetic in the buckets wants a power of two.
  assert((Options.BucketWays & (Options.BucketWays - 1)) == 0 && Options.BucketWays <= 256);
  Reset();
}

LzEncoder::~LzEncoder() {}

void LzEncoder::Reset() {
  Filled = 0;
  StreamPos = 0;
  std::fill(Head4.begin(), Head4.end(), 0);
  std::fill(Buckets.begin(), Buckets.end(), 0);
  std::fill(BucketNewest.begin(), BucketNewest.end(), 0);
  std::fill(Head3.begin(), Head3.end(), 0);
  std::fill(Head2.begin(), Head2.end(), 0);
  std::memset(Recent, 0, sizeof Recent);
  RepeatLength = 0;
  Prices->Reset();
}

// Drops the oldest window's worth of bytes. Position 0 doubles as "none",
// which costs one candidate per window.
void LzEncoder::Slide() {
  std::memmove(Buffer.data(), Buffer.data() + kWindowSize, Filled - kWindowSize);
  Filled -= kWindowSize;
  StreamPos += kWindowSize;
  auto shift = [](auto& table) {
    for (uint32_t& v : table) v = v > kWindowSize ? v - kWindowSize : 0;
  };
  shift(Head4);
  for (uint32_t& v : Buckets) {
    uint32_t position = v & kPositionMask;
    v = position > kWindowSize ? (v & ~kPositionMask) | (position - kWindowSize) : 0;
  }
  shift(Head3);
  shift(Head2);
  shift(Chain);
}

void LzEncoder::Insert(uint32_t pos) { InsertRange(pos, pos + 1); }

// Enters positions from..to-1 into the tables. The tables and bounds are
// held in locals: stores through the tables' pointers could otherwise alias
// the members, and each would be read again for every position.
void LzEncoder::InsertRange(uint32_t from, uint32_t to) {
  const uint8_t* buffer = Buffer.data();
  const uint32_t filled = Filled;
  const uint32_t ways = Options.BucketWays;
  uint32_t* buckets = Buckets.data();
  uint8_t* newestSlots = BucketNewest.data();
  uint32_t* head4 = Head4.data();
  uint32_t* chain = Chain.data();
  uint32_t* head3 = Head3.data();
  uint32_t* head2 = Head2.data();
  for (uint32_t pos = from; pos < to; pos++) {
    const uint8_t* p = buffer + pos;
    // Every position passes through here in order: ask for the table lines
    // of a position a little ahead, so that they have arrived when it is
    // searched and inserted.
    if (pos + kPrefetchAhead + kBucketHashBytes <= filled) {
      const uint8_t* ahead = p + kPrefetchAhead;
      if (ways != 0) {
        uint32_t h = BucketHash(ahead);
        __builtin_prefetch(&buckets[size_t(h) * ways]);
        __builtin_prefetch(&newestSlots[h]);
      } else {
        __builtin_prefetch(&head4[Hash4(ahead)]);
      }
      __builtin_prefetch(&head3[Hash3(ahead)]);
    }
    if (ways != 0) {
      if (pos + kBucketHashBytes <= filled) {
        uint32_t h = BucketHash(p);
        uint8_t newest = uint8_t((newestSlots[h] + 1u) & (ways - 1));
        newestSlots[h] = newest;
        buckets[size_t(h) * ways + newest] = pos | BucketTag(p) << kPositionBits;
      }
    } else if (pos + 4 <= filled) {
      uint32_t h = Hash4(p);
      chain[pos & kWindowMask] = head4[h];
      head4[h] = pos;
    }
    if (pos + 3 <= filled) head3[Hash3(p)] = pos;
    if (pos + 2 <= filled) head2[uint32_t(p[0]) << 8 | p[1]] = pos;
  }
}

void LzEncoder::InsertInsideMatch(uint32_t from, uint32_t to) {
  // The last positions are all entered: entering one asks for the table
  // lines of the positions just after the match, where the next search is.
  uint32_t step = Options.InsertStep;
  if (step <= 1 || to - from <= 2 * kPrefetchAhead) {
    InsertRange(from, to);
    return;
  }
  uint32_t dense = to - kPrefetchAhead;
  for (uint32_t pos = from; pos < dense; pos += step) InsertRange(pos, pos + 1);
  InsertRange(dense, to);
}

// Long matches among the bucket's positions, longer than beat; returns the
// longest length.
template <class ConsiderLong>
uint32_t LzEncoder::SearchBucket(uint32_t pos, uint32_t maxLength, uint32_t limit, uint32_t depth,
                                 uint32_t beat, ConsiderLong considerLong) {
  const uint8_t* p = Buffer.data() + pos;
  uint32_t h = BucketHash(p);
  const uint32_t* bucket = &Buckets[size_t(h) * Options.BucketWays];
  uint32_t mask = Options.BucketWays - 1;
  uint32_t look = std::min(Options.BucketWays, depth);
  // Newest first: the slots form a ring ending at BucketNewest.
  uint32_t newest = BucketNewest[h];
  uint32_t longest = std::max(3u, beat);
  uint32_t tag = BucketTag(p);
  for (uint32_t i = 0; i < look; i++) {
    uint32_t entry = bucket[(newest - i) & mask];
    uint32_t candidate = entry & kPositionMask;
    if (candidate <= limit) break;   // older ones are older still (or empty)
    if (entry >> kPositionBits != tag) continue;
    const uint8_t* q = Buffer.data() + candidate;
    if (q[longest] != p[longest] || LoadHost32(q) != LoadHost32(p)) continue;
    uint32_t distance = pos - candidate;
    uint32_t length = MatchLength(p, q, std::min(maxLength, MaxLongLength(distance)));
    if (length > longest && length >= MinLongLength(distance)) {
      longest = length;
      considerLong(length, distance);
      if (length >= Options.NiceLength) break;
    }
  }
  return longest;
}

LzEncoder::Candidate LzEncoder::FindBest(uint32_t pos, uint32_t available, uint32_t depth, uint32_t beat) {
  Candidate best;
  uint32_t maxLength = std::min<uint32_t>(available, 260);
  if (maxLength < 2) return best;
  const uint8_t* p = Buffer.data() + pos;
  // Bytes of history the decoder's window holds before this position.
  uint64_t history = std::min<uint64_t>(StreamPos + pos, kMaxDistance);

  auto consider = [&](const Candidate& c) {
    if (c.Score > best.Score) best = c;
  };
  // What the bytes ahead cost as literals, summed once for all candidates.
  float literalSum[kMaxLzLength + 1];
  literalSum[0] = 0;
  uint32_t literalsKnown = 0;
  auto literals = [&](uint32_t length) {
    for (; literalsKnown < length; literalsKnown++) {
      literalSum[literalsKnown + 1] = literalSum[literalsKnown] + Prices->Price[p[literalsKnown]];
    }
    return literalSum[length];
  };
  auto considerLong = [&](uint32_t length, uint32_t distance) {
    consider({LzTokenKind::LongMatch, 0, length, distance, literals(length) - Prices->Long(length, distance)});
  };

  // The last match again, and the four recent distances.
  for (uint32_t i = 0; i < 4; i++) {
    uint32_t d = Recent[i];
    if (d == 0 || d > history || d > pos) continue;
    uint32_t length = MatchLength(p, p - d, maxLength);
    if (i == 0 && RepeatLength >= 2 && length >= RepeatLength) {
      Candidate c{LzTokenKind::RepeatLast, 0, RepeatLength, d,
                  literals(RepeatLength) - Prices->RepeatLast()};
      if (Options.ForceRepeatLast) c.Score += 2 * kForced;
      consider(c);
    }
    length = std::min<uint32_t>(length, 257);
    if (length >= 2) {
      Candidate c{LzTokenKind::RecentMatch, i, length, d,
                  literals(length) - Prices->Recent(i, length)};
      if (Options.ForceRecentDistances) c.Score += kForced;
      consider(c);
    }
  }
  if (best.Score >= kForced) return best;

  // Long matches along the hash chain.
  uint32_t limit = pos > history ? pos - uint32_t(history) : 0;
  if (Options.BucketWays != 0) {
    if (maxLength >= 4 && pos + kBucketHashBytes <= Filled) SearchBucket(pos, maxLength, limit, depth, beat, considerLong);
  } else if (maxLength >= 4 && pos + 4 <= Filled) {
    uint32_t candidate = Head4[Hash4(p)];
    uint32_t longest = 3;
    while (candidate > limit && depth-- > 0) {
      const uint8_t* q = Buffer.data() + candidate;
      uint32_t distance = pos - candidate;
      // The walk waits on memory: ask for the next link and its bytes while
      // this candidate is compared.
      uint32_t next = Chain[candidate & kWindowMask];
      __builtin_prefetch(Buffer.data() + next + longest);
      __builtin_prefetch(&Chain[next & kWindowMask]);
      if (q[longest] == p[longest] || Options.PreferFarMatches) {
        uint32_t cap = std::min(maxLength, MaxLongLength(distance));
        uint32_t length = MatchLength(p, q, cap);
        bool better = Options.PreferFarMatches ? length >= longest : length > longest;
        if (better && length >= MinLongLength(distance)) {
          longest = length;
          considerLong(length, distance);
          if (length >= Options.NiceLength) break;
        }
      }
      if (next >= candidate) break;   // a slot reused by a newer position
      candidate = next;
    }
  }

  // A look that must beat a longer match has no use for the short forms.
  if (beat >= 4) return best;
  // Three bytes close by: the cheapest long match, when nothing longer is.
  if (best.Length < 4 && maxLength >= 3 && pos + 3 <= Filled) {
    uint32_t candidate = Head3[Hash3(p)];
    if (candidate > limit && pos - candidate < kLongerFrom) {
      uint32_t distance = pos - candidate;
      uint32_t length = MatchLength(p, Buffer.data() + candidate, std::min(maxLength, 258u));
      if (length >= 3) {
        considerLong(length, distance);
      }
    }
  }

  // Two bytes within 256: a short match.
  uint32_t candidate = Head2[uint32_t(p[0]) << 8 | p[1]];
  if (candidate > limit && pos - candidate <= 256) {
    uint32_t distance = pos - candidate;
    consider({LzTokenKind::ShortMatch, 0, 2, distance,
              literals(2) - Prices->Short(distance)});
  }
  return best;
}

void LzEncoder::Emit(const Candidate& match, uint32_t pos, std::vector<LzToken>& tokens) {
  uint32_t at = uint32_t((StreamPos + pos) & kWindowMask);
  uint32_t from = (at - match.Distance) & kWindowMask;
  if (at + match.Length > kWindowSize) Writer.MutableStats().MatchesWrappingDestination++;
  if (from + match.Length > kWindowSize) Writer.MutableStats().MatchesWrappingSource++;
  switch (match.Kind) {
    case LzTokenKind::RepeatLast:
      tokens.push_back(LzToken::RepeatLast());
      Prices->Count(kMainAt + kRepeatLast);
      return;
    case LzTokenKind::RecentMatch:
      tokens.push_back(LzToken::Recent(match.Index, match.Length));
      for (uint32_t i = match.Index; i > 0; i--) Recent[i] = Recent[i - 1];
      Recent[0] = match.Distance;
      Prices->Count(kRepeatAt + LengthSlot(match.Length - 2));
      Prices->Count(kMainAt + kFirstRecent + match.Index);
      break;
    case LzTokenKind::ShortMatch:
      tokens.push_back(LzToken::Short(match.Distance));
      std::memmove(Recent + 1, Recent, 3 * sizeof Recent[0]);
      Recent[0] = match.Distance;
      Prices->Count(kMainAt + kFirstShort + ShortSlot(match.Distance));
      break;
    default: {
      tokens.push_back(LzToken::Long(match.Length, match.Distance));
      std::memmove(Recent + 1, Recent, 3 * sizeof Recent[0]);
      Recent[0] = match.Distance;
      uint32_t slot = DistanceSlot(match.Distance);
      Prices->Count(kDistanceAt + slot);
      if (slot > kLastDirectSlot) {
        Prices->Count(kLowAt + ((match.Distance - 1 - kDistanceSlots.Base[slot]) & 0xF));
      }
      Prices->Count(kMainAt + kFirstLong + LengthSlot(match.Length - MinLongLength(match.Distance)));
      break;
    }
  }
  RepeatLength = match.Length;
}

void LzEncoder::EmitLiteral(uint32_t pos, std::vector<LzToken>& tokens) {
  uint8_t byte = Buffer[pos];
  tokens.push_back(LzToken::Literal(byte));
  Prices->Count(kMainAt + byte);
}

// Moves the start of a match back over the literals just before pos that it
// also covers: they were not searched, or their search missed this match.
// Takes those literal tokens back and returns how many.
uint32_t LzEncoder::ExtendBack(Candidate& match, uint32_t pos, uint32_t literals,
                               std::vector<LzToken>& tokens) {
  uint32_t maxLength;
  if (match.Kind == LzTokenKind::LongMatch) maxLength = MaxLongLength(match.Distance);
  else if (match.Kind == LzTokenKind::RecentMatch) maxLength = 257;
  else return 0;
  // The source must stay inside the buffer and the decoder's history.
  uint32_t room = pos > match.Distance ? pos - match.Distance : 0;
  uint64_t history = StreamPos + pos;
  const uint8_t* bytes = Buffer.data();
  uint32_t back = 0;
  while (back < literals && back < room && match.Length < maxLength &&
         history - back - 1 >= match.Distance &&
         bytes[pos - 1 - back] == bytes[pos - 1 - back - match.Distance]) {
    back++;
    match.Length++;
  }
  for (uint32_t i = 0; i < back; i++) {
    uint32_t at = kMainAt + tokens.back().Value;
    if (Prices->Counts[at] != 0) Prices->Counts[at]--;
    tokens.pop_back();
  }
  return back;
}

std::vector<uint8_t> LzEncoder::Compress(const uint8_t* data, size_t size, bool solid) {
  return Compress(data, size, solid, {});
}

std::vector<uint8_t> LzEncoder::Compress(const uint8_t* data, size_t size, bool solid,
                                         const std::vector<PlacedFilterRecord>& records) {
  return CompressTokens(data, size, solid, records, false);
}

std::vector<uint8_t> LzEncoder::CompressPiece(const uint8_t* data, size_t size, bool solid,
                                              bool otherBlockFollows) {
  return CompressTokens(data, size, solid, {}, otherBlockFollows);
}

std::vector<uint8_t> LzEncoder::LeaveTables(bool solid) {
  if (!solid) Reset();
  return Writer.LeaveTables(solid);
}

void LzEncoder::NoteHistory(const uint8_t* data, size_t size) {
  size_t consumed = 0;
  while (consumed < size) {
    if (Filled >= 2 * kWindowSize) Slide();
    size_t n = std::min<size_t>(size - consumed, 2 * kWindowSize - Filled);
    uint32_t from = Filled;
    std::memcpy(Buffer.data() + Filled, data + consumed, n);
    Filled += uint32_t(n);
    consumed += n;
    InsertRange(from, Filled);
  }
}

std::vector<uint8_t> LzEncoder::CompressTokens(const uint8_t* data, size_t size, bool solid,
                                               const std::vector<PlacedFilterRecord>& records,
                                               bool otherBlockFollows) {
  size_t nextRecord = 0;   // filters
  if (!solid) Reset();
  std::vector<LzToken> tokens;
  tokens.reserve(size / 3 + 16);
  uint64_t entryStart = StreamPos + Filled;
  uint32_t pos = Filled;
  size_t consumed = 0;
  Candidate current;
  bool haveCurrent = false;
  uint32_t literalRun = 0;   // literal tokens at the end of tokens
  uint32_t unsearched = 0;   // positions still to pass without a search

  for (;;) {
    if (pos >= 2 * kWindowSize) {
      Slide();
      pos -= kWindowSize;
    }
    if (consumed < size && Filled - pos < kLookahead) {
      size_t n = std::min<size_t>(size - consumed, kBufferCapacity - Filled);
      std::memcpy(Buffer.data() + Filled, data + consumed, n);
      Filled += uint32_t(n);
      consumed += n;
    }
    if (pos >= Filled) break;
    uint32_t available = Filled - pos;
    uint64_t offset = StreamPos + pos - entryStart;
    // filters: records go out where their stretch starts; matches stop there.
    while (nextRecord < records.size() && records[nextRecord].At <= offset) {
      const PlacedFilterRecord& r = records[nextRecord++];
      tokens.push_back(LzToken::Filter(r.Flags, r.Body));
      literalRun = 0;
    }
    if (nextRecord < records.size()) {
      available = uint32_t(std::min<uint64_t>(available, records[nextRecord].At - offset));
    }

    if (Options.ForceZeroLengthTables && offset < kLiteralPrefix) {
      Insert(pos);
      EmitLiteral(pos, tokens);
      pos++;
      if (offset + 1 == kLiteralPrefix && (pos < Filled || consumed < size)) {
        tokens.push_back(LzToken::NewTables());
        literalRun = 0;
      } else {
        literalRun++;
      }
      continue;
    }

    if (unsearched > 0) {
      unsearched--;
      Insert(pos);
      EmitLiteral(pos, tokens);
      literalRun++;
      pos++;
      continue;
    }
    if (!haveCurrent) current = FindBest(pos, available, Options.ChainDepth, 0);
    haveCurrent = false;
    if (current.Score <= 0) {
      Insert(pos);
      EmitLiteral(pos, tokens);
      literalRun++;
      if (Options.SkipRun != 0) unsearched = std::min(literalRun / Options.SkipRun, kMostUnsearched);
      pos++;
      continue;
    }
    Insert(pos);
    uint32_t at = uint32_t((StreamPos + pos) & kWindowMask);
    bool wraps = Options.ForceWindowWrap && at + current.Length > kWindowSize;
    if (Options.Lazy && !wraps && current.Length < Options.NiceLength && available > 1) {
      // Behind a good match a quick look is enough.
      uint32_t depth = current.Length >= Options.GoodLength ? Options.ChainDepth / 4 + 1 : Options.ChainDepth;
      // The fast levels only look for a longer match there.
      Candidate next = FindBest(pos + 1, available - 1, depth, Options.BucketWays != 0 ? current.Length : 0);
      if (next.Score > current.Score) {
        EmitLiteral(pos, tokens);
        literalRun++;
        pos++;
        current = next;
        haveCurrent = true;
        continue;
      }
    }
    // Positions up to pos are in the tables already.
    uint32_t inserted = pos + 1;
    if (Options.SkipRun != 0 && literalRun != 0) pos -= ExtendBack(current, pos, literalRun, tokens);
    literalRun = 0;
    Emit(current, pos, tokens);
    if (Options.InsertLimit == 0 || current.Length <= Options.InsertLimit) {
      InsertInsideMatch(inserted, pos + current.Length);
    }
    pos += current.Length;
  }
  for (; nextRecord < records.size(); nextRecord++) {   // filters
    tokens.push_back(LzToken::Filter(records[nextRecord].Flags, records[nextRecord].Body));
  }
  return Writer.WriteEntry(tokens, solid, otherBlockFollows, FindBlockStarts(tokens));
}

namespace {

// Symbol counts of a stretch of tokens, laid out like the 404 lengths, with
// the block end every block has.
void CountTokens(const LzToken* begin, const LzToken* end, uint64_t* c) {
  std::memset(c, 0, sizeof(uint64_t) * kTableLengths);
  c[kMainAt + kBlockEnd]++;
  for (const LzToken* t = begin; t != end; t++) {
    switch (t->Kind) {
      case LzTokenKind::Literal: c[kMainAt + t->Value]++; break;
      case LzTokenKind::LongMatch: {
        c[kMainAt + kFirstLong + LengthSlot(t->Length - MinLongLength(t->Distance))]++;
        uint32_t slot = DistanceSlot(t->Distance);
        c[kDistanceAt + slot]++;
        if (slot > kLastDirectSlot) {
          c[kLowAt + ((t->Distance - 1 - kDistanceSlots.Base[slot]) & 0xF)]++;
        }
        break;
      }
      case LzTokenKind::RecentMatch:
        c[kMainAt + kFirstRecent + t->Index]++;
        c[kRepeatAt + LengthSlot(t->Length - 2)]++;
        break;
      case LzTokenKind::RepeatLast: c[kMainAt + kRepeatLast]++; break;
      case LzTokenKind::ShortMatch: c[kMainAt + kFirstShort + ShortSlot(t->Distance)]++; break;
      default: break;
    }
  }
}

// Exact cost of a stretch: its data under Huffman codes made for it.
struct HuffmanCost {
  static uint64_t Data(const uint64_t* c) {
    uint8_t lengths[kTableLengths];
    TableLengths(c, lengths);
    return CodedBits(c, lengths, kTableLengths);
  }
  static uint64_t Tables(const uint64_t* c) {
    uint8_t lengths[kTableLengths];
    TableLengths(c, lengths);
    return EncodeTables(lengths, nullptr, true).Bits;
  }
};

// Quick cost of a stretch: the entropy of each table's counts, and for the
// tables a few bits per symbol in use. No code is built, which makes the
// split decision cheap enough to take often; the codes of the blocks that are
// written are still made exactly.
struct EntropyCost {
  static uint64_t Data(const uint64_t* c) {
    double bits = 0;
    for (const TableSlice& t : kTables) {
      uint64_t total = 0;
      double sum = 0;
      for (uint32_t s = t.At; s < t.At + t.Count; s++) {
        if (c[s] == 0) continue;
        total += c[s];
        sum += double(c[s]) * std::log2(double(c[s]));
      }
      if (total > 1) bits += double(total) * std::log2(double(total)) - sum;
      else bits += double(total);   // a lone symbol still takes a bit
    }
    return uint64_t(bits);
  }
  static uint64_t Tables(const uint64_t* c) {
    uint32_t used = 0;
    for (uint32_t s = 0; s < kTableLengths; s++) used += c[s] != 0;
    return 100 + 2 * uint64_t(used);
  }
};

// Where the statistics change: the tokens are taken in chunks, and a chunk
// starts a new block when coding it with its own tables (paying for them)
// costs less than coding it together with the block so far. Returns the
// indices of the tokens that open a new block; a NewTables token always
// does, without being listed.
template <class Cost>
std::vector<size_t> FindBlockStarts(const std::vector<LzToken>& tokens, size_t chunk, bool everyChunk) {
  std::vector<size_t> starts;
  uint64_t block[kTableLengths], piece[kTableLengths], merged[kTableLengths];
  uint64_t blockBits = 0;   // Cost::Data(block), kept from the last decision
  bool open = false;
  size_t i = 0;
  while (i < tokens.size()) {
    if (tokens[i].Kind == LzTokenKind::NewTables) {
      i++;
      open = false;
      continue;
    }
    size_t end = i;
    while (end < tokens.size() && end - i < chunk && tokens[end].Kind != LzTokenKind::NewTables) end++;
    CountTokens(tokens.data() + i, tokens.data() + end, piece);
    if (!open) {
      std::memcpy(block, piece, sizeof block);
      blockBits = Cost::Data(block);
      open = true;
    } else {
      for (uint32_t k = 0; k < kTableLengths; k++) merged[k] = block[k] + piece[k];
      merged[kMainAt + kBlockEnd] = 1;
      uint64_t pieceBits = Cost::Data(piece);
      uint64_t mergedBits = Cost::Data(merged);
      if (everyChunk || blockBits + pieceBits + Cost::Tables(piece) < mergedBits) {
        starts.push_back(i);
        std::memcpy(block, piece, sizeof block);
        blockBits = pieceBits;
      } else {
        std::memcpy(block, merged, sizeof block);
        blockBits = mergedBits;
      }
    }
    i = end;
  }
  return starts;
}

}  // namespace

std::vector<size_t> LzEncoder::FindBlockStarts(const std::vector<LzToken>& tokens) const {
  bool everyChunk = Options.BlockItems != 0;
  if (Options.BucketWays != 0) {
    return ::FindBlockStarts<EntropyCost>(tokens, everyChunk ? Options.BlockItems : 4096, everyChunk);
  }
  return ::FindBlockStarts<HuffmanCost>(tokens, everyChunk ? Options.BlockItems : 8192, everyChunk);
}
