// The live analyser's graph layout and its background: grid, overlays and stored curves.

#include "rta/ui/rta_window.h"

#include "core/colour_contrast.h"
#include "core/colour_scheme.h"
#include "core/error_log.h"
#include "core/global_settings.h"
#include "core/language_texts.h"
#include "graphics/graph_axes.h"
#include "graphics/ui/canvas.h"
#include "graphics/ui/log_grid.h"
#include "graphics/ui/paint_box32.h"
#include "rta/rta_engine.h"
#include "rta/rta_phase_scale.h"
#include "rta/ui/rta_display_options.h"
#include "rta/ui/rta_memory_traces.h"
#include "rta/ui/rta_toolbar.h"
#include "rta/ui/rta_window_helpers.h"
#include "toolbars/tb_item.h"
#include "traces/measurement_files.h"
#include "traces/mic_correction.h"
#include "traces/trace_environment.h"

#include <QPainter>

namespace quorvel {

// ---- layout ----------------------------------------------------------------------------------

void TRTA::UpdateGraphLayout() {
    if (!engine_) return;
    const RTASettings& s = engine_->Settings();
    const std::int32_t mode = engine_->LiveMode();
    const ViewFlags view{s.FullAmp, s.FullPhase, s.FullTime, s.FullTime10};
    layout_ = ComputeSplitLayout(mode, view, engine_->SplitFraction(mode), malen->height(),
                                 rta_window::kSplitBoxHeight);
    pbSM->setVisible(layout_.splitVisible);
    if (layout_.splitVisible) {
        pbSM->setGeometry(0, layout_.boxTop, malen->width(), rta_window::kSplitBoxHeight);
        pbSM->Invalidate();
    }
    if (mode == kModeTransfer || mode == kModeImpulse || mode == kModeMixed) pbsr->update();
}

std::int32_t TRTA::StripScale() const {
    if (stripScale_ >= 0) return stripScale_;
    const std::int32_t mode = engine_ ? engine_->LiveMode() : 0;
    return IsBandModeNumber(mode) ? ModeSetupFor(mode).stripScale : rta_window::kFrequencyGrid;
}

CurveAxis TRTA::FrequencyAxis() const {
    const RTASettings& s = engine_->Settings();
    return CurveAxis(IsLogAxis(), s.FreqLow, s.FreqHigh, background_.width());
}

LevelAxis TRTA::MagnitudeAxis() const {
    const auto [bottom, top] = engine_->ValueRange(engine_->LiveMode());
    LevelAxis a;
    a.vmin = bottom;
    a.vmax = top;
    a.height = layout_.upperHeight;
    return a;
}

// ---- background ------------------------------------------------------------------------------

// What the grid of a single-graph view is drawn with (also the labels drawn again over bars).
GitterGUIArgs TRTA::gridArgs(std::int32_t mode) const {
    const RTASettings& s = engine_->Settings();
    const auto [bottom, top] = engine_->ValueRange(mode);
    GitterGUIArgs a;
    a.width = background_.width();
    a.height = mode == kModeMixed ? layout_.upperHeight : background_.height();
    a.colours = scheme_;
    a.fEnd = s.FreqHigh;
    a.fStart = s.FreqLow;
    a.step = engine_->GridStep(mode);
    a.sampleRate = engine_->SampleRate();
    a.fftSize = 16384;
    // A band mode's grid shows its own bands; the others the scale chosen for the strip.
    a.bandMode = IsBandModeNumber(mode) ? ModeSetupFor(mode).stripScale
                 : stripScale_ >= 0     ? stripScale_
                                        : rta_window::kFrequencyGrid;
    a.axisType = IsLogAxis() ? 1 : 0;
    a.alignToZero = GlobalSettings().Gitter.Immer0db;
    a.upperHeight = layout_.upperHeight;
    a.lowerHeight = layout_.lowerHeight;
    a.transferOffset = mode == kModeTransfer;
    a.centreLine = mode == kModeTransfer;
    a.drawTarget = true;
    // The level and phase labels are the side scales'; written into the graph as well they
    // would show twice, their minus signs on the grid lines.
    a.valueLabels = false;
    if (mode == kModeImpedance) {
        // Ohms above, the impedance phase of +-90 degrees below.
        a.valueMode = -1;
        a.phaseHalfRange = kImpedancePhaseHalfRange;
        a.vmin = 0.0;
        a.vmax = s.ImpedanceRange;
    } else {
        a.valueMode = mode == kModeTransfer && s.FullPhase ? kFullPhaseValueMode : 0;
        a.vmin = bottom;
        a.vmax = top;
        if (mode == kModeFFT || mode == kModeMixed) a.level = s.LevelLimit;
    }
    return a;
}

void TRTA::drawBackground() {
    ++paintBusyCount_;
    struct Done {
        int& count;
        ~Done() { --count; }
    } done{paintBusyCount_};
    if (!engine_ || closing_) return;
    if (paintMustWait()) {
        backgroundPending_ = true;
        return;
    }
    backgroundPending_ = false;
    backgroundBusy_ = true;
    try {
        RTASettings& s = engine_->Settings();
        const std::int32_t fs = engine_->SampleRate();
        if (!(s.FreqLow + 10.0 < s.FreqHigh)) {
            s.FreqHigh = fs / 2.0;
            s.FreqLow = 40.0;
        }
        const QSize size = malen->size();
        if (background_.size() != size) background_ = QImage(size, QImage::Format_RGB32);
        if (compose_.size() != size) compose_ = QImage(size, QImage::Format_RGB32);
        background_.fill(SchemeColour(23));
        UpdateGraphLayout();
        const std::int32_t mode = engine_->LiveMode();
        const auto [bottom, top] = engine_->ValueRange(mode);
        QPainter painter(&background_);
        TCanvas canvas(painter);
        GridScales scales;
        TGUIScheme colours = scheme_;
        if (mode != kModeFFT && mode != kModeMixed) colours.PinkGrid = false;
        const bool split = layout_.splitVisible && mode == kModeTransfer;
        if (split) {
            GitterRTAArgs a;
            a.width = size.width();
            a.height = size.height();
            a.colours = colours;
            a.fEnd = s.FreqHigh;
            a.fStart = s.FreqLow;
            a.step = engine_->GridStep(mode);
            a.vmin = bottom;
            a.vmax = top;
            a.sampleRate = fs;
            a.fftSize = 16384;
            a.bandMode = stripScale_ >= 0 ? stripScale_ : rta_window::kFrequencyGrid;
            a.valueMode = -phaseDisplayMode_;
            a.axisType = IsLogAxis() ? 1 : 0;
            a.upperHeight = layout_.upperHeight;
            a.lowerHeight = layout_.lowerHeight;
            a.drawTarget = true;
            GitterRTA(canvas, a, scales);
        } else {
            GitterGUIArgs a = gridArgs(mode);
            a.colours = colours;
            GitterGUI(canvas, a, scales);
        }
        if (IsBandModeNumber(mode)) PlaceBandBars(engine_->Bands(), FrequencyAxis());
        const bool overlay = display_->PaintOverlay(painter);
        drawGraphLabels(painter, overlay);
        // The stored curves and the markers belong to the background.
        traces_->DrawStored(painter);
        // The turned phase display says by how much.
        if (header_)
            header_->SetRightMiddleText(
                PhaseRotationText(mode, phaseDisplayMode_, engine_->Cursor().phaseRotation));
        ++backgrounds_;
    } catch (...) {
        ReportError("RTA Draw Background 1145");
    }
    backgroundBusy_ = false;
    updateHeader();
    if (!closing_) platform::PostMessage(Handle(), platform::WM_VIEWCMD, kViewRepaint, 0);
}

// The names of the drawn overlay and of the microphone correction at the graph's top left, each
// on a line of its own.
void TRTA::drawGraphLabels(QPainter& painter, bool overlay) {
    const bool solid = ZORGUI && ZORGUI->SolidLabel();
    QFont font = painter.font();
    font.setPointSize(scheme_.sgLabel > 0 ? scheme_.sgLabel : 8);
    painter.save();
    painter.setFont(font);
    const QFontMetrics fm(font);
    int top = 0;
    const auto label = [&](const std::string& text, int colour) {
        const QString t = QString::fromStdString(text);
        if (solid)
            painter.fillRect(QRect(5, top, fm.horizontalAdvance(t), fm.height()), SchemeColour(1));
        painter.setPen(PlatformColour(
            ReadableSchemeText(scheme_.Color(colour), scheme_.Color(1)))); // the graph's fill
        painter.drawText(5, top + fm.ascent(), t);
        top += fm.height();
    };
    if (overlay) {
        const TMessInfo& o = Overlay().OverlayInfo;
        label("OVL: " + FileDisplayName(o) +
                  (o.Inverted ? " (" + LanguageText(1001) + ")" : std::string()),
              6);
    }
    const TTBCustomItem* mic = toolbars_ ? toolbars_->Item("MicCorr") : nullptr;
    if (mic && mic->Checked()) label("MIC: " + FileDisplayName(MicCorrection().MicCalInfo), 2);
    painter.restore();
}

void TRTA::updateHeader() {
    // The header's texts are the readouts' (written by the data pass); here it repaints.
    if (!header_) return;
    pbTopN->Invalidate();
}

} // namespace quorvel
