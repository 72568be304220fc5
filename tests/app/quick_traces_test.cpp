// The quick-trace sets: file names by set type, storing the main trace (with the question for a
// taken trace and the EQ curve applied to the copy only), the written file read back by an
// independent reader, clearing (files included) and the sum kept in the project.
#include "app/quick_traces.h"
#include "core/mess_info.h"
#include "platform/date_time.h"
#include "support/oracle.h"
#include "support/temp_dir.h"
#include "traces/mem_trace.h"
#include "traces/project.h"
#include "traces/quick_trace_selection.h"
#include "traces/quick_trace_set.h"
#include "traces/trace_grid.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

namespace quorvel {
namespace {

namespace fs = std::filesystem;

void fillFlat(TMemTrace& trace, double magnitude) {
    TMessInfo header;
    header.DataType = kDataSmoothed;
    header.SampleRate = 48000;
    header.RefLevel = 1.0;
    header.ZeroRef = 1.0;
    auto grid = TraceGrid310(48000);
    for (auto& p : grid)
        p.mag = magnitude;
    trace.SetCurve(header, std::span<const TTracePoint>(grid));
    trace.SetName("Live");
}

class QuickTracesTest : public ::testing::Test {
protected:
    QuickTracesTest() {
        CurrentSpeaker() = -1;
        ProjectChanged() = 0;
        sets.Load(data.path().string());
    }
    ~QuickTracesTest() override { CurrentSpeaker() = -1; }
    std::string folder() const { return (data.path() / "traces").string(); }

