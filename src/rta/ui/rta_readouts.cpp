#include "rta/ui/rta_readouts.h"

#include "audio/output_signal.h"
#include "core/error_log.h"
#include "core/global_settings.h"
#include "core/helpers.h"
#include "core/language_texts.h"
#include "dsp/acoustic_conversions.h"
#include "dsp/impedance_peaks.h"
#include "graphics/display_elements.h"
#include "graphics/info_header.h"
#include "graphics/ui/canvas.h"
#include "graphics/ui/cursor_painter.h"
#include "graphics/ui/display_widgets.h"
#include "graphics/ui/paint_box32.h"
#include "platform/number_format.h"
#include "rta/rta_engine.h"
#include "rta/rta_pointer.h"
#include "rta/ui/rta_frame.h"
#include "rta/ui/rta_memory_traces.h"
#include "rta/ui/rta_spectra.h"
#include "rta/ui/rta_toolbar.h"
#include "rta/ui/rta_view_tools.h"
#include "rta/ui/rta_window.h"
#include "toolbars/tb_item.h"
#include "traces/cursor_state.h"
#include "traces/cursor_texts.h"
#include "traces/eq_trace.h"
#include "traces/mem_trace.h"
#include "traces/program_traces.h"

#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace quorvel {

namespace {

// The side panel's stored-trace phase: in the memory colour while it compares, else in the
// panel's text colour.
constexpr int kMemoryTextColour = 13;
constexpr int kPanelTextColour = 24;

// Marker colours: a scheme colour number, or -1 for white.
std::int32_t MarkerColour(const TGUIScheme& scheme, std::int32_t n) {
    return n < 0 ? 0x00FFFFFF : scheme.Color(n);
}

} // namespace

TRTAReadouts::TRTAReadouts(TRTA& owner) : owner_(owner) {}

void TRTAReadouts::ConnectCommands() {
    if (TTBCustomItem* item = owner_.Toolbars().Item("aTHD"))
        item->OnClick = [this](TTBCustomItem& i) {
            try {
                SetTHDShown(!i.Checked());
                i.SetChecked(thdShown_);
            } catch (...) {
                ReportError("RTA command aTHD");
            }
        };
    // The freeze trigger: off, or a level in dB below the live curve's reference.
    static constexpr const char* kTriggerItems[] = {"OFF1",   "N5dB2",  "N10dB2",
                                                    "N15dB1", "N20dB4", "N30dB1"};
    for (const char* name : kTriggerItems) {
        TTBCustomItem* item = owner_.Toolbars().Item(name);
        if (!item) continue;
        item->OnClick = [this](TTBCustomItem& i) {
            try {
                for (const char* other : kTriggerItems)
                    if (TTBCustomItem* o = owner_.Toolbars().Item(other)) o->SetChecked(o == &i);
                const double reference =
                    owner_.engine_ ? owner_.engine_->Data().MessInfo().RefLevel : 0.0;
                triggerLevel_ = FreezeTriggerLevel(i.Tag(), reference);
            } catch (...) {
                ReportError("RTA command N5dB2");
            }
        };
    }
    // The analyser opens with the trigger off.
    if (TTBCustomItem* off = owner_.Toolbars().Item("OFF1")) off->SetChecked(true);
}

void TRTAReadouts::SetTHDShown(bool on) {
    thdShown_ = on;
    // The harmonics are read off the plain curve: the smoothing stays off while THD is shown.
    if (QComboBox* smooth = owner_.Toolbars().cbSmooth) {
        if (on) smooth->setCurrentIndex(0);
        smooth->setEnabled(!on);
    }
    if (on) {
        owner_.Spectra().SetPeakHold(true);
        // The harmonics are read with the Hann window.
        owner_.Traces().SetWindowType(2);
    }
    if (!on) thdReference_ = thdMeasurement_ = 0.0;
}

