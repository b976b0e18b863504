// LZ compression for compression version 2.9: the stream that the module's
// LzDecoder reads.
//
// LzEncoder turns an entry's bytes into packed data: a hash-chain match
// finder with lazy evaluation over the 4 MiB window, the four recent
// distances, the last-match repeat and the short-match codes, and Huffman
// tables built from each block's statistics, sent as deltas when that is
// smaller and renewed when the statistics change. Its state carries from
// entry to entry exactly as the decoder's does, so a solid archive is a
// sequence of Compress calls with solid = true.
//
// LzStreamWriter is the lower half: it writes a given list of tokens (the
// decisions of the match finder) with tables made from their statistics.
// Tests use it directly to build streams that no data would produce.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include "tools/zorpack/placed_filter_record.h"

// Storage for the match finder's large tables: aligned to 2 MiB and, where
// the system offers it, backed by large pages. The finder reads these tables
// at random; with small pages nearly every read also misses the address
// translation cache.
template <class T>
struct LargePageAllocator {
  typedef T value_type;
  LargePageAllocator() = default;
  template <class U>
  LargePageAllocator(const LargePageAllocator<U>&) {}
  T* allocate(size_t n);
  void deallocate(T* p, size_t) { std::free(p); }
  bool operator==(const LargePageAllocator&) const { return true; }
  bool operator!=(const LargePageAllocator&) const { return false; }
};
void* AllocateLargePages(size_t bytes);
template <class T>
T* LargePageAllocator<T>::allocate(size_t n) {
  return static_cast<T*>(AllocateLargePages(n * sizeof(T)));
}

struct LzEncoderOptions {
  // Compression levels 1 (fastest) to 5 (densest); kDefaultLevel is what
  // zorpack uses unless told otherwise. Levels 1 to 3 search buckets of
  // recent positions, 4 and 5 walk hash chains; 4 is what a default-built
  // LzEncoderOptions does.
  static constexpr int kMinLevel = 1;
  static constexpr int kMaxLevel = 5;
  static constexpr int kDefaultLevel = 3;
  static LzEncoderOptions ForLevel(int level);

  // Effort: match candidates looked at per position, and the length at which
  // the search stops early.
  uint32_t ChainDepth = 24;
  // Non-zero: instead of chains, each hash keeps its latest this many
  // positions side by side (ChainDepth then caps how many of them, newest
  // first, are compared). 4, 8 or 16. The candidates come
  // from one memory block and are compared without waiting on each other,
  // which is much faster than walking a chain through a 4 MiB window.
  uint32_t BucketWays = 0;
  uint32_t NiceLength = 128;
  // Look one position ahead before taking a match.
  bool Lazy = true;
  // Chain depth of that look when the match in hand is already this long
  // (the full depth below it).
  uint32_t GoodLength = 32;
  // Positions inside a match longer than this are not entered into the
  // match finder's tables (0: all are), which saves time on long repeats.
  uint32_t InsertLimit = 0;
  // Non-zero: in a run of literals, positions are searched with a step that
  // grows by one for each this many literals of the run, and a match found
  // is extended back over the literals before it (0: every position is
  // searched, nothing is extended). Runs of literals are mostly data that
  // matches nothing, where each search is wasted.
  uint32_t SkipRun = 0;
  // Positions inside a match are entered into the match finder's tables
  // only every this many (1: all), except the last few. A later match
  // that starts at one left out is found one or more bytes on and extended
  // back (with SkipRun).
  uint32_t InsertStep = 1;

  // Test-forcing modes. Each makes a rare form of the stream appear wherever
  // the data allow it, so that real streams reach the decoder's rare paths;
  // LzEncoderStats tells whether it did.

  // Take a match at any of the four recent distances (symbols 259..262) in
  // preference to a longer match elsewhere.
  bool ForceRecentDistances = false;
  // Cut a match at the last distance to the last length so that it becomes
  // symbol 258.
  bool ForceRepeatLast = false;
  // Among matches of equal length take the farthest (distances up to 4 MiB)
  // rather than the nearest.
  bool PreferFarMatches = false;
  // Make a match straddle the window's end wherever the stream crosses it.
  bool ForceWindowWrap = false;
  // Start every entry with a block of literals only: its distance,
  // low-distance and repeat-length tables are all zero lengths.
  bool ForceZeroLengthTables = false;

  enum class TableForm { Smallest, Absolute, Delta };
  TableForm Tables = TableForm::Smallest;
  // Code-length runs (16..19): off writes every length on its own.
  bool LengthRuns = true;
  // Low-distance run code (16) whenever the next 16 low values repeat.
  bool LowDistanceRuns = true;
  // Items per table block; 0: new tables where the statistics change.
  uint32_t BlockItems = 0;
  // Whether a solid entry goes on with the tables of the previous one: when
  // that costs fewer bits than new tables, never, or always (every table
  // then gives each symbol of its alphabet a code, so that it can serve any
  // later entry).
  enum class KeepTables { WhenCheaper, Never, Always };
  KeepTables Keep = KeepTables::WhenCheaper;
  // End every entry with "tables needed", so the next solid entry begins
  // with a table block instead of a block-end command.
  bool EndWithNewTables = false;
};

