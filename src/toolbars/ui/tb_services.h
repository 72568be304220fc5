#pragma once

// The toolbar library's desktop services: menu behaviour settings from the style, monitor
// rectangles from the screens, the menu font, rotated text for vertical toolbars, drag frames,
// gradients and the key translation the views read.

#include "toolbars/tb_common.h"
#include "toolbars/tb_view.h"

#include <QBrush>
#include <QFont>
#include <QFontMetrics>
#include <QPoint>
#include <QRect>
#include <QRegion>
#include <QString>
#include <QWidget>

class QPainter;
class QWidget;
class QKeyEvent;

namespace quorvel {

// System settings.
int MenuShowDelayMs();
bool FlatMenusOn();
bool KeyboardCuesOn();
bool MenuAnimationOn();
bool MenuFadeOn();
// Some window of this program is active.
bool AppHasActiveWindow();

// Monitors: the screen nearest the rectangle or point; the full geometry or the work area.
QRect PrimaryMonitorRect(bool workArea);
bool MultiMonitorActive();
QRect MonitorRectOfRect(const QRect& rect, bool workArea);
QRect MonitorRectOfPoint(const QPoint& point, bool workArea);

// The menu font (the style's menu font); refreshed when the desktop's fonts change.
const QFont& MenuFont();
void RefreshMenuFont();

// Text measures of a font for the views.
class TTBQtMetrics : public TTBMetrics {
public:
    explicit TTBQtMetrics(const QFont& font);
    void SetFont(const QFont& font);
    const QFont& Font() const { return font_; }
    QFont BoldFont() const;
    int TextWidth(std::string_view text, bool bold) const override;
    int TextHeight(bool bold) const override;
    int ExternalLeading() const override;
    int MenuCheckWidth() const override;

private:
    QFont font_;
    QFont bold_;
};

// Caption text for drawing: Qt's mnemonic marks are "&" as ours, so captions pass through.
QString ToQString(std::string_view text);

// A hint as a tooltip shows it: plain text whatever it holds, its line breaks ("\r", "\r\n")
// as new lines.
QString HintToolTipText(std::string_view hint);

// The application's status hint: the long hint of the toolbar item under the mouse or of the
// entry selected in a menu, empty when there is none. A change goes to `form` (the form the
// item belongs to; the active window when none is given): the status bar of the form, or of the
// nearest window around it that has one, shows it; without a status bar it goes to the form as
// a status tip.
const QString& ApplicationStatusHint();
void SetApplicationStatusHint(const QString& hint, QWidget* form);

// Draws the text top to bottom with the font turned 270 degrees, centred in the rectangle, and
// underlines the accelerator unless hidden.
void DrawVerticalText(QPainter& painter, const QString& text, const QRect& rect, bool hidePrefix);

// The halftone pattern (alternating pixels) for drag frames and checked buttons.
QBrush HalftoneBrush(const QColor& a, const QColor& b);
// The region whose pixels change when a drag frame moves from `oldRect` to `newRect`: the
// exclusive-or of the two frames (a frame is the rectangle less the rectangle shrunk by its
// size; an empty rectangle has none).
QRegion FrameChangeRegion(const QRect& newRect, const QRect& oldRect, int newSize, int oldSize);
// Inverts that region on the painter (erases the old frame and draws the new one in one step).
void InvertFrameChange(QPainter& painter, const QRect& newRect, const QRect& oldRect, int newSize,
                       int oldSize);
// The outline of a window dragged or sized without moving it live: a frame of `size` pixels in
// the halftone pattern, above every window, letting the mouse through. An empty rectangle hides
// it. (Qt cannot draw on the desktop itself, so the frame is a masked window of its own.)
class TTBDragFrame : public QWidget {
public:
    TTBDragFrame();
    void Move(const QRect& rect, int size);
    QRect FrameRect() const { return rect_; }
    int FrameSize() const { return size_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QRect rect_;
    int size_ = 0;
};

void GradientFill(QPainter& painter, const QRect& rect, const QColor& start, const QColor& end,
                  bool horizontal);
// Repaints at once; Qt paints through a back buffer, so nothing flickers.
void RepaintWithoutFlicker(QWidget* widget);

// Sounds: this desktop configures none for menus, so nothing plays.
bool SoundIsConfigured(const char* alias);
void PlayEventSound(const char* alias);

// Keys: the library's key code and shift state of a key event (0 when it has none).
int KeyCodeOf(const QKeyEvent& event);
unsigned ShiftStateOf(Qt::KeyboardModifiers modifiers);

// Qt rectangles and ours.
inline QRect ToQRect(const TBRect& r) {
    return QRect(r.left, r.top, r.Width(), r.Height());
}
inline TBRect ToTBRect(const QRect& r) {
    return {r.left(), r.top(), r.left() + r.width(), r.top() + r.height()};
}

} // namespace quorvel
