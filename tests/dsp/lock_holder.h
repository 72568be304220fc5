#pragma once

// Test helpers: a mutex held by a thread of its own for as long as the holder lives, and a
// fixture that sends the error log to a folder of the test's own.

#include "core/error_log.h"
#include "platform/sync/event.h"
#include "platform/sync/mutex.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>

namespace quorvel::test {

class MutexHolder {
public:
    // Returns once the holder thread owns the mutex.
    explicit MutexHolder(platform::Mutex& mutex)
        : taken_(platform::EventReset::Manual, false), done_(platform::EventReset::Manual, false),
          thread_([this, &mutex] {
              owned_ = platform::WaitForSingle(mutex, 10000).Acquired();
              taken_.Set();
              platform::WaitForSingle(done_, 10000);
              if (owned_) mutex.Release();
          }) {
        platform::WaitForSingle(taken_, 10000);
        EXPECT_TRUE(owned_);
    }
    ~MutexHolder() {
        done_.Set();
        thread_.join();
    }
    MutexHolder(const MutexHolder&) = delete;
    MutexHolder& operator=(const MutexHolder&) = delete;

private:
    platform::Event taken_;
    platform::Event done_;
    bool owned_ = false;
    std::thread thread_;
};

class LogTest : public ::testing::Test {
protected:
    void SetUp() override {
        StartErrorLog();
        SetErrorLogFolder(dir.path().string());
    }
    void TearDown() override { SetErrorLogFolder(""); }
    std::string logText() const { return readFile(dir / kErrorLogFileName); }
    TempDir dir;
};

} // namespace quorvel::test
