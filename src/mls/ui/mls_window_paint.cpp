// The MLS window's painting: the main view, the overview strip, the time axis and the level
// scales; the quick impulse traces' bar.

#include "mls/ui/mls_window.h"
#include "mls/ui/mls_window_text.h"
#include "platform/qt/virtual_keys.h"

#include "audio/audio_control.h"
#include "core/error_log.h"
#include "core/global_settings.h"
#include "core/language_texts.h"
#include "core/message_box.h"
#include "core/mru_list.h"
#include "core/program_constants.h"
#include "core/ui/small_dialogs.h"
#include "dsp/stimulus_weighting.h"
#include "graphics/bitmap32.h"
#include "graphics/graph_axes.h"
#include "graphics/ui/canvas.h"
#include "graphics/ui/qt_text_renderer.h"
#include "mls/ir_view_layout.h"
#include "mls/macro_snapshot.h"
#include "mls/time_window.h"
#include "mls/ui/mls_frame.h"
#include "mls/ui/quick_trace_bar.h"
#include "platform/audio/audio_backend.h"
#include "platform/date_time.h"
#include "platform/ini.h"
#include "platform/number_format.h"
#include "platform/paths.h"
#include "platform/qt/virtual_keys.h"
#include "platform/registry.h"
#include "room/ui/room_window.h"
#include "room/ui/sti_window.h"
#include "toolbars/tb_mru_item.h"
#include "toolbars/ui/tb_popup.h"
#include "traces/markers.h"
#include "traces/ui/trace_painters.h"

#include <QAction>
#include <QComboBox>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QScreen>
#include <QStatusBar>
#include <QThread>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <functional>
#include <iterator>

namespace quorvel {

using mls_window_text::text;

namespace {

// White at an alpha of 28 out of 255, about 11 percent, so the curve drawn before it in the
// overview strip still shows through.
constexpr QColor kViewShade(255, 255, 255, 28);
constexpr int kTextAssignToSecond = 4520;

} // namespace

// A box's picture as a 32-bit bitmap with a painter over its pixels. The painter pauses while
// the raster library draws into the same pixels (the time markers' stippled lines).
class TMlsViewBitmap {
public:
    // A negative width or height counts as zero. The bitmap gets its size before the image is
    // wrapped around its pixels, and the painter starts only on an image that isn't null, so
    // callers ask Valid() before they draw.
    explicit TMlsViewBitmap(const QRect& r) {
        bitmap.SetSize(std::max(0, r.width()), std::max(0, r.height()));
        image = WrapBitmap(bitmap);
        if (!image.isNull()) painter.begin(&image);
    }
    bool Valid() const { return !image.isNull(); }
    // Ending and restarting the painter puts its pen, font and render hints back to Qt's defaults.
    // Whatever is drawn after a Raster call must set its own pen and antialiasing again; a
    // reference to the painter stays good, as it is the same object.
    template <class Draw>
    void Raster(Draw draw) {
        painter.end();
        draw(bitmap);
        painter.begin(&image);
    }
    // The painter has to let go of the image before the finished picture is copied to the screen.
    // Drawing for this box is over after that.
    void Show(QPainter& screen, const QRect& r) {
        if (painter.isActive()) painter.end();
        if (Valid()) screen.drawImage(r.topLeft(), image);
    }

