// CPU time per second of audio of the platform's capture path: the virtual sound card (device
// under test with its synthesised room, or without a room) running 64-frame periods, the wave
// layer moving 32-bit samples between the card and four circulating buffers of 2000 frames per
// direction, and the posted notifications handled as the wave driver handles them (unprepare,
// prepare, requeue). Each iteration is one second of audio; the process's CPU time counts, the
// notification thread included.
#include "platform/audio/virtual_sound_card.h"
#include "platform/audio/wave_api.h"
#include "platform/sync/synchronize.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <vector>

namespace quorvel::platform {
namespace {

using namespace std::chrono_literals;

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

BENCHMARK(CapturePath)
    ->ArgNames({"rate", "room"})
    ->Args({48000, 0})
    ->Args({48000, 1})
    ->Args({192000, 0})
    ->Args({192000, 1})
    ->MeasureProcessCPUTime()
    ->Unit(benchmark::kMillisecond);

} // namespace
} // namespace quorvel::platform
