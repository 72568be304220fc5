// The loudspeaker list of a project and loading a loudspeaker's stored traces into eight quick
// traces, on real files.

#include "traces/speaker_traces.h"

#include "core/mess_info.h"
#include "support/temp_dir.h"
#include "traces/mem_trace.h"
#include "traces/project.h"
#include "traces/project_files.h"
#include "traces/quick_trace_selection.h"
#include "traces/trace_grid.h"

#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <vector>

namespace quorvel::test {
namespace {

// Writes a one-level grid curve (or a short time signal) as trace file `name` in `dir`.
std::string WriteTrace(const TempDir& dir, const std::string& name, double magnitude,
                       bool timeSignal = false) {
    // The header is built by hand so that one helper can write both kinds of trace. The time
    // signal also needs its sample count, which matches the 512 values passed.
    TMessInfo header;
    header.SampleRate = 48000;
    header.RefLevel = 1.0;
    header.ZeroRef = 1.0;
    TMemTrace t(1);
    if (timeSignal) {
        header.DataType = kDataTimeSignal;
        header.Count = 512;
        const std::vector<double> samples(512, magnitude);
        t.SetCurve(header, std::span<const double>(samples), true);
    } else {
        header.DataType = kDataSmoothed;
        auto grid = TraceGrid310(48000);
        for (auto& p : grid)
            p.mag = magnitude;
        t.SetCurve(header, std::span<const TTracePoint>(grid));
    }
    const std::string path = (dir / name).string();
    // The function returns a string, so the ASSERT macros, which return without a value, cannot be
    // used here. The path in the message shows which file failed.
    EXPECT_EQ(t.SaveToFile(path, false), 0) << path;
    return path;
}

// The middle loudspeaker has no name, to test the gap in the list. There must be more than one in
// any case, because a project with a single loudspeaker does not report itself as used in QT.
TPro ThreeSpeakers(bool useInQT) {
    TPro p;
    p.AddLS("Left", "left memo");
    p.AddLS("", "");
    p.AddLS("Right", "");
    p.SetUseInQT(useInQT);
    return p;
}

TEST(SpeakerTraces, TheListOffersNamedLoudspeakersOfAProjectKeptPerLoudspeaker) {
    const TPro used = ThreeSpeakers(true);
    const std::vector<SpeakerEntry> entries = SpeakerListEntries(used);
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].name, "Left");
    EXPECT_EQ(entries[0].index, 0);
    // Position in the list and index in the project drift apart after the skipped one: "Right" is
    // entry 1 but loudspeaker 2, so a caller has to go by the index.
    EXPECT_EQ(entries[1].name, "Right");
    EXPECT_EQ(entries[1].index, 2);
    EXPECT_TRUE(SpeakerListEntries(ThreeSpeakers(false)).empty());
}

TEST(SpeakerTraces, LoadingFillsWhatExistsAndEmptiesTheRest) {
    TempDir dir;
    // File place n belongs to trace n, which is traces[n - 1]. Places 1 and 4 hold curves, 2 a
    // time signal, 3 a name without a file, and the others nothing.
    TPro p = ThreeSpeakers(true);
    p.SetFileName(0, 1, WriteTrace(dir, "a.qld", 0.5));
    p.SetFileName(0, 2, WriteTrace(dir, "t.qld", 0.25, true));
    p.SetFileName(0, 3, (dir / "missing.qld").string());
    p.SetFileName(0, 4, WriteTrace(dir, "b.qld", 2.0));
    for (const bool skipMagnitudeOnly : {true, false}) {
        // The first array owns the traces, the second only lends pointers to the loader. Both are
        // made anew in each round, so the second round cannot pass on leftovers of the first.
        std::array<std::unique_ptr<TMemTrace>, 8> owned;
        std::array<TMemTrace*, 8> traces{};
        for (int n = 1; n <= 8; ++n) {
            owned[n - 1] = std::make_unique<TMemTrace>(n);
            // Something from before that must not survive the change of loudspeaker.
            auto grid = TraceGrid310(48000);
            TMessInfo h;
            h.DataType = kDataSmoothed;
            h.SampleRate = 48000;
            owned[n - 1]->SetCurve(h, std::span<const TTracePoint>(grid));
            traces[n - 1] = owned[n - 1].get();
        }
        const std::uint32_t loaded = LoadSpeakerTraces(p, 0, traces, skipMagnitudeOnly);
        // Bit n - 1 reports trace n: 1 and 4 give 0b1001. Trace 2, the time signal, adds 0b0010
        // only when the switch is off; otherwise it ends up empty.
        EXPECT_EQ(loaded, skipMagnitudeOnly ? 0b1001u : 0b1011u) << skipMagnitudeOnly;
        // The written curve has the same level at each grid point, so index 100 is as good as
        // another.
        EXPECT_EQ(traces[0]->GetData(false)[100].mag, 0.5);
        EXPECT_EQ(traces[3]->GetData(false)[100].mag, 2.0);
        EXPECT_EQ(traces[1]->GetState() != 0, !skipMagnitudeOnly);
        for (int n : {3, 5, 6, 7, 8})
            EXPECT_EQ(traces[n - 1]->GetState(), 0) << n;
    }
}

TEST(SpeakerTraces, StoringGoesIntoTheProjectFolderUnderTheLoudspeaker) {
    TempDir dir;
    TPro p = ThreeSpeakers(true);
    p.SetPath(dir.path().string());
    // The program keeps a pointer to this local project, so it has to be set back to null before
    // the function ends.
    SetProgramProject(&p);
    // Starting from zero makes sure that bit 1 seen after storing was set by this call.
    ProjectChanged() = 0;
    TMemTrace t(5);
    auto grid = TraceGrid310(48000);
    TMessInfo h;
    h.DataType = kDataSmoothed;
    h.SampleRate = 48000;
    t.SetCurve(h, std::span<const TTracePoint>(grid));
    ASSERT_TRUE(StoreTraceForSpeaker(2, t));
    const std::string expected = (dir / "LS2POS5.QLD").string();
    EXPECT_TRUE(std::filesystem::exists(expected));
    EXPECT_EQ(p.GetFileName(2, 5), expected);
    EXPECT_EQ(ProjectChanged() & 1u, 1u);
    // No such loudspeaker: nothing is written or named.
    EXPECT_FALSE(StoreTraceForSpeaker(7, t));
    // The sum goes to the current loudspeaker only.
    CurrentSpeaker() = -1;
    // With -1 no loudspeaker is current, and the sum is dropped without touching loudspeaker 0.
    // Afterwards the mask 5, files 0 and 2, arrives there together with mode 2.
    StoreSpeakerSum(5, 2);
    EXPECT_EQ(p.GetSumTraces(0), 0);
    CurrentSpeaker() = 0;
    StoreSpeakerSum(5, 2);
    EXPECT_EQ(p.GetSumTraces(0), 5);
    EXPECT_EQ(p.GetSumMode(0), 2);
    CurrentSpeaker() = -1;
    SetProgramProject(nullptr);
}

} // namespace
} // namespace quorvel::test
