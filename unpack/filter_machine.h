// The filter machine: runs the small programs that compressed streams carry
// to post-process a stretch of decoded output (typically undoing a transform
// that made executable code, images or audio compress better).
//
// A program arrives as byte code. PrepareProgram turns it into a list of
// commands once per filter number; RunFilterProgram runs that list on the
// stretch, which the caller has first copied into the machine's 256 KiB
// memory with LoadBlock. The seven programs that compressors actually send
// are recognised by length and CRC-32 and replaced by one command that runs
// a built-in routine doing the same work, so they never go through the
// interpreter.
//
// The machine is a 32-bit register machine: eight registers (R7 is the stack
// pointer), the flags C, Z and S, a byte-addressed memory whose addresses
// wrap at 256 KiB, and a budget of commands that stops runaway programs.
// Nothing a program does can reach outside Memory.
#pragma once
#include "platform/grow_array.h"
#include "platform/types.h"
#include "unpack/bit_reader.h"

namespace FilterLayout {

// Addresses wrap at the memory's size.
constexpr uint32_t kMemorySize = 0x40000;
constexpr uint32_t kMemoryMask = kMemorySize - 1;
// What is allocated: a 32-bit access at the last address stays inside.
constexpr uint32_t kMemoryAllocated = kMemorySize + 4;
// The work area: the stretch is loaded at 0; routines that cannot work in
// place write their output right after the input.
constexpr uint32_t kWorkAreaSize = 0x3C000;
// Global data: the fixed fields, then data kept between runs, then the
// program's constant data; at most kGlobalAreaSize bytes are copied in.
constexpr uint32_t kGlobalBase = 0x3C000;
constexpr uint32_t kGlobalAreaSize = 0x2000;
constexpr uint32_t kFixedGlobalSize = 64;
constexpr uint32_t kMaxKeptGlobals = kGlobalAreaSize - kFixedGlobalSize;   // 8,128

// Offsets of the fixed global fields from kGlobalBase (32-bit little-endian).
constexpr uint32_t kStartRegsField = 0x00;     // in: R0..R6
constexpr uint32_t kResultSizeField = 0x1C;    // in: stretch length; out: result length
constexpr uint32_t kResultPosField = 0x20;     // in: 0; out: result position
constexpr uint32_t kDeliveredLowField = 0x24;  // in: bytes delivered before the stretch
constexpr uint32_t kDeliveredHighField = 0x28;
constexpr uint32_t kRunCountField = 0x2C;      // in: how often the filter ran before
constexpr uint32_t kKeepGlobalsField = 0x30;   // out: bytes of global data to keep

// Registers and the stack.
constexpr uint32_t kRegisterCount = 8;
constexpr uint32_t kStartRegCount = 7;         // R0..R6 are announced by the record
constexpr uint32_t kStackTop = kMemorySize;    // R7 at the start of a run

// Commands executed before a run is declared runaway.
constexpr int32_t kCommandBudget = 25000000;

// Byte code beyond this is not parsed.
constexpr uint32_t kMaxParsedCode = 32768;

}  // namespace FilterLayout

// Command numbers: 0..39 come from byte code, 40 only from recognition.
namespace FilterOp {
enum : uint8_t {
  Mov = 0, Cmp, Add, Sub, Jz, Jnz, Inc, Dec, Jmp, Xor, And, Or, Test, Js, Jns, Jb, Jbe, Ja, Jae,
  Push, Pop, Call, Ret, Not, Shl, Shr, Sar, Neg, PushAll, PopAll, PushFlags, PopFlags, Movzx,
  Movsx, Xchg, Mul, Div, Adc, Sbb, Nop,
  Builtin,   // runs the built-in routine named by OperandA.Value
  kCodedCount = Builtin,
};
}  // namespace FilterOp

// Per-opcode properties (bits of the descriptor byte).
namespace FilterDescriptor {
enum : uint8_t {
  kOperandMask = 0x03,   // 0, 1 or 2 operands
  kByteForm = 0x04,      // a bit in the byte code selects single-byte operands
  kJump = 0x08,
  kCallOrReturn = 0x10,
  kReadsFlags = 0x20,
  kSetsFlags = 0x40,
};
extern const uint8_t kTable[FilterOp::kCodedCount];
}  // namespace FilterDescriptor

// Flags register bits.
namespace FilterFlags {
constexpr uint32_t C = 0x1;
constexpr uint32_t Z = 0x2;
constexpr uint32_t S = 0x80000000u;
}  // namespace FilterFlags

