#include "unpack/lz_decoder.h"

#include "platform/byte_order.h"
#include "platform/memory.h"
#include "platform/format_versions.h"

using namespace LzFormat;

namespace {

// Unread input that may remain when the buffer is compacted: above this the
// unread tail moves to the front, below it new data is appended.
const int32_t kCompactFrom = 16384;
// Slack behind the refill mark: more than one item can consume (a long match
// takes at most 64 bits, a symbol look-ahead 3 bytes).
const int32_t kItemSlack = 30;
// Slack before a table block (20 code-length codes of up to 8 bits) and
// before each of its code-length symbols (15 bits plus 7 run bits).
const int32_t kTableSlack = 25;
const int32_t kLengthSlack = 5;
// Bytes behind the window that short copies may read and put back.
const uint32_t kWindowSlack = 16;

// Entries of the main table's lookup: the code length in bits 0-3 (an entry
// of 0 sends the pattern to the search), the symbol in bits 7-15, and for a
// long match its extra length bits in bits 4-6 and its length before them in
// bits 16-31. One load tells a literal from a long match and gives the long
// match what it needs without a look at the length tables.
inline uint32_t MainEntry(uint32_t symbol, uint32_t length) {
  uint32_t entry = symbol << 7 | length;
  if (symbol >= kFirstLong) {
    uint32_t slot = symbol - kFirstLong;
    entry |= uint32_t(kLengthBits[slot]) << 4 | uint32_t(kLengthBase[slot] + 3) << 16;
  }
  return entry;
}
inline uint32_t SymbolOfEntry(uint32_t entry) { return entry >> 7 & 0x1FF; }
inline bool IsLiteralEntry(uint32_t entry) { return (entry & 0x8000) == 0; }

// A 16-byte move: every byte is read before any is written.
inline void Copy16Bytes(uint8_t* to, const uint8_t* from) {
  uint8_t t[16];
  __builtin_memcpy(t, from, 16);
  __builtin_memcpy(to, t, 16);
}

// Copies of 8 (16) bytes at a time, first to last, for a source at least 8
// (16) bytes behind or ahead of the destination: each step reads only bytes
// that are final (before the copy, or written by an earlier step) or not yet
// replaced (ahead of the copy), as a byte-by-byte copy reads them. The last
// step may overlap the one before it and rewrites the same values. Nothing
// beyond the copy's last byte changes: the window bytes ahead of it are
// still the source of matches that reach back 4 MiB.
inline void CopyChunks8(uint8_t* d, const uint8_t* s, uint32_t length) {
  for (uint32_t i = 0; i + 8 < length; i += 8) Copy8Bytes(d + i, s + i);
  Copy8Bytes(d + length - 8, s + length - 8);
}
inline void CopyChunks16(uint8_t* d, const uint8_t* s, uint32_t length) {
  for (uint32_t i = 0; i + 16 < length; i += 16) Copy16Bytes(d + i, s + i);
  Copy16Bytes(d + length - 16, s + length - 16);
}

// At most 16 bytes from a source at least 16 bytes away, without a branch
// on the length: 16 bytes are copied, and the 16 that follow the copy are
// put back as they were. Reads and writes up to 16 bytes past the window's
// end, into its slack.
inline void CopyUpTo16(uint8_t* d, const uint8_t* s, uint32_t length) {
  uint8_t after[16];
  __builtin_memcpy(after, d + length, 16);
  Copy16Bytes(d, s);
  __builtin_memcpy(d + length, after, 16);
}

// Fewer than 8 bytes from a source that does not overlap the destination:
// two steps that meet or overlap in the middle.
inline void CopyShort(uint8_t* d, const uint8_t* s, uint32_t length) {
  if (length >= 4) {
    Copy4Bytes(d, s);
    Copy4Bytes(d + length - 4, s + length - 4);
  } else if (length >= 2) {
    Copy2Bytes(d, s);
    Copy2Bytes(d + length - 2, s + length - 2);
  } else if (length == 1) {
    d[0] = s[0];
  }
}

// A source fewer than 8 bytes behind that the copy overlaps repeats a
// pattern of gap bytes. The first bytes go one by one up to a step that is a
// multiple of the pattern and at least 8; from there each byte equals the
// one a step back, so 8 bytes at a time are read from final bytes only.
void CopyRepeating(uint8_t* d, uint32_t gap, uint32_t length) {
  static const uint8_t kStep[8] = {8, 8, 8, 9, 8, 10, 12, 14};
  const uint8_t* s = d - gap;
  uint32_t step = kStep[gap];
  uint32_t i = 0;
  for (; i < length && i < step; i++) d[i] = s[i];
  for (; i + 8 <= length; i += 8) Copy8Bytes(d + i, d + i - step);
  for (; i < length; i++) d[i] = d[i - step];
}

// Copies length bytes from distance back to window position to, with the
// effect of a byte-by-byte copy: an overlapping source repeats a pattern, a
// source ahead of the destination (distance close to the window size) is
// read before it is replaced.
__attribute__((always_inline)) inline void CopyInWindow(uint8_t* window, uint32_t to,
                                                        uint32_t distance, uint32_t length) {
  uint32_t from = (to - distance) & kWindowMask;
  if (to + length <= kWindowSize && from + length <= kWindowSize) {
    uint8_t* d = window + to;
    const uint8_t* s = window + from;
    uint32_t apart = from < to ? to - from : from - to;
    if (apart >= 16) {
      if (length <= 16) CopyUpTo16(d, s, length);
      else CopyChunks16(d, s, length);
      return;
    }
    if (apart >= 8 && length >= 8) {
      CopyChunks8(d, s, length);
      return;
    }
    if (apart >= length) {
      CopyShort(d, s, length);
      return;
    }
    if (from < to) {
      CopyRepeating(d, apart, length);
      return;
    }
  }
  // Copies that wrap around the window's end, sources ahead of the
  // destination by fewer than 8 bytes, and a distance of 0 or the whole
  // window (nothing changes then).
  for (uint32_t i = 0; i < length; i++) {
    window[(to + i) & kWindowMask] = window[(from + i) & kWindowMask];
  }
}

// The two ways of decoding LZ items share one match body (DecodeMatch),
// which takes its bits, its match state and its copy from a path:
//   uint32_t ReadBits(uint32_t bits)         a field of 0 to 16 bits
//   uint32_t Decode(const HuffTable& table)  one symbol
//   void Refill()                            bits for the rest of a long match
//   Recent, RepeatDist, RepeatLen, LowPrev, LowRun
//                                            the recent distances, the last
//                                            match and the low-distance state
//   bool Copy(uint32_t length, uint32_t distance)
//       the copy, with the room check the path needs; false when decoding
//       must stop at once.

// One item at a time on the decoder's own state, each copy making room
// first. Serves every item that needs a refill or a flush, and all of them
// when CarefulOnly is set.
class CarefulPath {
 public:
  explicit CarefulPath(LzDecoder& decoder)
      : Recent(decoder.RecentDistances),
        RepeatDist(decoder.RepeatDistance),
        RepeatLen(decoder.RepeatLength),
        LowPrev(decoder.LowBitsPrev),
        LowRun(decoder.LowBitsRun),
        Decoder(decoder) {}

