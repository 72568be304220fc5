#include "app/ui/program_runner.h"

#include "app/session_end.h"
#include "app/ui/application_setup.h"
#include "app/ui/audio_commands.h"
#include "app/ui/main_window.h"
#include "audio/small_info_window.h"
#include "core/error_log.h"
#include "core/program_constants.h"
#include "core/progress_window.h"
#include "core/ui/error_details.h"
#include "core/ui/intro_form.h"
#include "core/ui/qt_message_box.h"
#include "core/ui/set_options_page.h"
#include "core/ui/small_dialogs.h"
#include "crash/crash_services.h"
#include "graphics/ui/display_widgets.h"
#include "platform/paths.h"
#include "platform/sync/instance_lock.h"

#include <QApplication>
#include <QDialog>
#include <QEvent>
#include <QPointer>
#include <QSocketNotifier>
#include <QThread>
#include <QTimer>

#include <chrono>
#include <cstdio>
#include <memory>
#include <thread>
#include <utility>

#include <unistd.h>

namespace quorvel {

namespace {

// How many open dialogs an end of the session closes one after the other before it leaves them
// to the application's exit.
constexpr int kSessionEndDialogRounds = 50;
// How often the start-up is looked at for a dialog to close after the end of the session came.
constexpr int kSessionEndWatchMs = 100;

// The end of the session on the UI thread: each open dialog gives way (its event loop returns
// once this one is left, so the next round comes from the loop below it), then the main window
// closes as after Exit, without the question. During the start-up the window is not up yet; the
// start-up sees the request when it is through.
void EndSessionStep(int round) {
    if (QWidget* modal = QApplication::activeModalWidget()) {
        if (round >= kSessionEndDialogRounds) {
            QCoreApplication::exit(0);
            return;
        }
        if (auto* dialog = qobject_cast<QDialog*>(modal))
            dialog->done(QDialog::Rejected);
        else
            modal->close();
        QTimer::singleShot(0, qApp, [round] { EndSessionStep(round + 1); });
        return;
    }
    if (!ZORMAT || !ZORMAT->EverShown()) {
        // Still starting: a dialog the start-up shows later gives way as well. The start-up
        // itself sees the request when it is through.
        QTimer::singleShot(kSessionEndWatchMs, qApp, [round] { EndSessionStep(round); });
        return;
    }
    if (!ZORMAT->isVisible()) {
        // Closed already, while the event loop still runs: the loop ends, and the window's
        // shut-down follows.
        QCoreApplication::exit(0);
        return;
    }
    ZORMAT->EndSession();
    // As after Exit the program's event loop ends with the window, also when the window closed
    // inside a loop of its own (a start step that waits).
    if (!ZORMAT->isVisible()) QCoreApplication::exit(0);
}

// What the X platform says before it ends the process with exit(1) when its connection to the
// X server broke. That exit would run the static objects' destructors under the running program.
constexpr QLatin1String kDisplayBroke("The X11 connection broke");

QtMessageHandler gPreviousQtMessages = nullptr;
// How long a thread that found the display gone waits for the user interface's thread to end
// the program.
constexpr int kDisplayEndWaitSeconds = 60;

// The display is gone: what the session changed is kept as at its end, then the program ends
// at once, before the platform's exit. Nothing may wait for the display any more.
[[noreturn]] void EndWithoutDisplay() {
    static bool ending = false;
    // Reached again from inside the end (a wait that asked the display after all): the first
    // end has kept what it could.
    if (!std::exchange(ending, true)) {
        NoteDisplayLost();
        // A window made now would be made through X's own library, which ends the process on
        // the broken connection: the status windows of the steps (the driver's stop) stay away.
        SetSmallInfoWindowHandler({});
        SetProgressWindowHandler({});
        try {
            if (ZORMAT && ZORMAT->EverShown())
                ZORMAT->EndWithoutDisplay();
            else if (ZORMAT)
                ZORMAT->KeepStartSettingsWithoutDisplay();
        } catch (...) {
        }
    }
    std::fflush(nullptr);
    ::_exit(0);
}

void onQtMessage(QtMsgType type, const QMessageLogContext& context, const QString& text) {
    if (gPreviousQtMessages)
        gPreviousQtMessages(type, context, text);
    else
        std::fprintf(stderr, "%s\n", qPrintable(qFormatLogMessage(type, context, text)));
    QCoreApplication* application = QCoreApplication::instance();
    if (!text.startsWith(kDisplayBroke) || !application) return;
    NoteDisplayLost();
    if (QThread::currentThread() == application->thread()) EndWithoutDisplay();
    // Another thread found the connection broken (X's library says so on the thread that found
    // it, and then exits the process under the running program). The user interface's thread
    // ends the program; this one waits for that and never returns to the exit.
    QMetaObject::invokeMethod(
        application, [] { EndWithoutDisplay(); }, Qt::QueuedConnection);
    for (int waited = 0; waited < kDisplayEndWaitSeconds * 10; ++waited)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    ::_exit(1);
}

// Closing the main window ends the program's event loop, also while another window of the
// program is still up (a picker, a floating toolbar, a modeless dialog, a window of its own): the
// application's own end at its last window waits for every such window to close first.
class EndWithMainWindow : public QObject {
public:
    explicit EndWithMainWindow(QWidget& window) : window_(&window) {
        window.installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == window_ && event->type() == QEvent::Hide && !event->spontaneous())
            // Looked at once the hide is over: a change of the window's frame hides the window
            // and shows it again in one go.
            QTimer::singleShot(0, this, [this] {
                if (window_ && !window_->isVisible()) QCoreApplication::exit(0);
            });
        return false;
    }

private:
    QPointer<QWidget> window_;
};

} // namespace

