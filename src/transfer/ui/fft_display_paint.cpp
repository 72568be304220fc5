// The transfer-function display's painting: the grid with its labels as background, the main
// curve with its cursor readout, and the composed picture the plot shows.

#include "transfer/ui/fft_display.h"
#include "transfer/ui/fft_display_shared.h"

#include "core/colour_contrast.h"
#include "core/colour_scheme.h"
#include "core/error_log.h"
#include "core/global_settings.h"
#include "core/language_texts.h"
#include "core/program_constants.h"
#include "dsp/group_delay.h"
#include "dsp/phase_compensation.h"
#include "dsp/smoothing.h"
#include "dsp/trace_analyser.h"
#include "dsp/ui/trace_analyser_settings.h"
#include "graphics/graph_axes.h"
#include "graphics/ui/canvas.h"
#include "graphics/ui/cursor_painter.h"
#include "graphics/ui/curve_painters.h"
#include "graphics/ui/display_widgets.h"
#include "graphics/ui/log_grid.h"
#include "graphics/ui/paint_box32.h"
#include "graphics/ui/spectrum_painters.h"
#include "platform/number_format.h"
#include "platform/sync/mutex.h"
#include "platform/text.h"
#include "toolbars/tb_item.h"
#include "traces/cursor_state.h"
#include "traces/eq_trace.h"
#include "traces/file_info.h"
#include "traces/measurement_files.h"
#include "traces/mic_correction.h"
#include "traces/program_traces.h"
#include "traces/target_trace.h"
#include "transfer/calibration_files.h"
#include "transfer/fft_readouts.h"
#include "transfer/main_group_delay.h"
#include "transfer/ui/fft_frame.h"

#include <QLabel>
#include <QPainter>

#include <algorithm>
#include <array>
#include <cmath>

