// The template tables of the disassembler, after the x86 opcode maps (32-bit mode, and the
// one-byte table of 64-bit mode). A template's
// first word (its mnemonic) is padded to 8 characters when the tables are built.
//
// Template language: "#Xtc" an operand (addressing letter X, type letter t, c a blank or "j"/"c"
// for the jump and call callbacks); "@kp" a special: "c" escape ("2" two-byte table, "a".."h" the
// floating-point tables of D8..DF), "e" register prefix ("e" for 32-bit operands), "g" group
// ("a".."j"), "h" group operand tail ("1".."4"), "m" size word on, "o" size suffix ("2", "4", "8"),
// "a" as "e" by the address size, "p" segment prefix ("e", "c", "s", "d", "f", "g"), "s" size
// prefix ("o" operand, "a" address), "x" lock or repeat prefix ("l" lock, "n" repne, "r" rep); "^n"
// n characters copied unchanged; in 64-bit code "@wh" a REX prefix with the low bits h (hex), "@d "
// 64-bit default operand size (push, pop), "@rn" and "@bn" the register (operand size, or byte)
// numbered n by the opcode and REX.B, "@z8"/"@z9" cbw..cdqe and cwd..cqo, "@k " string I/O
// without a 64-bit form, "@n " data when REX.W is set;
// "%c" an opcode this disassembler does not decode.

#include "crash/disasm.h"

#include <array>

