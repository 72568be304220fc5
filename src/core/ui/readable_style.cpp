#include "core/ui/readable_style.h"

#include "core/ui/small_dialogs.h"
#include "platform/colour_contrast.h"

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QPixmap>
#include <QStyleOption>

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>
#include <unordered_map>

namespace quorvel {

namespace {

// The texts a style draws are small and antialiased, as the painters' are.
constexpr double kEnabled = kPaintedTextContrast;

using Shades = std::array<QColor, 4>;

// The shades a style paints a face in: the face, lighter at the top of a button, on a closed
// list or under the mouse, darker where a button is pressed or a tab not selected; and `chosen`,
// the face as the window chose it, which a control shows where the style does not paint (a flat
// button) when the face is moved for its text.
Shades shadesOf(const QColor& face, const QColor& chosen) {
    return {face, face.lighter(130), face.darker(112), chosen};
}
Shades shadesOf(const QColor& face) {
    return shadesOf(face, face);
}

// A flat face: a window, an edit.
Shades flat(const QColor& face) {
    return {face, face, face, face};
}

double worst(const QColor& text, const Shades& faces) {
    double least = 21.0;
    for (const QColor& f : faces)
        least = std::min(least, ContrastRatio(text, f));
    return least;
}

// `text` lifted to read by `minimum` on every shade; nothing where no colour near it does.
std::optional<QColor> readableOnAll(const QColor& text, const Shades& faces, double minimum) {
    if (worst(text, faces) >= minimum) return text;
    QColor lifted = text;
    for (int pass = 0; pass < 2; ++pass)
        for (const QColor& f : faces)
            lifted = ReadableText(lifted, f, minimum);
    if (worst(lifted, faces) >= minimum) return lifted;
    for (const QColor end : {QColor(Qt::white), QColor(Qt::black)})
        if (worst(end, faces) >= minimum) return end;
    return std::nullopt;
}

QColor mixed(const QColor& a, const QColor& b, double share) {
    const auto channel = [share](int x, int y) {
        return std::clamp(static_cast<int>(std::lround(x + (y - x) * share)), 0, 255);
    };
    return QColor(channel(a.red(), b.red()), channel(a.green(), b.green()),
                  channel(a.blue(), b.blue()));
}

// The brightest pixel of a small antialiased glyph reaches only about nine tenths of the way
// from the face to the text's colour (measured 0.88 to 0.93 on the program's fonts): a text
// reads as drawn when that pixel does.
constexpr double kGlyphCoverage = 0.88;
constexpr double kReadAsDrawn = 4.5;

double worstAsDrawn(const QColor& text, const Shades& faces) {
    double least = 21.0;
    for (const QColor& f : faces)
        least = std::min(least, ContrastRatio(mixed(f, text, kGlyphCoverage), f));
    return least;
}

// `text` lifted to read on every shade as its glyphs are drawn, as far as a colour near it
// can; `readableOnAll` at the painters' contrast where none can.
std::optional<QColor> readableAsDrawn(const QColor& text, const Shades& faces) {
    std::optional<QColor> best = readableOnAll(text, faces, kEnabled);
    for (double minimum = kEnabled + 0.1;
         best && worstAsDrawn(*best, faces) < kReadAsDrawn && minimum <= 12.0; minimum += 0.1) {
        const std::optional<QColor> next = readableOnAll(text, faces, minimum);
        if (!next) break;
        best = next;
    }
    return best;
}

// A disabled text on `faces`, beside an enabled text `enabled` that stands out from its own face
// by `enabledContrast`: faded towards the face as far as it keeps the least readable contrast
// (with a margin) on every shade, and fainter than the enabled text by a step a reader sees.
QColor disabledOn(const QColor& enabled, double enabledContrast, const Shades& faces) {
    const QColor& face = faces[0];
    constexpr double kMargin = 0.2;
    const double least = kLeastTextContrast + kMargin;
    const double wanted = std::clamp(std::sqrt(enabledContrast), least,
                                     std::max(least, enabledContrast / kDisabledTextStep));
    // From a colour of the enabled text's hue that reads on this face.
    const QColor start = readableOnAll(enabled, faces, wanted).value_or(enabled);
    if (worst(start, faces) < wanted) return start;
    double keeps = 0.0; // share of the face that keeps the contrast
    double fails = 1.0;
    for (int i = 0; i < 16; ++i) {
        const double mid = (keeps + fails) / 2.0;
        (worst(mixed(start, face, mid), faces) >= wanted ? keeps : fails) = mid;
    }
    return mixed(start, face, keeps);
}

// The palette's own disabled text where it keeps the rule: readable on every shade and fainter
// than the enabled text.
bool keepsTheRule(const QColor& disabled, double enabledContrast, const Shades& faces) {
    return worst(disabled, faces) >= kLeastTextContrast &&
           ContrastRatio(disabled, faces[0]) * kDisabledTextStep <= enabledContrast;
}

struct TextOnFace {
    QPalette::ColorRole text;
    QPalette::ColorRole face;
    bool shaded; // the style paints the face in shades (buttons, closed lists, selections)
};

constexpr std::array<TextOnFace, 5> kTexts{{
    {QPalette::ButtonText, QPalette::Button, true},
    {QPalette::WindowText, QPalette::Window, false},
    {QPalette::Text, QPalette::Base, false},
    {QPalette::HighlightedText, QPalette::Highlight, true},
    {QPalette::ToolTipText, QPalette::ToolTipBase, false},
}};

// The share of the selection's colour in a faint selection (measured on the program's style).
constexpr double kFaintSelection = 0.11;

QPalette makeReadable(const QPalette& in) {
    QPalette out = in;
    for (const TextOnFace& role : kTexts) {
        for (const auto group : {QPalette::Active, QPalette::Inactive}) {
            const QColor base = in.color(group, QPalette::Base);
            QColor face = in.color(group, role.face);
            // A see-through face (an unfocused view's selection) is drawn over the view's own:
            // the text reads on the two as they mix.
            if (face.alpha() < 255) face = mixed(base, QColor(face.rgb()), face.alphaF());
            const QColor text = in.color(group, role.text);
            const QColor chosen = face;
            const auto shades = [&](const QColor& f) {
                // A selection is also drawn faintly over the view's face (a current entry of a
                // view without the focus), with its text in the selection's text colour.
                if (role.face == QPalette::Highlight)
                    return Shades{f, f.lighter(130), f.darker(112),
                                  mixed(base, f, kFaintSelection)};
                return role.shaded ? shadesOf(f, chosen) : flat(f);
            };
            std::optional<QColor> readable = readableAsDrawn(text, shades(face));
            // Whether the face must move: a shaded face of middle brightness leaves no text
            // readable on all its shades; on a face of middle brightness (a list's, a window's,
            // a selection's) not even white or black reads as its glyphs are drawn.
            const auto mustMove = [&](const std::optional<QColor>& c, const QColor& f) {
                return !c || worstAsDrawn(*c, flat(f)) < kReadAsDrawn;
            };
            // Such a face is moved away from the middle, as little as lets one read.
            for (int step = 110; mustMove(readable, face) && step <= 200; step += 10) {
                for (const QColor moved : {face.darker(step), face.lighter(step)}) {
                    const std::optional<QColor> there = readableAsDrawn(text, shades(moved));
                    if (!mustMove(there, moved)) {
                        readable = there;
                        face = moved;
                        break;
                    }
                }
            }
            if (!readable) readable = ReadableText(text, face);
            out.setColor(group, role.face, face);
            out.setColor(group, role.text, *readable);
        }
        const QColor enabled = out.color(QPalette::Active, role.text);
        const double enabledContrast =
            ContrastRatio(enabled, out.color(QPalette::Active, role.face));
        const QColor face = in.color(QPalette::Disabled, role.face);
        const QColor disabled = in.color(QPalette::Disabled, role.text);
        // A disabled control whose face is the enabled one's, moved as the enabled was.
        if (face == in.color(QPalette::Active, role.face))
            out.setColor(QPalette::Disabled, role.face, out.color(QPalette::Active, role.face));
        const QColor drawnFace = out.color(QPalette::Disabled, role.face);
        const Shades drawn = role.shaded ? shadesOf(drawnFace, face) : flat(drawnFace);
        if (!keepsTheRule(disabled, enabledContrast, drawn))
            out.setColor(QPalette::Disabled, role.text,
                         disabledOn(enabled, enabledContrast, drawn));
    }
    return out;
}

} // namespace

QPalette ReadablePalette(const QPalette& palette) {
    // Styles paint often and palettes are few: each is made readable once.
    // The key leaves out the group a widget paints in (disabled, inactive): it is the caller's.
    static std::unordered_map<qint64, QPalette> made;
    QPalette out;
    if (auto found = made.find(palette.cacheKey()); found != made.end()) {
        out = found->second;
    } else {
        if (made.size() > 512) made.clear();
        out = makeReadable(palette);
        made.emplace(palette.cacheKey(), out);
        made.emplace(out.cacheKey(), out);
    }
    out.setCurrentColorGroup(palette.currentColorGroup());
    return out;
}

QColor PaintedTextColour(const QColor& text, const QColor& back) {
    return ReadableText(text, back, kPaintedTextContrast);
}

namespace {

QPixmap disabledPixmap(const QPixmap& pixmap, const QColor& face) {
    QImage image = pixmap.toImage().convertToFormat(QImage::Format_ARGB32);
    FadeToDisabled(
        reinterpret_cast<std::uint32_t*>(image.bits()),
        static_cast<std::size_t>(image.width()) * static_cast<std::size_t>(image.height()),
        static_cast<std::uint32_t>(face.red()) | static_cast<std::uint32_t>(face.green()) << 8 |
            static_cast<std::uint32_t>(face.blue()) << 16);
    QPixmap out = QPixmap::fromImage(image);
    out.setDevicePixelRatio(pixmap.devicePixelRatio());
    return out;
}

// `icon` as its disabled picture greyed on `face`, in every mode the style may ask for.
QIcon disabledIcon(const QIcon& icon, const QSize& size, const QColor& face) {
    const QPixmap grey = disabledPixmap(icon.pixmap(size, QIcon::Normal), face);
    QIcon out;
    out.addPixmap(grey, QIcon::Normal);
    out.addPixmap(grey, QIcon::Disabled);
    return out;
}

// Draws with the option's palette made readable, and puts the caller's back: the options are
// the caller's, passed on by the base style to the parts it draws.
template <typename Draw>
void withReadablePalette(const QStyleOption* option, Draw&& draw) {
    if (!option) {
        draw();
        return;
    }
    auto& changeable = const_cast<QStyleOption&>(*option);
    const QPalette callers = changeable.palette;
    changeable.palette = ReadablePalette(callers);
    draw();
    changeable.palette = callers;
}

} // namespace

void TReadableStyle::drawPrimitive(PrimitiveElement element, const QStyleOption* option,
                                   QPainter* painter, const QWidget* widget) const {
    // A default button's face is tinted towards the selection colour, on which no caption of
    // the scheme reads: it is drawn on the face its caption was made readable for.
    if (element == PE_PanelButtonCommand) {
        if (const auto* button = qstyleoption_cast<const QStyleOptionButton*>(option);
            button && (button->features & QStyleOptionButton::DefaultButton)) {
            QStyleOptionButton own(*button);
            own.features &= ~QStyleOptionButton::DefaultButton;
            withReadablePalette(
                &own, [&] { QProxyStyle::drawPrimitive(element, &own, painter, widget); });
            return;
        }
    }
    withReadablePalette(option,
                        [&] { QProxyStyle::drawPrimitive(element, option, painter, widget); });
}

void TReadableStyle::drawControl(ControlElement element, const QStyleOption* option,
                                 QPainter* painter, const QWidget* widget) const {
    // A caption of one or two glyphs ("i", "…", "0") has strokes a pixel wide or less, which
    // antialiasing blends with the face: drawn bold, they cover whole pixels in the text's colour.
    if (painter && (element == CE_PushButtonLabel || element == CE_ToolButtonLabel)) {
        const auto* button = qstyleoption_cast<const QStyleOptionButton*>(option);
        const auto* tool = qstyleoption_cast<const QStyleOptionToolButton*>(option);
        const QString caption = button ? button->text : tool ? tool->text : QString();
        const QString trimmed = caption.trimmed();
        if (!trimmed.isEmpty() && trimmed.size() <= 2 && !painter->font().bold()) {
            QFont bold = painter->font();
            bold.setBold(true);
            painter->save();
            painter->setFont(bold);
            if (tool) {
                QStyleOptionToolButton own(*tool);
                own.font.setBold(true);
                drawControl(element, &own, painter, widget);
            } else {
                drawControl(element, option, painter, widget);
            }
            painter->restore();
            return;
        }
    }
    // A disabled button's picture, greyed on the face it lies on: an icon greys itself on the
    // application's colours, not on the button's.
    if (option && !(option->state & State_Enabled)) {
        if (const auto* tool = qstyleoption_cast<const QStyleOptionToolButton*>(option);
            tool && element == CE_ToolButtonLabel && !tool->icon.isNull()) {
            QStyleOptionToolButton own(*tool);
            // A button raised only under the mouse shows the window under it.
            const QPalette::ColorRole face =
                (tool->state & State_AutoRaise) && !(tool->state & (State_Sunken | State_On))
                    ? QPalette::Window
                    : QPalette::Button;
            own.icon = disabledIcon(tool->icon, tool->iconSize,
                                    ReadablePalette(own.palette).color(QPalette::Disabled, face));
            withReadablePalette(&own,
                                [&] { QProxyStyle::drawControl(element, &own, painter, widget); });
            return;
        }
        if (const auto* button = qstyleoption_cast<const QStyleOptionButton*>(option);
            button && element == CE_PushButtonLabel && !button->icon.isNull()) {
            QStyleOptionButton own(*button);
            own.icon = disabledIcon(
                button->icon, button->iconSize,
                ReadablePalette(own.palette).color(QPalette::Disabled, QPalette::Button));
            withReadablePalette(&own,
                                [&] { QProxyStyle::drawControl(element, &own, painter, widget); });
            return;
        }
    }
    withReadablePalette(option,
                        [&] { QProxyStyle::drawControl(element, option, painter, widget); });
}

void TReadableStyle::drawComplexControl(ComplexControl control, const QStyleOptionComplex* option,
                                        QPainter* painter, const QWidget* widget) const {
    // A group's title is drawn in a pen of its own, on the window behind the group.
    const QPalette::ColorRole callers = penTextFace_;
    if (control == CC_GroupBox) penTextFace_ = QPalette::Window;
    withReadablePalette(option,
                        [&] { QProxyStyle::drawComplexControl(control, option, painter, widget); });
    penTextFace_ = callers;
}

void TReadableStyle::drawItemText(QPainter* painter, const QRect& rect, int flags,
                                  const QPalette& palette, bool enabled, const QString& text,
                                  QPalette::ColorRole textRole) const {
    const QPalette readable = ReadablePalette(palette);
    if (textRole != QPalette::NoRole || !painter) {
        QProxyStyle::drawItemText(painter, rect, flags, readable, enabled, text, textRole);
        return;
    }
    // A text in the painter's pen (a closed list's, in its edit colour) on the face it is drawn
    // on: a button's, shaded, or the window's, flat.
    const QPalette::ColorRole faceRole = penTextFace_;
    const auto facesOf = [&](const QColor& face) {
        return faceRole == QPalette::Button ? shadesOf(face) : flat(face);
    };
    const QColor pen = painter->pen().color();
    const QColor activeFace = readable.color(QPalette::Active, faceRole);
    const QColor enabledPen =
        readableAsDrawn(enabled ? pen : palette.color(QPalette::Active, QPalette::Text),
                        facesOf(activeFace))
            .value_or(ReadableText(pen, activeFace));
    QColor drawn = enabledPen;
    if (!enabled) {
        const Shades faces = facesOf(readable.color(QPalette::Disabled, faceRole));
        const double enabledContrast = ContrastRatio(enabledPen, activeFace);
        drawn = keepsTheRule(pen, enabledContrast, faces)
                    ? pen
                    : disabledOn(enabledPen, enabledContrast, faces);
    }
    painter->save();
    painter->setPen(drawn);
    QProxyStyle::drawItemText(painter, rect, flags, readable, enabled, text, textRole);
    painter->restore();
}

QPixmap TReadableStyle::generatedIconPixmap(QIcon::Mode mode, const QPixmap& pixmap,
                                            const QStyleOption* option) const {
    if (mode != QIcon::Disabled || pixmap.isNull())
        return QProxyStyle::generatedIconPixmap(mode, pixmap, option);
    return disabledPixmap(pixmap, (option ? option->palette : QApplication::palette())
                                      .color(QPalette::Disabled, QPalette::Button));
}

} // namespace quorvel
