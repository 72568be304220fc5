/*
 * Holds the state the whole program shares: data folder, registry key, language, synchronisation
 * objects, work buffers, FFT size and air temperature. StartProgramConstants sets up all but the
 * last two under one lock, and ShutdownProgramConstants takes it down again. Texts and flags are
 * read under that lock, whereas objects and buffers are reached through atomic pointers without
 * it. Those pointers own nothing and are null before start and after shutdown, so threads using
 * them must have finished before shutdown frees what they point to.
 */
#include "core/program_constants.h"

#include "core/error_log.h"
#include "core/helpers.h"
#include "core/message_box.h"
#include "core/os_info.h"
#include "platform/log.h"
#include "platform/paths.h"
#include "platform/registry.h"
#include "platform/sync/named_objects.h"
#include "platform/text.h"

#include <array>
#include <atomic>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <utility>

namespace quorvel {

namespace {

// The size is looked up by position, not by id; the id only shows which row belongs to which
// buffer.
struct WorkBufferSpec {
    WorkBuffer id;
    std::size_t bytes;
};

constexpr std::size_t kGridBytes = 310 * 24; // 310 curve points of three doubles

// Rows must stand in the numeric order of the WorkBuffer enumerators, because WorkBufferSize and
// GetWorkBuffer use the enumerator as an index. A row out of place would report another buffer's
// size.
constexpr std::array<WorkBufferSpec, kWorkBufferCount> kWorkBuffers{{
    {WorkBuffer::OverlayData, 1048576},
    {WorkBuffer::OverlayGrid, kGridBytes},
    {WorkBuffer::MlsTimeData, 4194304},
    {WorkBuffer::FftFileData, 1048576},
    {WorkBuffer::FftGrid, kGridBytes},
    {WorkBuffer::DrawPoints, 1048576},
    {WorkBuffer::LiveGridA, kGridBytes},
    {WorkBuffer::LiveGridB, kGridBytes},
    {WorkBuffer::MicCorrection, 1048576},
    {WorkBuffer::MicCalData, 1048576},
    {WorkBuffer::MlsInput, 4194304},
    {WorkBuffer::MlsWork, 4194304},
    {WorkBuffer::CaptureBlockA, 8388608},
    {WorkBuffer::CaptureBlockB, 8388608},
    {WorkBuffer::TraceScratch, 1048576},
}};
// Pins the size of the grids: 310 points of 24 bytes are 7440. Changing the number of points stops
// the build here until this value is changed too.
static_assert(kGridBytes == 7440);

// Primary language numbers of the languages the program has texts or help for, and a few more
// so that a user's language is not mistaken for German.
struct LanguageCode {
    std::string_view code;
    std::uint16_t primary;
};
// Codes are lower case, as LanguageIdOfLocale lowers the locale's code before it compares. "nb"
// and "no" share one number.
constexpr std::array<LanguageCode, 18> kLanguages{{
    {"cs", 0x05},
    {"da", 0x06},
    {"de", 0x07},
    {"el", 0x08},
    {"en", 0x09},
    {"es", 0x0A},
    {"fi", 0x0B},
    {"fr", 0x0C},
    {"hu", 0x0E},
    {"it", 0x10},
    {"ja", 0x11},
    {"nl", 0x13},
    {"nb", 0x14},
    {"no", 0x14},
    {"pl", 0x15},
    {"pt", 0x16},
    {"ru", 0x19},
    {"sv", 0x1D},
}};
// Goes above the ten bits of the primary number: (1 << 10) | 0x07 is 0x0407.
constexpr std::uint16_t kSubLangDefault = 1;

// Owner of everything that is set up at start. The lock guards all members; the raw pointers below
// are copies for readers that must not wait for it.
struct ModuleState {
    std::mutex lock;
    bool started = false;
    std::string dataDir;
    std::string versionKey;
    std::uint16_t languageId = kFallbackLanguageId;
    bool germanHelp = false;
    std::shared_ptr<platform::Event> stopMatCalc;
    std::shared_ptr<platform::Event> stopMat;
    std::shared_ptr<platform::Mutex> zorNeedsData;
    std::shared_ptr<platform::Mutex> party;
    std::unique_ptr<platform::Mutex> traceDraw;
    std::unique_ptr<platform::Mutex> mlsBuffer;
    std::unique_ptr<platform::Mutex> oszi;
    std::unique_ptr<platform::Mutex> output;
    std::shared_ptr<platform::WaitableTimer> mlsTimer;
    std::unique_ptr<platform::CriticalSection> generatorLock;
    std::array<void*, kWorkBufferCount> buffers{};
    std::vector<TPICSAVE> encoders;
};

// Built on the first call, which the language makes thread-safe, so it does not depend on the
// order in which other static objects are built.
ModuleState& state() {
    static ModuleState s;
    return s;
}

// Published separately so that readers on worker threads never take the module lock.
std::atomic<platform::Event*> gStopMatCalc{nullptr};
std::atomic<platform::Event*> gStopMat{nullptr};
std::atomic<platform::Mutex*> gZorNeedsData{nullptr};
std::atomic<platform::Mutex*> gParty{nullptr};
std::atomic<platform::Mutex*> gTraceDraw{nullptr};
std::atomic<platform::Mutex*> gOutput{nullptr};
std::atomic<platform::Mutex*> gMlsBuffer{nullptr};
std::atomic<platform::Mutex*> gOszi{nullptr};
std::atomic<platform::WaitableTimer*> gMlsTimer{nullptr};
std::atomic<platform::CriticalSection*> gGeneratorLock{nullptr};
// Same index as ModuleState::buffers, which holds the owning pointers.
std::array<std::atomic<void*>, kWorkBufferCount> gBuffers{};

// Stays 0 until a size is set; neither start nor shutdown touches it or the temperature.
std::atomic<std::int32_t> gFftSize{0};
// The default air temperature until the settings set the stored one.
std::atomic<double> gTemperature{20.0};

// The order is the usual POSIX precedence: LC_ALL overrides LC_MESSAGES, which overrides LANG. A
// variable set to nothing counts as unset.
std::optional<std::string> localeFromEnvironment() {
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* value = std::getenv(name);
        if (value != nullptr && *value != '\0') return std::string(value);
    }
    return std::nullopt;
}

// Tries folders until one exists and ends at the program folder. The data folder derived from it
// may still be missing, so the caller checks before copying.
std::string oldDataLocation(const std::string& programFolder) {
    std::string old = GetSpecialFolder(28);
    if (!platform::DirectoryExists(old))
        old = IsVistaOrLater() ? GetLocalAppDataDir() : GetCommonFilesDir();
    if (old.empty() || !platform::DirectoryExists(old)) old = programFolder;
    return platform::DataDirOf(old);
}

// Steps of the data folder: base from "IniPath", company folder with a one-time copy of the
// previous location, and the data folder.
std::string setUpDataFolder(const std::string& versionKey, const std::string& programFolder) {
    std::string iniPath;
    {
        platform::Registry registry;
        if (registry.OpenKeyReadOnly(versionKey))
            iniPath = registry.ReadString("IniPath").value_or("");
    }
    const platform::DataBaseChoice choice = platform::ChooseDataBase(iniPath, programFolder);
    if (choice.storeIniPath) {
        platform::Registry registry;
        if (registry.OpenKey(versionKey, true)) registry.WriteString("IniPath", choice.base);
    }

    // Worked out before any folder is created below, because the answer depends on which folders
    // exist at this moment.
    const std::string old = oldDataLocation(programFolder);
    const std::string company = platform::CompanyFolderOf(choice.base);
    if (!platform::DirectoryExists(company)) {
        platform::ForceDirectories(company);
        // The previous location is copied once, into a company folder that did not exist.
        if (platform::DirectoryExists(old)) platform::CopyFolderFiles(old, company);
    }

    const std::string dataDir = platform::DataDirOf(choice.base);
    platform::ForceDirectories(dataDir);

    // The previous version's settings files are taken over by the main window's start-up, which
    // asks the user first (MainStartup).
    return dataDir;
}

// Needs s.versionKey, so it runs after ChooseVersionKey. A locale in the options replaces the
// environment even when it is empty; an empty one gives the fallback language. The help language
// is separate: a stored RegTime value overrides what the locale suggests.
void chooseLanguage(ModuleState& s, const ProgramConstantsOptions& options) {
    const std::optional<std::string> locale =
        options.locale.has_value() ? options.locale : localeFromEnvironment();
    s.languageId = locale.has_value() ? LanguageIdOfLocale(*locale).value_or(kFallbackLanguageId)
                                      : kFallbackLanguageId;
    std::optional<bool> regTime;
    platform::Registry registry;
    if (registry.OpenKeyReadOnly(s.versionKey)) regTime = registry.ReadBool("RegTime");
    // Without a stored choice (first start) the user's language decides.
    s.germanHelp = regTime.value_or((s.languageId & 0x3FF) == kLangGerman);
}

// Fills the owners first and publishes the pointers afterwards. The caller holds the lock. The
// timer is not made here, as StartProgramConstants creates it earlier.
void createObjects(ModuleState& s) {
    s.stopMatCalc =
        platform::CreateNamedEvent("STOPMATCALC", platform::EventReset::Manual, false).object;
    s.stopMat = platform::CreateNamedEvent("STOPMAT", platform::EventReset::Manual, false).object;
    s.zorNeedsData = platform::CreateNamedMutex("ZORNEEDSDATA").object;
    s.party = platform::CreateNamedMutex("Party").object;
    s.traceDraw = std::make_unique<platform::Mutex>();
    s.mlsBuffer = std::make_unique<platform::Mutex>();
    s.oszi = std::make_unique<platform::Mutex>();
    s.output = std::make_unique<platform::Mutex>();
    s.generatorLock = std::make_unique<platform::CriticalSection>();

    gStopMatCalc = s.stopMatCalc.get();
    gStopMat = s.stopMat.get();
    gZorNeedsData = s.zorNeedsData.get();
    gParty = s.party.get();
    gTraceDraw = s.traceDraw.get();
    gMlsBuffer = s.mlsBuffer.get();
    gOszi = s.oszi.get();
    gOutput = s.output.get();
    gGeneratorLock = s.generatorLock.get();
}

// All pointers are cleared before the first object is freed, so a getter called during the release
// returns null rather than an object about to go. The atomics do not keep an object alive for a
// thread that fetched its pointer before.
void releaseObjects(ModuleState& s) {
    for (auto* published : {&gStopMatCalc, &gStopMat})
        published->store(nullptr);
    // Events and mutexes need a loop each, since a braced list in a range-for must have elements
    // of one type.
    for (auto* published : {&gZorNeedsData, &gParty, &gTraceDraw, &gOutput, &gMlsBuffer, &gOszi})
        published->store(nullptr);
    gMlsTimer = nullptr;
    gGeneratorLock = nullptr;
    s.zorNeedsData.reset();
    s.party.reset();
    s.mlsTimer.reset();
    s.traceDraw.reset();
    s.mlsBuffer.reset();
    s.oszi.reset();
    s.output.reset();
    s.stopMatCalc.reset();
    s.stopMat.reset();
    s.generatorLock.reset();
}

// Runs only behind the started check of StartProgramConstants; a second run would overwrite the
// owning pointers.
void allocateBuffers(ModuleState& s) {
    for (std::size_t i = 0; i < kWorkBufferCount; ++i) {
        GetMemZeroed(s.buffers[i], kWorkBuffers[i].bytes);
        gBuffers[i] = s.buffers[i];
    }
}

void releaseBuffers(ModuleState& s) {
    for (std::size_t i = 0; i < kWorkBufferCount; ++i) {
        // Unpublished before it is freed, in the same order as in releaseObjects.
        gBuffers[i] = nullptr;
        FreeMemAndNil(s.buffers[i]);
    }
}

} // namespace