  uint32_t ReadBits(uint32_t bits) { return Decoder.Input.ReadBits(bits); }
  uint32_t Decode(const HuffTable& table) { return DecodeSymbol(Decoder.Input, table); }
  void Refill() {}
  bool Copy(uint32_t length, uint32_t distance) {
    if (!Decoder.MakeRoom(length)) return false;
    Decoder.CopyMatch(length, distance);
    return true;
  }

  uint32_t* const Recent;
  uint32_t& RepeatDist;
  uint32_t& RepeatLen;
  uint32_t& LowPrev;
  uint32_t& LowRun;

 private:
  LzDecoder& Decoder;
};

// A run of items between refills and flushes, on local copies of the input
// cursor, the window position and the match state (stores into the window
// may alias any member, locals they cannot).
//
// The input is a 64-bit buffer of the next bits, first bit on top, topped up
// without a branch before each item and once within a long match: an item
// takes at most 64 bits, and each half fits the 56 that a top-up leaves. The
// run stops before an item that could start past the refill mark.
//
// The window side stops before an item when fewer than 262 bytes are free up
// to FlushPos or up to the window's end (261 for a second item after a
// literal). The careful path flushes before an item with fewer than 260 free
// and before a copy that fills all that is free; with 261 free and copies of
// at most 260 neither can happen inside a run, so flushes come at the same
// points either way. Within a run the window position needs no wrap.
class FastPath {
 public:
  // The caller has checked that the cursor is at or before the refill mark,
  // so the first look reads buffered bytes.
  FastPath(LzDecoder& decoder, int32_t refillMark)
      : RepeatDist(decoder.RepeatDistance),
        RepeatLen(decoder.RepeatLength),
        LowPrev(decoder.LowBitsPrev),
        LowRun(decoder.LowBitsRun),
        In(decoder.Input.InBuffer),
        InLimit(In + refillMark),
        Window(decoder.Window),
        WinPos(decoder.WinPos),
        Decoder(decoder) {
    for (int i = 0; i < 4; i++) Recent[i] = decoder.RecentDistances[i];
    const uint8_t* first = In + decoder.Input.BytePos;
    Bits = LoadBE64(first) << decoder.Input.BitPos;
    Count = 56 - uint32_t(decoder.Input.BitPos);
    Next = first + 7;
    uint32_t flushPos = decoder.FlushPos;
    uint32_t free = flushPos == WinPos ? kWindowSize : (flushPos - WinPos) & kWindowMask;
    uint32_t toEnd = kWindowSize - WinPos;
    PosLimit = int32_t(WinPos + (free < toEnd ? free : toEnd)) - int32_t(kMaxLzLength + 2);
  }

