#include "platform/qt/message_bridge.h"

#include "platform/messages/window_messages.h"
#include "platform/sync/synchronize.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QObject>
#include <QThread>

#include <memory>

namespace quorvel::platform {

namespace {

// The receiver of the drains; lives on the UI thread. A posting thread queues its drain by the
// method's name, so that Qt builds, queues and frees the call itself and nothing the posting
// thread built travels to the UI thread.
class Pump final : public QObject {
    Q_OBJECT

public:
    Q_INVOKABLE void drain() { ProcessMessages(); }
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
    SetMessageWakeup(
        [context] { QMetaObject::invokeMethod(context, "drain", Qt::QueuedConnection); });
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

#include "message_bridge.moc"
