/*
 * Turns a drawing rectangle and a few settings into plain numbers, and reads and writes the print
 * text. The matrix layout expects a rectangle already passed through StiAspectArea, and
 * StiLegendPlaces needs the curve layout first, because its cell size comes from there. Nothing is
 * kept between calls. The print text is UTF-8 lines in memory and Windows-1252 bytes in the file.
 */
#include "room/sti_display.h"

#include "core/program_constants.h"
#include "platform/file_io.h"
#include "platform/number_format.h"
#include "platform/text.h"

#include <algorithm>
#include <cmath>

namespace quorvel {

namespace {

double roundHalfEven(double v) {
    return static_cast<double>(platform::Round(v));
}

} // namespace

StiRect StiAspectArea(StiRect a) {
    // The longer side gives way: 300 by 100 becomes 150 by 100, and 300 by 300 becomes 300 by 200.
    // The height test comes first so that a height of zero is not divided by and is derived from
    // the width instead.
    if (a.h > 0 && a.w / a.h >= 1.5)
        a.w = roundHalfEven(1.5 * a.h);
    else
        a.h = roundHalfEven(a.w / 1.5);
    return a;
}

StiRect StiMatrixLayout::Cell(int j, int i) const {
    return {area.x + j * cw, area.y + i * ch, cw, ch};
}

StiMatrixLayout MakeStiMatrixLayout(StiRect a) {
    StiMatrixLayout m;
    m.area.x = roundHalfEven(a.x + 0.02 * a.w);
    m.area.w = roundHalfEven(0.96 * a.w);
    m.area.y = roundHalfEven(a.y + 0.02 * a.h);
    m.area.h = roundHalfEven(0.96 * a.h);
    m.cw = m.area.w / 8.0;
    m.ch = m.area.h / 15.0;
    return m;
}

// The negated comparison also catches NaN, which becomes 0 like a negative value.
double ClampLowColorBorder(double value) {
    // Only 0 .. 0.5 is offered; a border of 1 or more would divide by zero or below.
    if (!(value >= 0.0)) return 0.0;
    return std::min(value, 0.5);
}

double StiCellFraction(double value, double lowBorder) {
    const double low = ClampLowColorBorder(lowBorder);
    // With a border of 0.2 a value of 0.6 gives 0.4 / 0.8 = 0.5. There is no upper limit here, so
    // a value above 1 gives more than 1.
    return std::max(0.0, (value - low) / (1.0 - low));
}

StiCurveLayout MakeStiCurveLayout(StiRect a, int view) {
    StiCurveLayout l;
    l.points = view == 2 ? 7 : 14;
    l.cw = view == 2 ? a.w / 8.0 : a.w / 15.5;
    l.left = a.x + 0.08 * a.w;
    l.width = 0.9 * a.w;
    l.top = a.y + 0.12 * a.h;
    l.height = 0.8 * a.h;
    // Four rows span the index from 1 down to 0 and half a row stays free above, so Y(1) is y0 and
    // Y(0) falls exactly on AxisY().
    l.rh = l.height / 4.5;
    l.y0 = l.top + 0.5 * l.rh;
    l.x0 = l.left + 0.5 * l.cw;
    return l;
}

std::vector<StiLegendEntry> StiLegendPlaces(const StiCurveLayout& l, StiRect a, std::uint32_t mask,
                                            int view) {
    std::vector<StiLegendEntry> entries;
    // The reverse of the point count: with seven bands along the axis there is one curve for each
    // of the 14 modulation frequencies, and the other way round.
    const int bits = view == 2 ? 14 : 7;
    const double lw = StiLegendCellWidth(l);
    const double lh = StiLegendCellHeight(l, a);
    // When none of the first five curves is on, the first row is indented by 0.6 of a cell. Later
    // rows start at the left edge again.
    double x = (mask & 0x1Fu) != 0 ? l.left : l.left + 0.6 * lw;
    double y = a.y;
    int inRow = 0;
    int penWidth = 1;
    for (int bit = 0; bit < bits; ++bit) {
        if ((mask & (1u << bit)) == 0) continue;
        if (!entries.empty()) {
            // The sixth entry starts a new row, where the dash styles repeat with a wider pen.
            // Seven curves give dashes 0 to 4 with pen 1, then 0 and 1 with pen 2.
            if (inRow == 5) {
                x = l.left;
                y += lh;
                inRow = 0;
                ++penWidth;
            } else {
                x += lw;
            }
        }
        entries.push_back({bit, x, y, inRow, penWidth});
        ++inRow;
    }
    return entries;
}

int StiLowBorderTag(double v) {
    // The steps must stay in falling order, because the first limit exceeded wins: 0.45 passes
    // over 0.48 and gives 45.
    constexpr std::array<std::pair<double, int>, 6> steps = {
        {{0.48, 50}, {0.41, 45}, {0.31, 40}, {0.21, 30}, {0.11, 20}, {0.05, 10}}};
    for (const auto& [above, tag] : steps)
        if (v > above) return tag;
    return 0;
}

int StiSmoothItem(double s) {
    if (s < 0.1) return 0;
    if (s > 0.1 && s < 0.3) return 1;
    if (s > 0.3 && s < 0.5) return 2;
    if (s > 0.5 && s < 0.7) return 3;
    return -1;
}

std::string StiValueText(double value) {
    return platform::FormatNumber(value, 3, 3);
}

std::string StiPrintTextPath() {
    const std::string folder = DataDir();
    // Without this test an unknown folder would yield a path at the root of the file system.
    return folder.empty() ? std::string() : folder + "/STI_INFO.TXT";
}

std::vector<std::string> LoadStiPrintText(const std::string& path) {
    std::vector<std::string> lines;
    std::string bytes;
    std::error_code error;
    if (platform::ReadFileBytes(path, bytes, error) != platform::FileReadResult::Ok) return lines;
    const std::string text = platform::Cp1252ToUtf8(bytes);
    std::size_t start = 0;
    // A line break at the very end adds no empty line, so a saved list comes back with the same
    // number of lines.
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(std::move(line));
        start = end + 1;
    }
    return lines;
}

bool SaveStiPrintText(const std::string& path, const std::vector<std::string>& lines) {
    std::string bytes;
    for (const std::string& line : lines)
        bytes += platform::Utf8ToCp1252(line) + "\r\n";
    std::error_code error;
    return platform::WriteFileAtomic(path, bytes, error);
}

std::string JoinStiPrintText(const std::vector<std::string>& lines) {
    std::string out;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i > 0) out += "\r\n";
        out += lines[i];
    }
    return out;
}

} // namespace quorvel