  // Room and input for one more item, and for a second one after a literal.
  bool MayGoOn() const { return int32_t(WinPos) <= PosLimit && Next <= InLimit; }

  // Tops the buffer up to 56..63 bits. The bytes are loaded whole; those
  // already in the buffer come again in the same places, so OR keeps them.
  void Refill() {
    Bits |= LoadBE64(Next) >> Count;
    Next += (63 - Count) >> 3;
    Count |= 56;
  }
  // Two shifts, so that 0 bits give 0 without a branch.
  uint32_t ReadBits(uint32_t bits) {
    uint32_t v = uint32_t((Bits >> 1) >> (63 - bits));
    Skip(bits);
    return v;
  }
  // The next 16 bits. A top-up only appends bits behind those held, and
  // every item leaves at least 16, so a look taken before the top-up at the
  // top of the loop is exact and lets the table load start without waiting
  // for the top-up's load.
  uint32_t Peek16() const { return uint32_t(Bits >> 48); }
  uint32_t Decode(const HuffTable& table) { return DecodePeeked(table, Peek16()); }
  // The symbol that v, the next 16 bits, starts with.
  uint32_t DecodePeeked(const HuffTable& table, uint32_t v) {
    uint32_t entry = table.Quick[v >> (16 - HuffTable::kQuickBits)];
    if (entry != 0) {
      Skip(entry & 0xF);
      return entry >> 4;
    }
    v &= 0xFFFE;
    uint32_t length = table.CodeLengthOf(v);
    Skip(length);
    return table.SymbolOf(v, length);
  }

  // The lookup entry of the next 16 bits, taken without using them.
  uint32_t LookAhead(const uint32_t* lookup) const {
    return lookup[Peek16() >> (16 - HuffTable::kQuickBits)];
  }
  // The main symbol's entry (MainEntry) for v, the next 16 bits, whose
  // lookup entry (LookAhead) is entry.
  uint32_t DecodeMainLooked(uint32_t entry, const HuffTable& table, uint32_t v) {
    if (entry != 0) {
      Skip(entry & 0xF);
      return entry;
    }
    v &= 0xFFFE;
    uint32_t length = table.CodeLengthOf(v);
    Skip(length);
    return MainEntry(table.SymbolOf(v, length), length);
  }

  void PutLiteral(uint32_t symbol) { Window[WinPos++] = uint8_t(symbol); }
  bool Copy(uint32_t length, uint32_t distance) {
    CopyInWindow(Window, WinPos, distance, length);
    WinPos += length;
    return true;
  }

  // Hands the local state back to the decoder.
  void Sync() {
    uint32_t position = uint32_t(Next - In) * 8 - Count;
    Decoder.Input.BytePos = int32_t(position >> 3);
    Decoder.Input.BitPos = int32_t(position & 7);
    Decoder.WinPos = WinPos & kWindowMask;
    for (int i = 0; i < 4; i++) Decoder.RecentDistances[i] = Recent[i];
    Decoder.RepeatDistance = RepeatDist;
    Decoder.RepeatLength = RepeatLen;
    Decoder.LowBitsPrev = LowPrev;
    Decoder.LowBitsRun = LowRun;
  }

  uint32_t Recent[4];
  uint32_t RepeatDist;
  uint32_t RepeatLen;
  uint32_t LowPrev;
  uint32_t LowRun;

 private:
  void Skip(uint32_t bits) {
    Bits <<= bits;
    Count -= bits;
  }

  const uint8_t* const In;
  const uint8_t* const InLimit;   // the refill mark
  const uint8_t* Next;   // where the next top-up loads
  uint64_t Bits;
  uint32_t Count;        // bits of Bits that are the stream's next ones
  uint8_t* const Window;
  uint32_t WinPos;
  int32_t PosLimit;      // the last window position at which a run may go on
  LzDecoder& Decoder;
};
}  // namespace

LzDecoder::LzDecoder(LzInput& source, LzOutput& sink)
    : DataEnd(0),
      RefillMark(0),
      Source(source),
      Sink(sink),
      BlockMode(BlockKind::Lz),
      TablesValid(false),
      PpmEscape(2),
      RepeatDistance(0),
      RepeatLength(0),
      LowBitsPrev(0),
      LowBitsRun(0),
      Window(nullptr),
      WinPos(0),
      FlushPos(0),
      EntrySize(0),
      Delivered(0),
      CarefulOnly(false),
      MemoryRefused(false) {
  ClearMainTable();
  DistanceTable.Clear();
  LowDistanceTable.Clear();
  RepeatLengthTable.Clear();
  CodeLengthTable.Clear();
  MemFill(PrevLengths, 0, sizeof PrevLengths);
  MemFill(RecentDistances, 0, sizeof RecentDistances);
}

