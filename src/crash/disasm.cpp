/*
 * Turns the bytes of one x86 instruction into a line of text by interpreting templates.
 * InstructionText makes a Formatter for a single run; run() picks the first byte's template,
 * process() walks it, and operand() and special() read further bytes or send further templates
 * through process(). They share one read position, the prefix state and the output string, so the
 * placeholders of a template have to stand in the order in which their bytes follow in the code.
 * Trouble is recorded in the flags failed_ and invalid_, which stop the walk and make run() write
 * the bytes as a DB line instead.
 */
#include "crash/disasm.h"

#include "crash/sys_services.h"

#include <algorithm>
#include <cstdio>

namespace quorvel::crash {
namespace {

// The register tables are indexed by the register number in the opcode or ModRM byte, hence the
// order a, c, d, b. For bytes, numbers 4 to 7 are the high halves unless a REX prefix is present.
constexpr const char* kRegisters8[8] = {"al", "cl", "dl", "bl", "ah", "ch", "dh", "bh"};
constexpr const char* kRegisters16[8] = {"ax", "cx", "dx", "bx", "sp", "bp", "si", "di"};
constexpr const char* kRegisters32[8] = {"eax", "ecx", "edx", "ebx", "esp", "ebp", "esi", "edi"};
constexpr const char* kRegisters64[8] = {"rax", "rcx", "rdx", "rbx", "rsp", "rbp", "rsi", "rdi"};
// The byte registers of a REX instruction: the low bytes of rsp, rbp, rsi, rdi instead of ah..bh.
constexpr const char* kRegisters8Rex[8] = {"al", "cl", "dl", "bl", "spl", "bpl", "sil", "dil"};
// Indexed by a three-bit field, so the two numbers without a segment register need entries too.
// The special "p" also relies on the order of the first six.
constexpr const char* kSegments[8] = {"es", "cs", "ss", "ds", "fs", "gs", "?s", "?s"};
// Indexed by the rm field. The bracket stays open because memory() may still append a displacement
// before it closes it.
constexpr const char* kMemory16[8] = {"[bx+si", "[bx+di", "[bp+si", "[bp+di",
                                      "[si",    "[di",    "[bp",    "[bx"};
// The architecture's limit for one instruction, prefixes included. It also bounds the recursion
// through prefixes, since each of them uses up a byte.
constexpr int kMaxInstruction = 15;

// `digits` is a minimum: shorter values get leading zeros, longer ones are not cut. The callers
// ask for 16 digits at most, which fits the buffer.
std::string hex(std::uint64_t value, int digits) {
    char buffer[24];
    std::snprintf(buffer, sizeof buffer, "%0*llX", digits, static_cast<unsigned long long>(value));
    return buffer;
}

// The size word for an operand size in bytes (the "%s" placeholder's digit).
const char* sizeWord(char code) {
    switch (code) {
    case '2':
        return "word ptr ";
    case '4':
        return "dword ptr ";
    case '8':
        return "qword ptr ";
    case 't':
        return "tbyte ptr ";
    case '6':
    case '0':
        return "";
    default:
        return "byte ptr ";
    }
}

// The reverse of sizeWord(): one character per size, so that the placeholder is always three
// characters long and run() can skip it by a fixed step. That is why 10 bytes become 't'.
char sizeCode(int size) {
    switch (size) {
    case 1:
        return '1';
    case 2:
        return '2';
    case 4:
        return '4';
    case 8:
        return '8';
    case 10:
        return 't';
    case 6:
        return '6';
    default:
        return '0';
    }
}

// One instruction being formatted.
class Formatter {
public:
    // Holds references and a span, no copies: the owner and the bytes must outlive the object.
    // Prefix state and position are never reset, so each instruction needs a new Formatter.
    Formatter(const TDisAsm& owner, std::span<const std::uint8_t> bytes, std::uint64_t address)
        : owner_(owner), tables_(DisassemblerTables()), bytes_(bytes), address_(address),
          mode64_(owner.mode64), addressSize_(owner.mode64 ? 8 : 4) {}

