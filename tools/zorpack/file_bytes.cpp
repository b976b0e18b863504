/*
 * Reads a file's whole contents in 64 KiB chunks, telling end of file apart from a read error
 * through ferror.
 */
#include "tools/zorpack/file_bytes.h"

#include <cstdio>

namespace zorpack {

bool ReadWholeFile(const std::string& path, std::vector<uint8_t>* out) {
  FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) return false;
  out->clear();
  uint8_t buffer[65536];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof(buffer), f)) > 0) out->insert(out->end(), buffer, buffer + n);
  bool ok = std::ferror(f) == 0;
  std::fclose(f);
  return ok;
}

}  // namespace zorpack
