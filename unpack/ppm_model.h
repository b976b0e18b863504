// The PPM context model (PPMd variant H): binary contexts, masked contexts
// with secondary escape estimation, successor creation, update, rescaling
// and restart when the memory runs out, on the 12-byte-unit sub-allocator.
//
// The model is separate from any range coder: DecodeSymbol
// (ppm_symbol_coding.h) takes the coder as a template argument, so the module
// decodes with its own carry-less coder while the tests can drive the same
// model with another. A coder provides
//   uint32_t GetThreshold(uint32_t total)   the count of the next symbol
//   void Decode(uint32_t start, uint32_t size)
//   uint32_t DecodeBit(uint32_t size0)      0 or 1 over a total of 2^14
// each of which narrows and normalises. Coding a symbol is a walk of steps
// (below) that DecodeSymbol and the host's encoder
// (tools/zorpack/ppm_symbol_encoder.h) take alike: the model offers a
// context's symbols, the coder says which was coded or that it escaped.
#pragma once
#include "platform/types.h"
#include "unpack/sub_allocator.h"

// A symbol of a context: 6 bytes, the successor split in two 16-bit halves
// (low first) so that records at any even offset stay naturally aligned.
struct ZOR_MAY_ALIAS PpmState {
  uint8_t Symbol;
  uint8_t Freq;
  uint16_t SuccessorLow;
  uint16_t SuccessorHigh;
};

// A context: one unit. With one symbol the state sits in place of
// SummFreq and Stats (OneState).
struct ZOR_MAY_ALIAS PpmContext {
  uint16_t NumStats;
  uint16_t SummFreq;
  uint32_t Stats;
  uint32_t Suffix;
};

// A secondary escape estimation context.
struct PpmSee {
  uint16_t Summ;
  uint8_t Shift;
  uint8_t Count;
};

// A parent context entered after an escape: its symbols not masked by the
// contexts before, in array order, and their scale.
struct PpmMaskedStep {
  PpmState* Symbols[256];
  uint32_t Count;
  uint32_t Total;   // the sum of their frequencies
  uint32_t Scale;   // Total plus the escape frequency
  PpmSee* See;
};

class PpmModel {
 public:
  enum : uint32_t {
    kMaxOrder = 64,
    kMaxFreq = 124,
    kIntBits = 7,
    kPeriodBits = 7,
    kBinScaleBits = 14,
    kBinScale = 1u << kBinScaleBits,
    kInterval = 1u << kIntBits,
  };

  PpmModel();

  // Model memory of `size` bytes (at least SubAllocator::kMinSize); kept
  // when the size is unchanged. Either way the model must be started again.
  // False when the heap refuses (no memory afterwards).
  bool Allocate(uint32_t size);
  void Free();
  // Zeroes the text area of a model just started on kept memory, as a fresh
  // allocation has it.
  void ZeroText() { Alloc.ZeroText(); }
  bool HasMemory() const { return Alloc.HasMemory(); }
  uint32_t MemorySize() const { return Alloc.Size(); }
  uint32_t AllocationCount() const { return Alloc.AllocationCount(); }

  // Starts a fresh model of the given order (2..64) on the memory.
  void StartModel(uint32_t maxOrder);
  // True while the model has a current context to code from.
  bool HasContext() const { return MinContext != nullptr; }

  // One symbol: 0..255, or -1 when the data cannot be a coded symbol (a
  // context, symbol array or parent outside the model memory, or a count
  // beyond the scale).
  template <class Coder>
  int DecodeSymbol(Coder& rc);

