// Trace slots and the main trace: reading the slot files, the slot settings, the weighted
// merge and the main trace's files.

#include "traces/trace_slots.h"

#include "core/error_log.h"
#include "core/global_settings.h"
#include "core/header_flags.h"
#include "core/helpers.h"
#include "core/language_texts.h"
#include "core/program_constants.h"
#include "platform/date_time.h"
#include "platform/file_io.h"
#include "platform/ini.h"
#include "platform/number_format.h"
#include "platform/paths.h"
#include "platform/text.h"
#include "traces/load_refusal.h"
#include "traces/measurement_files.h"
#include "traces/mem_trace.h"
#include "traces/trace_environment.h"

#include <algorithm>
#include <cmath>

namespace quorvel {

namespace {

constexpr int kTextEmptySlot = 228;
constexpr int kTextNoName = 540;
constexpr int kTextMergedName = 153;
constexpr std::size_t kStoredNameLength = 200;
constexpr double kDefaultLowerLimit = 50.0;
// Written as the magnitude of a merged point without a level. Being negative, it fails tests for a
// magnitude above 0, such as the one in ExportText.
constexpr double kNoLevel = -200.0;

std::string section(int slot) {
    return "TM-" + std::to_string(slot);
}

std::string cut(std::string text) {
    if (text.size() > kStoredNameLength) text.resize(kStoredNameLength);
    return text;
}

// A weight outside 1..3 becomes 2, not the nearest bound: 0 and 7 both give 2.
int clampWeight(int weight) {
    return weight >= 1 && weight <= 3 ? weight : 2;
}

} // namespace

// ---- Ttrace ---------------------------------------------------------------------------------

Ttrace::Ttrace(int slotNumber, std::int32_t defaultColour, std::string settingsFile,
               int currentRate)
    : slot_(slotNumber), colour_(defaultColour), settingsFile_(std::move(settingsFile)),
      currentRate_(currentRate) {
    // ReadFile takes lock_ again further down, so the critical section has to let the same thread
    // enter twice.
    platform::CriticalSectionGuard guard(lock_);
    info_.LowerFrequencyLimit = kDefaultLowerLimit;
    // An exception is logged and swallowed, so the slot object still comes into being with
    // whatever was set before it.
    try {
        std::string file;
        bool wasLoaded = false;
        if (!settingsFile_.empty()) {
            platform::IniFile ini(settingsFile_);
            colour_ = ini.ReadInteger(section(slot_), "Farbe", defaultColour);
            file = cut(ini.ReadString(section(slot_), "Datei", ""));
            wasLoaded = ini.ReadBool(section(slot_), "Status", false);
        }
        // The stored file is read only if the slot held a curve when its settings were written and
        // the file still exists; otherwise nothing is loaded and no message appears.
        if (!file.empty() && platform::FileExists(file) && wasLoaded) {
            info_.FilePath.Set(file);
            ReadFile();
        }
        enableButtons();
        info_.Shown = 0;
        if (status_ == kSlotEmpty) LabelCaption = LanguageText(kTextEmptySlot);
    } catch (...) {
        ReportError("Trace Create");
    }
}

// The base constructor for TMAINTRACE: it reads no settings and loads no file. slot_ keeps its
// in-class value.
Ttrace::Ttrace(std::int32_t colour, std::string settingsFile)
    : colour_(colour), settingsFile_(std::move(settingsFile)) {}

Ttrace::~Ttrace() {
    if (slot_ < 1 || settingsFile_.empty()) return;
    platform::CriticalSectionGuard guard(lock_);
    platform::IniFile ini(settingsFile_);
    // An empty slot stores an empty path and a false status; either one keeps the constructor from
    // loading at the next start.
    ini.WriteString(section(slot_), "Datei", status_ >= 1 ? cut(info_.FilePath.Get()) : "");
    ini.WriteInteger(section(slot_), "Farbe", colour_);
    ini.WriteBool(section(slot_), "Status", status_ >= 1);
}

// Averaging needs kSlotLoaded, which takeCurve gives only to a curve at the current rate; showing
// and options need just a status above 0. A disabled button is also released, because Merge looks
// at averageDown and not at averageEnabled.
void Ttrace::enableButtons() {
    Buttons.showEnabled = status_ > 0;
    Buttons.optionsEnabled = status_ > 0;
    Buttons.averageEnabled = status_ == kSlotLoaded;
    if (!Buttons.showEnabled) Buttons.showDown = false;
    if (!Buttons.averageEnabled) Buttons.averageDown = false;
}

bool Ttrace::Load(const std::string& fileName) {
    platform::CriticalSectionGuard guard(lock_);
    // A file the slot cannot take is refused: the slot keeps the curve it held.
    ClearLoadRefusal();
    // The refusal reason outlives a single load, so it is cleared before reading. If it is still
    // empty after a failure, no reader gave a reason and one is noted here.
    SlotCurve curve;
    if (!readCurve(fileName, curve)) {
        // A file no reader took up is of a kind slots do not hold, or no measurement file.
        if (LastLoadRefusal().empty())
            NoteLoadRefusal(FindModeEX(fileName) == kFileUnknown ? "damaged"
                                                                 : "data type not loadable");
        // In the user's language; before one is loaded, the program's own word. The file and
        // why it was refused are in the text, where the window manager cuts nothing.
        ShowTraceMessage(LanguageTextOr(4210, "Ladefehler:") + " " + fileName + "\r" +
                             LanguageText(LoadRefusalTextId(LastLoadRefusal())),
                         "Info", MessageIcon::Warning);
        return false;
    }
    // Nothing is refused from here on. enableButtons has to follow takeCurve, because it derives
    // the buttons from the new status_.
    takeCurve(std::move(curve), fileName);
    enableButtons();
    info_.Shown = 0;
    LabelHint = fileName;
    return true;
}

// A file that reads well is still refused when its header is not of type kDataSmoothed; `why` can
// then be empty and the log says "not a grid curve".
bool Ttrace::readGridCurve(const std::string& path, SlotCurve& curve) const {
    TMessInfo header;
    std::vector<TTracePoint> points;
    std::string why;
    if (!ReadSmoothedCurve(path, header, points, why) || header.DataType != kDataSmoothed) {
        ReportError("Trace " + std::to_string(slot_) + " load: " + path + ", " +
                    (why.empty() ? "not a grid curve" : why));
        return false;
    }
    return gridCurve(header, points, curve);
}

bool Ttrace::readSpectrum(const std::string& path, SlotCurve& curve) const {
    // A linear spectrum, as the transfer-function window saves it, is compared on the grid.
    TMemTrace spectrum(slot_);
    if (spectrum.LoadFromFile(path) != 0 || spectrum.GetInfo().DataType != kDataSpectrum) {
        ReportError("Trace " + std::to_string(slot_) + " load: " + path + ", not a spectrum");
        return false;
    }
    GridCurve grid{};
    FoldSpectrumToGrid(spectrum.GetBins(), spectrum.GetInfo().SampleRate, grid);
    // The copied header still describes the spectrum's bins. Type and count are rewritten to match
    // the folded grid, since Merge later chooses its path by DataType.
    TMessInfo header = spectrum.GetInfo();
    header.DataType = kDataSmoothed;
    header.Count = static_cast<std::int32_t>(grid.size());
    return gridCurve(header, std::vector<TTracePoint>(grid.begin(), grid.end()), curve);
}

// Brings a curve into the slot's fixed grid, averages its linear magnitudes and fills in missing
// header values. False means that no point counted towards the average; `curve` is partly filled
// by then, so the caller must discard it.
bool Ttrace::gridCurve(const TMessInfo& header, const std::vector<TTracePoint>& points,
                       SlotCurve& curve) {
    curve.info = header;
    curve.grid.fill({});
    // The grid holds 310 points: 309 below fs/2 and the closing one. A file with more points
    // below fs/2 keeps its first 309 and its closing point.
    const double fs = header.SampleRate;
    // Of 400 points the first 310 are copied and the last grid entry is then overwritten with
    // point 400. Of 100 points all are copied and the remaining entries stay empty.
    const std::size_t n = std::min(points.size(), kTraceGridPoints);
    std::copy_n(points.begin(), n, curve.grid.begin());
    if (points.size() > kTraceGridPoints) curve.grid.back() = points.back();
    // Summed in extended precision, so that the sum's rounding does not show in the average.
    long double longSum = 0.0L;
    int count = 0;
    for (const TTracePoint& p : curve.grid) {
        // Written as a negated comparison so that a frequency that is not a number ends the loop
        // too.
        if (!(p.freq < fs / 2)) break;
        if (p.freq > header.LowerFrequencyLimit && p.mag > 0) {
            longSum += p.mag;
            ++count;
        }
    }
    if (count == 0) return false;
    TMessInfo& info = curve.info;
    // The mean is taken over linear magnitudes, not over dB: 1 and 3 give 2. The count is known to
    // be above 0 here.
    curve.averageLevel = static_cast<double>(longSum) / count;
    // Only values left at 0 are filled in, and the order matters: an uncalibrated curve takes
    // ZeroRef from RefLevel. With an average of 0.5 and both at 0, both become 0.5; a calibrated
    // curve gets a ZeroRef of 1.0 instead.
    if (info.RefLevel == 0.0) info.RefLevel = curve.averageLevel;
    if (info.ZeroRef == 0.0) info.ZeroRef = info.Calibrated != 0 ? 1.0 : info.RefLevel;
    if (HeaderGewicht(info) == 0) HeaderSetGewicht(info, 3);
    return true;
}

bool Ttrace::readBandList(const std::string& path, SlotCurve& curve) const {
    std::vector<TTransferPoint> list(kTraceGridPoints);
    std::string why;
    if (!ReadBandListFile(path, curve.info, list, static_cast<int>(kTraceGridPoints) - 1, why)) {
        ReportError("Trace " + std::to_string(slot_) + " load: " + path + ", " + why);
        return false;
    }
    curve.bands = std::move(list);
    // No average is computed for a band list. The value 1.0 stands for 0 dB, so CenterOffset gives
    // 0 for a calibrated list.
    curve.averageLevel = 1.0;
    if (HeaderGewicht(curve.info) == 0) HeaderSetGewicht(curve.info, 3);
    return true;
}

// The kind found by FindModeEX selects the reader. Other kinds return false without a log entry,
// and an exception from a reader is logged and also becomes false, so Load and ReadFile have a
// single failure case to handle.
bool Ttrace::readCurve(const std::string& path, SlotCurve& curve) const {
    try {
        switch (FindModeEX(path)) {
        case kFileSmoothed:
        case kFileOldSmoothed:
        case kFileOldHeaderSmoothed:
            return readGridCurve(path, curve);
        case kFileBandList:
            return readBandList(path, curve);
        case kFileSpectrum:
            return readSpectrum(path, curve);
        default:
            return false;
        }
    } catch (...) {
        ReportError("Trace " + std::to_string(slot_) + " load: " + path);
        return false;
    }
}

// Replaces the slot's curve with one that readCurve completed; both callers hold lock_. The path
// is set after info_ is assigned, because the assignment overwrites it, and DisplayName needs
// both.
void Ttrace::takeCurve(SlotCurve curve, const std::string& path) {
    info_ = curve.info;
    info_.FilePath.Set(path);
    grid_ = curve.grid;
    bands_ = std::move(curve.bands);
    averageLevel_ = curve.averageLevel;
    // A curve at another rate is kept, but enableButtons does not offer it for averaging.
    status_ = info_.SampleRate == currentRate_ ? kSlotLoaded : kSlotOtherRate;
    LabelCaption = DisplayName();
    // Analyser results belong to the curve they were measured on, so they go back to -1 and "---"
    // with each new curve.
    analyserLow_ = analyserHigh_ = analyserPeak_ = -1.0;
    analyserText_ = "---";
}

// Reads the file named in the header. Unlike Load, a failure empties the slot instead of keeping
// the old curve. The buttons are not updated here; the constructor calls enableButtons afterwards.
void Ttrace::ReadFile() {
    platform::CriticalSectionGuard guard(lock_);
    const std::string path = info_.FilePath.Get();
    SlotCurve curve;
    if (readCurve(path, curve)) {
        takeCurve(std::move(curve), path);
        return;
    }
    status_ = kSlotEmpty;
    info_.DataType = kDataEmpty;
    info_.Shown = 0;
    LabelCaption = LanguageText(kTextEmptySlot);
    analyserLow_ = analyserHigh_ = analyserPeak_ = -1.0;
    analyserText_ = "---";
}

void Ttrace::RefreshEmptyCaption() {
    platform::CriticalSectionGuard guard(lock_);
    if (status_ == kSlotEmpty) LabelCaption = LanguageText(kTextEmptySlot);
}

// Marks the slot empty by type and status without releasing grid_ or bands_. Merge passes over it
// because averageDown is reset with the buttons.
void Ttrace::Clear() {
    platform::CriticalSectionGuard guard(lock_);
    info_.DataType = kDataEmpty;
    LabelCaption = LanguageText(kTextEmptySlot);
    LabelHint.clear();
    status_ = kSlotEmpty;
    Buttons = SlotButtons{};
}

bool Ttrace::IsShown() const {
    return Buttons.showDown && Buttons.showEnabled;
}

// Returns a copy made under the lock, so the caller can read it while another thread loads a new
// curve.
TMessInfo Ttrace::GetInfo() const {
    platform::CriticalSectionGuard guard(lock_);
    return info_;
}

void Ttrace::SetWeight(int weight) {
    platform::CriticalSectionGuard guard(lock_);
    HeaderSetGewicht(info_, clampWeight(weight));
}

int Ttrace::GetWeight() const {
    return HeaderGewicht(info_);
}

void Ttrace::SetColor(std::int32_t colour) {
    colour_ = colour;
}

// While optionsOpen_ holds values, this getter and the next two return them instead of the stored
// ones, so Merge already works with settings not yet accepted.
double Ttrace::GetOffset() const {
    return optionsOpen_ ? optionsOpen_->offset : info_.LevelOffset;
}

int Ttrace::GetSmoothing() const {
    return optionsOpen_ ? optionsOpen_->smoothing : info_.Smoothing;
}

bool Ttrace::GetShowCoh() const {
    return optionsOpen_ ? optionsOpen_->showCoherence : showCoherence_;
}

// Merge takes only slots with averageDown set, so there it receives ZeroRef and replaces one that
// is not above 0 with 1.0.
double Ttrace::GetMainValue() const {
    return Buttons.averageDown ? info_.ZeroRef : 0.0;
}

// Falls back from the stored name to the file name in front of ".QLD" in any letter case:
// "left.qld" gives "left". The position found in the upper-case copy is applied to the original
// text, so both must have the same length.
std::string Ttrace::DisplayName() const {
    const std::string name = info_.Name.Get();
    if (!name.empty()) return name;
    const std::string file = platform::ExtractFileName(info_.FilePath.Get());
    const auto at = platform::ToUpperAscii(file).find(".QLD");
    if (at == std::string::npos) return LanguageText(kTextNoName);
    return file.substr(0, at);
}

SlotOptions Ttrace::OptionValues() const {
    SlotOptions o;
    // The options start from a whole number of dB: a stored offset of 2.6 appears as 3.
    o.offset = static_cast<double>(platform::Round(info_.LevelOffset));
    o.smoothing = info_.Smoothing;
    o.colour = colour_;
    o.showCoherence = showCoherence_;
    return o;
}

// The offset in dB that moves the average level onto the reference, limited to -40..40. A
// reference of 1.0 and an average of 0.1 give 20; an average of 0.001 would give 60 and is cut to
// 40. Levels not above 0 have no logarithm and give kNoCenterOffset.
int Ttrace::CenterOffset() const {
    if (!(averageLevel_ > 0)) return kNoCenterOffset;
    const double ref = info_.Calibrated != 0 ? 1.0 : info_.RefLevel;
    if (!(ref > 0)) return kNoCenterOffset;
    return static_cast<int>(
        std::clamp<std::int64_t>(platform::Round(20.0 * std::log10(ref / averageLevel_)), -40, 40));
}

// Dropping the open values first makes the getters return the stored ones again. Cancelling needs
// no further step, because the header was not changed while the options were open.
void Ttrace::EndOptions(const std::optional<SlotOptions>& accepted) {
    optionsOpen_.reset();
    if (!accepted) return;
    platform::CriticalSectionGuard guard(lock_);
    info_.LevelOffset = accepted->offset;
    info_.Smoothing = accepted->smoothing;
    colour_ = accepted->colour;
    showCoherence_ = accepted->showCoherence;
}

void Ttrace::SetAnalyzer(double lower, double upper) {
    analysisLower_ = lower;
    analysisUpper_ = upper;
    analyserArmed_ = true;
}

// The peak comes between low and high in the argument list. All three are doubles, so a swapped
// call would still compile.
void Ttrace::TakeAnalyzerResult(const std::string& text, double low, double peak, double high) {
    analyserText_ = text;
    analyserLow_ = low;
    analyserPeak_ = peak;
    analyserHigh_ = high;
}

// ---- TMAINTRACE -----------------------------------------------------------------------------

TMAINTRACE::TMAINTRACE(std::int32_t colour, std::string settingsFile)
    : Ttrace(colour, std::move(settingsFile)) {
    platform::CriticalSectionGuard guard(lock_);
    if (!settingsFile_.empty()) {
        // The default -1 marks a missing entry; with it, or with a negative stored value, the
        // constructor's colour stays.
        const int stored = platform::IniFile(settingsFile_).ReadInteger("TM-Main", "Farbe", -1);
        if (stored >= 0) colour_ = stored;
    }
    // The main trace keeps its result header in merged_ and its points in the inherited grid_;
    // info_ stays marked empty.
    merged_.DataType = kDataEmpty;
    info_.DataType = kDataEmpty;
    HeaderSetGewicht(info_, 2);
    Buttons = SlotButtons{};
}

TMAINTRACE::~TMAINTRACE() {
    if (settingsFile_.empty()) return;
    platform::CriticalSectionGuard guard(lock_);
    platform::IniFile(settingsFile_).WriteInteger("TM-Main", "Farbe", colour_);
}

// Only the type is reset. The old points stay in grid_, but UpdateButtons, SaveToFile and
// ExportText turn the curve down until Merge has succeeded again.
void TMAINTRACE::Invalidate() {
    platform::CriticalSectionGuard guard(lock_);
    merged_.DataType = kDataEmpty;
}

// Neither Merge nor Invalidate touches the buttons, so this has to be called after them for the
// buttons to match the curve.
bool TMAINTRACE::UpdateButtons() {
    const bool ok = (merged_.DataType == kDataSmoothed || merged_.DataType == kDataBandList) &&
                    merged_.SampleRate > 0;
    Buttons.showEnabled = ok;
    if (!ok) Buttons.showDown = false;
    return ok;
}

// Forms the weighted geometric mean of the slots switched to averaging. Each grid point collects
// the product of value^e and the sum of the exponents, then takes that root. Values 2 with
// exponent 1 and 4 with exponent 2 give 2·16 = 32 and a sum of 3, so the result is about 3.17.
// Returns the number of slots merged; at 0 the result is marked empty.
int TMAINTRACE::Merge(std::span<Ttrace* const> slots, const CoherenceThresholds& thresholds,
                      const TraceWeights& weights, bool shown) {
    platform::CriticalSectionGuard guard(lock_);
    int mergedCount = 0;
    try {
        merged_.DataType = kDataEmpty;
        merged_.SampleRate = 0;
        std::array<int, kTraceGridPoints> weightSum{};
        std::array<long double, kTraceGridPoints> product{};
        grid_.fill({});
        for (Ttrace* slot : slots) {
            if (!slot) continue;
            // The main trace's lock is held first and one slot's lock at a time inside it. Code
            // that needs both must keep this order, or two threads could block each other.
            platform::CriticalSectionGuard slotGuard(slot->Lock());
            const TMessInfo& info = slot->info_;
            if (!slot->Buttons.averageDown || slot->status_ < 1) continue;
            // A merged rate of 0 means that no slot has set one yet. After that, slots at a
            // different rate are skipped, because their grid points lie at other frequencies.
            if (merged_.SampleRate != 0 && info.SampleRate != merged_.SampleRate) continue;
            // The first slot's header is the base of the result. Later slots can only raise the
            // lower limit, so the merged curve claims no range that one of them excludes.
            if (mergedCount == 0)
                merged_ = info;
            else
                merged_.LowerFrequencyLimit =
                    std::max(merged_.LowerFrequencyLimit, info.LowerFrequencyLimit);
            const double fs = merged_.SampleRate;
            const int e =
                weights.exponent[static_cast<std::size_t>(clampWeight(slot->GetWeight()))];
            // Levels are aligned to the first slot's correction: 5 dB against its 2 dB adds 3 dB.
            // For the first slot itself the difference is 0.
            const double dl = info.LevelCorrection - merged_.LevelCorrection;
            // A reference that is no level would divide the curve away: it counts as 0 dB.
            const double mainValue = slot->GetMainValue();
            const double reference = mainValue > 0 ? mainValue : 1.0;
            // Offset, correction difference and reference become one linear factor: 6 dB and a
            // reference of 0.5 give about 1.995 / 0.5 = 3.99.
            const double scale = std::pow(10.0, (slot->GetOffset() + dl) / 20.0) / reference;
            // Adds one slot's point to the running product. While weightSum is 0 the entry holds
            // at most a placeholder, so the first value that counts replaces it instead of being
            // multiplied with it. A point that does not count sets only the frequency and the
            // placeholder, and leaves an entry that already has a value alone.
            const auto visit = [&](std::size_t j, double freq, bool counts, double value) {
                if (weightSum[j] == 0) {
                    grid_[j].freq = freq;
                    if (counts) {
                        product[j] = std::pow(static_cast<long double>(value), e);
                        weightSum[j] += e;
                    } else {
                        product[j] = kNoLevel;
                    }
                } else if (counts) {
                    product[j] *= std::pow(static_cast<long double>(value), e);
                    weightSum[j] += e;
                }
            };
            // The loops test the previous frequency, not the current one, so the first point at or
            // above fs/2 is still visited and closes the curve. On the standard grid at 48000 Hz
            // that is the point after 23625 Hz. The start value 1.0 lets the first point in, and a
            // frequency of 0 ends the loop.
            double prev = 1.0;
            if (info.DataType == kDataSmoothed) {
                GridCurve smoothed{};
                SmoothGridCurve(slot->grid_, smoothed, fs, slot->GetSmoothing(),
                                info.LowerFrequencyLimit, HeaderBandTop(info));
                for (std::size_t j = 0; j < kTraceGridPoints && fs / 2 > prev && prev > 0; ++j) {
                    const TTracePoint& p = smoothed[j];
                    visit(j, p.freq, p.mag > 0, p.mag * scale);
                    prev = p.freq;
                }
            } else if (info.DataType == kDataBandList) {
                std::vector<TTransferPoint> smoothed(slot->bands_.size());
                int peakIndex = -1;
                double peakValue = 0.0;
                double average = 0.0;
                SmoothTransfer(peakIndex, peakValue, average, thresholds, info.LowerFrequencyLimit,
                               SmoothingIdToFraction(slot->GetSmoothing()), fs, smoothed,
                               slot->bands_);
                const std::size_t n = std::min(smoothed.size(), kTraceGridPoints);
                for (std::size_t j = 0; j < n && fs / 2 > prev && prev > 0; ++j) {
                    const TTransferPoint& r = smoothed[j];
                    // A record without a level (-200) never enters the product.
                    const bool counts = BandPointValid(r, thresholds, true) && r.magDb > 0;
                    // magDb is used as a linear magnitude here. An inverted list contributes its
                    // reciprocal, while the scale still multiplies: 0.5 becomes 2 times scale.
                    // This is why values not above 0 are sorted out first.
                    const double value =
                        counts ? (info.Inverted != 0 ? scale / r.magDb : r.magDb * scale) : 0.0;
                    visit(j, r.freq, counts, value);
                    prev = r.freq;
                }
            } else {
                continue;
            }
            ++mergedCount;
        }
        if (mergedCount >= 1) {
            const double fs = merged_.SampleRate;
            // Ends before the closing point, which keeps the zero magnitude and phase from the
            // fill above.
            for (std::size_t j = 0; j < kTraceGridPoints && grid_[j].freq < fs / 2; ++j) {
                TTracePoint& p = grid_[j];
                // Testing weightSum first avoids a root of 1/0 where no slot had a value; such
                // points get kNoLevel.
                p.mag = weightSum[j] >= 1 && product[j] > 0
                            ? static_cast<double>(std::pow(product[j], 1.0L / weightSum[j]))
                            : kNoLevel;
                // Phases are not merged. ExportText recognises this value and leaves the phase
                // column out.
                p.phase = kNoPhaseValue;
            }
            merged_.Name.Set(LanguageText(kTextMergedName));
            // Inversion, offset and reference are already part of the magnitudes, so the header
            // copied from the first slot is set to neutral values to keep them from being applied
            // twice.
            merged_.Inverted = 0;
            HeaderSetGewicht(merged_, 1);
            merged_.LevelOffset = 0.0;
            merged_.Shown = shown ? 1 : 0;
            merged_.ZeroRef = 1.0;
            merged_.LevelCorrection = 0.0;
            merged_.RefLevel = 0.0;
            merged_.DateTime = platform::Now();
            merged_.CalFile.Clear();
            merged_.MicFile.Clear();
            merged_.Mode = kModeMerged;
            // The result is a grid curve even when the slots were band lists, so the type copied
            // from the first slot is replaced.
            merged_.DataType = kDataSmoothed;
            merged_.Count = 0;
        } else {
            merged_.DataType = kDataEmpty;
        }
    } catch (...) {
        ReportError("Merge and Paint Trace");
        // A merge that broke off leaves grid_ half done; the empty type and a count of 0 keep it
        // from being used.
        merged_.DataType = kDataEmpty;
        mergedCount = 0;
    }
    return mergedCount;
}

bool TMAINTRACE::SaveToFile(const std::string& fileName) {
    platform::CriticalSectionGuard guard(lock_);
    if (merged_.DataType != kDataSmoothed) return false;
    TMessInfo header = merged_;
    // The file keeps the points up to the first at or above fs/2.
    std::vector<TTracePoint> points(grid_.begin(), grid_.end());
    bool closed = false;
    for (TTracePoint& p : points)
        if (!(p.freq < header.SampleRate / 2.0)) {
            closed = true;
            break;
        }
    // When all points lie below fs/2, the last one gives way to a closing point at the sample
    // rate, in the copy only.
    if (!closed) points.back() = {static_cast<double>(header.SampleRate), 0.0, 0.0};
    return SaveTraceFile(fileName, header, points);
}

bool TMAINTRACE::ExportText(const std::string& fileName) {
    platform::CriticalSectionGuard guard(lock_);
    if (merged_.DataType != kDataSmoothed) return false;
    const TraceSettings& settings = GetTraceSettings();
    const double zero = merged_.ZeroRef > 0 ? merged_.ZeroRef : 1.0;
    const double half = static_cast<double>(merged_.SampleRate / 2);
    std::size_t j = 0;
    // Points below the merged lower limit are skipped; one exactly at the limit is exported.
    while (j < kTraceGridPoints && grid_[j].freq < merged_.LowerFrequencyLimit)
        ++j;
    std::string text;
    for (; j < kTraceGridPoints; ++j) {
        const TTracePoint& p = grid_[j];
        // Ends at the closing point, which lies above half the rate, and at unfilled entries,
        // whose frequency is 0.
        if (p.freq > half || p.freq < 1.0) break;
        // Points without a level are left out; a curve without phase writes none.
        if (!(p.mag > 0)) continue;
        // A magnitude of 0.1 against a reference of 1.0 gives -20 dB; with a fixed level of 80
        // switched on, 60 is written.
        double level = 20.0 * std::log10(p.mag / zero);
        if (settings.AsciiFixedLevelOn) level += settings.AsciiFixedLevel;
        if (p.phase == kNoPhaseValue) {
            // The line without its phase column.
            std::string line = FormatFreqMagPhaseLine(0.0, level, p.freq);
            // The inner search finds the space before the last column, the outer one the last
            // character of the column before it. Everything after that character goes, so the
            // phase disappears together with its padding.
            line.erase(line.find_last_not_of(' ', line.find_last_of(' ')) + 1);
            text += line + "\r\n";
        } else {
            text += FormatFreqMagPhaseLine(p.phase, level, p.freq) + "\r\n";
        }
    }
    std::error_code error;
    if (!platform::WriteFileAtomic(fileName, text, error)) {
        ReportError("Export main trace: " + fileName + ", " + error.message());
        return false;
    }
    return true;
}

TraceWeights CurrentTraceWeights() {
    TraceWeights w;
    const TGlobalSettings& s = GlobalSettings();
    // Settings entries 0..2 belong to weights 1..3, hence i + 1. Values not above 0 are ignored
    // and the defaults of TraceWeights stay.
    for (std::size_t i = 0; i < 3; ++i) {
        if (s.Bewertung[i].Gewicht > 0) w.exponent[i + 1] = s.Bewertung[i].Gewicht;
        if (s.Bewertung[i].Dicke > 0) w.lineWidth[i + 1] = s.Bewertung[i].Dicke;
    }
    return w;
}

} // namespace quorvel