void WatchDisplayLoss() {
    static const bool installed = [] {
        gPreviousQtMessages = qInstallMessageHandler(onQtMessage);
        return true;
    }();
    (void)installed;
}

std::string CommandLineFile(const QStringList& arguments) {
    for (qsizetype i = 1; i < arguments.size(); ++i)
        if (!arguments[i].isEmpty() && !arguments[i].startsWith(QLatin1Char('-')))
            return arguments[i].toStdString();
    return {};
}

std::unique_ptr<QSocketNotifier> WatchSessionEnd() {
    if (!InstallSessionEndReceiver()) return nullptr;
    auto notifier =
        std::make_unique<QSocketNotifier>(SessionEndDescriptor(), QSocketNotifier::Read);
    QObject::connect(notifier.get(), &QSocketNotifier::activated, [] {
        if (TakeSessionEndRequests() != 0) EndSessionStep(0);
    });
    return notifier;
}

ProgramStartHooks QtProgramStartHooks(QApplication& app) {
    ProgramStartHooks hooks;
    hooks.showSplash = ShowIntro;
    hooks.sleep = ProcessingSleep;
    hooks.runMainWindow = [&app] {
        // Ended before there was anything to keep.
        if (SessionEndSignal() != 0) return;
        SetUpApplication(app);
        MainStartupOptions options;
        // Without a usable language file the user picks one (Cancel ends the program).
        options.chooseLanguageFile = [](const std::string& caption,
                                        const std::string& folderCaption) {
            return ChooseLanguageFileDialog(caption, DefaultLanguageFile(platform::ProgramFolder()),
                                            folderCaption);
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
        if (!window->StartupAborted() && !window->TerminateRequested() && SessionEndSignal() == 0) {
            window->ShowAsPlaced();
            const EndWithMainWindow end(*window);
            // The request is noted at once, so one that came while the window was shown is
            // seen here, and a later one reaches the event loop.
            if (SessionEndSignal() == 0) QApplication::exec();
        }
        // Destroying the window is the shut-down that saves the settings.
        window.reset();
    };
    hooks.releaseSplash = ReleaseIntro;
    return hooks;
}

int RunQuorvel(QApplication& app) {
    InstallQtMessageBoxHandler();
    // Once the display is gone no box can be shown or answered: each takes its default answer.
    {
        MessageBoxHandler shown = SetMessageBoxHandler(nullptr);
        SetMessageBoxHandler([shown](const MessageBoxRequest& request) {
            // Nor once the session ends: nobody is there to answer.
            if (DisplayLost() || SessionEndSignal() != 0 || !shown) return DefaultAnswer(request);
            return shown(request);
        });
    }
    // The end of the display ends the session too.
    WatchDisplayLoss();
    // The start-up's and the drivers' status windows, and the progress of a slow device.
    InstallSmallInfoWindowForms();
    InstallProgressWindowForms();
    StartProgramConstants();
    // A report log that cannot stay beside the program (an installed one) goes to its data folder.
    crash::SetProgramDataFolder(DataDir());
    // Ready for front requests before the lock is taken, so that its holder can always get them.
    InstallFrontRequestReceiver();
    // The system's end of the session ends the program as Exit does.
    std::unique_ptr<QSocketNotifier> sessionEnd = WatchSessionEnd();
    {
        platform::InstanceLock lock;
        ProgramStartHooks hooks = QtProgramStartHooks(app);
        RunProgramStart(hooks, lock);
    }
    sessionEnd.reset();
    RemoveSessionEndReceiver();
    RemoveFrontRequestReceiver();
    ShutdownProgramConstants();
    return 0;
}

} // namespace quorvel
