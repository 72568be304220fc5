// The live analyser window on the virtual sound card: pink noise through a simulated device with
// a 3 ms delay and two peaking filters, and a sine for the band modes. The picture the window
// composes is read back pixel by pixel and compared with independent answers (the device's true
// response from scipy, the sine's level in closed form).

#include "live/live_oracle.h"
#include "live/live_rig.h"

#include "audio/audio_control.h"
#include "audio/capture_rings.h"
#include "core/global_settings.h"
#include "core/language_texts.h"
#include "core/mess_info.h"
#include "core/ui/small_dialogs.h"
#include "dsp/coherence_thresholds.h"
#include "graphics/bitmap32.h"
#include "graphics/ui/paint_box32.h"
#include "graphics/ui/qt_text_renderer.h"
#include "platform/ini.h"
#include "rta/rta_data_pass.h"
#include "rta/rta_engine.h"
#include "rta/ui/delay_frame.h"
#include "rta/ui/rta_memory_traces.h"
#include "rta/ui/rta_toolbar.h"
#include "rta/ui/rta_window.h"
#include "support/temp_dir.h"
#include "support/wait.h"
#include "toolbars/tb_item.h"
#include "toolbars/ui/tb_popup.h"
#include "traces/mem_trace.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QGuiApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QToolButton>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace quorvel::test {
namespace {

using namespace std::chrono_literals;

// Serves Qt's and the platform's events until `done` holds; false when it does not in time.
bool PumpUntil(const std::function<bool()>& done, std::chrono::seconds limit = 120s) {
    return PollUntil(done, limit, [] {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        platform::ProcessMessages(std::chrono::milliseconds(5));
    });
}

// A capture driver that plays a sine of amplitude `amplitude` into both inputs, paced at
// `speed` times real time.
class SineDriver final : public CaptureDriver {
public:
    SineDriver(int rate, double frequency, double amplitude, double speed)
        : rate_(rate), frequency_(frequency), amplitude_(amplitude), speed_(speed) {
        SetAudioDriver(kAudioDriverWave, this);
        running_.store(true);
        feeder_ = std::thread([this] {
            const auto start = std::chrono::steady_clock::now();
            std::int64_t n = 0;
            constexpr int kChunk = 1024;
            while (running_.load()) {
                const double amplitude = amplitude_.load();
                rings_.Write(kChunk, [&](std::int32_t i, double& a, double& b) {
                    a = b = amplitude * std::sin(2.0 * std::numbers::pi * frequency_ *
                                                 static_cast<double>(n + i) / rate_);
                });
                n += kChunk;
                std::this_thread::sleep_until(
                    start + std::chrono::microseconds(
                                static_cast<std::int64_t>(n * 1e6 / (rate_ * speed_))));
            }
        });
    }
    ~SineDriver() {
        running_.store(false);
        feeder_.join();
        SetAudioDriver(kAudioDriverNone, nullptr);
    }
    bool ReadBlock(double* a, double* b, std::int32_t n, std::int32_t minNew, bool relatch,
                   std::int32_t delay, bool sinceReset, bool swap, std::int32_t& lastPos) override {
        return rings_.Read(a, b, n, minNew, relatch, delay, sinceReset, swap, lastPos);
    }
    bool ResetSamplingCounter() override {
        rings_.ResetSamplingCounter();
        return true;
    }
    void SetAmplitude(double amplitude) { amplitude_.store(amplitude); }

private:
    int rate_;
    double frequency_;
    std::atomic<double> amplitude_;
    double speed_;
    CaptureRings rings_;
    std::thread feeder_;
    std::atomic<bool> running_{false};
};

RTAProgramSettings TestProgram(int range) {
    RTAProgramSettings p;
    p.transferRange = range;
    p.bandRange = 60;
    p.bandTopLevel = 0;
    p.windowTransfer = 2;
    p.windowBand = 2;
    p.levelChannels = 2;
    p.delayMode = 0;
    p.corr10.assign(12, 0.0);
    p.corr15.assign(17, 0.0);
    p.corr32.assign(34, 1.0); // not all zero: no notice box
    p.corr32[18] = 0.0;       // the 1 kHz band
    return p;
}

// y rows of column x inside [top, bottom) whose colour is `c`.
std::vector<int> Rows(const QImage& image, int x, int top, int bottom, QColor c) {
    std::vector<int> rows;
    for (int y = std::max(top, 0); y < std::min(bottom, image.height()); ++y)
        if (image.pixelColor(x, y).rgb() == c.rgb()) rows.push_back(y);
    return rows;
}

// The top of the 1 kHz bar in the picture on the window's screen, or -1 without one.
int BarTopAtOneKilohertz(TRTA& w) {
    const auto& bands = w.Engine().Bands();
    const auto band =
        std::find_if(bands.begin(), bands.end(), [](const auto& b) { return b.centre == 1000.0; });
    if (band == bands.end()) return -1;
    const QImage& image = w.ComposeBitmap();
    const int x = band->rightPixel - 4;
    if (x < 0 || x >= image.width()) return -1;
    const std::vector<int> rows = Rows(image, x, 0, image.height(), w.SchemeColour(2));
    return rows.empty() ? -1 : rows.front();
}

class LiveAnalyserWindow : public ::testing::Test {
protected:
    void SetUp() override {
        ini = (temp / "ZORSettings140.ini").string();
        GlobalSettings().Einstellung.IsFastPC = true;
    }

    std::unique_ptr<TRTA> Open(const LiveSettings& live, int range, int rate = 48000) {
        RTAOpenOptions o;
        o.settingsFile = ini;
        o.sampleRate = rate;
        o.live = [live](LiveSettings& s) { s = live; };
        o.program = TestProgram(range);
        auto w = std::make_unique<TRTA>(nullptr, o);
        w->resize(1100, 1000);
        w->show();
        w->loadSettings();
        w->InitRTA();
        return w;
    }

