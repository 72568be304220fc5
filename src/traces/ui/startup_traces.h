#pragma once

// What the main window's start-up makes of the stored-curve objects, and frees at its end: the
// EQ curve and the markers with the measurement objects, the weighting curves once the audio
// runs, and last the target curve's settings window and the target curve, whose drawing the
// grid painters then call.

#include <memory>
#include <string>

namespace quorvel {

class TProgramTraces;
class TXCurveSet;

class TStartupTraces {
public:
    TStartupTraces();
    // Frees the window and the curves (the target curve writes its settings); the grid painters
    // draw no target curve afterwards.
    ~TStartupTraces();
    TStartupTraces(const TStartupTraces&) = delete;
    TStartupTraces& operator=(const TStartupTraces&) = delete;

    // PEQTrace at the program's sample rate, and the markers from the settings.
    void CreateMeasurementObjects(double sampleRate);
    // ATrace and CTrace at the rate the audio runs at.
    void AudioStarted(double sampleRate);
    // The X-curve settings window (owner-less, hidden).
    void CreateXCurveSet();
    // TargetTrace with its settings in `settingsFile`; the grids draw it from now on.
    void CreateTargetTrace(const std::string& settingsFile);

    TProgramTraces& Traces() { return *traces_; }

private:
    std::unique_ptr<TProgramTraces> traces_;
    std::unique_ptr<TXCurveSet> xCurveSet_;
};

} // namespace quorvel
