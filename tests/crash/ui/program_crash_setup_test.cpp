// The program's crash library: an error raised on the user interface's thread is shown by the
// dialog in this process (a fault, which stops that thread, goes to a process of its own; the
// Xvfb test fault_dialog_under_xvfb.py covers that).

#include "crash/ui/program_crash_setup.h"

#include "crash/crash_activation.h"
#include "crash/crash_errors.h"
#include "crash/crash_events.h"
#include "crash/crash_handling.h"
#include "crash/leak_tracker.h"
#include "crash/ui/crash_dialogs.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QEventLoop>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>

#include "crash/crash_options.h"
#include "crash/report_coordinates.h"
#include "crash/report_steps.h"
#include "crash/report_text.h"
#include "support/loopback_server.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

using namespace quorvel::crash;

TEST(ProgramCrashSetup, ErrorOfTheInterfaceThreadShowsTheDialogHere) {
    // The crash tests' program carries a data block with the default options (the classic
    // dialog, nothing sent).
    const auto program =
        std::filesystem::read_symlink("/proc/self/exe").parent_path() / "crash_tests";
    ASSERT_TRUE(std::filesystem::exists(program)) << program;
    ASSERT_TRUE(
        ActivateProgramCrashLibrary([] { return quorvel::platform::kNoWindow; }, program.string()));
    const quorvel::test::TempDir folder;
    CurrentZidezoVerOptions().LogFolder = folder.path().string();

    // Answers the dialog once it is up: "Don't Send".
    std::string shownMessage;
    bool answered = false;
    QTimer answer;
    answer.setInterval(20);
    QObject::connect(&answer, &QTimer::timeout, [&] {
        auto* dialog = qobject_cast<TClassicCrashDialog*>(QApplication::activeModalWidget());
        if (!dialog || !dialog->isVisible() || answered) return;
        answered = true;
        shownMessage = dialog->edMessage->toPlainText().toStdString();
        QTest::mouseClick(dialog->btDontSend, Qt::LeftButton);
    });
    answer.start();

    ClearLibraryError();
    ExceptionManager(MakeCapturedError(CapturedErrorKind::Other, "raised by a window"), 0,
                     kDisplayAutomatic, 0);
    answer.stop();
    DeactivateCrashLibrary();

    EXPECT_TRUE(answered) << "no dialog was shown in this process";
    EXPECT_EQ(shownMessage, "raised by a window");
    EXPECT_NE(LastLibraryError().code, TZidezoVerErrorCode::eeShowError);
}

// The report names the window the user worked in and the control that had the focus, with what
// the user typed into it (a password as stars), as they were when the error happened.
TEST(ProgramCrashSetup, ReportNamesTheActiveWindowAndTheFocusedControl) {
    const quorvel::test::TempDir folder;
    const quorvel::test::ScopedEnv home("HOME", folder.path().string().c_str());
    const quorvel::test::ScopedEnv dataHome("XDG_DATA_HOME", nullptr);
    const auto program =
        std::filesystem::read_symlink("/proc/self/exe").parent_path() / "crash_tests";
    ASSERT_TRUE(
        ActivateProgramCrashLibrary([] { return quorvel::platform::kNoWindow; }, program.string()));
    TZidezoModuleOptionsEx& options = CurrentZidezoVerOptions();
    options.DialogKind = 0;
    options.SaveLog = true;
    options.LogFolder = (folder / "log").string();

    QWidget window;
    window.setWindowTitle("Live analyser\t- Channel 1");
    auto* level = new QLineEdit;
    auto* password = new QLineEdit;
    password->setEchoMode(QLineEdit::Password);
    auto* layout = new QVBoxLayout(&window);
    layout->addWidget(level);
    layout->addWidget(password);
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));

    const auto report = [&](const char* message) {
        ExceptionManager(MakeCapturedError(CapturedErrorKind::Other, message), 0, kDisplayAutomatic,
                         0);
        std::string log;
        for (const auto& file : std::filesystem::directory_iterator(folder / "log"))
            if (file.path().extension() == ".elf") log = quorvel::test::readFile(file.path());
        return log.substr(std::min(log.size(), log.rfind(message)));
    };
    const auto field = [](const std::string& log, const std::string& number) {
        const auto at = log.find("\r\n  " + number + " ");
        if (at == std::string::npos) return std::string("(no field " + number + ")");
        const auto colon = log.find(": ", at);
        return log.substr(colon + 2, log.find("\r\n", colon) - colon - 2);
    };

    QTest::mouseClick(level, Qt::LeftButton);
    QTest::keyClicks(level, "-20.5");
    const std::string first = report("raised while typing a level");
    EXPECT_EQ(field(first, "4.1"), "QWidget") << first;
    EXPECT_EQ(field(first, "4.2"), "Live analyser - Channel 1") << first;
    EXPECT_EQ(field(first, "4.3"), "QLineEdit") << first;
    EXPECT_EQ(field(first, "4.4"), "-20.5") << first;

    QTest::mouseClick(password, Qt::LeftButton);
    QTest::keyClicks(password, "secret");
    const std::string second = report("raised while typing a password");
    EXPECT_EQ(field(second, "4.3"), "QLineEdit") << second;
    EXPECT_EQ(field(second, "4.4"), "******") << second;
    DeactivateCrashLibrary();
}

