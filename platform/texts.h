// Numbered texts of the module's string table.
#pragma once
#include "platform/types.h"
#include "resources/text_ids.h"

// The text of id in one of 8 rotating buffers of kTextSize bytes; valid until
// 8 further texts have been loaded. Absent ids give an empty text.
const char* LoadText(TextId id);

// Translation hook: when set, every loaded text is passed through it in place.
typedef void (*TextTranslator)(char* text, size_t size);
void SetTextTranslator(TextTranslator translator);