    // The order of these three matters: members are destroyed from the last to the first, so the
    // painter goes before the image it paints on, and the image before the bitmap that holds the
    // pixels.
    TBitmap32 bitmap;
    QImage image;
    QPainter painter;
};

// ---- painting -------------------------------------------------------------------------------

double TMLS::PeakColumn() const {
    // -1 lies left of the first pixel column and tells the caller that there is no peak to show.
    if (!IRDisplay_.HasData()) return -1.0;
    return SampleToPixel(IRDisplay_.PeakIndex(), LeftBorder_, RightBorder_, pBTop32->width());
}

void TMLS::paintMain(QPainter& screen, const QRect& r) {
    // The oscilloscope paints straight to the screen painter and needs none of the bitmap steps
    // below.
    if (MeasurementType == kMeasureOszi) {
        paintScope(screen, r);
        return;
    }
    TMlsViewBitmap view(r);
    if (!view.Valid()) return;
    paintImpulseView(view, r);
    view.Show(screen, r);
}

// Draws from back to front: background, level and time grid, markers, quick traces, second
// response, main response, cursors, names. The rectangle is used as it is in the bitmap's own
// coordinates, so it is expected to start at 0,0.
void TMLS::paintImpulseView(TMlsViewBitmap& view, const QRect& r) {
    QPainter& p = view.painter;
    p.fillRect(r, schemeColour(1));
    p.setPen(schemeColour(3));
    // Multiplying before dividing keeps rounding errors from adding up: a height of 300 gives
    // lines at 37, 75, 112 and so on to 262. paintScale places its ticks by the same formula with
    // eight steps, so change both together.
    for (int i = 1; i < 8; ++i)
        p.drawLine(0, i * r.height() / 8, r.width(), i * r.height() / 8);
    TIRDisplay& second = IRDisplayLatch();
    // A second response shows on its own as well, before anything was measured or loaded.
    const bool secondDrawn = secondShown_ && second.HasData();
    // The background and the level lines are drawn by now, so a view without a response still
    // shows an empty grid. The border test keeps an empty or reversed range from the grid and
    // curve calculations below.
    if ((!IRDisplay_.HasData() && !secondDrawn) || RightBorder_ <= LeftBorder_) return;
    IRDisplay_.SetVisibleFlag(true);
    IRDisplay_.SetShowEdgeWindow(aShowRE->isChecked());
    const TImpulseTimeGrid grid =
        ImpulseTimeGrid(LeftBorder_, RightBorder_, sampleRate_, r.width(), kIRPreRoll);
    // The step test is part of the loop condition because a step of zero would never reach the
    // right edge. Lines half a pixel apart or closer are left out altogether.
    for (double x = grid.GridOffsetPx; x < r.width() && grid.GridStepPx > 0.5; x += grid.GridStepPx)
        p.drawLine(QPointF(x, 0), QPointF(x, r.height()));
    // The markers go in before the curves, so the curves lie over them. The grid pen set above is
    // lost here.
    view.Raster([&](TBitmap32& b) { drawTimeMarkers(b, LeftBorder_, RightBorder_); });
    std::vector<TCurveVertex> vertices;
    // The end is one past the last sample, as the overview's call with 0 and the full length
    // shows; the + 1 keeps the sample at RightBorder_ in the curve.
    IRDisplay_.Curve(displayMode(), LeftBorder_, RightBorder_ + 1, r.width(), r.height(), vertices);
    QPainterPath path;
    if (vertices.size() >= 2) {
        path.moveTo(vertices[0].x, vertices[0].y);
        for (std::size_t i = 1; i < vertices.size(); ++i)
            path.lineTo(vertices[i].x, vertices[i].y);
    }
    // The quick traces use the same sample range as the two responses, so they line up in time.
    // They are drawn before antialiasing is switched on.
    DrawQuickTraces(p, r, quickTraces_, LeftBorder_, RightBorder_ + 1);
    p.setRenderHint(QPainter::Antialiasing);
    if (secondDrawn) {
        // The second response in its own colour, over the same samples.
        std::vector<TCurveVertex> v2;
        second.Curve(secondDisplayMode(), LeftBorder_, RightBorder_ + 1, r.width(), r.height(), v2);
        if (v2.size() >= 2) {
            QPainterPath path2(QPointF(v2[0].x, v2[0].y));
            for (std::size_t i = 1; i < v2.size(); ++i)
                path2.lineTo(v2[i].x, v2[i].y);
            p.setPen(QPen(schemeColour(12), std::max(1, GlobalSettings().Anzeige.SWRTAIR)));
            p.drawPath(path2);
        }
    }
    // The main curve is drawn after the others to stay on top. A line width setting of 0 or less
    // becomes 1. If only the second response has data, the path is empty and nothing is drawn for
    // it.
    p.setPen(QPen(schemeColour(2), std::max(1, GlobalSettings().Anzeige.SWRTAIR)));
    p.drawPath(path);
    paintCursors(p, r);
    // Panel 6 is brought up to date as part of painting; the early return above leaves its text as
    // it was.
    updatePanel6();
    p.setPen(readableColour(4, 1));
    p.drawText(r.adjusted(6, 4, -6, -4), Qt::AlignLeft | Qt::AlignTop,
               text(IRDisplay_.Title(displayMode())));
    if (secondShown_ && second.HasData()) {
        p.setPen(readableColour(12, 1));
        p.drawText(r.adjusted(6, 20, -6, -4), Qt::AlignLeft | Qt::AlignTop,
                   text(second.DisplayName()));
    }
}

// ---- quick impulse traces ------------------------------------------------------------------

void TMLS::buildQuickTraceBar() {
    // The callbacks read the window's members when they are called, so the bar sees the current
    // header and display mode. The display's callback names a reference as its return type;
    // without it the lambda would return a copy of the whole display.
    TQuickTraceWindowLink link;
    link.mainDisplay = [this]() -> const TIRDisplay& { return IRDisplay_; };
    link.header = [this] { return CurrentMessInfo_; };
    link.displayMode = [this] { return displayMode(); };
    link.timeFileFolder = [] { return GlobalSettings().Dateien.TimeFiles; };
    link.repaint = [this] { requestPaint(); };
    // The quick traces' toolbar takes the top dock's second row.
    tbQT = new TQuickTraceBar(quickTraces_, std::move(link), this, Labdock);
    tbQT->QTToolbar->SetDefaultDock(Labdock);
    // The second display is given the response from the same row.
    TTBCustomItem& items = tbQT->QTToolbar->Items();
    items.AddNew<TTBSeparatorItem>();
    pAssign = items.AddNew<TTBItem>();
    pAssign->SetName("pAssign");
    pAssign->SetCaption(LanguageText(kTextAssignToSecond));
    pAssign->OnClick = [this](TTBCustomItem&) { AssignToLatch(); };
    // Hidden until enableEvaluation finds a response and the signal isn't the oscilloscope.
    pAssign->SetVisible(false);
}

// Needs the bar from buildQuickTraceBar, and sets the folder before the bar loads the traces.
void TMLS::setupQuickTraces() {
    const TGlobalSettings& s = GlobalSettings();
    const std::string dataDir = platform::ExtractFileDir(settingsFile_);
    quickTraces_.SetFolder(QuickImpulseFolder(dataDir, s.Dateien.TraceDirUpdate, s.Dateien.Traces));
    tbQT->LoadTraces();
}

// A failed save is logged and goes no further, so it can't interrupt the leaving.
void TMLS::leaveQuickTraces() {
    try {
        quickTraces_.SaveOnLeave();
    } catch (...) {
        ReportError("Exiting MLS");
    }
}

void TMLS::ClearQuickTrace(std::int32_t n) {
    // Slots count from 1; a number outside 1 to kQuickImpulseSlots is ignored.
    if (n >= 1 && n <= kQuickImpulseSlots) tbQT->ClearMainQuickTrace(n);
}

void TMLS::SetProject(TPro* project) {
    tbQT->SetProject(project, 0);
}

void TMLS::paintOverview(QPainter& screen, const QRect& r) {
    TMlsViewBitmap view(r);
    if (!view.Valid()) return;
    paintOverviewStrip(view, r);
    view.Show(screen, r);
}

// Shows the whole record whatever the main view's borders are, and shades the part between them.
void TMLS::paintOverviewStrip(TMlsViewBitmap& view, const QRect& r) {
    QPainter& p = view.painter;
    p.fillRect(r, schemeColour(1));
    p.setPen(schemeColour(3));
    for (int i = 1; i < 4; ++i)
        p.drawLine(0, i * r.height() / 4, r.width(), i * r.height() / 4);
    // The edge window in use, named at the top right.
    const int shape = CurrentMessInfo_.WindowShape & 0x7F;
    if (shape != 0 && roundEdge_) {
        p.setPen(readableColour(2, 1));
        p.drawText(r.adjusted(4, 2, -4, -2), Qt::AlignRight | Qt::AlignTop,
                   text(WindowShapeName(shape)));
    }
    if (!IRDisplay_.HasData()) return;
    const std::int32_t n = IRDisplay_.Length();
    view.Raster([&](TBitmap32& b) { drawTimeMarkers(b, 0, n); });
    std::vector<TCurveVertex> vertices;
    // The strip stays linear whatever mode the main view uses, which is why paintStripScale has a
    // fixed percent scale.
    IRDisplay_.Curve(kIRLinear, 0, n, r.width(), r.height(), vertices);
    if (vertices.size() >= 2) {
        QPainterPath path(QPointF(vertices[0].x, vertices[0].y));
        for (std::size_t i = 1; i < vertices.size(); ++i)
            path.lineTo(vertices[i].x, vertices[i].y);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(schemeColour(2), 1.0));
        p.drawPath(path);
    }
    const double x0 = SampleToPixel(LeftBorder_, 0, n, r.width());
    const double x1 = SampleToPixel(RightBorder_, 0, n, r.width());
    // A short window in a long record can come out narrower than a pixel; the minimum of 1 keeps
    // it visible.
    p.fillRect(QRectF(x0, 0, std::max(1.0, x1 - x0), r.height()), kViewShade);
    // The cursor and the latched cursor over the whole record.
    const auto column = [&](std::int32_t sample) {
        return static_cast<int>(std::lround(SampleToPixel(sample, 0, n, r.width())));
    };
    // Without antialiasing the upright cursor lines fill one sharp pixel column instead of
    // blurring over two.
    p.setRenderHint(QPainter::Antialiasing, false);
    // A cursor outside the record, a negative one included, isn't drawn.
    if (Cursor_ >= 0 && Cursor_ <= n - 1) {
        p.setPen(schemeColour(7));
        p.drawLine(column(Cursor_), 0, column(Cursor_), r.height());
    }
    if (latchedCursor_ >= 0 && latchedCursor_ < n) {
        p.setPen(schemeColour(11));
        p.drawLine(column(latchedCursor_), 0, column(latchedCursor_), r.height());
    }
    // What the strip shows: the main response's name, and the second's in its colour.
    p.setPen(readableColour(4, 1));
    p.drawText(r.adjusted(4, 2, -4, -2), Qt::AlignLeft | Qt::AlignTop, text(GetDisplayInfo()));
    const TIRDisplay& second = IRDisplayLatch();
    if (secondShown_ && second.HasData()) {
        p.setPen(readableColour(12, 1));
        p.drawText(r.adjusted(4, 2, -4, -2), Qt::AlignLeft | Qt::AlignBottom,
                   text(second.DisplayName()));
    }
}

