/*
 * Turns filter byte code into command lists and interprets them on a 256 KiB memory.
 * PrepareProgram copies the code into Reader and checks the XOR checksum. It then either
 * recognises a known routine by length and CRC-32, yielding one Builtin command, or parses
 * constant data and instructions through ParseInstructions and DecodeOperand; ResolveSources fixes
 * operand pointers once the list stops growing. RunFilterProgram copies start registers, globals
 * and constant data into Memory, runs Execute under the command budget, and reads the result and
 * kept globals back from the fixed global fields. Operands point into R, so a prepared program
 * belongs to this machine.
 */
#include "unpack/filter_machine.h"

#include "platform/crc32.h"
#include "platform/memory.h"
#include "platform/byte_order.h"
#include "unpack/filter_routines.h"

using namespace FilterLayout;

namespace FilterDescriptor {
// Indexed by opcode 0..39; each byte is read through the FilterDescriptor masks for operand count,
// byte form, jump and call-or-return.
const uint8_t kTable[FilterOp::kCodedCount] = {
    0x06, 0x46, 0x46, 0x46, 0x29, 0x29, 0x45, 0x45, 0x09, 0x46,   // 0..9
    0x46, 0x46, 0x46, 0x29, 0x29, 0x29, 0x29, 0x29, 0x29, 0x01,   // 10..19
    0x01, 0x11, 0x10, 0x05, 0x46, 0x46, 0x46, 0x45, 0x00, 0x00,   // 20..29
    0x20, 0x40, 0x02, 0x02, 0x06, 0x06, 0x06, 0x66, 0x66, 0x00};  // 30..39
}  // namespace FilterDescriptor

namespace {

// The programs compressors send, by byte-code length and CRC-32.
struct KnownRoutine {
  // Length of the whole byte code, checksum byte included, as PrepareProgram receives it in n.
  uint32_t Length;
  // CRC-32 over all Length bytes, started from all ones and complemented at the end, matching the
  // call in PrepareProgram.
  uint32_t Crc;
  uint32_t Routine;
};
// A match needs both length and CRC, so other code of the same length is parsed normally.
const KnownRoutine kKnownRoutines[] = {
    {53, 0xAD576887u, FilterRoutine::X86Calls},
    {57, 0x3CD7E57Eu, FilterRoutine::X86CallsJumps},
    {120, 0x3769893Fu, FilterRoutine::Ia64Branches},
    {29, 0x0E06077Du, FilterRoutine::ByteDelta},
    {149, 0x1C2C5DC8u, FilterRoutine::RgbImage},
    {216, 0xBC85E701u, FilterRoutine::Audio},
    {40, 0x46B9C560u, FilterRoutine::EscapedText},
};

// Bytes past the byte code that the parser may look at: a command that
// starts on the last byte reads at most an opcode, two operands with their
// numbers and the 3-byte look-ahead of Peek16.
const uint32_t kParseOverrun = 32;
// Parsing continues while BytePos is below held, so the last command may read up to kParseOverrun
// bytes past it; for code of full kMaxParsedCode length those bytes lie in the reader's padding.
static_assert(kParseOverrun <= BitReader::kPadding, "the reader's padding covers the overrun");

// Z alone for a zero result, else only S copied from bit 31, with C cleared. Example: 0x80000001
// gives S, 5 gives no flags.
inline uint32_t ZeroSign(uint32_t r) { return r == 0 ? FilterFlags::Z : (r & FilterFlags::S); }

// Flags of compare and subtract: Z, or C for a borrow plus S.
inline uint32_t CompareFlags(uint32_t a, uint32_t r) {
  if (r == 0) return FilterFlags::Z;
  // r is a - b wrapped, and a borrow happened exactly when the wrapped result exceeds a. Example:
  // a = 3, b = 5 gives r = 0xFFFFFFFE > 3, so C plus S.
  return (r > a ? FilterFlags::C : 0) | (r & FilterFlags::S);
}

// Kind None makes Execute skip locating the operand; the null Source is later pointed at Value by
// ResolveSources.
FilterOperand NoOperand() {
  FilterOperand op;
  op.Kind = OperandKind::None;
  op.Value = 0;
  op.Offset = 0;
  op.Source = nullptr;
  return op;
}

// A command with no operands, used for Ret and Builtin and as the blank each parsed command starts
// from.
FilterCommand SimpleCommand(uint8_t opcode) {
  FilterCommand c;
  c.Op = opcode;
  c.ByteWide = false;
  c.OperandA = NoOperand();
  c.OperandB = NoOperand();
  return c;
}

}  // namespace

