/*
 * Runs the program's start-up in a fixed order and saves the settings at shut-down. Run creates
 * the colour scheme, compares the recorded version, settles the language file, offers to take over
 * older settings files and then loads the settings. The steps hand results on through members: the
 * version check decides whether the stored language file still counts, and a missing language ends
 * the run before any settings are loaded. Other failures are caught per block and reported with
 * the last status text, so later blocks still run. Call ShutDown after Run, since it relies on the
 * abort flag set there.
 */
#include "app/main_startup.h"

#include "app/program_start.h"
#include "audio/small_info_window.h"
#include "core/error_log.h"
#include "core/language_texts.h"
#include "core/message_box.h"
#include "core/os_info.h"
#include "core/program_constants.h"
#include "platform/ini.h"
#include "platform/paths.h"
#include "platform/text.h"

#include <utility>

namespace quorvel {

std::string DefaultLanguageFile(const std::string& programDir) {
    return programDir + "/lang/English.qllf";
}

// The body reads options_, because the parameter has already been moved from.
MainStartup::MainStartup(MainStartupOptions options) : options_(std::move(options)) {
    programDir_ = options_.programDir.empty() ? platform::ProgramFolder() : options_.programDir;
}

// The global pointer is cleared only while it still refers to this object's scheme; one set by
// someone else stays. The scheme itself is freed after this body, with the members.
MainStartup::~MainStartup() {
    if (ZORGUI == gui_.get()) ZORGUI = nullptr;
}

// The text is stored before the callback runs, so a handler that reports lastStatus_ names the
// right step even when the callback throws.
void MainStartup::status(std::string_view text) {
    lastStatus_ = std::string(text);
    if (options_.status) options_.status(text);
}

void MainStartup::pause(int milliseconds) const {
    if (options_.sleep) options_.sleep(milliseconds);
}

bool MainStartup::Run() {
    SettingsContext& context = options_.settings;
    try {
        gui_ = std::make_unique<TZORGUI>(context.MainFile());
        ZORGUI = gui_.get();
        // Windows made before the settings are loaded use the system colours.
        gui_->SetUseSkin(false);
    } catch (...) {
        ReportError("Failed to create GUI Aktuell");
    }
    // The context only borrows these two pointers; both objects belong to this MainStartup. If the
    // scheme's constructor threw, gui is null here and the start-up goes on without it.
    context.gui = gui_.get();
    context.mruLists = &mruLists_;
    // The program's own key is chosen again; a context with a key of its own keeps it.
    if (context.versionKey.empty()) SetVersionKey(ChooseVersionKey());
    currentWindow_ = -1;

    // The order matters: findLanguage reads the versionChanged_ set here, and the later steps take
    // their message texts from the loaded language table.
    checkVersion();
    findLanguage();
    if (noLanguage_) {
        // This flag makes ShutDown skip saving, as the settings were never loaded.
        startupAborted_ = true;
        // A stored language file that is of no use is forgotten (the file is not created for it).
        if (platform::FileExists(context.MainFile()))
            platform::IniFile(context.MainFile()).WriteString("Allgemein", "Sprache", "");
        status("No valid language file found");
        MessageBoxRequest box;
        box.caption = std::string(kNoLanguageCaption);
        box.text = std::string(kNoLanguageText);
        box.icon = MessageIcon::Stop;
        box.systemModal = true;
        ShowMessageBox(box);
        return false;
    }
    withLanguage();
    loadSettings();
    return true;
}

void MainStartup::withLanguage() {
    try {
        status("Init Quicktrace System");
        pause(500);
        migrateSettings();
        status("Check for Performance Counter");
        pause(200);
        status("Set labels and strings");
        pause(200);
        if (options_.setCaptions) options_.setCaptions();
        status("Create some new mutex");
        pause(200);
        status("Create Phase Compensation for IR-FFT");
        pause(200);
    } catch (...) {
        // The last status text locates the failure: a throw from setCaptions is reported as "Main
        // Start Part 2, Set labels and strings".
        ReportError("Main Start Part 2, " + lastStatus_);
    }
    // A guard of its own, so these steps run even when the block above failed.
    try {
        status("Start second part of Startup");
        status("Create Status information");
    } catch (...) {
        ReportError("Main Start Part 3, " + lastStatus_);
    }
}

void MainStartup::migrateSettings() {
    SettingsContext& context = options_.settings;
    // Failures stay inside this guard; otherwise a failed copy would also cost withLanguage its
    // remaining steps, such as setting the captions.
    try {
        const std::string dir = context.DataFolder();
        if (dir.empty()) return;
        const auto inData = [&](std::string_view name) { return dir + "/" + std::string(name); };
        struct Migration {
            std::string_view from, to;
            int text;
            bool mainFile;
        };
        for (const Migration& m :
             {Migration{kPreviousMainSettingsFileName, kMainSettingsFileName, 926, true},
              Migration{kPreviousAudioSettingsFileName, kAudioSettingsFileName, 928, false}}) {
            // The question comes only when the old file exists and the new one does not, checked
            // for each file separately. The main file can thus be taken over while the audio file
            // is skipped.
            if (!platform::FileExists(inData(m.from)) || platform::FileExists(inData(m.to)))
                continue;
            MessageBoxRequest box;
            box.caption = LanguageText(927);
            box.text = LanguageText(m.text);
            box.icon = MessageIcon::Question;
            box.buttons = MessageButtons::YesNo;
            if (ShowMessageBox(box) != MessageAnswer::Yes) continue;
            // Never onto an existing file: this version's settings are never replaced.
            platform::CopyFile(inData(m.from), inData(m.to), false);
            // The previous version's registry values are read with its settings.
            if (m.mainFile && context.versionKey.empty()) SetVersionKey(kVersionKey133);
        }
    } catch (...) {
        ReportError("Checkupdate in StartZOR");
    }
}

// Needs the loaded settings, because the previous error count is read from them. A failure counts
// as no new errors.
int MainStartup::CheckNewErrors() {
    try {
        return OfferErrorDetails(options_.settings.Settings().PreviousErrorCount,
                                 options_.offerErrorDetails);
    } catch (...) {
        ReportError("Main Start Part 12, Check for new errormessages in list");
        return 0;
    }
}

void MainStartup::checkVersion() {
    try {
        status("Start searching language file");
        platform::IniFile versions(options_.settings.VersionFile());
        const std::string program = options_.settings.ProgramVersionText();
        // The comparison ignores case, so a version differing only in letter case is no change.
        // The new version is recorded at once, which means the next start of the same program
        // finds a match.
        if (!platform::EqualsIgnoreCase(versions.ReadString("Current", "Version"), program)) {
            versionChanged_ = true;
            versions.WriteString("Current", "Version", program);
        }
    } catch (...) {
        ReportError("Failed checking version");
        // An unreadable record counts as a change, so findLanguage drops the stored file and asks
        // again.
        versionChanged_ = true;
    }
}

void MainStartup::findLanguage() {
    SettingsContext& context = options_.settings;
    try {
        const std::string program = context.ProgramVersionText();
        status("Version information found: " + program);
        if (options_.statusCaption) options_.statusCaption(program);
        pause(500);
        // Read straight from the file, since the settings are loaded only after a language has
        // been found.
        languageFile_ = platform::IniFile(context.MainFile()).ReadString("Allgemein", "Sprache");
        // A new program version always asks for the language again.
        if (versionChanged_ || !platform::FileExists(languageFile_)) languageFile_.clear();
    } catch (...) {
        ReportError("Failed to get information about the language file");
        languageFile_.clear();
    }

    try {
        // The stored file must load completely. A file chosen below passes with any result except
        // kLanguageNone, so a partly loaded one is accepted there.
        if (!languageFile_.empty() && LoadLanguageFile(languageFile_) == kLanguageComplete) {
            noLanguage_ = false;
        } else {
            const bool german = LanguageId() == 0x0407;
            const std::string caption =
                german ? "Bitte Sprachdatei auswählen" : "Please select language file";
            const std::string folderCaption =
                german ? "Sprachdatei auswählen" : "Select language file";
            std::string chosen = options_.chooseLanguageFile
                                     ? options_.chooseLanguageFile(caption, folderCaption)
                                     : DefaultLanguageFile(programDir_);
            // An empty choice counts as no language, without a load attempt.
            const int result = chosen.empty() ? kLanguageNone : LoadLanguageFile(chosen);
            noLanguage_ = result == kLanguageNone;
            // Stored at exit: a settings file written now would hide the first start from the
            // loader.
            languageFile_ = noLanguage_ ? std::string() : std::move(chosen);
        }
    } catch (...) {
        // Any exception here, also one from the chooser, leads Run to abort.
        noLanguage_ = true;
        languageFile_.clear();
        status("No valid language file");
        ReportError("Checking for Languagefiles failed");
        pause(10000);
    }
    // Reached on every path, so the setting is empty when no language was found.
    context.Settings().Allgemein.Sprache = languageFile_;
}

int MainStartup::loadWithStatusWindow() {
    SettingsEnvironment& env = options_.settings.env;
    // The loading's own status window, below the start-up's, shows each of its steps.
    TsmallInfoWindow window("Load settings from " + options_.settings.MainFile(),
                            InfoWindowTop::BelowOwnHeight, "Start loading");
    // Keeps the caller's step callback, so that each text can go to the window and then on to it.
    const std::function<void(std::string_view)> shown = env.step;
    env.step = [&window, &shown](std::string_view text) {
        window.SetText(std::string(text));
        if (shown) shown(text);
    };
    // The replacement callback refers to local variables. This guard is declared after them and so
    // destroyed first, putting the old callback back before they vanish, also when loading throws.
    struct Restore {
        SettingsEnvironment& env;
        std::function<void(std::string_view)> step;
        ~Restore() { env.step = std::move(step); }
    } restore{env, shown};
    return LoadSettings(options_.settings);
}

void MainStartup::loadSettings() {
    try {
        status("Load Settings from INI");
        pause(200);
        loadResult_ = loadWithStatusWindow();
        // Taken after loading, because the sample rate comes from the settings. A rate of 44100
        // leaves the driver start alone, while 999 suppresses it.
        TGlobalSettings& settings = options_.settings.Settings();
        // A safe start (F10 on the splash) or an unusable sample rate starts no driver this time;
        // the configured driver stays the user's choice.
        settings.AudioStartSuppressed = SafeAudioStart || settings.Allgemein.SampleRate < 1000;
        // The EQ curve and the help file come with the windows that use them.
        status("Create PEQ Trace");
        pause(200);
        status("Init helpfile");
        pause(200);
        // The message needs both a load result of a new version and a splash still up; without the
        // splashExists hook it is skipped.
        if (loadResult_ == kSettingsLoadedNewVersion && options_.splashExists &&
            options_.splashExists()) {
            MessageBoxRequest box;
            box.caption = "Quorvel";
            box.text = LanguageText(356) + "\r" + LanguageText(25) + "\r" + LanguageText(44);
            box.icon = MessageIcon::Information;
            box.systemModal = true;
            ShowMessageBox(box);
        }
        status("Check System Status");
        pause(200);
    } catch (...) {
        ReportError("Main Start Part 4, " + lastStatus_);
    }
}

void MainStartup::ShutDown() {
    if (shutDown_) return;
    // Set before the saving, so a second call does nothing even if the first one threw.
    shutDown_ = true;
    // From now on the settings go under this version's key, also after a start under the old one.
    if (options_.settings.versionKey.empty()) SetVersionKey(kVersionKey140);
    if (!startupAborted_) SaveSettings(options_.settings);
}

} // namespace quorvel