// An error of the user interface's thread whose report the user sends: the picture of the screen,
// taken before the dialog, goes with it in the archive.
TEST(ProgramCrashSetup, SentReportCarriesTheScreenshot) {
    const quorvel::test::TempDir folder;
    std::filesystem::create_directories(folder / "out");
    quorvel::test::LoopbackServer server("crash_smtp_server.py", folder.path(),
                                         {(folder / "out").string(), "accept", "1"});
    ASSERT_GT(server.port(), 0);
    const auto program =
        std::filesystem::read_symlink("/proc/self/exe").parent_path() / "crash_tests";
    ASSERT_TRUE(
        ActivateProgramCrashLibrary([] { return quorvel::platform::kNoWindow; }, program.string()));
    TZidezoModuleOptionsEx& options = CurrentZidezoVerOptions();
    options.MailKind = 2;
    options.SmtpServer = "127.0.0.1";
    options.SmtpPortNumber = static_cast<std::uint16_t>(server.port());
    options.MailSender = "quorvel@example.invalid";
    options.MailRecipients = "support@example.invalid";
    options.MailSubject = "Quorvel crash";
    // A log of its own: an error already in the log is a duplicate, which is not offered to send.
    options.LogFolder = folder.path().string();
    ASSERT_TRUE(options.SendFlags & 0x0010) << "the default options send a screenshot";

    QWidget window;
    window.resize(240, 120);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    bool sent = false;
    QTimer answer;
    answer.setInterval(20);
    QObject::connect(&answer, &QTimer::timeout, [&] {
        auto* dialog = qobject_cast<TClassicCrashDialog*>(QApplication::activeModalWidget());
        if (!dialog || !dialog->isVisible() || sent) return;
        sent = true;
        QTest::mouseClick(dialog->btSend, Qt::LeftButton);
    });
    answer.start();
    ExceptionManager(MakeCapturedError(CapturedErrorKind::Other, "raised by a window"), 0,
                     kDisplayAutomatic, 0);
    answer.stop();
    DeactivateCrashLibrary();

    ASSERT_TRUE(sent);
    ASSERT_TRUE(server.WaitForExit()) << LastLibraryError().message;
    const std::string archive = quorvel::test::readFile(folder / "out" / "mail-1-BugReport.zip");
    ASSERT_FALSE(archive.empty()) << quorvel::test::readFile(folder / "out" / "mail-1.txt");
    EXPECT_NE(archive.find("Screenshot.png"), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(ReportScreenshotFile())) << "the copy is removed";
}

// Runs `act` once on each crash dialog of this process as it comes up.
class EachDialog {
public:
    explicit EachDialog(std::function<void(QWidget*)> act) : act_(std::move(act)) {
        timer_.setInterval(20);
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            QWidget* dialog = QApplication::activeModalWidget();
            if (answered_ && !answered_->isVisible()) answered_ = nullptr;
            if (!dialog || !dialog->isVisible() || dialog == answered_) return;
            answered_ = dialog;
            act_(dialog);
        });
        timer_.start();
    }

private:
    std::function<void(QWidget*)> act_;
    QTimer timer_;
    // Guarded: a box deleted after it closed may leave its address to the next one.
    QPointer<QWidget> answered_;
};