FilterProgram::FilterProgram()
    : SharedCommands(nullptr),
      CommandCount(0),
      SharedConstData(nullptr),
      ResultData(nullptr),
      ResultSize(0) {
  MemFill(StartRegs, 0, sizeof StartRegs);
}

// Memory is left for EnsureMemory to allocate on first need.
FilterMachine::FilterMachine()
    : Memory(nullptr), Flags(0), CommandBudget(kCommandBudget), ReaderDirty(0) {
  MemFill(R, 0, sizeof R);
}

FilterMachine::~FilterMachine() { MemFree(Memory); }

bool FilterMachine::EnsureMemory() {
  // The reader buffer is checked as well, because preparation parses from it.
  if (!Reader.HasBuffer()) return false;
  if (Memory != nullptr) return true;
  // Allocated once and kept until destruction; the 4 bytes beyond kMemorySize keep a 32-bit access
  // at address kMemoryMask in bounds.
  Memory = static_cast<uint8_t*>(MemAlloc(kMemoryAllocated));
  if (Memory == nullptr) return false;
  // Never cleared again; zeroed once so that a program reading bytes no run
  // has written sees the same values every time.
  MemFill(Memory, 0, kMemoryAllocated);
  return true;
}

uint32_t FilterMachine::RecognizeRoutine(uint32_t length, uint32_t crc) {
  for (const KnownRoutine& known : kKnownRoutines) {
    if (known.Length == length && known.Crc == crc) return known.Routine;
  }
  return FilterRoutine::None;
}

void FilterMachine::PrepareProgram(const uint8_t* code, uint32_t n, FilterProgram& prg) {
  // Without the reader's buffer (the heap refused it) nothing is parsed: the
  // program is a single return, as with a wrong checksum.
  if (!Reader.HasBuffer()) n = 0;
  // Code longer than kMaxParsedCode is still checksummed and CRC-checked over all n bytes, but
  // only the first held bytes are parsed.
  uint32_t held = n < kMaxParsedCode ? n : kMaxParsedCode;
  // Bytes behind the code read as zeros, whatever the previous program left.
  uint32_t dirty = ReaderDirty > held ? ReaderDirty : held;
  // Only the stretch the previous program wrote beyond held needs clearing. Example: previous code
  // 100 bytes, now 40: bytes 40..99 are zeroed, then 0..39 are overwritten.
  if (dirty > held) MemFill(Reader.InBuffer + held, 0, dirty - held);
  MemCopy(Reader.InBuffer, code, held);
  // Remembered so the next preparation knows how far to clear.
  ReaderDirty = held;
  Reader.BytePos = 0;
  Reader.BitPos = 0;
  // Anything earlier prepared into prg is dropped, so prg ends with only this code's commands.
  prg.Commands.Resize(0);
  prg.ConstData.Resize(0);

  uint8_t checksum = 0;
  // The XOR of bytes 1..n-1 must equal byte 0. Example: 0x5A 0x0F 0x55 passes, since 0x0F ^ 0x55 =
  // 0x5A; with n = 1 only a zero byte passes.
  for (uint32_t i = 1; i < n; i++) checksum ^= code[i];
  if (n != 0 && checksum == code[0]) {
    // Steps over the checksum byte just verified.
    Reader.Skip(8);
    uint32_t routine = RecognizeRoutine(n, ~Crc32Update(0xFFFFFFFFu, code, n));
    if (routine != FilterRoutine::None) {
      FilterCommand c = SimpleCommand(FilterOp::Builtin);
      c.OperandA.Value = routine;
      prg.Commands.Push(c);
    } else {
      if (Reader.ReadBits(1)) {
        // Constant data: a count, then that many bytes while the code lasts.
        uint32_t count = Reader.ReadNumber() + 1;
        for (uint32_t i = 0; i < count && uint32_t(Reader.BytePos) < held; i++) {
          prg.ConstData.Push(uint8_t(Reader.ReadBits(8)));
        }
      }
      // Instructions start at whatever bit the constant data left the cursor on.
      ParseInstructions(held, prg);
    }
  }
  // A wrong checksum leaves just this return: the program does nothing.
  prg.Commands.Push(SimpleCommand(FilterOp::Ret));
  // Includes the closing return; runs copy this count from their definition.
  prg.CommandCount = uint32_t(prg.Commands.Size());
  // Last, because every Push above may have moved the commands.
  ResolveSources(prg);
}