LzDecoder::~LzDecoder() {
  DiscardFilters();
  MemFree(Window);
}

bool LzDecoder::SetupWindow() {
  if (!Input.HasBuffer()) return false;
  if (Window == nullptr) {
    Window = static_cast<uint8_t*>(MemAlloc(kWindowSize + kWindowSlack));
    if (Window == nullptr) return false;
    // Never cleared again; zeroed once so that a damaged stream copying from
    // bytes it never wrote gives the same output on every run.
    MemFill(Window, 0, kWindowSize + kWindowSlack);
  }
  ResetState(false);
  return true;
}

void LzDecoder::ResetState(bool solid) {
  if (!solid) {
    TablesValid = false;
    MemFill(RecentDistances, 0, sizeof RecentDistances);
    RepeatDistance = 0;
    RepeatLength = 0;
    MemFill(PrevLengths, 0, sizeof PrevLengths);
    ClearMainTable();
    DistanceTable.Clear();
    LowDistanceTable.Clear();
    RepeatLengthTable.Clear();
    CodeLengthTable.Clear();
    WinPos = 0;
    FlushPos = 0;
    PpmEscape = 2;
    BlockMode = BlockKind::Lz;
    DiscardFilters();
  }
  Input.BytePos = 0;
  Input.BitPos = 0;
  DataEnd = 0;
  RefillMark = 0;
  Delivered = 0;
}

UnpackResult LzDecoder::DecodeEntry(uint8_t version, bool solid) {
  if (version != kVersionDecoded && version != kVersionDecodedNewCrypt) return UnpackResult::Finished;
  if (Window == nullptr && !SetupWindow()) return UnpackResult::OutOfMemory;
  ResetState(solid);
  MemoryRefused = false;
  if (!RefillInput()) return Outcome();
  if ((!solid || !TablesValid) && !ReadCodeTables()) return Outcome();
  for (;;) {
    ItemResult result = BlockMode == BlockKind::Ppm ? DecodePpmItems() : DecodeLzItems();
    if (result == ItemResult::StopNow) return Outcome();
    if (result == ItemResult::EndEntry) break;
    // Continue: the block kind changed; go on with the other loop.
  }
  // After a failure the rest of the window stays unwritten: the caller ends
  // the run.
  if (Outcome() == UnpackResult::Finished) FlushWindow();
  return Outcome();
}

UnpackResult LzDecoder::Outcome() {
  if (MemoryRefused) return UnpackResult::OutOfMemory;
  if (Source.Cancelled()) return UnpackResult::Cancelled;
  return UnpackResult::Finished;
}

bool LzDecoder::RefillInput() {
  if (Input.BytePos > DataEnd) return false;
  if (Input.BytePos > kCompactFrom) {
    int32_t unread = DataEnd - Input.BytePos;
    MemMove(Input.InBuffer, Input.InBuffer + Input.BytePos, size_t(unread));
    DataEnd = unread;
    Input.BytePos = 0;
  }
  // Whole 16-byte blocks keep decryption aligned.
  int32_t wanted = (BitReader::kBufferSize - DataEnd) & ~15;
  int32_t got;
  do {
    // A source may answer with less than asked (the packed stream does so
    // only where the entry's data ends, and answers 0 next time). Ask until
    // the buffer is full or the data ends: the 30 bytes of slack before the
    // next refill are only enough when everything left is in the buffer.
    got = Source.ReadPacked(Input.InBuffer + DataEnd, wanted);
    if (got > wanted) got = -1;   // a source that overran the request cannot be trusted
    if (got > 0) {
      DataEnd += got;
      wanted -= got;
    }
  } while (got > 0 && wanted > 0);
  // A damaged stream reads a little past its data: let that be zeros rather
  // than whatever an earlier entry left, so that it decodes the same way
  // every time.
  MemFill(Input.InBuffer + DataEnd, 0, BitReader::kPadding);
  RefillMark = DataEnd - kItemSlack;
  return got != -1;
}

