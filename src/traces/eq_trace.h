#pragma once

// The computed curves that the frequency graphs draw like stored ones: the EQ curve (peaking
// sections, a high-pass and a low-pass crossover, a high and a low shelf, evaluated on the
// standard 310-point grid) and the A and C weighting curves. The EQ curve is also edited with
// the mouse on the graph: its section handles are hit-tested, and drags move gain, frequency and
// bandwidth within the editing limits.
//
// All calls come from the UI thread; the trace's lock guards the grid while it is calculated or
// applied and the filters while they are redesigned.

#include "dsp/crossover.h"
#include "dsp/shelving.h"
#include "traces/mem_trace.h"

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace quorvel {

// One peaking section (28 bytes in the editor's files).
struct TEQSection {
    double Gain = 0.0;      // dB
    double Q = 1.0;         // bandwidth in Hz is Frequency / Q
    double Frequency = 0.0; // Hz
    std::int32_t On = 1;    // 1 active, anything else off
};

struct TEQHandleRect {
    std::int32_t Left = 0, Top = 0, Right = 0, Bottom = 0;
    bool Contains(std::int32_t x, std::int32_t y) const {
        return x >= Left && x <= Right && y >= Top && y <= Bottom;
    }
};

struct TShelfParams {
    double Frequency = 8000.0;
    double Gain = 0.0;
    std::int32_t Slope = kShelfSecondOrder;
};

class TEQTrace : public TMemTrace {
public:
    // The grid at `sampleRate` with a flat curve; a rate not above 0 gives an empty curve.
    explicit TEQTrace(double sampleRate);
    ~TEQTrace() override;

    // ----- calculation
    void Calculate(std::int32_t bandwidthType);
    void Recalculate() { Calculate(bandwidthType_); }
    bool SetBandwidthMode(std::int32_t type);
    std::int32_t GetBandwidthMode() const { return bandwidthType_; }

    // ----- sections (an index out of range is ignored; getters give their no-value)
    // Appends an active section and recalculates; -1 (nothing added) for a frequency or Q that
    // is not above 0.
    int AddSection(double frequency, double gain, double q);
    // False (nothing changed) for a bad index, frequency or Q.
    bool SetSection(bool on, int index, double frequency, double gain, double q);
    // Store only a changed value inside the limits (inclusive); indices 0..255. No recalculation.
    bool SetSectionGain(int index, double gain);
    bool SetSectionFrequency(int index, int frequency);
    void SetSectionActive(int index, bool on);
    bool ZeroSectionGain(int index);
    // Keeps the last section.
    void DeleteSection(int index);
    void SetAllFlat();
    void Clear(bool recalculate);
    int SectionCount() const { return static_cast<int>(sections_.size()); }
    double SectionGain(int index) const;
    double SectionBandwidth(int index) const;
    double SectionFrequency(int index) const;
    bool SectionActive(int index) const;
    std::string SectionText(int index) const;
    std::string SectionTextQ(int index) const;
    const std::vector<TEQSection>& Sections() const { return sections_; }

    // ----- filters (no recalculation)
    bool SetCrossovers(std::int32_t lpAlignment, std::int32_t lpOrder, double lpFrequency,
                       double hpFrequency, std::int32_t hpAlignment, std::int32_t hpOrder);
    bool SetHighShelf(std::int32_t slope, double frequency, double gain);
    bool SetLowShelf(std::int32_t slope, double frequency, double gain);
    TShelfParams GetHighShelf() const;
    TShelfParams GetLowShelf() const;
    const tXover& HighPass() const { return highPass_; }
    const tXover& LowPass() const { return lowPass_; }

    // ----- reading and applying the curve
    double PointMagnitude(int n) const;
    // dB of the grid point nearest on a log scale; -200 outside (lower limit, fs/2).
    double CurveLevelAt(double frequency) const;
    // Multiplies the records 0..lastIndex (at most the span) by the grid point of the same
    // frequency; records without a level or without such a point stay as they are.
    void ApplyToBandList(std::span<TTransferPoint> records, int lastIndex) const;
    void ApplyToPoints(std::span<TTracePoint> points) const;

    // ----- mouse editing (graph pixels of the trace's graph parameters)
    void SetLimits(double gainMax, double gainMin, double qMax, double qMin, double freqMax,
                   double freqMin);
    int HitTest(std::int32_t x, std::int32_t y);
    int GetSelected() const { return grabbed_; }
    bool HasSelection() const;
    bool DragGain(std::int32_t y);
    bool DragFrequency(std::int32_t x);
    bool DragBandwidth(std::int32_t position);
    void SetDragOrigin(std::int32_t position) { dragOrigin_ = position; }
    bool IncreaseBandwidth(bool coarse);
    bool DecreaseBandwidth(bool coarse);
    double GrabbedGain() const;
    double GrabbedFrequency() const;
    double ReleaseSection();

    // ----- handles, as the painter places them
    // Half size of a handle for the line width in use.
    int HandleHalfSize() const;
    // Recomputes the handle rectangles from the graph parameters (emptied when hidden).
    void PlaceHandles(bool hideHandles);
    const std::vector<TEQHandleRect>& Handles() const { return handles_; }
    // The handle's section for each rectangle (sections that are off or at 0 Hz get none).
    const std::vector<int>& HandleSections() const { return handleSections_; }

protected:
    // The weighting curves: the grid without filters.
    struct NoFilters {};
    TEQTrace(NoFilters, double sampleRate);

private:
    void setUp(double sampleRate);
    double levelAxisHeight() const;
    bool indexOk(int index) const { return index >= 0 && index < SectionCount(); }

    std::int32_t bandwidthType_ = 0;
    double gainMax_ = 20.0, gainMin_ = -20.0, qMax_ = 10.0, qMin_ = 0.11, freqMin_ = 17.0,
           freqMax_ = 22000.0;
    std::int32_t dragOrigin_ = 0;
    int grabbed_ = -1;
    std::vector<TEQHandleRect> handles_;
    std::vector<int> handleSections_;
    std::vector<TEQSection> sections_;
    bool hasFilters_ = false;
    tXover highPass_;
    tXover lowPass_;
    TShelving highShelf_;
    TShelving lowShelf_;
};

class TATrace : public TEQTrace {
public:
    explicit TATrace(double sampleRate);
};

class TCTrace : public TEQTrace {
public:
    explicit TCTrace(double sampleRate);
};

} // namespace quorvel
