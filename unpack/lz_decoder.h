// The decoder of compression version 2.9 (entry unpack versions 29 and 36).
//
// Packed data is a bit stream of blocks. An LZ block carries four Huffman
// code tables, then literals, matches against a 4 MiB sliding window and
// commands; a PPM block hands byte decoding to the PPM model, whose escape
// codes carry the same commands. Decoded bytes collect in the window, which
// is flushed to the output before it could overwrite bytes not yet written
// out. In a solid archive the window, the tables and the recent distances
// carry over from one entry to the next, so an entry may copy from the ones
// before it.
//
// The decoder never touches files: it pulls packed bytes through LzInput and
// pushes decoded bytes through LzOutput, which the packed stream provides
// (tests and tools plug in memory). Nothing is reported from here: a damaged
// stream shows as a CRC mismatch in whatever reached the output, and a
// refused allocation or a cancelled source comes back as DecodeEntry's result.
#pragma once
#include "platform/grow_array.h"
#include "platform/types.h"
#include "unpack/bit_reader.h"
#include "unpack/entry_decoder.h"
#include "unpack/filter_queue.h"
#include "unpack/huff_table.h"
#include "unpack/ppm_decoder.h"
#include "unpack/ppm_range_decoder.h"
#include "unpack/lz_format.h"

// Source of an entry's packed bytes.
class LzInput {
 public:
  virtual ~LzInput() {}
  // Up to count bytes into buffer: the number delivered (never more than
  // count), 0 at the end of the entry's data, -1 on failure. The decoder asks
  // for multiples of 16 bytes so that decryption stays block-aligned.
  virtual int32_t ReadPacked(uint8_t* buffer, int32_t count) = 0;
  // True once the source refuses to go on because the run is being
  // cancelled (ReadPacked then answers -1). A source that cannot be
  // cancelled keeps this default.
  virtual bool Cancelled() { return false; }
};

// Destination of decoded bytes.
class LzOutput {
 public:
  virtual ~LzOutput() {}
  virtual void WriteUnpacked(const uint8_t* data, uint32_t count) = 0;
};

// What the current block holds.
enum class BlockKind { Lz, Ppm };

class LzDecoder : public EntryDecoder, private PpmByteSource {
 public:
  // No window yet: SetupWindow allocates it.
  LzDecoder(LzInput& source, LzOutput& sink);
  ~LzDecoder() override;

  // Allocates the 4 MiB window and resets everything for a non-solid entry.
  // False when the heap refused the window or the input buffer: nothing may
  // be decoded then.
  bool SetupWindow();
  // The input and filter buffers made at construction are there; without
  // them DecodeEntry answers OutOfMemory.
  bool HasBuffers() const { return Input.HasBuffer() && Filters.HasBuffers(); }
  // Unpacked size of the next entry: bytes decoded beyond it are not written.
  void SetEntrySize(int64_t size) override { EntrySize = size; }
  // Decodes one entry of unpack version 29 or 36; any other version returns
  // at once, writing nothing. solid keeps the window, the tables, the recent
  // distances and the PPM model of the previous entry. OutOfMemory when a
  // buffer it needed (window, PPM model, filter memory) was refused: decoding
  // stopped there.
  UnpackResult DecodeEntry(uint8_t version, bool solid) override;

  // The steps of decoding, public for the tests that drive them one by one.

  // Back to the start of an entry: the input always, everything else too
  // when the entry is not solid.
  void ResetState(bool solid);
  // Moves unread input to the buffer's front when more than half is used and
  // appends what the source gives. False when decoding has run past the data
  // or the source failed.
  bool RefillInput();
  // Reads a table block: the code-length code, then the 404 code lengths of
  // the four tables, absolute or as deltas against the previous ones. A set
  // top bit starts a PPM block instead.
  bool ReadCodeTables();
  // Symbol 256: true when a new table block follows and was read; false when
  // the entry ends (its second bit says whether the next solid entry must
  // read new tables first).
  bool HandleBlockEnd();
  // Copies length bytes from distance back, byte by byte in effect, so that
  // an overlapping copy repeats a pattern. Any length up to 287 (the PPM
  // long-match command) wraps correctly at the window's end.
  void CopyMatch(uint32_t length, uint32_t distance);
  // Flushes the window when writing length more bytes would reach bytes not
  // yet flushed. False when that flush completed the entry's output, so
  // decoding must stop at once.
  bool MakeRoom(uint32_t length);
  // Writes out every window byte from FlushPos to WinPos, through pending
  // filters where they apply.
  void FlushWindow();
  // Window bytes from..to (wrapping when to < from) to the output.
  void FlushRange(uint32_t from, uint32_t to);
  // Hands bytes to the output up to EntrySize; Delivered counts them all.
  void DeliverBytes(const uint8_t* data, uint32_t size);
  // A filter record (symbol 257, or PPM command 3): flags, body length and
  // body, then AddFilter.
  bool ReadFilterRecord(bool fromPpm);

