// The crash dialogs on a real X server (run under Xvfb by the test crash_dialogs_under_xvfb): the
// user's keys and clicks come from the X server (xdotool), and the clipboard is the display's
// own, which other programs read. Under another platform these tests are skipped.

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QGuiApplication>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <sys/types.h>

#include "crash/clipboard_keeper.h"
#include "crash/crash_activation.h"
#include "crash/crash_errors.h"
#include "crash/crash_events.h"
#include "crash/crash_handling.h"
#include "crash/crash_options.h"
#include "crash/ui/clipboard_service.h"
#include "crash/ui/crash_dialogs.h"
#include "crash/ui/program_crash_setup.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace {

using namespace quorvel::crash;

bool onX() {
    return QGuiApplication::platformName() == QLatin1String("xcb");
}

// Runs xdotool with the arguments; false when it fails. It is started from a thread of its own:
// the user interface's thread (inside the crash handling's dialog) does not fork.
bool xdotool(const QStringList& arguments) {
    std::string command = "xdotool";
    for (const QString& argument : arguments)
        command += " '" + argument.toStdString() + "'";
    int status = -1;
    std::thread run([&] { status = std::system(command.c_str()); });
    run.join();
    return status == 0;
}

// Moves the pointer to the middle of `widget` and clicks there, as the X server delivers it.
bool clickInto(QWidget* widget) {
    const QPoint at = widget->mapToGlobal(widget->rect().center());
    return xdotool(
        {"mousemove", "--sync", QString::number(at.x()), QString::number(at.y()), "click", "1"});
}

// Calls `step` every 50 ms while the crash library's dialog is up; `step` gives true when it has
// done its part. The steps run one after the other.
class DialogScript {
public:
    explicit DialogScript(std::vector<std::function<bool()>> steps) : steps_(std::move(steps)) {
        timer_.setInterval(50);
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            if (next_ < steps_.size() && steps_[next_]()) ++next_;
        });
        timer_.start();
    }
    std::size_t Done() const { return next_; }

private:
    std::vector<std::function<bool()>> steps_;
    std::size_t next_ = 0;
    QTimer timer_;
};

// The crash dialog of type `Dialog` when it is the shown modal window, else null.
template <class Dialog>
Dialog* shownDialog() {
    auto* d = qobject_cast<Dialog*>(QApplication::activeModalWidget());
    return d != nullptr && d->isVisible() ? d : nullptr;
}

// Gives the shown dialog the X server's focus, as the user's click would.
bool focusDialog(QWidget* d) {
    if (!d || !QTest::qWaitForWindowExposed(d)) return false;
    xdotool({"windowfocus", "--sync", QString::number(d->winId())});
    return true;
}

std::filesystem::path programWithBlock() {
    return std::filesystem::read_symlink("/proc/self/exe").parent_path() / "crash_tests";
}

std::string logIn(const std::filesystem::path& folder) {
    std::error_code ignored;
    for (const auto& file : std::filesystem::directory_iterator(folder, ignored))
        if (file.path().extension() == ".elf") return quorvel::test::readFile(file.path());
    return {};
}

// The steps and the address typed into the classic dialog, key by key from the X server, are in
// the report the log keeps.
TEST(CrashUnderX, TypedStepsAndAddressAreLogged) {
    if (!onX()) GTEST_SKIP() << "needs an X display (the test crash_dialogs_under_xvfb)";
    const quorvel::test::TempDir folder;
    const quorvel::test::ScopedEnv home("HOME", folder.path().string().c_str());
    const quorvel::test::ScopedEnv dataHome("XDG_DATA_HOME", nullptr);
    ASSERT_TRUE(ActivateProgramCrashLibrary([] { return quorvel::platform::kNoWindow; },
                                            programWithBlock().string()));
    TZidezoModuleOptionsEx& options = CurrentZidezoVerOptions();
    options.DialogKind = 2;
    options.LogFlags |= kLogAskSteps;
    options.LogFolder = (folder / "log").string();
    options.MailKind = 2; // a report could be sent by mail: the address is asked for
    options.SmtpServer = "127.0.0.1";
    options.MailRecipients = "support@example.invalid";

    const std::string steps = "Opened the RTA window";
    const std::string email = "user@example.invalid";
    auto dialog = [] { return shownDialog<TClassicCrashDialog>(); };
    const DialogScript script({
        [&] {
            auto* d = dialog();
            if (!focusDialog(d)) return false;
            return clickInto(d->edSteps) &&
                   xdotool({"type", "--delay", "20", QString::fromStdString(steps)});
        },
        [&] {
            auto* d = dialog();
            if (!d || d->edSteps->toPlainText().toStdString() != steps) return false;
            return clickInto(d->edEmail) &&
                   xdotool({"type", "--delay", "20", QString::fromStdString(email)});
        },
        [&] {
            auto* d = dialog();
            if (!d || d->edEmail->text().toStdString() != email) return false;
            return xdotool({"key", "--clearmodifiers", "alt+d"}); // "&Don't Send"
        },
    });
    ExceptionManager(MakeCapturedError(CapturedErrorKind::Other, "raised by a window"), 0,
                     kDisplayAutomatic, 0);
    DeactivateCrashLibrary();

    EXPECT_EQ(script.Done(), 3u) << "the dialog closed before the keys were typed";
    const std::string log = logIn(folder / "log");
    ASSERT_FALSE(log.empty());
    const auto request = log.find("\r\nRequest:\r\n");
    ASSERT_NE(request, std::string::npos) << log;
    EXPECT_NE(log.find(steps, request), std::string::npos) << log;
    const auto field = log.find("\r\n  3.3 Email");
    ASSERT_NE(field, std::string::npos) << log;
    const std::string line = log.substr(field + 2, log.find("\r\n", field + 2) - field - 2);
    EXPECT_NE(line.find(": " + email), std::string::npos) << line;
}