void TRTAReadouts::DeltaSwitched(bool on) {
    if (on) deltaReference_ = ProgramCursor().CursorRecord.Frequency;
    // The impulse view's reference is the time cursor's sample.
    RTACursor& c = owner_.Engine().Cursor();
    if (on && owner_.Engine().RunningMode() == kModeImpulse) c.marker = c.pos > 0 ? c.pos : -1;
}

const TMemTrace* TRTAReadouts::storedTrace(std::int32_t selected) const {
    if (StoredTrace)
        if (const TMemTrace* t = StoredTrace(selected)) return t;
    if (selected == 9) return owner_.ModeMemTrace();
    if (selected == 29) return PEQTrace();
    return nullptr;
}

void TRTAReadouts::Paint(QPainter& painter) {
    if (!owner_.header_) return;
    try {
        levelTrigger();
        // The THD line stands in for the other readouts; the strip repaints below all the same.
        if (!thdLine()) {
            bandReadout();
            cursorAndSide(painter);
            leftColumn();
            bottomLine();
        }
    } catch (...) {
        ReportError("Fehler in RAT-1, ID: 14");
    }
    // The header strip repaints only when a text changed.
    if (owner_.header_->Changed() && owner_.pbTopN) owner_.pbTopN->Invalidate();
}

void TRTAReadouts::levelTrigger() {
    const std::int32_t running = owner_.Engine().RunningMode();
    if (triggerLevel_ > 0.0 && !IsBandModeNumber(running) &&
        owner_.Spectra().LevelMaximum() > triggerLevel_)
        owner_.SetHold(true);
}

bool TRTAReadouts::thdLine() {
    TRTAEngine& e = owner_.Engine();
    if (!thdShown_ || e.RunningMode() != kModeFFT) return false;
    const std::int32_t channels = e.Program().levelChannels;
    const double fs = e.SampleRate();
    const double f0 = CopySignalSettings().Frequency;
    const int order = std::max(1, GlobalSettings().RTA.THDOrder);
    const auto thd = [&](bool measurement) {
        const AveragedSpectrum& s = owner_.Spectra().Curve(measurement);
        if (s.points < 2 || !(f0 > 0.0)) return 0.0;
        const std::vector<TTracePoint> plain =
            RemoveSpectrumWeighting(std::span(s.curve).first(static_cast<std::size_t>(s.points)),
                                    e.Data().Settings().FFTWeightingMode, fs);
        return CalculateTHD(plain, f0, fs, order).percent;
    };
    thdReference_ = (channels & 1) ? thd(false) : 0.0;
    thdMeasurement_ = (channels & 2) ? thd(true) : 0.0;
    bottom_ = THDLine(thdReference_, thdMeasurement_);
    owner_.header_->SetBottomText(bottom_, true);
    return true;
}

void TRTAReadouts::bandReadout() {
    TRTAEngine& e = owner_.Engine();
    const std::int32_t running = e.RunningMode();
    if (!IsBandModeNumber(running)) return;
    const std::int32_t k = e.Cursor().band;
    const std::vector<RTABand>& bands = e.Bands();
    const auto level = [&](const std::vector<BandLevel>& v, bool peak) {
        if (k < 1 || static_cast<std::size_t>(k) >= v.size()) return -200.0;
        const BandLevel& b = v[static_cast<std::size_t>(k)];
        return peak ? b.peakLevel : b.level;
    };
    TInfoHeader& h = *owner_.header_;
    h.SetRightTopText(LanguageText(158) + ": " +
                      std::to_string(platform::Round(e.Settings().LevelOffsetRTA)) + "dB");
    const bool onBand = k >= 1 && static_cast<std::size_t>(k) <= bands.size();
    BandReadoutInput in;
    in.channels = e.Program().levelChannels;
    if (onBand) {
        in.label = bands[static_cast<std::size_t>(k - 1)].label;
        in.measurementLevel = level(owner_.bandLevels_, false);
        in.measurementPeak = level(owner_.bandLevels_, true);
        in.referenceLevel = level(owner_.referenceLevels_, false);
        in.referencePeak = level(owner_.referenceLevels_, true);
    }
    const BandReadoutTexts t = BandReadout(in);
    // The centre names the bars shown whether or not the band cursor stands on one yet: the
    // mode left before may have named a stored curve there.
    const TGUIScheme& scheme = owner_.scheme_;
    h.SetMarkerColors(MarkerColour(scheme, t.marker1), MarkerColour(scheme, t.marker2),
                      t.twoColours);
    h.SetCentreText(t.centre);
    if (!onBand) {
        h.SetBottomText(std::string(), true);
        return;
    }
    bottom_ = t.bottom;
    h.SetBottomText(bottom_, true);
}