  // Input.
  BitReader Input;
  int32_t DataEnd;      // valid bytes at the start of Input.InBuffer
  int32_t RefillMark;   // DataEnd - 30: refill before an item when BytePos passes it
  LzInput& Source;
  LzOutput& Sink;

  // Block state.
  BlockKind BlockMode;
  bool TablesValid;     // the tables may serve the next entry of a solid archive
  uint32_t PpmEscape;
  HuffTable MainTable;   // its lookup is MainLookup, not its Quick entries
  // The main table's lookup, one entry per 10-bit prefix: the symbol and
  // code length, and for a long match what its length needs (lz_decoder.cpp).
  uint32_t MainLookup[1 << HuffTable::kQuickBits];
  HuffTable DistanceTable;
  HuffTable LowDistanceTable;
  HuffTable RepeatLengthTable;
  HuffTable CodeLengthTable;
  uint8_t PrevLengths[LzFormat::kTableLengths];

  // Match state.
  uint32_t RecentDistances[4];   // most recent first
  uint32_t RepeatDistance;       // last match, for symbol 258
  uint32_t RepeatLength;
  uint32_t LowBitsPrev;
  uint32_t LowBitsRun;

  // Window and output.
  uint8_t* Window;
  uint32_t WinPos;      // where the next decoded byte goes
  uint32_t FlushPos;    // first byte not yet flushed
  int64_t EntrySize;
  int64_t Delivered;    // bytes flushed for this entry, also those beyond EntrySize

  // Decode every item the careful way, each with its own refill and flush
  // checks, instead of in fast runs; for tests that compare the two.
  bool CarefulOnly;

  // Filter definitions, pending runs and the filter machine; the hooks
  // below hand records and flushes to it (unpack/filter_queue.h).
  FilterQueue Filters;
  PpmDecoder Ppm;

 private:
  LzDecoder(const LzDecoder&) = delete;
  LzDecoder& operator=(const LzDecoder&) = delete;

  enum class ItemResult { Continue, EndEntry, StopNow };

  ItemResult BeginItem();
  ItemResult DecodeLzItems();
  ItemResult DecodeLzRun();
  // One match; Path is the careful or the fast way of reading its bits and
  // making room for its copy (lz_decoder.cpp). False: stop at once.
  template <class Path>
  bool DecodeMatch(uint32_t symbol, Path& path);
  // Symbols 258..270: the match's length and distance; false for a repeat
  // of the last match before there was one.
  template <class Path>
  bool ReadNearMatch(uint32_t symbol, Path& path, uint32_t* length, uint32_t* distance);
  // The distance of a long match whose length was read; the length grows
  // for far distances.
  template <class Path>
  uint32_t ReadLongMatchDistance(Path& path, uint32_t* length);
  uint32_t DecodeMainSymbol();
  void ClearMainTable();
  void BuildMainTable(const uint8_t* lengths);
  ItemResult DecodeLzCommand(uint32_t symbol);
  ItemResult DecodePpmItems();
  static void PushDistance(uint32_t* recent, uint32_t distance);
  uint32_t ReadRecordByte(bool fromPpm, bool* failed);

  // PPM blocks: the model reads its bytes straight from the input buffer,
  // which is byte-aligned whenever a PPM block is active.
  uint32_t ReadPpmByte() override;
  bool StartPpmBlock();
  int32_t PpmNextByte();
  void PpmResetToMinimal();
  bool AddFilter(uint32_t flags, const uint8_t* body, uint32_t size);
  void DiscardFilters();
  // Delivers the pending filter runs whose stretches lie between *position
  // and WinPos, moving *position past them. False when a stretch is not
  // complete yet: FlushPos then stops at its start.
  bool RunPendingFilters(uint32_t* position);
  // How the entry ended: a refused allocation first, then a cancelled source.
  UnpackResult Outcome();

  GrowArray<uint8_t> RecordBody;
  bool MemoryRefused;   // this entry stopped because an allocation failed
};
