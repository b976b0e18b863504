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

// The copies that CopyInWindow leaves out of its fast path: short distances
// that repeat a pattern, sources ahead of the destination, and copies that
// wrap around the window's end.
void CopyPattern(uint8_t* window, uint32_t to, uint32_t from, uint32_t length) {
  if (to + length > kWindowSize || from + length > kWindowSize) {
    for (uint32_t i = 0; i < length; i++) {
      window[(to + i) & kWindowMask] = window[(from + i) & kWindowMask];
    }
    return;
  }
  uint8_t* d = window + to;
  const uint8_t* s = window + from;
  if (from + 1 == to) {
    MemFill(d, *s, length);
    return;
  }
  // A source ahead of the destination (distance close to the window size)
  // is read before it is replaced, exactly as byte by byte.
  for (uint32_t i = 0; i < length; i++) d[i] = s[i];
}

// Copies length bytes from distance back to window position to, with the
// effect of a byte-by-byte copy: an overlapping source repeats a pattern.
__attribute__((always_inline)) inline void CopyInWindow(uint8_t* window, uint32_t to,
                                                        uint32_t distance, uint32_t length) {
  uint32_t from = (to - distance) & kWindowMask;
  if (from < to && to + length <= kWindowSize) {
    uint8_t* d = window + to;
    const uint8_t* s = window + from;
    uint32_t gap = to - from;
    if (gap >= 8 && length >= 8) {
      // Each 8-byte step reads only bytes that are final: those before the
      // copy or written by an earlier step. The last step may overlap the
      // one before it and rewrites the same values.
      for (uint32_t i = 0; i + 8 < length; i += 8) Copy8Bytes(d + i, s + i);
      Copy8Bytes(d + length - 8, s + length - 8);
      return;
    }
    if (gap >= length && length >= 2) {
      // Source and destination do not overlap: two steps that meet or
      // overlap in the middle.
      if (length >= 4) {
        Copy4Bytes(d, s);
        Copy4Bytes(d + length - 4, s + length - 4);
      } else {
        Copy2Bytes(d, s);
        Copy2Bytes(d + length - 2, s + length - 2);
      }
      return;
    }
  }
  CopyPattern(window, to, from, length);
}

// The two ways of decoding LZ items share one match body (DecodeMatch),
// which takes its bits, its low-distance state and its copy from a path:
//   uint32_t ReadBits(uint32_t bits)         a field of 1 to 16 bits
//   uint32_t Decode(const HuffTable& table)  one symbol
//   LowPrev, LowRun                          the low-distance bits and run
//   bool Copy(uint32_t length, uint32_t distance)
//       the copy, with the room check the path needs; false when decoding
//       must stop at once.

// One item at a time on the decoder's own state, each copy making room
// first. Serves every item that needs a refill or a flush, and all of them
// when CarefulOnly is set.
class CarefulPath {
 public:
  explicit CarefulPath(LzDecoder& decoder)
      : LowPrev(decoder.LowBitsPrev), LowRun(decoder.LowBitsRun), Decoder(decoder) {}

  uint32_t ReadBits(uint32_t bits) { return Decoder.Input.ReadBits(bits); }
  uint32_t Decode(const HuffTable& table) { return DecodeSymbol(Decoder.Input, table); }
  bool Copy(uint32_t length, uint32_t distance) {
    if (!Decoder.MakeRoom(length)) return false;
    Decoder.CopyMatch(length, distance);
    return true;
  }

  uint32_t& LowPrev;
  uint32_t& LowRun;

 private:
  LzDecoder& Decoder;
};

// A run of items between refills and flushes, on local copies of the cursor,
// the window position and the low-distance state (stores into the window
// may alias any member, locals they cannot). Budget counts the bytes that
// may be written before the check made before every item (fewer than 260
// bytes free up to FlushPos) would flush; FlushPos stays put during a run,
// so the free space only shrinks by what is written. The input needs no
// check: the run stops before an item that starts past the refill mark.
class FastPath {
 public:
  explicit FastPath(LzDecoder& decoder)
      : LowPrev(decoder.LowBitsPrev),
        LowRun(decoder.LowBitsRun),
        In(decoder.Input.InBuffer),
        BytePos(decoder.Input.BytePos),
        BitPos(uint32_t(decoder.Input.BitPos)),
        Window(decoder.Window),
        WinPos(decoder.WinPos),
        Decoder(decoder) {
    uint32_t flushPos = decoder.FlushPos;
    uint32_t free = flushPos == WinPos ? kWindowSize : (flushPos - WinPos) & kWindowMask;
    Budget = int32_t(free) - int32_t(kMaxLzLength);
  }

  // Room and input for one more item.
  bool MayGoOn(int32_t refillMark) const { return Budget >= 0 && BytePos <= refillMark; }