void TRTAReadouts::cursorAndSide(QPainter& painter) {
    TRTAEngine& e = owner_.Engine();
    const RTASettings& s = e.Settings();
    const std::int32_t running = e.RunningMode();
    ProgramCursorState& pc = ProgramCursor();
    const CursorReadout& rec = pc.CursorRecord;
    const RTACursor& c = e.Cursor();
    coherenceText_ = false;
    cursorText_.clear();
    if (IsBandModeNumber(running) || pc.SelectedTrace < 0) return;
    coherenceText_ = true;
    const double f = rec.Frequency;

    // The delta band between the reference and the cursor frequency.
    band_ = DeltaBand{};
    if (c.delta && (running == kModeFFT || running == kModeTransfer) && f > 0.0 &&
        deltaReference_ > 0.0) {
        band_.reference = deltaReference_;
        band_.cursor = f;
        const std::int32_t mode = GlobalSettings().Anzeige.CUINFMODE;
        const CurveAxis axis = owner_.FrequencyAxis();
        TCanvas canvas(painter);
        const TGUIScheme& scheme = owner_.scheme_;
        const SplitLayout& l = owner_.layout_;
        const auto paint = [&](int top, int bottom, std::uint8_t alpha) {
            PaintBandRange(canvas, top, bottom, axis.scale, f, deltaReference_, s.FreqLow, mode,
                           scheme.Color(11), scheme.Color(22), alpha, band_.centre, band_.otherEdge,
                           band_.bandwidth);
        };
        if (c.infoShown) {
            if (l.splitVisible && running == kModeTransfer) {
                paint(0, l.upperHeight, 140);
                paint(l.boxBottom, l.boxBottom + l.lowerHeight, 140);
            } else {
                paint(0, owner_.compose_.height(), 100);
            }
        } else {
            const BandRange r = ComputeBandRange(f, deltaReference_, s.FreqLow, mode);
            band_.centre = r.centre;
            band_.otherEdge = r.otherEdge;
            band_.bandwidth = r.bandwidth;
        }
    }

    paintCursor(painter);

    // The side panel: wavelength, period and the main value; the comparison with a stored trace.
    TRTAFrame* frame = owner_.RTAFrame;
    if (!frame || !(f > 1.0)) return;
    const bool transfer = owner_.Engine().LiveMode() == kModeTransfer;
    const bool unwrapped = GlobalSettings().Messung.UnwrappedPhase;
    CoherenceThresholds table{};
    std::copy(owner_.thresholds_.begin(), owner_.thresholds_.end(), table.begin());
    const double livePhase = transfer ? UnwrappedPhaseAt(owner_.TransferPoints(), table, f) : 0.0;
    // A group-delay display has no phase at the cursor: the main value is the delay there.
    const bool delay = owner_.ShowsGroupDelay();
    const double cursorPhase = delay ? kNoPhase : rec.Value;
    side_ = SideFrameReadout(f, transfer, cursorPhase, livePhase, unwrapped);
    if (delay && rec.Value != kNoPhase && rec.SampleRate > 0)
        side_.main = FormatMicroseconds(CursorDelayMicroseconds(rec));
    const bool referenceOnly = running == kModeFFT && e.Program().levelChannels == 1;
    frame->lWL->setText(QString::fromStdString(side_.wavelength));
    frame->lPer->setText(QString::fromStdString(side_.period));
    frame->lPMain->setText(QString::fromStdString(side_.main));
    frame->SetMainValueColour(referenceOnly ? 9 : 2);
    const std::int32_t sel = pc.SelectedTrace;
    const bool stored = sel == 9 || (sel >= 20 && sel <= 29);
    owner_.SetLiveAddAvailable(transfer && stored);
    if (transfer && stored) {
        const TMemTrace* trace = storedTrace(sel);
        const double tracePhase = trace ? trace->GetBandValueAt(table, f) : kNoPhase;
        memory_ = StoredTraceComparison(tracePhase, livePhase, cursorPhase, f, unwrapped);
    } else if (transfer) {
        memory_ = PhaseOnlyReadout(cursorPhase);
    } else {
        memory_ = MemoryReadout{};
    }
    // Outside the transfer mode nothing is compared: the dashes take the panel's text colour
    // rather than the stored trace's, which would suggest a comparison.
    frame->SetMemoryValueColour(transfer ? kMemoryTextColour : kPanelTextColour);
    frame->LPMem->setText(QString::fromStdString(memory_.phase));
    frame->LPD->setText(QString::fromStdString(memory_.difference));
    frame->lDeltapT->setText(QString::fromStdString(memory_.delay));
    frame->gbCI->setToolTip(LanguageText(memory_.difference == "---" ? 1379 : 1294).c_str());
}

