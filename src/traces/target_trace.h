#pragma once

// The target curve that the frequency graphs draw under their curves: the cinema X-curve with
// its tolerance band, tilted by the room size (a seat count), or a user curve read from a ".QTT"
// file. Its settings live in the program's settings file ("Target", "xCurve"). The geometry is
// computed here; a painter of the ui draws the polygon and polylines it hands out.

#include "platform/sync/critical_section.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace quorvel {

// One point of a user target curve: level in dB (relative to the offset), a second value kept
// with the point, frequency in Hz.
struct TTargetPoint {
    double Level = 0.0;
    double Second = 0.0;
    double Frequency = 0.0;
};

// Most points a ".QTT" file gives; the rest of a longer file is left out.
inline constexpr std::size_t kMaxTargetPoints = 65536;
inline constexpr std::size_t kTargetRecordSize = 24;

// What reading a ".QTT" file found besides its points.
struct TargetFileReport {
    std::size_t records = 0;      // whole records in the file
    std::size_t skipped = 0;      // records with a frequency not above 0 or a value not finite
    std::size_t partialBytes = 0; // bytes of an incomplete last record (left out)
    bool capped = false;          // more than kMaxTargetPoints good points
};

// The points of a ".QTT" file's bytes: 24-byte records of three little-endian doubles (level,
// second value, frequency) in file order.
std::vector<TTargetPoint> ParseTargetFile(std::span<const std::uint8_t> bytes,
                                          TargetFileReport& report);

// Target modes.
inline constexpr std::int32_t kTargetNone = 0;
inline constexpr std::int32_t kTargetXCurve = 1;
inline constexpr std::int32_t kTargetUser = 2;

// The seat settings 1..6 stand for these room sizes.
inline constexpr std::array<int, 6> kXCurveSeats = {30, 150, 500, 1000, 1500, 2000};

// Slope correction in dB per octave of a seat setting (0 outside 1..6).
double XCurveSlopeCorrection(std::int32_t seats);

struct TargetLevelPoint {
    double Frequency = 0.0;
    double Level = 0.0; // dB relative to the offset
};
// The tolerance band's 11 corners and the curve's 5 points for a seat setting.
std::array<TargetLevelPoint, 11> XCurveBand(std::int32_t seats);
std::array<TargetLevelPoint, 5> XCurveLine(std::int32_t seats);

struct TargetPixel {
    std::int32_t x = 0;
    std::int32_t y = 0;
    friend bool operator==(const TargetPixel&, const TargetPixel&) = default;
};

// What a painter draws for the target curve, clipped to (0, 0)-(width, height).
struct TargetDrawing {
    bool draw = false;
    std::vector<TargetPixel> band; // filled polygon in the band colour; empty: none
    std::vector<TargetPixel> line; // polyline in the curve colour
    std::int32_t lineWidth = 1;
};

// The geometry of a graph: x(f) = log10(f/lower)·width/log10(upper/lower), y(L) = (top -
// (offset + L))·height/(top - bottom), both rounded. False for an axis that cannot be drawn.
struct TargetAxes {
    std::int32_t width = 0;
    double lower = 20.0;
    double upper = 20000.0;
    std::int32_t height = 0;
    double top = 0.0;
    double bottom = -40.0;
    bool valid() const;
    TargetPixel At(double f, double levelWithOffset) const;
};

class TTargetTrace {
public:
    // Reads its settings from `settingsFile` and loads the stored target file.
    explicit TTargetTrace(std::string settingsFile);
    // Writes its settings back.
    ~TTargetTrace();
    TTargetTrace(const TTargetTrace&) = delete;
    TTargetTrace& operator=(const TTargetTrace&) = delete;

    // Setters store and return true only for a changed value.
    bool SetMode(std::int32_t mode);
    bool SetSeats(std::int32_t seats);
    bool SetWidth(std::int32_t width);
    bool SetTraceOnly(bool traceOnly);
    bool SetOffset(std::int32_t value, bool transfer);
    bool SetVisible(bool visible);
    std::int32_t GetMode() const { return mode_; }
    std::int32_t GetSeats() const { return seats_; }
    std::int32_t GetWidth() const { return width_; }
    bool GetTraceOnly() const { return traceOnly_; }
    std::int32_t GetOffset(bool transfer) const { return transfer ? offsetTransfer_ : offset_; }
    bool GetVisible() const { return visible_; }
    bool IsLoaded() const { return loaded_; }
    const std::string& GetFileName() const { return targetFile_; }
    const std::vector<TTargetPoint>& Points() const { return points_; }

    // False when the file does not exist (nothing changes); otherwise the points are replaced
    // and the result says whether more than one point was read.
    bool LoadTargetFile(const std::string& fileName);

    // What Draw paints on a graph (nothing when hidden, in mode 0 or on a bad axis).
    TargetDrawing Geometry(const TargetAxes& axes, bool transferOffset) const;

    // The colour page's preview: the plain X-curve while on, the saved settings back after.
    bool SwapPreviewSettings(bool on);

private:
    struct Saved {
        std::int32_t mode = 1, seats = 3, offset = 0, offsetTransfer = 0;
        bool traceOnly = false, visible = false;
    };
    mutable platform::CriticalSection lock_;
    Saved saved_;
    std::int32_t mode_ = kTargetXCurve;
    std::int32_t seats_ = 3;
    std::int32_t offset_ = -30;
    std::int32_t offsetTransfer_ = 0;
    std::int32_t width_ = 3;
    bool traceOnly_ = false;
    std::string settingsFile_;
    std::string targetFile_;
    bool visible_ = false;
    bool loaded_ = false;
    std::vector<TTargetPoint> points_;
};

} // namespace quorvel
