#include "crash/dialog_process.h"

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <map>
#include <sstream>
#include <thread>

#include <csignal>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include "crash/crash_capture.h"
#include "crash/crash_services.h"
#include "crash/session_end_notice.h"

namespace quorvel::crash {

namespace {

namespace fs = std::filesystem;

using Fields = std::map<std::string, std::string>;

bool writeFile(const fs::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    out.close();
    return static_cast<bool>(out);
}

std::optional<std::string> readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) return std::nullopt;
    return bytes;
}

// Line breaks would split a value; the one-line values never need them.
std::string oneLine(std::string text) {
    for (char& c : text)
        if (c == '\r' || c == '\n') c = ' ';
    return text;
}

std::string fieldsText(const Fields& fields) {
    std::string text;
    for (const auto& [name, value] : fields)
        text += name + "=" + oneLine(value) + "\n";
    return text;
}

Fields parseFields(const std::string& text) {
    Fields fields;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        const auto eq = line.find('=');
        if (eq != std::string::npos) fields[line.substr(0, eq)] = line.substr(eq + 1);
    }
    return fields;
}

// An integer field; false when it is missing or not a whole number in range.
template <class T>
bool intField(const Fields& fields, const char* name, T& value) {
    const auto it = fields.find(name);
    if (it == fields.end() || it->second.empty()) return false;
    char* end = nullptr;
    errno = 0;
    const long long v = std::strtoll(it->second.c_str(), &end, 10);
    if (errno != 0 || *end != '\0') return false;
    if (v < static_cast<long long>(std::numeric_limits<T>::min()) ||
        v > static_cast<long long>(std::numeric_limits<T>::max()))
        return false;
    value = static_cast<T>(v);
    return true;
}

// Written under a temporary name and renamed, so that a reader sees the whole file or none.
bool writeAtomically(const fs::path& path, const std::string& bytes) {
    fs::path partial = path;
    partial += ".part";
    if (!writeFile(partial, bytes)) return false;
    std::error_code ec;
    fs::rename(partial, path, ec);
    return !ec;
}

std::string makeRequestFolder() {
    std::string base = PrivateTempFolder();
    if (base.empty()) {
        const char* tmp = std::getenv("TMPDIR");
        base = (tmp && *tmp == '/') ? tmp : "/tmp";
    }
    std::string pattern = WithTrailingDelimiter(base) + "dialog-XXXXXX";
    // mkdtemp gives the folder mode 0700: only this user can read the report in it.
    if (!mkdtemp(pattern.data())) return {};
    return pattern;
}

void setError(std::string* error, std::string text) {
    if (error) *error = std::move(text);
}

// The one-line whole-number fields of a request and of an answer, by name; the same list writes
// and reads them.
template <class Request, class Visit>
void requestNumbers(Request& r, Visit visit) {
    visit("kind", r.dialogKind);
    visit("dialogFlags", r.dialogFlags);
    visit("logFlags", r.logFlags);
    visit("sendFlags", r.sendFlags);
    visit("sendConfigured", r.sendConfigured);
    visit("duplicate", r.duplicate);
    visit("screenshotTaken", r.screenshotTaken);
    visit("terminateChoice", r.terminateChoice);
    visit("errorsBeforeTerminateButton", r.errorsBeforeTerminateButton);
    visit("handledErrors", r.handledErrors);
    visit("autoCloseSeconds", r.autoCloseSeconds);
    visit("firstDetailsTab", r.firstDetailsTab);
}

template <class Answer, class Visit>
void answerNumbers(Answer& a, Visit visit) {
    visit("send", a.send);
    visit("attachScreenshot", a.attachScreenshot);
    visit("copyToClipboard", a.copyToClipboard);
    visit("cancelled", a.cancelled);
    visit("terminate", a.terminate);
}

// Writes each visited number into `fields`.
struct PutNumber {
    Fields& fields;
    template <class T>
    void operator()(const char* name, const T& value) const {
        fields[name] = std::to_string(value);
    }
};

// Reads each visited number from `fields`; `complete` turns false at the first one missing.
struct GetNumber {
    const Fields& fields;
    bool& complete;
    template <class T>
    void operator()(const char* name, T& value) const {
        complete = complete && intField(fields, name, value);
    }
};

