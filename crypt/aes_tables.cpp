// Table-driven AES-128 decryption and the key schedule. The tables are
// computed at first use from the field arithmetic instead of being stored,
// which keeps 5 KiB of constants out of the module's file.
#include "crypt/aes_core.h"

#include "platform/byte_order.h"
#include "platform/memory.h"

namespace {

bool gTablesBuilt = false;
uint8_t gSbox[256];
uint8_t gInvSbox[256];
// gDecrypt[r][x]: the InvMixColumns column produced by InvSbox[x] standing in
// row r, as a little-endian word (row 0 in the low byte). Rows 1 to 3 are
// row 0 rotated, kept as separate tables so that a round is four plain loads.
uint32_t gDecrypt[4][256];

// Any n from 0 to 31 (a shift by 32 would be undefined).
inline uint32_t Rol(uint32_t x, int n) { return (x << n) | (x >> ((32 - n) & 31)); }



// Multiplication in GF(2^8) modulo x^8 + x^4 + x^3 + x + 1.
uint8_t FieldMultiply(uint8_t a, uint8_t b) {
  uint8_t product = 0;
  while (b != 0) {
    if (b & 1) product ^= a;
    a = uint8_t((a << 1) ^ ((a & 0x80) ? 0x1B : 0));
    b >>= 1;
  }
  return product;
}

// The column a word of round key becomes under InvMixColumns, through the
// decryption tables (which include InvSbox, undone here by Sbox).
uint32_t InvMixColumn(uint32_t w) {
  return gDecrypt[0][gSbox[w & 0xFF]] ^ gDecrypt[1][gSbox[(w >> 8) & 0xFF]] ^
         gDecrypt[2][gSbox[(w >> 16) & 0xFF]] ^ gDecrypt[3][gSbox[w >> 24]];
}

// The last round has no InvMixColumns. Kept out of line: its two calls per
// pair of blocks cost less than a second copy in the module.
__attribute__((noinline)) void FinalRound(const uint8_t* k, uint32_t s0, uint32_t s1, uint32_t s2, uint32_t s3,
                       uint32_t s[4]) {
  s[0] = (uint32_t(gInvSbox[s0 & 0xFF]) | uint32_t(gInvSbox[(s3 >> 8) & 0xFF]) << 8 |
          uint32_t(gInvSbox[(s2 >> 16) & 0xFF]) << 16 | uint32_t(gInvSbox[s1 >> 24]) << 24) ^
         LoadLE32(k);
  s[1] = (uint32_t(gInvSbox[s1 & 0xFF]) | uint32_t(gInvSbox[(s0 >> 8) & 0xFF]) << 8 |
          uint32_t(gInvSbox[(s3 >> 16) & 0xFF]) << 16 | uint32_t(gInvSbox[s2 >> 24]) << 24) ^
         LoadLE32(k + 4);
  s[2] = (uint32_t(gInvSbox[s2 & 0xFF]) | uint32_t(gInvSbox[(s1 >> 8) & 0xFF]) << 8 |
          uint32_t(gInvSbox[(s0 >> 16) & 0xFF]) << 16 | uint32_t(gInvSbox[s3 >> 24]) << 24) ^
         LoadLE32(k + 8);
  s[3] = (uint32_t(gInvSbox[s3 & 0xFF]) | uint32_t(gInvSbox[(s2 >> 8) & 0xFF]) << 8 |
          uint32_t(gInvSbox[(s1 >> 16) & 0xFF]) << 16 | uint32_t(gInvSbox[s0 >> 24]) << 24) ^
         LoadLE32(k + 12);
}

// One inner round of the equivalent inverse cipher on four column words.
// InvShiftRows moves row r of column c to column c + r, so output column c
// takes row r from column c - r.
#define ZOR_AES_ROUND(s0, s1, s2, s3, t0, t1, t2, t3, k)                                      \
  t0 = gDecrypt[0][s0 & 0xFF] ^ gDecrypt[1][(s3 >> 8) & 0xFF] ^ gDecrypt[2][(s2 >> 16) & 0xFF] ^ \
       gDecrypt[3][s1 >> 24] ^ LoadLE32(k);                                                    \
  t1 = gDecrypt[0][s1 & 0xFF] ^ gDecrypt[1][(s0 >> 8) & 0xFF] ^ gDecrypt[2][(s3 >> 16) & 0xFF] ^ \
       gDecrypt[3][s2 >> 24] ^ LoadLE32(k + 4);                                                \
  t2 = gDecrypt[0][s2 & 0xFF] ^ gDecrypt[1][(s1 >> 8) & 0xFF] ^ gDecrypt[2][(s0 >> 16) & 0xFF] ^ \
       gDecrypt[3][s3 >> 24] ^ LoadLE32(k + 8);                                                \
  t3 = gDecrypt[0][s3 & 0xFF] ^ gDecrypt[1][(s2 >> 8) & 0xFF] ^ gDecrypt[2][(s1 >> 16) & 0xFF] ^ \
       gDecrypt[3][s0 >> 24] ^ LoadLE32(k + 12);

// Two independent blocks, round by round side by side: one block's rounds
// are a chain of table loads, and two chains keep the processor busier.
inline void DecryptTwoBlocks(const uint8_t roundKeys[11][16], uint32_t a[4], uint32_t b[4]) {
  uint32_t a0 = a[0] ^ LoadLE32(roundKeys[0]), a1 = a[1] ^ LoadLE32(roundKeys[0] + 4);
  uint32_t a2 = a[2] ^ LoadLE32(roundKeys[0] + 8), a3 = a[3] ^ LoadLE32(roundKeys[0] + 12);
  uint32_t b0 = b[0] ^ LoadLE32(roundKeys[0]), b1 = b[1] ^ LoadLE32(roundKeys[0] + 4);
  uint32_t b2 = b[2] ^ LoadLE32(roundKeys[0] + 8), b3 = b[3] ^ LoadLE32(roundKeys[0] + 12);
  for (int round = 1; round < 10; round++) {
    const uint8_t* k = roundKeys[round];
    uint32_t t0, t1, t2, t3, u0, u1, u2, u3;
    ZOR_AES_ROUND(a0, a1, a2, a3, t0, t1, t2, t3, k)
    ZOR_AES_ROUND(b0, b1, b2, b3, u0, u1, u2, u3, k)
    a0 = t0; a1 = t1; a2 = t2; a3 = t3;
    b0 = u0; b1 = u1; b2 = u2; b3 = u3;
  }
  FinalRound(roundKeys[10], a0, a1, a2, a3, a);
  FinalRound(roundKeys[10], b0, b1, b2, b3, b);
}

}  // namespace