    // The third-octave mode with `averaging` averages, fed at four times real time: the window
    // reads the mode from its settings file.
    std::unique_ptr<TRTA> OpenThirdOctave(int averaging, int rate) {
        {
            platform::IniFile f(ini);
            f.WriteInteger("RTA", "Last Mode", 5);
            f.WriteInteger("RTA", "BAV", averaging);
        }
        LiveSettings live;
        live.ReadBackoffMs = 2;
        live.PacingSpeed = 4.0;
        live.LiveChannelSelect = 2;
        return Open(live, 20, rate);
    }

    // The third-octave analyser once the 1 kHz bar of the sine playing shows on its screen.
    void OpenOnTheOneKilohertzBar(std::unique_ptr<TRTA>& w) {
        w = OpenThirdOctave(1, 48000);
        ASSERT_EQ(w->Engine().LiveMode(), kModeRta32);
        ASSERT_TRUE(FreshFrame(*w, [&] { return BarTopAtOneKilohertz(*w) >= 0; }));
    }

    // Waits until the window has painted a frame after `done` held.
    bool FreshFrame(TRTA& w, const std::function<bool()>& done) {
        if (!PumpUntil(done)) return false;
        const auto frames = w.FramesPainted();
        return PumpUntil([&] { return w.FramesPainted() > frames + 1; }, 30s);
    }