// Starts `program` with the dialog argument and `folder`; with `input` not -1, that descriptor
// becomes the process's standard input. The process id, or -1.
pid_t startDialogProcess(const std::string& program, const std::string& folder, int input) {
    // Everything the child needs is made before the fork: between fork and exec it may only make
    // calls that are safe in a copy of a process whose other threads are gone. The fork itself
    // is the bare one (_Fork): the library's fork first takes the locks of the memory allocator,
    // of the list of open streams and of every fork handler, and the thread that faulted may be
    // stopped in its handler while it holds one of them, which would stop this fork for good.
    std::string programCopy = program;
    std::string argument = kDialogProcessArgument;
    std::string folderCopy = folder;
    char* const argv[] = {programCopy.data(), argument.data(), folderCopy.data(), nullptr};
    sigset_t none;
    sigemptyset(&none);
    const pid_t parent = getpid();
    const pid_t child = _Fork();
    if (child != 0) return child;
    pthread_sigmask(SIG_SETMASK, &none, nullptr);
    // The dialog never outlives the program it asks for: a program killed outright (the desktop's
    // last resort at the end of a session) takes its dialog off the screen with it. The thread
    // that starts the process waits for it, so the thread's end is the program's.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != parent) _exit(127);
    if (input >= 0 && dup2(input, 0) < 0) _exit(127);
#ifdef SYS_close_range
    // The program's own descriptors (sockets, the display connection) stay with it.
    syscall(SYS_close_range, 3u, ~0u, 0u);
#endif
    execv(argv[0], argv);
    _exit(127);
}

// Waits at most `timeoutMs` for the end of `child`; kills it when it does not end.
void reapDialogProcess(pid_t child, int timeoutMs) {
    int status = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (std::chrono::steady_clock::now() < deadline) {
        const pid_t waited = waitpid(child, &status, WNOHANG);
        if (waited == child || (waited < 0 && errno != EINTR)) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    kill(child, SIGKILL);
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
}

// How long a dialog process asked to end at the session's end may take before it is killed.
constexpr int kSessionEndDialogWaitMs = 2000;

// Waits until `child` ends, or the session ends: the dialog is then closed (asked to end, killed
// when it does not) and nobody's answer is waited for. The child's status; false when the
// session's end closed it.
bool waitForDialogProcess(pid_t child, int& status, pid_t& waited) {
    const int wake = SessionEndWakeDescriptor();
    for (;;) {
        waited = waitpid(child, &status, WNOHANG);
        if (waited == child || (waited < 0 && errno != EINTR)) return true;
        if (SessionEnding()) {
            kill(child, SIGTERM);
            reapDialogProcess(child, kSessionEndDialogWaitMs);
            waited = -1;
            return false;
        }
        // The child's end is looked for every few milliseconds; the session's end wakes at once.
        pollfd p{wake, POLLIN, 0};
        poll(&p, wake >= 0 ? 1 : 0, 50);
    }
}

} // namespace

bool WriteDialogRequest(const std::string& folder, const DialogRequest& r) {
    const fs::path dir(folder);
    Fields fields;
    requestNumbers(r, PutNumber{fields});
    return writeFile(dir / "options", std::string(r.options.begin(), r.options.end())) &&
           writeFile(dir / "message", r.message) && writeFile(dir / "report", r.report) &&
           writeFile(dir / "screenshot", r.screenshotFile) &&
           writeAtomically(dir / "request", fieldsText(fields));
}

bool ReadDialogRequest(const std::string& folder, DialogRequest& r) {
    const fs::path dir(folder);
    const auto text = readFile(dir / "request");
    const auto options = readFile(dir / "options");
    const auto message = readFile(dir / "message");
    const auto report = readFile(dir / "report");
    const auto screenshot = readFile(dir / "screenshot");
    if (!text || !options || !message || !report || !screenshot) return false;
    const Fields f = parseFields(*text);
    DialogRequest out;
    bool complete = true;
    requestNumbers(out, GetNumber{f, complete});
    if (!complete || out.dialogKind < 1 || out.dialogKind > kSendErrorBoxKind) return false;
    out.options.assign(options->begin(), options->end());
    out.message = *message;
    out.report = *report;
    out.screenshotFile = *screenshot;
    r = std::move(out);
    return true;
}

bool WriteDialogAnswer(const std::string& folder, const DialogAnswer& a) {
    const fs::path dir(folder);
    Fields fields;
    answerNumbers(a, PutNumber{fields});
    fields["email"] = a.email;
    return writeFile(dir / "steps", a.reproduceSteps) &&
           writeAtomically(dir / "answer", fieldsText(fields));
}

bool ReadDialogAnswer(const std::string& folder, DialogAnswer& a) {
    const fs::path dir(folder);
    const auto text = readFile(dir / "answer");
    const auto steps = readFile(dir / "steps");
    if (!text || !steps) return false;
    const Fields f = parseFields(*text);
    DialogAnswer out;
    bool complete = f.count("email") == 1;
    answerNumbers(out, GetNumber{f, complete});
    if (!complete || out.terminate < 0 || out.terminate > 2) return false;
    out.email = f.at("email");
    out.reproduceSteps = *steps;
    a = std::move(out);
    return true;
}

