// The decoder of compressed entries as the extraction job sees it. It pulls
// packed bytes with PackedStream::ReadPacked and pushes decoded bytes with
// PackedStream::WriteUnpacked; its results are observed only through the
// stream (bytes written, UnpackedCrc).
#pragma once
#include "platform/types.h"

class EntryDecoder {
 public:
  virtual ~EntryDecoder() {}
  // Unpacked size of the next entry; bytes decoded beyond it are not written.
  virtual void SetEntrySize(int64_t size) = 0;
  // Decodes one entry. version: the entry's unpack version (only the ones
  // the decoder knows decode; others return at once having written nothing).
  // solid: keep the state left by the previous entry.
  virtual void DecodeEntry(uint8_t version, bool solid) = 0;
};
