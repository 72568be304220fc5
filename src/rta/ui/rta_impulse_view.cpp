#include "rta/ui/rta_impulse_view.h"

#include "core/colour_contrast.h"
#include "core/error_log.h"
#include "core/global_settings.h"
#include "core/language_texts.h"
#include "graphics/info_header.h"
#include "graphics/ui/gdip_objects.h"
#include "platform/number_format.h"
#include "rta/rta_engine.h"
#include "rta/ui/delay_frame.h"
#include "rta/ui/rta_toolbar.h"
#include "rta/ui/rta_view_tools.h"
#include "rta/ui/rta_window.h"
#include "toolbars/tb_item.h"
#include "traces/markers.h"
#include "traces/program_traces.h"
#include "traces/ui/trace_painters.h"

#include <QLabel>
#include <QPainter>
#include <QPolygon>

#include <algorithm>
#include <cmath>
#include <optional>

namespace quorvel {

namespace {
// Painting never waits longer than a frame for the calculation thread's lock.
constexpr platform::TimeoutMs kImpulseWait = 40;
} // namespace

void TRTAImpulseView::drawGrid(QPainter& painter, int w, int h) {
    const RTASettings& s = owner_.Engine().Settings();
    const SplitLayout& l = owner_.layout_;
    // The panes have the graph's colour, as every graph of the analyser; the strip between the
    // split panes stays in the window's.
    painter.fillRect(0, 0, w, h, owner_.SchemeColour(23));
    if (s.FullTime || s.FullTime10) {
        painter.fillRect(0, 0, w, h, owner_.SchemeColour(1));
    } else {
        painter.fillRect(0, 0, w, l.boxTop, owner_.SchemeColour(1));
        painter.fillRect(0, l.boxBottom, w, h - l.boxBottom, owner_.SchemeColour(1));
    }
    const QColor grid = owner_.SchemeColour(3);
    const auto hLines = [&](int top, int height, int count) {
        for (int i = 1; i < count; ++i) {
            painter.setPen(QPen(grid, i == count / 2 ? 2 : 1));
            const int y = top + i * height / count;
            painter.drawLine(0, y, w, y);
        }
    };
    const auto vLines = [&](int top, int bottom) {
        painter.setPen(QPen(grid, 1));
        for (int i = 1; i <= 11; ++i)
            painter.drawLine(i * w / 12, top, i * w / 12, bottom);
    };
    if (s.FullTime || s.FullTime10) {
        hLines(0, h, 16);
        vLines(0, h);
    } else {
        hLines(0, l.upperHeight, 8);
        hLines(l.boxBottom, l.lowerHeight, 8);
        vLines(0, l.boxTop);
        vLines(l.boxBottom, h);
    }
}

void TRTAImpulseView::drawTimeMarkers(QPainter& painter, int w, int h) {
    const TProgramTraces* program = ProgramTraces();
    if (!program || w <= 0 || h <= 0) return;
    if (std::none_of(program->TimeMarkers.begin(), program->TimeMarkers.end(),
                     [](const TTimeMarker& m) { return m.IsActive(); }))
        return;
    TRTAEngine& e = owner_.Engine();
    const RTASettings& s = e.Settings();
    const std::int32_t fs = e.SampleRate();
    if (fs <= 0 || s.ImpulseSize < 1) return;
    const SplitLayout& l = owner_.layout_;
    // Times in ms: the whole window spans a quarter block on each side of the live delay, its
    // centre tenth a fortieth.
    const double delay = s.DelaySamples;
    const double quarter = s.ImpulseSize / 4.0;
    const double fortieth = s.ImpulseSize / 40.0;
    const auto ms = [fs](double samples) { return samples * 1000.0 / fs; };
    // The drawing-object layer paints with a painter of its own, so the markers go onto a layer
    // that is laid over the frame.
    QImage layer(w, h, QImage::Format_ARGB32_Premultiplied);
    layer.fill(Qt::transparent);
    {
        auto g = TGPGraphics::CreateFromHDC(&layer);
        const auto draw = [&](int top, int height, double lowest, double highest) {
            g->SetClipRectF(
                {0.0f, static_cast<float>(top), static_cast<float>(w), static_cast<float>(height)});
            for (const TTimeMarker& m : program->TimeMarkers)
                DrawTimeMarkerGDIPlus(m, g.get(), GPMarkerFont.get(), GPPenColor11.get(),
                                      GPBrushColor11.get(), lowest, highest);
        };
        if (!s.FullTime10)
            draw(0, s.FullTime ? h : l.upperHeight, ms(delay - quarter), ms(delay + quarter));
        if (!s.FullTime)
            draw(s.FullTime10 ? 0 : l.boxBottom, s.FullTime10 ? h : l.lowerHeight,
                 ms(delay - fortieth), ms(delay + fortieth));
    }
    painter.drawImage(0, 0, layer);
}

void TRTAImpulseView::drawSamples(QPainter& painter, std::span<const double> samples,
                                  const QColor& colour, int lineWidth, int top, int height, int w,
                                  std::int32_t count) {
    // The program's signal painter, clipped to the pane; the window's samples are centred in it.
    auto graphics = TGPGraphics::CreateOnPainter(painter);
    graphics->SetClipRectF(
        {0.0f, static_cast<float>(top), static_cast<float>(w), static_cast<float>(height)});
    const auto pen = TGPPen::Create(colour.rgba(), static_cast<float>(std::max(1, lineWidth)));
    DrawSignalMinMax(graphics.get(), pen.get(), samples, 0, 0, count,
                     owner_.Engine().Settings().ImpulseGain);
}

void TRTAImpulseView::drawCurve(QPainter& painter, int top, int height, int w, std::int32_t count) {
    drawSamples(painter, copy_.samples, owner_.SchemeColour(2), ImpulseLineWidth(), top, height, w,
                count);
}

int TRTAImpulseView::ImpulseLineWidth() {
    return std::max(1, GlobalSettings().Anzeige.SWRTAIR);
}

void TRTAImpulseView::drawCursors(QPainter& painter, int w, int h) {
    TRTAEngine& e = owner_.Engine();
    const RTASettings& s = e.Settings();
    const SplitLayout& l = owner_.layout_;
    const std::int32_t b = s.ImpulseSize;
    const int pane = s.FullTime || s.FullTime10 ? h : l.upperHeight;
    const int lowerTop = s.FullTime10 ? 0 : l.boxBottom + 1;
    const RTACursor& c = e.Cursor();
    // With the range cursor on its centre, a dotted line at the cursor's amplitude crosses the
    // pane the cursor is drawn in. `shown` is the sample as drawn (scaled to full scale).
    const bool levelLine = owner_.viewTools_ && owner_.viewTools_->RangeCursorDb() == 0.0;
    const auto level = [&](double shown, int top, int height) {
        QPen pen(owner_.SchemeColour(20), 1);
        pen.setStyle(Qt::DotLine);
        painter.setPen(pen);
        const int y =
            static_cast<int>(platform::Round((0.5 - shown * s.ImpulseGain / 2.0) * height + top));
        painter.drawLine(0, y, w, y);
    };
    // The delta marker is a line where it falls; the time cursor outside the centre tenth is a
    // triangle at the side it lies on.
    const auto lines = [&](double pos, const QColor& colour, std::optional<double> shown) {
        painter.setPen(QPen(colour, 1));
        if (!s.FullTime10) {
            const int x = WholeWindowX(pos, b, w);
            painter.drawLine(x, 0, x, pane);
            if (shown && levelLine) level(*shown, 0, pane);
        }
        if (!s.FullTime) {
            painter.setPen(QPen(colour, 1));
            const TenthPosition t = CentreTenthX(pos, b, w);
            const int top = s.FullTime10 ? 0 : l.boxBottom;
            if (t.x) {
                painter.drawLine(*t.x, lowerTop, *t.x, h);
                if (shown && levelLine) level(*shown, top, s.FullTime10 ? h : l.lowerHeight);
            } else if (!shown) {
                return;
            } else if (t.side < 0) {
                painter.drawPolygon(
                    QPolygon({QPoint(1, top + 6), QPoint(11, top + 1), QPoint(11, top + 10)}));
            } else {
                painter.drawPolygon(QPolygon(
                    {QPoint(w - 1, top + 6), QPoint(w - 11, top + 1), QPoint(w - 11, top + 10)}));
            }
        }
    };
    if (c.delta && c.marker > 0) lines(c.marker, owner_.SchemeColour(11), std::nullopt);
    if (c.pos > 0) {
        const double shown = c.pos < static_cast<std::int32_t>(copy_.samples.size())
                                 ? copy_.samples[static_cast<std::size_t>(c.pos)]
                                 : 0.0;
        lines(c.pos, owner_.SchemeColour(7), shown);
        const double v = shown * b / 2.0;
        readout_ = ImpulseReadout(c.pos, v, b, e.SampleRate());
        if (owner_.header_) owner_.header_->SetBottomText(readout_, true);
    }
    // The left column: the delta readout while the delta cursor is on, else nothing.
    const ImpulseDeltaLines delta =
        c.delta && c.marker > 0 && c.pos > 0
            ? ImpulseDeltaReadout(c.pos, c.marker, e.DelaySamples(), b, e.SampleRate())
            : ImpulseDeltaLines{};
    // The right column: the delay panel's range, averaging and amplification.
    std::array<std::string, 3> panel{};
    if (const TDFrame* f = owner_.DFrame) {
        panel = {LanguageText(504) + ": " + f->Panel1->text().toStdString(),
                 LanguageText(284) + ": " + f->Panel2->text().toStdString(),
                 LanguageText(505) + ": " + f->Panel3->text().toStdString()};
    }
    // The header takes a text only when it changed.
    if (TInfoHeader* header = owner_.header_.get()) {
        header->SetLeftTopText(delta.top);
        header->SetLeftMiddleText(delta.middle);
        header->SetLeftBottomText(delta.bottom);
        if (owner_.DFrame) {
            header->SetRightTopText(panel[0]);
            header->SetRightMiddleText(panel[1]);
            header->SetRightBottomText(panel[2], true);
        }
    }
    delta_ = delta;
    panel_ = panel;
}

void TRTAImpulseView::PaintImpulse(QPainter& painter) {
    TRTAEngine& e = owner_.Engine();
    const RTASettings& s = e.Settings();
    const int w = owner_.compose_.width();
    const int h = owner_.compose_.height();
    const std::int32_t b = s.ImpulseSize;
    try {
        drawGrid(painter, w, h);
        drawTimeMarkers(painter, w, h);
        // After a reset nothing is drawn until the first block has been averaged.
        // A busy lock shows the copy of the pass before: the calculation of a long block may
        // hold it for longer than a frame, which is no failure.
        switch (CopyImpulse(e.Data(), b, kImpulseWait, copy_)) {
        case ImpulseCopyResult::Copied:
            hasData_ = true;
            break;
        case ImpulseCopyResult::None:
            hasData_ = false;
            break;
        case ImpulseCopyResult::Busy:
            break;
        }
        drawStoredCurves(painter, w, h);
        TTBCustomItem* hide = owner_.Toolbars().Item("ahidemain");
        // A hidden live curve is said so at the top right of each pane.
        if (hide && hide->Checked()) {
            const QString text = QString::fromStdString(LanguageText(973));
            painter.setPen(PlatformColour(
                ReadableSchemeText(owner_.scheme_.Color(4), owner_.scheme_.Color(1))));
            const int rowHeight = painter.fontMetrics().height();
            painter.drawText(QRect(0, 0, w - 2, rowHeight), Qt::AlignRight | Qt::AlignTop, text);
            if (!s.FullTime && !s.FullTime10)
                painter.drawText(QRect(0, owner_.layout_.boxBottom, w - 2, rowHeight),
                                 Qt::AlignRight | Qt::AlignTop, text);
        }
        if (hasData_ && !(hide && hide->Checked())) {
            const SplitLayout& l = owner_.layout_;
            const std::int32_t whole = static_cast<std::int32_t>(platform::Round(b / 2.0));
            const std::int32_t tenth = static_cast<std::int32_t>(platform::Round(b / 20.0));
            if (s.FullTime) {
                drawCurve(painter, 0, h, w, whole);
            } else if (s.FullTime10) {
                drawCurve(painter, 0, h, w, tenth);
            } else {
                drawCurve(painter, 0, l.upperHeight, w, whole);
                drawCurve(painter, l.boxBottom, l.lowerHeight, w, tenth);
            }
            RTACursor& c = e.Cursor();
            if ((c.toPeak || s.CursorToPeakIR) && copy_.peak > 0) c.pos = copy_.peak;
        }
        drawCursors(painter, w, h);
    } catch (...) {
        ReportError("Paint IR in RTA");
    }
}

} // namespace quorvel
