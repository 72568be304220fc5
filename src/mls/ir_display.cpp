/*
 * Keeps one impulse response as samples, a derived curve and a header, and turns it into drawable
 * vertices, readout texts and files. SetData and LoadFile both end in setDataLocked, which finds
 * the peak and feeds the decay evaluator. Curve then works in the requested mode and leaves its
 * mode, reference and derived curve behind, so ReadoutText answers for the curve requested last
 * and needs a Curve call first. The lock is recursive because public methods call one another
 * while holding it.
 */
#include "mls/ir_display.h"

#include "core/error_log.h"
#include "core/language_texts.h"
#include "dsp/window_functions.h"
#include "mls/time_files.h"
#include "platform/audio/wav_reader.h"
#include "platform/date_time.h"
#include "platform/file_io.h"
#include "platform/paths.h"
#include "platform/sync/mutex.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>

namespace quorvel {

namespace {

constexpr std::int32_t kMaxSamples = 524288;

// Lets LoadFile compare extensions without regard to case. The cast to unsigned char is needed
// because toupper is undefined for negative char values.
std::string upperExtension(const std::string& path) {
    std::string ext = std::filesystem::path(path).extension().string();
    for (char& c : ext)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return ext;
}

// A response needs a peak to be shown: one sample at least that is a number other than 0.
bool hasPeak(std::span<const double> samples) {
    return std::any_of(samples.begin(), samples.end(), [](double v) { return std::fabs(v) > 0.0; });
}

std::string oneDecimal(double v) {
    char text[64];
    std::snprintf(text, sizeof text, "%.1f", v);
    return text;
}

} // namespace

TIRDisplay::TIRDisplay() {
    header_ = EmptyMessInfo();
}

double TIRDisplay::SetData(std::span<const double> samples, const TMessInfo& header,
                           platform::Mutex* mutex) {
    const std::lock_guard lock(lock_);
    return setDataLocked(samples, header, mutex);
}

// The caller holds lock_. The old response is replaced even when the count is refused, so LoadFile
// makes its checks before it calls this.
double TIRDisplay::setDataLocked(std::span<const double> samples, const TMessInfo& header,
                                 platform::Mutex* mutex) {
    header_ = header;
    // The data type stays empty until the end, so the early return below leaves HasData false
    // whatever type the incoming header had.
    header_.DataType = kDataEmpty;
    const std::int32_t n = header.Count;
    if (n < 1 || static_cast<std::size_t>(n) > samples.size()) {
        samples_.clear();
        curve_.clear();
        peakIndex_ = -1;
        return -1.0;
    }
    samples_.assign(static_cast<std::size_t>(n), 0.0);
    // Same length as samples_, because ReadoutText checks an index against samples_ only and then
    // reads curve_ with it.
    curve_.assign(static_cast<std::size_t>(n), 0.0);
    {
        // If the mutex is not obtained in time the samples stay zero: the peak is then 0, the
        // return value is 0 rather than -1, and HasData is false.
        platform::MutexHold hold(mutex, 10000);
        if (!mutex || hold.held()) std::copy_n(samples.begin(), n, samples_.begin());
    }
    peakIndex_ = 0;
    double peak = 0.0;
    // The strict comparison keeps the first of several equal peaks and passes over NaN. With
    // nothing but zeros the index stays 0 and the polarity counts as positive.
    for (std::int32_t i = 0; i < n; ++i)
        if (std::fabs(samples_[i]) > peak) {
            peak = std::fabs(samples_[i]);
            peakIndex_ = i;
        }
    peakPositive_ = samples_[static_cast<std::size_t>(peakIndex_)] >= 0.0;
    header_.Delay = peakIndex_;
    header_.RefLevel = peak;
    // Built here once per response; Curve only copies the result when the decay mode is drawn.
    evaluator_.Build(samples_, false, header_.SampleRate);
    header_.DataType = kDataTimeSignal;
    return peak;
}

// Setting the data type to empty is what makes HasData, and with it IsShown, turn false; the
// caption and the flag word stay.
void TIRDisplay::Reset() {
    const std::lock_guard lock(lock_);
    header_.DataType = kDataEmpty;
    samples_.clear();
    curve_.clear();
    header_.FilePath.Clear();
    header_.Count = 0;
    peakIndex_ = -1;
    bandLow_ = bandHigh_ = 0.0;
}

// New samples do not touch the band, so a caller that sets a response from another signal has to
// set the band as well.
void TIRDisplay::SetStimulusBand(double low, double high) {
    const std::lock_guard lock(lock_);
    bandLow_ = low;
    bandHigh_ = high;
}

double TIRDisplay::StimulusBandLow() const {
    const std::lock_guard lock(lock_);
    return bandLow_;
}

double TIRDisplay::StimulusBandHigh() const {
    const std::lock_guard lock(lock_);
    return bandHigh_;
}

// The peak condition also rules out a response that was stored as zeros after a mutex time-out.
bool TIRDisplay::HasData() const {
    const std::lock_guard lock(lock_);
    return header_.DataType == kDataTimeSignal && header_.Count >= 1 && header_.RefLevel > 0.0;
}
double TIRDisplay::Peak() const {
    const std::lock_guard lock(lock_);
    return header_.RefLevel;
}
bool TIRDisplay::Polarity() const {
    return peakPositive_;
}
std::int32_t TIRDisplay::PeakIndex() const {
    const std::lock_guard lock(lock_);
    return peakIndex_;
}
std::int32_t TIRDisplay::Length() const {
    const std::lock_guard lock(lock_);
    return static_cast<std::int32_t>(samples_.size());
}
// Returns a copy made under the lock, so a later SetData cannot change what the caller holds.
std::vector<double> TIRDisplay::Samples() const {
    const std::lock_guard lock(lock_);
    return samples_;
}
TMessInfo TIRDisplay::GetHeader() const {
    const std::lock_guard lock(lock_);
    return header_;
}
void TIRDisplay::SetCaption(const std::string& name) {
    const std::lock_guard lock(lock_);
    header_.Name.Set(name);
}
std::uint8_t TIRDisplay::EdgeWindow() const {
    const std::lock_guard lock(lock_);
    return header_.WindowShape;
}
// Shape 0 also clears the applied flag, which Curve tests before it fades the trace.
void TIRDisplay::SetEdgeShape(std::int32_t shape) {
    const std::lock_guard lock(lock_);
    header_.WindowShape = static_cast<std::uint8_t>(shape);
    header_.EdgeWindowApplied = shape != 0 ? 1 : 0;
}

bool TIRDisplay::SetScaleMode(std::int32_t mode) {
    const std::lock_guard lock(lock_);
    if (mode == storedMode_) return false;
    storedMode_ = mode;
    // The low byte of the flag word is kept: flags 0x0005 with mode 4 become 0x0405, and ScaleMode
    // reads the 4 back.
    header_.Flags = (header_.Flags & 0xFFu) | (static_cast<std::uint32_t>(mode) << 8);
    return true;
}

// Not const, because it brings storedMode_, which SetScaleMode compares with, back in line with
// the header.
std::int32_t TIRDisplay::ScaleMode() {
    const std::lock_guard lock(lock_);
    storedMode_ = static_cast<std::int32_t>((header_.Flags >> 8) & 0xFFu);
    return storedMode_;
}

std::string TIRDisplay::DisplayName() const {
    const std::lock_guard lock(lock_);
    const std::string name = header_.Name.Get();
    if (!name.empty()) return name;
    return std::filesystem::path(header_.FilePath.Get()).filename().string();
}

std::string TIRDisplay::Title(std::int32_t mode) const {
    const std::lock_guard lock(lock_);
    const std::string name = header_.Name.Get();
    std::string title;
    switch (mode) {
    case kIRLinear:
        title = name;
        // The low seven bits select the shape; the top bit is masked off here as in Curve.
        if (showEdge_ && (header_.WindowShape & 0x7F) != 0)
            title += ", " + WindowShapeName(header_.WindowShape & 0x7F);
        break;
    case kIREtc:
        title = "ETC: " + name;
        break;
    case kIRDecay:
        title = LanguageText(647) + ": " + name;
        break;
    case kIRLog:
        title = LanguageText(1143) + ": " + name;
        break;
    default:
        return {};
    }
    // Only the linear title can be empty here, when there is neither a name nor an edge window; it
    // then gets no date either.
    if (!title.empty())
        title += ", " + platform::FormatDateTime("yyyy-mm-dd hh:nn:ss", header_.DateTime);
    return title;
}

std::string TIRDisplay::ReadoutText(std::int32_t index) const {
    const std::lock_guard lock(lock_);
    if (index < 0 || static_cast<std::size_t>(index) >= samples_.size()) return "---";
    // Before the first Curve call the mode is kIRNone and the reference 0, so the readout is
    // "---".
    const double x = samples_[static_cast<std::size_t>(index)];
    // The linear readout is relative to the peak; the others to the reference their curve set.
    if (readoutMode_ != kIRLinear && !(reference_ > 0.0)) return "---";
    switch (readoutMode_) {
    case kIRLinear: {
        const double peak = header_.RefLevel;
        if (!(peak > 0.0)) return "---";
        // The sign is dropped: a sample of -0.25 with a peak of 0.5 reads 50.0%.
        return oneDecimal(std::fabs(x) / peak * 100.0) + "%";
    }
    case kIREtc: {
        const double c = curve_[static_cast<std::size_t>(index)];
        if (!(c > 0.0)) return "---";
        // Half the envelope's maximum reads -6.0dB.
        return oneDecimal(20.0 * std::log10(c / reference_)) + "dB";
    }
    case kIRDecay: {
        const double c = curve_[static_cast<std::size_t>(index)];
        // The decay curve already holds decibels, so its value is printed without a reference; -80
        // and below read "---".
        return c > -80.0 ? oneDecimal(c) + "dB" : "---";
    }
    case kIRLog:
        if (x == 0.0) return "---";
        // The reference is the largest magnitude of the span drawn last, after any edge window, so
        // a sample at a tenth of it reads -20.0dB.
        return oneDecimal(20.0 * std::log10(std::fabs(x) / reference_)) + "dB";
    default:
        return "---";
    }
}

// Runs two filters over a 15-sample delay line, one antisymmetric on the even taps and one
// symmetric on the odd taps. Both are centred on tap 7, so their outputs are a quarter period
// apart and the root of the sum of their squares is the envelope. Also sets reference_ to the
// envelope's maximum over the whole response.
void TIRDisplay::buildEnvelope() {
    static constexpr double kEven[8] = {0.0003269, -0.0125058, 0.074052,  -0.1631111,
                                        0.1631111, -0.074052,  0.0125058, -0.0003269};
    static constexpr double kOdd[7] = {-0.0029195, 0.0353204, -0.122072, 0.1793756,
                                       -0.122072,  0.0353204, -0.0029195};
    const std::size_t n = samples_.size();
    curve_.assign(n, 0.0);
    double h[15] = {};
    reference_ = 0.0;
    // The 8 extra passes feed zeros behind the last sample, so the envelope reaches the end of the
    // response.
    for (std::size_t i = 1; i <= n + 8; ++i) {
        double a = 0.0;
        double b = 0.0;
        for (int k = 0; k < 8; ++k)
            a += kEven[k] * h[2 * k];
        for (int k = 0; k < 7; ++k)
            b += kOdd[k] * h[2 * k + 1];
        // The sums are formed before the shift, so in pass i tap 7 holds sample i − 9. That is why
        // the result goes to curve_[i - 9]: pass 9 gives the value for sample 0. Moving the shift
        // would displace the envelope by one sample.
        std::memmove(&h[1], &h[0], 14 * sizeof(double));
        h[0] = i - 1 < n ? samples_[i - 1] : 0.0;
        if (i >= 9) {
            const double e = std::sqrt(a * a + b * b);
            curve_[i - 9] = e;
            reference_ = std::max(reference_, e);
        }
    }
}

std::vector<double> TIRDisplay::Envelope() const {
    // Works on a separate object so that the curve and reference ReadoutText depends on stay as
    // they are; the lock is held only while the samples are copied.
    TIRDisplay copy;
    {
        const std::lock_guard lock(lock_);
        copy.samples_ = samples_;
    }
    copy.buildEnvelope();
    return copy.curve_;
}

std::int32_t TIRDisplay::Curve(std::int32_t mode, std::int32_t first, std::int32_t last,
                               double width, double height, std::vector<TCurveVertex>& vertices) {
    const std::lock_guard lock(lock_);
    vertices.clear();
    // Stored before the checks, so readouts follow the requested mode even when nothing can be
    // drawn.
    readoutMode_ = mode;
    const std::int32_t n = static_cast<std::int32_t>(samples_.size());
    if (first >= n || first < 0 || !IsShown()) return -1;
    const std::int32_t end = std::min(last, n);
    const std::int32_t count = end - first;
    if (count < 3 || (mode != kIRLinear && mode != kIRLog && mode != kIREtc && mode != kIRDecay))
        return -1;
    const double peak = header_.RefLevel;

    // The edge window is applied to this copy, so the stored samples stay unfaded. The envelope
    // and decay modes do not use the window.
    std::vector<double> span(samples_.begin() + first, samples_.begin() + end);
    if ((mode == kIRLinear || mode == kIRLog) && showEdge_ && header_.EdgeWindowApplied &&
        (header_.WindowShape & 0x7F) != 0)
        WindowSignal(span, span, WindowTypeFromInt(header_.WindowShape & 0x7F), true, count, 0,
                     count);
    // Counted from the start of the span, not of the response; a caller adds `first` to get the
    // sample number.
    std::int32_t largest = 0;
    for (std::int32_t i = 1; i < count; ++i)
        if (std::fabs(span[i]) > std::fabs(span[largest])) largest = i;

    // One value per sample, and how a column keeps its extreme.
    std::vector<double> values(static_cast<std::size_t>(count));
    bool byMagnitude = false;
    double floor = -100.0;
    if (mode == kIRLinear) {
        for (std::int32_t i = 0; i < count; ++i)
            values[i] = span[i];
        byMagnitude = true;
    } else if (mode == kIRLog) {
        // 0 dB is the peak of the whole response, not of the span. An exact zero, which has no
        // logarithm, is put on the -80 dB floor.
        for (std::int32_t i = 0; i < count; ++i)
            values[i] =
                span[i] == 0.0 ? -80.0 : 10.0 * std::log10((span[i] / peak) * (span[i] / peak));
        floor = -80.0;
        reference_ = std::fabs(span[largest]);
    } else if (mode == kIREtc) {
        if (count < 5) return -1;
        // Filters the whole response, so the 0 dB level does not shift when only a part is drawn.
        buildEnvelope();
        if (!(reference_ > 0.0)) return -1;
        for (std::int32_t i = 0; i < count; ++i) {
            const double c = curve_[static_cast<std::size_t>(first + i)];
            values[i] = c > 0.0 ? 20.0 * std::log10(c / reference_) : -100.0;
        }
    } else {
        if (!evaluator_.IsValid() || !evaluator_.CopyCurve(curve_)) return -1;
        // Any value above 0 serves here: it only has to pass the reference check in ReadoutText,
        // which does not divide by it for this mode.
        reference_ = 1.0;
        for (std::int32_t i = 0; i < count; ++i)
            values[i] = curve_[static_cast<std::size_t>(first + i)];
    }
    // The linear scale puts 0 in the middle: with height 200 and peak 0.5, the values 0.5, 0 and
    // -0.5 land at 0, 100 and 200. The decibel scales run from 0 dB at the top to -80 dB at
    // `height`, so lower values fall past the bottom.
    const auto toY = [&](double v) {
        switch (mode) {
        case kIRLinear:
            return height / 2.0 - v * height / (2.0 * peak);
        case kIREtc:
            return -v * height / 80.0;
        default:
            return v * height / -80.0;
        }
    };
    // With width 100 and 1000 samples the scale is 0.1: samples 0 to 4 round to column 0 and
    // samples 5 to 14 to column 1. With fewer samples than pixels, columns are skipped instead.
    const double scale = width / static_cast<double>(count);
    std::int64_t column = 0;
    double extreme = byMagnitude ? values[0] : std::max(floor, values[0]);
    // Decay values of -81 and below count as no data; `have` stays false until a usable one comes,
    // so no vertex is made from them.
    bool have = !(mode == kIRDecay && values[0] <= -81.0);
    for (std::int32_t i = 1; i < count; ++i) {
        const auto x = static_cast<std::int64_t>(std::llround(i * scale));
        const double v = values[i];
        if (mode == kIRDecay && v <= -81.0) continue;
        if (x == column) {
            if (!have)
                extreme = v;
            else if (byMagnitude ? std::fabs(v) > std::fabs(extreme) : v > extreme)
                extreme = v;
            have = true;
            continue;
        }
        if (have) vertices.push_back({static_cast<double>(column), toY(extreme)});
        column = x;
        extreme = byMagnitude ? v : std::max(floor, v);
        have = true;
    }
    // The loop emits a column only when the next one begins, so the last one is added here.
    if (have) vertices.push_back({static_cast<double>(column), toY(extreme)});
    // A single vertex makes no line. The return value is not -1 in this case, so callers also have
    // to look at the list.
    if (vertices.size() < 2) vertices.clear();
    return mode == kIRLinear || mode == kIRLog ? largest : 0;
}

bool TIRDisplay::LoadFile(const std::string& path) {
    const std::lock_guard lock(lock_);
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec)) return false;
    const std::string ext = upperExtension(path);
    std::ifstream in(path, std::ios::binary);
    const auto size = static_cast<std::uint64_t>(std::filesystem::file_size(path, ec));
    if (!in || ec) return false;
    bool ok = false;
    if (ext == ".QLD") {
        MessInfoBytes raw{};
        if (size < kMessInfoSize || !in.read(reinterpret_cast<char*>(raw.data()), raw.size()))
            return false;
        TMessInfo header = DeserializeMessInfo(raw);
        // A negative count becomes 0 and is refused below instead of turning into a huge unsigned
        // number.
        const std::uint64_t n = header.Count > 0 ? static_cast<std::uint64_t>(header.Count) : 0;
        // Only a time signal is a response; its N has to fit the file and the buffers, and the
        // rate has to be usable.
        std::string why;
        // The count is checked before the buffer is allocated, so a damaged header cannot ask for
        // more than 524288 doubles, which is 4 MiB.
        if (!IsTimeSignalType(header.DataType) || n < 1 || n > kMaxSamples ||
            kMessInfoSize + n * sizeof(double) > size || !CheckHeaderNumbers(header, why))
            return false;
        std::vector<double> data(n);
        if (!in.read(reinterpret_cast<char*>(data.data()),
                     static_cast<std::streamsize>(n * sizeof(double))) ||
            !hasPeak(data))
            return false;
        header.DataType = kDataTimeSignal;
        setDataLocked(data, header, nullptr);
        // The file may have been moved or copied since it was written; SaveHeader uses this path,
        // so it has to name the file just read.
        if (header_.FilePath.Get() != path) header_.FilePath.Set(path);
        if (header_.Name.Empty()) header_.Name.Set(std::filesystem::path(path).filename().string());
        ok = true;
    } else if (ext == ".WAV") {
        // The platform's reader parses the file; an impulse file is 16-bit PCM in one channel,
        // kept as its integer values (not scaled to full scale).
        in.close();
        platform::WavReadResult wav;
        try {
            wav = platform::ReadWavFile(path);
        } catch (...) {
            ReportError("Loading Wave File " + path);
            return false;
        }
        // The rate has to be one a measurement file can carry: the trace is saved as one.
        if (!wav.ok || wav.wav.isFloat || wav.wav.bitsPerSample != 16 ||
            wav.wav.channels.size() != 1 || wav.wav.channels.front().empty() ||
            !PlausibleSampleRate(wav.wav.sampleRate))
            return false;
        const std::vector<double>& channel = wav.wav.channels.front();
        // Longer recordings are cut to the first 524288 samples, about 10.9 s at 48000 Hz, and the
        // peak check sees only that part.
        const std::size_t n = std::min<std::size_t>(channel.size(), kMaxSamples);
        std::vector<double> data(n);
        // A channel value of 0.5 becomes 16384.
        for (std::size_t i = 0; i < n; ++i)
            data[i] = channel[i] * 32768.0;
        if (!hasPeak(data)) return false;
        TMessInfo header = EmptyMessInfo();
        header.SampleRate = wav.wav.sampleRate;
        header.Resolution = 16;
        header.Mode = 5;
        header.Count = static_cast<std::int32_t>(n);
        header.DateTime = platform::Now();
        header.FilePath.Set(path);
        header.DataType = kDataTimeSignal;
        setDataLocked(data, header, nullptr);
        header_.Name.Set(path);
        SetScaleMode(kIRLinear);
        ok = true;
    }
    // The header was replaced, so the remembered mode is read from it again; otherwise
    // SetScaleMode would compare with the previous response's mode.
    if (ok) storedMode_ = static_cast<std::int32_t>((header_.Flags >> 8) & 0xFFu);
    return ok;
}