// ---------------------------------------------------------------------------------------------

std::optional<std::uint16_t> LanguageIdOfLocale(std::string_view locale) {
    // Only the language part counts: "de_AT.UTF-8" is cut to "de" and gives 0x0407, whatever the
    // country. An unknown language such as "tr" gives 0x0400, whose primary number 0 matches no
    // table row, so it is not taken for German. nullopt is left for an empty locale, and the
    // caller then picks its fallback.
    if (locale.empty()) return std::nullopt;
    if (locale == "C" || locale == "POSIX" || locale.starts_with("C.")) return 0x0409;
    const std::size_t end = locale.find_first_of("_.@-");
    const std::string code = platform::ToLowerAscii(locale.substr(0, end));
    for (const LanguageCode& language : kLanguages) {
        if (language.code == code)
            return static_cast<std::uint16_t>((kSubLangDefault << 10) | language.primary);
    }
    return static_cast<std::uint16_t>(kSubLangDefault << 10);
}

// Ids 26 and 28 start with the user's data home; any other id goes straight to the local data
// folder. Each step is taken only when the one before gave an empty string, and existence is not
// checked.
std::string GetSpecialFolder(int folderId) {
    std::string folder;
    if (folderId == 26 || folderId == 28) folder = platform::UserDataHome();
    if (folder.empty()) folder = GetLocalAppDataDir();
    if (folder.empty()) folder = GetCommonFilesDir();
    return folder;
}

