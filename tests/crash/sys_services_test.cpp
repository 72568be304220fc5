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
    EXPECT_FALSE(IsMemoryReadable(UINTPTR_MAX - 2, 8)) << "a range that wraps";
    munmap(page, 8192);
}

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
    EXPECT_EQ(RFC822DateText(45356.5, 1), "Tue, 5 Mar 2024 12:00:00 +0100");
    EXPECT_EQ(RFC822DateText(45356.75 + 1.0 / 86400.0, 11), "Tue, 5 Mar 2024 18:00:01 +1100");
    EXPECT_EQ(RFC822DateText(36526.0, 0), "Sat, 1 Jan 2000 00:00:00 +0000");
}

TEST(Texts, HtmlRtfAndControlCharacters) {
    EXPECT_EQ(TextToHTML("a   b"), "a&nbsp;&nbsp; b");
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
    const auto at = rtf.find("\\fs16\r\n");
    return rtf.substr(at + 7, rtf.size() - at - 8);
}

TEST(Texts, RtfPages) {
    const RtfFont font{0, "Courier New", 8};
    const std::string general =
        GeneralTextToRTF("Title {x}\r\nInfo:ABCD\r\n-- note\r\n1.1 Name: value\r\nplain", font);
    EXPECT_EQ(general.rfind("{\\rtf1\\ansi\\ansicpg1252\\deff0\\deflang1040{\\fonttbl{\\f0\\fmodern"
                            "\\fprq1\\fcharset0 Courier New;}}\r\n{\\colortbl ;",
                            0),
              0u);
    EXPECT_EQ(body(general), "\\cf1\\b Title \\{x\\}\\b0\\par\r\n"
                             "\\cf3\\b Info:ABCD\\b0\\par\r\n"
                             "\\cf3 -- note\\par\r\n"
                             "\\cf5 1.1\\cf2  Name:\\cf4  value\\par\r\n"
                             "plain");
    const std::string assembler =
        AssemblerTextToRTF("00401000 55       push    ebp ; frame\r\n; comment", font);
    EXPECT_EQ(body(assembler), "\\cf5 00401000 \\cf4\\b 55\\b0\\cf7        push    ebp "
                               "\\cf6 ; frame\\par\r\n\\cf6 ; comment");
    // Fewer than 9 lines: the CPU page is only escaped and wrapped.
    EXPECT_EQ(body(CPUTextToRTF("a\r\nb", font, 1500)), "a\\par\r\nb");
    std::string cpu;
    for (int i = 0; i < 10; ++i)
        cpu += std::string(i ? "\r\n" : "") + "line " + std::to_string(i) + std::string(30, '.');
    const std::string page = CPUTextToRTF(cpu, font, 1500);
    EXPECT_NE(page.find("\\pard\\tx1500\\cf3\\b "), std::string::npos);
    EXPECT_NE(page.find("\\cf2 \\tab "), std::string::npos);
}

TEST(Process, Basics) {
    EXPECT_EQ(CurrentProcessID(), static_cast<std::uint32_t>(getpid()));
    EXPECT_NE(GetCommandLineText().find("crash_tests"), std::string::npos);
    EXPECT_NE(GetOwnModuleFileName().find("crash_tests"), std::string::npos);
    int local = 0;
    const auto here = reinterpret_cast<std::uintptr_t>(&local);
    EXPECT_GT(GetStackTop(), here);
    EXPECT_LT(GetStackBottom(), here);
    EXPECT_EQ(GetTempFolder().back(), '/');
    EXPECT_FALSE(ComputerNameText().empty());
    EXPECT_FALSE(SystemVersionName().empty());
}

TEST(Process, OutOfMemoryReserve) {
    FreeOutOfMemoryReserve();
    EXPECT_FALSE(HasOutOfMemoryReserve());
    ASSERT_TRUE(GetOutOfMemoryReserve());
    EXPECT_TRUE(HasOutOfMemoryReserve());
    FreeOutOfMemoryReserve();
    EXPECT_FALSE(HasOutOfMemoryReserve());
}

} // namespace
} // namespace quorvel::crash
