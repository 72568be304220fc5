// The disassembler: the cases its templates must give literally, and every table instruction and
// random byte streams against objdump (binutils, Intel syntax) as the independent oracle.

#include "crash/disasm.h"
#include "support/oracle.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <fstream>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace quorvel::crash {
namespace {

struct Decoded {
    int length;
    std::string text;
};

Decoded decode(const TDisAsm& d, std::vector<std::uint8_t> bytes, std::uint32_t address = 0x1000) {
    Decoded out{};
    d.InstructionText(bytes, address, out.length, out.text);
    return out;
}

TEST(Disassembler, TextOfTellingCases) {
    const TDisAsm d;
    struct Case {
        std::vector<std::uint8_t> bytes;
        int length;
        const char* text;
    };
    const Case cases[] = {
        {{0x55}, 1, "push    ebp"},
        {{0x8B, 0x45, 0x08}, 3, "mov     eax, [ebp+$08]"},
        {{0xC6, 0x45, 0xFC, 0x01}, 4, "mov     byte ptr [ebp-$04], $01"},
        {{0x66, 0x89, 0xC8}, 3, "mov     ax, cx"},
        {{0xC2, 0x08, 0x00}, 3, "ret     $0008"},
        {{0xD6}, 1, "DB      $D6  //"},
        {{0x98}, 1, "cwde"},
        {{0x66, 0x98}, 2, "cbw"},
        {{0xA5}, 1, "movsd"},
        {{0x04, 0x7F}, 2, "add     al, $7F"},
        {{0x0C, 0x01}, 2, "or      al, $01"},
        {{0xFF, 0x75, 0x08}, 3, "push    dword ptr [ebp+$08]"},
        {{0x80, 0x38, 0x05}, 3, "cmp     byte ptr [eax], $05"},
        {{0x8B, 0x04, 0x8D, 0x10, 0x20, 0x30, 0x40}, 7, "mov     eax, [$40302010+ecx*4]"},
        {{0x26, 0x8B, 0x03}, 3, "mov     eax, es:[ebx]"},
        {{0xD9, 0x45, 0xF8}, 3, "fld     dword ptr [ebp-$08]"},
        {{0xDC, 0xC1}, 2, "fadd    st(1), st"},
        {{0x0F, 0xB6, 0xC1}, 3, "movzx   eax, cl"},
        {{0xF3, 0xA5}, 2, "rep movsd"},
    };
    for (const Case& c : cases) {
        const Decoded got = decode(d, c.bytes);
        EXPECT_EQ(got.length, c.length) << c.text;
        EXPECT_EQ(got.text, c.text);
    }
}

TEST(Disassembler, CallbacksAndRelativeTargets) {
    TDisAsm d;
    // Without callbacks, a call shows its signed offset.
    EXPECT_EQ(decode(d, {0xE8, 0xFB, 0xFF, 0xFF, 0xFF}).text, "call    -$00000005");
    std::uint32_t seen = 0;
    d.onCall = [&seen](std::uint32_t, std::uint32_t target, std::string& text) {
        seen = target;
        text = "Unit.Proc";
    };
    const Decoded call = decode(d, {0xE8, 0x10, 0x00, 0x00, 0x00}, 0x2000);
    EXPECT_EQ(call.length, 5);
    EXPECT_EQ(call.text, "call    Unit.Proc");
    EXPECT_EQ(seen, 0x2015u);
    d.onJump = [&seen](std::uint32_t, std::uint32_t target, std::string&) { seen = target; };
    EXPECT_EQ(decode(d, {0x74, 0xFE}, 0x3000).text, "je      -$02");
    EXPECT_EQ(seen, 0x3000u);
}

TEST(Disassembler, ShortInputIsDataNotARead) {
    const TDisAsm d;
    const Decoded cut = decode(d, {0x8B, 0x45});
    EXPECT_EQ(cut.length, 2);
    EXPECT_EQ(cut.text.rfind("DB      $8B, $45", 0), 0u) << cut.text;
    const Decoded none = decode(d, {});
    EXPECT_EQ(none.length, 0);
}

// objdump's spelling of mnemonics where the tables use another.
std::string objdumpName(std::string name, const std::string& theirs) {
    // objdump marks the operand size of some forms in the name (pushw, sidtd, ...), and reads
    // 66 90 as an exchange of ax with itself.
    if (theirs.size() == name.size() + 1 && theirs.compare(0, name.size(), name) == 0 &&
        (theirs.back() == 'w' || theirs.back() == 'd'))
        return theirs;
    if (name == "nop" && theirs == "xchg") return theirs;
    static const std::pair<const char*, const char*> kAliases[] = {
        {"pushad", "pusha"}, {"popad", "popa"}, {"pushfd", "pushf"}, {"popfd", "popf"},
        {"iretd", "iret"},   {"movsd", "movs"}, {"movsb", "movs"},   {"cmpsd", "cmps"},
        {"cmpsb", "cmps"},   {"stosd", "stos"}, {"stosb", "stos"},   {"lodsd", "lods"},
        {"lodsb", "lods"},   {"scasd", "scas"}, {"scasb", "scas"},   {"insb", "ins"},
        {"insd", "ins"},     {"outsb", "outs"}, {"outsd", "outs"},   {"int3", "int3"},
        {"movsw", "movs"},   {"cmpsw", "cmps"}, {"stosw", "stos"},   {"lodsw", "lods"},
        {"scasw", "scas"},   {"insw", "ins"},   {"outsw", "outs"},
    };
    for (const auto& [ours, theirs] : kAliases)
        if (name == ours) return theirs;
    return name;
}

// The instructions to compare: every one-byte opcode and every two-byte and floating-point form,
// each followed by random bytes for its ModR/M, SIB, displacement and immediates; then random
// streams.
std::vector<std::vector<std::uint8_t>> samples() {
    std::mt19937 random(20261212);
    const auto tail = [&random](std::vector<std::uint8_t> head) {
        while (head.size() < 16)
            head.push_back(static_cast<std::uint8_t>(random()));
        return head;
    };
    std::vector<std::vector<std::uint8_t>> out;
    for (int op = 0; op < 256; ++op)
        for (int k = 0; k < 4; ++k)
            out.push_back(tail({static_cast<std::uint8_t>(op)}));
    for (int op = 0; op < 256; ++op)
        for (int k = 0; k < 4; ++k)
            out.push_back(tail({0x0F, static_cast<std::uint8_t>(op)}));
    for (int esc = 0xD8; esc <= 0xDF; ++esc)
        for (int m = 0; m < 256; ++m)
            out.push_back(tail({static_cast<std::uint8_t>(esc), static_cast<std::uint8_t>(m)}));
    for (int op = 0; op < 256; ++op) // with the operand-size prefix
        out.push_back(tail({0x66, static_cast<std::uint8_t>(op)}));
    for (int i = 0; i < 4000; ++i)
        out.push_back(tail({}));
    return out;
}

TEST(Disassembler, AgreesWithObjdumpOnLengthAndMnemonic) {
    test::TempDir dir;
    const auto cases = samples();
    {
        std::ofstream out(dir.path() / "samples.txt");
        for (const auto& bytes : cases) {
            for (std::uint8_t b : bytes)
                out << std::hex << (b >> 4) << (b & 15);
            out << "\n";
        }
    }
    ASSERT_TRUE(test::runOracle(
        "x86_objdump.py",
        {(dir.path() / "samples.txt").string(), (dir.path() / "objdump.txt").string()},
        dir.path() / "oracle.log"));
    const auto answers = test::readLines(dir.path() / "objdump.txt");
    ASSERT_EQ(answers.size(), cases.size());
    const TDisAsm d;
    int compared = 0, mismatches = 0;
    std::set<std::string> differing;
    for (std::size_t i = 0; i < cases.size(); ++i) {
        std::istringstream fields(answers[i]);
        int length = 0;
        std::string mnemonic;
        fields >> length >> mnemonic;
        const Decoded ours = decode(d, cases[i]);
        if (ours.text.rfind("DB ", 0) == 0 || mnemonic == "(bad)" || length == 0) continue;
        // objdump reads a wait before a floating-point instruction as part of it; here it is an
        // instruction of its own.
        if (cases[i][0] == 0x9B && length > 1) continue;
        std::string name = ours.text.substr(0, ours.text.find(' '));
        if (name == "rep" || name == "repne" || name == "lock") continue; // objdump splits these
        ++compared;
        if (ours.length != length || objdumpName(name, mnemonic) != mnemonic) {
            ++mismatches;
            if (differing.size() < 60)
                differing.insert(answers[i] + " | " + std::to_string(ours.length) + " " +
                                 ours.text);
        }
    }
    EXPECT_GT(compared, 6000);
    EXPECT_EQ(mismatches, 0);
    for (const std::string& line : differing)
        ADD_FAILURE() << line;
}

} // namespace
} // namespace quorvel::crash