// The steps and the address the user types are kept in the report the log holds: typed into the
// classic dialog, or into the steps dialog that follows the detailed one.
TEST(ProgramCrashSetup, StepsAndAddressTypedAreKeptInTheLog) {
    for (const int kind : {2, 3}) {
        SCOPED_TRACE(kind == 2 ? "classic dialog" : "detailed dialog, then the steps dialog");
        const quorvel::test::TempDir folder;
        const quorvel::test::ScopedEnv home("HOME", folder.path().string().c_str());
        const quorvel::test::ScopedEnv dataHome("XDG_DATA_HOME", nullptr);
        const auto program =
            std::filesystem::read_symlink("/proc/self/exe").parent_path() / "crash_tests";
        ASSERT_TRUE(ActivateProgramCrashLibrary([] { return quorvel::platform::kNoWindow; },
                                                program.string()));
        TZidezoModuleOptionsEx& options = CurrentZidezoVerOptions();
        options.DialogKind = static_cast<std::uint8_t>(kind);
        options.LogFlags |= kLogAskSteps;
        options.LogFolder = (folder / "log").string();
        // A report could be sent (so the address is asked for); the user declines.
        options.MailKind = 2;
        options.SmtpServer = "127.0.0.1";
        options.MailRecipients = "support@example.invalid";

        std::vector<std::string> shown;
        const EachDialog answer([&](QWidget* dialog) {
            if (auto* classic = qobject_cast<TClassicCrashDialog*>(dialog)) {
                shown.push_back("classic");
                QTest::keyClicks(classic->edSteps, "Opened the RTA window");
                QTest::keyClicks(classic->edEmail, "user@example.invalid");
                QTest::mouseClick(classic->btDontSend, Qt::LeftButton);
            } else if (auto* detailed = qobject_cast<TCrashDialog*>(dialog)) {
                shown.push_back("detailed");
                detailed->cbSend->setChecked(false);
                QTest::mouseClick(detailed->btOK, Qt::LeftButton);
            } else if (auto* steps = qobject_cast<TReproduceDialog*>(dialog)) {
                shown.push_back("steps");
                QTest::keyClicks(steps->edSteps, "Opened the RTA window");
                QTest::mouseClick(steps->findChild<QPushButton*>("btOK"), Qt::LeftButton);
            }
        });
        ExceptionManager(MakeCapturedError(CapturedErrorKind::Other, "raised by a window"), 0,
                         kDisplayAutomatic, 0);
        DeactivateCrashLibrary();

        const std::vector<std::string> expected =
            kind == 2 ? std::vector<std::string>{"classic"}
                      : std::vector<std::string>{"detailed", "steps"};
        EXPECT_EQ(shown, expected);
        std::string log;
        for (const auto& file : std::filesystem::directory_iterator(folder / "log"))
            if (file.path().extension() == ".elf") log = quorvel::test::readFile(file.path());
        ASSERT_FALSE(log.empty()) << "no log in " << (folder / "log");
        // The steps in a section of their own, titled "Request".
        const auto request = log.find("\r\nRequest:\r\n");
        ASSERT_NE(request, std::string::npos) << log;
        EXPECT_NE(log.find("Opened the RTA window", request), std::string::npos) << log;
        if (kind == 2) {
            const auto email = log.find("\r\n  3.3 Email");
            ASSERT_NE(email, std::string::npos) << log;
            const std::string line = log.substr(email + 2, log.find("\r\n", email + 2) - email - 2);
            EXPECT_NE(line.find(": user@example.invalid"), std::string::npos) << line;
            EXPECT_EQ(LoadDialogCoordinates(folder / ".local/share/ZidezoVer/ZidezoVer.ini").email,
                      "user@example.invalid");
            // and offered again in the next dialog.
            TClassicCrashDialog next;
            CrashDialogSettings settings;
            settings.sendConfigured = true;
            settings.mailKind = 2;
            next.Prepare("another error", settings);
            EXPECT_EQ(next.edEmail->text().toStdString(), "user@example.invalid");
        }
    }
}

// Runs `act` on each crash dialog of this process each time it is shown (also a window shown
// again), once its own loop runs.
class EachShowing : public QObject {
public:
    explicit EachShowing(std::function<void(QWidget*)> act) : act_(std::move(act)) {
        qApp->installEventFilter(this);
    }
    ~EachShowing() override { qApp->removeEventFilter(this); }
    bool eventFilter(QObject* watched, QEvent* event) override {
        auto* dialog = qobject_cast<QDialog*>(watched);
        if (event->type() == QEvent::Show && dialog != nullptr && dialog->isWindow()) {
            const QPointer<QDialog> shown(dialog);
            QTimer::singleShot(0, this, [this, shown] {
                if (shown && shown->isVisible()) act_(shown);
            });
        }
        return false;
    }

private:
    std::function<void(QWidget*)> act_;
};

