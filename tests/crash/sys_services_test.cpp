// System and text services: checked reads, texts of the report pages, process basics.

#include "crash/sys_services.h"

#include <gtest/gtest.h>

#include <sys/mman.h>
#include <unistd.h>

#include <cstring>

namespace quorvel::crash {
namespace {

TEST(CheckedReads, UnreadableMemoryGivesFalseNotAFault) {
    auto* page = static_cast<char*>(
        mmap(nullptr, 8192, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
    ASSERT_NE(page, MAP_FAILED);
    // With its terminator the text fills bytes 4090 to 4095, the last six of the first page. It
    // has to be written before the next page loses its access; a read of 7 bytes then reaches
    // offset 4096.
    std::strcpy(page + 4090, "abcde");
    ASSERT_EQ(mprotect(page + 4096, 4096, PROT_NONE), 0);
    const auto at = reinterpret_cast<std::uintptr_t>(page);
    char out[16] = {};
    EXPECT_TRUE(ReadMemorySafely(at + 4090, out, 6));
    EXPECT_STREQ(out, "abcde");
    EXPECT_FALSE(ReadMemorySafely(at + 4090, out, 7)) << "one byte on the protected page";
    EXPECT_FALSE(IsMemoryReadable(at + 4096, 1));
    EXPECT_TRUE(IsMemoryReadable(at, 4096));
    EXPECT_FALSE(IsMemoryReadable(0, 1));
    // UINTPTR_MAX - 2 + 8 wraps to 5, so a check that looks only at the end of the range would be
    // misled.
    EXPECT_FALSE(IsMemoryReadable(UINTPTR_MAX - 2, 8)) << "a range that wraps";
    munmap(page, 8192);
}

// Spans are given in days. Larger units that are zero are left out while the seconds stay, and 0
// takes the singular. The last case uses 1.5 seconds so that rounding in the day fraction cannot
// tip the result away from 1 second.
TEST(Texts, TimeSpans) {
    EXPECT_EQ(TimeSpanText(0), "0 second");
    EXPECT_EQ(TimeSpanText(2), "2 days, 0 second");
    EXPECT_EQ(TimeSpanText(1.5), "1 day, 12 hours, 0 second");
    // 1 hour, 1 minute and 1 second, written as a day fraction.
    EXPECT_EQ(TimeSpanText((3600.0 + 60.0 + 1.5) / 86400.0), "1 hour, 1 minute, 1 second");
}

TEST(Texts, Rfc822Dates) {
    // Day 0 of the date-time count, 1899-12-30, was a Saturday; 2024-03-05 (day 45356) a Tuesday.
    EXPECT_EQ(RFC822DateText(0.0, -5), "Sat, 30 Dec 1899 00:00:00 -0500");
    // The offset is only written behind the time, not added to it: half a day stays 12:00:00 with
    // +0100.
    EXPECT_EQ(RFC822DateText(45356.5, 1), "Tue, 5 Mar 2024 12:00:00 +0100");
    EXPECT_EQ(RFC822DateText(45356.75 + 1.0 / 86400.0, 11), "Tue, 5 Mar 2024 18:00:01 +1100");
    EXPECT_EQ(RFC822DateText(36526.0, 0), "Sat, 1 Jan 2000 00:00:00 +0000");
}

TEST(Texts, HtmlRtfAndControlCharacters) {
    // In a run of blanks all but the last become non-breaking, which keeps the width and still
    // lets the line wrap at the last one.
    EXPECT_EQ(TextToHTML("a   b"), "a&nbsp;&nbsp; b");
    // Each character is escaped exactly once; the ampersands that the escapes themselves bring in
    // must not be escaped again.
    EXPECT_EQ(TextToHTML("<a href=\"x\">'&'</a>"),
              "&lt;a href=&quot;x&quot;&gt;&#039;&amp;&#039;&lt;/a&gt;");
    EXPECT_EQ(TextToHTML("one\r\ntwo"), "one<br>\r\ntwo");
    EXPECT_EQ(EscapeRTF("{a\\b}\r\nc"), "\\{a\\\\b\\}\\par\r\nc");
    EXPECT_EQ(CollapseControlChars("a\r\n\tb\x01"), "a b ");
    EXPECT_EQ(PadRightText("ab", 5), "ab   ");
    EXPECT_EQ(PadRightText("abcdef", 3), "abcdef");
    EXPECT_EQ(IfThenText(true, "yes", "no"), "yes");
    EXPECT_EQ(IfThenText(false, "yes"), "");
}

// The body of an RTF page: what follows the font-size line, without the closing brace.
std::string body(const std::string& rtf) {
    // The marker is 7 characters long; the length leaves out those 7 and the closing brace, hence
    // 8. RTF counts font sizes in half points, so fs16 fits only the 8-point font used in these
    // tests.
    const auto at = rtf.find("\\fs16\r\n");
    return rtf.substr(at + 7, rtf.size() - at - 8);
}

TEST(Texts, RtfPages) {
    const RtfFont font{0, "Courier New", 8};
    const std::string general =
        GeneralTextToRTF("Title {x}\r\nApplication:\r\n-- note\r\n1.1 Name: value\r\n"
                         "Info:ABCD\r\n  2.1 Count   : 1234\r\nplain",
                         font);
    // Searching backwards from position 0 can match only at the start, so this tests for a prefix.
    EXPECT_EQ(general.rfind("{\\rtf1\\ansi\\ansicpg1252\\deff0\\deflang1040{\\fonttbl{\\f0\\fmodern"
                            "\\fprq1\\fcharset0 Courier New;}}\r\n{\\colortbl ;",
                            0),
              0u);
    // The first blank after an RTF control word ends the word and is not shown, so two blanks
    // after cf2 or cf4 mean one visible blank. The first line and a line ending in a colon are
    // titles; a numbered line is split into number, name and value. The last input line has no
    // line break and so gets no par.
    EXPECT_EQ(body(general), "\\cf1\\b Title \\{x\\}\\b0\\par\r\n"
                             "\\cf3\\b Application:\\b0\\par\r\n"
                             "\\cf3 -- note\\par\r\n"
                             "\\cf5 1.1\\cf2  Name:\\cf4  value\\par\r\n"
                             "Info:ABCD\\par\r\n" // neither a title nor a field
                             "\\cf5   2.1\\cf2  Count   :\\cf4  1234\\par\r\n"
                             "plain");
    const std::string assembler =
        AssemblerTextToRTF("00401000 55       push    ebp ; frame\r\n; comment", font);
    EXPECT_EQ(body(assembler), "\\cf5 00401000 \\cf4\\b 55\\b0\\cf7        push    ebp "
                               "\\cf6 ; frame\\par\r\n\\cf6 ; comment");
    // Fewer than 9 lines: the CPU page is only escaped and wrapped.
    EXPECT_EQ(body(CPUTextToRTF("a\r\nb", font, 1500)), "a\\par\r\nb");
    // A listing without a code bytes' column: the instruction in green after the address.
    EXPECT_EQ(
        body(AssemblerTextToRTF("0000000000401000  mov     rax, [rbp-$08]  ; <-- EXCEPTION", font)),
        "\\cf5 0000000000401000  \\cf7 mov     rax, [rbp-$08]  \\cf6 ; <-- EXCEPTION");
    // The CPU page of a 32-bit report, each line as the positions of its columns say: registers
    // 4 a line, the stack's and the memory's titles 21 characters apart.
    const std::string cpu32 = "CPU Registers:\r\n"
                              "-----------------------------\r\n"
                              "EAX: 00000000   EDI: 00000005\r\n"
                              "EBX: 00000000   ESI: 00000006\r\n"
                              "ECX: 00000003   ESP: 0012FF00\r\n"
                              "EDX: 00000004   EIP: 00401000\r\n"
                              "\r\n"
                              "Stack:               Memory Dump:\r\n"
                              "------------------   ----------\r\n"
                              "0012FF00: 00401000   00401000: 8B 43 08 C3 00 00 00 00 00 00 00 00 "
                              "00 00 00 00 .C..............";
    // The sample has 10 lines, enough to be formatted by columns. The second column starts at
    // position 8 + 2 + 8 + 3 = 21 in title and row alike, and the blanks in front of it give way
    // to a tab.
    EXPECT_EQ(body(CPUTextToRTF(cpu32, font, 1500)),
              "\\cf3\\b CPU Registers:\\cf2\\b0\\par\r\n"
              "\\cf3 -----------------------------\\cf2\\par\r\n"
              "EAX: \\cf4 00000000\\cf2    EDI: \\cf4 00000005\\cf2 \\par\r\n"
              "EBX: \\cf4 00000000\\cf2    ESI: \\cf4 00000006\\cf2 \\par\r\n"
              "ECX: \\cf4 00000003\\cf2    ESP: \\cf4 0012FF00\\cf2 \\par\r\n"
              "EDX: \\cf4 00000004\\cf2    EIP: \\cf4 00401000\\cf2 \\par\r\n"
              "\\par\r\n"
              "\\pard\\tx1500\\cf3\\b Stack:\\tab Memory Dump:\\cf2\\b0\\par\r\n"
              "\\cf3 ------------------\\tab ----------\\cf2\\par\r\n"
              "0012FF00: \\cf4 00401000\\cf2 \\tab 00401000: \\cf4 8B 43 08 C3 00 00 00 00 00 00 "
              "00 00 00 00 00 00\\cf5  .C..............\\cf2 ");
    // A 64-bit report: registers 3 a line, the columns 37 characters apart.
    const std::string cpu64 =
        "CPU Registers:\r\n"
        "-----\r\n"
        "RAX: 0000000000000000   RBX: 00000000000000B1   RCX: 0000000000000003\r\n"
        "R8:  0000000000000008   R9:  0000000000000009   R10: 000000000000000A\r\n"
        "R14: 000000000000000E   R15: 000000000000000F   EFL: 0000000000010246\r\n"
        "\r\n"
        "Stack:                               Memory Dump:\r\n"
        "----------------------------------   ----------\r\n"
        "00007FFD00000F00: 00000000004010C7   0000000000401000: 8B 43 08 C3 00 00 00 00 00 00 00 "
        "00 00 00 00 00  .C..............";
    // This sample has 9 lines, just enough not to fall under the short-text case above. Its second
    // column starts at 16 + 2 + 16 + 3 = 37.
    const std::string page = body(CPUTextToRTF(cpu64, font, 1500));
    EXPECT_NE(page.find("R8:  \\cf4 0000000000000008\\cf2    R9:  \\cf4 0000000000000009\\cf2 "),
              std::string::npos)
        << page;
    // The tab stop grows with the column: 1500 * 37 / 21 is 2642 in whole numbers. Dividing first
    // would give 37 / 21 = 1 and leave it at 1500.
    EXPECT_NE(page.find("\\pard\\tx" + std::to_string(1500 * 37 / 21) +
                        "\\cf3\\b Stack:\\tab Memory Dump:"),
              std::string::npos)
        << page;
    EXPECT_NE(page.find("00007FFD00000F00: \\cf4 00000000004010C7\\cf2 \\tab 0000000000401000: "
                        "\\cf4 8B 43"),
              std::string::npos)
        << page;
    EXPECT_NE(page.find("00 00\\cf5   .C..............\\cf2 "), std::string::npos) << page;
}

TEST(Process, Basics) {
    EXPECT_EQ(CurrentProcessID(), static_cast<std::uint32_t>(getpid()));
    // The command line and the module path must both contain the name of the test program, so
    // renaming the executable breaks these two checks.
    EXPECT_NE(GetCommandLineText().find("crash_tests"), std::string::npos);
    EXPECT_NE(GetOwnModuleFileName().find("crash_tests"), std::string::npos);
    int local = 0;
    const auto here = reinterpret_cast<std::uintptr_t>(&local);
    // The stack grows downwards, so the address of a local lies below the top and above the
    // bottom.
    EXPECT_GT(GetStackTop(), here);
    EXPECT_LT(GetStackBottom(), here);
    EXPECT_EQ(GetTempFolder().back(), '/');
    EXPECT_FALSE(ComputerNameText().empty());
    EXPECT_FALSE(SystemVersionName().empty());
}

TEST(Process, OutOfMemoryReserve) {
    // The reserve belongs to the whole process and may be held already, so the test frees it first
    // to start from a known state. It is left freed at the end, even if it was held before.
    FreeOutOfMemoryReserve();
    EXPECT_FALSE(HasOutOfMemoryReserve());
    ASSERT_TRUE(GetOutOfMemoryReserve());
    EXPECT_TRUE(HasOutOfMemoryReserve());
    FreeOutOfMemoryReserve();
    EXPECT_FALSE(HasOutOfMemoryReserve());
}

} // namespace
} // namespace quorvel::crash
