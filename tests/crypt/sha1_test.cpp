// SHA-1: published vectors in both modes and on both transform paths, the
// in-place mode's rewriting of the caller's blocks, and the paths against
// each other.
#include "crypt/sha1.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "crypt_oracle.h"

namespace {

// Portable is always listed and hardware is added only when the processor has SHA instructions.
std::vector<Sha1Path> AvailablePaths() {
  std::vector<Sha1Path> paths = {Sha1Path::Portable};
  if (Sha1HardwareAvailable()) paths.push_back(Sha1Path::Hardware);
  return paths;
}

const char* PathName(Sha1Path path) { return path == Sha1Path::Portable ? "portable" : "hardware"; }

// Selects a transform path for one scope.
class UsePath {
 public:
  explicit UsePath(Sha1Path path) { Sha1SelectPath(path); }
  // Restoring Automatic on destruction keeps a forced path from leaking into later tests, even
  // after an early assertion exit.
  ~UsePath() { Sha1SelectPath(Sha1Path::Automatic); }
};

// Hashes `pieces` of `data` in order; `data` is changed in in-place mode.
std::string HashPieces(std::vector<uint8_t>& data, const std::vector<size_t>& pieces,
                       bool inPlace) {
  Sha1Context ctx;
  ctx.Init();
  size_t at = 0;
  for (size_t n : pieces) {
    // at advances by each piece, so consecutive Updates cover data in order; the pieces must sum
    // to no more than data.size().
    ctx.Update(data.data() + at, n, inPlace);
    at += n;
  }
  uint32_t words[5];
  // Final gets the same mode flag as the Updates.
  ctx.Final(words, inPlace);
  uint8_t digest[20];
  Sha1DigestBytes(words, digest);
  return oracle::ToHex(digest, 20);
}

using oracle::RandomBytes;

TEST(Sha1, PublishedVectorsInBothModesOnEveryPath) {
  struct Case {
    std::string message;
    const char* digest;
  } cases[] = {
      {"", "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
      {"abc", "a9993e364706816aba3e25717850c26c9cd0d89d"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "84983e441c3bd26ebaae4aa1f95129e5e54670f1"},
      {std::string(1000000, 'a'), "34aa973cd4c4daa4f61eeb2bdbad27316534016f"},
  };
  for (Sha1Path path : AvailablePaths()) {
    UsePath use(path);
    // In-place mode may rewrite data, but the digest must still equal the published one; the
    // million-byte message in one Update has many blocks hashed where they lie.
    for (bool inPlace : {false, true}) {
      for (const Case& c : cases) {
        std::vector<uint8_t> data(c.message.begin(), c.message.end());
        EXPECT_EQ(HashPieces(data, {data.size()}, inPlace), c.digest)
            << PathName(path) << (inPlace ? " in place " : " copying ") << c.message.size();
      }
    }
  }
}

TEST(Sha1, CopyingModeMatchesOracleAndLeavesDataAlone) {
  std::mt19937 rng(7);
  for (Sha1Path path : AvailablePaths()) {
    UsePath use(path);
    for (int round = 0; round < 200; round++) {
      std::vector<uint8_t> data = RandomBytes(rng() % 2000, rng());
      const std::vector<uint8_t> original = data;
      std::vector<size_t> pieces;
      for (size_t left = data.size(); left != 0;) {
        // Pieces range from 0 to 299 bytes, zero-length ones included; the last is cut to what is
        // left, so the loop ends exactly at the data size.
        size_t n = std::min<size_t>(left, rng() % 300);
        pieces.push_back(n);
        left -= n;
      }
      std::vector<uint8_t> expected = oracle::Sha1Of(original);
      ASSERT_EQ(HashPieces(data, pieces, false), oracle::ToHex(expected.data(), 20))
          << PathName(path);
      // Copying mode must leave the caller's bytes as they were.
      ASSERT_EQ(data, original) << PathName(path);
    }
  }
}

TEST(Sha1, InPlaceRewritesOnlyBlocksHashedWhereTheyLie) {
  // An update first tops up the context's buffer; only whole blocks after
  // that are hashed in the caller's data, and only those change.
  struct Case {
    size_t buffered;                       // bytes already in the context
    size_t length;                         // bytes of the update under test
    // The update first tops the buffer up with 64 - buffered bytes (a full 64 when it is empty),
    // and each whole block after that changes. E.g. buffered 10 and length 118: 54 bytes fill the
    // buffer, and the 64 bytes at offset 54 form a block that is rewritten; with length 117 only
    // 63 remain, so nothing changes.
    std::vector<size_t> rewrittenOffsets;  // blocks in the update that change
  } cases[] = {
      {0, 63, {}},         {0, 64, {}},          {0, 127, {}},
      {0, 128, {64}},      {0, 200, {64, 128}},  {10, 117, {}},
      {10, 118, {54}},     {63, 65, {1}},        {63, 64, {}},
      {1, 255, {63, 127, 191}},
  };
  for (Sha1Path path : AvailablePaths()) {
    UsePath use(path);
    for (const Case& c : cases) {
      std::vector<uint8_t> prefix = RandomBytes(c.buffered, 1);
      std::vector<uint8_t> data = RandomBytes(c.length, 2);
      const std::vector<uint8_t> original = data;
      Sha1Context ctx;
      ctx.Init();
      // The prefix is under 64 bytes, so it stays buffered and only sets the buffered count for
      // the update under test.
      ctx.Update(prefix.data(), prefix.size(), true);
      ctx.Update(data.data(), data.size(), true);
      uint32_t words[5];
      ctx.Final(words, true);
      uint8_t digest[20];
      Sha1DigestBytes(words, digest);

      // Seed 1 rebuilds the same prefix, so whole is exactly the bytes hashed: prefix then the
      // original update.
      std::vector<uint8_t> whole = RandomBytes(c.buffered, 1);
      whole.insert(whole.end(), original.begin(), original.end());
      std::vector<uint8_t> standard = oracle::Sha1Of(whole);
      // The digest must equal standard SHA-1 of those bytes even though the context rewrote blocks
      // of data.
      EXPECT_EQ(oracle::ToHex(digest, 20), oracle::ToHex(standard.data(), 20))
          << PathName(path) << " k=" << c.buffered << " n=" << c.length;

      std::vector<uint8_t> expected = original;
      for (size_t offset : c.rewrittenOffsets) {
        // Each listed block is replaced by W[64..79] computed from the original block, which is
        // what the in-place transform leaves behind.
        oracle::ScheduleTail(original.data() + offset, expected.data() + offset);
      }
      EXPECT_EQ(data, expected) << PathName(path) << " k=" << c.buffered << " n=" << c.length;
    }
  }
}

TEST(Sha1, TransformPathsAgreeIncludingRewrittenData) {
  if (!Sha1HardwareAvailable()) GTEST_SKIP() << "processor without SHA instructions";
  std::mt19937 rng(11);
  for (int round = 0; round < 300; round++) {
    std::vector<uint8_t> data = RandomBytes(rng() % 1500, rng());
    std::vector<size_t> pieces;
    for (size_t left = data.size(); left != 0;) {
      size_t n = std::min<size_t>(left, rng() % 400);
      pieces.push_back(n);
      left -= n;
    }
    // Even rounds use in-place mode, so both paths must also leave identical rewritten data,
    // checked by comparing a and b.
    bool inPlace = round % 2 == 0;
    std::vector<uint8_t> a = data, b = data;
    std::string digestA, digestB;
    {
      UsePath use(Sha1Path::Portable);
      digestA = HashPieces(a, pieces, inPlace);
    }
    {
      UsePath use(Sha1Path::Hardware);
      digestB = HashPieces(b, pieces, inPlace);
    }
    ASSERT_EQ(digestA, digestB);
    ASSERT_EQ(a, b);
  }
}

TEST(Sha1, FinalWipesTheContext) {
  std::vector<uint8_t> secret = RandomBytes(100, 3);
  for (bool inPlace : {false, true}) {
    Sha1Context ctx;
    ctx.Init();
    ctx.Update(secret.data(), secret.size(), inPlace);
    uint32_t words[5];
    ctx.Final(words, inPlace);
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(&ctx);
    // In both modes, after Final every byte of the context reads zero, so no buffered input or
    // chaining state is left behind.
    EXPECT_EQ(std::vector<uint8_t>(bytes, bytes + sizeof ctx), std::vector<uint8_t>(sizeof ctx, 0));
  }
}

}  // namespace
