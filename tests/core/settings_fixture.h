#pragma once

// A settings store of its own for each test: a data folder, the registry key and the colour
// scheme in a temporary user account, a small language file, and hooks that record what the
// loader shows.

#include "core/colour_scheme.h"
#include "core/language_texts.h"
#include "core/program_constants.h"
#include "core/settings.h"
#include "isolated_user.h"
#include "platform/ini.h"
#include "platform/registry.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace quorvel::test {

inline constexpr const char* kTestProgramVersion = "1.40.0.0";

// The language texts the settings code shows, in a table of the full length.
// `extra`: more texts by number, replacing the file's own.
inline std::string SmallLanguageFile(const std::map<std::size_t, std::string>& extra = {}) {
    std::vector<std::string> lines(kLanguageTextCount, "");
    lines[5] = "Version was ";
    lines[6] = "now ";
    lines[321] = "User window";
    lines[1330] = "New settings file:";
    lines[1331] = "Cannot write";
    lines[1332] = "Settings not saved";
    for (const auto& [number, text] : extra)
        lines.at(number) = text;
    std::string bytes;
    for (const std::string& line : lines)
        bytes += line + "\r\n";
    return bytes;
}

class SettingsFixture : public ::testing::Test {
protected:
    SettingsFixture() {
        LoadLanguageText(SmallLanguageFile());
        std::filesystem::create_directories(cwd());
    }
    ~SettingsFixture() override { ClearLanguageTexts(); }

    std::filesystem::path dataDir() const { return user.dataDir(); }
    std::filesystem::path cwd() const { return user.dir / "cwd"; }
    std::filesystem::path mainFile() const { return dataDir() / "ZORSettings140.ini"; }
    std::filesystem::path audioFile() const { return dataDir() / "AudioSettings140.ini"; }
    std::filesystem::path versionFile() const { return dataDir() / "Version.ini"; }
    std::string logText() const { return readFile(user.dir / "log" / kErrorLogFileName); }

    // A context as one start of the program would have it.
    SettingsContext context(TGlobalSettings& settings, TZORGUI& gui, MainMruLists& lists,
                            std::string versionKey = std::string(kVersionKey140)) {
        SettingsContext c;
        c.settings = &settings;
        c.dataDir = dataDir().string();
        c.versionKey = std::move(versionKey);
        c.gui = &gui;
        c.mruLists = &lists;
        c.env.screenWidth = 1920;
        c.env.screenHeight = 1080;
        c.env.currentDirectory = cwd().string();
        c.env.programVersion = kTestProgramVersion;
        c.env.step = [this](std::string_view text) { steps.emplace_back(text); };
        return c;
    }

    // One start: load into `settings`, as the main window does.
    int load(TGlobalSettings& settings, std::string versionKey = std::string(kVersionKey140)) {
        gui = std::make_unique<TZORGUI>(mainFile().string());
        lists = std::make_unique<MainMruLists>();
        SettingsContext c = context(settings, *gui, *lists, std::move(versionKey));
        return LoadSettings(c);
    }
    // The exit of that start.
    void save(TGlobalSettings& settings, std::string versionKey = std::string(kVersionKey140)) {
        SettingsContext c = context(settings, *gui, *lists, std::move(versionKey));
        SaveSettings(c);
    }

    std::string ini(const std::string& section, const std::string& key) const {
        return platform::IniFile(mainFile().string()).ReadString(section, key, "<missing>");
    }
    void writeIni(const std::string& text) {
        std::filesystem::create_directories(dataDir());
        writeFile(mainFile(), text);
    }

    IsolatedUser user;
    std::unique_ptr<TZORGUI> gui;
    std::unique_ptr<MainMruLists> lists;
    std::vector<std::string> steps;
};

} // namespace quorvel::test