    TempDir temp;
    std::string ini;
};

TEST_F(LiveAnalyserWindow, TransferCurveLiesOnTheDevicesTrueResponseWithHighCoherence) {
    constexpr int kRate = 48000;
    const platform::VirtualDeviceSettings device = TestDevice(kRate);
    {
        platform::IniFile f(ini);
        f.WriteInteger("RTA", "Last Mode", 2);
        f.WriteInteger("RTA", "TAV", 32);
        f.WriteInteger("RTA", "Delay", DelaySamples(kRate));
        f.WriteFloat("RTA", "FQL", 20.0);
        f.WriteFloat("RTA", "FQH", 20000.0);
    }
    CardRig rig(kRate, device, 4.0);
    rig.startFeeder();
    auto w = Open(rig.settings(), 10, kRate);
    ASSERT_EQ(w->Engine().LiveMode(), kModeTransfer);
    ASSERT_TRUE(w->aTransfer->isChecked());

    // Settled: every line from 50 Hz up has its full averages.
    const auto settled = [&] {
        std::array<TLiveTransferLine, kLiveLines> lines;
        if (!w->Engine().CopyLines(lines, 1000)) return false;
        for (int i = 0; i < kLiveLines - 1; ++i)
            if (lines[i].freq >= 50.0 && lines[i].count < 32 && !lines[i].ringFull) return false;
        return true;
    };
    ASSERT_TRUE(FreshFrame(*w, settled));
    w->SetHold(true);
    ASSERT_TRUE(FreshFrame(*w, [] { return true; }));

    const QImage image = w->ComposeBitmap();
    const SplitLayout layout = w->Layout();
    ASSERT_TRUE(layout.splitVisible);
    const CurveAxis axis = w->FrequencyAxis();
    const LevelAxis level = w->MagnitudeAxis();

    // The true response at the check frequencies (scipy sosfreqz).
    const std::vector<double> checks = {100.0, 1000.0, 5000.0};
    {
        std::ofstream sos(temp / "sos.txt");
        sos.precision(17);
        for (const auto& b : device.biquads)
            sos << b.b0 << ' ' << b.b1 << ' ' << b.b2 << ' ' << b.a1 << ' ' << b.a2 << '\n';
        std::ofstream freqs(temp / "freqs.txt");
        freqs.precision(17);
        for (double f : checks)
            freqs << f << '\n';
    }
    std::istringstream in(Oracle({"response", (temp / "sos.txt").string(), std::to_string(kRate),
                                  (temp / "freqs.txt").string()},
                                 temp / "oracle.out"));
    const QColor curve = w->SchemeColour(2);
    for (double f : checks) {
        double of = 0, db = 0, deg = 0;
        ASSERT_TRUE(in >> of >> db >> deg);
        const int x = axis.X(f);
        const std::vector<int> rows = Rows(image, x, 0, layout.upperHeight, curve);
        ASSERT_FALSE(rows.empty()) << "no curve pixel at " << f << " Hz";
        // A steep part of the curve covers a few rows in one column; its middle is the value.
        const double y = (rows.front() + rows.back()) / 2.0;
        EXPECT_NEAR(level.Level(y), db, 0.25)
            << f << " Hz, rows " << rows.front() << ".." << rows.back();
    }

    // Coherence above 0.95 over the band where every line has its averages, and drawn there.
    const TransferDisplay& t = w->LastTransfer();
    const double pixels = layout.coherenceHeight / 2.0;
    const QColor coherence = w->SchemeColour(8);
    for (int i = 0; i < kLiveLines - 1; ++i) {
        const TTransferPoint& p = t.points[static_cast<std::size_t>(i)];
        if (p.freq < 100.0 || p.freq > 10000.0) continue;
        EXPECT_GT(p.coherence, 0.95) << p.freq << " Hz";
    }
    for (double f : checks) {
        const std::vector<int> rows = Rows(image, axis.X(f), 0, layout.upperHeight, coherence);
        ASSERT_FALSE(rows.empty()) << f << " Hz";
        EXPECT_LE(rows.front(), std::lround(0.05 * pixels) + 1) << f << " Hz";
    }
    w.reset();
    rig.stopFeeder();
}

TEST_F(LiveAnalyserWindow, ThirdOctaveOfASineShowsItsBandAtTheGeneratorLevel) {
    constexpr int kRate = 48000;
    constexpr double kAmplitude = 0.25;
    SineDriver sine(kRate, 1000.0, kAmplitude, 4.0);
    auto w = OpenThirdOctave(4, kRate);
    ASSERT_EQ(w->Engine().LiveMode(), kModeRta32);
    // The first blocks can start before the sine does: the averages are read only once every
    // averaged spectrum came after them (twice the averaging count taken).
    const auto sineOnly = [&] {
        BandSnapshot snap;
        return w->LastBandLevels().size() > 20 && w->Engine().CopyBands(true, snap, 1000) &&
               (snap.full || snap.counter > 2 * 4);
    };
    ASSERT_TRUE(FreshFrame(*w, sineOnly));
    ASSERT_TRUE(FreshFrame(*w, [&] { return true; }));
    const std::vector<BandLevel> levels = w->LastBandLevels();
    const auto& bands = w->Engine().Bands();
    int highest = 1;
    for (int k = 1; k < static_cast<int>(levels.size()); ++k)
        if (levels[k].level > levels[highest].level) highest = k;
    EXPECT_DOUBLE_EQ(bands[static_cast<std::size_t>(highest - 1)].centre, 1000.0);
    EXPECT_NEAR(levels[highest].level, 20.0 * std::log10(kAmplitude), 0.5);

    // The band's bar reaches the level's height in the picture.
    const QImage image = w->ComposeBitmap();
    const RTABand& b = bands[static_cast<std::size_t>(highest - 1)];
    const int x = b.rightPixel - 4;
    const std::vector<int> rows = Rows(image, x, 0, image.height(), w->SchemeColour(2));
    ASSERT_FALSE(rows.empty());
    const double expectedTop =
        image.height() - (levels[highest].level + 60.0) * image.height() / 60.0;
    EXPECT_NEAR(rows.front(), expectedTop, 1.5);

    // While another thread keeps the line table's lock, the frames show the bars of the pass
    // before instead of an empty graph.
    std::atomic<bool> held{false}, release{false};
    std::thread holder([&] {
        platform::Mutex& party = w->Engine().Data().Party();
        if (!platform::WaitForSingle(party, 10000).Acquired()) return;
        held.store(true);
        while (!release.load())
            std::this_thread::sleep_for(5ms);
        party.Release();
    });
    ASSERT_TRUE(PumpUntil([&] { return held.load(); }, 20s));
    const auto frames = w->FramesPainted();
    w->PaintFrame();
    const QImage busy = w->ComposeBitmap();
    release.store(true);
    holder.join();
    EXPECT_GT(w->FramesPainted(), frames);
    EXPECT_FALSE(Rows(busy, x, 0, busy.height(), w->SchemeColour(2)).empty());
}

TEST_F(LiveAnalyserWindow, AnUnchangedPictureIsNotShownAgainAndNewDataIs) {
    SineDriver sine(48000, 1000.0, 0.25, 4.0);
    std::unique_ptr<TRTA> w;
    ASSERT_NO_FATAL_FAILURE(OpenOnTheOneKilohertzBar(w));
    const auto barTop = [&] { return BarTopAtOneKilohertz(*w); };

    // Held, every pass composes the same picture: none of them goes to the screen again.
    w->SetHold(true);
    ASSERT_TRUE(FreshFrame(*w, [] { return true; }));
    const QImage held = w->ComposeBitmap();
    const auto painted = w->FramesPainted();
    const auto shown = w->FramesShown();
    for (int i = 0; i < 3; ++i)
        w->PaintFrame();
    EXPECT_EQ(w->FramesPainted(), painted + 3);
    EXPECT_EQ(w->FramesShown(), shown);
    EXPECT_TRUE(w->ComposeBitmap() == held);

    // A louder sine moves the bar up, and that picture reaches the screen at once.
    const int before = barTop();
    sine.SetAmplitude(0.5);
    w->SetHold(false);
    EXPECT_TRUE(PumpUntil([&] { return barTop() >= 0 && barTop() < before - 5; }, 60s));
    EXPECT_GT(w->FramesShown(), shown);
}

// The header and the split box are repainted through the repaint optimizer: once the running
// window has shown its header, the next invalidation takes the posted partial path, and what
// reaches the screen is the whole header.
TEST_F(LiveAnalyserWindow, HeaderAndSplitBoxRepaintThroughTheOptimizer) {
    SineDriver sine(48000, 1000.0, 0.25, 4.0);
    std::unique_ptr<TRTA> w;
    ASSERT_NO_FATAL_FAILURE(OpenOnTheOneKilohertzBar(w));
    EXPECT_EQ(w->pbTopN->RepaintMode(), rmOptimizer);
    EXPECT_EQ(w->pbSM->RepaintMode(), rmOptimizer);
    TPaintBox32& header = *w->pbTopN;
    ASSERT_TRUE(PumpUntil([&] { return header.BufferCurrent() && !header.FullCopyPending(); }));
    EXPECT_TRUE(header.CanPaintPartially());
    const QImage shot = header.grab().toImage();
    for (int y = 0; y < header.height(); ++y)
        for (int x = 0; x < header.width(); x += 2)
            ASSERT_EQ(shot.pixel(x, y) | 0xFF000000u, header.Buffer().ReadPixel(x, y) | 0xFF000000u)
                << x << "," << y;
}

// The left scale is a paint box with the optimizer as well. Its labels are drawn after a clear
// of the whole strip, so a rebuilt scale takes the partial way and still puts every label on
// the screen, not only what the raster library's own drawing touched.
TEST_F(LiveAnalyserWindow, LeftScaleRepaintsThroughTheOptimizerWithItsLabels) {
    SineDriver sine(48000, 1000.0, 0.25, 4.0);
    std::unique_ptr<TRTA> w;
    ASSERT_NO_FATAL_FAILURE(OpenOnTheOneKilohertzBar(w));
    auto* scale = w->findChild<TPaintBox32*>(QStringLiteral("pbSL"));
    ASSERT_NE(scale, nullptr) << "the left scale is not a paint box";
    EXPECT_EQ(scale->RepaintMode(), rmOptimizer);
    ASSERT_TRUE(PumpUntil([&] { return scale->BufferCurrent() && !scale->FullCopyPending(); }));
    ASSERT_TRUE(scale->CanPaintPartially());

    // Counts the buffer drawings and the screen paints after the first of them.
    int drawn = 0;
    int paintedAfter = 0;
    const auto draw = scale->OnPaintBuffer;
    scale->OnPaintBuffer = [&](TPaintBox32& box) {
        draw(box);
        ++drawn;
    };
    struct PaintCounter : QObject {
        int& drawn;
        int& painted;
        PaintCounter(int& d, int& p) : drawn(d), painted(p) {}
        bool eventFilter(QObject*, QEvent* e) override {
            if (e->type() == QEvent::Paint && drawn > 0) ++painted;
            return false;
        }
    } counter(drawn, paintedAfter);
    scale->installEventFilter(&counter);
    platform::PostMessage(w->Handle(), platform::WM_VIEWCMD, kViewLayout, 0);
    ASSERT_TRUE(PumpUntil([&] { return paintedAfter > 0; }, 30s));
    scale->removeEventFilter(&counter);

    const std::vector<TRect> copied = scale->LastCopiedRects();
    ASSERT_EQ(copied.size(), 1u);
    EXPECT_EQ(copied[0], (TRect{0, 0, scale->width(), scale->height()}));
    // What the screen shows of the strip is the buffer, and the buffer has its labels: text in
    // several separate groups of rows on the scale's background.
    const QPoint at = scale->mapTo(w.get(), QPoint(0, 0));
    const QImage screen =
        QGuiApplication::primaryScreen()
            ->grabWindow(w->winId(), at.x(), at.y(), scale->width(), scale->height())
            .toImage();
    ASSERT_EQ(screen.size(), scale->size());
    const QRgb background = w->SchemeColour(23).rgb();
    int groups = 0;
    bool inText = false;
    for (int y = 0; y < scale->height(); ++y) {
        bool text = false;
        for (int x = 0; x < scale->width(); ++x) {
            ASSERT_EQ(screen.pixel(x, y) | 0xFF000000u,
                      scale->Buffer().ReadPixel(x, y) | 0xFF000000u)
                << x << "," << y;
            text = text || (screen.pixel(x, y) | 0xFF000000u) != background;
        }
        if (text && !inText) ++groups;
        inText = text;
    }
    EXPECT_GE(groups, 3);
}

// While the display holds the calculation rests, yet what a user does to the held picture still
// reaches the screen: data cleared while held leaves the picture without its bars, and the end
// of the hold brings them back.
TEST_F(LiveAnalyserWindow, DataClearedWhileHeldLeavesTheHeldPictureAndTheBarsComeBackAfter) {
    SineDriver sine(48000, 1000.0, 0.25, 4.0);
    std::unique_ptr<TRTA> w;
    ASSERT_NO_FATAL_FAILURE(OpenOnTheOneKilohertzBar(w));
    const auto barTop = [&] { return BarTopAtOneKilohertz(*w); };

    w->SetHold(true);
    ASSERT_TRUE(FreshFrame(*w, [] { return true; }));
    ASSERT_GE(barTop(), 0);
    platform::PostMessage(w->Handle(), platform::WM_VIEWCMD, kViewClearData, 0);
    EXPECT_TRUE(PumpUntil([&] { return barTop() < 0; }, 30s));
    EXPECT_TRUE(w->Engine().Data().Held());

    w->SetHold(false);
    EXPECT_TRUE(PumpUntil([&] { return barTop() >= 0; }, 30s));
}

// Paints follow each other at least the repaint spacing apart (25 ms here): one asked for
// sooner is not lost but waits for the end of the spacing, and only then does the window's timer
// run; a paint with nothing waiting leaves no timer behind. Without a driver nothing else asks
// for a paint.
TEST_F(LiveAnalyserWindow, APaintAskedForTooSoonWaitsForTheSpacingAndTheTimerRestsOtherwise) {
    auto w = OpenThirdOctave(1, 48000);
    ASSERT_TRUE(PumpUntil([&] { return w->FramesPainted() > 0 && !w->PaintWaiting(); }, 30s));
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        // Well after the last paint: a request paints at once and leaves no timer behind.
        std::this_thread::sleep_for(30ms);
        auto frames = w->FramesPainted();
        w->paintLiveData();
        EXPECT_EQ(w->FramesPainted(), frames + 1);
        EXPECT_FALSE(w->PaintWaiting());
        // At once again, twice: the first waits for the spacing (unless the machine stalled for
        // longer), the second joins it; the waiting paint is not lost.
        frames = w->FramesPainted();
        w->paintLiveData();
        w->paintLiveData();
        ASSERT_TRUE(PumpUntil([&] { return w->FramesPainted() > frames; }, 30s));
        ASSERT_TRUE(PumpUntil([&] { return !w->PaintWaiting(); }, 30s));
        EXPECT_LE(w->FramesPainted(), frames + 2);
    }
}

