#pragma once

// The program-wide settings variables: one member per key of the main settings file, of the
// audio settings file's three shared keys and of the registry values under the version key,
// grouped by section and named after their keys. LoadSettings fills them once at start and
// SaveSettings writes them once at exit (settings.h); the key tables that tie each member to its
// section, key, default and rule are in settings_table.h.
//
// The registry's binary blocks are records with explicit serialisers; their file forms are packed
// little-endian, as they have always been stored.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quorvel {

// ---------------------------------------------------------------------------------------------
// Records

// The main window's placement: show command (1 normal, 3 maximised) and its normal-position
// rectangle.
struct TWindowPlacement {
    std::uint32_t length = 44;
    std::uint32_t flags = 0;
    std::uint32_t showCmd = 1;
    std::int32_t left = 0;
    std::int32_t top = 0;
    std::int32_t right = 0;
    std::int32_t bottom = 0;
    bool operator==(const TWindowPlacement&) const = default;
};
inline constexpr std::uint32_t kShowNormal = 1;
inline constexpr std::uint32_t kShowMaximized = 3;

// One entry of the time-window table: microseconds before (pre) and after (post) the
// synchronisation point and the sync mode 0..2. Entries 1 and 2 are fixed, 3 to 12 the user's.
struct TUserWindow {
    std::string Name; // at most kUserWindowNameLength characters
    std::int32_t Pre = 0;
    std::int32_t Post = 0;
    std::int32_t SyncMode = 0;
    bool operator==(const TUserWindow&) const = default;
};
inline constexpr int kUserWindowCount = 12;
inline constexpr int kFirstStoredUserWindow = 3;
inline constexpr std::size_t kUserWindowNameLength = 30;

// The feedback finder's settings, registry "FBF" (17 bytes).
struct TFBFSettings {
    std::int32_t Resolution = 1;
    std::int32_t Trigger = -20; // dB
    std::int32_t TransformSize = 1;
    std::uint8_t AutoRearm = 1;
    std::int32_t ReleaseStep = 1;
    bool operator==(const TFBFSettings&) const = default;
};
inline constexpr std::size_t kFBFSettingsSize = 17;

// The clock record, registry "Timinginfo" (270 bytes). The sound file is a length-prefixed text
// of up to 255 bytes kept as stored, so that the record reads back byte for byte.
struct TClockSettings {
    double Time = 0.0;       // days since 1899-12-30
    std::uint16_t Mode = 0;  // 0 clock, 1 countdown, 2 count up, 3 clock toolbar hidden
    std::uint32_t Flags = 0; // bit 0: play the sound file when the countdown ends
    std::array<std::uint8_t, 256> SoundFile{};

    std::string SoundFileName() const;
    void SetSoundFileName(std::string_view name); // cut to 255 bytes; the rest of the field zeroed
    bool operator==(const TClockSettings&) const = default;
};
inline constexpr std::size_t kClockSettingsSize = 270;

// One of the ten delay memories, registry "Delaytime" (10 × 9 bytes).
struct TDelayMemory {
    std::int32_t Delay = 0;      // samples
    std::int32_t SampleRate = 0; // Hz at which it was stored; 0 unknown
    std::uint8_t Spare = 0;
    bool operator==(const TDelayMemory&) const = default;
};
inline constexpr int kDelayMemoryCount = 10;
inline constexpr std::size_t kDelayMemorySize = 9;
using TDelayMemories = std::array<TDelayMemory, kDelayMemoryCount>;

// The MLS window's four time-window limits in microseconds, registry "ABSWINEX" (32 bytes).
using TAbsWindows = std::array<std::int64_t, 4>;
inline constexpr std::size_t kAbsWindowsSize = 32;

using Bytes = std::vector<std::uint8_t>;

