/*
 * Paints the items of a toolbar or menu view. PaintViewers brings the positions up to date, moves
 * the painter's origin to each visible item in turn and calls PaintViewer, which gathers the
 * item's condition and colours into a State and passes it to the routine for that kind of item.
 * Text colours are settled there, contrast and disabled fading included, so the routines below
 * mostly take them as given, while edges and fills come straight from the palette. The routines
 * change pen, brush and font freely and rely on the save and restore around each item.
 */
#include "toolbars/ui/tb_paint.h"

#include "platform/colour_contrast.h"
#include "toolbars/tb_edit_item.h"
#include "toolbars/ui/tb_image_list.h"
#include "toolbars/ui/tb_services.h"
#include "toolbars/ui/tb_toolbar.h"

#include <QPainter>
#include <QPolygon>

#include <cstdint>

namespace quorvel {

namespace {

// What one item looks like at this moment, filled once by PaintViewer. `held` means the view has
// captured the mouse on the selected item, `pushed` that the item shows as pressed, and `disabled`
// is filled only when `enabled` is false.
struct State {
    bool selected;
    bool enabled;
    bool checked;
    bool pushed;
    bool held;
    bool toolbarStyle;
    QColor text;
    bool embossed;
    bool hidePrefix;
    QColor face;
    TTBDisabledInk disabled;
};

// Packs a colour with red in the lowest byte, the form the contrast functions take: red 255, green
// 128, blue 0 becomes 0x0080FF. Alpha is dropped.
std::uint32_t stored(const QColor& c) {
    return static_cast<std::uint32_t>(c.red()) | static_cast<std::uint32_t>(c.green()) << 8 |
           static_cast<std::uint32_t>(c.blue()) << 16;
}

QColor fromStored(std::uint32_t c) {
    return QColor(static_cast<int>(c & 0xFF), static_cast<int>((c >> 8) & 0xFF),
                  static_cast<int>((c >> 16) & 0xFF));
}

QColor readable(const QColor& text, const QColor& back) {
    return fromStored(ReadableTextColour(stored(text), stored(back)));
}

// The dark lines come second and so own the two corners they share with the light ones. QRect's
// right and bottom are the last pixels inside, so the edge lies within `r`.
void raisedEdge(QPainter& p, const QRect& r, const QPalette& pal) {
    p.setPen(pal.color(QPalette::Light));
    p.drawLine(r.topLeft(), r.topRight());
    p.drawLine(r.topLeft(), r.bottomLeft());
    p.setPen(pal.color(QPalette::Dark));
    p.drawLine(r.bottomLeft(), r.bottomRight());
    p.drawLine(r.topRight(), r.bottomRight());
}

void sunkenEdge(QPainter& p, const QRect& r, const QPalette& pal) {
    p.setPen(pal.color(QPalette::Dark));
    p.drawLine(r.topLeft(), r.topRight());
    p.drawLine(r.topLeft(), r.bottomLeft());
    p.setPen(pal.color(QPalette::Light));
    p.drawLine(r.bottomLeft(), r.bottomRight());
    p.drawLine(r.topRight(), r.bottomRight());
}

// The pale copy is drawn first, one pixel right and down, so that the ink lies over it. The font
// is the one already set on the painter.
void drawCaption(QPainter& p, const QRect& r, const QString& text, int align, const State& s) {
    const int flags =
        align | Qt::TextSingleLine | (s.hidePrefix ? Qt::TextHideMnemonic : Qt::TextShowMnemonic);
    if (s.embossed) {
        p.setPen(s.disabled.emboss);
        p.drawText(r.translated(1, 1), flags, text);
    }
    p.setPen(s.text);
    p.drawText(r, flags, text);
}

// `left` takes precedence over `down`, and with neither the triangle points right. Around centre
// (10, 10) the downward one has corners (8, 9), (12, 9) and (10, 11), so it is 5 px wide and 3 px
// high; the sideways ones are 3 px wide and 5 px high.
void drawTriangle(QPainter& p, int cx, int cy, bool down, bool left, const QColor& c) {
    // 5 px wide pointing down, or 3 px high pointing left.
    QPolygon poly;
    if (left)
        poly << QPoint(cx + 1, cy - 2) << QPoint(cx + 1, cy + 2) << QPoint(cx - 1, cy);
    else if (down)
        poly << QPoint(cx - 2, cy - 1) << QPoint(cx + 2, cy - 1) << QPoint(cx, cy + 1);
    else
        poly << QPoint(cx - 1, cy - 2) << QPoint(cx - 1, cy + 2) << QPoint(cx + 1, cy);
    p.setPen(c);
    p.setBrush(c);
    p.drawPolygon(poly);
    p.setBrush(Qt::NoBrush);
}

// Tests the emboss colour itself and not `embossed`, which is set for toolbar style only, so a
// disabled arrow in a menu can get the pale copy as well.
void drawArrowGlyph(QPainter& p, int cx, int cy, bool down, bool left, const State& s) {
    if (!s.enabled && s.disabled.emboss.isValid())
        drawTriangle(p, cx + 1, cy + 1, down, left, s.disabled.emboss);
    drawTriangle(p, cx, cy, down, left, s.text);
}

void paintToolbarItem(QPainter& p, TTBItemViewer& v, const QRect& all, const State& s,
                      const TTBPaintContext& ctx) {
    const QPalette& pal = ctx.palette;
    TTBCustomItem& item = v.Item();
    const bool vertical = v.View().Orientation() == voVertical;
    const bool combo = (item.ItemStyle() & isCombo) != 0;
    const bool dropArrow =
        !combo && (item.ItemStyle() & isSubmenu) && (item.EffectiveOptions() & tboDropdownArrow);
    QRect button = all;
    QRect arrow;
    if (combo) {
        // With `all` running from x 0 to 49, the arrow part covers 39 to 47 and the button part
        // ends at 38, so the two can be framed separately.
        arrow = QRect(all.right() - 10, all.top(), 9, all.height());
        button.setRight(all.right() - 11);
    } else if (dropArrow) {
        arrow = vertical ? QRect(all.left(), all.bottom() - 10, all.width(), 8)
                         : QRect(all.right() - 10, all.top(), 8, all.height());
    }
    // A disabled item gets no frame from being selected, but a checked one keeps its frame even
    // when disabled.
    const bool framed = (s.selected && s.enabled) || s.checked;
    if (framed) {
        const QRect frame = button;
        if (combo) {
            // The two parts of a combo sink separately: the button while the mouse presses it, the
            // arrow part while the item is open without the mouse being held.
            if ((s.pushed && s.held) || s.checked)
                sunkenEdge(p, frame, pal);
            else
                raisedEdge(p, frame, pal);
            if (s.selected && s.enabled) {
                const QRect af = arrow;
                if (s.pushed && !s.held)
                    sunkenEdge(p, af, pal);
                else
                    raisedEdge(p, af, pal);
            }
        } else if (s.pushed || s.checked) {
            sunkenEdge(p, all, pal);
        } else {
            raisedEdge(p, all, pal);
        }
    }
    if (combo || dropArrow) {
        // The arrow of a plain dropdown item moves with the pressed button; a combo's arrow stays
        // where it is.
        const bool shift = s.pushed && !combo;
        drawArrowGlyph(p, arrow.center().x() + (shift ? 1 : 0),
                       arrow.center().y() + (shift ? 1 : 0), true, vertical && !combo, s);
    }
    QRect inner = (combo ? button : all).adjusted(1, 1, -1, -1);
    // The halftone marks a checked item at rest. It is left out while the item is selected and
    // enabled, where the frame alone shows the state.
    if (s.checked && !(s.selected && s.enabled))
        p.fillRect(inner.adjusted(0, 0, -1, -1),
                   HalftoneBrush(pal.color(QPalette::Button), pal.color(QPalette::Light)));
    inner.adjust(1, 1, -1, -1);
    // Image and caption move one pixel right and down together with a sunken frame. A combo whose
    // list is open but not held keeps its contents still, as only its arrow part is sunken then.
    if (s.checked || (s.selected && s.pushed && (!combo || s.held))) inner.translate(1, 1);
    // Keeps image and caption clear of the arrow, which lies below them in a vertical view and to
    // their right otherwise.
    if (dropArrow) {
        if (vertical)
            inner.setBottom(inner.bottom() - 8);
        else
            inner.setRight(inner.right() - 8);
    }

    TTBImageListBase* images = v.GetImageList();
    const bool image = v.ImageShown() && images;
    const bool caption = v.CaptionShown();
    const QString text = ToQString(v.CaptionText());
    QRect imageRect;
    QRect textRect = inner;
    if (image) {
        // The box has a 1 px margin around the image. A 16 px wide image gets an 18 px box;
        // centred on x 20 without a caption, the box starts at 12 and the image at 13.
        const int iw = images->Width() + 2;
        const int ih = images->Height() + 2;
        if (!caption) {
            imageRect =
                QRect(inner.center().x() - iw / 2 + 1, inner.center().y() - ih / 2 + 1, iw, ih);
        } else if (v.IsRotated() || (item.EffectiveOptions() & tboImageAboveCaption)) {
            imageRect = QRect(inner.center().x() - iw / 2 + 1, inner.top(), iw, ih);
            // bottom() is the last row of the box, so adding 2 leaves one empty row between image
            // and caption.
            textRect.setTop(imageRect.bottom() + 2);
        } else {
            imageRect = QRect(inner.left(), inner.center().y() - ih / 2 + 1, iw, ih);
            textRect.setLeft(imageRect.right() + 2);
        }
        DrawItemImage(p, images, imageRect.left() + 1, imageRect.top() + 1, item.ImageIndex(),
                      s.enabled, s.checked, s.selected, s.face);
    }
    if (caption) {
        p.setFont((item.EffectiveOptions() & tboDefault)
                      ? QFont(ctx.font.family(), ctx.font.pointSize(), QFont::Bold)
                      : ctx.font);
        // Rotated text goes through its own routine and gets no embossed copy.
        if (v.IsRotated()) {
            p.setPen(s.text);
            DrawVerticalText(p, text, textRect, s.hidePrefix);
        } else {
            drawCaption(p, textRect, text, Qt::AlignCenter, s);
        }
    }
}

// The dark stroke gives the mark its body and the light one follows outside it as a rim. Both are
// offsets from the shifted centre, so they must be changed together.
void drawCheckMark(QPainter& p, QPoint c, const QPalette& pal) {
    // Relative to the column's centre moved 2 px left and 1 px down.
    c += QPoint(-2, 1);
    const QPoint dark[] = {{-2, -2}, {0, 0}, {4, -4}, {4, -3}, {0, 1}, {-2, -1}, {-2, -2}};
    const QPoint light[] = {{-3, -2}, {-3, -1}, {0, 2}, {5, -3}, {5, -5}};
    p.setPen(pal.color(QPalette::ButtonText));
    QPolygon d;
    for (const QPoint& q : dark)
        d << c + q;
    p.drawPolyline(d);
    p.setPen(pal.color(QPalette::Light));
    QPolygon l;
    for (const QPoint& q : light)
        l << c + q;
    p.drawPolyline(l);
}

// The light ring is drawn before the dot, which covers part of it and leaves a pale rim. The brush
// is cleared at the end so that later outlines are not filled.
void drawRadioDot(QPainter& p, QPoint c, const QPalette& pal) {
    p.setRenderHint(QPainter::Antialiasing, false);
    p.setPen(pal.color(QPalette::Light));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(QRect(c.x() - 3, c.y() - 3, 6, 6), 2, 2);
    p.setPen(Qt::NoPen);
    p.setBrush(pal.color(QPalette::ButtonText));
    p.drawRoundedRect(QRect(c.x() - 2, c.y() - 2, 5, 5), 1.5, 1.5);
    p.setBrush(Qt::NoBrush);
}

void paintMenuLine(QPainter& p, TTBItemViewer& v, const QRect& all, const State& s,
                   const TTBPaintContext& ctx) {
    const QPalette& pal = ctx.palette;
    TTBCustomItem& item = v.Item();
    TTBImageListBase* images = v.GetImageList();
    const int h = all.height();
    // Scales the column to the line height in the proportions of the images: with h 22, 16 x 16
    // images give 19 * 22 / 19 = 22, and 32 x 16 images give 35 * 22 / 19 = 40. Without images the
    // column is square.
    const int column = images ? (images->Width() + 3) * h / (images->Height() + 3) : h;
    const bool combo = (item.ItemStyle() & isCombo) != 0;
    const bool hasImage = v.ImageShown() && images;
    const int checkWidth = v.View().Window()->Metrics().MenuCheckWidth();
    if (s.selected) {
        QRect sel = all;
        // The highlight spares the image column when an image or a check mark stands there, since
        // that column shows its state by an edge.
        if (hasImage || s.checked) sel.setLeft(column);
        // The arrow part of an enabled combo stays out of the highlight and gets its own edge
        // further down.
        if (combo && s.enabled) sel.setRight(all.right() - checkWidth);
        p.fillRect(sel, pal.color(QPalette::Highlight));
    }
    // Caption and shortcut.
    const QFontMetrics fm(p.font());
    // Leaves a strip as wide as the line is high free on the right for the submenu arrow. The
    // shortcut text below ends at the same strip.
    QRect textRect(column + 3, 0, all.width() - column - 3 - h, h);
    drawCaption(p, textRect, ToQString(v.CaptionText()), Qt::AlignLeft | Qt::AlignVCenter, s);
    const std::string shortCut = item.ShortCutText();
    if (!shortCut.empty()) {
        // A copy of the state, so that the shortcut never shows an underlined letter while the
        // caption keeps its own setting.
        State plain = s;
        plain.hidePrefix = true;
        drawCaption(p, QRect(0, 0, all.width() - h, h), ToQString(shortCut),
                    Qt::AlignRight | Qt::AlignVCenter, plain);
    }
    // Submenu arrow and a combo's divider.
    if (item.ItemStyle() & isSubmenu) {
        if (combo) {
            const int x = all.right() - checkWidth;
            if (s.selected && s.enabled)
                sunkenEdge(p, QRect(x, 0, checkWidth, h - 1), pal);
            else {
                p.setPen(pal.color(QPalette::Dark));
                p.drawLine(x, 2, x, h - 3);
            }
        }
        drawArrowGlyph(p, all.right() - h / 2, h / 2, false, false, s);
    }
    // Image column.
    const QRect col(0, 0, column, h);
    if ((s.selected && s.enabled) || s.checked) {
        const QRect f = col;
        if (hasImage || s.checked) {
            if (s.checked)
                sunkenEdge(p, f, pal);
            else if (hasImage)
                raisedEdge(p, f, pal);
        }
    }
    // Leaves out the halftone whenever the line is selected, even if it is disabled, unlike the
    // toolbar items.
    if (s.checked && !s.selected)
        p.fillRect(col.adjusted(1, 1, -2, -2),
                   HalftoneBrush(pal.color(QPalette::Button), pal.color(QPalette::Light)));
    // An image takes the place of the check mark or radio dot; its checked state shows in the
    // sunken edge and the shift by one pixel.
    if (hasImage) {
        const int shift = s.checked ? 1 : 0;
        DrawItemImage(p, images, (column - images->Width()) / 2 + shift,
                      (h - images->Height()) / 2 + shift, item.ImageIndex(), s.enabled, s.checked,
                      s.selected, s.face);
    } else if (s.checked) {
        if (item.RadioItem())
            drawRadioDot(p, col.center(), pal);
        else
            drawCheckMark(p, col.center() + QPoint(1, 0), pal);
    }
}

void paintSeparator(QPainter& p, TTBSeparatorItemViewer& v, const QRect& all,
                    const TTBPaintContext& ctx) {
    if (static_cast<TTBSeparatorItem&>(v.Item()).Blank()) return;
    const bool menu = !v.IsToolbarStyle();
    const bool verticalView = v.View().Orientation() == voVertical;
    // In a menu the line is always horizontal. On a toolbar a line separator runs along the view
    // and an ordinary one across it, so an ordinary separator in a vertical view is horizontal.
    const bool horizontalLine = menu ? true : (v.IsLineSeparator ? !verticalView : verticalView);
    int inset = 0;
    if (menu)
        inset = 12;
    else if (v.IsLineSeparator)
        inset = verticalView ? 4 : (ctx.floating ? 1 : 4);
    const QPalette& pal = ctx.palette;
    // A dark line with a light one next to it gives an engraved groove around the middle: at
    // height 8 they lie on rows 3 and 4.
    if (horizontalLine) {
        const int y = all.height() / 2 - 1;
        p.setPen(pal.color(QPalette::Dark));
        p.drawLine(inset, y, all.width() - 1 - inset, y);
        p.setPen(pal.color(QPalette::Light));
        p.drawLine(inset, y + 1, all.width() - 1 - inset, y + 1);
    } else {
        const int x = all.width() / 2 - 1;
        const int vin = v.IsLineSeparator ? 4 : 0;
        p.setPen(pal.color(QPalette::Dark));
        p.drawLine(x, vin, x, all.height() - 1 - vin);
        p.setPen(pal.color(QPalette::Light));
        p.drawLine(x + 1, vin, x + 1, all.height() - 1 - vin);
    }
}

// The chevron's glyph: an 8 x 8 one-bit picture, the leftmost pixel in the top bit of each row.
constexpr std::uint8_t kChevronRight[8] = {0xCC, 0x66, 0x33, 0x66, 0xCC, 0x00, 0x00, 0x00};
constexpr std::uint8_t kChevronDown[8] = {0x88, 0xD8, 0x70, 0x20, 0x88, 0xD8, 0x70, 0x20};

// Bit 0x80 is column 0 and bit 0x01 column 7. Clear bits draw nothing, so the background shows
// through and a second colour can be laid underneath first.
void drawGlyph(QPainter& p, const std::uint8_t (&rows)[8], QPoint at, const QColor& c) {
    p.setPen(c);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x)
            if (rows[y] & (0x80 >> x)) p.drawPoint(at + QPoint(x, y));
}

void paintChevron(QPainter& p, TTBChevronItemViewer& v, const QRect& all, const State& s,
                  const TTBPaintContext& ctx) {
    const QPalette& pal = ctx.palette;
    if (s.enabled) {
        if (s.pushed)
            sunkenEdge(p, all, pal);
        else if (s.selected)
            raisedEdge(p, all, pal);
    }
    const bool vertical = v.View().Orientation() == voVertical;
    QPoint at = vertical ? QPoint(all.right() + 1 - 9, all.top() + 2) : QPoint(all.left() + 2, 4);
    if (s.pushed) at += QPoint(1, 1);
    const auto& rows = vertical ? kChevronDown : kChevronRight;
    // The pale copy lies one pixel straight down here, not diagonally as with captions and arrows.
    if (!s.enabled && s.disabled.emboss.isValid())
        drawGlyph(p, rows, at + QPoint(0, 1), s.disabled.emboss);
    drawGlyph(p, rows, at, s.text);
}

void paintEditItem(QPainter& p, TTBEditItemViewer& v, const QRect& all, const State& s,
                   const TTBPaintContext& ctx) {
    const QPalette& pal = ctx.palette;
    TTBEditItem& item = v.EditItem();
    QRect box = ToQRect(v.GetEditControlRect());
    if (!v.IsToolbarStyle() && !item.EditCaption().empty()) {
        // Only a menu line shows the edit caption. Its width is measured without the accelerator
        // marks, which would otherwise widen the area by characters that are not drawn.
        const QString caption = ToQString(item.EditCaption());
        const int captionWidth =
            v.View().Window()->Metrics().TextWidth(RemoveAccelMarks(item.EditCaption()), false);
        const QRect area(0, 0, captionWidth + 6, all.height());
        if (s.selected) p.fillRect(area, pal.color(QPalette::Highlight));
        drawCaption(p, QRect(3, 0, captionWidth + 3, all.height()), caption,
                    Qt::AlignLeft | Qt::AlignVCenter, s);
        // Starts the box 4 px after the caption area: a caption 40 px wide gives an area from 0 to
        // 45 and a box from 50.
        box.setLeft(area.right() + 1 + 4);
    }
    QRect r = box;
    if (s.selected && s.enabled) sunkenEdge(p, r, pal);
    r.adjust(1, 1, -1, -1);
    p.setPen(s.enabled ? pal.color(QPalette::Button) : pal.color(QPalette::Base));
    p.drawRect(r);
    // With a one pixel pen, drawRect reaches one pixel beyond `r` on the right and below. Moving
    // only the left and top edges therefore puts the fill exactly inside that outline.
    r.adjust(1, 1, 0, 0);
    p.fillRect(r, s.enabled ? pal.color(QPalette::Base) : pal.color(QPalette::Button));
    r.adjust(1, 0, -1, 0);
    p.setPen(s.enabled ? pal.color(QPalette::Text) : s.text);
    p.drawText(r, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, ToQString(item.Text()));
}

} // namespace

