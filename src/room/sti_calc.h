#pragma once

// The speech transmission index of one impulse response by the indirect method (IEC 60268-16,
// revised, male and female weightings with redundancy correction): per octave band 125 Hz to
// 8 kHz the response is band-pass filtered and squared, the normalised spectrum of the squared
// response at the 14 modulation frequencies gives the modulation transfer m (Schroeder), m
// becomes an apparent signal-to-noise ratio, clipped to +-15 dB, and a transmission index.
//
// This is the computing half of the speech-intelligibility window; the window shows the texts
// and the matrix it leaves. UI thread only.

#include "core/mess_info.h"
#include "dsp/biquad.h"

#include <array>
#include <functional>
#include <span>
#include <string>
#include <vector>

namespace quorvel {

inline constexpr int kStiBandCount = 7;
inline constexpr int kStiModulationCount = 14;
// A transmission index (or band value) that was not computed.
inline constexpr double kStiNotComputed = -100.0;
// Fewest samples minus one: a response needs at least 8193.
inline constexpr int kStiShortestResponse = 8192;

struct TSTIBand {
    double Centre = 0.0;
    double MaleAlpha = 0.0;
    double MaleBeta = 0.0;
    double FemaleAlpha = 0.0;
    double FemaleBeta = 0.0;
    double MTI = 0.0;
    IIRCoefficients Section1;
    IIRCoefficients Section2;
};

// How the last computation ended.
enum class StiStatus {
    NotRun,
    Done,
    TooShort,      // N <= 8192: the response is too short for the analysis
    BadSampleRate, // the header's sample rate cannot be used
    BandFailed,    // a band was all zero or its computation failed: no STI
    Failed,        // "Calculate STI main"
};

// Why a computation gave no STI, for the window's status line: the response's length against
// the length needed, or its unusable sample rate; empty for the other states.
std::string StiStatusReason(StiStatus status, std::size_t samples, std::int32_t sampleRate);

// A modulation frequency as the window labels it: its own digits ("0.63 Hz", "3.15 Hz", "1 Hz",
// "12.5 Hz"), never rounded to fewer.
std::string StiModulationText(double frequency);

class TSTICalc {
public:
    TSTICalc();

    // Called after every band with the band number (1..7).
    using Progress = std::function<void(int band)>;

    // Runs the whole computation and returns the STI, or -1 when the response is too short, its
    // sample rate unusable, a band failed, the computation failed, or a computation is running
    // already (a nested call from the progress callback).
    double CalculateSTI(std::span<const double> samples, const TMessInfo& header,
                        const Progress& progress = {});

    // Row band - 1 of TIMatrix and the mean of the 14 clipped apparent signal-to-noise ratios
    // (-15..15 dB) of one band-filtered response; kStiNotComputed for an all-zero response or a
    // failure ("GetSumValue (STI)"). band is 1..7.
    double GetSumValue(std::span<const double> samples, std::int32_t fs, int band);

    // Combines the band MTIs with the weighting of `gender` (0 male, anything else female) into
    // STIValue and the three texts; -1, texts showing "---", while no valid result is held.
    double ShowSTIResult(int gender);

    static std::string RatingText(double sti);
    void InitModulationFrequencies();

    const std::array<double, kStiModulationCount>& ModulationFrequencies() const {
        return modulationFrequencies_;
    }
    const std::array<TSTIBand, kStiBandCount>& Bands() const { return bands_; }
    const std::array<std::array<double, kStiModulationCount>, kStiBandCount>& TIMatrix() const {
        return tiMatrix_;
    }
    double STIValue() const { return stiValue_; }
    bool Calculated() const { return calculated_; }
    bool Running() const { return running_; }
    StiStatus Status() const { return status_; }
    const TMessInfo& Header() const { return header_; }

    // The texts of the last ShowSTIResult: "STI 0.623", "CSI = ..., ALcons = ...%", the rating.
    const std::string& StiLabel() const { return stiLabel_; }
    const std::string& InfoAdd() const { return infoAdd_; }
    const std::string& RatingLine() const { return ratingLine_; }

private:
    void resetResults();

    std::array<double, kStiModulationCount> modulationFrequencies_{};
    std::array<TSTIBand, kStiBandCount> bands_{};
    std::array<std::array<double, kStiModulationCount>, kStiBandCount> tiMatrix_{};
    double maskingFactor_ = 0.003162;
    double stiValue_ = -1.0;
    bool calculated_ = false;
    bool running_ = false;
    bool bandFailed_ = false;
    StiStatus status_ = StiStatus::NotRun;
    TMessInfo header_ = EmptyMessInfo();
    std::string stiLabel_ = "STI ---";
    std::string infoAdd_;
    std::string ratingLine_;
};

} // namespace quorvel
