/*
 * Turns data into the form that the module's filter routines change back into the original, and
 * plans the records that tell the decoder where to apply them. Each Encode function handles one
 * stretch: x86 calls and jumps, IA-64 branches, byte delta, RGB, audio or escaped text.
 * FilterPlanner splits an entry into stretches within the routine's limit and encodes each one. It
 * numbers and sizes the records so that its state tracks the decoder's filter table; that state
 * carries across solid entries and is reset otherwise. EncodeRecord packs a record's fields into
 * flags and a bit body, and BuiltinProgram supplies each routine's byte code of fixed length and
 * CRC-32. FilteringCompressor feeds the transformed bytes and the placed records to an LZ or a PPM
 * encoder.
 */
#include "tools/zorpack/filter_encode.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>

#include "platform/byte_order.h"
#include "platform/crc32.h"
#include "tools/zorpack/lz_encoder.h"
#include "tools/zorpack/ppm_encoder.h"
#include "tools/zorpack/vm_assembler.h"
#include "unpack/filter_machine.h"
#include "unpack/filter_routines.h"

namespace zorpack {

namespace {

// Stretches for in-place routines must be shorter than this; longer ones are returned untouched.
const uint32_t kInPlaceLimit = FilterRoutines::kInPlaceLimit;
// The same kind of bound for routines that write their output to a separate buffer.
const uint32_t kCopyLimit = FilterRoutines::kCopyLimit;

using FilterRoutines::RelativeTarget;

// Negating through int64_t gives 0x80000000 for INT32_MIN instead of overflowing.
uint32_t Abs(int32_t v) { return v < 0 ? uint32_t(-int64_t(v)) : uint32_t(v); }

// The stored form of a relative operand: made absolute when the target lies
// in the first 16 MiB, moved below zero when it lies just under 16 MiB, and
// kept otherwise, whichever the decoder maps back to the operand.
bool AbsoluteTarget(uint32_t relative, uint32_t offset, uint32_t* stored) {
  // Tried in order; the first candidate that the decoder's RelativeTarget maps back to the
  // original operand is stored, so the encoder never depends on its own idea of the mapping.
  const uint32_t candidates[3] = {relative + offset, relative - 0x1000000, relative};
  for (uint32_t c : candidates) {
    if (RelativeTarget(c, offset) == relative) {
      *stored = c;
      return true;
    }
  }
  return false;
}

// Used for internal inconsistencies rather than bad input, so the process aborts instead of
// returning.
[[noreturn]] void Die(const char* message) {
  std::fprintf(stderr, "filter_encode: %s\n", message);
  std::abort();
}

}  // namespace

bool EncodeX86(uint8_t* data, uint32_t length, uint32_t delivered, bool jumpsToo) {
  if (length < 4 || length >= kInPlaceLimit) return true;   // the routine leaves it alone
  // With 0xFE, E9 also matches, since 0xE9 & 0xFE == 0xE8; with 0xFF, only E8 does.
  const uint8_t mask = jumpsToo ? 0xFE : 0xFF;
  bool exact = true;
  // The decoder finds the same opcodes: they are not changed, and the four
  // bytes after one are skipped on both sides.
  for (uint32_t i = 0; i < length - 4;) {
    if ((data[i] & mask) != 0xE8) {
      i++;
      continue;
    }
    // The bound i < length - 4 guarantees that the four operand bytes lie inside the stretch.
    uint32_t relative = LoadLE32(data + i + 1);
    uint32_t stored;
    // The offset is the operand's position in the whole output: its place in the stretch plus the
    // bytes already delivered.
    if (AbsoluteTarget(relative, i + 1 + delivered, &stored)) StoreLE32(data + i + 1, stored);
    else exact = false;
    // One operand that cannot be mapped leaves the rest encoded but makes the result inexact, and
    // Plan then sends the whole stretch raw.
    i += 5;
  }
  return exact;
}

void EncodeIa64(uint8_t* data, uint32_t length, uint32_t delivered) {
  if (length < 21 || length >= kInPlaceLimit) return;
  static const uint8_t kBranchSlots[16] = {4, 4, 6, 6, 0, 0, 7, 7, 4, 4, 0, 0, 4, 4, 0, 0};
  // Bundles are 16 bytes, so this is the stretch's first bundle counted from the start of the
  // output.
  uint32_t bundleNumber = delivered >> 4;
  for (uint32_t i = 0; i < length - 21; i += 16, bundleNumber++) {
    uint8_t* bundle = data + i;
    // Templates below 16 have no slots to patch.
    int32_t templateIndex = int32_t(bundle[0] & 0x1F) - 16;
    if (templateIndex < 0) continue;
    for (uint32_t slot = 0; slot < 3; slot++) {
      if (!(kBranchSlots[templateIndex] & (1u << slot))) continue;
      // Each slot is 41 bits after the 5-bit template; slot 2, for example, starts at bit 87.
      uint32_t base = slot * 41 + 5;
      // Only slots whose 4-bit field at offset 37 holds 5 are changed.
      if (LoadLEBits(bundle, base + 37, 4) != 5) continue;
      uint32_t target = LoadLEBits(bundle, base + 13, 20);
      // The 20-bit target wraps modulo 2^20, so the decoder's subtraction restores it.
      StoreLEBits(bundle, base + 13, 20, (target + bundleNumber) & 0xFFFFF);
    }
  }
}

bool EncodeDelta(const uint8_t* data, uint32_t length, uint32_t channels, Bytes* out) {
  // A zero channel count would make the inner loop never advance.
  if (length >= kCopyLimit || channels == 0) return false;
  out->clear();
  out->reserve(length);
  // Each channel's differences together, channel after channel.
  for (uint32_t k = 0; k < channels && k < length; k++) {
    uint8_t prev = 0;
    for (uint32_t p = k; p < length; p += channels) {
      // Stored as previous minus current. For channels 2 and data 10,20,13,25, the output is
      // 246,253 for channel 0, then 236,251 for channel 1.
      out->push_back(uint8_t(prev - data[p]));
      prev = data[p];
    }
  }
  return true;
}

bool EncodeRgb(const uint8_t* data, uint32_t length, uint32_t rowBytes, uint32_t redPos, Bytes* out) {
  // Rows of whole pixels keep each prediction within its own channel, so the
  // decoder has already produced every byte a prediction uses.
  if (length >= kCopyLimit || redPos > 2 || rowBytes < 3 || rowBytes % 3 != 0) return false;
  // Undo the green step first: the decoder adds green back last.
  Bytes plane(data, data + length);
  // Red and blue, at redPos and redPos + 2, become differences from the green byte between them;
  // the int64_t bound keeps length - 2 from wrapping when length is below 2.
  for (int64_t i = redPos; i < int64_t(length) - 2; i += 3) {
    plane[i] = uint8_t(plane[i] - plane[i + 1]);
    plane[i + 2] = uint8_t(plane[i + 2] - plane[i + 1]);
  }
  out->clear();
  out->reserve(length);
  const int64_t width = rowBytes;
  for (uint32_t k = 0; k < 3; k++) {
    uint32_t prev = 0;
    for (uint32_t i = k; i < length; i += 3) {
      uint32_t prediction = prev;
      // Width is rowBytes, so above is the same channel one row up; above >= 3 also guarantees
      // that upLeft, one pixel further back, exists.
      int64_t above = int64_t(i) - width;
      if (above >= 3) {
        uint32_t up = plane[size_t(above)];
        uint32_t upLeft = plane[size_t(above - 3)];
        // Written out here rather than shared with the module's routine, so
        // that round trips check the routine's prediction.
        int32_t predicted = int32_t(prev + up - upLeft);
        uint32_t pa = Abs(predicted - int32_t(prev));
        uint32_t pb = Abs(predicted - int32_t(up));
        uint32_t pc = Abs(predicted - int32_t(upLeft));
        // The predictor picks whichever neighbour lies closest to prev + up - upLeft, with ties
        // going first to prev and then to up. For example, prev 10, up 20 and upLeft 15 give 15,
        // with distances 5, 5 and 0, so upLeft is chosen.
        if (pa <= pb && pa <= pc) prediction = prev;
        else if (pb <= pc) prediction = up;
        else prediction = upLeft;
      }
      // The residual is the prediction minus the actual byte, modulo 256.
      out->push_back(uint8_t(prediction - plane[i]));
      prev = plane[i];
    }
  }
  return true;
}

bool EncodeAudio(const uint8_t* data, uint32_t length, uint32_t channels, Bytes* out) {
  if (length >= kCopyLimit || channels == 0) return false;
  out->clear();
  out->reserve(length);
  for (uint32_t k = 0; k < channels && k < length; k++) {
    uint32_t prevByte = 0;
    // Each channel starts with zero history and zero weights.
    int32_t prevDelta = 0, d1 = 0, d2 = 0, d3 = 0, k1 = 0, k2 = 0, k3 = 0;
    uint32_t errors[7] = {};
    uint32_t n = 0;
    for (uint32_t i = k; i < length; i += channels) {
      d3 = d2;
      d2 = prevDelta - d1;
      d1 = prevDelta;
      // The weights act in eighths on top of the previous byte: 8 * prevByte + k * d, shifted
      // right by 3.
      uint32_t predicted = (uint32_t(8 * prevByte + k1 * d1 + k2 * d2 + k3 * d3) >> 3) & 0xFF;
      uint32_t value = data[i];
      uint32_t x = (predicted - value) & 0xFF;
      out->push_back(uint8_t(x));
      // The signed step from the previous byte feeds d1, d2 and d3 at the next sample.
      prevDelta = int8_t(uint8_t(value - prevByte));
      prevByte = value;

      // The error terms use only the residual and the deltas, which the decoder also has, so both
      // sides adapt the weights in the same way.
      int32_t d = int32_t(int8_t(uint8_t(x))) * 8;
      errors[0] += Abs(d);
      errors[1] += Abs(d - d1);
      errors[2] += Abs(d + d1);
      errors[3] += Abs(d - d2);
      errors[4] += Abs(d + d2);
      errors[5] += Abs(d - d3);
      errors[6] += Abs(d + d3);
      // The weights are re-tuned when n is a multiple of 32, starting right after the first
      // sample. Ties keep the lower index, and index 0 leaves the weights alone. The guards keep
      // each weight within -17..16.
      if ((n & 31) == 0) {
        uint32_t best = 0;
        for (uint32_t e = 1; e < 7; e++) {
          if (errors[e] < errors[best]) best = e;
        }
        std::fill(errors, errors + 7, 0);
        switch (best) {
          case 1: if (k1 >= -16) k1--; break;
          case 2: if (k1 < 16) k1++; break;
          case 3: if (k2 >= -16) k2--; break;
          case 4: if (k2 < 16) k2++; break;
          case 5: if (k3 >= -16) k3--; break;
          case 6: if (k3 < 16) k3++; break;
          default: break;
        }
      }
      n++;
    }
  }
  return true;
}

void EncodeText(const uint8_t* data, uint32_t length, Bytes* out) {
  out->clear();
  out->reserve(length + length / 8);
  for (uint32_t i = 0; i < length; i++) {
    uint8_t c = data[i];
    // Byte 2 is the escape: a literal 2 becomes 2,2 and a capital becomes 2 and then its lower
    // case. For example, "A", 2, "b" becomes 2, "a", 2, 2, "b".
    if (c == 2) {
      out->push_back(2);
      out->push_back(2);
    } else if (c >= 'A' && c <= 'Z') {
      out->push_back(2);
      out->push_back(uint8_t(c + 32));
    } else {
      out->push_back(c);
    }
  }
}

// ---------------------------------------------------------------------------
// Byte code with a chosen length and CRC-32

namespace {

// The 64 free bits give the 32 CRC equations room to have a solution even when some columns depend
// on each other.
const uint32_t kFreeBytes = 8;   // 64 unknowns for 32 equations

// A CRC-32 with the register inverted before and after.
uint32_t CrcOf(const Bytes& b) { return ~Crc32Update(0xFFFFFFFFu, b.data(), b.size()); }

// The program with constant data of constSize bytes whose last kFreeBytes
// are `free` (little-endian); the other constant bytes spell a tag.
Bytes BuildForged(const std::string& program, uint32_t constSize, uint64_t free) {
  VmAssembler assembler;
  std::string error;
  if (!assembler.AssembleText(program, &error)) Die(error.c_str());
  // The layout depends only on constSize, so the code's length stays the same for every value of
  // free, which the linear solve requires.
  Bytes constData(constSize, 0);
  static const char kTag[] = "zorpack filter";
  // The bound keeps the tag out of the last kFreeBytes bytes; the tag is repeated when constSize
  // needs more.
  for (uint32_t i = 0; i + kFreeBytes < constSize; i++) constData[i] = uint8_t(kTag[i % (sizeof kTag - 1)]);
  for (uint32_t i = 0; i < kFreeBytes; i++) constData[constSize - kFreeBytes + i] = uint8_t(free >> (8 * i));
  assembler.SetConstData(constData);
  return assembler.Assemble();
}

}  // namespace

Bytes ForgeProgram(const std::string& programText, uint32_t length, uint32_t crc) {
  // Constant data long enough to bring the code to the length; a program
  // whose length cannot be hit exactly (the count's own size jumps) gets a
  // nop more.
  std::string program = programText;
  uint32_t constSize = 0;
  for (int attempt = 0; attempt < 8 && constSize == 0; attempt++) {
    // The search stops once the code grows past the target length. If no constant size hits it
    // exactly, an added nop shifts the code's size, and up to 8 attempts are made.
    for (uint32_t s = kFreeBytes; s < length + 8; s++) {
      size_t size = BuildForged(program, s, 0).size();
      if (size == length) {
        constSize = s;
        break;
      }
      if (size > length) break;
    }
    if (constSize == 0) program += "\nnop";
  }
  if (constSize == 0) Die("program does not fit the length");

  // CRC(code(x)) = CRC(code(0)) xor sum of x_i * column_i.
  const uint32_t base = CrcOf(BuildForged(program, constSize, 0));
  uint32_t pivotRow[32];       // reduced vector per pivot bit
  uint64_t pivotMix[32];       // which unknowns make it
  bool havePivot[32] = {};
  // Gaussian elimination over GF(2): each unknown bit's CRC column is reduced against the existing
  // pivots, from the highest bit down. It becomes a new pivot if anything is left.
  for (uint32_t i = 0; i < 8 * kFreeBytes; i++) {
    uint32_t v = CrcOf(BuildForged(program, constSize, uint64_t(1) << i)) ^ base;
    uint64_t mix = uint64_t(1) << i;
    for (int bit = 31; bit >= 0 && v != 0; bit--) {
      if (!((v >> bit) & 1)) continue;
      // pivotMix records which unknown bits xor together to give this pivot's row.
      if (!havePivot[bit]) {
        havePivot[bit] = true;
        pivotRow[bit] = v;
        pivotMix[bit] = mix;
        v = 0;
        break;
      }
      // Reducing the column also folds that pivot's combination into mix, so mix stays the set of
      // unknowns that yields the current v.
      v ^= pivotRow[bit];
      mix ^= pivotMix[bit];
    }
  }
  // Back-substitution: each set bit of the wanted difference, from the top down, is cleared with
  // its pivot, and the unknowns that make that pivot are added to the solution.
  uint32_t want = crc ^ base;
  uint64_t solution = 0;
  for (int bit = 31; bit >= 0; bit--) {
    if (!((want >> bit) & 1)) continue;
    if (!havePivot[bit]) Die("CRC not reachable with these free bytes");
    want ^= pivotRow[bit];
    solution ^= pivotMix[bit];
  }
  Bytes code = BuildForged(program, constSize, solution);
  // The final check catches an assembler whose output is not affine in the free bytes.
  if (code.size() != length || CrcOf(code) != crc) Die("forged program is wrong");
  return code;
}

// Returns a reference into a static map, which stays valid because std::map never moves its
// elements.
const Bytes& BuiltinProgram(uint32_t routine) {
  struct Known {
    uint32_t Length, Crc;
  };
  static const std::map<uint32_t, Known> kKnown = {
      {FilterRoutine::X86Calls, {53, 0xAD576887u}},     {FilterRoutine::X86CallsJumps, {57, 0x3CD7E57Eu}},
      {FilterRoutine::Ia64Branches, {120, 0x3769893Fu}}, {FilterRoutine::ByteDelta, {29, 0x0E06077Du}},
      {FilterRoutine::RgbImage, {149, 0x1C2C5DC8u}},     {FilterRoutine::Audio, {216, 0xBC85E701u}},
      {FilterRoutine::EscapedText, {40, 0x46B9C560u}},
  };
  // Made once each (the writer and the tests are single-threaded).
  static std::map<uint32_t, Bytes> made;
  auto it = made.find(routine);
  if (it != made.end()) return it->second;
  auto known = kKnown.find(routine);
  if (known == kKnown.end()) Die("no such built-in routine");
  // A program that returns at once: where the routine is not recognised the
  // data passes unchanged rather than being damaged.
  return made[routine] = ForgeProgram("ret", known->second.Length, known->second.Crc);
}

// ---------------------------------------------------------------------------
// Choosing filters

FilterSpec ChooseFilterFor(const std::string& name, const Bytes& data) {
  // Routines other than x86 calls and jumps are never chosen automatically; everything else keeps
  // the default FilterSpec.
  FilterSpec spec;
  std::string lower;
  // Lower-cases ASCII letters only, so that extension matching ignores case.
  for (char c : name) lower += char(c >= 'A' && c <= 'Z' ? c + 32 : c);
  static const char* const kExecutable[] = {".exe", ".dll", ".sys", ".ocx", ".cpl", ".scr", ".drv", ".com", ".efi"};
  bool executable = false;
  for (const char* ext : kExecutable) {
    size_t n = std::char_traits<char>::length(ext);
    if (lower.size() >= n && lower.compare(lower.size() - n, n, ext) == 0) executable = true;
  }
  // An MZ header marks a file as executable whatever its name.
  if (data.size() >= 64 && data[0] == 'M' && data[1] == 'Z') executable = true;
  // Code needs a few calls to gain anything.
  if (executable && data.size() >= 256) spec.Routine = FilterRoutine::X86CallsJumps;
  return spec;
}

// On any failure *spec is left unchanged. Accepted forms are none, x86, x86-calls, ia64, text,
// delta:N, audio:N and rgb:ROW[:RED]; for example, "rgb:300:2" gives row bytes 300 and red
// position 2.
bool ParseFilterSpec(const std::string& text, FilterSpec* spec) {
  FilterSpec s;
  std::vector<std::string> parts;
  size_t start = 0;
  for (;;) {
    size_t colon = text.find(':', start);
    // A trailing colon yields an empty last part, which the number check rejects.
    parts.push_back(text.substr(start, colon == std::string::npos ? std::string::npos : colon - start));
    if (colon == std::string::npos) break;
    start = colon + 1;
  }
  auto number = [](const std::string& t, uint32_t* v) {
    if (t.empty()) return false;
    char* end = nullptr;
    unsigned long n = std::strtoul(t.c_str(), &end, 10);
    // The whole part must be decimal digits, up to 0xFFFFFF.
    if (*end != 0 || n > 0xFFFFFFul) return false;
    *v = uint32_t(n);
    return true;
  };
  const std::string& kind = parts[0];
  if (kind == "none" && parts.size() == 1) {
    s.Routine = 0;
  } else if (kind == "x86" && parts.size() == 1) {
    s.Routine = FilterRoutine::X86CallsJumps;
  } else if (kind == "x86-calls" && parts.size() == 1) {
    s.Routine = FilterRoutine::X86Calls;
  } else if (kind == "ia64" && parts.size() == 1) {
    s.Routine = FilterRoutine::Ia64Branches;
  } else if (kind == "text" && parts.size() == 1) {
    s.Routine = FilterRoutine::EscapedText;
  } else if ((kind == "delta" || kind == "audio") && parts.size() == 2) {
    s.Routine = kind == "delta" ? FilterRoutine::ByteDelta : FilterRoutine::Audio;
    if (!number(parts[1], &s.Channels) || s.Channels == 0) return false;
  } else if (kind == "rgb" && (parts.size() == 2 || parts.size() == 3)) {
    s.Routine = FilterRoutine::RgbImage;
    if (!number(parts[1], &s.RowBytes) || s.RowBytes < 3 || s.RowBytes % 3 != 0) return false;
    if (parts.size() == 3 && (!number(parts[2], &s.RedPos) || s.RedPos > 2)) return false;
  } else {
    return false;
  }
  *spec = s;
  return true;
}

// ---------------------------------------------------------------------------
// Records

FilterRecord EncodeRecord(const FilterRecordFields& f) {
  // Flag bits: 0x80 means a number follows (0 for discard, otherwise number + 1); 0x40 means
  // Add258; 0x20 means a size follows; 0x10 means a 7-bit register mask and the registers follow;
  // 0x08 means globals follow.
  BitWriter body;
  uint8_t flags = 0;
  if (f.HasNumber || f.Discard) {
    flags |= 0x80;
    body.PutNumber(f.Discard ? 0 : f.Number + 1);
  }
  if (f.Add258) flags |= 0x40;
  body.PutNumber(f.Offset);
  if (f.HasSize) {
    flags |= 0x20;
    body.PutNumber(f.BlockSize);
  }
  if (f.RegisterMask != 0) {
    flags |= 0x10;
    body.Put(f.RegisterMask & 0x7F, 7);
    for (uint32_t r = 0; r < 7; r++) {
      if (f.RegisterMask & (1u << r)) body.PutNumber(f.Registers[r]);
    }
  }
  // The code is written into the body without a flag bit of its own.
  if (f.HasCode) {
    body.PutNumber(uint32_t(f.Code.size()));
    for (uint8_t b : f.Code) body.Put(b, 8);
  }
  if (f.HasGlobals) {
    flags |= 0x08;
    body.PutNumber(uint32_t(f.Globals.size()));
    for (uint8_t b : f.Globals) body.Put(b, 8);
  }
  FilterRecord record;
  record.Body = body.Data();
  size_t size = record.Body.size();
  // An empty body still takes one zero byte, so the length stored in the flags is never 0.
  if (size == 0) {
    record.Body.push_back(0);
    size = 1;
  }
  if (size > 65535) Die("record body too long");
  // Body length: 1..6 in the flags, 7..262 as 7 + a byte, else 16 bits.
  flags |= size <= 6 ? uint8_t(size - 1) : size <= 262 ? 6 : 7;
  // The low three bits hold the body length: for example, a 4-byte body sets 3, a 100-byte body
  // sets 6 and a 300-byte body sets 7.
  record.Flags = flags;
  return record;
}

// Called whenever the decoder forgets its filters, so that numbers and sizes are assigned again
// from scratch.
void FilterPlanner::Reset() {
  Numbers.clear();
  BlockSizes.clear();
  Current = 0;
}

// Numbers maps a routine to its filter number, with ~0u meaning not yet sent. BlockSizes holds the
// last size sent for each number, and Current is the last number sent.
FilterRecord FilterPlanner::MakeRecord(const FilterSpec& spec, uint32_t blockSize) {
  FilterRecordFields f;
  if (Numbers.size() <= spec.Routine) Numbers.resize(spec.Routine + 1, ~0u);
  uint32_t& number = Numbers[spec.Routine];
  // On first use the routine takes the next free number, and its byte code goes with this record.
  if (number == ~0u) {
    number = uint32_t(BlockSizes.size());
    BlockSizes.push_back(0);
    f.HasCode = true;
    f.Code = BuiltinProgram(spec.Routine);
    f.HasNumber = true;
  }
  f.Number = number;
  // The number is sent only when it differs from the previous record's.
  if (number != Current) f.HasNumber = true;
  Current = number;
  // The size is sent only when it changes. A new number starts at 0, so its first record always
  // carries its size.
  if (BlockSizes[number] != blockSize) {
    f.HasSize = true;
    f.BlockSize = blockSize;
    BlockSizes[number] = blockSize;
  }
  switch (spec.Routine) {
    case FilterRoutine::ByteDelta:
    case FilterRoutine::Audio:
      f.RegisterMask = 1;
      f.Registers[0] = spec.Channels;
      break;
    case FilterRoutine::RgbImage:
      f.RegisterMask = 3;
      // The RGB record carries the row length plus 3 and the red position.
      f.Registers[0] = spec.RowBytes + 3;
      f.Registers[1] = spec.RedPos;
      break;
    default:
      break;
  }
  return EncodeRecord(f);
}

// Returns false only for an unknown nonzero routine or a bad RGB layout; in both cases the data is
// copied unchanged. Records are made only for stretches sent encoded, and each record's At is the
// offset of its stretch in the transformed bytes.
bool FilterPlanner::Plan(const Bytes& data, const FilterSpec& spec, Bytes* transformed,
                         std::vector<FilterRecord>* records) {
  transformed->clear();
  records->clear();
  const uint32_t routine = spec.Routine;
  bool inPlace = routine == FilterRoutine::X86Calls || routine == FilterRoutine::X86CallsJumps ||
                 routine == FilterRoutine::Ia64Branches;
  bool copying = routine == FilterRoutine::ByteDelta || routine == FilterRoutine::RgbImage ||
                 routine == FilterRoutine::Audio || routine == FilterRoutine::EscapedText;
  if (!inPlace && !copying) {
    *transformed = data;
    return routine == 0;
  }
  // Kept one below the routine's limit, because the Encode functions refuse lengths at or above
  // it.
  uint32_t limit = (inPlace ? kInPlaceLimit : kCopyLimit) - 1;
  if (spec.MaxStretch != 0) limit = std::min(limit, spec.MaxStretch);
  if (routine == FilterRoutine::RgbImage) {
    if (spec.RowBytes < 3 || spec.RowBytes % 3 != 0 || spec.RedPos > 2) {
      *transformed = data;
      return false;
    }
    // Whole rows per stretch where a row fits, else whole pixels.
    limit = spec.RowBytes <= limit ? limit / spec.RowBytes * spec.RowBytes : limit / 3 * 3;
    // For example, with a limit of 1000, a 300-byte row gives 900 and a 1200-byte row gives 999.
    // The floor of 3 keeps every stretch a whole pixel.
    if (limit < 3) limit = 3;
  }
  // An escaped letter takes two bytes and must fit a stretch.
  if (routine == FilterRoutine::EscapedText && limit < 2) limit = 2;
  // Shorter in-place stretches are ones the routines leave as they are.
  const uint32_t minimum = routine == FilterRoutine::Ia64Branches ? 21 : inPlace ? 5 : 1;

  // Stretches are planned first, then their records made in order: the
  // planner's state follows the decoder only for records actually sent.
  Bytes piece;
  uint64_t pos = 0;
  while (pos < data.size()) {
    // The stretch is sized before any escaping; text then shrinks it below.
    uint32_t original = uint32_t(std::min<uint64_t>(limit, data.size() - pos));
    const uint8_t* src = data.data() + pos;
    // R6 holds the low 32 bits of the output position.
    uint32_t delivered = uint32_t(pos);
    bool ok = true;
    if (routine == FilterRoutine::EscapedText) {
      // As much text as fits the limit once escaped.
      uint32_t n = 0, escaped = 0;
      while (n < original) {
        uint8_t c = src[n];
        uint32_t cost = (c == 2 || (c >= 'A' && c <= 'Z')) ? 2 : 1;
        // Because the limit is at least 2, one character always fits, so pos always advances.
        if (escaped + cost > limit) break;
        escaped += cost;
        n++;
      }
      original = n;
      EncodeText(src, original, &piece);
    } else if (inPlace) {
      piece.assign(src, src + original);
      if (routine == FilterRoutine::Ia64Branches) EncodeIa64(piece.data(), original, delivered);
      else ok = EncodeX86(piece.data(), original, delivered, routine == FilterRoutine::X86CallsJumps);
    } else if (routine == FilterRoutine::ByteDelta) {
      ok = EncodeDelta(src, original, spec.Channels, &piece);
    } else if (routine == FilterRoutine::RgbImage) {
      ok = EncodeRgb(src, original, spec.RowBytes, spec.RedPos, &piece);
    } else {
      ok = EncodeAudio(src, original, spec.Channels, &piece);
    }
    // In-place stretches below the minimum keep their piece, which the Encode functions left
    // unchanged at those lengths.
    if (!ok) {
      // A stretch the routine cannot reproduce goes out as it is.
      piece.assign(src, src + original);
    } else if (original >= minimum) {
      // The block size is the encoded length, which for text can exceed the original length.
      FilterRecord record = MakeRecord(spec, uint32_t(piece.size()));
      record.At = transformed->size();
      records->push_back(std::move(record));
    } else if (!inPlace) {
      // Too short to be worth a record: plain bytes.
      piece.assign(src, src + original);
    }
    transformed->insert(transformed->end(), piece.begin(), piece.end());
    pos += original;
  }
  return true;
}

// ---------------------------------------------------------------------------
// Compression with filters

std::vector<PlacedFilterRecord> PlaceRecords(const std::vector<FilterRecord>& records) {
  // Each placed record points at a body inside records, so the vector must outlive every use of
  // the result.
  std::vector<PlacedFilterRecord> placed;
  placed.reserve(records.size());
  for (const FilterRecord& r : records) placed.push_back({r.At, r.Flags, &r.Body});
  return placed;
}

// Exactly one of Lz and Ppm is created; Compress uses Ppm whenever it is set.
FilteringCompressor::FilteringCompressor() : Lz(new LzEncoder()) {}

FilteringCompressor::FilteringCompressor(const LzEncoderOptions& options) : Lz(new LzEncoder(options)) {}

FilteringCompressor::FilteringCompressor(const PpmEncoderOptions& options) : Ppm(new PpmEncoder(options)) {}

FilteringCompressor::~FilteringCompressor() {}

Bytes FilteringCompressor::Compress(const Bytes& data, bool solid, const FilterSpec& spec) {
  // The decoder forgets its filters at a non-solid entry; so does the plan.
  if (!solid) Planner.Reset();
  Bytes transformed;
  std::vector<FilterRecord> records;
  // Plan's result is not checked; on failure the data is copied through with no records.
  Planner.Plan(data, spec, &transformed, &records);
  const std::vector<PlacedFilterRecord> placed = PlaceRecords(records);
  // The number of records made for the latest entry.
  LastRecords = records.size();
  if (Ppm) return Ppm->Compress(transformed.data(), transformed.size(), solid, placed);
  return Lz->Compress(transformed.data(), transformed.size(), solid, placed);
}

}  // namespace zorpack
