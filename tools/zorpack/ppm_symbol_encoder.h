// Encoding one symbol with the module's PPM model: the inverse of
// PpmModel::DecodeSymbol, taking the same steps (unpack/ppm_model.h) with the
// symbol known and the coder told where it lies. Any range coder serves that
// provides
//   void Encode(uint32_t start, uint32_t size, uint32_t total)
//   void EncodeBit0(uint32_t size0), EncodeBit1(uint32_t size0)
// each of which narrows and normalises (binary contexts over 2^14): the
// writer's PpmRangeEncoder, and the tests' coder with carry propagation.
#pragma once
#include "platform/types.h"
#include "unpack/ppm_model.h"
#include "unpack/ppm_symbol_coding.h"

// Codes symbol (0..255); false when the model cannot code it (never for a
// model in a state that decoding can reach).
template <class Coder>
bool EncodePpmSymbol(PpmModel& model, Coder& rc, uint32_t symbol) {
  uint32_t count = 0, scale = 0;
  PpmState* s = model.ContextSymbols(&count, &scale);
  if (count != 1) {
    if (s->Symbol == symbol) {
      rc.Encode(0, s->Freq, scale);
      model.FoundFirst(s);
      return true;
    }
    uint32_t low = s->Freq;
    uint32_t i = count - 1u;
    do {
      if ((++s)->Symbol == symbol) {
        rc.Encode(low, s->Freq, scale);
        model.FoundLater(s);
        return true;
      }
      low += s->Freq;
    } while (--i);
    rc.Encode(low, scale - low, scale);
    model.EscapeFirst(s);
  } else {
    uint16_t* prob = model.BinaryProbability();
    if (s->Symbol == symbol) {
      rc.EncodeBit0(*prob);
      model.FoundBinary(prob);
      return true;
    }
    rc.EncodeBit1(*prob);
    model.EscapeBinary(prob);
  }

  PpmMaskedStep step;
  while (model.EnterMaskedContext(step)) {
    uint32_t low = 0;
    for (uint32_t k = 0; k < step.Count; k++) {
      PpmState* t = step.Symbols[k];
      if (t->Symbol == symbol) {
        rc.Encode(low, t->Freq, step.Scale);
        model.FoundMasked(step, t);
        return true;
      }
      low += t->Freq;
    }
    rc.Encode(step.Total, step.Scale - step.Total, step.Scale);
    model.EscapeMasked(step);
  }
  return false;
}
