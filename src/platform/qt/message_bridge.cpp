#include "platform/qt/message_bridge.h"

#include "platform/messages/window_messages.h"
#include "platform/sync/synchronize.h"

#include <QCoreApplication>
#include <QEvent>
#include <QObject>
#include <QThread>

#include <memory>

namespace quorvel::platform {

namespace {

// The event that asks the UI thread to drain the posted messages.
const QEvent::Type kDrainEvent = static_cast<QEvent::Type>(QEvent::registerEventType());

// The receiver of the drain events; lives on the UI thread. A posting thread hands Qt a plain
// event, which Qt builds, queues and frees itself, rather than a functor of its own making.
class Pump final : public QObject {
protected:
    // Qt hands only events of the user range here, and the drain event is the only one posted
    // to this object.
    void customEvent(QEvent*) override { ProcessMessages(); }
};

// Touched on the UI thread only.
std::unique_ptr<QObject>& pump() {
    static std::unique_ptr<QObject> object;
    return object;
}

} // namespace

bool InstallQtMessageBridge() {
    QCoreApplication* app = QCoreApplication::instance();
    if (!app || QThread::currentThread() != app->thread()) return false;
    SetUiThread();
    if (pump()) return true;

    pump() = std::make_unique<Pump>();
    QObject* context = pump().get();
    // Once per round of delivery at most for posted messages (see SetMessageWakeup), so a
    // posting audio thread rarely reaches into Qt; the drain runs in whichever event loop of the
    // UI thread spins next, a modal dialog's included.
    SetMessageWakeup([context] { QCoreApplication::postEvent(context, new QEvent(kDrainEvent)); });
    QObject::connect(app, &QObject::destroyed, [] { RemoveQtMessageBridge(); });
    return true;
}

void RemoveQtMessageBridge() {
    if (!pump()) return;
    // After this returns no thread is inside the hook any more, so the context can go; Qt drops
    // the drains still queued for it.
    SetMessageWakeup({});
    pump().reset();
}

} // namespace quorvel::platform
