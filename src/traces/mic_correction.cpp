/*
 * Turns a measured microphone correction, stored in either of two file layouts, into shared lookup
 * tables and reads it back at chosen frequencies. A loader first collects a file's points in a
 * local list, and only a list that passes the checks replaces the point table and the bin table,
 * under the state's lock. The header travels separately: the loaders fill the caller's record, and
 * a later call stores it as the shared header, whose data type decides whether grid lookups
 * deliver anything. The tables must therefore be loaded before the header that describes them is
 * stored.
 */
#include "traces/mic_correction.h"

#include "core/byte_io.h"
#include "core/error_log.h"
#include "core/global_settings.h"
#include "core/language_texts.h"
#include "platform/date_time.h"
#include "platform/number_format.h"
#include "platform/paths.h"
#include "traces/measurement_files.h"
#include "traces/trace_environment.h"
#include "traces/trace_grid.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <system_error>

namespace quorvel {

namespace {

constexpr int kTextChooseCaption = 201;
constexpr int kTextChooseFilter = 202;
constexpr int kTextRateMismatch = 450;
constexpr int kMicDialogKind = 10;
constexpr int kTextNotLoaded = 715;

// Why a correction file was refused: the log's words and the language text the user reads.
struct Refusal {
    std::string log;
    int text = 0;
    void set(std::string l, int t) {
        log = std::move(l);
        text = t;
    }
};
constexpr int kTextUnreadable = 4920;
constexpr int kTextShortFirstRecord = 4921;
constexpr int kTextRateOutOfRange = 4922;
constexpr int kTextTooManyPoints = 4923;
constexpr int kTextNoClosingPoint = 4924;
constexpr int kTextPointNotANumber = 4925;
constexpr int kTextShortHeader = 4926;
constexpr int kTextNotSmoothed = 4927;
constexpr int kTextDamagedHeader = 4928;
constexpr int kTextNotACorrection = 4929;

bool readFile(const std::string& path, std::string& bytes) {
    std::error_code error;
    return platform::ReadFileBytes(path, bytes, error) == platform::FileReadResult::Ok;
}

bool finitePoint(const TTracePoint& p) {
    return std::isfinite(p.freq) && std::isfinite(p.mag) && std::isfinite(p.phase);
}

// Reads points while the frequency of the point before lies between 0 and fs/2 (1 Hz before
// the first); at most the table's size, all finite.
bool readCorrectionPoints(ByteCursor& in, double fs, bool levelsInDb,
                          std::vector<TTracePoint>& points, Refusal& why) {
    points.clear();
    double previous = 1.0;
    // The point that ends the loop is kept: at 48000 Hz, points at 20, 1000 and 24000 Hz give a
    // list of three, the last one closing the curve. After a failure the list may hold a partial
    // curve, which the caller has to discard.
    while (fs / 2 > previous && previous > 0) {
        // Tested before reading, so a 310th point may still close the curve. installCorrection
        // relies on this bound when it copies the list into the fixed-size table.
        if (points.size() >= kMicCorrectionPoints) {
            why.set("more than 310 points", kTextTooManyPoints);
            return false;
        }
        if (!in.Has(kTracePointFileSize)) {
            why.set("file ends before its closing point", kTextNoClosingPoint);
            return false;
        }
        TTracePoint p{in.F64(), in.F64(), in.F64()};
        if (levelsInDb) p.mag = std::pow(10.0, p.mag / 20.0);
        // Tested after the dB conversion, so a level that is finite in the file but overflows as a
        // factor is refused too: 7000 dB would be 10^350.
        if (!finitePoint(p)) {
            why.set("point " + std::to_string(points.size()) + " out of range",
                    kTextPointNotANumber);
            return false;
        }
        points.push_back(p);
        previous = p.freq;
    }
    return true;
}

// Replaces both tables by the points and their bins.
void installCorrection(const std::vector<TTracePoint>& points, double fs) {
    MicCorrectionState& state = MicCorrection();
    // The bins are worked out before the lock is taken, so readers wait only for the copy and the
    // move. The vector is twice as long as the transform, and entries from 32768 on keep their
    // initial value.
    std::vector<TPolar> bins(kMicCorrectionBinCount);
    MakeBinTable(points, bins, kMicBinTableSize, fs);
    platform::CriticalSectionGuard guard(state.Lock);
    // Without the clearing, a shorter list would be followed by points of the former file;
    // CorrectionPointsByFrequency finds the end of the list by its first zero frequency.
    state.MicCorrectionTable.fill({});
    std::copy(points.begin(), points.end(), state.MicCorrectionTable.begin());
    state.MicCorrectionBins = std::move(bins);
}

} // namespace

// Constructed on the first call and shared from then on. The reference comes without the lock, so
// callers take Lock themselves where they need it.
MicCorrectionState& MicCorrection() {
    static MicCorrectionState state;
    return state;
}

bool LoadMicCal(TMessInfo& info, int sampleRate, int* refusalText) {
    const std::string path = info.FilePath.Get();
    if (!platform::FileExists(path)) {
        MarkMessInfoEmpty(info);
        return false;
    }
    // Set before the reading starts and changed back only on success, so every refusal below
    // leaves a record without data.
    info.DataType = kDataEmpty;
    std::string bytes;
    Refusal why;
    why.set("cannot be read", kTextUnreadable);
    ByteCursor in(AsBytes(bytes));
    if (readFile(path, bytes)) {
        in = ByteCursor(AsBytes(bytes));
        // The first record is three doubles, of which only the middle one, the sample rate, is
        // used. Ok is asked once, after all three reads.
        in.F64();
        const double rate = in.F64();
        in.F64();
        std::vector<TTracePoint> points;
        if (!in.Ok()) {
            why.set("shorter than its first record", kTextShortFirstRecord);
        } else if (!PlausibleSampleRate(rate)) {
            why.set("sample rate out of range", kTextRateOutOfRange);
        } else if (platform::Round(rate) != sampleRate) {
            // Another sample rate: the caller clears the record; the tables stay.
            info.SampleRate = static_cast<std::int32_t>(platform::Round(rate));
            info.Shown = 0;
            if (refusalText) *refusalText = kTextRateMismatch;
            return false;
        } else if (readCorrectionPoints(in, rate, true, points, why)) {
            // The bin spacing follows the file's unrounded rate, although the comparison was made
            // in whole Hz: a file at 44100.3 Hz is accepted for 44100.
            installCorrection(points, rate);
            info.SampleRate = sampleRate;
            info.DataType = kDataSmoothed;
            info.Shown = 1;
            // The points are plain factors by now (0 dB is 1, -20 dB is 0.1), so both references
            // are 1.
            info.RefLevel = 1.0;
            info.ZeroRef = 1.0;
            return true;
        }
    }
    info.Shown = 0;
    ReportError("LoadMicCal: " + path + ", " + why.log);
    if (refusalText) *refusalText = why.text;
    return false;
}

bool LoadMicCor(TMessInfo& info, int sampleRate, int* refusalText) {
    const std::string path = info.FilePath.Get();
    // Unlike in LoadMicCal, a missing file leaves info untouched.
    if (!platform::FileExists(path)) return false;
    info.DataType = kDataEmpty;
    std::string bytes;
    Refusal why;
    why.set("cannot be read", kTextUnreadable);
    if (readFile(path, bytes)) {
        ByteCursor in(AsBytes(bytes));
        const auto head = in.Take(kMessInfoSize);
        std::vector<TTracePoint> points;
        if (!in.Ok()) {
            why.set("shorter than its header", kTextShortHeader);
        } else {
            // Kept apart from info, so that most refusals change only the data type and the shown
            // byte there. The path is set because this record replaces info as a whole later on.
            TMessInfo header = DeserializeMessInfo(head.first<kMessInfoSize>());
            header.FilePath.Set(path);
            if (header.DataType != kDataSmoothed) {
                why.set("not a smoothed curve", kTextNotSmoothed);
            } else if (std::string bad; !CheckHeaderNumbers(header, bad)) {
                // A damaged header is refused before its rate is compared: the record would
                // take it over.
                why.set(bad, kTextDamagedHeader);
            } else if (header.SampleRate != sampleRate) {
                // The whole header is taken over so that its sample rate tells LoadMicCalFile of
                // the mismatch; the data type is then emptied again.
                info = header;
                // A caller that asks for the reason tells the user itself.
                if (refusalText)
                    *refusalText = kTextRateMismatch;
                else
                    ShowTraceMessage(LanguageText(kTextRateMismatch), {}, MessageIcon::None);
                info.DataType = kDataEmpty;
                info.Shown = 0;
                return false;
            } else if (readCorrectionPoints(in, sampleRate, false, points, why)) {
                installCorrection(points, sampleRate);
                info = header;
                info.DataType = kDataSmoothed;
                info.Shown = 1;
                return true;
            }
        }
    }
    info.DataType = kDataEmpty;
    info.Shown = 0;
    ReportError("Load Mic Cor: " + path + ", " + why.log);
    if (refusalText) *refusalText = why.text;
    return false;
}

int LoadMicCalFile(TMessInfo& info, int sampleRate, int* refusalText) {
    const std::string path = info.FilePath.Get();
    if (!platform::FileExists(path)) return kMicFileMissing;
    int result = kMicFailed;
    // Stands for a file of neither kind; a loader that refuses a file overwrites it. It also
    // remains after a successful load, so the text counts only when the result is not kMicLoaded.
    if (refusalText) *refusalText = kTextNotACorrection;
    switch (FindModeEX(path)) {
    case kFileMicCalibration:
        if (LoadMicCal(info, sampleRate, refusalText)) {
            result = kMicLoaded;
            // LoadMicCal switches the correction on, which is undone here. Mode, date and name are
            // filled in because this layout has no header to supply them.
            info.Shown = 0;
            info.Mode = kModeOldFile;
            info.DateTime = platform::Now();
            info.Name.Set(platform::ExtractFileName(path));
        }
        break;
    case kFileSmoothed:
        if (LoadMicCor(info, sampleRate, refusalText)) result = kMicLoaded;
        info.Shown = 0;
        break;
    default:
        break;
    }
    // The loaders return plain false for a foreign rate and leave the file's rate in info; this
    // comparison turns that into a result of its own.
    if (platform::Round(info.SampleRate) != sampleRate) {
        MarkMessInfoEmpty(info);
        result = kMicRateMismatch;
    }
    if (result == kMicLoaded) {
        MicCorrection().MicCalFolder = platform::ExtractFileDir(path);
        if (const auto& add = GetTraceUi().AddRecentFile) add(RecentFileList::MICCal, path);
    }
    return result;
}

bool LoadProgramMicCorrection(const std::string& file, int sampleRate) {
    TMessInfo info = EmptyMessInfo();
    info.FilePath.Set(file);
    // The file is read before the lock is entered below, and an empty name counts as not loaded
    // without touching the disk.
    const bool loaded = !file.empty() && LoadMicCalFile(info, sampleRate) == kMicLoaded;
    MicCorrectionState& mic = MicCorrection();
    mic.Lock.Enter();
    if (loaded) {
        mic.MicCalInfo = info;
    } else {
        // The tables may still hold an earlier file's curve; the empty data type is what keeps
        // MicCorrectionOnGrid from using it. The file name is kept even though nothing was loaded.
        mic.MicCalInfo = EmptyMessInfo();
        mic.MicCalInfo.FilePath.Set(file);
    }
    mic.Lock.Leave();
    return loaded;
}

void ApplyMicCorrectionSwitch(bool on) {
    MicCorrectionState& mic = MicCorrection();
    mic.Lock.Enter();
    mic.MicCalInfo.Shown = on && mic.MicCalInfo.DataType != kDataEmpty ? 1 : 0;
    mic.Lock.Leave();
}

void TakeProgramMicCorrection(const TMessInfo& info) {
    MicCorrectionState& mic = MicCorrection();
    {
        platform::CriticalSectionGuard guard(mic.Lock);
        // Only the header is stored here. The tables must still be those of the load that filled
        // info, or header and curve would belong to different files.
        mic.MicCalInfo = info;
    }
    GlobalSettings().Reg.MicCalData = info.FilePath.Get();
}

void SwitchProgramMicCorrection(bool on) {
    ApplyMicCorrectionSwitch(on);
    // Stores the state that resulted, not the one requested: switching on with no file loaded is
    // remembered as off.
    GlobalSettings().Messung.UseMicCorr = MicCorrection().MicCalInfo.Shown != 0;
}

bool ChooseMicCalFile(TMessInfo& info, int sampleRate) {
    FileDialogRequest request;
    request.Caption = LanguageText(kTextChooseCaption);
    request.Filter = LanguageText(kTextChooseFilter) + "|*.QMC";
    request.WithQld = true;
    request.Folder = MicCorrection().MicCalFolder;
    request.Kind = kMicDialogKind;
    request.SampleRate = sampleRate;
    const auto& dialog = GetTraceUi().OpenDialog;
    // Without an installed dialog the result is the same as a cancelled one.
    const std::optional<std::string> chosen = dialog ? dialog(request) : std::nullopt;
    if (!chosen) return false;
    info.FilePath.Set(*chosen);
    int refusal = 0;
    // Passing a refusal variable also keeps LoadMicCor from showing its own box, so the user sees
    // just one. It stays 0 when the file has vanished since it was chosen, and the text for an
    // unreadable file is used then.
    if (LoadMicCalFile(info, sampleRate, &refusal) != kMicLoaded) {
        // The user chose this file: a box names it and says why it is not used.
        ShowTraceMessage(platform::Concat(LanguageText(kTextNotLoaded), "\r", *chosen, "\r",
                                          LanguageText(refusal != 0 ? refusal : kTextUnreadable)),
                         LanguageText(kTextChooseCaption), MessageIcon::Stop);
        info.FilePath.Clear();
        info.DataType = kDataEmpty;
        return false;
    }
    info.FilePath.Set(*chosen);
    return true;
}

bool MakeBinTable(std::span<const TTracePoint> points, std::span<TPolar> bins, int n, double fs) {
    // Unusable arguments leave the bins as they were and still give true, so the result does not
    // tell whether a table was made.
    if (bins.empty() || n < 2 || !(fs > 0)) return true;
    const double d = fs / n;
    const auto half = static_cast<std::size_t>(n / 2);
    const std::size_t limit = std::min<std::size_t>(bins.size(), static_cast<std::size_t>(n));
    bins[0] = {0.0, 0.0};
    std::size_t i = 1;
    // No correction below the first point (and none at all without points).
    while (i <= half && i < limit && (points.empty() || i * d < points[0].freq))
        bins[i++] = {1.0, 0.0};
    std::size_t p = 0;
    while (i <= half && i < limit) {
        // An empty list never gets here, because the loop above has then already filled the bins
        // up to fs/2.
        const TTracePoint& c = points[p];
        if (p + 1 >= points.size()) {
            // The list ended before fs/2: its last point holds on.
            while (i <= half && i < limit)
                bins[i++] = {c.mag, c.phase};
            break;
        }
        const TTracePoint& x = points[p + 1];
        // A closing point above fs/2 is treated as if it lay at fs, which stretches the last slope
        // over the upper half of the bins. One exactly at fs/2 ends its segment there, and its
        // value is then held for the middle bin.
        const double end = x.freq > fs / 2 ? fs : x.freq;
        // Points closer than one bin still make a step of one bin.
        const double steps =
            std::max<double>(1.0, static_cast<double>(platform::Round((end - c.freq) / d)));
        const double magStep = (c.mag - x.mag) / steps;
        const double phaseStep = (c.phase - x.phase) / steps;
        // The first bin at or above c takes c's value unchanged. With fs 48000 and n 32768 a bin
        // is about 1.465 Hz wide, so a segment from 1000 to 2000 Hz has 683 steps and fills bins
        // 683 to 1365; bin 1366 starts the next segment with x's value.
        for (std::size_t j = 0; i < limit && i * d < end; ++i, ++j)
            bins[i] = {c.mag - j * magStep, c.phase - j * phaseStep};
        // Moves on even when the segment was too narrow to hold a bin, so close points cannot
        // stall the loop.
        ++p;
    }
    return true;
}

std::vector<TTracePoint> CorrectionPointsByFrequency(std::span<const TTracePoint> table) {
    std::vector<TTracePoint> points;
    for (const TTracePoint& p : table) {
        if (!(p.freq > 0.0)) break; // the table is zero-filled behind the file's points
        points.push_back(p);
    }
    // The stable sort keeps equal frequencies in table order, so the erase below retains the one
    // that came first in the file.
    std::stable_sort(points.begin(), points.end(),
                     [](const TTracePoint& a, const TTracePoint& b) { return a.freq < b.freq; });
    points.erase(
        std::unique(points.begin(), points.end(),
                    [](const TTracePoint& a, const TTracePoint& b) { return a.freq == b.freq; }),
        points.end());
    return points;
}

bool CorrectionAtFrequency(std::span<const TTracePoint> byFrequency, double f, double& magnitude,
                           double& phase) {
    if (byFrequency.empty()) return false;
    const TTracePoint& first = byFrequency.front();
    const TTracePoint& last = byFrequency.back();
    // Also covers a list of one point, so the search below has f strictly between two points and
    // hi is neither the beginning nor the end.
    if (f <= first.freq || f >= last.freq) {
        const TTracePoint& end = f <= first.freq ? first : last;
        magnitude = end.mag;
        phase = end.phase;
        return true;
    }
    const auto hi = std::upper_bound(byFrequency.begin(), byFrequency.end(), f,
                                     [](double v, const TTracePoint& p) { return v < p.freq; });
    // lo.freq is at most f and hi->freq is above it, so the divisor is positive.
    const TTracePoint& lo = *(hi - 1);
    const double t = (f - lo.freq) / (hi->freq - lo.freq);
    magnitude = lo.mag + t * (hi->mag - lo.mag);
    // From 3.0 to -3.0 rad the step is about +0.283 rather than -6, so halfway the phase is about
    // 3.14 and not 0. The result is not wrapped back and can pass pi.
    const double step = std::remainder(hi->phase - lo.phase, 2.0 * std::numbers::pi);
    phase = lo.phase + t * step;
    return true;
}

bool MicCorrectionOnGrid(double fs, std::size_t first, std::span<TPolar> out, double& zeroRef) {
    MicCorrectionState& mic = MicCorrection();
    platform::CriticalSectionGuard guard(mic.Lock);
    // Returns before zeroRef or out is written. The shown byte is not looked at, so a loaded
    // correction that is switched off is still delivered.
    if (mic.MicCalInfo.DataType == kDataEmpty) return false;
    zeroRef = mic.MicCalInfo.ZeroRef;
    const std::vector<TTracePoint> points = CorrectionPointsByFrequency(mic.MicCorrectionTable);
    for (std::size_t k = 0; k < out.size(); ++k) {
        double m = 0.0;
        double phase = 0.0;
        if (!CorrectionAtFrequency(points, TraceGridFrequency(fs, first + k), m, phase))
            m = phase = 0.0;
        out[k] = {m, phase};
    }
    return true;
}

} // namespace quorvel