namespace quorvel {

namespace {

using fft_display_shared::currentScheme;
using fft_display_shared::highFFT;
using fft_display_shared::lowFFT;
using fft_display_shared::qs;

// A paint waits up to 20 seconds to copy and smooth the curve data, and up to 1 second for the
// second hold under which the smoothed grid curve is drawn. When either wait runs out,
// drawMainCurve reports it and returns, so the title panel keeps its previous text.
constexpr platform::TimeoutMs kLok2PaintWaitMs = 20000;
constexpr platform::TimeoutMs kLok2ReadoutWaitMs = 1000;
constexpr std::int32_t kLabelX = 22;
// How strongly the range cursor's band tints the plot.
constexpr std::uint8_t kRangeBandAlpha = 100;

} // namespace

// ---- painting ----------------------------------------------------------------------------------

void TFFTDISPLAY::writeLabels(QImage& image) {
    // The title, calibration, overlay and microphone labels on a transparent background; each
    // but the title remembers where it went, so that a click on it runs its action.
    QPainter painter(&image);
    const TGUIScheme scheme = currentScheme();
    QFont font = painter.font();
    // QFont takes only point sizes above zero, so a scheme without a label size gets 8 points.
    font.setPointSize(scheme.sgLabel > 0 ? scheme.sgLabel : 8);
    // Measured before any bold is set; this one height serves the layout and the click areas of
    // all four labels.
    const int h = QFontMetrics(font).height();
    // Without data the title, calibration and microphone labels stay empty. The overlay label does
    // not depend on it, since an overlay can be shown without a main curve.
    const bool data = data_.FFTMessInfo.DataType > 0;
    std::array<std::string, 4> texts;
    const std::string title = InfoNameText(data_.FFTMessInfo.Name.Get());
    if (data && GlobalSettings().Anzeige.Name && !title.empty()) texts[kFftLabelTitle] = title;
    if (data && CalibrationApplied(data_.FFTMessInfo))
        texts[kFftLabelCal] = "CAL: " + AppliedCalibrationName(data_);
    if (overlayTrace_->GetState() == 1)
        texts[kFftLabelOverlay] =
            "OVL: " + FileDisplayName(overlayTrace_->GetInfo()) + (overlayFlipped_ ? " (INV)" : "");
    if (data && data_.FFTMessInfo.MicCorrected)
        texts[kFftLabelMic] = "MIC: " + FileDisplayName(MicCorrection().MicCalInfo);
    // An empty text means an absent label: it gets no drawing and no click area.
    std::array<bool, 4> present{};
    for (std::size_t i = 0; i < texts.size(); ++i)
        present[i] = !texts[i].empty();
    const std::array<std::int32_t, 4> tops =
        FftLabelTops(present, bandScale_ != kFftPlainFrequencyScale, image.height(), h);
    // Cleared before drawing, so that a label gone since the last background leaves no clickable
    // area behind.
    labelAreas_ = {};
    labelTexts_ = texts;
    for (std::size_t i = 0; i < texts.size(); ++i) {
        if (!present[i]) continue;
        font.setBold(i == kFftLabelTitle);
        painter.setFont(font);
        // The overlay's label in the overlay's colour, so that it names the curve it is drawn
        // beside.
        painter.setPen(PlatformColour(ReadableSchemeText(
            static_cast<std::int32_t>(scheme.Color(i == kFftLabelOverlay ? 6 : 2)),
            static_cast<std::int32_t>(scheme.Color(1)))));
        // Taken after the bold setting, so that the measured width fits the weight actually drawn.
        const QFontMetrics fm(font);
        const QString text = qs(texts[i]);
        // QPainter places text by its baseline, hence the ascent added to the row's top.
        painter.drawText(kLabelX, tops[i] + fm.ascent(), text);
        // The area is top, right edge, bottom, with the right edge counted from the image's left:
        // a text 80 pixels wide ends at 22 + 80 = 102.
        if (i != kFftLabelTitle)
            labelAreas_[i] = {tops[i], kLabelX + fm.horizontalAdvance(text), tops[i] + h};
    }
}

// Screen background and printout both take their grid from here. Only size and colours come from
// the caller; axis limits, steps and modes come from the window's state, so paper and screen show
// the same axes.
GitterGUIArgs TFFTDISPLAY::gridArgs(int width, int height, const TGUIScheme& scheme) const {
    GitterGUIArgs a;
    a.width = width;
    a.height = height;
    a.colours = scheme;
    a.fStart = lowFFT();
    a.fEnd = highFFT();
    a.step = data_.GridStepDB;
    a.vmin = GlobalSettings().FFT.Low;
    // RangeDB is a span, not an upper limit: a low end of -60 with a range of 80 puts the top at
    // 20 dB.
    a.vmax = GlobalSettings().FFT.Low + data_.RangeDB;
    a.sampleRate = data_.DisplayRate > 0 ? data_.DisplayRate : 48000;
    a.fftSize = data_.FFTLength;
    a.bandMode = bandScale_;
    a.valueMode = PicturePhaseMode();
    a.alignToZero = GlobalSettings().Gitter.Immer0db;
    // The program's target curve (X key) lies on the grid with its transfer offset.
    a.drawTarget = true;
    a.transferOffset = true;
    // The dB and phase labels stand beside the graph: in the scale strips on screen, as text of
    // a readable size on the page (printScaleLabels).
    a.valueLabels = false;
    return a;
}

// Draws grid and labels into backBitmap_, which PaintCurves copies under the curves. It also
// stores the axis scales that drawMainCurve uses to place the cursor, so after a change of size or
// axis it has to run before the curves.
void TFFTDISPLAY::PaintBackground() {
    ++backgrounds_;
    if (!pbFFT || !pbFFT->isVisible() || data_.FFTLength < 1) return;
    try {
        updateOverlayControls();
        // The range analyser finds its borders again on the curve drawn next.
        if (analyzerFlags_ & 1) rangeBorders_ = {0.0, 0.0};
        if (aXCurve) aXCurve->SetChecked(TargetTrace() && TargetTrace()->GetVisible());
        updateCursorTargetMenu();
        // Fitted to the curve, the axis starts no lower than the calibration applied to it.
        if (GlobalSettings().Reg.Autofit && CalibrationApplied(data_.FFTMessInfo))
            GlobalSettings().Anzeige.LowFFT =
                std::max(GlobalSettings().Anzeige.LowFFT, data_.CalMessInfo.LowerFrequencyLimit);
        const QSize size = pbFFT->size();
        // PaintCurves compares this size with the plot's to tell whether the background still
        // fits.
        if (backBitmap_.size() != size) backBitmap_ = QImage(size, QImage::Format_RGB32);
        const TGUIScheme scheme = currentScheme();
        backBitmap_.fill(PlatformColour(scheme.Color(1)));
        {
            // The block ends this painter before writeLabels opens its own: Qt allows one active
            // painter on an image at a time.
            QPainter painter(&backBitmap_);
            TCanvas canvas(painter);
            GridScales scales;
            // gridArgs reads the lower limit through lowFFT(), so the limit has to be raised to
            // the calibration's before this call.
            GitterGUI(canvas, gridArgs(size.width(), size.height(), scheme), scales);
            xScale_ = scales.frequencyScale;
            yScale_ = scales.valueScale;
            yOffset_ = scales.secondScale;
        }
        writeLabels(backBitmap_);
    } catch (...) {
        // The error ends here, and the scale strips below are refreshed all the same.
        ReportError("Hintergrund malen");
    }
    pbBottom->InvalidateAll();
    if (pbLeftScale) pbLeftScale->update();
    if (pbRight) pbRight->update();
}

// Smooths the main curve, finds its peak, runs the trace analyser, draws, and on screen finishes
// with the cursor and its readout. For print it leaves cursor and title panel alone, but still
// updates the peak members. The caller must have set xScale_ for this image's width, as PrintTo
// does before its call and undoes afterwards.
void TFFTDISPLAY::drawMainCurve(QImage& image, std::int32_t lineWidth, bool forPrint) {
    if (!data_.MainShown) return;
    if (mainHidden_) {
        // With the main curve hidden, its readout goes too, unless a stored trace carries the
        // cursor and owns the panel.
        if (!forPrint && selectedTrace_ <= 0) pTop->clear();
        return;
    }
    const TGUIScheme scheme = currentScheme();
    QPainter painter(&image);
    TCanvas canvas(painter);
    const double fStart = lowFFT();
    const double fEnd = highFFT();
    const double fs = data_.DisplayRate;
    const double fraction = SmoothingIdToFraction(data_.FFTMessInfo.Smoothing);
    CursorReadout readout;
    // The trace analyser on the shown curve, kept for the side frame's range line.
    const auto analyse = [&](TraceAnalyzeCurve curve, double start) {
        // Runs only for the screen, with the main curve selected and at least one of the two
        // lowest flag bits set.
        if (forPrint || selectedTrace_ != 0 || (analyzerFlags_ & 3) == 0) return;
        const TATSettings settings = StoredTraceAnalyserSettings();
        std::string text;
        double low = 0.0, high = 0.0, peak = 0.0;
        TraceAnalyze(settings, curve, data_.FFTMessInfo, text, low, high, peak, fEnd, start);
        // The analyser separates its lines by carriage returns; the label breaks at newlines.
        std::replace(text.begin(), text.end(), '\r', '\n');
        rangeAnalyserText_ = platform::Concat(
            LanguageText(381), ": ", platform::FormatNumber(settings.Range, 15, 0), "dB\n", text);
        rangeBorders_ = {low, high};
        // The cursor jumps to the peak only when the flags are exactly 2; with both bits set (3)
        // it stays where it is.
        if (analyzerFlags_ == 2 && peak > 0.0) cursorFreq_ = peak;
    };
    // The natural logarithm matches xScale_, which counts pixels per unit of ln(frequency).
    GridLnStart() = std::log(fStart);
    GridSampleRate() = data_.DisplayRate;
    // Type 1 holds evenly spaced spectrum bins, type 2 points that carry their own frequency. Any
    // other type draws no curve but still reaches the cursor part below.
    if (data_.FFTMessInfo.DataType == 1) {
        const double binWidth = fs / data_.FFTLength;
        // At 48000 Hz and a length of 32768 a bin is about 1.465 Hz wide, so a curve valid from 20
        // Hz starts at 13.65, rounded to bin 14.
        const int startBin = static_cast<int>(platform::Round(data_.ValidFromFreq / binWidth));
        std::vector<TComplex> smoothed(static_cast<std::size_t>(data_.BinCount));
        {
            // Held while the shared spectrum is read. The result goes into a local vector, so
            // analysis and drawing need no lock.
            platform::MutexHold lok2(data_.Lok2Mutex.get(), kLok2PaintWaitMs);
            if (!lok2.held()) {
                ReportError("TO ZOR U2 1544");
                return;
            }
            if (IsFftGroupDelayMode(phaseMode_)) {
                // Delays from the phase steps, smoothed like the level.
                std::vector<TPolar> delays;
                // The span ends at the shorter of the stored spectrum and BinCount, so a short
                // spectrum is not read past its end.
                peakIndex_ = MainGroupDelayLinear(
                    std::span(data_.MainSpectrum)
                        .first(std::min(data_.MainSpectrum.size(),
                                        static_cast<std::size_t>(data_.BinCount))),
                    fs, data_.ValidFromFreq, startBin, fraction, delays,
                    MeasuredBandLastBin(data_, binWidth));
                // Bins beyond the delays keep their zero values.
                for (std::size_t k = 0; k < smoothed.size() && k < delays.size(); ++k)
                    smoothed[k] = TComplex{delays[k].mag, delays[k].phase};
            } else {
                std::vector<TComplex> source(static_cast<std::size_t>(data_.BinCount));
                for (std::size_t k = 0; k < source.size(); ++k)
                    source[k] = TComplex{data_.MainSpectrum[k].mag, data_.MainSpectrum[k].phase};
                peakIndex_ = SmoothLinearSpectrum(source, smoothed, data_.BinCount, startBin,
                                                  fraction, MeasuredBandLastBin(data_, binWidth));
            }
        }
        // The peak's frequency follows the curve's own transform length.
        peakFrequency_ = LinearPeakFrequency(peakIndex_, data_.DisplayRate, data_.FFTLength);
        // A negative index, meaning no peak, reads bin 0 instead.
        peakLevel_ = smoothed[static_cast<std::size_t>(std::max(0, peakIndex_))].re;
        // Set before the analyser and the painter run, as both work with cursorFreq_: the analyser
        // may still replace it, the painter reads it.
        if (peakLock_ && !forPrint) cursorFreq_ = peakFrequency_;
        analyse({{}, smoothed}, std::max(data_.ValidFromFreq, fStart));
        // Without a positive ZeroRef no curve is drawn, though peak and analyser results are
        // already updated.
        if (data_.FFTMessInfo.ZeroRef > 0.0) {
            std::vector<TPolar> bins(smoothed.size());
            for (std::size_t k = 0; k < bins.size(); ++k)
                bins[k] = TPolar{smoothed[k].re, smoothed[k].im};
            SpectrumClippedArgs a;
            a.colour = scheme.Color(5);
            a.secondColour = scheme.Color(2);
            a.fStart = fStart;
            a.fEnd = fEnd;
            a.height = static_cast<std::uint16_t>(image.height());
            a.width = static_cast<std::uint16_t>(image.width());
            a.valueMode = phaseMode_;
            a.style = LevelCurveShown() ? 1 : 0;
            a.frequencyScale = xScale_;
            a.vmin = GlobalSettings().FFT.Low;
            a.vmax = GlobalSettings().FFT.Low + data_.RangeDB;
            a.penWidth = static_cast<std::uint16_t>(lineWidth);
            a.trackPeak = peakLock_;
            a.cursorFrequency = cursorFreq_;
            // Print passes no step, so a pending cursor step waits for the next screen paint.
            a.cursorStep = forPrint ? 0 : cursorStep_;
            DrawSpectrumCurveClipped(canvas, bins, a, data_.FFTMessInfo, readout);
        }
    } else if (data_.FFTMessInfo.DataType == 2) {
        std::array<TTracePoint, kGridPoints> work{};
        std::array<TTracePoint, kGridPoints> smoothed{};
        double mean = 0.0;
        {
            platform::MutexHold lok2(data_.Lok2Mutex.get(), kLok2PaintWaitMs);
            if (!lok2.held()) {
                ReportError("TO ZOR U2 1573");
                return;
            }
            // A copy, so that the compensation and shaping below leave the stored curve untouched.
            work = data_.DisplayGridCurve;
            // The live analyser applies what this window applied last.
            PComp() = phaseCompensation();
            shapeShownGrid(work, PComp());
            int peak = -1;
            if (IsFftGroupDelayMode(phaseMode_)) {
                // The delay the phase still carries: the curve's own, less what the
                // compensation took out.
                const TPComp& p = PComp();
                // Microseconds become seconds: with an own delay of 0.003 s and 250 µs
                // compensated, 0.00275 s remain. In the other modes nothing is subtracted.
                const double compensated = p.Mode() == kPCompFixed || p.Mode() == kPCompFitted
                                               ? p.DelayMicroseconds() * 1e-6
                                               : 0.0;
                MainGroupDelayGrid(work, fs, fraction, data_.FitFromFreq, smoothed, peak,
                                   peakLevel_, mean, CurveOwnDelay(data_.FFTMessInfo) - compensated,
                                   MeasuredBandTop(data_));
            } else {
                SmoothTrace(peak, peakLevel_, mean, work, smoothed, fs, fraction, data_.FitFromFreq,
                            data_.ValidFromFreq, MeasuredBandTop(data_));
            }
            peakIndex_ = peak;
        }
        // The points carry their frequency, so it is read rather than computed from the index;
        // without a peak it is 0.
        peakFrequency_ =
            peakIndex_ >= 0 ? smoothed[static_cast<std::size_t>(peakIndex_)].freq : 0.0;
        if (peakLock_ && !forPrint) cursorFreq_ = peakFrequency_;
        analyse({smoothed, {}}, std::max(data_.ValidFromFreq, fStart));
        if (data_.FFTMessInfo.ZeroRef > 0.0) {
            // The first hold ended with its block, so the analyser ran unlocked and the lock is
            // taken again for drawing.
            platform::MutexHold lok2(data_.Lok2Mutex.get(), kLok2ReadoutWaitMs);
            if (!lok2.held()) {
                ReportError("TO ZOR U2 1635");
                return;
            }
            CurveArgs a;
            a.colour = scheme.Color(5);
            a.secondColour = scheme.Color(2);
            a.fStart = fStart;
            a.fEnd = fEnd;
            a.height = static_cast<std::uint16_t>(image.height());
            a.width = image.width();
            a.valueMode = phaseMode_;
            // 0 leaves out the level curve, 2 fills it, 1 draws the line. Paper gets the line even
            // when filling is set.
            a.style = !LevelCurveShown()                                ? 0
                      : GlobalSettings().Anzeige.FillTrace && !forPrint ? 2
                                                                        : 1;
            a.penWidth = static_cast<std::uint16_t>(lineWidth);
            a.vmin = GlobalSettings().FFT.Low;
            a.vmax = GlobalSettings().FFT.Low + data_.RangeDB;
            a.trackPeak = peakLock_;
            a.cursorFrequency = cursorFreq_;
            a.cursorStep = forPrint ? 0 : cursorStep_;
            DrawTraceCurve(canvas, smoothed, a, data_.FFTMessInfo, readout);
        }
    }
    if (forPrint) return;
    curveMaximum_ = peakLevel_;
    // After a step the painter reports where the cursor landed. The step is then cleared, or each
    // repaint would move the cursor again.
    if (cursorStep_ != 0 && readout.Frequency > 0.0) cursorFreq_ = readout.Frequency;
    cursorStep_ = 0;
    if (cursorFreq_ > 0.0 && xScale_ > 0.0) cursorPos_ = pixelOf(cursorFreq_);
    ProgramCursor().CursorPos = cursorPos_;
    if (selectedTrace_ > 0) return; // another curve carries the cursor
    // The cursor and its readout in the title panel.
    std::string r;
    // A peak lock shows the cursor even when it is not active; levels of -100 or less count as no
    // reading.
    const bool cursorShown = (cursorActive_ || peakLock_) && cursorFreq_ > 0.0 &&
                             readout.Level > -100.0 && selectedTrace_ >= 0;
    if (cursorShown) {
        CursorArgs c;
        c.height = image.height();
        c.width = image.width();
        c.valueMode = phaseMode_;
        c.xScale = xScale_;
        c.yScale = yScale_;
        c.startFrequency = fStart;
        c.cursorSource = selectedTrace_;
        c.readout = readout;
        // The curve's point was found: the cursor rings it.
        c.readout.Circle = 1;
        c.referenceOffset = rangeCursorDB_;
        c.scheme = scheme;
        // The band between the cursor and the delta cursor's reference, under the cursor.
        const bool range = deltaCursor_ && deltaReferenceFrequency_ > fStart;
        RangeReadoutArgs band;
        // A reference at or below the left edge of the plot gives neither a band nor a range text.
        if (range) {
            band.cursorLevel = readout.Level;
            band.rangeLevel = deltaReference_;
            band.cuinfMode = GlobalSettings().Anzeige.CUINFMODE;
            band.aci = GlobalSettings().Anzeige.ACI;
            // Also fills in centre, edge and bandwidth, which RangeReadoutText needs below, so it
            // must come first.
            PaintBandRange(canvas, 0, image.height(), xScale_, readout.Frequency,
                           deltaReferenceFrequency_, fStart, band.cuinfMode, scheme.Color(11),
                           scheme.Color(22), kRangeBandAlpha, band.centre, band.edge,
                           band.bandwidth);
        }
        r = PaintCursorReadout(canvas, c);
        lastReadoutLevel_ = readout.Level;
        lastReadoutFrequency_ = readout.Frequency;
        if (range) r += RangeReadoutText(band);
        // Above 150 the message replaces the whole readout, including the range text.
        if (readout.Level > 150.0) r = LanguageText(562);
    }
    // Without a visible cursor the text is empty, which clears the panel.
    pTop->setText(qs(r));
}

// Copies the background, then draws the main curve and the stored traces over it. The result stays
// in curveBitmap_ until the plot widget repaints.
void TFFTDISPLAY::PaintCurves() {
    ++curves_;
    if (!pbFFT || !pbFFT->isVisible() || data_.FFTLength < 1) return;
    try {
        if (data_.MainShown) showPrintItems(true);
        const QSize size = pbFFT->size();
        if (backBitmap_.size() != size) {
            // The background no longer fits the plot: a new one is requested, and until then the
            // curves stand on the plain background colour without a grid.
            RequestRedraw(kFftRedrawBackground);
            curveBitmap_ = QImage(size, QImage::Format_RGB32);
            curveBitmap_.fill(PlatformColour(currentScheme().Color(1)));
        } else {
            // A deep copy, so that drawing the curves leaves the background reusable for the next
            // paint.
            curveBitmap_ = backBitmap_.copy();
        }
        drawMainCurve(curveBitmap_, mainLineWidth_, false);
        drawStoredTraces(curveBitmap_);
        // A grabbed EQ handle reads its section in the title panel, with or without a cursor.
        if (const TEQTrace* eq = PEQTrace(); eq && peqGrab_ >= 1)
            pTop->setText(qs(eq->SectionTextQ(eq->GetSelected())));
        if (frame_) frame_->SetRangeInfo((analyzerFlags_ & 1) != 0 ? rangeAnalyserText_ : "");
    } catch (...) {
        ReportError("Paint FFT curves");
    }
    pbFFT->update();
    // Taken over after drawing, so the paint above still used the previous lock state.
    peakLock_ = LockOnPeak->Checked();
}

} // namespace quorvel