// Stops at the first command starting at or beyond byte n; a command started before n may read
// past it into the zeroed bytes.
void FilterMachine::ParseInstructions(uint32_t n, FilterProgram& prg) {
  while (uint32_t(Reader.BytePos) < n) {
    FilterCommand c = SimpleCommand(0);
    uint32_t v = Reader.Peek16();
    // A clear top bit gives a 4-bit opcode 0..7; otherwise six bits worth 32..63, less 24, give
    // 8..39, so kTable is never indexed past its end. Example: bits 101000 are 40, opcode 16.
    if (!(v & 0x8000)) {
      c.Op = uint8_t(v >> 12);
      Reader.Skip(4);
    } else {
      c.Op = uint8_t((v >> 10) - 24);
      Reader.Skip(6);
    }
    uint8_t descriptor = FilterDescriptor::kTable[c.Op];
    // Only opcodes whose descriptor has kByteForm carry the width bit; the rest stay 32-bit.
    if (descriptor & FilterDescriptor::kByteForm) c.ByteWide = Reader.ReadBits(1) != 0;
    uint32_t operands = descriptor & FilterDescriptor::kOperandMask;
    if (operands >= 1) DecodeOperand(c.OperandA, c.ByteWide);
    if (operands == 2) DecodeOperand(c.OperandB, c.ByteWide);

    // Rewritten only for one-operand jumps, calls and returns with an immediate target; register
    // and memory targets are read at run time as they are.
    if (operands == 1 && (descriptor & (FilterDescriptor::kJump | FilterDescriptor::kCallOrReturn)) &&
        c.OperandA.Kind == OperandKind::Immediate) {
      // Jump targets: 256 and above are absolute command numbers; below,
      // short forms relative to this command, forward and backward.
      uint32_t index = uint32_t(prg.Commands.Size());
      uint32_t d = c.OperandA.Value;
      // With this command at index 10: 300 gives 44, 3 gives 13, 12 gives 6, 20 gives 22, and 200
      // gives 10 + 200 - 264, which wraps to a value that Execute treats as past the list and so
      // finishes.
      if (d >= 256) d -= 256;
      else if (d < 8) d = index + d;
      else if (d < 16) d = index + d - 16;
      else if (d < 136) d = index + d - 8;
      else d = index + d - 264;
      c.OperandA.Value = d;
    }
    // Push may move earlier commands, which is why pointers to an operand's own Value wait for
    // ResolveSources.
    prg.Commands.Push(c);
  }
}

// The leading bits pick the kind: 1 plus 3 register bits; 00 an immediate; 010 memory at a
// register; 0110 memory at a register plus a displacement; 0111 absolute memory at a displacement.
void FilterMachine::DecodeOperand(FilterOperand& op, bool byteWide) {
  uint32_t v = Reader.Peek16();
  op.Offset = 0;
  // Registers are fixed members of the machine and can be pointed at now;
  // an operand's own Value moves with the list and is pointed at later.
  op.Source = nullptr;
  if (v & 0x8000) {
    op.Kind = OperandKind::Register;
    op.Value = (v >> 12) & 7;
    op.Source = &R[op.Value];
    Reader.Skip(4);
  } else if ((v & 0xC000) == 0) {
    op.Kind = OperandKind::Immediate;
    if (byteWide) {
      // A byte immediate is the 8 bits after the 2-bit prefix, 10 bits in all.
      op.Value = (v >> 6) & 0xFF;
      Reader.Skip(10);
    } else {
      Reader.Skip(2);
      // Wide immediates use the variable-length number, so small constants cost few bits.
      op.Value = Reader.ReadNumber();
    }
  } else if ((v & 0x2000) == 0) {
    op.Kind = OperandKind::Memory;
    op.Value = (v >> 10) & 7;
    op.Source = &R[op.Value];
    Reader.Skip(6);
  } else if ((v & 0x1000) == 0) {
    op.Kind = OperandKind::Memory;
    op.Value = (v >> 9) & 7;
    op.Source = &R[op.Value];
    Reader.Skip(7);
    op.Offset = Reader.ReadNumber();
  } else {
    // Absolute address: Source will be this operand's own Value, 0.
    op.Kind = OperandKind::Memory;
    // Value 0 with Source later pointing at it makes the address just Offset.
    op.Value = 0;
    Reader.Skip(4);
    op.Offset = Reader.ReadNumber();
  }
}

