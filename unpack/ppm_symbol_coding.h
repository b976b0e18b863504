// The steps of coding one symbol with the PPM model, and decoding with any
// range coder (see ppm_model.h for what a coder provides). Included by the
// files that code symbols: the module's decoder, the host's encoder, tests.
#pragma once
#include "platform/memory.h"
#include "unpack/ppm_model.h"

namespace ppm_detail {

// Escape estimate after a binary escape, by the binary probability >> 10.
inline constexpr uint8_t kExpEscape[16] = {25, 14, 9, 7, 5, 5, 4, 4, 4, 3, 3, 3, 2, 2, 2, 2};

// Adaptation of a binary probability: toward the symbol, or toward escape.
inline uint16_t BinaryHit(uint16_t p) {
  return static_cast<uint16_t>(p + PpmModel::kInterval - ((p + 32) >> 7));
}
inline uint16_t BinaryMiss(uint16_t p) { return static_cast<uint16_t>(p - ((p + 32) >> 7)); }

}  // namespace ppm_detail

// The slot of a binary context: its symbol's frequency, the last-success
// flag, the parent's size, the high bits of the previous and of this symbol,
// and whether a run of hits is under way.
inline uint16_t* PpmModel::BinaryProbability() {
  PpmContext* c = MinContext;
  PpmState* s = OneState(c);
  HiBitsFlag = HB2Flag[FoundState->Symbol];
  return &BinSumm[s->Freq - 1][PrevSuccess + NS2BSIndx[Ctx(c->Suffix)->NumStats - 1] +
                               HiBitsFlag + 2 * HB2Flag[s->Symbol] +
                               ((RunLength >> 26) & 0x20)];
}

// The escape frequency of the current (masked) context from its secondary
// estimation context; contexts with all 256 symbols escape with 1.
inline PpmSee* PpmModel::MakeEscFreq(uint32_t numMasked, uint32_t* escFreq) {
  PpmContext* c = MinContext;
  const uint32_t numStats = c->NumStats;
  if (numStats == 256) {
    *escFreq = 1;
    return &DummySee;
  }
  const uint32_t nonMasked = numStats - numMasked;
  const int32_t suffixGrowth =
      static_cast<int32_t>(Ctx(c->Suffix)->NumStats) - static_cast<int32_t>(numStats);
  PpmSee* see = See[NS2Indx[nonMasked - 1]] +
                (static_cast<int32_t>(nonMasked) < suffixGrowth) +
                2 * (c->SummFreq < 11 * numStats) + 4 * (numMasked > nonMasked) + HiBitsFlag;
  uint32_t r = see->Summ >> see->Shift;
  see->Summ = static_cast<uint16_t>(see->Summ - r);
  *escFreq = r + (r == 0);
  return see;
}

inline void PpmModel::UpdateSee(PpmSee* see) {
  if (see->Shift < kPeriodBits && --see->Count == 0) {
    see->Summ = static_cast<uint16_t>(see->Summ * 2);
    see->Count = static_cast<uint8_t>(3 << see->Shift++);
  }
}

inline void PpmModel::NextContext() {
  uint32_t successor = Successor(FoundState);
  if (OrderFall == 0 && successor > Alloc.Text) {
    MinContext = MaxContext = Ctx(successor);
    return;
  }
  UpdateModel();
  if (EscCount == 0) {
    EscCount = 1;
    MemFill(CharMask, 0, sizeof(CharMask));
  }
}

inline void PpmModel::UpdateFirst() {
  PpmState* s = FoundState;
  PrevSuccess = 2u * s->Freq > MinContext->SummFreq;
  RunLength += static_cast<int32_t>(PrevSuccess);
  MinContext->SummFreq = static_cast<uint16_t>(MinContext->SummFreq + 4);
  s->Freq = static_cast<uint8_t>(s->Freq + 4);
  if (s->Freq > kMaxFreq) Rescale();
  NextContext();
}

