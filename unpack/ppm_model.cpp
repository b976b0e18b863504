#include "unpack/ppm_model.h"

#include "platform/memory.h"

namespace {

// Initial escape probabilities of binary contexts, by the low 3 bits of the
// binary slot.
const uint16_t kInitBinEsc[8] = {0x3CDD, 0x1F3F, 0x59BF, 0x48F3,
                                 0x64A1, 0x5ABC, 0x6632, 0x6051};

// The state of `symbol` in a context with several symbols, or nullptr. Every
// symbol of a context is also in its parent, so the search always succeeds
// on a sound model; the bound only keeps a broken one inside its array.
PpmState* FindState(PpmState* s, uint32_t count, uint32_t symbol) {
  for (PpmState* end = s + count; s != end; s++) {
    if (s->Symbol == symbol) return s;
  }
  return nullptr;
}

void SwapStates(PpmState* a, PpmState* b) {
  PpmState t = *a;
  *a = *b;
  *b = t;
}

}  // namespace

PpmModel::PpmModel()
    : MinContext(nullptr), MaxContext(nullptr), FoundState(nullptr), NumMasked(0), InitEsc(0),
      OrderFall(0), RunLength(0), InitRunLength(0), MaxOrder(0), PrevSuccess(0), HiBitsFlag(0),
      Restarts(0), EscCount(1) {
  NS2BSIndx[0] = 0;
  NS2BSIndx[1] = 2;
  MemFill(NS2BSIndx + 2, 4, 9);
  MemFill(NS2BSIndx + 11, 6, 256 - 11);
  // Escape contexts by the number of unmasked symbols: 0, 1, 2, then each
  // further value for one more count than the one before.
  uint32_t i = 0;
  for (; i < 3; i++) NS2Indx[i] = static_cast<uint8_t>(i);
  for (uint32_t m = i, k = 1, step = 1; i < 256; i++) {
    NS2Indx[i] = static_cast<uint8_t>(m);
    if (--k == 0) {
      k = ++step;
      m++;
    }
  }
  for (i = 0; i < 256; i++) HB2Flag[i] = i < 0x40 ? 0 : 0x08;
  MemFill(CharMask, 0, sizeof(CharMask));
  MemFill(&DummySee, 0, sizeof(DummySee));
}

bool PpmModel::Allocate(uint32_t size) {
  MinContext = MaxContext = nullptr;
  FoundState = nullptr;
  return Alloc.Allocate(size);
}

void PpmModel::Free() {
  Alloc.Free();
  MinContext = MaxContext = nullptr;
  FoundState = nullptr;
}

void PpmModel::StartModel(uint32_t maxOrder) {
  EscCount = 1;
  MaxOrder = maxOrder;
  Restarts = 0;
  HiBitsFlag = 0;
  InitEsc = 0;
  NumMasked = 0;
  RestartModel();
  // The escape context used for the 256-symbol contexts never adapts.
  DummySee.Shift = kPeriodBits;
  DummySee.Summ = 0;
  DummySee.Count = 64;
}

void PpmModel::RestartModel() {
  MemFill(CharMask, 0, sizeof(CharMask));
  Alloc.Reset();
  InitRunLength = -static_cast<int32_t>(MaxOrder < 12 ? MaxOrder : 12) - 1;
  RunLength = InitRunLength;
  PrevSuccess = 0;
  OrderFall = static_cast<int32_t>(MaxOrder);

  // The root: all 256 symbols with frequency 1. The memory holds at least
  // SubAllocator::kMinSize bytes, so both requests come from fresh units.
  MinContext = MaxContext = Ctx(Alloc.AllocContext());
  MinContext->Suffix = 0;
  MinContext->NumStats = 256;
  MinContext->SummFreq = 256 + 1;
  MinContext->Stats = Alloc.AllocUnits(256 / 2);
  FoundState = StatsOf(MinContext);
  for (uint32_t i = 0; i < 256; i++) {
    PpmState* s = FoundState + i;
    s->Symbol = static_cast<uint8_t>(i);
    s->Freq = 1;
    SetSuccessor(s, 0);
  }

  for (uint32_t i = 0; i < 128; i++) {
    for (uint32_t k = 0; k < 8; k++) {
      uint16_t value = static_cast<uint16_t>(kBinScale - kInitBinEsc[k] / (i + 2));
      for (uint32_t m = 0; m < 64; m += 8) BinSumm[i][k + m] = value;
    }
  }
  for (uint32_t i = 0; i < 25; i++) {
    for (uint32_t k = 0; k < 16; k++) {
      See[i][k].Shift = kPeriodBits - 4;
      See[i][k].Summ = static_cast<uint16_t>((5 * i + 10) << See[i][k].Shift);
      See[i][k].Count = 4;
    }
  }
}