// Run by CopiedReportOutlivesTheProgram in a process of its own: an error whose detailed dialog
// the user answers with "Copy to Clipboard" (Alt+C) and OK (Alt+O); then the process ends.
TEST(CrashUnderX, CopyingProgram) {
    const char* keeper = std::getenv("QUORVEL_COPYING_PROGRAM");
    if (keeper == nullptr) GTEST_SKIP() << "the program of another test";
    ASSERT_TRUE(onX());
    SetClipboardKeeperProgram(keeper);
    ASSERT_TRUE(ActivateProgramCrashLibrary([] { return quorvel::platform::kNoWindow; },
                                            programWithBlock().string()));
    TZidezoModuleOptionsEx& options = CurrentZidezoVerOptions();
    const quorvel::test::TempDir folder;
    options.LogFolder = folder.path().string();
    options.DialogKind = 3;
    options.DialogFlags |= 0x0004; // the copy box
    auto dialog = [] { return shownDialog<TCrashDialog>(); };
    const DialogScript script({
        [&] {
            auto* d = dialog();
            if (!focusDialog(d)) return false;
            return xdotool({"key", "--clearmodifiers", "alt+c"});
        },
        [&] {
            auto* d = dialog();
            if (!d || !d->cbCopy->isChecked()) return false;
            return xdotool({"key", "--clearmodifiers", "alt+o"});
        },
    });
    ClearLibraryError();
    ExceptionManager(MakeCapturedError(CapturedErrorKind::Other, "raised by a window"), 0,
                     kDisplayAutomatic, 0);
    EXPECT_EQ(script.Done(), 2u);
    std::printf("library error: %s\n", LastLibraryError().message.c_str());
    DeactivateCrashLibrary();
    std::printf("ended\n");
}

// The clipboard keepers started with `home` as their HOME: those that the copying program of a
// test started (they run on after it, as no child of it).
std::vector<pid_t> keepersStartedIn(const std::filesystem::path& home) {
    std::vector<pid_t> found;
    std::error_code ignored;
    for (const auto& entry : std::filesystem::directory_iterator("/proc", ignored)) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::string arguments = quorvel::test::readFile(entry.path() / "cmdline");
        const auto first = arguments.find('\0');
        if (first == std::string::npos ||
            arguments.compare(first + 1, std::string::npos,
                              std::string(kClipboardKeeperArgument) + '\0') != 0)
            continue;
        const std::string environment = quorvel::test::readFile(entry.path() / "environ");
        if (environment.find(std::string("HOME=") + home.string() + '\0') == std::string::npos)
            continue;
        found.push_back(static_cast<pid_t>(std::stoi(name)));
    }
    return found;
}

// Ends the keepers the test started: they end themselves once another program takes the
// clipboard, and are ended when they have not after a while (a test ends what it started, also
// on a display that outlives it).
class KeepersEnded {
public:
    explicit KeepersEnded(std::filesystem::path home) : home_(std::move(home)) {}
    ~KeepersEnded() {
        // Taken over by the test, they end themselves.
        if (QTest::qWaitFor([&] { return keepersStartedIn(home_).empty(); }, 10000)) return;
        for (const int signal : {SIGTERM, SIGKILL}) {
            for (const pid_t keeper : keepersStartedIn(home_))
                kill(keeper, signal);
            if (QTest::qWaitFor([&] { return keepersStartedIn(home_).empty(); }, 10000)) return;
        }
        ADD_FAILURE() << "a clipboard keeper of the test is still running";
    }
    KeepersEnded(const KeepersEnded&) = delete;
    KeepersEnded& operator=(const KeepersEnded&) = delete;

private:
    std::filesystem::path home_;
};

// "Copy to Clipboard" leaves the report on the display's clipboard after the program that copied
// it has ended; another program (this one) reads it there.
TEST(CrashUnderX, CopiedReportOutlivesTheProgram) {
    if (!onX()) GTEST_SKIP() << "needs an X display (the test crash_dialogs_under_xvfb)";
    const char* keeper = std::getenv("QUORVEL_KEEPER_PROGRAM");
    ASSERT_NE(keeper, nullptr) << "the test names the program that keeps the clipboard";
    ASSERT_TRUE(std::filesystem::exists(keeper)) << keeper;
    QClipboard* clipboard = QGuiApplication::clipboard();
    clipboard->setText("before the error");
    const quorvel::test::TempDir folder;
    const KeepersEnded keepersEnded(folder.path());
    const std::string command = "cd '" + folder.path().string() + "' && HOME='" +
                                folder.path().string() + "' QUORVEL_COPYING_PROGRAM='" + keeper +
                                "' '" + std::filesystem::read_symlink("/proc/self/exe").string() +
                                "' --gtest_filter=CrashUnderX.CopyingProgram 2>&1";
    std::string output;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[4096];
        while (std::fgets(buffer, sizeof buffer, pipe))
            output += buffer;
        pclose(pipe);
    }
    ASSERT_NE(output.find("ended\n"), std::string::npos) << output;
    ASSERT_NE(output.find("[  PASSED  ] 1 test"), std::string::npos) << output;

    // The program has ended; the report is still on the clipboard.
    QString copied;
    const bool found = QTest::qWaitFor(
        [&] {
            copied = clipboard->text();
            return copied.contains("raised by a window");
        },
        120000);
    EXPECT_TRUE(found) << "clipboard: " << copied.toStdString() << "\n" << output;
    EXPECT_TRUE(copied.startsWith("ZidezoVer ")) << copied.left(200).toStdString();
    // Taken over again, so that the keeper ends.
    clipboard->setText("after the test");
}

} // namespace
