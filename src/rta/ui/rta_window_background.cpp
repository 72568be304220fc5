// The live analyser's graph layout and its background: grid, overlays and stored curves.

#include "rta/ui/rta_window.h"

#include "core/colour_contrast.h"
#include "core/colour_scheme.h"
#include "core/error_log.h"
#include "core/global_settings.h"
#include "core/language_texts.h"
#include "core/ui/readable_style.h"
#include "graphics/graph_axes.h"
#include "graphics/ui/canvas.h"
#include "graphics/ui/log_grid.h"
#include "graphics/ui/paint_box32.h"
#include "platform/number_format.h"
#include "rta/rta_engine.h"
#include "rta/rta_phase_scale.h"
#include "rta/rta_spectra.h"
#include "rta/ui/rta_display_options.h"
#include "rta/ui/rta_memory_traces.h"
#include "rta/ui/rta_spectra.h"
#include "rta/ui/rta_toolbar.h"
#include "rta/ui/rta_window_helpers.h"
#include "toolbars/tb_item.h"
#include "traces/measurement_files.h"
#include "traces/mic_correction.h"
#include "traces/trace_environment.h"

#include <QPainter>

#include <algorithm>
#include <array>
#include <cmath>
#include <string>

namespace quorvel {

// ---- layout ----------------------------------------------------------------------------------

void TRTA::UpdateGraphLayout() {
    // Before the engine exists nothing is computed and layout_ keeps its last value. Code that
    // reads layout_ afterwards depends on this having run for the present mode and graph size.
    if (!engine_) return;
    const RTASettings& s = engine_->Settings();
    const std::int32_t mode = engine_->LiveMode();
    const ViewFlags view{s.FullAmp, s.FullPhase, s.FullTime, s.FullTime10};
    layout_ = ComputeSplitLayout(mode, view, engine_->SplitFraction(mode), malen->height(),
                                 rta_window::kSplitBoxHeight);
    // The split box is a widget of its own, not part of the picture, so it has to be shown, hidden
    // and moved with the layout. It spans the graph's full width at the height the layout reserved
    // for it.
    pbSM->setVisible(layout_.splitVisible);
    if (layout_.splitVisible) {
        pbSM->setGeometry(0, layout_.boxTop, malen->width(), rta_window::kSplitBoxHeight);
        pbSM->Invalidate();
    }
    // In these modes the right scale is repainted with the new layout; otherwise its labels could
    // stand beside the old pane heights.
    if (mode == kModeTransfer || mode == kModeImpulse || mode == kModeMixed) pbsr->update();
}

std::int32_t TRTA::StripScale() const {
    // A stripScale_ of -1 means that the user has chosen nothing, so the mode decides: a band mode
    // gives the scale of its own bands, another mode plain frequencies.
    if (stripScale_ >= 0) return stripScale_;
    const std::int32_t mode = engine_ ? engine_->LiveMode() : 0;
    return IsBandModeNumber(mode) ? ModeSetupFor(mode).stripScale : rta_window::kFrequencyGrid;
}

CurveAxis TRTA::FrequencyAxis() const {
    const RTASettings& s = engine_->Settings();
    // The width is that of the background image, not of the widget, so curves computed with this
    // axis match the grid already drawn even when the widget has been resized since. The engine
    // must exist.
    return CurveAxis(IsLogAxis(), s.FreqLow, s.FreqHigh, background_.width());
}

LevelAxis TRTA::MagnitudeAxis() const {
    const auto [bottom, top] = engine_->ValueRange(engine_->LiveMode());
    LevelAxis a;
    a.vmin = bottom;
    a.vmax = top;
    // Levels map onto the upper pane only, so layout_ must be up to date before this axis is used.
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
    // In the mixed mode the grid ends with the upper pane, because the lower one holds the
    // spectrogram; the other modes hand over the whole image height.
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
        // The level limit is passed on in the FFT and mixed modes only; elsewhere the field keeps
        // its default.
        if (mode == kModeFFT || mode == kModeMixed) a.level = s.LevelLimit;
    }
    return a;
}

