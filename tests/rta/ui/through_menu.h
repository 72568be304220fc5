#pragma once

// A menu of the live analyser's toolbars used as the user uses it: the drop-down clicked where a
// toolbar shows it, an entry of its list clicked, or the list closed with Escape.

#include "platform/messages/window_messages.h"
#include "rta/ui/rta_toolbar.h"
#include "rta/ui/rta_window.h"
#include "support/wait.h"
#include "toolbars/tb_item.h"
#include "toolbars/ui/tb_popup.h"
#include "toolbars/ui/tb_toolbar.h"
#include "toolbars/ui/tb_ui_support.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>
#include <QTimer>

#include <chrono>
#include <functional>
#include <utility>

namespace quorvel::test {

// Serves the window and the analyser's messages until `done`, two minutes at most.
inline bool ServeAnalyserUntil(const std::function<bool()>& done) {
    return PollUntil(done, std::chrono::seconds(120), [] {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        platform::ProcessMessages(std::chrono::milliseconds(5));
    });
}

// The window of the popup list open now (a list of the toolbar library runs its own loop), or
// null.
inline QWidget* OpenMenuWindow() {
    QWidget* open = QApplication::activePopupWidget();
    if (!open && TTBModalHandler::Current()) open = TTBModalHandler::Current()->LoopWindow();
    return open;
}

// Closes the next popup list that opens with Escape, as the user does; `look` runs once while
// it is open, before the key. Armed at once, or, with `armed` false, by Arm() from where the
// window opens the list (a submenu's OnPopup), once for each list.
class EscapeNextMenu {
public:
    explicit EscapeNextMenu(std::function<void()> look = {}, bool armed = true)
        : look_(std::move(look)) {
        timer_.setInterval(10);
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            QWidget* open = OpenMenuWindow();
            if (!open) return;
            timer_.stop();
            if (look_) look_();
            QTest::keyClick(open, Qt::Key_Escape);
        });
        if (armed) timer_.start();
    }
    EscapeNextMenu(const EscapeNextMenu&) = delete;
    EscapeNextMenu& operator=(const EscapeNextMenu&) = delete;
    void Arm() { timer_.start(); }

private:
    std::function<void()> look_;
    QTimer timer_;
};

// Clicks `menu` where a toolbar of `w` shows it; `whileOpen` runs once while its list is open,
// then `entryToClick` is clicked in whichever window of the loop shows it, or, without one,
// Escape closes the list and leaves the toolbar's menu mode.
inline void ClickThroughMenu(TRTA& w, const char* menu, const std::function<void()>& whileOpen,
                             const char* entryToClick = nullptr) {
    TRTAToolbars& t = w.Toolbars();
    TTBCustomItem* item = t.Item(menu);
    ASSERT_NE(item, nullptr) << menu;
    // The user clicks the drop-down once a toolbar shows it where it stays.
    TTBToolbar* bar = nullptr;
    QPoint centre;
    const bool shown = ServeAnalyserUntil([&] {
        bar = toolbarShowing(item);
        if (!bar) return false;
        const QPoint now = centreOf(bar->View(), item);
        const bool still = now == centre;
        centre = now;
        return still && bar->ClientWidget()->rect().contains(centre);
    });
    ASSERT_TRUE(shown) << menu;
    bool done = false;
    QTimer step;
    step.setInterval(10);
    QObject::connect(&step, &QTimer::timeout, [&] {
        QWidget* open = OpenMenuWindow();
        if (!open) {
            if (done) step.stop();
            return;
        }
        if (!done) {
            done = true;
            whileOpen();
            if (entryToClick) {
                for (QWidget* window : chainWindows()) {
                    auto* vw = dynamic_cast<TTBWidgetViewWindow*>(window);
                    if (!vw || !vw->ShownView() || !vw->ShownView()->Find(t.Item(entryToClick)))
                        continue;
                    QTest::mouseClick(window, Qt::LeftButton, {},
                                      centreOf(*vw->ShownView(), t.Item(entryToClick)));
                    return;
                }
            }
        }
        QTest::keyClick(open, Qt::Key_Escape);
    });
    step.start();
    QTest::mouseClick(bar->ClientWidget(), Qt::LeftButton, Qt::NoModifier, centre);
    EXPECT_TRUE(done) << menu;
    EXPECT_TRUE(ServeAnalyserUntil([&] {
        return QApplication::activePopupWidget() == nullptr && !TTBModalHandler::Current() &&
               PendingPostedClicks() == 0;
    }));
}

} // namespace quorvel::test
