/*
 * Computes the speech transmission index of an impulse response and the texts that present it.
 * CalculateSTI drops the previous results, checks length and sample rate, then filters a fresh
 * copy of the response for each band. GetSumValue turns that copy into one row of the matrix and a
 * mean signal-to-noise ratio, from which the band's MTI follows. ShowSTIResult weighs the MTIs
 * into the index; since they stay stored, it can be called again for the other gender without
 * filtering anew. A single failed band withholds the index for both genders.
 */
#include "room/sti_calc.h"

#include "core/complex.h"
#include "core/error_log.h"
#include "core/language_texts.h"
#include "dsp/fft_wrappers.h"
#include "platform/number_format.h"
#include "room/room_display.h"
#include "room/room_evaluation.h"

#include <bit>
#include <cmath>
#include <exception>

namespace quorvel {

namespace {

// The table below fills these by position, so the field order matters. For each gender the alphas
// minus the betas give 1 (male 1.381 - 0.381, female 1.328 - 0.328), so MTIs of 1 in all bands
// yield an STI of exactly 1 apart from rounding. Changed weights must keep that balance.
struct Weights {
    double maleAlpha, maleBeta, femaleAlpha, femaleBeta;
};
// Beta of a band weighs it together with the next higher band.
constexpr std::array<Weights, kStiBandCount> kWeights = {{
    {0.085, 0.085, 0.0, 0.0},
    {0.127, 0.078, 0.117, 0.099},
    {0.230, 0.065, 0.223, 0.066},
    {0.233, 0.011, 0.216, 0.062},
    {0.309, 0.047, 0.328, 0.025},
    {0.224, 0.095, 0.250, 0.076},
    {0.173, 0.0, 0.194, 0.0},
}};
constexpr std::array<double, kStiModulationCount> kModulation = {
    0.63, 0.8, 1.0, 1.25, 1.6, 2.0, 2.5, 3.15, 4.0, 5.0, 6.3, 8.0, 10.0, 12.5};
constexpr double kMaskingFactor = 0.003162;
// Both the clipping limit and the scale of the index: -15 dB maps to 0, 0 dB to 0.5 and 15 dB to
// 1.
constexpr double kSnrLimit = 15.0;

// The transform length: N when it is a power of two, else the largest power of two not above
// N + 1 (an MLS period 2^k - 1 gives 2^k).
std::size_t transformLength(std::size_t n) {
    // 65535 samples give 65536, with the slots past the data left at zero; 10000 samples give
    // 8192, and the rest is not used.
    if (std::has_single_bit(n)) return n;
    return std::bit_floor(n + 1);
}

struct Busy {
    bool& flag;
    explicit Busy(bool& f) : flag(f) { flag = true; }
    ~Busy() { flag = false; }
};

} // namespace

std::string StiStatusReason(StiStatus status, std::size_t samples, std::int32_t sampleRate) {
    switch (status) {
    case StiStatus::TooShort:
        // One is added because the constant is the longest length still refused: 8192 samples
        // fail, 8193 pass.
        return LanguageTextWith(1440, std::to_string(samples),
                                std::to_string(kStiShortestResponse + 1));
    case StiStatus::BadSampleRate:
        return LanguageTextWith(1448, std::to_string(sampleRate));
    default:
        return {};
    }
}

std::string StiModulationText(double frequency) {
    // Three significant digits are enough for every entry of kModulation, so 0.63, 3.15 and 12.5
    // all print unrounded.
    return platform::FloatToStrF(frequency, platform::FloatFormat::General, 3, 0) + " Hz";
}

TSTICalc::TSTICalc() {
    InitModulationFrequencies();
    // Doubles from 125 Hz at b = 0 to 8000 Hz at b = 6. The centres are set only here; weights and
    // filter sections are filled in by each computation.
    for (int b = 0; b < kStiBandCount; ++b)
        bands_[b].Centre = 125.0 * std::ldexp(1.0, b);
    for (auto& row : tiMatrix_)
        row.fill(kStiNotComputed);
}

void TSTICalc::InitModulationFrequencies() {
    modulationFrequencies_ = kModulation;
}

// Leaves status_ alone; every path of CalculateSTI that gets this far sets it afterwards.
void TSTICalc::resetResults() {
    calculated_ = false;
    bandFailed_ = false;
    stiValue_ = -1.0;
    for (auto& row : tiMatrix_)
        row.fill(kStiNotComputed);
    for (TSTIBand& b : bands_)
        b.MTI = 0.0;
    stiLabel_ = "STI ---";
    infoAdd_.clear();
    ratingLine_.clear();
}

double TSTICalc::CalculateSTI(std::span<const double> samples, const TMessInfo& header,
                              const Progress& progress) {
    // Must come before the reset: a nested call from the progress callback would otherwise wipe
    // the results of the run in progress.
    if (running_) return -1.0;
    Busy busy(running_);
    header_ = header;
    // A new response never leaves the results of an earlier one on show.
    resetResults();
    if (samples.size() <= static_cast<std::size_t>(kStiShortestResponse)) {
        status_ = StiStatus::TooShort;
        return -1.0;
    }
    const std::int32_t fs = header.SampleRate;
    if (!UsableSampleRate(fs)) {
        status_ = StiStatus::BadSampleRate;
        return -1.0;
    }
    try {
        maskingFactor_ = kMaskingFactor;
        for (int b = 0; b < kStiBandCount; ++b) {
            TSTIBand& band = bands_[b];
            band.MaleAlpha = kWeights[b].maleAlpha;
            band.MaleBeta = kWeights[b].maleBeta;
            band.FemaleAlpha = kWeights[b].femaleAlpha;
            band.FemaleBeta = kWeights[b].femaleBeta;
            band.Section1 = OctaveBandSection(band.Centre, fs);
            band.Section2 = band.Section1;
        }
        std::vector<double> work(samples.size());
        for (int b = 1; b <= kStiBandCount; ++b) {
            TSTIBand& band = bands_[b - 1];
            // Filtering works in place, so each band has to start again from the unfiltered
            // response.
            std::copy(samples.begin(), samples.end(), work.begin());
            // A band at or above half the sample rate cannot be cut out.
            const bool fits = band.Centre * std::sqrt(2.0) < fs / 2.0;
            double v = kStiNotComputed;
            if (fits) {
                IIRFilterArray(band.Section1, work);
                IIRFilterArray(band.Section2, work);
                v = GetSumValue(work, fs, b);
            }
            // Exact comparison works because the marker is assigned, never calculated, and real
            // means lie within -15..15.
            if (v == kStiNotComputed) bandFailed_ = true;
            // A mean of 6 dB gives 21 / 30 = 0.7. A failed band gets a meaningless negative number
            // here, which bandFailed_ keeps out of the STI.
            band.MTI = (v + kSnrLimit) / (2.0 * kSnrLimit);
            if (progress) progress(b);
        }
        // Set even when a band failed, and before ShowSTIResult, which gives -1 without it. With a
        // failed band the rating line then shows "---" instead of staying empty.
        calculated_ = true;
        status_ = bandFailed_ ? StiStatus::BandFailed : StiStatus::Done;
        return ShowSTIResult(0);
    } catch (const std::exception&) {
        ReportError("Calculate STI main");
        calculated_ = false;
        status_ = StiStatus::Failed;
        return -1.0;
    }
}

double TSTICalc::GetSumValue(std::span<const double> samples, std::int32_t fs, int band) {
    if (band < 1 || band > kStiBandCount || fs < 1) return kStiNotComputed;
    auto& row = tiMatrix_[band - 1];
    try {
        const std::size_t n = samples.size();
        const std::size_t r = transformLength(n);
        if (r < 4) return kStiNotComputed;
        // The last two samples never enter, nor anything beyond r.
        std::vector<double> a(r, 0.0);
        // The test for n >= 2 keeps the unsigned subtraction from wrapping round to a huge count.
        const std::size_t used = std::min(r, n >= 2 ? n - 2 : 0);
        double largest = 0.0;
        for (std::size_t t = 0; t < used; ++t) {
            a[t] = samples[t];
            largest = std::max(largest, std::fabs(a[t]));
        }
        if (!(largest > 0.0)) return kStiNotComputed;
        long double sum = 0.0L;
        for (double& v : a) {
            v *= v;
            sum += v;
        }
        std::vector<TComplex> spectrum(r / 2);
        FftArrayToComplex(a, spectrum);
        // Twice the mean of the squared samples. Doubling the response's level multiplies spectrum
        // and scale alike by 4, so the level drops out of the modulation transfer.
        const double scale = 2.0 * static_cast<double>(sum) / static_cast<double>(r);
        if (!(scale > 0.0)) return 0.0;
        const auto m = [&](std::size_t k) {
            return k < spectrum.size() ? std::hypot(spectrum[k].re, spectrum[k].im) / scale : 0.0;
        };
        double total = 0.0;
        for (int i = 0; i < kStiModulationCount; ++i) {
            const double f = modulationFrequencies_[i];
            // Truncates to the bin at or below f; the value is then interpolated towards the next
            // bin. With r = 65536 and fs = 48000, 1 Hz falls at 1.365, so s = 1 and bin 2 counts
            // for 0.365. For 0.63 Hz s is 0, and bin 1 is taken alone.
            const auto s = static_cast<std::size_t>(static_cast<double>(r) * f / fs);
            const double f1 = static_cast<double>(s) * fs / static_cast<double>(r);
            const double f2 = static_cast<double>(s + 1) * fs / static_cast<double>(r);
            const double m1 = m(s);
            const double m2 = m(s + 1);
            double mod = s < 1 ? m2 : m1 + (m2 - m1) * (f - f1) / (f2 - f1);
            if (band >= 2) mod /= 1.0 + maskingFactor_;
            // Starting at the upper limit covers a mod of 1 or more, where the ratio would divide
            // by zero or turn negative. A mod of 0.5 gives 0 dB and index 0.5; 0.9 gives about 9.5
            // dB and index 0.82.
            double snr = kSnrLimit;
            if (mod < 1.0) snr = mod > 0.0 ? 10.0 * std::log10(mod / (1.0 - mod)) : -kSnrLimit;
            // Clipped before it enters both the row and the total, so the band's MTI equals the
            // mean of its row.
            snr = std::clamp(snr, -kSnrLimit, kSnrLimit);
            row[i] = (snr + kSnrLimit) / (2.0 * kSnrLimit);
            total += snr;
        }
        return total / kStiModulationCount;
    } catch (const std::exception&) {
        ReportError("GetSumValue (STI)");
        return kStiNotComputed;
    }
}

double TSTICalc::ShowSTIResult(int gender) {
    if (!calculated_ || bandFailed_) {
        stiValue_ = -1.0;
        stiLabel_ = "STI ---";
        infoAdd_ = "CSI = ---, ALcons = ---";
        ratingLine_ = calculated_ ? LanguageText(684) + " ---" : "";
        return -1.0;
    }
    const bool male = gender == 0;
    double sti = 0.0;
    for (int b = male ? 0 : 1; b < kStiBandCount; ++b)
        sti += (male ? bands_[b].MaleAlpha : bands_[b].FemaleAlpha) * bands_[b].MTI;
    // Stops one band early because each step pairs a band with the next higher one. The
    // subtraction corrects for what neighbouring bands share.
    for (int b = male ? 0 : 1; b < kStiBandCount - 1; ++b) {
        const double product = bands_[b].MTI * bands_[b + 1].MTI;
        if (product >= 0.0)
            sti -= (male ? bands_[b].MaleBeta : bands_[b].FemaleBeta) * std::sqrt(product);
    }
    stiValue_ = sti;
    stiLabel_ = "STI " + platform::FormatNumber(sti, 4, 3);
    // log10 needs an STI above 0.
    const std::string csi = sti > 0.0 ? platform::FormatFixed(std::log10(sti) + 1.0, 3, 2) : "---";
    // An STI of 0.5 gives a CSI of 0.70 and an ALcons of about 11.4%; the loss falls as the STI
    // rises.
    infoAdd_ = "CSI = " + csi +
               ", ALcons = " + platform::FormatFixed(170.5405 * std::exp(-5.419 * sti), 3, 1) + "%";
    ratingLine_ = RatingText(sti);
    return sti;
}

std::string TSTICalc::RatingText(double sti) {
    int text = 683;
    // The limits must be tested from the top down, and each belongs to the class below it: exactly
    // 0.75 gets text 680.
    if (sti > 0.75)
        text = 679;
    else if (sti > 0.6)
        text = 680;
    else if (sti > 0.45)
        text = 681;
    else if (sti > 0.3)
        text = 682;
    return LanguageText(684) + " " + LanguageText(text);
}

} // namespace quorvel
