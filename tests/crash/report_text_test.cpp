/*
 * Tests the crash report text from end to end: building numbered field sections, splitting and
 * editing a log of reports, saving and loading it, and converting it to XML. GeneralText builds
 * the field sections through TLogItem, and Report puts the header line before them and the fixed
 * tables of kStackTable after them. The log tests feed such reports to TLogFile and read them back
 * by field number and zero-based report index. Because those lookups use literal numbers such as
 * 2.7, the order of the AddField calls in GeneralText is shared by many of the expectations.
 */
#include "crash/report_text.h"

#include <gtest/gtest.h>

#include "support/temp_dir.h"

namespace quorvel::crash {
namespace {

using quorvel::test::readFile;
using quorvel::test::TempDir;
using quorvel::test::writeFile;

bool Contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// The field sections of a small report: section 1 with a hidden field, section 2 with the
// identifier and the count, and an empty section that disappears.
std::string GeneralText(const std::string& identifier, const std::string& count) {
    TLogItem item(0);
    item.AddHeader("Application");
    item.AddField("Start Date", "Sat, 12 Dec 2026 09:00:00");
    // The false argument hides the field, yet it still uses up number 1.2, so Version Number comes
    // out as 1.3.
    item.AddField("Name/Description", "quorvel", false);
    item.AddField("Version Number", "1.40");
    item.AddHeader("Exception");
    // Six filler fields take 2.1 to 2.6, which puts ID at 2.7, Count at 2.8, Status at 2.9 and
    // Note at 2.10. Adding or removing a field before them shifts the numbers that the log tests
    // look up.
    for (int f = 1; f <= 6; ++f)
        item.AddField("F" + std::to_string(f), "v" + std::to_string(f));
    item.AddField("ID", identifier);
    item.AddField("Count", count);
    item.AddField("Status", "New");
    item.AddField("Note", "n");
    // The section's one field is hidden, so neither its heading nor its field may show up in the
    // text.
    item.AddHeader("Empty");
    item.AddField("Never", "x", false);
    return item.GetText();
}

// The values are picked to reach particular parsing cases: a main thread marked [Main], a calling
// thread without a Class entry, a line cell with an offset in brackets, empty cells, and a
// register whose value is unreadable. The XML test expects exact results for these rows, so a
// change here has to be matched there.
const char* const kStackTable =
    "Call Stack Information:\r\n"
    "------------------------------------------------------\r\n"
    "|Address |Module |Unit     |Class|Procedure |Line   |\r\n"
    "------------------------------------------------------\r\n"
    "|*Exception Thread: ID=12; Priority=0; Class=; [Main]|\r\n"
    "|----------------------------------------------------|\r\n"
    "|00401000|quorvel|main.cpp |TApp |@Run      |12[3]  |\r\n"
    "|00401100|quorvel|main.cpp |     |main      |40     |\r\n"
    "|----------------------------------------------------|\r\n"
    "|Calling Thread: ID=9; Priority=0                    |\r\n"
    "|----------------------------------------------------|\r\n"
    "|00402000|quorvel|work.cpp |     |Start     |       |\r\n"
    "|----------------------------------------------------|\r\n"
    "|                                                    |\r\n"
    "|Running Thread: ID=7; Priority=2; Class=TWorker     |\r\n"
    "|----------------------------------------------------|\r\n"
    "|00403000|libc   |         |     |poll      |       |\r\n"
    "------------------------------------------------------\r\n"
    "\r\n"
    "Modules Information:\r\n"
    "------------------------------------------------\r\n"
    "|Handle  |Name   |Description|Version|Size|Path|\r\n"
    "------------------------------------------------\r\n"
    "|00400000|quorvel|Program?A  |1.40   |100 |/opt|\r\n"
    "------------------------------------------------\r\n"
    "\r\n"
    "Processes Information:\r\n"
    "----------------------------------------------------------\r\n"
    "|ID|Name|Description|Version|Memory|Priority|Threads|Path|\r\n"
    "----------------------------------------------------------\r\n"
    "|1 |init|           |       |10    |Normal  |1      |/   |\r\n"
    "----------------------------------------------------------\r\n"
    "\r\n"
    "Assembler Information:\r\n"
    "--------------------------------\r\n"
    "; main.Run\r\n"
    "; --------\r\n"
    "00401000  mov eax, ebx ; <-- EXCEPTION\r\n"
    "\r\n"
    "CPU Registers:\r\n"
    "-----------------------------\r\n"
    "EAX: 00000001   EDI: 00000005\r\n"
    "EBX: 00000002   ESI: ????    \r\n"
    "ECX: 00000003   ESP: 0012FF00\r\n"
    "EDX: 00000004   EIP: 00401000\r\n"
    "\r\n"
    "Stack:               Memory Dump:\r\n"
    "------------------   "
    "---------------------------------------------------------------------------\r\n"
    "0012FF00: 00000000   00401000: 41 42 43 44 45 46 47 48 49 4A 4B 4C 4D 4E 4F 50  "
    "ABCDEFGHIJKLMNOP\r\n";

std::string Report(const std::string& identifier, const std::string& count = "1") {
    // A blank line separates the header, the field sections and the tables. The result already
    // ends with one line break, the last one of kStackTable.
    return std::string(kReportHeader) + "\r\n\r\n" + GeneralText(identifier, count) + "\r\n\r\n" +
           kStackTable;
}

TEST(LogItem, FieldsKeepTheirNumbersAndAlign) {
    const std::string text = GeneralText("ABCD1234", "1");
    // The rule is as long as the longest visible line: 6 characters of indent and number, 14 for
    // the widest label, 2 for the separator and 25 for the date make 47. The hidden label has 16
    // characters but does not widen the column.
    EXPECT_EQ(text.substr(0, text.find("\r\n\r\n")),
              "Application:\r\n" + std::string(47, '-') + // the longest line of the section
                  "\r\n"
                  "  1.1 Start Date    : Sat, 12 Dec 2026 09:00:00\r\n"
                  "  1.3 Version Number: 1.40");
    // The colons stay in one column although 2.10 is a character longer than 2.9: the label
    // padding shrinks from 6 to 5 to make up for it.
    EXPECT_TRUE(Contains(text, "  2.7 ID    : ABCD1234\r\n  2.8 Count : 1\r\n  2.9 Status: New\r\n"
                               "  2.10 Note : n"))
        << text;
    EXPECT_FALSE(Contains(text, "Empty")) << text;
    EXPECT_FALSE(Contains(text, "1.2")) << text;
}

// A value of three lines: "a: b", an empty line and "c".
TEST(LogItem, MultiLineValueIsEncodedAndDecoded) {
    TLogItem item(0);
    item.AddHeader("S");
    item.AddField("Longer label", "x");
    item.AddField("Msg", "a: b\n\nc");
    const std::string general = item.GetText();
    // The value starts at column 20 and its first line has 4 characters, hence 24 dashes.
    // Continuation lines are indented by the same 20 spaces. The colon and space inside the value
    // become a colon and underscore, so they can't pass for the label separator, and the empty
    // line is held by a dot.
    EXPECT_EQ(general, "S:\r\n" + std::string(24, '-') +
                           "\r\n"
                           "  1.1 Longer label: x\r\n"
                           "  1.2 Msg         : a:_b\r\n"
                           "                    .\r\n"
                           "                    c");
    // The tables are needed here even though only fields are read, since text without them does
    // not count as a report.
    auto log = TLogFile::FromText(std::string(kReportHeader) + "\r\n\r\n" + general + "\r\n\r\n" +
                                  kStackTable);
    ASSERT_EQ(log.GetReportCount(), 1);
    // The round trip is not exact: line breaks come back as CR LF and the empty line as a single
    // space. In the XML below, that line is empty again.
    EXPECT_EQ(log.GetFieldValue("1.2", 0), "a: b\r\n \r\nc");
    EXPECT_EQ(log.GetFieldValue("1.1", 0), "x");
    // A field number that does not exist and a report index past the end both give an empty
    // string.
    EXPECT_EQ(log.GetFieldValue("1.9", 0), "");
    EXPECT_EQ(log.GetFieldValue("1.2", 1), "");
    EXPECT_TRUE(
        Contains(log.GetXMLText(),
                 "<Line ID=\"1.2\" Label=\"Msg\" Value=\"a: b&#013;&#010;&#013;&#010;c\"/>"))
        << log.GetXMLText();
}

TEST(LogFile, SixLineBreaksSeparateTwoReportsAndTextWithoutTableIsDropped) {
    // The first report ends in its own line break, so the gap after it is really seven breaks
    // long. The note is cut off by four breaks on its far side and must not take up an index,
    // which leaves the second report at 1.
    const std::string text = Report("AAAA0001") + "\r\n\r\n\r\n\r\n\r\n\r\n" +
                             "stray note without a table\r\n\r\n\r\n\r\n" + Report("AAAA0002");
    const auto log = TLogFile::FromText(text);
    ASSERT_EQ(log.GetReportCount(), 2);
    EXPECT_EQ(log.GetFieldValue("2.7", 0), "AAAA0001");
    EXPECT_EQ(log.GetFieldValue("2.7", 1), "AAAA0002");
    EXPECT_EQ(log.GetVersion(1), "6.1.01");
}

TEST(LogFile, AddReportKeepsTheLastReports) {
    auto log = TLogFile::FromText("");
    // A limit of -1 keeps everything, so all five reports stay.
    for (int i = 0; i < 5; ++i)
        log.AddReport(Report("ID" + std::to_string(i)), -1);
    ASSERT_EQ(log.GetReportCount(), 5);
    // The limit counts the new report too: five plus one makes six, and the three oldest, ID0 to
    // ID2, are dropped from the front.
    log.AddReport(Report("NEW"), 3);
    ASSERT_EQ(log.GetReportCount(), 3);
    EXPECT_EQ(log.GetFieldValue("2.7", 0), "ID3");
    EXPECT_EQ(log.GetFieldValue("2.7", 1), "ID4");
    EXPECT_EQ(log.GetFieldValue("2.7", 2), "NEW");
}

// The duplicate check: the report with the same identifier is found and its count raised, and
// nothing else of the report changes.
TEST(LogFile, FindReportAndRaiseTheCount) {
    auto log = TLogFile::FromText("");
    log.AddReport(Report("DUP00001"), 32);
    log.AddReport(Report("OTHER002"), 32);
    // The two lists run in parallel, field numbers first and wanted values second. The result is
    // the report index, or -1 when nothing matches.
    EXPECT_EQ(log.FindReport({"2.7"}, {"DUP00001"}), 0);
    EXPECT_EQ(log.FindReport({"2.7"}, {"OTHER002"}), 1);
    EXPECT_EQ(log.FindReport({"2.7"}, {"MISSING"}), -1);
    const std::string before = log.Report(0);
    log.SetFieldValue("2.8", "2", 0, "Count");
    EXPECT_EQ(log.GetFieldValue("2.8", 0), "2");
    EXPECT_EQ(log.GetFieldValue("2.9", 0), "New");
    EXPECT_EQ(log.GetFieldValue("2.10", 0), "n");
    std::string expected = before;
    // The search text includes the padding of the label column, and 9 is its exact length, so the
    // expected text differs from the old one in a single digit.
    expected.replace(expected.find("Count : 1"), 9, "Count : 2");
    EXPECT_EQ(log.Report(0), expected);
    // A field the report lacks joins its section at the section's width.
    log.SetFieldValue("2.11", "extra", 0, "X");
    EXPECT_TRUE(Contains(log.Report(0), "  2.10 Note : n\r\n  2.11 X    : extra\r\n\r\n"))
        << log.Report(0);
    log.SetFieldValue("2.8", "9", 7, "Count"); // out of range: nothing
    EXPECT_EQ(log.GetReportCount(), 2);
}

TEST(LogFile, SavesAndLoadsTheFile) {
    TempDir dir;
    const auto file = dir / "quorvel.elf";
    {
        // Nothing exists at this path yet, and the log simply starts out empty.
        TLogFile log(file, false);
        EXPECT_EQ(log.GetReportCount(), 0);
        log.AddReport(Report("R1"), 32);
        log.AddReport(Report("R2"), 32);
        log.Save();
    }
    const std::string bytes = readFile(file);
    // Four line breaks close the file after the last report.
    EXPECT_TRUE(bytes.ends_with("\r\n\r\n\r\n\r\n")) << bytes.substr(bytes.size() - 20);
    TLogFile again(file, true);
    ASSERT_EQ(again.GetReportCount(), 2);
    EXPECT_EQ(again.GetFieldValue("2.7", 1), "R2");
    // Loading from disk and parsing the same bytes from memory must lead to the same text.
    EXPECT_EQ(again.GetText(), TLogFile::FromText(bytes).GetText());
}

TEST(LogFile, SectionReaders) {
    const auto log = TLogFile::FromText(Report("S1"));
    // The readers differ in what they keep. The general text includes the header line, modules and
    // processes keep their titles, while call stack and assembler start after theirs. Trailing
    // blank lines are cut off.
    EXPECT_TRUE(log.GetGeneralText(0).starts_with("ZidezoVer 6.1.01\r\n\r\nApplication:"));
    EXPECT_TRUE(log.GetGeneralText(0).ends_with("2.10 Note : n"));
    EXPECT_TRUE(log.GetCallStackText(0).starts_with("-----"));
    EXPECT_TRUE(log.GetCallStackText(0).ends_with(
        "|00403000|libc   |         |     |poll      |       "
        "|\r\n------------------------------------------------------"));
    EXPECT_TRUE(log.GetModulesText(0).starts_with("Modules Information:\r\n"));
    EXPECT_TRUE(log.GetProcessesText(0).starts_with("Processes Information:\r\n"));
    EXPECT_EQ(log.GetAssemblerText(0),
              "; main.Run\r\n; --------\r\n00401000  mov eax, ebx ; <-- EXCEPTION");
    EXPECT_TRUE(log.GetCPUText(0).starts_with("CPU Registers:"));
    // The CPU text runs on through the stack and memory dump, up to the last characters of the
    // report.
    EXPECT_TRUE(log.GetCPUText(0).ends_with("ABCDEFGHIJKLMNOP"));
    // A section the report does not have and a report index out of range both read as empty.
    EXPECT_EQ(log.GetReproduceText(0), "");
    EXPECT_EQ(log.GetCallStackText(3), "");
}

TEST(Xml, EscapesAndLayout) {
    // Escapes are decimal and padded to three digits, so the less-than sign, code 60, becomes 060.
    // The byte E9 must be read as unsigned to give 233.
    EXPECT_EQ(XMLEscape("a<b\xE9\t\"'&>"), "a&#060;b&#233;&#009;&#034;&#039;&#038;&#062;");
    TXMLItem root("Root");
    root.AddAttribute("A", "1");
    // AddChild returns the new child, which allows chaining. An element without children closes
    // itself, and each level is indented by two spaces.
    root.AddChild("Child")->AddAttribute("B", "<");
    root.AddChild("Empty");
    EXPECT_EQ(root.GetXML(),
              "<Root A=\"1\">\r\n  <Child B=\"&#060;\"/>\r\n  <Empty/>\r\n</Root>\r\n");
}

TEST(Xml, ReportDocument) {
    TempDir dir;
    auto log = TLogFile::FromText(Report("X1"));
    log.SaveXMLToFile(dir / "log.xml");
    const std::string xml = readFile(dir / "log.xml");
    EXPECT_TRUE(xml.starts_with("<Doc>\r\n  <Log Version=\"6.1.01\">\r\n    <General>\r\n"
                                "      <Group ID=\"1\" Label=\"Application\">\r\n"))
        << xml;
    EXPECT_TRUE(xml.ends_with("  </Log>\r\n</Doc>\r\n"));
    EXPECT_TRUE(Contains(xml, "<Line ID=\"2.7\" Label=\"ID\" Value=\"X1\"/>"));
    // Threads: the exception thread, the thread that created it nested inside, then a running one.
    EXPECT_TRUE(
        Contains(xml, "<ExceptionThread ID=\"12\" Priority=\"0\" Class=\"\" MainThread=\"True\">"))
        << xml;
    // The cell @Run comes out as _Run, and 12[3] is split into line number 12 and offset 3.
    EXPECT_TRUE(Contains(xml, "Procedure=\"_Run\" Number=\"12\" Offset=\"3\"/>")) << xml;
    const auto calling = xml.find("<CallingThread ID=\"9\" Priority=\"0\" MainThread=\"False\">");
    const auto exceptionEnd = xml.find("</ExceptionThread>");
    ASSERT_NE(calling, std::string::npos) << xml;
    // Starting before the end tag of the exception thread is what shows that the calling thread is
    // nested in it; the running thread has to start after that tag.
    EXPECT_LT(calling, exceptionEnd);
    const auto running =
        xml.find("<RunningThread ID=\"7\" Priority=\"2\" Class=\"TWorker\" MainThread=\"False\">");
    ASSERT_NE(running, std::string::npos) << xml;
    EXPECT_GT(running, exceptionEnd);
    EXPECT_TRUE(Contains(xml,
                         "<Module Handle=\"00400000\" Name=\"quorvel\" Description=\"Program?A\" "
                         "Version=\"1.40\" Size=\"100\" Path=\"/opt\"/>"))
        << xml;
    EXPECT_TRUE(Contains(xml, "<Process ID=\"1\" Name=\"init\"")) << xml;
    // The semicolon in the assembler line divides command from comment and is itself left out.
    EXPECT_TRUE(Contains(xml,
                         "<Line Address=\"00401000\" Command=\"mov eax, ebx\" Comment=\"&#060;-- "
                         "EXCEPTION\"/>"))
        << xml;
    // ESI is missing on purpose: its value in the table is question marks, and such a register
    // gets no attribute. The order goes down the left column of the table first, then the right.
    EXPECT_TRUE(Contains(xml,
                         "<Registers EAX=\"00000001\" EBX=\"00000002\" ECX=\"00000003\" "
                         "EDX=\"00000004\" EDI=\"00000005\" ESP=\"0012FF00\" EIP=\"00401000\"/>"))
        << xml;
    EXPECT_TRUE(Contains(xml,
                         "<Line Address=\"00401000\" Bytes=\"41 42 43 44 45 46 47 48 49 4A 4B 4C "
                         "4D 4E 4F 50\" Chars=\"ABCDEFGHIJKLMNOP\"/>"))
        << xml;
}

} // namespace
} // namespace quorvel::crash
