#pragma once

// The start-up options of a main window in a test. The program works out its data folder (the
// test user's own, once the process-wide constants are started), its settings key and its
// working folder (the process's) itself; a test gives only what a test program cannot have: the
// program folder (a test program's own holds no language files), its own settings object, a
// fixed version and no pauses.

#include "app/main_startup.h"
#include "core/settings_fixture.h"

#include <filesystem>

namespace quorvel::test {

inline MainStartupOptions TestMainOptions(const IsolatedUser& user, TGlobalSettings& settings) {
    MainStartupOptions o;
    o.settings.settings = &settings;
    o.settings.env.programVersion = kTestProgramVersion;
    o.settings.env.sleep = [](int) {};
    o.sleep = [](int) {};
    o.programDir = user.programFolder().string();
    // Nobody answers the hook-up window at start; the tests of that window switch it on.
    o.offerHardwareInfo = false;
    return o;
}

// Runs a test in a working folder of its own, as the program runs in the folder it was started
// from; the previous one comes back at the end.
class ScopedWorkingFolder {
public:
    explicit ScopedWorkingFolder(const std::filesystem::path& folder)
        : previous_(std::filesystem::current_path()) {
        std::filesystem::create_directories(folder);
        std::filesystem::current_path(folder);
    }
    ~ScopedWorkingFolder() {
        std::error_code ignored;
        std::filesystem::current_path(previous_, ignored);
    }
    ScopedWorkingFolder(const ScopedWorkingFolder&) = delete;
    ScopedWorkingFolder& operator=(const ScopedWorkingFolder&) = delete;

private:
    std::filesystem::path previous_;
};

// The process-wide constants as the program starts them before its main window (the data folder
// of the test's user among them), and the working folder of the test; both undone at the end.
class TestProgramStart {
public:
    explicit TestProgramStart(const IsolatedUser& user, const std::filesystem::path& workingFolder)
        : working_(workingFolder) {
        ProgramConstantsOptions constants;
        constants.programFolder = user.programFolder().string();
        constants.allocateWorkBuffers = false;
        started_ = StartProgramConstants(constants);
        SetErrorLogFolder((user.dir / "log").string()); // the start-up moved it
    }
    ~TestProgramStart() {
        if (started_) ShutdownProgramConstants();
    }
    TestProgramStart(const TestProgramStart&) = delete;
    TestProgramStart& operator=(const TestProgramStart&) = delete;
    bool Started() const { return started_; }

private:
    ScopedWorkingFolder working_;
    bool started_ = false;
};

} // namespace quorvel::test
