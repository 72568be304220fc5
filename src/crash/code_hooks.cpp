/*
 * Redirects calls in the running x86-64 process to replacements, by three means: a jump over a
 * routine's first bytes, a new pointer in a virtual table, or new pointers in a module's import
 * slots. For a routine, the decoder measures whole instructions, which move to a trampoline near
 * the routine; calling the trampoline runs the original. Existing code and tables are written
 * through PatchCode, which lifts the page protection and puts it back. What was replaced is
 * recorded in three lists under hooksLock, and UndoAllHooks works from those lists.
 */
#include "crash/code_hooks.h"

#include "crash/crash_options.h"
#include "crash/crash_services.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>

#include <dlfcn.h>
#include <elf.h>
#include <link.h>
#include <sys/mman.h>
#include <unistd.h>

namespace quorvel::crash {

namespace {

// Classes of the one-byte opcodes and of the opcodes behind 0F, one hexadecimal digit each: 0 to
// 13 immediate-and-opcode lengths (11 an operand-size immediate, 13 a far pointer), 14 a ModRM
// byte follows, 15 unknown.
constexpr const char* kOneByteClasses = "EEEE1B00EEEE1B0F"
                                        "EEEE1B00EEEE1B00"
                                        "EEEE1BF0EEEE1BF0"
                                        "EEEE1BF0EEEE1BF0"
                                        "0000000000000000"
                                        "0000000000000000"
                                        "00EEFFFFBE1E0000"
                                        "1111111111111111"
                                        "EEEEEEEEEEEEEEEE"
                                        "0000000000D00000"
                                        "444400001B000000"
                                        "11111111BBBBBBBB"
                                        "EE20EEEE30200100"
                                        "EEEE1100EEEEEEEE"
                                        "11111111BBD10000"
                                        "F0FF00EE000000EE";
// The index is the byte after 0F. The row of B's at 80 to 8F, for instance, holds the near
// conditional jumps with their 4-byte displacement.
constexpr const char* kTwoByteClasses = "EEEEF00000FFFE0F"
                                        "EEEEEEEEEFFFFFFF"
                                        "EEEEFFFFEEEEEEEE"
                                        "000000FFFFFFFFFF"
                                        "EEEEEEEEEEEEEEEE"
                                        "EEEEEEEEEEEEEEEE"
                                        "EEEEEEEEEEEEFFEE"
                                        "EEEEEEE0FFFFFFEE"
                                        "BBBBBBBBBBBBBBBB"
                                        "EEEEEEEEEEEEEEEE"
                                        "000EEEEE000EEEEE"
                                        "EEEEEEEEFFEEEEEE"
                                        "EEEEEEEE00000000"
                                        "FEEEEEFEEEEEEEEE"
                                        "EEEEEEFEEEEEEEEE"
                                        "FEEEEEEEEEEEEEEF";

// Any byte value must be a valid index, and a lost digit would shift every class behind it.
static_assert(std::char_traits<char>::length(kOneByteClasses) == 256);
static_assert(std::char_traits<char>::length(kTwoByteClasses) == 256);

// Digits map to 0 to 9 and letters to 10 and up: 'E' gives 14, a ModRM byte follows.
int classOf(const char* grid, std::uint8_t opcode) {
    const char c = grid[opcode];
    return c <= '9' ? c - '0' : c - 'A' + 10;
}

// Result of decoding one instruction. When known is false, length stays 1 so that a caller can
// step on by a byte. Offsets count from the instruction's first byte until buildTrampoline shifts
// them to the routine's start.
struct Decoded {
    bool known = false;
    std::size_t length = 1;
    std::size_t opcodeAt = 0; // offset of the opcode (behind the prefixes)
    bool twoByte = false;
    std::uint8_t opcode = 0;
    bool ripRelative = false;
    std::size_t displacementAt = 0; // of a RIP-relative operand
};

// The legacy prefixes: segment overrides, operand size (66), address size (67), lock and the two
// repeats. REX bytes are left to decode, since they are prefixes only in 64-bit mode.
bool isPrefix(std::uint8_t b) {
    switch (b) {
    case 0x26:
    case 0x2E:
    case 0x36:
    case 0x3E:
    case 0x64:
    case 0x65:
    case 0x66:
    case 0x67:
    case 0xF0:
    case 0xF2:
    case 0xF3:
        return true;
    default:
        return false;
    }
}

// Decodes from a buffer of at least 16 readable bytes.
Decoded decode(const std::uint8_t* code, bool mode64) {
    // Works forward through prefixes, opcode, class, and then ModRM with its SIB byte,
    // displacement and immediate. Only the length and the position of relative operands are worked
    // out, not what the instruction does.
    Decoded d;
    std::size_t i = 0;
    bool operand16 = false, address16 = false, rexW = false;
    // In 64-bit mode 40 to 4F are REX prefixes; in 32-bit mode the same bytes are complete
    // one-byte instructions, which the table gives as class 0.
    while (i < 14 && (isPrefix(code[i]) || (mode64 && (code[i] & 0xF0) == 0x40))) {
        if (code[i] == 0x66) operand16 = true;
        if (code[i] == 0x67) address16 = true;
        if (mode64 && (code[i] & 0xF0) == 0x40) rexW = (code[i] & 0x08) != 0;
        ++i;
    }
    d.opcodeAt = i;
    std::size_t opcodeBytes = 1;
    int cls = 0;
    std::uint8_t op = code[i];
    if (op == 0x0F) {
        d.twoByte = true;
        op = code[i + 1];
        opcodeBytes = 2;
        cls = classOf(kTwoByteClasses, op);
        // The table marks both as unknown. As an example, endbr64 is F3 0F 1E FA: one prefix, two
        // opcode bytes and a ModRM byte for registers make 4.
        if (mode64 && (op == 0x1E || op == 0x1F)) cls = 14; // hint NOPs (endbr64, nopl)
    } else {
        cls = classOf(kOneByteClasses, op);
        // In 32-bit mode these bytes are ordinary ModRM instructions, as the table says. In 64-bit
        // mode they begin vector encodings, which are reported as unknown instead of with a wrong
        // length.
        if (mode64 && (op == 0xC4 || op == 0xC5 || op == 0x62)) cls = 15; // vector prefixes
    }
    d.opcode = op;
    if (cls == 15) return d;
    std::size_t length = 0;
    if (cls == 14) {
        const std::uint8_t modrm = code[i + opcodeBytes];
        const int mod = modrm >> 6, rm = modrm & 7, reg = (modrm >> 3) & 7;
        std::size_t extra = 0;
        // 16-bit addressing has no SIB byte, and mod 0 with rm 6 means a bare 2-byte displacement.
        if (address16 && !mode64) {
            extra = mod == 0 ? (rm == 6 ? 2 : 0) : mod == 1 ? 1 : mod == 2 ? 2 : 0;
        } else if (mod == 0) {
            // rm 4 announces a SIB byte. With mod 0 and a SIB base of 5 a 4-byte displacement
            // follows as well, hence 5 instead of 1.
            if (rm == 4)
                extra = (code[i + opcodeBytes + 1] & 7) == 5 ? 5 : 1;
            else if (rm == 5)
                extra = 4;
        } else if (mod == 1) {
            extra = rm == 4 ? 2 : 1;
        } else if (mod == 2) {
            extra = rm == 4 ? 5 : 4;
        }
        // This form addresses relative to the next instruction, so it cannot be moved without
        // correction. For 48 8B 05 and a 4-byte displacement, displacementAt is 1 + 1 + 1 = 3 and
        // the length is 7.
        if (mode64 && mod == 0 && rm == 5) {
            d.ripRelative = true;
            d.displacementAt = i + opcodeBytes + 1;
        }
        std::size_t immediate = 0;
        const std::size_t operandSize = operand16 ? 2 : 4;
        if (!d.twoByte) {
            switch (op) {
            case 0x6B:
            case 0x80:
            case 0x82:
            case 0x83:
            case 0xC0:
            case 0xC1:
            case 0xC6:
                immediate = 1;
                break;
            case 0x69:
            case 0x81:
            case 0xC7:
                immediate = operandSize;
                break;
            case 0xF6:
                // The reg field extends the opcode here, and only reg 0, a test, has an immediate:
                // F6 C0 takes one more byte, F6 D8 none.
                immediate = reg == 0 ? 1 : 0;
                break;
            case 0xF7:
                immediate = reg == 0 ? operandSize : 0;
                break;
            default:
                break;
            }
        } else if ((op >= 0x70 && op <= 0x73) || op == 0xA4 || op == 0xAC || op == 0xBA ||
                   op == 0xC2 || op == 0xC4 || op == 0xC5 || op == 0xC6) {
            // These two-byte opcodes carry one immediate byte behind their operand: 0F BA E0 05 is
            // 2 + 1 + 0 + 1 = 4 bytes long.
            immediate = 1;
        }
        length = opcodeBytes + 1 + extra + immediate;
    } else {
        length = static_cast<std::size_t>(cls) + opcodeBytes;
        // Turns classes 11 and 13 into real sizes; smaller classes stay below the threshold. E8 is
        // 1 + 11 = 12, less 7 is 5 bytes. B8 behind a 66 prefix is 12 less 9, which is 3, and the
        // prefix is added below.
        if (length > opcodeBytes + 6) length -= operand16 ? 9 : 7;
        // With REX.W this move takes a full 8-byte immediate: 48 B8 comes to 9 here and to 10 with
        // its prefix.
        if (mode64 && !d.twoByte && op >= 0xB8 && op <= 0xBF && rexW) length = 1 + 8;
        // These moves carry a whole address, which is 8 bytes in 64-bit mode, where the table's
        // class 4 counts only 4.
        if (mode64 && !d.twoByte && op >= 0xA0 && op <= 0xA3) length = 1 + (address16 ? 4 : 8);
    }
    d.known = true;
    d.length = length + i;
    return d;
}

// True means only that the bytes could be read; whether the instruction is understood is in
// d.known. Sixteen bytes must be readable even for a short instruction, and on false d is left as
// it was.
bool decodeAt(const void* address, bool mode64, Decoded& d) {
    if (!IsReadableMemory(address, 16)) return false;
    d = decode(static_cast<const std::uint8_t*>(address), mode64);
    return true;
}

// Finds the mapping that contains the address, its upper end excluded, and translates its
// permission letters. If the list cannot be opened or holds no such mapping, the answer is read
// and execute, the usual state of code.
int protectionOf(std::uintptr_t address) {
    std::FILE* maps = std::fopen("/proc/self/maps", "re");
    int protection = PROT_READ | PROT_EXEC;
    if (!maps) return protection;
    char line[512];
    while (std::fgets(line, sizeof line, maps)) {
        unsigned long low = 0, high = 0;
        char perms[5] = {};
        if (std::sscanf(line, "%lx-%lx %4s", &low, &high, perms) != 3) continue;
        if (address < low || address >= high) continue;
        protection = (perms[0] == 'r' ? PROT_READ : 0) | (perms[1] == 'w' ? PROT_WRITE : 0) |
                     (perms[2] == 'x' ? PROT_EXEC : 0);
        break;
    }
    std::fclose(maps);
    return protection;
}

bool fitsRel32(std::intptr_t distance) {
    return distance >= INT32_MIN && distance <= INT32_MAX;
}

// The processor adds the displacement to the address behind the jump, so `from` is the end of the
// instruction. The cast drops the upper half, so the distance must already be known to fit.
std::int32_t rel32(std::uintptr_t from, std::uintptr_t to) {
    return static_cast<std::int32_t>(static_cast<std::intptr_t>(to - from));
}

// --- Hook records -----------------------------------------------------------------------------

struct CodePatch {
    std::uintptr_t routine;
    // A mapping of pageSize bytes that belongs to this record; RestoreRoutine unmaps it.
    std::uint8_t* trampoline;
    std::size_t pageSize;
    // The routine's original bytes, in whole instructions and therefore at least 5 of them.
    std::vector<std::uint8_t> saved;
};

// One replaced entry of a virtual table, identified by the table and the slot number together.
struct SlotPatch {
    void** vtable;
    int slot;
    void* original;
};

// Keeps both pointers, so that undoing is the same search through the module with routine and
// replacement exchanged.
struct ImportPatch {
    std::uintptr_t module;
    std::string exportingModule;
    std::string symbol;
    void* routine;
    void* replacement;
};

// Guards the three lists below. It is recursive because UndoAllHooks holds it while calling the
// restore functions, which lock it again.
std::recursive_mutex hooksLock;
std::vector<CodePatch> codePatches;
std::vector<SlotPatch> slotPatches;
std::vector<ImportPatch> importPatches;

// Tries addresses below and above the routine at doubling distances, from 1 MiB to 1 GiB, and
// returns null when none is usable. The caller owns the mapping.
std::uint8_t* allocateNear(std::uintptr_t routine, std::size_t size) {
    const std::uintptr_t page = routine & ~std::uintptr_t(0xFFF);
    for (std::uintptr_t distance = 1 << 20; distance < (std::uintptr_t(1) << 31); distance <<= 1) {
        for (const std::uintptr_t hint : {page - distance, page + distance}) {
            void* memory = mmap(reinterpret_cast<void*>(hint), size, PROT_READ | PROT_WRITE,
                                MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
            if (memory == MAP_FAILED) continue;
            const auto at = reinterpret_cast<std::uintptr_t>(memory);
            // The address given to mmap is only a hint, so the mapping can end up elsewhere. Both
            // its ends must be within reach of a 32-bit displacement; otherwise it is given back.
            if (fitsRel32(static_cast<std::intptr_t>(at - routine)) &&
                fitsRel32(static_cast<std::intptr_t>(routine - at - size)))
                return static_cast<std::uint8_t*>(memory);
            munmap(memory, size);
        }
    }
    return nullptr;
}

// The trampoline's layout is: the moved instructions (n bytes), a 5-byte jump back, a 5-byte stub
// for each short jump that leaves them, and a 14-byte relay if the replacement is far away. The
// routine itself is changed last, once everything it will jump to is ready.
void* buildTrampoline(std::uintptr_t routine, std::uintptr_t replacement, CodePatch& patch) {
    // Whole instructions until the 5 bytes of the jump are covered.
    std::vector<Decoded> instructions;
    std::size_t n = 0;
    // Cutting an instruction in two would leave garbage on both sides. For 55, 48 89 E5 and 48 83
    // EC 20 n goes 1, 4, 8, so 8 bytes are moved.
    while (n < 5) {
        Decoded d;
        if (!decodeAt(reinterpret_cast<const void*>(routine + n), true, d) || !d.known)
            throw EHookingError("unknown instruction");
        d.opcodeAt += n; // offsets from the routine's start from here on
        d.displacementAt += n;
        instructions.push_back(d);
        n += d.length;
    }
    const long pageSize = sysconf(_SC_PAGESIZE);
    std::uint8_t* t = allocateNear(routine, static_cast<std::size_t>(pageSize));
    if (!t) throw EHookingError("no room near the routine");
    const auto tramp = reinterpret_cast<std::uintptr_t>(t);
    const auto* source = reinterpret_cast<const std::uint8_t*>(routine);
    std::memcpy(t, source, n);
    std::size_t tail = n + 5; // the stubs of short jumps follow the jump back
    std::size_t start = 0;
    for (const Decoded& d : instructions) {
        const std::size_t end = start + d.length;
        const std::uint8_t op = d.opcode;
        // These jumps have an 8-bit displacement in their last byte, which can hardly ever reach
        // from the trampoline back to the routine.
        const bool shortJump =
            !d.twoByte && ((op >= 0x70 && op <= 0x7F) || (op >= 0xE0 && op <= 0xE3) || op == 0xEB);
        const bool nearBranch =
            (!d.twoByte && (op == 0xE8 || op == 0xE9)) || (d.twoByte && op >= 0x80 && op <= 0x8F);
        if (shortJump) {
            const auto disp = static_cast<std::int8_t>(source[end - 1]);
            const std::intptr_t target = static_cast<std::intptr_t>(end) + disp;
            // A jump within the moved bytes keeps its displacement, as source and target move
            // together.
            if (target < 0 || target >= static_cast<std::intptr_t>(n)) {
                // Out of the copied bytes: through a 5-byte jump to the real target.
                t[tail] = 0xE9;
                const std::int32_t r =
                    rel32(tramp + tail + 5, routine + static_cast<std::uintptr_t>(target));
                std::memcpy(t + tail + 1, &r, 4);
                // Aims the short jump at its stub. With n = 6 the first stub is at 11; a jump
                // ending at offset 2 gets 9, and 2 + 9 = 11.
                t[end - 1] = static_cast<std::uint8_t>(tail - end);
                if (tail - end > 127) throw EHookingError("short jump out of reach");
                tail += 5;
            }
        } else if (nearBranch || d.ripRelative) {
            // A branch has its displacement in the last 4 bytes. A RIP-relative operand may have
            // an immediate behind it, so its recorded position is used.
            const std::size_t at = d.ripRelative ? d.displacementAt : end - 4;
            std::int32_t disp;
            std::memcpy(&disp, source + at, 4);
            const std::intptr_t target = static_cast<std::intptr_t>(end) + disp;
            // RIP-relative operands are corrected even when they point into the moved bytes, so
            // that they keep referring to the original address.
            if (d.ripRelative || target < 0 || target >= static_cast<std::intptr_t>(n)) {
                // Adding the distance between the two copies keeps the absolute target. With the
                // routine at 0x400000 and the trampoline at 0x300000, a displacement of 0x10
                // becomes 0x100010.
                const std::intptr_t moved =
                    static_cast<std::intptr_t>(disp) + static_cast<std::intptr_t>(routine - tramp);
                if (!fitsRel32(moved)) throw EHookingError("branch out of reach");
                const auto value = static_cast<std::int32_t>(moved);
                std::memcpy(t + at, &value, 4);
            }
        }
        start = end;
    }
    // The jump back behind the moved bytes.
    t[n] = 0xE9;
    // Continues at the first instruction that was not moved. For n = 8 the jump fills bytes 8 to
    // 12, and the displacement counts from byte 13.
    const std::int32_t back = rel32(tramp + n + 5, routine + n);
    std::memcpy(t + n + 1, &back, 4);
    // The replacement, through an absolute jump when a relative one from the routine cannot
    // reach it.
    std::uintptr_t jumpTarget = replacement;
    // FF 25 with a zero displacement jumps to the address stored right behind it: 6 bytes of
    // instruction and 8 of address make the 14 added to tail. The relay lies in the trampoline's
    // page, which the routine's 5-byte jump can reach.
    if (!fitsRel32(static_cast<std::intptr_t>(replacement - (routine + 5)))) {
        const std::size_t relay = tail;
        const std::uint8_t absolute[6] = {0xFF, 0x25, 0, 0, 0, 0};
        std::memcpy(t + relay, absolute, 6);
        std::memcpy(t + relay + 6, &replacement, 8);
        jumpTarget = tramp + relay;
        tail += 14;
    }
    // Must come before WriteJump, because another thread may enter the relay as soon as that jump
    // is in place.
    if (mprotect(t, static_cast<std::size_t>(pageSize), PROT_READ | PROT_EXEC) != 0) {
        munmap(t, static_cast<std::size_t>(pageSize));
        throw EHookingError("trampoline not executable");
    }
    patch.routine = routine;
    patch.trampoline = t;
    patch.pageSize = static_cast<std::size_t>(pageSize);
    // The bytes have to be saved before WriteJump overwrites them.
    patch.saved.assign(source, source + n);
    WriteJump(reinterpret_cast<void*>(routine), reinterpret_cast<const void*>(jumpTarget));
    return t;
}

// The dynamic section's entries of a module; pointers relative to the base are made absolute.
struct DynamicInfo {
    // What the loader adds to the module's addresses; the relocations' r_offset values are
    // relative to it.
    std::uintptr_t base = 0;
    const ElfW(Sym) * symbols = nullptr;
    const char* strings = nullptr;
    // Each pair is a table's start and its number of entries, not its size in bytes.
    std::vector<std::pair<const ElfW(Rela)*, std::size_t>> relocations;
};

// Finds the module by its lowest loaded address, which is what callers must pass as `module`. The
// callback returns 0 to go on to the next module and 1 to stop. False means that no module matched
// or that its symbol or string table is missing.
bool dynamicInfoOf(std::uintptr_t module, DynamicInfo& out) {
    struct Search {
        std::uintptr_t module;
        DynamicInfo* info;
        bool found = false;
    } search{module, &out};
    dl_iterate_phdr(
        [](dl_phdr_info* info, std::size_t, void* data) {
            auto* s = static_cast<Search*>(data);
            std::uintptr_t low = UINTPTR_MAX;
            const ElfW(Dyn)* dynamic = nullptr;
            for (int i = 0; i < info->dlpi_phnum; ++i) {
                const auto& ph = info->dlpi_phdr[i];
                if (ph.p_type == PT_LOAD)
                    low = std::min<std::uintptr_t>(low, info->dlpi_addr + ph.p_vaddr);
                if (ph.p_type == PT_DYNAMIC)
                    dynamic = reinterpret_cast<const ElfW(Dyn)*>(info->dlpi_addr + ph.p_vaddr);
            }
            if (low != s->module || !dynamic) return 0;
            const std::uintptr_t base = info->dlpi_addr;
            // Some loaders leave these pointers relative and others have already adjusted them. A
            // value below the base must still be relative: 0x3A0 gets the base added, while an
            // address inside the module stays as it is.
            const auto absolute = [base](ElfW(Addr) value) {
                return value < base ? value + base : value;
            };
            const ElfW(Rela)* jmprel = nullptr;
            const ElfW(Rela)* rela = nullptr;
            std::size_t jmprelSize = 0, relaSize = 0;
            for (const ElfW(Dyn)* d = dynamic; d->d_tag != DT_NULL; ++d) {
                switch (d->d_tag) {
                case DT_SYMTAB:
                    s->info->symbols = reinterpret_cast<const ElfW(Sym)*>(absolute(d->d_un.d_ptr));
                    break;
                case DT_STRTAB:
                    s->info->strings = reinterpret_cast<const char*>(absolute(d->d_un.d_ptr));
                    break;
                case DT_JMPREL:
                    jmprel = reinterpret_cast<const ElfW(Rela)*>(absolute(d->d_un.d_ptr));
                    break;
                case DT_PLTRELSZ:
                    jmprelSize = d->d_un.d_val;
                    break;
                case DT_RELA:
                    rela = reinterpret_cast<const ElfW(Rela)*>(absolute(d->d_un.d_ptr));
                    break;
                case DT_RELASZ:
                    relaSize = d->d_un.d_val;
                    break;
                default:
                    break;
                }
            }
            s->info->base = base;
            // The table and its size are separate entries that may come in any order, so they are
            // combined only after the loop.
            if (jmprel) s->info->relocations.emplace_back(jmprel, jmprelSize / sizeof(ElfW(Rela)));
            if (rela) s->info->relocations.emplace_back(rela, relaSize / sizeof(ElfW(Rela)));
            s->found = s->info->symbols && s->info->strings;
            return 1;
        },
        &search);
    return search.found;
}

// Gives the program's lowest loaded address, the same key by which dynamicInfoOf recognises a
// module.
std::uintptr_t programModule() {
    std::uintptr_t found = 0;
    dl_iterate_phdr(
        [](dl_phdr_info* info, std::size_t, void* data) {
            std::uintptr_t low = UINTPTR_MAX;
            for (int i = 0; i < info->dlpi_phnum; ++i)
                if (info->dlpi_phdr[i].p_type == PT_LOAD)
                    low =
                        std::min<std::uintptr_t>(low, info->dlpi_addr + info->dlpi_phdr[i].p_vaddr);
            *static_cast<std::uintptr_t*>(data) = low;
            return 1; // the program comes first
        },
        &found);
    return found;
}

} // namespace

// On unreadable memory or an unknown instruction the length is 1 and the result false, so a caller
// can always advance.
bool GetInstructionLength(const void* address, std::size_t& length, bool mode64) {
    Decoded d;
    if (!decodeAt(address, mode64, d)) {
        length = 1;
        return false;
    }
    length = d.known ? d.length : 1;
    return d.known;
}

// Adds up instruction lengths in a straight line, without following branches. The bytes 55 48 89
// E5 C3 give 1 + 3 + 1 = 5. An unknown byte counts as one, and the result is 1 when the limit or
// unreadable memory comes first.
std::size_t RoutineLength(const void* address, std::size_t limit, bool mode64) {
    const auto* p = static_cast<const std::uint8_t*>(address);
    std::size_t at = 0;
    while (at < limit) {
        Decoded d;
        if (!decodeAt(p + at, mode64, d)) break;
        if (!d.known) {
            ++at;
            continue;
        }
        at += d.length;
        if (!d.twoByte && d.opcode >= 0xC2 && d.opcode <= 0xCB) return at;
    }
    return 1;
}

// Writes over memory that is normally protected. The range may cross a page boundary: with
// 4096-byte pages, 5 bytes at 0x1FFE concern the pages 0x1000 and 0x2000. The count must be at
// least 1. If the pages cannot be made writable, it throws before anything is written.
void PatchCode(void* address, const void* bytes, std::size_t count) {
    const long pageSize = sysconf(_SC_PAGESIZE);
    const auto start = reinterpret_cast<std::uintptr_t>(address);
    const std::uintptr_t first = start & ~static_cast<std::uintptr_t>(pageSize - 1);
    const std::uintptr_t last = (start + count - 1) & ~static_cast<std::uintptr_t>(pageSize - 1);
    // The protections are read page by page before the change, since neighbouring pages may differ
    // and each gets its own back.
    std::vector<int> old;
    for (std::uintptr_t page = first; page <= last; page += static_cast<std::uintptr_t>(pageSize))
        old.push_back(protectionOf(page));
    const std::size_t span = last - first + static_cast<std::size_t>(pageSize);
    // Execution stays allowed during the write, because other code on the same pages may be
    // running.
    if (mprotect(reinterpret_cast<void*>(first), span, PROT_READ | PROT_WRITE | PROT_EXEC) != 0)
        throw EHookingError("cannot make the code writable");
    std::memcpy(address, bytes, count);
    std::size_t i = 0;
    for (std::uintptr_t page = first; page <= last; page += static_cast<std::uintptr_t>(pageSize))
        mprotect(reinterpret_cast<void*>(page), static_cast<std::size_t>(pageSize), old[i++]);
    __builtin___clear_cache(static_cast<char*>(address), static_cast<char*>(address) + count);
}

// Writes E9 and a displacement counted from the end of the 5 bytes: from 0x1000 to 0x1100 it is
// 0xFB. A target beyond 32-bit reach throws and leaves the code as it was.
void WriteJump(void* at, const void* target) {
    const auto from = reinterpret_cast<std::uintptr_t>(at) + 5;
    const auto distance =
        static_cast<std::intptr_t>(reinterpret_cast<std::uintptr_t>(target) - from);
    if (!fitsRel32(distance)) throw EHookingError("jump out of reach");
    std::uint8_t bytes[5] = {0xE9};
    const auto r = static_cast<std::int32_t>(distance);
    std::memcpy(bytes + 1, &r, 4);
    PatchCode(at, bytes, 5);
}

// Returns the trampoline, through which the replacement can call the original. Any failure on the
// way is rethrown as an EHookingError that names the procedure.
void* HookRoutine(void* routine, void* replacement, const std::string& name) {
    if (!routine) throw EProcNull("Cannot hook a null procedure (\"" + name + "\").");
    const auto r = reinterpret_cast<std::uintptr_t>(SkipJumpThunk(routine));
    const auto to = reinterpret_cast<std::uintptr_t>(SkipJumpThunk(replacement));
    std::lock_guard guard(hooksLock);
    // A routine that is already hooked keeps its first replacement, and the existing trampoline is
    // returned. Hooking it again would move the first hook's jump as if it were original code.
    for (const CodePatch& p : codePatches)
        if (p.routine == r) return p.trampoline;
    try {
        CodePatch patch{};
        void* trampoline = buildTrampoline(r, to, patch);
        codePatches.push_back(std::move(patch));
        return trampoline;
    } catch (const std::exception&) {
        throw EHookingError("Cannot hook the procedure \"" + name + "\".");
    }
}

// Accepts the routine's address or the trampoline that HookRoutine returned. The trampoline is
// gone afterwards, so no thread may still be running in it and no pointer to it may be used again.
bool RestoreRoutine(void* routineOrTrampoline) {
    const auto a = reinterpret_cast<std::uintptr_t>(routineOrTrampoline);
    std::lock_guard guard(hooksLock);
    bool undone = false;
    for (auto it = codePatches.begin(); it != codePatches.end();) {
        if (it->routine == a || reinterpret_cast<std::uintptr_t>(it->trampoline) == a) {
            // The original bytes go back before the unmapping; until then the routine's jump may
            // lead into that page.
            PatchCode(reinterpret_cast<void*>(it->routine), it->saved.data(), it->saved.size());
            munmap(it->trampoline, it->pageSize);
            it = codePatches.erase(it);
            undone = true;
        } else {
            ++it;
        }
    }
    return undone;
}

// Returns the former method, for the replacement to call. Null means that nothing was changed: no
// table, a negative slot, or an address that belongs to no loaded module.
void* ReplaceVirtualMethod(void** vtable, int slot, void* method) {
    Dl_info info{};
    if (!vtable || slot < 0 || dladdr(&vtable[slot], &info) == 0) return nullptr;
    std::lock_guard guard(hooksLock);
    // Repeating the same replacement writes nothing and adds no record. The recorded original is
    // returned, or the method itself if the slot held it without a hook.
    if (vtable[slot] == method) {
        for (const SlotPatch& p : slotPatches)
            if (p.vtable == vtable && p.slot == slot) return p.original;
        return method;
    }
    void* original = vtable[slot];
    PatchCode(&vtable[slot], &method, sizeof method);
    slotPatches.push_back({vtable, slot, original});
    return original;
}

bool RestoreVirtualMethod(void** vtable, int slot) {
    std::lock_guard guard(hooksLock);
    for (auto it = slotPatches.begin(); it != slotPatches.end(); ++it) {
        if (it->vtable != vtable || it->slot != slot) continue;
        PatchCode(&vtable[slot], &it->original, sizeof it->original);
        slotPatches.erase(it);
        return true;
    }
    return false;
}

// Exchanges the pointers through which one module calls or refers to an imported symbol; other
// modules keep theirs. A null routine throws even with mayFail, which covers only a module or an
// import that is not found. The result is the given routine.
void* PatchModuleImports(std::uintptr_t module, const std::string& exportingModule, void* routine,
                         bool restoreMode, bool mayFail, const std::string& symbol,
                         void* replacement) {
    const std::string display = exportingModule + "." + symbol;
    if (!routine) throw EProcNull("Cannot hook a null procedure (\"" + display + "\").");
    DynamicInfo info;
    if (!dynamicInfoOf(module, info)) {
        if (mayFail) return nullptr;
        throw EHookingError("Cannot hook the procedure \"" + display + "\".");
    }
    bool patched = false;
    for (const auto& [table, count] : info.relocations) {
        for (std::size_t i = 0; i < count; ++i) {
            const ElfW(Rela)& r = table[i];
            const auto type = ELF64_R_TYPE(r.r_info);
            // Jump slots serve calls through the linkage table, and the other type serves
            // addresses taken from the global offset table. Other relocations are left alone.
            if (type != R_X86_64_JUMP_SLOT && type != R_X86_64_GLOB_DAT) continue;
            auto** slot = reinterpret_cast<void**>(info.base + r.r_offset);
            const char* name = info.strings + info.symbols[ELF64_R_SYM(r.r_info)].st_name;
            // With lazy binding a slot does not hold the routine's address before the first call,
            // so the symbol's name counts as a match too.
            if (*slot != routine && symbol != name) continue;
            // A slot that already holds the replacement does not count as patched.
            if (*slot == replacement) continue;
            PatchCode(slot, &replacement, sizeof replacement);
            patched = true;
        }
    }
    if (!patched) {
        if (mayFail) return nullptr;
        throw EHookingError("Cannot hook the procedure \"" + display + "\".");
    }
    // An undo must not be recorded: UndoAllHooks is walking importPatches at that moment, and
    // adding to it would invalidate its iteration.
    if (!restoreMode) {
        std::lock_guard guard(hooksLock);
        importPatches.push_back({module, exportingModule, symbol, routine, replacement});
    }
    return routine;
}

// Patches the imports of each listed module and is true if at least one was changed. `replaced`
// receives the routine's address as soon as it is looked up, even if no module is patched
// afterwards.
bool PatchImports(const std::vector<std::string>& modules, const std::string& exportingModule,
                  bool mayFail, void*& replaced, void* replacement, const std::string& symbol) {
    replaced = nullptr;
    // RTLD_NOLOAD only finds a library that is already loaded. The dlclose below gives back the
    // reference this call takes.
    void* library = dlopen(exportingModule.c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (!library) return false;
    void* routine = dlsym(library, symbol.c_str());
    dlclose(library);
    replaced = routine;
    if (!routine && mayFail) return false;
    bool any = false;
    for (const std::string& name : modules) {
        // An empty name stands for the program itself; a name without a loaded module is skipped.
        const std::uintptr_t module = name.empty() ? programModule() : ModuleHandleOf(name);
        if (!module) continue;
        if (PatchModuleImports(module, exportingModule, routine, false, mayFail, symbol,
                               replacement))
            any = true;
    }
    return any;
}

void UndoAllHooks() {
    std::lock_guard guard(hooksLock);
    // The two pointers are passed in exchanged places, so slots holding the replacement get the
    // routine back. With mayFail set, a module that is no longer found is passed over.
    for (const ImportPatch& p : importPatches)
        PatchModuleImports(p.module, p.exportingModule, p.replacement, true, true, p.symbol,
                           p.routine);
    importPatches.clear();
    while (!slotPatches.empty()) {
        // A copy, because RestoreVirtualMethod erases a record from the list. That erasure is also
        // what brings the loop to its end.
        const SlotPatch p = slotPatches.back();
        RestoreVirtualMethod(p.vtable, p.slot);
    }
    while (!codePatches.empty())
        RestoreRoutine(reinterpret_cast<void*>(codePatches.back().routine));
}

} // namespace quorvel::crash