// The older key is used only while it is the sole one; once the newer key exists, it wins.
std::string ChooseVersionKey() {
    const platform::Registry registry;
    if (registry.KeyExists(kVersionKey133) && !registry.KeyExists(kVersionKey140))
        return std::string(kVersionKey133);
    return std::string(kVersionKey140);
}

// A second call returns at once and ignores its options. The order matters: the version key is
// needed for the data folder and the language, and the data folder for the error log. The lock is
// held throughout and std::mutex is not recursive, so nothing called from here may use DataDir,
// VersionKey or another getter that locks.
bool StartProgramConstants(const ProgramConstantsOptions& options) {
    auto& s = state();
    std::lock_guard guard(s.lock);
    if (s.started) return true;
    const std::string programFolder =
        options.programFolder.empty() ? platform::ProgramFolder() : options.programFolder;

    s.versionKey = ChooseVersionKey();
    s.dataDir = setUpDataFolder(s.versionKey, programFolder);
    SetErrorLogFolder(s.dataDir);
    // From here on what the platform layer has to tell goes to the error log.
    platform::SetLogHook(&ReportError);
    s.mlsTimer = platform::CreateNamedTimer("WTMLS", platform::TimerReset::Auto).object;
    gMlsTimer = s.mlsTimer.get();
    // A failure to find the language does not stop the start: it is logged and the fallback
    // language is used.
    try {
        chooseLanguage(s, options);
    } catch (...) {
        ReportError("Sprachforschung");
        s.languageId = kFallbackLanguageId;
    }
    createObjects(s);
    if (options.allocateWorkBuffers) allocateBuffers(s);
    s.started = true;
    return true;
}