// The same error again is a repeat (the log's no-duplicates option): its count in the log goes
// up, and it is neither logged again nor sent. Its dialog offers no sending, asks for no address
// and no steps, and no steps dialog follows; the first occurrence's dialog offered all of them.
TEST(ProgramCrashSetup, RepeatedErrorsDialogOffersNoSendingAndAsksNoSteps) {
    for (const int kind : {2, 3}) {
        SCOPED_TRACE(kind == 2 ? "classic dialog" : "detailed dialog");
        const quorvel::test::TempDir folder;
        const quorvel::test::ScopedEnv home("HOME", folder.path().string().c_str());
        const quorvel::test::ScopedEnv dataHome("XDG_DATA_HOME", nullptr);
        const auto program =
            std::filesystem::read_symlink("/proc/self/exe").parent_path() / "crash_tests";
        ASSERT_TRUE(ActivateProgramCrashLibrary([] { return quorvel::platform::kNoWindow; },
                                                program.string()));
        TZidezoModuleOptionsEx& options = CurrentZidezoVerOptions();
        options.DialogKind = static_cast<std::uint8_t>(kind);
        options.LogFlags |= kLogNoDuplicates | kLogAskSteps;
        options.SaveLog = true;
        options.LogFolder = (folder / "log").string();
        // A report could be sent by mail; the user declines each time.
        options.MailKind = 2;
        options.SmtpServer = "127.0.0.1";
        options.MailRecipients = "support@example.invalid";

        // What each dialog offered: sending, the address, the steps; and the steps dialogs.
        std::vector<std::vector<bool>> offers;
        int stepsDialogs = 0;
        // Each showing answered (the classic dialog is one window shown again for the repeat).
        const EachShowing answer([&](QWidget* dialog) {
            if (auto* classic = qobject_cast<TClassicCrashDialog*>(dialog)) {
                offers.push_back({classic->btSend->isVisible(), classic->edEmail->isVisible(),
                                  classic->edSteps->isVisible()});
                QTest::mouseClick(classic->btDontSend, Qt::LeftButton);
            } else if (auto* detailed = qobject_cast<TCrashDialog*>(dialog)) {
                offers.push_back({detailed->cbSend->isVisible(), false, false});
                detailed->cbSend->setChecked(false);
                QTest::mouseClick(detailed->btOK, Qt::LeftButton);
            } else if (auto* steps = qobject_cast<TReproduceDialog*>(dialog)) {
                ++stepsDialogs;
                QTest::mouseClick(steps->findChild<QPushButton*>("btOK"), Qt::LeftButton);
            }
        });
        // One place raises it: the same call stack, the same error ID.
        const auto raiseTheError = [] {
            ExceptionManager(MakeCapturedError(CapturedErrorKind::Other, "raised twice"), 0,
                             kDisplayAutomatic, 0);
        };
        for (int i = 0; i < 2; ++i)
            raiseTheError();
        DeactivateCrashLibrary();

        std::string log;
        for (const auto& file : std::filesystem::directory_iterator(folder / "log"))
            if (file.path().extension() == ".elf") log = quorvel::test::readFile(file.path());
        const TLogFile logged = TLogFile::FromText(log);
        ASSERT_EQ(logged.GetReportCount(), 1) << log;
        ASSERT_EQ(logged.GetFieldValue("2.8", 0), "2") << "the second error was no repeat";
        const std::vector<bool> everything =
            kind == 2 ? std::vector<bool>{true, true, true} : std::vector<bool>{true, false, false};
        ASSERT_EQ(offers.size(), 2u);
        EXPECT_EQ(offers[0], everything) << "the first occurrence";
        EXPECT_EQ(offers[1], std::vector<bool>(3, false)) << "the repeat";
        EXPECT_EQ(stepsDialogs, kind == 3 ? 1 : 0) << "steps asked for the repeat";
    }
}

