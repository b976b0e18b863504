// Whole files read into memory: payloads, modules, catalogues, scripts.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace zorpack {

// The bytes of the file at path into out; false when it cannot be opened or
// a read fails.
bool ReadWholeFile(const std::string& path, std::vector<uint8_t>* out);

}  // namespace zorpack
