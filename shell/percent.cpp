#include "shell/percent.h"

// Large values are scaled down first so that done * 100 cannot overflow.
uint32_t Percent(uint32_t done, uint32_t total) {
  if (done > 1000000) {
    done /= 256;
    total /= 256;
  }
  if (total == 0) return 0;
  if (done > total) return 100;
  return done * 100 / total;
}
