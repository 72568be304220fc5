// The sweep stimulus weighting against scipy (tests/oracles/stimulus_weighting.py).

#include "dsp/biquad.h"
#include "dsp/stimulus_weighting.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace quorvel {
namespace {

// Checks the stimulus weighting filter sample by sample against reference output read from a text
// file, and checks its behaviour when the design and the requested type differ. The design is
// shared state that outlives a test: DesignStimulusWeighting selects it and FilterStimulusSample
// runs against it. The fixture therefore sets the sample rate before each test and returns to
// design 0 afterwards. The last test changes the design on one thread while another filters.
struct OracleData {
    std::vector<double> input;
    std::map<int, std::vector<double>> outputs;
};

// The first word of a line is its tag; "output" is followed by a type number, and any other tag
// adds its values to the input. Lines with the same target append. A file that cannot be opened
// yields empty data.
OracleData readOracle() {
    OracleData d;
    std::ifstream in(std::string(QUORVEL_TEST_DIR) + "/data/dsp/stimulus_weighting.txt");
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        std::string tag;
        words >> tag;
        std::vector<double>* target = &d.input;
        if (tag == "output") {
            int type = 0;
            words >> type;
            target = &d.outputs[type];
        }
        double v = 0.0;
        while (words >> v)
            target->push_back(v);
    }
    return d;
}

class StimulusWeighting : public ::testing::Test {
protected:
    void SetUp() override { IIRSetSampleRate(48000); }
    // The fixed-filter test expects 0 sections without designing type 0 itself, so a design left
    // behind by an earlier test would break it.
    void TearDown() override { DesignStimulusWeighting(0); }
};

TEST_F(StimulusWeighting, BankedTypesMatchScipy) {
    const OracleData d = readOracle();
    ASSERT_EQ(d.input.size(), 4000u);
    for (int type : {1, 2}) {
        DesignStimulusWeighting(type);
        EXPECT_EQ(StimulusWeightingSections(), type == 1 ? 9 : 8);
        const std::vector<double>& expected = d.outputs.at(type);
        ASSERT_EQ(expected.size(), d.input.size());
        double err = 0.0, ref = 0.0;
        for (std::size_t i = 0; i < d.input.size(); ++i) {
            const double y = FilterStimulusSample(type, d.input[i]);
            err += (y - expected[i]) * (y - expected[i]);
            ref += expected[i] * expected[i];
        }
        // Error energy relative to reference energy: 1e-18 here means a relative RMS error of
        // 1e-9.
        EXPECT_LT(err / ref, 1e-18) << type;
    }
}

TEST_F(StimulusWeighting, FixedFilterNeedsNoDesignAndMatchesScipy) {
    const OracleData d = readOracle();
    DesignStimulusWeighting(3); // changes nothing
    EXPECT_EQ(StimulusWeightingSections(), 0);
    const std::vector<double>& expected = d.outputs.at(3);
    // The tolerance is absolute near zero and relative for large values: 1e-9 for an expected 0,
    // 4e-9 for an expected 3.
    for (std::size_t i = 0; i < d.input.size(); ++i)
        ASSERT_NEAR(FilterStimulusSample(3, d.input[i]), expected[i],
                    1e-9 * (1.0 + std::fabs(expected[i])))
            << i;
}

TEST_F(StimulusWeighting, PassesTheSampleWhereNoDesignMatches) {
    struct Case {
        int designed;
        int asked;
    };
    // The comparison is exact, so a mismatched pair such as designed 2, asked 1 must return the
    // sample unchanged.
    for (const Case c : {Case{0, 0}, Case{0, 1}, Case{0, 2}, Case{2, 1}, Case{1, 2}, Case{1, 0},
                         Case{1, 7}, Case{1, -1}}) {
        DesignStimulusWeighting(c.designed);
        for (double x : {0.25, -0.7, 1.0})
            EXPECT_EQ(FilterStimulusSample(c.asked, x), x) << c.designed << " " << c.asked;
    }
}

TEST_F(StimulusWeighting, ConstantInputSettlesToZero) {
    DesignStimulusWeighting(1);
    double y = 1.0;
    // One second at the fixture's 48 kHz.
    for (int i = 0; i < 48000; ++i)
        y = FilterStimulusSample(1, 0.5);
    EXPECT_LT(std::fabs(y), 1e-6);
}

TEST_F(StimulusWeighting, RedesignWhileFilteringIsSafe) {
    // The filter runs on one thread while another keeps redesigning: every output is finite,
    // never a read of freed arrays. The designs go on until the filter has run through many of
    // them (or a generous time-out).
    std::atomic<bool> stop{false};
    std::atomic<long> samples{0};
    std::atomic<bool> allFinite{true};
    std::thread filterer([&] {
        double phase = 0.0;
        while (!stop.load()) {
            phase += 0.01;
            if (!std::isfinite(FilterStimulusSample(1, std::sin(phase)))) allFinite.store(false);
            samples.fetch_add(1);
        }
    });
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    int designs = 0;
    // Both minimums must be reached unless the deadline comes first, in which case the count
    // checks below fail. The designs cycle through 0, 1, 2, so the type 1 filter keeps gaining and
    // losing its match.
    while ((designs < 2000 || samples.load() < 200000) &&
           std::chrono::steady_clock::now() < deadline)
        DesignStimulusWeighting(designs++ % 3);
    // Must precede join, since the filter loop ends only on this flag.
    stop.store(true);
    filterer.join();
    EXPECT_TRUE(allFinite.load());
    EXPECT_GE(samples.load(), 200000);
    EXPECT_GE(designs, 2000);
}

} // namespace
} // namespace quorvel