void TRTA::drawBackground() {
    ++paintBusyCount_;
    // The destructor takes the count back on each way out, the early returns below included, so
    // paintBusyCount_ cannot stay raised.
    struct Done {
        int& count;
        ~Done() { --count; }
    } done{paintBusyCount_};
    if (!engine_ || closing_) return;
    if (paintMustWait()) {
        // Nothing is drawn or posted now; the flag records that a background is still owed once
        // the repaint spacing has passed.
        backgroundPending_ = true;
        return;
    }
    backgroundPending_ = false;
    backgroundBusy_ = true;
    try {
        RTASettings& s = engine_->Settings();
        const std::int32_t fs = engine_->SampleRate();
        // The negated comparison also catches a NaN limit. A range of 10 Hz or less is replaced in
        // the engine's own settings, since s is a reference: 1000 to 1010 Hz at a rate of 48000
        // becomes 40 to 24000 Hz.
        if (!(s.FreqLow + 10.0 < s.FreqHigh)) {
            s.FreqHigh = fs / 2.0;
            s.FreqLow = 40.0;
        }
        const QSize size = malen->size();
        // The images are allocated again only when the size changes. This has to come before the
        // grid and the frequency axis, which take their width from background_.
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
        // The pink grid is left to the FFT and mixed modes. It is switched off in a local copy, so
        // scheme_ keeps the user's choice for the next mode change.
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
            // The phase display mode goes in negated, so display mode 1 arrives as -1.
            a.valueMode = -phaseDisplayMode_;
            a.axisType = IsLogAxis() ? 1 : 0;
            a.upperHeight = layout_.upperHeight;
            a.lowerHeight = layout_.lowerHeight;
            a.drawTarget = true;
            GitterRTA(canvas, a, scales);
        } else {
            GitterGUIArgs a = gridArgs(mode);
            // gridArgs filled in scheme_ itself; the copy with the pink grid possibly off replaces
            // it.
            a.colours = colours;
            GitterGUI(canvas, a, scales);
        }
        // The bars depend on the image width and the frequency range, both of which may have
        // changed above, so they are placed again with each background.
        if (IsBandModeNumber(mode)) PlaceBandBars(engine_->Bands(), FrequencyAxis());
        const bool overlay = display_->PaintOverlay(painter);
        drawGraphLabels(painter, overlay);
        // This must precede the stored curves, whose legends start below the labels drawn here.
        legendTop_ = drawModeLabels(painter);
        // Reset first, so that edges from an earlier mixed view do not linger in another mode;
        // drawMixedColourScale sets them again.
        mixedAreaRight_ = mixedScaleLeft_ = 0;
        if (mode == kModeMixed) drawMixedColourScale(painter);
        // The stored curves and the markers belong to the background.
        traces_->DrawStored(painter);
        // The turned phase display says by how much.
        if (header_)
            header_->SetRightMiddleText(
                PhaseRotationText(mode, phaseDisplayMode_, engine_->Cursor().phaseRotation));
        // Counts completed backgrounds only: an exception above skips this line.
        ++backgrounds_;
    } catch (...) {
        // The error is reported and goes no further, so the busy flag is still cleared and the
        // header and repaint still follow.
        ReportError("RTA Draw Background 1145");
    }
    backgroundBusy_ = false;
    updateHeader();
    // Posted rather than called, so the live data are composed from the message queue after this
    // method has returned and the painter on background_ has ended.
    if (!closing_) platform::PostMessage(Handle(), platform::WM_VIEWCMD, kViewRepaint, 0);
}