// An error raised on the user interface's thread while a menu loop runs there (a popup holding
// the pointer and the keyboard): the loop is ended, as when the user turns to another program,
// and the grabs are let go before the dialog shows; else no click and no key would reach it.
TEST(ProgramCrashSetup, ErrorInsideAMenuLoopEndsTheLoopBeforeTheDialog) {
    const quorvel::test::TempDir folder;
    const auto program =
        std::filesystem::read_symlink("/proc/self/exe").parent_path() / "crash_tests";
    ASSERT_TRUE(
        ActivateProgramCrashLibrary([] { return quorvel::platform::kNoWindow; }, program.string()));
    TZidezoModuleOptionsEx& options = CurrentZidezoVerOptions();
    options.DialogKind = 2;
    options.LogFolder = folder.path().string();

    // The menu: a popup with the grabs, and a loop that ends when the program loses the user.
    QWidget menu(nullptr, Qt::Popup);
    menu.resize(120, 80);
    menu.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&menu));
    menu.grabMouse();
    menu.grabKeyboard();
    struct MenuLoop : QObject {
        QEventLoop loop;
        bool ended = false;
        bool eventFilter(QObject*, QEvent* event) override {
            if (event->type() == QEvent::ApplicationDeactivate && !ended) {
                ended = true;
                loop.exit();
            }
            return false;
        }
    } menuLoop;
    qApp->installEventFilter(&menuLoop);

    struct AtTheDialog {
        bool shown = false;
        QWidget* mouseGrabber = nullptr;
        QWidget* keyboardGrabber = nullptr;
        bool loopEnded = false;
        bool popupOpen = true;
    } at;
    const EachDialog answer([&](QWidget* dialog) {
        auto* classic = qobject_cast<TClassicCrashDialog*>(dialog);
        if (classic == nullptr) return;
        at.shown = true;
        at.mouseGrabber = QWidget::mouseGrabber();
        at.keyboardGrabber = QWidget::keyboardGrabber();
        at.loopEnded = menuLoop.ended;
        at.popupOpen = QApplication::activePopupWidget() != nullptr;
        classic->btDontSend->click();
    });
    QTimer::singleShot(0, [] {
        ExceptionManager(MakeCapturedError(CapturedErrorKind::Other, "raised in a menu"), 0,
                         kDisplayAutomatic, 0);
    });
    QTimer::singleShot(60000, &menuLoop.loop, [&] { menuLoop.loop.exit(); });
    menuLoop.loop.exec();
    qApp->removeEventFilter(&menuLoop);
    DeactivateCrashLibrary();

    ASSERT_TRUE(at.shown) << "no dialog was shown";
    EXPECT_EQ(at.mouseGrabber, nullptr) << "the menu still held the pointer";
    EXPECT_EQ(at.keyboardGrabber, nullptr) << "the menu still held the keyboard";
    EXPECT_TRUE(at.loopEnded) << "the menu loop was not told to end";
    EXPECT_FALSE(at.popupOpen) << "the menu was still open";
}

