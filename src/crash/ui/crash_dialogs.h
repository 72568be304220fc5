#pragma once

// The crash dialogs: the detailed dialog (a compact view with the message, and a details view with
// the report's pages), the classic dialog that asks whether to send a report, the dialog that asks
// for the steps that led to the error, and the send-progress window. They are built when the
// program starts, before any error, so that showing them after a fault creates little.

#include <QDialog>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

#include "crash/report_sending.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QTabWidget;
class QTimer;
class QUrl;

namespace quorvel::crash {

class TListViewItems;

// What the dialogs are told.
struct CrashDialogSettings {
    int dialogKind = 3;              // 0 none, 1 message box, 2 classic, 3 detailed
    std::uint16_t dialogFlags = 399; // 0x0001 send checked, 0x0002 screenshot checked, 0x0004 copy
                                     // box, 0x0008 details button, 0x0010 open in details,
                                     // 0x0020 top-most, 0x0080 offer sending, 0x0100 offer the
                                     // screenshot, 0x0200 help button
    std::uint8_t logFlags = 0x30;    // 0x10 modules and processes pages, 0x20 assembler and CPU
    std::uint16_t sendFlags = 0;     // 0x0010 screenshot
    bool sendConfigured = false;     // a mail or web method is set
    std::uint8_t mailKind = 0;       // 1 the mail program (which asks for the address itself)
    std::uint8_t webKind = 0;
    bool duplicate = false; // the error is already in the log
    bool screenshotTaken = false;
    int terminateChoice = 0; // 0 none, 1 terminate, 2 restart
    int errorsBeforeTerminateButton = 0;
    int handledErrors = 1;
    int autoCloseSeconds = 0;
    int firstDetailsTab = 0;
    std::string supportPage; // the link under the buttons opens it; no link when blank
    // Shown by a process of its own for a program whose windows it cannot see (a fault): the
    // program's top-most windows (a splash, a dialog of the start-up) must not cover it.
    bool forAnotherProcess = false;
    std::function<std::string(int)> text; // customisable texts; the defaults when empty
};

// What the user chose.
struct CrashDialogResult {
    bool send = false;
    bool attachScreenshot = false;
    bool copyToClipboard = false;
    bool cancelled = false;
    int terminate = 0; // 1 terminate or 2 restart requested
    std::string email;
    std::string reproduceSteps;
    bool showDetails = false; // the classic dialog's link asked for the detailed dialog
};

// The detailed dialog.
class TCrashDialog : public QDialog {
    Q_OBJECT
public:
    explicit TCrashDialog(QWidget* parent = nullptr);

    // Fills the dialog for one error: the shown message and the report text.
    void Prepare(const std::string& message, const std::string& report,
                 const CrashDialogSettings& settings, bool shownAgain = false);
    CrashDialogResult Result() const;
    bool DetailsView() const { return detailsView_; }
    void SetDetailsView(bool details);
    void done(int result) override;

    QLabel* lbMessage;
    QTabWidget* tcPages;
    QPushButton* btTerminate;
    QPushButton* btHelp;
    QPushButton* btOK;
    QPushButton* btDetails;
    QCheckBox* cbSend;
    QCheckBox* cbScreenshot;
    QCheckBox* cbCopy;
    QLabel* lbSupport;
    // Opens the support page (in the browser).
    std::function<bool(const QUrl&)> openPage;
    QPlainTextEdit* edGeneral;
    TListViewItems* lvCallStack;
    TListViewItems* lvModules;
    TListViewItems* lvProcesses;
    QPlainTextEdit* edAssembler;
    QPlainTextEdit* edCPU;

protected:
    bool event(QEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;

private:
    std::string Text(int n) const;
    void SetButtonWidths();
    CrashDialogSettings settings_;
    std::string message_;
    bool detailsView_ = false;
    bool escaped_ = false; // closed with Esc: nothing is sent
    bool terminateRequested_ = false;
    int idleSeconds_ = 0;
    QTimer* autoClose_;
    // "ZidezoVer.ini" in the library's data folder: the details view's size, place and columns.
    static std::filesystem::path CoordinatesFile();
};

// The classic dialog: the message, a request to tell about the problem, the steps and the e-mail
// address, and "Send Error Report" or "Don't Send".
class TClassicCrashDialog : public QDialog {
    Q_OBJECT
public:
    explicit TClassicCrashDialog(QWidget* parent = nullptr);
    void Prepare(const std::string& message, const CrashDialogSettings& settings);
    CrashDialogResult Result() const { return result_; }

