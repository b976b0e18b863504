// Name forms the writer stores: UTF-8 conversions for host names, the narrow
// stand-in for a Unicode name, and the compact encoding of a UTF-16 name
// against its narrow form.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace zorpack {

using Bytes = std::vector<uint8_t>;

// Host names are UTF-8; invalid sequences become U+FFFD.
std::u16string DecodeUtf8(const std::string& text);
std::string EncodeUtf8(const std::u16string& text);

// The narrow name stored next to a Unicode one: ASCII as is, every other
// character as '_' (systems that use the narrow form cannot show it anyway).
std::string NarrowStandIn(const std::u16string& wide);
bool IsAscii(const std::u16string& wide);

// Compact encoding of wide against narrow (both without terminators). The
// first byte is the shared high byte; then groups of four items under a flag
// byte, two bits each, most significant first:
//   0: one byte, high byte 0          1: one byte under the shared high byte
//   2: two bytes, a full unit         3: a run of units taken from the narrow
//      name at the same positions, either as is (length byte < 0x80) or
//      shifted by a correction byte under the shared high byte (length byte
//      with bit 7 set); runs cover 2 to 129 units.
// The encoder picks runs wherever two or more units allow it.
Bytes EncodeCompactName(const std::string& narrow, const std::u16string& wide);

}  // namespace zorpack