// The names of the process's threads, from the kernel, leaving out the workers of Qt's shared
// pool (Qt's image conversions keep them for half a minute after use).
std::vector<std::string> Threads() {
    std::vector<std::string> names;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream comm(task.path() / "comm");
        std::string name;
        std::getline(comm, name);
        if (name != "Thread (pooled)") names.push_back(name);
    }
    return names;
}
int ThreadCount() {
    return static_cast<int>(Threads().size());
}
std::string ThreadList() {
    std::string list;
    for (const std::string& n : Threads())
        list += n + "; ";
    return list;
}

TEST_F(LiveAnalyserWindow, ModeSwitchesWhileRunningAndNoThreadOutlivesTheWindow) {
    constexpr int kRate = 48000;
    CardRig rig(kRate, TestDevice(kRate), 4.0);
    rig.startFeeder();
    // A first window opened and closed, so that what the program keeps for good exists.
    Open(rig.settings(), 20, kRate).reset();
    const int before = ThreadCount();
    {
        auto w = Open(rig.settings(), 20, kRate);
        for (int round = 0; round < 2; ++round)
            for (std::int32_t mode : {kModeTransfer, kModeRta10, kModeTransfer, kModeRta15,
                                      kModeImpedance, kModeRta32, kModeFFT, kModeMixed}) {
                w->setMode(mode);
                EXPECT_EQ(w->Engine().LiveMode(), mode);
                ASSERT_TRUE(PumpUntil([&] { return w->Engine().RunningMode() == mode; }, 30s))
                    << "mode " << mode;
                EXPECT_EQ(w->Engine().TransferThreadsRunning(), mode == kModeTransfer);
            }
        // The same mode again changes nothing.
        const auto backgrounds = w->BackgroundsDrawn();
        EXPECT_FALSE(w->setMode(kModeMixed));
        EXPECT_EQ(w->BackgroundsDrawn(), backgrounds);
        platform::SendMessage(w->Handle(), platform::WM_VIEWCMD, 5, 5);
        EXPECT_FALSE(w->AnalyserActive());
    }
    EXPECT_TRUE(PumpUntil([&] { return ThreadCount() <= before; }, 20s))
        << ThreadCount() << " threads, " << before << " before: " << ThreadList();
    rig.stopFeeder();
}

