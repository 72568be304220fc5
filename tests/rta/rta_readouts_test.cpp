// The readout texts of the live analyser: the THD line, the band cursor's line, the delta band
// with its BW/Q/octave parts, the resonance lines, the coherence suffix, the stored-trace delay
// and the cursor value modes.

#include "core/language_texts.h"
#include "dsp/multires_spectrum.h"
#include "rta/rta_readouts.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace quorvel::test {
namespace {

// Checks the texts and numbers that the analyser's readout functions build from plain input
// values, with no window and no running measurement. Before each test SetUp loads language texts
// that are only their own numbers, so an expected "T284: 12" tells which text must be used, not
// how it is worded. Most tests change one input at a time, in a table or on a reused struct, and
// compare whole strings including their spaces. The spectrum test differs: it computes one block
// with and without weighting and compares the two.
class Readouts : public ::testing::Test {
protected:
    void SetUp() override {
        std::string texts;
        for (int n = 0; n < kLanguageTextCount; ++n)
            texts += "T" + std::to_string(n) + "\r\n";
        LoadLanguageText(texts);
    }
};

// The live curve's information box, a line per setting the analyser measures with.
TEST_F(Readouts, InformationBoxOfTheLiveCurveByWhatItShows) {
    // The three average counts differ (12, 5 and 24), so the number printed after T284 shows which
    // of them the box took for the given data type and running mode.
    const auto input = [](std::int32_t dataType, std::int32_t running) {
        LiveInfoInput in;
        in.record.DataType = dataType;
        in.record.Mode = kModeLive;
        in.record.SampleRate = 48000;
        in.record.Smoothing = 3;
        in.record.LevelOffset = -6.0;
        in.runningMode = running;
        in.bandAverages = 12;
        in.impedanceAverages = 5;
        in.transferAverages = 24;
        in.levelLimit = -70;
        in.coherencePercent = 30;
        in.impedanceReference = 8.0;
        in.windowType = 4;
        return in;
    };
    struct Case {
        const char* what;
        LiveInfoInput in;
        const char* text;
    };
    LiveInfoInput impulse = input(kDataLiveImpulse, 6);
    impulse.impulseView = true;
    impulse.impulseAverages = 4;
    // At 48000 Hz the 2048 samples are 42.67 ms, which the box prints rounded as 43ms.
    impulse.record.Count = 4096; // half the block of 8192: the view spans 2048 samples each way
    impulse.record.WindowShape = 0x80 | 2;
    LiveInfoInput added = impulse;
    // With a count of 0 the line "T284: 4" gives way to T929, the text the adding transfer curve
    // shows too.
    added.impulseAverages = 0;
    LiveInfoInput rms = input(kDataBandList, 2);
    // Averaging 0 selects T924 where the plain transfer case shows T923.
    rms.transferAveraging = 0;
    rms.transferAdding = true;
    // A negative percentage prints T829 instead of a number such as 30.0%.
    rms.coherencePercent = -1;
    LiveInfoInput file = input(kDataSmoothed, 1);
    // With this record mode the box gains the window line (T51) that the live spectrum lacks.
    // Smoothing 0 prints T420 where smoothing 3 printed T423.
    file.record.Mode = 2;
    file.record.Smoothing = 0;
    const Case cases[] = {
        {"impulse", impulse, "T284: 4\rT500: +/- 43ms\rT51 T464"},
        {"impulse added", added, "T929\rT500: +/- 43ms\rT51 T464"},
        {"transfer", input(kDataBandList, 2),
         "T160: T423\rT284: 24, T923\rT158: -6dB\rT330: -70dB\rT331: 30.0%"},
        {"transfer rms added", rms, "T160: T423\rT929, T924\rT158: -6dB\rT330: -70dB\rT331: T829"},
        {"bands", input(kDataSmoothed, 5), "T284: 12\rT158: -6dB"},
        {"fft", input(kDataSmoothed, 1), "T160: T423\rT158: -6dB"},
        {"impedance", input(kDataImpedance, 7), "T284: 5\rT891: 8.0 T930"},
        {"measured curve", file, "T160: T420\rT158: -6dB\rT51 T335"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(LiveInfoBoxText(c.in), c.text) << c.what;
    // The window names are not consecutive texts: type 3 is T333 but type 5 is T73, so the text
    // number cannot be had by adding the type to a base.
    EXPECT_EQ(AnalysisWindowName(5), "T73");
    EXPECT_EQ(AnalysisWindowName(3), "T333");
}

TEST_F(Readouts, THDLineShowsOnlyTheChannelsThatHaveOne) {
    // A value of 0 means that the channel has no THD. The three separating spaces belong to the
    // REF part, so they stay at the end of the line when MIC is missing.
    struct Case {
        double ref, mic;
        const char* text;
    } cases[] = {
        {1.234, 0.5, "THD (REF): 1.23%   THD (MIC): 0.50%"},
        {0.0, 0.5, "THD (MIC): 0.50%"},
        {2.0, 0.0, "THD (REF): 2.00%   "},
        {0.0, 0.0, ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(THDLine(c.ref, c.mic), c.text) << c.ref << " " << c.mic;
}

// The weighted spectrum of the calculation thread, unweighted again, is the plain spectrum of the
// same block, for both pink weightings.
TEST_F(Readouts, SpectrumWeightingIsRemovedBeforeTheTHD) {
    constexpr std::uint32_t fs = 48000;
    std::vector<double> block(32768);
    // The second harmonic has a tenth of the fundamental's amplitude. A weighting left in would
    // shift the two tones against each other, and with them the THD.
    for (std::size_t k = 0; k < block.size(); ++k)
        block[k] = 0.1 * std::sin(2.0 * std::numbers::pi * 1000.0 * k / fs) +
                   0.01 * std::sin(2.0 * std::numbers::pi * 2000.0 * k / fs);
    const auto spectrum = [&](int mode) {
        std::vector<TTracePoint> grid(310);
        MultiResolutionComplexSpectrum(block, grid, fs, WindowType::Hann, false, mode, false,
                                       false);
        // Up to here mag and phase hold the two parts of a complex value; hypot turns them into
        // the magnitude that the weighting is removed from.
        for (TTracePoint& p : grid)
            p = {p.freq, std::hypot(p.mag, p.phase), 0.0};
        return grid;
    };
    const std::vector<TTracePoint> plain = spectrum(0);
    for (int mode : {1, 2}) {
        // The last of the 310 grid points is left out of the span, and the result must have one
        // point for each point passed in.
        const std::vector<TTracePoint> weighted = spectrum(mode);
        const std::vector<TTracePoint> back =
            RemoveSpectrumWeighting(std::span(weighted).first(309), mode, fs);
        ASSERT_EQ(back.size(), 309u);
        // The relative part of the tolerance governs the strong lines; the absolute 1e-12 keeps
        // lines near zero from failing on rounding alone.
        for (std::size_t i = 0; i < back.size(); ++i)
            ASSERT_NEAR(back[i].mag, plain[i].mag, 1e-12 + 1e-9 * plain[i].mag)
                << "mode " << mode << " point " << i;
    }
    // Mode 0 has no weighting to remove, so the value must come back exactly, not just within a
    // tolerance.
    const std::vector<TTracePoint> same = RemoveSpectrumWeighting(plain, 0, fs);
    EXPECT_EQ(same[100].mag, plain[100].mag);
}

TEST_F(Readouts, FreezeTriggerLevelIsDecibelsBelowTheReference) {
    struct Case {
        std::int32_t db;
        double reference, level;
    };
    // The level is the reference times 10^(dB/20): -20 dB of 2.0 is 0.2. Two cases leave this
    // rule: 0 dB gives level 0, not the reference itself, and a reference of zero or less counts
    // as 1, so -5 dB of 0.0 is still 0.562.
    for (const Case c : {Case{0, 1.0, 0.0}, Case{0, 5.0, 0.0}, Case{-20, 1.0, 0.1},
                         Case{-20, 2.0, 0.2}, Case{-30, 1.0, 0.0316227766016838},
                         Case{-5, 0.0, 0.562341325190349}, Case{-10, -1.0, 0.316227766016838}})
        EXPECT_NEAR(FreezeTriggerLevel(c.db, c.reference), c.level, 1e-12)
            << c.db << " dB, reference " << c.reference;
}

// The channels value picks the line's form: 2 is the measurement input with its peak, 1 the
// reference input with its peak, and 3 both levels without peaks.
TEST_F(Readouts, BandLineNamesTheInputsAndTheirDifference) {
    BandReadoutInput in;
    in.label = "1k";
    in.measurementLevel = -20.0;
    in.measurementPeak = -18.5;
    in.referenceLevel = -14.0;
    in.referencePeak = -13.0;
    in.channels = 2;
    BandReadoutTexts t = BandReadout(in);
    EXPECT_EQ(t.bottom, "1k T861:-20.00dB T814:-18.50dB");
    EXPECT_EQ(t.centre, "T476 T861");
    EXPECT_EQ(t.marker1, 2);
    EXPECT_FALSE(t.twoColours);
    in.channels = 1;
    t = BandReadout(in);
    EXPECT_EQ(t.bottom, "1k T860:-14.00dB T814:-13.00dB");
    EXPECT_EQ(t.marker1, 9);
    // D is reference minus measurement: -14 - (-20) = 6 dB.
    in.channels = 3;
    t = BandReadout(in);
    EXPECT_EQ(t.bottom, "1k T860 -14.00dB T861:-20.00dB D:6.00dB");
    EXPECT_EQ(t.centre, "T476");
    EXPECT_TRUE(t.twoColours);
    EXPECT_EQ(t.marker2, 2);
}

TEST_F(Readouts, DeltaBandListsBandwidthQAndOctavesInThatOrder) {
    // The band from 1 kHz to 2 kHz: centre √2 kHz, one octave, Q = √2.
    DeltaBand b;
    b.reference = 1000.0;
    b.cursor = 2000.0;
    b.centre = std::sqrt(2.0) * 1000.0;
    b.bandwidth = 1000.0;
    b.otherEdge = 1000.0;
    // The last argument is a set of bits for the bottom line: 1 is Q and 4 the octaves, which
    // leaves 2 for BW. The argument before it chooses the middle line: 2 shows the band's edges, 1
    // its centre.
    LeftColumn c = DeltaBandColumn(b, 2, 7);
    EXPECT_EQ(c.top, "T453: 1,000Hz");
    EXPECT_EQ(c.middle, "1,000Hz - 2.00kHz");
    const double q = b.centre / b.bandwidth;
    EXPECT_NEAR(q, 1.41421356, 1e-6);
    // BW is the bandwidth relative to the centre, 1000 / 1414 = 0.71, and so the reciprocal of Q;
    // the octaves are log2(2000 / 1000) = 1.
    EXPECT_EQ(c.bottom, "BW: 0.71 , Q: 1.41, T895: 1.00");
    EXPECT_EQ(DeltaBandColumn(b, 2, 1).bottom, "Q: 1.41");
    EXPECT_EQ(DeltaBandColumn(b, 2, 4).bottom, "T895: 1.00");
    EXPECT_EQ(DeltaBandColumn(b, 1, 0).middle, "CF: 1.41kHz");
    // Q divides by the bandwidth, so a band of zero width shows none of the three parts.
    b.bandwidth = 0.0;
    EXPECT_EQ(DeltaBandColumn(b, 2, 7).bottom, "");
}

TEST_F(Readouts, ResonanceLinesNeedAFirstPeak) {
    // The arguments are F1, F2, Fb and the frequency of zero phase, while the column puts Fb on
    // top.
    const LeftColumn c = ResonanceColumn(40.0, 90.0, 60.0, 55.0);
    EXPECT_EQ(c.top, "Fb = 60.00Hz, Phase = 0\xC2\xB0 @ 55.0Hz");
    EXPECT_EQ(c.middle, "F1 = 40.00Hz");
    EXPECT_EQ(c.bottom, "F2 = 90.00Hz");
    // A first peak of -1 means not found and empties the whole column, the Fb line included.
    EXPECT_EQ(ResonanceColumn(-1.0, -1.0, 0.0, 0.0), LeftColumn{});
}

TEST_F(Readouts, CoherenceSuffixOnlyForARealCoherenceOfALiveOrStoredCurve) {
    EXPECT_EQ(CoherenceSuffix(0.934, 0), "  T355  93");
    EXPECT_EQ(CoherenceSuffix(1.0, 0), "  T355  100");
    // 1.01 is what magnitude-only averaging leaves: not a coherence.
    EXPECT_EQ(CoherenceSuffix(1.01, 0), "");
    // Zero is outside the accepted range, while exactly 1.0 above is still inside it.
    EXPECT_EQ(CoherenceSuffix(0.0, 0), "");
    EXPECT_EQ(CoherenceSuffix(1.2, 0), "");
    // Here the value would be valid; the curve numbers 28 and 29 alone suppress the suffix.
    EXPECT_EQ(CoherenceSuffix(0.9, 28), "");
    EXPECT_EQ(CoherenceSuffix(0.9, 29), "");
}

TEST_F(Readouts, PhaseDifferenceGivesTheDelay) {
    // 90 degrees at 1 kHz are a quarter period: 250 µs.
    EXPECT_EQ(PhaseDelayMicroseconds(90.0, 1000.0), 250);
    // Half a period of 10 ms is 5000 µs, and the sign of the phase is kept.
    EXPECT_EQ(PhaseDelayMicroseconds(-180.0, 100.0), -5000);
    const double pi = std::numbers::pi;
    // The first two phases are in radians and the third, the cursor's, in degrees. The difference
    // is taken between the first two, so 90 degrees at 1 kHz give the 250us.
    const MemoryReadout m = StoredTraceComparison(pi / 2.0, 0.0, 12.5, 1000.0, false);
    EXPECT_EQ(m.phase, "12.5\xC2\xB0");
    EXPECT_EQ(m.difference, "90.0\xC2\xB0");
    EXPECT_EQ(m.delay, "250us");
    // With the last argument true the phase shown is the trace's own, pi as 180.0, instead of the
    // cursor's 12.5, and the difference loses its decimal.
    const MemoryReadout u = StoredTraceComparison(pi, pi / 2.0, 12.5, 1000.0, true);
    EXPECT_EQ(u.phase, "180.0\xC2\xB0");
    EXPECT_EQ(u.difference, "90\xC2\xB0");
    // Without a trace phase only the cursor's phase is shown; without either nothing.
    const MemoryReadout none = StoredTraceComparison(kNoPhase, 0.0, 12.5, 1000.0, false);
    EXPECT_EQ(none.phase, "12.5\xC2\xB0");
    EXPECT_EQ(none.difference, "---");
    EXPECT_EQ(PhaseOnlyReadout(kNoPhase).phase, "---");
}

TEST_F(Readouts, SideReadoutShowsWavelengthPeriodAndTheModesValue) {
    // The second argument switches the main value from the frequency to the phase.
    const SideReadout fft = SideFrameReadout(1000.0, false, kNoPhase, 0.0, false);
    EXPECT_EQ(fft.period, "1.000ms");
    EXPECT_FALSE(fft.wavelength.empty());
    EXPECT_EQ(fft.main, "1.00 kHz");
    EXPECT_EQ(SideFrameReadout(1000.0, true, kNoPhase, 0.0, false).main, "---");
    EXPECT_EQ(SideFrameReadout(1000.0, true, -45.0, 0.0, false).main, "-45.0\xC2\xB0");
    // With the last argument true the fourth one is shown, given in radians: -2 pi prints as
    // -360.0, and the -45 degrees are ignored.
    EXPECT_EQ(SideFrameReadout(1000.0, true, -45.0, -2.0 * std::numbers::pi, true).main,
              "-360.0\xC2\xB0");
    // At 0.5 Hz the main value is empty, not "---", although a phase is given.
    EXPECT_EQ(SideFrameReadout(0.5, true, -45.0, 0.0, false).main, "");
}

TEST_F(Readouts, CursorValueModeByModeAndView) {
    struct Case {
        // The cases fill this struct by position. Reordering its flags would still compile and
        // silently test other inputs.
        CursorModeInput in;
        std::int32_t mode;
        bool impedance;
    } cases[] = {
        {{1, 1, 1, 1, false, false, false, false, false}, 258, false},
        {{1, 1, 1, 2, false, false, false, false, false}, 259, false},
        {{1, 1, 1, 3, true, false, false, false, false}, 257, false},
        {{1, 1, 1, 3, false, false, false, false, false}, 256, false},
        {{1, 2, 2, 2, false, false, true, false, false}, 129, false},
        {{1, 2, 2, 2, false, false, false, true, false}, 130, false},
        {{3, 2, 2, 2, false, true, false, false, false}, -3, false},
        {{3, 2, 2, 2, false, true, false, false, true}, -256, false},
        {{1, 7, 7, 2, false, true, false, false, false}, -1, true},
    };
    for (const Case& c : cases) {
        const CursorMode m = CursorValueMode(c.in);
        EXPECT_EQ(m.valueMode, c.mode) << c.in.runningMode << " " << c.in.levelChannels;
        EXPECT_EQ(m.impedance, c.impedance);
    }
}

} // namespace
} // namespace quorvel::test
