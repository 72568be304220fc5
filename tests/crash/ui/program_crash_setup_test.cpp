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

#include <QApplication>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QWidget>

#include "crash/crash_options.h"
#include "crash/report_steps.h"
#include "support/loopback_server.h"
#include "support/temp_dir.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <utility>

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
// QUORVEL_LEAKING_PROGRAM=leak leaks ten blocks, =damage writes past a block's end.
TEST(ProgramCrashSetup, LeakingProgram) {
    const char* what = std::getenv("QUORVEL_LEAKING_PROGRAM");
    if (!what) GTEST_SKIP() << "the program of another test";
    const std::string choice = what;
    {
        const DialogAnswerer answerer;
        const ProgramCrashLibrary library([] { return quorvel::platform::kNoWindow; }, "1.40.0.0");
        ASSERT_TRUE(library.Active());
        if (choice == "leak") LeakTenBlocks();
        if (choice == "damage") WritePastTheEnd();
    }
    // The leaks are reported when the process ends, after this program's objects (the
    // application object too) are gone: the dialog is then asked of a process of its own, this
    // program started again, which must run no test.
    unsetenv("QUORVEL_LEAKING_PROGRAM");
    setenv("GTEST_FILTER", "NoTest.AtAll", 1);
    std::printf("ended\n");
}

// The output of the leaking program, and its log.
std::pair<std::string, std::string> runLeakingProgram(const std::string& choice) {
    const quorvel::test::TempDir folder;
    const auto program = folder / "leaking_program";
    std::filesystem::copy_file("/proc/self/exe", program);
    std::filesystem::permissions(program, std::filesystem::perms::owner_exec,
                                 std::filesystem::perm_options::add);
    const std::string command = "cd '" + folder.path().string() + "' && HOME='" +
                                folder.path().string() + "' QUORVEL_LEAKING_PROGRAM=" + choice +
                                " QT_QPA_PLATFORM=offscreen '" + program.string() +
                                "' --gtest_filter=ProgramCrashSetup.LeakingProgram 2>&1";
    std::string output;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[4096];
        while (std::fgets(buffer, sizeof buffer, pipe))
            output += buffer;
        pclose(pipe);
    }
    return {output, quorvel::test::readFile(folder / "leaking_program.elf")};
}

TEST(ProgramCrashSetup, DamageIsReportedWhenTheBlockIsReleased) {
    if (!quorvel::crash::LeakTrackingAvailable())
        GTEST_SKIP() << "the sanitizer keeps the allocation functions";
    const auto [output, log] = runLeakingProgram("damage");
    EXPECT_NE(output.find("shown: Memory Overrun leak.\n"), std::string::npos) << output;
    EXPECT_NE(output.find("ended"), std::string::npos) << output;
    EXPECT_NE(log.find("EMemoryOverrun"), std::string::npos) << log;
}

TEST(ProgramCrashSetup, LeaksAreReportedAtTheProcessEnd) {
    if (!quorvel::crash::LeakTrackingAvailable())
        GTEST_SKIP() << "the sanitizer keeps the allocation functions";
    const auto [output, log] = runLeakingProgram("leak");
    EXPECT_NE(output.find("ended"), std::string::npos) << output;
    // After the test and the application object have ended: the ten blocks, still the
    // program's, as one leak with its origin.
    EXPECT_NE(log.find("EMemoryLeak"), std::string::npos) << output << log;
    EXPECT_NE(log.find("Memory Leak: Total size=160 - Count=10"), std::string::npos) << log;
    EXPECT_NE(log.find("LeakTenBlocks"), std::string::npos) << "the leak's call stack";
}

} // namespace