  // The steps of coding one symbol (ppm_symbol_coding.h). First the current
  // context: ContextSymbols gives its symbols, *count of them, most
  // frequent first, and *scale, their frequencies plus the escape's. With
  // several, the symbol coded is reported with FoundFirst (the first one),
  // FoundLater (another), or EscapeFirst (none: last is the array's last
  // state). With one (a binary context), BinaryProbability gives the
  // symbol's probability of 2^14, and FoundBinary or EscapeBinary reports.
  // After an escape, EnterMaskedContext moves to the next parent with
  // symbols not yet masked (false: none left, or damaged data), and
  // FoundMasked or EscapeMasked reports; and so on until a symbol is found.
  PpmState* ContextSymbols(uint32_t* count, uint32_t* scale);
  void FoundFirst(PpmState* s);
  void FoundLater(PpmState* s);
  void EscapeFirst(PpmState* last);
  uint16_t* BinaryProbability();
  void FoundBinary(uint16_t* probability);
  void EscapeBinary(uint16_t* probability);
  bool EnterMaskedContext(PpmMaskedStep& step);
  void FoundMasked(PpmMaskedStep& step, PpmState* s);
  void EscapeMasked(PpmMaskedStep& step);

  // How often the model ran out of memory and started again since
  // StartModel (for tests and statistics).
  uint32_t RestartCount() const { return Restarts; }

 private:
  PpmModel(const PpmModel&) = delete;
  PpmModel& operator=(const PpmModel&) = delete;

  PpmContext* Ctx(uint32_t ref) const { return reinterpret_cast<PpmContext*>(Alloc.At(ref)); }
  PpmState* StatsOf(const PpmContext* c) const {
    return reinterpret_cast<PpmState*>(Alloc.At(c->Stats));
  }
  static PpmState* OneState(PpmContext* c) {
    return reinterpret_cast<PpmState*>(&c->SummFreq);
  }
  static uint32_t Successor(const PpmState* s) {
    return s->SuccessorLow | (uint32_t(s->SuccessorHigh) << 16);
  }
  static void SetSuccessor(PpmState* s, uint32_t ref) {
    s->SuccessorLow = static_cast<uint16_t>(ref);
    s->SuccessorHigh = static_cast<uint16_t>(ref >> 16);
  }
  uint32_t RefOf(const void* p) const { return Alloc.RefOf(p); }

  // Range checks for data from a damaged stream: a context or symbol array
  // must lie above the text area and inside the model memory.
  bool ContextInside(uint32_t ref) const {
    return ref > Alloc.Text && ref <= Alloc.Size() - sizeof(PpmContext);
  }
  bool StatsInside(const PpmContext* c) const {
    return c->Stats > Alloc.Text &&
           c->Stats <= Alloc.Size() - uint32_t(c->NumStats) * sizeof(PpmState);
  }

  PpmSee* MakeEscFreq(uint32_t numMasked, uint32_t* escFreq);
  static void UpdateSee(PpmSee* see);

  // After a symbol was found: variant H's updates for a symbol found first
  // in a context, later in a context, in a binary context, and in a masked
  // context; each ends by moving on to the next context.
  void UpdateFirst();
  void UpdateLater();
  void UpdateBinary();
  void UpdateMasked();
  void NextContext();
  void Rescale();
  void UpdateModel();
  PpmContext* CreateSuccessors(bool skip);
  void RestartModel();
  void RestartAfterExhaustion();
  // A masked-context step: collects the unmasked symbols (at most 256).
  uint32_t CollectUnmasked(PpmState** list, uint32_t* total);

  SubAllocator Alloc;
  PpmContext* MinContext;
  PpmContext* MaxContext;
  PpmState* FoundState;
  uint32_t NumMasked;
  uint32_t InitEsc;
  int32_t OrderFall;
  int32_t RunLength;
  int32_t InitRunLength;
  uint32_t MaxOrder;
  uint32_t PrevSuccess;
  uint32_t HiBitsFlag;
  uint32_t Restarts;
  // A symbol is masked while its entry equals EscCount; the stamp moves on
  // after each masked-context success, so the mask never needs clearing
  // except when the stamp wraps to 0 (or a restart sets it to 0).
  uint8_t EscCount;
  uint8_t CharMask[256];
  uint8_t NS2Indx[256];
  uint8_t NS2BSIndx[256];
  uint8_t HB2Flag[256];
  PpmSee See[25][16];
  PpmSee DummySee;
  uint16_t BinSumm[128][64];
};
