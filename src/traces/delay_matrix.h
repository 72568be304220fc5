#pragma once

// The values and texts of the delay matrix: five stored times (time markers or delay memories),
// the cursor and the marker time, and for every pair their difference in ms and as the distance
// sound travels in it.

#include "core/global_settings.h"
#include "traces/markers.h"

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <utility>

namespace quorvel {

inline constexpr int kDelayMatrixTimes = 7; // D1..D5, cursor, marker
inline constexpr int kDelayMatrixCells = 8; // headings and the seven times

class TDelayMatrix {
public:
    // D1..D5 from the first five delay memories (samples·1000/rate; 0 for a rate below 1).
    void LoadFromDelayMemories(std::span<const TDelayMemory> memories);
    // D1..D5 from the time markers (0 for a marker without a value).
    void LoadFromTimeMarkers(std::span<const TTimeMarker> markers);
    // The caption's language text of the last load: 1165 delay memories, 1164 time markers.
    int CaptionText() const { return captionText_; }
    // Cursor and marker time from sample positions; false (times unchanged) for a rate not
    // above 0.
    bool SetCursors(double cursorSamples, double markerSamples, double sampleRate);

    // Time i (1..7) in ms.
    double Time(int i) const { return times_.at(static_cast<std::size_t>(i - 1)); }
    void SetTime(int i, double ms) { times_.at(static_cast<std::size_t>(i - 1)) = ms; }
    // "D1".."D5", then the cursor's and the marker's names (language texts 354, 453).
    static std::string Name(int i);
    // The heading of row 0 / column 0 for index 1..7: "1".."5", "C", "M".
    static std::string Heading(int i);
    // The two lines of cell (column, row), both 1..7 and different: the difference column -
    // row in ms, and as a distance.
    std::pair<std::string, std::string> CellLines(int column, int row) const;
    // The description line of a selected cell; empty for the diagonal.
    std::string Description(int column, int row) const;

private:
    std::array<double, kDelayMatrixTimes> times_{0, 0, 0, 0, 0, -1000.0, -1000.0};
    int captionText_ = 1164;
};

} // namespace quorvel
