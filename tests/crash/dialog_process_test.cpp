// The crash dialog's own process: the request and the answer survive their files, and the
// handling gets the answer of a helper program, or a reason when there is none.
#include "crash/dialog_process.h"

#include "support/temp_dir.h"
#include "support/wait.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>

#include <pthread.h>
#include <sys/stat.h>

namespace quorvel::crash {
namespace {

namespace fs = std::filesystem;

using test::readFile;
using test::writeFile;

DialogRequest sampleRequest() {
    DialogRequest r;
    r.dialogKind = 2;
    r.dialogFlags = 0x018F;
    r.logFlags = 0x32;
    r.sendFlags = 0x0093;
    r.sendConfigured = true;
    r.duplicate = true;
    r.screenshotTaken = false;
    r.terminateChoice = 1;
    r.errorsBeforeTerminateButton = 3;
    r.handledErrors = 7;
    r.autoCloseSeconds = 30;
    r.firstDetailsTab = 4;
    r.options = {0x00, 0xFF, '\n', '=', 0x00, 0x7F};
    r.message = "Access violation at address 00401000.\r\nRead of address 00000008.";
    r.report = "Report header\r\n\r\n  1.1 Start Date : x\r\n|a|b|\r\n";
    return r;
}

TEST(DialogProcess, RequestSurvivesItsFiles) {
    test::TempDir dir;
    const DialogRequest written = sampleRequest();
    ASSERT_TRUE(WriteDialogRequest(dir.path().string(), written));
    DialogRequest read;
    ASSERT_TRUE(ReadDialogRequest(dir.path().string(), read));
    EXPECT_EQ(read.dialogKind, written.dialogKind);
    EXPECT_EQ(read.dialogFlags, written.dialogFlags);
    EXPECT_EQ(read.logFlags, written.logFlags);
    EXPECT_EQ(read.sendFlags, written.sendFlags);
    EXPECT_EQ(read.sendConfigured, written.sendConfigured);
    EXPECT_EQ(read.duplicate, written.duplicate);
    EXPECT_EQ(read.screenshotTaken, written.screenshotTaken);
    EXPECT_EQ(read.terminateChoice, written.terminateChoice);
    EXPECT_EQ(read.errorsBeforeTerminateButton, written.errorsBeforeTerminateButton);
    EXPECT_EQ(read.handledErrors, written.handledErrors);
    EXPECT_EQ(read.autoCloseSeconds, written.autoCloseSeconds);
    EXPECT_EQ(read.firstDetailsTab, written.firstDetailsTab);
    EXPECT_EQ(read.options, written.options);
    EXPECT_EQ(read.message, written.message);
    EXPECT_EQ(read.report, written.report);
}

// The box about a failure of the library's leak report is shown by a dialog process too.
TEST(DialogProcess, LibraryErrorBoxRequestIsRead) {
    test::TempDir dir;
    DialogRequest written = sampleRequest();
    written.dialogKind = kLibraryErrorBoxKind;
    written.message = "Error in Internal_ShowLeaks Finalization.";
    ASSERT_TRUE(WriteDialogRequest(dir.path().string(), written));
    DialogRequest read;
    ASSERT_TRUE(ReadDialogRequest(dir.path().string(), read));
    EXPECT_EQ(read.dialogKind, kLibraryErrorBoxKind);
    EXPECT_EQ(read.message, written.message);
}

TEST(DialogProcess, BrokenRequestsAreRefused) {
    struct Case {
        const char* name;
        const char* field; // the line of the request file replaced, "" to remove the file
        const char* value;
    };
    const Case cases[] = {
        {"no request file", "", ""},
        {"kind out of range", "kind", "kind=12"},
        {"kind not a number", "kind", "kind=detailed"},
        {"flags beyond 16 bits", "dialogFlags", "dialogFlags=65536"},
        {"missing field", "handledErrors", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempDir dir;
        ASSERT_TRUE(WriteDialogRequest(dir.path().string(), sampleRequest()));
        const fs::path file = dir.path() / "request";
        if (std::string(c.field).empty()) {
            fs::remove(file);
        } else {
            std::string text = readFile(file);
            const auto at = text.find(std::string(c.field) + "=");
            ASSERT_NE(at, std::string::npos);
            text.replace(at, text.find('\n', at) - at, c.value);
            writeFile(file, text);
        }
        DialogRequest read;
        read.dialogKind = 99;
        EXPECT_FALSE(ReadDialogRequest(dir.path().string(), read));
        EXPECT_EQ(read.dialogKind, 99); // left as it was
    }
}

TEST(DialogProcess, AnswerSurvivesItsFiles) {
    const DialogAnswer answers[] = {
        {true, true, false, false, 2, "user@example.org", "Opened a file.\r\nPressed Play."},
        {false, false, true, true, 0, "", ""},
        {false, false, false, false, 1, "a line\nbreak", "x"},
    };
    for (const DialogAnswer& written : answers) {
        test::TempDir dir;
        ASSERT_TRUE(WriteDialogAnswer(dir.path().string(), written));
        DialogAnswer read;
        ASSERT_TRUE(ReadDialogAnswer(dir.path().string(), read));
        EXPECT_EQ(read.send, written.send);
        EXPECT_EQ(read.attachScreenshot, written.attachScreenshot);
        EXPECT_EQ(read.copyToClipboard, written.copyToClipboard);
        EXPECT_EQ(read.cancelled, written.cancelled);
        EXPECT_EQ(read.terminate, written.terminate);
        // The address is one line: a line break in it becomes a blank.
        std::string email = written.email;
        for (char& ch : email)
            if (ch == '\n') ch = ' ';
        EXPECT_EQ(read.email, email);
        EXPECT_EQ(read.reproduceSteps, written.reproduceSteps);
    }
    test::TempDir empty;
    DialogAnswer read;
    EXPECT_FALSE(ReadDialogAnswer(empty.path().string(), read));
}

// A stand-in for the program: a shell script that sees the arguments the program would.
fs::path helperScript(const fs::path& folder, const std::string& body) {
    const fs::path script = folder / "helper.sh";
    writeFile(script, "#!/bin/sh\n" + body);
    chmod(script.c_str(), 0700);
    return script;
}

TEST(DialogProcess, HelperAnswersAndItsFolderIsRemoved) {
    test::TempDir dir;
    const fs::path seen = dir.path() / "seen";
    // The helper checks its argument, echoes the message back as the address, keeps a note of
    // its folder and of the folder's mode, and answers.
    const fs::path script = helperScript(
        dir.path(), "[ \"$1\" = \"--show-crash-dialog\" ] || exit 3\n"
                    "echo \"$2\" > '" +
                        seen.string() +
                        "'\n"
                        "stat -c %a \"$2\" >> '" +
                        seen.string() +
                        "'\n"
                        "printf 'Step one' > \"$2/steps\"\n"
                        "printf 'send=1\\nattachScreenshot=0\\ncopyToClipboard=1\\ncancelled=0\\n"
                        "terminate=2\\nemail=%s\\n' \"$(cat \"$2/message\")\" > \"$2/answer\"\n");
    DialogRequest request = sampleRequest();
    request.message = "someone@example.org";
    std::string error;
    const auto answer = RunDialogProcess(script.string(), request, &error);
    ASSERT_TRUE(answer.has_value()) << error;
    EXPECT_TRUE(answer->send);
    EXPECT_TRUE(answer->copyToClipboard);
    EXPECT_FALSE(answer->cancelled);
    EXPECT_EQ(answer->terminate, 2);
    EXPECT_EQ(answer->email, "someone@example.org");
    EXPECT_EQ(answer->reproduceSteps, "Step one");
    const std::string note = readFile(seen);
    const std::string folder = note.substr(0, note.find('\n'));
    ASSERT_FALSE(folder.empty());
    EXPECT_EQ(note.substr(note.find('\n') + 1), "700\n"); // private to the user
    EXPECT_FALSE(fs::exists(folder));                     // removed afterwards
}

TEST(DialogProcess, NoAnswerGivesTheReason) {
    struct Case {
        const char* name;
        const char* body; // empty: the program does not exist
        const char* reason;
    };
    const Case cases[] = {
        {"ends without answering", "exit 0\n", "without an answer"},
        {"dies of a signal", "kill -SEGV $$\n", "signal 11"},
        {"cannot be run", "", "cannot run"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempDir dir;
        const fs::path program = std::string(c.body).empty() ? dir.path() / "no-such-program"
                                                             : helperScript(dir.path(), c.body);
        std::string error;
        EXPECT_FALSE(RunDialogProcess(program.string(), sampleRequest(), &error).has_value());
        EXPECT_NE(error.find(c.reason), std::string::npos) << error;
    }
}

// A lock that the library's fork takes before it copies the process, as it takes the allocator's
// and the stream list's: a fork handler's.
std::mutex forkLock;

void registerForkLock() {
    static std::once_flag once;
    std::call_once(once, [] {
        pthread_atfork([] { forkLock.lock(); }, [] { forkLock.unlock(); },
                       [] { forkLock.unlock(); });
    });
}

// The thread that faulted waits in its handler for good while it may hold such a lock (it was
// stopped inside the allocator); the dialog process starts all the same.
TEST(DialogProcess, StartsWhileAStoppedThreadHoldsTheForkLocks) {
    registerForkLock();
    test::TempDir dir;
    const fs::path script = helperScript(
        dir.path(), "printf '' > \"$2/steps\"\n"
                    "printf 'send=0\\nattachScreenshot=0\\ncopyToClipboard=0\\ncancelled=1\\n"
                    "terminate=0\\nemail=\\n' > \"$2/answer\"\n");
    std::unique_lock held(forkLock);
    std::atomic<bool> finished{false};
    std::optional<DialogAnswer> answer;
    std::string error;
    std::thread handling([&] {
        answer = RunDialogProcess(script.string(), sampleRequest(), &error);
        finished = true;
    });
    const bool came = test::PollUntil([&] { return finished.load(); });
    held.unlock(); // a fork that waited for the lock goes on now
    handling.join();
    EXPECT_TRUE(came) << "the dialog process did not start while the lock was held";
    ASSERT_TRUE(answer.has_value()) << error;
    EXPECT_TRUE(answer->cancelled);
}

} // namespace
} // namespace quorvel::crash
