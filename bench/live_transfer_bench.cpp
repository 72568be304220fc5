// CPU time per second of audio of the live transfer mode: the seven band threads, the delay
// thread and the live calculation thread (TMATCALC) on the virtual sound card, whose device under
// test carries 3 ms and two peaking filters; the card is run by a feeder thread at a multiple of
// real time and the threads' pacing is sped up by the same factor.
//
// - LiveTransferMode: the whole mode; each iteration is one second of audio. The process's CPU
//   time counts, the feeder (card, pink noise, capture rings) included.
// - LiveFeederOnly: the feeder alone, to subtract.
// - ExtendedPair: the extended-precision pair transform of the two fastest bands, alone.
// - LiveTransforms: only the transforms the mode makes in one second of audio (every band's
//   windowed pair at fs/N per second, the delay thread's pair and inverse at fs/(0.8·32768),
//   the live calculation thread's short grid at fs/2048), on one thread.
#include "audio/audio_control.h"
#include "audio/capture_rings.h"
#include "dsp/fft_wrappers.h"
#include "dsp/multires_spectrum.h"
#include "dsp/real_fft.h"
#include "live/band_transfer_threads.h"
#include "live/live_analyser_data.h"
#include "live/live_calc_thread.h"
#include "platform/audio/simulated_device.h"
#include "platform/audio/virtual_sound_card.h"
#include "platform/sync/synchronize.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <numbers>
#include <thread>
#include <vector>

