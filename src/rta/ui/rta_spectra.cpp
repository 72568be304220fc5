/*
 * Draws the analyser's FFT and mixed displays and keeps the state that has to survive from one
 * paint pass to the next. A pass copies history slots from the engine, averages them into
 * reference_ or measurement_, smooths and weights a copy, and hands that to drawCurve, which also
 * yields the cursor readout. In FFT mode the same spectra feed the optional peak hold; in mixed
 * mode the newest one becomes a column of the spectrogram. The painters share the program's cursor
 * record with the other views and consume the engine's cursor requests at the end of a pass.
 * Toolbar commands change settings and ask for a repaint.
 */
#include "rta/ui/rta_spectra.h"

#include "core/colour_scheme.h"
#include "core/error_log.h"
#include "core/global_settings.h"
#include "core/program_constants.h"
#include "core/ui/readable_style.h"
#include "dsp/smoothing.h"
#include "graphics/ui/canvas.h"
#include "graphics/ui/curve_painters.h"
#include "platform/number_format.h"
#include "rta/rta_engine.h"
#include "rta/rta_readouts.h"
#include "rta/ui/rta_memory_traces.h"
#include "rta/ui/rta_toolbar.h"
#include "rta/ui/rta_window.h"
#include "toolbars/tb_item.h"
#include "traces/cursor_state.h"
#include "traces/eq_trace.h"
#include "traces/live_traces.h"
#include "traces/mic_correction.h"
#include "traces/program_traces.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