// Out of memory: start again with the same order on the same memory. The
// stamp 0 makes the caller clear the symbol mask.
void PpmModel::RestartAfterExhaustion() {
  RestartModel();
  EscCount = 0;
  Restarts++;
}

// Halves the frequencies of the current context (the found symbol first),
// drops the symbols that reach 0 and keeps the array sorted.
void PpmModel::Rescale() {
  PpmContext* c = MinContext;
  PpmState* stats = StatsOf(c);
  PpmState* s = FoundState;
  {
    PpmState found = *s;
    for (; s != stats; s--) s[0] = s[-1];
    *s = found;
  }
  int32_t escFreq = c->SummFreq - s->Freq;
  s->Freq = static_cast<uint8_t>(s->Freq + 4);
  uint32_t adder = OrderFall != 0;
  s->Freq = static_cast<uint8_t>((s->Freq + adder) >> 1);
  uint32_t sumFreq = s->Freq;

  uint32_t i = c->NumStats - 1;
  do {
    escFreq -= (++s)->Freq;
    s->Freq = static_cast<uint8_t>((s->Freq + adder) >> 1);
    sumFreq += s->Freq;
    if (s[0].Freq > s[-1].Freq) {
      PpmState* s1 = s;
      PpmState moved = *s1;
      do {
        s1[0] = s1[-1];
      } while (--s1 != stats && moved.Freq > s1[-1].Freq);
      *s1 = moved;
    }
  } while (--i);

  if (s->Freq == 0) {
    uint32_t numStats = c->NumStats;
    do {
      i++;
    } while ((--s)->Freq == 0);
    escFreq += i;
    c->NumStats = static_cast<uint16_t>(numStats - i);
    if (c->NumStats == 1) {
      PpmState only = *stats;
      do {
        only.Freq = static_cast<uint8_t>(only.Freq - (only.Freq >> 1));
        escFreq >>= 1;
      } while (escFreq > 1);
      Alloc.FreeUnits(c->Stats, (numStats + 1) >> 1);
      *(FoundState = OneState(c)) = only;
      return;
    }
    uint32_t n0 = (numStats + 1) >> 1;
    uint32_t n1 = (c->NumStats + 1u) >> 1;
    if (n0 != n1) c->Stats = Alloc.ShrinkUnits(c->Stats, n0, n1);
  }
  c->SummFreq = static_cast<uint16_t>(sumFreq + escFreq - (escFreq >> 1));
  FoundState = StatsOf(c);
}

// Creates the chain of contexts one symbol deeper than those visited, down
// to where the found symbol's successor is already a context. skip leaves
// out the current context itself (it is already as deep as allowed).
PpmContext* PpmModel::CreateSuccessors(bool skip) {
  PpmContext* c = MinContext;
  const uint32_t upBranch = Successor(FoundState);
  const uint32_t symbol = FoundState->Symbol;
  // The byte at upBranch is wanted only after the walk up the parents; it
  // is fetched meanwhile.
  Alloc.Prefetch(upBranch);
  PpmState* ps[kMaxOrder];
  uint32_t numPs = 0;
  if (!skip) ps[numPs++] = FoundState;

  while (c->Suffix != 0) {
    c = Ctx(c->Suffix);
    PpmState* s;
    if (c->NumStats != 1) {
      s = FindState(StatsOf(c), c->NumStats, symbol);
      if (s == nullptr) return nullptr;
    } else {
      s = OneState(c);
    }
    uint32_t successor = Successor(s);
    if (successor != upBranch) {
      c = Ctx(successor);
      if (numPs == 0) return c;
      break;
    }
    if (numPs == kMaxOrder) return nullptr;
    ps[numPs++] = s;
  }
  if (numPs == 0) return c;

  // The new contexts hold one symbol: the byte that followed in the text.
  PpmState upState;
  upState.Symbol = Alloc.Base[upBranch];
  SetSuccessor(&upState, upBranch + 1);
  if (c->NumStats == 1) {
    upState.Freq = OneState(c)->Freq;
  } else {
    PpmState* s = FindState(StatsOf(c), c->NumStats, upState.Symbol);
    if (s == nullptr) return nullptr;
    uint32_t cf = s->Freq - 1u;
    uint32_t s0 = c->SummFreq - c->NumStats - cf;
    if (s0 == 0 || s0 > 0xFFFF) return nullptr;   // a sound context has escape room
    upState.Freq = static_cast<uint8_t>(
        1 + ((2 * cf <= s0) ? (5 * cf > s0) : ((2 * cf + 3 * s0 - 1) / (2 * s0))));
  }

  do {
    uint32_t ref = Alloc.AllocContext();
    if (ref == 0) return nullptr;
    PpmContext* child = Ctx(ref);
    child->NumStats = 1;
    *OneState(child) = upState;
    child->Suffix = RefOf(c);
    SetSuccessor(ps[--numPs], ref);
    c = child;
  } while (numPs != 0);
  return c;
}

