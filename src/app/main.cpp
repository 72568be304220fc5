// Program entry.
#include "app/program_start.h"
#include "app/ui/main_window.h"
#include "app/ui/program_runner.h"
#include "core/os_info.h"
#include "crash/ui/crash_dialog_process.h"
#include "crash/ui/crash_notify_hook.h"
#include "crash/ui/program_crash_setup.h"
#include "graphics/ui/qt_text_renderer.h"
#include "platform/qt/message_bridge.h"

#include <QApplication>
#include <QString>
#include <QWidget>

#ifdef QUORVEL_TEST_FAULT
#include <QTimer>
#include <cstdlib>
#endif

namespace {

// The main window's handle for the crash library's freeze watchdog.
quorvel::platform::WindowHandle mainWindowHandle() {
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (auto* window = qobject_cast<quorvel::TZORMAT*>(widget)) return window->Handle();
    return quorvel::platform::kNoWindow;
}

#ifdef QUORVEL_TEST_FAULT
// Test builds only: QUORVEL_TEST_FAULT_AFTER_MS=N makes the user interface write through a null
// pointer N milliseconds after the start.
volatile int* volatile testFaultTarget = nullptr;
[[gnu::noinline]] void CauseTestFault() {
    *testFaultTarget = 1;
}
void scheduleTestFault() {
    if (const char* after = std::getenv("QUORVEL_TEST_FAULT_AFTER_MS"))
        QTimer::singleShot(std::atoi(after), [] { CauseTestFault(); });
}
#endif

} // namespace

int main(int argc, char* argv[]) {
    // Started again by the crash handling to show its dialog for a fault of this program.
    if (quorvel::crash::IsCrashDialogProcess(argc, argv))
        return quorvel::crash::RunCrashDialogProcess(argc, argv);
    quorvel::crash::CrashCatchingApplication app(argc, argv);
    quorvel::platform::InstallQtMessageBridge();
    quorvel::InstallQtBitmapTextRenderer();
    QApplication::setApplicationName(
        QString::fromUtf8(quorvel::kApplicationTitle.data(),
                          static_cast<qsizetype>(quorvel::kApplicationTitle.size())));
    const quorvel::crash::ProgramCrashLibrary crashLibrary(&mainWindowHandle,
                                                           quorvel::ProgramVersion());
#ifdef QUORVEL_TEST_FAULT
    scheduleTestFault();
#endif
    return quorvel::RunQuorvel(app);
}
