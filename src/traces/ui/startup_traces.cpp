/*
 * Holds the program's stored curves and the X-curve window and fills them in step by step during
 * start-up. The curve holder exists from construction, so the later steps can rely on it.
 */
#include "traces/ui/startup_traces.h"

#include "graphics/ui/log_grid.h"
#include "traces/program_traces.h"
#include "traces/ui/trace_painters.h"
#include "traces/ui/xcurve_set.h"

namespace quorvel {

TStartupTraces::TStartupTraces() : traces_(std::make_unique<TProgramTraces>()) {}

TStartupTraces::~TStartupTraces() {
    TargetCurveDraw() = nullptr;
    // The global pointer is cleared only if it still leads to our window, before that window is
    // freed.
    if (XCurveSet() == xCurveSet_.get()) SetXCurveSet(nullptr);
    xCurveSet_.reset();
    traces_.reset();
}

void TStartupTraces::CreateMeasurementObjects(double sampleRate) {
    traces_->CreateEQTrace(sampleRate);
    traces_->LoadMarkers();
}

void TStartupTraces::AudioStarted(double sampleRate) {
    traces_->CreateWeightingTraces(sampleRate);
}

void TStartupTraces::CreateXCurveSet() {
    xCurveSet_ = std::make_unique<TXCurveSet>();
    SetXCurveSet(xCurveSet_.get());
}

void TStartupTraces::CreateTargetTrace(const std::string& settingsFile) {
    traces_->CreateTargetTrace(settingsFile);
    InstallTargetCurveDraw();
}

} // namespace quorvel