// A failure of the crash library itself (here: building the report) writes its description and
// asks whether to mail it; "Yes" hands the file to the desktop's mail program, and when that
// fails, a box says where the file is to send it by hand. "No" mails nothing.
TEST(ProgramCrashSetup, InternalFailureOffersToMailItsDescription) {
    struct Case {
        const char* name;
        bool yes;
        int mailExit;
        bool mailed, told;
    };
    const Case cases[] = {
        {"yes, mailed", true, 0, true, false},
        {"yes, the mail program fails", true, 3, true, true},
        {"no", false, 0, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const quorvel::test::TempDir folder;
        // The desktop's mail program, as a script that notes how it was called.
        const auto mailer = folder / "xdg-email";
        {
            std::ofstream script(mailer);
            script << "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" << (folder / "mail").string()
                   << "'\nexit " << c.mailExit << "\n";
        }
        std::filesystem::permissions(mailer, std::filesystem::perms::owner_all);
        const quorvel::test::ScopedEnv path(
            "PATH", (folder.path().string() + ":" + std::getenv("PATH")).c_str());
        const auto program =
            std::filesystem::read_symlink("/proc/self/exe").parent_path() / "crash_tests";
        ASSERT_TRUE(ActivateProgramCrashLibrary([] { return quorvel::platform::kNoWindow; },
                                                program.string()));
        CurrentZidezoVerOptions().LogFolder = folder.path().string();
        SetInternalReportsAlways(true);
        SetInternalReportFolder(folder.path().string());
        HandlingSteps steps = MakeReportSteps();
        steps.buildReport = [](TZidezoExceptionRecord&) -> std::string {
            throw std::runtime_error("the report builder broke");
        };
        SetHandlingSteps(steps);

        std::vector<std::string> boxes;
        const EachDialog answer([&](QWidget* dialog) {
            auto* box = qobject_cast<QMessageBox*>(dialog);
            if (!box) return;
            boxes.push_back(box->windowTitle().toStdString() + ": " + box->text().toStdString());
            QAbstractButton* button = box->button(QMessageBox::Yes);
            if (!button || !c.yes) button = box->button(QMessageBox::No);
            if (!button) button = box->button(QMessageBox::Ok);
            QTest::mouseClick(button, Qt::LeftButton);
        });
        ExceptionManager(MakeCapturedError(CapturedErrorKind::Other, "raised by a window"), 0,
                         kDisplayAutomatic, 0);
        DeactivateCrashLibrary();
        SetInternalReportsAlways(false);
        SetInternalReportFolder({});
        const std::string log = (folder / "crash_ui_tests.log").string();
        ASSERT_TRUE(std::filesystem::exists(log));
        const std::string description = quorvel::test::readFile(log);
        EXPECT_NE(description.find("the report builder broke"), std::string::npos) << description;

        ASSERT_EQ(boxes.size(), c.told ? 2u : 1u) << (boxes.empty() ? "" : boxes.back());
        EXPECT_EQ(boxes[0].rfind("Probably internal bug: ", 0), 0u) << boxes[0];
        EXPECT_NE(boxes[0].find(log), std::string::npos) << boxes[0];
        const std::string mail = quorvel::test::readFile(folder / "mail");
        if (c.mailed) {
            EXPECT_EQ(mail, "--subject\n" + InternalBugSubject() + "\n--attach\n" + log + "\n" +
                                kInternalBugAddress + "\n");
        } else {
            EXPECT_TRUE(mail.empty()) << mail;
        }
        if (c.told) {
            EXPECT_EQ(boxes[1].rfind("Information: ", 0), 0u) << boxes[1];
            EXPECT_NE(boxes[1].find(log), std::string::npos) << boxes[1];
        }
    }
}

// What the user sees of the send-progress window: its caption whenever it shows, the texts and
// positions as they are painted, and whether it is on the screen.
class ProgressWatcher : public QObject {
public:
    ProgressWatcher() { qApp->installEventFilter(this); }
    ~ProgressWatcher() override { qApp->removeEventFilter(this); }
    std::vector<std::string> captions, texts;
    std::vector<int> positions;
    bool visible() const {
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (qobject_cast<TSendProgressDialog*>(widget) && widget->isVisible()) return true;
        return false;
    }

protected:
    bool eventFilter(QObject* object, QEvent* event) override {
        auto* widget = qobject_cast<QWidget*>(object);
        auto* window = widget ? qobject_cast<TSendProgressDialog*>(widget->window()) : nullptr;
        if (!window) return false;
        if (event->type() == QEvent::Show && widget == window)
            captions.push_back(window->windowTitle().toStdString());
        if (event->type() == QEvent::Paint && widget == window->lbText) {
            const std::string text = window->lbText->text().toStdString();
            if (texts.empty() || texts.back() != text) texts.push_back(text);
        }
        if (event->type() == QEvent::Paint && widget == window->pbProgress)
            positions.push_back(window->pbProgress->value());
        return false;
    }
};

// A report the user sends from the dialog of an error of the user interface's thread: the
// send-progress window shows the mail's steps while it is sent and is gone when the user is told
// whether sending worked (an information box when the server took the mail, an error box when
// nobody listened at the server's port).
TEST(ProgramCrashSetup, SendShowsItsProgressAndTellsTheOutcome) {
    struct Case {
        const char* name;
        bool serverListens;
        const char* told;
        QMessageBox::Icon icon;
    };
    const Case cases[] = {
        {"sent", true, "The message was sent successfully.", QMessageBox::Information},
        {"refused", false, "Sorry, sending the message didn't work.", QMessageBox::Critical},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const quorvel::test::TempDir folder;
        std::filesystem::create_directories(folder / "out");
        std::unique_ptr<quorvel::test::LoopbackServer> server;
        int port = 0;
        if (c.serverListens) {
            server = std::make_unique<quorvel::test::LoopbackServer>(
                "crash_smtp_server.py", folder.path(),
                std::vector<std::string>{(folder / "out").string(), "accept", "1"});
            port = server->port();
        } else {
            // A loopback port nobody listens on: bound for a moment and given back.
            const int closed = socket(AF_INET, SOCK_STREAM, 0);
            sockaddr_in address{};
            address.sin_family = AF_INET;
            address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            socklen_t length = sizeof address;
            ASSERT_EQ(bind(closed, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
            ASSERT_EQ(getsockname(closed, reinterpret_cast<sockaddr*>(&address), &length), 0);
            port = ntohs(address.sin_port);
            close(closed);
        }
        ASSERT_GT(port, 0);
        const auto program =
            std::filesystem::read_symlink("/proc/self/exe").parent_path() / "crash_tests";
        ASSERT_TRUE(ActivateProgramCrashLibrary([] { return quorvel::platform::kNoWindow; },
                                                program.string()));
        TZidezoModuleOptionsEx& options = CurrentZidezoVerOptions();
        options.MailKind = 2;
        options.SmtpServer = "127.0.0.1";
        options.SmtpPortNumber = static_cast<std::uint16_t>(port);
        options.MailSender = "quorvel@example.invalid";
        options.MailRecipients = "support@example.invalid";
        options.LogFolder = folder.path().string();
        ASSERT_TRUE(options.SendFlags & 0x0001) << "the default options show the progress";
        options.SendFlags |= 0x0002; // and the outcome

        ProgressWatcher progress;
        std::vector<std::string> boxes;
        std::vector<bool> progressShownAtTheBox;
        const EachDialog answer([&](QWidget* dialog) {
            if (auto* classic = qobject_cast<TClassicCrashDialog*>(dialog)) {
                QTest::mouseClick(classic->btSend, Qt::LeftButton);
            } else if (auto* box = qobject_cast<QMessageBox*>(dialog)) {
                boxes.push_back(box->windowTitle().toStdString() + ": " +
                                box->text().toStdString());
                EXPECT_EQ(box->icon(), c.icon);
                progressShownAtTheBox.push_back(progress.visible());
                QTest::mouseClick(box->button(QMessageBox::Ok), Qt::LeftButton);
            }
        });
        ExceptionManager(MakeCapturedError(CapturedErrorKind::Other, "raised by a window"), 0,
                         kDisplayAutomatic, 0);
        DeactivateCrashLibrary();

        // A refused connection is shown with its reason first, then the outcome.
        ASSERT_EQ(boxes.size(), c.serverListens ? 1u : 2u) << testing::PrintToString(boxes);
        if (!c.serverListens) {
            EXPECT_EQ(boxes[0].rfind("Error.: ", 0), 0u) << boxes[0];
            EXPECT_NE(boxes[0].find("Couldn't connect to server"), std::string::npos) << boxes[0];
        }
        EXPECT_EQ(boxes.back(), std::string("Information.: ") + c.told);
        EXPECT_FALSE(progressShownAtTheBox.back()) << "the progress window covers the outcome";
        EXPECT_FALSE(progress.visible());
        ASSERT_FALSE(progress.captions.empty()) << "no send-progress window was shown";
        EXPECT_EQ(progress.captions.front(), "Send.");
        const std::string connecting = "Message 1/1: Connecting with server...";
        EXPECT_NE(std::find(progress.texts.begin(), progress.texts.end(), connecting),
                  progress.texts.end())
            << testing::PrintToString(progress.texts);
        if (c.serverListens) {
            ASSERT_TRUE(server->WaitForExit());
            EXPECT_TRUE(std::filesystem::exists(folder / "out" / "mail-1.txt"));
            EXPECT_NE(std::find(progress.texts.begin(), progress.texts.end(),
                                "Message 1/1: Sending message..."),
                      progress.texts.end())
                << testing::PrintToString(progress.texts);
            ASSERT_FALSE(progress.positions.empty());
            EXPECT_EQ(progress.positions.back(), 100);
        }
    }
}

// Answers each crash dialog of this process with "Don't Send" and notes its message.
class DialogAnswerer {
public:
    DialogAnswerer() {
        timer_.setInterval(20);
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            auto* dialog = qobject_cast<TClassicCrashDialog*>(QApplication::activeModalWidget());
            if (!dialog || !dialog->isVisible() || dialog == answered_) return;
            answered_ = dialog;
            std::printf("shown: %s\n", dialog->edMessage->toPlainText().toUtf8().constData());
            std::fflush(stdout);
            QTest::mouseClick(dialog->btDontSend, Qt::LeftButton);
        });
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            if (answered_ && !answered_->isVisible()) answered_ = nullptr;
        });
        timer_.start();
    }

