#include "app/ui/program_runner.h"

#include "app/ui/application_setup.h"
#include "app/ui/audio_commands.h"
#include "app/ui/main_window.h"
#include "core/error_log.h"
#include "core/program_constants.h"
#include "core/ui/error_details.h"
#include "core/ui/intro_form.h"
#include "core/ui/qt_message_box.h"
#include "core/ui/set_options_page.h"
#include "graphics/ui/display_widgets.h"
#include "platform/paths.h"
#include "platform/sync/instance_lock.h"

#include <QApplication>

#include <memory>

namespace quorvel {

std::string CommandLineFile(const QStringList& arguments) {
    for (qsizetype i = 1; i < arguments.size(); ++i)
        if (!arguments[i].isEmpty() && !arguments[i].startsWith(QLatin1Char('-')))
            return arguments[i].toStdString();
    return {};
}

ProgramStartHooks QtProgramStartHooks(QApplication& app) {
    ProgramStartHooks hooks;
    hooks.showSplash = ShowIntro;
    hooks.sleep = ProcessingSleep;
    hooks.runMainWindow = [&app] {
        SetUpApplication(app);
        MainStartupOptions options;
        // Without a usable language file the user picks one (Cancel ends the program).
        options.chooseLanguageFile = [](const std::string& caption, const std::string&) {
            return ChooseLanguageFileDialog(caption,
                                            DefaultLanguageFile(platform::ProgramFolder()));
        };
        // A log grown since the previous start is offered to the user.
        options.offerErrorDetails = [](int previousCount, const std::string& logPath) {
            const std::string driver =
                ZORMAT ? ZORMAT->AudioCommands().AudioInfoText() : std::string();
            OfferErrorDetailsWindow(previousCount, logPath, driver,
                                    DataFile(kMainSettingsFileName));
        };
        options.commandLineFile = CommandLineFile(QCoreApplication::arguments());
        auto window = std::make_unique<TZORMAT>(std::move(options));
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