    void run(int& length, std::string& text) {
        // The branch-target marker at the start of most functions of a 64-bit build.
        static constexpr std::uint8_t kEndbr64[] = {0xF3, 0x0F, 0x1E, 0xFA};
        // Matched as a whole before the tables are used: there F3 would read as a rep prefix and
        // 0F 1E as an opcode that is not decoded, giving a DB line.
        if (mode64_ && bytes_.size() >= 4 && std::equal(kEndbr64, kEndbr64 + 4, bytes_.begin())) {
            length = 4;
            text = "endbr64";
            return;
        }
        const std::uint8_t first = next();
        if (!failed_) process(oneByte(first));
        // With no bytes at all, length is 0, so a caller that steps through code by this length
        // must handle that case or it will not advance.
        length = pos_;
        if (failed_ || invalid_) {
            // Text gathered in out_ is dropped here. The line lists just the bytes read before
            // decoding stopped, for example "DB      $D6  //", and the remainder of a "%c"
            // template follows the slashes.
            text = "DB      $";
            for (int i = 0; i < pos_; ++i)
                text += (i ? ", $" : "") + hex(bytes_[static_cast<std::size_t>(i)], 2);
            text += "  //" + invalidRest_;
            while (!text.empty() && text.back() == ' ')
                text.pop_back();
            return;
        }
        // The size words: kept when the flag is on, removed otherwise.
        text.clear();
        // The size words can only be settled now, because an operand later in the template may
        // still switch them on or off. Text supplied by a callback passes through this replacement
        // as well.
        for (std::size_t i = 0; i < out_.size(); ++i) {
            if (out_[i] == '%' && i + 2 < out_.size() && out_[i + 1] == 's') {
                if (sizeWordOn_) text += sizeWord(out_[i + 2]);
                i += 2;
                continue;
            }
            text += out_[i];
        }
        while (!text.empty() && text.back() == ' ')
            text.pop_back();
    }

private:
    // Past the end it returns 0 without advancing and sets failed_, which stays set. Callers may
    // therefore go on with zeros and check later, since run() throws the resulting text away.
    std::uint8_t next() {
        if (pos_ >= kMaxInstruction || static_cast<std::size_t>(pos_) >= bytes_.size()) {
            failed_ = true;
            return 0;
        }
        return bytes_[static_cast<std::size_t>(pos_++)];
    }
    // Little-endian: the bytes 34 12 give 0x1234. A count of 0 reads nothing and returns 0.
    std::uint64_t read(int count) {
        std::uint64_t value = 0;
        for (int i = 0; i < count; ++i)
            value |= static_cast<std::uint64_t>(next()) << (8 * i);
        return value;
    }
    const std::string& oneByte(std::uint8_t b) const {
        return mode64_ ? tables_.oneByte64[b] : tables_.oneByte[b];
    }
    // The register numbers widened by the REX bits (0 outside 64-bit code).
    int rexR() const { return rex_ & 4 ? 8 : 0; }
    int rexX() const { return rex_ & 2 ? 8 : 0; }
    int rexB() const { return rex_ & 1 ? 8 : 0; }
    // Names for registers 8 to 15: number 9 is r9b, r9w, r9d or, at 8 bytes, plain r9.
    static std::string wideName(int index, int size) {
        const char* suffix = size == 1 ? "b" : size == 2 ? "w" : size == 4 ? "d" : "";
        return "r" + std::to_string(index) + suffix;
    }
    std::string addressRegister(int index) const {
        if (addressSize_ == 8) return index < 8 ? kRegisters64[index] : "r" + std::to_string(index);
        return index < 8 ? kRegisters32[index] : wideName(index, 4);
    }
    // Reads the ModRM byte at first use and keeps it, since a group lookup and several operands
    // may all need it. For "@ga#Eb , #Ib " the group reads it, the E operand reuses it, and the
    // immediate then starts at the right byte.
    std::uint8_t modrm() {
        if (!haveModrm_) {
            modrm_ = next();
            haveModrm_ = true;
        }
        return modrm_;
    }
    // Maps a template's type letter to bytes under the prefixes seen so far, so a prefix must have
    // taken effect before the operand is formatted. A blank type gives 0, which leads to no size
    // word.
    int sizeOf(char type) const {
        switch (type) {
        case 'b':
            return 1;
        case 'w':
            return 2;
        case 'd':
            return 4;
        case 'q':
            return 8;
        case 's':
            return 6;
        case 't':
            return 10;
        case 'v':
        case 'V': // the full operand size, also for immediates (mov r64, imm64)
            return operandSize_;
        case 'c':
            return operandSize_ == 2 ? 1 : 2;
        case 'a':
            return operandSize_ == 2 ? 4 : 8;
        // A far pointer: the offset plus a two-byte selector, so 6 bytes with 32-bit operands and
        // 4 with 16-bit ones.
        case 'p':
            return operandSize_ + 2;
        default:
            return 0;
        }
    }
    std::string registerName(int index, int size) {
        // A register already shows the operand size, so a memory operand before it needs no size
        // word.
        sizeWordOn_ = false;
        if (index >= 8) return size == 8 ? "r" + std::to_string(index) : wideName(index, size);
        // Any REX prefix, even 40 with no bits set, changes the meaning of numbers 4 to 7: number
        // 4 is spl with it and ah without.
        if (size == 1) return rex_ ? kRegisters8Rex[index] : kRegisters8[index];
        if (size == 2) return kRegisters16[index];
        if (size == 8) return kRegisters64[index];
        return kRegisters32[index];
    }
    // Formats a two's complement value of `size` bytes as sign and magnitude: the byte F8 gives
    // 0xF8 - 0x100 = -8 and so "-$08", while 7F gives "+$7F". At 64 bits the conversion to int64_t
    // already carries the sign, and a shift by 64 would be undefined.
    std::string signedText(std::uint64_t value, int size) {
        const int bits = 8 * size;
        std::int64_t v = value;
        if (bits < 64 && (value >> (bits - 1)) & 1) v -= std::int64_t{1} << bits;
        return (v < 0 ? "-$" : "+$") + hex(static_cast<std::uint64_t>(v < 0 ? -v : v), 2 * size);
    }

