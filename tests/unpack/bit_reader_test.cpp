// BitReader: the 16-bit look-ahead at every bit offset, skipping, and the
// four forms of variable-length numbers.
#include "unpack/bit_reader.h"

#include <gtest/gtest.h>

#include <string>

#include "lz_test_support.h"

namespace {

using lztest::Bytes;
using lztest::FromBits;

// Fills the buffer from its start and splits a bit offset into a byte and bit cursor, so 13
// becomes BytePos 1, BitPos 5; the fatal assertion returns from this helper only, not from the
// calling test.
void Load(BitReader& in, const Bytes& bytes, int32_t bitOffset = 0) {
  ASSERT_LE(bytes.size(), size_t(BitReader::kBufferSize));
  std::memcpy(in.InBuffer, bytes.data(), bytes.size());
  in.BytePos = bitOffset / 8;
  in.BitPos = bitOffset % 8;
}

TEST(BitReader, Peek16TakesThreeBytesAtTheBitOffset) {
  BitReader in;
  Load(in, {0xAB, 0xCD, 0xEF});
  in.BitPos = 5;
  // Bytes 10101011 11001101 11101111 with five bits skipped leave 0111 1001 1011 1101, that is
  // 0x79BD.
  EXPECT_EQ(in.Peek16(), 0x79BDu);
  in.BitPos = 0;
  EXPECT_EQ(in.Peek16(), 0xABCDu);
  in.BitPos = 7;
  // 1010101[1 11001101 1110111]1
  EXPECT_EQ(in.Peek16(), 0xE6F7u);
  EXPECT_EQ(in.BytePos, 0);   // looking does not move
}

TEST(BitReader, SkipAndAlignMoveTheCursor) {
  BitReader in;
  struct Case {
    int32_t bytePos, bitPos;
    uint32_t skip;
    int32_t wantByte, wantBit;
  } cases[] = {
      {0, 0, 0, 0, 0}, {0, 0, 7, 0, 7}, {0, 5, 3, 1, 0}, {0, 5, 15, 2, 4}, {10, 7, 34, 15, 1},
  };
  for (const Case& c : cases) {
    in.BytePos = c.bytePos;
    in.BitPos = c.bitPos;
    in.Skip(c.skip);
    EXPECT_EQ(in.BytePos, c.wantByte) << c.bytePos << ":" << c.bitPos << "+" << c.skip;
    EXPECT_EQ(in.BitPos, c.wantBit) << c.bytePos << ":" << c.bitPos << "+" << c.skip;
  }
  in.BytePos = 3;
  in.BitPos = 0;
  // A cursor already on a byte boundary stays put; any nonzero BitPos rounds up to the next byte.
  in.AlignToByte();
  EXPECT_EQ(in.BytePos, 3);
  in.BitPos = 1;
  in.AlignToByte();
  EXPECT_EQ(in.BytePos, 4);
  EXPECT_EQ(in.BitPos, 0);
}

TEST(BitReader, ReadBitsReadsFieldsInOrder) {
  BitReader in;
  Load(in, FromBits("1 011 00001111 1010101010101010 0"));
  EXPECT_EQ(in.ReadBits(1), 1u);
  EXPECT_EQ(in.ReadBits(3), 3u);
  EXPECT_EQ(in.ReadBits(8), 0x0Fu);
  EXPECT_EQ(in.ReadBits(16), 0xAAAAu);
  // The fields take 1+3+8+16 = 28 bits, which is byte 3, bit 4; the trailing 0 is not read.
  EXPECT_EQ(in.BytePos, 3);
  EXPECT_EQ(in.BitPos, 4);
}

TEST(BitReader, ReadNumberFormsAtEveryBitOffset) {
  struct Case {
    const char* bits;
    uint32_t value;
    uint32_t consumed;
  } cases[] = {
      {"00 0101", 5, 6},
      {"00 1111", 15, 6},
      {"01 0000 00000101", 0xFFFFFF05u, 14},
      {"01 0000 11111111", 0xFFFFFFFFu, 14},
      {"01 0011 0101", 0x35, 10},
      {"01 1111 1111", 0xFF, 10},
      {"10 0001001000110100", 0x1234, 18},
      {"11 1101111010101101 1011111011101111", 0xDEADBEEFu, 34},
      {"11 0000000000000000 0000000000000001", 1, 34},
  };
  for (const Case& c : cases) {
    for (int offset = 0; offset < 8; offset++) {
      BitReader in;
      // Ones before and after the number show that neither side leaks in.
      std::string bits = std::string(size_t(offset), '1') + c.bits + "111111111111111111";
      Load(in, FromBits(bits));
      in.BitPos = offset;
      EXPECT_EQ(in.ReadNumber(), c.value) << c.bits << " at bit " << offset;
      // The bits consumed are the cursor's total bit position minus the starting offset.
      EXPECT_EQ(uint32_t(in.BytePos * 8 + in.BitPos - offset), c.consumed) << c.bits;
    }
  }
}

TEST(BitReader, PaddingBehindTheBufferReadsAsZeros) {
  // A damaged stream may push the cursor to the buffer's last byte; the
  // look-ahead then reaches into the padding, which is zero.
  BitReader in;
  std::memset(in.InBuffer, 0xFF, BitReader::kBufferSize);
  in.BytePos = BitReader::kBufferSize - 1;
  in.BitPos = 0;
  // The last 0xFF fills the high byte and the padding supplies the zero low byte.
  EXPECT_EQ(in.Peek16(), 0xFF00u);
  in.BytePos = BitReader::kBufferSize + 8;
  // Eight bytes beyond the buffer, every bit reads as zero, so the number takes form 00 with a
  // value of 0.
  EXPECT_EQ(in.ReadNumber(), 0u);
}

}  // namespace