// Does not ask whether a start took place; the pointers are then already null. Afterwards
// StartProgramConstants can run again from the beginning. The log folder and the log hook set at
// start are left as they are.
void ShutdownProgramConstants() {
    auto& s = state();
    std::lock_guard guard(s.lock);
    try {
        releaseBuffers(s);
        releaseObjects(s);
    } catch (...) {
        ShowMessage("Exit error Zorconst");
    }
    s.dataDir.clear();
    s.versionKey.clear();
    s.encoders.clear();
    // The user's language is found again by the next start.
    s.languageId = kFallbackLanguageId;
    s.germanHelp = false;
    s.started = false;
}

bool ProgramConstantsStarted() {
    auto& s = state();
    std::lock_guard guard(s.lock);
    return s.started;
}

std::string DataDir() {
    auto& s = state();
    std::lock_guard guard(s.lock);
    return s.dataDir;
}

// A folder that does not exist is replaced by the data folder. Before start there is none, and the
// caller gets its own folder back.
std::string DialogStartFolder(const std::string& folder) {
    if (!folder.empty() && platform::DirectoryExists(folder)) return folder;
    const std::string data = DataDir();
    return data.empty() ? folder : data;
}

std::string DataFile(std::string_view name) {
    const std::string folder = DataDir();
    // Without a data folder the result is empty; joining anyway would give "/name", a path in the
    // root folder.
    return folder.empty() ? std::string() : folder + "/" + std::string(name);
}

// Before start this is the newer key, without a look at the registry.
std::string VersionKey() {
    auto& s = state();
    std::lock_guard guard(s.lock);
    return s.versionKey.empty() ? std::string(kVersionKey140) : s.versionKey;
}

// Later VersionKey calls see the new key, but the data folder and help language already found
// under the old one stay.
void SetVersionKey(std::string_view key) {
    auto& s = state();
    std::lock_guard guard(s.lock);
    s.versionKey = std::string(key);
}