  uint32_t ReadBits(uint32_t bits) {
    uint32_t v = PeekBits32() >> (32 - bits);
    Skip(bits);
    return v;
  }
  uint32_t Decode(const HuffTable& table) {
    uint32_t v = PeekBits32() >> 16;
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

  void PutLiteral(uint32_t symbol) {
    Window[WinPos] = uint8_t(symbol);
    WinPos = (WinPos + 1) & kWindowMask;
    Budget--;
  }
  bool Copy(uint32_t length, uint32_t distance) {
    if (int32_t(length) >= Budget + int32_t(kMaxLzLength)) {
      // Exactly the 260 bytes that are free: flush first, the careful way,
      // and end the run.
      Sync();
      if (!Decoder.MakeRoom(length)) return false;
      Decoder.CopyMatch(length, distance);
      WinPos = Decoder.WinPos;
      Budget = -1;
      return true;
    }
    CopyInWindow(Window, WinPos, distance, length);
    WinPos = (WinPos + length) & kWindowMask;
    Budget -= int32_t(length);
    return true;
  }

  // Hands the local state back to the decoder.
  void Sync() {
    Decoder.Input.BytePos = BytePos;
    Decoder.Input.BitPos = int32_t(BitPos);
    Decoder.WinPos = WinPos;
    Decoder.LowBitsPrev = LowPrev;
    Decoder.LowBitsRun = LowRun;
  }

  uint32_t LowPrev;
  uint32_t LowRun;

 private:
  // The next 32 bits, first bit on top (the lowest BitPos bits are zero).
  // Reads 4 bytes, which the input padding allows.
  uint32_t PeekBits32() const { return LoadBE32(In + BytePos) << BitPos; }
  void Skip(uint32_t bits) {
    bits += BitPos;
    BytePos += int32_t(bits >> 3);
    BitPos = bits & 7;
  }

  const uint8_t* const In;
  int32_t BytePos;
  uint32_t BitPos;
  uint8_t* const Window;
  uint32_t WinPos;
  int32_t Budget;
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
  MainTable.Clear();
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
    Window = static_cast<uint8_t*>(MemAlloc(kWindowSize));
    if (Window == nullptr) return false;
    // Never cleared again; zeroed once so that a damaged stream copying from
    // bytes it never wrote gives the same output on every run.
    MemFill(Window, 0, kWindowSize);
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
    MainTable.Clear();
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

  BuildTable(lengths, kMainSymbols, MainTable);
  BuildTable(lengths + kMainSymbols, kDistanceSymbols, DistanceTable);
  BuildTable(lengths + kMainSymbols + kDistanceSymbols, kLowDistanceSymbols, LowDistanceTable);
  BuildTable(lengths + kMainSymbols + kDistanceSymbols + kLowDistanceSymbols,
             kRepeatLengthSymbols, RepeatLengthTable);
  MemCopy(PrevLengths, lengths, sizeof PrevLengths);
  return true;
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

inline void LzDecoder::PushDistance(uint32_t distance) {
  RecentDistances[3] = RecentDistances[2];
  RecentDistances[2] = RecentDistances[1];
  RecentDistances[1] = RecentDistances[0];
  RecentDistances[0] = distance;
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

    uint32_t symbol = DecodeSymbol(Input, MainTable);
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
  FastPath fast(*this);
  while (fast.MayGoOn(refillMark)) {
    uint32_t symbol = fast.Decode(MainTable);
    if (symbol < 256) {
      fast.PutLiteral(symbol);
      continue;
    }
    if (symbol < kRepeatLast) {
      fast.Sync();
      return DecodeLzCommand(symbol);
    }
    if (!DecodeMatch(symbol, fast)) return ItemResult::StopNow;
  }
  fast.Sync();
  return ItemResult::Continue;
}

// The match of symbols 258..298, for either path: its length and distance,
// the recent distances, and the copy.
template <class Path>
__attribute__((always_inline)) inline bool LzDecoder::DecodeMatch(uint32_t symbol, Path& path) {
  uint32_t length, distance;
  if (symbol < kFirstLong) {
    if (symbol == kRepeatLast) {
      // The last match again; nothing before the first one.
      if (RepeatLength == 0) return true;
      length = RepeatLength;
      distance = RepeatDistance;
    } else if (symbol < kFirstShort) {
      // A recent distance moves to the front; its length has its own table.
      uint32_t index = symbol - kFirstRecent;
      distance = RecentDistances[index];
      for (; index > 0; index--) RecentDistances[index] = RecentDistances[index - 1];
      RecentDistances[0] = distance;
      uint32_t slot = path.Decode(RepeatLengthTable);
      length = kLengthBase[slot] + 2;
      if (kLengthBits[slot] != 0) length += path.ReadBits(kLengthBits[slot]);
    } else {
      uint32_t slot = symbol - kFirstShort;
      distance = kShortBase[slot] + 1 + path.ReadBits(kShortBits[slot]);
      length = 2;
      PushDistance(distance);
    }
  } else {
    uint32_t slot = symbol - kFirstLong;
    length = kLengthBase[slot] + 3;
    if (kLengthBits[slot] != 0) length += path.ReadBits(kLengthBits[slot]);

    uint32_t distanceSlot = path.Decode(DistanceTable);
    distance = kDistanceSlots.Base[distanceSlot] + 1;
    uint32_t bits = kDistanceSlots.Bits[distanceSlot];
    if (distanceSlot > kLastDirectSlot) {
      // The bits above the low four come directly; the low four come from
      // their own table, or repeat the previous ones during a run.
      if (bits > 4) distance += path.ReadBits(bits - 4) << 4;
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
    } else if (bits != 0) {
      distance += path.ReadBits(bits);
    }
    if (distance >= kLongerFrom) {
      length++;
      if (distance >= kLongestFrom) length++;
    }
    PushDistance(distance);
  }
  RepeatDistance = distance;
  RepeatLength = length;
  return path.Copy(length, distance);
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
