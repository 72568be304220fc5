// The FFT, mixed and impulse views of the live analyser fed by a sine driver and by the virtual
// sound card: a sine's level at its frequency in closed form, the spectrogram filling with the
// sine's row, and the impulse peak where the device's delay puts it.

#include "live/live_rig.h"

#include "audio/audio_control.h"
#include "audio/capture_rings.h"
#include "core/colour_scheme.h"
#include "core/global_settings.h"
#include "live/tone_driver.h"
#include "platform/ini.h"
#include "platform/messages/window_messages.h"
#include "rta/rta_engine.h"
#include "rta/ui/rig_analyser.h"
#include "rta/ui/rta_files.h"
#include "rta/ui/rta_impulse_view.h"
#include "rta/ui/rta_memory_traces.h"
#include "rta/ui/rta_spectra.h"
#include "rta/ui/rta_toolbar.h"
#include "rta/ui/rta_window.h"
#include "support/temp_dir.h"
#include "support/wait.h"
#include "toolbars/tb_item.h"
#include "traces/live_traces.h"
#include "traces/mem_trace.h"
#include "traces/program_traces.h"
#include "traces/quick_trace_set.h"
#include "traces/trace_environment.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QTest>

#include <atomic>
#include <cmath>
#include <numbers>
#include <thread>

