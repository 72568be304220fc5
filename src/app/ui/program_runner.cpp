#include "app/ui/program_runner.h"

#include "app/ui/application_setup.h"
#include "app/ui/main_window.h"
#include "core/error_log.h"
#include "core/program_constants.h"
#include "core/ui/intro_form.h"
#include "core/ui/qt_message_box.h"
#include "graphics/ui/display_widgets.h"
#include "platform/sync/instance_lock.h"

#include <QApplication>

#include <memory>

namespace quorvel {

ProgramStartHooks QtProgramStartHooks(QApplication& app) {
    ProgramStartHooks hooks;
    hooks.showSplash = ShowIntro;
    hooks.sleep = ProcessingSleep;
    hooks.runMainWindow = [&app] {
        SetUpApplication(app);
        auto window = std::make_unique<TZORMAT>();
        if (!window->StartupAborted() && !window->TerminateRequested()) {
            window->ShowAsPlaced();
            QApplication::exec();
        }
        // Destroying the window is the shut-down that saves the settings.
        window.reset();
    };
    hooks.releaseSplash = ReleaseIntro;
    return hooks;
}

int RunQuorvel(QApplication& app) {
    InstallQtMessageBoxHandler();
    // The start-up's and the drivers' status windows.
    InstallSmallInfoWindowForms();
    StartProgramConstants();
    // Ready for front requests before the lock is taken, so that its holder can always get them.
    InstallFrontRequestReceiver();
    {
        platform::InstanceLock lock;
        ProgramStartHooks hooks = QtProgramStartHooks(app);
        RunProgramStart(hooks, lock);
    }
    RemoveFrontRequestReceiver();
    ShutdownProgramConstants();
    return 0;
}

} // namespace quorvel