// The built-in routines, numbered as recognition names them.
namespace FilterRoutine {
enum : uint32_t {
  None = 0,
  X86Calls = 1,        // E8 call targets made relative again
  X86CallsJumps = 2,   // E8 and E9
  Ia64Branches = 3,
  RgbImage = 4,
  Audio = 5,
  ByteDelta = 6,
  EscapedText = 7,
};
}

enum class OperandKind : uint8_t { Register = 0, Immediate = 1, Memory = 2, None = 3 };

struct FilterOperand {
  OperandKind Kind;
  uint32_t Value;    // register number (also of indexed memory), the constant, or 0
  uint32_t Offset;   // memory displacement
  // Resolved once the command list is complete: the register for register
  // and indexed-memory operands, otherwise this operand's own Value (so a
  // write to an immediate changes the prepared command, and absolute memory
  // adds Offset to zero).
  uint32_t* Source;
};

struct FilterCommand {
  uint8_t Op;
  bool ByteWide;
  FilterOperand OperandA;
  FilterOperand OperandB;
};

// A prepared program (a filter definition), or one run of it.
struct FilterProgram {
  FilterProgram();

  GrowArray<FilterCommand> Commands;
  // Runs execute their definition's commands; a definition's own list is
  // used when this is absent.
  GrowArray<FilterCommand>* SharedCommands;
  uint32_t CommandCount;
  GrowArray<uint8_t> Globals;     // 64 fixed bytes, then data kept between runs
  GrowArray<uint8_t> ConstData;   // constant data that came with the byte code
  // Constant data never changes, so a run reads its definition's instead of
  // holding a copy; when set, it is used in place of ConstData.
  const GrowArray<uint8_t>* SharedConstData;
  uint32_t StartRegs[FilterLayout::kStartRegCount];
  uint8_t* ResultData;            // into the machine's Memory, set by a run
  uint32_t ResultSize;

 private:
  FilterProgram(const FilterProgram&) = delete;
  FilterProgram& operator=(const FilterProgram&) = delete;
};

class FilterMachine {
 public:
  // No memory yet: the first filter record allocates it.
  FilterMachine();
  ~FilterMachine();

  // Allocates Memory (zeroed) if it is absent. False when the heap refused
  // it (or the byte-code reader's buffer): nothing may be prepared or run.
  bool EnsureMemory();
  // The byte-code reader's buffer, made at construction, is there.
  bool HasBuffers() const { return Reader.HasBuffer(); }
  // Prepares n bytes of byte code into prg: a single return when the XOR
  // checksum in byte 0 is wrong, one built-in command when length and CRC-32
  // name a known routine, else the parsed commands. The commands refer to
  // this machine's registers: a program runs only on the machine that
  // prepared it. Call EnsureMemory first.
  void PrepareProgram(const uint8_t* code, uint32_t n, FilterProgram& prg);
  // Copies up to size bytes to Memory[offset..], never past the memory's
  // end; data may already lie inside Memory (a chained run's input).
  void LoadBlock(uint32_t offset, const uint8_t* data, uint32_t size);
  // Runs prg on what Memory holds; afterwards ResultData, ResultSize and
  // Globals of prg are set. A run that exhausts the budget disables the
  // command list for good: its first command becomes a return. Without
  // memory (EnsureMemory false) nothing runs and the result is empty.
  void RunFilterProgram(FilterProgram& prg);

  // The routine that prepared byte code of this length and CRC-32 stands
  // for, or FilterRoutine::None.
  static uint32_t RecognizeRoutine(uint32_t length, uint32_t crc);

  uint8_t* Memory;   // kMemoryAllocated bytes
  uint32_t R[FilterLayout::kRegisterCount];
  uint32_t Flags;
  // Commands one run may execute; tests and fuzzing lower it.
  int32_t CommandBudget;

 private:
  FilterMachine(const FilterMachine&) = delete;
  FilterMachine& operator=(const FilterMachine&) = delete;

  enum class RunEnd { Finished, Failed };
  void DecodeOperand(FilterOperand& op, bool byteWide);
  void ParseInstructions(uint32_t n, FilterProgram& prg);
  void ResolveSources(FilterProgram& prg);
  RunEnd Execute(FilterCommand* commands, uint32_t count);
  void RunBuiltin(uint32_t routine);

  BitReader Reader;   // holds the byte code while a program is prepared
  uint32_t ReaderDirty;   // bytes of Reader written by the previous program
};
