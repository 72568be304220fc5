/*
 * Paints the decay graph, the value table and the bottom strip into bitmaps, and the room report
 * onto a printed page. The bitmap painters read everything from the RoomPaintState and leave
 * before BeginUpdate when there is nothing to draw, so each BeginUpdate has its EndUpdate. Fonts
 * are set before text is measured, because row heights, label boxes and the table geometry follow
 * from the text size. The page goes through PageWriter, which measures on the print device and
 * places everything relative to the page's corner.
 */
#include "room/ui/room_painters.h"

#include "core/colour_contrast.h"
#include "core/colour_scheme.h"
#include "core/global_settings.h"
#include "core/helpers.h"
#include "core/language_texts.h"
#include "graphics/polygon32.h"
#include "platform/number_format.h"

#include <QFontMetrics>
#include <QPainterPath>

#include <cmath>
#include <numbers>

namespace quorvel {

namespace {

constexpr std::array<const char*, 8> kGraphBandLabels = {"63 Hz", "125 Hz", "250 Hz", "500 Hz",
                                                         "1 kHz", "2 kHz",  "4 kHz",  "8 kHz"};
// Indexed like GetBand: the printed page pairs entry k with band k, both below the graph and in
// the list of values.
constexpr std::array<const char*, 8> kPrintBandLabels = {"63Hz", "125Hz", "250Hz", "500Hz",
                                                         "1kHz", "2kHz",  "4kHz",  "8kHz"};

// Colour numbers of the curves (current, copy) and their legend texts, in drawing order.
struct CurveStyle {
    RoomCurve curve;
    int colour;
    int copyColour;
    const char* legend;
};
// The order fixes both the legend row and the stacking: a later curve is painted over an earlier
// one.
constexpr std::array<CurveStyle, kRoomCurveCount> kCurveStyles = {{
    {RoomCurve::T30, 2, 27, "RT60(30)"},
    {RoomCurve::T20, 9, 28, "RT60(20)"},
    {RoomCurve::EDT, 7, 29, "EDT"},
}};

enum class Marker { Circle, Square, Triangle };
// Used for the screen and for the printed page, so a curve has the same marker shape on both.
Marker markerOf(RoomCurve c) {
    return c == RoomCurve::T30 ? Marker::Circle
                               : (c == RoomCurve::T20 ? Marker::Square : Marker::Triangle);
}

int roundInt(double v) {
    return static_cast<int>(platform::Round(v));
}

// Replaces the whole font, so size, colour and weight have to be given each time. Text measured
// before this call does not fit what is drawn after it.
void setFont(TBitmap32& b, const std::string& name, int size, std::int32_t colour, bool bold) {
    b.Font =
        TBitmapFont{name, size, colour, bold ? std::uint8_t(TBitmapFont::fsBold) : std::uint8_t(0)};
    b.FontChanged();
}

TFixedPoint fp(double x, double y) {
    return FixedPointF(static_cast<float>(x), static_cast<float>(y));
}

void outlinePolygon(TBitmap32& b, const std::vector<TFixedPoint>& corners, TColor32 colour,
                    bool outerOutline) {
    TPolygon32 polygon;
    polygon.Antialiased = true;
    polygon.Closed = true;
    for (const TFixedPoint& p : corners)
        polygon.Add(p);
    polygon.Draw(b, colour, 0);
    // The second outline runs one pixel outside the first and makes the marker's border heavier.
    if (outerOutline) polygon.Expand(FixedFromInt(1), 0.99f)->Draw(b, colour, 0);
}

void drawMarker(TBitmap32& b, Marker m, int x, int y, TColor32 colour, bool outerOutline) {
    // The marker's width in pixels; the shapes below are all derived from it and centred on (x,
    // y).
    constexpr double a = 10.0;
    switch (m) {
    case Marker::Circle: {
        const auto ring = [&](double radius) {
            const double step = std::numbers::pi / (2.0 * a);
            // 40 steps of pi / 20 make the full turn, and the last point repeats the first. At
            // radius 5 the points lie about 0.8 pixels apart, close enough for the ring to look
            // closed.
            for (int i = 0; i <= 4 * static_cast<int>(a); ++i) {
                const double angle = i * step;
                b.SetPixelFixedClipped(
                    FixedFromFloat(static_cast<float>(x + radius * std::cos(angle))),
                    FixedFromFloat(static_cast<float>(y + radius * std::sin(angle))), colour);
            }
        };
        // The heavier form is two rings at radii 4.5 and 5.5, on either side of the single ring at
        // 5.
        if (outerOutline) {
            ring((a - 1) / 2);
            ring((a + 1) / 2);
        } else {
            ring(a / 2);
        }
        break;
    }
    case Marker::Square:
        outlinePolygon(b,
                       {fp(x + a / 2, y - a / 2), fp(x + a / 2, y + a / 2),
                        fp(x - a / 2, y + a / 2), fp(x - a / 2, y - a / 2)},
                       colour, outerOutline);
        break;
    case Marker::Triangle: {
        // Half the height of an equilateral triangle with side 10, about 4.33, so the marker
        // reaches equally far above and below y.
        const double e = a * std::cos(std::numbers::pi / 6) / 2;
        outlinePolygon(b, {fp(x, y - e), fp(x + a / 2, y + e), fp(x - a / 2, y + e)}, colour,
                       outerOutline);
        break;
    }
    }
}

// Draws a thick line as two filled quads, one widened sideways and one widened up and down. Each
// alone would collapse for one direction: between (0, 0) and (10, 0) the first quad has no area,
// while the second is 2w high. Together they cover lines of every slope.
void drawJoin(TBitmap32& b, const DecayPoint& p1, const DecayPoint& p2, double w, TColor32 colour) {
    for (int part = 0; part < 2; ++part) {
        TPolygon32 quad;
        quad.Antialiased = true;
        if (part == 0) {
            quad.Add(fp(p1.x - w, p1.y));
            quad.Add(fp(p1.x + w, p1.y));
            quad.Add(fp(p2.x + w, p2.y));
            quad.Add(fp(p2.x - w, p2.y));
        } else {
            quad.Add(fp(p1.x, p1.y + w));
            quad.Add(fp(p1.x, p1.y - w));
            quad.Add(fp(p2.x, p2.y - w));
            quad.Add(fp(p2.x, p2.y + w));
        }
        quad.FillShape(b, colour);
    }
}

void drawLabel(TBitmap32& b, TRect rect, std::uint32_t flags, const std::string& text, bool solid,
               TColor32 background) {
    // Only the box of the text itself is filled, so the grid stays visible beside the label. The
    // box follows the alignment flags: in a rectangle from 0 to 100 a text 40 wide gets 60 to 100
    // when right-aligned and 30 to 70 when centred. It must match the placing of the text drawn
    // afterwards.
    if (solid) {
        const TSize size = b.TextExtent(text);
        TRect box = rect;
        if (flags & dtRight)
            box.Left = box.Right - size.cx;
        else if (flags & dtCenter)
            box.Left = (rect.Left + rect.Right - size.cx) / 2;
        box.Right = box.Left + size.cx;
        if (flags & dtVCenter) box.Top = (rect.Top + rect.Bottom - size.cy) / 2;
        box.Bottom = box.Top + size.cy;
        b.FillRectClippedRect(box, background);
    }
    b.DrawTextInRect(rect, flags | dtSingleLine, text);
}

} // namespace

const TZORGUI& RoomColourScheme() {
    // Tested on each call, so a scheme that appears later is used from then on. Until then the
    // defaults serve, built once at the first call that needs them.
    if (ZORGUI) return *ZORGUI;
    static const TZORGUI factory = [] {
        TZORGUI scheme{std::string()};
        scheme.LoadDefaults();
        return scheme;
    }();
    return factory;
}

void PaintDecayGraph(TBitmap32& b, int width, int height, const RoomPaintState& state) {
    // Leaves the bitmap as it is, with its former content, rather than clearing it.
    if (state.range <= 0 || width <= 0 || height <= 0) return;
    const TZORGUI& scheme = RoomColourScheme();
    b.BeginUpdate();
    b.Clear(scheme.Color32(1));
    const TColor32 gridColour = scheme.Color32(3);
    for (int i = 1; i <= 8; ++i)
        b.VertLineClipped(DecayBandLineX(i, width), 0, height, gridColour);

    // Texts on the graph's colour 1, readable there whatever the preset pairs.
    const auto onGraph = [&](int colour) {
        return ReadableSchemeText(static_cast<std::int32_t>(scheme.Color(colour)),
                                  static_cast<std::int32_t>(scheme.Color(1)));
    };
    setFont(b, state.fontName, scheme.LabelFontSize(), onGraph(4), false);
    const bool solid = scheme.SolidLabel();
    const TColor32 labelBack = scheme.Color32(1);
    const int h = b.TextHeight("0");
    // Half of a ninth of the width, for example 50 at a width of 900. The horizontal lines start
    // there.
    const int gridLeft = roundInt(width / 9.0 / 2.0);
    for (const GraphGridLine& line : DecayGridLines(state.range, height)) {
        b.HorzLineClipped(gridLeft, line.y, width, gridColour);
        drawLabel(b, {5, line.y - h / 2 - 1, width, line.y + h / 2 + 1}, dtLeft | dtVCenter,
                  line.label, solid, labelBack);
    }
    for (int k = 1; k <= 8; ++k) {
        const int x = DecayBandLineX(k, width);
        const int w = b.TextWidth(kGraphBandLabels[k - 1]);
        // The rectangle is twice as wide as the text, so the label is centred on its band line
        // with room to spare.
        drawLabel(b, {x - w, height - h - 1, x + w, height - 1}, dtCenter, kGraphBandLabels[k - 1],
                  solid, labelBack);
    }

    // Legend of the curves that are on.
    int row = 0;
    for (const CurveStyle& style : kCurveStyles) {
        // The row advances before the test, so a curve that is switched off leaves its row empty
        // and the other legend texts keep their places. With T20 off, EDT still stands in the
        // third row.
        const int y = 2 + row++ * h;
        if (!state.curves.On(style.curve)) continue;
        setFont(b, state.fontName, scheme.LabelFontSize(), onGraph(style.colour), false);
        b.DrawTextInRect({0, y, width - 2, y + h}, dtRight | dtSingleLine, style.legend);
    }

    // Draws one set of values. The copy is told apart by its own colours, joins half as thick and
    // markers with a single outline.
    const auto drawCurves = [&](const TAkustikWerte& values, bool copy) {
        for (const CurveStyle& style : kCurveStyles) {
            if (!state.curves.On(style.curve)) continue;
            TColor32 colour = scheme.Color32(copy ? style.copyColour : style.colour);
            TColor32 lineColour = colour;
            // Only the alpha byte is replaced, by 209 of 255, which lets a little of what lies
            // below show through the join. The markers keep the scheme's colour unchanged.
            if (copy && style.curve == RoomCurve::T30)
                lineColour = (colour & 0x00FFFFFFu) | 0xD1000000u;
            const std::vector<DecayPoint> points =
                DecayCurvePoints(values, style.curve, state.range, width, height);
            // A joined point is connected to the one before it, so the first point of the list
            // must not be marked as joined, or the index would run below zero.
            for (std::size_t i = 0; i < points.size(); ++i) {
                if (points[i].joined)
                    drawJoin(b, points[i - 1], points[i], copy ? 1.0 : 2.0, lineColour);
                drawMarker(b, markerOf(style.curve), points[i].x, points[i].y, colour, !copy);
            }
        }
    };
    if (state.current) drawCurves(*state.current, false);
    // The copy comes second and lies on top of the current values.
    if (state.copy) drawCurves(*state.copy, true);
    b.EndUpdate();
    b.Changed();
}

// Works out the bitmap height that the table needs for its texts. The size must be the one
// PaintValueTable uses, or the rows no longer fit. The call leaves the bitmap with the bold font
// set.
int ValueTableHeight(TBitmap32& b, const std::string& fontName, bool withCopy) {
    constexpr int kFontSize = 8;
    setFont(b, fontName, kFontSize, 0, false);
    const int header = b.TextHeight("Full") + 4;
    int text = b.TextHeight("0dB%");
    setFont(b, fontName, kFontSize, 0, true);
    // Current values are drawn bold and copied ones regular, so the taller of the two decides. A
    // text height of 13 gives rows of 29 pixels with a copy and 15 without.
    text = std::max(text, b.TextHeight("0dB%"));
    // Both texts are moved 1 pixel into their half of the cell, and rows are rounded to pixels.
    const int row = withCopy ? 2 * text + 3 : text + 2;
    return header + kRoomTableRows * row + 1;
}

void PaintValueTable(TBitmap32& b, int width, int height, const RoomPaintState& state,
                     std::vector<PaintedCellText>* painted, RoomTableGeometry* geometry) {
    if (width <= 0 || height <= 0) return;
    b.BeginUpdate();
    b.Clear(Color32(state.windowColour));
    const TColor32 lineColour = Color32(state.fontColour);
    setFont(b, state.fontName, 8, state.fontColour, false);
    // Needs the table font to be set already, since the header height is passed in from it.
    const RoomTableGeometry t = MakeRoomTableGeometry(width, height, b.TextHeight("Full"));
    // Handed out as used for the drawing, so a caller can find the same cells again. When the size
    // is not positive, neither this nor the list of painted texts is touched.
    if (geometry) *geometry = t;
    for (int i = 1; i <= 9; ++i)
        b.VertLineClipped(t.ColumnLeft(i), 0, height, lineColour);
    for (int j = 0; j <= 7; ++j)
        b.HorzLineClipped(0, roundInt(j * t.s + t.g), width, lineColour);
    b.FrameRectClipped(0, 0, width, height, lineColour);

    const int g = roundInt(t.g);
    // Starts at 1 because column 0 holds the row labels.
    for (int c = 1; c < kRoomTableColumns; ++c)
        b.DrawTextInRect({t.ColumnLeft(c), 0, t.ColumnRight(c), g},
                         dtCenter | dtVCenter | dtSingleLine, kRoomTableHeaders[c]);
    for (int m = 1; m <= kRoomTableRows; ++m)
        b.DrawTextInRect({t.ColumnLeft(0), t.RowTop(m), t.ColumnRight(0), t.RowBottom(m)},
                         dtRight | dtVCenter | dtSingleLine, kRoomTableRowLabels[m - 1]);

    const auto cells = [&](const TAkustikWerte& values, bool copy) {
        setFont(b, state.fontName, 8, state.fontColour, !copy);
        for (int c = 1; c < kRoomTableColumns; ++c) {
            const bool broadband = c == 1;
            // Column 1 shows the broadband values and the bands follow from column 2, which is
            // band 0.
            const TRoomBandValues v = broadband ? values.GetFull() : values.GetBand(c - 2);
            for (int m = 1; m <= kRoomTableRows; ++m) {
                const std::string text = RoomTableText(v, m - 1, broadband, state.decimals, copy);
                TRect cell{t.ColumnLeft(c), t.RowTop(m), t.ColumnRight(c), t.RowBottom(m)};
                std::uint32_t flags = dtCenter | dtVCenter;
                // With a copy present, both values share the cell: the current one sits at the
                // top, moved down by one pixel, and the copy at the bottom, moved up by one. This
                // depends on state.copy and not on the set being drawn, so the current values make
                // room too.
                if (state.copy) {
                    const int shift = copy ? -1 : 1;
                    cell.Top += shift;
                    cell.Bottom += shift;
                    flags = copy ? (dtCenter | dtBottom) : std::uint32_t(dtCenter);
                }
                b.DrawTextInRect(cell, flags | dtSingleLine, text);
                if (painted) {
                    // Repeats the alignment of the drawing call above to find where the text
                    // landed. If the flags change there, this has to change with them. Entries are
                    // appended, so the caller decides whether the list starts empty.
                    const TSize size = b.TextExtent(text);
                    const int left = (cell.Left + cell.Right - size.cx) / 2;
                    const int top = flags & dtBottom    ? cell.Bottom - size.cy
                                    : flags & dtVCenter ? (cell.Top + cell.Bottom - size.cy) / 2
                                                        : cell.Top;
                    painted->push_back(
                        {m, c, copy, text, {left, top, left + size.cx, top + size.cy}});
                }
            }
        }
    };
    if (state.current) cells(*state.current, false);
    if (state.copy) cells(*state.copy, true);
    b.EndUpdate();
    b.Changed();
}

TRect PaintBottomStrip(TBitmap32& b, int width, int height, const RoomPaintState& state,
                       double volume, const std::string& reasonLine) {
    // Without current values nothing is drawn, and the returned rectangle is empty.
    if (width <= 0 || height <= 0 || !state.current) return {};
    b.BeginUpdate();
    b.Clear(Color32(state.windowColour));
    const TColor32 fontColour = Color32(state.fontColour);
    setFont(b, state.fontName, 12, state.fontColour, true);
    const std::string close = LanguageText(513);
    const int tw = b.TextWidth(close);
    // As wide as the text plus 10 pixels and flush with the right edge: a text 50 wide in a strip
    // of 600 gives 540 to 600. The lines of text end 5 pixels before it.
    const TRect box{width - tw - 10, 10, width, height - 10};
    b.FrameRectClippedRect(box, fontColour);
    b.DrawTextInRect(box, dtCenter | dtVCenter | dtSingleLine, close);

    setFont(b, state.fontName, 8, state.fontColour, false);
    // A third of the height, so the strip holds three lines without overlap; at a height of 60
    // each has 20.
    const int lineHeight = roundInt(2.0 * height / 6.0);
    const auto line = [&](int top, const std::string& text) {
        const TRect rect{0, top, box.Left - 5, top + lineHeight};
        // A text too long for the line is aligned right, which keeps its end in view and cuts off
        // its beginning.
        const bool fits = b.TextWidth(text) < rect.Right - rect.Left;
        b.DrawTextInRect(rect, (fits ? dtLeft : dtRight) | dtVCenter | dtSingleLine, text);
    };
    line(0, state.current->SchroederText(volume));
    // A loaded copy takes precedence for the title; the copy that is painted is used when there is
    // none.
    if (const TAkustikWerte* copy = state.loadedCopy ? state.loadedCopy : state.copy)
        line(lineHeight, copy->Title());
    if (!reasonLine.empty()) line(height - lineHeight, reasonLine);
    b.EndUpdate();
    b.Changed();
    return box;
}

// ----- printed page

namespace {

// Draws with coordinates counted from the page's top-left corner, in the painter's units. It holds
// only references to the painter and a copy of the page rectangle, so the painter must outlive it,
// and font and pen remain set on the painter between calls.
class PageWriter {
public:
    PageWriter(QPainter& p, const QRect& page) : p_(p), page_(page) {}

