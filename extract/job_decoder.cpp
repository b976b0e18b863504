/*
 * Builds the LZ decoder in heap memory and frees it explicitly; the decoder's reads, writes and
 * cancel checks all pass straight through to the packed stream.
 */
#include "extract/job_decoder.h"

#include <new>

#include "platform/error_state.h"
#include "platform/memory.h"

JobDecoder::JobDecoder(PackedStream& stream) : Stream(stream), Decoder(nullptr) {
  void* memory = MemAlloc(sizeof(LzDecoder));
  if (memory == nullptr) ErrorState::ReportMemoryError();
  // The job object serves as both the decoder's input and its output.
  Decoder = new (memory) LzDecoder(*this, *this);
  if (!Decoder->HasBuffers()) ErrorState::ReportMemoryError();
}

JobDecoder::~JobDecoder() {
  Decoder->~LzDecoder();
  MemFree(Decoder);
}

int32_t JobDecoder::ReadPacked(uint8_t* buffer, int32_t count) { return Stream.ReadPacked(buffer, count); }

void JobDecoder::WriteUnpacked(const uint8_t* data, uint32_t count) { Stream.WriteUnpacked(data, count); }

bool JobDecoder::Cancelled() { return Stream.Cancelled(); }