// Operands point at what they use, so that execution needs no decoding.
// Operands without a register refer to their own Value; done once the list
// is complete, because growing it moves the commands.
void FilterMachine::ResolveSources(FilterProgram& prg) {
  for (size_t i = 0; i < prg.Commands.Size(); i++) {
    FilterCommand& c = prg.Commands[i];
    // Operand-less commands get pointers too, which Execute never uses because their Kind is None.
    if (c.OperandA.Source == nullptr) c.OperandA.Source = &c.OperandA.Value;
    if (c.OperandB.Source == nullptr) c.OperandB.Source = &c.OperandB.Value;
  }
}

void FilterMachine::LoadBlock(uint32_t offset, const uint8_t* data, uint32_t size) {
  // Offsets outside memory load nothing, and data already at its destination, such as a chained
  // result at position 0, is not copied.
  if (offset >= kMemorySize || data == Memory + offset) return;
  uint32_t room = kMemorySize - offset;
  // MemMove because the source may overlap the destination inside Memory. Example: offset 0x3FFF0
  // with size 100 copies only 16 bytes.
  MemMove(Memory + offset, data, size < room ? size : room);
}

void FilterMachine::RunFilterProgram(FilterProgram& prg) {
  // Without memory prg.Globals is left as it was.
  if (!EnsureMemory()) {
    prg.ResultData = nullptr;
    prg.ResultSize = 0;
    return;
  }
  MemCopy(R, prg.StartRegs, sizeof prg.StartRegs);

  uint32_t globals = uint32_t(prg.Globals.Size());
  // Globals fill the global area first and constant data the rest, together at most
  // kGlobalAreaSize bytes. Example: 8,100 bytes of globals leave 92 for constant data.
  if (globals > kGlobalAreaSize) globals = kGlobalAreaSize;
  if (globals != 0) MemCopy(Memory + kGlobalBase, prg.Globals.Begin(), globals);
  const GrowArray<uint8_t>& constData = prg.SharedConstData ? *prg.SharedConstData : prg.ConstData;
  uint32_t constSize = uint32_t(constData.Size());
  if (constSize > kGlobalAreaSize - globals) constSize = kGlobalAreaSize - globals;
  if (constSize != 0) MemCopy(Memory + kGlobalBase + globals, constData.Begin(), constSize);

  // The stack starts at the memory's top, so the first push writes at 0x3FFFC.
  R[7] = kStackTop;
  Flags = 0;
  GrowArray<FilterCommand>& commands = prg.SharedCommands ? *prg.SharedCommands : prg.Commands;
  uint32_t count = prg.CommandCount;
  // count never exceeds the list's real size.
  if (count > commands.Size()) count = uint32_t(commands.Size());
  if (Execute(commands.Begin(), count) == RunEnd::Failed) {
    // Runaway: every later run of this definition ends at once.
    commands[0] = SimpleCommand(FilterOp::Ret);
  }

  // A position and size that together reach the memory's end give an empty result at 0. Example:
  // 0x3FF00 plus 0x200 is 0x40100, so both become 0.
  uint32_t position = LoadLE32(Memory + kGlobalBase + kResultPosField) & kMemoryMask;
  uint32_t size = LoadLE32(Memory + kGlobalBase + kResultSizeField) & kMemoryMask;
  if (position + size >= kMemorySize) position = size = 0;
  // Points into Memory, so it holds only until the next load or run overwrites that area.
  prg.ResultData = Memory + position;
  prg.ResultSize = size;

  // Rebuilt from memory: empty unless the program asks to keep data, else the 64 fixed bytes plus
  // up to kMaxKeptGlobals more.
  prg.Globals.Resize(0);
  uint32_t keep = LoadLE32(Memory + kGlobalBase + kKeepGlobalsField);
  if (keep > kMaxKeptGlobals) keep = kMaxKeptGlobals;
  if (keep > 0) {
    prg.Globals.Resize(kFixedGlobalSize + keep);
    MemCopy(prg.Globals.Begin(), Memory + kGlobalBase, kFixedGlobalSize + keep);
  }
}