    QPlainTextEdit* edMessage;
    QCheckBox* cbRestart;
    QLabel* lbDetailsLink;
    QPlainTextEdit* edSteps;
    QLineEdit* edEmail;
    QPushButton* btSend;
    QPushButton* btDontSend;

    void done(int result) override;

protected:
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    std::string Text(int n) const;
    // False (after telling the user) when the e-mail box holds something that is no address.
    bool EmailAccepted();
    CrashDialogSettings settings_;
    CrashDialogResult result_;
    bool sendOffered_ = false;
    // The automatic closing after the options' number of seconds without input.
    QTimer* autoClose_;
    int idleSeconds_ = 0;
    bool autoClosed_ = false;
};

// The steps that led to the error.
class TReproduceDialog : public QDialog {
    Q_OBJECT
public:
    explicit TReproduceDialog(QWidget* parent = nullptr);
    // With `autoCloseSeconds` above 0 the dialog closes itself after that many seconds without
    // input, as the other crash dialogs do: an unattended machine finishes its report.
    void Prepare(const std::string& steps, const std::function<std::string(int)>& text,
                 int autoCloseSeconds = 0);
    std::string Steps() const;
    QPlainTextEdit* edSteps;

protected:
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    QTimer* autoClose_;
    int autoCloseSeconds_ = 0;
    int idleSeconds_ = 0;
};

// The send-progress window.
class TSendProgressDialog : public QDialog, public SendProgressSink {
    Q_OBJECT
public:
    explicit TSendProgressDialog(QWidget* parent = nullptr);
    // Caption and place: `modal` (shown for another process, which cannot see this one's
    // windows) centred in the work area and kept in front; otherwise a small tool window in the
    // work area's bottom-right corner beside the program's windows.
    void Prepare(const std::function<std::string(int)>& text, bool modal);
    void SetText(const std::string& text) override;
    void SetPosition(int position) override;
    void Close() override;
    QLabel* lbText;
    QProgressBar* pbProgress;
};

// Tells the user whether sending the report worked (or that a tracker closed the bug): a box
// with caption text 0, the text and the information (`good`) or error icon, kept in front.
void ShowSendOutcome(const std::string& message, bool good,
                     const std::function<std::string(int)>& text);

// The boxes of the crash handling beside its dialogs.
enum class CrashBoxKind { Question, Information, Error };
// Shows a box of `kind` (modal) in front of every window of the program, the splash included,
// as the crash dialogs come; true when a question was answered Yes.
bool ShowCrashBox(CrashBoxKind kind, const std::string& caption, const std::string& message,
                  const CrashDialogSettings& settings);

// Shows the steps dialog (modal) with `steps` in its box; gives the trimmed steps typed.
std::string ShowReproduceDialog(const std::string& steps, const CrashDialogSettings& settings);

// Builds the dialogs once, at start-up.
void PrepareCrashDialogs();
TCrashDialog* CrashDialog();
TClassicCrashDialog* ClassicCrashDialog();

// Shows the dialog of the settings' kind for one error (modal), following the classic dialog's
// link to the detailed one; gives the user's choices.
CrashDialogResult ShowExceptionDialog(const std::string& message, const std::string& report,
                                      CrashDialogSettings settings);

// Lets the engine take a picture of the program's screen for reports.
void InstallScreenshotCapture();

} // namespace quorvel::crash
