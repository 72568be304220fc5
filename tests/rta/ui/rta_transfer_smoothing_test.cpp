// The live transfer function drawn with the smoothing the user picks: a narrow resonance of the
// card's device reads its full height unsmoothed and is spread over its neighbours when the
// smoothing box asks for an octave; the text export of the held, smoothed curve writes the curve
// the screen shows.

#include "live/live_rig.h"
#include "rta/ui/rig_analyser.h"

#include "core/global_settings.h"
#include "core/program_constants.h"
#include "platform/ini.h"
#include "rta/rta_engine.h"
#include "rta/ui/rta_toolbar.h"
#include "rta/ui/rta_window.h"
#include "support/temp_dir.h"
#include "support/wait.h"
#include "toolbars/tb_item.h"
#include "traces/cursor_state.h"
#include "traces/mic_correction.h"
#include "traces/trace_csv.h"
#include "traces/trace_environment.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>

#include <cmath>
#include <complex>
#include <fstream>
#include <functional>
#include <numbers>

namespace quorvel::test {
namespace {

using namespace std::chrono_literals;

bool PumpUntilSmoothed(const std::function<bool()>& done, std::chrono::seconds limit) {
    return PollUntil(done, limit, [] {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        platform::ProcessMessages(std::chrono::milliseconds(5));
    });
}

// |H| in dB of one biquad at f, from its coefficients.
double ResonanceDb(const platform::BiquadCoefficients& c, double fs, double f) {
    const std::complex<double> z = std::polar(1.0, -2.0 * std::numbers::pi * f / fs);
    const std::complex<double> h =
        (c.b0 + c.b1 * z + c.b2 * z * z) / (1.0 + c.a1 * z + c.a2 * z * z);
    return 20.0 * std::log10(std::abs(h));
}

TEST(LiveTransferSmoothing, TheSmoothingBoxSmoothsTheLiveCurve) {
    constexpr int kRate = 48000;
    // A resonance of +12 dB and a sixteenth of an octave wide at 1 kHz.
    platform::VirtualDeviceSettings device;
    device.delayMs = 3.0;
    device.gainDb = 0.0;
    device.biquads = {PeakingBiquad(kRate, 1000.0, 12.0, 16.0)};
    device.room = platform::VirtualRoom::None;
    device.noiseDb = -60.0;
    TempDir temp;
    const std::string ini = (temp / "ZORSettings140.ini").string();
    {
        platform::IniFile f(ini);
        f.WriteInteger("RTA", "Last Mode", kModeTransfer);
        f.WriteInteger("RTA", "TAV", 16);
        f.WriteInteger("RTA", "Delay", DelaySamples(kRate));
        f.WriteFloat("RTA", "FQL", 100.0);
        f.WriteFloat("RTA", "FQH", 10000.0);
    }
    GlobalSettings().Einstellung.IsFastPC = true;
    CardRig rig(kRate, device, 1.0);
    rig.startFeeder();
    auto w = OpenRigAnalyser(rig, ini, kRate, RigTransferProgram(20), 1000, 700);
    ASSERT_EQ(w->Engine().LiveMode(), kModeTransfer);
    QComboBox* smoothing = w->Toolbars().cbSmooth;
    ASSERT_NE(smoothing, nullptr);
    ASSERT_EQ(smoothing->currentIndex(), 0);
    const auto frames = [&](int n) {
        const auto start = w->FramesPainted();
        return PumpUntilSmoothed([&] { return w->FramesPainted() >= start + n; }, 60s);
    };
    const auto settled = [&] { return LinesAveraged(*w, 500.0, 2000.0, 16); };
    ASSERT_TRUE(PumpUntilSmoothed(settled, 120s));

    // Unsmoothed, the resonance stands out above what an octave's smoothing can leave of it
    // (below). It does not reach its own height of 11.1 dB: the 2048-point transform that serves
    // the lines around 1 kHz (23.4 Hz apart) spreads a resonance only 43 Hz wide, and its
    // estimate varies from pass to pass (about 10 dB unloaded, 8 dB seen on a busy machine).
    ProgramCursor().CursorRecord.Frequency = 1000.0;
    ASSERT_TRUE(frames(3));
    const CursorReadout raw = ProgramCursor().CursorRecord;
    ASSERT_NEAR(raw.Frequency, 1000.0, 50.0);
    EXPECT_GT(raw.Level, 7.0);
    EXPECT_LT(raw.Level, ResonanceDb(device.biquads[0], kRate, raw.Frequency) + 1.0);

    // An octave's smoothing, chosen in the box, takes the resonance down towards its
    // surroundings: a window an octave wide holds a sixteenth of an octave at +12 dB, so the
    // power mean is 3 dB (scipy), and no weighting of the window lifts it to +7 dB.
    smoothing->setCurrentIndex(6);
    ASSERT_EQ(w->Engine().Settings().Smoothing, 6);
    ProgramCursor().CursorRecord.Frequency = 1000.0;
    ASSERT_TRUE(frames(3));
    const CursorReadout smoothed = ProgramCursor().CursorRecord;
    EXPECT_LT(smoothed.Level, 7.0) << "unsmoothed " << raw.Level;
    EXPECT_GT(smoothed.Level, 0.5);

    w.reset();
    rig.stopFeeder();
    RTAMessInfo().Delay = 0;
}

// A microphone calibration file of a few points of its own (not on the analyser's line grid),
// switched on with the Tools menu's item, corrects each line of the live transfer function by
// the file's level at the line's frequency, read between the file's points: 0 dB up to 400 Hz,
// 12 dB from 800 Hz to 1.6 kHz (the curve 12 dB lower), 0 dB from 3.2 kHz, linear in between.
TEST(LiveTransferSmoothing, TheMicrophoneCorrectionActsAtTheFilesFrequencies) {
    constexpr int kRate = 48000;
    platform::VirtualDeviceSettings device; // flat
    device.delayMs = 3.0;
    device.gainDb = 0.0;
    device.room = platform::VirtualRoom::None;
    device.noiseDb = -60.0;
    TempDir temp;
    const std::string ini = (temp / "ZORSettings140.ini").string();
    {
        platform::IniFile f(ini);
        f.WriteInteger("RTA", "Last Mode", kModeTransfer);
        f.WriteInteger("RTA", "TAV", 16);
        f.WriteInteger("RTA", "Delay", DelaySamples(kRate));
        f.WriteFloat("RTA", "FQL", 100.0);
        f.WriteFloat("RTA", "FQH", 10000.0);
    }
    // The file: the sample rate, then frequency, level (dB) and phase; the point at half the
    // sample rate closes it.
    struct Point {
        double f, dB;
    };
    const Point points[] = {{100.0, 0.0},   {400.0, 0.0},  {800.0, 12.0},
                            {1600.0, 12.0}, {3200.0, 0.0}, {24000.0, 0.0}};
    const std::string file = (temp / "six.qmc").string();
    {
        std::ofstream out(file, std::ios::binary);
        const auto write = [&](double a, double b, double c) {
            for (const double v : {a, b, c})
                out.write(reinterpret_cast<const char*>(&v), sizeof v);
        };
        write(0.0, kRate, 0.0);
        for (const Point& p : points)
            write(p.f, p.dB, 0.0);
    }
    // The level the file asks to take off at f: linear in frequency and in magnitude.
    const auto correctionDb = [&](double f) {
        for (std::size_t k = 1; k < std::size(points); ++k)
            if (f <= points[k].f) {
                const double a = std::pow(10.0, points[k - 1].dB / 20.0);
                const double b = std::pow(10.0, points[k].dB / 20.0);
                const double t = (f - points[k - 1].f) / (points[k].f - points[k - 1].f);
                return 20.0 * std::log10(a + t * (b - a));
            }
        return 0.0;
    };
    MicCorrectionState& mic = MicCorrection();
    const TMessInfo before = mic.MicCalInfo;
    TMessInfo info = EmptyMessInfo();
    info.FilePath.Set(file);
    ASSERT_EQ(LoadMicCalFile(info, kRate), kMicLoaded);
    TakeProgramMicCorrection(info);

    GlobalSettings().Einstellung.IsFastPC = true;
    CardRig rig(kRate, device, 1.0);
    rig.startFeeder();
    auto w = OpenRigAnalyser(rig, ini, kRate, RigTransferProgram(20), 1000, 700);
    ASSERT_EQ(w->Engine().LiveMode(), kModeTransfer);
    const auto frames = [&](int n) {
        const auto start = w->FramesPainted();
        return PumpUntilSmoothed([&] { return w->FramesPainted() >= start + n; }, 60s);
    };
    const auto settled = [&] { return LinesAveraged(*w, 150.0, 6000.0, 16); };
    const auto levelAt = [&](double f) {
        ProgramCursor().CursorRecord.Frequency = f;
        EXPECT_TRUE(frames(3));
        return ProgramCursor().CursorRecord;
    };
    const double probes[] = {200.0, 600.0, 1000.0, 1300.0, 2400.0, 5000.0};
    ASSERT_TRUE(PumpUntilSmoothed(settled, 120s));
    for (const double f : probes) {
        const CursorReadout r = levelAt(f);
        EXPECT_NEAR(r.Level, 0.0, 0.5) << "uncorrected at " << r.Frequency;
    }

    TTBCustomItem* item = w->Toolbars().Item("MicCorr");
    ASSERT_NE(item, nullptr);
    item->Click();
    ASSERT_TRUE(item->Checked());
    ASSERT_TRUE(frames(3)); // the lines start again
    ASSERT_TRUE(PumpUntilSmoothed(settled, 120s));
    for (const double f : probes) {
        const CursorReadout r = levelAt(f);
        ASSERT_NEAR(r.Frequency, f, f * 0.05);
        EXPECT_NEAR(r.Level, -correctionDb(r.Frequency), 0.5) << "at " << r.Frequency << " Hz";
    }

    item->Click(); // off again for the tests after this one
    w.reset();
    rig.stopFeeder();
    mic.MicCalInfo = before;
    RTAMessInfo().Delay = 0;
}

// The card's own room (its default device), a sixth of an octave's smoothing and Hold: "Save as
// ASCII" writes at every line the level the cursor reads on the screen there. The unsmoothed
// lines of the room's response lie several dB off the smoothed curve at some of them.
TEST(LiveTransferSmoothing, TheTextExportWritesTheCurveOnTheScreen) {
    constexpr int kRate = 48000;
    const platform::VirtualDeviceSettings device; // the card's room, 2.5 ms
    TempDir temp;
    const std::string ini = (temp / "ZORSettings140.ini").string();
    {
        platform::IniFile f(ini);
        f.WriteInteger("RTA", "Last Mode", kModeTransfer);
        f.WriteInteger("RTA", "TAV", 16);
        f.WriteInteger("RTA", "Delay", DelaySamples(kRate, device.delayMs));
        f.WriteFloat("RTA", "FQL", 100.0);
        f.WriteFloat("RTA", "FQH", 10000.0);
    }
    GlobalSettings().Einstellung.IsFastPC = true;
    GlobalSettings().Reg.ASCII2 = false;
    CardRig rig(kRate, device, 1.0);
    rig.startFeeder();
    auto w = OpenRigAnalyser(rig, ini, kRate, RigTransferProgram(40), 1000, 700);
    ASSERT_EQ(w->Engine().LiveMode(), kModeTransfer);
    const auto frames = [&](int n) {
        const auto start = w->FramesPainted();
        return PumpUntilSmoothed([&] { return w->FramesPainted() >= start + n; }, 60s);
    };
    const auto settled = [&] { return LinesAveraged(*w, 200.0, 5000.0, 16); };
    ASSERT_TRUE(PumpUntilSmoothed(settled, 120s));
    // 1/6 octave in the smoothing box, then Hold on its button.
    QComboBox* smoothing = w->Toolbars().cbSmooth;
    ASSERT_NE(smoothing, nullptr);
    smoothing->setCurrentIndex(5);
    ASSERT_EQ(SmoothingIdToFraction(w->Engine().Settings().Smoothing), 6);
    TTBCustomItem* hold = w->Toolbars().Item("Fest");
    TTBCustomItem* save = w->Toolbars().Item("aSaveAsASCII");
    ASSERT_TRUE(hold && save);
    hold->Click();
    ASSERT_TRUE(w->Engine().Data().Held());
    ASSERT_TRUE(frames(3));

    const std::string file = (temp / "held.CSV").string();
    GetTraceUi().SaveDialog = [&](const FileDialogRequest& r) -> std::optional<std::string> {
        if (r.FilterIndex) *r.FilterIndex = 2; // CSV
        return file;
    };
    save->Click();
    GetTraceUi().SaveDialog = {};
    EXPECT_TRUE(w->Engine().Data().Held()); // the export gives Hold back as it found it
    const auto content = ReadTraceCsvFile(file);
    ASSERT_TRUE(content.has_value());
    ASSERT_GT(content->points.size(), 100u);

    // The cursor on lines across the band: the file's level at the line the cursor took is the
    // level the screen reads there, to the file's two decimals (the readout is the drawn value).
    int compared = 0;
    double worst = 0.0, worstAt = 0.0;
    for (const double f : {150.0, 250.0, 400.0, 630.0, 844.0, 1100.0, 1600.0, 2500.0, 4000.0}) {
        ProgramCursor().CursorRecord.Frequency = f;
        ASSERT_TRUE(frames(2));
        const CursorReadout shown = ProgramCursor().CursorRecord;
        const TTracePoint* line = nullptr;
        for (const TTracePoint& p : content->points)
            if (std::abs(p.freq - shown.Frequency) < 0.01) line = &p;
        // A line the screen shows without a value (below its coherence threshold) is not
        // written either.
        if (shown.Level <= -199.0) {
            EXPECT_EQ(line, nullptr) << shown.Frequency << " Hz written without a value shown";
            continue;
        }
        if (!line) {
            ADD_FAILURE() << "no line at " << shown.Frequency
                          << " Hz in the file, the screen reads " << shown.Level << " dB";
            continue;
        }
        ++compared;
        const double d = std::abs(20.0 * std::log10(line->mag) - shown.Level);
        if (d > worst) worst = d, worstAt = shown.Frequency;
    }
    EXPECT_GE(compared, 7);
    EXPECT_LT(worst, 0.02) << "the file differs from the screen by " << worst << " dB at "
                           << worstAt << " Hz";

    w.reset();
    rig.stopFeeder();
    RTAMessInfo().Delay = 0;
}

} // namespace
} // namespace quorvel::test
