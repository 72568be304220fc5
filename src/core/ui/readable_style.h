#pragma once

// The program's contrast rule (platform/colour_contrast.h) applied where texts are drawn, so that
// no window has to remember it.
//
// Controls: TReadableStyle, the application's style, hands every control the style draws (push
// and tool buttons, closed lists, tabs, progress bars, check boxes, labels, headers) a palette
// whose texts read on the faces the style paints under them: enabled texts 4.5 : 1 or more on
// the face and on its lighter and darker shades, disabled texts visibly fainter than the enabled
// ones and still 3 : 1 or more. A window sets the colours it wants (the scheme's or the
// system's) and the style keeps their texts readable, whatever the preset pairs.
//
// Painted texts: a painter that draws its own text on its own fill takes its pen from
// PaintedTextColour.

#include <QPalette>
#include <QProxyStyle>

namespace quorvel {

// `palette` with its texts readable on the faces they are drawn on: button text on the button
// face and its shades, window text on the window colour, edit text on the edit colour, selected
// text on the selection colour; a disabled text fainter than the same role's enabled one. Where a
// face leaves no text readable on all its shades (a middle grey), the button face is darkened
// until one is. Unchanged roles where the palette already keeps the rule.
QPalette ReadablePalette(const QPalette& palette);

// The colour of a text a widget paints itself with `text` on `back` (a scale label, a cursor's
// read-out, a cell of a table): `text` lifted to the contrast of painted small text.
QColor PaintedTextColour(const QColor& text, const QColor& back);

// The least contrast a disabled text keeps below the enabled text's, so that it reads fainter.
inline constexpr double kDisabledTextStep = 1.2;

class TReadableStyle : public QProxyStyle {
    Q_OBJECT

public:
    using QProxyStyle::QProxyStyle;

    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget = nullptr) const override;
    void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget = nullptr) const override;
    void drawComplexControl(ComplexControl control, const QStyleOptionComplex* option,
                            QPainter* painter, const QWidget* widget = nullptr) const override;
    void drawItemText(QPainter* painter, const QRect& rect, int flags, const QPalette& palette,
                      bool enabled, const QString& text,
                      QPalette::ColorRole textRole = QPalette::NoRole) const override;
    QPixmap generatedIconPixmap(QIcon::Mode mode, const QPixmap& pixmap,
                                const QStyleOption* option) const override;

private:
    // The face a text drawn in the painter's pen lies on while a control is drawn.
    mutable QPalette::ColorRole penTextFace_ = QPalette::Button;
};

} // namespace quorvel