inline void PpmModel::UpdateLater() {
  PpmState* s = FoundState;
  s->Freq = static_cast<uint8_t>(s->Freq + 4);
  MinContext->SummFreq = static_cast<uint16_t>(MinContext->SummFreq + 4);
  if (s[0].Freq > s[-1].Freq) {
    PpmState t = s[0];
    s[0] = s[-1];
    s[-1] = t;
    FoundState = --s;
    if (s->Freq > kMaxFreq) Rescale();
  }
  NextContext();
}

inline void PpmModel::UpdateBinary() {
  PpmState* s = FoundState;
  s->Freq = static_cast<uint8_t>(s->Freq + (s->Freq < 128));
  PrevSuccess = 1;
  RunLength++;
  NextContext();
}

inline void PpmModel::UpdateMasked() {
  PpmState* s = FoundState;
  s->Freq = static_cast<uint8_t>(s->Freq + 4);
  MinContext->SummFreq = static_cast<uint16_t>(MinContext->SummFreq + 4);
  if (s->Freq > kMaxFreq) Rescale();
  EscCount++;
  RunLength = InitRunLength;
  NextContext();
}

// The unmasked symbols of the current context, in array order, and the sum
// of their frequencies; 0 when the context has fewer than it should (which a
// sound model never has). Whether a symbol is masked follows no pattern, so
// the scan takes every symbol without a branch on it: each is written to the
// next free slot, which only an unmasked one keeps. Any other count than the
// expected one goes to the careful walk, which decides as always.
inline uint32_t PpmModel::CollectUnmasked(PpmState** list, uint32_t* total) {
  PpmState* s = StatsOf(MinContext);
  const uint32_t numStats = MinContext->NumStats;
  const uint32_t wanted = numStats - NumMasked;
  const uint8_t stamp = EscCount;
  uint32_t n = 0;
  uint32_t sum = 0;
  if (numStats <= 256) {
    for (PpmState* p = s; p != s + numStats; p++) {
      const uint32_t unmasked = CharMask[p->Symbol] != stamp;
      list[n] = p;
      sum += p->Freq & (0u - unmasked);
      n += unmasked;
    }
    if (n == wanted) {
      *total = sum;
      return n;
    }
    n = 0;
    sum = 0;
  }
  PpmState* end = s + numStats;
  for (; n != wanted; s++) {
    if (s == end) return 0;
    if (CharMask[s->Symbol] != stamp) {
      sum += s->Freq;
      list[n++] = s;
    }
  }
  *total = sum;
  return n;
}

inline PpmState* PpmModel::ContextSymbols(uint32_t* count, uint32_t* scale) {
  PpmContext* c = MinContext;
  *count = c->NumStats;
  if (c->NumStats == 1) return OneState(c);
  *scale = c->SummFreq;
  return StatsOf(c);
}

inline void PpmModel::FoundFirst(PpmState* s) {
  FoundState = s;
  UpdateFirst();
}

inline void PpmModel::FoundLater(PpmState* s) {
  PrevSuccess = 0;
  FoundState = s;
  UpdateLater();
}

// Every symbol of the context is masked in its parents.
inline void PpmModel::EscapeFirst(PpmState* last) {
  PrevSuccess = 0;
  HiBitsFlag = HB2Flag[FoundState->Symbol];
  NumMasked = MinContext->NumStats;
  const uint8_t stamp = EscCount;
  for (PpmState* p = StatsOf(MinContext); p <= last; p++) CharMask[p->Symbol] = stamp;
}

inline void PpmModel::FoundBinary(uint16_t* probability) {
  *probability = ppm_detail::BinaryHit(*probability);
  FoundState = OneState(MinContext);
  UpdateBinary();
}

inline void PpmModel::EscapeBinary(uint16_t* probability) {
  *probability = ppm_detail::BinaryMiss(*probability);
  InitEsc = ppm_detail::kExpEscape[*probability >> 10];
  NumMasked = 1;
  CharMask[OneState(MinContext)->Symbol] = EscCount;
  PrevSuccess = 0;
}