// The names of the drawn overlay and of the microphone correction at the graph's top left, each
// on a line of its own.
void TRTA::drawGraphLabels(QPainter& painter, bool overlay) {
    const bool solid = ZORGUI && ZORGUI->SolidLabel();
    QFont font = painter.font();
    // Qt needs a point size above zero, so an unset label size falls back to 8.
    font.setPointSize(scheme_.sgLabel > 0 ? scheme_.sgLabel : 8);
    painter.save();
    painter.setFont(font);
    const QFontMetrics fm(font);
    int top = 0;
    // Writes a label on the next line; its place, from the graph's left edge to a little past
    // the text, is what a click hits.
    const auto label = [&](const std::string& text, int colour) {
        const QString t = QString::fromStdString(text);
        if (solid)
            painter.fillRect(QRect(5, top, fm.horizontalAdvance(t), fm.height()), SchemeColour(1));
        painter.setPen(PlatformColour(
            ReadableSchemeText(scheme_.Color(colour), scheme_.Color(1)))); // the graph's fill
        // drawText takes the baseline, hence the ascent added to the line's top.
        painter.drawText(5, top + fm.ascent(), t);
        const QRect hit(0, top, fm.horizontalAdvance(t) + 5, fm.height());
        // The next label moves down one line. With a line height of 14 the overlay's name stands
        // at 0 and the microphone's at 14; without an overlay the microphone's name takes 0.
        top += fm.height();
        return hit;
    };
    // Both places are cleared before drawing, so a name that is no longer shown leaves no
    // clickable spot behind.
    overlayLabel_ = QRect();
    micLabel_ = QRect();
    if (overlay) {
        const TMessInfo& o = Overlay().OverlayInfo;
        overlayLabel_ = label("OVL: " + FileDisplayName(o) +
                                  (o.Inverted ? " (" + LanguageText(1001) + ")" : std::string()),
                              6);
    }
    const TTBCustomItem* mic = toolbars_ ? toolbars_->Item("MicCorr") : nullptr;
    if (mic && mic->Checked())
        micLabel_ = label("MIC: " + FileDisplayName(MicCorrection().MicCalInfo), 2);
    painter.restore();
}

int TRTA::drawModeLabels(QPainter& painter) {
    const std::int32_t mode = engine_->LiveMode();
    if (mode != kModeFFT && mode != kModeTransfer) return 2;
    const RTASettings& s = engine_->Settings();
    const auto checked = [this](const char* name) {
        const TTBCustomItem* i = toolbars_ ? toolbars_->Item(name) : nullptr;
        // A missing toolbar or item counts as unchecked.
        return i && i->Checked();
    };
    QFont font = painter.font();
    font.setPointSize(scheme_.sgLabel > 0 ? scheme_.sgLabel : 8);
    font.setBold(true);
    painter.save();
    painter.setFont(font);
    const QFontMetrics fm(font);
    const int right = background_.width() - (mode == kModeFFT ? 5 : 1);
    int bottom = 2;
    const auto label = [&](const std::string& text, std::int32_t colour, int top) {
        const QString t = QString::fromStdString(text);
        painter.setPen(PlatformColour(ReadableSchemeText(colour, scheme_.Color(1))));
        painter.drawText(right - fm.horizontalAdvance(t), top + fm.ascent(), t);
        // Only labels that start in the upper pane push the legends down; the phase label below
        // the split box does not. A label at 1 with a line height of 14 gives 17.
        if (top < layout_.upperHeight) bottom = std::max(bottom, top + fm.height() + 2);
    };
    const bool hidden = checked("ahidemain");
    if (mode == kModeFFT) {
        if (hidden) label(LanguageText(767), scheme_.Color(2), 1);
        // The peak hold names the inputs it collects.
        if (spectra_ && spectra_->PeakTrace()) {
            // Bit 1 and bit 0 each stand for one input: 3 names both joined by "&", 2 or 1 names
            // one, and with neither bit set the label carries no input name.
            const std::int32_t k = s.MaxTraceCurve;
            std::string text = LanguageText(1116);
            if ((k & 3) == 3)
                text += " " + LanguageText(1117) + " & " + LanguageText(438);
            else if (k & 2)
                text += " " + LanguageText(1117);
            else if (k & 1)
                text += " " + LanguageText(438);
            // With the "hidden" label on the first line, this one moves to the second.
            label(text, scheme_.Color(kPeakHoldColour), hidden ? fm.height() + 2 : 0);
        }
    } else {
        std::string extra;
        if (checked("tbUsePeqOnMain")) extra += " + " + LanguageText(1102);
        if (checked("aFlipMain")) extra += " (" + LanguageText(1001) + ")";
        if (!s.FullPhase)
            label(LanguageText(hidden ? 767 : 766) + (s.TransferAveraging == 0 ? " RMS" : "") +
                      extra,
                  scheme_.Color(2), 1);
        // The phase is named only with averaging 1 and while its pane is visible. If both
        // full-view flags are set, the full phase view wins and the label goes to the top.
        if (s.TransferAveraging == 1 && (!s.FullAmp || s.FullPhase))
            label(LanguageText(hidden ? 768 : 353) + extra, scheme_.Color(5),
                  s.FullPhase ? 1 : layout_.boxBottom + 1);
    }
    painter.restore();
    return bottom;
}

