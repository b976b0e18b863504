#include "unpack/bit_reader.h"

#include "platform/memory.h"

BitReader::BitReader() : InBuffer(nullptr), BytePos(0), BitPos(0) {
  InBuffer = static_cast<uint8_t*>(MemAlloc(kBufferSize + kPadding));
  if (InBuffer == nullptr) return;
  // Bytes that were never filled read as zeros, so a damaged stream decodes
  // the same way on every run.
  MemFill(InBuffer, 0, kBufferSize + kPadding);
}

BitReader::~BitReader() { MemFree(InBuffer); }

uint32_t BitReader::ReadNumber() {
  uint32_t v = Peek16();
  switch (v & 0xC000) {
    case 0x0000:
      Skip(6);
      return (v >> 10) & 0xF;
    case 0x4000:
      if ((v & 0x3C00) == 0) {
        Skip(14);
        return 0xFFFFFF00u | ((v >> 2) & 0xFF);
      }
      Skip(10);
      return (v >> 6) & 0xFF;
    case 0x8000:
      Skip(2);
      v = Peek16();
      Skip(16);
      return v;
    default:
      Skip(2);
      v = Peek16() << 16;
      Skip(16);
      v |= Peek16();
      Skip(16);
      return v;
  }
}