// What the written streams contain, summed over every call.
struct LzEncoderStats {
  uint64_t MainSymbols[299] = {};
  uint64_t LowDistanceSymbols[17] = {};
  uint64_t CodeLengthSymbols[20] = {};
  uint64_t TableBlocks = 0;           // table blocks written
  uint64_t DeltaTableBlocks = 0;      // of which as deltas
  uint64_t ZeroLengthTables = 0;      // tables (of four per block) with no code at all
  uint64_t EntriesKeepingTables = 0;  // solid entries that began with the previous tables
  uint64_t MatchesWrappingDestination = 0;   // copies that run across the window's end
  uint64_t MatchesWrappingSource = 0;        // copies whose source does
  uint32_t LongestDistance = 0;
};

enum class LzTokenKind : uint8_t {
  Literal,       // Value: the byte
  LongMatch,     // Length (3..260, at least 4 from distance 0x2000, 5 from 0x40000), Distance
  RecentMatch,   // Index 0..3, Length 2..257
  RepeatLast,    // symbol 258
  ShortMatch,    // Distance 1..256, length 2
  NewTables,     // block end, then a new table block
  FilterRecord,  // symbol 257: Value = flags byte, Length = body size (zero bytes) when
                 // the flags' low 3 bits are 6 or 7; otherwise those bits plus 1
                 // (filters: with Body, its bytes instead of zeros)
};

struct LzToken {
  LzTokenKind Kind;
  uint8_t Index;
  uint32_t Value;
  uint32_t Length;
  uint32_t Distance;
  const std::vector<uint8_t>* Body = nullptr;   // filters: a FilterRecord's body bytes

  static LzToken Literal(uint8_t byte) { return {LzTokenKind::Literal, 0, byte, 1, 0}; }
  static LzToken Long(uint32_t length, uint32_t distance) {
    return {LzTokenKind::LongMatch, 0, 0, length, distance};
  }
  static LzToken Recent(uint32_t index, uint32_t length) {
    return {LzTokenKind::RecentMatch, uint8_t(index), 0, length, 0};
  }
  static LzToken RepeatLast() { return {LzTokenKind::RepeatLast, 0, 0, 0, 0}; }
  static LzToken Short(uint32_t distance) { return {LzTokenKind::ShortMatch, 0, 0, 2, distance}; }
  static LzToken NewTables() { return {LzTokenKind::NewTables, 0, 0, 0, 0}; }
  static LzToken Filter(uint8_t flags, uint32_t bodySize) {
    return {LzTokenKind::FilterRecord, 0, flags, bodySize, 0};
  }
  // filters: a record with its body (flags as filter_encode.h makes them).
  static LzToken Filter(uint8_t flags, const std::vector<uint8_t>* body) {
    return {LzTokenKind::FilterRecord, 0, flags, uint32_t(body->size()), 0, body};
  }
};


class LzStreamWriter {
 public:
  explicit LzStreamWriter(const LzEncoderOptions& options = LzEncoderOptions());

  // One entry's packed data from its tokens: blocks split at NewTables
  // tokens, each ending with symbol 256. solid = false starts afresh, as the
  // decoder does for a non-solid entry; solid = true continues with the
  // tables and low-distance state of the previous entry where that pays.
  std::vector<uint8_t> WriteEntry(const std::vector<LzToken>& tokens, bool solid);
  // Mixed entries: otherBlockFollows ends the last block with symbol 256 and
  // the "new tables" bit instead of the entry end, padded to a byte, so that
  // a block of another kind (PPM) starts on the next byte; the decoder then
  // holds no valid tables, and the next LZ piece (solid = true) starts with
  // a table block.
  std::vector<uint8_t> WriteEntry(const std::vector<LzToken>& tokens, bool solid,
                                  bool otherBlockFollows);
  // The same with a new table block also before each token whose index is
  // in blockStarts (ascending), as if a NewTables token stood there.
  std::vector<uint8_t> WriteEntry(const std::vector<LzToken>& tokens, bool solid,
                                  bool otherBlockFollows, const std::vector<size_t>& blockStarts);
  // Before a block of another kind that opens an entry: starts afresh for a
  // non-solid entry; in a solid one whose decoder still holds tables, the
  // block end with "new tables" in those tables, padded to a byte (else no
  // bytes). The decoder holds no valid tables afterwards.
  std::vector<uint8_t> LeaveTables(bool solid);

  const LzEncoderStats& Stats() const { return Stats_; }
  LzEncoderStats& MutableStats() { return Stats_; }

