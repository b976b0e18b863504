// Entries that mix LZ and PPM blocks: text-like stretches go to the PPM
// model, everything else to the LZ match finder, within one packed stream.
//
// Both encoders follow the same decoder window: the bytes one of them codes
// are history for the other (LzEncoder::NoteHistory, PpmEncoder::NoteHistory),
// so matches and copies may reach across the block kinds. The seams:
// LZ -> PPM: the LZ piece ends with symbol 256 and the "new tables" bit,
// padded to a byte, and the PPM block header follows; PPM -> LZ: the PPM
// block ends with its "new block" command and the LZ table block starts on
// the next byte. An entry that ends in PPM leaves the decoder without valid
// tables, so a following solid entry starts with a table block.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "tools/zorpack/lz_encoder.h"
#include "tools/zorpack/ppm_encoder.h"
#include "tools/zorpack/writer.h"

struct MixedEncoderOptions {
  LzEncoderOptions Lz;
  PpmEncoderOptions Ppm;
  // Bytes judged together when choosing the block kind.
  uint32_t SegmentSize = 64u << 10;
  // A segment counts as text (PPM) when at least this share, in percent, of
  // its bytes are printable ASCII, tab, CR or LF.
  uint32_t TextPercent = 90;
};

// A stretch of an entry and the block kind that codes it.
struct MixedSegment {
  size_t Begin;
  size_t Size;
  bool Ppm;
};

struct MixedEncoderStats {
  uint64_t LzPieces = 0;
  uint64_t PpmPieces = 0;
  uint64_t Switches = 0;   // seams between the two kinds inside entries
};

class MixedEncoder {
 public:
  explicit MixedEncoder(const MixedEncoderOptions& options = MixedEncoderOptions());

  // One entry's packed data with segments chosen by Split. solid = false
  // starts over as the decoder does for a non-solid entry.
  std::vector<uint8_t> Compress(const uint8_t* data, size_t size, bool solid);
  // The same with given segments (consecutive, covering the entry, none empty).
  std::vector<uint8_t> Compress(const uint8_t* data, size_t size, bool solid,
                                const std::vector<MixedSegment>& segments);

  // Segments of SegmentSize bytes judged text or not; neighbours of the same
  // kind merged.
  std::vector<MixedSegment> Split(const uint8_t* data, size_t size) const;

  const MixedEncoderStats& Stats() const { return Stats_; }
  const LzEncoderStats& LzStats() const { return Lz.Stats(); }
  PpmEncoderStats PpmStats() const { return Ppm.Stats(); }
  bool Ok() const { return Ppm.Ok(); }

 private:
  MixedEncoder(const MixedEncoder&) = delete;
  MixedEncoder& operator=(const MixedEncoder&) = delete;

  bool LooksLikeText(const uint8_t* data, size_t size) const;

  MixedEncoderOptions Options;
  MixedEncoderStats Stats_;
  LzEncoder Lz;
  PpmEncoder Ppm;
};

// A packer for ArchiveWriter (method 0x33, version 29): one encoder for the
// whole archive, so that solid entries continue both kinds' state.
zorpack::Packer MakeMixedPacker(const MixedEncoderOptions& options);
