// AES-128 decryption primitives shared by the table-driven and the hardware
// paths. Internal to the crypt library.
#pragma once
#include "platform/types.h"

// Builds the S-boxes and decryption tables from GF(2^8) arithmetic; the
// first call does the work, later calls return at once.
void AesBuildTables();

// FIPS-197 key expansion, then the round keys reordered and transformed for
// the equivalent inverse cipher: roundKeys[0] is the last encryption round
// key, roundKeys[1..9] are InvMixColumns of encryption round keys 9..1, and
// roundKeys[10] is the key itself. Both paths use this layout.
void AesPrepareDecryptKeys(const uint8_t key[16], uint8_t roundKeys[11][16]);

// CBC-decrypts `blocks` 16-byte blocks in place, chaining from `chain`,
// which is left holding the last ciphertext block.
typedef void (*AesCbcRoutine)(const uint8_t roundKeys[11][16], uint8_t chain[16], uint8_t* data,
                              size_t blocks);
void AesCbcDecryptPortable(const uint8_t roundKeys[11][16], uint8_t chain[16], uint8_t* data,
                           size_t blocks);
// Needs SSE2 and the AES instructions.
void AesCbcDecryptHardware(const uint8_t roundKeys[11][16], uint8_t chain[16], uint8_t* data,
                           size_t blocks);
