/*
 * Turns room-acoustic values into the texts, positions and lines that a table, a decay graph and a
 * printout show, and loads and saves the display settings. Table rows 0..7 run from EDT to Ts, and
 * the row labels, RoomTableText and RoomTableValueIndex must all keep that order. Column 0 holds
 * the row labels, column 1 the broadband values and columns 2..9 the bands. Graph grid and curve
 * points use the same scale of height over range, so they line up only when both get the same
 * range and height; AutoRangeValue supplies a range that fits the data. Nothing is drawn here and
 * no state is kept between calls.
 */
#include "room/room_display.h"

#include "core/language_texts.h"
#include "core/program_constants.h"
#include "platform/ini.h"
#include "platform/number_format.h"
#include "platform/paths.h"
#include "room/room_evaluation.h"

#include <algorithm>
#include <cmath>

namespace quorvel {

namespace {

constexpr const char* kSection = "Akustik";

int roundInt(double v) {
    return static_cast<int>(platform::Round(v));
}

std::string fixed(double v, int p, int d) {
    return platform::FormatFixed(v, p, d);
}

} // namespace

const std::array<const char*, kRoomTableRows> kRoomTableRowLabels = {
    "EDT ", "RT60(20) ", "RT60(30) ", "C50 ", "D50 ", "C80 ", "D80 ", "Ts "};
const std::array<const char*, kRoomTableColumns> kRoomTableHeaders = {
    "", "Full", "63 Hz", "125 Hz", "250 Hz", "500 Hz", "1 kHz", "2 kHz", "4 kHz", "8 kHz"};

bool RoomCurveSwitches::On(RoomCurve c) const {
    switch (c) {
    case RoomCurve::T30:
        return T30;
    case RoomCurve::T20:
        return T20;
    case RoomCurve::EDT:
        return EDT;
    }
    // Reached only by a number cast to RoomCurve that is none of its values.
    return false;
}

double RoomCurveValue(const TRoomBandValues& v, RoomCurve c) {
    switch (c) {
    case RoomCurve::T30:
        return v.T30;
    case RoomCurve::T20:
        return v.T20;
    case RoomCurve::EDT:
        return v.EDT;
    }
    return 0.0;
}

// Gives the smallest whole number of seconds above the largest visible band value: 1.4 gives 2 and
// 2.0 gives 3, so a curve does not touch the top. The broadband record is not scanned. Starting
// from 0 keeps the negative marker out and makes 1 the smallest result, also when no curve is
// switched on.
int AutoRangeValue(const TAkustikWerte& current, const TAkustikWerte* copy,
                   RoomCurveSwitches curves) {
    double largest = 0.0;
    const auto scan = [&](const TAkustikWerte& values) {
        for (int k = 0; k < TAkustikWerte::BandCount(); ++k)
            for (int c = 0; c < kRoomCurveCount; ++c)
                if (curves.On(RoomCurve(c)))
                    largest = std::max(largest, RoomCurveValue(values.GetBand(k), RoomCurve(c)));
    };
    scan(current);
    if (copy) scan(*copy);
    // Values far beyond any room are clamped so that the cast stays defined.
    return static_cast<int>(std::trunc(std::min(largest, 1e6))) + 1;
}

// Rows 0..2 are times, 3 and 5 clarity in dB, 4 and 6 definition in percent and 7 the centre time.
// An unknown row gives an empty text, which differs from the "---" of a missing value.
std::string RoomTableText(const TRoomBandValues& v, int row, bool broadband, int decimals,
                          bool copy) {
    const int d = decimals;
    switch (row) {
    case 0:
        return FormatDecayTime(d, v.EDT);
    case 1:
        return FormatDecayTime(d, v.T20);
    case 2:
        return FormatDecayTime(d, v.T30);
    case 3:
    case 5: {
        const double c = row == 3 ? v.C50 : v.C80;
        if (RoomValueAbsent(c)) return "---";
        // The broadband clarity of a copy always has one decimal: 3.42 reads "3.4dB" even when two
        // decimals are set.
        return (copy && broadband ? fixed(c, 3, 1) : fixed(c, d + 2, d)) + "dB";
    }
    case 4:
    case 6: {
        const double definition = row == 4 ? v.D50 : v.D80;
        if (RoomValueAbsent(definition)) return "---";
        return fixed(100.0 * definition, 3, 0) + "%";
    }
    case 7:
        // The broadband centre time stays in milliseconds at any length: 1.4 s reads "1400ms" here
        // but "1.4s" in a band column with one decimal.
        if (broadband) return RoomValueAbsent(v.Ts) ? "---" : fixed(1000.0 * v.Ts, 4, 0) + "ms";
        if (!(v.Ts > 0.0)) return "---";
        // From one second on, the window's decimals (one significant digit would show 1.4 s as
        // "1.00s").
        if (v.Ts >= 1.0) return fixed(v.Ts, d + 2, d) + "s";
        return fixed(1000.0 * v.Ts, 3, 0) + "ms";
    default:
        return {};
    }
}

// Translates a table row into the position of its value in the TRoomBandValues order, where 0 is
// the frequency and 1 is T30. Row 0 (EDT) gives 3 and row 2 (T30) gives 1. A row outside the table
// gives 0, so callers that need a real value must check the row first.
int RoomTableValueIndex(int row) {
    static constexpr std::array<int, kRoomTableRows> kIndex = {3, 2, 1, 4, 5, 6, 7, 8};
    return row >= 0 && row < kRoomTableRows ? kIndex[static_cast<std::size_t>(row)] : 0;
}

// Replaces the first "%1" and the first "%2" only; a text without a mark stays as it is. "%2" is
// looked for after "%1" has been filled in, so the first value must not contain that mark itself.
std::string LanguageTextWith(int text, const std::string& first, const std::string& second) {
    std::string t = LanguageText(text);
    for (const auto& [mark, value] :
         {std::pair<std::string, std::string>{"%1", first}, {"%2", second}})
        if (const std::size_t at = t.find(mark); at != std::string::npos)
            t.replace(at, mark.size(), value);
    return t;
}

namespace {

std::string filled(int text, const std::string& first, const std::string& second) {
    return LanguageTextWith(text, first, second);
}

std::string dB(double v) {
    // A level below 0 is shown as 0.
    return std::to_string(roundInt(std::max(v, 0.0)));
}

std::string seconds(double v) {
    return platform::FormatFixed(v, 6, 2);
}

std::string milliseconds(double v) {
    return std::to_string(roundInt(std::max(1000.0 * v, 0.0)));
}

// The row labels end with a space for the table; the reason line sets its own spacing.
std::string trimmed(const char* label) {
    std::string t(label);
    while (!t.empty() && t.back() == ' ')
        t.pop_back();
    return t;
}

} // namespace

// Chooses the sentence and the unit by fault: levels in whole dB, lengths in seconds, early limits
// in milliseconds. Where two numbers are given, the available one fills "%1" and the needed one
// "%2"; AllEarly and NoneEarly put the needed one in "%1".
std::string RoomReasonText(const DecayReason& r) {
    switch (r.fault) {
    case DecayFault::None:
        return {};
    case DecayFault::NoResponse:
        return LanguageText(1441);
    case DecayFault::NoiseTooHigh:
        return filled(1442, dB(r.available), dB(r.needed));
    case DecayFault::DecayNotReached:
        return filled(1443, dB(r.available), dB(r.needed));
    case DecayFault::TooLong:
        return filled(1444, seconds(r.available), seconds(r.needed));
    case DecayFault::BeyondResponse:
        return filled(1445, milliseconds(r.available), milliseconds(r.needed));
    case DecayFault::AllEarly:
        return filled(1446, milliseconds(r.needed), {});
    case DecayFault::NoneEarly:
        return filled(5020, milliseconds(r.needed), {});
    case DecayFault::AboveHalfRate:
        return LanguageText(1447);
    }
    return {};
}

std::string RoomValueReasonLine(const RoomValueReasons& reasons, int row, int column) {
    // Column 0 holds labels and has no reason, and letting it through would make the index column
    // - 1 negative.
    if (row < 0 || row >= kRoomTableRows || column < 1 || column >= kRoomTableColumns) return {};
    // The outer index is 0 for broadband and 1..8 for the bands; the inner one follows the record
    // order, not the row order. Row 2 in column 1 reads reasons[0][1] and starts the line with
    // "RT60(30) Full ---: ".
    const DecayReason& r = reasons[static_cast<std::size_t>(column - 1)]
                                  [static_cast<std::size_t>(RoomTableValueIndex(row))];
    if (r.fault == DecayFault::None) return {};
    return trimmed(kRoomTableRowLabels[static_cast<std::size_t>(row)]) + " " +
           kRoomTableHeaders[static_cast<std::size_t>(column)] + " ---: " + RoomReasonText(r);
}

std::string RoomStripReasonLine(const RoomValueReasons& reasons) {
    // Broadband only, in the order T30, T20, EDT; the first value with a fault supplies the line.
    for (int row : {2, 1, 0})
        if (std::string line = RoomValueReasonLine(reasons, row, 1); !line.empty()) return line;
    return {};
}

int RoomTableGeometry::ColumnLeft(int c) const {
    return roundInt(c * r);
}
// Same product as ColumnLeft(c + 1), so rounding leaves neither a gap nor an overlap between
// columns.
int RoomTableGeometry::ColumnRight(int c) const {
    return roundInt((c + 1) * r);
}
// m counts from 1, because the heading of height g lies above the first row.
int RoomTableGeometry::RowTop(int m) const {
    return roundInt((m - 1) * s + g);
}
int RoomTableGeometry::RowBottom(int m) const {
    // The last row ends at the stored height itself, so rounding cannot lose a pixel at the lower
    // edge.
    return m >= kRoomTableRows ? bottom : roundInt(m * s + g);
}

// Right and lower edges are exclusive, so a point on a border belongs to one cell. The row
// returned counts from 0 and the column from 1, just as RoomValueReasonLine expects them. The
// heading, the label column and points outside give -1 for both.
std::pair<int, int> RoomTableCellAt(const RoomTableGeometry& t, int x, int y) {
    for (int c = 1; c < kRoomTableColumns; ++c) {
        if (x < t.ColumnLeft(c) || x >= t.ColumnRight(c)) continue;
        for (int m = 1; m <= kRoomTableRows; ++m)
            if (y >= t.RowTop(m) && y < t.RowBottom(m)) return {m - 1, c};
    }
    return {-1, -1};
}

// Ten equal columns, and eight equal rows below a heading of text height plus 4. Width 600, height
// 180 and text height 16 give g = 20, r = 60 and s = 20, so the point (130, 50) lies in row 1,
// column 2.
RoomTableGeometry MakeRoomTableGeometry(int width, int height, int textHeight) {
    RoomTableGeometry t;
    t.g = textHeight + 4;
    t.r = width / 10.0;
    t.s = (height - t.g) / 8.0;
    t.bottom = height;
    return t;
}

// The top edge stands for range seconds and the bottom for 0. Lines are 2 s apart above a range of
// 10, 1 s from 6 to 10 and 0.5 s below 6. Range 4 at height 400 puts 3.5 s at y = 50 and 0.5 s at
// y = 350.
std::vector<GraphGridLine> DecayGridLines(int range, int height) {
    std::vector<GraphGridLine> lines;
    // A range of 0 or less would divide by zero or turn the scale over, so it gives no lines.
    if (range <= 0) return lines;
    const double p = static_cast<double>(height) / range;
    const auto add = [&](double y, double time) {
        lines.push_back({roundInt(y), platform::FormatNumber(time, 2, 2)});
    };
    if (range > 10) {
        const int n = roundInt(range / 2.0);
        for (int i = 1; i <= n; ++i)
            add(platform::Round(2 * i * p), range - 2.0 * i);
    } else if (range >= 6) {
        for (int i = 1; i <= range - 1; ++i)
            add(platform::Round(i * p), range - i);
    } else {
        for (int i = 1; i <= 2 * range - 1; ++i)
            add(platform::Round(i * p / 2), range - i / 2.0);
    }
    return lines;
}

int DecayBandLineX(int i, int width) {
    // Nine equal parts place the eight bands at 1/9 to 8/9 of the width, leaving the same margin
    // on both sides.
    return roundInt(i * (width / 9.0));
}

// Gives one point for each band that has a value. At height 400 and range 4, a time of 1.5 s lies
// at y = 250, on the 1.5 s line of DecayGridLines.
std::vector<DecayPoint> DecayCurvePoints(const TAkustikWerte& values, RoomCurve curve, int range,
                                         int width, int height) {
    std::vector<DecayPoint> points;
    if (range <= 0) return points;
    const double p = static_cast<double>(height) / range;
    bool previous = false;
    for (int k = 0; k < TAkustikWerte::BandCount(); ++k) {
        const double v = RoomCurveValue(values.GetBand(k), curve);
        if (!(v > 0.0)) {
            // A missing value breaks the curve: the next point is marked as not joined, so no line
            // bridges the gap.
            previous = false;
            continue;
        }
        // Values beyond any display are held at a far-off position the drawing clips.
        const double y = std::clamp(height - v * p, -1e6, 1e6);
        // The position takes k + 1 because DecayBandLineX counts its lines from 1, while the point
        // keeps the band index from 0.
        points.push_back({k, DecayBandLineX(k + 1, width), roundInt(y), previous});
        previous = true;
    }
    return points;
}

// t is the position of the top edge and b of the bottom one; their difference keeps its sign, so
// the axis may run either way. Range 2 from 0 to 100 gives ten steps of 0.2 s, with 1.8 s at 10.
// The edges themselves get no line.
std::vector<PrintGridLine> PrintTimeGrid(int range, double t, double b) {
    std::vector<PrintGridLine> lines;
    if (range <= 0) return lines;
    const double c = (b - t) / range;
    int steps = range;
    double step = 1.0;
    if (range <= 2) {
        steps = 5 * range;
        step = 0.2;
    } else if (range <= 5) {
        steps = 2 * range;
        step = 0.5;
    }
    const double cc = c * step;
    for (int j = 1; j <= steps - 1; ++j) {
        const double time = (steps - j) * step;
        // Whole seconds are printed from the integer, which keeps decimals out of the label.
        const std::string label =
            step == 1.0 ? std::to_string(steps - j) : platform::FloatToStr(time);
        lines.push_back({t + j * cc, label + " s"});
    }
    return lines;
}

// Splits a folder into two lines. Separators are tried from the right, so the first line is the
// longest part that fits and ends with its separator; joining both parts gives the folder back.
std::pair<std::string, std::string>
SplitFolderText(const std::string& folder, const std::function<bool(const std::string&)>& fits) {
    if (fits(folder)) return {folder, {}};
    for (std::size_t i = folder.size(); i-- > 0;) {
        if (folder[i] != '\\' && folder[i] != '/') continue;
        const std::string head = folder.substr(0, i + 1);
        if (fits(head)) return {head, folder.substr(i + 1)};
    }
    // With no fitting separator the text is cut near the middle, whether or not the halves fit: 9
    // bytes become 5 and 4. The minimum keeps the cut at 0 for an empty folder.
    const std::size_t cut = std::min(folder.size(), folder.size() / 2 + 1);
    return {folder.substr(0, cut), folder.substr(cut)};
}

// The switch to seconds comes at 1 s, with three decimals: 1.4 reads "1.400s".
std::string PrintCentreTimeText(double seconds) {
    if (!(seconds > 0.0)) return "---";
    if (seconds >= 1.0) return platform::FormatFixed(seconds, 4, 3) + "s";
    return platform::FormatFixed(1000.0 * seconds, 5, 0) + "ms";
}

TRoomWindowSettings LoadRoomWindowSettings(const platform::IniFile& ini,
                                           const std::string& dataFolder) {
    TRoomWindowSettings s;
    s.AutoRange = ini.ReadBool(kSection, "AutoRange", true);
    // Copies and reports go to the data folder unless the user chose another folder; the
    // program's own folder (the default once) is no place for them.
    s.SpeicherDir = ini.ReadString(kSection, "SpeicherDir", "");
    // A stored program folder counts as no choice. The program folder is still used when there is
    // no data folder either.
    if (s.SpeicherDir.empty() || s.SpeicherDir == platform::ProgramFolder())
        s.SpeicherDir = dataFolder.empty() ? platform::ProgramFolder() : dataFolder;
    // Taken without limits; the grid and curve functions return nothing for a range of 0 or less.
    s.ShowRange = ini.ReadInteger(kSection, "ShowRange", 6);
    // A hand-edited file must not give the number formats an impossible count of decimals.
    s.Nachkomma = std::clamp(ini.ReadInteger(kSection, "Nachkomma", 1), 0, 3);
    return s;
}

// Writes the same keys LoadRoomWindowSettings reads, so both must change together. The writes are
// grouped between BeginUpdate and EndUpdate, whose result is the only one reported.
bool SaveRoomWindowSettings(platform::IniFile& ini, const TRoomWindowSettings& s) {
    ini.BeginUpdate();
    ini.WriteBool(kSection, "AutoRange", s.AutoRange);
    ini.WriteString(kSection, "SpeicherDir", s.SpeicherDir);
    ini.WriteInteger(kSection, "ShowRange", s.ShowRange);
    ini.WriteInteger(kSection, "Nachkomma", std::clamp(s.Nachkomma, 0, 3));
    return ini.EndUpdate();
}

std::string MainSettingsPath() {
    const std::string folder = DataDir();
    // An empty result tells the caller there is no data folder; without this the name would be
    // joined to "/" and point to the root.
    if (folder.empty()) return {};
    return folder + "/" + std::string(kMainSettingsFileName);
}

} // namespace quorvel
