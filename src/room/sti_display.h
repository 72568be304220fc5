#pragma once

// What the speech-intelligibility window draws, computed without a display: the 3:2 drawing area,
// the cells of the matrix view, the axes and points of the two curve views, the legend places,
// the colouring fraction of a cell, the menu choices that follow the settings, and the print text
// file "STI_INFO.TXT".

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace quorvel {

struct StiRect {
    double x = 0, y = 0, w = 0, h = 0;
};

// The area kept at 3:2 at its top-left corner (sizes rounded half to even).
StiRect StiAspectArea(StiRect area);

// The matrix view inside an area already at 3:2: inset by 2 %, cells w/8 by h/15.
struct StiMatrixLayout {
    StiRect area;
    double cw = 0, ch = 0;
    // Cell of band column j (1..7) or label column 0, modulation row i (1..14) or header row 0.
    StiRect Cell(int j, int i) const;
};
StiMatrixLayout MakeStiMatrixLayout(StiRect area);

// The fraction along red-yellow-green of a transmission index with the low colour border
// (clamped to 0..0.5): max(0, (v - low) / (1 - low)).
double StiCellFraction(double value, double lowBorder);
// The low-border setting as the window keeps it: within 0..0.5.
double ClampLowColorBorder(double value);

// The curve views: view 2 has 7 points per curve (bands), view 3 14 (modulation frequencies).
struct StiCurveLayout {
    double cw = 0, left = 0, width = 0, top = 0, height = 0, rh = 0, y0 = 0, x0 = 0;
    int points = 0;
    double X(int k) const { return x0 + k * cw; }
    double Y(double ti) const { return y0 + (1.0 - ti) * 4.0 * rh; }
    double AxisY() const { return top + height; }
    double GridRight() const { return x0 + (points - 1) * cw; }
};
StiCurveLayout MakeStiCurveLayout(StiRect area, int view);

// One legend entry: the curve (bit) it belongs to, its cell's top-left corner, the dash style
// (0 solid, 1 dash, 2 dot, 3 dash-dot, 4 dash-dot-dot) and the pen width.
struct StiLegendEntry {
    int bit = 0;
    double x = 0, y = 0;
    int dash = 0;
    int penWidth = 1;
};
// Legend cells width / 5 wide and (top - area.y) / 3 high, rows of five from the area's top.
std::vector<StiLegendEntry> StiLegendPlaces(const StiCurveLayout& layout, StiRect area,
                                            std::uint32_t mask, int view);
// Legend cell size.
inline double StiLegendCellWidth(const StiCurveLayout& l) {
    return l.width / 5.0;
}
inline double StiLegendCellHeight(const StiCurveLayout& l, StiRect area) {
    return (l.top - area.y) / 3.0;
}

// The low-border item checked for a setting: its tag (50, 45, 40, 30, 20, 10 or 0).
int StiLowBorderTag(double value);
// The smoothing item checked for a setting: 0..3 (tension 0, 0.2, 0.4, 0.6) or -1 for none.
int StiSmoothItem(double smooth);

// A transmission index as the matrix shows it: three significant digits, at most three decimals.
std::string StiValueText(double value);

// ----- print text

// DataDir() + "/STI_INFO.TXT"; empty before the data folder is known.
std::string StiPrintTextPath();
// The lines of the file (Windows-1252 to UTF-8); empty when it does not exist.
std::vector<std::string> LoadStiPrintText(const std::string& path);
// Replaces the file in one step with the lines (CR LF after each, Windows-1252); false when it
// could not be written (the previous file then stays).
bool SaveStiPrintText(const std::string& path, const std::vector<std::string>& lines);
// The lines joined by CR LF, none after the last.
std::string JoinStiPrintText(const std::vector<std::string>& lines);

} // namespace quorvel