void FilterMachine::RunBuiltin(uint32_t routine) {
  uint8_t* mem = Memory;
  // R4 holds the stretch length from the start registers; R0, R1 and R6 carry the routines'
  // parameters.
  const uint32_t length = R[4];
  switch (routine) {
    // These work in place and leave the result fields at their inputs, position 0 and the stretch
    // length.
    case FilterRoutine::X86Calls:
    case FilterRoutine::X86CallsJumps:
      FilterRoutines::X86Calls(mem, length, R[6], routine == FilterRoutine::X86CallsJumps);
      break;
    case FilterRoutine::Ia64Branches:
      FilterRoutines::Ia64Branches(mem, length, R[6]);
      break;
    case FilterRoutine::ByteDelta:
      // The output follows the input, so the result position is the input length.
      StoreLE32(mem + kGlobalBase + kResultPosField, length);
      FilterRoutines::ByteDelta(mem, length, R[0]);
      break;
    case FilterRoutine::RgbImage:
      StoreLE32(mem + kGlobalBase + kResultPosField, length);
      FilterRoutines::RgbImage(mem, length, R[0], R[1]);
      break;
    case FilterRoutine::Audio:
      StoreLE32(mem + kGlobalBase + kResultPosField, length);
      FilterRoutines::Audio(mem, length, R[0]);
      break;
    case FilterRoutine::EscapedText:
      // Longer stretches are left alone; the result fields keep their inputs, so the unchanged
      // input is the result.
      if (length < FilterRoutines::kCopyLimit) {
        uint32_t written = FilterRoutines::EscapedText(mem, length);
        StoreLE32(mem + kGlobalBase + kResultSizeField, written);
        StoreLE32(mem + kGlobalBase + kResultPosField, length);
      }
      break;
    default:
      break;
  }
}