// Callers test emboss.isValid() to learn whether the engraved look applies; the ink is set in
// either case.
TTBDisabledInk DisabledInk(const QColor& face, const QColor& text) {
    // The program's rule for disabled text: faded towards the face, still readable on it.
    TTBDisabledInk d;
    d.ink = fromStored(DisabledTextColour(stored(text), stored(face)));
    // The engraved look only on a near-white face under darker text, where the light edge stays
    // fainter than the ink; on any other face it would outshine the enabled captions.
    const int faceGrey = qGray(face.rgb());
    // The emboss colour goes 80 percent of the way from the face to white, per channel in whole
    // numbers: 212 becomes 212 + 43 * 80 / 100 = 246.
    if (faceGrey >= 192 && qGray(text.rgb()) < faceGrey)
        d.emboss = QColor(face.red() + (255 - face.red()) * 80 / 100,
                          face.green() + (255 - face.green()) * 80 / 100,
                          face.blue() + (255 - face.blue()) * 80 / 100);
    return d;
}

// Expects the painter's origin at the item's top left corner, as PaintViewers sets it; only the
// size of BoundsRect is used here. The colours are worked out in a fixed order, each step building
// on the one before.
void PaintViewer(QPainter& p, TTBItemViewer& v, const TTBPaintContext& ctx) {
    const QPalette& pal = ctx.palette;
    TTBView& view = v.View();
    TTBCustomItem& item = v.Item();
    State s{};
    s.selected = view.Selected() == &v;
    s.enabled = item.Enabled();
    s.checked = item.Checked();
    s.held = s.selected && view.Capture();
    // Moving the mouse off a held item releases its pressed look while the capture lasts. An item
    // whose popup is open looks pressed wherever the mouse is.
    s.pushed = (s.held && view.MouseOverSelected()) || view.OpenViewer() == &v;
    s.toolbarStyle = v.IsToolbarStyle();
    s.face = ctx.face.isValid() ? ctx.face
                                : pal.color(s.toolbarStyle ? QPalette::Button : QPalette::Window);
    if (s.selected && !s.toolbarStyle)
        s.text = pal.color(QPalette::HighlightedText);
    else if (s.toolbarStyle)
        s.text = pal.color(QPalette::ButtonText);
    else
        s.text = pal.color(QPalette::WindowText);
    {
        // Every caption keeps the program's readable contrast to what it is drawn on, whatever
        // colours the window gave its bars.
        const QColor under =
            s.selected && !s.toolbarStyle ? pal.color(QPalette::Highlight) : s.face;
        s.text = readable(s.text, under);
    }
    if (!s.enabled) {
        // Drawn from the face and the enabled text, not from the palette's fixed disabled
        // shades, which a coloured dock does not change.
        const bool onHighlight = s.selected && !s.toolbarStyle;
        // On a toolbar or an unselected menu line this starts from the text colour already made
        // readable above, so it has to follow that step and come before `text` is replaced by the
        // ink.
        s.disabled = DisabledInk(onHighlight ? pal.color(QPalette::Highlight) : s.face,
                                 onHighlight ? pal.color(QPalette::HighlightedText) : s.text);
        s.text = s.disabled.ink;
    }
    s.embossed = !s.enabled && s.toolbarStyle && s.disabled.emboss.isValid();
    s.hidePrefix = !view.AccelsVisible();
    const QRect all(0, 0, v.BoundsRect.Width(), v.BoundsRect.Height());
    // Menu lines and edit items draw with this font; paintToolbarItem sets its own before the
    // caption.
    p.setFont((item.EffectiveOptions() & tboDefault) ? [&] {
        QFont b = ctx.font;
        b.setBold(true);
        return b;
    }() : ctx.font);
    // The special viewers are tested before the style, because they too can be in toolbar style
    // and would otherwise be painted as plain buttons or menu lines.
    if (auto* sep = dynamic_cast<TTBSeparatorItemViewer*>(&v)) {
        paintSeparator(p, *sep, all, ctx);
    } else if (auto* edit = dynamic_cast<TTBEditItemViewer*>(&v)) {
        paintEditItem(p, *edit, all, s, ctx);
    } else if (auto* chevron = dynamic_cast<TTBChevronItemViewer*>(&v)) {
        paintChevron(p, *chevron, all, s, ctx);
    } else if (s.toolbarStyle) {
        paintToolbarItem(p, v, all, s, ctx);
    } else {
        paintMenuLine(p, v, all, s, ctx);
    }
}

// Positions are validated first because the loop reads BoundsRect. `clip` only chooses which items
// to paint; an item it touches is painted whole.
void PaintViewers(QPainter& painter, TTBView& view, const QRect& clip, const TTBPaintContext& ctx) {
    view.ValidatePositions();
    const auto paintOne = [&](TTBItemViewer* v) {
        // Control items are left out here along with hidden ones, so their NeedOffscreenPaint flag
        // is not cleared either.
        if (!v->Show || dynamic_cast<TTBControlItem*>(&v->Item())) return;
        const QRect r = ToQRect(v->BoundsRect);
        if (!r.intersects(clip)) return;
        painter.save();
        // The clip is set before the translation because `r` is in the view's coordinates. It
        // keeps long captions from running into neighbouring items.
        painter.setClipRect(r);
        painter.translate(r.topLeft());
        PaintViewer(painter, *v, ctx);
        painter.restore();
        v->NeedOffscreenPaint = false;
    };
    // The selected item waits until last, so that its frame stays on top where it meets its
    // neighbours.
    for (int i = 0; i < view.ViewerCount(); ++i)
        if (view.Viewers(i) != view.Selected()) paintOne(view.Viewers(i));
    if (view.Selected()) paintOne(view.Selected());
}

} // namespace quorvel
