// CPU time per second of audio of the capture path, with the virtual sound card (device under
// test with its synthesised room, or without a room) running 64-frame periods:
//
// - CapturePath: the platform's part alone: the wave layer moving 32-bit samples between the
//   card and four circulating buffers of 2000 frames per direction, the posted notifications
//   handled with a bare unprepare, prepare, requeue.
// - CapturePathThroughWaveDriver: the whole path: the wave driver started on the card with
//   32-bit buffers of 2000 frames, refilling each output buffer from the generator
//   (FillOutputDoubles, a 1 kHz sine), converting each input buffer into its capture rings, and
//   a ReadInputBlock of the newest buffer's worth of both channels after each input buffer.
//
// - CapturePathThroughDirectDriver: the same with the DirectSound driver on the looping-buffer
//   layer: 32-bit buffers, capture notifications every 2048 frames, the output written behind
//   the play position from the output ring (kept topped up), and the same read after each
//   notification.
// - CapturePathThroughAsioDriver: the same with the ASIO driver on the ASIO-like layer: a buffer
//   switch every 64 frames converting 32-bit halves into the rings and playing the generator's
//   block, and the same read every 2000 frames.
//
// Each iteration is one second of audio; the process's CPU time counts, the notification thread
// included.
#include "audio/asio_driver.h"
#include "audio/audio_control.h"
#include "audio/direct_driver.h"
#include "audio/output_signal.h"
#include "audio/wave_driver.h"
#include "core/global_settings.h"
#include "platform/audio/asio_api.h"
#include "platform/audio/direct_sound_api.h"
#include "platform/audio/virtual_sound_card.h"
#include "platform/audio/wave_api.h"
#include "platform/ini.h"
#include "platform/sync/synchronize.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