bool LzDecoder::ReadCodeTables() {
  if (Input.BytePos > DataEnd - kTableSlack && !RefillInput()) return false;
  Input.AlignToByte();
  uint32_t head = Input.Peek16();
  if (head & 0x8000) {
    // The PPM block header starts in the byte that holds this bit.
    BlockMode = BlockKind::Ppm;
    return StartPpmBlock();
  }
  BlockMode = BlockKind::Lz;
  LowBitsPrev = 0;
  LowBitsRun = 0;
  // Without the delta bit the new lengths are absolute.
  if (!(head & 0x4000)) MemFill(PrevLengths, 0, sizeof PrevLengths);
  Input.Skip(2);

  // Lengths of the code-length code: 4 bits each; 15 escapes a 4-bit count,
  // 0 meaning a real 15 and anything else that many plus two zero lengths.
  uint8_t codeLengths[kCodeLengthSymbols];
  for (uint32_t i = 0; i < kCodeLengthSymbols;) {
    uint32_t length = Input.ReadBits(4);
    if (length != 15) {
      codeLengths[i++] = uint8_t(length);
      continue;
    }
    uint32_t zeros = Input.ReadBits(4);
    if (zeros == 0) {
      codeLengths[i++] = 15;
      continue;
    }
    for (zeros += 2; zeros > 0 && i < kCodeLengthSymbols; zeros--) codeLengths[i++] = 0;
  }
  BuildTable(codeLengths, kCodeLengthSymbols, CodeLengthTable);

  uint8_t lengths[kTableLengths];
  for (uint32_t i = 0; i < kTableLengths;) {
    if (Input.BytePos > DataEnd - kLengthSlack && !RefillInput()) return false;
    uint32_t code = DecodeSymbol(Input, CodeLengthTable);
    if (code < 16) {
      lengths[i] = uint8_t((code + PrevLengths[i]) & 0xF);
      i++;
      continue;
    }
    uint32_t count;
    if (code == 16 || code == 18) count = 3 + Input.ReadBits(3);
    else count = 11 + Input.ReadBits(7);
    // A repeat at the very first position has nothing to repeat: it
    // repeats a zero length.
    uint8_t value = code < 18 && i > 0 ? lengths[i - 1] : 0;
    for (; count > 0 && i < kTableLengths; count--) lengths[i++] = value;
  }
  TablesValid = true;
  if (Input.BytePos > DataEnd) return false;

  BuildMainTable(lengths);
  BuildTable(lengths + kMainSymbols, kDistanceSymbols, DistanceTable);
  BuildTable(lengths + kMainSymbols + kDistanceSymbols, kLowDistanceSymbols, LowDistanceTable);
  BuildTable(lengths + kMainSymbols + kDistanceSymbols + kLowDistanceSymbols,
             kRepeatLengthSymbols, RepeatLengthTable);
  MemCopy(PrevLengths, lengths, sizeof PrevLengths);
  return true;
}

void LzDecoder::ClearMainTable() {
  MainTable.Clear();
  MemFill(MainLookup, 0, sizeof MainLookup);
}

void LzDecoder::BuildMainTable(const uint8_t* lengths) {
  BuildCodes(lengths, kMainSymbols, MainTable);
  FillLookup(MainTable, MainLookup, MainEntry);
}

uint32_t LzDecoder::DecodeMainSymbol() {
  uint32_t v = Input.Peek16() & 0xFFFE;
  uint32_t entry = MainLookup[v >> (16 - HuffTable::kQuickBits)];
  if (entry != 0) {
    Input.Skip(entry & 0xF);
    return SymbolOfEntry(entry);
  }
  return MainTable.DecodeSlow(Input, v);
}

bool LzDecoder::HandleBlockEnd() {
  uint32_t bits = Input.Peek16();
  if (bits & 0x8000) {
    Input.Skip(1);
    TablesValid = false;
    return ReadCodeTables();
  }
  Input.Skip(2);
  TablesValid = !(bits & 0x4000);
  return false;
}

// Checked before every item: input for one more item, and room in the
// window for the longest copy an LZ symbol makes.
inline LzDecoder::ItemResult LzDecoder::BeginItem() {
  if (Input.BytePos > RefillMark && !RefillInput()) return ItemResult::EndEntry;
  if (FlushPos != WinPos && ((FlushPos - WinPos) & kWindowMask) < kMaxLzLength) {
    FlushWindow();
    // An entry that has produced all its bytes stops here, without the
    // final flush: what remains in the window belongs to no entry.
    if (Delivered > EntrySize) return ItemResult::StopNow;
  }
  return ItemResult::Continue;
}

bool LzDecoder::MakeRoom(uint32_t length) {
  // FlushPos == WinPos means nothing is waiting. Otherwise a copy that
  // reaches FlushPos would overwrite bytes not yet written out, and one that
  // ends exactly on it would make the whole window look empty at the next
  // flush. The check before each item leaves 260 bytes, which an LZ match
  // of 260 bytes exactly fills and a PPM copy of up to 287 bytes overruns.
  if (FlushPos == WinPos || ((FlushPos - WinPos) & kWindowMask) > length) return true;
  FlushWindow();
  return Delivered <= EntrySize;
}

