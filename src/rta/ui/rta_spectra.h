#pragma once

// The painters of the FFT mode (the averaged spectrum of one or both inputs, the dots of the
// newest spectrum, the peak hold) and of the mixed mode (the measurement input's spectrum above
// and the scrolling spectrogram below). They copy the history slots they need under "Party",
// let go of it, and then compute and draw.

#include "rta/rta_spectra.h"
#include "traces/graph_params.h"

#include <QElapsedTimer>
#include <QImage>

#include <array>
#include <memory>

class QPainter;

namespace quorvel {

class TRTA;
class TMaxTrace;

class TRTASpectra {
public:
    explicit TRTASpectra(TRTA& owner);
    ~TRTASpectra();

    // Connects the peak-hold items of the tools menu.
    void ConnectCommands();

    void PaintFFT(QPainter& painter);
    void PaintMixed(QPainter& painter);
    // The data were cleared: the spectrogram starts afresh, the peak hold is emptied.
    void Reset();
    void ResetPeaks();

    // What the last pass drew (the readouts and the tests read them).
    const AveragedSpectrum& Curve(bool measurement) const {
        return measurement ? measurement_ : reference_;
    }
    // The curve as drawn: smoothed and weighted (A or C when chosen).
    const std::array<TTracePoint, kLiveLines>& Drawn(bool measurement) const {
        return drawn_[measurement ? 1 : 0];
    }
    // The live curve a latch takes: the averaged spectrum of the measurement input (of the
    // reference input when only that is shown), unsmoothed but weighted as drawn, with the header
    // that draws it where the live curve is (its smoothing the live smoothing). False while no
    // spectrum was drawn yet.
    bool LiveCurve(TMessInfo& header, std::array<TTracePoint, kLiveLines>& curve) const;
    const CursorReadout& Readout() const { return readout_; }
    double LevelMaximum() const { return levelMaximum_; }
    const TSpectrogram& Spectrogram() const { return spectrogram_; }
    const QImage& ColumnBitmap() const { return columns_; }
    bool PeakHoldOn() const { return peakHold_; }
    void SetPeakHold(bool on);
    const TMaxTrace* PeakTrace() const { return peak_.get(); }
    // The peak-hold trace's line width (0: that of the live curve).
    void SetPeakWidth(std::int32_t width);
    std::int32_t PeakWidth() const { return peakWidth_; }

private:
    bool paintChannel(QPainter& painter, bool measurement, bool both, double& maximum,
                      CursorReadout& readout);
    void drawCurve(QPainter& painter, std::span<const TTracePoint> curve, int colour, double bottom,
                   double top, int height, CursorReadout& readout, std::int32_t width = 0);
    void paintSpectrogram(QPainter& painter, bool fresh);
    std::array<double, kLiveLines> micFactors(bool& on) const;
    // The A or C weighting chosen on the weighting menu, applied to a curve in place (points
    // of the trace grid only); nothing when none is chosen.
    void applyWeighting(std::span<TTracePoint> curve) const;

    TRTA& owner_;
    AveragedSpectrum reference_;
    AveragedSpectrum measurement_;
    std::array<std::array<TTracePoint, kLiveLines>, 2> drawn_{};
    CursorReadout readout_{};
    double levelMaximum_ = 0.0;
    bool peakHold_ = false;
    std::unique_ptr<TMaxTrace> peak_;
    std::int32_t peakWidth_ = 0;
    TSpectrogram spectrogram_;
    QImage columns_;
    QElapsedTimer sinceReset_;
};

} // namespace quorvel
