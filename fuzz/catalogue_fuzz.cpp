// The message catalogue on arbitrary blocks: loading (unescaping) and the
// lookups of string-table texts, dialog texts, scaling and layout entries
// must stay inside the block and the output buffers. The input's first byte
// picks how long the looked-up text is, taken from the input's end, so that
// the fuzzer can make the text whose key the block holds.
#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include <string>

#include "shell/dialog_scaling.h"
#include "shell/message_catalogue.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  size_t textLength = data[0] % 32;
  if (textLength > size - 1) textLength = size - 1;
  std::string text(reinterpret_cast<const char*>(data) + size - textLength, textLength);
  text = text.c_str();
  const char* block = reinterpret_cast<const char*>(data) + 1;
  if (!LoadCatalogueBlock(block, size - 1)) return 0;

  static const size_t kSizes[] = {1, 2, 8, 256, 1024};
  for (size_t outSize : kSizes) {
    std::string out(outSize, '\x55');
    Translate(text.c_str(), &out[0], outSize, nullptr, TextKind::StringTable);
    if (memchr(out.data(), 0, outSize) == nullptr) __builtin_trap();
    Translate(text.c_str(), &out[0], outSize, "STARTDLG", TextKind::Dialog);
    if (memchr(out.data(), 0, outSize) == nullptr) __builtin_trap();
  }
  char inPlace[256];
  strncpy(inPlace, text.c_str(), sizeof(inPlace) - 1);
  inPlace[sizeof(inPlace) - 1] = 0;
  Translate(inPlace, inPlace, sizeof(inPlace), "LTR", TextKind::Dialog);
  DialogScale scale = DialogScaleFor("STARTDLG");
  if (scale.Horizontal < kMinScalePercent || scale.Horizontal > kMaxScalePercent ||
      scale.Vertical < kMinScalePercent || scale.Vertical > kMaxScalePercent)
    __builtin_trap();
  ForgetCatalogue();
  return 0;
}
