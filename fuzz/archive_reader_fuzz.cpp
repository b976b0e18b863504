// Feeds arbitrary bytes to the archive reader as a file: marker search, main
// header, then every block until the reader stops, once plainly and once
// with a header "decryptor" so that the encrypted-header path is walked too.
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <unistd.h>

#include <string>

#include "archive/archive_reader.h"
#include "platform/error_state.h"

namespace {

// Any transformation will do: the reader must survive whatever the
// decrypted bytes are.
class FlipDecryptor : public HeaderDecryptor {
 public:
  bool AskPassword(const char*, char* password, size_t) override {
    password[0] = 'p';
    password[1] = 0;
    return true;
  }
  void StartBlock(const char*, const uint8_t* salt, bool) override { Key = salt[0]; }
  void Decrypt(uint8_t* data, size_t length) override {
    for (size_t i = 0; i < length; i++) data[i] ^= Key;
  }
  uint8_t Key = 0;
};

const std::string& FuzzPath() {
  static const std::string path = "/tmp/zor_archive_reader_fuzz_" + std::to_string(getpid()) + ".bin";
  return path;
}

void Walk(bool withDecryptor) {
  FlipDecryptor decryptor;
  ArchiveReader reader;
  if (withDecryptor) reader.Decryptor = &decryptor;
  if (!reader.Open(FuzzPath().c_str(), nullptr)) return;
  if (!reader.OpenArchive(true)) return;
  // Every block advances by at least seven bytes, so the walk is bounded
  // by the file size; the limit only guards against a reader that loops.
  for (int blocks = 0; blocks < 100000 && reader.IsOpen(); blocks++) {
    if (reader.ReadBlock() == 0) break;
    if (reader.CurBlockKind == KindEntry) {
      reader.IsDirectory();
      reader.IsVolumeLabel();
      reader.NormaliseAttributes();
    }
    reader.SeekToNextBlock();
  }
  if (reader.IsOpen()) {
    reader.Seek(reader.MarkerPos + 7 + reader.Main.HeaderLength, SeekBegin);
    reader.FindSubBlock("CMT");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ErrorState::ResetForTesting();
  FILE* f = fopen(FuzzPath().c_str(), "wb");
  if (f == nullptr) return 0;
  if (size != 0) fwrite(data, 1, size, f);
  fclose(f);
  Walk(false);
  Walk(true);
  return 0;
}
