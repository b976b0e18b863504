// FilterMachine: program preparation (checksum, recognition of built-in
// routines, operands, jump targets), every instruction with its flags, the
// stack, memory that wraps, the command budget and result read-back.
#include "unpack/filter_machine.h"

#include <gtest/gtest.h>

#include <string>

#include "filter_test_support.h"
#include "platform/crc32.h"

namespace {

using filtertest::Bytes;
using filtertest::MachineRig;
using namespace FilterFlags;

// ---------------------------------------------------------------------------
// Instructions

struct InstructionCase {
  const char* program;   // runs with R0 = a, R1 = b
  uint32_t a, b;
  uint32_t wantR0;
  uint32_t wantFlags;
};

// "push 1 / popf" sets C before the instruction under test.
#define WITH_CARRY "push 1\npopf\n"

const InstructionCase kInstructionCases[] = {
    {"mov r0, r1", 5, 0x12345678, 0x12345678, 0},
    {"mov.b r0, r1", 0xAABBCCDD, 0x11223344, 0xAABBCC44, 0},   // a byte store keeps the rest
    {"mov r0, 0xFFFFFF05", 0, 0, 0xFFFFFF05, 0},
    {"mov.b r0, 0x80", 0x1234, 0, 0x1280, 0},
    {"cmp r0, r1", 5, 5, 5, Z},
    {"cmp r0, r1", 3, 5, 3, C | S},
    {"cmp r0, r1", 5, 3, 5, 0},
    {"cmp r0, r1", 0x80000001, 1, 0x80000001, S},
    {"cmp.b r0, r1", 0x101, 2, 0x101, C | S},          // 1 - 2 in 32 bits
    {"add r0, r1", 0xFFFFFFFF, 1, 0, C | Z},
    {"add r0, r1", 0x7FFFFFFF, 1, 0x80000000, S},
    {"add r0, r1", 0xFFFFFFFF, 2, 1, C},
    {"add.b r0, r1", 0x1FF, 1, 0x100, C | Z},
    {"add.b r0, r1", 0x7F, 1, 0x80, S},                // bit 7 is the sign in byte form
    {"sub r0, r1", 3, 5, 0xFFFFFFFE, C | S},
    {"sub r0, r1", 5, 5, 0, Z},
    {"sub.b r0, r1", 3, 5, 0xFE, C | S},               // flags from the 32-bit difference
    {"inc r0", 0xFFFFFFFF, 0, 0, Z},
    {"inc r0", 0x7FFFFFFF, 0, 0x80000000, S},
    {"inc.b r0", 0x12FF, 0, 0x1200, Z},
    {"dec r0", 0, 0, 0xFFFFFFFF, S},
    {"dec r0", 1, 0, 0, Z},
    {"dec.b r0", 0x100, 0, 0x1FF, S},
    {"xor r0, r1", 0xF0F0, 0xFF00, 0x0FF0, 0},
    {"xor r0, r0", 0x1234, 0, 0, Z},
    {"and r0, r1", 0x80000001, 0x80000000, 0x80000000, S},
    {"or r0, r1", 0, 0, 0, Z},
    {"or.b r0, r1", 0xAB00, 0x0F, 0xAB0F, 0},
    {"test r0, r1", 0x12, 0x21, 0x12, Z},
    {"test r0, r1", 0x80000000, 0xFFFFFFFF, 0x80000000, S},
    {"not r0", 0x0F, 0, 0xFFFFFFF0, 0},
    {"not.b r0", 0x1234, 0, 0x12CB, 0},
    {"shl r0, r1", 0x80000001, 1, 2, C},
    {"shl r0, r1", 1, 0, 1, C},                        // C from A << 31: bit 0 of A
    {"shl r0, r1", 1, 31, 0x80000000, S},
    {"shl r0, r1", 3, 33, 6, 0},                       // shift counts are taken mod 32
    {"shr r0, r1", 3, 1, 1, C},
    {"shr r0, r1", 0x80000000, 31, 1, 0},
    {"shr r0, r1", 1, 1, 0, C | Z},
    {"sar r0, r1", 0x80000000, 4, 0xF8000000, S},
    {"sar r0, r1", 0x80000008, 4, 0xF8000000, C | S},
    {"sar.b r0, r1", 0x80, 1, 0x40, 0},                // the byte is zero-extended first
    {"neg r0", 1, 0, 0xFFFFFFFF, C | S},
    {"neg r0", 0, 0, 0, Z},
    {"neg r0", 0xFFFFFFFF, 0, 1, C},
    {"movzx r0, r1", 0xFFFFFFFF, 0x1FF, 0xFF, 0},
    {"movsx r0, r1", 0, 0x1FF, 0xFFFFFFFF, 0},
    {"movsx r0, r1", 0, 0x17F, 0x7F, 0},
    {"xchg r0, r1", 1, 2, 2, 0},
    {"mul r0, r1", 0x10000, 0x10001, 0x10000, 0},
    {"mul.b r0, r1", 0x110, 0x10, 0x100, 0},
    {"div r0, r1", 100, 7, 14, 0},
    {"div r0, r1", 100, 0, 100, 0},                    // division by zero does nothing
    {"div.b r0, r1", 0x1FF, 0x10, 0x10F, 0},
    {"adc r0, r1", 0xFFFFFFFF, 1, 0, C | Z},
    {WITH_CARRY "adc r0, r1", 0xFFFFFFFF, 0, 0, C | Z},
    {WITH_CARRY "adc r0, r1", 5, 0xFFFFFFFF, 5, C},    // r = A while C was set
    {WITH_CARRY "adc r0, r1", 5, 1, 7, 0},
    {WITH_CARRY "adc.b r0, r1", 0xFF, 0, 0, C | Z},
    {"sbb r0, r1", 5, 6, 0xFFFFFFFF, C | S},
    {WITH_CARRY "sbb r0, r1", 5, 5, 0xFFFFFFFF, C | S},
    {WITH_CARRY "sbb r0, r1", 5, 0xFFFFFFFF, 5, C},
    {WITH_CARRY "sbb r0, r1", 5, 1, 3, 0},
    {WITH_CARRY "sbb.b r0, r1", 0x100, 0, 0x1FF, C},
    {"nop", 9, 0, 9, 0},
    // Instructions that do not touch the flags leave those of the last one.
    {"cmp r0, r1\nmov r0, 7", 5, 5, 7, Z},
    {"cmp r0, r1\nxchg r0, r1\nmul r0, r1\nnot r0", 3, 5, ~15u, C | S},
    {"push 0xFFFFFFFF\npopf\nnop", 0, 0, 0, 0xFFFFFFFF},   // pop flags loads every bit
};

TEST(FilterMachine, InstructionResultsAndFlags) {
  MachineRig rig;
  for (const InstructionCase& c : kInstructionCases) {
    rig.PrepareText(c.program);
    rig.Run(Bytes(16, 0), {c.a, c.b});
    EXPECT_EQ(rig.Machine.R[0], c.wantR0) << c.program << " with " << c.a << ", " << c.b;
    EXPECT_EQ(rig.Machine.Flags, c.wantFlags) << c.program << " with " << c.a << ", " << c.b;
  }
}

// Operands in memory: 4 bytes little-endian, or 1 byte in byte form.
TEST(FilterMachine, MemoryOperandsAndByteForms) {
  MachineRig rig;
  rig.PrepareText(
      "mov [r1], 0x11223344\n"      // 4 bytes at 0x100
      "mov.b [r1+4], 0xAB\n"        // 1 byte at 0x104
      "add.b [0x105], 0xFF\n"       // absolute address, byte form: 1 + 0xFF wraps
      "movzx r0, [r1]\n"            // reads one byte
      "mov r2, [r1+1]\n"            // unaligned 32-bit read
      "inc [r1+4]\n");
  Bytes stretch(0x200, 0);
  stretch[0x105] = 1;
  rig.Run(stretch, {0, 0x100});
  EXPECT_EQ(rig.Mem32(0x100), 0x11223344u);
  EXPECT_EQ(rig.Machine.Memory[0x104], 0xAC);
  EXPECT_EQ(rig.Machine.Memory[0x105], 0x00);
  EXPECT_EQ(rig.Machine.Flags, 0u);   // inc of 0x000000AB
  EXPECT_EQ(rig.Machine.R[0], 0x44u);
  EXPECT_EQ(rig.Machine.R[2], 0xAB112233u);
}

TEST(FilterMachine, MemoryAddressesWrapAt256KiB) {
  MachineRig rig;
  rig.PrepareText(
      "mov [r1+8], r0\n"            // 0x3FFFC + 8 wraps to 4
      "mov [0x40010], r0\n"         // absolute addresses wrap too
      "mov [r2], r0\n");            // the last address: the 4 spare bytes take the rest
  rig.Run(Bytes(64, 0), {0xA1B2C3D4, 0x3FFFC, 0x3FFFF});
  EXPECT_EQ(rig.Mem32(4), 0xA1B2C3D4u);
  EXPECT_EQ(rig.Mem32(0x10), 0xA1B2C3D4u);
  EXPECT_EQ(rig.Mem32(0x3FFFF), 0xA1B2C3D4u);
  // Address 0 was not written by the access at the end.
  EXPECT_EQ(rig.Mem32(0), 0u);

  // The stack pointer wraps the same way.
  // (A program that leaves R7 below the top would return through the
  // stack at its end, so each test program puts it back.)
  rig.PrepareText("mov r7, 2\npush r0\npop r3\nmov r4, r7\nmov r7, 0x40000\n");
  rig.Run(Bytes(64, 0), {0x01020304});
  EXPECT_EQ(rig.Mem32(0x3FFFE), 0x01020304u);   // R7 was 0xFFFFFFFE
  EXPECT_EQ(rig.Machine.R[3], 0x01020304u);
  EXPECT_EQ(rig.Machine.R[4], 2u);
}

TEST(FilterMachine, PushAllAndPopAllRestoreEveryRegister) {
  MachineRig rig;
  rig.PrepareText(
      "sub r7, 0x40\n"
      "pusha\n"
      "mov r0, 0\nmov r1, 0\nmov r2, 0\nmov r3, 0\nmov r4, 0\nmov r5, 0\nmov r6, 0\n"
      "popa\n"
      "mov [0x1000], r7\n"
      "mov r7, 0x40000\n");
  rig.Run(Bytes(16, 0), {10, 11, 12, 13, 14, 15, 16});
  const uint32_t sp = 0x40000 - 0x40;
  // Stored from R7 - 4 down: R0 first.
  for (uint32_t i = 0; i < 8; i++) {
    uint32_t want = i == 7 ? sp : 10 + i;
    EXPECT_EQ(rig.Mem32(sp - 4 - 4 * i), want) << "R" << i;
  }
  EXPECT_EQ(rig.Machine.R[0], 10u);
  EXPECT_EQ(rig.Machine.R[6], 16u);
  EXPECT_EQ(rig.Mem32(0x1000), sp);

  // R7 comes back from its slot, not by adding 32.
  rig.PrepareText("pusha\nmov [r7], 0x5000\npopa\nmov [0x1000], r7\nmov r7, 0x40000\n");
  rig.Run(Bytes(16, 0));
  EXPECT_EQ(rig.Mem32(0x1000), 0x5000u);
}

TEST(FilterMachine, CallReturnAndTheStack) {
  MachineRig rig;
  rig.PrepareText(
      "mov r0, 1\n"
      "call double\n"
      "call double\n"
      "jmp done\n"
      "double:\n"
      "add r0, r0\n"
      "ret\n"
      "done:\n");
  rig.Run(Bytes(16, 0));
  EXPECT_EQ(rig.Machine.R[0], 4u);
  // The second call pushed the number of the command after it.
  EXPECT_EQ(rig.Mem32(0x40000 - 4), 3u);
  EXPECT_EQ(rig.Machine.R[7], 0x40000u);
}

TEST(FilterMachine, ConditionalJumpsFollowTheFlags) {
  struct Case {
    const char* jump;
    uint32_t a, b;   // compared as cmp a, b
    bool taken;
  } cases[] = {
      {"jz", 5, 5, true},   {"jz", 5, 6, false},  {"jnz", 5, 6, true}, {"js", 3, 5, true},
      {"js", 5, 3, false},  {"jns", 5, 3, true},  {"jb", 3, 5, true},  {"jb", 5, 3, false},
      {"jbe", 5, 5, true},  {"jbe", 6, 5, false}, {"ja", 6, 5, true},  {"ja", 5, 5, false},
      {"jae", 5, 5, true},  {"jae", 3, 5, false},
  };
  MachineRig rig;
  for (const Case& c : cases) {
    rig.PrepareText(std::string("mov r2, 1\ncmp r0, r1\n") + c.jump + " skip\nmov r2, 0\nskip:\n");
    rig.Run(Bytes(8, 0), {c.a, c.b});
    EXPECT_EQ(rig.Machine.R[2], c.taken ? 1u : 0u) << c.jump << " " << c.a << ", " << c.b;
  }
}

// ---------------------------------------------------------------------------
// Preparation

TEST(FilterMachine, JumpImmediatesBecomeCommandNumbers) {
  struct Case {
    uint32_t index;       // the jump's own command number
    uint32_t immediate;
    uint32_t target;
  } cases[] = {
      {5, 15, 4},                 // 8..15 jump back: 5 + 15 - 16
      {5, 20, 17},                // 16..135 jump forward: 5 + 20 - 8
      {5, 136, uint32_t(-123)},   // 136..255 back: 5 + 136 - 264, below zero
      {5, 0, 5},  {5, 7, 12},     // 0..7 forward from the command itself
      {5, 8, uint32_t(-3)},
      {20, 255, 11},
      {5, 256, 0},  {0, 300, 44}, {3, 0x10000, 0xFF00},   // 256 and up: absolute
  };
  MachineRig rig;
  for (const Case& c : cases) {
    zorpack::VmAssembler assembler;
    for (uint32_t i = 0; i < c.index; i++) assembler.Emit(FilterOp::Nop);
    assembler.JumpRaw(FilterOp::Jmp, c.immediate);
    rig.Prepare(assembler.Assemble());
    ASSERT_GT(rig.Program.Commands.Size(), c.index);
    EXPECT_EQ(rig.Program.Commands[c.index].OperandA.Value, c.target)
        << "immediate " << c.immediate << " at " << c.index;
  }
  // Calls convert too; a register target does not.
  rig.PrepareText("nop\ncall @2\njmp r3\n");
  EXPECT_EQ(rig.Program.Commands[1].OperandA.Value, 3u);
  EXPECT_EQ(rig.Program.Commands[2].OperandA.Kind, OperandKind::Register);
}

TEST(FilterMachine, TargetsBeyondTheListEndTheProgramSuccessfully) {
  MachineRig rig;
  // 136 in command 5 points before the first command: as an unsigned number
  // it lies beyond the list, so the program ends there.
  rig.PrepareText("nop\nnop\nnop\nnop\nmov r0, 1\njmp @136\nmov r0, 2\n");
  rig.Run(Bytes(8, 0));
  EXPECT_EQ(rig.Machine.R[0], 1u);
  EXPECT_EQ(rig.Program.Commands[0].Op, FilterOp::Nop);   // not a failure

  rig.PrepareText("mov r0, 1\nmov r1, 1000\njmp r1\nmov r0, 2\n");
  rig.Run(Bytes(8, 0));
  EXPECT_EQ(rig.Machine.R[0], 1u);
  // A return into nowhere, too.
  rig.PrepareText("push 77\nmov r0, 5\nret\nmov r0, 6\n");
  rig.Run(Bytes(8, 0));
  EXPECT_EQ(rig.Machine.R[0], 5u);
}

TEST(FilterMachine, OperandKindsAreDecoded) {
  MachineRig rig;
  rig.PrepareText("mov [r3], 7\nmov [r5+0x3C], r6\nmov.b [0x1234], 0xFE\nadd r0, 0xFFFFFF80\n");
  const FilterCommand* c = rig.Program.Commands.Begin();
  // Four, perhaps a harmless one from the last byte's spare zero bits (a
  // move between immediates), and the closing return.
  ASSERT_GE(rig.Program.CommandCount, 5u);
  EXPECT_EQ(c[0].OperandA.Kind, OperandKind::Memory);
  EXPECT_EQ(c[0].OperandA.Source, &rig.Machine.R[3]);
  EXPECT_EQ(c[0].OperandB.Kind, OperandKind::Immediate);
  EXPECT_EQ(c[0].OperandB.Value, 7u);
  EXPECT_EQ(c[0].OperandB.Source, &c[0].OperandB.Value);
  EXPECT_EQ(c[1].OperandA.Offset, 0x3Cu);
  EXPECT_EQ(c[1].OperandA.Source, &rig.Machine.R[5]);
  EXPECT_EQ(c[1].OperandB.Kind, OperandKind::Register);
  EXPECT_EQ(c[1].OperandB.Source, &rig.Machine.R[6]);
  EXPECT_TRUE(c[2].ByteWide);
  EXPECT_EQ(c[2].OperandA.Offset, 0x1234u);
  EXPECT_EQ(c[2].OperandA.Source, &c[2].OperandA.Value);   // absolute: Offset + 0
  EXPECT_EQ(c[2].OperandB.Value, 0xFEu);
  EXPECT_EQ(c[3].OperandB.Value, 0xFFFFFF80u);
  EXPECT_EQ(c[rig.Program.CommandCount - 1].Op, FilterOp::Ret);
}

TEST(FilterMachine, WritesToAnImmediateChangeTheCommand) {
  MachineRig rig;
  rig.PrepareText("xchg r0, 41\nmov r2, r0\n");
  rig.Run(Bytes(8, 0), {9});
  EXPECT_EQ(rig.Machine.R[2], 41u);
  EXPECT_EQ(rig.Program.Commands[0].OperandB.Value, 9u);
  // The next run of the same commands sees what the last one stored.
  rig.Run(Bytes(8, 0), {10});
  EXPECT_EQ(rig.Machine.R[2], 9u);
}

TEST(FilterMachine, ConstantDataFollowsTheGlobals) {
  MachineRig rig;
  rig.PrepareText(".const 11 22 33 44 55\nmov r0, [r3+0x40]\nmovzx r1, [0x3C044]\n");
  EXPECT_EQ(rig.Program.ConstData.Size(), 5u);
  rig.Run(Bytes(8, 0));
  EXPECT_EQ(rig.Machine.R[0], 0x44332211u);
  EXPECT_EQ(rig.Machine.R[1], 0x55u);
}

TEST(FilterMachine, ABadChecksumLeavesTheStretchUnchanged) {
  MachineRig rig;
  Bytes code = zorpack::AssembleOrDie("mov [0], 0xFFFFFFFF\nmov [r3+0x1C], 2\n");
  Bytes stretch = {1, 2, 3, 4, 5, 6};
  rig.Prepare(code);
  EXPECT_EQ(rig.Run(stretch), Bytes({0xFF, 0xFF}));   // the program is real

  code[0] ^= 1;
  rig.Prepare(code);
  ASSERT_EQ(rig.Program.CommandCount, 1u);
  EXPECT_EQ(rig.Program.Commands[0].Op, FilterOp::Ret);
  EXPECT_EQ(rig.Run(stretch), stretch);
}

TEST(FilterMachine, BuiltinRoutinesAreRecognisedByLengthAndCrc) {
  struct Case {
    uint32_t routine, length, crc;
  } cases[] = {
      {1, 53, 0xAD576887}, {2, 57, 0x3CD7E57E}, {3, 120, 0x3769893F}, {6, 29, 0x0E06077D},
      {4, 149, 0x1C2C5DC8}, {5, 216, 0xBC85E701}, {7, 40, 0x46B9C560},
  };
  MachineRig rig;
  for (const Case& c : cases) {
    const Bytes& code = zorpack::BuiltinProgram(c.routine);
    ASSERT_EQ(code.size(), c.length);
    EXPECT_EQ(~Crc32Update(0xFFFFFFFF, code.data(), code.size()), c.crc);
    rig.Prepare(code);
    ASSERT_EQ(rig.Program.CommandCount, 2u) << c.routine;
    EXPECT_EQ(rig.Program.Commands[0].Op, FilterOp::Builtin);
    EXPECT_EQ(rig.Program.Commands[0].OperandA.Value, c.routine);
    EXPECT_EQ(rig.Program.ConstData.Size(), 0u);   // nothing else is parsed
  }
  // The same length with another CRC, or another length with the CRC: a
  // plain program.
  EXPECT_EQ(FilterMachine::RecognizeRoutine(53, 0x3CD7E57E), 0u);
  EXPECT_EQ(FilterMachine::RecognizeRoutine(54, 0xAD576887), 0u);
}

TEST(FilterMachine, RecognitionWinsWhateverTheInstructionsSay) {
  MachineRig rig;
  // These instructions would wipe the stretch; with routine 1's length and
  // CRC the machine runs the x86 fix-up instead.
  Bytes code = zorpack::ForgeProgram("mov [0], 0\nmov [4], 0\n", 53, 0xAD576887);
  Bytes stretch = {0xE8, 0x00, 0x10, 0x00, 0x00, 0x90, 0x90, 0x90, 0x90, 0x90};
  rig.Prepare(code);
  EXPECT_EQ(rig.Run(stretch, {}, 0x1000),
            Bytes({0xE8, 0xFF, 0xFF, 0xFF, 0xFF, 0x90, 0x90, 0x90, 0x90, 0x90}));

  // The same byte code with a wrong checksum is not recognised.
  code[0] ^= 0x40;
  rig.Prepare(code);
  EXPECT_EQ(rig.Run(stretch, {}, 0x1000), stretch);
}

TEST(FilterMachine, ParsingStopsAtTheCodeAndIgnoresStaleBytes) {
  MachineRig rig;
  // A long program first, then a short one: the short one must not see the
  // rest of the long one behind its last byte.
  std::string longProgram;
  for (int i = 0; i < 200; i++) longProgram += "mov r1, 0x12345678\n";
  rig.PrepareText(longProgram);
  EXPECT_GE(rig.Program.CommandCount, 201u);
  Bytes shortCode = zorpack::AssembleOrDie("inc r0\n");
  MachineRig fresh;
  fresh.Prepare(shortCode);
  rig.Prepare(shortCode);
  ASSERT_EQ(rig.Program.CommandCount, fresh.Program.CommandCount);
  for (uint32_t i = 0; i < fresh.Program.CommandCount; i++) {
    EXPECT_EQ(rig.Program.Commands[i].Op, fresh.Program.Commands[i].Op);
    EXPECT_EQ(rig.Program.Commands[i].OperandA.Value, fresh.Program.Commands[i].OperandA.Value);
    EXPECT_EQ(rig.Program.Commands[i].OperandB.Value, fresh.Program.Commands[i].OperandB.Value);
  }
  rig.Run(Bytes(8, 0));
  EXPECT_EQ(rig.Machine.R[0], 1u);

  // An empty program is a mismatched checksum: just the return.
  rig.Machine.PrepareProgram(nullptr, 0, rig.Program);
  EXPECT_EQ(rig.Program.CommandCount, 1u);
}

TEST(FilterMachine, OnlyTheFirst32KiBOfCodeAreParsed) {
  MachineRig rig;
  zorpack::VmAssembler assembler;
  // 8-bit nops (6 bits each, 12 per 9 bytes): well beyond 32 KiB of them.
  for (int i = 0; i < 50000; i++) assembler.Emit(FilterOp::Nop);
  assembler.Emit(FilterOp::Mov, false, zorpack::VmOperand::R(0), zorpack::VmOperand::Imm(1));
  Bytes code = assembler.Assemble();
  ASSERT_GT(code.size(), 32768u);
  rig.Prepare(code);
  // About (32768 - 1) * 8 / 6 commands fit.
  EXPECT_GE(rig.Program.CommandCount, 43680u);
  EXPECT_LE(rig.Program.CommandCount, 43692u);
  rig.Run(Bytes(8, 0));
  EXPECT_EQ(rig.Machine.R[0], 0u);   // the mov beyond 32 KiB never came
}

// ---------------------------------------------------------------------------
// Budget and results

TEST(FilterMachine, AnEndlessLoopIsStoppedByTheBudgetAndDisabled) {
  MachineRig rig;
  rig.PrepareText("loop:\ninc r0\njmp loop\n");
  Bytes stretch = {1, 2, 3};
  // Two commands per turn: the jump of turn 12,500,000 uses the last unit.
  EXPECT_EQ(rig.Run(stretch), stretch);
  EXPECT_EQ(rig.Machine.R[0], 12500000u);
  EXPECT_EQ(rig.Program.Commands[0].Op, FilterOp::Ret);
  // Later runs end at once and give the stretch as the globals describe it.
  EXPECT_EQ(rig.Run(stretch), stretch);
  EXPECT_EQ(rig.Machine.R[0], 0u);
}

TEST(FilterMachine, OnlyTransfersFailOnTheBudget) {
  struct Case {
    const char* program;
    int32_t budget;
    bool disabled;
  } cases[] = {
      {"inc r0\ninc r0\ninc r0\ninc r0\ninc r0\n", 3, false},   // runs off the end: success
      {"inc r0\ninc r0\njmp @1\n", 3, true},                  // the jump takes the last unit
      {"inc r0\ninc r0\njmp @1\n", 4, false},                 // jump to 3: the closing return
      {"inc r0\ninc r0\njmp @300\n", 3, false},               // beyond the end: success first
      {"push 3\ninc r0\nret\nnop\n", 3, true},
      {"call @258\nret\nnop\n", 1, true},
  };
  MachineRig rig;
  for (const Case& c : cases) {
    rig.Machine.CommandBudget = c.budget;
    rig.PrepareText(c.program);
    uint8_t first = rig.Program.Commands[0].Op;
    rig.Run(Bytes(4, 0));
    EXPECT_EQ(rig.Program.Commands[0].Op, c.disabled ? uint8_t(FilterOp::Ret) : first) << c.program;
  }
}

TEST(FilterMachine, ResultsAreReadBackFromTheGlobals) {
  struct Case {
    uint32_t position, size;
    uint32_t wantPosition, wantSize;
  } cases[] = {
      {0x100, 0x20, 0x100, 0x20},
      {0x3FFF0, 0x10, 0, 0},          // position + size reaching the end: empty
      {0x3FFEF, 0x10, 0x3FFEF, 0x10},
      {0x40100, 0x40020, 0x100, 0x20}, // both taken modulo the memory size
  };
  MachineRig rig;
  for (const Case& c : cases) {
    rig.PrepareText("mov [r3+0x20], r0\nmov [r3+0x1C], r1\n");
    rig.Run(Bytes(8, 0), {c.position, c.size});
    EXPECT_EQ(rig.Program.ResultData - rig.Machine.Memory, ptrdiff_t(c.wantPosition)) << c.position;
    EXPECT_EQ(rig.Program.ResultSize, c.wantSize) << c.position;
  }
}

TEST(FilterMachine, GlobalDataIsKeptWhenTheProgramAsks) {
  MachineRig rig;
  rig.PrepareText("mov [r3+0x30], r0\nmov [r3+0x40], 0xCAFE\n");
  rig.Run(Bytes(8, 0), {4});
  ASSERT_EQ(rig.Program.Globals.Size(), 68u);
  EXPECT_EQ(LoadLE32(rig.Program.Globals.Begin() + 64), 0xCAFEu);
  // At most 8,128 bytes beyond the fixed ones.
  rig.Run(Bytes(8, 0), {0x7FFFFFFF});
  EXPECT_EQ(rig.Program.Globals.Size(), 8192u);
  rig.Run(Bytes(8, 0), {0});
  EXPECT_EQ(rig.Program.Globals.Size(), 0u);
}

TEST(FilterMachine, LoadBlockStopsAtTheMemoryEnd) {
  MachineRig rig;
  Bytes big(0x50000, 0x5A);
  rig.Machine.Memory[0x40000] = 0;
  rig.Machine.LoadBlock(0x3FF00, big.data(), uint32_t(big.size()));
  EXPECT_EQ(rig.Machine.Memory[0x3FFFF], 0x5A);
  EXPECT_EQ(rig.Machine.Memory[0x40000], 0);   // the spare bytes are not load targets
  rig.Machine.LoadBlock(0x40000, big.data(), 16);   // offsets beyond: nothing
  // Overlapping source inside the memory.
  for (int i = 0; i < 8; i++) rig.Machine.Memory[0x100 + i] = uint8_t(i);
  rig.Machine.LoadBlock(0x102, rig.Machine.Memory + 0x100, 8);
  EXPECT_EQ(Bytes(rig.Machine.Memory + 0x102, rig.Machine.Memory + 0x10A), Bytes({0, 1, 2, 3, 4, 5, 6, 7}));
}

}  // namespace