// A thread priority outside the six levels (a hand-edited settings file) runs the calculation
// at the normal one, and the setting says so from then on.
TEST_F(LiveAnalyserWindow, AThreadPriorityOutsideItsLevelsIsTheNormalOne) {
    constexpr int kRate = 48000;
    CardRig rig(kRate, TestDevice(kRate), 4.0);
    rig.startFeeder();
    GlobalSettings().Priority.Calculation = 9;
    RTAOpenOptions o;
    o.settingsFile = ini;
    o.sampleRate = kRate;
    const LiveSettings card = rig.settings();
    // The program's priority setting, the rest the card rig's.
    o.live = [card](LiveSettings& s) {
        const std::int32_t priority = s.ThreadPriority;
        s = card;
        s.ThreadPriority = priority;
    };
    o.program = TestProgram(20);
    auto w = std::make_unique<TRTA>(nullptr, o);
    w->resize(1100, 1000);
    w->show();
    w->loadSettings();
    w->InitRTA();
    EXPECT_EQ(GlobalSettings().Priority.Calculation, platform::kPriorityNormal);
    EXPECT_NE(w->Engine().Data().Calculation(), nullptr);
    w.reset();
    rig.stopFeeder();
    GlobalSettings().Priority.Calculation = platform::kPriorityNormal;
}

TEST_F(LiveAnalyserWindow, SettingsSurviveARestart) {
    constexpr int kRate = 48000;
    CardRig rig(kRate, TestDevice(kRate), 4.0);
    rig.startFeeder();
    RTASettings changed;
    {
        auto w = Open(rig.settings(), 20, kRate);
        w->setMode(kModeRta15);
        ASSERT_TRUE(PumpUntil([&] { return w->Engine().RunningMode() == kModeRta15; }, 30s));
        RTASettings& s = w->Engine().Settings();
        s.FreqLow = 31.5;
        s.FreqHigh = 16000.0;
        s.TransferAverages = 24;
        s.SplitTransfer = 0.62;
        s.CoherenceRange = 3.0;
        s.LevelLimit = -70;
        w->SetFullAmp(true);
        w->Engine().ShowNewDelay(210);
        changed = s;
        w->saveSettingsAndClose();
    }
    auto again = Open(rig.settings(), 20, kRate);
    EXPECT_EQ(again->Engine().LiveMode(), kModeRta15);
    EXPECT_TRUE(again->RTA15->isChecked());
    RTASettings loaded = again->Engine().Settings();
    EXPECT_EQ(loaded.LastMode, kModeRta15);
    loaded.LastMode = changed.LastMode;
    // The delay changed by hand is kept as set, at the rate it was set at.
    EXPECT_EQ(loaded.SetDelay, 210);
    EXPECT_EQ(loaded.SetDelayRate, kRate);
    loaded.SetDelay = changed.SetDelay;
    loaded.SetDelayRate = changed.SetDelayRate;
    EXPECT_EQ(loaded, changed);
    EXPECT_EQ(again->Engine().Data().liveDelay.load(), 210);
    again.reset();
    rig.stopFeeder();
}

