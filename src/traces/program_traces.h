#pragma once

// The program-wide computed curves and marks: the EQ curve PEQTrace, the weighting curves
// ATrace and CTrace, the target curve TargetTrace, and the five frequency and time markers. The
// main window creates them at start-up (one owner object) and frees them at shut-down; every
// window reaches them through the accessors, which give null while they do not exist.

#include "traces/eq_trace.h"
#include "traces/markers.h"
#include "traces/target_trace.h"

#include <array>
#include <memory>
#include <string>

namespace quorvel {

class TProgramTraces {
public:
    TProgramTraces() = default;
    // Frees what exists (the target trace writes its settings).
    ~TProgramTraces();
    TProgramTraces(const TProgramTraces&) = delete;
    TProgramTraces& operator=(const TProgramTraces&) = delete;

    // PEQTrace at the sample rate, with the stored colour, width, bandwidth definition and
    // editing limits.
    void CreateEQTrace(double sampleRate);
    // ATrace and CTrace at the sample rate (made again when the rate changes).
    void CreateWeightingTraces(double sampleRate);
    // TargetTrace with its settings in `settingsFile`.
    void CreateTargetTrace(const std::string& settingsFile);
    // The markers from the settings, and back.
    void LoadMarkers();
    void SaveMarkers() const;

    std::array<TFQMarker, 5> FQMarkers;
    std::array<TTimeMarker, 5> TimeMarkers;

private:
    std::unique_ptr<TEQTrace> eq_;
    std::unique_ptr<TATrace> a_;
    std::unique_ptr<TCTrace> c_;
    std::unique_ptr<TTargetTrace> target_;
};

TEQTrace* PEQTrace();
TATrace* ATrace();
TCTrace* CTrace();
TTargetTrace* TargetTrace();
// The program's markers; null while the main window has none.
TProgramTraces* ProgramTraces();

} // namespace quorvel
