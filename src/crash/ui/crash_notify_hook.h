#pragma once

// The ui's hook into the crash library: an exception that would leave an event handler (a slot,
// a paint, a timer) is handed to the crash library instead of crossing Qt's event loop.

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

} // namespace quorvel::crash
