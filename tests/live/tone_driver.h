/*
 * Registers itself as the wave driver for as long as it lives, while a feeder thread started by
 * the constructor writes 1024-sample chunks into the capture rings that ReadBlock reads. Amplitude
 * and frequency are atomics, so a test may change them while the tone runs; the feeder takes them
 * up at its next chunk.
 */
#pragma once

// A capture driver for the live views' tests: plays a signal into both inputs at `speed` times
// real time through the program's capture read.

#include "audio/audio_control.h"
#include "audio/capture_rings.h"

#include <atomic>
#include <chrono>
#include <cmath>
#include <functional>
#include <numbers>
#include <thread>

namespace quorvel::test {

class ToneDriver final : public CaptureDriver {
public:
    // A sine of `frequency` and `amplitude`, plus its second harmonic at `harmonic` times the
    // amplitude.
    ToneDriver(int rate, double frequency, double amplitude, double speed, double harmonic = 0.0)
        : amplitude_(amplitude), frequency_(frequency) {
        SetAudioDriver(kAudioDriverWave, this);
        // Set before the thread starts, since the feeder's loop would otherwise end at its first
        // check.
        running_.store(true);
        feeder_ = std::thread([=, this] {
            const auto start = std::chrono::steady_clock::now();
            std::int64_t n = 0;
            double phase = 0.0;
            constexpr int kChunk = 1024;
            while (running_.load()) {
                const double a = amplitude_.load();
                const double step = 2.0 * std::numbers::pi * frequency_.load() / rate;
                rings_.Write(kChunk, [&](std::int32_t i, double& x, double& y) {
                    const double p = phase + step * i;
                    x = y = a * (std::sin(p) + harmonic * std::sin(2.0 * p));
                });
                // Carrying the phase over keeps the wave continuous when the frequency changes
                // between chunks. Dropping whole turns leaves the second harmonic unchanged too,
                // as its phase shifts by twice as many.
                phase = std::fmod(phase + step * kChunk, 2.0 * std::numbers::pi);
                n += kChunk;
                // The deadline counts from the start, so one late wake-up does not add to the
                // next: at 48000 Hz and speed 1, chunks fall due every 21.3 ms.
                std::this_thread::sleep_until(
                    start +
                    std::chrono::microseconds(static_cast<std::int64_t>(n * 1e6 / (rate * speed))));
            }
        });
    }
    ~ToneDriver() {
        running_.store(false);
        // The feeder uses the rings and atomics, so it must end before the members are destroyed.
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
    void SetAmplitude(double a) { amplitude_.store(a); }
    void SetFrequency(double f) { frequency_.store(f); }

private:
    std::atomic<double> amplitude_;
    std::atomic<double> frequency_;
    CaptureRings rings_;
    std::thread feeder_;
    std::atomic<bool> running_{false};
};

} // namespace quorvel::test
