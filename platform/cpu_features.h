// Processor features that select faster code paths at run time. The module
// must run on any x86 processor, so instruction-set extensions are used only
// in functions compiled for them and only after these checks say yes.
#pragma once

struct CpuFeatures {
  bool Sse2;
  bool Ssse3;
  bool Sse41;
  bool Pclmul;   // carry-less multiplication (CRC-32 folding)
  bool AesNi;    // AES round instructions
  bool ShaNi;    // SHA-1/SHA-256 instructions
};

// Detected once, on the first call; all false on other architectures.
const CpuFeatures& GetCpuFeatures();