    std::string memory(int size) {
        // Switches the word on for sizes other than the usual one and otherwise leaves the flag
        // alone. In "movzx #Gv , #Eb " the register clears it first and the memory operand sets it
        // again, so "byte ptr" appears; in "mov #Eb , #Gb " the register comes last and removes
        // it.
        if (size != 0 && size != 4 && !(mode64_ && size == 8)) sizeWordOn_ = true;
        std::string text = "%s";
        text += sizeCode(size);
        if (segment_) text += std::string(segment_) + ":";
        const std::uint8_t m = modrm();
        const int mod = m >> 6, rm = m & 7;
        std::uint64_t value = 0;
        if (addressSize_ == 2) {
            // In 16-bit addressing this combination means a bare 16-bit address, not [bp].
            if (mod == 0 && rm == 6) {
                value = read(2);
                text += "[$" + hex(value, 4);
            } else {
                text += kMemory16[rm];
            }
            if (mod == 1) text += signedText(read(1), 1);
            if (mod == 2) text += "+$" + hex(value = read(2), 4);
            text += "]";
        } else {
            // An address with no base register. onAddress may replace its text before the bracket
            // is put in front, so the callback sees the number alone.
            auto absolute = [&] {
                value = read(4);
                std::string address = "$" + hex(value, 8);
                if (owner_.onAddress) owner_.onAddress(address_, value, address);
                text += "[" + address;
            };
            if (rm == 4) {
                const std::uint8_t sib = next();
                // The SIB byte 88 splits into scale 2, index 1 and base 0, which gives [eax+ecx*4]
                // in 32-bit code. The base keeps its raw three bits because the test for "no base"
                // ignores REX.B, so it holds for r13 as for rbp.
                const int scale = sib >> 6, index = ((sib >> 3) & 7) + rexX(), base = sib & 7;
                if (base == 5 && mod == 0)
                    absolute();
                else
                    text += "[" + addressRegister(base + rexB());
                // Tested after REX.X is added: 4 means no index, but 12 is r12, which is a valid
                // one.
                if (index != 4) {
                    text += "+" + addressRegister(index);
                    if (scale) text += "*" + std::to_string(1 << scale);
                }
            } else if (mod == 0 && rm == 5) {
                if (mode64_) {
                    // Relative to the next instruction; its target is not known before the
                    // whole instruction is read, so the offset is shown as it stands.
                    value = read(4);
                    text += (addressSize_ == 8 ? "[rip" : "[eip") + signedText(value, 4);
                } else {
                    absolute();
                }
            } else {
                text += "[" + addressRegister(rm + rexB());
            }
            // The text is signed, but onMemory receives the byte as read: [ebp-$08] comes with the
            // value 0xF8.
            if (mod == 1) text += signedText(value = read(1), 1);
            if (mod == 2) {
                value = read(4);
                if (mode64_) {
                    text += signedText(value, 4);
                } else {
                    // In 32-bit code a 32-bit displacement can be the address of a table or
                    // variable, so it is offered to onAddress and shown unsigned. An offset of
                    // -0x100 therefore reads "+$FFFFFF00".
                    std::string address = "$" + hex(value, 8);
                    if (owner_.onAddress) owner_.onAddress(address_, value, address);
                    text += "+" + address;
                }
            }
            text += "]";
        }
        // The text still begins with the size placeholder, for example "%s4[eax]". A callback that
        // replaces the whole text also removes the size word.
        if (owner_.onMemory) owner_.onMemory(address_, value, text);
        return text;
    }

