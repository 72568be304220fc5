// The band step on a flat spectrum: every band of the band modes holds power in proportion to
// its width, also the band that reaches beyond half the sample rate.

#include "dsp/window_functions.h"
#include "live/live_analyser_data.h"
#include "live/live_calc_thread.h"
#include "rta/rta_layout.h"
#include "traces/mic_correction.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace quorvel {
namespace {

// A unit impulse has a flat spectrum: each band's power is its width in transform lines times
// the power of one line (closed form). The band that reaches beyond half the sample rate holds
// only the lines below it and is scaled up to its full width; bands that start above it have no
// value. At 44.1 kHz the 20 kHz third-octave band is such a band.
TEST(BandWidth, AFlatSpectrumFillsEveryBandByItsWidth) {
    std::vector<double> impulse(kLiveBlock, 0.0);
    impulse[kLiveBlock / 2] = 1.0;
    BuildWindowTable(kLiveBlock, kLiveBlock, WindowType::Hann);
    for (const int rate : {44100, 48000, 96000}) {
        for (const std::int32_t mode : {kModeRta10, kModeRta15, kModeRta32}) {
            SCOPED_TRACE("rate " + std::to_string(rate) + ", mode " + std::to_string(mode));
            TMessInfo header;
            header.SampleRate = rate;
            LiveAnalyserData data(platform::kNoWindow, LiveSettings{}, header);
            const std::vector<RTABand> bands = BuildBands(mode, rate, {});
            for (std::size_t k = 0; k < bands.size(); ++k) {
                data.bands[k + 1].lowerBin = bands[k].lowerBin;
                data.bands[k + 1].upperBin = bands[k].upperBin;
            }
            data.bandsInUse = static_cast<std::int32_t>(bands.size());
            data.SetChannelSelect(2);
            TMATCALC calc(data);
            calc.TakeBlock(impulse, impulse);
            calc.BandStep();

            const auto width = [&](std::size_t k) {
                return bands[k].upperBin - bands[k].lowerBin + 1.0;
            };
            // The power of one line, from the second band (the first also takes line 1, below
            // its lower edge).
            const double line = data.HistoryB(0, 2).re / width(1);
            ASSERT_GT(line, 0.0);
            bool beyondHalfTheRate = false;
            for (std::size_t k = 1; k < bands.size(); ++k) {
                const double value = data.HistoryB(0, static_cast<int>(k) + 1).re;
                if (bands[k].lowerBin >= kLiveBlock / 2) {
                    EXPECT_EQ(value, kNoMagnitude) << bands[k].label;
                    continue;
                }
                beyondHalfTheRate = beyondHalfTheRate || bands[k].upperBin >= kLiveBlock / 2;
                EXPECT_NEAR(10.0 * std::log10(value / (width(k) * line)), 0.0, 1e-6)
                    << bands[k].label << ", lines " << bands[k].lowerBin << ".."
                    << bands[k].upperBin;
            }
            if (rate == 44100) {
                EXPECT_TRUE(beyondHalfTheRate);
            }
        }
    }
}

// With the microphone correction switched on, the measurement channel's bands are divided by
// the correction: a factor of 2 on every line (zero reference 1) leaves a quarter of each band's
// power. Bins of no magnitude correct nothing.
TEST(BandWidth, TheMicrophoneCorrectionDividesEveryBand) {
    std::vector<double> impulse(kLiveBlock, 0.0);
    impulse[kLiveBlock / 2] = 1.0;
    BuildWindowTable(kLiveBlock, kLiveBlock, WindowType::Hann);
    TMessInfo header;
    header.SampleRate = 48000;
    LiveAnalyserData data(platform::kNoWindow, LiveSettings{}, header);
    const std::vector<RTABand> bands = BuildBands(kModeRta10, 48000, {});
    for (std::size_t k = 0; k < bands.size(); ++k) {
        data.bands[k + 1].lowerBin = bands[k].lowerBin;
        data.bands[k + 1].upperBin = bands[k].upperBin;
    }
    data.bandsInUse = static_cast<std::int32_t>(bands.size());
    data.SetChannelSelect(2);
    TMATCALC calc(data);
    const auto bandPowers = [&] {
        calc.TakeBlock(impulse, impulse);
        calc.BandStep();
        std::vector<double> powers;
        const int slot = data.lines[3].count - 1;
        for (std::size_t k = 1; k <= bands.size(); ++k)
            powers.push_back(data.HistoryB(slot, static_cast<int>(k)).re);
        return powers;
    };
    const std::vector<double> plain = bandPowers();

    MicCorrectionState& mic = MicCorrection();
    const TMessInfo savedInfo = mic.MicCalInfo;
    const std::vector<TPolar> savedBins = mic.MicCorrectionBins;
    mic.MicCalInfo.Shown = 1;
    mic.MicCalInfo.ZeroRef = 1.0;
    mic.MicCorrectionBins.assign(kMicCorrectionBinCount, TPolar{2.0, 0.0});
    const std::vector<double> corrected = bandPowers();
    mic.MicCorrectionBins.assign(kMicCorrectionBinCount, TPolar{0.0, 0.0});
    const std::vector<double> empty = bandPowers();
    mic.MicCalInfo = savedInfo;
    mic.MicCorrectionBins = savedBins;

    for (std::size_t k = 0; k < bands.size(); ++k) {
        SCOPED_TRACE(bands[k].label);
        if (bands[k].lowerBin >= kLiveBlock / 2) continue; // no value above half the rate
        ASSERT_GT(plain[k], 0.0);
        EXPECT_NEAR(corrected[k] / plain[k], 0.25, 1e-12);
        EXPECT_NEAR(empty[k] / plain[k], 1.0, 1e-12);
    }
}

} // namespace
} // namespace quorvel
