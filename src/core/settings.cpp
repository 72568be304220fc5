/*
 * Loads the settings from two ini files and the registry into one TGlobalSettings, and writes them
 * back. A load goes through defaults, data folder, main file, version file, project, audio file,
 * registry and final checks; the order counts, because later stages use what earlier ones read,
 * such as the sample rate. Tables list the keys and values, and the code here adds the corrections
 * that depend on several of them. A save first collects values that live elsewhere during the run,
 * then writes project, registry, main file and audio file, each guarded so that one failure does
 * not stop the next.
 */
#include "core/settings.h"

#include "core/colour_scheme.h"
#include "core/error_log.h"
#include "core/language_texts.h"
#include "core/mess_info.h"
#include "core/message_box.h"
#include "core/os_info.h"
#include "core/program_constants.h"
#include "core/settings_table.h"
#include "platform/date_time.h"
#include "platform/ini.h"
#include "platform/paths.h"
#include "platform/registry.h"
#include "platform/text.h"

#include <algorithm>
#include <array>
#include <limits>
#include <system_error>

namespace quorvel {

namespace {

// A file of the data folder; empty while there is no data folder, so that nothing lands in the
// root folder.
std::string inFolder(const std::string& folder, std::string_view name) {
    return folder.empty() ? std::string() : folder + "/" + std::string(name);
}

// The run reports these texts as literals of its own, apart from the first, so a changed text must
// be changed in both places. Not every load reports all of them: "Update version information"
// comes only with a new version.
constexpr std::array<std::string_view, 43> kSteps{
    "Start loading",
    "Common data file okay",
    "Error report file checked",
    "Reading from Inifile",
    "Get window size and position",
    "Load trace settings",
    "Start init windows",
    "Adapt user window settings",
    "User window settings loaded",
    "Load frequency ranges",
    "Load Trace Settings",
    "Load clock color configuration",
    "Load STI settings",
    "Load FQ Marker Settings",
    "Load Time Marker Settings",
    "Load FFT Display configuration",
    "Load Priority Settings",
    "Load and set trace colors",
    "Load EQ correction 32 Band",
    "Load EQ correction 15 Band",
    "Load EQ correction 10 Band",
    "Load weighting values",
    "Load PEQ settings",
    "Load MRU lists",
    "Loading ini part one finished",
    "Checking File Version",
    "Update version information",
    "Load Project Settings",
    "Load Audio Interface Settings",
    "Load Audio Output Singnal Settings",
    "Registry information",
    "Load Feedbackfinder Configuration",
    "Setting FBF Defaults",
    "Validate Directory Information",
    "Load Time Infos",
    "Load other informations",
    "Read Mic Cal Data",
    "Read Performance Settings",
    "Check for version change",
    "Check File Extensions",
    "Calculate ABS Win 2",
    "Setting Samplerate and Sweepinfo",
    "Done load settings",
};

// Each row gives the section a list is read from, the section it is saved to and the member that
// holds it. The two names differ only for "Cal Smooth", and there only in letter case.
constexpr std::array<MruListSection, 9> kMruSections{{
    {"FFT Dateien", "FFT Dateien", &MainMruLists::FFTFiles},
    {"Zeit Dateien", "Zeit Dateien", &MainMruLists::TimeFiles},
    {"Zeit Dateien 2", "Zeit Dateien 2", &MainMruLists::TimeFilesIR2},
    {"Overlay Dateien", "Overlay Dateien", &MainMruLists::OverlayFiles},
    {"CAL FFT", "CAL FFT", &MainMruLists::CALFFT},
    {"Cal Smooth", "CAL SMOOTH", &MainMruLists::Calsmooth},
    {"Project Files", "Project Files", &MainMruLists::ProFiles},
    {"MicCorr Files", "MicCorr Files", &MainMruLists::MICCal},
    {"IMP OVERLAY", "IMP OVERLAY", &MainMruLists::MRUIMP},
}};

constexpr std::string_view kSaveFailure = "Saving To Registry/Inifiles";
// Both empty values lie outside the range that readMainFile accepts, so an empty marker that was
// saved comes back as empty.
constexpr double kEmptyFrequencyMarker = -1.0;
constexpr double kEmptyTimeMarker = -33333.0;

// The state of one LoadSettings run.
class Loader {
public:
    // The defaults are captured here, before anything is read, and stay fixed for the run;
    // readRegistry works on a copy to add the sample rate.
    explicit Loader(SettingsContext& context)
        : c_(context), s_(context.Settings()), defaults_(context.Defaults()) {}

