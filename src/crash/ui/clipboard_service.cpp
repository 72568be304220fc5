#include "crash/ui/clipboard_service.h"

#include <atomic>
#include <cstring>
#include <mutex>

#include <fcntl.h>
#include <unistd.h>

#include <QApplication>
#include <QClipboard>
#include <QGuiApplication>

#include "crash/clipboard_keeper.h"
#include "crash/crash_services.h"

namespace quorvel::crash {

namespace {

std::mutex keeperLock;
std::string keeperProgram;
// Whether the program's application object ran on an X display: -1 not known yet. The report of
// the leaks is made after that object has gone, on the display it ran on.
std::atomic<int> ranOnX{-1};

std::string readAll(int fd) {
    std::string text;
    char buffer[65536];
    for (;;) {
        const ssize_t n = read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        text.append(buffer, static_cast<std::size_t>(n));
    }
    return text;
}

// The answer goes once; afterwards nothing of this process may write into the connection, and
// it lets go of the output it inherited: whoever reads that waits for its end, not this keeper's.
void answer(char value) {
    while (write(1, &value, 1) < 0 && errno == EINTR) {
    }
    const int null = open("/dev/null", O_RDWR);
    if (null >= 0) {
        dup2(null, 0);
        dup2(null, 1);
        dup2(null, 2);
        if (null > 2) close(null);
    }
}

} // namespace

bool ClipboardCopyPossible() {
    if (QGuiApplication::instance() == nullptr) return ranOnX.load() == 1;
    const bool onX = QGuiApplication::platformName() == QLatin1String("xcb");
    ranOnX.store(onX ? 1 : 0);
    return onX;
}

bool CopyTextToClipboard(const std::string& text, std::string* error) {
    if (!ClipboardCopyPossible()) {
        if (error) *error = "there is no clipboard that keeps a copy after the program ends";
        return false;
    }
    std::string program;
    {
        std::lock_guard guard(keeperLock);
        program = keeperProgram.empty() ? GetAppFileName() : keeperProgram;
    }
    return StartClipboardKeeper(program, text, error);
}

void SetClipboardKeeperProgram(std::string program) {
    std::lock_guard guard(keeperLock);
    keeperProgram = std::move(program);
}

bool IsClipboardKeeperProcess(int argc, char** argv) {
    return argc == 2 && std::strcmp(argv[1], kClipboardKeeperArgument) == 0;
}

int RunClipboardKeeper(int argc, char** argv) {
    if (!IsClipboardKeeperProcess(argc, argv)) return 1;
    const std::string text = readAll(0);
    int qtArgc = 1;
    QApplication app(qtArgc, argv);
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (!ClipboardCopyPossible() || clipboard == nullptr) {
        answer(kKeeperFailed);
        return 1;
    }
    clipboard->setText(QString::fromLocal8Bit(text.data(), static_cast<qsizetype>(text.size())),
                       QClipboard::Clipboard);
    if (!clipboard->ownsClipboard()) {
        answer(kKeeperFailed);
        return 1;
    }
    // Served until another program takes the clipboard; on the way out Qt hands the text to a
    // clipboard manager when the display has one.
    QObject::connect(clipboard, &QClipboard::changed, &app, [clipboard](QClipboard::Mode mode) {
        if (mode == QClipboard::Clipboard && !clipboard->ownsClipboard()) QApplication::quit();
    });
    answer(kKeeperHoldsText);
    return app.exec();
}

} // namespace quorvel::crash
