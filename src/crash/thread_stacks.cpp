#include "crash/thread_stacks.h"

#include "crash/crash_activation.h"
#include "crash/crash_capture.h"
#include "crash/crash_options.h"
#include "crash/crash_threads.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <dirent.h>
#include <linux/futex.h>
#include <sched.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <time.h>
#include <unistd.h>

namespace quorvel::crash {

namespace {

// --- The library's own threads ------------------------------------------------------------------

constexpr std::size_t kLibraryThreadSlots = 64;
std::atomic<pid_t> libraryThreads[kLibraryThreadSlots];

struct LibraryThreadMark {
    std::atomic<pid_t>* slot = nullptr;
    ~LibraryThreadMark() {
        if (slot) slot->store(0, std::memory_order_release);
    }
};

// --- Capture slots ----------------------------------------------------------------------------

enum SlotState : int { kIdle, kArmed, kCopying, kCopied, kAbandoned };

struct Slot {
    std::atomic<pid_t> tid{0};
    std::atomic<int> state{kIdle};
    std::atomic<int> inHandler{0};
    // 1 while the thread is held in its handler: it sleeps on this word (a futex) until released.
    std::atomic<int> hold{0};
    std::uint8_t* buffer = nullptr; // kStackCopyBytes, allocated once and kept
    std::uintptr_t stackTop = 0;
    CapturedContext context;
    std::uintptr_t base = 0;
    std::size_t length = 0;
};

constexpr std::size_t kSlots = 256;
Slot slots[kSlots];
std::atomic<std::size_t> slotsInUse{0};

// The readable mappings of the process, for the stack top of a thread that is not registered.
struct Range {
    std::uintptr_t start = 0, end = 0;
};
constexpr std::size_t kMaxRanges = 8192;
Range ranges[kMaxRanges];
std::atomic<std::size_t> rangeCount{0};

std::mutex sessionLock;
int captureSignal = 0;

// The end of the mapping that holds `address`, or 0. Safe in a signal handler.
std::uintptr_t mappingEndOf(std::uintptr_t address) {
    std::size_t low = 0, high = rangeCount.load(std::memory_order_acquire);
    while (low < high) {
        const std::size_t mid = (low + high) / 2;
        if (ranges[mid].end <= address)
            low = mid + 1;
        else if (ranges[mid].start > address)
            high = mid;
        else
            return ranges[mid].end;
    }
    return 0;
}

// Copies what is readable of [from, from + size) into `to`; the number of bytes copied. The
// kernel reads the memory, so an unreadable page ends the copy instead of faulting. Safe in a
// signal handler.
std::size_t readOwnMemory(std::uintptr_t from, std::uint8_t* to, std::size_t size) {
    std::size_t done = 0;
    while (done < size) {
        iovec local{to + done, size - done};
        iovec remote{reinterpret_cast<void*>(from + done), size - done};
        const ssize_t n = process_vm_readv(getpid(), &local, 1, &remote, 1, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += static_cast<std::size_t>(n);
    }
    return done;
}

static_assert(std::atomic<int>::is_always_lock_free && sizeof(std::atomic<int>) == sizeof(int));

// Sleeps while `word` holds 1, until releaseHeld wakes the thread (or a signal interrupts the
// wait). A plain system call: safe in a signal handler.
void waitWhileHeld(std::atomic<int>& word) {
    syscall(SYS_futex, reinterpret_cast<int*>(&word), FUTEX_WAIT_PRIVATE, 1, nullptr, nullptr, 0);
}

// Releases a held slot and wakes its thread.
void releaseHeld(std::atomic<int>& word) {
    word.store(0, std::memory_order_release);
    syscall(SYS_futex, reinterpret_cast<int*>(&word), FUTEX_WAKE_PRIVATE, INT_MAX, nullptr, nullptr,
            0);
}

void captureHandler(int, siginfo_t*, void* ucontext) {
    const int savedErrno = errno;
    const auto self = static_cast<pid_t>(syscall(SYS_gettid));
    const std::size_t n = slotsInUse.load(std::memory_order_acquire);
    for (std::size_t i = 0; i < n; ++i) {
        Slot& s = slots[i];
        if (s.tid.load(std::memory_order_acquire) != self) continue;
        s.inHandler.fetch_add(1, std::memory_order_acq_rel);
        int expected = kArmed;
        if (s.state.compare_exchange_strong(expected, kCopying, std::memory_order_acq_rel)) {
            ContextFromUcontext(ucontext, s.context);
            // The copy starts at the interrupted stack pointer, or at this handler's frame when
            // the signal was delivered later than it arrived (the thread went on meanwhile).
            const auto here = reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0));
            const std::uintptr_t top = s.stackTop > here ? s.stackTop : mappingEndOf(here);
            const std::uintptr_t rsp = s.context.valid ? s.context.rsp : 0;
            const std::uintptr_t start = rsp > here && rsp < top ? rsp : here;
            s.base = start;
            s.length = top > start
                           ? readOwnMemory(start, s.buffer,
                                           std::min<std::size_t>(kStackCopyBytes, top - start))
                           : 0;
            const bool hold = s.hold.load(std::memory_order_acquire) != 0;
            s.state.store(kCopied, std::memory_order_release);
            while (hold && s.hold.load(std::memory_order_acquire) != 0)
                waitWhileHeld(s.hold);
        }
        s.inHandler.fetch_sub(1, std::memory_order_acq_rel);
        break;
    }
    errno = savedErrno;
}

void installHandler() {
    static std::once_flag once;
    std::call_once(once, [] {
        captureSignal = SIGRTMIN + 8;
        struct sigaction action {};
        action.sa_sigaction = &captureHandler;
        // On the thread's own stack (its frames are what is copied); calls it interrupts go on.
        action.sa_flags = SA_SIGINFO | SA_RESTART;
        sigemptyset(&action.sa_mask);
        sigaction(captureSignal, &action, nullptr);
    });
}

void loadRanges() {
    std::ifstream maps("/proc/self/maps");
    std::string line;
    std::size_t count = 0;
    while (count < kMaxRanges && std::getline(maps, line)) {
        unsigned long long start = 0, end = 0;
        char permissions[5] = {};
        if (std::sscanf(line.c_str(), "%llx-%llx %4s", &start, &end, permissions) != 3) continue;
        if (permissions[0] != 'r') continue;
        ranges[count++] = {static_cast<std::uintptr_t>(start), static_cast<std::uintptr_t>(end)};
    }
    rangeCount.store(count, std::memory_order_release);
}

std::string statusOf(pid_t id) {
    std::ifstream in("/proc/self/task/" + std::to_string(id) + "/status");
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Whether the thread blocks the capture signal (it would never answer): 1 when it does, 0 when
// not, -1 when it has ended.
int blocksCaptureSignal(pid_t id) {
    const std::string status = statusOf(id);
    const auto at = status.find("SigBlk:");
    if (at == std::string::npos) return -1;
    const unsigned long long mask = std::strtoull(status.c_str() + at + 7, nullptr, 16);
    return captureSignal > 0 && (mask >> (captureSignal - 1) & 1) != 0 ? 1 : 0;
}

std::vector<pid_t> processThreadIds() {
    std::vector<pid_t> ids;
    if (DIR* tasks = opendir("/proc/self/task")) {
        while (dirent* entry = readdir(tasks)) {
            char* end = nullptr;
            const long id = std::strtol(entry->d_name, &end, 10);
            if (end && *end == '\0' && id > 0) ids.push_back(static_cast<pid_t>(id));
        }
        closedir(tasks);
    }
    std::sort(ids.begin(), ids.end());
    return ids;
}

// When the thread started, in clock ticks since the system's start (field 22 of its stat line);
// the largest value when it cannot be read (it has ended).
unsigned long long threadStartTime(pid_t id) {
    char path[64];
    std::snprintf(path, sizeof path, "/proc/self/task/%d/stat", static_cast<int>(id));
    std::FILE* file = std::fopen(path, "re");
    if (!file) return ~0ull;
    char line[1024] = {};
    const bool read = std::fgets(line, sizeof line, file) != nullptr;
    std::fclose(file);
    // The name (field 2) may hold blanks and ")": the fields after it are counted from its end.
    const char* rest = read ? std::strrchr(line, ')') : nullptr;
    if (!rest) return ~0ull;
    unsigned long long value = ~0ull;
    int field = 2;
    for (const char* at = rest + 1; *at && field < 22; ++at)
        if (*at == ' ' && ++field == 22) value = std::strtoull(at + 1, nullptr, 10);
    return value;
}

void waitBriefly() {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

} // namespace

void RegisterLibraryThread() {
    static thread_local LibraryThreadMark mark;
    if (mark.slot) return;
    const auto self = static_cast<pid_t>(gettid());
    for (auto& slot : libraryThreads) {
        pid_t empty = 0;
        if (slot.compare_exchange_strong(empty, self, std::memory_order_acq_rel)) {
            mark.slot = &slot;
            return;
        }
    }
}

bool IsLibraryThread(pid_t id) {
    for (const auto& slot : libraryThreads)
        if (slot.load(std::memory_order_acquire) == id) return true;
    return false;
}

std::string SystemThreadName(pid_t id) {
    std::ifstream in("/proc/self/task/" + std::to_string(id) + "/comm");
    std::string name;
    std::getline(in, name);
    return name;
}

namespace {

// The nice value and scheduling policy of a thread of this process (its "stat" file: fields 19
// and 41); false when the thread has ended.
bool threadScheduling(pid_t id, long& nice, long& policy) {
    std::ifstream in("/proc/self/task/" + std::to_string(id) + "/stat");
    std::string text;
    if (!std::getline(in, text)) return false;
    // The name in parentheses may hold blanks and parentheses: the fields follow the last ")".
    const auto close = text.rfind(')');
    if (close == std::string::npos) return false;
    std::vector<std::string> fields; // fields[0] is field 3 (the state)
    std::size_t at = close + 1;
    while (at < text.size()) {
        const auto start = text.find_first_not_of(' ', at);
        if (start == std::string::npos) break;
        const auto end = text.find(' ', start);
        fields.push_back(text.substr(start, end == std::string::npos ? end : end - start));
        at = end == std::string::npos ? text.size() : end;
    }
    if (fields.size() <= 38) return false;
    char* rest = nullptr;
    nice = std::strtol(fields[16].c_str(), &rest, 10);
    if (*rest != '\0') return false;
    policy = std::strtol(fields[38].c_str(), &rest, 10);
    return *rest == '\0';
}

} // namespace

std::string ThreadPriorityText(pid_t id) {
    long nice = 0, policy = 0, processNice = 0, processPolicy = 0;
    if (!threadScheduling(id, nice, policy) ||
        !threadScheduling(static_cast<pid_t>(getpid()), processNice, processPolicy))
        return {};
    if (policy == SCHED_IDLE) return "-15";
    if (policy == SCHED_FIFO || policy == SCHED_RR) return "15";
    // The nice offsets the program's levels use are 10, 5, 0, -5, -10 and -15: the nearest wins.
    const long offset = nice - processNice;
    if (offset >= 8) return "-2";
    if (offset >= 3) return "-1";
    if (offset >= -2) return "0";
    if (offset >= -7) return "1";
    if (offset >= -12) return "2";
    return "15";
}

std::vector<OtherThread> OtherThreadsOf(pid_t except) {
    installHandler();
    std::vector<OtherThread> out;
    const auto self = static_cast<pid_t>(gettid());
    // The system's list of the process's threads, in the order they were created, the main
    // thread first. The copy of the thread list knows the order of the threads it holds (thread
    // ids come back after they wrap, so their order says nothing); the threads it does not know
    // (started before it, or past its start) are placed by when they started, a clock of
    // 10 ms steps: those started by the list's start come before all of its threads.
    const std::vector<pid_t> running = processThreadIds();
    const std::vector<TZidezoThreadEntry> copy = LiveThreads().Snapshot();
    const pid_t mainId = Library().MainThreadId;
    const auto isRunning = [&running](pid_t id) {
        return std::binary_search(running.begin(), running.end(), id);
    };
    std::vector<std::pair<unsigned long long, pid_t>> known;
    for (const TZidezoThreadEntry& entry : copy)
        if (entry.ThreadId != mainId && isRunning(entry.ThreadId))
            known.emplace_back(threadStartTime(entry.ThreadId), entry.ThreadId);
    std::vector<std::pair<unsigned long long, pid_t>> unknown;
    for (pid_t id : running)
        if (id != mainId && std::none_of(copy.begin(), copy.end(),
                                         [id](const auto& e) { return e.ThreadId == id; }))
            unknown.emplace_back(threadStartTime(id), id);
    std::sort(unknown.begin(), unknown.end());
    std::vector<pid_t> order;
    if (isRunning(mainId)) order.push_back(mainId);
    std::size_t u = 0, k = 0;
    const unsigned long long trackedSince = ThreadTrackingStartTicks();
    while (trackedSince != 0 && u < unknown.size() && unknown[u].first <= trackedSince)
        order.push_back(unknown[u++].second);
    while (u < unknown.size() || k < known.size()) {
        if (u < unknown.size() && (k == known.size() || unknown[u].first < known[k].first))
            order.push_back(unknown[u++].second);
        else
            order.push_back(known[k++].second);
    }
    for (pid_t id : order) {
        if (id == self || id == except || IsLibraryThread(id)) continue;
        const int blocks = blocksCaptureSignal(id);
        if (blocks < 0) continue; // ended meanwhile
        OtherThread thread;
        thread.id = id;
        thread.answersSignal = blocks == 0;
        const auto entry = std::find_if(copy.begin(), copy.end(),
                                        [id](const auto& e) { return e.ThreadId == id; });
        if (entry != copy.end()) {
            thread.runtime = entry->ThreadObject;
            thread.stackTop = entry->StackTop;
            thread.name = entry->ThreadClass.empty() ? SystemThreadName(id) : entry->ThreadClass;
        } else {
            thread.name = SystemThreadName(id);
        }
        thread.main = id == mainId;
        if (thread.main) thread.runtime = true;
        out.push_back(std::move(thread));
    }
    return out;
}

bool IsThreadListed(const OtherThread& thread, std::uint8_t stackFlags) {
    return thread.runtime ? (stackFlags & 0x04) != 0 : (stackFlags & 0x08) != 0;
}

bool IsThreadToPause(const OtherThread& thread, std::uint16_t behaviourFlags) {
    if (!thread.runtime) return (behaviourFlags & kBehaviourPauseOtherThreads) != 0;
    if (thread.main && (behaviourFlags & kBehaviourKeepMainRunning)) return false;
    return (behaviourFlags & kBehaviourPauseRuntimeThreads) != 0;
}

namespace {

// One round of CaptureThreads: the threads from `from` on that answer the signal, as many as
// there are free slots, each signalled and waited for until `timeoutMs` passed. The index after
// the last thread given a slot (`from` when no slot was free).
std::size_t captureRound(const std::vector<OtherThread>& threads, std::size_t from, bool hold,
                         int timeoutMs, std::vector<ThreadCapture>& out) {
    // A slot whose thread still waits in its handler (held, or just released) stays as it is.
    std::vector<std::size_t> used;
    std::size_t next = 0, at = from;
    for (; at < threads.size(); ++at) {
        const OtherThread& thread = threads[at];
        if (!thread.answersSignal) continue;
        while (next < kSlots && (slots[next].inHandler.load(std::memory_order_acquire) != 0 ||
                                 slots[next].hold.load(std::memory_order_acquire) != 0))
            ++next;
        if (next == kSlots) break;
        Slot& s = slots[next];
        if (!s.buffer) s.buffer = new std::uint8_t[kStackCopyBytes];
        s.stackTop = thread.stackTop;
        s.length = 0;
        s.hold.store(hold ? 1 : 0, std::memory_order_release);
        s.state.store(kArmed, std::memory_order_release);
        s.tid.store(thread.id, std::memory_order_release);
        used.push_back(next++);
    }
    if (used.empty()) return from;
    if (slotsInUse.load(std::memory_order_acquire) < next)
        slotsInUse.store(next, std::memory_order_release);

    const auto abandon = [](Slot& s) {
        int expected = kArmed;
        s.state.compare_exchange_strong(expected, kAbandoned, std::memory_order_acq_rel);
    };
    for (std::size_t i : used)
        if (syscall(SYS_tgkill, getpid(), slots[i].tid.load(std::memory_order_relaxed),
                    captureSignal) != 0)
            abandon(slots[i]);

    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (true) {
        bool waiting = false, copying = false;
        for (std::size_t i : used) {
            const int state = slots[i].state.load(std::memory_order_acquire);
            waiting = waiting || state == kArmed;
            copying = copying || state == kCopying;
        }
        if (!waiting && !copying) break;
        if (waiting && std::chrono::steady_clock::now() > deadline)
            for (std::size_t i : used)
                abandon(slots[i]); // a copy under way is finished (it does not block)
        waitBriefly();
    }

    for (std::size_t i : used) {
        Slot& s = slots[i];
        if (s.state.load(std::memory_order_acquire) == kCopied) {
            ThreadCapture capture;
            capture.threadId = s.tid.load(std::memory_order_relaxed);
            capture.context = s.context;
            capture.stackBase = s.base;
            capture.stack.assign(s.buffer, s.buffer + s.length);
            out.push_back(std::move(capture));
        }
        if (!hold || s.state.load(std::memory_order_acquire) != kCopied) {
            releaseHeld(s.hold);
            s.tid.store(0, std::memory_order_release);
            s.state.store(kIdle, std::memory_order_release);
        }
    }
    return at;
}

} // namespace

std::vector<ThreadCapture> CaptureThreads(const std::vector<OtherThread>& threads, bool hold,
                                          int timeoutMs) {
    std::lock_guard guard(sessionLock);
    installHandler();
    loadRanges();
    std::vector<ThreadCapture> out;
    // More threads than slots are taken in rounds; held threads keep their slots.
    std::size_t at = 0;
    while (at < threads.size()) {
        const std::size_t next = captureRound(threads, at, hold, timeoutMs, out);
        if (next == at || hold) break;
        at = next;
    }
    return out;
}

bool ReadWaitingThread(const OtherThread& thread, ThreadCapture& out) {
    // "NR ARG1 ... ARG6 SP PC" in a system call, "-1 SP PC" when stopped outside one, "running".
    char path[64];
    std::snprintf(path, sizeof path, "/proc/self/task/%d/syscall", static_cast<int>(thread.id));
    std::ifstream in(path);
    std::vector<std::string> words;
    for (std::string word; in >> word;)
        words.push_back(word);
    if (words.size() < 3 || words.front() == "running") return false;
    char* end = nullptr;
    const auto sp =
        static_cast<std::uintptr_t>(std::strtoull(words[words.size() - 2].c_str(), &end, 16));
    if (*end != '\0') return false;
    const auto pc = static_cast<std::uintptr_t>(std::strtoull(words.back().c_str(), &end, 16));
    if (*end != '\0' || sp == 0 || pc == 0) return false;
    std::uintptr_t top = thread.stackTop;
    if (top <= sp) {
        std::lock_guard guard(sessionLock);
        loadRanges();
        top = mappingEndOf(sp);
    }
    out = ThreadCapture{};
    out.threadId = thread.id;
    out.context.valid = true;
    out.context.rip = pc;
    out.context.rsp = sp;
    out.stackBase = sp;
    if (top > sp) {
        out.stack.resize(std::min<std::size_t>(kStackCopyBytes, top - sp));
        out.stack.resize(readOwnMemory(sp, out.stack.data(), out.stack.size()));
    }
    return true;
}

void ReleaseHeldThreads() {
    std::lock_guard guard(sessionLock);
    const std::size_t n = slotsInUse.load(std::memory_order_acquire);
    for (std::size_t i = 0; i < n; ++i) {
        Slot& s = slots[i];
        if (s.hold.load(std::memory_order_acquire) == 0) continue;
        s.tid.store(0, std::memory_order_release);
        s.state.store(kIdle, std::memory_order_release);
        releaseHeld(s.hold);
    }
}

int HeldThreadCount() {
    int count = 0;
    const std::size_t n = slotsInUse.load(std::memory_order_acquire);
    for (std::size_t i = 0; i < n; ++i)
        if (slots[i].hold.load(std::memory_order_acquire) != 0 &&
            slots[i].inHandler.load(std::memory_order_acquire) != 0)
            ++count;
    return count;
}

} // namespace quorvel::crash
