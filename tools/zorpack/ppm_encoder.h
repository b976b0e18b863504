// PPM compression for compression version 2.9: the PPM blocks that the
// module's PpmDecoder and the LZ decoder's PPM path read.
//
// The encoder shares the module's model (unpack/ppm_model.*), codes each
// symbol with it through EncodePpmSymbol (ppm_symbol_encoder.h), and drives
// it with PpmRangeEncoder, the exact inverse of the module's carry-less range
// decoder. A block starts with its header (PPM flag, fresh-model flag with
// order code and memory size, new escape byte), then the range-coded bytes:
// literals, where a literal escape byte is written as escape + 1, and the
// commands escape + 5 (run), escape + 4 (long copy), escape + 3 (a filter
// record: flags, length bytes and body, all coded as symbols), escape + 0
// (another block follows) and escape + 2 (end of entry); four bytes of the
// coder end the block.
//
// Its state carries from entry to entry exactly as the decoder's does
// (model, escape byte, window history), so a solid archive is a sequence of
// Compress calls with solid = true; a non-solid call starts a fresh model.
//
// Blocks of PPM and LZ may alternate within an entry: the LZ writer ends its
// block with symbol 256 and the "new tables" bit, pads to a byte, and appends
// a block made with BeginBlock / EncodeData / EndBlock(false); after such a
// block the next table block starts at the following byte. NoteHistory tells
// the encoder about bytes that other blocks produced, so that its copies
// refer to the right window contents.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "tools/zorpack/placed_filter_record.h"
#include "unpack/ppm_model.h"

struct PpmEncoderOptions {
  // Model order 2..64 (from 17 on only 19, 22, ... 64 exist; others round
  // down) and memory in MiB, 1..256.
  uint32_t Order = 6;
  uint32_t MemoryMiB = 16;
  // Picks the rarest byte of a non-solid entry as escape byte (else the
  // decoder's default 2 stays).
  bool ChooseEscape = true;
  // Test-forcing: a fixed escape byte (-1: none).
  int32_t ForceEscape = -1;
  // Runs of at least this many repeats of the previous byte become the
  // run command (escape + 5); 0: never.
  uint32_t MinRun = 0;
  // Repeats of at least this many bytes (32..287) become the long-copy
  // command (escape + 4); 0: never.
  uint32_t MinMatch = 0;
  // Starts a fresh model at every entry, solid or not.
  bool FreshModelEachEntry = false;
};

struct PpmEncoderStats {
  uint64_t Blocks = 0;
  uint64_t FreshModels = 0;
  uint64_t ModelRestarts = 0;     // the model ran out of memory and restarted
  uint64_t EscapedLiterals = 0;   // literal escape bytes (escape + 1)
  uint64_t RunCommands = 0;
  uint64_t MatchCommands = 0;
  uint64_t CopiesWrappingDestination = 0;   // copies that run across the window's end
  uint64_t CopiesWrappingSource = 0;        // copies whose source does
  uint64_t FilterRecords = 0;
};

// The carry-less range encoder whose output the module's PpmRangeDecoder
// reads: the same low and range step by step, and a 4-byte flush.
class PpmRangeEncoder {
 public:
  explicit PpmRangeEncoder(std::vector<uint8_t>* out) : Out(out), Low(0), Range(0xFFFFFFFF) {}
  void Encode(uint32_t start, uint32_t size, uint32_t total) {
    Range /= total;
    Low += start * Range;
    Range *= size;
    Normalize();
  }
  void EncodeBit0(uint32_t size0) {
    Range = (Range >> 14) * size0;
    Normalize();
  }
  void EncodeBit1(uint32_t size0) {
    Range >>= 14;
    Low += Range * size0;
    Range *= (1u << 14) - size0;
    Normalize();
  }
  void Flush() {
    for (int i = 0; i < 4; i++) {
      Out->push_back(static_cast<uint8_t>(Low >> 24));
      Low <<= 8;
    }
  }

 private:
  void Normalize() {
    const uint32_t top = 1u << 24, bottom = 1u << 15;
    for (;;) {
      if ((Low ^ (Low + Range)) >= top) {
        if (Range >= bottom) return;
        Range = (0u - Low) & (bottom - 1);
      }
      Out->push_back(static_cast<uint8_t>(Low >> 24));
      Low <<= 8;
      Range <<= 8;
    }
  }
  std::vector<uint8_t>* Out;
  uint32_t Low;
  uint32_t Range;
};