void TMLS::drawTimeMarkers(TBitmap32& bitmap, std::int32_t first, std::int32_t last) {
    if (last <= first || sampleRate_ <= 0) return;
    // Sample kIRPreRoll is time zero and earlier samples have negative times. At 48000 Hz the
    // sample 480 after it lies at 480 * 1000 / 48000 = 10 ms. The test above rules out a division
    // by zero.
    const double lowest = (first - kIRPreRoll) * 1000.0 / sampleRate_;
    const double highest = (last - kIRPreRoll) * 1000.0 / sampleRate_;
    const TRect rect{0, 0, bitmap.Width(), bitmap.Height()};
    if (!DisplayFontName().empty()) bitmap.Font.Name = DisplayFontName();
    const std::int32_t size = scheme_.sgLabel > 0 ? scheme_.sgLabel : 7;
    for (int k = 1; k <= 5; ++k)
        DrawTimeMarkerBitmap32(Marker(k), bitmap, rect, Color32(scheme_.Color(1)),
                               Color32(scheme_.Color(11)), 0, lowest, highest, size);
}

void TMLS::paintTimeAxis(QPainter& p, const QRect& r) {
    // Cleared before the data test, so old labels vanish when there is no response.
    p.fillRect(r, palette().window());
    if (!IRDisplay_.HasData() || RightBorder_ <= LeftBorder_) return;
    const TImpulseTimeGrid grid =
        ImpulseTimeGrid(LeftBorder_, RightBorder_, sampleRate_, r.width(), kIRPreRoll);
    // Both loops below advance by this step and end only because it is positive.
    if (grid.GridStepPx < 1.0) return;
    p.setPen(palette().windowText().color());
    // Every grid line inside the strip carries its time; a first line left of the strip moves on
    // by whole steps. A line is inside when its pixel column is.
    const auto column = [&](int k) { return grid.GridOffsetPx + k * grid.GridStepPx; };
    int i = 0;
    // With an offset of -30 and a step of 50 the first line at -30 is skipped and i starts at 1,
    // pixel 20. An offset of -0.4 rounds to column 0 and is kept.
    while (std::lround(column(i)) < 0)
        ++i;
    const QFontMetricsF metrics(p.font());
    for (; std::lround(column(i)) < r.width(); ++i) {
        const double x = column(i);
        p.drawLine(QPointF(x, 0), QPointF(x, 5));
        // The time comes from the same i as the pixel, so skipped lines are counted: from -20 ms
        // in steps of 10, i = 3 reads 10 ms.
        const QString label =
            QString::fromStdString(TimeAxisLabel(grid.GridFirstMs + i * grid.GridStepMs));
        // Centred on its line, but kept whole inside the strip at both ends.
        const double w = metrics.horizontalAdvance(label) + 2.0;
        // In a strip 500 wide, a label 40 wide for a line at 495 would start at 475 and is moved
        // back to 460. A label wider than the strip starts at 0; the inner maximum keeps the upper
        // limit from falling below the lower one.
        const double left = std::clamp(x - w / 2.0, 0.0, std::max(0.0, r.width() - w));
        p.drawText(QRectF(left, 6, w, r.height() - 6), Qt::AlignHCenter | Qt::AlignTop, label);
    }
}

