// The CBC decryptor object and the choice of block implementation.
#include "crypt/aes.h"

#include "crypt/aes_core.h"
#include "platform/cpu_features.h"
#include "platform/memory.h"

namespace {

// Shared by every decryptor; it stays null until the first construction or an AesSelectPath call
// sets it.
AesCbcRoutine gCbcRoutine = nullptr;

void ChooseRoutine(AesPath path) {
  // Automatic and Hardware both come down to the availability check, so only Portable overrides
  // it.
  bool hardware = AesHardwareAvailable() && path != AesPath::Portable;
  gCbcRoutine = hardware ? AesCbcDecryptHardware : AesCbcDecryptPortable;
}

}  // namespace

bool AesHardwareAvailable() {
  const CpuFeatures& cpu = GetCpuFeatures();
  return cpu.AesNi && cpu.Sse2;
}

void AesSelectPath(AesPath path) {
  AesBuildTables();
  ChooseRoutine(path);
}

AesCbcDecryptor::AesCbcDecryptor() {
  // A path chosen earlier through AesSelectPath is kept; only an unset routine leads to the
  // automatic choice.
  if (gCbcRoutine == nullptr) {
    AesBuildTables();
    ChooseRoutine(AesPath::Automatic);
  }
  MemFill(this, 0, sizeof *this);
}

AesCbcDecryptor::~AesCbcDecryptor() { Wipe(); }

void AesCbcDecryptor::Wipe() { MemWipe(this, sizeof *this); }

void AesCbcDecryptor::Init(const uint8_t key[16], const uint8_t iv[16]) {
  MemMove(ChainBlock, iv, 16);
  AesPrepareDecryptKeys(key, RoundKeys);
}

int32_t AesCbcDecryptor::Decrypt(void* buffer, int32_t length) {
  if (buffer == nullptr || length <= 0) return 0;
  // For example, a length of 40 gives 2 blocks, and 32 is returned.
  size_t blocks = size_t(length) / 16;
  gCbcRoutine(RoundKeys, ChainBlock, static_cast<uint8_t*>(buffer), blocks);
  return int32_t(blocks * 16);
}
