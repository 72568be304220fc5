#pragma once

// What the MLS window's tests share: waiting for events, typing into a number box, one
// measurement on the rig, and a look
// at the modal window a call opens (a timer waits, with a time-out, for a modal window of the
// wanted class, hands it to the check and closes it; nothing found leaves `found` false).

#include "mls/mls_rig.h"
#include "mls/ui/mls_frame.h"
#include "mls/ui/mls_window.h"
#include "platform/messages/window_messages.h"
#include "support/ui/serve_until.h"
#include "toolbars/tb_item.h"
#include "toolbars/ui/tb_ui_support.h"

#include <QApplication>
#include <QDialog>
#include <QSpinBox>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <thread>

namespace quorvel::test {

// Lets events and window messages run until `done` or the time-out; says whether `done` came.
inline bool waitFor(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    return ServeUntil(done, limit);
}

// A number typed into the box of that object name, and the value the box keeps.
struct TypedNumber {
    const char* box;
    const char* typed;
    int kept;
};

// Replaces what `box` shows with `text`, typed key by key as the user types, and ends the typing
// with `end` (Return, the keypad's Enter, or Tab on to the next control). The box's window is
// made the active one first, as the user's click into it does: only there does Tab move the focus.
inline void typeIntoBox(QSpinBox* box, const QString& text, Qt::Key end = Qt::Key_Return) {
    QWidget* window = box->window();
    if (!window->isActiveWindow()) {
        window->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(window, 60000));
    }
    box->setFocus();
    QTest::keyClick(box, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(box, text);
    QTest::keyClick(box, end);
}

// A device that only delays by `ms` at -6 dB, without room or noise: its impulse response is
// one sample.
inline platform::VirtualDeviceSettings pureDelay(double ms) {
    platform::VirtualDeviceSettings s;
    s.delayMs = ms;
    s.gainDb = -6.0;
    s.room = platform::VirtualRoom::None;
    s.noiseDb = platform::kNoNoiseDb;
    return s;
}

// An MLS window on the rig, set up, entered and shown at `size`, with a short set-up time of the
// measurement run.
inline std::unique_ptr<TMLS> openMlsWindow(MlsRig& rig, const std::string& settingsFile, int rate,
                                           QSize size = QSize(900, 600)) {
    auto window = std::make_unique<TMLS>(rig, settingsFile, rate);
    TMlsRunSettings settings;
    settings.SetupTimeMs = 100;
    settings.LazzyDelMs = 2;
    window->resize(size);
    window->SetupModule();
    window->SetRunSettings(settings);
    window->EnterModule();
    window->show();
    return window;
}

// Starts a measurement with a click on the Start item and waits until its response is in the
// display and the run has ended. False when that does not happen within `limit`.
inline bool measureOnce(MlsRig& rig, TMLS& window, std::chrono::milliseconds limit) {
    rig.startFeeder();
    const bool clicked = clickOnToolbar(window.TBStart);
    const bool done =
        clicked &&
        waitFor([&] { return window.MainDisplay().HasData() && !window.MeasurementActive(); },
                limit);
    rig.stopFeeder();
    return done;
}

// Cuts the time window with the window's own tools on the overview strip, as the user does: the
// left and the right cut at the strip's pixels nearest to the samples `left` and `right`. The
// window's borders then hold the samples those pixels stand for.
inline void cutWindowOnStrip(TMLS& window, std::int32_t left, std::int32_t right) {
    const double perSample =
        static_cast<double>(window.pbUnten->width()) / std::max(1, window.MainDisplay().Length());
    const int y = window.pbUnten->height() / 2;
    const auto pixel = [&](std::int32_t sample) {
        return QPoint(static_cast<int>(std::lround(sample * perSample)), y);
    };
    window.mlsframe->CutLeft->Click();
    QTest::mouseClick(window.pbUnten, Qt::LeftButton, Qt::NoModifier, pixel(left));
    window.mlsframe->cutRight->Click();
    QTest::mouseClick(window.pbUnten, Qt::LeftButton, Qt::NoModifier, pixel(right));
}

template <class Window>
class ModalWatch {
public:
    // `ready` (may be empty) says when the window is done with what it computes on showing;
    // each look first lets it start (`Window::FormShow`, which does nothing while it runs). The
    // look returns at once while the window is not ready, so a computation that lets events run
    // goes on.
    ModalWatch(std::function<void(Window&)> check, std::chrono::milliseconds limit,
               std::function<bool(Window&)> ready = {})
        : check_(std::move(check)), ready_(std::move(ready)),
          deadline_(std::chrono::steady_clock::now() + limit) {
        timer_.setInterval(10);
        QObject::connect(&timer_, &QTimer::timeout, [this] { poll(); });
        timer_.start();
    }
    bool found = false;

private:
    void poll() {
        if (busy_) return;
        if (std::chrono::steady_clock::now() > deadline_) {
            timer_.stop();
            if (auto* window = qobject_cast<Window*>(QApplication::activeModalWidget()))
                window->reject();
            return;
        }
        auto* window = qobject_cast<Window*>(QApplication::activeModalWidget());
        if (!window) return;
        busy_ = true;
        if constexpr (requires(Window & w) { w.FormShow(); })
            if (ready_) window->FormShow();
        if (!ready_ || ready_(*window)) {
            timer_.stop();
            found = true;
            check_(*window);
            // A check that closed the window (OK) keeps its answer.
            if (window->isVisible()) window->reject();
        }
        busy_ = false;
    }

    std::function<void(Window&)> check_;
    std::function<bool(Window&)> ready_;
    std::chrono::steady_clock::time_point deadline_;
    QTimer timer_;
    bool busy_ = false;
};

} // namespace quorvel::test
