/*
 * Exercises the project object through its two file forms, its loudspeaker list and the saving of
 * curves into its folder. The tests fill a project with setters, save it, and then load it into a
 * second object or look up the raw ini keys, so that a shared mistake of writer and reader shows.
 * A loudspeaker must be added before its file names can be set, as setters ignore a bad index.
 * Failures are followed through the return value, the messages the fixture collects, and the state
 * the project is left in.
 */
#include "traces/project.h"

#include "core/language_texts.h"
#include "platform/ini.h"
#include "trace_test_support.h"
#include "traces/mem_trace.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace quorvel {
namespace {

using test::readFile;
using test::T;
using test::writeFile;

class ProjectTest : public test::TraceTest {};

TEST_F(ProjectTest, OneLoudspeakerRoundTrip) {
    TPro p;
    p.SetName("Halle");
    p.SetOperator("Jörg");
    p.SetLocation("Köln");
    p.SetPath("/projects/halle");
    p.SetInfoLines({"first", "second"});
    const int i = p.AddLS("Top", "left side");
    ASSERT_EQ(i, 0);
    p.SetFileName(0, 0, "/a.qld");
    p.SetIRFileName(0, 8, "/ir.qld");
    p.SetSumFile(0, "/sum.qld");
    p.SetSumTraces(0, 0x5);
    p.SetSumMode(0, 2);
    // A value other than -1 is set on purpose; otherwise the check after loading could not tell a
    // dropped tree position from one never given.
    p.SetNodeIndex(0, 0, 7);
    ASSERT_TRUE(p.SaveToFile(path("p.qpn")));
    EXPECT_EQ(p.GetFlags() & kProjectHasIRFiles, kProjectHasIRFiles);

    const platform::IniFile ini(path("p.qpn"));
    // NumLS is the highest index, not the count: one loudspeaker gives 0, and a project without
    // any gives -1. The default 99 tells a missing key from a stored 0.
    EXPECT_EQ(ini.ReadInteger("Projekt", "NumLS", 99), 0);
    EXPECT_TRUE(ini.SectionExists("LS 0"));
    EXPECT_FALSE(ini.SectionExists("LS 1"));

    TPro q;
    ASSERT_TRUE(q.LoadFromFile(path("p.qpn")));
    EXPECT_EQ(q.GetName(), "Halle");
    EXPECT_EQ(q.GetOperator(), "Jörg");
    EXPECT_EQ(q.GetLocation(), "Köln");
    EXPECT_EQ(q.GetPath(), "/projects/halle");
    EXPECT_EQ(q.GetCreated(), p.GetCreated());
    EXPECT_EQ(q.GetChanged(), p.GetChanged()); // loading does not stamp it changed
    EXPECT_EQ(q.GetInfoLineCount(), 2);
    EXPECT_EQ(q.GetInfoLine(1), "second");
    ASSERT_EQ(q.GetLSCount(), 1);
    EXPECT_EQ(q.GetLSName(0), "Top");
    EXPECT_EQ(q.GetLSMemo(0), "left side");
    EXPECT_EQ(q.GetFileName(0, 0), "/a.qld");
    EXPECT_EQ(q.GetIRFileName(0, 8), "/ir.qld");
    EXPECT_EQ(q.GetSumFile(0), "/sum.qld");
    EXPECT_EQ(q.GetSumTraces(0), 0x5);
    EXPECT_EQ(q.GetSumMode(0), 2);
    EXPECT_EQ(q.GetNodeIndex(0, 0), -1); // tree positions are not stored

    // Fewer info lines later: the old keys go.
    p.SetInfoLines({"only"});
    // The second save goes over the same file, and the ini object opened before it is asked again,
    // so its answers must reflect the file's new content.
    ASSERT_TRUE(p.SaveToFile(path("p.qpn")));
    EXPECT_FALSE(ini.ValueExists("Info", "Zeile2"));
    EXPECT_EQ(ini.ReadString("Info", "Zeile1", ""), "only");
}

TEST_F(ProjectTest, ProjectWithoutLoudspeakersLoadsButReportsFalse) {
    TPro p;
    p.SetName("Empty");
    ASSERT_TRUE(p.SaveToFile(path("e.qpn")));
    EXPECT_EQ(platform::IniFile(path("e.qpn")).ReadInteger("Projekt", "NumLS", 99), -1);
    // The target starts with a loudspeaker to show that the load really replaces the list. False
    // does not mean "unchanged" here: the name is taken over and the old loudspeaker is gone,
    // unlike the rejected files in BadFilesLeaveTheProjectAsItWas.
    TPro q;
    q.AddLS("x", "");
    EXPECT_FALSE(q.LoadFromFile(path("e.qpn")));
    EXPECT_EQ(q.GetLSCount(), 0);
    EXPECT_EQ(q.GetName(), "Empty");
}

TEST_F(ProjectTest, ReadsAnOlderIniProject) {
    TPro p;
    ASSERT_TRUE(p.LoadFromFile(copyGolden("project.qpn")));
    EXPECT_EQ(p.GetName(), "Festzelt");
    EXPECT_EQ(p.GetOperator(), "Grüner");
    // The file says Settings=3, and loading adds the IR flag to it.
    EXPECT_EQ(p.GetFlags(), 3 | kProjectHasIRFiles);
    EXPECT_EQ(p.GetCreated(), 43500.25);
    EXPECT_EQ(p.GetChanged(), 43600.5);
    EXPECT_EQ(p.GetPath(), "C:\\Projekte\\Fest");
    EXPECT_EQ(p.GetInfoLine(0), "erste Zeile");
    // An index past the stored lines gives this placeholder text, not an empty string.
    EXPECT_EQ(p.GetInfoLine(2), "Infoline invalid line: 2");
    ASSERT_EQ(p.GetLSCount(), 2);
    EXPECT_EQ(p.GetFileName(0, 3), "C:\\b.qld");
    EXPECT_EQ(p.GetFileName(0, 1), "QT-0-1");
    EXPECT_EQ(p.GetIRFileName(0, 0), ""); // the file carries no IR names
    EXPECT_EQ(p.GetSumTraces(0), 9);
    EXPECT_EQ(p.GetLSName(1), "Rechts");
    EXPECT_EQ(p.GetFileName(1, 8), "QT-1-8");
    // Settings=3 is bit 1 for the trace manager plus bit 2 for QT; bit 4 for IR is not set. The QT
    // answer also needs more than one loudspeaker, and this file has two.
    EXPECT_TRUE(p.UseInTraceManager());
    EXPECT_TRUE(p.UseInQT());
    EXPECT_FALSE(p.UseInIR());
    // Floats are written with a point.
    ASSERT_TRUE(p.SaveToFile(path("again.qpn")));
    EXPECT_NE(readFile(dir / "again.qpn").find("Created=43500.25"), std::string::npos);
}

TEST_F(ProjectTest, ReadsTheLegacyRecordForm) {
    TPro p;
    // The record form brings no folder along, so the one set before loading has to survive.
    p.SetPath("/kept");
    ASSERT_TRUE(p.LoadFromFile(copyGolden("project.qpp")));
    EXPECT_EQ(p.GetName(), "Halle 3");
    EXPECT_EQ(p.GetOperator(), "Jörg");
    EXPECT_EQ(p.GetLocation(), "Köln");
    // The flags come through as stored; the IR flag that loading adds to an ini project is not
    // added here.
    EXPECT_EQ(p.GetFlags(), 6);
    EXPECT_NEAR(p.GetChanged(), 43591.297326, 1e-6);
    EXPECT_NEAR(p.GetCreated(), 43102.127836, 1e-6);
    EXPECT_EQ(p.GetPath(), "/kept");
    // Four records, one without a name; the 50 bytes after them are no record.
    ASSERT_EQ(p.GetLSCount(), 3);
    // The record without a name takes up no index, so the three loudspeakers are numbered 0 to 2
    // without a gap.
    EXPECT_EQ(p.GetLSName(0), "Top L");
    EXPECT_EQ(p.GetLSMemo(2), "Top R");
    EXPECT_EQ(p.GetFileName(1, 0), "");
}

TEST_F(ProjectTest, BadFilesLeaveTheProjectAsItWas) {
    const std::string golden = readFile(TraceTest::golden("project.qpn"));
    // If the text to replace were no longer in the golden file, find would give npos and replace
    // would throw. A changed golden file thus stops the test, and no case runs unnoticed on
    // undamaged data.
    const auto replaced = [&](const std::string& from, const std::string& to) {
        std::string text = golden;
        text.replace(text.find(from), from.size(), to);
        return text;
    };
    // The two copies below differ from the good file in a single byte each, at offset 0 and at 207
    // + 12 = 219. Everything else is intact, so a refusal can only come from that byte.
    std::string qpp = readFile(TraceTest::golden("project.qpp"));
    std::string longName = qpp;
    longName[0] = 61;
    std::string longSpeaker = qpp;
    longSpeaker[207 + 12] = 57;
    const std::pair<const char*, std::string> cases[] = {
        {"settings.qpn", replaced("Settings=3", "Settings=-1")},
        {"sum.qpn", replaced("SumTraces=9", "SumTraces=-9")},
        {"count.qpn", replaced("NumLS=1", "NumLS=2000000000")},
        {"lines.qpn", replaced("Zeilen=2", "Zeilen=99999999")},
        {"short.qpp", qpp.substr(0, 100)},
        {"name.qpp", longName},
        {"speaker.qpp", longSpeaker},
    };
    for (const auto& [name, bytes] : cases) {
        writeFile(dir / name, bytes);
        TPro p;
        p.SetName("before");
        p.AddLS("kept", "");
        // The change time is compared as well, because a load that filled the project through its
        // setters before failing would move it even if the name were put back.
        const double changed = p.GetChanged();
        EXPECT_FALSE(p.LoadFromFile(path(name))) << name;
        EXPECT_EQ(p.GetName(), "before") << name;
        EXPECT_EQ(p.GetLSCount(), 1) << name;
        EXPECT_EQ(p.GetChanged(), changed) << name;
    }
    EXPECT_NE(logText().find("Project load: " + path("settings.qpn")), std::string::npos);
    TPro p;
    EXPECT_FALSE(p.LoadFromFile(path("missing.qpn")));
    // The content is a good ini project, but the name ends in ".txt": the ending alone is enough
    // to refuse it.
    writeFile(dir / "other.txt", golden);
    EXPECT_FALSE(p.LoadFromFile(path("other.txt")));
}

TEST_F(ProjectTest, FlagsAndChangeTimes) {
    TPro p;
    p.AddLS("one", "");
    // The wish is stored at once but has no effect until there is a second loudspeaker; after the
    // next AddLS the answer turns true without another call of the setter.
    p.SetUseInQT(true);
    EXPECT_FALSE(p.UseInQT()); // a single loudspeaker
    p.AddLS("two", "");
    EXPECT_TRUE(p.UseInQT());
    TPro loaded;
    ASSERT_TRUE(loaded.LoadFromFile(copyGolden("project.qpn")));
    // Setting a name to the value it already has must not move the change time, so both names here
    // equal the loaded ones. "Links neu" below is a real change and does.
    loaded.SetName("Festzelt");
    loaded.SetLSName(0, "Links");
    loaded.SetFileName(0, 0, "/new.qld"); // file names do not count as changes
    EXPECT_EQ(loaded.GetChanged(), 43600.5);
    loaded.SetLSName(0, "Links neu");
    EXPECT_GT(loaded.GetChanged(), 43600.5);

    struct Case {
        std::int32_t flags;
        void (TPro::*set)(bool);
        bool on;
        std::int32_t want;
    };
    // Traced for the first row: loading turns 0x1007 into 0x1107, clearing the QT bit 2 gives
    // 0x1105, and dropping bits 12 and up leaves 0x105. The last row sets a bit: 0x100 plus the IR
    // bit 4 is 0x104.
    const Case cases[] = {
        // Loading adds 0x100; clearing a use bit also clears bits 12 and up.
        {0x1007, &TPro::SetUseInQT, false, 0x105},
        {0x1007, &TPro::SetUseInTraceManager, false, 0x106},
        {0x1007, &TPro::SetUseInIR, false, 0x103},
        {0x100, &TPro::SetUseInIR, true, 0x104},
    };
    for (const Case& c : cases) {
        TPro q;
        writeFile(dir / "f.qpn", "[Projekt]\nSettings=" + std::to_string(c.flags) + "\n");
        // The result is not checked, because the file lists no loudspeakers; what matters is that
        // its settings are taken over all the same.
        q.LoadFromFile(path("f.qpn"));
        (q.*c.set)(c.on);
        EXPECT_EQ(q.GetFlags(), c.want) << c.want;
    }
}

TEST_F(ProjectTest, LoudspeakerOperations) {
    TPro p;
    p.SetPath("/p");
    p.SetInfoLines({"x"});
    const double created = p.GetCreated();
    p.AddLS("a", "");
    p.AddLS("b", "");
    p.SetSumTraces(0, 0x0F);
    p.SetFileName(0, 3, "/3.qld");
    // Bit n of the sum mask stands for file n. Removing file 3 clears 0x08, so 0x0F becomes 0x07
    // and the sum no longer refers to a curve that is gone.
    p.RemoveFile(0, 3);
    EXPECT_EQ(p.GetSumTraces(0), 0x07);
    EXPECT_EQ(p.GetFileName(0, 3), "");
    p.SetIRFileName(0, 2, "/ir");
    p.RemoveIRFile(0, 2);
    EXPECT_EQ(p.GetIRFileName(0, 2), "");

    p.SetNodeIndex(1, 4, 12);
    p.SetFileName(1, 4, "/f");
    p.SetUseInQT(true);
    // Clearing empties the slot but keeps it: the loudspeaker count and the name "b" stay. It also
    // takes back the QT flag, which leaves only the IR flag.
    p.ClearLS(1);
    EXPECT_EQ(p.GetNodeIndex(1, 4), -1);
    EXPECT_EQ(p.GetFileName(1, 4), "");
    EXPECT_EQ(p.GetFlags(), kProjectHasIRFiles);

    // Bad indices: setters do nothing, getters give neutral values.
    p.SetLSName(5, "x");
    // A loudspeaker has nine file places, 0 to 8, so 9 is the first index out of range.
    p.SetFileName(0, 9, "x");
    EXPECT_EQ(p.GetLSName(-1), "");
    // A bad loudspeaker gives -1 here, so it cannot be mistaken for a valid one, which gives 9.
    EXPECT_EQ(p.GetFileCount(2), -1);
    EXPECT_EQ(p.GetFileCount(1), 9);
    EXPECT_EQ(p.GetFileName(0, 9), "");
    EXPECT_EQ(p.GetSumTraces(7), 0);
    EXPECT_EQ(p.GetNodeIndex(0, -1), -1);

    // Unlike ClearLS this removes the entry, and the ones behind it move down: "b" goes from index
    // 1 to 0, so indices held from before are no longer valid.
    p.DeleteLS(0);
    ASSERT_EQ(p.GetLSCount(), 1);
    EXPECT_EQ(p.GetLSName(0), "b");
    // Clear drops the loudspeakers and puts a default name in place, but keeps the folder, the
    // creation time and the info lines.
    p.Clear();
    EXPECT_EQ(p.GetName(), T(117));
    EXPECT_EQ(p.GetLSCount(), 0);
    EXPECT_EQ(p.GetPath(), "/p");
    EXPECT_EQ(p.GetCreated(), created);
    EXPECT_EQ(p.GetInfoLineCount(), 1);
}

TEST_F(ProjectTest, AssignCopiesAllButTreePositions) {
    TPro p;
    p.SetName("n");
    p.AddLS("a", "m");
    p.SetFileName(0, 1, "/1");
    p.SetNodeIndex(0, 1, 5);
    TPro q;
    q.Assign(&p);
    EXPECT_EQ(q.GetName(), "n");
    EXPECT_EQ(q.GetLSMemo(0), "m");
    EXPECT_EQ(q.GetFileName(0, 1), "/1");
    EXPECT_EQ(q.GetNodeIndex(0, 1), -1);
    // A null source is ignored and does not empty the target.
    q.Assign(nullptr);
    EXPECT_EQ(q.GetName(), "n");

    // The file picker works on a copy.
    GetTraceUi().SelectProjectFile = [](const TPro& copy, bool ir) {
        return copy.GetFileName(0, 1) + (ir ? " ir" : "");
    };
    EXPECT_EQ(p.SelectFile(true), "/1 ir");
}

TEST_F(ProjectTest, TracesOfTheProject) {
    TPro p;
    p.SetPath(dir.path().string());
    p.AddLS("a", "");
    // The number of the trace picks both the place and the file name: trace 3 of loudspeaker 0 is
    // stored at place 3 as "LS0POS3.QLD".
    TMemTrace trace(3);
    const TTracePoint points[] = {{100, 1, 0}, {30000, 1, 0}};
    TMessInfo h;
    h.DataType = kDataSmoothed;
    h.SampleRate = 48000;
    trace.SetCurve(h, std::span<const TTracePoint>(points));
    trace.SetName("Main");
    EXPECT_TRUE(SaveMemTraceToProject(0, trace, p));
    EXPECT_EQ(p.GetFileName(0, 3), path("LS0POS3.QLD"));
    EXPECT_EQ(p.GetTraceCaption(0, 3), "Main");
    // A place without a file gives dashes as its caption.
    EXPECT_EQ(p.GetTraceCaption(0, 4), "---");
    p.RenameTrace(0, 3, "Renamed");
    EXPECT_EQ(p.GetTraceCaption(0, 3), "Renamed");
    EXPECT_FALSE(SaveMemTraceToProject(1, trace, p)); // no such loudspeaker
    EXPECT_EQ(p.GetFileName(1, 3), "");
    // A project folder that cannot take the file: the loudspeaker does not name it.
    p.AddLS("b", "");
    // Saving does not create missing folders, so the write fails. The name may be entered only
    // after the file is written, or the project would point at nothing.
    p.SetPath(path("no/such/folder"));
    EXPECT_FALSE(SaveMemTraceToProject(1, trace, p));
    EXPECT_EQ(p.GetFileName(1, 3), "");
}

// "Pfad" empty, as after saving without choosing a folder: the curves go beside the project file;
// without a file either they are refused with a message and nothing lands in the root folder.
TEST_F(ProjectTest, CurvesOfAProjectWithoutAFolderGoBesideItsFile) {
    TMemTrace trace(3);
    const TTracePoint points[] = {{100, 1, 0}, {30000, 1, 0}};
    TMessInfo h;
    h.DataType = kDataSmoothed;
    h.SampleRate = 48000;
    trace.SetCurve(h, std::span<const TTracePoint>(points));
    const std::filesystem::path inRoot = "/LS0POS3.QLD";
    // A file of that name may already lie in the root folder of the machine, so the test compares
    // before and after and does not demand that there is none.
    const bool rootHadOne = std::filesystem::exists(inRoot);

    TPro p;
    p.AddLS("a", "");
    EXPECT_FALSE(SaveMemTraceToProject(0, trace, p));
    EXPECT_EQ(p.GetFileName(0, 3), "");
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].caption, T(657));
    EXPECT_EQ(messages[0].text, LanguageText(1510));
    EXPECT_EQ(messages[0].icon, MessageIcon::Warning);
    EXPECT_EQ(std::filesystem::exists(inRoot), rootHadOne);

    // Saving tells the project where its own file lies, and from then on the same call that was
    // refused above succeeds.
    ASSERT_TRUE(p.SaveToFile(path("job.QPN")));
    EXPECT_TRUE(SaveMemTraceToProject(0, trace, p));
    EXPECT_EQ(p.GetFileName(0, 3), path("LS0POS3.QLD"));
    EXPECT_TRUE(std::filesystem::exists(path("LS0POS3.QLD")));
    // The file keeps the folder unchosen, so the project can move with its curves.
    EXPECT_EQ(platform::IniFile(path("job.QPN")).ReadString("Projekt", "Pfad", "?"), "");
    // Read again, and copied as the project page copies it, it still knows its place; a chosen
    // folder comes first.
    TPro again;
    ASSERT_TRUE(again.LoadFromFile(path("job.QPN")));
    TPro copy;
    copy.Assign(&again);
    TMemTrace next(4);
    next.SetCurve(h, std::span<const TTracePoint>(points));
    EXPECT_TRUE(SaveMemTraceToProject(0, next, copy));
    EXPECT_EQ(copy.GetFileName(0, 4), path("LS0POS4.QLD"));
    std::filesystem::create_directories(path("elsewhere"));
    copy.SetPath(path("elsewhere"));
    EXPECT_TRUE(SaveMemTraceToProject(0, next, copy));
    EXPECT_EQ(copy.GetFileName(0, 4), path("elsewhere/LS0POS4.QLD"));
    // Still only the message from the first refusal: the later saves showed none.
    EXPECT_EQ(messages.size(), 1u);
}

TEST_F(ProjectTest, SaveFailureIsShown) {
    TPro p;
    // This refusal is silent, while the failed write after it is reported; the count of exactly
    // one message checks both.
    EXPECT_FALSE(p.SaveToFile("a.qp")); // too short a path: nothing
    EXPECT_FALSE(p.SaveToFile(path("no/such/folder/p.qpn")));
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].icon, MessageIcon::Warning);
    EXPECT_NE(messages[0].text.find("\r" + path("no/such/folder/p.qpn")), std::string::npos);
}

} // namespace
} // namespace quorvel
