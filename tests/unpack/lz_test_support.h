// Memory ends for the LZ decoder, a bit-string builder for hand-made input,
// and test data that looks like what archives hold.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "unpack/lz_decoder.h"

namespace lztest {

typedef std::vector<uint8_t> Bytes;

// Packed bytes handed out in pieces of at most Piece bytes (0: as many as
// asked), optionally failing once FailAfter bytes have gone out.
class MemoryInput : public LzInput {
 public:
  explicit MemoryInput(Bytes data = Bytes(), size_t piece = 0) : Data(std::move(data)), Piece(piece) {}
  int32_t ReadPacked(uint8_t* buffer, int32_t count) override {
    Requests.push_back(count);
    if (Position >= FailAfter) return -1;
    size_t n = std::min<size_t>(size_t(count), Data.size() - Position);
    if (Piece != 0) n = std::min(n, Piece);
    if (n != 0) std::memcpy(buffer, Data.data() + Position, n);
    Position += n;
    return int32_t(n);
  }
  void Restart(Bytes data) {
    Data = std::move(data);
    Position = 0;
  }
  Bytes Data;
  size_t Piece;
  size_t Position = 0;
  size_t FailAfter = SIZE_MAX;
  std::vector<int32_t> Requests;
};

class MemoryOutput : public LzOutput {
 public:
  void WriteUnpacked(const uint8_t* data, uint32_t count) override {
    Data.insert(Data.end(), data, data + count);
    Writes.push_back(count);
  }
  Bytes Data;
  std::vector<uint32_t> Writes;
};

// A decoder with its window, reading from and writing to memory.
struct DecoderRig {
  MemoryInput In;
  MemoryOutput Out;
  LzDecoder Decoder{In, Out};
  DecoderRig() { EXPECT_TRUE(Decoder.SetupWindow()); }

  // Decodes one entry and returns what reached the output for it.
  Bytes Decode(const Bytes& packed, int64_t size, bool solid, uint8_t version = 29) {
    In.Restart(packed);
    Out.Data.clear();
    Out.Writes.clear();
    Decoder.SetEntrySize(size);
    EXPECT_EQ(Decoder.DecodeEntry(version, solid), UnpackResult::Finished);
    return Out.Data;
  }
};

// Bytes from a string of '0' and '1' (other characters are ignored), first
// bit in the top position, padded with zero bits and zero bytes.
inline Bytes FromBits(const std::string& bits, size_t padding = 8) {
  Bytes out;
  int n = 0;
  for (char c : bits) {
    if (c != '0' && c != '1') continue;
    if (n % 8 == 0) out.push_back(0);
    if (c == '1') out.back() |= uint8_t(0x80 >> (n % 8));
    n++;
  }
  out.resize(out.size() + padding, 0);
  return out;
}

inline Bytes RandomBytes(size_t n, uint32_t seed) {
  std::mt19937 rng(seed);
  Bytes out(n);
  for (auto& b : out) b = uint8_t(rng());
  return out;
}

// Sentences from a small vocabulary: the redundancy of natural text.
inline Bytes TextBytes(size_t n, uint32_t seed) {
  static const char* const kWords[] = {
      "the",     "archive", "window", "decoder", "table",   "of",     "and",    "a",
      "entry",   "solid",   "match",  "distance", "length", "block",  "to",     "in",
      "Huffman", "code",    "bits",   "stream",  "output",  "input",  "is",     "with",
      "install", "folder",  "file",   "program", "setup",   "copy",   "user",   "data"};
  std::mt19937 rng(seed);
  std::string text;
  while (text.size() < n) {
    size_t words = 4 + rng() % 12;
    for (size_t w = 0; w < words; w++) {
      text += kWords[rng() % (sizeof kWords / sizeof kWords[0])];
      text += w + 1 < words ? " " : ".\n";
    }
  }
  return Bytes(text.begin(), text.begin() + n);
}

// Fixed-size records with small changing fields, like tables in executables
// and databases: far matches whose distances share their low bits.
inline Bytes RecordBytes(size_t n, uint32_t seed) {
  std::mt19937 rng(seed);
  Bytes records;
  Bytes pool = RandomBytes(64 * 64, seed + 1);
  while (records.size() < n) {
    size_t k = rng() % 64;
    records.insert(records.end(), pool.begin() + k * 64, pool.begin() + k * 64 + 60);
    uint32_t id = uint32_t(records.size());
    for (int i = 0; i < 4; i++) records.push_back(uint8_t(id >> (8 * i)));
  }
  records.resize(n);
  return records;
}

}  // namespace lztest