namespace quorvel {

namespace {

// Painting never waits longer than a frame for the calculation thread's lock.
constexpr platform::TimeoutMs kSpectrumWait = 40;

// The platform colour holds red in its lowest byte, then green, then blue, so 0x00FF8000 becomes
// red 0, green 128, blue 255. The top byte is ignored.
QColor FromPlatform(std::uint32_t c) {
    return QColor(static_cast<int>(c & 0xFF), static_cast<int>((c >> 8) & 0xFF),
                  static_cast<int>((c >> 16) & 0xFF));
}

// Decibels added to displayed levels: zero while the reference level is switched off, whatever
// value is stored for it.
double RefDbOffset() {
    const auto& a = GlobalSettings().Anzeige;
    return a.UseRefDB ? a.RefDB : 0.0;
}

} // namespace

// The clock starts here so that a spectrogram column taken before the first Reset already has a
// valid elapsed time.
TRTASpectra::TRTASpectra(TRTA& owner)
    : owner_(owner), peakWidth_(GlobalSettings().PeakTraceFFT.Width) {
    sinceReset_.start();
}

void TRTASpectra::SetPeakWidth(std::int32_t width) {
    peakWidth_ = width;
    // The peak hold's width is the program's: the next analyser and the next start keep it.
    GlobalSettings().PeakTraceFFT.Width = width;
}

// Defined here because the header only forward-declares TMaxTrace, and unique_ptr needs the
// complete type to delete it.
TRTASpectra::~TRTASpectra() = default;

// Hooks the peak-hold items up to this object. An item that the toolbars don't have is skipped.
// The handlers keep this pointer, so the object has to outlive any click they can still receive.
void TRTASpectra::ConnectCommands() {
    TRTAToolbars& bars = owner_.Toolbars();
    if (TTBCustomItem* item = bars.Item("aMaxTraceFFT")) {
        item->OnClick = [this](TTBCustomItem& sender) {
            try {
                // The switch comes first, so that the check mark shows the state actually reached;
                // if creating the trace throws, the mark stays as it was.
                SetPeakHold(!peakHold_);
                sender.SetChecked(peakHold_);
                // The graph names the peak hold and its inputs.
                platform::PostMessage(owner_.Handle(), platform::WM_VIEWCMD, kViewBackground, 0);
            } catch (...) {
                ReportError("RTA command aMaxTraceFFT");
            }
        };
    }
    if (TTBCustomItem* item = bars.Item("aMaxTraceFFTReset"))
        item->OnClick = [this](TTBCustomItem&) {
            ResetPeaks();
            owner_.PostPaintRequest();
        };
    // Each bit of MaxTraceCurve lets one input feed the peak hold: 1 the reference, 2 the
    // measurement. The exclusive or toggles one and leaves the other, so 3 with bit 1 becomes 2.
    // Both inputs share a single held trace, so it is emptied here; otherwise peaks of an input
    // just switched off would stay in it. The check marks for the stored bits are set in Reset.
    const auto curveBit = [this](const char* name, std::int32_t bit) {
        TTBCustomItem* item = owner_.Toolbars().Item(name);
        if (!item) return;
        item->OnClick = [this, bit](TTBCustomItem& sender) {
            std::int32_t& k = owner_.Engine().Settings().MaxTraceCurve;
            k ^= bit;
            sender.SetChecked((k & bit) != 0);
            ResetPeaks();
            platform::PostMessage(owner_.Handle(), platform::WM_VIEWCMD, kViewBackground, 0);
        };
    };
    curveBit("tbMaxTraceFFTShowRef", 1);
    curveBit("tbMaxTraceFFTshowMic", 2);
    // Binds an item to a boolean setting, kept by reference: only pass a variable that lives as
    // long as the item, such as a field of the global settings. Unlike the input bits, a toggle
    // here leaves the peaks collected so far in place.
    const auto flag = [this](const char* name, bool& value) {
        TTBCustomItem* item = owner_.Toolbars().Item(name);
        if (!item) return;
        item->SetChecked(value);
        item->OnClick = [this, &value](TTBCustomItem& sender) {
            value = !value;
            sender.SetChecked(value);
            owner_.PostPaintRequest();
        };
    };
    flag("tbFFTpeakAV", GlobalSettings().RTA.fftPeakAV);
    flag("tbUseSmooth", GlobalSettings().RTA.peakUseSmooth);
}

// The trace is made for the engine's sample rate at the moment of switching on. Switching on again
// keeps the existing trace with its peaks; switching off frees it, so the next start is empty.
void TRTASpectra::SetPeakHold(bool on) {
    peakHold_ = on;
    if (on && !peak_) peak_ = std::make_unique<TMaxTrace>(owner_.Engine().SampleRate());
    if (!on) peak_.reset();
}

void TRTASpectra::ResetPeaks() {
    if (peak_) peak_->Reset();
}

// Also called by PaintMixed when the number of columns changes, so such a change empties the peak
// hold too. Dropping the bitmap makes paintSpectrogram build a black one of the new size, and the
// clock restarts because column times are counted from it.
void TRTASpectra::Reset() {
    const std::int32_t curves = owner_.Engine().Settings().MaxTraceCurve;
    for (const auto& [name, bit] :
         {std::pair{"tbMaxTraceFFTShowRef", 1}, std::pair{"tbMaxTraceFFTshowMic", 2}})
        if (TTBCustomItem* item = owner_.Toolbars().Item(name)) item->SetChecked(curves & bit);
    spectrogram_.Reset(owner_.Engine().Settings().MixCount);
    columns_ = QImage();
    sinceReset_.restart();
    ResetPeaks();
}

// Gives one factor per live line and reports through on whether they may be used. With on false
// the array is all zeros and would wipe out the spectrum, which is why callers then pass a null
// pointer instead.
std::array<double, kLiveLines> TRTASpectra::micFactors(bool& on) const {
    on = owner_.Engine().Data().MicCorrected();
    if (!on) return {};
    // The correction at each line's frequency (the file has frequencies of its own).
    std::array<TPolar, kLiveLines> points{};
    double zeroRef = 1.0;
    if (!MicCorrectionOnGrid(owner_.Engine().SampleRate(), 0, points, zeroRef)) {
        on = false; // no file loaded: nothing to correct with
        return {};
    }
    std::array<TTracePoint, kLiveLines> onLines{};
    for (std::size_t i = 0; i < onLines.size(); ++i)
        onLines[i] = {0.0, points[i].mag, points[i].phase};
    return MicCorrectionFactors(onLines, zeroRef);
}

// Draws one curve in the band between bottom and top and fills readout with what the cursor finds
// on it. The curve must already be smoothed and weighted as wanted. A width of 0 selects the
// program's own line width.
void TRTASpectra::drawCurve(QPainter& painter, std::span<const TTracePoint> curve, int colour,
                            double bottom, double top, int height, CursorReadout& readout,
                            std::int32_t width) {
    const RTASettings& s = owner_.Engine().Settings();
    TCanvas canvas(painter);
    // A local copy of the engine's header: the reference levels are neutralised and the display
    // offsets put in for this drawing only.
    TMessInfo header = owner_.Engine().Data().MessInfo();
    header.ZeroRef = 1.0;
    header.RefLevel = 1.0;
    header.LevelCorrection = RefDbOffset();
    header.LevelOffset = s.LevelOffsetFFT;
    CurveArgs a;
    a.colour = owner_.scheme_.Color(colour);
    a.secondColour = owner_.scheme_.Color(5);
    a.fStart = s.FreqLow;
    a.fEnd = s.FreqHigh;
    a.height = static_cast<std::uint16_t>(height);
    a.width = owner_.compose_.width();
    a.valueMode = 0;
    // A missing item counts as not checked, which gives style 1.
    a.style = owner_.Toolbars().Item("ahidemain") && owner_.Toolbars().Item("ahidemain")->Checked()
                  ? 0
                  : 1;
    // An explicit width wins; otherwise the setting is used but not less than 1, so a stored 0
    // still draws a line.
    a.penWidth =
        static_cast<std::uint16_t>(width > 0 ? width : std::max(GlobalSettings().Anzeige.SW, 1));
    a.vmin = bottom;
    a.vmax = top;
    RTACursor& cursor = owner_.Engine().Cursor();
    // The cursor's step and peak request are only read here. One pass can draw the reference, the
    // measurement and the peak hold, and they must all see the same request, so the painters clear
    // it after the last curve.
    a.cursorFrequency = ProgramCursor().CursorRecord.Frequency;
    a.cursorStep = cursor.step;
    a.trackPeak = cursor.toPeak || s.CursorToPeakFFT;
    a.axisType = 1;
    a.pinkWeightedPeak = GlobalSettings().Messung.FFTSM == 2 && GlobalSettings().Anzeige.Plupf;
    a.upperHeight = height;
    a.lowerHeight = 0;
    DrawTraceCurve(canvas, curve, a, header, readout);
    canvas.ClearClip();
}

// Mode 2 takes the A trace and mode 1 the C trace; other modes leave the curve alone. The points
// are changed in place, so applying it twice to one curve would weight it twice.
void TRTASpectra::applyWeighting(std::span<TTracePoint> curve) const {
    const std::int32_t mode = owner_.Traces().WeightingMode();
    const TEQTrace* weighting = mode == 2   ? static_cast<const TEQTrace*>(ATrace())
                                : mode == 1 ? static_cast<const TEQTrace*>(CTrace())
                                            : nullptr;
    if (weighting) weighting->ApplyToPoints(curve);
}

// The reference is taken only in FFT mode with just channel bit 1 set; mixed mode fills the
// measurement alone. On false, header and curve are left untouched.
bool TRTASpectra::LiveCurve(TMessInfo& header, std::array<TTracePoint, kLiveLines>& curve) const {
    TRTAEngine& e = owner_.Engine();
    const bool referenceOnly = e.RunningMode() == kModeFFT && (e.Program().levelChannels & 3) == 1;
    const AveragedSpectrum& c = referenceOnly ? reference_ : measurement_;
    if (c.points < 1 || !(c.curve[0].freq > 0.0)) return false;
    curve = c.curve;
    applyWeighting(std::span(curve).first(static_cast<std::size_t>(c.points)));
    header.DataType = kDataSmoothed;
    header.ZeroRef = 1.0;
    header.RefLevel = 1.0;
    header.LevelCorrection = RefDbOffset();
    header.LevelOffset = e.Settings().LevelOffsetFFT;
    header.Smoothing = e.Settings().Smoothing;
    header.SampleRate = e.SampleRate();
    return true;
}

// Runs one input from history copy to drawn curve. Returns false when there is nothing to draw,
// and then maximum and readout keep the caller's values.
bool TRTASpectra::paintChannel(QPainter& painter, bool measurement, bool both, double& maximum,
                               CursorReadout& readout) {
    TRTAEngine& e = owner_.Engine();
    const RTASettings& s = e.Settings();
    const double fs = e.SampleRate();
    AveragedSpectrum& out = measurement ? measurement_ : reference_;
    SpectrumCopy copy;
    // A timeout is reported but leaves the last average in place, so the curve is drawn again from
    // it instead of flickering away.
    if (!CopySpectrum(e.Data(), measurement, measurement ? 1 : 0, s.FFTAverages, s.Add,
                      kSpectrumWait, copy)) {
        ReportError(measurement ? "Access Out Data FFT Mic, " : "TO Access Out Data FFT Mic, ");
    } else if (copy.count >= 1) {
        bool micOn = false;
        // The microphone correction belongs to the measurement input only; the reference is
        // averaged without factors.
        const auto factors = micFactors(micOn);
        AverageSpectrum(copy, SpectrumMean::Power, fs, measurement && micOn ? &factors : nullptr,
                        out);
    } else {
        // An empty history, unlike a timeout, drops the old spectrum, so no stale curve remains
        // after the data were cleared.
        out.points = 0;
    }
    if (out.points < 1) return false;

    // The scale runs downwards from top: with 600 pixels for 120 dB there are 5 pixels per dB, and
    // a level 20 dB below top lands at y = 100.
    const auto [bottom, top] = e.ValueRange(kModeFFT);
    const double range = top - bottom;
    const int h = owner_.compose_.height();
    const double perDb = h / range;
    // The newest spectrum as dots.
    if (s.ShowValueFFT) {
        const CurveAxis axis = owner_.FrequencyAxis();
        const QColor dot = owner_.SchemeColour(17);
        painter.setPen(dot);
        // The same two offsets that drawCurve puts into the header, so dots and curve share one
        // level scale.
        const double offset = RefDbOffset() + s.LevelOffsetFFT;
        for (int i = 0; i < out.points; ++i) {
            const TTracePoint& p = out.newest[static_cast<std::size_t>(i)];
            double d = 0.0;
            // Dots outside the level or frequency range are left out instead of being pinned to
            // the border.
            if (!DotLevel(p.mag, offset, d) || !(d > bottom && d < top)) continue;
            if (!(p.freq > s.FreqLow && p.freq < s.FreqHigh)) continue;
            painter.drawPoint(axis.X(p.freq), static_cast<int>((top - d) * perDb));
        }
    }
    // The peak hold takes the averaged or the newest spectrum of the channels it is set for.
    if (peak_ && (s.MaxTraceCurve & (measurement ? 2 : 1))) {
        // The peaks come from the spectrum before smoothing and weighting, which are applied
        // further down to a separate array. Smoothing of the held trace is a choice made when it
        // is drawn.
        peak_->AddPeaks(GlobalSettings().RTA.fftPeakAV ? std::span<const TTracePoint>(out.curve)
                                                       : std::span<const TTracePoint>(out.newest));
    }
    std::array<TTracePoint, kLiveLines> smoothed{};
    int peakIndex = -1;
    double peakValue = 0.0, average = 0.0;
    // Smoothing works on the averaged curve before the weighting, so the maximum handed back is
    // that of the unweighted curve.
    SmoothTrace(peakIndex, peakValue, average, out.curve, smoothed, fs,
                SmoothingIdToFraction(s.Smoothing), s.FreqLow);
    maximum = peakValue;
    applyWeighting(std::span(smoothed).first(static_cast<std::size_t>(out.points)));
    drawn_[measurement ? 1 : 0] = smoothed;
    drawCurve(painter, smoothed, measurement ? 2 : 9, bottom, top, h, readout);
    (void)both;
    return true;
}

// Draws the inputs selected by the channel bits, then the peak hold, and finally settles one
// cursor record for the pass. A range below 1 dB is refused first, because paintChannel divides by
// it.
void TRTASpectra::PaintFFT(QPainter& painter) {
    TRTAEngine& e = owner_.Engine();
    const auto [bottom, top] = e.ValueRange(kModeFFT);
    if (top - bottom < 1.0) {
        ReportError("Prepare MAT FFT Display RTARANGE = 0");
        return;
    }
    const int channels = e.Program().levelChannels & 3;
    const bool both = channels == 3;
    double maxRef = 0.0, maxMeas = 0.0;
    CursorReadout ref{}, meas{};
    bool hasRef = false, hasMeas = false;
    // Each input has its own try block, so a failure in the reference still lets the measurement
    // be drawn; the failed one simply counts as not drawn.
    try {
        if (channels & 1) hasRef = paintChannel(painter, false, both, maxRef, ref);
    } catch (...) {
        ReportError("MAT FFT 2");
    }
    try {
        if (channels & 2) hasMeas = paintChannel(painter, true, both, maxMeas, meas);
    } catch (...) {
        ReportError("RTA FFT ERROR 1");
    }
    // The peak hold above the live curves, in its own colour.
    if (peak_) {
        std::array<TTracePoint, kLiveLines> held{};
        const auto data = peak_->GetData(false);
        // At most kLiveLines points are taken; if the trace has fewer, the rest stay zero.
        std::copy_n(data.begin(), std::min<std::size_t>(data.size(), kLiveLines), held.begin());
        // Only the local copy is smoothed. The stored peaks stay as collected, so the option can
        // be switched off again without loss.
        if (GlobalSettings().RTA.peakUseSmooth) {
            int pi = -1;
            double pv = 0.0, av = 0.0;
            std::array<TTracePoint, kLiveLines> sm{};
            SmoothTrace(pi, pv, av, held, sm, e.SampleRate(),
                        SmoothingIdToFraction(e.Settings().Smoothing), e.Settings().FreqLow);
            held = sm;
        }
        // The peak hold's readout is thrown away so that it can't replace the cursor values of the
        // live curves.
        CursorReadout unused{};
        drawCurve(painter, held, kPeakHoldColour, bottom, top, owner_.compose_.height(), unused,
                  peakWidth_);
    }
    try {
        // The cursor follows the live curve only while it is the selected one.
        ProgramCursorState& pc = ProgramCursor();
        CursorReadout r{};
        if (hasRef && hasMeas) {
            // With the cursor held on the peak, the louder input supplies the record and Value
            // tells which one it was: 0 for the reference, 1 for the measurement. Equal maxima go
            // to the reference.
            if (e.Settings().CursorToPeakFFT) {
                r = maxRef >= maxMeas ? ref : meas;
                r.Value = maxRef >= maxMeas ? 0.0 : 1.0;
            } else {
                // One record that carries both inputs: the measurement's level as second value.
                r = ref;
                r.Value = meas.Level;
                r.PlotValue = meas.PlotLevel;
            }
        } else {
            r = hasRef ? ref : meas;
        }
        if ((hasRef || hasMeas) && pc.SelectedTrace == 0) pc.CursorRecord = r;
        readout_ = r;
        levelMaximum_ = std::max(maxRef, maxMeas);
        // The frequency is passed on even while another trace is selected, so the cursor stays
        // common to all. The test keeps an empty readout from setting it to zero.
        if (r.Frequency > 0.0) pc.CursorRecord.Frequency = r.Frequency;
        // A step counts for one pass only; left in place it would move the cursor again at the
        // next repaint.
        e.Cursor().step = 0;
        // A jump to the peak asked for once is taken by the pass that drew a curve.
        if ((hasRef || hasMeas) && !owner_.Traces().CursorOnPeakLasting())
            e.Cursor().toPeak = false;
    } catch (...) {
        ReportError("RTA FFT COMMON");
    }
}

// Draws the measurement's curve in the upper box and the spectrogram below it. If the lock times
// out or no spectrum is there, the previous measurement is drawn again and no column is added.
void TRTASpectra::PaintMixed(QPainter& painter) {
    TRTAEngine& e = owner_.Engine();
    const RTASettings& s = e.Settings();
    const double fs = e.SampleRate();
    // A setting of 0 or 1 is compared as 2, the least number of columns the spectrogram can be
    // drawn with.
    if (spectrogram_.Columns() != std::max(s.MixCount, 2)) Reset();
    bool fresh = false;
    try {
        SpectrumCopy copy;
        if (!CopySpectrum(e.Data(), true, 0, s.FFTAverages, s.Add, kSpectrumWait, copy)) {
            ReportError("Access Out Data FFT Mic, ");
        } else if (copy.count >= 1) {
            bool micOn = false;
            const auto factors = micFactors(micOn);
            AverageSpectrum(copy, SpectrumMean::Magnitude, fs, micOn ? &factors : nullptr,
                            measurement_);
            // A repaint without new data must not add a column, so the spectrum's counter decides
            // whether this pass has a fresh one. The elapsed milliseconds go along as the column's
            // time.
            fresh = spectrogram_.TakeCounter(copy.counter,
                                             static_cast<std::int32_t>(sinceReset_.elapsed()));
            if (fresh) {
                const double offset = e.Data().MessInfo().LevelOffset + RefDbOffset();
                // The weighting's factor per line: a flat curve weighted.
                std::array<TTracePoint, kLiveLines> weights = measurement_.newest;
                for (TTracePoint& p : weights)
                    p.mag = 1.0;
                applyWeighting(
                    std::span(weights).first(static_cast<std::size_t>(measurement_.points)));
                // The column takes the newest spectrum, not the average, so that short events stay
                // visible in time. The weighting is multiplied in, as 0.2 with a factor of 0.5
                // gives 0.1, while the offset is passed on separately.
                for (int i = 0; i < measurement_.points; ++i) {
                    const auto k = static_cast<std::size_t>(i);
                    spectrogram_.SetValue(i, measurement_.newest[k].mag * weights[k].mag, offset);
                }
            }
        }
    } catch (...) {
        ReportError("Prepare MAT MIX");
    }
    const int upper = owner_.layout_.upperHeight;
    if (measurement_.points >= 1) {
        std::array<TTracePoint, kLiveLines> smoothed{};
        int peakIndex = -1;
        double peakValue = 0.0, average = 0.0;
        SmoothTrace(peakIndex, peakValue, average, measurement_.curve, smoothed, fs,
                    SmoothingIdToFraction(s.Smoothing), s.FreqLow);
        levelMaximum_ = peakValue;
        applyWeighting(std::span(smoothed).first(static_cast<std::size_t>(measurement_.points)));
        drawn_[1] = smoothed;
        const auto [bottom, top] = e.ValueRange(kModeMixed);
        // The clip keeps the curve out of the spectrogram's area; restoring lifts it before
        // paintSpectrogram draws there.
        painter.save();
        painter.setClipRect(0, 0, owner_.compose_.width(), upper);
        CursorReadout r{};
        drawCurve(painter, smoothed, 2, bottom, top, upper, r);
        painter.restore();
        if (ProgramCursor().SelectedTrace == 0) ProgramCursor().CursorRecord = r;
        readout_ = r;
        // Here both cursor requests wait for a pass that has a curve, since this block is skipped
        // without one.
        e.Cursor().step = 0;
        if (!owner_.Traces().CursorOnPeakLasting()) e.Cursor().toPeak = false;
    }
    paintSpectrogram(painter, fresh);
}

// The bitmap has one pixel column per time slot and one row per line, and only the current column
// is recoloured when fresh is set. Painting then stretches the columns into the area in display
// order, so scrolling needs no copying of pixels.
void TRTASpectra::paintSpectrogram(QPainter& painter, bool fresh) {
    TRTAEngine& e = owner_.Engine();
    const RTASettings& s = e.Settings();
    const int columns = spectrogram_.Columns();
    if (columns < 2) return;
    if (columns_.width() != columns || columns_.height() != kLiveLines) {
        columns_ = QImage(columns, kLiveLines, QImage::Format_RGB32);
        columns_.fill(Qt::black);
    }
    const auto [bottom, top] = e.ValueRange(kModeMixed);
    const double range = top - bottom;
    if (fresh) {
        const int c = spectrogram_.Current();
        for (int k = 1; k <= kLiveLines - 2; ++k)
            columns_.setPixelColor(
                c, kLiveLines - k,
                FromPlatform(SpectrogramColour(spectrogram_.Value(c, k), top, range)));
        // Only after the colours are written, because advancing changes which column is the
        // current one.
        spectrogram_.Advance(s.SingleShotMM);
    }
    const QFontMetrics fm = painter.fontMetrics();
    const int textHeight = fm.height();
    const int width = owner_.compose_.width();
    const int labelWidth = fm.horizontalAdvance(QStringLiteral("10k")) + 6;
    // Left of the background's colour scale, with room for the frequency labels before it.
    const int scaleLeft = owner_.mixedScaleLeft_ > 0 ? owner_.mixedScaleLeft_ : width;
    // Without a position from the background, room for the widest decade label is kept: 800 pixels
    // with a label width of 30 leave 770. At least 10 pixels remain for the scaling below.
    const int areaWidth =
        std::max(owner_.mixedAreaRight_ > 0 ? owner_.mixedAreaRight_ : width - labelWidth, 10);
    const int yTop = owner_.layout_.boxBottom;
    const int yBottom = owner_.compose_.height() - textHeight;
    if (yBottom - yTop < 4) return;
    const std::vector<int> order = spectrogram_.DisplayOrder();
    const double xScale = static_cast<double>(areaWidth) / (columns - 1);
    // Clears the picture, the time labels and the decade labels of the last pass but stops at the
    // colour scale, which this function doesn't redraw.
    painter.fillRect(QRect(0, yTop, scaleLeft, owner_.compose_.height() - yTop), Qt::black);
    // The last column in display order is tied to the right edge, so a partly filled spectrogram
    // grows in from there. With an area of 700 and 101 columns the scale is 7, and 11 columns
    // start at 630.
    const double x0 = areaWidth - xScale * (static_cast<double>(order.size()) - 1);
    for (std::size_t p = 0; p < order.size(); ++p) {
        const double x = x0 + xScale * static_cast<double>(p);
        // Takes a strip one pixel wide from the bitmap and stretches it over the full height. The
        // width is at least 1, so columns still show when there are more of them than pixels.
        painter.drawImage(QRectF(x, yTop, std::max(xScale, 1.0), yBottom - yTop), columns_,
                          QRectF(order[p], 0, 1, kLiveLines));
    }
    // Time labels with their dotted lines.
    std::vector<std::int32_t> times;
    times.reserve(order.size());
    for (int c : order)
        times.push_back(spectrogram_.ColumnTime(c));
    QPen dotted(Qt::white);
    dotted.setStyle(Qt::DotLine);
    if (!times.empty()) {
        // The step between labels is chosen from the pixels per column and the room a three-digit
        // time needs.
        const int step = SpectrogramLabelStep(times, xScale, fm.horizontalAdvance("000s") + 6.0);
        painter.setPen(owner_.SchemeColour(4));
        for (const TimeLabel& l : SpectrogramTimeLabels(times, step)) {
            const int x = static_cast<int>(x0 + xScale * l.position);
            const QString text = QString::fromStdString(l.text);
            const int tw = fm.horizontalAdvance(text);
            painter.setPen(owner_.SchemeColour(4));
            // Centred on its line but kept inside the area. The inner maximum is needed because
            // std::clamp requires its upper bound not to be below the lower one.
            painter.drawText(std::clamp(x - tw / 2, 0, std::max(areaWidth - tw, 0)),
                             yBottom + fm.ascent(), text);
            painter.setPen(dotted);
            painter.drawLine(x, yTop, x, yBottom);
        }
    }
    // The decade rows with their labels right of the spectrogram.
    const auto rowY = [&](int point) {
        // Multiplies before the integer division to keep the precision. Point 0 lies on yBottom
        // and the last point on yTop + 1.
        return yBottom - point * (yBottom - yTop - 1) / (kLiveLines - 1);
    };
    // Finds the first line at or above f, which relies on frequencies rising with the index. The
    // result is -1 when f is above the last line or no spectrum has been taken, and the row is
    // then skipped.
    const auto pointAt = [&](double f) {
        const AveragedSpectrum& c = measurement_;
        for (int i = 0; i < c.points; ++i)
            if (c.curve[static_cast<std::size_t>(i)].freq >= f) return i;
        return -1;
    };
    for (const auto& [f, label] :
         {std::pair{100.0, "100"}, std::pair{1000.0, "1k"}, std::pair{10000.0, "10k"}}) {
        const int i = pointAt(f);
        if (i < 0) continue;
        const int y = rowY(i);
        painter.setPen(dotted);
        painter.drawLine(0, y, areaWidth, y);
        painter.setPen(owner_.SchemeColour(4));
        painter.drawText(areaWidth + 3, y + fm.ascent() / 2, QString::fromLatin1(label));
    }
    // The cursor frequency as a row.
    const double cf = ProgramCursor().CursorRecord.Frequency;
    if (cf > s.FreqLow && ProgramCursor().SelectedTrace == 0) {
        const int i = pointAt(cf);
        if (i >= 2 && i <= kLiveLines - 2) {
            const int y = rowY(i);
            painter.setPen(owner_.SchemeColour(7));
            painter.drawLine(0, y, areaWidth, y);
            // Its frequency right of the spectrogram, on the paint box's own colour so that it
            // stays readable over the decade labels; a longer text reaches into the picture.
            const QString text = QString::fromStdString(SpectrogramCursorText(cf));
            const int tw = fm.horizontalAdvance(text);
            // Normally starts just right of the area, but moves left when the text would run into
            // the colour scale. With an area of 700, the scale at 740 and a text of 50, it starts
            // at 687 and ends at 739.
            const QRect box(std::max(std::min(areaWidth + 1, scaleLeft - tw - 3), 0),
                            y - textHeight / 2, tw + 2, textHeight);
            painter.fillRect(box, owner_.SchemeColour(23));
            painter.setPen(PaintedTextColour(owner_.SchemeColour(4), owner_.SchemeColour(23)));
            painter.drawText(box.left() + 1, box.top() + fm.ascent(), text);
        }
    }
}

} // namespace quorvel