namespace quorvel {
namespace {

platform::BiquadCoefficients Peaking(double fs, double f0, double gainDb, double q) {
    const double a = std::pow(10.0, gainDb / 40.0);
    const double w0 = 2.0 * std::numbers::pi * f0 / fs;
    const double alpha = std::sin(w0) / (2.0 * q);
    const double a0 = 1.0 + alpha / a;
    return {(1.0 + alpha * a) / a0, -2.0 * std::cos(w0) / a0, (1.0 - alpha * a) / a0,
            -2.0 * std::cos(w0) / a0, (1.0 - alpha / a) / a0};
}

class Rig final : public CaptureDriver, public platform::AudioCallback {
public:
    Rig(int rate, double speed) : rate_(rate), speed_(speed), noise_(7) {
        platform::SetUiThread();
        platform::VirtualDeviceSettings s;
        s.delayMs = 3.0;
        s.gainDb = 0.0;
        s.biquads = {Peaking(rate, 300, 6, 1.4), Peaking(rate, 3000, -6, 2)};
        s.room = platform::VirtualRoom::None;
        s.noiseDb = -60;
        card_ = std::make_unique<platform::VirtualSoundCard>(s, platform::VirtualClock::Manual);
        platform::AudioStreamParameters p;
        p.sampleRate = rate;
        p.periodFrames = 256;
        stream_ = card_->Open(p, *this).stream;
        stream_->Start();
        SetAudioDriver(kAudioDriverWave, this);
    }
    ~Rig() {
        SetAudioDriver(kAudioDriverNone, nullptr);
        stream_->Stop();
    }
    // Runs `seconds` of audio at speed × real time.
    void run(double seconds) {
        const auto start = std::chrono::steady_clock::now();
        const std::int64_t total = static_cast<std::int64_t>(seconds * rate_);
        for (std::int64_t frames = 0; frames < total; frames += 1024) {
            card_->Advance(1024);
            std::this_thread::sleep_until(start + std::chrono::microseconds(static_cast<long long>(
                                                      (frames + 1024) * 1e6 / (rate_ * speed_))));
        }
    }
    bool ReadBlock(double* a, double* b, std::int32_t n, std::int32_t minNew, bool relatch,
                   std::int32_t delay, bool sinceReset, bool swap, std::int32_t& lastPos) override {
        return rings_.Read(a, b, n, minNew, relatch, delay, sinceReset, swap, lastPos);
    }
    bool ResetSamplingCounter() override {
        rings_.ResetSamplingCounter();
        return true;
    }
    void Process(const double* in, double* out, int frames,
                 platform::AudioStatus) noexcept override {
        for (int i = 0; i < frames; ++i) {
            out[2 * i] = 0.1 * noise_.Next();
            out[2 * i + 1] = 0.0;
        }
        if (in)
            rings_.Write(frames, [&](std::int32_t i, double& a, double& b) {
                a = in[2 * i];
                b = in[2 * i + 1];
            });
    }
    int rate_;
    double speed_;

private:
    platform::GaussianNoise noise_;
    CaptureRings rings_;
    std::unique_ptr<platform::VirtualSoundCard> card_;
    std::unique_ptr<platform::AudioStream> stream_;
};

// Real time at 192 kHz, twice real time at 48 kHz: the pacing then matches what a card delivers.
double SpeedFor(int rate) {
    return rate >= 192000 ? 1.0 : 2.0;
}

void LiveTransferMode(benchmark::State& state) {
    const int rate = static_cast<int>(state.range(0));
    const double speed = SpeedFor(rate);
    Rig rig(rate, speed);
    LiveSettings settings;
    settings.ReadBackoffMs = 1;
    settings.PacingSpeed = speed;
    TMessInfo header{};
    header.SampleRate = rate;
    LiveAnalyserData data(platform::kNoWindow, settings, header);
    data.setLevelLimit(-150);
    data.liveDelay.store(static_cast<std::int32_t>(std::lround(0.003 * rate)));
    data.setLiveMode(kModeTransfer);
    data.StartCalculation();
    data.restartTransfer();
    rig.run(1.0); // the threads settle
    std::int64_t blocks0[kBandThreadCount];
    for (int b = 0; b < kBandThreadCount; ++b)
        blocks0[b] = data.BandThread(b)->BlocksTaken();
    const std::int64_t top0 = data.Calculation()->TransferBlocks();
    double seconds = 0;
    for (auto _ : state) {
        rig.run(1.0);
        seconds += 1.0;
    }
    // Blocks taken per second against the blocks the audio holds (1.0: none skipped).
    for (int b = 0; b < kBandThreadCount; ++b) {
        const double expected = seconds * rate / kBandTable[b].fftSize;
        state.counters["band" + std::to_string(kBandTable[b].fftSize)] =
            (data.BandThread(b)->BlocksTaken() - blocks0[b]) / expected;
    }
    state.counters["top2048"] =
        (data.Calculation()->TransferBlocks() - top0) / (seconds * rate / 2048.0);
    data.StopTransfer();
    data.StopCalculation();
}
BENCHMARK(LiveTransferMode)
    ->ArgName("rate")
    ->Arg(48000)
    ->Arg(192000)
    ->MeasureProcessCPUTime()
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

void LiveFeederOnly(benchmark::State& state) {
    const int rate = static_cast<int>(state.range(0));
    Rig rig(rate, SpeedFor(rate));
    for (auto _ : state)
        rig.run(1.0);
}
BENCHMARK(LiveFeederOnly)
    ->ArgName("rate")
    ->Arg(48000)
    ->Arg(192000)
    ->MeasureProcessCPUTime()
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

void LiveTransforms(benchmark::State& state) {
    const int rate = static_cast<int>(state.range(0));
    std::vector<double> a(32768), b(32768);
    platform::GaussianNoise noise(3);
    for (std::size_t i = 0; i < a.size(); ++i) {
        a[i] = 0.1 * noise.Next();
        b[i] = 0.1 * noise.Next();
    }
    std::vector<TComplex> sa(16384), sb(16384), q(16384);
    std::vector<TTracePoint> ga(310), gb(310);
    std::vector<double> wa(32768), wb(32768), out(32768);
    // Fractional block counts carry over from one second to the next.
    double carry[kBandThreadCount + 2] = {};
    for (auto _ : state) {
        for (int band = 0; band < kBandThreadCount; ++band) {
            const int n = kBandTable[band].fftSize;
            carry[band] += static_cast<double>(rate) / n;
            for (; carry[band] >= 1.0; carry[band] -= 1.0)
                (kBandTable[band].extended ? WindowedFftPairExtended : WindowedFftPair)(
                    std::span(a).first(n), std::span(b).first(n), sa, sb, n, WindowType::Hann,
                    false, 0, false);
        }
        carry[kBandThreadCount] += rate / (0.8 * 32768);
        for (; carry[kBandThreadCount] >= 1.0; carry[kBandThreadCount] -= 1.0) {
            WindowSignalPair(a, b, wa, wb, WindowType::FlatTop, false, 32768, 0, 32768);
            FftPairToComplex(wa, wb, sa, sb);
            ComplexToSignal(sa, out, 32768);
        }
        carry[kBandThreadCount + 1] += rate / 2048.0;
        for (; carry[kBandThreadCount + 1] >= 1.0; carry[kBandThreadCount + 1] -= 1.0)
            MultiResolutionSpectrumPair(std::span(b).first(2048), std::span(a).first(2048), gb, ga,
                                        static_cast<std::uint32_t>(rate), WindowType::Hann, true,
                                        false, 1, false);
        benchmark::DoNotOptimize(out.data());
    }
}
BENCHMARK(LiveTransforms)
    ->ArgName("rate")
    ->Arg(48000)
    ->Arg(192000)
    ->MeasureProcessCPUTime()
    ->Unit(benchmark::kMillisecond);

void ExtendedPair(benchmark::State& state) {
    const auto n = static_cast<std::size_t>(state.range(0));
    platform::GaussianNoise noise(5);
    std::vector<long double> a(n), b(n), x(n), y(n);
    for (std::size_t i = 0; i < n; ++i) {
        x[i] = noise.Next();
        y[i] = noise.Next();
    }
    for (auto _ : state) {
        std::copy(x.begin(), x.end(), a.begin());
        std::copy(y.begin(), y.end(), b.begin());
        RealFftPairExtended(a, b);
        benchmark::DoNotOptimize(a.data());
        benchmark::DoNotOptimize(b.data());
    }
}
BENCHMARK(ExtendedPair)->ArgName("n")->Arg(512)->Arg(1024);

} // namespace
} // namespace quorvel