inline void LzDecoder::PushDistance(uint32_t* recent, uint32_t distance) {
  recent[3] = recent[2];
  recent[2] = recent[1];
  recent[1] = recent[0];
  recent[0] = distance;
}

LzDecoder::ItemResult LzDecoder::DecodeLzItems() {
  while (BlockMode == BlockKind::Lz) {
    if (!CarefulOnly) {
      ItemResult run = DecodeLzRun();
      if (run != ItemResult::Continue) return run;
      if (BlockMode != BlockKind::Lz) break;
    }

    // An item that needs a refill or a flush first, one step at a time.
    ItemResult begin = BeginItem();
    if (begin != ItemResult::Continue) return begin;

    uint32_t symbol = DecodeMainSymbol();
    if (symbol < 256) {
      if (!MakeRoom(1)) return ItemResult::StopNow;
      Window[WinPos] = uint8_t(symbol);
      WinPos = (WinPos + 1) & kWindowMask;
      continue;
    }
    if (symbol < kRepeatLast) {
      ItemResult result = DecodeLzCommand(symbol);
      if (result != ItemResult::Continue) return result;
      continue;
    }
    CarefulPath careful(*this);
    if (!DecodeMatch(symbol, careful)) return ItemResult::StopNow;
  }
  return ItemResult::Continue;
}

// Literals and matches as long as neither a refill nor a flush is due
// before the next item. Each item is decoded exactly as the careful path
// would; the run ends before an item that needs a refill or a flush, after
// a match that needed a flush, and at a command symbol, which the careful
// path's own routine handles.
LzDecoder::ItemResult LzDecoder::DecodeLzRun() {
  const int32_t refillMark = RefillMark;
  if (Input.BytePos > refillMark) return ItemResult::Continue;
  FastPath fast(*this, refillMark);
  // Each item's lookup is taken where the bits are known, ahead of the
  // branches between there and its use: a mispredicted branch then does not
  // throw the lookup away, and the next item need not wait for it again.
  uint32_t looked = fast.LookAhead(MainLookup);
  while (fast.MayGoOn()) {
    uint32_t ahead = fast.Peek16();
    fast.Refill();
    uint32_t entry = fast.DecodeMainLooked(looked, MainTable, ahead);
    uint32_t second = fast.LookAhead(MainLookup);   // of use after a literal only
    if (IsLiteralEntry(entry)) {
      // A second item on the same top-up, which holds enough bits for two
      // symbols; MayGoOn left room for it.
      fast.PutLiteral(SymbolOfEntry(entry));
      entry = fast.DecodeMainLooked(second, MainTable, fast.Peek16());
      if (IsLiteralEntry(entry)) {
        fast.PutLiteral(SymbolOfEntry(entry));
        looked = fast.LookAhead(MainLookup);
        continue;
      }
      fast.Refill();
    }
    // One copy for both kinds of match: a second one would double the loop.
    uint32_t symbol = SymbolOfEntry(entry);
    uint32_t length, distance;
    if (symbol >= kFirstLong) {
      length = (entry >> 16) + fast.ReadBits(entry >> 4 & 7);
      distance = ReadLongMatchDistance(fast, &length);
    } else if (symbol < kRepeatLast) {
      fast.Sync();
      return DecodeLzCommand(symbol);
    } else if (!ReadNearMatch(symbol, fast, &length, &distance)) {
      looked = fast.LookAhead(MainLookup);
      continue;
    }
    fast.RepeatDist = distance;
    fast.RepeatLen = length;
    // Before the copy and its branches.
    looked = fast.LookAhead(MainLookup);
    fast.Copy(length, distance);
  }
  fast.Sync();
  return ItemResult::Continue;
}

// The match of symbols 258..298, for either path: its length and distance,
// the recent distances, and the copy.
template <class Path>
__attribute__((always_inline)) inline bool LzDecoder::DecodeMatch(uint32_t symbol, Path& path) {
  uint32_t length, distance;
  if (symbol >= kFirstLong) {
    uint32_t slot = symbol - kFirstLong;
    length = kLengthBase[slot] + 3 + path.ReadBits(kLengthBits[slot]);
    distance = ReadLongMatchDistance(path, &length);
  } else if (!ReadNearMatch(symbol, path, &length, &distance)) {
    return true;
  }
  path.RepeatDist = distance;
  path.RepeatLen = length;
  return path.Copy(length, distance);
}

