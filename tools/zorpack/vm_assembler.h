// An assembler for the filter machine's byte code, so that tests (and
// anyone writing a custom filter) can send real programs through the
// module's interpreter.
//
// Byte code: byte 0 is the XOR of all other bytes; then, most significant
// bit first, one bit saying whether constant data follows (a number, then
// that many bytes), then the instructions. An instruction is its opcode (4
// bits for 0..7, 6 bits for 8..39), a byte-form bit where the opcode allows
// one, and its operands: a register (1 rrr), an immediate (00 + number, or
// 00 + 8 bits in byte form), [reg] (010 rrr), [reg + number] (0110 rrr +
// number) or [number] (0111 + number). Numbers use the stream's
// variable-length form: 00 + 4 bits, 01 + 8 bits, 01 0000 + 8 bits for
// 0xFFFFFF00 and up, 10 + 16 bits, 11 + 32 bits.
//
// Jumps and calls to labels are written as absolute command numbers
// (target + 256); JumpRaw writes any immediate, for the short relative
// forms.
//
// Text form, one instruction per line ("; comment" allowed):
//   loop:               a label
//   mov r0, 5           registers r0..r7, immediates in decimal or 0x hex
//   add.b [r1+4], 0xFF  ".b" selects the byte form; memory [r1], [r1+n], [n]
//   jnz loop            a label, or "@N" for a raw immediate N
//   .const 01 02 A0     constant data (hex bytes)
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace zorpack {

typedef std::vector<uint8_t> Bytes;

// Bits most significant first, as the module's BitReader reads them.
class BitWriter {
 public:
  void Put(uint32_t value, uint32_t bits);
  // The variable-length number form (shortest encoding).
  void PutNumber(uint32_t value);
  size_t BitCount() const { return Bits; }
  // Bytes so far; the last one padded with zero bits.
  const Bytes& Data() const { return Out; }

 private:
  Bytes Out;
  size_t Bits = 0;
};

struct VmOperand {
  enum class Kind { None, Register, Immediate, MemoryRegister, MemoryRegisterOffset, MemoryAbsolute, Label };
  Kind Type = Kind::None;
  uint32_t Reg = 0;
  uint32_t Value = 0;   // immediate, offset or address; label id
  static VmOperand R(uint32_t reg) { return {Kind::Register, reg, 0}; }
  static VmOperand Imm(uint32_t value) { return {Kind::Immediate, 0, value}; }
  static VmOperand At(uint32_t reg) { return {Kind::MemoryRegister, reg, 0}; }
  static VmOperand At(uint32_t reg, uint32_t offset) { return {Kind::MemoryRegisterOffset, reg, offset}; }
  static VmOperand Abs(uint32_t address) { return {Kind::MemoryAbsolute, 0, address}; }
};

class VmAssembler {
 public:
  // A label to jump to; Bind places it before the next instruction.
  uint32_t NewLabel();
  void Bind(uint32_t label);
  // One instruction; the operand count and byte form are checked against
  // the opcode (a mismatch is a programming error and aborts).
  void Emit(uint8_t op, bool byteWide = false, VmOperand a = VmOperand(), VmOperand b = VmOperand());
  // A jump or call (op 4, 5, 8, 13..18, 21) to a label.
  void Jump(uint8_t op, uint32_t label);
  // A jump or call with an immediate exactly as given (the relative forms).
  void JumpRaw(uint8_t op, uint32_t immediate);
  void SetConstData(const Bytes& data) { ConstData = data; HasConstData = true; }

  // Commands emitted so far (the module appends one more return).
  size_t CommandCount() const { return Instructions.size(); }
  // The byte code, with its checksum in byte 0.
  Bytes Assemble() const;

  // The text form (see above). False with a message on the first error.
  bool AssembleText(const std::string& text, std::string* error);

 private:
  struct Instruction {
    uint8_t Op;
    bool ByteWide;
    VmOperand A, B;
  };
  void PutOperand(BitWriter& out, const VmOperand& op, bool byteWide) const;

  std::vector<Instruction> Instructions;
  std::vector<int64_t> Labels;   // command index, -1 while unbound
  Bytes ConstData;
  bool HasConstData = false;
};

// Assembles text or aborts with the message: for tests and fixed programs.
Bytes AssembleOrDie(const std::string& text);

// Sets byte 0 to the XOR of the other bytes.
void SetChecksum(Bytes& code);

}  // namespace zorpack