namespace {

// Labels 0..steps from the top to the bottom edge, evenly apart, each with its tick; the end
// labels stay inside the box.
void drawScaleLabels(QPainter& p, const QRect& r, bool right, int steps,
                     const std::function<QString(int)>& label) {
    // The ticks sit on the edge facing the view: the left edge for the right-hand scale, the right
    // edge for the left-hand one. The text is aligned towards them.
    const Qt::Alignment align = (right ? Qt::AlignLeft : Qt::AlignRight) | Qt::AlignVCenter;
    for (int i = 0; i <= steps; ++i) {
        const int y = i * r.height() / steps;
        p.drawLine(right ? 0 : r.width() - 4, y, right ? 4 : r.width(), y);
        // Only the text moves, not its tick. At a height of 400 the top tick is at 0 with its text
        // centred at 8, and the bottom text is centred at 392.
        const int labelY = std::clamp(y, 8, r.height() - 8);
        p.drawText(QRect(right ? 6 : 0, labelY - 8, r.width() - 8, 16), align, label(i));
    }
}

} // namespace

void TMLS::paintScale(QPainter& p, const QRect& r, bool right) {
    p.fillRect(r, palette().window());
    p.setPen(palette().windowText().color());
    if (MeasurementType == kMeasureOszi) {
        PaintOsziScale(p, r, right);
        return;
    }
    // Each scale keeps its own unit (0 dB, 1 percent); a click switches it.
    const auto& a = GlobalSettings().Anzeige;
    // The left and right scales have separate settings, so one can show percent while the other
    // shows decibels.
    const bool linear = (right ? a.IRShowModeRight : a.IRShowModeLeft) == 1;
    // Linear labels run from 100% through 0% in the middle (i = 4) to -100%, as a response swings
    // both ways; the decibel labels fall from 0 to -80.
    drawScaleLabels(p, r, right, 8, [linear](int i) {
        return linear ? QString::number(100 - 25 * i) + QStringLiteral("%")
                      : QString::number(-10 * i) + QStringLiteral("dB");
    });
}

void TMLS::paintStripScale(QPainter& p, const QRect& r, bool right) {
    p.fillRect(r, palette().window());
    p.setPen(palette().windowText().color());
    // Four steps give 100, 50, 0, -50 and -100 percent, in line with the quarter lines of
    // paintOverviewStrip.
    drawScaleLabels(p, r, right, 4,
                    [](int i) { return QString::number(100 - 50 * i) + QStringLiteral("%"); });
}

} // namespace quorvel
