// The progress bar's percentage.
#pragma once
#include "platform/types.h"

// Percentage of done in total as the progress bar shows it.
uint32_t Percent(uint32_t done, uint32_t total);
