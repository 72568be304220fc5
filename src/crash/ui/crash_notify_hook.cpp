#include "crash/ui/crash_notify_hook.h"

#include "crash/crash_capture.h"
#include "crash/crash_events.h"

namespace quorvel::crash {

bool DeliverGuarded(const std::function<bool()>& deliver) {
    try {
        return deliver();
    } catch (...) {
        std::uintptr_t address = 0;
        const CapturedError error = CurrentExceptionError(address);
        if (ExceptionManager(error, address, kDisplayConsole, 0)) throw;
        return false;
    }
}

bool CrashCatchingApplication::notify(QObject* receiver, QEvent* event) {
    return DeliverGuarded([&] { return QApplication::notify(receiver, event); });
}

} // namespace quorvel::crash
