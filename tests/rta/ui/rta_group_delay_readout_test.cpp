// The live transfer function of the card's device in a group-delay display, and its crossover
// check against the overlay: the cursor readouts read the delay (not degrees), and the check
// puts the cursor where the device's response, by scipy, crosses the overlay.

#include "live/live_oracle.h"
#include "live/live_rig.h"
#include "rta/ui/rig_analyser.h"

#include "core/global_settings.h"
#include "core/language_texts.h"
#include "core/mess_info.h"
#include "dsp/ui/auto_cross.h"
#include "platform/ini.h"
#include "rta/rta_engine.h"
#include "rta/rta_phase_scale.h"
#include "rta/ui/rta_memory_traces.h"
#include "rta/ui/rta_readouts.h"
#include "rta/ui/rta_toolbar.h"
#include "rta/ui/rta_window.h"
#include "support/temp_dir.h"
#include "support/wait.h"
#include "toolbars/tb_item.h"
#include "traces/cursor_state.h"
#include "traces/measurement_files.h"
#include "traces/trace_environment.h"
#include "traces/trace_grid.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTimer>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

namespace quorvel::test {
namespace {

using namespace std::chrono_literals;

bool Pump(const std::function<bool()>& done, std::chrono::seconds limit) {
    return PollUntil(done, limit, [] {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        platform::ProcessMessages(std::chrono::milliseconds(5));
    });
}

bool Contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// The lines around the cursor hold their averages.
bool averagesSettled(TRTA& w) {
    std::array<TLiveTransferLine, kLiveLines> lines;
    if (!w.Engine().CopyLines(lines, 1000)) return false;
    for (int i = 0; i < kLiveLines - 1; ++i)
        if (lines[i].freq >= 375.0 && lines[i].freq <= 4000.0 && lines[i].count < 16 &&
            !lines[i].ringFull)
            return false;
    return true;
}

// The overlay: a line of 200 dB a decade through 0 dB at 1 kHz, without phase or delay, which
// crosses the device's response once in the display range.
void setSteepLine(OverlayCurve& o, int rate) {
    std::array<TTracePoint, kTraceGridPoints> grid = TraceGrid310(rate);
    for (TTracePoint& p : grid)
        p = {p.freq, p.freq < rate / 2.0 ? std::pow(10.0, 10.0 * std::log10(p.freq / 1000.0)) : 0.0,
             0.0};
    o.OverlayInfo = EmptyMessInfo();
    o.OverlayInfo.DataType = kDataSmoothed;
    o.OverlayInfo.SampleRate = rate;
    o.OverlayInfo.RefLevel = o.OverlayInfo.ZeroRef = 1.0;
    o.OverlayInfo.Smoothing = 0;
    std::copy(grid.begin(), grid.end(), o.OverlayPoints.begin());
}

TEST(LiveGroupDelayDisplay, ReadoutsReadTheDelayAndTheOverlayCheckFindsTheCrossing) {
    constexpr int kRate = 48000;
    const platform::VirtualDeviceSettings device = TestDevice(kRate);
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
    GlobalSettings().Anzeige.FFTDMode = 1;
    CardRig rig(kRate, device, 4.0);
    rig.startFeeder();
    auto w = OpenRigAnalyser(rig, ini, kRate, RigTransferProgram(20), 1000, 700);
    ASSERT_EQ(w->Engine().LiveMode(), kModeTransfer);
    TRTAToolbars& tb = w->Toolbars();
    const auto frames = [&](int n) {
        const auto start = w->FramesPainted();
        return Pump([&] { return w->FramesPainted() >= start + n; }, 60s);
    };
    ASSERT_TRUE(Pump([&] { return averagesSettled(*w); }, 120s));

    // The phase display: degrees in both readouts.
    ProgramCursor().CursorRecord.Frequency = 1000.0;
    w->Engine().Cursor().infoShown = true;
    ASSERT_TRUE(frames(3));
    EXPECT_FALSE(w->ShowsGroupDelay());
    EXPECT_TRUE(Contains(w->Readouts().Bottom(), "\xC2\xB0")) << w->Readouts().Bottom();
    EXPECT_TRUE(Contains(w->Readouts().Side().main, "\xC2\xB0")) << w->Readouts().Side().main;

    // +/- 1 ms: the readouts read the delay at the cursor as whole microseconds with its
    // reference, and no degrees.
    ASSERT_NE(tb.Item("gd2"), nullptr);
    tb.Item("gd2")->Click();
    ASSERT_TRUE(frames(3));
    ASSERT_TRUE(w->ShowsGroupDelay());
    const CursorReadout r = ProgramCursor().CursorRecord;
    ASSERT_GT(r.SampleRate, 0);
    const std::string bottom = w->Readouts().Bottom();
    const std::string side = w->Readouts().Side().main;
    EXPECT_FALSE(Contains(bottom, "\xC2\xB0")) << bottom;
    EXPECT_TRUE(Contains(bottom, GroupDelayText(r))) << bottom;
    // The side panel has room for the delay alone.
    EXPECT_TRUE(Contains(GroupDelayText(r), side + " (")) << side;
    EXPECT_TRUE(Contains(side, "ms") || Contains(side, "us")) << side;
    // The device's delay is compensated: what is left at 1 kHz is its filters' own, by scipy.
    {
        std::ofstream sos(temp / "sos.txt");
        sos.precision(17);
        for (const auto& b : device.biquads)
            sos << b.b0 << ' ' << b.b1 << ' ' << b.b2 << ' ' << b.a1 << ' ' << b.a2 << '\n';
    }
    double filters = 0.0;
    std::istringstream(Oracle({"group_delay", (temp / "sos.txt").string(), std::to_string(kRate),
                               std::to_string(r.Frequency)},
                              temp / "gd.out")) >>
        filters;
    EXPECT_NEAR(r.Value, filters, 0.05e-3) << r.Frequency;

    // Back to the phase display for the crossover check.
    tb.Item("Normal1")->Click();
    // The overlay: a line of 200 dB a decade through 0 dB at 1 kHz, crossing the device's
    // response once in the display range.
    OverlayCurve& o = Overlay();
    const OverlayCurve saved = o;
    setSteepLine(o, kRate);
    GlobalSettings().Anzeige.OverlayAn = false;
    EXPECT_FALSE(w->Traces().CrossoverWithOverlayAvailable());
    EXPECT_EQ(w->Traces().CrossoverWithOverlay(false), -100.0);
    GlobalSettings().Anzeige.OverlayAn = true;
    ASSERT_TRUE(w->Traces().CrossoverWithOverlayAvailable());
    ASSERT_TRUE(frames(2));
    const double f = w->Traces().CrossoverWithOverlay(false);
    // Where scipy's response of the device meets the line, from 1 Hz steps.
    {
        std::ofstream freqs(temp / "f.txt");
        for (int k = 900; k <= 1100; ++k)
            freqs << k << '\n';
    }
    std::istringstream rows(Oracle(
        {"response", (temp / "sos.txt").string(), std::to_string(kRate), (temp / "f.txt").string()},
        temp / "resp.out"));
    double expected = 0.0, best = 1e9, fr = 0.0, db = 0.0, deg = 0.0;
    while (rows >> fr >> db >> deg) {
        const double gap = std::fabs(db - 200.0 * std::log10(fr / 1000.0));
        if (gap < best) {
            best = gap;
            expected = fr;
        }
    }
    std::cout << "overlay crossing at " << f << " Hz, scipy " << expected << " Hz\n";
    EXPECT_NEAR(f, expected, expected * 0.01);
    EXPECT_DOUBLE_EQ(ProgramCursor().CursorRecord.Frequency, f);
    EXPECT_TRUE(ProgramCursor().CursorInRange);

    w.reset();
    rig.stopFeeder();
    o = saved;
    GlobalSettings().Anzeige.OverlayAn = false;
    RTAMessInfo().Delay = 0;
}

// A live delay of 2.5 ms recalled from a delay memory on a card whose device delays by 3 ms:
// the snapshot's header carries the delay at both places, and the crossover check against a
// line without delay reads the device's whole delay, not what the live delay leaves of it.
TEST(LiveGroupDelayDisplay, LiveDelayIsInTheSnapshotAndTheCrossoverCheck) {
    constexpr int kRate = 48000;
    const std::int32_t liveDelay = DelaySamples(kRate, 2.5);
    const platform::VirtualDeviceSettings device = TestDevice(kRate);
    TempDir temp;
    const std::string ini = (temp / "ZORSettings140.ini").string();
    {
        platform::IniFile f(ini);
        f.WriteInteger("RTA", "Last Mode", kModeTransfer);
        f.WriteInteger("RTA", "TAV", 16);
        f.WriteInteger("RTA", "Delay", 0);
        f.WriteFloat("RTA", "FQL", 100.0);
        f.WriteFloat("RTA", "FQH", 10000.0);
    }
    GlobalSettings().Einstellung.IsFastPC = true;
    GlobalSettings().Anzeige.FFTDMode = 1;
    GlobalSettings().Reg.Delaytime[0] = {liveDelay, kRate};
    CardRig rig(kRate, device, 4.0);
    rig.startFeeder();
    auto w = OpenRigAnalyser(rig, ini, kRate, RigTransferProgram(20), 1000, 700);
    ASSERT_EQ(w->Engine().LiveMode(), kModeTransfer);
    TRTAToolbars& tb = w->Toolbars();
    // The delay menu's first memory.
    ASSERT_NE(w->LiveD[0], nullptr);
    w->LiveD[0]->Click();
    ASSERT_EQ(w->Engine().DelaySamples(), liveDelay);
    ASSERT_TRUE(Pump([&] { return averagesSettled(*w); }, 120s));

    // Save, with the file type the user picks in the dialog.
    GetTraceSettings().ShowInfoOnSave = false;
    int pick = 1;
    std::string file;
    GetTraceUi().SaveDialog = [&](const FileDialogRequest& r) -> std::optional<std::string> {
        if (r.FilterIndex) *r.FilterIndex = pick;
        return file;
    };
    const auto save = [&](const char* name, int type) {
        file = (temp / name).string();
        pick = type;
        ASSERT_NE(tb.Item("Saveit"), nullptr);
        tb.Item("Saveit")->Click();
    };
    const auto header = [&](const char* name) {
        std::ifstream in(temp / name, std::ios::binary);
        MessInfoBytes bytes{};
        in.read(reinterpret_cast<char*>(bytes.data()), bytes.size());
        return DeserializeMessInfo(bytes);
    };
    save("bands.QLD", 1);
    const TMessInfo bands = header("bands.QLD");
    EXPECT_EQ(bands.DataType, kDataBandList);
    EXPECT_EQ(bands.Delay, liveDelay);
    EXPECT_EQ(bands.EvalDelay, liveDelay);
    EXPECT_EQ(std::filesystem::file_size(temp / "bands.QLD"),
              kMessInfoSize + kLiveLines * kTransferPointFileSize);
    // The second type, the curve alone: its points as records of a curve.
    save("curve.QLD", 2);
    const TMessInfo curve = header("curve.QLD");
    EXPECT_EQ(curve.DataType, kDataSmoothed);
    EXPECT_EQ(curve.EvalDelay, liveDelay);
    EXPECT_EQ(std::filesystem::file_size(temp / "curve.QLD"),
              kMessInfoSize + kLiveLines * kTracePointFileSize);

    // The overlay: a line of 200 dB a decade through 0 dB at 1 kHz, without phase or delay.
    OverlayCurve& o = Overlay();
    const OverlayCurve saved = o;
    setSteepLine(o, kRate);
    GlobalSettings().Anzeige.OverlayAn = true;
    // The overlay's name in its group-delay line comes from the language texts.
    const int textsBefore = LanguageTextCount();
    const std::string overlayText = LanguageText(178);
    const auto loadWithOverlayText = [](const std::string& text) {
        std::string texts;
        for (int n = 0; n < kLanguageTextCount; ++n)
            texts += (n == 178 ? text : LanguageText(n)) + "\r\n";
        LoadLanguageText(texts);
    };
    loadWithOverlayText("Loaded curve");
    QString live, other, difference;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto* d = qobject_cast<TAutoCross*>(QApplication::activeModalWidget());
        if (!d) return;
        live = d->Label3->text();
        other = d->Label4->text();
        difference = d->Label5->text();
        d->Button1->click();
    });
    poll.start(20);
    ASSERT_NE(tb.Item("Overlay3"), nullptr);
    tb.Item("Overlay3")->Click();
    poll.stop();
    if (textsBefore == 0)
        ClearLanguageTexts();
    else
        loadWithOverlayText(overlayText);
    EXPECT_TRUE(other.startsWith("Loaded curve: ")) << other.toStdString();
    EXPECT_TRUE(live.startsWith(QString::fromStdString(LanguageText(229) + ": ")))
        << live.toStdString();
    const double f = ProgramCursor().CursorRecord.Frequency;
    std::cout << "crossing at " << f << " Hz: " << live.toStdString() << " / "
              << difference.toStdString() << "\n";
    // The line has no delay: the difference is minus the device's delay, its 3 ms and its
    // filters' own group delay at the crossing, by scipy.
    {
        std::ofstream sos(temp / "sos.txt");
        sos.precision(17);
        for (const auto& b : device.biquads)
            sos << b.b0 << ' ' << b.b1 << ' ' << b.b2 << ' ' << b.a1 << ' ' << b.a2 << '\n';
    }
    double filters = 0.0;
    std::istringstream(Oracle(
        {"group_delay", (temp / "sos.txt").string(), std::to_string(kRate), std::to_string(f)},
        temp / "gd.out")) >>
        filters;
    const std::string text = difference.toStdString();
    const std::size_t colon = text.find(':'), unit = text.find_last_of("mu");
    ASSERT_TRUE(colon != std::string::npos && unit != std::string::npos) << text;
    const double ms = std::stod(text.substr(colon + 1, unit - colon - 1)) /
                      (text.compare(unit, 2, "us") == 0 ? 1000.0 : 1.0);
    // The check reads the group delay off the live curve's phase slope, which the card's noise
    // moves by some tens of microseconds from run to run; a delay left out would be 2.5 ms.
    EXPECT_NEAR(ms, -(3.0 + filters * 1000.0), 0.2) << text;

    w.reset();
    rig.stopFeeder();
    o = saved;
    GlobalSettings().Anzeige.OverlayAn = false;
    GlobalSettings().Reg.Delaytime[0] = {};
    GetTraceUi() = TraceUi{};
    RTAMessInfo().Delay = RTAMessInfo().EvalDelay = 0;
}

} // namespace
} // namespace quorvel::test