    // Formats one "#Xtc" placeholder: the letter selects where the operand is encoded, the type
    // its size, and the third character matters only for relative targets.
    std::string operand(char letter, char type, char third) {
        const int size = sizeOf(type);
        switch (letter) {
        case 'A': {
            const std::uint64_t offset = read(operandSize_ == 8 ? 4 : operandSize_);
            // The selector is read so that length covers it, but it is not shown: EA 78 56 34 12
            // 23 00 gives "$12345678" and seven bytes.
            read(2); // the segment selector
            std::string text = "$" + hex(offset, operandSize_ == 2 ? 4 : 8);
            if (owner_.onAddress) owner_.onAddress(address_, offset, text);
            return text;
        }
        case 'C':
        case 'D':
        case 'T':
            sizeWordOn_ = false;
            return std::string(1, letter) + std::to_string((modrm() >> 3) & 7);
        case 'R': // a register whatever the mod bits say (moves to and from C, D and T registers)
            // 64-bit code moves these registers at full width without needing REX.W, so a size of
            // 4 is raised to 8.
            return registerName((modrm() & 7) + rexB(), mode64_ && size == 4 ? 8 : size);
        case 'E':
        case 'M':
            if ((modrm() >> 6) == 3) return registerName((modrm() & 7) + rexB(), size);
            return memory(size);
        case 'Q':
            // There are only eight MM registers, so the REX bits are not added here.
            if ((modrm() >> 6) == 3) {
                sizeWordOn_ = false;
                return "MM" + std::to_string(modrm() & 7);
            }
            return memory(size);
        case 'G':
            return registerName(((modrm() >> 3) & 7) + rexR(), size);
        case 'P':
            sizeWordOn_ = false;
            return "MM" + std::to_string((modrm() >> 3) & 7);
        case 'S':
            sizeWordOn_ = false;
            return kSegments[(modrm() >> 3) & 7];
        case 'H': {
            const std::uint64_t value = read(size);
            std::string text = signedText(value, size);
            bool isSigned = true;
            // `isSigned` tells the callback how the text was formatted; only the text is used
            // after the call.
            if (owner_.onImmediate) owner_.onImmediate(address_, value, text, isSigned);
            return text;
        }
        case 'I':
        case 'L': {
            // 64-bit operations take a 32-bit immediate, sign-extended, except mov r64, imm64.
            const int bytes = letter == 'L' ? 2 : type == 'V' ? size : std::min(size, 4);
            std::uint64_t value = read(bytes);
            // 48 C7 C0 FF FF FF FF reads four immediate bytes and shows "mov rax,
            // $FFFFFFFFFFFFFFFF", the value the register receives.
            if (bytes == 4 && size == 8 && (value >> 31) & 1) value |= 0xFFFFFFFF00000000ull;
            std::string text = "$" + hex(value, 2 * (letter == 'L' ? 2 : size));
            bool isSigned = false;
            if (owner_.onImmediate) owner_.onImmediate(address_, value, text, isSigned);
            return text;
        }
        case 'J': {
            const int bytes = std::min(size, 4); // rel32 also where the operand size is 64
            const std::uint64_t value = read(bytes);
            std::string text = signedText(value, bytes);
            std::int64_t offset = static_cast<std::int64_t>(value);
            if (bytes < 4 && (value >> (8 * bytes - 1)) & 1)
                offset -= std::int64_t{1} << (8 * bytes);
            if (bytes == 4) offset = static_cast<std::int32_t>(value);
            // Offsets count from the end of the instruction. The offset is its last field, so pos_
            // is already the full length: EB FE at 0x1000 gives 0x1000 + 2 - 2 = 0x1000, a jump to
            // itself. Reading anything after this operand would break the sum.
            std::uint64_t target = address_ + static_cast<std::uint64_t>(pos_ + offset);
            // 32-bit addresses wrap around at 4 GB.
            if (!mode64_) target &= 0xFFFFFFFFull;
            // The callback gets the computed target; unless it changes the text, the line shows
            // the relative offset, such as "-$02".
            if (third == 'j' && owner_.onJump) owner_.onJump(address_, target, text);
            if (third == 'c' && owner_.onCall) owner_.onCall(address_, target, text);
            return text;
        }
        case 'O': {
            if (size != 0 && size != 4 && !(mode64_ && size == 8)) sizeWordOn_ = true;
            std::string text = "%s";
            text += sizeCode(size);
            if (segment_) text += std::string(segment_) + ":";
            // The address stands directly in the code without a ModRM byte and is as wide as the
            // address size, so eight bytes in 64-bit code unless a 67 prefix shortens it.
            const std::uint64_t value = read(addressSize_);
            if (addressSize_ == 2) {
                text += "[$" + hex(value, 4) + "]";
            } else {
                std::string address = "$" + hex(value, 2 * addressSize_);
                if (owner_.onAddress) owner_.onAddress(address_, value, address);
                text += "[" + address + "]";
            }
            if (owner_.onMemory) owner_.onMemory(address_, value, text);
            return text;
        }
        default:
            return "???";
        }
    }

