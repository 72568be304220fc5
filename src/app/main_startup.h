#pragma once

// The main window's start-up as far as it comes before the measurement objects: the colour
// scheme, the version record, the language file and the settings; and its shut-down, which saves
// the settings. The window shell runs these steps and shows what they report; the measurement
// objects, the audio driver and the start mode come with the windows that own them.
//
// Each block of steps runs under its own guard: a failing block is logged and the start-up goes
// on. Only a missing language file ends the program.

#include "core/colour_scheme.h"
#include "core/settings.h"

#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace quorvel {

inline constexpr std::string_view kNoLanguageCaption =
    "Language file not found. Keine Sprachdatei gefunden";
inline constexpr std::string_view kNoLanguageText =
    "No language file found in current directory\rAt least one language file is needed to run "
    "Quorvel\rLanguage file extension is *.qllf\rKeine Sprachdatei gefunden. Quorvel wird beendet.";

// The language file the program offers when none is stored: English, beside the program.
std::string DefaultLanguageFile(const std::string& programDir);

struct MainStartupOptions {
    // Where the settings live; settings, gui and lists are set by MainStartup.
    SettingsContext settings;
    // The program's folder; empty: the folder of the running program.
    std::string programDir;
    // The status window's texts.
    std::function<void(std::string_view text)> status;
    // The status window's caption (the program's version once it is known).
    std::function<void(std::string_view caption)> statusCaption;
    // Sets the window's captions and hints from the language table, once it is loaded.
    std::function<void()> setCaptions;
    // Pauses between steps; empty: none.
    std::function<void(int milliseconds)> sleep;
    // Asks the user for a language file (window caption, folder caption); empty: the English
    // file of the program's language folder.
    std::function<std::string(const std::string& caption, const std::string& folderCaption)>
        chooseLanguageFile;
    // Whether the splash is still up.
    std::function<bool()> splashExists;
    // The previous error count is compared with the log once the settings are loaded: shows the
    // new errors when the user wants them (previous count, log path). Empty: nothing is offered.
    std::function<void(int previousCount, const std::string& logPath)> offerErrorDetails;
    // The measurement file named on the command line (empty: none); it is loaded once the
    // window runs, and the hook-up window is not shown at start.
    std::string commandLineFile;
    // Whether the hook-up window may show at start (when its setting asks for it). A start
    // without a user to answer it switches it off.
    bool offerHardwareInfo = true;
};

class MainStartup {
public:
    explicit MainStartup(MainStartupOptions options);
    // Frees the colour scheme.
    ~MainStartup();
    MainStartup(const MainStartup&) = delete;
    MainStartup& operator=(const MainStartup&) = delete;

    // Runs the steps; false when the program must end (no language file).
    bool Run();
    // Offers the error-details window when the log has grown since the previous start
    // ("Check for new errormessages in list"); 1 when it had grown.
    int CheckNewErrors();
    // Saves the settings unless the start-up was aborted; runs once.
    void ShutDown();

    bool NoLanguage() const { return noLanguage_; }
    bool StartupAborted() const { return startupAborted_; }
    bool VersionChanged() const { return versionChanged_; }
    int LoadResult() const { return loadResult_; }
    const std::string& LanguageFile() const { return languageFile_; }
    const std::string& ProgramDir() const { return programDir_; }
    // -1 during start-up, 0 when nothing is open.
    int CurrentWindow() const { return currentWindow_; }

    TZORGUI* Gui() const { return gui_.get(); }
    MainMruLists& MruLists() { return mruLists_; }
    SettingsContext& Context() { return options_.settings; }
    TGlobalSettings& Settings() { return options_.settings.Settings(); }

private:
    void status(std::string_view text);
    void pause(int milliseconds) const;
    void checkVersion();
    void findLanguage();
    // Offers to take over the previous version's settings files (TZORMAT.MigrateSettings).
    void migrateSettings();
    // The steps that need the language: blocks 2 and 3 of the start-up.
    void withLanguage();
    void loadSettings();
    // LoadSettings under its status window, which shows the loading's steps.
    int loadWithStatusWindow();

    MainStartupOptions options_;
    std::unique_ptr<TZORGUI> gui_;
    MainMruLists mruLists_;
    std::string programDir_;
    std::string languageFile_;
    std::string lastStatus_;
    bool noLanguage_ = true;
    bool startupAborted_ = false;
    bool versionChanged_ = false;
    bool shutDown_ = false;
    int loadResult_ = kSettingsLoadFailed;
    int currentWindow_ = -1;
};

} // namespace quorvel
