#pragma once

// The program's process-wide state that exists before any window: the data folder, the per-user
// registry key, the message-box language, the kernel objects that windows and worker threads
// share, the shared work buffers, the picture encoders, the evaluation FFT size and the air
// temperature. StartProgramConstants runs once before the program entry, ShutdownProgramConstants
// once after the message loop. Written only on the UI thread; read from any thread.

#include "platform/sync/critical_section.h"
#include "platform/sync/event.h"
#include "platform/sync/mutex.h"
#include "platform/sync/waitable_timer.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorvel {

// The title of the main window and of the splash.
inline constexpr std::string_view kApplicationTitle = "QUORVEL V 1.40";

// The per-user registry keys of this version and of the previous one.
inline constexpr std::string_view kVersionKey140 = "\\Software\\Dravwerk\\ZOR140";
inline constexpr std::string_view kVersionKey133 = "\\Software\\Dravwerk\\ZOR133";
// The key the program start writes its registry test value into.
inline constexpr std::string_view kCompanyKey = "\\Software\\Dravwerk";

// Files in the data folder.
inline constexpr std::string_view kMainSettingsFileName = "ZORSettings140.ini";
inline constexpr std::string_view kAudioSettingsFileName = "AudioSettings140.ini";
inline constexpr std::string_view kPreviousMainSettingsFileName = "ZORSettings133.ini";
inline constexpr std::string_view kPreviousAudioSettingsFileName = "AudioSettings133.ini";
inline constexpr std::string_view kVersionFileName = "Version.ini";
inline constexpr std::string_view kIRLatchFileName = "IRLatch.ini";

// Language identifier used when the user's language cannot be read (German, neutral).
inline constexpr std::uint16_t kFallbackLanguageId = 7;
inline constexpr std::uint16_t kLangGerman = 7;

// ---------------------------------------------------------------------------------------------
// Start-up and shut-down

struct ProgramConstantsOptions {
    // The last-resort base folder of the data folder; empty: the program's own folder.
    std::string programFolder;
    // The user's locale name ("de_DE.UTF-8"); unset: taken from LC_ALL, LC_MESSAGES or LANG.
    std::optional<std::string> locale;
    // The shared work buffers (about 40 MB); tests that do not need them leave them out.
    bool allocateWorkBuffers = true;
};

// Runs the module start-up once: data folder (created, migrated), registry key, language, kernel
// objects, work buffers. A second call without shut-down in between does nothing. True when
// the module is started afterwards.
bool StartProgramConstants(const ProgramConstantsOptions& options = {});
// Releases everything the start-up made; the texts are cleared. Safe to call when not started.
void ShutdownProgramConstants();
bool ProgramConstantsStarted();

// ---------------------------------------------------------------------------------------------
// Process-wide values

// The data folder, without trailing delimiter; empty before start-up.
std::string DataDir();
// DataDir() + "/" + name; empty before start-up, so that nothing lands in the root folder.
std::string DataFile(std::string_view name);
// Where a file dialog opens: `folder` when it exists, else the data folder (a dialog given no
// folder would open wherever the program was started from, and save the user's files there).
std::string DialogStartFolder(const std::string& folder);
// The registry key of the settings: kVersionKey133 when only that key exists, else kVersionKey140.
std::string VersionKey();
void SetVersionKey(std::string_view key);
// The rule itself, applied to the registry as it is now.
std::string ChooseVersionKey();

// The language identifier of the user's language (primary language in the low 10 bits).
std::uint16_t LanguageId();
// Whether the German help applies: registry "RegTime" under VersionKey, else the user's language.
bool GermanHelp();
void SetGermanHelp(bool german);
// The identifier of a locale name: "de_DE.UTF-8" gives 0x0407, "C" and "POSIX" 0x0409, an
// unknown language the neutral primary language with the default sub-language; nothing for an
// empty name.
std::optional<std::uint16_t> LanguageIdOfLocale(std::string_view locale);

// A per-user folder by its classic number: 26 the roaming and 28 the local application data
// (both the XDG data folder here); other numbers fall back to the stored folder values. Empty
// when nothing is known.
std::string GetSpecialFolder(int folderId);

// ---------------------------------------------------------------------------------------------
// Kernel objects (null before start-up and after shut-down)

platform::Event* StopMatCalcEvent();  // "STOPMATCALC": manual reset
platform::Event* StopMatEvent();      // "STOPMAT": manual reset
platform::Mutex* ZorNeedsDataMutex(); // "ZORNEEDSDATA"
platform::Mutex* PartyMutex();        // "Party"
platform::Mutex* TraceDrawMutex();
platform::Mutex* OutputMutex();
platform::Mutex* MlsBufferMutex();
platform::Mutex* OsziMutex();
platform::WaitableTimer* MlsTimer(); // "WTMLS": auto reset
platform::CriticalSection* GeneratorLock();

// ---------------------------------------------------------------------------------------------
// Shared work buffers: zero-filled at start-up, released at shut-down; their contents belong to
// their users.

enum class WorkBuffer {
    OverlayData,
    OverlayGrid,
    MlsTimeData,
    FftFileData,
    FftGrid,
    DrawPoints,
    LiveGridA,
    LiveGridB,
    MicCorrection,
    MicCalData,
    MlsInput,
    MlsWork,
    CaptureBlockA,
    CaptureBlockB,
    TraceScratch,
};
inline constexpr std::size_t kWorkBufferCount = 15;

std::size_t WorkBufferSize(WorkBuffer buffer);
// Null while the buffers are not allocated.
void* GetWorkBuffer(WorkBuffer buffer);

// ---------------------------------------------------------------------------------------------
// Picture encoders, in the imaging library's order (filled by the ui tier at start).

struct TPICSAVE {
    std::string Format;      // the imaging library's name of the encoder ("png")
    std::string Ext;         // first file-name pattern of the encoder ("*.PNG")
    std::string Description; // the format's description ("PNG")
};
const std::vector<TPICSAVE>& PictureEncoders();
void SetPictureEncoders(std::vector<TPICSAVE> encoders);

// ---------------------------------------------------------------------------------------------
// Evaluation FFT size and air temperature

std::int32_t GetFFTSize();
void SetFFTSize(std::int32_t size);
// 0 → 2048, 1 → 4096, 2 → 8192, 3 → 16384, 4 and 100 → 32768, 5 → 65536 (so every size that
// FFTSizeToId codes comes back); anything else changes nothing.
void SetFFTSizeById(int id);
int FFTSizeToId(std::int32_t size);

double GetTemperature();
void SetTemperature(double celsius);
// c = 331.3 + 0.6·T in m/s, always in step with the temperature.
double GetSpeedOfSound();

// The fractional-octave divisor of a smoothing identifier (1..7 → 1, 2, 3, 4, 6, 12, 7; else 0).
int SmoothingIdToFraction(int id);

} // namespace quorvel
