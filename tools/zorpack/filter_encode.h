// Filters on the compressing side: the forward transforms that make
// executable code, images, audio and text compress better, the byte code
// that makes the module recognise each of its built-in routines, and the
// filter records that tell the decoder where to run them.
//
// Each forward transform is the exact inverse of the module's routine of
// the same number (unpack/filter_routines.h) with the same parameters: the
// routine applied to the transform's output gives back the input.
//
// The module identifies a built-in routine by the length and CRC-32 of the
// program's byte code, with a correct XOR checksum in byte 0. Such byte code
// is made here: a valid program that returns at once (so a decoder without
// the routine leaves the data alone), padded with constant data whose last
// bytes are solved for. CRC-32 is affine in the message bits over GF(2), and
// so is the checksum byte, so 64 free bits and a 32-equation linear system
// reach any CRC.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "tools/zorpack/placed_filter_record.h"

class LzEncoder;
struct LzEncoderOptions;
class PpmEncoder;
struct PpmEncoderOptions;

namespace zorpack {

typedef std::vector<uint8_t> Bytes;

// Forward transforms. delivered: output position of the stretch's first
// byte within its entry (the decoder's R6). The in-place ones leave data
// they cannot represent alone and return false (x86 targets near 2 GiB
// offsets); the copying ones return false when the routine would refuse the
// stretch (length at or above 0x1E000, or an unsupported layout).
bool EncodeX86(uint8_t* data, uint32_t length, uint32_t delivered, bool jumpsToo);
void EncodeIa64(uint8_t* data, uint32_t length, uint32_t delivered);
bool EncodeDelta(const uint8_t* data, uint32_t length, uint32_t channels, Bytes* out);
// rowBytes: bytes per image row, a multiple of 3 (the record's R0 is
// rowBytes + 3); redPos: 0..2, the red byte of each pixel (R1).
bool EncodeRgb(const uint8_t* data, uint32_t length, uint32_t rowBytes, uint32_t redPos, Bytes* out);
bool EncodeAudio(const uint8_t* data, uint32_t length, uint32_t channels, Bytes* out);
// Upper-case ASCII letters become 2 + the lower-case letter, byte 2 becomes
// 2 2. The result is longer than the input.
void EncodeText(const uint8_t* data, uint32_t length, Bytes* out);

// Byte code of exactly `length` bytes with the given CRC-32 and a correct
// checksum: `program` (assembler text, see vm_assembler.h) with constant
// data filling the rest. Aborts when the program does not fit.
Bytes ForgeProgram(const std::string& program, uint32_t length, uint32_t crc);
// The byte code the module recognises as built-in routine 1..7.
const Bytes& BuiltinProgram(uint32_t routine);

// What to filter an entry with.
struct FilterSpec {
  uint32_t Routine = 0;    // FilterRoutine number; 0: no filter
  uint32_t Channels = 1;   // byte delta and audio
  uint32_t RowBytes = 0;   // RGB image: bytes per row (multiple of 3)
  uint32_t RedPos = 0;     // RGB image: 0..2
  // Largest stretch (of the transformed data); 0: the routine's maximum.
  uint32_t MaxStretch = 0;
};

// The filter for a file that zorpack adds on its own: call and jump
// fix-up (routine 2) for Windows executables, recognised by name or by
// their "MZ" header; none otherwise.
FilterSpec ChooseFilterFor(const std::string& name, const Bytes& data);
// Parses a filter option: "x86", "x86-calls", "ia64", "delta:N",
// "rgb:ROWBYTES[:RED]", "audio:N", "text" or "none".
bool ParseFilterSpec(const std::string& text, FilterSpec* spec);

// One filter record to send with the compressed data: Flags (the low three
// bits give the body's length form) and Body, placed in the stream where
// the decoder's window reaches At (an offset into the transformed entry).
struct FilterRecord {
  uint64_t At = 0;
  uint8_t Flags = 0;
  Bytes Body;
};

// The fields of one record before encoding; tests use it to write records
// with any combination of fields.
struct FilterRecordFields {
  bool HasNumber = false;
  uint32_t Number = 0;          // written as Number + 1; HasNumber with 0 written: see Discard
  bool Discard = false;         // number 0: forget every filter
  uint32_t Offset = 0;          // stretch start relative to the decoder's window position
  bool Add258 = false;          // flag 0x40: the offset is 258 more
  bool HasSize = false;
  uint32_t BlockSize = 0;
  uint32_t RegisterMask = 0;    // flag 0x10 when not zero
  uint32_t Registers[7] = {};
  bool HasCode = false;         // a new number's byte code
  Bytes Code;
  bool HasGlobals = false;
  Bytes Globals;
};
// Flags byte and body of a record (the length form chosen from the body).
FilterRecord EncodeRecord(const FilterRecordFields& fields);

// The records as the LZ and PPM encoders take them; they point into records.
std::vector<PlacedFilterRecord> PlaceRecords(const std::vector<FilterRecord>& records);

// Splits entries into stretches, transforms them and writes their records,
// following the decoder's filter state (numbers, block sizes, current
// number) from entry to entry as a solid archive carries it.
class FilterPlanner {
 public:
  // A non-solid entry: the decoder forgets every filter.
  void Reset();
  // The transformed data and its records (At ascending, each stretch
  // starting where its record is placed). Returns false, leaving the entry
  // unfiltered (data copied, no records), when the spec does not apply.
  bool Plan(const Bytes& data, const FilterSpec& spec, Bytes* transformed,
            std::vector<FilterRecord>* records);

 private:
  FilterRecord MakeRecord(const FilterSpec& spec, uint32_t blockSize);

  std::vector<uint32_t> Numbers;      // filter number of each routine (index), or ~0
  std::vector<uint32_t> BlockSizes;   // per filter number
  uint32_t Current = 0;
};

// LZ or PPM compression with filters: each entry is planned, transformed
// and compressed with its records in place. One object per archive; solid
// entries continue both the compressor's state and the filter numbers.
class FilteringCompressor {
 public:
  FilteringCompressor();
  explicit FilteringCompressor(const LzEncoderOptions& options);
  explicit FilteringCompressor(const PpmEncoderOptions& options);
  ~FilteringCompressor();

  // spec.Routine 0 (or a spec that does not apply): plain LZ or PPM.
  Bytes Compress(const Bytes& data, bool solid, const FilterSpec& spec);
  // Records the last Compress placed (tests count them).
  size_t LastRecordCount() const { return LastRecords; }

 private:
  std::unique_ptr<LzEncoder> Lz;     // one of the two
  std::unique_ptr<PpmEncoder> Ppm;
  FilterPlanner Planner;
  size_t LastRecords = 0;
};

}  // namespace zorpack
