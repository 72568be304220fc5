#pragma once

// The ui's hook into the crash library: an exception that would leave an event handler (a slot,
// a paint, a timer) is handed to the crash library instead of crossing Qt's event loop; and the
// copy of the active window and focused control that its reports name.

#include <QApplication>

#include <functional>

namespace quorvel::crash {

// Runs one event delivery. An exception leaving it goes to ExceptionManager (display mode 1);
// when the library passes it on, it is thrown again, else the delivery counts as not handled.
bool DeliverGuarded(const std::function<bool()>& deliver);

// The program's application object with the hook in its notify.
class CrashCatchingApplication : public QApplication {
public:
    using QApplication::QApplication;
    bool notify(QObject* receiver, QEvent* event) override;
};

// Keeps the crash library's copy of the active window and the focused control up to date (see
// crash/active_controls.h): on every change of the focus or of the active window, on a title
// change and after each key and click (the focused control's text may have changed).
class ActiveControlsTracker : public QObject {
public:
    // Watches the application's events; takes the first copy at once.
    explicit ActiveControlsTracker(QObject* parent = nullptr);
    ~ActiveControlsTracker() override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    // Takes a copy of the active window and the focused control now.
    static void Refresh();
};

// Starts the watching for the program's life (once; later calls do nothing). Needs the
// application object.
void TrackActiveControls();

} // namespace quorvel::crash