std::optional<DialogAnswer> RunDialogProcess(const std::string& program,
                                             const DialogRequest& request, std::string* error) {
    const std::string folder = makeRequestFolder();
    if (folder.empty()) {
        setError(error, "cannot make a private folder for the dialog");
        return std::nullopt;
    }
    struct RemoveFolder {
        const std::string& path;
        ~RemoveFolder() {
            std::error_code ec;
            fs::remove_all(path, ec);
        }
    } removeFolder{folder};
    if (!WriteDialogRequest(folder, request)) {
        setError(error, "cannot write the dialog request into " + folder);
        return std::nullopt;
    }

    // Nobody is there to answer at the end of the session.
    if (SessionEnding()) {
        setError(error, "the session ended");
        return std::nullopt;
    }
    const UserWaitScope asking; // however long the user takes
    const pid_t child = startDialogProcess(program, folder, -1);
    if (child < 0) {
        setError(error, "cannot start the dialog process");
        return std::nullopt;
    }
    int status = 0;
    pid_t waited = 0;
    if (!waitForDialogProcess(child, status, waited)) {
        setError(error, "the session ended");
        return std::nullopt;
    }
    const int waitError = errno;
    DialogAnswer answer;
    if (ReadDialogAnswer(folder, answer)) return answer;
    if (waited == child && WIFSIGNALED(status))
        setError(error, "the dialog process ended by signal " + std::to_string(WTERMSIG(status)));
    else if (waited == child && WIFEXITED(status) && WEXITSTATUS(status) == 127)
        setError(error, "cannot run " + program);
    else if (waited == child && WIFEXITED(status))
        setError(error, "the dialog process ended without an answer (exit code " +
                            std::to_string(WEXITSTATUS(status)) + ")");
    else
        setError(error, "the dialog process was not waited for (" +
                            std::string(std::strerror(waitError)) + ")");
    return std::nullopt;
}

} // namespace quorvel::crash

namespace quorvel::crash {

std::unique_ptr<SendProgressProcess> SendProgressProcess::Start(const std::string& program,
                                                                const DialogRequest& request,
                                                                int shownTimeoutMs,
                                                                std::string* error) {
    std::string folder = makeRequestFolder();
    if (folder.empty()) {
        setError(error, "cannot make a private folder for the dialog");
        return nullptr;
    }
    int sockets[2] = {-1, -1};
    if (!WriteDialogRequest(folder, request) ||
        socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sockets) != 0) {
        setError(error, "cannot prepare the send-progress window in " + folder);
        std::error_code ec;
        fs::remove_all(folder, ec);
        return nullptr;
    }
    const pid_t child = startDialogProcess(program, folder, sockets[1]);
    close(sockets[1]);
    if (child < 0) {
        close(sockets[0]);
        setError(error, "cannot start the dialog process");
        std::error_code ec;
        fs::remove_all(folder, ec);
        return nullptr;
    }
    std::unique_ptr<SendProgressProcess> process(
        new SendProgressProcess(sockets[0], child, std::move(folder)));
    process->WaitUntilShown(shownTimeoutMs);
    return process;
}

SendProgressProcess::SendProgressProcess(int socket, int pid, std::string folder)
    : socket_(socket), pid_(pid), folder_(std::move(folder)) {}

SendProgressProcess::~SendProgressProcess() {
    // The end of the input ends the window and the process.
    shutdown(socket_, SHUT_WR);
    reapDialogProcess(pid_, SessionEnding() ? kSessionEndDialogWaitMs : 10000);
    close(socket_);
    std::error_code ec;
    fs::remove_all(folder_, ec);
}

bool SendProgressProcess::Send(char command, const std::string& value) {
    const std::string line = command + oneLine(value) + "\n";
    std::size_t sent = 0;
    while (sent < line.size()) {
        // Without SIGPIPE: a window process that has gone must not end this one.
        const ssize_t n = send(socket_, line.data() + sent, line.size() - sent, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        sent += static_cast<std::size_t>(n);
    }
    return true;
}

bool SendProgressProcess::WaitUntilShown(int timeoutMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                              deadline - std::chrono::steady_clock::now())
                              .count();
        if (left <= 0 || SessionEnding()) return false;
        // The session's end wakes the wait too: nobody looks at the window any more.
        pollfd p[2] = {{socket_, POLLIN, 0}, {SessionEndWakeDescriptor(), POLLIN, 0}};
        const int ready = poll(p, p[1].fd >= 0 ? 2 : 1, static_cast<int>(left));
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0 || !(p[0].revents & (POLLIN | POLLHUP | POLLERR))) continue;
        char answer[64];
        const ssize_t n = recv(socket_, answer, sizeof answer, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false; // the process has gone
        if (std::memchr(answer, 'S', static_cast<std::size_t>(n))) return true;
    }
}

} // namespace quorvel::crash