// The live-add and optimum traces open as the settings file left them, their menu shows it, and
// what the user changes there is in the file after closing.
TEST_F(LiveAnalyserWindow, LiveAddAndOptimumTracesOpenAsTheyWereLeft) {
    {
        platform::IniFile f(ini);
        f.WriteBool("RTA", "ShowLiveAdd", true);
        f.WriteBool("RTA", "InvertLiveAdd", true);
        f.WriteBool("RTA", "LiveAddTraceGain", true);
        f.WriteInteger("RTA", "LiveAddWidth", 3);
        f.WriteBool("RTA", "ShowOptiTrace", true);
        f.WriteBool("RTA", "PerfectTraceGAin", true);
        f.WriteInteger("RTA", "OptiTraceWidth", 5);
        f.WriteBool("RTA", "UseDelayForLT", true);
        f.WriteFloat("RTA", "DelayInMs", 2.5);
    }
    {
        auto w = Open(LiveSettings{}, 20);
        TRTAToolbars& tb = w->Toolbars();
        TTBCustomItem* menu = tb.Item("tbAddTraces");
        ASSERT_NE(menu, nullptr);
        ASSERT_TRUE(menu->OnPopup);
        menu->OnPopup(*menu, false);
        const auto checked = [&tb](const char* name) {
            const TTBCustomItem* i = tb.Item(name);
            return i != nullptr && i->Checked();
        };
        for (const char* name : {"tbShowLiveADD", "tbShowOptiTrace", "tbUseGAin", "tbUseGainOpti"})
            EXPECT_TRUE(checked(name)) << name;
        for (const char* name : {"tbaddw1", "tbAddW2", "tbAddW8"})
            EXPECT_FALSE(checked(name)) << name;
        EXPECT_TRUE(checked("tbAddW4")); // 3 pixels
        const TRTATraces& traces = w->Traces();
        EXPECT_EQ(traces.LiveAddTrace()->GetLineWidth(), 3);
        EXPECT_TRUE(traces.LiveAddTrace()->GetUseGain());
        EXPECT_EQ(traces.OptimumTrace()->GetLineWidth(), 5);
        EXPECT_TRUE(traces.OptimumTrace()->GetUseGain());
        EXPECT_TRUE(traces.OptimumTrace()->IsShown());
        EXPECT_TRUE(w->LiveAddInverted());
        EXPECT_TRUE(w->LiveAddUsesDelay());
        EXPECT_EQ(w->LiveAddDelaySamples(), 120);

        // The user's changes in the same menu.
        // Nothing stored to add to: the hint box that comes with the live add is answered.
        QTimer::singleShot(0, [] {
            if (auto* box = qobject_cast<TMBSilent*>(QApplication::activeModalWidget()))
                box->Panel1->click();
        });
        for (const char* name : {"tbShowLiveADD", "tbUseGAin", "tbShowOptiTrace", "tbaddw1"})
            tb.Item(name)->Click();
        EXPECT_EQ(traces.LiveAddTrace()->GetLineWidth(), 1);
        EXPECT_EQ(traces.OptimumTrace()->GetLineWidth(), 3);
        w->saveSettingsAndClose();
    }
    const platform::IniFile f(ini);
    struct Stored {
        const char* key;
        const char* value;
    };
    for (const Stored& k : {Stored{"ShowLiveAdd", "0"}, Stored{"InvertLiveAdd", "1"},
                            Stored{"LiveAddTraceGain", "0"}, Stored{"LiveAddWidth", "1"},
                            Stored{"ShowOptiTrace", "0"}, Stored{"PerfectTraceGain", "1"},
                            Stored{"OptiTraceWidth", "3"}, Stored{"UseDelayForLT", "1"}})
        EXPECT_EQ(f.ReadString("RTA", k.key, "<missing>"), k.value) << k.key;
}

TEST_F(LiveAnalyserWindow, TheFrequencyAxisSpansTheDisplayRangeOverTheGraph) {
    LiveSettings live;
    auto w = Open(live, 20);
    ASSERT_TRUE(PumpUntil([&] { return w->BackgroundsDrawn() > 0; }, 10s));
    const RTASettings& s = w->Engine().Settings();
    EXPECT_DOUBLE_EQ(s.FreqLow, 16.0);
    EXPECT_DOUBLE_EQ(s.FreqHigh, 24000.0);
    const CurveAxis axis = w->FrequencyAxis();
    EXPECT_EQ(axis.X(s.FreqLow), 0);
    EXPECT_EQ(axis.X(s.FreqHigh), w->BackgroundBitmap().width());
    EXPECT_EQ(w->BackgroundBitmap().width(), w->malen->width());
    // The strip below draws its labels over the same width.
    EXPECT_EQ(w->pbSU->Buffer().Width(), w->malen->width());
}

TEST_F(LiveAnalyserWindow, StoredSettingsReachTheThreadsAndTheLiveHeader) {
    constexpr int kRate = 48000;
    {
        platform::IniFile f(ini);
        f.WriteBool("RTA", "ADDTrans", true);
        f.WriteBool("RTA", "ADD", false);
        f.WriteInteger("RTA", "Delay", 30000);
        f.WriteInteger("RTA", "Last Mode", 6);
        f.WriteInteger("RTA", "TransGain", 6);
        f.WriteFloat("RTA", "Corl", 0.5);
    }
    // The start-up's coherence table on the same settings file.
    CreateCor(ini);
    GlobalSettings().Messung.MAT = 7;
    CardRig rig(kRate, TestDevice(kRate), 4.0);
    rig.startFeeder();
    {
        auto w = Open(rig.settings(), 20, kRate);
        // The impulse view has no start here: the transfer mode opens instead.
        EXPECT_EQ(w->Engine().LiveMode(), kModeTransfer);
        EXPECT_TRUE(w->aTransfer->isChecked());
        // The delay obeys the limit of half the sample rate.
        EXPECT_EQ(w->Engine().DelaySamples(), 24000);
        EXPECT_EQ(w->Engine().Data().liveDelay.load(), 24000);
        EXPECT_EQ(RTAMessInfo().Delay, 24000);
        // The live header tells what the mode's data is and its level offset.
        EXPECT_EQ(RTAMessInfo().DataType, 8);
        EXPECT_DOUBLE_EQ(RTAMessInfo().LevelOffset, 6.0);
        EXPECT_EQ(RTAMessInfo().Shown, 1);
        // The stored uniform threshold of 50 %.
        for (double t : w->CoherenceThresholds())
            EXPECT_DOUBLE_EQ(t, 0.5);
        // Cumulative averaging: the counts of the calculation thread's lines go past the 66
        // slots of the ring.
        EXPECT_TRUE(w->Engine().Data().cumulativeTransfer.load());
        EXPECT_FALSE(w->Engine().Data().cumulativeSpectrum.load());
        EXPECT_TRUE(PumpUntil(
            [&] {
                std::array<TLiveTransferLine, kLiveLines> lines;
                return w->Engine().CopyLines(lines, 1000) && lines[300].count > 70;
            },
            60s));
        ASSERT_TRUE(PumpUntil([&] { return w->Engine().RunningMode() == kModeTransfer; }, 30s));
        w->setMode(kModeImpedance);
        EXPECT_EQ(RTAMessInfo().DataType, 7);
        EXPECT_DOUBLE_EQ(RTAMessInfo().LevelOffset, 0.0);
        w->setMode(kModeTransfer);
        ASSERT_TRUE(PumpUntil([&] { return w->Engine().RunningMode() == kModeTransfer; }, 30s));
        w->saveSettingsAndClose();
    }
    platform::IniFile f(ini);
    EXPECT_EQ(f.ReadInteger("RTA", "Last Mode", 0), kModeTransfer);
    EXPECT_EQ(f.ReadInteger("RTA", "Delay", 0), 24000);
    // The mode of the last switch, less one, for the program's settings.
    EXPECT_EQ(GlobalSettings().Messung.MAT, kModeTransfer - 1);
    FreeCor();
    rig.stopFeeder();
}