std::uint16_t LanguageId() {
    auto& s = state();
    std::lock_guard guard(s.lock);
    return s.languageId;
}

bool GermanHelp() {
    auto& s = state();
    std::lock_guard guard(s.lock);
    return s.germanHelp;
}

void SetGermanHelp(bool german) {
    auto& s = state();
    std::lock_guard guard(s.lock);
    s.germanHelp = german;
}

// This and the getters down to GeneratorLock only load a pointer, so worker threads can call them
// without waiting for the module lock. The result is null outside the time between start and
// shutdown and must not be deleted.
platform::Event* StopMatCalcEvent() {
    return gStopMatCalc;
}
platform::Event* StopMatEvent() {
    return gStopMat;
}
platform::Mutex* ZorNeedsDataMutex() {
    return gZorNeedsData;
}
platform::Mutex* PartyMutex() {
    return gParty;
}
platform::Mutex* TraceDrawMutex() {
    return gTraceDraw;
}
platform::Mutex* OutputMutex() {
    return gOutput;
}
platform::Mutex* MlsBufferMutex() {
    return gMlsBuffer;
}
platform::Mutex* OsziMutex() {
    return gOszi;
}
platform::WaitableTimer* MlsTimer() {
    return gMlsTimer;
}
platform::CriticalSection* GeneratorLock() {
    return gGeneratorLock;
}

// Comes from the constant table, so it answers even when no buffers were allocated.
std::size_t WorkBufferSize(WorkBuffer buffer) {
    return kWorkBuffers[static_cast<std::size_t>(buffer)].bytes;
}

// Also null after a start with allocateWorkBuffers off. The index is not checked, so only real
// WorkBuffer values may be passed.
void* GetWorkBuffer(WorkBuffer buffer) {
    return gBuffers[static_cast<std::size_t>(buffer)];
}

const std::vector<TPICSAVE>& PictureEncoders() {
    // Filled once on the UI thread at start, read afterwards.
    return state().encoders;
}

// The lock does not cover PictureEncoders, which hands out a reference without taking it. Call
// this before others read the list, as replacing the vector invalidates references to its
// elements.
void SetPictureEncoders(std::vector<TPICSAVE> encoders) {
    auto& s = state();
    std::lock_guard guard(s.lock);
    s.encoders = std::move(encoders);
}

std::int32_t GetFFTSize() {
    return gFftSize;
}
void SetFFTSize(std::int32_t size) {
    gFftSize = size;
}

// Ids 0 to 5 stand for 2048 doubled id times, so id 3 gives 16384. Id 100 is a second id for
// 32768, and an unknown id leaves the current size alone.
void SetFFTSizeById(int id) {
    switch (id) {
    case 0:
        SetFFTSize(2048);
        break;
    case 1:
        SetFFTSize(4096);
        break;
    case 2:
        SetFFTSize(8192);
        break;
    case 3:
        SetFFTSize(16384);
        break;
    case 4:
    case 100:
        SetFFTSize(32768);
        break;
    case 5:
        SetFFTSize(65536);
        break;
    default:
        break;
    }
}

// Reverse of SetFFTSizeById, except that 32768 always gives 4, never 100. Id 0 stands for 2048 and
// also for every size not listed, including the unset 0.
int FFTSizeToId(std::int32_t size) {
    switch (size) {
    case 4096:
        return 1;
    case 8192:
        return 2;
    case 16384:
        return 3;
    case 32768:
        return 4;
    case 65536:
        return 5;
    default:
        return 0;
    }
}

double GetTemperature() {
    return gTemperature;
}
void SetTemperature(double celsius) {
    gTemperature = celsius;
}
// Linear approximation in metres per second for degrees Celsius: the default 20 gives 331.3 + 12 =
// 343.3.
double GetSpeedOfSound() {
    return 331.3 + 0.6 * gTemperature.load();
}

// The table does not rise throughout: id 5 gives 6, id 6 gives 12 and id 7 gives 7. Ids outside 1
// to 7 give 0, the same as id 0.
int SmoothingIdToFraction(int id) {
    constexpr std::array<int, 8> kFractions{0, 1, 2, 3, 4, 6, 12, 7};
    return id >= 1 && id <= 7 ? kFractions[static_cast<std::size_t>(id)] : 0;
}

} // namespace quorvel
