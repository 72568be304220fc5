#pragma once

// What the traces subsystem takes from the rest of the program:
// - settings, filled by the settings code (TraceSettings);
// - the steps that need a window (information dialog, message boxes, file dialogs, recent-file
//   lists), installed by the windows (TraceUi); while a step is not installed it is skipped and
//   a dialog counts as cancelled;
// - computations of the audio subsystem (TraceServices); by default the audio unit's acoustic
//   conversions, replaceable by tests.
// All three belong to the UI thread; set them up before traces are used from other threads.

#include "core/mess_info.h"
#include "core/message_box.h"
#include "platform/sync/waitable_object.h"
#include "traces/graph_params.h"

#include <functional>
#include <optional>
#include <span>
#include <string>

namespace quorvel {

class TPro;

struct TraceSettings {
    bool ShowInfoOnSave = true;     // every save first shows the information dialog
    int Longshow = 1;               // file names shown as 0 path, 1 file name, 2 stored name
    int OSmoothModus = 0;           // overlay smoothing mode; 128 + n forces smoothing n
    int OverlaySmoothing = 0;       // the smoothing the displays apply to the overlay
    bool AsciiFixedLevelOn = false; // text exports add AsciiFixedLevel dB
    int AsciiFixedLevel = 80;
    bool OPromt = true;   // the trace save dialog asks before overwriting
    std::string TraceDir; // folder of the last trace file loaded or saved
    // How long the measurement-file writers wait for the writing lock.
    platform::TimeoutMs SaveLockTimeoutMs = 10000;
};
TraceSettings& GetTraceSettings();

// The main window's recent-file lists the trace layer and the windows add to.
enum class RecentFileList { FFTFiles, OverlayFiles, MICCal, CALFFT, Calsmooth, MRUIMP };

struct FileDialogRequest {
    std::string Caption;
    std::string Folder;
    std::string FileName;   // open dialogs: the file selected when the dialog opens
    std::string Filter;     // "description|*.EXT|description|*.EXT"
    std::string DefaultExt; // save dialogs
    bool AskOverwrite = false;
    int Kind = 0;         // kind of the program's file-open dialog
    int SampleRate = 0;   // the rate that kinds 5, 6, 7 and 10 ask for
    int Size = 0;         // the size that kinds 5 and 7 ask for
    bool WithQld = false; // the file-open dialog offers measurement files (".QLD") as well
    // The file-open dialog's status line, when the kind's description does not say what the
    // dialog lists.
    std::string Status;
    // When set, the 1-based number of the filter the user chose (it starts as the filter shown
    // first). Save dialogs: choosing a filter of one extension makes that the default extension.
    // Open dialogs count in `Filter`; the entries the dialog adds before it (WithQld) give 0.
    int* FilterIndex = nullptr;
};

struct TraceUi {
    // The information dialog of a header (caption given); it may change the name and weight.
    std::function<void(TMessInfo& header, const std::string& caption)> ShowFileInfo;
    std::function<void(const std::string& text, const std::string& caption, MessageIcon icon)>
        ShowMessage;
    // The chosen path, or nothing when cancelled.
    std::function<std::optional<std::string>(const FileDialogRequest&)> SaveDialog;
    std::function<std::optional<std::string>(const FileDialogRequest&)> OpenDialog;
    std::function<void(RecentFileList list, const std::string& path)> AddRecentFile;
    // The project file picker on a copy of a project: the chosen trace (or IR) file, or empty.
    std::function<std::string(const TPro& project, bool irMode)> SelectProjectFile;
};
TraceUi& GetTraceUi();

// Shows a message through the installed step (nothing when none is installed).
void ShowTraceMessage(const std::string& text, const std::string& caption, MessageIcon icon);
// Tells the user that a file they chose could not be loaded, as the file readers do: "The file
// could not be loaded." under the file's path.
void ShowFileRefused(const std::string& path);

struct TraceServices {
    // The unwrapped phase of a band list at f, over the points that pass their threshold.
    std::function<double(std::span<const TTransferPoint> bands,
                         const CoherenceThresholds& thresholds, double f)>
        UnwrappedPhaseAt;
    // A delay in ms as the distance sound travels ("3.43m").
    std::function<std::string(double ms)> FormatDelayAsDistance;
};
TraceServices& GetTraceServices();
// Puts the default services back (program start, tests).
void ResetTraceEnvironment();

// The window code of a header's window byte (its low 7 bits).
constexpr int WindowCodeOfByte(std::uint8_t windowByte) {
    return windowByte & 0x7F;
}

// The threshold of a band point: averaging count capped at 16, taken as 16 when the point's ring
// of averages was full; 0 for a point without data.
int BandThresholdCount(const TTransferPoint& point, bool useFullFlag);
// True when the band point counts: count at least 1 and coherence above its threshold.
bool BandPointValid(const TTransferPoint& point, const CoherenceThresholds& thresholds,
                    bool useFullFlag);

} // namespace quorvel
