#include "traces/trace_environment.h"

#include "platform/number_format.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

namespace quorvel {

namespace {

constexpr double kTwoPi = 2.0 * std::numbers::pi;

// Unwraps over the points that pass their threshold, up to the last point at or below f.
double unwrappedPhaseAt(std::span<const TTransferPoint> bands,
                        const CoherenceThresholds& thresholds, double f) {
    if (bands.empty()) return 0.0;
    double result = bands[0].phase;
    double previous = result;
    const std::size_t last = bands.size() - 1;
    for (std::size_t i = 0; i < last && !(bands[i].freq > f); ++i) {
        const TTransferPoint& p = bands[i];
        const int n = BandThresholdCount(p, true);
        if (n < 1 || !(p.coherence > thresholds[static_cast<std::size_t>(n - 1)])) continue;
        // The target nearest to the previous phase; ties go to the phase itself, then +2pi.
        double target = p.phase;
        for (double candidate : {p.phase + kTwoPi, p.phase - kTwoPi})
            if (std::abs(candidate - previous) < std::abs(target - previous)) target = candidate;
        result += target - previous;
        previous = p.phase;
    }
    return result;
}

std::string delayAsDistance(double ms) {
    constexpr double kSpeedOfSound = 331.3 + 0.6 * 20.0; // m/s at 20 degrees C
    return platform::FormatNumber(ms * 0.001 * kSpeedOfSound, 6, 2) + "m";
}

TraceServices standIns() {
    TraceServices services;
    services.UnwrappedPhaseAt = unwrappedPhaseAt;
    services.FormatDelayAsDistance = delayAsDistance;
    return services;
}

TraceSettings& settings() {
    static TraceSettings instance;
    return instance;
}

TraceUi& ui() {
    static TraceUi instance;
    return instance;
}

TraceServices& services() {
    static TraceServices instance = standIns();
    return instance;
}

} // namespace

TraceSettings& GetTraceSettings() {
    return settings();
}

TraceUi& GetTraceUi() {
    return ui();
}

TraceServices& GetTraceServices() {
    return services();
}

void ResetTraceEnvironment() {
    settings() = TraceSettings{};
    ui() = TraceUi{};
    services() = standIns();
}

void ShowTraceMessage(const std::string& text, const std::string& caption, MessageIcon icon) {
    if (ui().ShowMessage) ui().ShowMessage(text, caption, icon);
}

int BandThresholdCount(const TTransferPoint& point, bool useFullFlag) {
    if (point.count <= 0 && !(useFullFlag && point.valid != 0)) return 0;
    if (useFullFlag && point.valid != 0) return kCoherenceThresholdCount;
    return std::min(point.count, kCoherenceThresholdCount);
}

bool BandPointValid(const TTransferPoint& point, const CoherenceThresholds& thresholds,
                    bool useFullFlag) {
    const int n = BandThresholdCount(point, useFullFlag);
    return n >= 1 && point.coherence > thresholds[static_cast<std::size_t>(n - 1)];
}

} // namespace quorvel
