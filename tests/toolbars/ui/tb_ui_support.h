#pragma once

// Driving a running menu loop from a test: a script of steps run from the event loop. Each step
// is called until it returns true (waiting for the state it expects) and has five seconds to get
// there; a step that times out cancels the loop and marks the script failed.

#include "support/ui/serve_until.h"
#include "toolbars/ui/tb_popup.h"
#include "toolbars/ui/tb_toolbar.h"

#include <QApplication>
#include <QCursor>
#include <QDeadlineTimer>
#include <QKeyEvent>
#include <QTest>
#include <QTimer>

#include <functional>
#include <string>
#include <vector>

namespace quorvel::test {

class Script {
public:
    // A step that waits: called until it returns true.
    Script& then(std::string name, std::function<bool()> until) {
        steps_.push_back({std::move(name), std::move(until), nullptr});
        return *this;
    }
    // A step that acts once. Its action may start a nested loop (an edit box): the script has
    // moved on before it runs, so the following steps keep running inside that loop.
    Script& thenDo(std::string name, std::function<void()> action) {
        steps_.push_back({std::move(name), nullptr, std::move(action)});
        return *this;
    }
    // Starts with the next turn of the event loop (inside the menu loop about to run).
    void start() {
        deadline_ = QDeadlineTimer(5000);
        schedule();
    }
    bool finished() const { return next_ >= steps_.size() && failed_.empty(); }
    const std::string& failedStep() const { return failed_; }

private:
    struct Step {
        std::string name;
        std::function<bool()> until;
        std::function<void()> action;
    };
    // A fresh single-shot timer each turn: a timer does not fire again while its own handler
    // runs, and an action may not return before the loop it started has ended.
    void schedule() {
        QTimer::singleShot(2, &context_, [this] { tick(); });
    }
    void tick() {
        if (next_ >= steps_.size() || !failed_.empty()) return;
        if (deadline_.hasExpired()) {
            failed_ = steps_[next_].name;
            QApplicationStateChangeEvent leave(Qt::ApplicationInactive);
            QApplication::sendEvent(qApp, &leave); // ends a loop that is still running
            return;
        }
        Step& step = steps_[next_];
        if (step.action) {
            ++next_;
            deadline_ = QDeadlineTimer(5000);
            schedule();
            step.action();
            return;
        }
        if (step.until()) {
            ++next_;
            deadline_ = QDeadlineTimer(5000);
        }
        schedule();
    }

    std::vector<Step> steps_;
    size_t next_ = 0;
    std::string failed_;
    QDeadlineTimer deadline_;
    QObject context_; // a turn still queued when the script goes is dropped with it
};

inline std::vector<QWidget*> chainWindows() {
    TTBModalHandler* h = TTBModalHandler::Current();
    return h ? h->ChainWindows() : std::vector<QWidget*>{};
}

inline TTBView* chainView(size_t level) {
    const std::vector<QWidget*> windows = chainWindows();
    if (level >= windows.size()) return nullptr;
    auto* w = dynamic_cast<TTBWidgetViewWindow*>(windows[level]);
    return w ? w->ShownView() : nullptr;
}

// The centre of an item's viewer in its window's widget coordinates.
inline QPoint centreOf(TTBView& view, const TTBCustomItem* item) {
    view.ValidatePositions();
    TTBItemViewer* v = view.Find(item);
    auto* w = dynamic_cast<TTBWidgetViewWindow*>(view.Window());
    if (!v || !w) return {};
    return QRect(v->BoundsRect.left, v->BoundsRect.top, v->BoundsRect.Width(),
                 v->BoundsRect.Height())
               .center() +
           w->ClientOrigin();
}

inline QWidget* keyTarget() {
    if (QWidget* p = QApplication::activePopupWidget()) return p;
    TTBModalHandler* h = TTBModalHandler::Current();
    return h ? h->LoopWindow() : nullptr;
}

inline void key(Qt::Key k, Qt::KeyboardModifiers m = Qt::NoModifier) {
    if (QWidget* w = keyTarget()) QTest::keyClick(w, k, m);
}

// No menu loop, no grab, no popup left behind.
inline bool loopGone() {
    return TTBModalHandler::Current() == nullptr && QWidget::mouseGrabber() == nullptr &&
           QWidget::keyboardGrabber() == nullptr && QApplication::activePopupWidget() == nullptr;
}

// The toolbar that shows `item` on screen (visible, not behind its chevron), null for none.
inline TTBToolbar* toolbarShowing(const TTBCustomItem* item) {
    for (QWidget* w : QApplication::allWidgets()) {
        auto* bar = qobject_cast<TTBToolbar*>(w);
        if (!bar || !bar->isVisible() || !bar->ClientWidget()) continue;
        bar->View().ValidatePositions();
        const TTBItemViewer* v = bar->View().Find(item);
        if (v && v->Show && !v->Clipped) return bar;
    }
    return nullptr;
}

// A click with the mouse on a toolbar item where the user sees it: the press starts the
// toolbar's loop, the release on the item comes from inside that loop, and the click the loop
// posts is served. False when no toolbar shows the item or the click did not come through.
inline bool clickOnToolbar(const TTBCustomItem* item) {
    TTBToolbar* bar = toolbarShowing(item);
    if (!bar) return false;
    QWidget* client = bar->ClientWidget();
    // The user's click goes to the window in front: the toolbar's loop ends as a cancel when
    // another window becomes active while it runs.
    client->window()->activateWindow();
    ServeUntil([client] { return QApplication::activeWindow() == client->window(); },
               std::chrono::seconds(10));
    // A window just opened still lays itself out: the click goes where the item stays.
    QPoint at = centreOf(bar->View(), item);
    int same = 0;
    ServeUntil(
        [&] {
            const QPoint now = centreOf(bar->View(), item);
            same = now == at ? same + 1 : 0;
            at = now;
            return same >= 5;
        },
        std::chrono::seconds(10));
    // The release waits for the toolbar's loop that the press starts: the mouse move below
    // serves the events, and on a busy machine the script's first turn comes before the press.
    Script script;
    script.then("the toolbar's loop runs", [] { return TTBModalHandler::Current() != nullptr; })
        .thenDo("release on the item",
                [client, at] { QTest::mouseRelease(client, Qt::LeftButton, {}, at); });
    script.start();
    // The mouse is over the item, as the user's is (the loop follows the pointer).
    QCursor::setPos(client->mapToGlobal(at));
    QTest::mouseMove(client, at);
    QTest::mousePress(client, Qt::LeftButton, {}, at);
    const bool served = ServeUntil([&] {
        return script.finished() && TTBModalHandler::Current() == nullptr &&
               PendingPostedClicks() == 0;
    });
    return served && script.finished();
}

// The items of a toolbar along it, as the user sees them: "S" for one on the toolbar, "C" for
// one behind the chevron (separators and items hidden by the mode left out).
inline std::string shownAndClipped(TTBToolbar& bar) {
    TTBView& view = bar.View();
    view.ValidatePositions();
    std::string order;
    for (int i = 0; i < view.ViewerCount(); ++i) {
        const TTBItemViewer* v = view.Viewers(i);
        if (&v->Item() == &bar.Chevron() || v->GroupLevel() != 0) continue;
        if (v->Item().ItemStyle() & isSeparator) continue;
        if (v->Clipped)
            order += 'C';
        else if (v->Show)
            order += 'S';
    }
    return order;
}

} // namespace quorvel::test