class PpmEncoder {
 public:
  explicit PpmEncoder(const PpmEncoderOptions& options = PpmEncoderOptions());

  // One entry's packed data: one PPM block ending with the end command.
  // solid = true continues model, escape byte and window. solid = false
  // starts over as the decoder does for a non-solid entry (window from 0,
  // escape byte 2) and starts a fresh model, which the decoder does only
  // when the header asks for it.
  std::vector<uint8_t> Compress(const uint8_t* data, size_t size, bool solid);
  // The same with filter records placed in it (At ascending, At <= size).
  std::vector<uint8_t> Compress(const uint8_t* data, size_t size, bool solid,
                                const std::vector<PlacedFilterRecord>& records);

  // The pieces, for streams that mix block kinds. StartEntry(solid) first
  // for every entry; then blocks. BeginBlock appends the block header to
  // out (which must end on the byte where the block starts) and codes into
  // out until EndBlock. entryData, when given, lets the encoder choose the
  // escape byte for a fresh model.
  void StartEntry(bool solid);
  void BeginBlock(std::vector<uint8_t>* out, const uint8_t* entryData = nullptr,
                  size_t entrySize = 0);
  void EncodeData(const uint8_t* data, size_t size);
  // The same, sending each record just before the data reaches its At (an
  // offset into data; At ascending, At <= size). Runs and copies stop at
  // the next record.
  void EncodeData(const uint8_t* data, size_t size, const std::vector<PlacedFilterRecord>& records);
  // Commands, also for tests that need them at given places. The caller
  // makes sure the window holds distance bytes.
  void EncodeRun(uint32_t length);                       // 4..259, distance 1
  void EncodeCopy(uint32_t length, uint32_t distance);   // 32..287, 2..2^24+1
  // A filter record: flags byte (its low three bits give the length form),
  // the length bytes that form needs, then the body.
  void EncodeFilterRecord(uint8_t flags, const std::vector<uint8_t>& body);
  // Ends the block: with the end-of-entry command, or with the command
  // that makes the decoder read a new block header (of either kind).
  void EndBlock(bool endOfEntry);
  // The next block header carries this escape byte (when it differs from
  // the current one).
  void RequestEscape(uint8_t escape) { RequestedEscape = escape; }
  // Bytes that the decoder's window received from other (LZ) blocks.
  void NoteHistory(const uint8_t* data, size_t size);

  // The escape byte the decoder holds after what was written so far.
  uint8_t Escape() const { return EscapeByte; }
  // Order as a header can give it, and its 5-bit code.
  static uint32_t UsableOrder(uint32_t order);
  static uint8_t OrderCode(uint32_t order);

  PpmEncoderStats Stats() const;
  // False once the model could not code a symbol (never expected).
  bool Ok() const { return !Failed; }

 private:
  PpmEncoder(const PpmEncoder&) = delete;
  PpmEncoder& operator=(const PpmEncoder&) = delete;

  void Symbol(uint8_t value);
  void Literal(uint8_t value);
  void Remember(uint8_t value);
  void EncodeStretch(const uint8_t* data, size_t pos, size_t stop);
  uint32_t RunAt(const uint8_t* data, size_t size, size_t pos) const;
  bool FindCopy(const uint8_t* data, size_t size, size_t pos, uint32_t* length,
                uint32_t* distance);
  uint8_t ByteAt(uint64_t position, const uint8_t* data) const;
  void HashUpTo(uint64_t end);
  void NoteCopy(uint32_t length, uint32_t distance);
  uint8_t PickEscape(const uint8_t* data, size_t size) const;

  PpmEncoderOptions Options;
  PpmEncoderStats Stats_;
  PpmModel Model;
  std::unique_ptr<PpmRangeEncoder> Coder;   // while a block is open
  bool HaveModel;
  bool FreshPending;          // the next block starts a fresh model
  uint64_t EarlierRestarts;   // restarts of models replaced since
  uint8_t EscapeByte;
  int32_t RequestedEscape;    // -1: none
  bool Failed;

  // The decoder's window since the last non-solid entry, as a stream of
  // positions from 0 (the window position is this modulo 4 MiB): the bytes
  // from HistoryBase on, and the latest position of each 4-byte hash for
  // the copy search (positions below Hashed are entered).
  std::vector<uint8_t> History;
  uint64_t HistoryBase;
  std::vector<uint64_t> HashHead;
  uint64_t Hashed;
};
