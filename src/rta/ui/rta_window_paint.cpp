// The live analyser's data pass: each frame composed over the background from the live data.

#include "rta/ui/rta_window.h"

#include "core/error_log.h"
#include "core/global_settings.h"
#include "core/program_constants.h"
#include "dsp/coherence_thresholds.h"
#include "dsp/group_delay.h"
#include "dsp/phase_compensation.h"
#include "dsp/smoothing.h"
#include "graphics/graph_axes.h"
#include "graphics/ui/canvas.h"
#include "graphics/ui/curve_painters.h"
#include "graphics/ui/log_grid.h"
#include "rta/rta_data_pass.h"
#include "rta/rta_engine.h"
#include "rta/rta_phase_scale.h"
#include "rta/rta_values.h"
#include "rta/ui/rta_impulse_view.h"
#include "rta/ui/rta_memory_traces.h"
#include "rta/ui/rta_readouts.h"
#include "rta/ui/rta_spectra.h"
#include "rta/ui/rta_toolbar.h"
#include "toolbars/tb_item.h"
#include "traces/cursor_state.h"
#include "traces/eq_trace.h"
#include "traces/mic_correction.h"
#include "traces/program_traces.h"
#include "traces/trace_grid.h"

#include <QElapsedTimer>
#include <QPainter>
#include <QTimer>

#include <array>
#include <cmath>
#include <cstring>
#include <span>

