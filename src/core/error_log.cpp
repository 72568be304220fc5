#include "core/error_log.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>
#include <mutex>

namespace quorvel {

namespace {

struct ErrorLogState {
    std::recursive_mutex lock; // ErrorLogLock
    std::string folder;
    bool enabled = true;
};

// Never destroyed: threads still running while the program ends (a worker told to stop, a
// handler at exit) may report after the statics are gone, and must find the log as it was.
ErrorLogState& state() {
    static ErrorLogState* const s = new ErrorLogState;
    return *s;
}

std::string systemErrorText(int code) {
    char buffer[256] = {};
    // The GNU strerror_r may return a static text instead of filling the buffer.
    const char* text = ::strerror_r(code, buffer, sizeof buffer);
    return text ? text : "";
}

std::string timeAndDate() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    ::localtime_r(&now, &local);
    char buffer[64] = {};
    std::strftime(buffer, sizeof buffer, "%H:%M:%S %Y-%m-%d", &local);
    return buffer;
}

std::string logPathLocked(const ErrorLogState& s) {
    return s.folder.empty() ? std::string() : s.folder + "/" + kErrorLogFileName;
}

} // namespace

void SetErrorLogFolder(const std::string& folder) {
    auto& s = state();
    std::lock_guard guard(s.lock);
    s.folder = folder;
    while (s.folder.size() > 1 && s.folder.back() == '/')
        s.folder.pop_back();
}

std::string ErrorLogFolder() {
    auto& s = state();
    std::lock_guard guard(s.lock);
    return s.folder;
}

std::string ErrorLogPath() {
    auto& s = state();
    std::lock_guard guard(s.lock);
    return logPathLocked(s);
}

void ReportError(std::string_view message) noexcept {
    ReportError(message, 0);
}

void ReportError(std::string_view message, int systemError) noexcept {
    // The caller's errno, given back as it was: a report must not change it.
    const int callerError = errno;
    try {
        auto& s = state();
        std::string line(message);
        if (systemError != 0) {
            char code[16];
            std::snprintf(code, sizeof code, "%04X", static_cast<unsigned>(systemError));
            line += ", ";
            line += code;
            line += ' ';
            line += systemErrorText(systemError);
        }
        line += ", ";
        line += timeAndDate();

        std::unique_lock guard(s.lock);
        if (!s.enabled) return;
        const std::string path = logPathLocked(s);
        if (path.empty()) {
            // No data folder yet: nothing may be written outside it.
            guard.unlock();
            std::fprintf(stderr, "%s\n", line.c_str());
            errno = callerError;
            return;
        }
        std::ofstream out(path, std::ios::binary | std::ios::app);
        if (out) out << line << "\r\n";
        out.flush();
        if (!out) {
            const int writeError = errno;
            guard.unlock();
            std::fprintf(stderr, "Unable to write to error file. \nError: %s at: %s\n",
                         systemErrorText(writeError).c_str(), line.c_str());
        }
        errno = callerError;
    } catch (...) {
        // A report must never disturb its caller.
        errno = callerError;
    }
}

namespace {

int countLinesLocked(const ErrorLogState& s) {
    if (!s.enabled) return -1;
    const std::string path = logPathLocked(s);
    if (path.empty()) return -1;
    std::ifstream in(path, std::ios::binary);
    if (!in) return -1;
    int count = 0;
    int lastNonBlank = 0;
    std::string line;
    while (std::getline(in, line)) {
        ++count;
        if (line.find_first_not_of(" \t\r\f\v") != std::string::npos) lastNonBlank = count;
    }
    return lastNonBlank;
}

} // namespace

int CountErrorLogLines() {
    auto& s = state();
    std::lock_guard guard(s.lock);
    return countLinesLocked(s);
}

int OfferErrorDetails(int previousCount, const ErrorDetailsOffer& offer) {
    auto& s = state();
    std::string path;
    {
        std::lock_guard guard(s.lock);
        if (!s.enabled) return 0;
        if (countLinesLocked(s) <= previousCount) return 0;
        path = logPathLocked(s);
    }
    // The question is asked without the lock, so worker threads keep logging meanwhile.
    if (offer) offer(previousCount, path);
    return 1;
}

bool ClearErrorLog() {
    auto& s = state();
    std::lock_guard guard(s.lock);
    if (!s.enabled) return false;
    const std::string path = logPathLocked(s);
    if (path.empty()) return false;
    if (!std::ifstream(path, std::ios::binary)) return true;
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    return static_cast<bool>(out);
}

void StartErrorLog() {
    auto& s = state();
    std::lock_guard guard(s.lock);
    s.enabled = true;
}

void ShutdownErrorLog() {
    auto& s = state();
    std::lock_guard guard(s.lock);
    s.enabled = false;
    s.folder.clear();
}

} // namespace quorvel
