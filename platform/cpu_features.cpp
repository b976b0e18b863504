// CPUID-based feature detection.
#include "platform/cpu_features.h"

#if defined(__i386__) || defined(__x86_64__)
#include <cpuid.h>
#define ZOR_CPUID 1
#endif

namespace {

CpuFeatures DetectCpuFeatures() {
  CpuFeatures f = {};
#if ZOR_CPUID
  unsigned eax, ebx, ecx, edx;
  // __get_cpuid also checks that the CPUID instruction exists (486 and older
  // lack it), so this is safe on any x86 processor.
  if (!__get_cpuid(1, &eax, &ebx, &ecx, &edx)) return f;
  f.Sse2 = (edx & (1u << 26)) != 0;
  f.Ssse3 = (ecx & (1u << 9)) != 0;
  f.Sse41 = (ecx & (1u << 19)) != 0;
  f.Pclmul = (ecx & (1u << 1)) != 0;
  f.AesNi = (ecx & (1u << 25)) != 0;
  // Vector instructions also need the operating system to save the XMM
  // registers (FXSR + OSFXSR); every system with SSE2 support does.
  f.Sse2 = f.Sse2 && (edx & (1u << 24)) != 0;
  if (__get_cpuid_max(0, nullptr) >= 7) {
    __cpuid_count(7, 0, eax, ebx, ecx, edx);
    f.ShaNi = (ebx & (1u << 29)) != 0;
  }
  // Every extension below builds on SSE2; a processor that reports one
  // without it is not trusted with any.
  if (!f.Sse2) f = CpuFeatures();
#endif
  return f;
}

bool gDetected = false;
CpuFeatures gFeatures;

}  // namespace

const CpuFeatures& GetCpuFeatures() {
  if (!gDetected) {
    gFeatures = DetectCpuFeatures();
    gDetected = true;
  }
  return gFeatures;
}