Bytes SerializeFBFSettings(const TFBFSettings& value);
std::optional<TFBFSettings> ParseFBFSettings(std::span<const std::uint8_t> bytes);
Bytes SerializeClockSettings(const TClockSettings& value);
std::optional<TClockSettings> ParseClockSettings(std::span<const std::uint8_t> bytes);
Bytes SerializeDelayMemories(const TDelayMemories& value);
std::optional<TDelayMemories> ParseDelayMemories(std::span<const std::uint8_t> bytes);
Bytes SerializeAbsWindows(const TAbsWindows& value);
std::optional<TAbsWindows> ParseAbsWindows(std::span<const std::uint8_t> bytes);

// ---------------------------------------------------------------------------------------------
// The variables, section by section

struct TGlobalSettings {
    struct TAllgemeinKeys {
        std::int32_t GUI = 0;
        std::int32_t SampleRate = 0;
        bool Kopfzeile = false;
        std::int32_t Left = 0;
        std::int32_t Right = 0;
        std::int32_t Top = 0;
        std::int32_t Bottom = 0;
        std::int32_t Mode = 0;
        std::int32_t StartUp = 0;
        bool EnableOtherM = false;
        std::int32_t MemTraceWidth = 0;
        std::string Sprache; // the language file
        std::int32_t Fehler = 0;
        bool operator==(const TAllgemeinKeys&) const = default;
    } Allgemein;
    struct TCDKeys {
        bool FlipDisplay = false;
        bool StopCD = false;
        bool ShowBar = false;
        bool operator==(const TCDKeys&) const = default;
    } CD;
    struct TPEQKeys {
        bool useRope = false;
        std::int32_t BW = 0;
        std::int32_t QMode = 0;
        std::int32_t PosX = 0;
        std::int32_t PosY = 0;
        bool operator==(const TPEQKeys&) const = default;
    } PEQ;
    struct TCurrentFFTKeys {
        std::int32_t Modus = 0;
        std::int32_t Laenge = 0;
        std::int32_t WinMode = 0;
        std::int32_t WinStart = 0;
        std::int32_t WinEnd = 0;
        bool operator==(const TCurrentFFTKeys&) const = default;
    } CurrentFFT;
    // The time-window table; entry i + 1 at index i.
    std::array<TUserWindow, kUserWindowCount> UserWindows{};
    struct TEinstellungKeys {
        bool IsFastPC = false;
        std::int32_t ModeRTA = 0;
        std::int32_t ModeFFT = 0;
        bool operator==(const TEinstellungKeys&) const = default;
    } Einstellung;
    struct TRTAKeys {
        std::int32_t Delaymodus = 0;
        std::int32_t THDOrder = 0;
        std::int32_t DFRange = 0;
        bool rmsFullAuto = false;
        bool fftPeakAV = false;
        bool peakUseSmooth = false;
        std::int32_t FFTwindow = 0;
        std::int32_t RTAwindow = 0;
        std::int32_t IMPwindow = 0;
        std::int32_t Transwindow = 0;
        std::int32_t Delaywindow = 0;
        std::int32_t LowLimit = 0;
        std::int32_t Seite = 0;
        std::int32_t SideToSave = 0;
        bool operator==(const TRTAKeys&) const = default;
    } RTA;
    struct TLadenKeys {
        std::string Bild; // last picture folder
        bool operator==(const TLadenKeys&) const = default;
    } Laden;
    struct TProjectKeys {
        std::string Datei; // file of the current project
        std::string Pfad;
        bool Autosave = false;
        std::int32_t selectedLS = 0;
        bool operator==(const TProjectKeys&) const = default;
    } Project;
    struct TIRKeys {
        std::int32_t FFTSize = 0;
        std::int32_t ROOMSIZESF = 0;
        bool operator==(const TIRKeys&) const = default;
    } IR;
    struct TAuswertungKeys {
        bool ShowPhaseWrap = false;
        bool operator==(const TAuswertungKeys&) const = default;
    } Auswertung;
    struct TSaveKeys {
        std::int32_t PicType = 0;
        bool operator==(const TSaveKeys&) const = default;
    } Save;
    struct TSoundKeys {
        bool Inputflip = false; // SwapInputs
        bool FlipMeters = false;
        std::int32_t Setuptime = 0;
        bool operator==(const TSoundKeys&) const = default;
    } Sound;
    struct TMLSKeys {
        bool ShowRE = false;
        bool ShowDelayLines = false;
        std::int32_t RoundWin = 0;
        bool UseRoundWin = false;
        bool operator==(const TMLSKeys&) const = default;
    } MLS;
    struct TGitterKeys {
        bool Immer0db = false;
        bool operator==(const TGitterKeys&) const = default;
    } Gitter;
    struct TMakroKeys {
        std::int32_t Mode = 0;
        std::string Filename;
        bool operator==(const TMakroKeys&) const = default;
    } Makro;
    struct TOutputKeys {
        bool ShowAllSignals = false;
        bool operator==(const TOutputKeys&) const = default;
    } Output;
    struct TOptionKeys {
        bool ShowOverlay = false;
        bool operator==(const TOptionKeys&) const = default;
    } Option;
    struct TFFTKeys {
        std::int32_t Low = 0;
        bool operator==(const TFFTKeys&) const = default;
    } FFT;
    struct TQuicktracesKeys {
        bool ShowDelay = false;
        bool operator==(const TQuicktracesKeys&) const = default;
    } Quicktraces;
    struct TQuicktraceKeys {
        bool Editname = false;
        bool ShowCohGlobal = false;
        bool operator==(const TQuicktraceKeys&) const = default;
    } Quicktrace;
    struct TPriorityKeys {
        std::int32_t Sampling = 0;
        std::int32_t Calculation = 0;
        bool operator==(const TPriorityKeys&) const = default;
    } Priority;
    struct TAnzeigeKeys {
        bool Plupf = false;
        std::int32_t UpdateSpeed = 0;
        bool mPer = false;
        std::int32_t JPEG = 0;
        bool FillTrace = false;
        bool ShowTraceLabels = false;
        std::int32_t EQModus = 0;
        bool Name = false;
        double CursorRange = 0.0;
        std::int32_t CUINFMODE = 0;
        std::int32_t FFTDMode = 0;
        double LowFFT = 0.0;
        double HighFFT = 0.0;
        double RefDB = 0.0;
        bool UseRefDB = false;
        std::int32_t ACI = 0;
        std::int32_t TOPFFT = 0;
        std::int32_t TOPEQ = 0;
        bool StaticGap = false;
        std::int32_t SW = 0;
        std::int32_t SWO = 0;
        std::int32_t SWRTAIR = 0;
        std::int32_t RangeEQ = 0;
        std::int32_t RangeRTAFFT = 0;
        std::int32_t RangeTrans = 0;
        std::int32_t FilterModeDisplay = 0;
        std::int32_t RMSTimeMS = 0;
        std::int32_t FilterModeVU = 0;
        bool ShowAbsVal = false;
        std::int32_t PeakFallTime = 0;
        bool LinkClockColor = false;
        std::int32_t cClock = 0;
        std::int32_t cClockFont = 0;
        std::int32_t IRShowModeLeft = 0;
        std::int32_t IRShowModeRight = 0;
        std::int32_t ShowModeIRMain = 0;
        std::int32_t ShowModeIRSecond = 0;
        bool MLSHighVertical = false;
        bool OverlayAn = false;
        std::string OverlayName;
        std::string OverIMP;
        // The five frequency ranges in Hz: low, mid, high, transfer user range, live user range.
        std::array<std::int32_t, 5> FQLow{};
        std::array<std::int32_t, 5> FQHigh{};
        bool operator==(const TAnzeigeKeys&) const = default;
    } Anzeige;
    struct TMessungKeys {
        std::int32_t Art = 0;
        std::int32_t MAT = 0;
        std::int32_t IgnoreMLS = 0;
        std::int32_t LazzyDel = 0;
        std::int32_t OsziMic = 0;
        std::int32_t OsziRef = 0;
        std::int32_t OsziTSource = 0;
        std::int32_t OsziTLevel = 0;
        std::int32_t OsziX = 0;
        std::int32_t OsziOffMic = 0;
        std::int32_t OsziOffRef = 0;
        std::int32_t OsziTDelay = 0;
        std::int32_t FFTSM = 0;
        bool ShowInfoOnSave = false;
        double AutoXLow = 0.0;
        std::int32_t Live = 0;
        bool LiveDirect = false;
        double ImpedanzRef = 0.0;
        bool UnwrappedPhase = false;
        bool UseMicCorr = false;
        bool operator==(const TMessungKeys&) const = default;
    } Messung;
    struct TASIOKeys {
        std::array<std::int32_t, 4> Taste{}; // the four assignment buttons
        bool operator==(const TASIOKeys&) const = default;
    } ASIO;
    struct TSTIKeys {
        bool ColorIT = false;
        double LowColorBorder = 0.0;
        bool ShowGrid = false;
        std::int32_t Gender = 0;
        double Smooth = 0.0;
        bool operator==(const TSTIKeys&) const = default;
    } STI;
    struct TSweepKeys {
        std::int32_t DelayMS = 0;
        double Start = 0.0;
        double Stop = 0.0;
        std::int32_t SizeTotal = 0;
        std::int32_t Output = 0;
        bool operator==(const TSweepKeys&) const = default;
    } Sweep;
    struct TTATKeys {
        std::int32_t RangeID = 0;
        std::int32_t Bereich = 0;
        std::int32_t Start = 0;
        std::string Name; // at most 40 characters
        std::int32_t Optionen = 0;
        std::int32_t Zusatz = 0;
        std::int32_t Range = 0;
        std::int32_t Benutzer = 0;
        std::int32_t Stift = 0;
        std::int32_t FARBE = 0;
        bool operator==(const TTATKeys&) const = default;
    } TAT;
    // The trace manager's three weight classes P, S, T.
    struct TWeightClass {
        std::int32_t Farbe = 0;
        std::int32_t Gewicht = 0;
        std::int32_t Dicke = 0;
        bool operator==(const TWeightClass&) const = default;
    };
    std::array<TWeightClass, 3> Bewertung{};
    // Line widths of the eight quick traces.
    struct TQuickTraceWidths {
        std::int32_t WidthFFT = 0;
        std::int32_t WidthTrans = 0;
        bool operator==(const TQuickTraceWidths&) const = default;
    };
    std::array<TQuickTraceWidths, 8> QuickTraceWidths{};
    struct TSumTraceKeys {
        std::int32_t WidthTrans = 0;
        std::int32_t WidthFFT = 0;
        std::int32_t Farbe = 0;      // "SumTrace"
        std::int32_t FarbeFFT = 0;   // "SumTraceFFT"
        std::int32_t FarbeFFTIR = 0; // "SumTraceFFTIR"
        bool KillOnSum = false;
        bool operator==(const TSumTraceKeys&) const = default;
    } SumTrace;
    struct TPeakTraceFFTKeys {
        std::int32_t Width = 0;
        bool operator==(const TPeakTraceFFTKeys&) const = default;
    } PeakTraceFFT;
    struct TPEQTraceKeys {
        std::int32_t Width = 0;
        std::int32_t Farbe = 0;
        bool operator==(const TPEQTraceKeys&) const = default;
    } PEQTrace;
    struct TMarkerKeys {
        std::array<double, 5> FQ{};   // Hz; -1 for an empty frequency marker
        std::array<double, 5> Time{}; // ms; -33333 for an empty time marker
        bool operator==(const TMarkerKeys&) const = default;
    } Marker;
    std::array<double, 34> EQCorr32{};
    bool NewPink = false;
    std::array<double, 17> EQCorr15{};
    std::array<double, 12> EQCorr10{};
    struct TDateienKeys {
        bool TraceDirUpdate = false;
        std::string Traces; // TraceFolder, the quick-trace folder
        std::string TimeFiles;
        std::string LastCalDir;
        std::string LastMicDir;
        std::string LASTDATADIR; // section "FILES"
        bool operator==(const TDateienKeys&) const = default;
    } Dateien;

