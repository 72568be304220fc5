#pragma once

// The disassembler of the report's assembler section: the bytes of one x86 instruction (32-bit
// code, or 64-bit code with `mode64`) become one line of Intel-syntax text, and its length. In
// 64-bit code it reads the REX prefix and the common integer instructions; the vector extensions
// are left as data bytes. It is table-driven: each opcode has a text
// template whose placeholders stand for operands, groups, prefixes and escapes (disasm_tables.cpp),
// and the formatter replaces them one after the other while it reads the instruction's bytes.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>

namespace quorvel::crash {

class TDisAsm {
public:
    // Owner callbacks: the instruction's start address, the operand's value or target, and the
    // operand's text, which the callback may change.
    using OperandCallback =
        std::function<void(std::uint64_t instruction, std::uint64_t value, std::string& text)>;
    using ImmediateCallback = std::function<void(std::uint64_t instruction, std::uint64_t value,
                                                 std::string& text, bool& isSigned)>;
    OperandCallback onJump, onCall, onAddress, onMemory;
    ImmediateCallback onImmediate;
    bool mode64 = false; // the bytes are 64-bit code

    // One instruction from `bytes`, which stand at `address`. `length` counts every byte read;
    // an instruction cut short by the end of the bytes reads as invalid.
    void InstructionText(std::span<const std::uint8_t> bytes, std::uint64_t address, int& length,
                         std::string& text) const;
    // One instruction at a code address of this process, read only where readable.
    void InstructionText(std::uintptr_t codeAddress, int& length, std::string& text) const;
};

// The template tables (the mnemonic padded to 8 characters).
struct DisasmTables {
    std::string oneByte[256];
    std::string oneByte64[256]; // the one-byte table of 64-bit code
    std::string twoByte[256];
    std::string groups[10][8];
    std::string groupTails[4][8];
    std::string floatingPoint[8][72];
};
const DisasmTables& DisassemblerTables();

} // namespace quorvel::crash