void AesBuildTables() {
  if (gTablesBuilt) return;
  // Powers and logarithms of the generator 3 give every inverse.
  uint8_t power[255], logarithm[256] = {};
  uint8_t x = 1;
  for (int i = 0; i < 255; i++) {
    power[i] = x;
    logarithm[x] = uint8_t(i);
    x = FieldMultiply(x, 3);
  }
  for (int n = 0; n < 256; n++) {
    uint8_t inverse = n == 0 ? 0 : power[(255 - logarithm[n]) % 255];
    // The affine map: b ^ rotl(b,1) ^ rotl(b,2) ^ rotl(b,3) ^ rotl(b,4) ^ 0x63.
    uint32_t b = inverse;
    uint32_t s = b ^ (b << 1) ^ (b << 2) ^ (b << 3) ^ (b << 4);
    s = (s ^ (s >> 8)) & 0xFF;
    gSbox[n] = uint8_t(s ^ 0x63);
    gInvSbox[s ^ 0x63] = uint8_t(n);
  }
  for (int n = 0; n < 256; n++) {
    uint8_t v = gInvSbox[n];
    uint32_t column = uint32_t(FieldMultiply(v, 0x0E)) | uint32_t(FieldMultiply(v, 0x09)) << 8 |
                      uint32_t(FieldMultiply(v, 0x0D)) << 16 |
                      uint32_t(FieldMultiply(v, 0x0B)) << 24;
    for (int r = 0; r < 4; r++) gDecrypt[r][n] = Rol(column, 8 * r);
  }
  gTablesBuilt = true;
}

void AesPrepareDecryptKeys(const uint8_t key[16], uint8_t roundKeys[11][16]) {
  AesBuildTables();
  uint32_t w[44];
  for (int i = 0; i < 4; i++) w[i] = LoadLE32(key + 4 * i);
  uint8_t rcon = 1;
  for (int i = 4; i < 44; i++) {
    uint32_t t = w[i - 1];
    if (i % 4 == 0) {
      // RotWord and SubWord on the little-endian word, then Rcon in byte 0.
      t = uint32_t(gSbox[(t >> 8) & 0xFF]) | uint32_t(gSbox[(t >> 16) & 0xFF]) << 8 |
          uint32_t(gSbox[t >> 24]) << 16 | uint32_t(gSbox[t & 0xFF]) << 24;
      t ^= rcon;
      rcon = FieldMultiply(rcon, 2);
    }
    w[i] = w[i - 4] ^ t;
  }
  for (int round = 0; round <= 10; round++) {
    const uint32_t* source = w + 4 * (10 - round);
    for (int c = 0; c < 4; c++) {
      uint32_t word = source[c];
      if (round != 0 && round != 10) word = InvMixColumn(word);
      StoreLE32(roundKeys[round] + 4 * c, word);
    }
  }
  MemWipe(w, sizeof w);
}

void AesCbcDecryptPortable(const uint8_t roundKeys[11][16], uint8_t chain[16], uint8_t* data,
                           size_t blocks) {
  // CBC decryption has no chain between blocks, so they go two at a time;
  // an odd last block goes with a copy of itself.
  uint32_t previous[4], first[4], second[4], firstCipher[4], secondCipher[4];
  for (int c = 0; c < 4; c++) previous[c] = LoadLE32(chain + 4 * c);
  while (blocks != 0) {
    const bool pair = blocks >= 2;
    for (int c = 0; c < 4; c++) {
      firstCipher[c] = first[c] = LoadLE32(data + 4 * c);
      secondCipher[c] = second[c] = pair ? LoadLE32(data + 16 + 4 * c) : first[c];
    }
    DecryptTwoBlocks(roundKeys, first, second);
    for (int c = 0; c < 4; c++) StoreLE32(data + 4 * c, first[c] ^ previous[c]);
    if (pair) {
      for (int c = 0; c < 4; c++) StoreLE32(data + 16 + 4 * c, second[c] ^ firstCipher[c]);
    }
    MemMove(previous, pair ? secondCipher : firstCipher, sizeof previous);
    blocks -= pair ? 2 : 1;
    data += pair ? 32 : 16;
  }
  for (int c = 0; c < 4; c++) StoreLE32(chain + 4 * c, previous[c]);
  MemWipe(first, sizeof first);
  MemWipe(second, sizeof second);
}
