#pragma once

// The crash dialog in a process of its own. A fault stops the thread that raised it inside its
// signal handler; when that is the user interface's thread, no window of this process can be
// shown any more. The handling then writes what the dialog needs into a private folder and starts
// the program once more with kDialogProcessArgument and that folder; the new process shows the
// dialog and writes the user's answer back, while the handling waits for it.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace quorvel::crash {

// The argument that makes the program show one crash dialog: PROGRAM kDialogProcessArgument FOLDER.
inline constexpr const char* kDialogProcessArgument = "--show-crash-dialog";

// The request's kind for the dialog that asks for the steps that led to the error.
inline constexpr int kStepsDialogKind = 4;
// The kinds of the two boxes about an internal error of the crash library: the question whether
// to mail its report, and the information that it could not be mailed (the text is the message).
inline constexpr int kInternalBugQuestionKind = 5;
inline constexpr int kInternalBugInformationKind = 6;
// The send-progress window, fed by the sending process (SendProgressProcess), and the boxes that
// tell whether sending worked (the text is the message).
inline constexpr int kSendProgressKind = 7;
inline constexpr int kSendSucceededKind = 8;
inline constexpr int kSendFailedKind = 9;
// A box that tells of a failure of the crash library where nothing else can (the text is the
// message, the caption "Error").
inline constexpr int kLibraryErrorBoxKind = 10;
// The box that shows why a sending channel failed while the send-progress window is up (the text
// is the message, the caption text 2).
inline constexpr int kSendErrorBoxKind = 11;

// What the dialog process is told.
struct DialogRequest {
    int dialogKind = 3; // 1 message box, 2 classic, 3 detailed, 4 (kStepsDialogKind) the steps
    std::uint16_t dialogFlags = 0;
    std::uint8_t logFlags = 0;
    std::uint16_t sendFlags = 0;
    bool sendConfigured = false;
    bool duplicate = false;
    bool screenshotTaken = false;
    int terminateChoice = 0;
    int errorsBeforeTerminateButton = 0;
    int handledErrors = 1;
    int autoCloseSeconds = 0;
    int firstDetailsTab = 0;
    std::vector<std::uint8_t> options; // the working options' stream (texts, e-mail, steps)
    std::string message;
    std::string report;
    // Where the dialog process writes its picture of the screen, taken before its dialog shows,
    // when the user sends the report with it; empty: no screenshot.
    std::string screenshotFile;
};

// What the user chose.
struct DialogAnswer {
    bool send = false;
    bool attachScreenshot = false;
    bool copyToClipboard = false;
    bool cancelled = false;
    int terminate = 0;
    std::string email;
    std::string reproduceSteps;
};

// The files of a request and of an answer in `folder`. False when a file cannot be written or
// read, or holds something other than expected.
bool WriteDialogRequest(const std::string& folder, const DialogRequest& request);
bool ReadDialogRequest(const std::string& folder, DialogRequest& request);
bool WriteDialogAnswer(const std::string& folder, const DialogAnswer& answer);
bool ReadDialogAnswer(const std::string& folder, DialogAnswer& answer);

// Starts `program` with kDialogProcessArgument and a private folder holding the request, waits
// until it ends and gives its answer. Nothing (with the reason in `error`) when the process could
// not be started, ended without an answer, or was ended by a signal: the dialog then counts as
// not shown. The folder is removed afterwards.
std::optional<DialogAnswer> RunDialogProcess(const std::string& program,
                                             const DialogRequest& request,
                                             std::string* error = nullptr);

// The send-progress window shown by a dialog process while this process sends. The process reads
// lines from its standard input, a socket to this process: "T" and a text, "P" and a position
// (0 to 100), "C" to hide the window (a later text shows it again); it answers "S" once the
// window is on the screen and ends when the socket closes.
class SendProgressProcess {
public:
    // Starts the process for `request` (its kind kSendProgressKind) and waits, at most
    // `shownTimeoutMs`, until its window is on the screen; sending goes on without it after
    // that. Nothing (with the reason in `error`) when it could not be started.
    static std::unique_ptr<SendProgressProcess> Start(const std::string& program,
                                                      const DialogRequest& request,
                                                      int shownTimeoutMs,
                                                      std::string* error = nullptr);
    // Closes the window and waits for the process's end (a few seconds, then it is killed).
    ~SendProgressProcess();
    SendProgressProcess(const SendProgressProcess&) = delete;
    SendProgressProcess& operator=(const SendProgressProcess&) = delete;

    // One line to the window; false once the process is gone.
    bool Send(char command, const std::string& value = {});
    // Waits, at most `timeoutMs`, for the window to be on the screen (again).
    bool WaitUntilShown(int timeoutMs);

private:
    SendProgressProcess(int socket, int pid, std::string folder);
    int socket_ = -1;
    int pid_ = 0;
    std::string folder_;
};

} // namespace quorvel::crash