    test::TempDir data;
    TQuickTraceSets sets;
    int asked = 0;
    QuickTraceQuestions yes{[this](int) { return ++asked, true; },
                            [this](int) { return ++asked, MessageAnswer::Yes; }};
    QuickTraceQuestions no{[this](int) { return ++asked, false; },
                           [this](int) { return ++asked, MessageAnswer::Cancel; }};
};

TEST_F(QuickTracesTest, FileNamesFollowTheSetType) {
    const std::pair<int, const char*> cases[] = {{0, "TransMem4.QLD"},
                                                 {1, "FFTMem4.QLD"},
                                                 {2, "TimeMemMAT4.QLD"},
                                                 {3, "IMPMem4.QLD"},
                                                 {4, "FFTIRMem4.QLD"}};
    for (const auto& [type, name] : cases) {
        const fs::path file = QuickTraceFile("/data", type, 4);
        EXPECT_EQ(file, fs::path("/data") / "TraceLatch" / name);
        // Without a data folder there is no file, never one in the working directory.
        EXPECT_EQ(QuickTraceFile("", type, 4), "");
    }
    // Main traces and in-sum flags: the transfer and spectrum sets and the impulse window's.
    for (int type = 0; type < kQuickTraceSets; ++type) {
        const bool withMain = type == 0 || type == 1 || type == 4;
        EXPECT_EQ(sets.Main(type) != nullptr, withMain) << type;
        EXPECT_EQ(sets.SumFlags(type) != nullptr, withMain) << type;
        EXPECT_NE(sets.Extra(type), nullptr);
    }
    EXPECT_EQ(sets.Extra(1), sets.Extra(4)) << "the spectrum sets share their extra trace";
    EXPECT_NE(sets.Extra(0), sets.Extra(1));
}

TEST_F(QuickTracesTest, SelectingPointsTheGlobalsAtTheSetOnce) {
    EXPECT_TRUE(sets.Select(2));
    EXPECT_FALSE(sets.Select(2)) << "the selected set again changes nothing";
    EXPECT_EQ(CurrentQuickTraces()[0], sets.Slot(2, 1).get());
    EXPECT_EQ(CurrentMainTrace(), nullptr);
    EXPECT_EQ(CurrentSumFlags(), nullptr);
    EXPECT_TRUE(sets.Select(0));
    EXPECT_EQ(CurrentMainTrace(), sets.Main(0));
    EXPECT_EQ(CurrentSumFlags(), sets.SumFlags(0));
    EXPECT_EQ(CurrentExtraTrace(), sets.Extra(0));
}

TEST_F(QuickTracesTest, StoringCopiesTheMainTraceAndAsksBeforeReplacing) {
    sets.Select(1);
    EXPECT_FALSE(sets.Assign(3, nullptr, folder(), yes)) << "an empty main trace stores nothing";
    fillFlat(*sets.Main(1), 0.5);
    fs::create_directories(folder());
    ASSERT_TRUE(sets.Assign(3, nullptr, folder(), yes));
    EXPECT_EQ(asked, 0) << "a free trace asks nothing";
    TMemTrace& stored = *sets.Slot(1, 3);
    EXPECT_EQ(stored.GetData(false)[10].mag, 0.5);
    const std::string file = stored.GetInfo().FilePath.Get();
    ASSERT_TRUE(fs::exists(file)) << file;
    EXPECT_EQ(fs::path(file).parent_path(), fs::path(folder()));

    // The file as an independent reader sees it.
    const fs::path out = data.path() / "read.txt";
    ASSERT_TRUE(test::runOracle("qld_reader.py", {file, out.string()}, data.path() / "log.txt"));
    const std::vector<std::string> lines = test::readLines(out);
    ASSERT_EQ(lines.size(), 311u);
    EXPECT_EQ(lines[0], "Live\t2\t310\t48000");
    std::istringstream point(lines[11]);
    double f = 0, m = 0, p = 0;
    point >> f >> m >> p;
    EXPECT_EQ(f, stored.GetData(false)[10].freq);
    EXPECT_EQ(m, 0.5);

    // Taken: the question decides.
    fillFlat(*sets.Main(1), 0.25);
    EXPECT_FALSE(sets.Assign(3, nullptr, folder(), no));
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(sets.Slot(1, 3)->GetData(false)[10].mag, 0.5);
    EXPECT_TRUE(sets.Assign(3, nullptr, folder(), yes));
    EXPECT_EQ(sets.Slot(1, 3)->GetData(false)[10].mag, 0.25);

    // Impulse and impedance sets have no main trace: storing does nothing.
    sets.Select(3);
    EXPECT_FALSE(sets.Assign(1, nullptr, folder(), yes));
}

TEST_F(QuickTracesTest, TheEqCurveGoesIntoTheCopyOnlyAndOnce) {
    sets.Select(1);
    fs::create_directories(folder());
    fillFlat(*sets.Main(1), 0.5);
    TMemTrace eq(20);
    fillFlat(eq, 2.0);
    ASSERT_TRUE(sets.Assign(1, &eq, folder(), yes));
    ASSERT_TRUE(sets.Assign(2, nullptr, folder(), yes));
    const double plain = sets.Slot(1, 2)->GetData(false)[100].mag;
    const double corrected = sets.Slot(1, 1)->GetData(false)[100].mag;
    EXPECT_EQ(plain, 0.5) << "the main trace is unchanged by the EQ";
    EXPECT_NE(corrected, plain);
    // Storing with EQ again from the unchanged main trace gives the same copy: applied once.
    ASSERT_TRUE(sets.Assign(1, &eq, folder(), yes));
    EXPECT_EQ(sets.Slot(1, 1)->GetData(false)[100].mag, corrected);
    EXPECT_EQ(sets.Main(1)->GetData(false)[100].mag, 0.5);
    EXPECT_EQ(sets.Main(1)->GetData(true)[100].mag, 0.5) << "nor does it show the EQ";
}

// A curve stored without a name comes back after a restart under the name it was shown with and
// shown as it was; stored again, it gets a new file of its own in the trace folder.
TEST_F(QuickTracesTest, AStoredTraceComesBackUnderItsNameAndShownAfterARestart) {
    sets.Select(1);
    fs::create_directories(folder());
    fillFlat(*sets.Main(1), 0.5);
    sets.Main(1)->SetName("");
    ASSERT_TRUE(sets.Assign(3, nullptr, folder(), yes));
    TMemTrace& stored = *sets.Slot(1, 3);
    stored.Show();
    const std::string name = stored.GetDisplayName(false);
    const std::string first = stored.GetInfo().FilePath.Get();
    EXPECT_EQ(fs::path(first).parent_path(), fs::path(folder()));
    sets.SaveAndFree(data.path().string(), {});

    TQuickTraceSets again;
    ASSERT_EQ(again.Load(data.path().string()), 1);
    again.Select(1);
    TMemTrace& back = *again.Slot(1, 3);
    EXPECT_EQ(back.GetDisplayName(false), name);
    EXPECT_EQ(back.GetState(), 1) << "shown, as when the program closed";
    fillFlat(*again.Main(1), 0.25);
    ASSERT_TRUE(again.Assign(3, nullptr, folder(), yes));
    const std::string second = back.GetInfo().FilePath.Get();
    EXPECT_EQ(fs::path(second).parent_path(), fs::path(folder()));
    EXPECT_NE(second, first);
    EXPECT_TRUE(fs::exists(second));
}

// The windows' memory traces, reached through the set a window shows, are written at the exit
// and back after a restart, shown or hidden as they were; an emptied one leaves no file behind.
TEST_F(QuickTracesTest, TheMemoryTracesOutliveTheProgram) {
    const struct {
        int type;
        double magnitude;
        bool shown;
    } rows[] = {{0, 0.5, true}, {1, 0.25, false}, {3, 0.125, true}};
    for (const auto& r : rows) {
        TMemTrace* memory = SelectQuickTraceSet(r.type).memory;
        ASSERT_NE(memory, nullptr) << r.type;
        fillFlat(*memory, r.magnitude);
        r.shown ? memory->Show() : memory->Hide();
    }
    sets.SaveAndFree(data.path().string(), {});

    TQuickTraceSets again;
    EXPECT_EQ(again.Load(data.path().string()), 3);
    for (const auto& r : rows) {
        SCOPED_TRACE(r.type);
        const TMemTrace* back = SelectQuickTraceSet(r.type).memory;
        ASSERT_NE(back, nullptr);
        EXPECT_EQ(back->GetState(), r.shown ? 1 : 2);
        ASSERT_FALSE(back->GetData(false).empty());
        EXPECT_DOUBLE_EQ(back->GetData(false)[100].mag, r.magnitude);
    }
    // The impulse window's spectra share the memory trace of the spectra.
    EXPECT_EQ(SelectQuickTraceSet(4).memory, SelectQuickTraceSet(1).memory);

    SelectQuickTraceSet(0).memory->Clear();
    again.SaveAndFree(data.path().string(), {});
    TQuickTraceSets third;
    EXPECT_EQ(third.Load(data.path().string()), 2);
    EXPECT_EQ(SelectQuickTraceSet(0).memory->GetState(), 0);
}

// A quick trace's date and time are those of its measurement, through its own save, the save at
// every exit, a restart and a new name, never the time of a later writing.
TEST_F(QuickTracesTest, AStoredTraceKeepsTheTimeOfItsMeasurementThroughEverySave) {
    sets.Select(1);
    fs::create_directories(folder());
    fillFlat(*sets.Main(1), 0.5);
    const platform::TDateTime measured = *platform::EncodeDateTime({2026, 12, 15, 9, 13, 27, 0});
    TMessInfo header = sets.Main(1)->GetInfo();
    header.DateTime = measured;
    sets.Main(1)->SetInfo(header);
    ASSERT_TRUE(sets.Assign(3, nullptr, folder(), yes));
    EXPECT_EQ(sets.Slot(1, 3)->GetInfo().DateTime, measured) << "stored";
    sets.SaveAndFree(data.path().string(), {});
    for (int restart = 1; restart <= 2; ++restart) {
        TQuickTraceSets again;
        ASSERT_EQ(again.Load(data.path().string()), 1);
        again.Select(1);
        TMemTrace& back = *again.Slot(1, 3);
        EXPECT_EQ(back.GetInfo().DateTime, measured) << "after exit " << restart;
        EXPECT_EQ(platform::FormatDateTime("hh:nn:ss", back.GetInfo().DateTime), "09:13:27");
        // Saved under a new name, as after a rename, then at the exit again.
        back.SetName("Renamed " + std::to_string(restart));
        ASSERT_EQ(back.SaveToFile(back.GetInfo().FilePath.Get(), false), 0);
        EXPECT_EQ(back.GetInfo().DateTime, measured) << "renamed " << restart;
        again.SaveAndFree(data.path().string(), {});
    }
}

TEST_F(QuickTracesTest, ClearingRemovesTheTraceAndItsQuickTraceFile) {
    sets.Select(1);
    fillFlat(*sets.Slot(1, 5), 0.5);
    fillFlat(*sets.Slot(1, 6), 0.5);
    sets.SaveAndFree(data.path().string(), {});
    TQuickTraceSets again;
    ASSERT_EQ(again.Load(data.path().string()), 2);
    again.Select(1);
    const fs::path file5 = QuickTraceFile(data.path().string(), 1, 5);
    ASSERT_TRUE(fs::exists(file5));
    EXPECT_TRUE(again.ClearSingle(5, nullptr, no));
    EXPECT_EQ(again.Slot(1, 5)->GetState(), 0);
    EXPECT_FALSE(fs::exists(file5));
    EXPECT_FALSE(again.ClearSingle(5, nullptr, no)) << "an empty trace: nothing to clear";
    EXPECT_EQ(asked, 0) << "no loudspeaker selected: no question";
    again.ClearAll(nullptr, true);
    EXPECT_FALSE(fs::exists(QuickTraceFile(data.path().string(), 1, 6)));
    TQuickTraceSets third;
    EXPECT_EQ(third.Load(data.path().string()), 0) << "cleared traces do not come back";
}

TEST_F(QuickTracesTest, ANeverSavedTraceAsksBeforeItIsClearedWhileALoudspeakerIsSelected) {
    TPro project;
    project.SetPath(data.path().string());
    project.AddLS("woofer", "");
    CurrentSpeaker() = 0;
    sets.Select(1);
    fillFlat(*sets.Slot(1, 2), 0.5);
    EXPECT_FALSE(sets.ClearSingle(2, &project, no)) << "Cancel keeps the trace";
    EXPECT_EQ(sets.Slot(1, 2)->GetState() != 0, true);
    EXPECT_TRUE(sets.ClearSingle(2, &project, yes));
    EXPECT_EQ(asked, 2);
    EXPECT_EQ(ProjectChanged() & 1u, 1u);
    // Stored, then removed from the loudspeaker with the clear.
    EXPECT_TRUE(fs::exists(ProjectTraceFileName(data.path().string(), 0, 2)));
    EXPECT_EQ(project.GetFileName(0, 2), "");
}

TEST_F(QuickTracesTest, TheSumIsKeptInTheProjectOnlyWhenWritten) {
    TPro project;
    project.SetPath(data.path().string());
    project.AddLS("woofer", "");
    CurrentSpeaker() = 0;
    sets.Select(1);
    TMemTrace& main = *sets.Main(1);
    fillFlat(main, 0.5);
    EXPECT_TRUE(sets.SaveSumTrace(project)) << "no sum: nothing to keep";
    main.SetSumMode(1);
    ASSERT_TRUE(sets.SaveSumTrace(project));
    const fs::path sum = data.path() / "Summtrace_0.QLD";
    EXPECT_TRUE(fs::exists(sum));
    EXPECT_EQ(main.GetInfo().FilePath.Get(), sum.string());

    project.SetPath((data.path() / "no" / "such").string());
    EXPECT_FALSE(sets.SaveSumTrace(project)) << "a failed write refuses the switch";
    project.SetPath("");
    EXPECT_TRUE(sets.SaveSumTrace(project)) << "no project folder: nowhere to keep it";
    // Saved without choosing a folder: the sum goes beside the project file.
    const fs::path jobs = data.path() / "jobs";
    fs::create_directories(jobs);
    ASSERT_TRUE(project.SaveToFile((jobs / "job.QPN").string()));
    ASSERT_TRUE(sets.SaveSumTrace(project));
    EXPECT_TRUE(fs::exists(jobs / "Summtrace_0.QLD"));
    project.SetPath((data.path() / "no" / "such").string());
    main.Clear();
    main.SetSumMode(2);
    EXPECT_TRUE(sets.SaveSumTrace(project)) << "an empty sum: nothing to keep";
}

} // namespace
} // namespace quorvel
