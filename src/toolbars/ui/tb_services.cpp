/*
 * Answers what the toolbar views ask of the desktop by putting the question to Qt: style hints and
 * effect switches, screen geometry, font measures and key codes. What outlives a call sits in
 * function-local statics: the last status hint, so that a repeated one is not sent again, and the
 * menu font, read on first use and again by RefreshMenuFont. The monitor lookups build on each
 * other: a rectangle that touches no screen goes on as its centre point. Drag frames come in two
 * forms, pixels inverted on a painter or a masked window.
 */
#include "toolbars/ui/tb_services.h"

#include <QApplication>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLinearGradient>
#include <QPainter>
#include <QScreen>
#include <QStatusBar>
#include <QStatusTipEvent>
#include <QStyle>
#include <QTextDocument>
#include <QWidget>

#include <array>

namespace quorvel {

// Without a style the delay is 400 ms; otherwise the style's raw answer goes through
// MenuShowDelayFromQuery before use.
int MenuShowDelayMs() {
    const QStyle* style = QApplication::style();
    if (!style) return 400;
    return MenuShowDelayFromQuery(style->styleHint(QStyle::SH_Menu_SubMenuPopupDelay));
}

bool FlatMenusOn() {
    return true;
}

bool KeyboardCuesOn() {
    // Styles that underline mnemonics only after Alt ask to hide them until the keyboard is used.
    const QStyle* style = QApplication::style();
    return !style || style->styleHint(QStyle::SH_UnderlineShortcut) != 0;
}

// A fade counts as an animation even when the plain menu effect is off; MenuFadeOn then tells
// which of the two to run.
bool MenuAnimationOn() {
    return QApplication::isEffectEnabled(Qt::UI_AnimateMenu) ||
           QApplication::isEffectEnabled(Qt::UI_FadeMenu);
}

bool MenuFadeOn() {
    return QApplication::isEffectEnabled(Qt::UI_FadeMenu);
}

bool AppHasActiveWindow() {
    return QApplication::activeWindow() != nullptr;
}

QString HintToolTipText(std::string_view hint) {
    QString text = ToQString(hint);
    // "\r\n" goes first: replacing the lone '\r' before it would turn "a\r\nb" into two line
    // breaks.
    text.replace("\r\n", "\n");
    text.replace('\r', '\n');
    if (!Qt::mightBeRichText(text)) return text;
    // Qt would render such text as HTML, so it is escaped: "<b>x" shows those four characters.
    // Escaping comes before the "<br>" tags go in, or they would be escaped too; the pre style
    // keeps runs of spaces.
    return "<p style='white-space:pre'>" + text.toHtmlEscaped().replace('\n', "<br>") + "</p>";
}

namespace {
QString& statusHint() {
    static QString hint;
    return hint;
}
} // namespace

const QString& ApplicationStatusHint() {
    return statusHint();
}

namespace {
// The status bar that shows a form's hints: one of the form's own, else that of the nearest
// widget around it that has one.
QStatusBar* statusBarOf(QWidget* form) {
    // Only direct children count, so a status bar nested deeper in another part of the form is not
    // taken. The climb ends at the first window, whose own bar is still looked at.
    for (QWidget* w = form; w; w = w->parentWidget()) {
        for (QStatusBar* bar : w->findChildren<QStatusBar*>(Qt::FindDirectChildrenOnly))
            if (!bar->isHidden()) return bar;
        if (w->isWindow()) break;
    }
    return nullptr;
}
} // namespace

void SetApplicationStatusHint(const QString& hint, QWidget* form) {
    // The text alone decides: the same hint given for another form sends nothing.
    if (hint == statusHint()) return;
    // Stored before a target is looked for, so ApplicationStatusHint is up to date even when no
    // window is there to show it.
    statusHint() = hint;
    QWidget* target = form ? form : QApplication::activeWindow();
    if (!target) return;
    if (QStatusBar* bar = statusBarOf(target)) {
        if (hint.isEmpty())
            bar->clearMessage();
        else
            bar->showMessage(hint);
        return;
    }
    QStatusTipEvent tip(hint);
    QApplication::sendEvent(target, &tip);
}

namespace {

// Without a screen the result is an empty rectangle.
QRect screenRect(const QScreen* screen, bool workArea) {
    if (!screen) return {};
    return workArea ? screen->availableGeometry() : screen->geometry();
}

} // namespace

QRect PrimaryMonitorRect(bool workArea) {
    return screenRect(QGuiApplication::primaryScreen(), workArea);
}

bool MultiMonitorActive() {
    return QGuiApplication::screens().size() > 1;
}

QRect MonitorRectOfRect(const QRect& rect, bool workArea) {
    if (!MultiMonitorActive()) return PrimaryMonitorRect(workArea);
    // The screen sharing most area with the rectangle, else the one nearest its centre.
    const QScreen* best = nullptr;
    // Starts below zero so that the first screen is taken even with no overlap. Equal areas keep
    // the earlier screen.
    long long bestArea = -1;
    for (const QScreen* s : QGuiApplication::screens()) {
        // The full geometry decides the overlap even when the work area is asked for; workArea
        // only picks which rectangle is returned.
        const QRect common = s->geometry().intersected(rect);
        const long long area = common.isEmpty() ? 0 : 1LL * common.width() * common.height();
        if (area > bestArea) {
            best = s;
            bestArea = area;
        }
    }
    // No screen shares a pixel with the rectangle, so the distance from its centre decides.
    if (bestArea <= 0) return MonitorRectOfPoint(rect.center(), workArea);
    return screenRect(best, workArea);
}

// Picks the screen with the smallest squared distance from the point to its edge; a point inside
// has distance 0. For a screen spanning x 0 to 1919, a point at x 1930 gives dx = 11. On a tie the
// earlier screen stays.
QRect MonitorRectOfPoint(const QPoint& point, bool workArea) {
    if (!MultiMonitorActive()) return PrimaryMonitorRect(workArea);
    const QScreen* best = nullptr;
    long long bestDistance = 0;
    for (const QScreen* s : QGuiApplication::screens()) {
        const QRect g = s->geometry();
        const int dx =
            point.x() < g.left() ? g.left() - point.x() : std::max(0, point.x() - g.right());
        const int dy =
            point.y() < g.top() ? g.top() - point.y() : std::max(0, point.y() - g.bottom());
        const long long d = 1LL * dx * dx + 1LL * dy * dy;
        if (!best || d < bestDistance) {
            best = s;
            bestDistance = d;
        }
    }
    return best ? screenRect(best, workArea) : PrimaryMonitorRect(workArea);
}

namespace {
QFont& menuFontStorage() {
    static QFont font;
    return font;
}
bool& menuFontRead() {
    static bool read = false;
    return read;
}
} // namespace

// The reference is to shared storage: a later RefreshMenuFont changes the font behind it, so a
// caller that needs the old one must copy it.
const QFont& MenuFont() {
    if (!menuFontRead()) RefreshMenuFont();
    return menuFontStorage();
}

void RefreshMenuFont() {
    menuFontStorage() = QApplication::font("QMenu");
    menuFontRead() = true;
}

TTBQtMetrics::TTBQtMetrics(const QFont& font) {
    SetFont(font);
}

// The bold variant is derived here once, so the two fonts can't drift apart and measuring need not
// build it each time.
void TTBQtMetrics::SetFont(const QFont& font) {
    font_ = font;
    bold_ = font;
    bold_.setBold(true);
}

QFont TTBQtMetrics::BoldFont() const {
    return bold_;
}

// Measures the text as given: an '&' in it adds to the width.
int TTBQtMetrics::TextWidth(std::string_view text, bool bold) const {
    return QFontMetrics(bold ? bold_ : font_).horizontalAdvance(ToQString(text));
}

int TTBQtMetrics::TextHeight(bool bold) const {
    return QFontMetrics(bold ? bold_ : font_).height();
}

// A font may report a negative leading; it counts as none.
int TTBQtMetrics::ExternalLeading() const {
    return std::max(0, QFontMetrics(font_).leading());
}

int TTBQtMetrics::MenuCheckWidth() const {
    return QFontMetrics(font_).height();
}

QString ToQString(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// Example of the centring: in a rectangle 22 wide, ascent 12 and descent 4 put the baseline (22 -
// 12 + 4) / 2 = 7 from the left. The line then covers 3 to 19, with 3 left free on both sides.
void DrawVerticalText(QPainter& painter, const QString& text, const QRect& rect, bool hidePrefix) {
    const std::string utf8 = text.toStdString();
    const char accel = AccelCharOf(utf8);
    const QString plain = ToQString(RemoveAccelMarks(utf8));
    const QFontMetrics fm(painter.font());
    const int length = fm.horizontalAdvance(plain);
    painter.save();
    // Turned 90 degrees clockwise it reads top to bottom: x grows downwards and the glyphs'
    // tops point right, so a line covers from descent left of the baseline to ascent right of
    // it. That span is centred across the rectangle.
    painter.translate(rect.left() + (rect.width() - fm.ascent() + fm.descent()) / 2,
                      rect.top() + (rect.height() - length) / 2);
    painter.rotate(90);
    painter.drawText(0, 0, plain);
    if (accel && !hidePrefix) {
        // Underline the accelerator: find its position in the plain text.
        const std::string before = utf8.substr(0, utf8.rfind(std::string("&") + accel));
        const int x = fm.horizontalAdvance(ToQString(RemoveAccelMarks(before)));
        const int w = fm.horizontalAdvance(QChar::fromLatin1(accel));
        // Still in the turned coordinates: the line runs along the text, just inside the descent,
        // and so appears to the left of the glyphs.
        painter.drawLine(x, fm.descent() - 1, x + w - 1, fm.descent() - 1);
    }
    painter.restore();
}

// Pixels with x + y even get `a`, the others `b`. The side is even, so the checks continue without
// a seam where the tiles meet.
QBrush HalftoneBrush(const QColor& a, const QColor& b) {
    QImage pattern(8, 8, QImage::Format_RGB32);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x)
            pattern.setPixelColor(x, y, (x + y) % 2 ? b : a);
    return QBrush(pattern);
}

QRegion FrameChangeRegion(const QRect& newRect, const QRect& oldRect, int newSize, int oldSize) {
    const auto frame = [](const QRect& r, int size) {
        if (r.isEmpty()) return QRegion();
        // A 10 x 10 rectangle with size 2 loses its inner 6 x 6 and keeps 64 pixels. When the size
        // leaves no inside, the whole rectangle is the frame.
        return QRegion(r).subtracted(QRegion(r.adjusted(size, size, -size, -size)));
    };
    // Pixels in both frames drop out: they are inverted already and must stay so.
    return frame(newRect, newSize).xored(frame(oldRect, oldSize));
}

void InvertFrameChange(QPainter& painter, const QRect& newRect, const QRect& oldRect, int newSize,
                       int oldSize) {
    painter.save();
    // XOR with white flips each colour bit, so a second pass over the same pixels restores them.
    // An empty `oldRect` therefore draws the first frame and an empty `newRect` erases the last
    // one.
    painter.setCompositionMode(QPainter::RasterOp_SourceXorDestination);
    for (const QRect& r : FrameChangeRegion(newRect, oldRect, newSize, oldSize))
        painter.fillRect(r, Qt::white);
    painter.restore();
}

TTBDragFrame::TTBDragFrame()
    : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                           Qt::WindowTransparentForInput | Qt::X11BypassWindowManagerHint |
                           Qt::WindowDoesNotAcceptFocus) {
    setObjectName("TTBDragFrame");
    setAttribute(Qt::WA_ShowWithoutActivating);
    // The window flags keep input and focus away at the window system, this attribute within Qt:
    // the frame lies near the mouse during a drag and must not catch its events.
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void TTBDragFrame::Move(const QRect& rect, int size) {
    // An unchanged frame costs nothing, but one that was hidden meanwhile is shown again.
    if (rect == rect_ && size == size_ && (isVisible() || rect.isEmpty())) return;
    rect_ = rect;
    size_ = size;
    if (rect.isEmpty() || size <= 0) {
        hide();
        return;
    }
    setGeometry(rect);
    const QRect local(QPoint(0, 0), rect.size());
    // The mask is in the window's own coordinates, hence the rectangle moved to 0,0. A 200 x 100
    // frame of size 4 gets a hole of 192 x 92.
    setMask(QRegion(local).subtracted(QRegion(local.adjusted(size, size, -size, -size))));
    show();
    raise();
    update();
}

void TTBDragFrame::paintEvent(QPaintEvent*) {
    QPainter p(this);
    // The whole window is filled; the mask set in Move leaves only the frame visible.
    p.fillRect(rect(), HalftoneBrush(Qt::black, Qt::white));
}

void GradientFill(QPainter& painter, const QRect& rect, const QColor& start, const QColor& end,
                  bool horizontal) {
    QLinearGradient g(rect.topLeft(), horizontal ? rect.topRight() : rect.bottomLeft());
    g.setColorAt(0, start);
    g.setColorAt(1, end);
    painter.fillRect(rect, g);
}

// repaint() paints before it returns, so this must not be called from the widget's own paint
// event, which would recurse.
void RepaintWithoutFlicker(QWidget* widget) {
    if (!widget) return;
    if (widget->isVisible() && !widget->rect().isEmpty())
        widget->repaint();
    else
        widget->update();
}

bool SoundIsConfigured(const char*) {
    return false;
}
void PlayEventSound(const char*) {}

// Looks in the table first, then in the ranges where the codes run in step; 0 means the key has no
// code here. Qt reports Shift+Tab as Key_Backtab, which maps to plain VK_TAB, as the shift travels
// separately through ShiftStateOf.
int KeyCodeOf(const QKeyEvent& event) {
    struct Map {
        int qt;
        int vk;
    };
    static constexpr std::array<Map, 22> kKeys{
        {{Qt::Key_Backspace, VK_BACK},  {Qt::Key_Tab, VK_TAB},       {Qt::Key_Backtab, VK_TAB},
         {Qt::Key_Return, VK_RETURN},   {Qt::Key_Enter, VK_RETURN},  {Qt::Key_Shift, VK_SHIFT},
         {Qt::Key_Control, VK_CONTROL}, {Qt::Key_Alt, VK_MENU},      {Qt::Key_Escape, VK_ESCAPE},
         {Qt::Key_Space, VK_SPACE},     {Qt::Key_PageUp, VK_PRIOR},  {Qt::Key_PageDown, VK_NEXT},
         {Qt::Key_End, VK_END},         {Qt::Key_Home, VK_HOME},     {Qt::Key_Left, VK_LEFT},
         {Qt::Key_Up, VK_UP},           {Qt::Key_Right, VK_RIGHT},   {Qt::Key_Down, VK_DOWN},
         {Qt::Key_Insert, VK_INSERT},   {Qt::Key_Delete, VK_DELETE}, {Qt::Key_Minus, 0xBD},
         {Qt::Key_Plus, 0xBB}}};
    const int key = event.key();
    for (const Map& m : kKeys)
        if (m.qt == key) return m.vk;
    if ((key >= Qt::Key_0 && key <= Qt::Key_9) || (key >= Qt::Key_A && key <= Qt::Key_Z))
        return key; // same codes as the characters
    // F4 is three after F1 in both numberings, so it becomes VK_F1 + 3.
    if (key >= Qt::Key_F1 && key <= Qt::Key_F24) return VK_F1 + (key - Qt::Key_F1);
    return 0;
}

// Modifiers other than these three, such as Meta or the keypad flag, are dropped.
unsigned ShiftStateOf(Qt::KeyboardModifiers modifiers) {
    unsigned s = 0;
    if (modifiers & Qt::ShiftModifier) s |= ssShift;
    if (modifiers & Qt::ControlModifier) s |= ssCtrl;
    if (modifiers & Qt::AltModifier) s |= ssAlt;
    return s;
}

} // namespace quorvel