namespace quorvel::crash {
namespace {

constexpr std::array<const char*, 256> kOneByte = {
    // 00
    "add #Eb , #Gb ",
    "add #Ev , #Gv ",
    "add #Gb , #Eb ",
    "add #Gv , #Ev ",
    "add al, #Ib ",
    "add @e ax, #Iv ",
    "push es",
    "pop es",
    "or #Eb , #Gb ",
    "or #Ev , #Gv ",
    "or #Gb , #Eb ",
    "or #Gv , #Ev ",
    "or al, #Ib ",
    "or @e ax, #Iv ",
    "push cs",
    "@c2",
    // 10
    "adc #Eb , #Gb ",
    "adc #Ev , #Gv ",
    "adc #Gb , #Eb ",
    "adc #Gv , #Ev ",
    "adc al, #Ib ",
    "adc @e ax, #Iv ",
    "push ss",
    "pop ss",
    "sbb #Eb , #Gb ",
    "sbb #Ev , #Gv ",
    "sbb #Gb , #Eb ",
    "sbb #Gv , #Ev ",
    "sbb al, #Ib ",
    "sbb @e ax, #Iv ",
    "push ds",
    "pop ds",
    // 20
    "and #Eb , #Gb ",
    "and #Ev , #Gv ",
    "and #Gb , #Eb ",
    "and #Gv , #Ev ",
    "and al, #Ib ",
    "and @e ax, #Iv ",
    "@pe",
    "daa",
    "sub #Eb , #Gb ",
    "sub #Ev , #Gv ",
    "sub #Gb , #Eb ",
    "sub #Gv , #Ev ",
    "sub al, #Ib ",
    "sub @e ax, #Iv ",
    "@pc",
    "das",
    // 30
    "xor #Eb , #Gb ",
    "xor #Ev , #Gv ",
    "xor #Gb , #Eb ",
    "xor #Gv , #Ev ",
    "xor al, #Ib ",
    "xor @e ax, #Iv ",
    "@ps",
    "aaa",
    "cmp #Eb , #Gb ",
    "cmp #Ev , #Gv ",
    "cmp #Gb , #Eb ",
    "cmp #Gv , #Ev ",
    "cmp al, #Ib ",
    "cmp @e ax, #Iv ",
    "@pd",
    "aas",
    // 40
    "inc @e ax",
    "inc @e cx",
    "inc @e dx",
    "inc @e bx",
    "inc @e sp",
    "inc @e bp",
    "inc @e si",
    "inc @e di",
    "dec @e ax",
    "dec @e cx",
    "dec @e dx",
    "dec @e bx",
    "dec @e sp",
    "dec @e bp",
    "dec @e si",
    "dec @e di",
    // 50
    "push @e ax",
    "push @e cx",
    "push @e dx",
    "push @e bx",
    "push @e sp",
    "push @e bp",
    "push @e si",
    "push @e di",
    "pop @e ax",
    "pop @e cx",
    "pop @e dx",
    "pop @e bx",
    "pop @e sp",
    "pop @e bp",
    "pop @e si",
    "pop @e di",
    // 60
    "pusha@o4",
    "popa@o4",
    "bound #Gv , #Ma ",
    "arpl #Ew , #Gw ",
    "@pf",
    "@pg",
    "@so",
    "@sa",
    "push #Iv ",
    "imul #Gv , #Ev , #Iv ",
    "push #Hb ",
    "imul #Gv , #Ev , #Hb ",
    "insb",
    "ins@o4",
    "outsb",
    "outs@o4",
    // 70
    "jo #Jbj",
    "jno #Jbj",
    "jb #Jbj",
    "jae #Jbj",
    "je #Jbj",
    "jne #Jbj",
    "jbe #Jbj",
    "ja #Jbj",
    "js #Jbj",
    "jns #Jbj",
    "jp #Jbj",
    "jnp #Jbj",
    "jl #Jbj",
    "jge #Jbj",
    "jle #Jbj",
    "jg #Jbj",
    // 80
    "@ga#Eb , #Ib ",
    "@ga#Ev , #Iv ",
    "@ga#Eb , #Ib ",
    "@ga#Ev , #Hb ",
    "test #Eb , #Gb ",
    "test #Ev , #Gv ",
    "xchg #Eb , #Gb ",
    "xchg #Ev , #Gv ",
    "mov #Eb , #Gb ",
    "mov #Ev , #Gv ",
    "mov #Gb , #Eb ",
    "mov #Gv , #Ev ",
    "mov #Ew , #Sw ",
    "lea #Gv , #M  ",
    "mov #Sw , #Ew ",
    "@gj#Ev ",
    // 90
    "nop",
    "xchg @e ax, @e cx",
    "xchg @e ax, @e dx",
    "xchg @e ax, @e bx",
    "xchg @e ax, @e sp",
    "xchg @e ax, @e bp",
    "xchg @e ax, @e si",
    "xchg @e ax, @e di",
    "c@o2@o4@e ",
    "c@o4@o8",
    "call #Ap ",
    "fwait",
    "pushf@o4",
    "popf@o4",
    "sahf",
    "lahf",
    // A0
    "mov al, #Ob ",
    "mov @e ax, #Ov ",
    "mov #Ob , al",
    "mov #Ov , @e ax",
    "movsb",
    "movs@o4",
    "cmpsb",
    "cmps@o4",
    "test al, #Ib ",
    "test @e ax, #Iv ",
    "stosb",
    "stos@o4",
    "lodsb",
    "lods@o4",
    "scasb",
    "scas@o4",
    // B0
    "mov al, #Ib ",
    "mov cl, #Ib ",
    "mov dl, #Ib ",
    "mov bl, #Ib ",
    "mov ah, #Ib ",
    "mov ch, #Ib ",
    "mov dh, #Ib ",
    "mov bh, #Ib ",
    "mov @e ax, #Iv ",
    "mov @e cx, #Iv ",
    "mov @e dx, #Iv ",
    "mov @e bx, #Iv ",
    "mov @e sp, #Iv ",
    "mov @e bp, #Iv ",
    "mov @e si, #Iv ",
    "mov @e di, #Iv ",
    // C0
    "@gb#Eb , #Ib ",
    "@gb#Ev , #Ib ",
    "ret #Lw ",
    "ret",
    "%c les #Gv , #Mp ",
    "%c lds #Gv , #Mp ",
    "@gi#Eb , #Ib ",
    "@gi#Ev , #Iv ",
    "enter #Lw , #Ib ",
    "leave",
    "retf #Lw ",
    "retf",
    "int3",
    "int #Ib ",
    "into",
    "iret@o4",
    // D0
    "@gb#Eb , 1",
    "@gb#Ev , 1",
    "@gb#Eb , cl",
    "@gb#Ev , cl",
    "aam #Ib ",
    "aad #Ib ",
    "%c ",
    "xlat",
    "@ca",
    "@cb",
    "@cc",
    "@cd",
    "@ce",
    "@cf",
    "@cg",
    "@ch",
    // E0
    "loopne #Jbj",
    "loope #Jbj",
    "loop #Jbj",
    "j@a cxz #Jbj",
    "in al, #Ib ",
    "in @e ax, #Ib ",
    "out #Ib , al",
    "out #Ib , @e ax",
    "call #Jvc",
    "jmp #Jvj",
    "jmp #Ap ",
    "jmp #Jbj",
    "in al, dx",
    "in @e ax, dx",
    "out dx, al",
    "out dx, @e ax",
    // F0
    "@xl",
    "%c ",
    "@xn",
    "@xr",
    "hlt",
    "cmc",
    "@gc#Eb @h1",
    "@gc#Ev @h2",
    "clc",
    "stc",
    "cli",
    "sti",
    "cld",
    "std",
    "@gd#Eb ",
    "@ge@h3",
};

// The two-byte table (0F xx): the integer and system instructions of the 32-bit set and the MMX
// forms; everything else reads as not decoded.
void twoByte(std::string (&t)[256]) {
    for (auto& s : t)
        s = "%c ";
    t[0x00] = "@gf#Ew ";
    t[0x01] = "@gg#M  ";
    t[0x02] = "lar #Gv , #Ew ";
    t[0x03] = "lsl #Gv , #Ew ";
    t[0x06] = "clts";
    t[0x08] = "invd";
    t[0x09] = "wbinvd";
    t[0x0B] = "ud2";
    t[0x1F] = "nop #Ev ";
    t[0x20] = "mov #Rd , #Cd ";
    t[0x21] = "mov #Rd , #Dd ";
    t[0x22] = "mov #Cd , #Rd ";
    t[0x23] = "mov #Dd , #Rd ";
    t[0x30] = "wrmsr";
    t[0x31] = "rdtsc";
    t[0x32] = "rdmsr";
    t[0x33] = "rdpmc";
    t[0x05] = "syscall";
    t[0x34] = "sysenter";
    t[0x35] = "sysexit";
    static constexpr const char* kConditions[16] = {"o", "no", "b", "ae", "e", "ne", "be", "a",
                                                    "s", "ns", "p", "np", "l", "ge", "le", "g"};
    for (int c = 0; c < 16; ++c) {
        t[0x40 + c] = std::string("cmov") + kConditions[c] + " #Gv , #Ev ";
        t[0x80 + c] = std::string("j") + kConditions[c] + " #Jvj";
        t[0x90 + c] = std::string("set") + kConditions[c] + " #Eb ";
    }
    static constexpr std::pair<int, const char*> kMmx[] = {
        {0x60, "punpcklbw"}, {0x61, "punpcklwd"}, {0x62, "punpckldq"}, {0x63, "packsswb"},
        {0x64, "pcmpgtb"},   {0x65, "pcmpgtw"},   {0x66, "pcmpgtd"},   {0x67, "packuswb"},
        {0x68, "punpckhbw"}, {0x69, "punpckhwd"}, {0x6A, "punpckhdq"}, {0x6B, "packssdw"},
        {0x74, "pcmpeqb"},   {0x75, "pcmpeqw"},   {0x76, "pcmpeqd"},   {0xD5, "pmullw"},
        {0xDB, "pand"},      {0xDF, "pandn"},     {0xEB, "por"},       {0xEF, "pxor"},
        {0xF8, "psubb"},     {0xF9, "psubw"},     {0xFA, "psubd"},     {0xFC, "paddb"},
        {0xFD, "paddw"},     {0xFE, "paddd"},
    };
    for (const auto& [opcode, name] : kMmx)
        t[opcode] = std::string(name) + " #Pq , #Qq ";
    t[0x6E] = "movd #Pq , #Ed ";
    t[0x6F] = "movq #Pq , #Qq ";
    t[0x77] = "emms";
    t[0x7E] = "movd #Ed , #Pq ";
    t[0x7F] = "movq #Qq , #Pq ";
    t[0xA0] = "push fs";
    t[0xA1] = "pop fs";
    t[0xA2] = "cpuid";
    t[0xA3] = "bt #Ev , #Gv ";
    t[0xA4] = "shld #Ev , #Gv , #Ib ";
    t[0xA5] = "shld #Ev , #Gv , cl";
    t[0xA8] = "push gs";
    t[0xA9] = "pop gs";
    t[0xAA] = "rsm";
    t[0xAB] = "bts #Ev , #Gv ";
    t[0xAC] = "shrd #Ev , #Gv , #Ib ";
    t[0xAD] = "shrd #Ev , #Gv , cl";
    t[0xAF] = "imul #Gv , #Ev ";
    t[0xB0] = "cmpxchg #Eb , #Gb ";
    t[0xB1] = "cmpxchg #Ev , #Gv ";
    t[0xB2] = "lss #Gv , #Mp ";
    t[0xB3] = "btr #Ev , #Gv ";
    t[0xB4] = "lfs #Gv , #Mp ";
    t[0xB5] = "lgs #Gv , #Mp ";
    t[0xB6] = "movzx #Gv , #Eb ";
    t[0xB7] = "movzx #Gv , #Ew ";
    t[0xBA] = "@gh#Ev , #Ib ";
    t[0xBB] = "btc #Ev , #Gv ";
    t[0xBC] = "bsf #Gv , #Ev ";
    t[0xBD] = "bsr #Gv , #Ev ";
    t[0xBE] = "movsx #Gv , #Eb ";
    t[0xBF] = "movsx #Gv , #Ew ";
    t[0xC0] = "xadd #Eb , #Gb ";
    t[0xC1] = "xadd #Ev , #Gv ";
    static constexpr const char* kRegisters[8] = {"ax", "cx", "dx", "bx", "sp", "bp", "si", "di"};
    for (int r = 0; r < 8; ++r)
        t[0xC8 + r] = std::string("bswap e") + kRegisters[r];
}

// Groups a..j by the reg field: mnemonics (a "%c" for forms not decoded).
constexpr const char* kGroups[10][8] = {
    {"add", "or", "adc", "sbb", "and", "sub", "xor", "cmp"},           // a: 80..83
    {"rol", "ror", "rcl", "rcr", "shl", "shr", "%c ", "sar"},          // b: shifts
    {"test", "%c ", "not", "neg", "mul", "imul", "div", "idiv"},       // c: F6, F7
    {"inc", "dec", "%c ", "%c ", "%c ", "%c ", "%c ", "%c "},          // d: FE
    {"inc", "dec", "call", "call", "jmp", "jmp", "push", "%c "},       // e: FF
    {"sldt", "str", "lldt", "ltr", "verr", "verw", "%c ", "%c "},      // f: 0F 00
    {"sgdt", "sidt", "lgdt", "lidt", "smsw", "%c ", "lmsw", "invlpg"}, // g: 0F 01
    {"%c ", "%c ", "%c ", "%c ", "bt", "bts", "btr", "btc"},           // h: 0F BA
    {"mov", "%c ", "%c ", "%c ", "%c ", "%c ", "%c ", "%c "},          // i: C6, C7
    {"pop", "%c ", "%c ", "%c ", "%c ", "%c ", "%c ", "%c "},          // j: 8F
};

// Operand tails by the reg field: 1 for F6 (test takes an immediate), 2 for F7, 3 for FF.
constexpr const char* kTails[4][8] = {
    {", #Ib ", "", "", "", "", "", "", ""},
    {", #Iv ", "", "", "", "", "", "", ""},
    {"#Ev ", "#Ev ", "#Ev ", "#Mp ", "#Ev ", "#Mp ", "#Ev ", ""},
    {"", "", "", "", "", "", "", ""},
};

// The floating-point escapes D8..DF: 8 memory forms, then 64 register forms (ModR/M C0..FF).
void floatingPoint(std::string (&t)[8][72]) {
    static constexpr const char* kArith[8] = {"fadd", "fmul",  "fcom", "fcomp",
                                              "fsub", "fsubr", "fdiv", "fdivr"};
    static constexpr const char* kIntArith[8] = {"fiadd", "fimul",  "ficom", "ficomp",
                                                 "fisub", "fisubr", "fidiv", "fidivr"};
    for (auto& row : t)
        for (auto& s : row)
            s = "%c ";
    const auto st = [](int i) { return "st(" + std::to_string(i) + ")"; };
    const auto regs = [&](int esc, int first, const std::string& name, int form) {
        // form 0: "name st(i)", 1: "name st, st(i)", 2: "name st(i), st"
        for (int i = 0; i < 8; ++i) {
            std::string text = name + " ";
            if (form == 0) text += st(i);
            if (form == 1) text += "st, " + st(i);
            if (form == 2) text += st(i) + ", st";
            t[esc][8 + first - 0xC0 + i] = text;
        }
    };
    const auto single = [&](int esc, int modrm, const char* text) {
        t[esc][8 + modrm - 0xC0] = text;
    };
    // D8
    for (int r = 0; r < 8; ++r) {
        t[0][r] = std::string(kArith[r]) + " #Ed ";
        t[2][r] = std::string(kIntArith[r]) + " #Ed ";
        t[4][r] = std::string(kArith[r]) + " #Eq ";
        t[6][r] = std::string(kIntArith[r]) + " #Ew ";
    }
    for (int r = 0; r < 8; ++r)
        regs(0, 0xC0 + 8 * r, kArith[r], r == 2 || r == 3 ? 0 : 1);
    // D9
    t[1][0] = "fld #Ed ";
    t[1][2] = "fst #Ed ";
    t[1][3] = "fstp #Ed ";
    t[1][4] = "fldenv #M  ";
    t[1][5] = "fldcw #Ew ";
    t[1][6] = "fnstenv #M  ";
    t[1][7] = "fnstcw #Ew ";
    regs(1, 0xC0, "fld", 0);
    regs(1, 0xC8, "fxch", 0);
    single(1, 0xD0, "fnop");
    static constexpr std::pair<int, const char*> kD9[] = {
        {0xE0, "fchs"},    {0xE1, "fabs"},   {0xE4, "ftst"},    {0xE5, "fxam"},    {0xE8, "fld1"},
        {0xE9, "fldl2t"},  {0xEA, "fldl2e"}, {0xEB, "fldpi"},   {0xEC, "fldlg2"},  {0xED, "fldln2"},
        {0xEE, "fldz"},    {0xF0, "f2xm1"},  {0xF1, "fyl2x"},   {0xF2, "fptan"},   {0xF3, "fpatan"},
        {0xF4, "fxtract"}, {0xF5, "fprem1"}, {0xF6, "fdecstp"}, {0xF7, "fincstp"}, {0xF8, "fprem"},
        {0xF9, "fyl2xp1"}, {0xFA, "fsqrt"},  {0xFB, "fsincos"}, {0xFC, "frndint"}, {0xFD, "fscale"},
        {0xFE, "fsin"},    {0xFF, "fcos"},
    };
    for (const auto& [modrm, name] : kD9)
        single(1, modrm, name);
    // DA
    regs(2, 0xC0, "fcmovb", 1);
    regs(2, 0xC8, "fcmove", 1);
    regs(2, 0xD0, "fcmovbe", 1);
    regs(2, 0xD8, "fcmovu", 1);
    single(2, 0xE9, "fucompp");
    // DB
    t[3][0] = "fild #Ed ";
    t[3][1] = "fisttp #Ed ";
    t[3][2] = "fist #Ed ";
    t[3][3] = "fistp #Ed ";
    t[3][5] = "fld #Et ";
    t[3][7] = "fstp #Et ";
    regs(3, 0xC0, "fcmovnb", 1);
    regs(3, 0xC8, "fcmovne", 1);
    regs(3, 0xD0, "fcmovnbe", 1);
    regs(3, 0xD8, "fcmovnu", 1);
    single(3, 0xE2, "fnclex");
    single(3, 0xE3, "fninit");
    regs(3, 0xE8, "fucomi", 1);
    regs(3, 0xF0, "fcomi", 1);
    // DC
    regs(4, 0xC0, "fadd", 2);
    regs(4, 0xC8, "fmul", 2);
    regs(4, 0xE0, "fsubr", 2);
    regs(4, 0xE8, "fsub", 2);
    regs(4, 0xF0, "fdivr", 2);
    regs(4, 0xF8, "fdiv", 2);
    // DD
    t[5][0] = "fld #Eq ";
    t[5][1] = "fisttp #Eq ";
    t[5][2] = "fst #Eq ";
    t[5][3] = "fstp #Eq ";
    t[5][4] = "frstor #M  ";
    t[5][6] = "fnsave #M  ";
    t[5][7] = "fnstsw #Ew ";
    regs(5, 0xC0, "ffree", 0);
    regs(5, 0xD0, "fst", 0);
    regs(5, 0xD8, "fstp", 0);
    regs(5, 0xE0, "fucom", 0);
    regs(5, 0xE8, "fucomp", 0);
    // DE
    regs(6, 0xC0, "faddp", 2);
    regs(6, 0xC8, "fmulp", 2);
    single(6, 0xD9, "fcompp");
    regs(6, 0xE0, "fsubrp", 2);
    regs(6, 0xE8, "fsubp", 2);
    regs(6, 0xF0, "fdivrp", 2);
    regs(6, 0xF8, "fdivp", 2);
    // DF
    t[7][0] = "fild #Ew ";
    t[7][1] = "fisttp #Ew ";
    t[7][2] = "fist #Ew ";
    t[7][3] = "fistp #Ew ";
    t[7][4] = "fbld #Et ";
    t[7][5] = "fild #Eq ";
    t[7][6] = "fbstp #Et ";
    t[7][7] = "fistp #Eq ";
    single(7, 0xE0, "fnstsw ax");
    regs(7, 0xE8, "fucomip", 1);
    regs(7, 0xF0, "fcomip", 1);
}

// Pads the mnemonic (the first word of a template that starts with a letter) to 8 characters.
std::string padded(std::string text) {
    if (text.empty() || !(text[0] >= 'a' && text[0] <= 'z')) return text;
    // The first blank of the text itself (placeholders may hold blanks of their own).
    std::size_t blank = 0;
    while (blank < text.size() && text[blank] != ' ') {
        if (text[blank] == '#')
            blank += 4;
        else if (text[blank] == '@')
            blank += 3;
        else
            ++blank;
    }
    if (blank >= text.size()) return text;
    if (blank < 7) text.insert(blank, 7 - blank, ' '); // the mnemonic and its blank: 8 characters
    return text;
}

DisasmTables build() {
    DisasmTables tables;
    for (int i = 0; i < 256; ++i)
        tables.oneByte[i] = padded(kOneByte[static_cast<std::size_t>(i)]);
    // 64-bit code: REX prefixes in place of inc and dec, registers numbered by the opcode so that
    // REX.B reaches r8..r15, stack operations of 64 bits, and the opcodes the mode removed.
    for (int i = 0; i < 256; ++i)
        tables.oneByte64[i] = tables.oneByte[i];
    for (int op : {0x06, 0x07, 0x0E, 0x16, 0x17, 0x1E, 0x1F, 0x27, 0x2F, 0x37, 0x3F,
                   0x60, 0x61, 0x62, 0x82, 0x9A, 0xC4, 0xC5, 0xCE, 0xD4, 0xD5, 0xEA})
        tables.oneByte64[op] = "%c ";
    static constexpr const char* kDigits = "0123456789ABCDEF";
    for (int r = 0; r < 16; ++r)
        tables.oneByte64[0x40 + r] = std::string("@w") + kDigits[r];
    for (int r = 0; r < 8; ++r) {
        const std::string reg = std::string(1, kDigits[r]);
        tables.oneByte64[0x50 + r] = padded("push @d @r" + reg);
        tables.oneByte64[0x58 + r] = padded("pop @d @r" + reg);
        if (r > 0) tables.oneByte64[0x90 + r] = padded("xchg @e ax, @r" + reg);
        tables.oneByte64[0xB0 + r] = padded("mov @b" + reg + ", #Ib ");
        tables.oneByte64[0xB8 + r] = padded("mov @r" + reg + ", #IV ");
    }
    tables.oneByte64[0x6D] = "ins@k @o4";
    tables.oneByte64[0x6F] = "outs@k @o4";
    tables.oneByte64[0xCA] = padded("retf @n #Lw ");
    tables.oneByte64[0xCB] = "retf@n ";
    tables.oneByte64[0x63] = padded("movsxd #Gv , #Ed ");
    tables.oneByte64[0x68] = padded("push @d #Iv ");
    tables.oneByte64[0x8F] = "@gj@d #Ev ";
    tables.oneByte64[0x98] = "@z8";
    tables.oneByte64[0x99] = "@z9";
    tables.oneByte64[0x9C] = padded("pushf@d @o4");
    tables.oneByte64[0x9D] = padded("popf@d @o4");
    twoByte(tables.twoByte);
    for (auto& s : tables.twoByte)
        s = padded(s);
    for (int g = 0; g < 10; ++g)
        for (int r = 0; r < 8; ++r) {
            const std::string name = kGroups[g][r];
            tables.groups[g][r] = name[0] == '%' ? name : padded(name + " ");
            if (name[0] != '%' && tables.groups[g][r].size() < 8)
                tables.groups[g][r].resize(8, ' ');
        }
    for (int g = 0; g < 4; ++g)
        for (int r = 0; r < 8; ++r)
            tables.groupTails[g][r] = kTails[g][r];
    floatingPoint(tables.floatingPoint);
    for (auto& row : tables.floatingPoint)
        for (auto& s : row)
            s = padded(s);
    return tables;
}

} // namespace

const DisasmTables& DisassemblerTables() {
    static const DisasmTables tables = build();
    return tables;
}

} // namespace quorvel::crash
