#pragma once

// The MLS window's eight quick impulse traces: impulse responses the user keeps beside the one
// on screen, each with its caption, show flag and show mode (linear, logarithmic, ETC,
// Schroeder). They live in files: without a project that keeps impulse files, slot n is
// "TimeMem<n>.QLD" in the quick-trace folder; with such a project, the project records a file per
// location and slot, and new files are "IR-LS<location>POS<n>.QLD" in the project folder.
//
// The bank belongs to the UI thread. Every file is written as a whole (a failed save leaves the
// file that was there).

#include "core/mess_info.h"
#include "mls/ir_display.h"

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace quorvel {

class TPro;
namespace platform {
class Mutex;
}

inline constexpr int kQuickImpulseSlots = 8;

// The quick-trace folder: the "Traces" folder of the settings when "Trace Dir Update" is set
// and it names one, else the data folder's "TraceLatch"; empty when neither is known.
std::string QuickImpulseFolder(const std::string& dataDir, bool traceDirUpdate,
                               const std::string& tracesFolder);
// folder + "/TimeMem" + n + ".QLD"; empty without a folder.
std::string QuickImpulseFile(const std::string& folder, int n);
// projectFolder + "/IR-LS" + location + "POS" + n + ".QLD"; empty without a folder.
std::string ProjectImpulseFile(const std::string& projectFolder, int location, int n);
// A file name (without folder or extension) made from a caption: path separators, characters
// a file name cannot hold and control characters become "_", leading and trailing blanks and
// dots go, at most 64 characters; "Trace" when nothing is left. Names the system reserves
// ("CON", "NUL", ...) get a "_" in front.
std::string SanitizedFileName(const std::string& caption);

// The display modes of a quick trace, in menu order.
inline constexpr std::array<std::int32_t, 4> kQuickTraceModes = {kIRLinear, kIRLog, kIREtc,
                                                                 kIRDecay};

class TQuickImpulseTraces {
public:
    explicit TQuickImpulseTraces(std::string folder = {});

    // The quick-trace folder (used without a project that keeps impulse files).
    void SetFolder(std::string folder) { folder_ = std::move(folder); }
    const std::string& Folder() const { return folder_; }
    // The project and its location (loudspeaker index, -1 none). Null for none.
    void SetProject(TPro* project, int location);
    // True when the project keeps impulse files (its files then live in the project folder).
    bool ProjectKeepsImpulses() const;
    int Location() const { return location_; }

    // Slot n (1..8); out-of-range numbers throw std::out_of_range.
    TIRDisplay& Slot(int n);
    const TIRDisplay& Slot(int n) const;
    bool Filled(int n) const;
    bool Shown(int n) const;
    // Only a filled slot is shown; false for an empty one.
    bool SetShown(int n, bool shown);
    std::int32_t ShowMode(int n) const;
    // One of kQuickTraceModes, only while the slot holds data.
    bool SetShowMode(int n, std::int32_t mode);
    // The caption shown for the slot ("" when empty).
    std::string Caption(int n) const;
    bool SetCaption(int n, const std::string& caption);

    // The file slot n is kept in: the project's file of the location and slot (a new
    // "IR-LS" name when it records none), or the slot's "TimeMem" file.
    std::string SlotFile(int n) const;

    // Slot n takes a copy of the response (through `mutex` when given), is shown with `caption`
    // and `mode`. With a project that keeps impulse files and a location, the project records
    // the slot's file and the slot is saved to it. False when the response is not valid.
    bool Assign(int n, std::span<const double> samples, const TMessInfo& header,
                const std::string& caption, std::int32_t mode, platform::Mutex* mutex = nullptr);

    // Loads the slots from their files. Without a project that keeps impulse files only empty
    // slots whose file exists are loaded; with one, every slot takes the location's file and a
    // missing file empties it. The number of slots loaded.
    int Load();
    // Loads an impulse file (".QLD" or ".WAV") into slot n, shows it and saves it again under
    // the slot's own file name. False, with the slot as it was, when the file cannot be read.
    bool LoadFromFile(int n, const std::string& path);
    // Saves slot n to its file (the folder is created when missing); false when empty or when
    // the write fails.
    bool Save(int n);
    // Saves slot n to `path`; false when empty or when the write fails.
    bool SaveAs(int n, const std::string& path);
    // A file for "save as" in `folder` named after the slot's caption.
    std::string SaveAsName(int n, const std::string& folder) const;

    // Empties slot n and deletes its file (through the project when it keeps impulse files and
    // a location is chosen). False when a file stays.
    bool Clear(int n);
    // Empties slot n and deletes its "TimeMem" file, whatever the project.
    bool ClearTimeMem(int n);
    // Empties every slot and deletes their files; the files that stay.
    std::vector<std::string> ClearAll();
    // Saves every filled slot to its "TimeMem" file, unless a project keeps impulse files (its
    // files were written when assigned). The slots that could not be saved.
    std::vector<int> SaveOnLeave();

private:
    static std::size_t index(int n);
    bool saveTo(int n, const std::string& path);

    std::string folder_;
    TPro* project_ = nullptr;
    int location_ = -1;
    std::array<std::unique_ptr<TIRDisplay>, kQuickImpulseSlots> slots_;
};

} // namespace quorvel