    int run();

private:
    void step(std::string_view text) const {
        if (c_.env.step) c_.env.step(text);
    }
    void pause(int milliseconds) const {
        if (c_.env.sleep) c_.env.sleep(milliseconds);
    }
    // A file that exists but cannot be read: the system's text, and the program ends.
    bool readable(const std::string& file) const;
    void fail(const std::string& text, MessageIcon icon) const;

    void prepareDataFolder();
    void readMainFile();
    void applyColourScheme();
    void applyPlacement();
    void settleTraceFolder(platform::IniFile& ini);
    void loadMruLists(const platform::IniFile& ini);
    void checkVersionFile();
    void loadProject();
    void readAudioFile();
    void readRegistry();
    void afterRegistryValue(const RegistryValueDefinition& definition,
                            platform::Registry& registry);
    void validateFolders();
    void loadMicCorrection(bool readable);
    void registryVersionChange();
    void finish();

    SettingsContext& c_;
    TGlobalSettings& s_;
    const SettingsDefaultsContext defaults_;
    // Changes only when checkVersionFile has recorded a different program version.
    int result_ = kSettingsLoaded;
    // Set when the registry value has the wrong type or the correction file is refused; finish
    // then keeps the correction off, whatever the ini file says.
    bool micRefused_ = false;
};

// Only asks for the end of the program and then returns, so the load carries on; each caller skips
// just its own part.
void Loader::fail(const std::string& text, MessageIcon icon) const {
    MessageBoxRequest box;
    box.text = text;
    box.icon = icon;
    ShowMessageBox(box);
    if (c_.env.requestTerminate) c_.env.requestTerminate();
}

// The read is a probe and its bytes are dropped. Every result except Failed passes.
bool Loader::readable(const std::string& file) const {
    std::string bytes;
    std::error_code error;
    if (platform::ReadFileBytes(file, bytes, error) != platform::FileReadResult::Failed)
        return true;
    fail(error.message(), MessageIcon::Information);
    return false;
}

// Runs the stages in their required order. A stage that cannot read its file leaves the defaults
// applied at the start, and the following stages still run.
int Loader::run() {
    step(kSteps[0]);
    ApplyDefaults(s_, defaults_);
    prepareDataFolder();

    const std::string mainFile = c_.MainFile();
    // Has to be asked before readMainFile, which writes its own marks into this file.
    if (!platform::FileExists(mainFile)) {
        // The first start on this data folder.
        MessageBoxRequest box;
        box.caption = "Quorvel";
        box.text = LanguageText(1330) + "\r" + mainFile;
        box.icon = MessageIcon::Information;
        ShowMessageBox(box);
    }
    step("Reading from Inifile");
    if (readable(mainFile)) readMainFile();
    // The time window's shape as the windowing unit reads it: shapes 1 to 5, anything else is the
    // rectangle (0).
    if (s_.MLS.RoundWin < 1 || s_.MLS.RoundWin > 5) s_.MLS.RoundWin = 0;
    // The live analyser's and the measurement's headers work at the stored rate.
    RTAMessInfo().SampleRate = s_.Allgemein.SampleRate;
    CurrentMessInfo().SampleRate = s_.Allgemein.SampleRate;

    checkVersionFile();
    loadProject();
    readAudioFile();
    readRegistry();

    step("Setting Samplerate and Sweepinfo");
    // Zero stands for no limit of its own and becomes half the sample rate: 48000 gives 24000.
    if (s_.Anzeige.HighFFT == 0.0) s_.Anzeige.HighFFT = s_.Allgemein.SampleRate / 2.0;
    finish();
    step("Done load settings");
    pause(1000);
    return result_;
}

// A folder that cannot be created is logged, and the load goes on without it.
void Loader::prepareDataFolder() {
    const std::string dataDir = c_.DataFolder();
    if (!platform::DirectoryExists(dataDir) && !platform::ForceDirectories(dataDir))
        ReportError("Can not create Directory");
    // Holds when the main file cannot be read; otherwise settleTraceFolder makes the choice again.
    s_.Dateien.Traces = inFolder(dataDir, "TraceLatch");
    step("Common data file okay");

    // A marker file older installations looked for; the name is matched without regard to case.
    if (!dataDir.empty() && platform::FindPathIgnoreCase(dataDir + "/Audioerror.txt").empty()) {
        std::error_code error;
        if (!platform::WriteFileAtomic(dataDir + "/Audioerror.txt", "Quorvel Errorlog\r\n", error))
            ReportError("Could not write to ini File: " + dataDir + "/AudioError.txt",
                        error.value());
    }
    step("Error report file checked");
}

// The two clean-ups come before the table loop, so that the erased band corrections already read
// as defaults in this run.
void Loader::readMainFile() {
    platform::IniFile ini(c_.MainFile());

    // Band corrections made for band levels summed from magnitudes (which rose 3 dB per octave
    // on pink noise) would bend the power levels: all three tables are dropped once.
    if (!ini.ReadBool("EQ Corr 32", "Power Bands", false)) {
        for (const char* section : {"EQ Corr 32", "EQ Corr 15", "EQ Corr 10"})
            ini.EraseSection(section);
        // The marks live in a section that was just erased, so they must be written after the
        // erasing; the other way round they would be lost and each start would drop the tables
        // again. Writing "New Pink" as well keeps the next check from firing.
        ini.WriteBool("EQ Corr 32", "New Pink", true);
        ini.WriteBool("EQ Corr 32", "Power Bands", true);
    }
    // Band corrections stored before the current pink-noise reference are dropped once, so that
    // the bands take their defaults.
    if (!ini.ReadBool("EQ Corr 32", "New Pink", false)) {
        ini.EraseSection("EQ Corr 32");
        ini.WriteBool("EQ Corr 32", "New Pink", true);
        // Erasing the section also removed this mark. Without writing it back, the next start
        // would drop all three tables, including the 15 and 10 band ones that this case leaves
        // alone.
        ini.WriteBool("EQ Corr 32", "Power Bands", true);
    }

    for (const SettingKey& entry : SettingsKeys()) {
        // Entries not marked for reading are skipped here, but saveMainFile can still write them,
        // because it goes by the writer field instead.
        if (entry.file != SettingsFileId::Main || !entry.read) continue;
        if (ReadSettingKey(ini, entry, s_, defaults_) == KeyRead::Refused) {
            ReportError("Settings value out of range, default taken: " + entry.section + "/" +
                        entry.key + " = " + ini.ReadString(entry.section, entry.key));
        }
    }

    step("Get window size and position");
    // Scheme and placement are built from fields that the loop above has filled, so they cannot
    // move ahead of it.
    applyColourScheme();
    applyPlacement();
    // Nothing separate happens for these steps; the table loop has already read the values, and
    // only the progress texts are still reported.
    for (const char* text :
         {"Load trace settings", "Start init windows", "Adapt user window settings",
          "User window settings loaded", "Load frequency ranges", "Load Trace Settings"})
        step(text);
    settleTraceFolder(ini);
    for (const char* text :
         {"Load clock color configuration", "Load STI settings", "Load FQ Marker Settings"})
        step(text);
    // A frequency marker holds a value above 0 Hz, a time marker one above -20 s.
    for (double& fq : s_.Marker.FQ)
        fq = fq > 0.0 ? fq : kEmptyFrequencyMarker;
    step("Load Time Marker Settings");
    // The limit is exclusive: -19999 stays and -20000 becomes empty. A value that is not a number
    // fails the comparison and becomes empty too.
    for (double& time : s_.Marker.Time)
        time = time > -20000.0 ? time : kEmptyTimeMarker;
    step("Load FFT Display configuration");
    // Zero or less is replaced before the size is shared with the process. On saving,
    // collectRunningValues takes the size back from there.
    if (s_.IR.FFTSize <= 0) s_.IR.FFTSize = 32768;
    SetFFTSize(s_.IR.FFTSize);
    for (const char* text :
         {"Load Priority Settings", "Load and set trace colors", "Load EQ correction 32 Band",
          "Load EQ correction 15 Band", "Load EQ correction 10 Band", "Load weighting values",
          "Load PEQ settings", "Load MRU lists"})
        step(text);
    loadMruLists(ini);
    step("Loading ini part one finished");
}

// Valid presets run from 0 to kSchemePresetCount - 1; a negative or too large number loads the
// scheme's defaults. Without a scheme object the stage does nothing.
void Loader::applyColourScheme() {
    if (c_.gui == nullptr) return;
    const std::int32_t preset = s_.Allgemein.GUI;
    if (preset >= 0 && preset < kSchemePresetCount) {
        c_.gui->SetPresetNumber(preset);
        c_.gui->LoadCurrentPreset();
    } else {
        c_.gui->LoadDefaults();
    }
}

// Rebuilds the whole placement from the single stored fields. The rectangle is filled in even when
// the window is forced to open maximised.
void Loader::applyPlacement() {
    TWindowPlacement& p = s_.MainPlacement;
    p = TWindowPlacement{};
    p.showCmd = static_cast<std::uint32_t>(s_.Allgemein.Mode);
    // A window without title bar always opens maximised.
    if (!s_.Allgemein.Kopfzeile) p.showCmd = kShowMaximized;
    p.left = s_.Allgemein.Left;
    p.top = s_.Allgemein.Top;
    p.right = s_.Allgemein.Right;
    p.bottom = s_.Allgemein.Bottom;
}

// The stored folder counts only once the "Trace Dir Update" mark is set; until then TraceLatch in
// the data folder takes its place. A stored folder that no longer exists falls back to the same
// place. Only the fallback can therefore be created here, as any other missing folder has been
// replaced by then. With no data folder the fallback is empty and nothing is created.
void Loader::settleTraceFolder(platform::IniFile& ini) {
    const std::string fallback = inFolder(c_.DataFolder(), "TraceLatch");
    std::string folder = s_.Dateien.TraceDirUpdate ? s_.Dateien.Traces : fallback;
    if (!platform::DirectoryExists(folder) && folder != fallback) folder = fallback;
    if (!folder.empty() && !platform::DirectoryExists(folder)) platform::ForceDirectories(folder);
    s_.Dateien.Traces = folder;
    s_.Dateien.TraceDirUpdate = true;
    ini.WriteBool("Dateien", "Trace Dir Update", true);
}

void Loader::loadMruLists(const platform::IniFile& ini) {
    if (c_.mruLists == nullptr) return;
    // One handler covers the whole loop: when a list throws, the lists after it are not loaded,
    // but the rest of the settings load continues.
    try {
        for (const MruListSection& list : kMruSections)
            (c_.mruLists->*list.list).LoadFromIni(ini, list.section);
    } catch (...) {
        ReportError("Ini Section 3");
    }
}

void Loader::checkVersionFile() {
    step("Checking File Version");
    const std::string program = c_.ProgramVersionText();
    platform::IniFile versions(c_.VersionFile());
    if (!readable(versions.FileName())) return;
    if (versions.ReadString("Version", "Current", "0.0.0.0") != program) {
        step("Update version information");
        if (!versions.WriteString("Version", "Current", program)) {
            // The early return leaves the result at kSettingsLoaded, so a version that could not
            // be recorded is not announced as new.
            fail(versions.LastError().message(), MessageIcon::Warning);
            return;
        }
        result_ = kSettingsLoadedNewVersion;
    }
}

void Loader::loadProject() {
    step("Load Project Settings");
    // Without the hook the stored name stays as it is, neither loaded nor cleared.
    if (!c_.env.loadProject) return;
    // A reference, so the changes below go straight into the settings: a loaded "hall.QPP" is
    // remembered as "hall.QPN", and saveProject later writes under that name.
    std::string& file = s_.Project.Datei;
    if (!file.empty() && c_.env.loadProject(file)) {
        // The legacy binary form is saved in the ini form from now on.
        if (platform::HasFileExt(file, ".QPP")) file = platform::ChangeFileExt(file, ".QPN");
    } else {
        // An empty name makes saveProject skip the project, so a file that failed to load is not
        // overwritten at exit.
        file.clear();
        if (c_.env.clearProject) c_.env.clearProject();
    }
}

void Loader::readAudioFile() {
    step("Load Audio Interface Settings");
    const platform::IniFile audio(c_.AudioFile());
    if (readable(audio.FileName())) {
        for (const SettingKey& entry : SettingsKeys()) {
            if (entry.file != SettingsFileId::Audio) continue;
            if (ReadSettingKey(audio, entry, s_, defaults_) == KeyRead::Refused) {
                ReportError("Settings value out of range, default taken: " + entry.section + "/" +
                            entry.key + " = " + audio.ReadString(entry.section, entry.key));
            }
        }
    }
    // Done after the loop and also when the file could not be read, so a driver number from an
    // earlier load does not survive.
    s_.AudioDriver = -1;
    step("Load Audio Output Singnal Settings");
}

void Loader::readRegistry() {
    step("Registry information");
    platform::Registry registry;
    if (!registry.OpenKey(c_.Key(), true))
        ReportError("Registry key cannot be opened: " + c_.Key());
    // The registry defaults also need the sample rate, which is known only after the main file;
    // this stage must therefore follow readMainFile.
    SettingsDefaultsContext context = defaults_;
    context.sampleRate = s_.Allgemein.SampleRate;
    // The order of this table is also the order of the work that afterRegistryValue ties to single
    // names.
    for (const RegistryValueDefinition& definition : RegistryValues()) {
        if (definition.name.empty()) continue;
        if (ReadRegistryValue(registry, definition, s_, context) == RegistryRead::WrongType) {
            // "FBF" and "Timinginfo" have always been taken from their defaults silently.
            if (definition.name != "FBF" && definition.name != "Timinginfo")
                ReportError("Registry value cannot be read, default taken: " + definition.name);
            // Must be set before the call below, which hands the flag on to loadMicCorrection.
            if (definition.name == "Mic Cal Data") micRefused_ = true;
        }
        afterRegistryValue(definition, registry);
    }
}

// Corrects a value just read, or starts the stage that belongs at this point of the table. Because
// registryVersionChange compares Reg.VERSION, that value has to stand before "ALGS" in the table.
// A renamed value silently loses its branch here.
void Loader::afterRegistryValue(const RegistryValueDefinition& definition,
                                platform::Registry& registry) {
    const std::string& name = definition.name;
    if (name == "Debug MAT") {
        // Small values were stored in KB.
        if (s_.Reg.DebugMAT < 100) {
            // Multiplied in 64 bits, so that a large negative number cannot overflow. Results
            // above 16384 are cut: 8 gives 8192, 16 gives 16384, and 50 would give 51200 but
            // becomes 16384. Values from 100 up skip this and stay as stored.
            const std::int64_t bytes = std::int64_t{s_.Reg.DebugMAT} * 1024;
            s_.Reg.DebugMAT = static_cast<std::int32_t>(
                std::clamp<std::int64_t>(bytes, std::numeric_limits<std::int32_t>::min(), 16384));
        }
    } else if (name == "RSD") {
        if (registry.ValueExists("Loop MLS")) registry.DeleteValue("Loop MLS");
    } else if (name == "OSmoothModus") {
        step("Load Feedbackfinder Configuration");
    } else if (name == "FBF") {
        step("Setting FBF Defaults");
        step("Validate Directory Information");
        validateFolders();
        step("Load Time Infos");
    } else if (name == "Timinginfo") {
        step("Load other informations");
    } else if (name == "Delaytime") {
        step("Read Mic Cal Data");
    } else if (name == "Mic Cal Data") {
        loadMicCorrection(!micRefused_);
        step("Read Performance Settings");
    } else if (name == "ALGS") {
        step("Check for version change");
        registryVersionChange();
        step("Check File Extensions");
    } else if (name == "Averages Reset") {
        step("Calculate ABS Win 2");
    } else if (name == "Temperatur") {
        // The speed of sound follows the shared temperature: 20 degrees give 331.3 + 0.6 * 20 =
        // 343.3 m/s.
        SetTemperature(s_.Reg.Temperatur);
    }
}

void Loader::validateFolders() {
    // A remembered folder that is gone gives the data folder, where the program keeps its files,
    // not the folder it was started from.
    const std::string data = defaults_.DataFolder();
    // Pointers, so that the loop replaces the settings themselves. The trace folder is not among
    // them, because settleTraceFolder looks after it.
    for (std::string* folder : {&s_.Dateien.LastCalDir, &s_.Dateien.TimeFiles,
                                &s_.Dateien.LASTDATADIR, &s_.Dateien.LastMicDir, &s_.Laden.Bild}) {
        if (!platform::DirectoryExists(*folder)) *folder = data;
    }
}

// An unreadable value clears the file name and counts as refused. Otherwise the hook decides, and
// without a hook the file counts as taken. After a refusal by the hook the name stays stored.
void Loader::loadMicCorrection(bool readable) {
    std::string& file = s_.Reg.MicCalData;
    if (!readable) file.clear();
    bool taken = readable;
    if (readable && c_.env.loadMicCorrection) taken = c_.env.loadMicCorrection(file);
    if (!taken) {
        s_.Messung.UseMicCorr = false;
        s_.MicCorrectionKind = -1;
        // Makes the refusal last: finish works out UseMicCorr again from the ini file and could
        // otherwise switch the correction back on.
        micRefused_ = true;
    }
}

// Announces a change of version, then records the new one in the registry and in the version file.
// When the recorded version equals the program's, nothing is written.
void Loader::registryVersionChange() {
    const std::string program = c_.ProgramVersionText();
    if (s_.Reg.VERSION == program) return;

    // Without a recorded version no earlier version ran for this user: a first start is not an
    // update, and the version is only recorded.
    if (!s_.Reg.VERSION.empty() && s_.Reg.VERSION != kNoRecordedVersion) {
        MessageBoxRequest box;
        box.caption = c_.env.programName;
        box.text = LanguageText(5) + s_.Reg.VERSION + " " + LanguageText(6) + program;
        box.icon = MessageIcon::Information;
        box.systemModal = true;
        ShowMessageBox(box);
    }

    // A start under the previous version's key records the version under this version's key.
    const std::string key = platform::EqualsIgnoreCase(c_.Key(), kVersionKey133)
                                ? std::string(kVersionKey140)
                                : c_.Key();
    platform::Registry registry;
    // The write is tried only when the key could be opened; either failure gives the same report.
    if (!registry.OpenKey(key, true) || !registry.WriteString("VERSION", program))
        ReportError("Registry value cannot be written: VERSION");
    // Taken over in memory even when the registry write failed.
    s_.Reg.VERSION = program;

    platform::IniFile versions(c_.VersionFile());
    // Groups the two entries into one update, so a failure of either shows up once, at EndUpdate.
    versions.BeginUpdate();
    versions.WriteString("History", "Version " + program,
                         platform::FormatDateTime("ddddd tt", platform::Now()));
    versions.WriteString("Current", "Version", program);
    if (!versions.EndUpdate()) ReportError("Could not write to ini File: " + c_.VersionFile());
}

void Loader::finish() {
    platform::IniFile ini(c_.MainFile());
    // The old count has to be read before the new one overwrites it below.
    s_.PreviousErrorCount = ini.ReadInteger("Allgemein", "Fehler", 0);
    // Counted at the end of the load, after the stages that may report errors.
    s_.Allgemein.Fehler = CountErrorLogLines();
    ini.WriteInteger("Allgemein", "Fehler", s_.Allgemein.Fehler);
    // The correction is on only when its file is there and was taken.
    const std::string& micFile = s_.Reg.MicCalData;
    s_.Messung.UseMicCorr = !micRefused_ && !micFile.empty() && platform::FileExists(micFile) &&
                            ini.ReadBool("Messung", "Use Mic Corr", false);
}

// ---------------------------------------------------------------------------------------------

// Values that live outside the settings while the program runs are taken back first.
void collectRunningValues(SettingsContext& c, TGlobalSettings& s) {
    // A size of zero or less leaves the loaded value in place, as a negative preset number does
    // below.
    if (GetFFTSize() > 0) s.IR.FFTSize = GetFFTSize();
    s.Reg.Temperatur = GetTemperature();
    if (c.gui != nullptr && c.gui->PresetNumber() >= 0) s.Allgemein.GUI = c.gui->PresetNumber();
    // Runs before the placement is taken, so a placement from the hook has the last word on the
    // window fields.
    if (c.env.takeRunningValues) c.env.takeRunningValues(s);
    if (c.env.currentPlacement) {
        // The single fields are filled besides the placement, because applyPlacement rebuilds the
        // placement from them at the next load. When the hook returns nothing, the loaded values
        // stay.
        if (const auto placement = c.env.currentPlacement()) {
            s.MainPlacement = *placement;
            s.Allgemein.Left = placement->left;
            s.Allgemein.Top = placement->top;
            s.Allgemein.Right = placement->right;
            s.Allgemein.Bottom = placement->bottom;
            s.Allgemein.Mode = static_cast<std::int32_t>(placement->showCmd);
        }
    }
}

void saveProject(SettingsContext& c, const TGlobalSettings& s) {
    if (!c.env.saveProject || s.Project.Datei.empty()) return;
    if (!c.env.saveProject(s.Project.Datei))
        ReportError("Saving project failed: " + s.Project.Datei);
}

// Writes the values in their save order and reports at most one failure for all of them. A key
// that cannot be opened ends this part only.
void saveRegistry(SettingsContext& c, const TGlobalSettings& s) {
    platform::Registry registry;
    if (!registry.OpenKey(c.Key(), true)) {
        ReportError(kSaveFailure);
        return;
    }
    // One replace of the registry file for all of them, as the ini files are written.
    registry.BeginUpdate();
    bool failed = false;
    for (const std::string_view name : RegistrySaveOrder()) {
        // Stays false for a name that has no definition, so an unknown name in the save order
        // counts as a failure.
        bool written = false;
        if (name == "RegTime") {
            // Taken from GermanHelp rather than from the settings, because the choice lives with
            // the process-wide values.
            written = registry.WriteBool(name, GermanHelp());
        } else if (const RegistryValueDefinition* definition = FindRegistryValue(name)) {
            written = WriteRegistryValue(registry, *definition, s);
        }
        // Remembers the failure but goes on, so one bad value does not hold back the others.
        failed = failed || !written;
    }
    if (!registry.EndUpdate()) failed = true;
    if (failed) ReportError(kSaveFailure);
}

void saveMainFile(SettingsContext& c, const TGlobalSettings& s) {
    platform::IniFile ini(c.MainFile());
    ini.BeginUpdate();
    for (const SettingKey& entry : SettingsKeys()) {
        // Keys with another writer are not written here and keep what the file holds.
        if (entry.file == SettingsFileId::Main && entry.writer == KeyWriter::Exit)
            WriteSettingKey(ini, entry, s);
    }
    if (c.mruLists != nullptr) {
        for (const MruListSection& list : kMruSections)
            (c.mruLists->*list.list).SaveToIni(ini, list.savedSection);
    }
    // This failure is shown to the user in a box, while the registry and audio parts only log
    // theirs.
    if (!ini.EndUpdate()) {
        MessageBoxRequest box;
        box.caption = "Quorvel";
        box.text = LanguageText(1331) + "\r" + c.MainFile() + "\r" + LanguageText(1332);
        box.icon = MessageIcon::Warning;
        ShowMessageBox(box);
    }
}

void saveAudioFile(SettingsContext& c, const TGlobalSettings& s) {
    platform::IniFile audio(c.AudioFile());
    audio.BeginUpdate();
    for (const SettingKey& entry : SettingsKeys()) {
        // Unlike in the main file, the writer field is not asked: every audio key is written.
        if (entry.file == SettingsFileId::Audio) WriteSettingKey(audio, entry, s);
    }
    if (!audio.EndUpdate()) ReportError(kSaveFailure);
}

// Runs one store's part; a failure there is logged and the next store is still written.
template <class Part>
void guarded(Part part) noexcept {
    // The function is noexcept, so an exception thrown by the report itself would end the program.
    try {
        part();
    } catch (...) {
        ReportError(kSaveFailure);
    }
}

} // namespace

// ---------------------------------------------------------------------------------------------

std::span<const MruListSection> MruListSections() {
    // The view points to a constant array with static lifetime, so callers may keep it.
    return kMruSections;
}

std::span<const std::string_view> LoadSettingsSteps() {
    return kSteps;
}

// A null pointer means the process-wide settings, just as an empty folder or key in the context
// means the process-wide one.
TGlobalSettings& SettingsContext::Settings() const {
    return settings != nullptr ? *settings : GlobalSettings();
}

// Looked up at each call, so a context without its own folder follows DataDir as it is at that
// moment.
std::string SettingsContext::DataFolder() const {
    return dataDir.empty() ? DataDir() : dataDir;
}

std::string SettingsContext::Key() const {
    return versionKey.empty() ? VersionKey() : versionKey;
}

std::string SettingsContext::MainFile() const {
    return inFolder(DataFolder(), kMainSettingsFileName);
}

std::string SettingsContext::AudioFile() const {
    return inFolder(DataFolder(), kAudioSettingsFileName);
}

std::string SettingsContext::VersionFile() const {
    return inFolder(DataFolder(), kVersionFileName);
}

// The sample rate is not set here, because it is known only after the main file has been read.
SettingsDefaultsContext SettingsContext::Defaults() const {
    SettingsDefaultsContext defaults;
    defaults.screenWidth = env.screenWidth;
    defaults.screenHeight = env.screenHeight;
    defaults.currentDirectory = env.currentDirectory;
    defaults.dataDir = DataFolder();
    return defaults;
}

std::string SettingsContext::ProgramVersionText() const {
    return env.programVersion.empty() ? ProgramVersion() : env.programVersion;
}

// An exception from any stage ends the load with kSettingsLoadFailed. Nothing is rolled back:
// values read before it stay in the settings.
int LoadSettings(SettingsContext& context) {
    try {
        Loader loader(context);
        return loader.run();
    } catch (...) {
        ReportError("Load Settings");
        return kSettingsLoadFailed;
    }
}

void SaveSettings(SettingsContext& context) {
    try {
        TGlobalSettings& s = context.Settings();
        // Stands outside the guarded parts: if collecting throws, none of the stores is written.
        // It changes the live settings, not a copy.
        collectRunningValues(context, s);
        guarded([&] { saveProject(context, s); });
        guarded([&] { saveRegistry(context, s); });
        guarded([&] { saveMainFile(context, s); });
        guarded([&] { saveAudioFile(context, s); });
    } catch (...) {
        ReportError(kSaveFailure);
    }
}

SettingsContext& ProgramSettingsContext() {
    // Created at the first call and then shared, so hooks have to be set on it before the
    // parameterless LoadSettings runs; hooks left empty skip their part.
    static SettingsContext context;
    return context;
}

int LoadSettings() {
    return LoadSettings(ProgramSettingsContext());
}

void SaveSettings() {
    SaveSettings(ProgramSettingsContext());
}

} // namespace quorvel