    void setFont(const std::string& name, double points, bool bold = false) {
        QFont f(QString::fromStdString(name));
        f.setPointSizeF(points);
        f.setBold(bold);
        p_.setFont(f);
    }
    // The device is passed so that the text is measured at the printer's resolution. Screen
    // metrics would give sizes far too small for the page.
    int textHeight() const { return QFontMetrics(p_.font(), p_.device()).height(); }
    int textWidth(const std::string& s) const {
        return QFontMetrics(p_.font(), p_.device()).horizontalAdvance(QString::fromStdString(s));
    }
    // Top-left of the text at (x, y).
    void text(double x, double y, const std::string& s) {
        const QFontMetrics m(p_.font(), p_.device());
        // Qt places text by its baseline, so the ascent is added to make y the upper edge.
        p_.drawText(QPointF(page_.left() + x, page_.top() + y + m.ascent()),
                    QString::fromStdString(s));
    }
    void textRight(double x, double y, const std::string& s) { text(x - textWidth(s), y, s); }
    void textCentred(double x, double y, const std::string& s) {
        text(x - textWidth(s) / 2.0, y, s);
    }
    void pen(double width) {
        QPen pen(Qt::black);
        // A width below 1 is raised to 1, so thin lines stay visible at low resolutions.
        pen.setWidthF(std::max(1.0, width));
        pen.setStyle(Qt::SolidLine);
        p_.setPen(pen);
    }
    QPointF at(double x, double y) const { return {page_.left() + x, page_.top() + y}; }
    void line(double x1, double y1, double x2, double y2) { p_.drawLine(at(x1, y1), at(x2, y2)); }

