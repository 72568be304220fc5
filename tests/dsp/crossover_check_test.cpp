// The crossover check against two numpy straight lines crossing at 2000 Hz with a phase
// difference of pi/2 (closed form for the time difference), the pair that never crosses, the
// refusal of different sample rates, the header delay "none", a reference of 0, and the
// smoothing the header names; the group delays of branches with pure delays (closed form: the
// delay) when points without a value lie among their points, as in a live curve, and no group
// delay when its buffer cannot be had.
#include "core/isolated_user.h"
#include "core/program_constants.h"
#include "dsp/crossover_check.h"
#include "dsp/smoothing.h"
#include "platform/sync/event.h"
#include "platform/sync/mutex.h"
#include "support/oracle.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <sstream>
#include <thread>

namespace quorvel {
namespace {

struct Lines {
    std::vector<TTracePoint> woofer, tweeter, low, high;
    double cross = 0, dphi = 0, timeMs = 0;
};

Lines readLines() {
    Lines l;
    const auto lines =
        test::readLines(std::filesystem::path(QUORVEL_TEST_DIR) / "data" / "crossover_lines.txt");
    std::istringstream head(lines.at(0));
    std::string word;
    head >> word >> l.cross >> l.dphi >> l.timeMs;
    for (std::size_t k = 1; k < lines.size(); ++k) {
        std::istringstream in(lines[k]);
        double f, m1, p1, m2, p2, m3, m4;
        in >> f >> m1 >> p1 >> m2 >> p2 >> m3 >> m4;
        l.woofer.push_back({f, m1, p1});
        l.tweeter.push_back({f, m2, p2});
        l.low.push_back({f, m4, 0});
        l.high.push_back({f, m3, 0});
    }
    return l;
}

TMessInfo header() {
    TMessInfo h;
    h.SampleRate = 48000;
    h.DataType = kDataSmoothed;
    h.Smoothing = 0;
    h.LowerFrequencyLimit = 20.0;
    h.ZeroRef = 1.0;
    h.EvalDelay = kNoDelay;
    return h;
}

TEST(CrossoverCheck, StraightLinesCrossWhereNumpySays) {
    const Lines l = readLines();
    CrossoverProblem problem = CrossoverProblem::SampleRates;
    const auto r = CheckCrossover(l.woofer, header(), l.tweeter, header(), 40.0, &problem);
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(problem, CrossoverProblem::None);
    EXPECT_NEAR(r->frequency, l.cross, 1e-6);
    EXPECT_NEAR(r->phaseDifference, l.dphi, 1e-12);
    EXPECT_NEAR(r->timeDifferenceMs, l.timeMs, 1e-9) << "delays of -4000 count as none";
    CrossoverResult exact = *r;
    exact.timeDifferenceMs = l.timeMs;
    EXPECT_EQ(CrossoverPhaseText(exact, "ms"), "90.00°, 0.13ms");
    // Constant phases: no group delay of their own.
    ASSERT_TRUE(r->groupDelay1Us && r->groupDelay2Us);
    EXPECT_NEAR(*r->groupDelay1Us, 0.0, 1e-6);
    EXPECT_NEAR(*r->groupDelay2Us, 0.0, 1e-6);
}

TEST(CrossoverCheck, HeaderDelaysReferencesAndRatesCount) {
    const Lines l = readLines();
    // 48 samples later in the tweeter: 1 ms more.
    TMessInfo delayed = header();
    delayed.EvalDelay = 48;
    auto r = CheckCrossover(l.woofer, header(), l.tweeter, delayed, 40.0);
    ASSERT_TRUE(r.has_value());
    EXPECT_NEAR(r->timeDifferenceMs, l.timeMs + 1.0, 1e-9);
    ASSERT_TRUE(r->groupDelay2Us.has_value());
    EXPECT_NEAR(*r->groupDelay2Us, 1000.0, 1e-6);
    // A reference of 0 is a reference of 1: the same crossing.
    TMessInfo zero = header();
    zero.ZeroRef = 0.0;
    r = CheckCrossover(l.woofer, zero, l.tweeter, header(), 40.0);
    ASSERT_TRUE(r.has_value());
    EXPECT_NEAR(r->frequency, l.cross, 1e-6);
    // Different sample rates are refused.
    TMessInfo other = header();
    other.SampleRate = 44100;
    CrossoverProblem problem = CrossoverProblem::None;
    EXPECT_FALSE(CheckCrossover(l.woofer, header(), l.tweeter, other, 40.0, &problem));
    EXPECT_EQ(problem, CrossoverProblem::SampleRates);
}

TEST(CrossoverCheck, CurvesThatNeverCrossGiveNoFrequency) {
    const Lines l = readLines();
    CrossoverProblem problem = CrossoverProblem::None;
    EXPECT_FALSE(CheckCrossover(l.high, header(), l.low, header(), 40.0, &problem).has_value());
    EXPECT_EQ(problem, CrossoverProblem::NoCrossing);
}

TEST(CrossoverCheck, TheHeadersSmoothingIdMeansItsFraction) {
    const Lines l = readLines();
    // Smoothing id 5 is 1/6 octave: the same as checking curves smoothed at 1/6 beforehand.
    std::vector<TTracePoint> w(l.woofer.size()), t(l.tweeter.size());
    int peak = 0;
    double value = 0, average = 0;
    SmoothTraceMagnitude(peak, value, average, l.woofer, w, 48000, 6, 20.0);
    SmoothTraceMagnitude(peak, value, average, l.tweeter, t, 48000, 6, 20.0);
    TMessInfo sixth = header();
    sixth.Smoothing = 5;
    const auto byId = CheckCrossover(l.woofer, sixth, l.tweeter, sixth, 40.0);
    const auto bySmoothed = CheckCrossover(w, header(), t, header(), 40.0);
    ASSERT_TRUE(byId && bySmoothed);
    EXPECT_NEAR(byId->frequency, bySmoothed->frequency, 1e-9);
    EXPECT_NEAR(byId->phaseDifference, bySmoothed->phaseDifference, 1e-12);
}

// The phase of a pure delay of `seconds` (plus `offset`), wrapped into (-pi, pi].
std::vector<TTracePoint> delayed(std::vector<TTracePoint> curve, double seconds, double offset) {
    for (TTracePoint& p : curve)
        p.phase =
            std::remainder(offset - 2 * std::numbers::pi * p.freq * seconds, 2 * std::numbers::pi);
    return curve;
}

// A live curve has points without a value (magnitude -1) wherever the coherence was too low.
// The branches are pure delays of 250 µs and 1 ms: their group delays at the crossing are those
// delays, whatever points lack a value.
TEST(CrossoverCheck, GroupDelaysOfCurvesWithPointsWithoutAValue) {
    const Lines l = readLines();
    const auto at = [&](double f) {
        std::size_t i = 0;
        while (l.woofer[i].freq < f)
            ++i;
        return i;
    };
    const std::size_t cross = at(2000.0);
    struct Case {
        const char* name;
        std::function<bool(std::size_t)> without; // points of both branches without a value
    } cases[] = {
        {"every point has a value", [](std::size_t) { return false; }},
        {"one point far below the crossing has none",
         [&](std::size_t i) { return i == at(100.0); }},
        {"every other point has none", [](std::size_t i) { return i % 2 == 1; }},
        {"the points at the crossing have none",
         [&](std::size_t i) { return i + 2 >= cross && i <= cross + 1; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<TTracePoint> woofer = delayed(l.woofer, 250e-6, 0.0);
        std::vector<TTracePoint> tweeter = delayed(l.tweeter, 1e-3, std::numbers::pi / 2);
        for (std::size_t i = 0; i < woofer.size(); ++i)
            if (c.without(i)) woofer[i].mag = tweeter[i].mag = -1.0;
        const auto r = CheckCrossover(woofer, header(), tweeter, header(), 40.0);
        ASSERT_TRUE(r.has_value());
        EXPECT_NEAR(r->frequency, l.cross, 1e-6);
        ASSERT_TRUE(r->groupDelay1Us && r->groupDelay2Us);
        EXPECT_NEAR(*r->groupDelay1Us, 250.0, 0.01);
        EXPECT_NEAR(*r->groupDelay2Us, 1000.0, 0.01);
    }
}

// While another thread holds the shared group-delay buffer, the check finds the crossing but no
// group delay, and says so in the error log.
TEST(CrossoverCheck, NoGroupDelayWhileItsBufferIsHeld) {
    test::IsolatedUser user;
    ProgramConstantsOptions options;
    options.programFolder = user.programFolder().string();
    options.allocateWorkBuffers = false;
    ASSERT_TRUE(StartProgramConstants(options));
    SetErrorLogFolder((user.dir / "log").string());
    ASSERT_NE(TraceDrawMutex(), nullptr);
    platform::Event held(platform::EventReset::Manual, false);
    platform::Event done(platform::EventReset::Manual, false);
    std::thread holder([&] {
        ASSERT_TRUE(platform::WaitForSingle(*TraceDrawMutex(), 1000).Acquired());
        held.Set();
        platform::WaitForSingle(done, 20000);
        TraceDrawMutex()->Release();
    });
    ASSERT_TRUE(platform::WaitForSingle(held, 5000).Acquired());
    const Lines l = readLines();
    const auto r = CheckCrossover(l.woofer, header(), l.tweeter, header(), 40.0);
    done.Set();
    holder.join();
    ASSERT_TRUE(r.has_value());
    EXPECT_NEAR(r->frequency, l.cross, 1e-6);
    EXPECT_FALSE(r->groupDelay1Us.has_value());
    EXPECT_FALSE(r->groupDelay2Us.has_value());
    const std::string log = test::readFile(user.dir / "log" / kErrorLogFileName);
    EXPECT_NE(log.find("TO AutoCross 234"), std::string::npos) << log;
    EXPECT_NE(log.find("TO AutoCross 260"), std::string::npos) << log;
    ShutdownProgramConstants();
}

} // namespace
} // namespace quorvel
