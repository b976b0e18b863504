/*
 * Turns filter-machine programs, given as calls or as text, into the bit-packed byte code the
 * module's interpreter reads. VmAssembler collects instructions and label slots, and a label may
 * be used before it is bound, because Jump records only a label id and Assemble resolves it while
 * writing. Assemble writes through BitWriter, most significant bit first, and SetChecksum then
 * fills byte 0. AssembleText turns each line into the same Bind, Emit, Jump, JumpRaw and
 * SetConstData calls, so text and hand-built programs encode alike.
 */
#include "tools/zorpack/vm_assembler.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <sstream>

#include "unpack/filter_machine.h"

namespace zorpack {

// Writes the low bits of value from the highest down, starting a fresh zero byte at each byte
// boundary; e.g. Put(5, 3) on an empty writer gives 101, the byte 0xA0, and a following Put(1, 6)
// leaves 0xA0 and starts 0x80.
void BitWriter::Put(uint32_t value, uint32_t bits) {
  for (uint32_t i = bits; i-- > 0;) {
    if (Bits % 8 == 0) Out.push_back(0);
    if ((value >> i) & 1) Out.back() |= uint8_t(0x80 >> (Bits % 8));
    Bits++;
  }
}

// Testing value < 16 first means the 01 form never holds a byte with a zero high nibble, which is
// what lets 01 0000 + 8 bits stand for 0xFFFFFF00 and up; e.g. 0xFFFFFFF0 becomes 01 0000
// 11110000, and 300 becomes 10 + 16 bits.
void BitWriter::PutNumber(uint32_t value) {
  if (value < 16) {
    Put(0, 2);
    Put(value, 4);
  } else if (value < 256) {
    Put(1, 2);
    Put(value, 8);
  } else if (value >= 0xFFFFFF00u) {
    Put(1, 2);
    Put(0, 4);
    Put(value & 0xFF, 8);
  } else if (value < 65536) {
    Put(2, 2);
    Put(value, 16);
  } else {
    Put(3, 2);
    Put(value >> 16, 16);
    Put(value & 0xFFFF, 16);
  }
}

namespace {

// Misuse of the assembler is treated as a programming error: the message goes to stderr and the
// process aborts instead of returning.
[[noreturn]] void Die(const std::string& message) {
  std::fprintf(stderr, "vm_assembler: %s\n", message.c_str());
  std::abort();
}

uint32_t OperandCount(uint8_t op) { return FilterDescriptor::kTable[op] & FilterDescriptor::kOperandMask; }

// A jump is an encodable opcode with exactly one operand whose descriptor carries the jump or
// call/return flag; Jump, JumpRaw and the text parser's label handling all rely on this test.
bool IsJump(uint8_t op) {
  return op < FilterOp::kCodedCount && OperandCount(op) == 1 &&
         (FilterDescriptor::kTable[op] & (FilterDescriptor::kJump | FilterDescriptor::kCallOrReturn));
}

// Indexed by opcode: a name's position is the opcode AssembleText emits for it, so the order must
// follow the opcode numbering.
const char* const kMnemonics[FilterOp::kCodedCount] = {
    "mov",  "cmp",  "add",   "sub",   "jz",   "jnz",  "inc",   "dec",   "jmp",   "xor",
    "and",  "or",   "test",  "js",    "jns",  "jb",   "jbe",   "ja",    "jae",   "push",
    "pop",  "call", "ret",   "not",   "shl",  "shr",  "sar",   "neg",   "pusha", "popa",
    "pushf", "popf", "movzx", "movsx", "xchg", "mul", "div",   "adc",   "sbb",   "nop"};

}  // namespace

// Label ids are indices into Labels, handed out from 0; -1 marks a label not yet bound.
uint32_t VmAssembler::NewLabel() {
  Labels.push_back(-1);
  return uint32_t(Labels.size() - 1);
}

// Binding again moves the label; at() rejects an id that NewLabel never gave.
void VmAssembler::Bind(uint32_t label) { Labels.at(label) = int64_t(Instructions.size()); }

void VmAssembler::Emit(uint8_t op, bool byteWide, VmOperand a, VmOperand b) {
  if (op >= FilterOp::kCodedCount) Die("opcode cannot be encoded");
  uint32_t given = (a.Type != VmOperand::Kind::None) + (b.Type != VmOperand::Kind::None);
  if (given != OperandCount(op)) Die(std::string(kMnemonics[op]) + ": wrong operand count");
  if (byteWide && !(FilterDescriptor::kTable[op] & FilterDescriptor::kByteForm)) {
    Die(std::string(kMnemonics[op]) + " has no byte form");
  }
  Instructions.push_back({op, byteWide, a, b});
}

// Stores the label id rather than an address, so the target may be bound later; Assemble looks it
// up.
void VmAssembler::Jump(uint8_t op, uint32_t label) {
  if (!IsJump(op)) Die("not a jump");
  VmOperand target;
  target.Type = VmOperand::Kind::Label;
  target.Value = label;
  Instructions.push_back({op, false, target, VmOperand()});
}

void VmAssembler::JumpRaw(uint8_t op, uint32_t immediate) {
  if (!IsJump(op)) Die("not a jump");
  Instructions.push_back({op, false, VmOperand::Imm(immediate), VmOperand()});
}

// Each kind has a prefix that its leading bits tell apart: 1 for a register, 00 for an immediate
// or label, 010, 0110 and 0111 for the memory forms.
void VmAssembler::PutOperand(BitWriter& out, const VmOperand& op, bool byteWide) const {
  switch (op.Type) {
    case VmOperand::Kind::None:
      return;
    case VmOperand::Kind::Register:
      out.Put(8 | (op.Reg & 7), 4);
      return;
    case VmOperand::Kind::Immediate:
      out.Put(0, 2);
      // The byte form holds a plain 8-bit field instead of a number, so only the low byte
      // survives; e.g. 0x1FF is written as 0xFF.
      if (byteWide) out.Put(op.Value & 0xFF, 8);
      else out.PutNumber(op.Value);
      return;
    case VmOperand::Kind::Label: {
      int64_t target = Labels.at(op.Value);
      if (target < 0) Die("unbound label");
      out.Put(0, 2);
      // A label becomes an absolute immediate, its command index plus 256; e.g. a label bound
      // before instruction 3 gives 259, written 10 + 16 bits.
      out.PutNumber(uint32_t(target) + 256);
      return;
    }
    case VmOperand::Kind::MemoryRegister:
      out.Put(2, 3);
      out.Put(op.Reg & 7, 3);
      return;
    case VmOperand::Kind::MemoryRegisterOffset:
      out.Put(6, 4);
      out.Put(op.Reg & 7, 3);
      out.PutNumber(op.Value);
      return;
    case VmOperand::Kind::MemoryAbsolute:
      out.Put(7, 4);
      out.PutNumber(op.Value);
      return;
  }
}

Bytes VmAssembler::Assemble() const {
  BitWriter out;
  out.Put(0, 8);   // the checksum's place
  out.Put(HasConstData ? 1 : 0, 1);
  if (HasConstData) {
    if (ConstData.empty()) Die("empty constant data cannot be written");
    // The count is stored less one, so one byte of data writes 0.
    out.PutNumber(uint32_t(ConstData.size() - 1));
    for (uint8_t b : ConstData) out.Put(b, 8);
  }
  for (size_t i = 0; i < Instructions.size(); i++) {
    const Instruction& ins = Instructions[i];
    // Opcodes 0..7 take 4 bits starting with 0; higher ones take op + 24 in 6 bits, which for
    // 8..39 runs 32..63 and so starts with 1, e.g. op 8 gives 100000.
    if (ins.Op < 8) out.Put(ins.Op, 4);
    else out.Put(ins.Op + 24u, 6);
    // The byte-form bit is present for every opcode that allows it, even when ByteWide is false.
    if (FilterDescriptor::kTable[ins.Op] & FilterDescriptor::kByteForm) out.Put(ins.ByteWide ? 1 : 0, 1);
    PutOperand(out, ins.A, ins.ByteWide);
    PutOperand(out, ins.B, ins.ByteWide);
  }
  Bytes code = out.Data();
  SetChecksum(code);
  return code;
}

// XOR of bytes 1 onward into byte 0, so the XOR of the whole result is zero; an empty vector is
// left alone.
void SetChecksum(Bytes& code) {
  if (code.empty()) return;
  uint8_t x = 0;
  for (size_t i = 1; i < code.size(); i++) x ^= code[i];
  code[0] = x;
}

namespace {

std::string Trim(const std::string& s) {
  size_t a = s.find_first_not_of(" \t\r");
  if (a == std::string::npos) return "";
  size_t b = s.find_last_not_of(" \t\r");
  return s.substr(a, b - a + 1);
}

std::string Lower(std::string s) {
  for (char& c : s) c = char(std::tolower(uint8_t(c)));
  return s;
}

// strtoull with base 0 takes decimal, 0x hex and leading-0 octal; the whole text must be used and
// fit 32 bits, and a leading '-' gives the two's complement, e.g. -4 becomes 0xFFFFFFFC.
bool ParseUnsigned(const std::string& text, uint32_t* value) {
  if (text.empty()) return false;
  char* end = nullptr;
  bool negative = text[0] == '-';
  unsigned long long v = std::strtoull(text.c_str() + (negative ? 1 : 0), &end, 0);
  if (*end != 0 || v > 0xFFFFFFFFull) return false;
  *value = negative ? uint32_t(0u - uint32_t(v)) : uint32_t(v);
  return true;
}

bool ParseRegister(const std::string& text, uint32_t* reg) {
  if (text.size() != 2 || text[0] != 'r' || text[1] < '0' || text[1] > '7') return false;
  *reg = uint32_t(text[1] - '0');
  return true;
}

}  // namespace

// Stops at the first error with "line N: ..." in *error; what was added before it stays in the
// assembler.
bool VmAssembler::AssembleText(const std::string& text, std::string* error) {
  std::map<std::string, uint32_t> labels;
  // Creates an unbound label on a name's first mention, so a jump may name a label defined further
  // down.
  auto labelOf = [&](const std::string& name) {
    auto it = labels.find(name);
    if (it != labels.end()) return it->second;
    uint32_t id = NewLabel();
    labels[name] = id;
    return id;
  };
  std::istringstream lines(text);
  std::string line;
  int lineNumber = 0;
  auto fail = [&](const std::string& what) {
    *error = "line " + std::to_string(lineNumber) + ": " + what;
    return false;
  };
  while (std::getline(lines, line)) {
    lineNumber++;
    size_t comment = line.find(';');
    // Everything from the first ';' is dropped, so ';' cannot appear in an operand.
    if (comment != std::string::npos) line.resize(comment);
    line = Trim(line);
    if (line.empty()) continue;
    // Label names keep their case, so Loop and loop are different labels.
    if (line.back() == ':') {
      Bind(labelOf(Trim(line.substr(0, line.size() - 1))));
      continue;
    }
    size_t space = line.find_first_of(" \t");
    std::string mnemonic = Lower(line.substr(0, space));
    std::string rest = space == std::string::npos ? "" : Trim(line.substr(space));
    if (mnemonic == ".const") {
      std::istringstream bytes(rest);
      std::string item;
      Bytes data;
      while (bytes >> item) {
        uint32_t v;
        // Each item is read as hex by prefixing 0x, e.g. A0 gives 160; a later .const replaces
        // earlier data.
        if (!ParseUnsigned("0x" + item, &v) || v > 255) return fail("bad byte " + item);
        data.push_back(uint8_t(v));
      }
      SetConstData(data);
      continue;
    }
    bool byteWide = false;
    // The size test keeps a bare ".b" from becoming an empty mnemonic.
    if (mnemonic.size() > 2 && mnemonic.compare(mnemonic.size() - 2, 2, ".b") == 0) {
      byteWide = true;
      mnemonic.resize(mnemonic.size() - 2);
    }
    int op = -1;
    for (int i = 0; i < FilterOp::kCodedCount; i++) {
      if (mnemonic == kMnemonics[i]) op = i;
    }
    if (op < 0) return fail("unknown instruction " + mnemonic);
    if (byteWide && !(FilterDescriptor::kTable[op] & FilterDescriptor::kByteForm)) {
      return fail(mnemonic + " has no byte form");
    }

    std::vector<std::string> args;
    std::string current;
    int depth = 0;
    // Commas inside brackets do not split, so a memory operand stays whole.
    for (char c : rest) {
      if (c == '[') depth++;
      if (c == ']') depth--;
      if (c == ',' && depth == 0) {
        args.push_back(Trim(current));
        current.clear();
      } else {
        current += c;
      }
    }
    if (!Trim(current).empty()) args.push_back(Trim(current));
    if (args.size() != OperandCount(uint8_t(op))) return fail("wrong operand count for " + mnemonic);

    // An '@' target is a raw immediate, a name that is not r0..r7 is a label; anything else falls
    // through and is parsed as an ordinary operand.
    if (IsJump(uint8_t(op))) {
      const std::string& target = args[0];
      uint32_t v;
      if (target[0] == '@') {
        if (!ParseUnsigned(target.substr(1), &v)) return fail("bad raw target " + target);
        JumpRaw(uint8_t(op), v);
        continue;
      }
      if (!target.empty() && (std::isalpha(uint8_t(target[0])) || target[0] == '_') &&
          !ParseRegister(Lower(target), &v)) {
        Jump(uint8_t(op), labelOf(target));
        continue;
      }
    }

    VmOperand operands[2];
    for (size_t i = 0; i < args.size(); i++) {
      std::string a = Lower(args[i]);
      uint32_t reg, value;
      if (ParseRegister(a, &reg)) {
        operands[i] = VmOperand::R(reg);
      } else if (a.size() > 2 && a.front() == '[' && a.back() == ']') {
        std::string inner = Trim(a.substr(1, a.size() - 2));
        size_t plus = inner.find('+');
        // The offset is parsed like any number, so [r1+-4] stores 0xFFFFFFFC.
        if (plus != std::string::npos) {
          if (!ParseRegister(Trim(inner.substr(0, plus)), &reg) ||
              !ParseUnsigned(Trim(inner.substr(plus + 1)), &value)) {
            return fail("bad memory operand " + args[i]);
          }
          operands[i] = VmOperand::At(reg, value);
        } else if (ParseRegister(inner, &reg)) {
          operands[i] = VmOperand::At(reg);
        } else if (ParseUnsigned(inner, &value)) {
          operands[i] = VmOperand::Abs(value);
        } else {
          return fail("bad memory operand " + args[i]);
        }
      } else if (ParseUnsigned(a, &value)) {
        operands[i] = VmOperand::Imm(value);
      } else {
        return fail("bad operand " + args[i]);
      }
    }
    Emit(uint8_t(op), byteWide, operands[0], operands[1]);
  }
  // The map is ordered by name, so with several undefined labels the alphabetically first is
  // reported.
  for (const auto& label : labels) {
    if (Labels[label.second] < 0) {
      *error = "label " + label.first + " is never defined";
      return false;
    }
  }
  return true;
}

Bytes AssembleOrDie(const std::string& text) {
  VmAssembler assembler;
  std::string error;
  if (!assembler.AssembleText(text, &error)) Die(error);
  return assembler.Assemble();
}

}  // namespace zorpack