    void marker(Marker m, double x, double y, double a) {
        p_.setBrush(Qt::NoBrush);
        switch (m) {
        case Marker::Square:
            p_.drawRect(QRectF(at(x - a / 2, y - a / 2), QSizeF(a, a)));
            break;
        case Marker::Circle:
            p_.drawEllipse(QRectF(at(x - a / 2, y - a / 2), QSizeF(a, a)));
            break;
        case Marker::Triangle: {
            const double e = std::tan(std::numbers::pi / 6) * a / 2;
            const QPointF corners[3] = {at(x, y - a / 2 - e), at(x + a / 2, y + e),
                                        at(x - a / 2, y + e)};
            p_.drawPolygon(corners, 3);
            break;
        }
        }
    }

    QPainter& painter() { return p_; }

private:
    QPainter& p_;
    QRect page_;
};

struct PrintCurve {
    RoomCurve curve;
    // The pen is dpi divided by this, so lines keep their thickness on paper: at 600 dpi 40 gives
    // 15 dots and 70 about 8.6.
    double widthDivisor;
    double legendLeft; // the legend line runs from (legendLeft + 1)q to legendLeft q
    const char* legend;
};
constexpr std::array<PrintCurve, 3> kPrintCurves = {{
    {RoomCurve::T20, 40.0, 2.0, "RT 60(20)"},
    {RoomCurve::T30, 70.0, 5.0, "RT 60(30)"},
    {RoomCurve::EDT, 55.0, 8.0, "EDT"},
}};

// T30 markers are outlined with a thin pen of 2, the others with the pen of their curve. On return
// the pen has the curve's width again, whichever marker was drawn.
void printCurveMarker(PageWriter& w, const PrintCurve& c, double x, double y, double dpi) {
    if (c.curve == RoomCurve::T30) w.pen(2);
    w.marker(markerOf(c.curve), x, y, 40);
    w.pen(dpi / c.widthDivisor);
}

} // namespace

void PaintRoomPage(QPainter& painter, const QRect& page, int dpi, const RoomPaintState& state,
                   double volume, const RoomPageTexts& texts) {
    if (!state.current) return;
    const TAkustikWerte& values = *state.current;
    PageWriter w(painter, page);
    const double W = page.width();
    const double H = page.height();
    painter.setBrush(Qt::NoBrush);

    // Graph in the upper half.
    double q = W / 11;
    const double t = H / 10;
    const double b = H / 2;
    w.pen(2);
    const QRectF graph(w.at(q, t), w.at(10 * q, b));
    // Keeps curve values above the range from running out of the graph into the rest of the page.
    // It has to be lifted before the legend and the values are printed below.
    painter.setClipRect(graph);
    w.pen(1);
    w.setFont(state.fontName, RoomColourScheme().LabelFontSize());
    double h = w.textHeight();
    for (const PrintGridLine& line : PrintTimeGrid(state.range, t, b)) {
        // The line begins 5 units after its label, so it does not run through the text.
        w.line(w.textWidth(line.label) + q + 5, line.y, 10 * q, line.y);
        w.text(q + 2, line.y - h / 2, line.label);
    }
    for (int j = 2; j <= 9; ++j) {
        w.line(j * q, t, j * q, b - h);
        w.textCentred(j * q, b - h, kPrintBandLabels[j - 2]);
    }
    // Page units per unit of time: a graph 2000 high with a range of 2 gives 1000, so a value of
    // 0.5 lies 500 above the lower edge. A range of zero gives 0 instead of a division by zero.
    const double c = state.range > 0 ? (b - t) / state.range : 0;
    for (const PrintCurve& curve : kPrintCurves) {
        if (!state.curves.On(curve.curve)) continue;
        w.pen(dpi / curve.widthDivisor);
        QPainterPath path;
        bool open = false;
        std::vector<QPointF> markers;
        for (int k = 0; k < 8; ++k) {
            const double v = RoomCurveValue(values.GetBand(k), curve.curve);
            // The negated test also catches NaN. A band without a value breaks the curve, and the
            // next valid band starts a new piece, so the gap is not bridged. With only band 2
            // missing, one piece joins bands 0 and 1 and another bands 3 to 7.
            if (!(v > 0.0)) {
                open = false;
                continue;
            }
            const QPointF point((k + 2) * q, b - v * c);
            if (open)
                path.lineTo(w.at(point.x(), point.y()));
            else
                path.moveTo(w.at(point.x(), point.y()));
            open = true;
            markers.push_back(point);
        }
        painter.drawPath(path);
        // The markers wait until the whole path is drawn, so they lie on top of the line.
        for (const QPointF& m : markers)
            printCurveMarker(w, curve, m.x(), m.y(), dpi);
    }
    painter.setClipping(false);
    // The frame is drawn unclipped, so that its outer half is not lost.
    w.pen(2);
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(graph);
    w.pen(1);

    // Legend below the graph.
    for (const PrintCurve& curve : kPrintCurves) {
        if (!state.curves.On(curve.curve)) continue;
        w.pen(dpi / curve.widthDivisor);
        w.line((curve.legendLeft + 1) * q, b + h, curve.legendLeft * q, b + h);
        printCurveMarker(w, curve, (curve.legendLeft + 0.5) * q, b + h, dpi);
        w.text((curve.legendLeft + 1.1) * q, b + h / 2, curve.legend);
    }
    w.pen(1);

    // Values in the lower half: 30 rows down to the footer, the font made smaller when twelve
    // points would not fit them onto the page.
    q = W / 8;
    constexpr int kRows = 30;
    double points = 12.0;
    w.setFont(state.fontName, points);
    h = w.textHeight();
    // If 30 rows of height 120 have to fit into 3000, they would need 3600, and the font shrinks
    // from 12 to 10 points.
    if (h > 0 && b + kRows * h > H) {
        points *= (H - b) / (kRows * h);
        w.setFont(state.fontName, points);
        // Font heights come in whole units and may not shrink exactly in proportion, so the row
        // height is also limited to the space there is. The last row then still ends on the page.
        h = std::min<double>(w.textHeight(), (H - b) / kRows);
    }
    const int d = state.decimals;
    // Rows count from the middle of the page. The numbers used below are fixed places up to 29,
    // and skipped numbers are blank lines.
    const auto row = [&](int n) { return b + n * h; };
    const auto times = [&](int n, const TRoomBandValues& v) {
        w.text(2 * q, row(n), "RT 60 (20): " + FormatDecayTime(d, v.T20));
        w.text(4 * q, row(n), "RT 60 (30): " + FormatDecayTime(d, v.T30));
        w.text(6 * q, row(n), "EDT: " + FormatDecayTime(d, v.EDT));
    };
    const TRoomBandValues full = values.GetFull();
    w.textRight(1.9 * q, row(3), "Full Range:");
    times(3, full);
    // Numbers without thousands separators, as everywhere on the page.
    const auto shown = [](double value, const std::string& text) {
        // An absent value prints as dashes without its unit, since the unit is already part of the
        // text that is dropped.
        return RoomValueAbsent(value) ? std::string("---") : text;
    };
    w.text(2 * q, row(4),
           "C50: " + shown(full.C50, platform::FormatFixed(full.C50, d + 2, d) + "dB"));
    // D50 and D80 are held as fractions and printed as percentages: 0.46 appears as 46%.
    w.text(4 * q, row(4),
           "D50: " + shown(full.D50, platform::FormatFixed(100 * full.D50, 5, 0) + "%"));
    w.text(2 * q, row(5),
           "C80: " + shown(full.C80, platform::FormatFixed(full.C80, d + 2, d) + "dB"));
    w.text(4 * q, row(5),
           "D80: " + shown(full.D80, platform::FormatFixed(100 * full.D80, 5, 0) + "%"));
    w.text(2 * q, row(6), LanguageText(731) + ": " + PrintCentreTimeText(full.Ts));
    const double f = values.SchroederFrequency(volume);
    // The line is left out when no frequency results. The volume is printed beside it because the
    // frequency was computed from it.
    if (f > 0) {
        const std::string unit = LanguageText(GlobalSettings().Reg.ISO ? 1264 : 1265);
        w.text(2 * q, row(7),
               LanguageText(1263) + " " + std::to_string(platform::Round(f)) + "Hz (" +
                   LanguageText(1262) + " " + std::to_string(platform::Round(volume)) + " " + unit +
                   ")");
    }
    for (int k = 0; k < 8; ++k) {
        // The band's name as the graph above labels it.
        w.textRight(1.9 * q, row(9 + k), kPrintBandLabels[static_cast<std::size_t>(k)]);
        times(9 + k, values.GetBand(k));
    }
    w.textRight(1.9 * q, row(18), LanguageText(531));
    w.text(2 * q, row(18), texts.name);
    w.textRight(1.9 * q, row(19), LanguageText(733) + ":");
    w.text(2 * q, row(19), texts.fileName);
    w.textRight(1.9 * q, row(20), LanguageText(1266) + ":");
    // The test measures from the column where the folder is printed and allows text up to 95 % of
    // the page width. What does not fit goes to a second line.
    const auto [head, rest] = SplitFolderText(
        texts.folder, [&](const std::string& s) { return 2 * q + w.textWidth(s) <= 0.95 * W; });
    w.text(2 * q, row(20), head);
    // Moves the two date rows down by one when the folder takes two lines. They then stand in rows
    // 22 and 23, still clear of the version in row 25.
    const int s = rest.empty() ? 0 : 1;
    if (s) w.text(2 * q, row(21), rest);
    w.textRight(1.9 * q, row(21 + s), LanguageText(677) + ":");
    w.text(2 * q, row(21 + s), texts.measured);
    w.textRight(1.9 * q, row(22 + s), LanguageText(732) + ":");
    w.text(2 * q, row(22 + s), texts.printed);
    w.textRight(1.9 * q, row(25), LanguageText(855));
    w.text(2 * q, row(25), texts.version);
    w.text(2 * q, row(28), "Room acoustic analysis from the impulse response");
    // Uses the size found above and not 12 points, so the bold last line fits its row as well.
    w.setFont(state.fontName, points, true);
    w.text(2 * q, row(29), "Quorvel");
}

} // namespace quorvel
