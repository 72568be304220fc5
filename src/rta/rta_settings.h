#pragma once

// The live analyser's own settings, section "RTA" (and "RTAIR", "MaxTraceFFT") of the main
// settings file: read once when the analyser opens and written once when it closes. Values that
// are out of range on load are repaired by the rules of each key; averaging counts never exceed
// the 64 slots the calculation threads keep.

#include <cstdint>
#include <string>
#include <vector>

namespace quorvel {

namespace platform {
class IniFile;
}

inline constexpr std::int32_t kMaxAverages = 64;

struct RTASettings {
    double FreqLow = 16.0; // "FQL"
    double FreqHigh = 0.0; // "FQH"; 0 = half the sample rate
    bool CanMoveTrace = true;
    bool ShowCorrHandle = false;
    std::string TimeMemSave;
    bool StopOnAssign = false;
    std::int32_t Jitter = 0;
    std::int32_t LevelOffsetTransfer = 0; // "TransGain"
    std::int32_t LevelOffsetFFT = 0;      // "FFTGain"
    std::int32_t LevelOffsetRTA = 0;      // "RTAGain"
    double CoherenceRange = 2.0;          // "Corrange"
    bool CursorToPeakIR = false, CursorToPeakFFT = false, CursorToPeakTransfer = false;
    bool ShowValueFFT = true, ShowValueTransfer = true;
    bool FullAmp = false, FullPhase = false, FullTime = false, FullTime10 = false;
    std::int32_t TransferAveraging = 1; // "AVMtrans": 0 RMS, 1 complex
    std::int32_t FFTAveraging = 1;      // "AVMFFT"
    bool UseDbfs = true;
    double SplitTransfer = 0.5, SplitMixed = 0.4, SplitTime = 0.5, SplitImpedance = 0.75;
    // The live-add trace and the optimum trace: shown, live curve inverted in the sum, gains
    // used ("LiveAddTraceGain", "PerfectTraceGain") and line widths.
    bool ShowLiveAdd = false, InvertLiveAdd = false, LiveAddTraceGain = false;
    std::int32_t LiveAddWidth = 2;
    bool ShowOptiTrace = false, PerfectTraceGain = false;
    std::int32_t OptiTraceWidth = 4;
    bool UseWideDelayRange = false, UseDelayForLiveAdd = false;
    double LiveAddDelayMs = 0.0;
    std::int32_t MixCount = 200;
    bool SingleShotMM = false;
    bool ShowCohGlobal = false;
    std::int32_t DelaySamples = 0; // at the analyser's rate
    // The delay as it was set ("Delay" samples at "DelayRate" Hz). The delay is a time: at
    // another rate the analyser uses the same time in its own samples, and while nobody changes
    // it the file keeps the delay as it was set, so that it is rounded once at each rate rather
    // than again at every change of rate. A rate of 0 (a file without the key) is the
    // analyser's own.
    std::int32_t SetDelay = 0, SetDelayRate = 0;
    std::int32_t LevelLimit = -80; // "Disl"
    std::int32_t FFTScaleStep = 5, TransferScaleStep = 4, ImpedanceScaleStep = 10;
    std::int32_t Smoothing = 0; // "FQsmooth"
    std::int32_t FFTAverages = 8, ImpedanceAverages = 4, TransferAverages = 16, BandAverages = 16;
    std::int32_t ImpedanceRange = 40, MixedRange = 80, TopLevelMixed = 0;
    std::int32_t LastMode = 2;
    std::int32_t ImpulseSize = 8192;  // "RTAIR"/"SIZE"
    std::int32_t ImpulseAverages = 2; // "RTAIR"/"AV"
    double ImpulseGain = 1.0;         // "RTAIR"/"GAIN"
    bool Add = false, AddTrans = false;
    std::int32_t MaxTraceCurve = 1; // "MaxTraceFFT"/"Kurve"

    bool operator==(const RTASettings&) const = default;
};

// The block lengths the impulse view offers; any other stored value reads as 8192.
bool IsImpulseSize(std::int32_t size);

// What the engine takes from the program's settings when it opens.
struct RTAProgramSettings {
    std::int32_t transferRange = 40; // "RangeTrans"
    std::int32_t bandRange = 80;     // "RangeEQ"
    std::int32_t bandTopLevel = 0;   // "TOPEQ"
    std::int32_t fftRange = 80;      // "RangeRTAFFT"
    std::int32_t fftTopLevel = 0;    // "TOPFFT"
    std::int32_t windowFFT = 2, windowBand = 2, windowTransfer = 2, windowImpedance = 2;
    std::int32_t windowImpulse = 0;   // "Delaywindow"
    std::int32_t levelChannels = 2;   // bit 0 reference, bit 1 measurement
    double impedanceReference = 10.0; // ohms
    std::int32_t delayMode = 0;       // "Delaymodus": 3 follows the delay thread, 4 only warns
    std::vector<double> corr10, corr15, corr32;
};
RTAProgramSettings RTAProgramSettingsFromGlobal();
// Hands back to the program's settings what the analyser changes of them: the displayed ranges
// and top levels of its mode groups.
void KeepRTAProgramSettings(const RTAProgramSettings& p);

// Reads the keys; sampleRate fixes the default and the limit of the upper display frequency,
// and the live delay is the stored one's time in samples at that rate.
RTASettings LoadRTASettings(const platform::IniFile& ini, std::int32_t sampleRate);
// Writes every key; "Last Mode" from the mode that ran last, the live delay with the rate
// `sampleRate` it is in. False when the file was not written.
bool SaveRTASettings(platform::IniFile& ini, const RTASettings& s, std::int32_t runningMode,
                     std::int32_t sampleRate);

// A delay of `samples` at `fromRate`, in whole samples at `toRate` (the nearest). Unchanged when
// either rate is not positive.
std::int32_t DelayAtRate(std::int32_t samples, std::int32_t fromRate, std::int32_t toRate);

// The display frequency range rule: an upper limit of 0 or beyond fs/2 becomes fs div 2, a
// lower limit of 0 or below 40 Hz, and the upper over the lower at least 1.3.
void RepairFrequencyRange(double& low, double& high, std::int32_t sampleRate);

} // namespace quorvel