void TRTA::drawMixedColourScale(QPainter& painter) {
    const auto [bottom, top] = engine_->ValueRange(kModeMixed);
    const double range = top - bottom;
    QFont font = painter.font();
    font.setPointSize(scheme_.sgLabel > 0 ? scheme_.sgLabel : 8);
    painter.save();
    painter.setFont(font);
    const QFontMetrics fm(font);
    // Six levels from the top of the scale down to its bottom.
    std::array<QString, 6> labels;
    labels[0] = QString::fromStdString(platform::FormatNumber(top, 4, 1) + " dB");
    // The inner levels lie a fifth of the range apart: a scale from 0 down to -60 dB gives -12,
    // -24, -36 and -48 between its ends.
    for (int k = 1; k < 5; ++k)
        labels[static_cast<std::size_t>(k)] =
            QString::fromStdString(platform::FormatNumber(top - 0.2 * k * range, 4, 1) + "dB");
    labels[5] = QString::number(std::lround(top - range)) + "dB";
    int widest = 0;
    for (const QString& l : labels)
        widest = std::max(widest, fm.horizontalAdvance(l));
    const int text = fm.height();
    // The widest label fixes the strip's place. In an image 800 wide with a widest label of 50,
    // the 40 pixel strip runs from 708 to 748.
    const int stripRight = background_.width() - 2 - widest;
    const int stripLeft = stripRight - 40;
    // Half a text line stays free above the strip and a full one below, because the end labels are
    // centred on its ends. With a text height of 14 and a lower pane of 221, the strip has 200
    // rows.
    const int first = layout_.boxBottom + text / 2;
    const int rows = layout_.lowerHeight - static_cast<int>(std::lround(1.5 * text));
    // One pixel row per step, the last landing exactly on the bottom level. A pane too low for any
    // row, or an empty value range, draws no strip, though the labels still appear.
    for (int t = 1; t <= rows && range > 0.0; ++t)
        painter.fillRect(QRect(stripLeft, first + t - 1, 40, 1),
                         PlatformColour(static_cast<std::int32_t>(
                             SpectrogramColour(top - range * t / rows, top, range))));
    // On the window's colour, as the dB and Hz labels of the strips are.
    painter.setPen(PaintedTextColour(SchemeColour(4), SchemeColour(23)));
    // The labels sit at fifths of the strip, matching the levels computed above: with 200 rows at
    // 0, 40, 80 and so on to 200.
    for (int k = 0; k < 6; ++k)
        painter.drawText(stripRight + 2, first + k * rows / 5 - text / 2 + fm.ascent(),
                         labels[static_cast<std::size_t>(k)]);
    painter.restore();
    mixedScaleLeft_ = stripLeft;
    // Room for a long frequency label and a 2 pixel gap is kept between the spectrogram and the
    // colour strip.
    mixedAreaRight_ = stripLeft - fm.horizontalAdvance(QStringLiteral("22,22kHz")) - 2;
}

void TRTA::updateHeader() {
    // The header's texts are the readouts' (written by the data pass); here it repaints.
    if (!header_) return;
    pbTopN->Invalidate();
}

} // namespace quorvel