TEST_F(LiveAnalyserWindow, FullPhaseViewOfAPureDelayDrawsItsPhase) {
    constexpr int kRate = 48000;
    platform::VirtualDeviceSettings device;
    device.delayMs = 0.25; // 12 samples
    device.gainDb = 0.0;
    device.room = platform::VirtualRoom::None;
    device.noiseDb = -60.0;
    {
        platform::IniFile f(ini);
        f.WriteInteger("RTA", "Last Mode", 2);
        f.WriteInteger("RTA", "TAV", 16);
        f.WriteInteger("RTA", "Delay", 0);
        f.WriteFloat("RTA", "FQL", 20.0);
        f.WriteFloat("RTA", "FQH", 20000.0);
    }
    CardRig rig(kRate, device, 4.0);
    rig.startFeeder();
    auto w = Open(rig.settings(), 10, kRate);
    ASSERT_EQ(w->Engine().LiveMode(), kModeTransfer);
    const auto settled = [&] {
        std::array<TLiveTransferLine, kLiveLines> lines;
        if (!w->Engine().CopyLines(lines, 1000)) return false;
        for (int i = 0; i < kLiveLines - 1; ++i)
            if (lines[i].freq >= 100.0 && lines[i].count < 16 && !lines[i].ringFull) return false;
        return true;
    };
    ASSERT_TRUE(FreshFrame(*w, settled));
    w->SetFullPhase(true);
    w->SetHold(true);
    ASSERT_TRUE(FreshFrame(*w, [] { return true; }));
    ASSERT_FALSE(w->Layout().splitVisible);

    const QImage image = w->ComposeBitmap();
    const CurveAxis axis = w->FrequencyAxis();
    const double h = image.height();
    const QColor phase = w->SchemeColour(5);
    const QColor magnitude = w->SchemeColour(2);
    constexpr double kDelay = 12.0 / kRate;
    for (double f : {300.0, 1000.0, 1500.0}) {
        // The phase of a pure delay, -360 f tau degrees, wrapped into -180..180.
        double degrees = std::remainder(-360.0 * f * kDelay, 360.0);
        const double expected = h / 2.0 - degrees * (h / 2.0) / 180.0;
        const int x = axis.X(f);
        const std::vector<int> rows = Rows(image, x, 0, image.height(), phase);
        bool near = false;
        for (int y : rows)
            near = near || std::abs(y - expected) <= 3.0;
        EXPECT_TRUE(near) << f << " Hz: no phase pixel near row " << expected;
        // The phase alone: no magnitude curve at the 0 dB of the delay's flat magnitude (the
        // curve colour may be the phase colour: looked for away from the phase).
        ASSERT_GT(std::abs(expected - h / 2.0), 20.0);
        EXPECT_TRUE(
            Rows(image, x, static_cast<int>(h / 2.0) - 3, static_cast<int>(h / 2.0) + 4, magnitude)
                .empty())
            << f << " Hz";
    }
    w.reset();
    rig.stopFeeder();
}

TEST_F(LiveAnalyserWindow, DelayBoxShowsTheDelayOrItsDifferenceToAReference) {
    InstallQtBitmapTextRenderer(); // the program's text renderer, as the main window sets it
    LiveSettings live;
    auto w = Open(live, 20);
    ASSERT_NE(w->popDelay, nullptr);
    EXPECT_EQ(w->SetDelayRef->Name(), "SetDelayRef");
    EXPECT_EQ(w->ShowDelta->Name(), "ShowDelta");
    w->Engine().ShowNewDelay(480);
    w->Engine().EndDelayGuard();
    EXPECT_EQ(w->DelayBoxText(), QStringLiteral("10.000 ms"));
    w->SetDelayRef->Click();
    w->Engine().ShowNewDelay(960);
    w->Engine().EndDelayGuard();
    EXPECT_EQ(w->Engine().DelaySamples(), 960);
    w->ShowDelta->Click();
    EXPECT_TRUE(w->ShowingDelta());
    EXPECT_EQ(w->DelayReference(), 480);
    EXPECT_EQ(w->DelayBoxText(), QStringLiteral("-10.000 ms"));
    // The hint names the reference; the text ends at the box's right edge.
    w->pbDel->Invalidate();
    ASSERT_TRUE(
        PumpUntil([&] { return w->pbDel->toolTip().contains(QStringLiteral("10.000")); }, 10s));
    TBitmap32& b = w->pbDel->Buffer();
    const TColor32 back = b.ReadPixel(b.Width() / 2, 0);
    int rightmost = -1;
    for (int x = 0; x < b.Width(); ++x)
        for (int y = 0; y < b.Height(); ++y)
            if (x > 24 && b.ReadPixel(x, y) != back) rightmost = x;
    EXPECT_GE(rightmost, b.Width() - 4);
    w->ShowDelta->Click();
    EXPECT_FALSE(w->ShowingDelta());
}

