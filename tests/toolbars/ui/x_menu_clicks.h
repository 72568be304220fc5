#pragma once

// Clicks outside an open menu through the X server (xdotool), as a user makes them: the menu
// clicked open, then a quick click (press and release at once) elsewhere once the menu is on
// the screen. For tests on a real X server.

#include "toolbars/tb_item.h"
#include "toolbars/ui/tb_popup.h"
#include "toolbars/ui/tb_toolbar.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QProcess>
#include <QTest>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <functional>
#include <memory>
#include <vector>

namespace quorvel::test {

// Serves events until `done` holds; false after the time-out.
inline bool ServeUntil(const std::function<bool()>& done, int timeoutMs) {
    const QDeadlineTimer deadline(timeoutMs);
    while (!done()) {
        if (deadline.hasExpired()) return false;
        QTest::qWait(5);
    }
    return true;
}

// xdotool, started and not waited for: the program serves its events while the click arrives.
inline std::unique_ptr<QProcess> StartXdotool(const QStringList& args) {
    auto p = std::make_unique<QProcess>();
    p->start(QStringLiteral("xdotool"), args);
    return p;
}

inline QStringList XClickAt(QPoint global) {
    return {"mousemove", "--sync", QString::number(global.x()), QString::number(global.y()),
            "click",     "1"};
}

// A menu is open: a loop runs and its popup is on the screen.
inline bool MenuShown() {
    TTBModalHandler* h = TTBModalHandler::Current();
    if (!h) return false;
    const std::vector<QWidget*> windows = h->ChainWindows();
    if (windows.size() < 2) return false;
    QWidget* popup = windows.back();
    return popup->isVisible() && popup->windowHandle() && popup->windowHandle()->isExposed();
}

// No menu loop, popup or grab is left.
inline bool MenuGone() {
    return TTBModalHandler::Current() == nullptr && QWidget::mouseGrabber() == nullptr &&
           QWidget::keyboardGrabber() == nullptr && QApplication::activePopupWidget() == nullptr;
}

// The centre of a toolbar item on the screen, from the toolbar that shows it; null when none.
inline QPoint ItemOnScreen(const TTBCustomItem* item) {
    for (QWidget* w : QApplication::allWidgets()) {
        auto* bar = qobject_cast<TTBToolbar*>(w);
        if (!bar || !bar->isVisible() || !bar->ClientWidget()) continue;
        bar->View().ValidatePositions();
        const TTBItemViewer* v = bar->View().Find(item);
        if (!v || !v->Show || v->Clipped) continue;
        const TBRect& r = v->BoundsRect;
        return bar->ClientWidget()->mapToGlobal(
            QPoint((r.left + r.right) / 2, (r.top + r.bottom) / 2));
    }
    return {};
}

// Clicks the menu at `menu` open and, once it is on the screen, makes a quick click at `target`.
// Whether the menu opened and was gone again afterwards.
inline bool ClickOutsideOpenMenu(QPoint menu, QPoint target) {
    std::unique_ptr<QProcess> opener = StartXdotool(XClickAt(menu));
    std::unique_ptr<QProcess> outside;
    // Polled by a timer: the menu's loop runs inside the event handler of the first click.
    QTimer poll;
    poll.setInterval(2);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (!MenuShown()) return;
        poll.stop();
        outside = StartXdotool(XClickAt(target));
    });
    poll.start();
    const bool opened = ServeUntil([&] { return outside != nullptr; }, 10000);
    poll.stop();
    if (!opened) {
        ServeUntil([&] { return opener->state() == QProcess::NotRunning; }, 10000);
        return false;
    }
    return ServeUntil(
        [&] {
            return outside->state() == QProcess::NotRunning &&
                   opener->state() == QProcess::NotRunning && MenuGone();
        },
        10000);
}

} // namespace quorvel::test
