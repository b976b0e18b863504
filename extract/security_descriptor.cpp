#include "extract/security_descriptor.h"

#include "platform/byte_order.h"

namespace {

const size_t kHeaderSize = 20;
const uint8_t kDescriptorRevision = 1;
const uint16_t kSelfRelative = 0x8000;
const size_t kOwnerOffset = 4;
const size_t kGroupOffset = 8;
const size_t kSaclOffset = 12;
const size_t kDaclOffset = 16;

const size_t kSidHeaderSize = 8;
const uint8_t kSidRevision = 1;
const uint8_t kMaxSubAuthorities = 15;

const size_t kAclHeaderSize = 8;
const uint8_t kMinAclRevision = 2;
const uint8_t kMaxAclRevision = 4;
const size_t kAceHeaderSize = 4;
// Entries whose SID follows the header and the 32-bit access mask.
const size_t kAceSidOffset = 8;

bool AceCarriesPlainSid(uint8_t type) {
  switch (type) {
    case 0x00:   // access allowed
    case 0x01:   // access denied
    case 0x02:   // system audit
    case 0x03:   // system alarm
    case 0x11:   // mandatory label
    case 0x13:   // scoped policy
      return true;
    default:
      return false;
  }
}

// A SID at offset, ending no later than end.
bool SidFits(const uint8_t* data, size_t offset, size_t end) {
  if (offset > end || end - offset < kSidHeaderSize) return false;
  if (data[offset] != kSidRevision || data[offset + 1] > kMaxSubAuthorities) return false;
  return end - offset >= kSidHeaderSize + 4u * data[offset + 1];
}

bool AceFits(const uint8_t* data, size_t offset, size_t aceSize) {
  if (!AceCarriesPlainSid(data[offset])) return true;
  return aceSize >= kAceSidOffset && SidFits(data, offset + kAceSidOffset, offset + aceSize);
}

bool AclFits(const uint8_t* data, size_t offset, size_t size) {
  if (offset > size || size - offset < kAclHeaderSize) return false;
  uint8_t revision = data[offset];
  size_t aclSize = LoadLE16(data + offset + 2);
  size_t aceCount = LoadLE16(data + offset + 4);
  if (revision < kMinAclRevision || revision > kMaxAclRevision) return false;
  if (aclSize < kAclHeaderSize || aclSize > size - offset) return false;
  size_t end = offset + aclSize;
  size_t pos = offset + kAclHeaderSize;
  for (size_t i = 0; i < aceCount; ++i) {
    if (end - pos < kAceHeaderSize) return false;
    size_t aceSize = LoadLE16(data + pos + 2);
    // A zero or unaligned size would not step to the next entry the way the
    // system steps.
    if (aceSize < kAceHeaderSize || aceSize % 4 != 0 || aceSize > end - pos) return false;
    if (!AceFits(data, pos, aceSize)) return false;
    pos += aceSize;
  }
  return true;
}

// The offset field at field: 0 (the part is absent) or a position inside
// the data after the header.
bool PartOffset(const uint8_t* data, size_t size, size_t field, size_t* offset) {
  *offset = LoadLE32(data + field);
  return *offset == 0 || (*offset >= kHeaderSize && *offset < size);
}

}  // namespace

bool IsValidSelfRelativeDescriptor(const uint8_t* data, size_t size) {
  if (data == nullptr || size < kHeaderSize) return false;
  if (data[0] != kDescriptorRevision) return false;
  if ((LoadLE16(data + 2) & kSelfRelative) == 0) return false;
  size_t owner, group, sacl, dacl;
  if (!PartOffset(data, size, kOwnerOffset, &owner) || !PartOffset(data, size, kGroupOffset, &group) ||
      !PartOffset(data, size, kSaclOffset, &sacl) || !PartOffset(data, size, kDaclOffset, &dacl)) {
    return false;
  }
  return (owner == 0 || SidFits(data, owner, size)) && (group == 0 || SidFits(data, group, size)) &&
         (sacl == 0 || AclFits(data, sacl, size)) && (dacl == 0 || AclFits(data, dacl, size));
}
