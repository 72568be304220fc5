/*
 * Keeps the target curve that is drawn behind measurements: either a built-in X curve with its
 * tolerance band or a curve read from a user's file. The constructor restores the settings from
 * the ini file and the destructor writes them back. Geometry() turns levels and frequencies into
 * pixels through TargetAxes, which must be valid first. The settings and the points share one
 * lock.
 */
#include "traces/target_trace.h"

#include "core/byte_io.h"
#include "core/error_log.h"
#include "platform/file_io.h"
#include "platform/ini.h"
#include "platform/number_format.h"
#include "platform/paths.h"

#include <cmath>

namespace quorvel {

using platform::CriticalSectionGuard;

// A record is three doubles: frequency, level and a second value. Bytes after the last whole
// record are counted but not read.
std::vector<TTargetPoint> ParseTargetFile(std::span<const std::uint8_t> bytes,
                                          TargetFileReport& report) {
    report = {};
    report.records = bytes.size() / kTargetRecordSize;
    report.partialBytes = bytes.size() % kTargetRecordSize;
    std::vector<TTargetPoint> points;
    // Bounded by the point limit, so the size of a huge file does not decide how much memory is
    // reserved.
    points.reserve(std::min(report.records, kMaxTargetPoints));
    for (std::size_t r = 0; r < report.records; ++r) {
        const std::size_t at = r * kTargetRecordSize;
        const TTargetPoint p{GetF64(bytes, at), GetF64(bytes, at + 8), GetF64(bytes, at + 16)};
        // Written as !(x > 0) so that NaN is refused along with zero and negative values; the
        // logarithm in TargetAxes::At needs a frequency above 0.
        if (!(p.Frequency > 0) || !std::isfinite(p.Frequency) || !std::isfinite(p.Level) ||
            !std::isfinite(p.Second)) {
            ++report.skipped;
            continue;
        }
        // Tested after the validity check, so `capped` means that a usable point was left out.
        // Records after the break are not counted as skipped.
        if (points.size() == kMaxTargetPoints) {
            report.capped = true;
            break;
        }
        points.push_back(p);
    }
    return points;
}

// Gives the change of slope per octave above 2000 Hz. The value 3 is the neutral case with 0.0; 1
// gives 1.0, 6 gives -1.5, and values outside 1 to 6 also give 0.0.
double XCurveSlopeCorrection(std::int32_t seats) {
    constexpr std::array<double, 6> kCorrection = {1.0, 0.5, 0.0, -0.5, -1.0, -1.5};
    return seats >= 1 && seats <= 6 ? kCorrection[static_cast<std::size_t>(seats - 1)] : 0.0;
}

// The points run round the outline: along the upper edge to 16000, straight down there, and back
// along the lower edge to 40. The order matters, since Geometry() passes them on as they come.
// Each correction is c times the octaves above 2000 Hz: log2(5) at 10000, log2(4.5) at 9000, 3 at
// 16000. With seats 1 the 16000 corners are -5 and -14 instead of -8 and -17.
std::array<TargetLevelPoint, 11> XCurveBand(std::int32_t seats) {
    const double c = XCurveSlopeCorrection(seats);
    return {{{40, 1},
             {63, 3},
             {2000, 3},
             {10000, -4 + c * std::log2(5.0)},
             {16000, -8 + 3 * c},
             {16000, -17 + 3 * c},
             {9000, -9 + c * std::log2(4.5)},
             {2000, -3},
             {100, -3},
             {63, -5},
             {40, -9}}};
}

// Uses the same octave rule as the band, so the line stays within it for each correction: with
// seats 6 it ends at -11 - 4.5 = -15.5, between -12.5 and -21.5.
std::array<TargetLevelPoint, 5> XCurveLine(std::int32_t seats) {
    const double c = XCurveSlopeCorrection(seats);
    return {{{40, -2}, {63, 0}, {2000, 0}, {10000, -7 + c * std::log2(5.0)}, {16000, -11 + 3 * c}}};
}

// Guards the divisions and logarithms in At(): equal frequency limits would make log10(upper /
// lower) zero, and equal levels would make top - bottom zero. A top below the bottom is allowed
// and turns the axis over.
bool TargetAxes::valid() const {
    return width > 0 && height > 0 && lower > 0 && upper > lower && top != bottom &&
           std::isfinite(top) && std::isfinite(bottom);
}

// Frequency is logarithmic, level linear. With 20 to 20000 over a width of 300, 200 lands at x =
// 100; with top 10, bottom -50 and height 600, level -20 lands at y = 300. Points outside the axes
// give pixels outside the area.
TargetPixel TargetAxes::At(double f, double levelWithOffset) const {
    const double x = std::log10(f / lower) * width / std::log10(upper / lower);
    const double y = (top - levelWithOffset) * height / (top - bottom);
    auto clampToInt = [](double v) {
        // Limited before the conversion, because a far-off point could otherwise exceed the 32-bit
        // range.
        return static_cast<std::int32_t>(platform::Round(std::clamp(v, -1e6, 1e6)));
    };
    return {clampToInt(x), clampToInt(y)};
}

// ---------------------------------------------------------------------------------------------

TTargetTrace::TTargetTrace(std::string settingsFile) : settingsFile_(std::move(settingsFile)) {
    std::string file;
    {
        // The setters below enter lock_ again, so it has to be a lock that the same thread can
        // take twice.
        CriticalSectionGuard guard(lock_);
        try {
            const platform::IniFile ini(settingsFile_);
            SetMode(ini.ReadInteger("Target", "Mode", 1));
            SetOffset(ini.ReadInteger("Target", "Offset", -30), false);
            SetOffset(ini.ReadInteger("Target", "OffsetTrans", 0), true);
            SetWidth(ini.ReadInteger("Target", "Width", 3));
            SetTraceOnly(ini.ReadBool("Target", "TraceOnly", false));
            SetSeats(ini.ReadInteger("xCurve", "Seats", 3));
            SetVisible(ini.ReadBool("Target", "IsVisible", false));
            file = ini.ReadString("Target", "LoadFile", "");
        } catch (...) {
            // Values set before the failure stay, and the others keep their member defaults. The
            // file name is read last, so it is then still empty and no curve is loaded.
            ReportError("Target settings read");
        }
    }
    if (!file.empty()) LoadTargetFile(file);
    // Has to follow the load, which sets loaded_: a user curve that could not be loaded is
    // replaced by the X curve.
    if (!loaded_ && mode_ == kTargetUser) mode_ = kTargetXCurve;
    // A stored "none" becomes a hidden X curve, so that making the target visible later has
    // something to draw.
    if (mode_ == kTargetNone) {
        mode_ = kTargetXCurve;
        visible_ = false;
    }
}

TTargetTrace::~TTargetTrace() {
    CriticalSectionGuard guard(lock_);
    try {
        platform::IniFile ini(settingsFile_);
        // The values are collected and written together by EndUpdate(), whose result tells whether
        // the file was written.
        ini.BeginUpdate();
        ini.WriteInteger("Target", "Mode", mode_);
        ini.WriteInteger("Target", "Offset", offset_);
        ini.WriteInteger("Target", "OffsetTrans", offsetTransfer_);
        ini.WriteInteger("Target", "Width", width_);
        ini.WriteBool("Target", "TraceOnly", traceOnly_);
        ini.WriteInteger("xCurve", "Seats", seats_);
        ini.WriteString("Target", "LoadFile", targetFile_);
        ini.WriteBool("Target", "IsVisible", visible_);
        if (!ini.EndUpdate()) ReportError("Target settings write: " + settingsFile_);
    } catch (...) {
        // An exception must not leave the destructor, as that would end the program.
        ReportError("Target settings write: " + settingsFile_);
    }
}

namespace {
// Compares and writes under one lock; the result tells the caller whether the value changed.
template <class T>
bool store(platform::CriticalSection& lock, T& field, T value) {
    CriticalSectionGuard guard(lock);
    if (field == value) return false;
    field = value;
    return true;
}
} // namespace

bool TTargetTrace::SetMode(std::int32_t mode) {
    return store(lock_, mode_, mode);
}
bool TTargetTrace::SetSeats(std::int32_t seats) {
    return store(lock_, seats_, seats);
}
bool TTargetTrace::SetWidth(std::int32_t width) {
    return store(lock_, width_, width);
}
bool TTargetTrace::SetTraceOnly(bool traceOnly) {
    return store(lock_, traceOnly_, traceOnly);
}
bool TTargetTrace::SetOffset(std::int32_t value, bool transfer) {
    return store(lock_, transfer ? offsetTransfer_ : offset_, value);
}
bool TTargetTrace::SetVisible(bool visible) {
    if (visible_ == visible) return false;
    visible_ = visible;
    return true;
}

// An empty name or a missing file leaves the present curve alone. A file that exists but cannot be
// read replaces it with no points, and its name is still kept.
bool TTargetTrace::LoadTargetFile(const std::string& fileName) {
    if (fileName.empty() || !platform::FileExists(fileName)) return false;
    std::string bytes;
    std::error_code error;
    const auto result = platform::ReadFileBytes(fileName, bytes, error);
    TargetFileReport report;
    std::vector<TTargetPoint> points;
    if (result == platform::FileReadResult::Ok) {
        points = ParseTargetFile(
            {reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()}, report);
    } else {
        ReportError("Target file not readable: " + fileName, error.value());
    }
    if (report.partialBytes > 0)
        ReportError("Target file " + fileName + ": incomplete last record of " +
                    std::to_string(report.partialBytes) + " bytes left out");
    if (report.skipped > 0)
        ReportError("Target file " + fileName + ": " + std::to_string(report.skipped) +
                    " points without a frequency above 0 left out");
    if (report.capped)
        ReportError("Target file " + fileName + ": only the first " +
                    std::to_string(kMaxTargetPoints) + " points used");
    // Taken only now, so that reading and parsing the file do not hold up a thread that is
    // drawing.
    CriticalSectionGuard guard(lock_);
    points_ = std::move(points);
    // A line needs at least two points.
    loaded_ = points_.size() > 1;
    targetFile_ = fileName;
    return loaded_;
}

// Hidden targets and invalid axes give the default drawing. The offset is added to the levels
// before scaling: with offset -30 the neutral X curve passes 2000 Hz at -30. A user curve has no
// band.
TargetDrawing TTargetTrace::Geometry(const TargetAxes& axes, bool transferOffset) const {
    TargetDrawing d;
    CriticalSectionGuard guard(lock_);
    if (!visible_ || !axes.valid()) return d;
    const double offset = transferOffset ? offsetTransfer_ : offset_;
    d.lineWidth = width_;
    if (mode_ == kTargetXCurve) {
        d.draw = true;
        if (!traceOnly_)
            for (const TargetLevelPoint& p : XCurveBand(seats_))
                d.band.push_back(axes.At(p.Frequency, offset + p.Level));
        for (const TargetLevelPoint& p : XCurveLine(seats_))
            d.line.push_back(axes.At(p.Frequency, offset + p.Level));
    } else if (mode_ == kTargetUser && points_.size() >= 2) {
        d.draw = true;
        d.line.reserve(points_.size());
        for (const TTargetPoint& p : points_)
            d.line.push_back(axes.At(p.Frequency, offset + p.Level));
    }
    return d;
}

// Calls must come in pairs: `on` saves six settings and sets a plain X curve, `off` puts them
// back, and a second `on` would save the preview values over the user's. Line width and loaded
// points are not swapped. The result tells whether the visibility changed.
bool TTargetTrace::SwapPreviewSettings(bool on) {
    CriticalSectionGuard guard(lock_);
    const bool wasVisible = visible_;
    if (on) {
        saved_ = {mode_, seats_, offset_, offsetTransfer_, traceOnly_, visible_};
        mode_ = kTargetXCurve;
        offset_ = 0;
        offsetTransfer_ = 0;
        seats_ = 3;
        traceOnly_ = false;
        visible_ = true;
    } else {
        mode_ = saved_.mode;
        seats_ = saved_.seats;
        offset_ = saved_.offset;
        offsetTransfer_ = saved_.offsetTransfer;
        traceOnly_ = saved_.traceOnly;
        visible_ = saved_.visible;
    }
    return wasVisible != visible_;
}

} // namespace quorvel
