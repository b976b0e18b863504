// Dialog scaling: the catalogue's "H*V" entry and the arithmetic on window
// rectangles.
#include "shell/dialog_scaling.h"

#include "platform/strings.h"
#include "shell/message_catalogue.h"

namespace {

// Leading decimal digits, saturated past the range so that a long run of
// digits cannot wrap round into it; then clamped.
int32_t ParsePercent(const char* p) {
  int64_t value = 0;
  for (; IsDecimalDigit(*p); ++p) {
    if (value <= kMaxScalePercent) value = value * 10 + (*p - '0');
  }
  if (value < kMinScalePercent) return kMinScalePercent;
  if (value > kMaxScalePercent) return kMaxScalePercent;
  return static_cast<int32_t>(value);
}

}  // namespace

DialogScale ParseDialogScale(const char* value) {
  DialogScale scale = {100, 100, false};
  const char* star = StrFindChar(value, '*');
  if (star == nullptr) return scale;
  scale.Horizontal = ParsePercent(value);
  scale.Vertical = ParsePercent(star + 1);
  scale.On = scale.Horizontal != 100 || scale.Vertical != 100;
  return scale;
}

DialogScale DialogScaleFor(const char* templateName) {
  char value[kTextSize];
  Translate("", value, sizeof(value), templateName, TextKind::Dialog);
  return ParseDialogScale(value);
}

int32_t ScalePosition(int32_t position, int32_t percent) {
  int64_t scaled = static_cast<int64_t>(position) * percent / 100;
  if (scaled > INT32_MAX) return INT32_MAX;
  if (scaled < INT32_MIN) return INT32_MIN;
  return static_cast<int32_t>(scaled);
}

int32_t ScaleSize(int32_t size, int32_t percent) {
  int32_t scaled = ScalePosition(size, percent);
  return scaled < 1 ? 1 : scaled;
}
