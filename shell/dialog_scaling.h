// Scaling of a dialog and its controls by the percentages that the message
// catalogue gives for its template.
#pragma once
#include "platform/types.h"

// Percentages outside this range are taken as its nearest end: a catalogue
// can neither collapse a dialog nor blow it up past any screen.
const int32_t kMinScalePercent = 10;
const int32_t kMaxScalePercent = 1000;

struct DialogScale {
  int32_t Horizontal;   // percent of the template's width
  int32_t Vertical;     // percent of the template's height
  bool On;              // false when both are 100
};

// "H*V": the decimal numbers before and after the first '*'; without '*',
// both are 100.
DialogScale ParseDialogScale(const char* value);
// The catalogue's scaling entry of a dialog template.
DialogScale DialogScaleFor(const char* templateName);
// A position scaled by percent, rounded toward zero (64-bit arithmetic).
int32_t ScalePosition(int32_t position, int32_t percent);
// A size scaled by percent: never below 1 pixel.
int32_t ScaleSize(int32_t size, int32_t percent);