    // Runs the template of the next byte after a prefix.
    void prefixed() {
        // The prefix has already stored its effect in the fields, so the template run here sees
        // it. Prefixes may follow one another, each nesting one call deeper.
        const std::uint8_t b = next();
        if (!failed_) process(oneByte(b));
    }

    // Carries out one "@kp" placeholder. Some kinds add text, some only change state for the
    // placeholders after them, and others run a further template at this point of the output.
    void special(char kind, char parameter) {
        switch (kind) {
        case 'c':
            if (parameter == '2') {
                const std::uint8_t b = next();
                if (failed_) return;
                // The MMX templates name MM registers; with a 66, F2 or F3 prefix the same codes
                // are SSE instructions, which this disassembler leaves as bytes.
                if (mode64_ && mandatoryPrefix_ &&
                    (tables_.twoByte[b].find("#P") != std::string::npos ||
                     tables_.twoByte[b].find("#Q") != std::string::npos)) {
                    invalid_ = true;
                    return;
                }
                // Forms whose REX.W variant the tables do not spell (movq of 0F 6E and 0F 7E,
                // sysexitq) are left as bytes rather than named wrongly.
                if (mode64_ && (rex_ & 8) && (b == 0x35 || b == 0x6E || b == 0x7E)) {
                    invalid_ = true;
                    return;
                }
                process(tables_.twoByte[b]);
            } else {
                // 'a' to 'h' stand for D8 to DF. Memory forms use the reg field as the row;
                // register forms start at row 8, so D9 E8 takes escape 1 and row 8 + 0xE8 - 0xC0 =
                // 48, "fld1".
                const int escape = parameter - 'a';
                const std::uint8_t m = modrm();
                if (failed_) return;
                if ((m >> 6) != 3)
                    process(tables_.floatingPoint[escape][(m >> 3) & 7]);
                else
                    process(tables_.floatingPoint[escape][8 + (m - 0xC0)]);
            }
            return;
        case 'e':
            if (operandSize_ == 4) out_ += 'e';
            if (operandSize_ == 8) out_ += 'r';
            return;
        case 'a': // as "e", by the address size
            if (addressSize_ == 4) out_ += 'e';
            if (addressSize_ == 8) out_ += 'r';
            return;
        case 'g': {
            const std::uint8_t m = modrm();
            if (failed_) return;
            // Near calls, jumps and pushes through FF take a 64-bit operand in 64-bit code.
            const int reg = (m >> 3) & 7;
            // This has to happen before the tail formats the operand: for FF D0, reg is 2, the
            // size becomes 8, and the result is "call rax". The far forms, reg 3 and 5, keep their
            // size.
            if (mode64_ && parameter == 'e' && (reg == 2 || reg == 4 || reg == 6) &&
                operandSize_ == 4)
                operandSize_ = 8;
            // The register forms of 0F 01 other than smsw and lmsw are instructions of their
            // own (rdtscp, swapgs, monitor, ...), not table forms.
            if (parameter == 'g' && (m >> 6) == 3 && reg != 4 && reg != 6) {
                invalid_ = true;
                return;
            }
            process(tables_.groups[parameter - 'a'][reg]);
            return;
        }
        case 'w': // REX prefix: its low four bits, then the instruction
            rex_ = static_cast<std::uint8_t>(parameter <= '9' ? parameter - '0'
                                                              : parameter - 'A' + 10);
            if (rex_ & 8) operandSize_ = 8;
            // Marks that a REX prefix was present even if its four bits are zero; registerName()
            // depends on this for the byte registers.
            rex_ |= 0x40;
            prefixed();
            return;
        case 'd': // the stack operations default to 64-bit operands in 64-bit code
            // Only the default size is raised, so a 66 prefix still counts: 50 is "push rax" and
            // 66 50 is "push ax".
            if (operandSize_ == 4) operandSize_ = 8;
            return;
        case 'r': // register by the low bits of the opcode
        case 'b': {
            const int index = (parameter - '0') + rexB();
            out_ += registerName(index, kind == 'b' ? 1 : operandSize_);
            return;
        }
        case 'k': // string I/O has no 64-bit form: REX.W leaves it at 32 bits
            if (operandSize_ == 8) operandSize_ = 4;
            return;
        case 'n': // no REX.W form in the tables (far returns): left as bytes
            if (rex_ & 8) invalid_ = true;
            return;
        case 'z': // 98, 99: the extension of the accumulator by the operand size
            if (parameter == '8')
                out_ += operandSize_ == 2 ? "cbw" : operandSize_ == 4 ? "cwde" : "cdqe";
            else
                out_ += operandSize_ == 2 ? "cwd" : operandSize_ == 4 ? "cdq" : "cqo";
            return;
        case 'h': {
            const std::uint8_t m = modrm();
            // The operands after the first depend on the same reg field as the mnemonic: F6 with
            // reg 0 is test and has an immediate to read, while the other rows of that tail are
            // empty.
            if (!failed_) process(tables_.groupTails[parameter - '1'][(m >> 3) & 7]);
            return;
        }
        case 'm':
            sizeWordOn_ = true;
            return;
        case 'o':
            // The letters combine into whole mnemonics. For 98 in 32-bit code "c@o2@o4@e " gives
            // c, w, d, e, so "cwde", and with a 66 prefix c, b, w, so "cbw".
            if (parameter == '2') out_ += operandSize_ == 4 ? "w" : "b";
            if (parameter == '4') out_ += operandSize_ == 8 ? "q" : operandSize_ == 4 ? "d" : "w";
            if (parameter == '8') out_ += operandSize_ == 4 ? "q" : "d";
            return;
        case 'p': {
            // The position of a letter is its index in kSegments, so both must keep the same
            // order. With several segment prefixes the last one wins.
            static constexpr const char* kPrefixSegments = "ecsdfg";
            for (int i = 0; i < 6; ++i)
                if (kPrefixSegments[i] == parameter) segment_ = kSegments[i];
            prefixed();
            return;
        }
        case 's':
            if (parameter == 'o') operandSize_ = 2, mandatoryPrefix_ = true;
            if (parameter == 'a') addressSize_ = mode64_ ? 4 : 2;
            prefixed();
            return;
        case 'x':
            // 66, F2 and F3 can select a different instruction in the two-byte table, which lock
            // does not.
            if (parameter != 'l') mandatoryPrefix_ = true;
            out_ += parameter == 'l' ? "lock " : parameter == 'n' ? "repne " : "rep ";
            prefixed();
            return;
        default:
            return;
        }
    }

