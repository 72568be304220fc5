#include "crash/disasm.h"

#include "crash/sys_services.h"

#include <cstdio>

namespace quorvel::crash {
namespace {

constexpr const char* kRegisters8[8] = {"al", "cl", "dl", "bl", "ah", "ch", "dh", "bh"};
constexpr const char* kRegisters16[8] = {"ax", "cx", "dx", "bx", "sp", "bp", "si", "di"};
constexpr const char* kRegisters32[8] = {"eax", "ecx", "edx", "ebx", "esp", "ebp", "esi", "edi"};
constexpr const char* kSegments[8] = {"es", "cs", "ss", "ds", "fs", "gs", "?s", "?s"};
constexpr const char* kMemory16[8] = {"[bx+si", "[bx+di", "[bp+si", "[bp+di",
                                      "[si",    "[di",    "[bp",    "[bx"};
constexpr int kMaxInstruction = 15;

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
    Formatter(const TDisAsm& owner, std::span<const std::uint8_t> bytes, std::uint32_t address)
        : owner_(owner), tables_(DisassemblerTables()), bytes_(bytes), address_(address) {}

    void run(int& length, std::string& text) {
        const std::uint8_t first = next();
        if (!failed_) process(tables_.oneByte[first]);
        length = pos_;
        if (failed_ || invalid_) {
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
    std::uint8_t next() {
        if (pos_ >= kMaxInstruction || static_cast<std::size_t>(pos_) >= bytes_.size()) {
            failed_ = true;
            return 0;
        }
        return bytes_[static_cast<std::size_t>(pos_++)];
    }
    std::uint32_t read(int count) {
        std::uint32_t value = 0;
        for (int i = 0; i < count; ++i)
            value |= static_cast<std::uint32_t>(next()) << (8 * i);
        return value;
    }
    std::uint8_t modrm() {
        if (!haveModrm_) {
            modrm_ = next();
            haveModrm_ = true;
        }
        return modrm_;
    }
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
            return operandSize_;
        case 'c':
            return operandSize_ == 2 ? 1 : 2;
        case 'a':
            return operandSize_ == 2 ? 4 : 8;
        case 'p':
            return operandSize_ + 2;
        default:
            return 0;
        }
    }
    std::string registerName(int index, int size) {
        sizeWordOn_ = false;
        if (size == 1) return kRegisters8[index];
        if (size == 2) return kRegisters16[index];
        return kRegisters32[index];
    }
    std::string signedText(std::uint32_t value, int size) {
        const int bits = 8 * size;
        std::int64_t v = value;
        if (bits < 64 && (value >> (bits - 1)) & 1) v -= std::int64_t{1} << bits;
        return (v < 0 ? "-$" : "+$") + hex(static_cast<std::uint64_t>(v < 0 ? -v : v), 2 * size);
    }

    std::string memory(int size) {
        if (size != 0 && size != 4) sizeWordOn_ = true;
        std::string text = "%s";
        text += sizeCode(size);
        if (segment_) text += std::string(segment_) + ":";
        const std::uint8_t m = modrm();
        const int mod = m >> 6, rm = m & 7;
        std::uint32_t value = 0;
        if (addressSize_ == 2) {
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
            if (rm == 4) {
                const std::uint8_t sib = next();
                const int scale = sib >> 6, index = (sib >> 3) & 7, base = sib & 7;
                if (base == 5 && mod == 0) {
                    value = read(4);
                    std::string address = "$" + hex(value, 8);
                    if (owner_.onAddress) owner_.onAddress(address_, value, address);
                    text += "[" + address;
                } else {
                    text += std::string("[") + kRegisters32[base];
                }
                if (index != 4) {
                    text += std::string("+") + kRegisters32[index];
                    if (scale) text += "*" + std::to_string(1 << scale);
                }
            } else if (mod == 0 && rm == 5) {
                value = read(4);
                std::string address = "$" + hex(value, 8);
                if (owner_.onAddress) owner_.onAddress(address_, value, address);
                text += "[" + address;
            } else {
                text += std::string("[") + kRegisters32[rm];
            }
            if (mod == 1) text += signedText(value = read(1), 1);
            if (mod == 2) {
                value = read(4);
                std::string address = "$" + hex(value, 8);
                if (owner_.onAddress) owner_.onAddress(address_, value, address);
                text += "+" + address;
            }
            text += "]";
        }
        if (owner_.onMemory) owner_.onMemory(address_, value, text);
        return text;
    }

