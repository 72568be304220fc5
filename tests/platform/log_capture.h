/*
 * Routes log lines into a vector through one static hook, which files each line under the
 * innermost live object. Objects may nest but must end in reverse order of construction, since
 * each puts back the hook and the pointer it found. One mutex guards that pointer and the lines,
 * so other threads may log meanwhile.
 */
#pragma once

// Collects what the platform layer logs while the object lives, in place of the program's hook.

#include "platform/log.h"

#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace quorvel::test {

class LogCapture {
public:
    LogCapture() : previous_(platform::CurrentLogHook()) {
        std::lock_guard guard(lock());
        outer_ = current();
        current() = this;
        platform::SetLogHook(&take);
    }
    ~LogCapture() {
        platform::SetLogHook(previous_);
        std::lock_guard guard(lock());
        current() = outer_;
    }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    std::vector<std::string> Lines() const {
        std::lock_guard guard(lock());
        return lines_;
    }
    // The number of lines that hold `text`.
    int Count(std::string_view text) const {
        int found = 0;
        // Lines() takes the mutex itself, which is not recursive, so this method must not hold it
        // here.
        for (const std::string& line : Lines())
            if (line.find(text) != std::string::npos) ++found;
        return found;
    }

private:
    static std::mutex& lock() {
        static std::mutex m;
        return m;
    }
    static LogCapture*& current() {
        static LogCapture* c = nullptr;
        return c;
    }
    static void take(std::string_view line) noexcept {
        std::lock_guard guard(lock());
        if (current() != nullptr) current()->lines_.emplace_back(line);
    }

    platform::LogHook previous_;
    LogCapture* outer_ = nullptr;
    std::vector<std::string> lines_;
};

} // namespace quorvel::test