template <class Path>
__attribute__((always_inline)) inline bool LzDecoder::ReadNearMatch(uint32_t symbol, Path& path,
                                                                    uint32_t* length,
                                                                    uint32_t* distance) {
  if (symbol == kRepeatLast) {
    // The last match again; nothing before the first one.
    if (path.RepeatLen == 0) return false;
    *length = path.RepeatLen;
    *distance = path.RepeatDist;
  } else if (symbol < kFirstShort) {
    // A recent distance moves to the front; its length has its own table.
    uint32_t index = symbol - kFirstRecent;
    // Selections rather than a loop or an indexed load: the index is as
    // good as random, and constant indices let the fast path keep the
    // four distances (and everything beside them) in registers.
    uint32_t* recent = path.Recent;
    uint32_t r0 = recent[0], r1 = recent[1], r2 = recent[2], r3 = recent[3];
    uint32_t d = index == 0 ? r0 : index == 1 ? r1 : index == 2 ? r2 : r3;
    recent[3] = index >= 3 ? r2 : r3;
    recent[2] = index >= 2 ? r1 : r2;
    recent[1] = index >= 1 ? r0 : r1;
    recent[0] = d;
    uint32_t slot = path.Decode(RepeatLengthTable);
    *length = kLengthBase[slot] + 2 + path.ReadBits(kLengthBits[slot]);
    *distance = d;
  } else {
    uint32_t slot = symbol - kFirstShort;
    uint32_t d = kShortBase[slot] + 1 + path.ReadBits(kShortBits[slot]);
    *length = 2;
    *distance = d;
    PushDistance(path.Recent, d);
  }
  return true;
}

template <class Path>
__attribute__((always_inline)) inline uint32_t LzDecoder::ReadLongMatchDistance(Path& path,
                                                                                uint32_t* length) {
  uint32_t distanceSlot = path.Decode(DistanceTable);
  // Up to here at most 35 bits; from here at most 29, and at least 16 stay
  // for the look ahead at the next item.
  path.Refill();
  uint32_t distance = kDistanceSlots.Base[distanceSlot] + 1;
  uint32_t bits = kDistanceSlots.Bits[distanceSlot];
  if (distanceSlot > kLastDirectSlot) {
    // The bits above the low four come directly; the low four come from
    // their own table, or repeat the previous ones during a run.
    distance += path.ReadBits(bits - 4) << 4;
    if (path.LowRun > 0) {
      path.LowRun--;
      distance += path.LowPrev;
    } else {
      uint32_t low = path.Decode(LowDistanceTable);
      if (low == kLowDistanceRun) {
        path.LowRun = kLowDistanceRunLength - 1;
        distance += path.LowPrev;
      } else {
        distance += low;
        path.LowPrev = low;
      }
    }
  } else {
    distance += path.ReadBits(bits);
  }
  *length += uint32_t(distance >= kLongerFrom) + uint32_t(distance >= kLongestFrom);
  PushDistance(path.Recent, distance);
  return distance;
}

// Block end and filter records, out of the literal and match path.
LzDecoder::ItemResult LzDecoder::DecodeLzCommand(uint32_t symbol) {
  if (symbol == kBlockEnd) return HandleBlockEnd() ? ItemResult::Continue : ItemResult::EndEntry;
  return ReadFilterRecord(false) ? ItemResult::Continue : ItemResult::EndEntry;
}

LzDecoder::ItemResult LzDecoder::DecodePpmItems() {
  while (BlockMode == BlockKind::Ppm) {
    ItemResult begin = BeginItem();
    if (begin != ItemResult::Continue) return begin;

    int32_t c = PpmNextByte();
    if (c == -1) {
      // The model failed: back to LZ with a minimal model, and the entry ends.
      PpmResetToMinimal();
      BlockMode = BlockKind::Lz;
      return ItemResult::EndEntry;
    }
    if (uint32_t(c) == PpmEscape) {
      int32_t command = PpmNextByte();
      if (command == 0) {
        if (!ReadCodeTables()) return ItemResult::EndEntry;
        continue;
      }
      if (command == 2 || command == -1) return ItemResult::EndEntry;
      if (command == 3) {
        if (!ReadFilterRecord(true)) return ItemResult::EndEntry;
        continue;
      }
      if (command == 4) {
        int32_t b[4];
        for (int32_t& byte : b) {
          byte = PpmNextByte();
          if (byte == -1) return ItemResult::EndEntry;
        }
        uint32_t distance = (uint32_t(b[0]) << 16 | uint32_t(b[1]) << 8 | uint32_t(b[2])) + 2;
        uint32_t length = uint32_t(b[3]) + 32;
        if (!MakeRoom(length)) return ItemResult::StopNow;
        CopyMatch(length, distance);
        continue;
      }
      if (command == 5) {
        int32_t run = PpmNextByte();
        if (run == -1) return ItemResult::EndEntry;
        if (!MakeRoom(uint32_t(run) + 4)) return ItemResult::StopNow;
        CopyMatch(uint32_t(run) + 4, 1);
        continue;
      }
      // Any other command byte: the escape byte itself is a literal.
    }
    if (!MakeRoom(1)) return ItemResult::StopNow;
    Window[WinPos] = uint8_t(c);
    WinPos = (WinPos + 1) & kWindowMask;
  }
  return ItemResult::Continue;
}

