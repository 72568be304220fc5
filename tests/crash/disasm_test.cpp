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

Decoded decode(const TDisAsm& d, std::vector<std::uint8_t> bytes, std::uint64_t address = 0x1000) {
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

// 64-bit code, encodings from the instruction set reference: REX.W widens to 64 bits, REX.R/X/B
// reach r8..r15 in the reg, index and base fields, mod 0 with r/m 5 is relative to the next
// instruction, push and pop take 64-bit registers, and what the mode removed is data.
TEST(Disassembler, SixtyFourBitCode) {
    TDisAsm d;
    d.mode64 = true;
    struct Case {
        std::vector<std::uint8_t> bytes;
        int length;
        const char* text;
    };
    const Case cases[] = {
        {{0x55}, 1, "push    rbp"},
        {{0x41, 0x57}, 2, "push    r15"},
        {{0x41, 0x5C}, 2, "pop     r12"},
        {{0x48, 0x89, 0xE5}, 3, "mov     rbp, rsp"},
        {{0x48, 0x8B, 0x45, 0xF8}, 4, "mov     rax, [rbp-$08]"},
        {{0x48, 0x83, 0xEC, 0x20}, 4, "sub     rsp, +$20"},
        {{0xC7, 0x45, 0xFC, 0x00, 0x00, 0x00, 0x00}, 7, "mov     dword ptr [rbp-$04], $00000000"},
        {{0x48, 0xC7, 0x45, 0xF8, 0xFF, 0xFF, 0xFF, 0xFF},
         8,
         "mov     qword ptr [rbp-$08], $FFFFFFFFFFFFFFFF"},
        {{0x48, 0xB8, 0x88, 0x77, 0x66, 0x55, 0x44, 0x33, 0x22, 0x11},
         10,
         "mov     rax, $1122334455667788"},
        {{0x41, 0xB8, 0x01, 0x00, 0x00, 0x00}, 6, "mov     r8d, $00000001"},
        {{0x8B, 0x05, 0x10, 0x00, 0x00, 0x00}, 6, "mov     eax, [rip+$00000010]"},
        {{0x48, 0x8D, 0x3D, 0xF0, 0xFF, 0xFF, 0xFF}, 7, "lea     rdi, [rip-$00000010]"},
        {{0x4C, 0x8B, 0x04, 0xC8}, 4, "mov     r8, [rax+rcx*8]"},
        {{0x42, 0x8B, 0x04, 0xA0}, 4, "mov     eax, [rax+r12*4]"},
        {{0x43, 0x8B, 0x44, 0xA5, 0x08}, 5, "mov     eax, [r13+r12*4+$08]"},
        {{0xC7, 0x04, 0x24, 0x05, 0x00, 0x00, 0x00}, 7, "mov     dword ptr [rsp], $00000005"},
        {{0x40, 0x88, 0xF0}, 3, "mov     al, sil"},
        {{0x45, 0x31, 0xC0}, 3, "xor     r8d, r8d"},
        {{0x48, 0x85, 0xC0}, 3, "test    rax, rax"},
        {{0x48, 0x63, 0xC7}, 3, "movsxd  rax, edi"},
        {{0x48, 0x0F, 0xBE, 0xC1}, 4, "movsx   rax, cl"},
        {{0x48, 0x98}, 2, "cdqe"},
        {{0x48, 0x99}, 2, "cqo"},
        {{0x99}, 1, "cdq"},
        {{0xFF, 0xD0}, 2, "call    rax"},
        {{0x41, 0xFF, 0xE3}, 3, "jmp     r11"},
        {{0xFF, 0x25, 0x00, 0x10, 0x00, 0x00}, 6, "jmp     qword ptr [rip+$00001000]"},
        {{0x64, 0x48, 0x8B, 0x04, 0x25, 0x28, 0x00, 0x00, 0x00}, 9, "mov     rax, fs:[$00000028]"},
        {{0xE8, 0xFB, 0xFF, 0xFF, 0xFF}, 5, "call    -$00000005"},
        {{0x0F, 0x05}, 2, "syscall"},
        {{0xF3, 0x0F, 0x1E, 0xFA}, 4, "endbr64"},
        {{0xC3}, 1, "ret"},
        {{0x06}, 1, "DB      $06  //"},
    };
    for (const Case& c : cases) {
        const Decoded got = decode(d, c.bytes, 0x557B82E771A7ull);
        EXPECT_EQ(got.length, c.length) << c.text;
        EXPECT_EQ(got.text, c.text);
    }
    // An SSE move (66 0F 6F) is left as bytes rather than named as an MMX one.
    EXPECT_EQ(decode(d, {0x66, 0x0F, 0x6F, 0xC1}).text.rfind("DB      $66, $0F, $6F", 0), 0u);
    // Relative targets lie above 4 GiB.
    std::uint64_t seen = 0;
    d.onCall = [&seen](std::uint64_t, std::uint64_t target, std::string&) { seen = target; };
    decode(d, {0xE8, 0x10, 0x00, 0x00, 0x00}, 0x557B82E77000ull);
    EXPECT_EQ(seen, 0x557B82E77015ull);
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
        {"scasw", "scas"},   {"insw", "ins"},   {"outsw", "outs"},   {"movsq", "movs"},
        {"cmpsq", "cmps"},   {"stosq", "stos"}, {"lodsq", "lods"},   {"scasq", "scas"},
        {"pushfq", "pushf"}, {"popfq", "popf"},
    };
    if (name == "mov" && theirs == "movabs") return theirs;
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

// Compares the first instruction of each sample with objdump's reading; the samples where either
// side finds no instruction are skipped.
void compareWithObjdump(const std::vector<std::vector<std::uint8_t>>& cases, bool mode64,
                        int atLeast) {
    test::TempDir dir;
    {
        std::ofstream out(dir.path() / "samples.txt");
        for (const auto& bytes : cases) {
            for (std::uint8_t b : bytes)
                out << std::hex << (b >> 4) << (b & 15);
            out << "\n";
        }
    }
    std::vector<std::string> arguments = {(dir.path() / "samples.txt").string(),
                                          (dir.path() / "objdump.txt").string()};
    if (mode64) arguments.push_back("64");
    ASSERT_TRUE(test::runOracle("x86_objdump.py", arguments, dir.path() / "oracle.log"));
    const auto answers = test::readLines(dir.path() / "objdump.txt");
    ASSERT_EQ(answers.size(), cases.size());
    TDisAsm d;
    d.mode64 = mode64;
    int compared = 0, mismatches = 0;
    std::set<std::string> differing;
    for (std::size_t i = 0; i < cases.size(); ++i) {
        std::istringstream fields(answers[i]);
        int length = 0;
        std::string mnemonic;
        fields >> length >> mnemonic;
        const Decoded ours = decode(d, cases[i]);
        if (ours.text.rfind("DB ", 0) == 0 || mnemonic == "(bad)" || length == 0) continue;
        // A REX prefix that does not stand right before the opcode is ignored by the processor;
        // objdump lists it as a line of its own.
        if (mnemonic.rfind("rex", 0) == 0) continue;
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
    EXPECT_GT(compared, atLeast);
    EXPECT_EQ(mismatches, 0);
    for (const std::string& line : differing)
        ADD_FAILURE() << line;
}

TEST(Disassembler, AgreesWithObjdumpOnLengthAndMnemonic) {
    compareWithObjdump(samples(), false, 6000);
}

// 64-bit: every one-byte and two-byte integer opcode without and with each REX prefix (random
// tails give the ModR/M, SIB, displacements and immediates), and random streams.
TEST(Disassembler, AgreesWithObjdumpIn64BitCode) {
    std::mt19937 random(20261213);
    const auto tail = [&random](std::vector<std::uint8_t> head) {
        while (head.size() < 16)
            head.push_back(static_cast<std::uint8_t>(random()));
        return head;
    };
    std::vector<std::vector<std::uint8_t>> cases;
    for (int rex : {0, 0x40, 0x41, 0x44, 0x42, 0x48, 0x4D, 0x4F})
        for (int op = 0; op < 256; ++op) {
            if (op >= 0xD8 && op <= 0xDF) continue; // the floating-point escapes
            std::vector<std::uint8_t> head;
            if (rex) head.push_back(static_cast<std::uint8_t>(rex));
            head.push_back(static_cast<std::uint8_t>(op));
            cases.push_back(tail(head));
            head.insert(head.begin() + (rex ? 1 : 0), 0x0F);
            cases.push_back(tail(head));
        }
    for (int i = 0; i < 3000; ++i)
        cases.push_back(tail({}));
    compareWithObjdump(cases, true, 3000);
}

} // namespace
} // namespace quorvel::crash
