// Keys and initialisation vectors from a password and a salt, through an
// iterated SHA-1, with a process-wide cache of the last four derivations
// (each one costs 262,144 hash iterations).
#pragma once
#include "crypt/aes.h"
#include "platform/types.h"

namespace KeyDeriver {

// Derives Key and InitVector for `password` (narrow, ANSI code page) and
// `salt` (8 bytes, or nullptr when the archive gives none), stores them in
// the decryptor and calls its Init. hashInPlace selects the hash mode of
// archives of version 29 (below 36). Does nothing at all, leaving the
// decryptor as it was, when the password is empty or `skip` is set.
void Derive(AesCbcDecryptor* decryptor, const char* password, const uint8_t* salt,
            bool hashInPlace, bool skip);

// Wipes the cached passwords and keys. Nothing in the module needs this
// during a run; the end of the process and the tests do.
void ClearCache();
// Derivations actually computed (cache hits excluded) since process start.
uint32_t DerivationsRun();

}  // namespace KeyDeriver
