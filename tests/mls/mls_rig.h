#pragma once

// What the measurement tests share: the virtual sound card on its manual clock, run by a feeder
// thread at a multiple of real time, playing the stimulus of a measurement (a sequence table
// looped from its start, or the generator's sweep) into its device under test; capture rings
// that the capture read serves; and a host that records what the run tells its window.

#include "audio/audio_control.h"
#include "audio/capture_rings.h"
#include "dsp/generator_tables.h"
#include "dsp/signal_generator.h"
#include "mls/generator_control.h"
#include "mls/measurement_run.h"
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
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace quorvel::test {

class MlsRig final : public CaptureDriver,
                     public platform::AudioCallback,
                     public TMlsRunHost,
                     public TMlsGeneratorControl {
public:
    static constexpr int kPeriod = 256;

    MlsRig(int rate, const platform::VirtualDeviceSettings& device, double speed = 4.0)
        : rate_(rate), speed_(speed), device_(device), card_(device, rate, kPeriod, *this) {
        platform::SetUiThread();
        SetAudioDriver(kAudioDriverWave, this);
        window = platform::RegisterWindow(
            [this](platform::MessageId msg, platform::WParam w, platform::LParam) {
                if (msg == platform::WM_VIEWCMD) {
                    const std::lock_guard lock(mutex_);
                    posts.push_back(static_cast<int>(w));
                }
                return platform::MessageResult{0};
            });
        run = std::make_unique<TMlsMeasurement>(*this, window, timer, resultMutex, bufferMutex,
                                                TMlsMeasurement::SharedBuffers());
    }

    ~MlsRig() override {
        run.reset();
        stopFeeder();
        SetAudioDriver(kAudioDriverNone, nullptr);
        card_.close();
        platform::UnregisterWindow(window);
        while (platform::ProcessMessages()) {
        }
    }

    // The device under test as the card builds it at the rig's rate.
    platform::SimulatedDeviceParameters deviceParameters() const {
        return card_.card().BuildDeviceUnderTest(rate_).parameters;
    }

    // ---- the stimulus
    void playTable(std::vector<double> table) {
        const std::lock_guard lock(stimulusMutex_);
        table_ = std::move(table);
        tablePos_ = 0;
        sweep_ = false;
    }
    void playSweep(const TSinus& sweep) {
        const std::lock_guard lock(stimulusMutex_);
        sweepRecord_ = sweep;
        sweep_ = true;
    }
    void setPlaying(bool on) { playing_.store(on); }
    // Dropouts of the card: once the stimulus plays, every `every` frames (`count` times) the
    // sequence jumps `skip` samples ahead, as when the card played something else for a moment,
    // and the card says so, as a driver that noticed it does.
    void dropOut(int every, int count, int skip) {
        const std::lock_guard lock(stimulusMutex_);
        dropoutEvery_ = every;
        dropoutsLeft_ = count;
        dropoutSkip_ = skip;
        sinceDropout_ = 0;
    }

    void startFeeder() { card_.startFeeder(speed_, 512); }
    // Runs the card's clock by `frames` at once, on the calling thread (no feeder running).
    void advance(int frames) { card_.card().Advance(frames); }
    void stopFeeder() { card_.stopFeeder(); }

    // Serves messages until `done` holds; false when it does not within `limit`.
    bool pumpUntil(const std::function<bool()>& done,
                   std::chrono::seconds limit = std::chrono::seconds(120)) {
        return PumpMessagesUntil(done, limit, std::chrono::milliseconds(10));
    }
    int count(int code) const {
        const std::lock_guard lock(mutex_);
        return static_cast<int>(std::count(posts.begin(), posts.end(), code));
    }
    std::vector<std::string> statuses() const {
        const std::lock_guard lock(mutex_);
        return status_;
    }
    std::vector<std::string> levelTexts() const {
        const std::lock_guard lock(mutex_);
        return level_;
    }
    // What the run told its window, for a failure's message.
    std::string report() const {
        const std::lock_guard lock(mutex_);
        std::string all;
        for (const auto& t : status_)
            all += t + " | ";
        for (const auto& t : level_)
            all += "L:" + t + " | ";
        return all;
    }

    // ---- capture driver
    bool ReadBlock(double* a, double* b, std::int32_t n, std::int32_t minNew, bool relatch,
                   std::int32_t delay, bool sinceReset, bool swap, std::int32_t& lastPos) override {
        return rings_.Read(a, b, n, minNew, relatch, delay, sinceReset, swap, lastPos);
    }
    bool DropoutSince(std::int32_t endPos, std::int32_t frames) override {
        return rings_.DropoutSince(endPos, frames);
    }
    bool ResetSamplingCounter() override {
        {
            const std::lock_guard lock(stimulusMutex_);
            tablePos_ = 0;
        }
        rings_.ResetSamplingCounter();
        resets.fetch_add(1);
        return true;
    }

    // ---- the card's callback
    void Process(const double* input, double* output, int frames,
                 platform::AudioStatus) noexcept override {
        {
            const std::lock_guard lock(stimulusMutex_);
            // As the program's output: a muted generator stays at the start of its signal, so
            // the sweep begins when the stimulus is switched on.
            const bool playing = playing_.load();
            if (playing && dropoutsLeft_ > 0 && (sinceDropout_ += frames) >= dropoutEvery_) {
                sinceDropout_ = 0;
                --dropoutsLeft_;
                if (!table_.empty()) tablePos_ = (tablePos_ + dropoutSkip_) % table_.size();
                rings_.MarkDropout(frames); // in the block about to be written
            }
            if (sweep_ && !playing) ResetGenerator(false);
            if (sweep_ && playing) GenerateSignal(sweepRecord_, sweepBlock_, frames);
            for (int i = 0; i < frames; ++i) {
                double x = 0.0;
                if (sweep_) {
                    x = sweepBlock_[static_cast<std::size_t>(i)];
                } else if (!table_.empty()) {
                    x = table_[tablePos_];
                    tablePos_ = (tablePos_ + 1) % table_.size();
                }
                output[2 * i] = playing ? x : 0.0;
                output[2 * i + 1] = 0.0;
            }
        }
        if (input)
            rings_.Write(frames, [&](std::int32_t i, double& a, double& b) {
                a = input[2 * i];
                b = input[2 * i + 1];
            });
    }

    // ---- the run's host
    void ShowStatus(std::int32_t panel, const std::string& text) override {
        const std::lock_guard lock(mutex_);
        status_.push_back(std::to_string(panel) + ":" + text);
    }
    bool RepeatOn() const override { return repeat.load(); }
    bool WindowExists() const override { return true; }
    void ShowLevelProblem(const std::string& text) override {
        const std::lock_guard lock(mutex_);
        level_.push_back(text);
    }
    void ApplyCorrection(std::span<double>) override {}
    void TriggerStimulus() override {
        playing_.store(true);
        SetSweepRepeat();
    }
    void RestartProgress() override {}

    // ---- the generator, as the MLS window drives it
    void PrepareSequence(std::int32_t kind, std::int32_t order) override {
        setPlaying(false);
        playTable(BuildGeneratorTable(kind, order, rate_, 0));
    }
    void PrepareSweep(const TSinus& sweep) override {
        setPlaying(false);
        TSinus s = sweep;
        s.Amplitude = 0.5;
        playSweep(s);
    }
    void GeneratorOff() override { setPlaying(false); }

    platform::WindowHandle window = platform::kNoWindow;
    platform::WaitableTimer timer;
    platform::Mutex resultMutex;
    platform::Mutex bufferMutex;
    std::atomic<bool> repeat{false};
    std::atomic<int> resets{0}; // sampling-counter resets, one per restarted stimulus
    std::unique_ptr<TMlsMeasurement> run;

private:
    int rate_;
    double speed_;
    platform::VirtualDeviceSettings device_;
    CaptureRings rings_;
    ManualCard card_;
    std::atomic<bool> playing_{false};
    std::mutex stimulusMutex_;
    std::vector<double> table_;
    std::size_t tablePos_ = 0;
    int dropoutEvery_ = 0;
    int dropoutsLeft_ = 0;
    int dropoutSkip_ = 0;
    int sinceDropout_ = 0;
    bool sweep_ = false;
    TSinus sweepRecord_{};
    std::vector<double> sweepBlock_ = std::vector<double>(16384);
    mutable std::mutex mutex_;
    std::vector<int> posts;
    std::vector<std::string> status_;
    std::vector<std::string> level_;
};

} // namespace quorvel::test
