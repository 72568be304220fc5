#pragma once

// A and C frequency weighting: as a linear magnitude at a frequency (for weighting curves), and
// as recursive filters that weight blocks of samples in place (for the input level meters), with
// the filter state carried from block to block so that successive blocks are one signal.
//
// At 48000 Hz the filters are the fixed ones the level meters have always used, the A filter's
// output scaled so that it passes 1 kHz at A(1000) like the other rates' (A within about
// 0.6 dB of A(f) from 31.5 Hz to 16 kHz, C within about 0.3 dB of C(f) from 31.5 Hz to
// 12.5 kHz; the fixed A filter passes 0.0035 of a constant). At any other rate those
// coefficients would put the curve in the wrong place, so filters of the same responses are
// designed for the rate: each corner below 1 kHz as a first-order high pass with its pole at
// exp(-2π·f/fs) and its gain matched at the Nyquist frequency; the 12200 Hz double pole as the
// same matched pole pair over a symmetric 11-tap numerator, fitted by least squares to the
// relative magnitude from 100 Hz to 0.45·fs (a second-order section alone cannot follow the
// curve that close to the Nyquist frequency). Each cascade is scaled to A(1000) or C(1000) at
// 1 kHz. They follow A(f) and C(f) within 0.05 dB up to 0.45·fs and delay the signal by five
// samples.
//
// One instance belongs to one user: no lock.

#include <array>
#include <cstdint>
#include <span>

namespace quorvel {

class TdBFilter {
public:
    // 48000 Hz, histories cleared.
    TdBFilter();
    explicit TdBFilter(std::uint32_t sampleRate);

    // Linear magnitudes, with the pole frequencies 20.6, 107.7, 737.9 and 12200 Hz: A(f) =
    // 12200²·F²·10^(2/20) / ((F + 20.6²)·√(F + 107.7²)·√(F + 737.9²)·(F + 12200²)) and C(f) =
    // 12200²·F·10^(0.06/20) / ((F + 20.6²)·(F + 12200²)), F = f². 0 at f = 0.
    double AWeighting(double f) const;
    double CWeighting(double f) const;

    // Weight the first count samples in place (count below 1: nothing; at most the span).
    void FilterA(std::span<double> samples, std::int32_t count);
    void FilterC(std::span<double> samples, std::int32_t count);

    // Clears every history.
    void Reset();

    // Selects the filters of a sample rate (a rate of 0 is ignored) and clears the histories.
    void SetSampleRate(std::uint32_t sampleRate);
    std::uint32_t SampleRate() const { return sampleRate_; }

    static constexpr std::uint32_t kFixedRate = 48000;

private:
    // The last N values, newest first, kept twice over so that they always lie in one run:
    // a new value costs two stores instead of moving the whole history.
    template <std::size_t N>
    struct History {
        std::array<double, 2 * N> v{};
        std::size_t pos = 0;
        void Push(double x) {
            pos = pos == 0 ? N - 1 : pos - 1;
            v[pos] = v[pos + N] = x;
        }
        // [0] the newest .. [N - 1] the oldest.
        const double* Values() const { return &v[pos]; }
        void Clear() {
            v.fill(0);
            pos = 0;
        }
    };

    // A second-order section in transposed direct form II: b0 + b1 z^-1 + b2 z^-2 over
    // 1 + a1 z^-1 + a2 z^-2.
    struct Section {
        double b0 = 1, b1 = 0, b2 = 0, a1 = 0, a2 = 0;
        double s1 = 0, s2 = 0;
        double Run(double x);
    };
    // The high cut of the designed filters: kHighCutTaps numerator taps over 1 + a1 z^-1 +
    // a2 z^-2.
    static constexpr std::size_t kHighCutTaps = 11;
    struct HighCut {
        std::array<double, kHighCutTaps> b{};
        double a1 = 0, a2 = 0;
        History<kHighCutTaps> x;
        double y1 = 0, y2 = 0;
        double Run(double v);
    };

    void Design();

    double aFactor_;
    double cFactor_;
    double aOutFactor_;
    std::uint32_t sampleRate_ = kFixedRate;

    // Fixed 48 kHz filters: A inputs x0 (newest)..x10 and outputs y1..y6; C stage states.
    History<11> ax_;
    History<6> ay_;
    double w1_ = 0, w2_ = 0, m1_ = 0, m2_ = 0;

    // Designed filters for other rates: high passes, then the high cut.
    std::array<Section, 2> aSections_{};
    Section cSection_{};
    HighCut aHighCut_{};
    HighCut cHighCut_{};
};

} // namespace quorvel
