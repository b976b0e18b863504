// LoadText: string-table texts through 8 rotating buffers, so that a caller
// may hold a few texts at once (a format and its arguments) without copying.
#include "platform/texts.h"

#include "platform/sys_process.h"

namespace {
const int kTextBuffers = 8;
char g_Buffers[kTextBuffers][kTextSize];
int g_LastBuffer = kTextBuffers - 1;
TextTranslator g_Translator = nullptr;
}  // namespace

const char* LoadText(TextId id) {
  g_LastBuffer = (g_LastBuffer + 1) % kTextBuffers;
  char* text = g_Buffers[g_LastBuffer];
  text[0] = 0;
  sys::LoadStringResource(id, text, kTextSize);
  if (g_Translator != nullptr) g_Translator(text, kTextSize);
  return text;
}

void SetTextTranslator(TextTranslator translator) { g_Translator = translator; }