void LzDecoder::CopyMatch(uint32_t length, uint32_t distance) {
  CopyInWindow(Window, WinPos, distance, length);
  WinPos = (WinPos + length) & kWindowMask;
}

void LzDecoder::FlushWindow() {
  uint32_t position = FlushPos;
  if (!RunPendingFilters(&position)) return;
  FlushRange(position, WinPos);
  FlushPos = WinPos;
}

void LzDecoder::FlushRange(uint32_t from, uint32_t to) {
  if (to < from) {
    DeliverBytes(Window + from, kWindowSize - from);
    DeliverBytes(Window, to);
  } else {
    DeliverBytes(Window + from, to - from);
  }
}

void LzDecoder::DeliverBytes(const uint8_t* data, uint32_t size) {
  if (size == 0) return;
  if (Delivered < EntrySize) {
    int64_t room = EntrySize - Delivered;
    Sink.WriteUnpacked(data, room < int64_t(size) ? uint32_t(room) : size);
  }
  Delivered += size;
}

uint32_t LzDecoder::ReadRecordByte(bool fromPpm, bool* failed) {
  if (!fromPpm) return Input.ReadBits(8);
  int32_t c = PpmNextByte();
  if (c == -1) *failed = true;
  return uint32_t(c) & 0xFF;
}

bool LzDecoder::ReadFilterRecord(bool fromPpm) {
  bool failed = false;
  uint32_t flags = ReadRecordByte(fromPpm, &failed);
  uint32_t size = (flags & 7) + 1;
  if (size == 7) {
    size = ReadRecordByte(fromPpm, &failed) + 7;
  } else if (size == 8) {
    size = ReadRecordByte(fromPpm, &failed) << 8;
    size |= ReadRecordByte(fromPpm, &failed);
  }
  if (failed) return false;
  RecordBody.Resize(size);
  for (uint32_t i = 0; i < size; i++) {
    // Running out of data is tolerated only for the record's last byte.
    if (!fromPpm && Input.BytePos >= DataEnd - 1 && !RefillInput() && i + 1 < size) return false;
    RecordBody[i] = uint8_t(ReadRecordByte(fromPpm, &failed));
    if (failed) return false;
  }
  return AddFilter(flags, RecordBody.Begin(), size);
}

// PPM blocks are decoded by the PPM model, which pulls its bytes from here.
// Past the end of the buffer (damaged data that outruns the input) it reads
// zeros, so the model fails by its own checks instead of reading outside.
uint32_t LzDecoder::ReadPpmByte() {
  if (Input.BytePos > RefillMark) RefillInput();
  if (Input.BytePos >= BitReader::kBufferSize) return 0;
  return Input.InBuffer[Input.BytePos++];
}

bool LzDecoder::StartPpmBlock() {
  if (Ppm.StartBlock(*this, PpmEscape)) return true;
  if (Ppm.MemoryRefused()) MemoryRefused = true;
  return false;
}

int32_t LzDecoder::PpmNextByte() { return Ppm.NextByte(); }

void LzDecoder::PpmResetToMinimal() {
  if (!Ppm.ResetToMinimal()) MemoryRefused = true;
}

// Filter records and runs (unpack/filter_queue.h).

namespace {

// The window's output side as the filter queue sees it.
class LzFilterOutput : public FilterOutput {
 public:
  explicit LzFilterOutput(LzDecoder& decoder) : Decoder(decoder) {}
  void FlushRange(uint32_t from, uint32_t to) override { Decoder.FlushRange(from, to); }
  // A result goes out like window bytes, never beyond the entry's size: a
  // program's result length is its own choice, and must not make an output
  // file longer than its header says.
  void DeliverResult(const uint8_t* data, uint32_t size) override { Decoder.DeliverBytes(data, size); }
  int64_t DeliveredSoFar() const override { return Decoder.Delivered; }

 private:
  LzDecoder& Decoder;
};

}  // namespace

bool LzDecoder::AddFilter(uint32_t flags, const uint8_t* body, uint32_t size) {
  if (Filters.AddFilter(flags, body, size, WinPos, FlushPos)) return true;
  if (Filters.MemoryRefused()) MemoryRefused = true;
  return false;
}

void LzDecoder::DiscardFilters() { Filters.DiscardAll(); }

bool LzDecoder::RunPendingFilters(uint32_t* position) {
  LzFilterOutput output(*this);
  if (Filters.RunPending(Window, WinPos, position, output)) return true;
  FlushPos = *position;
  return false;
}
