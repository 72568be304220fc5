#pragma once

// The arithmetic of the main window's level meters and the audio watchdog. The 100 ms level
// timer reads the newest samples of both inputs and hands them to TLevelMeter, which keeps the
// peak-hold values, the weighted level window and the number shown beside the meters; the
// window only draws what it returns. The watchdog counts the timer's ticks between the driver's
// heartbeats.

#include <cstdint>
#include <string>
#include <vector>

namespace quorvel {

class TdBFilter;

// Meter settings of section "Anzeige".
struct LevelMeterSettings {
    std::int32_t RMSTimeMS = 100;
    std::int32_t FilterModeVU = 1; // 0 none, 1 A weighting, 2 C weighting, 3 crest factor
    bool ShowAbsVal = true;
    std::int32_t PeakFallTime = 10;
    double RefDB = 120.0; // dB of a mean square of 1 (full scale)
};

// What one tick hands the meters: linear values, full scale 1.0.
struct LevelReading {
    bool show = false; // a block was read: the bars are updated
    double peakA = 0.0;
    double peakB = 0.0;
    double rmsA = 0.0;
    double rmsB = 0.0;
};

// The LED thresholds of a meter from the top, dB of full scale, and their scale labels.
inline constexpr int kMeterElements = 12;
inline constexpr double kMeterLevels[kMeterElements] = {-1,  -3,  -6,  -9,  -12, -15,
                                                        -18, -21, -30, -40, -60, -90};
inline constexpr const char* kMeterLabels[kMeterElements] = {
    "0", "-3", "-6", "-9", "-12", "-15", "-18", "-21", "-30", "-40", "-60", "-90"};

// Which elements of one meter are lit for an RMS and a peak value: the bar up to the RMS level
// and, from the top down, the first element the peak exceeds (the peak dot).
std::vector<bool> MeterElementsLit(double rms, double peak);

class TLevelMeter {
public:
    static constexpr std::int32_t kRingSize = 50001;
    static constexpr std::int32_t kMaxBlock = 16384;
    static constexpr std::int32_t kDefaultBlock = 100;

    TLevelMeter();

    // The level window W := max(100, RMSTimeMS) · rate / 1000, rounded, at most 50000; clears
    // the window.
    void ApplySettings(const LevelMeterSettings& settings, std::int32_t sampleRate);
    // The samples to read for a tick: the time since the previous tick in samples, at most
    // kMaxBlock; kDefaultBlock when that is no positive number.
    static std::int32_t BlockLength(double elapsedSeconds, std::int32_t sampleRate);

    // One tick's samples of both inputs; `filter` (may be null) weights the second channel
    // for the number and keeps its state from tick to tick.
    LevelReading Process(const double* a, const double* b, std::int32_t n, std::int32_t sampleRate,
                         TdBFilter* filter);
    // The number beside the meters: decimal integer, or "---".
    std::string NumberText() const;

    double PeakA() const { return peakA_; }
    double PeakB() const { return peakB_; }
    std::int32_t Window() const { return window_; }
    double LevelSum() const { return levelSum_; }
    // Clears the peaks and the level window.
    void Reset();

private:
    LevelMeterSettings settings_;
    double peakA_ = 0.0;
    double peakB_ = 0.0;
    std::vector<float> ring_;
    std::vector<double> work_;
    std::int32_t ringWrite_ = 0;
    std::int32_t ringRead_ = 0;
    std::int32_t filled_ = 0; // entries in the window
    bool ringFull_ = false;
    double levelSum_ = 0.0;
    std::int32_t window_ = 0;
    std::int32_t rate_ = 48000;
};

// The audio watchdog: armed by a driver start with 60 ticks to go, fed back to 60 by every
// heartbeat, fires once (and disarms) at the 61st tick without one.
class TAudioWatchdog {
public:
    static constexpr std::int32_t kTicks = 60;
    void Arm() {
        count_ = kTicks;
        armed_ = true;
    }
    void Disarm() { armed_ = false; }
    void Feed() { count_ = kTicks; }
    // True once when the count runs out.
    bool Tick() {
        if (!armed_) return false;
        if (--count_ < 0) {
            armed_ = false;
            return true;
        }
        return false;
    }
    bool Armed() const { return armed_; }
    std::int32_t Count() const { return count_; }

private:
    bool armed_ = false;
    std::int32_t count_ = kTicks;
};

} // namespace quorvel
