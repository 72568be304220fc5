// The MLS window's quick impulse traces: their files (names, folders, the project's files per
// location), the round trip through the files, clearing, and the two faults a save and a delete
// can meet: a save that fails keeps the previous file, a file that stays is reported.

#include "file_faults.h"
#include "mls/quick_traces.h"
#include "support/temp_dir.h"
#include "traces/project.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>

namespace quorvel::test {
namespace {

namespace fs = std::filesystem;

// A decaying response with its peak at `peak` and the given height.
std::vector<double> response(int n, int peak, double height) {
    // Everything before the peak stays exactly zero. At i = peak both exp(0) and cos(0) are 1, so
    // that sample equals `height`, and the envelope makes each later one smaller in magnitude. A
    // negative height gives a negative peak at the same index.
    std::vector<double> x(static_cast<std::size_t>(n), 0.0);
    for (int i = peak; i < n; ++i)
        x[static_cast<std::size_t>(i)] =
            height * std::exp(-(i - peak) / 300.0) * std::cos(0.3 * (i - peak));
    return x;
}

TMessInfo header(int n) {
    TMessInfo h = EmptyMessInfo();
    // Count has to match the length of the samples passed with this header, so the tests give both
    // the same n.
    h.Count = n;
    h.SampleRate = 48000;
    h.DataType = kDataTimeSignal;
    return h;
}

TEST(QuickImpulseFiles, NamesAndFolders) {
    EXPECT_EQ(QuickImpulseFile("/data/TraceLatch", 3), "/data/TraceLatch/TimeMem3.QLD");
    EXPECT_EQ(QuickImpulseFile("/data/TraceLatch/", 8), "/data/TraceLatch/TimeMem8.QLD");
    EXPECT_EQ(QuickImpulseFile("", 1), "");
    // The location comes first and the slot second: location 2, slot 5 becomes LS2POS5.
    EXPECT_EQ(ProjectImpulseFile("/jobs/hall", 2, 5), "/jobs/hall/IR-LS2POS5.QLD");
    EXPECT_EQ(ProjectImpulseFile("", 2, 5), "");
    struct Case {
        const char* dataDir;
        bool update;
        const char* traces;
        const char* expected;
    };
    // Without a data folder there is no folder at all, never one in the root.
    for (const Case& c : {Case{"/data", false, "/elsewhere", "/data/TraceLatch"},
                          Case{"/data", true, "/elsewhere", "/elsewhere"},
                          Case{"/data", true, "", "/data/TraceLatch"}, Case{"", false, "", ""},
                          Case{"", true, "/elsewhere", "/elsewhere"}})
        EXPECT_EQ(QuickImpulseFolder(c.dataDir, c.update, c.traces), c.expected) << c.traces;
}

TEST(QuickImpulseFiles, CaptionsBecomeNamesThatStayInTheirFolder) {
    struct Case {
        std::string caption;
        std::string expected;
    };
    // Replacement comes before trimming: "../../etc/passwd" first turns into ".._.._etc_passwd",
    // then loses its leading dots and ends as "_.._etc_passwd". A caption with nothing left after
    // trimming falls back to "Trace". Device names get an underscore even with an extension, but
    // only when the whole stem matches, so "Console" passes unchanged.
    const Case cases[] = {
        {"Hall 3 m", "Hall 3 m"},
        {"a/b\\c", "a_b_c"},
        {"../../etc/passwd", "_.._etc_passwd"},
        {"Mic:1 *?\"<>|", "Mic_1 ______"},
        {"tab\there\n", "tab_here_"},
        {"  . ", "Trace"},
        {"", "Trace"},
        {"...hidden", "hidden"},
        {"end. . ", "end"},
        {"CON", "_CON"},
        {"com3.txt", "_com3.txt"},
        {"nul.qld", "_nul.qld"},
        {"Console", "Console"},
        {std::string(200, 'x'), std::string(64, 'x')},
    };
    for (const Case& c : cases) {
        const std::string name = SanitizedFileName(c.caption);
        EXPECT_EQ(name, c.expected) << c.caption;
        // filename() returns the last path component, so it equals the whole name only if no
        // separator survived the replacement.
        EXPECT_EQ(fs::path(name).filename().string(), name) << c.caption;
    }
    // The name proposed for "save as" lies in the folder given, whatever the caption.
    TQuickImpulseTraces traces;
    const int n = 2048;
    ASSERT_TRUE(traces.Assign(1, response(n, 300, 0.8), header(n), "../up/../../x:y", kIRLinear));
    const fs::path proposed = traces.SaveAsName(1, "/jobs/hall");
    EXPECT_EQ(proposed.parent_path(), fs::path("/jobs/hall"));
    // The caption becomes ".._up_.._.._x_y" once slashes and the colon are replaced, and trimming
    // takes the two leading dots. The dots left inside are harmless because no separator stands
    // beside them.
    EXPECT_EQ(proposed.filename(), "_up_.._.._x_y.QLD");
}

TEST(QuickImpulseTraces, SlotsGoToTheirFilesAndComeBack) {
    TempDir dir;
    const std::string folder = (dir / "TraceLatch").string();
    const int n = 4096;
    const std::vector<double> first = response(n, 210, 0.5);
    const std::vector<double> second = response(n, 400, -0.25);
    {
        // This object lives only in the inner block, so whatever the second one shows later must
        // have come from the files.
        TQuickImpulseTraces traces(folder);
        EXPECT_FALSE(traces.Filled(3));
        EXPECT_EQ(traces.Caption(3), "");
        EXPECT_FALSE(traces.SetShown(3, true)); // an empty slot is never shown
        EXPECT_FALSE(traces.SetShowMode(3, kIREtc));
        ASSERT_TRUE(traces.Assign(3, first, header(n), "Front left", kIREtc));
        ASSERT_TRUE(traces.Assign(6, second, header(n), "Rear", kIRDecay));
        // Assign alone makes the slot visible, with no call to SetShown.
        EXPECT_TRUE(traces.Shown(3));
        EXPECT_EQ(traces.ShowMode(3), kIREtc);
        EXPECT_FALSE(traces.SetShowMode(6, 3)); // not a display mode
        // Changing the mode after Assign lets the reload below tell whether the current mode is
        // written or just the one given to Assign.
        EXPECT_TRUE(traces.SetShowMode(6, kIRLog));
        // An all-zero response is no response.
        EXPECT_FALSE(traces.Assign(4, std::vector<double>(n, 0.0), header(n), "zero", kIRLinear));
        EXPECT_FALSE(traces.Filled(4));
        // The list names what could not be saved, so empty means success. No Save was called
        // before, which makes this the call that writes slots 3 and 6.
        EXPECT_TRUE(traces.SaveOnLeave().empty());
    }
    EXPECT_TRUE(fs::exists(fs::path(folder) / "TimeMem3.QLD"));
    EXPECT_TRUE(fs::exists(fs::path(folder) / "TimeMem6.QLD"));
    EXPECT_FALSE(fs::exists(fs::path(folder) / "TimeMem4.QLD"));

    TQuickImpulseTraces again(folder);
    EXPECT_EQ(again.Load(), 2);
    ASSERT_TRUE(again.Filled(3));
    ASSERT_TRUE(again.Filled(6));
    // Exact comparison is intended: the samples are stored as doubles, so the round trip must not
    // change a single bit.
    EXPECT_EQ(again.Slot(3).Samples(), first);
    EXPECT_EQ(again.Slot(6).Samples(), second);
    EXPECT_EQ(again.Caption(3), "Front left");
    EXPECT_EQ(again.Caption(6), "Rear");
    EXPECT_EQ(again.ShowMode(3), kIREtc);
    EXPECT_EQ(again.ShowMode(6), kIRLog);
    EXPECT_EQ(again.Slot(3).PeakIndex(), 210);
    EXPECT_FALSE(again.Shown(3)); // loaded slots wait to be shown
    for (int slot : {1, 2, 4, 5, 7, 8})
        EXPECT_FALSE(again.Filled(slot)) << slot;

    // Loading again leaves filled slots alone.
    ASSERT_TRUE(again.Assign(3, second, header(n), "kept", kIRLinear));
    // The files of slots 3 and 6 are still there, but both slots are filled, so nothing is read.
    // Otherwise the unsaved "kept" trace would be overwritten by the older file.
    EXPECT_EQ(again.Load(), 0);
    EXPECT_EQ(again.Caption(3), "kept");
}

TEST(QuickImpulseTraces, LoadingAFileSavesItUnderTheSlotsName) {
    TempDir dir;
    const int n = 2048;
    TQuickImpulseTraces source((dir / "a").string());
    ASSERT_TRUE(source.Assign(1, response(n, 250, 0.9), header(n), "Stage", kIRLinear));
    const std::string file = (dir / "stage.qld").string();
    ASSERT_TRUE(source.SaveAs(1, file));

    TQuickImpulseTraces traces((dir / "b").string());
    EXPECT_FALSE(traces.LoadFromFile(5, (dir / "missing.QLD").string()));
    EXPECT_FALSE(traces.Filled(5));
    ASSERT_TRUE(traces.LoadFromFile(5, file));
    // A file loaded by name is shown at once, unlike the slots that Load fills from the folder.
    EXPECT_TRUE(traces.Shown(5));
    EXPECT_EQ(traces.Caption(5), "Stage");
    // Reading the slot's file through a separate TIRDisplay proves it is already on disk, although
    // neither Save nor SaveOnLeave was called.
    TIRDisplay copy;
    ASSERT_TRUE(copy.LoadFile((dir / "b" / "TimeMem5.QLD").string()));
    EXPECT_EQ(copy.Samples(), source.Slot(1).Samples());
}

TEST(QuickImpulseTraces, ClearingDeletesTheFiles) {
    TempDir dir;
    const std::string folder = (dir / "TraceLatch").string();
    const int n = 2048;
    TQuickImpulseTraces traces(folder);
    for (int slot = 1; slot <= kQuickImpulseSlots; ++slot) {
        ASSERT_TRUE(traces.Assign(slot, response(n, 100 + slot, 0.5), header(n),
                                  "T" + std::to_string(slot), kIRLinear));
        // Without a project Assign leaves the disk alone, so each slot needs a Save to have a file
        // that can be deleted.
        ASSERT_TRUE(traces.Save(slot));
    }
    EXPECT_TRUE(traces.Clear(2));
    EXPECT_FALSE(traces.Filled(2));
    EXPECT_FALSE(fs::exists(fs::path(folder) / "TimeMem2.QLD"));
    EXPECT_TRUE(traces.ClearTimeMem(7));
    EXPECT_FALSE(fs::exists(fs::path(folder) / "TimeMem7.QLD"));
    EXPECT_TRUE(traces.Clear(2)); // nothing left to delete is no failure
    {
        UndeletableFile stays(fs::path(folder) / "TimeMem5.QLD");
        if (!stays.active()) GTEST_SKIP() << "no way to make a file undeletable here";
        // Slots 2 and 7 are already cleared, so six files remain; five can go and the one held by
        // `stays` is reported by its path.
        const std::vector<std::string> left = traces.ClearAll();
        ASSERT_EQ(left.size(), 1u);
        EXPECT_EQ(left[0], QuickImpulseFile(folder, 5));
        // Slot 5 empties too: a file that cannot be deleted does not keep its trace in memory.
        for (int slot = 1; slot <= kQuickImpulseSlots; ++slot)
            EXPECT_FALSE(traces.Filled(slot)) << slot;
    }
    EXPECT_EQ(fs::directory_iterator(folder)->path().filename(), "TimeMem5.QLD");
}

TEST(QuickImpulseTraces, AFailedSaveKeepsThePreviousFile) {
    TempDir dir;
    const std::string folder = (dir / "TraceLatch").string();
    const int small = 1024;
    const int large = 65536;
    TQuickImpulseTraces traces(folder);
    ASSERT_TRUE(traces.Assign(4, response(small, 100, 0.5), header(small), "before", kIRLinear));
    ASSERT_TRUE(traces.Save(4));
    const std::string file = QuickImpulseFile(folder, 4);
    const std::string before = readFile(file);
    // 1024 samples of 8 bytes are 8192 bytes after the header. This content is the reference for
    // the comparison after the failed save.
    ASSERT_EQ(before.size(), kMessInfoSize + small * sizeof(double));

    ASSERT_TRUE(traces.Assign(4, response(large, 300, 0.7), header(large), "after", kIRLinear));
    {
        // The limit leaves room for the old file plus 4096 bytes. The new one needs 65536 * 8 =
        // 524288 bytes of samples, so writing starts but cannot finish.
        FileSizeLimit limit(before.size() + 4096);
        if (!limit.active()) GTEST_SKIP() << "no file size limit here";
        EXPECT_FALSE(traces.Save(4));
        EXPECT_FALSE(traces.SaveOnLeave().empty());
    }
    // Comparing inside EXPECT_TRUE keeps the binary contents out of the failure message.
    EXPECT_TRUE(readFile(file) == before) << "the previous file was changed";
    // No half-written temporary file is left beside it.
    int files = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(folder))
        ++files;
    EXPECT_EQ(files, 1);
    // Without the limit the new trace replaces it.
    ASSERT_TRUE(traces.Save(4));
    // The failed attempts left the slot's samples intact, so the same trace can be saved without
    // assigning it again.
    EXPECT_EQ(readFile(file).size(), kMessInfoSize + large * sizeof(double));
}

TEST(QuickImpulseTraces, AProjectKeepsTheFilesPerLocation) {
    TempDir dir;
    const std::string projectFolder = (dir / "job").string();
    fs::create_directories(projectFolder);
    TPro project;
    project.SetPath(projectFolder);
    // Locations are numbered from 0 in the order they are added: "Stage" is 0 and "Balcony" is 1.
    project.AddLS("Stage", "");
    project.AddLS("Balcony", "");
    project.SetUseInIR(true);
    ASSERT_TRUE(project.UseInIR());

    const std::string latch = (dir / "TraceLatch").string();
    const int n = 2048;
    TQuickImpulseTraces traces(latch);
    traces.SetProject(&project, 1);
    ASSERT_TRUE(traces.ProjectKeepsImpulses());
    ASSERT_TRUE(traces.Assign(3, response(n, 150, 0.5), header(n), "Balcony 3", kIRLinear));
    const std::string file = ProjectImpulseFile(projectFolder, 1, 3);
    // The project counts impulse positions from 0 while slots count from 1, so slot 3 is index 2.
    // The location index is the same in both calls.
    EXPECT_EQ(project.GetIRFileName(1, 2), file);
    EXPECT_TRUE(fs::exists(file)); // written when assigned
    EXPECT_TRUE(traces.SaveOnLeave().empty());
    EXPECT_FALSE(fs::exists(latch)); // no quick-trace files beside the project's

    // Another location has none: every slot empties; coming back loads the file.
    traces.SetProject(&project, 0);
    EXPECT_EQ(traces.Load(), 0);
    EXPECT_FALSE(traces.Filled(3));
    traces.SetProject(&project, 1);
    // Load skips filled slots, so a count of 1 also shows that slot 3 did not hold on to its trace
    // across the switch.
    EXPECT_EQ(traces.Load(), 1);
    EXPECT_EQ(traces.Caption(3), "Balcony 3");

    // Clearing goes through the project.
    EXPECT_TRUE(traces.Clear(3));
    // Both the project's entry and the file must go; an entry left behind would point to a file
    // that no longer exists.
    EXPECT_EQ(project.GetIRFileName(1, 2), "");
    EXPECT_FALSE(fs::exists(file));

    // A project that does not keep impulse files leaves the quick-trace files in use.
    project.SetUseInIR(false);
    EXPECT_FALSE(traces.ProjectKeepsImpulses());
    // The project is still attached here; turning its setting off is enough to send slot 3 back to
    // the quick-trace path.
    EXPECT_EQ(traces.SlotFile(3), QuickImpulseFile(latch, 3));
}

// A project saved without choosing a folder keeps its impulses beside its file.
TEST(QuickImpulseTraces, AProjectWithoutAFolderKeepsThemBesideItsFile) {
    TempDir dir;
    TPro project;
    project.AddLS("Stage", "");
    project.AddLS("Balcony", "");
    project.SetUseInIR(true);
    // SetPath is not called in this test, so saving is what gives the project a place on disk. It
    // has to come before Assign, which writes the impulse file immediately.
    ASSERT_TRUE(project.SaveToFile((dir / "job.QPN").string()));
    TQuickImpulseTraces traces((dir / "TraceLatch").string());
    traces.SetProject(&project, 1);
    const int n = 2048;
    ASSERT_TRUE(traces.Assign(3, response(n, 150, 0.5), header(n), "Balcony 3", kIRLinear));
    // The expected folder is the one holding job.QPN, not the TraceLatch folder given to the
    // traces.
    const std::string file = ProjectImpulseFile(dir.path().string(), 1, 3);
    EXPECT_EQ(project.GetIRFileName(1, 2), file);
    EXPECT_TRUE(fs::exists(file));
}

} // namespace
} // namespace quorvel::test