 private:
  struct Block;
  class Bits;

  void ChooseLowSymbols(Block& block, uint32_t lowPrev);
  void CountBlock(Block& block) const;
  bool CanKeepTables(const Block& block) const;
  void WriteTables(Bits& out, const uint8_t* lengths);
  void WriteBlockBody(Bits& out, Block& block);
  void PutBlockEnd(Bits& out);

  LzEncoderOptions Options;
  LzEncoderStats Stats_;
  // What the decoder holds between blocks and entries.
  uint8_t PrevLengths[404];
  uint8_t Lengths[404];   // tables in use (main, distance, low distance, repeat length)
  bool HaveTables;        // the decoder's TablesValid
  uint32_t LowBitsPrev;
};

class LzEncoder {
 public:
  explicit LzEncoder(const LzEncoderOptions& options = LzEncoderOptions());
  ~LzEncoder();

  // One entry's packed data. solid = false forgets everything before.
  std::vector<uint8_t> Compress(const uint8_t* data, size_t size, bool solid);
  // filters: the same with filter records (At ascending) placed exactly at
  // their offsets into the entry; no match runs across one.
  std::vector<uint8_t> Compress(const uint8_t* data, size_t size, bool solid,
                                const std::vector<PlacedFilterRecord>& records);
  const LzEncoderStats& Stats() const { return Writer.Stats(); }

  // Mixed entries (LZ pieces between blocks of another kind). CompressPiece
  // is Compress for one piece: solid = false only for the first piece of a
  // non-solid entry; otherBlockFollows as in LzStreamWriter::WriteEntry.
  std::vector<uint8_t> CompressPiece(const uint8_t* data, size_t size, bool solid,
                                     bool otherBlockFollows);
  // A piece of another kind opens the entry: see LzStreamWriter::LeaveTables.
  std::vector<uint8_t> LeaveTables(bool solid);
  // Bytes the decoder's window received from blocks of another kind: they
  // become history for later matches, without tokens.
  void NoteHistory(const uint8_t* data, size_t size);

 private:
  LzEncoder(const LzEncoder&) = delete;
  LzEncoder& operator=(const LzEncoder&) = delete;

  struct Candidate;
  void Reset();
  void Slide();
  void Insert(uint32_t pos);
  void InsertRange(uint32_t from, uint32_t to);
  void InsertInsideMatch(uint32_t from, uint32_t to);
  // The best form at pos; beat non-zero: only long matches longer than it
  // are looked for in the buckets, and no three-byte or short ones.
  Candidate FindBest(uint32_t pos, uint32_t available, uint32_t depth, uint32_t beat);
  template <class ConsiderLong>
  uint32_t SearchBucket(uint32_t pos, uint32_t maxLength, uint32_t limit, uint32_t depth, uint32_t beat,
                        ConsiderLong considerLong);
  void Parse(uint32_t end, uint32_t entryEnd, std::vector<LzToken>& tokens);
  void Emit(const Candidate& match, uint32_t pos, std::vector<LzToken>& tokens);
  void EmitLiteral(uint32_t pos, std::vector<LzToken>& tokens);
  uint32_t ExtendBack(Candidate& match, uint32_t pos, uint32_t literals, std::vector<LzToken>& tokens);
  std::vector<uint8_t> CompressTokens(const uint8_t* data, size_t size, bool solid,
                                      const std::vector<PlacedFilterRecord>& records,
                                      bool otherBlockFollows);
  std::vector<size_t> FindBlockStarts(const std::vector<LzToken>& tokens) const;

  LzEncoderOptions Options;
  LzStreamWriter Writer;

  // History and look-ahead: the last 4 MiB before Pos and the entry's bytes
  // after it. StreamPos is the stream position of Buffer[0]; the decoder's
  // window position is the stream position modulo 4 MiB.
  std::vector<uint8_t, LargePageAllocator<uint8_t>> Buffer;
  uint32_t Filled;
  uint64_t StreamPos;
  std::vector<uint32_t, LargePageAllocator<uint32_t>> Head4;   // hash of 4 bytes -> latest position
  std::vector<uint32_t, LargePageAllocator<uint32_t>> Chain;   // position modulo 4 MiB -> previous with that hash
  // BucketWays: hash of 5 bytes -> its latest positions, each with a tag
  std::vector<uint32_t, LargePageAllocator<uint32_t>> Buckets;
  std::vector<uint8_t> BucketNewest;  // the slot of each bucket written last
  std::vector<uint32_t> Head3;   // hash of 3 bytes -> latest position
  std::vector<uint32_t> Head2;   // 2 bytes -> latest position

  // The decoder's match state, followed as tokens are made.
  uint32_t Recent[4];
  uint32_t RepeatLength;

  // Prices of literals and match forms in bits, learnt from the tokens so far.
  struct PriceModel;
  std::unique_ptr<PriceModel> Prices;
};