void TRTAReadouts::paintCursor(QPainter& painter) {
    cursorText_.clear();
    TRTAEngine& e = owner_.Engine();
    const RTASettings& s = e.Settings();
    const std::int32_t running = e.RunningMode();
    const std::int32_t live = e.LiveMode();
    const ProgramCursorState& pc = ProgramCursor();
    const double f = pc.CursorRecord.Frequency;
    // The spectrum, the transfer function, the mixed view's spectrum and the impedance curve
    // carry the cursor record; the impulse view has a cursor of its own.
    if (running != live ||
        (live != kModeFFT && live != kModeTransfer && live != kModeMixed && live != kModeImpedance))
        return;
    // Not while an EQ section is held by the pointer (above 1; 1 only hovers over a handle).
    if (!e.Cursor().infoShown || owner_.Traces().PeqState() > 1) return;
    if (!(f > s.FreqLow && f < s.FreqHigh)) return;
    const CurveAxis axis = owner_.FrequencyAxis();
    if (!(axis.scale > 0.0)) return;
    const SplitLayout& l = owner_.layout_;
    CursorModeInput in;
    in.phaseDisplayMode = owner_.phaseDisplayMode_;
    in.runningMode = running;
    in.liveMode = live;
    in.levelChannels = e.Program().levelChannels;
    in.cursorToPeak = s.CursorToPeakFFT;
    in.split = l.splitVisible;
    in.fullPhase = s.FullPhase;
    in.fullAmp = s.FullAmp;
    in.magnitudeOnly = s.TransferAveraging == 0;
    const auto [bottom, top] = e.ValueRange(live);
    // The mixed view's spectrum fills the upper pane alone.
    const int height = live == kModeMixed ? l.upperHeight : owner_.compose_.height();
    const bool impedance = live == kModeImpedance;
    const CursorMode mode = CursorValueMode(in);
    // The impedance curve draws its ohms above and its phase below whenever a phase is shown.
    const bool upperPane =
        (live == kModeTransfer && l.splitVisible) || (impedance && mode.valueMode < 0);
    const double pane = upperPane ? l.upperHeight : height;
    CursorArgs a;
    a.height = height;
    a.width = owner_.compose_.width();
    a.upperHeight = l.upperHeight;
    a.lowerHeight = l.lowerHeight;
    a.valueMode = mode.valueMode;
    a.xScale = axis.scale;
    a.yScale = top > bottom ? pane / (top - bottom) : 0.0;
    a.startFrequency = s.FreqLow;
    a.cursorSource = pc.SelectedTrace;
    a.readout = pc.CursorRecord;
    a.readout.Circle = 1;
    a.referenceOffset = owner_.viewTools_ ? owner_.viewTools_->RangeCursorDb() : -1.0;
    a.scheme = owner_.scheme_;
    a.pinkAllowed = live == kModeFFT;
    a.axis = owner_.IsLogAxis() ? 1 : 0;
    a.header = owner_.header_.get();
    a.updateHeader = true;
    a.phaseShift = e.Cursor().phaseRotation;
    if (mode.impedance) {
        // Ohms on a linear scale from 0, with no level offset and no dB distance lines; the
        // phase axis spans ±90°, the cursor painter's ±180°: a phase beyond it is marked at the
        // pane's edge, as the curve leaves it there.
        a.ratioUnit = true;
        a.referenceOffset = -1.0;
        a.phaseShift = 0;
        a.readout.LevelOffset = 0.0;
        a.readout.ReferenceLevel = 0.0;
        if (a.readout.PlotValue != kNoPhase)
            a.readout.PlotValue = std::clamp(a.readout.PlotValue * 2.0, -180.0, 180.0);
    }
    TCanvas canvas(painter);
    cursorText_ = PaintCursorReadout(canvas, a);
}