FilterMachine::RunEnd FilterMachine::Execute(FilterCommand* commands, uint32_t count) {
  using namespace FilterFlags;
  uint8_t* const mem = Memory;
  // A local copy, so every run starts with the full CommandBudget.
  int32_t budget = CommandBudget;
  uint32_t ip = 0;

  // Where an operand lives: a register, the command's own Value, or 4 (1)
  // bytes of memory; a 32-bit access at the last address uses the 4 spare
  // bytes behind the memory.
  auto locate = [mem](FilterOperand& op) -> uint8_t* {
    // Register or zero plus Offset, wrapped into memory. Example: R1 = 0x3FFFE with Offset 4 gives
    // address 2.
    if (op.Kind == OperandKind::Memory) return mem + ((*op.Source + op.Offset) & kMemoryMask);
    return reinterpret_cast<uint8_t*>(op.Source);
  };
  auto stackSlot = [this, mem]() { return mem + (R[7] & kMemoryMask); };

  while (ip < count) {
    FilterCommand& c = commands[ip];
    // Counted on every command but checked only on transfers, the one way commands can repeat.
    budget--;
    // Located afresh for each command because registers change between commands.
    uint8_t* a = c.OperandA.Kind != OperandKind::None ? locate(c.OperandA) : nullptr;
    uint8_t* b = c.OperandB.Kind != OperandKind::None ? locate(c.OperandB) : nullptr;
    const bool wide = !c.ByteWide;
    auto get = [wide](const uint8_t* p) -> uint32_t { return wide ? LoadLE32(p) : p[0]; };
    auto set = [wide](uint8_t* p, uint32_t v) {
      if (wide) StoreLE32(p, v);
      else p[0] = uint8_t(v);
    };
    // A transfer whose target lies beyond the list ends the program; one
    // made with the last unit of the budget fails it.
    bool transfer = false;
    uint32_t target = 0;

    switch (c.Op) {
      case FilterOp::Mov:
        set(a, get(b));
        break;
      case FilterOp::Cmp: {
        uint32_t va = get(a);
        // Sets flags like Sub without storing.
        Flags = CompareFlags(va, va - get(b));
        break;
      }
      case FilterOp::Add: {
        uint32_t va = get(a);
        uint32_t r = va + get(b);
        // Byte-wide Add takes carry and sign from the 8-bit result. Example: 0xF0 + 0x20 = 0x110
        // masks to 0x10, below 0xF0, so C.
        if (!wide) r &= 0xFF;
        uint32_t sign = wide ? (r & S) : ((r & 0x80) ? S : 0);
        Flags = (r < va ? C : 0) | (r == 0 ? Z : sign);
        set(a, r);
        break;
      }
      case FilterOp::Sub: {
        uint32_t va = get(a);
        uint32_t r = va - get(b);
        Flags = CompareFlags(va, r);
        set(a, r);
        break;
      }
      case FilterOp::Jz:
        transfer = (Flags & Z) != 0;
        break;
      case FilterOp::Jnz:
        transfer = (Flags & Z) == 0;
        break;
      case FilterOp::Inc: {
        uint32_t r = get(a) + 1;
        if (!wide) r &= 0xFF;
        Flags = ZeroSign(r);
        set(a, r);
        break;
      }
      case FilterOp::Dec: {
        uint32_t r = get(a) - 1;
        Flags = ZeroSign(r);
        set(a, r);
        break;
      }
      case FilterOp::Jmp:
        transfer = true;
        break;
      case FilterOp::Xor: {
        uint32_t r = get(a) ^ get(b);
        Flags = ZeroSign(r);
        set(a, r);
        break;
      }
      case FilterOp::And: {
        uint32_t r = get(a) & get(b);
        Flags = ZeroSign(r);
        set(a, r);
        break;
      }
      case FilterOp::Or: {
        uint32_t r = get(a) | get(b);
        Flags = ZeroSign(r);
        set(a, r);
        break;
      }
      case FilterOp::Test:
        Flags = ZeroSign(get(a) & get(b));
        break;
      case FilterOp::Js:
        transfer = (Flags & S) != 0;
        break;
      case FilterOp::Jns:
        transfer = (Flags & S) == 0;
        break;
      case FilterOp::Jb:
        transfer = (Flags & C) != 0;
        break;
      case FilterOp::Jbe:
        transfer = (Flags & (C | Z)) != 0;
        break;
      case FilterOp::Ja:
        transfer = (Flags & (C | Z)) == 0;
        break;
      case FilterOp::Jae:
        transfer = (Flags & C) == 0;
        break;
      case FilterOp::Push:
        // Push, Pop, Movzx and Movsx move 4 bytes through their operand whatever ByteWide says.
        R[7] -= 4;
        StoreLE32(stackSlot(), LoadLE32(a));
        break;
      case FilterOp::Pop: {
        uint32_t v = LoadLE32(stackSlot());
        StoreLE32(a, v);
        R[7] += 4;
        break;
      }
      case FilterOp::Call:
        R[7] -= 4;
        // The return index pushed is the next command's.
        StoreLE32(stackSlot(), ip + 1);
        target = LoadLE32(a);
        if (target >= count) return RunEnd::Finished;
        if (budget <= 0) return RunEnd::Failed;
        ip = target;
        continue;
      case FilterOp::Ret:
        // A return with an empty stack ends the program; this is how the closing Ret finishes a
        // run.
        if (R[7] >= kStackTop) return RunEnd::Finished;
        target = LoadLE32(stackSlot());
        R[7] += 4;
        if (target >= count) return RunEnd::Finished;
        if (budget <= 0) return RunEnd::Failed;
        ip = target;
        continue;
      case FilterOp::Not:
        set(a, ~get(a));
        break;
      case FilterOp::Shl: {
        uint32_t va = get(a), vb = get(b);
        uint32_t r = va << (vb & 31);
        // C is the last bit shifted out, found by shifting one place less. Example: 0x80000001
        // shifted by 1 gives C and 2.
        Flags = ((va << ((vb - 1) & 31)) & 0x80000000u ? C : 0) | ZeroSign(r);
        set(a, r);
        break;
      }
      case FilterOp::Shr: {
        uint32_t va = get(a), vb = get(b);
        uint32_t r = va >> (vb & 31);
        // Example: 6 shifted right by 2 gives 1 with C, from bit 1 of 6.
        Flags = ((va >> ((vb - 1) & 31)) & 1 ? C : 0) | ZeroSign(r);
        set(a, r);
        break;
      }
      case FilterOp::Sar: {
        uint32_t va = get(a), vb = get(b);
        uint32_t r = uint32_t(int32_t(va) >> (vb & 31));
        Flags = ((va >> ((vb - 1) & 31)) & 1 ? C : 0) | ZeroSign(r);
        set(a, r);
        break;
      }
      case FilterOp::Neg: {
        uint32_t r = 0u - get(a);
        // C is set for every nonzero operand.
        Flags = r == 0 ? Z : (C | (r & S));
        set(a, r);
        break;
      }
      case FilterOp::PushAll: {
        for (uint32_t i = 0; i < kRegisterCount; i++) {
          // R0 goes to R7-4 and R7 (its old value) to R7-32.
          StoreLE32(mem + ((R[7] - 4 - 4 * i) & kMemoryMask), R[i]);
        }
        R[7] -= 4 * kRegisterCount;
        break;
      }
      case FilterOp::PopAll: {
        uint32_t sp = R[7];
        for (uint32_t i = kRegisterCount; i-- > 0;) {
          // Reads the PushAll layout back from the captured sp: R7 from sp+0, R0 from sp+28, so R7
          // returns to its value before PushAll.
          R[i] = LoadLE32(mem + ((sp + 4 * (kRegisterCount - 1 - i)) & kMemoryMask));
        }
        break;
      }
      case FilterOp::PushFlags:
        R[7] -= 4;
        StoreLE32(stackSlot(), Flags);
        break;
      case FilterOp::PopFlags:
        Flags = LoadLE32(stackSlot());
        R[7] += 4;
        break;
      case FilterOp::Movzx:
        StoreLE32(a, b[0]);
        break;
      case FilterOp::Movsx:
        StoreLE32(a, uint32_t(int32_t(int8_t(b[0]))));
        break;
      case FilterOp::Xchg: {
        uint32_t va = get(a);
        set(a, get(b));
        set(b, va);
        break;
      }
      case FilterOp::Mul:
        set(a, get(a) * get(b));
        break;
      case FilterOp::Div: {
        uint32_t divisor = get(b);
        // A zero divisor leaves the destination as it was.
        if (divisor != 0) set(a, get(a) / divisor);
        break;
      }
      case FilterOp::Adc: {
        uint32_t va = get(a), carry = Flags & C;
        uint32_t r = va + get(b) + carry;
        if (!wide) r &= 0xFF;
        // r == va with a carry in means b + 1 wrapped to zero, e.g. b = 0xFFFFFFFF, which is a
        // carry out.
        Flags = ((r < va || (r == va && carry)) ? C : 0) | ZeroSign(r);
        set(a, r);
        break;
      }
      case FilterOp::Sbb: {
        uint32_t va = get(a), carry = Flags & C;
        uint32_t r = va - get(b) - carry;
        if (!wide) r &= 0xFF;
        Flags = ((r > va || (r == va && carry)) ? C : 0) | ZeroSign(r);
        set(a, r);
        break;
      }
      case FilterOp::Nop:
        break;
      case FilterOp::Builtin:
        // The routine works on Memory with this machine's registers.
        RunBuiltin(c.OperandA.Value);
        break;
      default:
        break;
    }
    if (transfer) {
      target = get(a);
      if (target >= count) return RunEnd::Finished;
      if (budget <= 0) return RunEnd::Failed;
      ip = target;
      continue;
    }
    ip++;
  }
  // Only a list without its closing return gets here (an empty one).
  return RunEnd::Finished;
}
