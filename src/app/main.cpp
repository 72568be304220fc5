// Program entry.
#include "app/program_start.h"
#include "app/ui/main_window.h"
#include "app/ui/program_runner.h"
#include "core/os_info.h"
#include "crash/ui/clipboard_service.h"
#include "crash/ui/crash_dialog_process.h"
#include "crash/ui/crash_notify_hook.h"
#include "crash/ui/program_crash_setup.h"
#include "graphics/ui/qt_text_renderer.h"
#include "platform/qt/message_bridge.h"

#include <QApplication>
#include <QString>
#include <QTimer>
#include <QWidget>

#include <atomic>

#ifdef QUORVEL_TEST_FAULT
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include <dlfcn.h>
#include <fcntl.h>
#include <pthread.h>
#include <sched.h>
#include <sys/mman.h>
#include <time.h>
#include <unistd.h>
#endif

namespace {

// The main window's handle for the crash library's freeze watchdog, which asks from its own
// thread: the widgets are looked at on the user interface's thread only, and the watchdog reads
// the last handle found (also while that thread is frozen).
std::atomic<quorvel::platform::WindowHandle> knownMainWindow{quorvel::platform::kNoWindow};

quorvel::platform::WindowHandle mainWindowHandle() {
    return knownMainWindow.load();
}

void followMainWindow(QApplication& app) {
    auto* timer = new QTimer(&app);
    QObject::connect(timer, &QTimer::timeout, [] {
        if (knownMainWindow.load() != quorvel::platform::kNoWindow) return;
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (auto* window = qobject_cast<quorvel::TZORMAT*>(widget)) {
                knownMainWindow = window->Handle();
                QObject::connect(window, &QObject::destroyed,
                                 [] { knownMainWindow = quorvel::platform::kNoWindow; });
                return;
            }
    });
    timer->start(200);
}

#ifdef QUORVEL_TEST_FAULT
// Test builds only: QUORVEL_TEST_FAULT_AFTER_MS=N makes the user interface write through a null
// pointer N milliseconds after the start.
volatile int* volatile testFaultTarget = nullptr;
[[gnu::noinline]] void CauseTestFault() {
    *testFaultTarget = 1;
}
// QUORVEL_TEST_FREEZE_AFTER_MS=N makes the user interface stop answering for 30 s (or
// QUORVEL_TEST_FREEZE_SECONDS), N milliseconds after the main window is there.
[[gnu::noinline]] void FreezeForTest() {
    const char* seconds = std::getenv("QUORVEL_TEST_FREEZE_SECONDS");
    const auto end =
        std::chrono::steady_clock::now() + std::chrono::seconds(seconds ? std::atoi(seconds) : 30);
    while (std::chrono::steady_clock::now() < end) {
    }
}
// QUORVEL_TEST_LEAK=1 leaks one block of 48 bytes on purpose, for the leak tracker to find.
[[gnu::noinline]] void LeakForTest() {
    char* block = new char[48]();
    // The pointer is dropped, not kept anywhere: the block is lost to the program.
    asm volatile("" : : "r"(block) : "memory");
}
// QUORVEL_TEST_ALLOCATOR_FAULT_WHEN=FILE: once FILE exists (looked for every 100 ms), the user
// interface starts a worker that runs until FILE is removed, and then faults inside the C
// library's allocator while it holds the allocator's lock: it gives back a block of its own making
// inside a block of the heap, whose neighbour's header lies at the start of a page nobody may
// read, and the allocator reads that header once it holds its lock.
// The worker's entry in the crash library's thread list holds the copy of the user interface's
// stack taken as it started, a block of the user interface's part of the heap; once the worker
// has left that list, it makes FILE.ended.
char allocatorFaultFile[4096];
char allocatorWorkerEnded[4096];
std::atomic<bool> allocatorWorkerRunning{false};
struct NoteAllocatorWorkerEnd {
    ~NoteAllocatorWorkerEnd() {
        const int made = ::open(allocatorWorkerEnded, O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
        if (made >= 0) ::close(made);
    }
};
// A plain routine: the thread list names it by nothing the user interface would allocate.
void* RunAllocatorWorker(void*) {
    // Ends after the thread's start routine, which takes it out of the thread list.
    thread_local NoteAllocatorWorkerEnd note;
    asm volatile("" : : "r"(&note) : "memory");
    allocatorWorkerRunning = true;
    while (::access(allocatorFaultFile, F_OK) == 0) {
        timespec pause{0, 20'000'000};
        nanosleep(&pause, nullptr);
    }
    return nullptr;
}
[[gnu::noinline]] void CauseAllocatorFault() {
    pthread_t worker{};
    if (pthread_create(&worker, nullptr, &RunAllocatorWorker, nullptr) == 0) {
        pthread_detach(worker);
        while (!allocatorWorkerRunning)
            sched_yield();
    }
    // Below the size the allocator maps on its own: a block of the heap.
    const auto page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    auto* heap = static_cast<char*>(std::malloc(16 * page));
    char* unreadable = heap + 2 * page - reinterpret_cast<std::uintptr_t>(heap) % page;
    // The made block: its header (the size before it, its size with "the one before in use"),
    // beyond the size of the per-thread cache, so that giving it back takes the lock.
    constexpr std::size_t kMadeSize = 0x500;
    auto* header = reinterpret_cast<std::size_t*>(unreadable - kMadeSize);
    header[0] = 0;
    header[1] = kMadeSize | 1;
    mprotect(unreadable, page, PROT_NONE);
    void* made = header + 2;
    asm volatile("" : "+r"(made));
    std::free(made);
}
// QUORVEL_TEST_LOADER_FAULT_WHEN=FILE: once FILE exists (looked for every 100 ms), the user
// interface loads the library that faults while the dynamic loader holds its locks.
[[gnu::noinline]] void LoadFaultingLibrary() {
    // The library's relocation faults; the handle of a load that came back would be kept.
    static void* loaded = nullptr;
    loaded = dlopen(QUORVEL_LOADER_FAULT_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    std::fprintf(stderr, "the faulting library was loaded without a fault (%p)\n", loaded);
}
void scheduleTestFault() {
    if (std::getenv("QUORVEL_TEST_LEAK")) LeakForTest();
    if (const char* after = std::getenv("QUORVEL_TEST_FAULT_AFTER_MS"))
        QTimer::singleShot(std::atoi(after), [] { CauseTestFault(); });
    // The freeze waits for the main window, which the watchdog watches.
    if (const char* after = std::getenv("QUORVEL_TEST_FREEZE_AFTER_MS")) {
        auto* wait = new QTimer(qApp);
        QObject::connect(wait, &QTimer::timeout, [wait, ms = std::atoi(after)] {
            if (knownMainWindow.load() == quorvel::platform::kNoWindow) return;
            wait->stop();
            QTimer::singleShot(ms, [] { FreezeForTest(); });
        });
        wait->start(100);
    }
    // QUORVEL_TEST_FREEZE_WHEN=FILE makes it stop answering as above once FILE exists (looked
    // for every 100 ms, also while a menu runs its loop).
    if (const char* file = std::getenv("QUORVEL_TEST_FREEZE_WHEN")) {
        auto* look = new QTimer(qApp);
        QObject::connect(look, &QTimer::timeout, [look, path = std::string(file)] {
            std::error_code ignored;
            if (!std::filesystem::exists(path, ignored)) return;
            look->stop();
            FreezeForTest();
        });
        look->start(100);
    }
    if (const char* file = std::getenv("QUORVEL_TEST_ALLOCATOR_FAULT_WHEN")) {
        std::snprintf(allocatorFaultFile, sizeof allocatorFaultFile, "%s", file);
        std::snprintf(allocatorWorkerEnded, sizeof allocatorWorkerEnded, "%s.ended", file);
        auto* look = new QTimer(qApp);
        QObject::connect(look, &QTimer::timeout, [look] {
            if (::access(allocatorFaultFile, F_OK) != 0) return;
            look->stop();
            CauseAllocatorFault();
        });
        look->start(100);
    }
    if (const char* file = std::getenv("QUORVEL_TEST_LOADER_FAULT_WHEN")) {
        auto* look = new QTimer(qApp);
        QObject::connect(look, &QTimer::timeout, [look, path = std::string(file)] {
            if (::access(path.c_str(), F_OK) != 0) return;
            look->stop();
            LoadFaultingLibrary();
        });
        look->start(100);
    }
}
#endif

} // namespace

int main(int argc, char* argv[]) {
    // Started again by the crash handling to show its dialog for a fault of this program.
    if (quorvel::crash::IsCrashDialogProcess(argc, argv))
        return quorvel::crash::RunCrashDialogProcess(argc, argv);
    // Started again by the crash handling to keep a copied report on the clipboard.
    if (quorvel::crash::IsClipboardKeeperProcess(argc, argv))
        return quorvel::crash::RunClipboardKeeper(argc, argv);
    // Before the application object, which starts threads of its own.
    quorvel::crash::TrackThreadsFromStart();
    quorvel::crash::CrashCatchingApplication app(argc, argv);
    quorvel::platform::InstallQtMessageBridge();
    quorvel::InstallQtBitmapTextRenderer();
    QApplication::setApplicationName(
        QString::fromUtf8(quorvel::kApplicationTitle.data(),
                          static_cast<qsizetype>(quorvel::kApplicationTitle.size())));
    followMainWindow(app);
    const quorvel::crash::ProgramCrashLibrary crashLibrary(&mainWindowHandle,
                                                           quorvel::ProgramVersion());
#ifdef QUORVEL_TEST_FAULT
    scheduleTestFault();
#endif
    return quorvel::RunQuorvel(app);
}