private:
    QTimer timer_;
    QDialog* answered_ = nullptr;
};

void* leaked[10];
[[gnu::noinline]] void LeakTenBlocks() {
    for (void*& block : leaked)
        block = new char[16];
}

[[gnu::noinline]] void WritePastTheEnd() {
    // Called by name: a new-expression's pair may be left out by the compiler.
    char* block = static_cast<char*>(::operator new(8));
    volatile std::size_t at = 8;
    block[at] = 1;
    ::operator delete(block);
}

// Run by the two tests below in a copy of this program, whose data block asks for leak tracking:
// QUORVEL_LEAKING_PROGRAM=leak leaks ten blocks, =damage writes past a block's end, =damage+leak
// does both.
TEST(ProgramCrashSetup, LeakingProgram) {
    const char* what = std::getenv("QUORVEL_LEAKING_PROGRAM");
    if (!what) GTEST_SKIP() << "the program of another test";
    const std::string choice = what;
    {
        const DialogAnswerer answerer;
        const ProgramCrashLibrary library([] { return quorvel::platform::kNoWindow; }, "1.40.0.0");
        ASSERT_TRUE(library.Active());
        if (choice == "damage" || choice == "damage+leak") WritePastTheEnd();
        if (choice == "leak" || choice == "damage+leak") LeakTenBlocks();
    }
    // The leaks are reported when the process ends, after this program's objects (the
    // application object too) are gone: the dialog is then asked of a process of its own, this
    // program started again, which must run no test.
    unsetenv("QUORVEL_LEAKING_PROGRAM");
    setenv("GTEST_FILTER", "NoTest.AtAll", 1);
    std::printf("ended\n");
}

