#pragma once

// What the live tests share: the virtual sound card on its manual clock, driven by a feeder
// thread at a chosen multiple of real time, playing pink noise through its simulated device
// under test into capture rings that the capture read serves; and a window that counts the
// WM_VIEWCMD posts of the live threads.

#include "audio/audio_control.h"
#include "audio/capture_rings.h"
#include "live/live_analyser_data.h"
#include "platform/audio/simulated_device.h"
#include "platform/audio/virtual_sound_card.h"
#include "platform/messages/window_messages.h"
#include "platform/sync/synchronize.h"
#include "support/card_feeder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <functional>
#include <memory>
#include <numbers>
#include <thread>
#include <vector>

namespace quorvel::test {

// RBJ peaking section, normalised to a0 = 1.
inline platform::BiquadCoefficients PeakingBiquad(double fs, double f0, double gainDb, double q) {
    const double a = std::pow(10.0, gainDb / 40.0);
    const double w0 = 2.0 * std::numbers::pi * f0 / fs;
    const double alpha = std::sin(w0) / (2.0 * q);
    const double a0 = 1.0 + alpha / a;
    return {(1.0 + alpha * a) / a0, -2.0 * std::cos(w0) / a0, (1.0 - alpha * a) / a0,
            -2.0 * std::cos(w0) / a0, (1.0 - alpha / a) / a0};
}

// The device under test of the accuracy tests: 3 ms, a peak of +6 dB at 300 Hz and a dip of
// -6 dB at 3 kHz, noise at -60 dB.
inline platform::VirtualDeviceSettings TestDevice(double fs, double noiseDb = -60.0) {
    platform::VirtualDeviceSettings s;
    s.delayMs = 3.0;
    s.gainDb = 0.0;
    s.biquads = {PeakingBiquad(fs, 300.0, 6.0, 1.4), PeakingBiquad(fs, 3000.0, -6.0, 2.0)};
    s.room = platform::VirtualRoom::None;
    s.noiseDb = noiseDb;
    return s;
}

// A plain device that only delays by `samples` at fs: flat, in a dead room, with its noise.
inline platform::VirtualDeviceSettings DelayingDevice(double fs, int samples,
                                                      double noiseDb = -90.0) {
    platform::VirtualDeviceSettings s;
    s.delayMs = samples * 1000.0 / fs;
    s.gainDb = 0.0;
    s.room = platform::VirtualRoom::None;
    s.noiseDb = noiseDb;
    return s;
}

// Samples of the device's delay at fs, as the card rounds it.
inline std::int32_t DelaySamples(double fs, double ms = 3.0) {
    return static_cast<std::int32_t>(std::llround(ms * fs / 1000.0));
}

class CardRig final : public CaptureDriver, public platform::AudioCallback {
public:
    static constexpr int kPeriod = 256;

    CardRig(int rate, const platform::VirtualDeviceSettings& device, double speed = 4.0)
        : rate_(rate), speed_(speed), noise_(0xC0FFEEull), card_(device, rate, kPeriod, *this) {
        platform::SetUiThread();
        SetAudioDriver(kAudioDriverWave, this);
        window = platform::RegisterWindow(
            [this](platform::MessageId msg, platform::WParam w, platform::LParam l) {
                if (msg != platform::WM_VIEWCMD) return platform::MessageResult{0};
                if (w == kViewNewDelay) delays.push_back(static_cast<std::int32_t>(l));
                if (w == kViewRepaint) ++repaints;
                if (w == kViewDelaySearchDone) searchDone.push_back(l);
                if (w == kViewClearData) ++clears;
                return platform::MessageResult{0};
            });
    }

    ~CardRig() {
        stopFeeder();
        SetAudioDriver(kAudioDriverNone, nullptr);
        card_.close();
        platform::UnregisterWindow(window);
        while (platform::ProcessMessages()) {
        }
    }

