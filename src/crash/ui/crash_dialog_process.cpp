/*
 * Carries one crash dialog from the program that failed to whoever shows it, and brings the user's
 * decisions back. MakeDialogRequest packs flags, serialised options, message and report into a
 * request; ShowDialogHere turns it into settings, picks the window and returns an answer. It can
 * run directly in the program, or in a process started for the dialog, which reads the request
 * from a folder, restores the options and writes the answer there. The send-progress window goes
 * another way: it is fed line by line through standard input and leaves no answer file.
 */
#include "crash/ui/crash_dialog_process.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <sys/socket.h>
#include <unistd.h>

#include <QApplication>
#include <QSocketNotifier>

#include "crash/crash_handling.h"
#include "crash/crash_options.h"
#include "crash/png_encoder.h"

namespace quorvel::crash {

DialogRequest MakeDialogRequest(const TZidezoModuleOptions& options, int dialogKind,
                                const std::string& message, const std::string& report) {
    // Whether the error is a duplicate and where a screenshot goes are not set here: they keep
    // DialogRequest's defaults until the caller fills them in.
    DialogRequest r;
    r.dialogKind = dialogKind;
    r.dialogFlags = options.DialogFlags;
    r.logFlags = options.LogFlags;
    r.sendFlags = options.SendFlags;
    r.sendConfigured = options.MailKind != 0 || options.WebKind != 0;
    r.terminateChoice = options.TerminateChoice;
    r.errorsBeforeTerminateButton = options.ErrorsBeforeTerminateButton;
    r.handledErrors = HandledErrorCount();
    r.autoCloseSeconds = options.DialogAutoCloseSeconds;
    r.firstDetailsTab = options.FirstDetailsTab;
    // The options travel whole besides the flags above, because the showing process also needs
    // their texts, mail and web kinds, support page and steps.
    r.options = options.SaveToStream();
    r.message = message;
    r.report = report;
    return r;
}

CrashDialogSettings DialogSettingsOf(const DialogRequest& r, const TZidezoModuleOptions& options) {
    CrashDialogSettings s;
    s.dialogKind = r.dialogKind;
    s.dialogFlags = r.dialogFlags;
    s.logFlags = r.logFlags;
    s.sendFlags = r.sendFlags;
    s.sendConfigured = r.sendConfigured;
    s.mailKind = options.MailKind;
    s.webKind = options.WebKind;
    s.duplicate = r.duplicate;
    s.screenshotTaken = r.screenshotTaken;
    s.terminateChoice = r.terminateChoice;
    s.errorsBeforeTerminateButton = r.errorsBeforeTerminateButton;
    s.handledErrors = r.handledErrors;
    s.autoCloseSeconds = r.autoCloseSeconds;
    s.firstDetailsTab = r.firstDetailsTab;
    s.supportPage = options.SupportPage;
    // Holds a reference, not a copy: `options` must outlive every copy of these settings. The
    // prepared dialogs keep one and ask it for texts again when the view is switched.
    s.text = [&options](int number) { return options.GetText(number); };
    return s;
}

// Special kinds must return before the end: ShowExceptionDialog shows nothing for 0, the plain box
// for 1, the classic dialog for 2, and the detailed one for any other number.
DialogAnswer ShowDialogHere(const DialogRequest& request, const TZidezoModuleOptions& options,
                            bool forAnotherProcess) {
    CrashDialogSettings settings = DialogSettingsOf(request, options);
    settings.forAnotherProcess = forAnotherProcess;
    if (request.dialogKind == kInternalBugQuestionKind) {
        DialogAnswer answer;
        answer.send = ShowCrashBox(CrashBoxKind::Question, "Probably internal bug", request.message,
                                   settings);
        return answer;
    }
    if (request.dialogKind == kInternalBugInformationKind) {
        ShowCrashBox(CrashBoxKind::Information, "Information", request.message, settings);
        return {};
    }
    if (request.dialogKind == kLibraryErrorBoxKind) {
        ShowCrashBox(CrashBoxKind::Error, "Error", request.message, settings);
        return {};
    }
    if (request.dialogKind == kSendErrorBoxKind) {
        ShowCrashBox(CrashBoxKind::Error, settings.text(2), request.message, settings);
        return {};
    }
    if (request.dialogKind == kSendSucceededKind || request.dialogKind == kSendFailedKind) {
        ShowSendOutcome(request.message, request.dialogKind == kSendSucceededKind, settings.text);
        return {};
    }
    if (request.dialogKind == kStepsDialogKind) {
        DialogAnswer answer;
        // The steps come back trimmed however the dialog was closed, by Esc or the time-out too.
        answer.reproduceSteps = ShowReproduceDialog(options.ReproduceSteps, settings);
        return answer;
    }
    // The result's showDetails is not passed on: ShowExceptionDialog has already followed that
    // link by opening the detailed dialog.
    const CrashDialogResult result = ShowExceptionDialog(request.message, request.report, settings);
    DialogAnswer answer;
    answer.send = result.send;
    answer.attachScreenshot = result.attachScreenshot;
    answer.copyToClipboard = result.copyToClipboard;
    answer.cancelled = result.cancelled;
    answer.terminate = result.terminate;
    answer.email = result.email;
    answer.reproduceSteps = result.reproduceSteps;
    return answer;
}

namespace {

// The send-progress window of a program that sends its report: it starts with the request's
// text and follows the lines the program writes to the standard input (SendProgressProcess)
// until that ends. Each time the window is on the screen it answers "S".
void runSendProgressWindow(const DialogRequest& request, const TZidezoModuleOptions& options) {
    TSendProgressDialog window;
    window.Prepare([&options](int number) { return options.GetText(number); }, true);
    const auto show = [&window] {
        if (window.isVisible()) return;
        window.show();
        window.raise();
        window.activateWindow();
        QCoreApplication::processEvents();
        const char shown[] = "S\n";
        // Standard input must be a socket, as the answer goes back through it. MSG_NOSIGNAL turns
        // a vanished peer into an ignored error instead of a fatal SIGPIPE.
        [[maybe_unused]] const ssize_t n = send(0, shown, sizeof shown - 1, MSG_NOSIGNAL);
    };
    window.SetText(request.message);
    show();
    // Keeps an unfinished line between reads: after "Tab\nP1" the text is "ab" and "P1" stays; a
    // following "0\n" completes "P10", position 10.
    std::string pending;
    // Created after the first show(), which pumps events: an end of input handled there would call
    // quit() before exec() runs, and be lost.
    QSocketNotifier input(0, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, [&] {
        char bytes[4096];
        const ssize_t n = read(0, bytes, sizeof bytes);
        if (n < 0 && errno == EINTR) return;
        if (n <= 0) {
            // A descriptor at its end stays readable, so the notifier would keep firing.
            input.setEnabled(false);
            window.hide();
            QCoreApplication::quit();
            return;
        }
        pending.append(bytes, static_cast<std::size_t>(n));
        // The window pumps events as it changes: the lines that follow wait until these are done
        // (read there, a later "C" would be undone by the "show" of an earlier text).
        input.setEnabled(false);
        std::size_t end = 0;
        while ((end = pending.find('\n')) != std::string::npos) {
            const std::string line = pending.substr(0, end);
            pending.erase(0, end + 1);
            // substr(1) throws on an empty line; on a lone "C" it gives an empty value.
            if (line.empty()) continue;
            const std::string value = line.substr(1);
            if (line[0] == 'T') {
                window.SetText(value);
                show();
            } else if (line[0] == 'P') {
                // Text that is no number counts as 0, which resets the bar; otherwise the bar only
                // moves forward.
                window.SetPosition(std::atoi(value.c_str()));
                show();
            } else if (line[0] == 'C') {
                // Only hides the window: a later "T" or "P" shows it again and sends another "S".
                window.Close();
            }
        }
        input.setEnabled(true);
    });
    QCoreApplication::exec();
}

} // namespace

bool IsCrashDialogProcess(int argc, char** argv) {
    return argc == 3 && std::strcmp(argv[1], kDialogProcessArgument) == 0;
}

int RunCrashDialogProcess(int argc, char** argv) {
    if (!IsCrashDialogProcess(argc, argv)) return 1;
    const std::string folder = argv[2];
    DialogRequest request;
    TZidezoModuleOptions options;
    if (!ReadDialogRequest(folder, request)) {
        std::fprintf(stderr, "quorvel: cannot read the crash dialog request in %s\n",
                     folder.c_str());
        return 1;
    }
    try {
        options.LoadFromStream(request.options);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "quorvel: the crash dialog's options cannot be read: %s\n", e.what());
        return 1;
    }
    // Qt sees only the program's name, not the dialog arguments. QApplication keeps a reference to
    // this count, so it must outlive `app`.
    int qtArgc = 1;
    QApplication app(qtArgc, argv);
    if (request.dialogKind == kSendProgressKind) {
        // Fed by the sending program: nothing to answer.
        runSendProgressWindow(request, options);
        return 0;
    }
    PrepareCrashDialogs();
    // The faulting program's user interface may be stopped: this process takes the picture of
    // the screen, as it is before the dialog covers it, and writes it only when it goes out.
    bool captured = false;
    if (!request.screenshotFile.empty()) {
        InstallScreenshotCapture();
        captured = CaptureScreenshot();
    }
    // Set before the settings are made from the request, since the dialogs preselect or attach a
    // screenshot only when one was taken.
    request.screenshotTaken = captured;
    DialogAnswer answer = ShowDialogHere(request, options, true);
    // The order matters: the file is written only when the user sends, wants the picture and one
    // was captured. The save's own result then decides the flag.
    answer.attachScreenshot = answer.send && answer.attachScreenshot && captured &&
                              SaveScreenshotPNG(request.screenshotFile);
    ReleaseScreenshot();
    if (!WriteDialogAnswer(folder, answer)) {
        std::fprintf(stderr, "quorvel: cannot write the crash dialog's answer in %s\n",
                     folder.c_str());
        return 1;
    }
    return 0;
}

} // namespace quorvel::crash