// The output of the leaking program, its log and how it ended.
struct LeakingRun {
    std::string output;
    std::string log;
    int status = -1;
};
LeakingRun runLeakingProgram(const std::string& choice) {
    const quorvel::test::TempDir folder;
    const auto program = folder / "leaking_program";
    std::filesystem::copy_file("/proc/self/exe", program);
    std::filesystem::permissions(program, std::filesystem::perms::owner_exec,
                                 std::filesystem::perm_options::add);
    const std::string command = "cd '" + folder.path().string() + "' && HOME='" +
                                folder.path().string() + "' QUORVEL_LEAKING_PROGRAM=" + choice +
                                " QT_QPA_PLATFORM=offscreen '" + program.string() +
                                "' --gtest_filter=ProgramCrashSetup.LeakingProgram 2>&1";
    LeakingRun run;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[4096];
        while (std::fgets(buffer, sizeof buffer, pipe))
            run.output += buffer;
        run.status = pclose(pipe);
    }
    run.log = quorvel::test::readFile(folder / "leaking_program.elf");
    return run;
}

TEST(ProgramCrashSetup, DamageIsReportedWhenTheBlockIsReleased) {
    if (!quorvel::crash::LeakTrackingAvailable())
        GTEST_SKIP() << "the sanitizer keeps the allocation functions";
    const auto [output, log, status] = runLeakingProgram("damage");
    EXPECT_NE(output.find("shown: Memory Overrun leak.\n"), std::string::npos) << output;
    EXPECT_NE(output.find("ended"), std::string::npos) << output;
    EXPECT_EQ(status, 0) << output;
    EXPECT_NE(log.find("EMemoryOverrun"), std::string::npos) << log;
}

TEST(ProgramCrashSetup, LeaksAreReportedAtTheProcessEnd) {
    if (!quorvel::crash::LeakTrackingAvailable())
        GTEST_SKIP() << "the sanitizer keeps the allocation functions";
    const auto [output, log, status] = runLeakingProgram("leak");
    EXPECT_NE(output.find("ended"), std::string::npos) << output;
    EXPECT_EQ(status, 0) << output;
    // After the test and the application object have ended: the ten blocks, still the
    // program's, as one leak with its origin.
    EXPECT_NE(log.find("EMemoryLeak"), std::string::npos) << output << log;
    EXPECT_NE(log.find("Memory Leak: Total size=160 - Count=10"), std::string::npos) << log;
    EXPECT_NE(log.find("LeakTenBlocks"), std::string::npos) << "the leak's call stack";
}

// A report during the run leaves the handling's per-thread state with contents of its own; the
// main thread's thread-local objects have ended before the leaks are reported at the exit.
TEST(ProgramCrashSetup, LeaksAreReportedAtTheEndAfterDamageReportedDuringTheRun) {
    if (!quorvel::crash::LeakTrackingAvailable())
        GTEST_SKIP() << "the sanitizer keeps the allocation functions";
    const auto [output, log, status] = runLeakingProgram("damage+leak");
    EXPECT_NE(output.find("shown: Memory Overrun leak.\n"), std::string::npos) << output;
    EXPECT_NE(output.find("ended"), std::string::npos) << output;
    EXPECT_EQ(status, 0) << output;
    EXPECT_NE(log.find("EMemoryOverrun"), std::string::npos) << log;
    EXPECT_NE(log.find("Memory Leak: Total size=160 - Count=10"), std::string::npos)
        << output << log;
}

} // namespace
