/*
 * Keeps a fixed bank of impulse response slots in step with their files on disk. Assign and
 * LoadFromFile fill a slot and Load restores the bank. Every save ends in saveTo, and the Clear
 * family empties slots and deletes their files. The shared state is the folder, the project
 * pointer and the location: SlotFile picks the path from them on each call, so SetFolder and
 * SetProject must come before any load, save or clear that should use the new place.
 */
#include "mls/quick_traces.h"

#include "core/error_log.h"
#include "platform/paths.h"
#include "traces/project.h"

#include <algorithm>
#include <cctype>
#include <stdexcept>

namespace quorvel {

std::string QuickImpulseFolder(const std::string& dataDir, bool traceDirUpdate,
                               const std::string& tracesFolder) {
    if (traceDirUpdate && !tracesFolder.empty()) return tracesFolder;
    // No folder rather than one in the root.
    if (dataDir.empty()) return {};
    return platform::IncludeTrailingPathDelimiter(dataDir) + "TraceLatch";
}

// An empty folder gives an empty name rather than a relative one; saveTo refuses such a path and
// removeFile counts it as already gone.
std::string QuickImpulseFile(const std::string& folder, int n) {
    if (folder.empty()) return {};
    return platform::IncludeTrailingPathDelimiter(folder) + "TimeMem" + std::to_string(n) + ".QLD";
}

// The location goes in as it is, counted from 0, while n counts from 1: location 0 and slot 1 give
// "IR-LS0POS1.QLD".
std::string ProjectImpulseFile(const std::string& projectFolder, int location, int n) {
    if (projectFolder.empty()) return {};
    return platform::IncludeTrailingPathDelimiter(projectFolder) + "IR-LS" +
           std::to_string(location) + "POS" + std::to_string(n) + ".QLD";
}

std::string SanitizedFileName(const std::string& caption) {
    constexpr std::string_view kForbidden = "/\\:*?\"<>|";
    constexpr std::size_t kMaxLength = 64;
    std::string name;
    for (const char c : caption) {
        // The unsigned copy keeps bytes from 0x80 up out of the control character test where char
        // is signed; they pass through unchanged.
        const auto u = static_cast<unsigned char>(c);
        name += u < 0x20 || u == 0x7F || kForbidden.find(c) != std::string_view::npos ? '_' : c;
    }
    const auto trim = [](char c) { return c == ' ' || c == '.'; };
    while (!name.empty() && trim(name.front()))
        name.erase(name.begin());
    if (name.size() > kMaxLength) name.resize(kMaxLength);
    // The end is trimmed after the cut to length, because the cut itself can leave a blank or dot
    // in last place.
    while (!name.empty() && trim(name.back()))
        name.pop_back();
    if (name.empty()) return "Trace";
    // Only the part before the first dot is compared, in capitals, since Windows reserves device
    // names with an extension too: "con.left" becomes "_con.left", while "Console" stays as it is.
    std::string stem = name.substr(0, name.find('.'));
    std::transform(stem.begin(), stem.end(), stem.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    static constexpr std::string_view kReserved[] = {"CON", "PRN", "AUX", "NUL"};
    bool reserved =
        std::find(std::begin(kReserved), std::end(kReserved), stem) != std::end(kReserved);
    // COM and LPT are reserved with one digit from 1 to 9, so "COM1" gets the prefix and "COM10"
    // does not.
    if (stem.size() == 4 && (stem.starts_with("COM") || stem.starts_with("LPT")) &&
        stem[3] >= '1' && stem[3] <= '9')
        reserved = true;
    return reserved ? "_" + name : name;
}

TQuickImpulseTraces::TQuickImpulseTraces(std::string folder) : folder_(std::move(folder)) {
    // Every slot object is created here and lives as long as the bank, so Slot can dereference
    // without a null check; an empty slot is one without data, not a missing object.
    for (auto& slot : slots_)
        slot = std::make_unique<TIRDisplay>();
}

std::size_t TQuickImpulseTraces::index(int n) {
    if (n < 1 || n > kQuickImpulseSlots) throw std::out_of_range("quick trace slot");
    return static_cast<std::size_t>(n - 1);
}

// The project is only pointed to, not owned, so it must outlive its use here or be replaced by
// null. Without a project the location is forced to -1. The slots keep their contents until Load
// is called.
void TQuickImpulseTraces::SetProject(TPro* project, int location) {
    project_ = project;
    location_ = project ? location : -1;
}

bool TQuickImpulseTraces::ProjectKeepsImpulses() const {
    return project_ != nullptr && project_->UseInIR();
}

TIRDisplay& TQuickImpulseTraces::Slot(int n) {
    return *slots_[index(n)];
}

const TIRDisplay& TQuickImpulseTraces::Slot(int n) const {
    return *slots_[index(n)];
}

bool TQuickImpulseTraces::Filled(int n) const {
    return Slot(n).HasData();
}

bool TQuickImpulseTraces::Shown(int n) const {
    return Slot(n).IsShown();
}

bool TQuickImpulseTraces::SetShown(int n, bool shown) {
    if (!Filled(n)) return false;
    Slot(n).SetVisibleFlag(shown);
    return true;
}

// The mode sits in bits 8 to 15 of the header flags: flags of 0x0301 give mode 3.
std::int32_t TQuickImpulseTraces::ShowMode(int n) const {
    return static_cast<std::int32_t>((Slot(n).GetHeader().Flags >> 8) & 0xFF);
}

bool TQuickImpulseTraces::SetShowMode(int n, std::int32_t mode) {
    if (!Filled(n) ||
        std::find(kQuickTraceModes.begin(), kQuickTraceModes.end(), mode) == kQuickTraceModes.end())
        return false;
    TIRDisplay& slot = Slot(n);
    slot.ScaleMode(); // the mode the header holds now
    slot.SetScaleMode(mode);
    return true;
}

std::string TQuickImpulseTraces::Caption(int n) const {
    return Filled(n) ? Slot(n).DisplayName() : std::string();
}

bool TQuickImpulseTraces::SetCaption(int n, const std::string& caption) {
    if (!Filled(n)) return false;
    Slot(n).SetCaption(caption);
    return true;
}

std::string TQuickImpulseTraces::SlotFile(int n) const {
    // Called only for its range check, as the path functions below would accept any number.
    index(n);
    // A location outside the project's loudspeakers falls through to the "TimeMem" file. The
    // project counts slots from 0, hence n - 1.
    if (ProjectKeepsImpulses() && location_ >= 0 && location_ < project_->GetLSCount()) {
        std::string file = project_->GetIRFileName(location_, n - 1);
        if (file.empty()) file = ProjectImpulseFile(project_->Folder(), location_, n);
        return file;
    }
    return QuickImpulseFile(folder_, n);
}

bool TQuickImpulseTraces::Assign(int n, std::span<const double> samples, const TMessInfo& header,
                                 const std::string& caption, std::int32_t mode,
                                 platform::Mutex* mutex) {
    TIRDisplay& slot = Slot(n);
    // Works on a copy so the caller's header stays untouched; the slot's copy is marked as a time
    // signal and loses the path of the file it came from.
    TMessInfo copy = header;
    copy.DataType = kDataTimeSignal;
    copy.FilePath.Set("");
    // A response that is refused empties the slot, so the trace held before is lost as well.
    if (slot.SetData(samples, copy, mutex) <= 0.0 || !slot.HasData()) {
        slot.Reset();
        return false;
    }
    slot.SetVisibleFlag(true);
    slot.SetCaption(caption);
    // Must follow SetData, because SetShowMode refuses an empty slot, and comes before the save so
    // the file is written from the finished slot. A mode outside kQuickTraceModes is ignored.
    SetShowMode(n, mode);
    if (ProjectKeepsImpulses() && location_ >= 0 && location_ < project_->GetLSCount()) {
        const std::string file = ProjectImpulseFile(project_->Folder(), location_, n);
        project_->SetIRFileName(location_, n - 1, file);
        // A failed write is reported but does not fail the call: the slot already holds the trace.
        if (!saveTo(n, file)) ReportError("Saving quick trace: " + file);
    }
    return true;
}

int TQuickImpulseTraces::Load() {
    int loaded = 0;
    const bool project = ProjectKeepsImpulses() && location_ >= 0;
    for (int n = 1; n <= kQuickImpulseSlots; ++n) {
        TIRDisplay& slot = Slot(n);
        if (project) {
            const std::string file = project_->GetIRFileName(location_, n - 1);
            // Emptied first, so a trace of the previous location cannot stay behind when this one
            // has no file.
            slot.Reset();
            if (!file.empty() && platform::FileExists(file) && slot.LoadFile(file)) {
                slot.SetVisibleFlag(false);
                ++loaded;
            } else {
                slot.Reset();
            }
            continue;
        }
        // Without a project a filled slot wins over its file, so calling Load again does not
        // overwrite unsaved traces.
        if (slot.HasData()) continue;
        const std::string file = QuickImpulseFile(folder_, n);
        if (!platform::FileExists(file)) continue;
        if (slot.LoadFile(file)) {
            // Restored traces start hidden, unlike those from Assign and LoadFromFile.
            slot.SetVisibleFlag(false);
            ++loaded;
        } else {
            slot.Reset();
        }
    }
    return loaded;
}

bool TQuickImpulseTraces::LoadFromFile(int n, const std::string& path) {
    // Reads into a temporary display, so a file that cannot be read leaves slot n alone.
    TIRDisplay loaded;
    if (!loaded.LoadFile(path) || !loaded.HasData()) return false;
    TIRDisplay& slot = Slot(n);
    const std::vector<double> samples = loaded.Samples();
    const TMessInfo header = loaded.GetHeader();
    slot.SetData(samples, header);
    slot.SetVisibleFlag(true);
    // The project must record the name before Save, because Save takes its path from SlotFile,
    // which asks the project first.
    if (ProjectKeepsImpulses() && location_ >= 0 && location_ < project_->GetLSCount())
        project_->SetIRFileName(location_, n - 1,
                                ProjectImpulseFile(project_->Folder(), location_, n));
    if (!Save(n)) ReportError("Saving quick trace: " + SlotFile(n));
    return true;
}

bool TQuickImpulseTraces::saveTo(int n, const std::string& path) {
    if (!Filled(n) || path.empty()) return false;
    const std::string folder = platform::ExtractFilePath(path);
    if (!folder.empty() && !platform::DirectoryExists(folder)) platform::ForceDirectories(folder);
    return Slot(n).SaveToFile(path);
}

bool TQuickImpulseTraces::Save(int n) {
    return saveTo(n, SlotFile(n));
}

bool TQuickImpulseTraces::SaveAs(int n, const std::string& path) {
    return saveTo(n, path);
}

std::string TQuickImpulseTraces::SaveAsName(int n, const std::string& folder) const {
    return platform::IncludeTrailingPathDelimiter(folder) + SanitizedFileName(Caption(n)) + ".QLD";
}

namespace {

// True when no file is left at `path` afterwards.
bool removeFile(const std::string& path) {
    if (path.empty()) return true;
    if (!platform::FileExists(path)) return true;
    // A failed delete still counts as success when the file has vanished in the meantime.
    return platform::DeleteFile(path) || !platform::FileExists(path);
}

} // namespace

bool TQuickImpulseTraces::Clear(int n) {
    // The path is taken before the project drops its entry, since SlotFile reads the recorded name
    // from there.
    const std::string file = SlotFile(n);
    Slot(n).Reset();
    if (ProjectKeepsImpulses() && location_ >= 0 && location_ < project_->GetLSCount())
        project_->RemoveIRFile(location_, n - 1);
    return removeFile(file);
}

bool TQuickImpulseTraces::ClearTimeMem(int n) {
    Slot(n).Reset();
    return removeFile(QuickImpulseFile(folder_, n));
}

std::vector<std::string> TQuickImpulseTraces::ClearAll() {
    std::vector<std::string> stay;
    for (int n = 1; n <= kQuickImpulseSlots; ++n) {
        // Kept for the result list, because after Clear the project may no longer give this name.
        const std::string file = SlotFile(n);
        if (!Clear(n)) stay.push_back(file);
    }
    return stay;
}

std::vector<int> TQuickImpulseTraces::SaveOnLeave() {
    std::vector<int> failed;
    if (ProjectKeepsImpulses()) return failed;
    for (int n = 1; n <= kQuickImpulseSlots; ++n) {
        if (!Filled(n)) continue;
        // One failed slot does not stop the loop; the remaining slots are still saved.
        if (!saveTo(n, QuickImpulseFile(folder_, n))) {
            ReportError("Saving quick trace: " + QuickImpulseFile(folder_, n));
            failed.push_back(n);
        }
    }
    return failed;
}

} // namespace quorvel
