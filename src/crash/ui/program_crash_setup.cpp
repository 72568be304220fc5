#include "crash/ui/program_crash_setup.h"

#include <utility>

#include <QCoreApplication>
#include <QThread>

#include "crash/crash_activation.h"
#include "crash/crash_handling.h"
#include "crash/crash_options.h"
#include "crash/crash_services.h"
#include "crash/data_block.h"
#include "crash/freeze_watchdog.h"
#include "crash/modules.h"
#include "crash/report_steps.h"
#include "crash/ui/crash_dialogs.h"

namespace quorvel::crash {

namespace {

// The dialog of the options' kind (2 message box, 3 classic, 4 detailed) for one error, shown on
// the thread that raised it.
int showDialog(TZidezoExceptionRecord& record, int optionsKind) {
    const TZidezoModuleOptions* options = record.ReportOptions;
    if (!options) return 0;
    // Widgets live on the GUI thread only. When the error cannot be shown there (a fault stops
    // the GUI thread in its handler while another thread runs the flow), no dialog is shown: the
    // report is still logged and sent as the options say, and the program ends instead of hanging
    // in a dialog nobody can see.
    bool onGuiThread = false;
    SynchronizeWithExceptionThread([&] {
        onGuiThread = QCoreApplication::instance() &&
                      QThread::currentThread() == QCoreApplication::instance()->thread();
    });
    if (!onGuiThread) return 0;
    CrashDialogSettings settings;
    settings.dialogKind = optionsKind >= 2 ? optionsKind - 1 : 3;
    settings.dialogFlags = options->DialogFlags;
    settings.logFlags = options->LogFlags;
    settings.sendFlags = options->SendFlags;
    settings.sendConfigured = options->MailKind != 0 || options->WebKind != 0;
    settings.terminateChoice = options->TerminateChoice;
    settings.errorsBeforeTerminateButton = options->ErrorsBeforeTerminateButton;
    settings.handledErrors = HandledErrorCount();
    settings.autoCloseSeconds = options->DialogAutoCloseSeconds;
    settings.firstDetailsTab = options->FirstDetailsTab;
    settings.text = [options](int number) { return options->GetText(number); };
    const std::string message = record.ErrorObject ? record.ErrorObject->message : std::string();
    CrashDialogResult result;
    SynchronizeWithExceptionThread(
        [&] { result = ShowExceptionDialog(message, record.ReportText, settings); });
    if (result.terminate != 0) RequestTermination(result.terminate);
    return 0;
}

} // namespace

bool ActivateProgramCrashLibrary(std::function<platform::WindowHandle()> mainWindowLookup,
                                 const std::string& programFile) {
    TZidezoModuleInfo own;
    own.name = programFile.empty() ? GetAppFileName() : programFile;
    if (!LoadModuleDataBlock(own, true) || own.optionsData.empty()) return false;
    PrepareCrashDialogs();
    InstallScreenshotCapture();
    SetMainWindowLookup(std::move(mainWindowLookup));
    ReportStepHooks hooks;
    hooks.showDialog = &showDialog;
    SetHandlingSteps(MakeReportSteps(std::move(hooks)));
    ActivationConfig config;
    config.optionsStream = own.optionsData;
    config.streamVersion = own.blockVersion;
    return ActivateCrashLibrary(config);
}

ProgramCrashLibrary::ProgramCrashLibrary(std::function<platform::WindowHandle()> lookup)
    : active_(ActivateProgramCrashLibrary(std::move(lookup))) {}

ProgramCrashLibrary::~ProgramCrashLibrary() {
    DeactivateCrashLibrary();
}

} // namespace quorvel::crash