// Up the suffix chain past the parents that hold only masked symbols. Their
// references come from the model memory, which damaged data may have led
// anywhere: every context and symbol array is checked before it is used
// (a sound model, as the encoder's, passes every check).
inline bool PpmModel::EnterMaskedContext(PpmMaskedStep& step) {
  const uint32_t numMasked = NumMasked;
  do {
    OrderFall++;
    uint32_t suffix = MinContext->Suffix;
    if (!ContextInside(suffix)) return false;   // also the root's missing parent
    MinContext = Ctx(suffix);
  } while (MinContext->NumStats == numMasked);
  if (MinContext->NumStats < numMasked || !StatsInside(MinContext)) return false;

  uint32_t escFreq;
  step.See = MakeEscFreq(numMasked, &escFreq);
  step.Count = CollectUnmasked(step.Symbols, &step.Total);
  if (step.Count == 0) return false;
  step.Scale = escFreq + step.Total;
  return true;
}

inline void PpmModel::FoundMasked(PpmMaskedStep& step, PpmState* s) {
  UpdateSee(step.See);
  FoundState = s;
  UpdateMasked();
}

// The context's unmasked symbols join the mask.
inline void PpmModel::EscapeMasked(PpmMaskedStep& step) {
  step.See->Summ = static_cast<uint16_t>(step.See->Summ + step.Scale);
  const uint8_t stamp = EscCount;
  for (uint32_t k = 0; k < step.Count; k++) CharMask[step.Symbols[k]->Symbol] = stamp;
  NumMasked = MinContext->NumStats;
}

template <class Coder>
int PpmModel::DecodeSymbol(Coder& rc) {
  PpmContext* c = MinContext;
  if (c == nullptr || !ContextInside(RefOf(c))) return -1;

  if (c->NumStats != 1) {
    if (!StatsInside(c)) return -1;
    PpmState* s = StatsOf(c);
    const uint32_t scale = c->SummFreq;
    const uint32_t count = rc.GetThreshold(scale);
    if (count >= scale) return -1;
    uint32_t hiCnt = s->Freq;
    if (count < hiCnt) {
      Alloc.Prefetch(Successor(s));
      rc.Decode(0, hiCnt);
      int symbol = s->Symbol;
      FoundFirst(s);
      return symbol;
    }
    uint32_t i = c->NumStats - 1u;
    do {
      if ((hiCnt += (++s)->Freq) > count) {
        Alloc.Prefetch(Successor(s));
        rc.Decode(hiCnt - s->Freq, s->Freq);
        int symbol = s->Symbol;
        FoundLater(s);
        return symbol;
      }
    } while (--i);
    rc.Decode(hiCnt, scale - hiCnt);
    EscapeFirst(s);
  } else {
    uint16_t* prob = BinaryProbability();
    Alloc.Prefetch(Successor(OneState(c)));
    if (rc.DecodeBit(*prob) == 0) {
      int symbol = OneState(c)->Symbol;
      FoundBinary(prob);
      return symbol;
    }
    EscapeBinary(prob);
  }

  for (;;) {
    PpmMaskedStep step;
    if (!EnterMaskedContext(step)) return -1;
    const uint32_t count = rc.GetThreshold(step.Scale);
    if (count >= step.Scale) return -1;
    if (count < step.Total) {
      PpmState** pick = step.Symbols;
      uint32_t high = (*pick)->Freq;
      while (high <= count) high += (*++pick)->Freq;
      PpmState* s = *pick;
      Alloc.Prefetch(Successor(s));
      rc.Decode(high - s->Freq, s->Freq);
      int symbol = s->Symbol;
      FoundMasked(step, s);
      return symbol;
    }
    rc.Decode(step.Total, step.Scale - step.Total);
    EscapeMasked(step);
  }
}