    // Walks a template from left to right and is re-entered by special() for nested ones. Both
    // flags are checked at each step, so a failure in a nested template also ends the outer ones.
    void process(const std::string& t) {
        std::size_t i = 0;
        while (i < t.size() && !failed_ && !invalid_) {
            const char c = t[i];
            if (c == '#' && i + 3 < t.size() + 1) {
                const char letter = t[i + 1];
                const char type = i + 2 < t.size() ? t[i + 2] : ' ';
                const char third = i + 3 < t.size() ? t[i + 3] : ' ';
                // Operand text goes straight to the output and is not walked again, so a '#' or
                // '@' in a callback's text stays as it is.
                out_ += operand(letter, type, third);
                i += 4;
            } else if (c == '@' && i + 2 < t.size() + 1) {
                const char kind = t[i + 1];
                const char parameter = i + 2 < t.size() ? t[i + 2] : ' ';
                i += 3;
                special(kind, parameter);
            } else if (c == '^' && i + 1 < t.size()) {
                const std::size_t n = static_cast<std::size_t>(t[i + 1] - '0');
                out_ += t.substr(i + 2, n);
                i += 2 + n;
            } else if (c == '%' && i + 1 < t.size() && t[i + 1] == 'c') {
                invalid_ = true;
                invalidRest_ = t.substr(i + 2);
                return;
            } else {
                out_ += c;
                ++i;
            }
        }
    }