namespace quorvel::test {
namespace {

using namespace std::chrono_literals;

bool PumpUntil(const std::function<bool()>& done, std::chrono::seconds limit = 120s) {
    return PollUntil(done, limit, [] {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        platform::ProcessMessages(std::chrono::milliseconds(5));
    });
}

class LiveAnalyserViews : public ::testing::Test {
protected:
    void SetUp() override {
        ini = (temp / "ZORSettings140.ini").string();
        GlobalSettings().Einstellung.IsFastPC = true;
    }
    // A direct path 100 samples long, nearly noiseless, and the impulse view's block length
    // with no averaging: the impulse tests' card and settings.
    static platform::VirtualDeviceSettings DelayedDirectPath(int rate) {
        platform::VirtualDeviceSettings device;
        device.delayMs = 100.0 * 1000.0 / rate;
        device.gainDb = 0.0;
        device.room = platform::VirtualRoom::None;
        device.noiseDb = -90.0;
        return device;
    }
    void UseImpulseBlock(std::int32_t block) {
        platform::IniFile f(ini);
        f.WriteInteger("RTAIR", "SIZE", block);
        f.WriteInteger("RTAIR", "AV", 1);
    }
    std::unique_ptr<TRTA> Open(const LiveSettings& live, int lastMode, int channels,
                               int rate = 48000) {
        {
            platform::IniFile f(ini);
            f.WriteInteger("RTA", "Last Mode", lastMode);
        }
        RTAOpenOptions o;
        o.settingsFile = ini;
        o.sampleRate = rate;
        o.live = [live](LiveSettings& s) { s = live; };
        RTAProgramSettings p;
        p.fftRange = 80;
        p.fftTopLevel = 0;
        p.windowFFT = 5; // flat top: a sine between two lines reads its level
        p.levelChannels = channels;
        p.corr10.assign(12, 1.0);
        p.corr15.assign(17, 1.0);
        p.corr32.assign(34, 1.0);
        o.program = p;
        auto w = std::make_unique<TRTA>(nullptr, o);
        w->resize(1000, 800);
        w->show();
        w->loadSettings();
        w->InitRTA();
        return w;
    }
    TempDir temp;
    std::string ini;
};

// The line of the averaged curve nearest to f.
const TTracePoint& Nearest(const AveragedSpectrum& s, double f) {
    int best = 0;
    for (int i = 0; i < s.points; ++i)
        if (std::fabs(std::log(s.curve[i].freq / f)) < std::fabs(std::log(s.curve[best].freq / f)))
            best = i;
    return s.curve[best];
}

TEST_F(LiveAnalyserViews, FFTOfBothInputsReadsASineAtItsLevelWithPeakHold) {
    constexpr int kRate = 48000;
    const double amplitude = std::pow(10.0, -20.0 / 20.0);
    ToneDriver tone(kRate, 1000.0, amplitude, 4.0);
    LiveSettings live;
    live.ReadBackoffMs = 2;
    live.PacingSpeed = 4.0;
    live.LiveChannelSelect = 3;
    live.UpdateSpeedMs = 50;
    auto w = Open(live, kModeFFT, 3, kRate);
    ASSERT_EQ(w->Engine().LiveMode(), kModeFFT);
    // Peak hold on through its menu item.
    TTBCustomItem* hold = w->Toolbars().Item("aMaxTraceFFT");
    ASSERT_NE(hold, nullptr);
    hold->Click();
    EXPECT_TRUE(w->Spectra().PeakHoldOn());
    // Once the ring of the averages holds only spectra of the sine.
    const auto filled = [&] {
        return w->Spectra().Curve(true).points > 0 && w->Spectra().Curve(false).points > 0 &&
               LineAverages(*w, 1) > 12;
    };
    ASSERT_TRUE(PumpUntil(filled));
    const auto frames = w->FramesPainted();
    ASSERT_TRUE(PumpUntil([&] { return w->FramesPainted() > frames + 2; }, 30s));
    // Both inputs carry the same sine: the two curves agree.
    const double level = 20.0 * std::log10(Nearest(w->Spectra().Curve(true), 1000.0).mag);
    EXPECT_NEAR(20.0 * std::log10(Nearest(w->Spectra().Curve(false), 1000.0).mag), level, 0.01);
    EXPECT_NEAR(Nearest(w->Spectra().Curve(true), 1000.0).freq, 1000.0, 30.0);
    // Far from the sine the spectrum lies 60 dB and more below it.
    EXPECT_LT(20.0 * std::log10(Nearest(w->Spectra().Curve(true), 8000.0).mag), level - 60.0);
    // The peak hold holds the sine.
    const TMaxTrace* peak = w->Spectra().PeakTrace();
    ASSERT_NE(peak, nullptr);
    double held = 0.0;
    for (const TTracePoint& p : peak->GetData(false))
        held = std::max(held, p.mag);
    EXPECT_NEAR(20.0 * std::log10(held), level, 0.3);
    // The curve crosses the column of the sine at the height of its level on the 80 dB scale
    // (where the peak hold lies on it, the peak hold is drawn over it; the live curves alone
    // are looked at below, once the peak hold lies above them).
    const QImage image = w->ComposeBitmap();
    const int x = w->FrequencyAxis().X(Nearest(w->Spectra().Curve(true), 1000.0).freq);
    const int y = static_cast<int>(std::lround(-level * image.height() / 80.0));
    bool curve = false;
    for (int dy = -3; dy <= 3 && !curve; ++dy)
        for (int dx = -2; dx <= 2 && !curve; ++dx) {
            const QRgb c = image.pixel(x + dx, y + dy);
            curve = c == w->SchemeColour(2).rgb() || c == w->SchemeColour(9).rgb() ||
                    c == w->SchemeColour(kPeakHoldColour).rgb();
        }
    EXPECT_TRUE(curve);

    // Five times the amplitude reads 20·log10(5) dB higher once the averages hold only it; the
    // peak hold follows.
    tone.SetAmplitude(5.0 * amplitude);
    platform::PostMessage(w->Handle(), platform::WM_VIEWCMD, kViewClearData, 0);
    // Each spectrum looks back 32768 samples: the averages must be younger than that.
    ASSERT_TRUE(PumpUntil([&] { return LineAverages(*w, 1) == 1; }));
    ASSERT_TRUE(PumpUntil([&] { return LineAverages(*w, 1) > 48; }));
    const auto again = w->FramesPainted();
    ASSERT_TRUE(PumpUntil([&] { return w->FramesPainted() > again + 2; }, 30s));
    const double louder = 20.0 * std::log10(Nearest(w->Spectra().Curve(true), 1000.0).mag);
    EXPECT_NEAR(louder - level, 20.0 * std::log10(5.0), 0.2);

    // Back to the first level: the peak hold stays at the louder one, drawn in the peak-hold
    // colour of the scheme, and the live curves go down.
    ASSERT_NE(w->SchemeColour(kPeakHoldColour).rgb(), w->SchemeColour(2).rgb());
    ASSERT_NE(w->SchemeColour(kPeakHoldColour).rgb(), w->SchemeColour(9).rgb());
    // (No clearing of the data: that would start a new peak hold.)
    tone.SetAmplitude(amplitude);
    ASSERT_TRUE(PumpUntil([&] {
        const double now = 20.0 * std::log10(Nearest(w->Spectra().Curve(true), 1000.0).mag);
        return std::fabs(now - level) < 0.2;
    }));
    const auto quieter = w->FramesPainted();
    ASSERT_TRUE(PumpUntil([&] { return w->FramesPainted() > quieter + 2; }, 30s));
    const QImage after = w->ComposeBitmap();
    const auto colourNear = [&](double db, const QColor& colour) {
        const int cy = static_cast<int>(std::lround(-db * after.height() / 80.0));
        for (int dy = -3; dy <= 3; ++dy)
            for (int dx = -2; dx <= 2; ++dx)
                if (after.pixel(x + dx, cy + dy) == colour.rgb()) return true;
        return false;
    };
    EXPECT_TRUE(colourNear(louder, w->SchemeColour(kPeakHoldColour))) << "the held peak";
    EXPECT_FALSE(colourNear(level, w->SchemeColour(kPeakHoldColour)));
    EXPECT_TRUE(colourNear(level, w->SchemeColour(2)) || colourNear(level, w->SchemeColour(9)));
}

// The A and C weightings in closed form (IEC 61672-1, annex E), in dB.
double IecWeightingDb(double f, bool a) {
    const double f1 = 20.598997, f2 = 107.65265, f3 = 737.86223, f4 = 12194.217;
    const double F = f * f;
    if (a) {
        const double r = f4 * f4 * F * F /
                         ((F + f1 * f1) * std::sqrt((F + f2 * f2) * (F + f3 * f3)) * (F + f4 * f4));
        return 20.0 * std::log10(r) + 2.000;
    }
    const double r = f4 * f4 * F / ((F + f1 * f1) * (F + f4 * f4));
    return 20.0 * std::log10(r) + 0.062;
}

TEST_F(LiveAnalyserViews, FFTSpectrumIsWeightedByTheChosenAOrCCurve) {
    constexpr int kRate = 48000;
    TProgramTraces program;
    program.CreateWeightingTraces(kRate);
    ToneDriver tone(kRate, 1000.0, std::pow(10.0, -20.0 / 20.0), 4.0);
    LiveSettings live;
    live.ReadBackoffMs = 2;
    live.PacingSpeed = 4.0;
    live.LiveChannelSelect = 2;
    live.UpdateSpeedMs = 50;
    auto w = Open(live, kModeFFT, 2, kRate);
    ASSERT_EQ(w->Engine().LiveMode(), kModeFFT);
    ASSERT_NE(w->Toolbars().cbSmooth, nullptr);
    w->Toolbars().cbSmooth->setCurrentIndex(0); // no smoothing: drawn = averaged × weighting
    struct Case {
        const char* item;
        bool a;
    };
    for (const Case c : {Case{"tbBewertungA", true}, Case{"tbBewertungC", false}}) {
        SCOPED_TRACE(c.item);
        TTBCustomItem* item = w->Toolbars().Item(c.item);
        ASSERT_NE(item, nullptr);
        item->Click();
        // The weighting restarts the averages; each spectrum looks back 32768 samples.
        ASSERT_TRUE(PumpUntil([&] { return LineAverages(*w, 1) == 1; }));
        ASSERT_TRUE(PumpUntil([&] { return LineAverages(*w, 1) > 48; }));
        const auto frames = w->FramesPainted();
        ASSERT_TRUE(PumpUntil([&] { return w->FramesPainted() > frames + 3; }, 30s));
        ASSERT_TRUE(PumpUntil([&] { return w->Spectra().Curve(true).points > 0; }));
        const AveragedSpectrum& averaged = w->Spectra().Curve(true);
        const auto& drawn = w->Spectra().Drawn(true);
        int checked = 0;
        for (const double f : {31.5, 100.0, 1000.0, 4000.0, 10000.0, 16000.0}) {
            int best = 0;
            for (int i = 0; i < averaged.points; ++i)
                if (std::fabs(std::log(averaged.curve[i].freq / f)) <
                    std::fabs(std::log(averaged.curve[best].freq / f)))
                    best = i;
            const auto k = static_cast<std::size_t>(best);
            if (!(averaged.curve[k].mag > 0.0)) continue;
            EXPECT_DOUBLE_EQ(drawn[k].freq, averaged.curve[k].freq);
            EXPECT_NEAR(20.0 * std::log10(drawn[k].mag / averaged.curve[k].mag),
                        IecWeightingDb(averaged.curve[k].freq, c.a), 0.05)
                << averaged.curve[k].freq << " Hz";
            ++checked;
        }
        EXPECT_GE(checked, 5);
    }
    // Another mode starts unweighted: its spectrum is drawn as averaged, and the items say so.
    w->aMixedMode->trigger();
    ASSERT_EQ(w->Engine().LiveMode(), kModeMixed);
    EXPECT_EQ(w->Traces().WeightingMode(), 0);
    EXPECT_TRUE(w->Toolbars().Item("tbBewertungNone")->Checked());
    EXPECT_FALSE(w->Toolbars().Item("tbBewertungC")->Checked());
}

TEST_F(LiveAnalyserViews, MixedModeFillsTheSpectrogramWithTheSinesRow) {
    constexpr int kRate = 48000;
    ToneDriver tone(kRate, 1000.0, 0.5, 4.0);
    LiveSettings live;
    live.ReadBackoffMs = 2;
    live.PacingSpeed = 4.0;
    live.LiveChannelSelect = 2;
    live.UpdateSpeedMs = 20;
    {
        platform::IniFile f(ini);
        f.WriteInteger("RTA", "MixCount", 20);
    }
    auto w = Open(live, kModeMixed, 2, kRate);
    ASSERT_EQ(w->Engine().LiveMode(), kModeMixed);
    const TSpectrogram& s = w->Spectra().Spectrogram();
    ASSERT_TRUE(PumpUntil([&] { return s.Columns() >= 2 && s.Current() >= 8; }));
    // The newest column: the sine's row is the loudest, near -6 dB (amplitude 0.5).
    const std::vector<int> order = s.DisplayOrder();
    ASSERT_GE(order.size(), 8u);
    const int column = order.back();
    const AveragedSpectrum& curve = w->Spectra().Curve(true);
    int loudest = 0;
    for (int i = 0; i < curve.points; ++i)
        if (s.Value(column, i) > s.Value(column, loudest)) loudest = i;
    EXPECT_NEAR(curve.curve[loudest].freq, 1000.0, 60.0);
    // Column times rise left to right.
    for (std::size_t p = 1; p < order.size(); ++p)
        EXPECT_GE(s.ColumnTime(order[p]), s.ColumnTime(order[p - 1]));
    // The column bitmap shows the sine's row red-ish (near the top of the scale) and the quiet
    // rows dark.
    const QImage& bitmap = w->Spectra().ColumnBitmap();
    ASSERT_EQ(bitmap.height(), kLiveLines);
    const QColor hot = bitmap.pixelColor(column, kLiveLines - loudest);
    EXPECT_GT(hot.red(), 128);
}

TEST_F(LiveAnalyserViews, ImpulsePeakSitsAQuarterBlockPlusTheDevicesDelay) {
    constexpr int kRate = 48000;
    const platform::VirtualDeviceSettings device = DelayingDevice(kRate, 100);
    for (const std::int32_t block : {8192, 524288}) {
        SCOPED_TRACE(block);
        CardRig rig(kRate, device, block > 100000 ? 16.0 : 4.0);
        rig.startFeeder();
        {
            platform::IniFile f(ini);
            f.WriteInteger("RTAIR", "SIZE", block);
            f.WriteInteger("RTAIR", "AV", 1);
        }
        auto w = Open(rig.settings(), kModeTransfer, 2, kRate);
        ASSERT_TRUE(w->setMode(kModeImpulse));
        ASSERT_EQ(w->Engine().Settings().ImpulseSize, block);
        const TRTAImpulseView& view = w->ImpulseView();
        ASSERT_TRUE(PumpUntil([&] { return view.Response().peak > 0; }));
        EXPECT_EQ(view.Response().peak, block / 4 + 100);
        EXPECT_EQ(static_cast<std::int32_t>(view.Response().samples.size()), block / 2);
        // The cursor went to the peak, and the readout gives its time after the centre.
        ASSERT_TRUE(PumpUntil([&] { return w->Cursor().pos == block / 4 + 100; }, 30s));
        ASSERT_TRUE(PumpUntil([&] { return !view.ReadoutText().empty(); }, 30s));
        EXPECT_EQ(view.ReadoutText().substr(0, 7), "2.083ms");
        w.reset();
    }
}

TEST_F(LiveAnalyserViews, ImpulseSnapshotLoadedBackLiesOnTheLiveResponse) {
    constexpr int kRate = 48000;
    constexpr std::int32_t kBlock = 8192;
    CardRig rig(kRate, DelayedDirectPath(kRate), 4.0);
    rig.startFeeder();
    UseImpulseBlock(kBlock);
    // The main window's eight traces of the impulse set.
    std::array<std::unique_ptr<TMemTrace>, 8> traces;
    for (int n = 1; n <= 8; ++n)
        traces[n - 1] = std::make_unique<TMemTrace>(n);
    InstallQuickTraceSetSource([&](int type) {
        TQuickTraceSet set;
        set.type = type;
        if (type == 2)
            for (int n = 1; n <= 8; ++n)
                set.traces[n - 1] = traces[n - 1].get();
        return set;
    });
    auto w = Open(rig.settings(), kModeTransfer, 2, kRate);
    ASSERT_TRUE(w->setMode(kModeImpulse));
    const TRTAImpulseView& view = w->ImpulseView();
    ASSERT_TRUE(PumpUntil([&] { return view.Response().peak == kBlock / 4 + 100; }));
    GetTraceSettings().ShowInfoOnSave = false;
    std::string file;
    GetTraceUi().SaveDialog = [&](const FileDialogRequest&) { return file; };
    int asked = 0;
    GetTraceUi().OpenDialog = [&](const FileDialogRequest& r) {
        ++asked;
        EXPECT_EQ(r.Kind, 9);
        return file;
    };
    // The live response goes on changing with every block (and a clear of the start may empty
    // the analyser's buffer after the view drew it): the one saved is the one the view shows.
    file = (temp / "ir.QLD").string();
    const std::vector<double> saved = view.Response().samples;
    w->Files().SaveitExecute();
    // Through the save menu's load item: the view's own stored trace.
    TTBCustomItem* load = w->Toolbars().Item("aLoadMemTrace");
    ASSERT_NE(load, nullptr);
    load->Click();
    EXPECT_EQ(asked, 1);
    const TMemTrace* stored = view.ImpulseMemTrace();
    ASSERT_NE(stored, nullptr);
    EXPECT_TRUE(stored->IsShown());
    ASSERT_EQ(stored->GetSamples().size(), static_cast<std::size_t>(kBlock / 4 + 200));
    EXPECT_EQ(w->Engine().Settings().TimeMemSave, file);
    // Placed on the live window, its peak lies where the live peak lies.
    const std::vector<double> placed = TRTAImpulseView::PlaceStoredImpulse(
        stored->GetSamples(), stored->GetInfo().RefLevel, kBlock, w->Engine().DelaySamples());
    ASSERT_EQ(placed.size(), static_cast<std::size_t>(kBlock / 2));
    std::size_t peak = 0;
    for (std::size_t i = 0; i < placed.size(); ++i)
        if (std::fabs(placed[i]) > std::fabs(placed[peak])) peak = i;
    EXPECT_EQ(peak, static_cast<std::size_t>(kBlock / 4 + 100));
    ASSERT_LT(peak, saved.size());
    EXPECT_NEAR(placed[peak], saved[peak], 0.05 * std::fabs(placed[peak]));
    // Into memory trace 3 of the impulse set (the memory button's load item): shown.
    ASSERT_TRUE(w->Traces().LoadMemTrace(3));
    ASSERT_NE(w->Traces().MemTrace(3), nullptr);
    EXPECT_TRUE(w->Traces().MemTrace(3)->IsShown());
    // A cancelled dialog loads nothing.
    GetTraceUi().OpenDialog = [](const FileDialogRequest&) { return std::optional<std::string>(); };
    EXPECT_FALSE(w->ImpulseView().LoadTimeTrace(-1));
    GetTraceUi() = TraceUi{};
    w.reset();
    InstallQuickTraceSetSource({});
}

// The user holds the display, clears the data (R) and saves (S) before the view has drawn again:
// the snapshot is the response the view still shows, not the cleared buffer behind it.
TEST_F(LiveAnalyserViews, ImpulseSnapshotSavedRightAfterAClearIsTheShownResponse) {
    constexpr int kRate = 48000;
    constexpr std::int32_t kBlock = 8192;
    constexpr std::int32_t kPeak = kBlock / 4 + 100;
    CardRig rig(kRate, DelayedDirectPath(kRate), 4.0);
    rig.startFeeder();
    UseImpulseBlock(kBlock);
    auto w = Open(rig.settings(), kModeTransfer, 2, kRate);
    ASSERT_TRUE(w->setMode(kModeImpulse));
    const TRTAImpulseView& view = w->ImpulseView();
    const auto showsPeak = [&] { return view.Response().peak == kPeak; };
    GetTraceSettings().ShowInfoOnSave = false;
    std::string file;
    GetTraceUi().SaveDialog = [&](const FileDialogRequest&) { return file; };
    GetTraceUi().OpenDialog = [&](const FileDialogRequest&) { return file; };
    // The clear must reach the window with no frame drawn after it; a frame drawn meanwhile
    // (the held analysis still asks for one now and then) makes another attempt.
    std::vector<double> shown;
    for (int attempt = 0;; ++attempt) {
        ASSERT_LT(attempt, 20) << "a frame was drawn after every clear";
        if (w->Fest->isChecked()) QTest::keyClick(w.get(), Qt::Key_Space);
        ASSERT_FALSE(w->Fest->isChecked());
        // Running: the response is drawn, again after the clears of the start.
        ASSERT_TRUE(PumpUntil(showsPeak));
        std::int64_t frames = w->FramesPainted();
        ASSERT_TRUE(PumpUntil([&] { return w->FramesPainted() > frames + 2 && showsPeak(); }));
        // Held: the analysis rests, and a frame drawn now shows the response it keeps.
        QTest::keyClick(w.get(), Qt::Key_Space);
        ASSERT_TRUE(w->Fest->isChecked());
        frames = w->FramesPainted();
        ASSERT_TRUE(PumpUntil([&] { return w->FramesPainted() > frames; }, 30s));
        if (!showsPeak()) continue;
        QTest::keyClick(w.get(), Qt::Key_R);
        frames = w->FramesPainted();
        platform::ProcessMessages();
        if (w->FramesPainted() != frames) continue;
        ASSERT_TRUE(showsPeak());
        shown = view.Response().samples;
        file = (temp / ("cleared" + std::to_string(attempt) + ".QLD")).string();
        QTest::keyClick(w.get(), Qt::Key_S);
        break;
    }
    ASSERT_TRUE(std::filesystem::exists(file));
    TTBCustomItem* load = w->Toolbars().Item("aLoadMemTrace");
    ASSERT_NE(load, nullptr);
    load->Click();
    const TMemTrace* stored = view.ImpulseMemTrace();
    ASSERT_NE(stored, nullptr);
    ASSERT_EQ(stored->GetSamples().size(), static_cast<std::size_t>(kBlock / 4 + 200));
    const std::int32_t delay = w->Engine().DelaySamples();
    const std::vector<double> placed = TRTAImpulseView::PlaceStoredImpulse(
        stored->GetSamples(), stored->GetInfo().RefLevel, kBlock, delay);
    ASSERT_EQ(placed.size(), shown.size());
    std::size_t peak = 0;
    for (std::size_t i = 0; i < placed.size(); ++i)
        if (std::fabs(placed[i]) > std::fabs(placed[peak])) peak = i;
    EXPECT_EQ(peak, static_cast<std::size_t>(kPeak));
    // Sample for sample, the snapshot is the curve on the screen.
    const std::int32_t first = std::max(0, kBlock / 4 - 200 - delay);
    const std::int32_t last = std::min(kBlock / 2, kBlock / 2 - delay);
    ASSERT_LT(first, last);
    for (std::int32_t i = first; i < last; ++i)
        ASSERT_NEAR(placed[static_cast<std::size_t>(i)], shown[static_cast<std::size_t>(i)],
                    1e-9 * std::fabs(shown[static_cast<std::size_t>(kPeak)]))
            << "sample " << i;
    GetTraceUi() = TraceUi{};
    w.reset();
}

} // namespace
} // namespace quorvel::test
