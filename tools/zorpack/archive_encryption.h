// Password encryption for the archive writer: the Encryption hooks that
// encrypt entry data and block headers with keys from the module's own
// derivation, and a hand-made encrypted end block for tests.
#pragma once
#include <functional>
#include <string>

#include "tools/zorpack/writer.h"

namespace zorpack {

// Random 8-byte salts from the system's random source.
Salt RandomSalt();

// Hooks for ArchiveWriter::Crypto. Entry data is keyed by the entry's salt
// and its unpack version (below 36: the older hash mode); headers by their
// salt and headerVersion (the main header's CryptVersion). newSalt makes
// every salt (RandomSalt when empty).
Encryption MakeEncryption(const std::string& password, uint8_t headerVersion,
                          std::function<Salt()> newSalt = nullptr);

// Turns on encrypted headers in the main header: MainHeadersEncrypted, and
// the CryptVersion that tells readers which hash mode keys the headers.
void EncryptHeaders(ArchiveWriter& writer, uint8_t headerVersion);

// An encrypted end block that fails its header check yet must be accepted:
// it decrypts (with this password, salt and version) to an end block with
// EndReservedTail, and the last seven bytes of its cipher units in the file
// are zero. Some writers leave such end blocks; readers excuse them by that
// zero tail. Found by trying ciphertexts, so it takes a moment. The result is
// the salt and the units, for ArchiveWriter::AddRaw. With zeroTail false the
// same block has a non-zero last byte instead, which no reader may excuse.
Bytes ZeroTailEndBlock(const std::string& password, uint8_t headerVersion, const Salt& salt,
                       bool zeroTail = true);

}  // namespace zorpack
