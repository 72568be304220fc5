// The live analyser's side scales and its delay box.

#include "rta/ui/rta_window.h"

#include "core/colour_contrast.h"
#include "core/global_settings.h"
#include "dsp/coherence_thresholds.h"
#include "graphics/graph_axes.h"
#include "graphics/polygon32.h"
#include "graphics/ui/paint_box32.h"
#include "platform/number_format.h"
#include "rta/rta_engine.h"
#include "rta/rta_phase_scale.h"
#include "rta/rta_values.h"
#include "rta/ui/rta_window_helpers.h"
#include "toolbars/tb_item.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

namespace quorvel {

// ---- side panels -----------------------------------------------------------------------------

bool TRTA::ShowsGroupDelay() const {
    // Group delay takes the lower pane only when all of these hold: transfer mode, a split view
    // that FullAmp does not claim, TransferAveraging at 1, and a phase display mode that counts as
    // group delay. paintLeftScale uses the answer to choose the lower scale's labels. The engine
    // test comes first because the later terms dereference it.
    return engine_ && engine_->LiveMode() == kModeTransfer && layout_.splitVisible &&
           !engine_->Settings().FullAmp && engine_->Settings().TransferAveraging == 1 &&
           IsGroupDelayValueMode(phaseDisplayMode_);
}

void TRTA::paintLeftScale(QPainter& p) {
    if (!engine_ || closing_) return;
    const std::int32_t mode = engine_->LiveMode();
    const RTASettings& s = engine_->Settings();
    // The graph and this panel are separate widgets, so both origins are mapped to the window and
    // subtracted. A graph starting at 60 beside a panel starting at 50 gives 10, and every label
    // is shifted by that to meet its grid line.
    const int y0 = malen->mapTo(this, QPoint(0, 0)).y() - pbSL->mapTo(this, QPoint(0, 0)).y();
    const int right = pbSL->width() - 2;
    p.setPen(PlatformColour(ReadableSchemeText(scheme_.Color(4), scheme_.Color(23))));
    QFont f = p.font();
    f.setPointSize(std::clamp(scheme_.sgLabel, 6, 12));
    p.setFont(f);
    const auto label = [&](double y, const QString& text) {
        // A label wider than the panel (a negative delay) is written smaller rather than cut.
        const QFont normal = p.font();
        QFont small = normal;
        // The size drops one point at a time and stops at 5, so the loop ends even when a text
        // never fits.
        while (p.fontMetrics().horizontalAdvance(text) > right && small.pointSize() > 5) {
            small.setPointSize(small.pointSize() - 1);
            p.setFont(small);
        }
        const int w = p.fontMetrics().horizontalAdvance(text);
        const int th = p.fontMetrics().height();
        // drawText takes the baseline, not the top. With a height of 14 and a descent of 3 the
        // baseline lies 4 below y, which centres the text on the grid line.
        p.drawText(QPointF(right - w, y + th / 2.0 - p.fontMetrics().descent()), text);
        // The normal font goes back so that one long label does not shrink those that follow.
        p.setFont(normal);
    };
    const int H = malen->height();
    const auto [bottom, top] = engine_->ValueRange(mode);
    const int step = engine_->GridStep(mode);
    // The marks come back relative to the top of the graph, hence the added y0. The caller passes
    // the height because the split views give the level curve only the upper pane.
    const auto levelScale = [&](double height, bool ohms) {
        for (const ScaleMark& m : LevelScaleMarks(top, top - bottom, step, height,
                                                  GlobalSettings().Gitter.Immer0db, ohms))
            label(y0 + m.y, QStringLiteral("%1%2")
                                .arg(std::lround(m.value))
                                .arg(ohms ? QStringLiteral("R") : QStringLiteral("dB")));
    };
    const auto phaseScale = [&](double from, double height, double halfRange) {
        for (const AxisLabel& l : PhaseAxisLabels(halfRange))
            label(from + l.p * height, QString::fromStdString(l.text));
    };
    // The transfer mode's phase or group-delay scale, turned with the phase display.
    const auto transferScale = [&](double from, double height, std::int32_t displayMode) {
        // The texts depend on the cursor's phase rotation, while their places stay fixed at
        // eighths of the height: 400 pixels put them 50 apart.
        const std::vector<std::string> texts =
            PhaseScaleLabels(displayMode, engine_->Cursor().phaseRotation);
        for (std::size_t i = 0; i < texts.size(); ++i)
            label(from + i * height / 8.0, QString::fromStdString(texts[i]));
    };
    if (mode == kModeTransfer) {
        const double range = top;
        const int h = s.FullAmp ? H : layout_.upperHeight;
        // FullPhase leaves no room for the amplitude scale. The range test also protects the
        // division below.
        if (!s.FullPhase && h >= 1 && range > 0) {
            const double centre = y0 + h / 2.0;
            // The scale is symmetric about 0 dB, so the height covers twice the range. With h 400,
            // step 5 and range 20, a step is 50 pixels, and the labels for 20 and -20 land on the
            // two edges.
            const double px = h * step / (2.0 * range);
            label(centre, QStringLiteral("0 dB"));
            // v counts decibels and i counts steps from the centre. The loop relies on a step
            // above zero to get past the range.
            for (int v = step, i = 1; v <= range; v += step, ++i) {
                label(centre - i * px, QStringLiteral("%1dB").arg(v));
                if (centre + i * px < y0 + h + 2)
                    label(centre + i * px, QStringLiteral("%1dB").arg(-v));
            }
        }
        // FullPhase spreads the phase scale over the whole graph. FullAmp shows none, and
        // otherwise it starts at the lower pane, where it may turn into the group-delay scale.
        if (s.FullPhase)
            transferScale(y0, H, 1);
        else if (!s.FullAmp)
            transferScale(y0 + layout_.boxBottom, layout_.lowerHeight,
                          ShowsGroupDelay() ? phaseDisplayMode_ : 1);
    } else if (mode == kModeFFT || IsBandModeNumber(mode)) {
        levelScale(H, false);
    } else if (mode == kModeMixed) {
        levelScale(layout_.upperHeight, false);
    } else if (mode == kModeImpedance) {
        levelScale(layout_.upperHeight, true);
        phaseScale(y0 + layout_.boxBottom, layout_.lowerHeight, kImpedancePhaseHalfRange);
    } else if (mode == kModeImpulse) {
        paintImpulseScales(p, true, right, y0);
    }
}

void TRTA::PaintAmplitudeScale(QPainter& p, bool rightAligned, int height, int x, int y0) {
    // Besides a missing engine or an empty pane, a paint device narrower than 10 pixels is
    // skipped.
    if (!engine_ || closing_ || height <= 0 || !p.device() || p.device()->width() < 10) return;
    const std::vector<std::string> labels = AmplitudeScaleLabels(engine_->Settings().ImpulseGain);
    const QFontMetrics m = p.fontMetrics();
    for (std::size_t k = 0; k < labels.size(); ++k) {
        const QString text = QString::fromStdString(labels[k]);
        const double y = y0 + static_cast<double>(k) * height / 8.0;
        // x is the right edge of the text when right-aligned and its left edge otherwise, so both
        // side panels can share this method.
        const int left = rightAligned ? x - m.horizontalAdvance(text) : x;
        p.drawText(QPointF(left, y + m.height() / 2.0 - m.descent()), text);
    }
}

// Both side panels call this for the impulse mode: the left one right-aligned near its inner edge,
// the right one left-aligned at 2. Pen and font are set here because PaintAmplitudeScale draws
// with whatever the painter holds.
void TRTA::paintImpulseScales(QPainter& p, bool rightAligned, int x, int y0) {
    p.setPen(PlatformColour(ReadableSchemeText(scheme_.Color(4), scheme_.Color(23))));
    QFont f = p.font();
    f.setPointSize(std::clamp(scheme_.sgLabel, 6, 12));
    p.setFont(f);
    // The whole height in the full views, else the upper and the lower pane.
    if (!layout_.splitVisible) {
        PaintAmplitudeScale(p, rightAligned, malen->height(), x, y0);
        return;
    }
    PaintAmplitudeScale(p, rightAligned, layout_.upperHeight, x, y0);
    PaintAmplitudeScale(p, rightAligned, layout_.lowerHeight, x, y0 + layout_.boxBottom);
}

void TRTA::paintRightScale(QPainter& p) {
    // Both positions are cleared before any early return, so a marker from an earlier mode or
    // setting does not linger. -1 stands for nothing drawn.
    levelMarkerY_ = -1;
    coherenceHandleY_ = -1;
    if (!engine_ || closing_) return;
    const RTASettings& s = engine_->Settings();
    const std::int32_t mode = engine_->LiveMode();
    const int y0 = malen->mapTo(this, QPoint(0, 0)).y() - pbsr->mapTo(this, QPoint(0, 0)).y();
    if (mode == kModeImpulse) {
        paintImpulseScales(p, false, 2, y0);
        return;
    }
    if (mode == kModeFFT) {
        // The level limit below which the threads take nothing.
        const auto [bottom, top] = engine_->ValueRange(mode);
        levelMarkerY_ = y0 + static_cast<int>(quorvel::LevelLimitMarkerY(
                                 top, top - bottom, s.LevelLimit, malen->height()));
        // The bar is two pixels high and covers the marker's row and the one above it.
        p.fillRect(0, levelMarkerY_ - 1, pbsr->width(), 2, SchemeColour(22));
        return;
    }
    // Beyond this point the strip belongs to coherence. Requiring a range above zero keeps the
    // next division valid.
    if (mode != kModeTransfer || s.TransferAveraging != 1 || !(s.CoherenceRange > 0.0)) return;
    // sc is the number of pixels for one whole unit of coherence. A height of 100 with a range of
    // 0.5 gives 200, so the labels below stand 50 pixels apart and 0.5 falls on the lower edge.
    const double sc = layout_.coherenceHeight / s.CoherenceRange;
    // The auxiliary lines' colour, kept readable on the strip.
    p.setPen(PlatformColour(
        ReadableSchemeText(scheme_.Color(8), scheme_.Color(23), kLeastTextContrast)));
    QFont f = p.font();
    f.setPointSize(std::clamp(scheme_.sgLabel, 6, 12));
    p.setFont(f);
    const double values[] = {1.0, 0.75, 0.5, 0.25, 0.0};
    for (int i = 0; i < 5; ++i) {
        const QString text = QString::fromStdString(platform::FormatNumber(values[i], 3, 2));
        p.drawText(QPointF(2, y0 + i * sc / 4.0 + p.fontMetrics().ascent() / 2.0), text);
    }
    // The handle of a threshold the user chose (none for the default table).
    const tCor* cor = Cor();
    if (cor && !cor->IsDefault() && s.ShowCorrHandle) {
        // The handle uses the same sc as the labels, so it stays in line with them when the range
        // changes.
        coherenceHandleY_ = y0 + quorvel::CoherenceHandleY(cor->GetPercent(), sc);
        // The bar starts after the width of a typical label, so it does not run through the
        // numbers.
        const int x = p.fontMetrics().horizontalAdvance(QStringLiteral("0.75")) + 1;
        p.fillRect(x, coherenceHandleY_ - 1, pbsr->width() - x, 2, SchemeColour(8));
    }
}

QString TRTA::DelayBoxText() const {
    if (!engine_) return {};
    // A sample rate of zero counts as 1, which avoids dividing by zero.
    const double fs = std::max(1, engine_->SampleRate());
    const std::int32_t d = engine_->DelaySamples();
    // The difference is reference minus current delay, so a delay that grows past the reference
    // reads negative. At 48000 Hz a delay of 480 samples is 10 ms; against a reference of 528 the
    // box shows 1 ms.
    const double ms = (showDelta_ ? delayReference_ - d : d) * 1000.0 / fs;
    return QString::fromStdString(platform::FormatFixed(ms, 6, 3)) + QStringLiteral(" ms");
}

void TRTA::TBItem37Click() {
    if (!engine_) return;
    // The present delay becomes the reference, so a shown difference starts again from zero. The
    // box is refreshed through a posted message, not painted from here.
    delayReference_ = engine_->DelaySamples();
    platform::PostMessage(Handle(), platform::WM_VIEWCMD, kViewDelayBox, 0);
}

void TRTA::tbShowDeltaClick() {
    showDelta_ = !showDelta_;
    if (ShowDelta) ShowDelta->SetChecked(showDelta_);
    platform::PostMessage(Handle(), platform::WM_VIEWCMD, kViewDelayBox, 0);
}

void TRTA::PaintDelayBox(TPaintBox32& box) {
    TBitmap32& b = box.Buffer();
    // The warning swaps the box's colours while the delay thread finds another delay.
    const bool warn = engine_ && engine_->Program().delayMode == 4 && engine_->DelayWarning();
    const std::int32_t back = scheme_.Color(warn ? 26 : 25);
    const std::int32_t text = scheme_.Color(warn ? 25 : 26);
    // Clearing comes before the engine test, so the box is a plain background while there is no
    // engine.
    b.Clear(Color32(back));
    if (!engine_) return;
    const auto shape = [&](std::initializer_list<std::pair<int, int>> points, TColor32 fill,
                           bool smooth) {
        TPolygon32 polygon;
        polygon.Antialiased = smooth;
        for (const auto& [x, y] : points)
            polygon.Add(FixedPoint(x, y));
        polygon.Draw(b, Color32(text), fill);
    };
    // The delay follows the delay thread on its own.
    if (engine_->Program().delayMode == 3 && engine_->LiveMode() == kModeTransfer)
        shape({{1, 2}, {23, 2}, {23, 19}, {1, 19}}, 0xFFFF0000u, false);
    QString hint = rta_window::Text(13, "");
    if (showDelta_) {
        shape({{12, 3}, {22, 18}, {2, 18}}, 0xFFFFFF00u, true);
        // The box itself shows only the difference in this state, so the hint carries the
        // reference delay it is measured from.
        const double fs = std::max(1, engine_->SampleRate());
        hint += QLatin1Char('\n') + rta_window::Text(1293, "") + QLatin1Char(' ') +
                QString::fromStdString(platform::FormatFixed(delayReference_ * 1000.0 / fs, 6, 3)) +
                QStringLiteral("ms");
    }
    // The hint is set only when it differs, since this runs on every paint.
    if (pbDel->toolTip() != hint) pbDel->setToolTip(hint);
    // The combo's font colour on the list colour: lifted to the readable contrast, as the lists'
    // texts are.
    b.Font.Color = ReadableSchemeText(text, back);
    b.FontChanged();
    const std::string s = DelayBoxText().toStdString();
    const TSize size = b.TextExtent(s);
    // The text ends one pixel before the right edge and is centred vertically: a box 100 wide and
    // a text of 60 give a left edge of 39.
    b.DrawTextAt(b.Width() - 1 - size.cx, (b.Height() - size.cy) / 2, s);
}

} // namespace quorvel
