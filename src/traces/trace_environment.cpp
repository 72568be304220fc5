/*
 * Holds the settings, window steps and computations that the trace code shares as three
 * function-local statics, each built on first access and handed out by reference, so a change made
 * by one caller is seen by the next. Messages go through the installed step and vanish while none
 * is set. The band-point helpers use no shared state: one picks the averaging count, the other
 * turns it into a threshold index.
 */
#include "traces/trace_environment.h"

#include "core/language_texts.h"
#include "dsp/acoustic_conversions.h"
#include "platform/number_format.h"
#include "traces/load_refusal.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

namespace quorvel {

namespace {

// The acoustic conversions of the audio unit, which know the air temperature and the units.
TraceServices defaultServices() {
    TraceServices services;
    services.UnwrappedPhaseAt = [](std::span<const TTransferPoint> bands,
                                   const CoherenceThresholds& thresholds,
                                   double f) { return UnwrappedPhaseAt(bands, thresholds, f); };
    services.FormatDelayAsDistance = [](double ms) { return FormatDelayAsDistance(ms); };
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
    static TraceServices instance = defaultServices();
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

// Assigns into the existing objects, so references handed out earlier stay valid and see the
// defaults.
void ResetTraceEnvironment() {
    settings() = TraceSettings{};
    ui() = TraceUi{};
    services() = defaultServices();
}

void ShowTraceMessage(const std::string& text, const std::string& caption, MessageIcon icon) {
    if (ui().ShowMessage) ui().ShowMessage(text, caption, icon);
}

void ShowFileRefused(const std::string& path) {
    constexpr int kTextFileNotLoaded = 715;
    ShowTraceMessage(FileRefusalText(kTextFileNotLoaded, path, LastLoadRefusal()),
                     FileRefusalCaption(path), MessageIcon::Stop);
}

int BandThresholdCount(const TTransferPoint& point, bool useFullFlag) {
    if (point.count <= 0 && !(useFullFlag && point.valid != 0)) return 0;
    if (useFullFlag && point.valid != 0) return kCoherenceThresholdCount;
    return std::min(point.count, kCoherenceThresholdCount);
}

bool BandPointValid(const TTransferPoint& point, const CoherenceThresholds& thresholds,
                    bool useFullFlag) {
    // A count of n uses threshold n - 1. Testing n >= 1 first keeps a point without data from
    // indexing at -1.
    const int n = BandThresholdCount(point, useFullFlag);
    return n >= 1 && point.coherence > thresholds[static_cast<std::size_t>(n - 1)];
}

} // namespace quorvel