namespace quorvel::platform {
namespace {

using namespace std::chrono_literals;

// Every path runs at 48 and 192 kHz, through a plain device and through the synthesised room,
// timed by the CPU of the whole process (the drivers' threads included).
void CapturePathRuns(benchmark::internal::Benchmark* b) {
    b->ArgNames({"rate", "room"})
        ->Args({48000, 0})
        ->Args({48000, 1})
        ->Args({192000, 0})
        ->Args({192000, 1})
        ->MeasureProcessCPUTime()
        ->Unit(benchmark::kMillisecond);
}

void CapturePath(benchmark::State& state) {
    const int rate = static_cast<int>(state.range(0));
    const bool room = state.range(1) != 0;
    constexpr int kPeriod = 64;
    constexpr std::size_t kFrames = 2000;
    constexpr int kBuffers = 4;
    SetUiThread();

    VirtualDeviceSettings settings;
    if (!room) settings.room = VirtualRoom::None;
    auto card = std::make_unique<VirtualSoundCard>(settings, VirtualClock::Manual);
    VirtualSoundCard* cardPtr = card.get();
    std::vector<std::unique_ptr<AudioBackend>> backends;
    backends.push_back(std::move(card));
    AudioDevices devices(std::move(backends));
    WaveApi wave(devices, kPeriod);

    const WaveFormat format = MakePcmFormat(static_cast<std::uint32_t>(rate), 32, 2, true);
    const std::size_t bytes = kFrames * format.blockAlign;
    std::vector<std::vector<char>> memory(2 * kBuffers, std::vector<char>(bytes));
    std::vector<WaveHeader> headers(2 * kBuffers);
    WaveOutHandle out{};
    WaveInHandle in{};
    long long returned = 0;
    const WindowHandle window = RegisterWindow([&](MessageId msg, WParam, LParam l) {
        auto* h = reinterpret_cast<WaveHeader*>(l);
        if (msg == MM_WOM_DONE) {
            wave.OutUnprepareHeader(out, h);
            wave.OutPrepareHeader(out, h);
            wave.OutWrite(out, h);
        } else if (msg == MM_WIM_DATA) {
            ++returned;
            wave.InUnprepareHeader(in, h);
            wave.InPrepareHeader(in, h);
            wave.InAddBuffer(in, h);
        }
        return MessageResult{0};
    });
    wave.OutOpen(&out, 0, format, window, 0, CALLBACK_WINDOW);
    wave.InOpen(&in, 0, format, window, 0, CALLBACK_WINDOW);
    for (int b = 0; b < 2 * kBuffers; ++b) {
        headers[b].data = memory[b].data();
        headers[b].bufferLength = static_cast<std::uint32_t>(bytes);
        if (b < kBuffers) {
            wave.OutPrepareHeader(out, &headers[b]);
            wave.OutWrite(out, &headers[b]);
        } else {
            wave.InPrepareHeader(in, &headers[b]);
            wave.InAddBuffer(in, &headers[b]);
        }
    }
    wave.InStart(in);

    long long captured = 0; // frames
    for (auto _ : state) {
        // One second, a buffer at a time; each filled input buffer is handled before going on,
        // as the driver keeps up with the device.
        for (int done = 0; done < rate; done += static_cast<int>(kFrames)) {
            captured +=
                static_cast<long long>(cardPtr->Advance(static_cast<int>(kFrames))) * kPeriod;
            const auto deadline = std::chrono::steady_clock::now() + 1s;
            while (returned < captured / static_cast<long long>(kFrames) &&
                   std::chrono::steady_clock::now() < deadline)
                ProcessMessages(1ms);
        }
    }
    // Let the last notifications arrive before the buffers go.
    for (int i = 0; i < 100 && ProcessMessages(10ms);)
        ++i;
    state.counters["returned_buffers"] = static_cast<double>(returned);
    state.counters["busy_periods"] = static_cast<double>(wave.BusyPeriods());
    wave.OutReset(out);
    wave.InReset(in);
    while (ProcessMessages(10ms)) {
    }
    for (int b = 0; b < 2 * kBuffers; ++b) {
        if (b < kBuffers)
            wave.OutUnprepareHeader(out, &headers[b]);
        else
            wave.InUnprepareHeader(in, &headers[b]);
    }
    wave.OutClose(out);
    wave.InClose(in);
    while (ProcessMessages(10ms)) {
    }
    UnregisterWindow(window);
}

BENCHMARK(CapturePath)->Apply(CapturePathRuns);

// The card, the settings folder and the generator the driver benchmarks share.
struct DriverBench {
    DriverBench(int rate, bool room, int period) {
        SetUiThread();
        VirtualDeviceSettings settings;
        if (!room) settings.room = VirtualRoom::None;
        auto c = std::make_unique<VirtualSoundCard>(settings, VirtualClock::Manual);
        card = c.get();
        std::vector<std::unique_ptr<AudioBackend>> backends;
        backends.push_back(std::move(c));
        devices = std::make_unique<AudioDevices>(std::move(backends));
        folder = std::filesystem::temp_directory_path() /
                 ("quorvel-bench-" + std::to_string(::getpid()));
        std::filesystem::create_directories(folder);
        file = (folder / "AudioSettings140.ini").string();
        static_cast<void>(period);
        GlobalSettings().Allgemein.SampleRate = rate;
        SignalSettings().Kind = kSignalSine;
        SignalSettings().Frequency = 1000;
        SignalSettings().SampleRate = rate;
        SetOutputLevelDb(-6);
        SetOutputMuted(false);
    }
    ~DriverBench() {
        SetAudioDriver(kAudioDriverNone, nullptr);
        while (ProcessMessages(std::chrono::milliseconds(10))) {
        }
        if (window != kNoWindow) UnregisterWindow(window);
        SetOutputMuted(true);
        std::filesystem::remove_all(folder);
    }
    // 32-bit samples both ways at `rate`, buffers of `frames`, in the driver's section.
    void writeSettings(const char* section, int rate, std::int32_t frames) const {
        IniFile ini(file);
        ini.WriteInteger(section, "SampleRate", rate);
        ini.WriteInteger(section, "Res In", 32);
        ini.WriteInteger(section, "Res Out", 32);
        ini.WriteInteger(section, "IBS", frames);
        ini.WriteInteger(section, "OBS", frames);
    }
    VirtualSoundCard* card = nullptr;
    std::unique_ptr<AudioDevices> devices;
    std::filesystem::path folder;
    std::string file;
    WindowHandle window = kNoWindow;
};

void CapturePathThroughWaveDriver(benchmark::State& state) {
    const int rate = static_cast<int>(state.range(0));
    constexpr int kPeriod = 64;
    constexpr std::int32_t kFrames = 2000;
    DriverBench bench(rate, state.range(1) != 0, kPeriod);
    WaveApi wave(*bench.devices, kPeriod);
    bench.writeSettings("WAVE", rate, kFrames);
    VirtualSoundCard* cardPtr = bench.card;
    const std::string& file = bench.file;

    std::unique_ptr<TWaveIO> driver;
    long long returned = 0;
    std::vector<double> a(kFrames), b(kFrames);
    long long reads = 0;
    const WindowHandle window = RegisterWindow([&](MessageId msg, WParam w, LParam l) {
        DispatchWaveMessage(driver.get(), kNoWindow, msg, w, l);
        if (msg == MM_WIM_DATA) {
            ++returned;
            std::int32_t lastPos = -1;
            reads += ReadInputBlock(a.data(), b.data(), kFrames, 0, false, 0, false, lastPos);
        }
        return MessageResult{0};
    });
    driver = std::make_unique<TWaveIO>(wave, file, window);
    if (!driver->Start(FillOutputDoubles)) {
        state.SkipWithError("the wave driver did not start");
        return;
    }
    SetAudioDriver(kAudioDriverWave, driver.get());

    long long captured = 0; // frames
    for (auto _ : state) {
        for (int done = 0; done < rate; done += kFrames) {
            captured += static_cast<long long>(cardPtr->Advance(kFrames)) * kPeriod;
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(1);
            while ((returned < captured / kFrames ||
                    driver->OutputBuffersQueued() < kWaveBufferCount) &&
                   std::chrono::steady_clock::now() < deadline)
                ProcessMessages(std::chrono::milliseconds(1));
        }
    }
    state.counters["returned_buffers"] = static_cast<double>(returned);
    state.counters["reads"] = static_cast<double>(reads);
    state.counters["busy_periods"] = static_cast<double>(wave.BusyPeriods());
    SetAudioDriver(kAudioDriverNone, nullptr);
    driver->Stop();
    driver.reset();
    while (ProcessMessages(std::chrono::milliseconds(10))) {
    }
    UnregisterWindow(window);
}

BENCHMARK(CapturePathThroughWaveDriver)->Apply(CapturePathRuns);

void CapturePathThroughDirectDriver(benchmark::State& state) {
    const int rate = static_cast<int>(state.range(0));
    constexpr int kPeriod = 64;
    // A whole number of periods, so that each step crosses one capture notification.
    constexpr std::int32_t kFrames = 2048;
    DriverBench bench(rate, state.range(1) != 0, kPeriod);
    DirectSoundApi api(*bench.devices, kPeriod);
    bench.writeSettings("DIRECT", rate, kFrames);
    GlobalSettings().Audio.AudioMode = kAudioDriverDirect;
    Toutput ring;
    ring.SetSignal(CopySignalSettings(), true);
    SetOutputSignal(&ring);
    std::vector<double> a(kFrames), b(kFrames);
    long long reads = 0;
    bench.window = RegisterWindow([](MessageId, WParam, LParam) { return MessageResult{0}; });
    auto driver = std::make_unique<TDirectIO>(api, bench.file, bench.window);
    if (!driver->Start()) {
        state.SkipWithError("the DirectSound driver did not start");
        SetOutputSignal(nullptr);
        return;
    }
    SetAudioDriver(kAudioDriverDirect, driver.get());
    const std::int64_t start = driver->Rings()->FramesWritten();
    long long captured = 0;
    for (auto _ : state) {
        for (int done = 0; done < rate; done += kFrames) {
            captured += static_cast<long long>(bench.card->Advance(kFrames)) * kPeriod;
            // The timers' work, done here so that it keeps pace with the fast clock.
            driver->OutputTimerTick();
            driver->RingTimerTick();
            // The capture thread converts what the notification announced; waiting for it sleeps
            // in small steps, so that the wait itself costs next to nothing.
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(1);
            while (driver->Rings()->FramesWritten() - start < captured &&
                   std::chrono::steady_clock::now() < deadline)
                std::this_thread::sleep_for(std::chrono::microseconds(100));
            std::int32_t lastPos = -1;
            reads += ReadInputBlock(a.data(), b.data(), kFrames, 0, false, 0, false, lastPos);
        }
    }
    state.counters["notifications"] = static_cast<double>(driver->Notifications());
    state.counters["reads"] = static_cast<double>(reads);
    state.counters["busy_periods"] = static_cast<double>(api.BusyPeriods());
    SetAudioDriver(kAudioDriverNone, nullptr);
    driver->Stop();
    driver.reset();
    SetOutputSignal(nullptr);
}

BENCHMARK(CapturePathThroughDirectDriver)->Apply(CapturePathRuns);

void CapturePathThroughAsioDriver(benchmark::State& state) {
    const int rate = static_cast<int>(state.range(0));
    constexpr int kPeriod = 64;
    constexpr std::int32_t kFrames = 2000;
    DriverBench bench(rate, state.range(1) != 0, kPeriod);
    AsioHostOptions options;
    options.preferredBufferSize = kPeriod;
    options.stallTimeoutMs = 0; // the manual clock stands still between advances
    AsioHost host(*bench.devices, options);
    SetAsioHost(&host);
    std::unique_ptr<TASIOIO> io;
    bench.window = RegisterWindow([&io](MessageId m, WParam w, LParam l) {
        if (m == WM_ASIOCMD && io) io->HandleMessage(w, l);
        return MessageResult{0};
    });
    io = std::make_unique<TASIOIO>(bench.file, bench.window);
    io->SetSampleRate(rate);
    if (!io->IsAvailable() || !io->SetChannels(0, 1, 0) || !io->StartIO(FillAsioOutput)) {
        state.SkipWithError("the ASIO driver did not start");
        io.reset();
        SetAsioHost(nullptr);
        return;
    }
    SetAudioDriver(kAudioDriverAsio, io.get());
    std::vector<double> a(kFrames), b(kFrames);
    long long reads = 0;
    for (auto _ : state) {
        for (int done = 0; done < rate; done += kFrames) {
            bench.card->Advance(kFrames);
            std::int32_t lastPos = -1;
            reads += ReadInputBlock(a.data(), b.data(), kFrames, 0, false, 0, false, lastPos);
        }
    }
    state.counters["reads"] = static_cast<double>(reads);
    state.counters["buffer"] = static_cast<double>(io->BufferSize());
    SetAudioDriver(kAudioDriverNone, nullptr);
    io.reset();
    SetAsioHost(nullptr);
}

BENCHMARK(CapturePathThroughAsioDriver)->Apply(CapturePathRuns);

} // namespace
} // namespace quorvel::platform
