#pragma once

// What the room-acoustics window shows, computed without a display: the texts of the value
// table, the positions of the decay graph's grid, labels and curve points, the automatic time
// range, the scale and rows of the printed page, and the window's settings in section
// "Akustik". The window only draws what these give.

#include "core/program_constants.h"
#include "dsp/room_decay.h"
#include "room/akustik_werte.h"

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace quorvel {

namespace platform {
class IniFile;
}

// The three decay curves, in the order the graph draws them.
enum class RoomCurve { T30 = 0, T20 = 1, EDT = 2 };
inline constexpr int kRoomCurveCount = 3;

// Which curves are switched on.
struct RoomCurveSwitches {
    bool T30 = true;
    bool T20 = true;
    bool EDT = true;
    bool On(RoomCurve c) const;
};

// The curve's value in a band record.
double RoomCurveValue(const TRoomBandValues& v, RoomCurve c);

// Largest band value (broadband excluded) of the curves that are on, over the current values
// and, when given, the copy; truncated, plus 1. 1 with every curve off.
int AutoRangeValue(const TAkustikWerte& current, const TAkustikWerte* copy,
                   RoomCurveSwitches curves);

// ----- value table

inline constexpr int kRoomTableRows = 8;     // EDT, RT60(20), RT60(30), C50, D50, C80, D80, Ts
inline constexpr int kRoomTableColumns = 10; // labels, broadband, eight bands
extern const std::array<const char*, kRoomTableRows> kRoomTableRowLabels;
extern const std::array<const char*, kRoomTableColumns> kRoomTableHeaders;

// The text of one value cell: row 0..7, broadband or band, the window's decimals. The copy's
// texts differ from the current ones only in the broadband C50 and C80 (one decimal).
std::string RoomTableText(const TRoomBandValues& v, int row, bool broadband, int decimals,
                          bool copy);

// The TRoomBandValues index shown in table row 0..7 (EDT 3, RT60(20) 2, RT60(30) 1, C50 4, D50 5,
// C80 6, D80 7, Ts 8).
int RoomTableValueIndex(int row);

// ----- values that are not determined

// Language text `text` with "%1" and "%2" replaced by the two values.
std::string LanguageTextWith(int text, const std::string& first, const std::string& second = {});

// Why a value is not determined, in words ("the noise lies 28 dB below the peak, 45 dB are
// needed"); empty for fault None.
std::string RoomReasonText(const DecayReason& reason);
// One value's line: its row label, the column ("Full", "1 kHz"), "---" and the reason; empty when
// the value is determined. column 1 is the broadband record, 2..9 the bands.
std::string
RoomValueReasonLine(const std::array<std::array<DecayReason, 9>, kRoomBandCount + 1>& reasons,
                    int row, int column);
// The line of the bottom strip: the first broadband decay time (RT60(30), RT60(20), EDT) that is
// not determined, with its reason; empty when all three are.
std::string
RoomStripReasonLine(const std::array<std::array<DecayReason, 9>, kRoomBandCount + 1>& reasons);

// Cell edges of the table in a client rectangle of width w and height h, with the header row
// height g (the text height of "Full" plus 4).
struct RoomTableGeometry {
    double g = 0, r = 0, s = 0;
    int bottom = 0;
    int ColumnLeft(int c) const;
    int ColumnRight(int c) const;
    int RowTop(int m) const; // m = 1..8
    int RowBottom(int m) const;
};
RoomTableGeometry MakeRoomTableGeometry(int width, int height, int textHeight);
// The value cell at (x, y): row 0..7 and column 1..9; {-1, -1} outside the value cells.
std::pair<int, int> RoomTableCellAt(const RoomTableGeometry& geometry, int x, int y);

// ----- decay graph

struct GraphGridLine {
    int y = 0;
    std::string label;
};

// The horizontal time lines of a graph of the given height (top 0) and time range.
std::vector<GraphGridLine> DecayGridLines(int rangeSeconds, int height);

// One point of a decay curve: band k at (x, y); `joined` when a line comes from the previous
// drawn point (the band before was drawn too).
struct DecayPoint {
    int band = 0;
    int x = 0;
    int y = 0;
    bool joined = false;
};
std::vector<DecayPoint> DecayCurvePoints(const TAkustikWerte& values, RoomCurve curve,
                                         int rangeSeconds, int width, int height);
// x of band line i (1..8), of band label k (1..8) and of band point k (0..7).
int DecayBandLineX(int i, int width);

// ----- printed page

struct PrintGridLine {
    double y = 0;
    std::string label;
};
// The printed time scale between top t and bottom b.
std::vector<PrintGridLine> PrintTimeGrid(int rangeSeconds, double top, double bottom);

// Splits a folder text that does not fit: searches from the end for a "\" or "/" at which the
// text up to and including it fits (by `fits`), else cuts after character length / 2 + 1.
// The second part is empty when the whole text fits.
std::pair<std::string, std::string>
SplitFolderText(const std::string& folder, const std::function<bool(const std::string&)>& fits);

// The printed centre-time text: "---", seconds (4, 3) + "s" from 1 s, else ms (5, 0) + "ms".
std::string PrintCentreTimeText(double seconds);

// ----- settings of section "Akustik"

struct TRoomWindowSettings {
    bool AutoRange = true;
    std::string SpeicherDir; // default, and for a folder that is gone: the data folder
    std::int32_t ShowRange = 6;
    std::int32_t Nachkomma = 1; // kept within 0..3
};
// A folder that is not stored, or the program's folder, becomes `dataFolder` (the program's
// folder while no data folder is known).
TRoomWindowSettings LoadRoomWindowSettings(const platform::IniFile& ini,
                                           const std::string& dataFolder = DataDir());
// False when the file was not written.
bool SaveRoomWindowSettings(platform::IniFile& ini, const TRoomWindowSettings& settings);
// The main settings file in the data folder; empty before the data folder is known.
std::string MainSettingsPath();

} // namespace quorvel