    std::string operand(char letter, char type, char third) {
        const int size = sizeOf(type);
        switch (letter) {
        case 'A': {
            const std::uint32_t offset = read(operandSize_);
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
            return registerName(modrm() & 7, size);
        case 'E':
        case 'M':
            if ((modrm() >> 6) == 3) return registerName(modrm() & 7, size);
            return memory(size);
        case 'Q':
            if ((modrm() >> 6) == 3) {
                sizeWordOn_ = false;
                return "MM" + std::to_string(modrm() & 7);
            }
            return memory(size);
        case 'G':
            return registerName((modrm() >> 3) & 7, size);
        case 'P':
            sizeWordOn_ = false;
            return "MM" + std::to_string((modrm() >> 3) & 7);
        case 'S':
            sizeWordOn_ = false;
            return kSegments[(modrm() >> 3) & 7];
        case 'H': {
            const std::uint32_t value = read(size);
            std::string text = signedText(value, size);
            bool isSigned = true;
            if (owner_.onImmediate) owner_.onImmediate(address_, value, text, isSigned);
            return text;
        }
        case 'I':
        case 'L': {
            const int bytes = letter == 'L' ? 2 : size;
            const std::uint32_t value = read(bytes);
            std::string text = "$" + hex(value, 2 * bytes);
            bool isSigned = false;
            if (owner_.onImmediate) owner_.onImmediate(address_, value, text, isSigned);
            return text;
        }
        case 'J': {
            const std::uint32_t value = read(size);
            std::string text = signedText(value, size);
            std::int64_t offset = value;
            if (size < 4 && (value >> (8 * size - 1)) & 1) offset -= std::int64_t{1} << (8 * size);
            if (size == 4) offset = static_cast<std::int32_t>(value);
            const auto target = static_cast<std::uint32_t>(address_ + pos_ + offset);
            if (third == 'j' && owner_.onJump) owner_.onJump(address_, target, text);
            if (third == 'c' && owner_.onCall) owner_.onCall(address_, target, text);
            return text;
        }
        case 'O': {
            if (size != 0 && size != 4) sizeWordOn_ = true;
            std::string text = "%s";
            text += sizeCode(size);
            if (segment_) text += std::string(segment_) + ":";
            const std::uint32_t value = read(addressSize_);
            if (addressSize_ == 2) {
                text += "[$" + hex(value, 4) + "]";
            } else {
                std::string address = "$" + hex(value, 8);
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
        const std::uint8_t b = next();
        if (!failed_) process(tables_.oneByte[b]);
    }

    void special(char kind, char parameter) {
        switch (kind) {
        case 'c':
            if (parameter == '2') {
                const std::uint8_t b = next();
                if (!failed_) process(tables_.twoByte[b]);
            } else {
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
            return;
        case 'a': // as "e", by the address size
            if (addressSize_ == 4) out_ += 'e';
            return;
        case 'g': {
            const std::uint8_t m = modrm();
            if (!failed_) process(tables_.groups[parameter - 'a'][(m >> 3) & 7]);
            return;
        }
        case 'h': {
            const std::uint8_t m = modrm();
            if (!failed_) process(tables_.groupTails[parameter - '1'][(m >> 3) & 7]);
            return;
        }
        case 'm':
            sizeWordOn_ = true;
            return;
        case 'o':
            if (parameter == '2') out_ += operandSize_ == 4 ? "w" : "b";
            if (parameter == '4') out_ += operandSize_ == 4 ? "d" : "w";
            if (parameter == '8') out_ += operandSize_ == 4 ? "q" : "d";
            return;
        case 'p': {
            static constexpr const char* kPrefixSegments = "ecsdfg";
            for (int i = 0; i < 6; ++i)
                if (kPrefixSegments[i] == parameter) segment_ = kSegments[i];
            prefixed();
            return;
        }
        case 's':
            if (parameter == 'o') operandSize_ = 2;
            if (parameter == 'a') addressSize_ = 2;
            prefixed();
            return;
        case 'x':
            out_ += parameter == 'l' ? "lock " : parameter == 'n' ? "repne " : "rep ";
            prefixed();
            return;
        default:
            return;
        }
    }

    void process(const std::string& t) {
        std::size_t i = 0;
        while (i < t.size() && !failed_ && !invalid_) {
            const char c = t[i];
            if (c == '#' && i + 3 < t.size() + 1) {
                const char letter = t[i + 1];
                const char type = i + 2 < t.size() ? t[i + 2] : ' ';
                const char third = i + 3 < t.size() ? t[i + 3] : ' ';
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
    std::uint32_t address_;
    int pos_ = 0;
    int operandSize_ = 4;
    int addressSize_ = 4;
    const char* segment_ = nullptr;
    bool sizeWordOn_ = true;
    bool haveModrm_ = false;
    std::uint8_t modrm_ = 0;
    bool failed_ = false;
    bool invalid_ = false;
    std::string invalidRest_;
    std::string out_;
};

} // namespace

void TDisAsm::InstructionText(std::span<const std::uint8_t> bytes, std::uint32_t address,
                              int& length, std::string& text) const {
    Formatter(*this, bytes, address).run(length, text);
}

void TDisAsm::InstructionText(std::uintptr_t codeAddress, int& length, std::string& text) const {
    std::uint8_t bytes[kMaxInstruction];
    std::size_t count = kMaxInstruction;
    // Fewer bytes where the code ends at an unreadable page.
    while (count > 0 && !ReadMemorySafely(codeAddress, bytes, count))
        --count;
    InstructionText(std::span<const std::uint8_t>(bytes, count),
                    static_cast<std::uint32_t>(codeAddress), length, text);
}

} // namespace quorvel::crash
