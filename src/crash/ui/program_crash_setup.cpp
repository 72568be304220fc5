#include "crash/ui/program_crash_setup.h"

#include <utility>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <vector>

#include <pthread.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QGuiApplication>
#include <QScreen>
#include <QThread>

#include "crash/crash_activation.h"
#include "crash/crash_errors.h"
#include "crash/crash_handling.h"
#include "crash/crash_options.h"
#include "crash/crash_services.h"
#include "crash/crash_threads.h"
#include "crash/data_block.h"
#include "crash/dialog_process.h"
#include "crash/freeze_watchdog.h"
#include "crash/leak_report_bridge.h"
#include "crash/modules.h"
#include "crash/png_encoder.h"
#include "crash/report_coordinates.h"
#include "crash/report_files.h"
#include "crash/report_steps.h"
#include "crash/session_end_notice.h"
#include "crash/sysinfo.h"
#include "crash/ui/clipboard_service.h"
#include "crash/ui/crash_dialog_process.h"
#include "crash/ui/crash_dialogs.h"
#include "crash/ui/crash_notify_hook.h"
#include "crash/ui/input_release.h"

namespace quorvel::crash {

namespace {

std::string trimmed(const std::string& text) {
    const auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos) return {};
    return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

// Replaces the value of the report's field "3.3" (the user's e-mail address). An empty field may
// end with its ":" (no blank after it).
void setReportEmail(std::string& report, const std::string& email) {
    const auto line = report.find("\r\n  3.3 ");
    if (line == std::string::npos) return;
    auto end = report.find("\r\n", line + 2);
    if (end == std::string::npos) end = report.size();
    const auto colon = report.find(':', line + 2);
    if (colon == std::string::npos || colon > end) return;
    report.replace(colon + 1, end - colon - 1, " " + email);
}

// What the user chose goes into the handling: whether to send, a termination or restart, the
// e-mail address and the steps that led to the error.
void applyAnswer(TZidezoExceptionRecord& record, int dialogKind, const DialogAnswer& answer) {
    TZidezoModuleOptions& options = *record.ReportOptions;
    if (dialogKind != 1) {
        record.SendDecision = answer.send ? 1 : 0; // a message box asks nothing
        record.AttachScreenshot = answer.attachScreenshot;
        record.CopyToClipboard = answer.copyToClipboard;
    }
    if (answer.terminate != 0) RequestTermination(answer.terminate);
    const std::string email = trimmed(answer.email);
    if (email.find('@') != std::string::npos && email.find('.') != std::string::npos) {
        options.MailSender = email;
        setReportEmail(record.ReportText, email);
        // Offered again in the next dialog.
        const std::filesystem::path ini =
            std::filesystem::path(LibraryDataFolder()) / "ZidezoVer.ini";
        DialogCoordinates c = LoadDialogCoordinates(ini);
        if (c.email != email) {
            c.email = email;
            std::error_code ignored;
            std::filesystem::create_directories(ini.parent_path(), ignored);
            SaveDialogCoordinates(ini, c);
        }
    }
    const std::string steps = trimmed(answer.reproduceSteps);
    if (!steps.empty()) options.ReproduceSteps = steps;
}

// The dialog of the kind the flow chose (1 message box, 2 classic, 3 detailed) for one error.
// Widgets live on the user interface's thread only: when the error was raised there (an error
// the program's event loop caught), the dialog is shown in this process. A fault stops the
// thread that raised it inside its handler, so for faults the dialog is shown by a process of
// its own while the handling waits; the answer comes back the same way.
bool raisedOnGuiThread() {
    bool onGuiThread = false;
    SynchronizeWithExceptionThread([&] {
        onGuiThread = QCoreApplication::instance() &&
                      QThread::currentThread() == QCoreApplication::instance()->thread();
    });
    return onGuiThread;
}

bool screenshotWanted(const TZidezoExceptionRecord& record) {
    return record.ReportOptions && (record.ReportOptions->SendFlags & kSendScreenshot);
}

// The picture of the screen before any dialog. Widgets and the screen are read on the user
// interface's thread only: when the error was raised there (and that thread waits for the
// handling, serving its calls), it is taken there. Otherwise that thread may be the one stopped
// by the fault or frozen, and a process of its own takes it: the dialog's (showDialog).
void captureScreenshot(TZidezoExceptionRecord& record) {
    ReleaseScreenshot();
    if (!screenshotWanted(record)) return;
    SynchronizeWithExceptionThread([] {
        if (QCoreApplication::instance() &&
            QThread::currentThread() == QCoreApplication::instance()->thread())
            CaptureScreenshot();
    });
    // Without a dialog to answer, the options' starting state decides.
    record.AttachScreenshot = HasScreenshot() && (record.ReportOptions->DialogFlags & 0x0002);
}

// A menu open at the error holds the display's pointer and keyboard: they are let go, and the
// menu loop ended, before a dialog shows, or no key and no click would reach it. A fault of the
// user interface's thread stops it for good (a frozen one answers again later).
void releaseProgramInput(const TZidezoExceptionRecord& record, bool onGuiThread) {
    if (onGuiThread) {
        SynchronizeWithExceptionThread([] { ReleaseProgramInputHere(); });
        return;
    }
    const bool frozen = record.ErrorObject && record.ErrorObject->kind == CapturedErrorKind::Frozen;
    ReleaseProgramInput(IsInterfaceThread(record.ErrorThreadId) && !frozen);
}

int showDialog(TZidezoExceptionRecord& record, int dialogKind) {
    if (!record.ReportOptions || dialogKind < 1 || dialogKind > 3) return 0;
    const bool onGuiThread = raisedOnGuiThread();
    releaseProgramInput(record, onGuiThread);
    const std::string message = record.ErrorObject ? record.ErrorObject->message : std::string();
    DialogRequest request =
        MakeDialogRequest(*record.ReportOptions, dialogKind, message, record.ReportText);
    request.screenshotTaken = HasScreenshot();
    // A repeated error is neither logged again nor sent: its dialog offers no sending.
    request.duplicate = record.Duplicate;
    if (!onGuiThread && screenshotWanted(record) && !record.Duplicate) {
        request.screenshotFile = ReportScreenshotFile().string();
        std::error_code ignored;
        std::filesystem::create_directories(ReportScreenshotFile().parent_path(), ignored);
        std::filesystem::remove(request.screenshotFile, ignored);
    }
    if (onGuiThread) {
        DialogAnswer answer;
        SynchronizeWithExceptionThread(
            [&] { answer = ShowDialogHere(request, *record.ReportOptions); });
        applyAnswer(record, dialogKind, answer);
        return 0;
    }
    std::string error;
    const std::optional<DialogAnswer> answer = RunDialogProcess(GetAppFileName(), request, &error);
    // The session ended under the dialog: it is closed, and the report goes into the log
    // without the user's answer, unsent.
    if (!answer && SessionEnding()) {
        record.SendDecision = 0;
        return 0;
    }
    // Not shown: the flow records the failure, and the log and sending follow as configured.
    // Said on stderr too, where a program that ends without its dialog leaves the reason.
    if (!answer) {
        const std::string line = "quorvel: the crash dialog could not be shown: " + error + "\n";
        [[maybe_unused]] const ssize_t written = ::write(STDERR_FILENO, line.data(), line.size());
        throw std::runtime_error("Cannot show the DialogBox window: " + error);
    }
    applyAnswer(record, dialogKind, *answer);
    return 0;
}

// After the detailed dialog: the steps that led to the error, when the options ask for them and
// the report is kept or sent, unless the dialog could not be shown or the error is a repeated one
// (not logged again). Shown where the dialog was.
void askReproduceSteps(TZidezoExceptionRecord& record) {
    if (!record.ReportOptions) return;
    TZidezoModuleOptions& options = *record.ReportOptions;
    if (!(options.LogFlags & kLogAskSteps) || record.Duplicate) return;
    if (record.SendDecision != 1 && !options.SaveLog) return;
    if (LastLibraryError().code == TZidezoVerErrorCode::eeShowError) return;
    DialogRequest request = MakeDialogRequest(options, kStepsDialogKind, {}, {});
    std::optional<DialogAnswer> answer;
    if (raisedOnGuiThread()) {
        SynchronizeWithExceptionThread([&] { answer = ShowDialogHere(request, options); });
    } else {
        std::string error;
        answer = RunDialogProcess(GetAppFileName(), request, &error);
        if (!answer) SetLibraryError(TZidezoVerErrorCode::eeShowError, error);
    }
    if (!answer) return;
    const std::string steps = trimmed(answer->reproduceSteps);
    if (!steps.empty()) options.ReproduceSteps = steps;
}

// A box of its own, shown where the dialogs are (in this process when the error's thread is the
// user interface's, else by a process of its own); true for "Yes".
bool internalBugBox(int kind, const std::string& text) {
    TZidezoModuleOptions options;
    DialogRequest request = MakeDialogRequest(options, kind, text, {});
    std::optional<DialogAnswer> answer;
    if (raisedOnGuiThread())
        SynchronizeWithExceptionThread([&] { answer = ShowDialogHere(request, options); });
    else
        answer = RunDialogProcess(GetAppFileName(), request);
    return answer && answer->send;
}

// A failure of the crash library itself wrote its report: the user is asked whether to mail it;
// when the mail program cannot take it, the user is told where the file is.
void offerInternalBugReport(const std::string& file) {
    // Nobody is left to answer at the end of the session; the file stays where it was written.
    if (SessionEnding()) return;
    const std::string question =
        "The error report of this program failed itself. A description of that failure was "
        "saved as\n" +
        file + "\n\nSend it to the program's makers now?";
    if (!internalBugBox(kInternalBugQuestionKind, question)) return;
    std::string error;
    if (MailInternalErrorReport(file, &error)) return;
    internalBugBox(kInternalBugInformationKind, "The description could not be mailed (" + error +
                                                    "). Please send the file\n" + file + "\nto " +
                                                    kInternalBugAddress + " yourself.");
}

// The send-progress window in this process, for an error raised on the user interface's thread:
// that thread waits for the handling and runs each call. Made when the senders first show
// progress (a mail program's send shows none).
class SendProgressHere : public SendProgressSink {
public:
    explicit SendProgressHere(const TZidezoModuleOptions& options) {
        options_.LoadFromStream(options.SaveToStream());
    }
    ~SendProgressHere() override {
        SynchronizeWithExceptionThread([this] { window_.reset(); });
    }
    void SetText(const std::string& text) override {
        SynchronizeWithExceptionThread([&] { Shown().SetText(text); });
    }
    void SetPosition(int position) override {
        SynchronizeWithExceptionThread([&] { Shown().SetPosition(position); });
    }
    void Close() override {
        SynchronizeWithExceptionThread([this] {
            if (window_) window_->Close();
        });
    }

private:
    TSendProgressDialog& Shown() {
        if (!window_) {
            window_ = std::make_unique<TSendProgressDialog>();
            window_->Prepare([this](int number) { return options_.GetText(number); }, false);
        }
        if (!window_->isVisible()) {
            window_->show();
            window_->raise();
        }
        return *window_;
    }
    TZidezoModuleOptions options_;
    std::unique_ptr<TSendProgressDialog> window_;
};

// The send-progress window shown by a process of its own (the program started again), for an
// error whose thread is not the user interface's: that thread may be the one stopped by a fault.
// Started when the senders first show progress.
class SendProgressElsewhere : public SendProgressSink {
public:
    explicit SendProgressElsewhere(DialogRequest request) : request_(std::move(request)) {}
    void SetText(const std::string& text) override {
        if (Started(text)) process_->Send('T', text);
    }
    void SetPosition(int position) override {
        // Before the first text the window waits for it: it comes up with its text.
        if (!process_) {
            position_ = position;
            return;
        }
        process_->Send('P', std::to_string(position));
    }
    void Close() override {
        if (process_) process_->Send('C');
    }

private:
    // Sending waits this long at most for the window to be on the screen.
    static constexpr int kShownTimeoutMs = 30000;
    bool Started(const std::string& text) {
        if (process_) return true;
        if (failed_) return false;
        request_.message = text;
        std::string error;
        process_ = SendProgressProcess::Start(GetAppFileName(), request_, kShownTimeoutMs, &error);
        if (!process_) {
            failed_ = true;
            std::fprintf(stderr, "The send-progress window was not shown: %s\n", error.c_str());
            return false;
        }
        if (position_ >= 0) process_->Send('P', std::to_string(position_));
        return true;
    }
    DialogRequest request_;
    int position_ = -1; // given before the first text
    std::unique_ptr<SendProgressProcess> process_;
    bool failed_ = false;
};

// The send-progress window (SendFlags 0x0001), shown where the dialogs are; none after a dialog
// could not be shown.
std::unique_ptr<SendProgressSink> showSendProgress(TZidezoExceptionRecord& record) {
    if (!record.ReportOptions) return nullptr;
    if (LastLibraryError().code == TZidezoVerErrorCode::eeShowError) return nullptr;
    if (raisedOnGuiThread()) return std::make_unique<SendProgressHere>(*record.ReportOptions);
    return std::make_unique<SendProgressElsewhere>(
        MakeDialogRequest(*record.ReportOptions, kSendProgressKind, {}, {}));
}

// Whether sending worked (SendFlags 0x0002), told where the dialogs are shown.
void tellSendOutcome(TZidezoExceptionRecord& record, const std::string& text, bool good) {
    if (!record.ReportOptions) return;
    const TZidezoModuleOptions& options = *record.ReportOptions;
    DialogRequest request =
        MakeDialogRequest(options, good ? kSendSucceededKind : kSendFailedKind, text, {});
    if (raisedOnGuiThread()) {
        SynchronizeWithExceptionThread([&] { ShowDialogHere(request, options); });
        return;
    }
    std::string error;
    if (!RunDialogProcess(GetAppFileName(), request, &error))
        std::fprintf(stderr, "%s\n(not shown: %s)\n", text.c_str(), error.c_str());
}

// Why a sending channel failed, shown while the send-progress window is up, where the dialogs are.
void showSendError(TZidezoExceptionRecord& record, const std::string& message) {
    if (!record.ReportOptions) return;
    const TZidezoModuleOptions& options = *record.ReportOptions;
    const DialogRequest request = MakeDialogRequest(options, kSendErrorBoxKind, message, {});
    if (raisedOnGuiThread()) {
        SynchronizeWithExceptionThread([&] { ShowDialogHere(request, options); });
        return;
    }
    std::string error;
    if (!RunDialogProcess(GetAppFileName(), request, &error))
        std::fprintf(stderr, "%s\n(not shown: %s)\n", message.c_str(), error.c_str());
}

// The report on the clipboard, kept by a process of its own: this program may end right after.
void copyToClipboard(TZidezoExceptionRecord& record) {
    std::string error;
    if (!CopyTextToClipboard(record.ReportText, &error))
        SetLibraryError(TZidezoVerErrorCode::eeShowError,
                        "The report was not copied to the clipboard: " + error);
}

// The screen as the report describes it, taken on the user interface's thread at start-up: a
// fault may stop that thread, and the screen cannot be asked from another.
void rememberDisplay() {
    DisplayInfo info;
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        info.width = screen->geometry().width();
        info.height = screen->geometry().height();
        info.bitsPerPixel = screen->depth();
        info.dpi = static_cast<int>(screen->logicalDotsPerInchY() + 0.5);
    }
    SetDisplayInfoCallback([info] { return info; });
}

// The data block's options stream, kept for the leak report's rebuild of the library at the end.
// Taken before tracking starts, so that the tracker does not count it.
std::vector<std::uint8_t> blockOptions;
int blockVersion = 0;

// The leaks are reported once everything else has shut down: the program's windows, its
// application object and the objects it made on its way (settings, stores, logs, threads), whose
// release at the end is no leak. Registered when tracking starts, this runs after the destructors
// of everything made from then on, and before those of what the crash library made earlier.
//
// The exit handlers run after the thread-local objects of the exiting thread have ended, and the
// report's handling keeps its per-thread state in such objects: the report is made on a thread of
// its own, whose thread-local objects live until it ends, while the exit waits for it.
void* reportLeaksOnOwnThread(void*) {
    FinishLeakTracking(); // once: nothing when it has run before
    return nullptr;
}
void reportLeaksAtExit() {
    pthread_t thread{};
    if (pthread_create(&thread, nullptr, &reportLeaksOnOwnThread, nullptr) != 0) {
        std::fputs("The memory leak report was not made: no thread could be started for it.\n",
                   stderr);
        return;
    }
    pthread_join(thread, nullptr);
}
bool leakReportRegistered = false;

bool rebuildForLeakReport() {
    ActivationConfig config;
    config.optionsStream = blockOptions;
    config.streamVersion = blockVersion;
    config.installSignalHandlers = false;
    config.captureExceptions = false;
    config.startFreezeWatchdog = false;
    return ActivateCrashLibrary(config);
}

} // namespace