// The delay menu goes back to the reference kept in the delay box's menu, which names it; the
// way back is offered only while the delay differs from it.
TEST_F(LiveAnalyserWindow, DelayMenuGoesBackToTheReferenceTheBoxMenuNames) {
    LiveSettings live;
    auto w = Open(live, 20);
    TRTAToolbars& bars = w->Toolbars();
    TTBCustomItem* menu = bars.Item("LiveDelay");
    TTBCustomItem* back = bars.Item("tbSetToRef");
    TTBCustomItem* delta = bars.Item("tbShowDelta");
    ASSERT_TRUE(menu && back && delta && menu->OnPopup && w->popDelay->OnPopup);
    w->Engine().ShowNewDelay(480);
    w->Engine().EndDelayGuard();
    w->SetDelayRef->Click();
    menu->OnPopup(*menu, false);
    EXPECT_FALSE(back->Enabled());
    w->Engine().ShowNewDelay(960);
    w->Engine().EndDelayGuard();
    w->popDelay->OnPopup(*w->popDelay);
    EXPECT_EQ(w->SetDelayRef->Caption(), LanguageText(1291) + ": 10.000ms");
    // The box's difference shown there is checked in the delay menu as well.
    w->ShowDelta->Click();
    menu->OnPopup(*menu, false);
    EXPECT_TRUE(delta->Checked());
    ASSERT_TRUE(back->Enabled());
    back->Click();
    w->Engine().EndDelayGuard();
    EXPECT_EQ(w->Engine().DelaySamples(), 480);
    EXPECT_EQ(w->DelayReference(), 480);
    menu->OnPopup(*menu, false);
    EXPECT_FALSE(back->Enabled());
}

TEST_F(LiveAnalyserWindow, RightScaleShowsTheLevelLimitAndTheChosenThreshold) {
    {
        platform::IniFile f(ini);
        f.WriteInteger("RTA", "Last Mode", 1);
        f.WriteInteger("RTA", "Disl", -60);
        f.WriteBool("RTA", "ShowCorrHandle", true);
        f.WriteFloat("RTA", "Corl", 0.9);
    }
    CreateCor(ini);
    LiveSettings live;
    auto w = Open(live, 20);
    ASSERT_EQ(w->Engine().LiveMode(), kModeFFT);
    const auto [bottom, top] = w->Engine().ValueRange(kModeFFT);
    ASSERT_LT(bottom, -60.0);
    w->pbsr->grab();
    const int y0 =
        w->malen->mapTo(w.get(), QPoint(0, 0)).y() - w->pbsr->mapTo(w.get(), QPoint(0, 0)).y();
    EXPECT_NEAR(w->LevelLimitMarkerY(), y0 + (top + 60.0) * w->malen->height() / (top - bottom),
                1.0);
    EXPECT_EQ(w->CoherenceHandleY(), -1);
    // The transfer mode shows the 90 % threshold's handle on the coherence scale.
    w->setMode(kModeTransfer);
    w->pbsr->grab();
    const double pixels = w->Layout().coherenceHeight / w->Engine().Settings().CoherenceRange;
    EXPECT_NEAR(w->CoherenceHandleY(), y0 + 0.1 * pixels, 1.0);
    EXPECT_EQ(w->LevelLimitMarkerY(), -1);
    w.reset();
    FreeCor();
}

TEST(DelayFrame, ShowsRangeAveragingAndAmplitude) {
    TDFrame f;
    f.ShowAverageProgress(3);
    EXPECT_EQ(f.Panel2->text(), QStringLiteral("3"));
    f.ShowAverageCount(8);
    EXPECT_EQ(f.Panel2->text(), QStringLiteral("0/8"));
    f.ShowAverageProgress(3);
    EXPECT_EQ(f.Panel2->text(), QStringLiteral("3/8"));
    f.ShowAverageCount(0);
    EXPECT_EQ(f.Panel2->text(), QStringLiteral("0"));
    f.ShowAverageProgress(5);
    EXPECT_EQ(f.Panel2->text(), QStringLiteral("5"));
    f.ShowRange(8192 * 250.0 / 48000.0);
    EXPECT_EQ(f.Panel1->text(), QStringLiteral("+/-42.7ms"));
    f.ShowDVer(2.5);
    EXPECT_EQ(f.Panel3->text(), QStringLiteral("2.5"));
    bool hold = false;
    f.setHold = [&](bool h) { hold = h; };
    f.ShowGoState(false);
    EXPECT_TRUE(f.sbGo->isChecked());
    f.sbGo->click(); // up: held
    EXPECT_TRUE(hold);
    f.sbGo->click();
    EXPECT_FALSE(hold);
}

TEST(DelayFrame, NewPostsAResetToTheAnalyser) {
    platform::SetUiThread();
    int resets = 0;
    const platform::WindowHandle h =
        platform::RegisterWindow([&](platform::MessageId m, platform::WParam w, platform::LParam) {
            if (m == platform::WM_VIEWCMD && w == kViewClearData) ++resets;
            return platform::MessageResult{1};
        });
    TDFrame f;
    f.analyser = h;
    f.sbNew->click();
    EXPECT_TRUE(PumpUntil([&] { return resets == 1; }, 5s));
    platform::UnregisterWindow(h);
}

} // namespace
} // namespace quorvel::test
