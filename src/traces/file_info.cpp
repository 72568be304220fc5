/*
 * Builds the display lines of a measurement header, with the wording fetched by number from the
 * language table. Each line has its own small function, and DescribeMeasurementFile picks and
 * orders them by data type. StateInfoEditor runs this on a private copy of a header, so a new
 * weight shows in the lines while the caller's header is still untouched. ShowFileInfo has to come
 * first: it sets the target pointer and the weight state that SetWeightState and Accept test
 * before doing anything. Accept then writes through that pointer.
 */
#include "traces/file_info.h"

#include "core/header_flags.h"
#include "core/language_texts.h"
#include "platform/date_time.h"
#include "platform/number_format.h"
#include "platform/text.h"
#include "traces/trace_environment.h"

#include <array>
#include <optional>

namespace quorvel {

namespace {

struct TypeText {
    std::int32_t type;
    int text;
};
// One mapping of data types to their names, used by every line.
constexpr std::array<TypeText, 9> kTypeNames{{{kDataTimeSignal, 526},
                                              {kDataSpectrum, 527},
                                              {kDataSmoothed, 528},
                                              {kDataCalibration, 529},
                                              {kDataComplexCorrection, 734},
                                              {kDataImpedance, 925},
                                              {kDataBandList, 340},
                                              {kDataLiveImpulse, 992},
                                              {kDataRoomValues, 1345}}};

// The mode line: text, optional second text, and what separates them from the date.
struct ModeText {
    std::int32_t mode;
    int text;
    int second; // 0: none
    const char* beforeDate;
};
// Modes without a row, 3 and 8 among them, get kTextUnknown in InfoDateModeLine. The separators of
// some rows end without a blank because the date brings its own.
constexpr std::array<ModeText, 12> kModeTexts{{{0, 522, 0, ","},
                                               {1, 523, 0, ","},
                                               {2, 524, 0, ","},
                                               {4, 665, 0, ","},
                                               {5, 307, 0, " "},
                                               {6, 777, 0, ", "},
                                               {7, 153, 0, ", "},
                                               {9, 992, 0, ", "},
                                               {10, 523, 654, ","},
                                               {11, 523, 655, ","},
                                               {12, 1061, 0, ", "},
                                               {13, 1060, 0, ", "}}};
constexpr int kTextUnknown = 541;

// No match is nullopt rather than a text number, so InfoTypeName can answer with an empty string
// without asking the language table.
std::optional<int> typeText(std::int32_t type) {
    for (const TypeText& t : kTypeNames)
        if (t.type == type) return t.text;
    return std::nullopt;
}

// Has to hold before delayMs is called, which divides by SampleRate.
bool hasDelay(const TMessInfo& h) {
    return h.SampleRate > 0 && h.Delay != kNoDelay;
}

// Delay counts samples: 480 samples at a rate of 48000 give 480 / 48000 * 1000 = 10 ms. The cast
// keeps the division in floating point.
double delayMs(const TMessInfo& h) {
    return static_cast<double>(h.Delay) / h.SampleRate * 1000.0;
}

std::string delayText(const TMessInfo& h) {
    return platform::FloatToStrF(delayMs(h), platform::FloatFormat::Fixed, 5, 2);
}

bool isOneOf(std::int32_t type, std::initializer_list<std::int32_t> types) {
    for (std::int32_t t : types)
        if (t == type) return true;
    return false;
}

} // namespace

std::string InfoNameText(const std::string& text) {
    return text.empty() ? LanguageText(540) : text;
}

std::string InfoTypeName(const TMessInfo& header) {
    const auto text = typeText(header.DataType);
    return text ? LanguageText(*text) : std::string();
}

std::string InfoTitleLine(const TMessInfo& header) {
    return header.Name.Empty() ? LanguageText(546) : header.Name.Get();
}

// For a dated curve of mode 10 the pieces are text 523, ", ", text 654, ",", then a blank and the
// date.
std::string InfoDateModeLine(const TMessInfo& header) {
    // A curve that was never measured (the EQ curve, a target) has no date: 0 is no day.
    const std::string date = header.DateTime > 0.0
                                 ? platform::Concat(" ", platform::DateTimeToStr(header.DateTime))
                                 : std::string();
    for (const ModeText& m : kModeTexts)
        if (m.mode == header.Mode) {
            std::string line = LanguageText(m.text);
            if (m.second != 0) line += ", " + LanguageText(m.second);
            return line + m.beforeDate + date;
        }
    // No separator is added here; the blank at the front of the date keeps the two apart.
    return LanguageText(kTextUnknown) + date;
}

std::string InfoTypeLine(const TMessInfo& header) {
    std::string line;
    if (isOneOf(header.DataType, {kDataTimeSignal, kDataSpectrum, kDataSmoothed})) {
        line = InfoTypeName(header);
    } else if (header.DataType == kDataRoomValues) {
        line = LanguageText(kTextUnknown);
    }
    // For a spectrum, Count / 512 is twice Count in units of 1024, the doubled Count that
    // HeaderFitsKind compares with the wanted size. A spectrum with Count 4096 shows 8kB, a time
    // signal with the same Count 4kB.
    if (isOneOf(header.DataType, {kDataSpectrum, kDataSmoothed, kDataRoomValues}))
        line += " " + std::to_string(platform::Round(header.Count / 512.0)) + "kB";
    else if (header.DataType == kDataTimeSignal)
        line += " " + std::to_string(platform::Round(header.Count / 1024.0)) + "kB";
    if (header.EdgeWindowApplied != 0) line += "  " + LanguageText(542);
    return line;
}

std::string InfoSmoothingLine(const TMessInfo& header) {
    if (header.Smoothing != 0) return LanguageText(160) + " " + SmoothingName(header.Smoothing);
    return LanguageText(420);
}

std::string InfoSampleRateLine(const TMessInfo& header) {
    std::string line =
        LanguageText(746) + " :" +
        platform::FloatToStrF(header.SampleRate / 1000.0, platform::FloatFormat::Number, 3, 1) +
        LanguageText(757);
    // A calculated curve has no converter behind it: no resolution rather than 0 bits.
    if (header.Resolution > 0)
        line +=
            "  " + LanguageText(246) + ": " + std::to_string(header.Resolution) + LanguageText(778);
    return line;
}

// Goes by the Calibrated flag, not by the file name. DescribeMeasurementFile asks for this line
// only when CalFile is filled, so text 547 there means a named file with the flag off.
std::string InfoCalLine(const TMessInfo& header) {
    if (header.Calibrated != 0) return LanguageText(529) + ": " + header.CalFile.Get();
    return LanguageText(547);
}

// The microphone file is named only for smoothed curves; a spectrum gets text 548 even with
// MicCorrected set.
std::string InfoMicLine(const TMessInfo& header) {
    if (header.MicCorrected != 0 && header.DataType == kDataSmoothed)
        return LanguageText(286) + ": " + header.MicFile.Get();
    return LanguageText(548);
}

std::string InfoDelayLine(const TMessInfo& header) {
    std::string line = LanguageText(814) + ": ";
    if (hasDelay(header)) {
        // The callback may be unset. Testing it first avoids calling an empty one, and the
        // parentheses then stay empty.
        const auto& distance = GetTraceServices().FormatDelayAsDistance;
        line += delayText(header) + "ms, (" + (distance ? distance(delayMs(header)) : "") + ")";
    } else {
        line += "---";
    }
    // The polarity is added whether or not there is a delay.
    return line + "  " + LanguageText(header.Inverted != 0 ? 816 : 815);
}

std::string InfoEdgeLine(const TMessInfo& header) {
    if (header.EdgeWindowApplied == 0) return {};
    return "RoundEdge: " + WindowShapeName(WindowCodeOfByte(header.WindowShape));
}

void DescribeMeasurementFile(std::vector<std::string>& lines, const TMessInfo& header) {
    // Clearing comes before the type test, so an empty curve doesn't keep the lines of the header
    // described before it.
    lines.clear();
    if (header.DataType < 0) return;
    lines.push_back(InfoTypeName(header) + ": " + InfoNameText(header.FilePath.Get()));
    lines.push_back(InfoTitleLine(header));
    lines.push_back(InfoDateModeLine(header));
    const std::int32_t type = header.DataType;
    // A curve without a sample rate gets no line here, while one marked kNoDelay gets "---". The
    // rate test also protects the division in delayMs.
    if (isOneOf(type, {kDataTimeSignal, kDataSmoothed, kDataComplexCorrection, kDataRoomValues}) &&
        header.SampleRate > 0)
        lines.push_back(LanguageText(806) + ": " +
                        (header.Delay != kNoDelay ? delayText(header) + "ms" : "---"));
    const bool signal =
        isOneOf(type, {kDataTimeSignal, kDataComplexCorrection, kDataLiveImpulse, kDataRoomValues});
    if (!signal) {
        lines.push_back(InfoTypeLine(header) + "  " + InfoSmoothingLine(header));
        if (header.EdgeWindowApplied != 0) lines.push_back(InfoEdgeLine(header));
    }
    lines.push_back(InfoSampleRateLine(header));
    if (!signal) {
        if (!header.CalFile.Empty()) lines.push_back(InfoCalLine(header));
        if (!header.MicFile.Empty()) lines.push_back(InfoMicLine(header));
    }
    lines.push_back(InfoDelayLine(header));
    const int weight = HeaderGewicht(header);
    // Room values count as a signal above, yet they are not excluded here and can show a weight.
    // Weights 1 to 3 select texts 589 to 591.
    if (!isOneOf(type, {kDataTimeSignal, kDataComplexCorrection, kDataLiveImpulse}) &&
        header.Mode != kModeMerged && weight > 0)
        lines.push_back(LanguageText(588 + weight));
}

// Overwrites every field of the editor, so one editor can be used for one header after another.
void StateInfoEditor::ShowFileInfo(TMessInfo& header, const std::string& caption) {
    const int weight = HeaderGewicht(header);
    weightVisible_ = weight > 0 && header.Mode != kModeMerged;
    weightState_ = weightVisible_ ? weight : 0;
    caption_ = caption;
    copy_ = header;
    DescribeMeasurementFile(lines_, copy_);
    target_ = &header;
}

void StateInfoEditor::SetWeightState(int state) {
    // Before ShowFileInfo the weight is hidden, so this test also keeps an unfilled copy_ from
    // being described.
    if (!weightVisible_ || state < 1 || state > 3) return;
    weightState_ = state;
    // The copy must change first, because DescribeMeasurementFile reads the weight back out of it.
    HeaderSetGewicht(copy_, state);
    DescribeMeasurementFile(lines_, copy_);
}

// The name goes to the target alone; copy_ and lines_ keep the old one until the next
// ShowFileInfo.
void StateInfoEditor::Accept(const std::string& name) {
    if (!target_) return;
    target_->Name.Set(name);
    if (weightVisible_) HeaderSetGewicht(*target_, weightState_);
}

} // namespace quorvel
