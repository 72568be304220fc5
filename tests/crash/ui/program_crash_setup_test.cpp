// The program's crash library: an error raised on the user interface's thread is shown by the
// dialog in this process (a fault, which stops that thread, goes to a process of its own; the
// Xvfb test fault_dialog_under_xvfb.py covers that).

#include "crash/ui/program_crash_setup.h"

#include "crash/crash_activation.h"
#include "crash/crash_errors.h"
#include "crash/crash_events.h"
#include "crash/crash_handling.h"
#include "crash/ui/crash_dialogs.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <filesystem>
#include <string>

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

} // namespace
