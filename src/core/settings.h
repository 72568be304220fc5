#pragma once

// Loading and saving the program-wide settings. LoadSettings runs once during the main window's
// creation, SaveSettings once during its destruction. Three stores are involved: the main
// settings file "ZORSettings140.ini", three keys of "AudioSettings140.ini" and the registry values
// under the version key; on the way the loader keeps the data folder's "Version.ini", the
// colour-scheme preset, the most-recently-used lists, the project and the microphone correction.
//
// Every value that cannot be read takes its key's default and loading goes on; every store is
// saved on its own, so a failing one does not keep the others from being written.

#include "core/global_settings.h"
#include "core/mru_list.h"
#include "core/settings_table.h"

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace quorvel {

class TZORGUI;

// The main window's nine most-recently-used lists.
struct MainMruLists {
    TTBMRUList FFTFiles{10, "MRUFFT"};
    TTBMRUList TimeFiles{8, "MRTTime"};
    TTBMRUList TimeFilesIR2{4, "IR2"};
    TTBMRUList OverlayFiles{4, "MRU"};
    TTBMRUList CALFFT{8, "MRU"};
    TTBMRUList Calsmooth{8, "MRU"};
    TTBMRUList ProFiles{8, "MRU"};
    TTBMRUList MICCal{6, "MRU"};
    TTBMRUList MRUIMP{6, "MRUIMP"};
};

struct MruListSection {
    std::string_view section;      // as read
    std::string_view savedSection; // as written
    TTBMRUList MainMruLists::*list;
};
// The lists with their sections, in loading and saving order.
std::span<const MruListSection> MruListSections();

// What the loader and saver need from the program around them. Every hook may be left empty.
struct SettingsEnvironment {
    std::int32_t screenWidth = 1024;
    std::int32_t screenHeight = 768;
    std::string currentDirectory;        // empty: the process's current folder
    std::string programVersion;          // empty: ProgramVersion()
    std::string programName = "Quorvel"; // caption of the version-change box

    // A step of the loading, for the status window.
    std::function<void(std::string_view text)> step;
    // The loader's pauses (the status window stays readable); empty: no pause.
    std::function<void(int milliseconds)> sleep;
    // Asks the application to end (a settings file that cannot be read).
    std::function<void()> requestTerminate;
    // The project: load the named file into the current project (true on success), save it,
    // clear it to a new empty project.
    std::function<bool(const std::string& file)> loadProject;
    std::function<bool(const std::string& file)> saveProject;
    std::function<void()> clearProject;
    // The microphone-correction loader: true when the file was taken.
    std::function<bool(const std::string& file)> loadMicCorrection;
    // The main window's placement at exit; nothing keeps the loaded one.
    std::function<std::optional<TWindowPlacement>()> currentPlacement;
    // Before saving: values the program keeps elsewhere while it runs go into the settings.
    std::function<void(TGlobalSettings& settings)> takeRunningValues;
};

struct SettingsContext {
    TGlobalSettings* settings = nullptr; // null: GlobalSettings()
    std::string dataDir;                 // empty: DataDir()
    std::string versionKey;              // empty: VersionKey()
    TZORGUI* gui = nullptr;              // the colour scheme; null: not touched
    MainMruLists* mruLists = nullptr;    // null: the lists' keys are not touched
    SettingsEnvironment env;

    TGlobalSettings& Settings() const;
    std::string DataFolder() const;
    std::string Key() const;
    std::string MainFile() const;
    std::string AudioFile() const;
    std::string VersionFile() const;
    SettingsDefaultsContext Defaults() const;
    std::string ProgramVersionText() const;
};

// Results of LoadSettings.
inline constexpr int kSettingsLoaded = 2;
inline constexpr int kSettingsLoadedNewVersion = 0; // first start of this version on this folder
inline constexpr int kSettingsLoadFailed = -1;

int LoadSettings(SettingsContext& context);
// Never throws.
void SaveSettings(SettingsContext& context);

// The context the program uses (set up by the main window); the calls without arguments use it.
SettingsContext& ProgramSettingsContext();
int LoadSettings();
void SaveSettings();

// The step texts of the loading, in order.
std::span<const std::string_view> LoadSettingsSteps();

} // namespace quorvel
