/*
 * Weights blocks of samples in place by the A or C curve and evaluates both curves as plain
 * magnitudes. Construction sets the scale factors first, because the design step reads the curves
 * through them; choosing a rate then computes the coefficients and clears the histories. At 48 kHz
 * the filter calls run hard-coded recursions, and at other rates a cascade of high-pass sections
 * followed by a fitted high cut. Both paths carry their state from call to call, so successive
 * blocks must arrive in order and belong to one signal.
 */
#include "dsp/weighting_filter.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <numbers>

namespace quorvel {

namespace {

// Corner frequencies in Hz. The first and the last act as double poles in both curves; the middle
// two are single poles of the A curve only.
constexpr double kPole1 = 20.6;
constexpr double kPole2 = 107.7;
constexpr double kPole3 = 737.9;
constexpr double kPole4 = 12200.0;

// Fixed 48 kHz A filter: feed-forward on x0..x10, feedback on y1..y6.
constexpr std::array<double, 11> kAForward = {
    0.01147155239724,  -0.0248548824653166, 0.0323052801494283, -0.0555571372813964,
    0.233784933167266, 0.392882400411297,   -0.633249911806281, -0.479494344932334,
    0.322061493940389, 0.197659563091056,   0.00299879461389451};
// These are added to the output, so the denominator is 1 minus their sum, the opposite sign to a1
// and a2 of the designed sections.
constexpr std::array<double, 6> kABack = {0.925699454182466,  0.992471193943543,
                                          -0.837650096562845, -0.22307303912603,
                                          0.158404327757755,  -0.0184103295763937};

// Magnitude of the fixed A filter (without its output factor) at f.
double fixedAMagnitude(double f) {
    const std::complex<double> z1 = std::polar(1.0, -2 * std::numbers::pi * f / 48000.0);
    std::complex<double> zk = 1.0, forward = 0.0, back = 1.0;
    for (std::size_t k = 0; k < kAForward.size(); ++k) {
        forward += kAForward[k] * zk;
        // Advancing zk between the two sums gives feed-forward term k the delay k and feedback
        // term k the delay k + 1, since kABack[0] multiplies the previous output.
        zk *= z1;
        if (k < kABack.size()) back -= kABack[k] * zk;
    }
    return std::abs(forward / back);
}

// First-order high pass g·(1 - z^-1) / (1 - p·z^-1) with its pole where the analog corner's
// impulse response puts it and its gain matched to the analog one at the Nyquist frequency.
struct FirstOrder {
    double g;
    double p;
};
FirstOrder highPass(double corner, double fs) {
    const double p = std::exp(-2 * std::numbers::pi * corner / fs);
    // The analog magnitude at fs/2. At z = -1 the digital section gives 2g / (1 + p), which the
    // next line solves for g: corner 737.9 at 44100 Hz has p about 0.900 and g about 0.950.
    const double nyquistGain = (fs / 2) / std::hypot(fs / 2, corner);
    return {nyquistGain * (1 + p) / 2, p};
}

// Two first-order high passes as one second-order section.
void combineHighPasses(FirstOrder one, FirstOrder two, double& b0, double& b1, double& b2,
                       double& a1, double& a2) {
    // Both zeros sit at z = 1, so the numerator is g·(1 - 2z^-1 + z^-2) and a constant input is
    // cancelled; the denominator is the product of the two poles' factors.
    const double g = one.g * two.g;
    b0 = g;
    b1 = -2 * g;
    b2 = g;
    a1 = -(one.p + two.p);
    a2 = one.p * two.p;
}

// Solves the small system g·c = r (Gaussian elimination with partial pivoting).
template <std::size_t N>
std::array<double, N> solve(std::array<std::array<double, N>, N> g, std::array<double, N> r) {
    for (std::size_t col = 0; col < N; ++col) {
        std::size_t pivot = col;
        for (std::size_t row = col + 1; row < N; ++row) {
            if (std::abs(g[row][col]) > std::abs(g[pivot][col])) pivot = row;
        }
        // Matrix row and right-hand side must move together, or the equations would no longer
        // match their results.
        std::swap(g[col], g[pivot]);
        std::swap(r[col], r[pivot]);
        for (std::size_t row = col + 1; row < N; ++row) {
            const double f = g[row][col] / g[col][col];
            for (std::size_t k = col; k < N; ++k)
                g[row][k] -= f * g[col][k];
            r[row] -= f * r[col];
        }
    }
    std::array<double, N> c{};
    // Back substitution from the last unknown up. The test decrements the unsigned index after
    // comparing it, so the loop ends after i = 0 without wrapping into the body.
    for (std::size_t i = N; i-- > 0;) {
        double v = r[i];
        for (std::size_t k = i + 1; k < N; ++k)
            v -= g[i][k] * c[k];
        c[i] = v / g[i][i];
    }
    return c;
}

// The double pole 1/(1 + (f/fc)²): the pole pair at exp(-2π·fc/fs), and a symmetric numerator
// whose amplitude c0 + 2·Σ ck·cos(kω) is fitted to the target times the denominator's magnitude
// by least squares of the relative error, on a logarithmic grid up to 0.45·fs.
template <std::size_t Taps>
void designHighCut(double fc, double fs, std::array<double, Taps>& b, double& a1, double& a2) {
    constexpr std::size_t kTerms = Taps / 2 + 1;
    const double p = std::exp(-2 * std::numbers::pi * fc / fs);
    a1 = -2 * p;
    a2 = p * p;
    // Below 2000 Hz the start drops under 100 Hz along with the rate, which keeps it below the
    // upper end of 0.45·fs.
    const double low = std::min(100.0, 0.05 * fs);
    const double high = 0.45 * fs;
    constexpr int kPoints = 300;
    std::array<std::array<double, kTerms>, kTerms> g{};
    std::array<double, kTerms> r{};
    for (int i = 0; i < kPoints; ++i) {
        // Equal ratios between points: i = 0 gives low and i = 299 gives high, so each octave
        // weighs about the same in the fit.
        const double f = low * std::pow(high / low, static_cast<double>(i) / (kPoints - 1));
        const double w = 2 * std::numbers::pi * f / fs;
        const std::complex<double> z1 = std::polar(1.0, -w);
        // The poles already shape part of the curve, so the numerator only has to supply the
        // wanted magnitude times the denominator's.
        const double target = std::abs(1.0 + a1 * z1 + a2 * z1 * z1) / (1 + (f / fc) * (f / fc));
        std::array<double, kTerms> row{};
        for (std::size_t k = 0; k < kTerms; ++k) {
            // Dividing by the target turns the wanted value into 1 at each point, so the residual
            // is a relative error and the right-hand side below just sums row[j].
            row[k] = (k == 0 ? 1.0 : 2 * std::cos(static_cast<double>(k) * w)) / target;
        }
        for (std::size_t j = 0; j < kTerms; ++j) {
            for (std::size_t k = 0; k < kTerms; ++k)
                g[j][k] += row[j] * row[k];
            r[j] += row[j];
        }
    }
    const std::array<double, kTerms> c = solve(g, r);
    const std::size_t centre = Taps / 2;
    // Unfolds the cosine amplitudes into mirrored taps: with 11 taps c[0] goes to b[5] and c[k] to
    // b[5 - k] and b[5 + k]. The symmetry gives the numerator a constant delay of five samples.
    b[centre] = c[0];
    for (std::size_t k = 1; k < kTerms; ++k) {
        b[centre - k] = c[k];
        b[centre + k] = c[k];
    }
}

std::complex<double> sectionResponse(double b0, double b1, double b2, double a1, double a2,
                                     std::complex<double> z1) {
    const std::complex<double> z2 = z1 * z1;
    return (b0 + b1 * z1 + b2 * z2) / (1.0 + a1 * z1 + a2 * z2);
}

template <std::size_t Taps>
std::complex<double> highCutResponse(const std::array<double, Taps>& b, double a1, double a2,
                                     std::complex<double> z1) {
    std::complex<double> numerator = 0.0, power = 1.0;
    for (double tap : b) {
        numerator += tap * power;
        power *= z1;
    }
    return numerator / (1.0 + a1 * z1 + a2 * z1 * z1);
}

} // namespace

// The order matters: y needs the old s1, and s1 needs the old s2 before that is overwritten.
double TdBFilter::Section::Run(double x) {
    const double y = b0 * x + s1;
    s1 = b1 * x - a1 * y + s2;
    s2 = b2 * x - a2 * y;
    return y;
}

double TdBFilter::HighCut::Run(double v) {
    x.Push(v);
    const double* xs = x.Values();
    // Feedback comes from the two earlier outputs, which are shifted only after y is complete.
    double y = -a1 * y1 - a2 * y2;
    for (std::size_t k = 0; k < b.size(); ++k)
        y += b[k] * xs[k];
    y2 = y1;
    y1 = y;
    return y;
}

TdBFilter::TdBFilter() : TdBFilter(kFixedRate) {}

// aOutFactor_ calls AWeighting, which reads aFactor_, so aFactor_ must stay declared before it in
// the class.
TdBFilter::TdBFilter(std::uint32_t sampleRate)
    : aFactor_(std::pow(10.0, 2.0 / 20)), cFactor_(std::pow(10.0, 0.06 / 20)),
      // The fixed filter's output factor puts a 1 kHz tone where A(1000) puts it, as the
      // filters of the other rates do: with the customary +1.25 dB it read 1 kHz 0.13 dB high,
      // and a level meter read the same tone higher at 48 kHz than at any other rate.
      aOutFactor_(AWeighting(1000.0) / fixedAMagnitude(1000.0)) {
    // SetSampleRate ignores 0 and would leave the filters undesigned, so 0 is replaced here by the
    // fixed rate.
    SetSampleRate(sampleRate == 0 ? kFixedRate : sampleRate);
}

double TdBFilter::AWeighting(double f) const {
    const double F = f * f;
    const double denominator = (F + kPole1 * kPole1) * std::sqrt(F + kPole2 * kPole2) *
                               std::sqrt(F + kPole3 * kPole3) * (F + kPole4 * kPole4);
    if (denominator == 0) return 0;
    return kPole4 * kPole4 * F * F * aFactor_ / denominator;
}

double TdBFilter::CWeighting(double f) const {
    const double F = f * f;
    const double denominator = (F + kPole1 * kPole1) * (F + kPole4 * kPole4);
    if (denominator == 0) return 0;
    return kPole4 * kPole4 * F * cFactor_ / denominator;
}

void TdBFilter::FilterA(std::span<double> samples, std::int32_t count) {
    // Must precede the cast below, which would turn a negative count into a huge size.
    if (count < 1) return;
    const std::size_t n = std::min(samples.size(), static_cast<std::size_t>(count));
    if (sampleRate_ != kFixedRate) {
        for (std::size_t i = 0; i < n; ++i) {
            samples[i] = aHighCut_.Run(aSections_[1].Run(aSections_[0].Run(samples[i])));
        }
        return;
    }
    for (std::size_t i = 0; i < n; ++i) {
        ax_.Push(samples[i]);
        const double* x = ax_.Values();
        // Read before this sample's output is pushed, so past[0] is the previous output.
        const double* past = ay_.Values();
        double y = 0;
        for (std::size_t k = 0; k < kAForward.size(); ++k)
            y += kAForward[k] * x[k];
        for (std::size_t k = 0; k < kABack.size(); ++k)
            y += kABack[k] * past[k];
        // The history keeps the unscaled output; pushing the scaled one would feed aOutFactor_
        // back into the recursion and change the response.
        ay_.Push(y);
        samples[i] = y * aOutFactor_;
    }
}

void TdBFilter::FilterC(std::span<double> samples, std::int32_t count) {
    if (count < 1) return;
    const std::size_t n = std::min(samples.size(), static_cast<std::size_t>(count));
    if (sampleRate_ != kFixedRate) {
        for (std::size_t i = 0; i < n; ++i) {
            samples[i] = cHighCut_.Run(cSection_.Run(samples[i]));
        }
        return;
    }
    for (std::size_t i = 0; i < n; ++i) {
        const double x = samples[i];
        const double w = 0.998040349847309 * x + 1.99608069969462 * w1_ - 0.996080699694618 * w2_;
        // A second difference of w, the double zero at zero frequency. w1_ and w2_ shift only
        // after both w and u have used them.
        const double u = w - 2 * w1_ + w2_;
        w2_ = w1_;
        w1_ = w;
        const double m = 0.366025407949341 * u - 0.732050815898682 * m1_ + 0.267949184101318 * m2_;
        // The 1, 2, 1 sum puts a double zero at the Nyquist frequency, completing the low-pass
        // stage.
        samples[i] = (m + 2 * m1_ + m2_) * cFactor_;
        m2_ = m1_;
        m1_ = m;
    }
}

void TdBFilter::Reset() {
    ax_.Clear();
    ay_.Clear();
    w1_ = w2_ = m1_ = m2_ = 0;
    for (Section* s : {&aSections_[0], &aSections_[1], &cSection_})
        s->s1 = s->s2 = 0;
    for (HighCut* h : {&aHighCut_, &cHighCut_}) {
        h->x.Clear();
        h->y1 = h->y2 = 0;
    }
}

void TdBFilter::SetSampleRate(std::uint32_t sampleRate) {
    if (sampleRate == 0) return;
    sampleRate_ = sampleRate;
    // Design copies whole sections, histories included, from the A chain to the C chain, so Reset
    // has to come after it.
    Design();
    Reset();
}

void TdBFilter::Design() {
    const double fs = sampleRate_;
    const FirstOrder corner1 = highPass(kPole1, fs);
    Section& a0 = aSections_[0];
    Section& a1 = aSections_[1];
    combineHighPasses(corner1, corner1, a0.b0, a0.b1, a0.b2, a0.a1, a0.a2);
    combineHighPasses(highPass(kPole2, fs), highPass(kPole3, fs), a1.b0, a1.b1, a1.b2, a1.a1,
                      a1.a2);
    designHighCut(kPole4, fs, aHighCut_.b, aHighCut_.a1, aHighCut_.a2);
    // The C curve shares the A curve's lowest double pole and high cut. The copy is taken before
    // aGain is applied, so each chain receives only its own gain.
    cSection_ = a0;
    cHighCut_ = aHighCut_;

    // Scale each cascade to the weighting's own value at 1 kHz.
    const std::complex<double> z1 = std::polar(1.0, -2 * std::numbers::pi * 1000 / fs);
    auto response = [z1](const Section& s) {
        return sectionResponse(s.b0, s.b1, s.b2, s.a1, s.a2, z1);
    };
    const std::complex<double> cut = highCutResponse(aHighCut_.b, aHighCut_.a1, aHighCut_.a2, z1);
    const double aGain = AWeighting(1000) / std::abs(response(a0) * response(a1) * cut);
    const double cGain = CWeighting(1000) / std::abs(response(cSection_) * cut);
    // Scaling one section's numerator scales the whole cascade and leaves the poles alone.
    a0.b0 *= aGain;
    a0.b1 *= aGain;
    a0.b2 *= aGain;
    cSection_.b0 *= cGain;
    cSection_.b1 *= cGain;
    cSection_.b2 *= cGain;
}

} // namespace quorvel