bool ActivateProgramCrashLibrary(std::function<platform::WindowHandle()> mainWindowLookup,
                                 const std::string& programFile,
                                 const std::string& programVersion) {
    // Before the block is read: the log's version check at activation compares it.
    SetProgramFileVersion(programVersion);
    TZidezoModuleInfo own;
    own.name = programFile.empty() ? GetAppFileName() : programFile;
    if (!LoadModuleDataBlock(own, true) || own.optionsData.empty()) return false;
    PrepareCrashDialogs();
    InstallScreenshotCapture();
    rememberDisplay();
    RememberDisplayConnection();
    ClipboardCopyPossible(); // remembered for the leak report after the application's end
    TrackActiveControls();
    SetMainWindowLookup(std::move(mainWindowLookup));
    ReportStepHooks hooks;
    hooks.showDialog = &showDialog;
    hooks.captureScreenshot = &captureScreenshot;
    hooks.askReproduceSteps = &askReproduceSteps;
    hooks.copyToClipboard = &copyToClipboard;
    hooks.showSendProgress = &showSendProgress;
    hooks.tellUser = &tellSendOutcome;
    hooks.showSendError = &showSendError;
    SetHandlingSteps(MakeReportSteps(std::move(hooks)));
    SetInternalReportOffer(&offerInternalBugReport);
    SetLeakReportNotice([](const std::string&, const std::string& text) {
        internalBugBox(kLibraryErrorBoxKind, text);
    });
    blockOptions = own.optionsData;
    blockVersion = own.blockVersion;
    ActivationConfig config;
    config.optionsStream = blockOptions;
    config.streamVersion = blockVersion;
    if (!ActivateCrashLibrary(config)) return false;
    // After the library's own start: its standing state is not the program's leak.
    if (StartLeakTracking(own.leakOptions, &rebuildForLeakReport, &DeactivateCrashLibrary) &&
        !leakReportRegistered)
        leakReportRegistered = std::atexit(&reportLeaksAtExit) == 0;
    return true;
}

void TrackThreadsFromStart() {
    ConnectThreadTracking(gettid(), 0);
}

ProgramCrashLibrary::ProgramCrashLibrary(std::function<platform::WindowHandle()> lookup,
                                         const std::string& programVersion)
    : active_(ActivateProgramCrashLibrary(std::move(lookup), {}, programVersion)) {
    if (!active_) DisconnectThreadTracking();
}

ProgramCrashLibrary::~ProgramCrashLibrary() {
    // The leaks follow at the process's end (reportLeaksAtExit). An error handled during the run
    // made objects of the report's own path, which end with the objects made since the start,
    // before the report registered then would run: the report is then registered again here, to
    // run first at the end, while they are there. What the program keeps to the end is still
    // alive then, and left out by the leak option 0x04.
    const bool errorsHandled = HandledErrorCount() > 0;
    DeactivateCrashLibrary();
    SetInternalReportOffer({});
    if (errorsHandled && leakReportRegistered) std::atexit(&reportLeaksAtExit);
}

} // namespace quorvel::crash