// Variant H's update after a symbol: the parent learns it, successors are
// created, the raw byte goes to the text area, and every context from the
// deepest one down to the one that knew the symbol gets it as a new symbol.
void PpmModel::UpdateModel() {
  PpmState* fs = FoundState;
  const uint32_t symbol = fs->Symbol;
  const uint32_t foundFreq = fs->Freq;
  uint32_t foundSuccessor = Successor(fs);

  if (foundFreq < kMaxFreq / 4 && MinContext->Suffix != 0) {
    PpmContext* c = Ctx(MinContext->Suffix);
    if (c->NumStats == 1) {
      PpmState* s = OneState(c);
      if (s->Freq < 32) s->Freq++;
    } else {
      PpmState* s = StatsOf(c);
      if (s->Symbol != symbol) {
        s = FindState(s, c->NumStats, symbol);
        if (s == nullptr) {
          RestartAfterExhaustion();
          return;
        }
        if (s[0].Freq >= s[-1].Freq) {
          SwapStates(&s[0], &s[-1]);
          s--;
        }
      }
      if (s->Freq < kMaxFreq - 9) {
        s->Freq = static_cast<uint8_t>(s->Freq + 2);
        c->SummFreq = static_cast<uint16_t>(c->SummFreq + 2);
      }
    }
  }

  if (OrderFall == 0) {
    PpmContext* c = CreateSuccessors(true);
    if (c == nullptr) {
      RestartAfterExhaustion();
      return;
    }
    MinContext = MaxContext = c;
    SetSuccessor(FoundState, RefOf(c));
    return;
  }

  Alloc.Base[Alloc.Text++] = static_cast<uint8_t>(symbol);
  uint32_t successor = Alloc.Text;
  if (Alloc.Text >= Alloc.UnitsStart) {
    RestartAfterExhaustion();
    return;
  }

  if (foundSuccessor != 0) {
    if (foundSuccessor <= successor) {
      // Still a raw position in the text: make real contexts of it.
      PpmContext* c = CreateSuccessors(false);
      if (c == nullptr) {
        RestartAfterExhaustion();
        return;
      }
      foundSuccessor = RefOf(c);
    }
    if (--OrderFall == 0) {
      successor = foundSuccessor;
      Alloc.Text -= (MaxContext != MinContext);
    }
  } else {
    SetSuccessor(FoundState, successor);
    foundSuccessor = RefOf(MinContext);
  }

  const uint32_t ns = MinContext->NumStats;
  const uint32_t s0 = MinContext->SummFreq - ns - (foundFreq - 1);

  for (PpmContext* c = MaxContext; c != MinContext; c = Ctx(c->Suffix)) {
    uint32_t ns1 = c->NumStats;
    if (ns1 != 1) {
      if ((ns1 & 1) == 0) {
        uint32_t stats = Alloc.ExpandUnits(c->Stats, ns1 >> 1);
        if (stats == 0) {
          RestartAfterExhaustion();
          return;
        }
        c->Stats = stats;
      }
      c->SummFreq = static_cast<uint16_t>(
          c->SummFreq + (2 * ns1 < ns) + 2 * ((4 * ns1 <= ns) & (c->SummFreq <= 8 * ns1)));
    } else {
      uint32_t ref = Alloc.AllocUnits(1);
      if (ref == 0) {
        RestartAfterExhaustion();
        return;
      }
      PpmState* s = reinterpret_cast<PpmState*>(Alloc.At(ref));
      *s = *OneState(c);
      c->Stats = ref;
      if (s->Freq < kMaxFreq / 4 - 1) {
        s->Freq = static_cast<uint8_t>(s->Freq * 2);
      } else {
        s->Freq = kMaxFreq - 4;
      }
      c->SummFreq = static_cast<uint16_t>(s->Freq + InitEsc + (ns > 3));
    }

    uint32_t cf = 2 * foundFreq * (c->SummFreq + 6u);
    uint32_t sf = s0 + c->SummFreq;
    if (cf < 6 * sf) {
      cf = 1 + (cf > sf) + (cf >= 4 * sf);
      c->SummFreq = static_cast<uint16_t>(c->SummFreq + 3);
    } else {
      cf = 4 + (cf >= 9 * sf) + (cf >= 12 * sf) + (cf >= 15 * sf);
      c->SummFreq = static_cast<uint16_t>(c->SummFreq + cf);
    }
    PpmState* s = StatsOf(c) + ns1;
    SetSuccessor(s, successor);
    s->Symbol = static_cast<uint8_t>(symbol);
    s->Freq = static_cast<uint8_t>(cf);
    c->NumStats = static_cast<uint16_t>(ns1 + 1);
  }
  MaxContext = MinContext = Ctx(foundSuccessor);
}
