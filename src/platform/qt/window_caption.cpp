#include "platform/qt/window_caption.h"

#include <QApplication>
#include <QEvent>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

#include <algorithm>

namespace quorvel::platform {

namespace {

// Lives as a child of the window it watches.
class CaptionWatch final : public QObject {
public:
    explicit CaptionWatch(QWidget& window) : QObject(&window), window_(window) {
        window.installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == &window_ && event->type() == QEvent::WindowTitleChange)
            WidenForCaption(window_);
        return false;
    }

private:
    QWidget& window_;
};

} // namespace

void WidenForCaption(QWidget& window) {
    QString caption = window.windowTitle();
    const QString program = QGuiApplication::applicationDisplayName();
    if (!program.isEmpty() && program != caption) caption += QStringLiteral(" \u2014 ") + program;
    QFont bold = QApplication::font();
    bold.setBold(true);
    const QFontMetrics metrics(bold);
    // The window's icon and up to three buttons, each about as wide as the bar is high.
    const int buttons = 4 * (metrics.height() + 8);
    int wanted = metrics.horizontalAdvance(caption) + buttons + 16;
    // A caption longer than the screen is cut all the same: the window, its frame and a margin
    // stay on the screen.
    const QScreen* screen = window.screen() ? window.screen() : QGuiApplication::primaryScreen();
    if (screen) wanted = std::min(wanted, screen->availableGeometry().width() - 64);
    if (wanted > window.minimumWidth()) window.setMinimumWidth(wanted);
}

void WidenForEveryCaption(QWidget& window) {
    new CaptionWatch(window);
    WidenForCaption(window);
}

} // namespace quorvel::platform