void TRTAReadouts::leftColumn() {
    TRTAEngine& e = owner_.Engine();
    // The impulse view writes its own delta readout there.
    if (e.RunningMode() == kModeImpulse) return;
    TInfoHeader& h = *owner_.header_;
    LeftColumn next;
    if (e.LiveMode() == kModeImpedance) {
        const std::int32_t sel = ProgramCursor().SelectedTrace;
        if (sel == 0 && owner_.impedanceCurve_.size() > 1) {
            TImpAuswertung eval;
            eval.SetPeaks(owner_.impedanceCurve_);
            double f1 = -1.0, f2 = -1.0;
            eval.FindMainPeaks(f1, f2);
            if (f1 > 0.0 && f2 > 0.0) {
                const double fb = std::sqrt(f1 * f2);
                next = ResonanceColumn(f1, f2, fb, eval.NextZeroCrossing(std::sqrt(f1 * fb)));
            }
        } else if (const TMemTrace* t = sel >= 20 && sel <= 27 ? storedTrace(sel) : nullptr) {
            const ImpulseValues v = t->GetImpulseValues();
            next = ResonanceColumn(v.firstPeak, v.secondPeak, v.peakMean, v.zeroCrossing);
        }
    } else if (e.Cursor().delta && band_.reference > 0.0) {
        next = DeltaBandColumn(band_, GlobalSettings().Anzeige.CUINFMODE,
                               GlobalSettings().Anzeige.ACI);
    }
    if (next == left_) return;
    left_ = next;
    h.SetLeftTopText(left_.top);
    h.SetLeftMiddleText(left_.middle);
    h.SetLeftBottomText(left_.bottom);
}

void TRTAReadouts::bottomLine() {
    TRTAEngine& e = owner_.Engine();
    const std::int32_t running = e.RunningMode();
    if (IsBandModeNumber(running) || running == kModeImpulse) return;
    const ProgramCursorState& pc = ProgramCursor();
    const CursorReadout& rec = pc.CursorRecord;
    // The cursor record describes a curve only while one is selected.
    if (!e.Cursor().infoShown || !(rec.Frequency > 0.0) || pc.SelectedTrace < 0) {
        // Without the cursor readout the line is emptied once; the mode's own text set at the
        // mode start stays until the readout is first shown.
        if (!bottom_.empty()) {
            bottom_.clear();
            owner_.header_->SetBottomText(bottom_, true);
        }
        return;
    }
    // The cursor painter's readout text, or the frequency alone (italic) where the cursor has
    // no level to read.
    bool upright = true;
    std::string text = cursorText_;
    if (rec.Level < -130.0 || rec.Level > 200.0 || text.empty()) {
        text = FormatFrequency(0, rec.Frequency);
        upright = false;
    }
    if (e.LiveMode() == kModeTransfer && coherenceText_)
        text += CoherenceSuffix(rec.Coherence, pc.SelectedTrace);
    bottom_ = text;
    owner_.header_->SetBottomText(bottom_, upright);
}

} // namespace quorvel