    // Runs the card at `speed` times real time on a thread of its own.
    void startFeeder() { card_.startFeeder(speed_, 1024); }
    void stopFeeder() { card_.stopFeeder(); }
    // Runs the card by hand (without the feeder).
    void advance(int frames) { card_.card().Advance(frames); }

    // Serves messages until `done` holds; false when it does not within `limit`. The limit only
    // catches a hang: under the thread checker on a busy machine a wait for a few dozen averaged
    // blocks took over 90 s.
    bool pumpUntil(const std::function<bool()>& done,
                   std::chrono::seconds limit = std::chrono::seconds(400)) {
        return PumpMessagesUntil(done, limit, std::chrono::milliseconds(20));
    }

    void drainPosts() {
        while (platform::ProcessMessages()) {
        }
    }

    LiveSettings settings() const {
        LiveSettings s;
        s.ReadBackoffMs = 2;
        s.PacingSpeed = speed_;
        return s;
    }
    TMessInfo header() const {
        TMessInfo h{};
        h.SampleRate = rate_;
        return h;
    }

    // ---- capture driver
    bool ReadBlock(double* a, double* b, std::int32_t n, std::int32_t minNew, bool relatch,
                   std::int32_t delay, bool sinceReset, bool swap, std::int32_t& lastPos) override {
        return rings_.Read(a, b, n, minNew, relatch, delay, sinceReset, swap, lastPos);
    }
    bool ResetSamplingCounter() override {
        rings_.ResetSamplingCounter();
        return true;
    }

    // ---- the card's callback: pink noise out, both inputs into the rings
    void Process(const double* input, double* output, int frames,
                 platform::AudioStatus) noexcept override {
        const double tone = toneHz.load();
        for (int i = 0; i < frames; ++i) {
            double x = 0.0;
            if (quiet.load()) {
                x = 0.0;
            } else if (tone > 0.0) {
                x = std::sin(tonePhase_) * kLevel;
                tonePhase_ = std::remainder(tonePhase_ + 2.0 * std::numbers::pi * tone / rate_,
                                            2.0 * std::numbers::pi);
            } else {
                x = pink() * kLevel;
            }
            output[2 * i] = x;
            output[2 * i + 1] = 0.0;
        }
        played.fetch_add(frames);
        if (input)
            rings_.Write(frames, [&](std::int32_t i, double& a, double& b) {
                a = input[2 * i];
                b = input[2 * i + 1];
            });
    }

    platform::WindowHandle window = platform::kNoWindow;
    std::vector<std::int32_t> delays;
    std::vector<platform::LParam> searchDone;
    std::int64_t repaints = 0;
    std::int64_t clears = 0;
    // The card plays silence instead of the noise (the generator off).
    std::atomic<bool> quiet{false};
    // A sine of this frequency in place of the noise (0: the noise).
    std::atomic<double> toneHz{0.0};
    // The frames the card has played so far.
    std::atomic<std::int64_t> played{0};

private:
    static constexpr double kLevel = 0.25;

    // Pink noise: white Gaussian noise through a sum of first-order sections (about -3 dB per
    // octave over the audio band).
    double pink() {
        const double w = noise_.Next();
        b_[0] = 0.99886 * b_[0] + w * 0.0555179;
        b_[1] = 0.99332 * b_[1] + w * 0.0750759;
        b_[2] = 0.96900 * b_[2] + w * 0.1538520;
        b_[3] = 0.86650 * b_[3] + w * 0.3104856;
        b_[4] = 0.55000 * b_[4] + w * 0.5329522;
        b_[5] = -0.7616 * b_[5] - w * 0.0168980;
        const double y = b_[0] + b_[1] + b_[2] + b_[3] + b_[4] + b_[5] + b_[6] + w * 0.5362;
        b_[6] = w * 0.115926;
        return y * 0.2;
    }

    int rate_;
    double speed_;
    platform::GaussianNoise noise_;
    double b_[7] = {};
    double tonePhase_ = 0.0;
    CaptureRings rings_;
    ManualCard card_;
};

} // namespace quorvel::test