    // The three keys of the audio settings file that are the main window's.
    struct TAudioKeys {
        std::int32_t Frequenz = 0;  // generator frequency, Hz
        std::int32_t AudioMode = 0; // the configured driver: 0 wave, 1 DirectSound, 2 ASIO
        std::int32_t Volume = 0;    // generator level, dB
        bool operator==(const TAudioKeys&) const = default;
    } Audio;

    // Registry values under the version key.
    struct TRegKeys {
        bool SyncStart = false;
        bool HauptMenu = false;
        bool StatusAn = false;
        std::int32_t DebugMAT = 0;
        std::int32_t SMOOTHING = 0;
        std::int32_t RSD = 0;
        std::int32_t EQBands = 0;
        bool OFrames = false;
        bool ShowHWInfo = false;
        bool DirectAsked = false;
        double OverlayGain = 0.0; // dB; stored as a whole number
        bool FlipStart = false;
        bool CafterM = false;
        std::int32_t Longshow = 0;
        std::int32_t NGres = 0;
        bool DoReSync = false;
        std::int32_t LFDB = 0;
        std::int32_t ASCII1 = 0;
        std::int32_t OSmoothModus = 0;
        TFBFSettings FBF{};
        TClockSettings Timinginfo{};
        bool ASCII2 = false;
        bool PeakSync = false;
        bool Autofit = false;
        std::int32_t Syncmode = 0;
        std::int32_t SyncTime = 0;
        bool ShowZe = false;
        bool OPromt = false;
        std::int32_t StartR = 0;
        std::int32_t StartL = 0;
        std::string VERSION; // program version of the last start
        TDelayMemories Delaytime{};
        std::string MicCalData; // microphone-correction file
        std::int32_t TimeOffset = 0;
        std::int32_t FILEMODE = 0;
        bool ALGS = false;
        bool WAV = false;
        bool WCAL = false;
        bool WDR = false;
        bool ISO = false;
        bool AveragesReset = false;
        TAbsWindows ABSWINEX{};
        double Temperatur = 0.0;
        // Written only: the quick-delay-search flag of the options page (starts false each run).
        bool QDELAY = false;
        bool operator==(const TRegKeys&) const = default;
    } Reg;

    // Run-time state that goes with the settings but is not stored as such.
    TWindowPlacement MainPlacement{}; // from "Allgemein", applied when the window is first shown
    std::int32_t AudioDriver = -1;    // the driver running now; -1 none
    // No driver is started in this run (safe start, failed start). The configured AudioMode is
    // left alone, so the user's choice survives the run.
    bool AudioStartSuppressed = false;
    std::int32_t MicCorrectionKind = -1; // -1 none
    std::int32_t PreviousErrorCount = 0; // error-log lines at the previous start

    bool operator==(const TGlobalSettings&) const = default;

    // The driver to start in this run: AudioMode, or -1 when the start is suppressed.
    std::int32_t AudioModeToStart() const { return AudioStartSuppressed ? -1 : Audio.AudioMode; }
};

// The program's settings; every member holds its key's default until LoadSettings runs.
TGlobalSettings& GlobalSettings();

// Fills the time-window table with its defaults: every pre 400, sync mode 1, post 3000·i + 6600
// (entry 2: 19600), names language text 321 + " " + (i − 2) and "FIX 10ms", "FIX 20ms".
void InitDefaultUserWindows(TGlobalSettings& settings);

} // namespace quorvel