namespace quorvel {

namespace {

constexpr platform::TimeoutMs kPaintPartyWait = 40; // a frame: painting never waits longer
constexpr platform::TimeoutMs kBandWait = 1000;
constexpr double kLowestLiveFrequency = 5.0; // Hz; a live curve starting lower is no curve yet
constexpr double kUnknownLiveStart = 50.0;   // Hz

// Whether two frames hold the same bytes. QImage's own comparison goes pixel by pixel, which
// costs as much again as composing an unchanged frame.
bool samePixels(const QImage& a, const QImage& b) {
    if (a.size() != b.size() || a.format() != b.format() || a.bytesPerLine() != b.bytesPerLine())
        return false;
    return std::memcmp(a.constBits(), b.constBits(), static_cast<std::size_t>(a.sizeInBytes())) ==
           0;
}

// After a paint pass the cursor sits on the point the pass found: the cursor record takes the
// live curve's values there (only the frequency while a stored trace is selected), the step is
// taken and the jump to the peak ends unless it lasts.
void takePassedCursor(const CursorReadout& readout, RTACursor& cursor, bool peakLasting) {
    if (readout.Frequency > 0.0) {
        if (ProgramCursor().SelectedTrace == 0)
            ProgramCursor().CursorRecord = readout;
        else
            ProgramCursor().CursorRecord.Frequency = readout.Frequency;
    }
    cursor.step = 0;
    if (!peakLasting) cursor.toPeak = false;
}

} // namespace

// ---- the data pass ---------------------------------------------------------------------------

void TRTA::paintLiveData() {
    if (!engine_ || closing_ || backgroundBusy_ || background_.isNull()) return;
    if (paintMustWait()) {
        dataPaintPending_ = true;
        return;
    }
    if (background_.size() != malen->size()) {
        drawBackground();
        return;
    }
    PaintFrame();
    lastPaint_.start();
}

bool TRTA::PaintWaiting() const {
    return mmTimer->isActive();
}

bool TRTA::paintMustWait() {
    if (mmTimer->isActive()) return true;
    if (!lastPaint_.isValid()) return false;
    const qint64 left = paintSpacingMs_ - lastPaint_.elapsed();
    if (left <= 0) return false;
    // The timer wakes the window only now that a paint waits.
    mmTimer->start(static_cast<int>(left));
    return true;
}

void TRTA::PaintFrame() {
    if (!engine_ || background_.isNull()) return;
    ++paintBusyCount_;
    QElapsedTimer clock;
    clock.start();
    // The frame is composed aside and handed to the graph only when it differs from the one
    // the graph shows: an idle analyser draws the same picture again and again, and each
    // hand-over costs a full blit to the screen. The frame is composed in a kept image: a fresh
    // one each time would cost its allocation and the zeroing of every page.
    if (nextFrame_.size() != background_.size() || nextFrame_.format() != background_.format())
        nextFrame_ = QImage(background_.size(), background_.format());
    std::memcpy(nextFrame_.bits(), background_.constBits(),
                static_cast<std::size_t>(background_.sizeInBytes()));
    {
        QPainter painter(&nextFrame_);
        const std::int32_t running = engine_->RunningMode();
        try {
            if (running != kModeTransfer) showCompensation(kPCompOff, 0);
            if (running == kModeTransfer && engine_->LiveMode() == kModeTransfer)
                paintTransfer(painter);
            else if (IsBandModeNumber(running) && running == engine_->LiveMode())
                paintBands(painter);
            else if (running == kModeImpedance && engine_->LiveMode() == kModeImpedance)
                paintImpedance(painter);
            else if (running == kModeFFT && engine_->LiveMode() == kModeFFT)
                spectra_->PaintFFT(painter);
            else if (running == kModeMixed && engine_->LiveMode() == kModeMixed)
                spectra_->PaintMixed(painter);
            else if (running == kModeImpulse && engine_->LiveMode() == kModeImpulse)
                impulse_->PaintImpulse(painter);
        } catch (...) {
            ReportError("MAT RTA 1");
        }
        readouts_->Paint(painter);
    }
    // The live header tells where the live curve begins and its reference (the live levels are
    // drawn against 1), for the curves taken from it.
    TMessInfo& live = RTAMessInfo();
    const double first = TraceGridFrequency(engine_->SampleRate(), 0);
    live.LowerFrequencyLimit = first > kLowestLiveFrequency ? first : kUnknownLiveStart;
    live.RefLevel = 1.0;
    if (!samePixels(nextFrame_, compose_)) {
        std::swap(compose_, nextFrame_);
        malen->update();
        ++framesShown_;
    }
    paintSeconds_ += clock.nsecsElapsed() * 1e-9;
    ++frames_;
    --paintBusyCount_;
}

void TRTA::showCompensation(std::int32_t mode, std::int32_t microseconds) {
    const std::pair<std::int32_t, std::int32_t> shown{mode, microseconds};
    if (shown == compensationShown_ || !RTAFrame) return;
    compensationShown_ = shown;
    RTAFrame->ShowCompensation(mode, microseconds);
}

std::span<const TTransferPoint> TRTA::TransferPoints() const {
    return transfer_->points;
}

std::vector<TTransferPoint> TRTA::ExportedTransfer() const {
    if (shownBand_.empty()) return {transfer_->points.begin(), transfer_->points.end()};
    if (!shownDelays_) return shownBand_;
    // The group delay stands where the phase was: the level is the one shown (weighted and
    // equalised as drawn), the phase is smoothed over the same windows.
    std::array<TTransferPoint, kLiveLines> band{};
    int peakIndex = 0;
    double peakValue = 0.0, average = 0.0;
    SmoothTransfer(peakIndex, peakValue, average, CoherenceThresholdTable(thresholds_),
                   engine_->Settings().FreqLow, shownFraction_, engine_->SampleRate(), band,
                   transfer_->points);
    for (std::size_t i = 0; i < band.size() && i < shownBand_.size(); ++i)
        band[i].magDb = shownBand_[i].magDb;
    return {band.begin(), band.end()};
}

void TRTA::paintTransfer(QPainter& painter) {
    RTASettings& s = engine_->Settings();
    const std::int32_t fs = engine_->SampleRate();
    std::array<TLiveTransferLine, kLiveLines> lines;
    // The table is copied under its lock; the pass draws from the copy, or from the previous
    // pass's when the lock is busy.
    if (engine_->CopyLines(lines, kPaintPartyWait)) {
        // The microphone correction at each line's frequency, when it is switched on.
        std::array<TPolar, kLiveLines> micPoints{};
        LineCorrection mic;
        const bool corrected = engine_->Data().MicCorrected() &&
                               MicCorrectionOnGrid(fs, 0, micPoints, mic.referenceMagnitude);
        mic.points = micPoints;
        BuildTransferDisplay(lines, s.TransferAveraging, fs, corrected ? &mic : nullptr,
                             *transfer_);
    }
    // The live add of the selected memory trace lies under the live curve.
    traces_->DrawLiveAdd(painter);
    TCanvas canvas(painter);
    const CurveAxis axis = FrequencyAxis();
    const double range = std::max(engine_->ValueRange(kModeTransfer).second, 1.0);
    const double offset = s.LevelOffsetTransfer;
    const bool split = layout_.splitVisible;
    const bool complex = s.TransferAveraging == 1;
    const double H = compose_.height();

    // Coherence over the coherence reference height, in every view of the complex averaging.
    if (complex) {
        const double corrRange = s.CoherenceRange > 0.0 ? s.CoherenceRange : 2.0;
        const double pixels = layout_.coherenceHeight / corrRange;
        canvas.Pen = CanvasPen{scheme_.Color(8), 1, CanvasPenStyle::Solid};
        for (const PixelRun& run :
             CoherenceRuns(transfer_->points, s.FreqLow, s.FreqHigh, axis, pixels)) {
            if (run.size() == 1) {
                canvas.SetPixel(run[0].first, run[0].second, scheme_.Color(8));
                continue;
            }
            std::vector<QPoint> points;
            points.reserve(run.size());
            for (const auto& [x, y] : run)
                points.emplace_back(x, y);
            canvas.Polyline(points);
        }
    }

    // The newest unaveraged values as dots: the magnitude in its pane, the phase in its own,
    // both turned as the curve is (upside down, the phase by its steps). A line below the
    // bottom of the level scale has no dot in either pane.
    const bool flipped = traces_->MainInverted();
    const std::int32_t rotation = engine_->Cursor().phaseRotation;
    if (s.ShowValueTransfer && range >= 1.0) {
        const std::int32_t dot = scheme_.Color(17);
        const double h = split ? layout_.upperHeight : H;
        const bool phaseDots = complex && (phaseDisplayMode_ == 1 || phaseDisplayMode_ == 2);
        const double phaseTop = split ? layout_.boxBottom : 0.0;
        const double phaseHeight = split ? layout_.lowerHeight : H;
        for (int i = 0; i < kLiveLines - 1; ++i) {
            const auto [m, phase] = transfer_->newest[static_cast<std::size_t>(i)];
            const double f = transfer_->points[static_cast<std::size_t>(i)].freq;
            if (!(m > 0.0) || !(f > s.FreqLow && f < s.FreqHigh)) continue;
            const std::int32_t x = axis.X(f);
            const double level = 20.0 * std::log10(m);
            const double d = flipped ? range + offset - level : level + range + offset;
            if (!(d > 0.0)) continue;
            if (!s.FullPhase)
                canvas.SetPixel(x, static_cast<std::int32_t>(h - d * h / (2.0 * range)), dot);
            if (phaseDots && !s.FullAmp) {
                const std::optional<std::int32_t> y =
                    PhaseDotY(phase, phaseDisplayMode_, phaseTop, phaseHeight, rotation, flipped);
                if (y) canvas.SetPixel(x, *y, dot);
            }
        }
    }

    // The averaged curve with its phase; the full phase view draws the phase alone.
    std::array<TTransferPoint, kLiveLines> band{};
    int peakIndex = 0;
    double peakValue = 0.0, average = 0.0;
    // The curve is smoothed as the smoothing box says; a group-delay display smooths the group
    // delay of the lines in place of their phase.
    const double fraction = SmoothingIdToFraction(s.Smoothing);
    shownFraction_ = fraction;
    shownDelays_ = complex && !s.FullAmp && IsGroupDelayValueMode(phaseDisplayMode_);
    if (shownDelays_) {
        std::array<TTransferPoint, kLiveLines> delays = transfer_->points;
        if (GroupDelayBands(delays, kLiveLines - 1, thresholds_, fs / 2.0))
            SmoothTransfer(peakIndex, peakValue, average, CoherenceThresholdTable(thresholds_),
                           s.FreqLow, fraction, fs, band, delays);
    } else {
        SmoothTransfer(peakIndex, peakValue, average, CoherenceThresholdTable(thresholds_),
                       s.FreqLow, fraction, fs, band, transfer_->points);
    }
    // The program's phase compensation, as the transfer-function window chose it, on the phase
    // shown (the group delay is shown without it); the side panel says which and by how much.
    if (complex && !IsGroupDelayValueMode(phaseDisplayMode_)) {
        const std::int32_t tau =
            PComp().ApplyToShown(band, fs, s.FreqLow, CoherenceThresholdTable(thresholds_));
        showCompensation(PComp().Mode(), tau);
    } else {
        showCompensation(kPCompOff, 0);
    }
    applyCorrections(band, shownDelays_);
    shownBand_.assign(band.begin(), band.end());
    TMessInfo header = engine_->Data().MessInfo();
    header.ZeroRef = 1.0;
    header.RefLevel = 1.0;
    header.LevelCorrection = 0.0;
    header.LevelOffset = offset;
    header.Inverted = traces_->MainInverted() ? 1 : 0;
    HeaderSetHasPhase(header, transfer_->hasPhase);
    BandTraceArgs a;
    a.colour = scheme_.Color(2);
    a.secondColour = scheme_.Color(5);
    a.fStart = s.FreqLow;
    a.fEnd = s.FreqHigh;
    a.height = static_cast<std::uint16_t>(compose_.height());
    a.width = compose_.width();
    a.valueMode = split ? -phaseDisplayMode_ : (s.FullPhase ? kFullPhaseValueMode : 0);
    a.style = s.FullPhase ? 0 : GlobalSettings().Anzeige.FillTrace ? 2 : 1;
    a.penWidth = static_cast<std::uint16_t>(std::max(GlobalSettings().Anzeige.SW, 1));
    a.vmin = -range;
    a.vmax = range;
    RTACursor& cursor = engine_->Cursor();
    a.cursorFrequency = ProgramCursor().CursorRecord.Frequency;
    a.cursorStep = cursor.step;
    a.trackPeak = cursor.toPeak;
    a.inverted = traces_->MainInverted();
    a.axisType = IsLogAxis() ? 1 : 0;
    a.upperHeight = layout_.upperHeight;
    a.lowerHeight = layout_.lowerHeight;
    a.keepPhaseJumps = GlobalSettings().Auswertung.ShowPhaseWrap;
    // The group delay counted from where the Phase menu says, as the stored curves count it.
    a.timeReference = GlobalSettings().Anzeige.FFTDMode;
    std::copy(thresholds_.begin(), thresholds_.end(), a.thresholds.begin());
    // The phase display turned by 45 degrees a step.
    if (cursor.phaseRotation != 0)
        for (TTransferPoint& p : band)
            if (p.phase > -100.0)
                p.phase = std::remainder(p.phase + cursor.phaseRotation * std::numbers::pi / 4.0,
                                         2.0 * std::numbers::pi);
    // The trace manager's shown slots and its main trace lie under the live curve.
    // Their coherence on the live coherence's scale: 1.00 at the top, 0.00 one coherence span
    // below.
    const double slotRange = s.CoherenceRange > 0.0 ? s.CoherenceRange : 2.0;
    DrawTraceManagerCurves(canvas, a, thresholds_,
                           static_cast<int>(platform::Round(layout_.coherenceHeight / slotRange)));
    CursorReadout readout;
    // The live curve hidden (^) leaves the stored curves and the coherence on their own.
    if (!traces_->MainHidden()) DrawBandTrace(canvas, band, a, header, readout);
    canvas.ClearClip();
    // The step is taken: the readouts take level, phase and coherence of the live curve.
    takePassedCursor(readout, cursor, traces_->CursorOnPeakLasting());
}

void TRTA::applyCorrections(std::span<TTransferPoint> band, bool delays) {
    std::vector<const TEQTrace*> curves;
    const TTBCustomItem* useEq = Toolbars().Item("tbUsePeqOnMain");
    if (useEq && useEq->Checked() && PEQTrace()) curves.push_back(PEQTrace());
    const std::int32_t weighting = traces_->WeightingMode();
    if (weighting == 2 && ATrace()) curves.push_back(ATrace());
    if (weighting == 1 && CTrace()) curves.push_back(CTrace());
    for (const TEQTrace* eq : curves) {
        if (!delays) {
            eq->ApplyToBandList(band, kLiveLines - 1);
            continue;
        }
        // Where the group delay stands in place of the phase, only the level takes the curve.
        std::vector<TTransferPoint> levels(band.begin(), band.end());
        eq->ApplyToBandList(levels, kLiveLines - 1);
        for (std::size_t i = 0; i < band.size(); ++i)
            band[i].magDb = levels[i].magDb;
    }
}

void TRTA::paintBands(QPainter& painter) {
    const RTASettings& s = engine_->Settings();
    const RTAProgramSettings& p = engine_->Program();
    const std::vector<RTABand>& bands = engine_->Bands();
    const int count = engine_->BandCount();
    if (bands.size() < 5 || count < 2) return;
    const double h = compose_.height();
    const auto [bottom, top] = engine_->ValueRange(engine_->LiveMode());
    const double range = top - bottom;
    const double perDb = range >= 1.0 ? h / range : 1.0;
    const double offset = s.LevelOffsetRTA;
    const int channels = p.levelChannels;
    const bool both = (channels & 3) == 3;
    const int slot = bands[3].rightPixel - bands[3].leftPixel;
    const int barWidth = both ? static_cast<int>(platform::Round(slot / 2.0 - 2)) : slot - 4;
    const int lineWidth = std::max(GlobalSettings().Anzeige.SW, 1);
    RTACursor& cursor = engine_->Cursor();
    const auto weight = [&](int k, int which) {
        const RTABand& b = bands[static_cast<std::size_t>(k - 1)];
        return which == 0 ? b.correction : which == 1 ? b.cWeighting : b.aWeighting;
    };
    const auto draw = [&](bool measurement) {
        // A busy lock draws the levels of the pass before.
        std::vector<BandLevel>& levels = measurement ? bandLevels_ : referenceLevels_;
        BandSnapshot snap;
        if (engine_->CopyBands(measurement, snap, kBandWait)) {
            if (snap.counter < 1) {
                levels.clear();
                return;
            }
            BandLevelArgs args;
            args.counter = snap.counter;
            args.full = snap.full;
            args.averages = s.BandAverages;
            args.bandCount = count;
            args.reference = engine_->BandReference();
            args.offsetDb =
                GlobalSettings().Anzeige.UseRefDB ? GlobalSettings().Anzeige.RefDB : 0.0;
            args.noValue = measurement ? -100.0 : -200.0;
            args.weighting = traces_->WeightingMode();
            levels = ComputeBandLevels(
                args,
                [&](int sl, int k) {
                    return snap.values[static_cast<std::size_t>(sl)][static_cast<std::size_t>(k)];
                },
                weight);
        } else {
            ReportError(measurement ? "TO CalculatedData FFT Mic, " : "TO RTA Ref");
        }
        if (levels.size() < static_cast<std::size_t>(count)) return;
        // "To the peak" puts the band cursor on the loudest band of the measurement input.
        if (measurement && cursor.toPeak)
            if (const std::int32_t loudest = LoudestBand(levels, bands, compose_.width()))
                cursor.band = loudest;
        const QColor colour = SchemeColour(measurement ? 2 : 9);
        for (int k = 1; k < count; ++k) {
            const RTABand& b = bands[static_cast<std::size_t>(k - 1)];
            if (!BandBarShown(b, compose_.width())) continue;
            const BandLevel& lv = levels[static_cast<std::size_t>(k)];
            const double y = h - (lv.level + offset - bottom) * perDb;
            const double yp = h - (lv.peakLevel + offset - bottom) * perDb;
            int x1, x2;
            if (measurement) {
                x1 = std::max(b.rightPixel - barWidth, 0);
                x2 = b.rightPixel - 2;
            } else {
                x1 = b.leftPixel + 2;
                x2 = b.leftPixel + barWidth;
            }
            // The band under the band cursor stands out in the cursor's colour.
            if (y < h)
                painter.fillRect(QRectF(x1, y, x2 - x1, h - y),
                                 k == cursor.band ? SchemeColour(7) : colour);
            if (yp < h)
                painter.fillRect(QRectF(x1, yp - lineWidth / 2.0, x2 - x1, lineWidth),
                                 SchemeColour(5));
        }
    };
    if (channels & 2) draw(true);
    if (channels & 1) draw(false);
    if (!traces_->CursorOnPeakLasting()) cursor.toPeak = false;
}

void TRTA::paintImpedance(QPainter& painter) {
    const RTASettings& s = engine_->Settings();
    const std::int32_t fs = engine_->SampleRate();
    std::vector<TTracePoint> curve(kLiveLines);
    // Under "Party" only the slots are copied (into blocks made before); the impedance is
    // computed after the lock is let go, so the worker is never held up by the painting.
    constexpr auto kBlock = static_cast<std::size_t>(kLiveLines) * kMaxBandSlots;
    std::vector<TComplex> copyA(kBlock), copyB(kBlock);
    std::array<int, kLiveLines> used{};
    LiveAnalyserData& data = engine_->Data();
    // A busy lock draws the curve of the pass before.
    if (!platform::WaitForSingle(data.Party(), kPaintPartyWait).Acquired()) {
        ReportError("Access Out Data FFT Mic, ");
        if (!impedanceCurve_.empty()) drawImpedanceCurve(painter, data);
        return;
    }
    for (int i = 0; i < kLiveLines; ++i) {
        const TLiveTransferLine& l = data.lines[static_cast<std::size_t>(i)];
        curve[static_cast<std::size_t>(i)].freq = l.freq;
        const int c = l.count;
        const int n = std::clamp(l.ringFull ? s.ImpedanceAverages : c, 0, kMaxBandSlots);
        used[static_cast<std::size_t>(i)] = n;
        const std::size_t at = static_cast<std::size_t>(i) * kMaxBandSlots;
        for (int j = 0; j < n; ++j) {
            int slot = c - 1 - j;
            if (slot < 0) slot += kMaxBandSlots;
            copyA[at + static_cast<std::size_t>(j)] = data.HistoryA(slot, i);
            copyB[at + static_cast<std::size_t>(j)] = data.HistoryB(slot, i);
        }
    }
    data.Party().Release();
    const double r = engine_->Program().impedanceReference;
    for (int i = 0; i < kLiveLines; ++i) {
        const std::size_t at = static_cast<std::size_t>(i) * kMaxBandSlots;
        const auto n = static_cast<std::size_t>(used[static_cast<std::size_t>(i)]);
        const auto [m, phase] =
            LineImpedance(std::span(copyA).subspan(at, n), std::span(copyB).subspan(at, n), r);
        curve[static_cast<std::size_t>(i)].mag = m;
        curve[static_cast<std::size_t>(i)].phase = phase;
    }
    curve.back().freq = fs;
    impedanceCurve_ = std::move(curve);
    drawImpedanceCurve(painter, data);
}

void TRTA::drawImpedanceCurve(QPainter& painter, LiveAnalyserData& data) {
    const RTASettings& s = engine_->Settings();
    TCanvas canvas(painter);
    TMessInfo header = data.MessInfo();
    header.ZeroRef = 1.0;
    header.RefLevel = 1.0;
    header.LevelCorrection = 1.0;
    CurveArgs a;
    a.colour = scheme_.Color(2);
    a.secondColour = scheme_.Color(5);
    a.fStart = s.FreqLow;
    a.fEnd = s.FreqHigh;
    a.height = static_cast<std::uint16_t>(compose_.height());
    a.width = compose_.width();
    a.valueMode = -phaseDisplayMode_;
    a.vmin = 0.0;
    a.vmax = s.ImpedanceRange;
    a.penWidth = static_cast<std::uint16_t>(std::max(GlobalSettings().Anzeige.SW, 1));
    a.upperHeight = layout_.upperHeight;
    a.lowerHeight = layout_.lowerHeight;
    a.phaseHalfRange = kImpedancePhaseHalfRange;
    RTACursor& cursor = engine_->Cursor();
    a.cursorFrequency = ProgramCursor().CursorRecord.Frequency;
    a.cursorStep = cursor.step;
    a.trackPeak = cursor.toPeak;
    CursorReadout readout;
    DrawImpedanceCurve(canvas, impedanceCurve_, a, header, readout);
    canvas.ClearClip();
    // The readouts take the curve's ohms and phase.
    takePassedCursor(readout, cursor, traces_->CursorOnPeakLasting());
}

} // namespace quorvel
