#pragma once

// The start-up options of a main window in a test: the fixture's own data folder, registry key,
// settings and program folder, and no pauses.

#include "app/main_startup.h"
#include "core/settings_fixture.h"

#include <filesystem>

namespace quorvel::test {

inline MainStartupOptions TestMainOptions(const IsolatedUser& user, TGlobalSettings& settings,
                                          const std::filesystem::path& dataDir,
                                          const std::filesystem::path& cwd) {
    MainStartupOptions o;
    o.settings.dataDir = dataDir.string();
    o.settings.versionKey = std::string(kVersionKey140);
    o.settings.settings = &settings;
    o.settings.env.programVersion = kTestProgramVersion;
    o.settings.env.currentDirectory = cwd.string();
    o.settings.env.sleep = [](int) {};
    o.sleep = [](int) {};
    o.programDir = user.programFolder().string();
    // Nobody answers the hook-up window at start; the tests of that window switch it on.
    o.offerHardwareInfo = false;
    return o;
}

} // namespace quorvel::test