    const TDisAsm& owner_;
    const DisasmTables& tables_;
    std::span<const std::uint8_t> bytes_;
    std::uint64_t address_;
    bool mode64_;
    // Index of the next byte to read and, once decoding ends, the instruction's length.
    int pos_ = 0;
    // 4 by default in both modes, 2 after a 66 prefix, 8 with REX.W or for operations that default
    // to 64 bits.
    int operandSize_ = 4;
    int addressSize_;
    std::uint8_t rex_ = 0; // 0x40 and the W, R, X, B bits once a REX prefix was read
    bool mandatoryPrefix_ = false;
    const char* segment_ = nullptr;
    // Starts on, so a lone memory operand as in "inc dword ptr [eax]" gets its word. The last
    // operand to change the flag decides for the whole line.
    bool sizeWordOn_ = true;
    bool haveModrm_ = false;
    std::uint8_t modrm_ = 0;
    bool failed_ = false;
    bool invalid_ = false;
    std::string invalidRest_;
    std::string out_;
};

} // namespace

void TDisAsm::InstructionText(std::span<const std::uint8_t> bytes, std::uint64_t address,
                              int& length, std::string& text) const {
    Formatter(*this, bytes, address).run(length, text);
}

void TDisAsm::InstructionText(std::uintptr_t codeAddress, int& length, std::string& text) const {
    std::uint8_t bytes[kMaxInstruction];
    std::size_t count = kMaxInstruction;
    // Fewer bytes where the code ends at an unreadable page.
    while (count > 0 && !ReadMemorySafely(codeAddress, bytes, count))
        --count;
    InstructionText(std::span<const std::uint8_t>(bytes, count), codeAddress, length, text);
}

} // namespace quorvel::crash
