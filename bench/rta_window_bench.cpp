// The live analyser window's speed: the time of one data pass (copy of the background, transfer
// display, coherence, dots and curve) at a typical window size, and a real-time run of the window
// in transfer mode on the virtual sound card at 48 kHz that reports frames per second and the
// process's CPU time per second of audio.

#include "audio/audio_control.h"
#include "audio/capture_rings.h"
#include "core/global_settings.h"
#include "live/live_analyser_data.h"
#include "platform/audio/virtual_sound_card.h"
#include "platform/messages/window_messages.h"
#include "platform/qt/message_bridge.h"
#include "platform/sync/synchronize.h"
#include "rta/rta_engine.h"
#include "rta/ui/rta_window.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <cmath>
#include <ctime>
#include <filesystem>
#include <memory>

namespace quorvel {
namespace {

QApplication& App() {
    static int argc = 1;
    static char name[] = "rta_window_bench";
    static char* argv[] = {name, nullptr};
    static QApplication* app = [] {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        auto* a = new QApplication(argc, argv);
        platform::SetUiThread();
        platform::InstallQtMessageBridge();
        return a;
    }();
    return *app;
}

std::string SettingsFile() {
    const auto dir = std::filesystem::temp_directory_path() / "rta_window_bench";
    std::filesystem::create_directories(dir);
    std::filesystem::remove(dir / "ZORSettings140.ini");
    return (dir / "ZORSettings140.ini").string();
}

RTAOpenOptions Options(std::int32_t mode) {
    RTAOpenOptions o;
    o.settingsFile = SettingsFile();
    o.sampleRate = 48000;
    RTAProgramSettings p;
    p.corr32.assign(34, 1.0);
    o.program = p;
    GlobalSettings().Einstellung.IsFastPC = true;
    return o;
}

// Runs the event loop (which delivers the window messages) for `ms` milliseconds.
void Serve(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// One data pass of the transfer mode over a full line table, 1200 x 700 pixels.
void TransferFrame(benchmark::State& state) {
    App();
    TRTA w(nullptr, Options(kModeTransfer));
    w.resize(1200, 800);
    w.show();
    w.loadSettings();
    w.InitRTA();
    Serve(200);
    w.SetHold(true);
    LiveAnalyserData& d = w.Engine().Data();
    if (platform::WaitForSingle(d.Party(), 1000).Acquired()) {
        for (int i = 0; i < kLiveLines - 1; ++i) {
            TLiveTransferLine& l = d.lines[static_cast<std::size_t>(i)];
            const double m = 1.0 + 0.5 * std::sin(i * 0.1);
            l = {0.98, 1, 32, l.freq, m, 0.3 * m, m, 0.2};
        }
        d.Party().Release();
    }
    w.drawBackground();
    for (auto _ : state)
        w.PaintFrame();
    state.counters["ms/frame"] = benchmark::Counter(w.PaintSeconds() * 1000.0 /
                                                    std::max<std::int64_t>(1, w.FramesPainted()));
}
BENCHMARK(TransferFrame)->Unit(benchmark::kMillisecond);

// The virtual card as the capture driver: pink-ish noise out, both inputs into the rings.
class Card final : public CaptureDriver, public platform::AudioCallback {
public:
    Card() : card_(platform::VirtualDeviceSettings{}, platform::VirtualClock::RealTime) {
        platform::AudioStreamParameters p;
        p.sampleRate = 48000;
        p.periodFrames = 256;
        auto opened = card_.Open(p, *this);
        stream_ = std::move(opened.stream);
        if (stream_) stream_->Start();
        SetAudioDriver(kAudioDriverWave, this);
    }
    ~Card() {
        SetAudioDriver(kAudioDriverNone, nullptr);
        if (stream_) stream_->Stop();
    }
    bool ReadBlock(double* a, double* b, std::int32_t n, std::int32_t minNew, bool relatch,
                   std::int32_t delay, bool sinceReset, bool swap, std::int32_t& lastPos) override {
        return rings_.Read(a, b, n, minNew, relatch, delay, sinceReset, swap, lastPos);
    }
    bool ResetSamplingCounter() override {
        rings_.ResetSamplingCounter();
        return true;
    }
    void Process(const double* input, double* output, int frames,
                 platform::AudioStatus) noexcept override {
        for (int i = 0; i < frames; ++i) {
            state_ = state_ * 6364136223846793005ull + 1442695040888963407ull;
            const double white = static_cast<double>(state_ >> 11) / 9007199254740992.0 - 0.5;
            low_ = 0.97 * low_ + 0.03 * white;
            output[2 * i] = 0.25 * (white + 4.0 * low_);
            output[2 * i + 1] = 0.0;
        }
        if (input)
            rings_.Write(frames, [&](std::int32_t i, double& a, double& b) {
                a = input[2 * i];
                b = input[2 * i + 1];
            });
    }

private:
    platform::VirtualSoundCard card_;
    std::unique_ptr<platform::AudioStream> stream_;
    CaptureRings rings_;
    std::uint64_t state_ = 1;
    double low_ = 0.0;
};

double ProcessCpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return t.tv_sec + t.tv_nsec * 1e-9;
}

// The card alone in real time, for comparison: what the window and its threads add on top.
void CardAlone(benchmark::State& state) {
    App();
    Card card;
    Serve(500);
    for (auto _ : state) {
        const double cpu = ProcessCpuSeconds();
        QElapsedTimer wall;
        wall.start();
        Serve(static_cast<int>(state.range(0)));
        state.counters["cpu%"] = 100.0 * (ProcessCpuSeconds() - cpu) / (wall.nsecsElapsed() * 1e-9);
    }
}
BENCHMARK(CardAlone)->Arg(5000)->Iterations(1)->Unit(benchmark::kSecond);

// The window in transfer mode on the card in real time: frames per second and CPU per second.
void TransferRealTime(benchmark::State& state) {
    App();
    Card card;
    TRTA w(nullptr, Options(kModeTransfer));
    w.resize(1200, 800);
    w.show();
    w.loadSettings();
    w.InitRTA();
    Serve(2000); // settles
    for (auto _ : state) {
        const auto frames = w.FramesPainted();
        const double paint = w.PaintSeconds();
        const double cpu = ProcessCpuSeconds();
        QElapsedTimer wall;
        wall.start();
        Serve(static_cast<int>(state.range(0)));
        const double seconds = wall.nsecsElapsed() * 1e-9;
        state.counters["fps"] = (w.FramesPainted() - frames) / seconds;
        state.counters["cpu%"] = 100.0 * (ProcessCpuSeconds() - cpu) / seconds;
        state.counters["paint ms"] = 1000.0 * (w.PaintSeconds() - paint) /
                                     std::max<std::int64_t>(1, w.FramesPainted() - frames);
    }
}
BENCHMARK(TransferRealTime)->Arg(10000)->Iterations(1)->Unit(benchmark::kSecond);

} // namespace
} // namespace quorvel