bool TIRDisplay::SaveToFile(const std::string& path) {
    const std::lock_guard lock(lock_);
    if (!HasData()) return false;
    // The new path goes into a copy, which becomes the object's header only after the write
    // succeeded.
    TMessInfo header = header_;
    header.FilePath.Set(path);
    const MessInfoBytes raw = SerializeMessInfo(header);
    std::string bytes(reinterpret_cast<const char*>(raw.data()), raw.size());
    // Raw doubles straight after the header, the layout LoadFile expects of a ".QLD" file.
    bytes.append(reinterpret_cast<const char*>(samples_.data()), samples_.size() * sizeof(double));
    // Replaced as a whole: a write that fails leaves the file that was there before.
    std::error_code error;
    if (!platform::WriteFileAtomic(path, bytes, error)) return false;
    header_ = header;
    return true;
}

bool TIRDisplay::SaveHeader() {
    const std::lock_guard lock(lock_);
    if (!HasData()) return false;
    const std::string path = header_.FilePath.Get();
    if (path.empty() || !platform::FileExists(path)) return false;
    std::string bytes;
    std::error_code error;
    if (platform::ReadFileBytes(path, bytes, error) != platform::FileReadResult::Ok ||
        bytes.size() < kMessInfoSize)
        return false;
    const MessInfoBytes raw = SerializeMessInfo(header_);
    std::memcpy(bytes.data(), raw.data(), raw.size());
    // The samples stay as they are; the file is replaced as a whole so that a failed write
    // leaves the old one.
    return platform::WriteFileAtomic(path, bytes, error);
}

// The object is built on the first call and returned by reference, so callers share one response
// and one lock.
TIRDisplay& IRDisplay() {
    static TIRDisplay display;
    return display;
}

TIRDisplay& IRDisplayLatch() {
    static TIRDisplay display;
    return display;
}

} // namespace quorvel
