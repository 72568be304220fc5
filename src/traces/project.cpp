/*
 * Holds a project: its texts, flags, info lines and a list of loudspeakers, each with file names
 * for its curves and impulse responses. LoadFromFile picks a reader by extension, the ini text of
 * .QPN or the fixed binary records of .QPP, and both readers collect and check the values before
 * they touch the project. SaveToFile writes the ini form only. Access by loudspeaker index goes
 * through speaker(), so a bad index reads as a neutral value and writes nothing.
 * SaveMemTraceToProject stores a curve in the project's folder and then records its path here.
 */
#include "traces/project.h"

#include "core/byte_io.h"
#include "core/error_log.h"
#include "core/language_texts.h"
#include "platform/ini.h"
#include "platform/paths.h"
#include "platform/text.h"
#include "traces/load_refusal.h"
#include "traces/mem_trace.h"
#include "traces/trace_environment.h"

#include <optional>
#include <system_error>

namespace quorvel {

namespace {

constexpr int kTextNewProject = 117;
constexpr int kTextProject = 657;
constexpr int kTextProjectWithoutFolder = 1510;
// Three text fields of 61 bytes end at 183, where the flags start; the two times at 191 and 199
// take 8 bytes each and end at 207.
constexpr std::size_t kQppProjectRecord = 207;
// Only the name is read from this record: bytes 12 to 68, its length byte first.
constexpr std::size_t kQppSpeakerRecord = 109;
constexpr std::size_t kQppMaxSpeakers = 11;
constexpr std::size_t kQppTextField = 61;   // length byte + 60 characters
constexpr std::size_t kQppSpeakerName = 57; // length byte + 56 characters
constexpr std::size_t kQppSpeakerNameOffset = 12;

const char* const kProjectSection = "Projekt";
const char* const kInfoSection = "Info";

// Counts from 0, so the first loudspeaker is in section "LS 0".
std::string speakerSection(int i) {
    return "LS " + std::to_string(i);
}

bool validFile(int m) {
    return m >= 0 && m < kProjectFilesPerSpeaker;
}

// A length-prefixed Windows-1252 text of a fixed-size field; nothing when its length byte
// claims more than the field holds.
std::optional<std::string> fieldText(std::span<const std::uint8_t> field) {
    // The length byte counts towards the field: in a 61-byte field a length of 60 just fits (61 >
    // 61 is false) and 61 is refused. The field must hold at least one byte.
    const std::size_t length = field[0];
    if (length + 1 > field.size()) return std::nullopt;
    return platform::Cp1252ToUtf8(
        std::string_view(reinterpret_cast<const char*>(field.data() + 1), length));
}

} // namespace

TPro::TPro() {
    created_ = platform::Now();
}

// Null for an index outside the list; the methods that take an index rely on this as their range
// check. The pointer goes stale as soon as a loudspeaker is added or deleted, so don't keep it.
TLautsprecherEX* TPro::speaker(int i) {
    return i >= 0 && i < GetLSCount() ? &speakers_[static_cast<std::size_t>(i)] : nullptr;
}

const TLautsprecherEX* TPro::speaker(int i) const {
    return i >= 0 && i < GetLSCount() ? &speakers_[static_cast<std::size_t>(i)] : nullptr;
}

void TPro::setFlags(std::int32_t flags) {
    // Setting the flags to what they already are must not count as a change, so touch() is
    // skipped.
    if (flags == flags_) return;
    flags_ = flags;
    touch();
}

void TPro::Assign(const TPro* other) {
    if (other == nullptr || other == this) return;
    name_ = other->name_;
    operator_ = other->operator_;
    location_ = other->location_;
    path_ = other->path_;
    file_ = other->file_;
    flags_ = other->flags_;
    changed_ = other->changed_;
    created_ = other->created_;
    infoLines_ = other->infoLines_;
    // The list must have its final size before the loop, since the setters ignore an index beyond
    // it. NodeIndices is not among the copied values.
    speakers_.resize(other->speakers_.size());
    for (int i = 0; i < other->GetLSCount(); ++i) {
        const TLautsprecherEX& s = other->speakers_[static_cast<std::size_t>(i)];
        for (int m = 0; m < kProjectFilesPerSpeaker; ++m) {
            SetFileName(i, m, s.TraceFiles[static_cast<std::size_t>(m)]);
            SetIRFileName(i, m, s.IRFiles[static_cast<std::size_t>(m)]);
        }
        SetSumFile(i, s.SumFile);
        SetSumTraces(i, s.SumTraces);
        SetSumMode(i, s.SumMode);
        SetLSName(i, s.Name);
        SetLSMemo(i, s.Memo);
    }
}

bool TPro::SaveToFile(const std::string& path) {
    // Four characters or fewer can be no more than a bare extension such as ".QPN".
    if (path.size() <= 4) return false;
    platform::IniFile ini(path);
    // Tells loadQpn that the "DateiIR" keys are present; without this bit it doesn't read them.
    flags_ |= kProjectHasIRFiles;
    ini.BeginUpdate();
    ini.WriteString(kProjectSection, "Name", name_);
    ini.WriteString(kProjectSection, "Operator", operator_);
    ini.WriteString(kProjectSection, "Location", location_);
    ini.WriteInteger(kProjectSection, "Settings", flags_);
    ini.WriteFloat(kProjectSection, "Created", created_);
    ini.WriteFloat(kProjectSection, "Changed", changed_);
    // Stores the last index, not the count: three loudspeakers give 2 and an empty project gives
    // -1. loadQpn adds the one back.
    ini.WriteInteger(kProjectSection, "NumLS", GetLSCount() - 1);
    ini.WriteString(kProjectSection, "Pfad", path_);
    // The old lines go first, or a project cut from five info lines to three would leave Zeile4
    // and Zeile5 in the file. The upper limit keeps a wild count in the file from driving a long
    // loop.
    const int oldLines = ini.ReadInteger(kInfoSection, "Zeilen", 0);
    for (int n = 1; n <= oldLines && n <= kMaxProjectInfoLines; ++n)
        ini.DeleteKey(kInfoSection, "Zeile" + std::to_string(n));
    ini.WriteInteger(kInfoSection, "Zeilen", GetInfoLineCount());
    // The keys count from 1 and the vector from 0, so Zeile1 holds infoLines_[0].
    for (int n = 1; n <= GetInfoLineCount(); ++n)
        ini.WriteString(kInfoSection, "Zeile" + std::to_string(n),
                        infoLines_[static_cast<std::size_t>(n - 1)]);
    for (int i = 0; i < GetLSCount(); ++i) {
        const TLautsprecherEX& s = speakers_[static_cast<std::size_t>(i)];
        const std::string section = speakerSection(i);
        ini.WriteString(section, "Name", s.Name);
        ini.WriteString(section, "Memo", s.Memo);
        ini.WriteString(section, "SumFile", s.SumFile);
        ini.WriteInteger(section, "SumTraces", s.SumTraces);
        ini.WriteInteger(section, "SumMode", s.SumMode);
        for (int m = 0; m < kProjectFilesPerSpeaker; ++m) {
            ini.WriteString(section, "Datei " + std::to_string(m),
                            s.TraceFiles[static_cast<std::size_t>(m)]);
            ini.WriteString(section, "DateiIR " + std::to_string(m),
                            s.IRFiles[static_cast<std::size_t>(m)]);
        }
    }
    // The outcome of the whole batch of writes is known only here. On failure file_ keeps its
    // former path, so Folder() doesn't move to a place where nothing was saved.
    if (!ini.EndUpdate()) {
        ShowTraceMessage(ini.LastError().message() + "\r" + path, {}, MessageIcon::Warning);
        return false;
    }
    file_ = path;
    return true;
}

bool TPro::LoadFromFile(const std::string& path) {
    // Drops the reason left by an earlier load, so that what is noted afterwards belongs to this
    // one.
    ClearLoadRefusal();
    if (!platform::FileExists(path)) {
        NoteLoadRefusal("missing");
        return false;
    }
    if (platform::HasFileExt(path, ".QPN")) return loadQpn(path);
    if (platform::HasFileExt(path, ".QPP")) return loadQpp(path);
    NoteLoadRefusal("data type not loadable");
    return false;
}

// Reads into a new project and takes it over only when every value is in range; the change
// time is the file's, not the moment of loading.
bool TPro::loadQpn(const std::string& path) {
    const platform::IniFile ini(path);
    // Logs the reason, notes it for the caller and gives false, so that each check can leave with
    // a single return.
    const auto refuse = [&](const std::string& why) {
        ReportError("Project load: " + path + ", " + why);
        NoteLoadRefusal(why);
        return false;
    };
    TPro loaded;
    loaded.path_ = path_;
    loaded.name_ = ini.ReadString(kProjectSection, "Name", "Dummy");
    loaded.operator_ = ini.ReadString(kProjectSection, "Operator", "Mr. Nobody");
    loaded.location_ = ini.ReadString(kProjectSection, "Location", "Nirgendwo");
    loaded.flags_ = ini.ReadInteger(kProjectSection, "Settings", 0);
    if (loaded.flags_ < 0) return refuse("negative settings");
    // One reading of the clock serves both times, so a file with neither key gets equal creation
    // and change times.
    const platform::TDateTime now = platform::Now();
    loaded.created_ = ini.ReadFloat(kProjectSection, "Created", now);
    loaded.changed_ = ini.ReadFloat(kProjectSection, "Changed", now);
    const int last = ini.ReadInteger(kProjectSection, "NumLS", 0);
    // This is the last index, so -1 is a valid, empty list, and kMaxProjectSpeakers - 1 is the
    // highest accepted. The check has to come before the resize below, which uses last + 1 as its
    // size.
    if (last < -1 || last >= kMaxProjectSpeakers) return refuse("loudspeaker count out of range");
    loaded.path_ = ini.ReadString(kProjectSection, "Pfad", "");
    const int lines = ini.ReadInteger(kInfoSection, "Zeilen", 0);
    if (lines < 0 || lines > kMaxProjectInfoLines) return refuse("info line count out of range");
    for (int n = 1; n <= lines; ++n)
        loaded.infoLines_.push_back(ini.ReadString(kInfoSection, "Zeile" + std::to_string(n), ""));
    // Must be taken from the file's own flags, before the bit is forced on further down. Without
    // the bit the IR names stay as a new loudspeaker has them, instead of being filled with
    // fallback names.
    const bool withIR = (loaded.flags_ & kProjectHasIRFiles) != 0;
    loaded.speakers_.resize(static_cast<std::size_t>(last + 1));
    for (int i = 0; i <= last; ++i) {
        TLautsprecherEX& s = loaded.speakers_[static_cast<std::size_t>(i)];
        const std::string section = speakerSection(i);
        s.Name = ini.ReadString(section, "Name", "Default " + std::to_string(i));
        s.Memo = ini.ReadString(section, "Memo", "");
        for (int m = 0; m < kProjectFilesPerSpeaker; ++m) {
            // Stands in for a missing key: loudspeaker 2, file 0 gives "QT-2-0".
            const std::string fallback = "QT-" + std::to_string(i) + "-" + std::to_string(m);
            s.TraceFiles[static_cast<std::size_t>(m)] =
                ini.ReadString(section, "Datei " + std::to_string(m), fallback);
            if (withIR)
                s.IRFiles[static_cast<std::size_t>(m)] =
                    ini.ReadString(section, "DateiIR " + std::to_string(m), fallback);
        }
        s.SumFile = ini.ReadString(section, "SumFile", "");
        s.SumTraces = ini.ReadInteger(section, "SumTraces", 0);
        if (s.SumTraces < 0) return refuse("negative sum traces of " + section);
        s.SumMode = ini.ReadInteger(section, "SumMode", 0);
    }
    // The project in memory now has its IR names settled, whichever way the file was written.
    loaded.flags_ |= kProjectHasIRFiles;
    loaded.file_ = path;
    *this = loaded;
    // An empty project has already been taken over at this point, yet the load reports false with
    // a reason. A false result therefore doesn't always mean that the project is unchanged.
    if (last < 0) NoteLoadRefusal("no loudspeaker");
    return last >= 0;
}

bool TPro::loadQpp(const std::string& path) {
    const auto refuse = [&](const std::string& why) {
        ReportError("Project load: " + path + ", " + why);
        NoteLoadRefusal(why);
        return false;
    };
    std::string bytes;
    std::error_code error;
    if (platform::ReadFileBytes(path, bytes, error) != platform::FileReadResult::Ok)
        return refuse(error ? "cannot be read: " + error.message() : "cannot be read");
    ByteCursor in(AsBytes(bytes));
    // Take comes before the Ok() test; the record may be used only once that test has passed.
    const auto record = in.Take(kQppProjectRecord);
    if (!in.Ok()) return refuse("shorter than its project record");
    // The three texts lie back to back at offsets 0, 61 and 122.
    const auto name = fieldText(record.subspan(0, kQppTextField));
    const auto op = fieldText(record.subspan(kQppTextField, kQppTextField));
    const auto location = fieldText(record.subspan(2 * kQppTextField, kQppTextField));
    const std::int32_t flags = GetI32(record, 3 * kQppTextField);
    const double changed = GetF64(record, 3 * kQppTextField + 8);
    const double created = GetF64(record, 3 * kQppTextField + 16);
    if (!name || !op || !location) return refuse("text longer than its field");
    if (flags < 0) return refuse("negative settings");
    std::vector<TLautsprecherEX> speakers;
    // Ends after eleven records or at the first one that is incomplete, so a cut-off tail is
    // dropped without refusing the file.
    for (std::size_t n = 0; n < kQppMaxSpeakers && in.Has(kQppSpeakerRecord); ++n) {
        const auto s = in.Take(kQppSpeakerRecord);
        const auto speakerName = fieldText(s.subspan(kQppSpeakerNameOffset, kQppSpeakerName));
        if (!speakerName) return refuse("loudspeaker name longer than its field");
        // An unnamed record is an empty place and is skipped, which closes the gap: records named
        // "A", "" and "B" become loudspeakers 0 and 1.
        if (speakerName->empty()) continue;
        TLautsprecherEX speaker;
        speaker.Name = *speakerName;
        // The name serves as the memo too, as no memo is read from this format.
        speaker.Memo = *speakerName;
        speakers.push_back(speaker);
    }
    // Nothing can refuse the file from here on; up to this line the project is untouched.
    name_ = *name;
    operator_ = *op;
    location_ = *location;
    changed_ = changed;
    created_ = created;
    flags_ = flags;
    speakers_ = std::move(speakers);
    file_ = path;
    return true;
}

std::string TPro::SelectFile(bool irMode) const {
    // Without a registered callback there is nothing to choose with, and the answer is an empty
    // name.
    const auto& select = GetTraceUi().SelectProjectFile;
    if (!select) return {};
    // The callback works on a copy, so whatever it does to the project doesn't reach this one.
    TPro copy;
    copy.Assign(this);
    return select(copy, irMode);
}

bool TPro::UseInTraceManager() const {
    // The flag alone is not enough: with fewer than two loudspeakers the answer is false even when
    // the bit is set. The same holds for the two methods below.
    return GetLSCount() >= 2 && (flags_ & kProjectUseInTraceManager) != 0;
}

bool TPro::UseInQT() const {
    return GetLSCount() >= 2 && (flags_ & kProjectUseInQT) != 0;
}

bool TPro::UseInIR() const {
    return GetLSCount() >= 2 && (flags_ & kProjectUseInIR) != 0;
}

void TPro::SetName(const std::string& name) {
    store(name_, name);
}

void TPro::SetOperator(const std::string& text) {
    store(operator_, text);
}

void TPro::SetLocation(const std::string& text) {
    store(location_, text);
}

void TPro::SetPath(const std::string& path) {
    store(path_, path);
}

std::string TPro::Folder() const {
    // An explicit path wins over the folder of the project file. With neither, the result is
    // empty, which SaveMemTraceToProject takes as having nowhere to store a curve.
    if (!path_.empty()) return path_;
    return file_.empty() ? std::string() : platform::ExtractFileDir(file_);
}

// Clearing a use bit masks with 0xFFE, 0xFFD or 0xFFB, which also clears bits 12 and up.
void TPro::SetUseInTraceManager(bool on) {
    setFlags(on ? flags_ | kProjectUseInTraceManager : flags_ & 0xFFE);
}

void TPro::SetUseInQT(bool on) {
    setFlags(on ? flags_ | kProjectUseInQT : flags_ & 0xFFD);
}

void TPro::SetUseInIR(bool on) {
    setFlags(on ? flags_ | kProjectUseInIR : flags_ & 0xFFB);
}

void TPro::Clear() {
    // path_ and file_ are not reset here, so Folder() answers as before.
    name_ = LanguageText(kTextNewProject);
    operator_.clear();
    location_.clear();
    flags_ = 0;
    touch();
    speakers_.clear();
}

std::string TPro::GetLSName(int i) const {
    const TLautsprecherEX* s = speaker(i);
    return s ? s->Name : std::string();
}

std::string TPro::GetLSMemo(int i) const {
    const TLautsprecherEX* s = speaker(i);
    return s ? s->Memo : std::string();
}

int TPro::GetFileCount(int i) const {
    // Gives the number of slots, not of slots in use; -1 means there is no such loudspeaker.
    return speaker(i) ? kProjectFilesPerSpeaker : -1;
}

int TPro::GetIRFileCount(int i) const {
    return speaker(i) ? kProjectFilesPerSpeaker : -1;
}

std::string TPro::GetFileName(int i, int m) const {
    const TLautsprecherEX* s = speaker(i);
    return s && validFile(m) ? s->TraceFiles[static_cast<std::size_t>(m)] : std::string();
}

std::string TPro::GetIRFileName(int i, int m) const {
    const TLautsprecherEX* s = speaker(i);
    return s && validFile(m) ? s->IRFiles[static_cast<std::size_t>(m)] : std::string();
}

std::string TPro::GetTraceCaption(int i, int m) const {
    const std::string file = GetFileName(i, m);
    // An unused slot and a name whose file is gone look the same to the caller: both show "---".
    if (file.empty() || !platform::FileExists(file)) return "---";
    // The caption is not kept in the project, so each call loads the curve file again.
    TMemTrace trace(99);
    trace.LoadFromFile(file);
    return trace.GetDisplayName(false);
}

void TPro::RenameTrace(int i, int m, const std::string& name) {
    const std::string file = GetFileName(i, m);
    if (file.empty() || !platform::FileExists(file)) return;
    TMemTrace trace(99);
    // A file that can't be loaded is left alone; saving after a failed load would overwrite it
    // with a curve that was never read.
    if (trace.LoadFromFile(file) != 0) return;
    trace.SetName(name);
    trace.SaveToFile(file, false);
}

int TPro::GetNodeIndex(int i, int m) const {
    const TLautsprecherEX* s = speaker(i);
    // -1 stands for no node, the same value that ClearLS fills in.
    return s && validFile(m) ? s->NodeIndices[static_cast<std::size_t>(m)] : -1;
}

void TPro::SetNodeIndex(int i, int m, int index) {
    if (TLautsprecherEX* s = speaker(i); s && validFile(m))
        s->NodeIndices[static_cast<std::size_t>(m)] = index;
}

void TPro::SetFileName(int i, int m, const std::string& path) {
    if (TLautsprecherEX* s = speaker(i); s && validFile(m))
        s->TraceFiles[static_cast<std::size_t>(m)] = path;
}

void TPro::SetIRFileName(int i, int m, const std::string& path) {
    if (TLautsprecherEX* s = speaker(i); s && validFile(m))
        s->IRFiles[static_cast<std::size_t>(m)] = path;
}

void TPro::SetLSName(int i, const std::string& name) {
    if (TLautsprecherEX* s = speaker(i)) store(s->Name, name);
}

void TPro::SetLSMemo(int i, const std::string& memo) {
    if (TLautsprecherEX* s = speaker(i)) store(s->Memo, memo);
}

void TPro::SetSumFile(int i, const std::string& path) {
    if (TLautsprecherEX* s = speaker(i)) store(s->SumFile, path);
}

void TPro::SetSumTraces(int i, std::int32_t mask) {
    if (TLautsprecherEX* s = speaker(i)) store(s->SumTraces, mask);
}

void TPro::SetSumMode(int i, std::int32_t mode) {
    if (TLautsprecherEX* s = speaker(i)) store(s->SumMode, mode);
}

std::string TPro::GetSumFile(int i) const {
    const TLautsprecherEX* s = speaker(i);
    return s ? s->SumFile : std::string();
}

std::int32_t TPro::GetSumTraces(int i) const {
    const TLautsprecherEX* s = speaker(i);
    return s ? s->SumTraces : 0;
}

std::int32_t TPro::GetSumMode(int i) const {
    const TLautsprecherEX* s = speaker(i);
    return s ? s->SumMode : 0;
}

void TPro::ClearLS(int i) {
    TLautsprecherEX* s = speaker(i);
    if (!s) return;
    // Empties the entry but keeps it in the list with its name and memo, so the other loudspeakers
    // keep their indices.
    s->TraceFiles.fill({});
    s->IRFiles.fill({});
    s->NodeIndices.fill(-1);
    s->SumFile.clear();
    s->SumTraces = 0;
    s->SumMode = 0;
    flags_ = kProjectHasIRFiles;
}

int TPro::AddLS(const std::string& name, const std::string& memo) {
    TLautsprecherEX s;
    s.Name = name;
    s.Memo = memo;
    speakers_.push_back(s);
    touch();
    // The index of the new entry: with three loudspeakers before the call, it is 3.
    return GetLSCount() - 1;
}

void TPro::RemoveFile(int i, int m) {
    TLautsprecherEX* s = speaker(i);
    if (!s || !validFile(m)) return;
    s->TraceFiles[static_cast<std::size_t>(m)].clear();
    // The sum must not go on counting a slot that has no file. For m = 1 the mask is 0xFFD, so
    // SumTraces 0x007 becomes 0x005. Only the name is dropped; the file on disk stays.
    s->SumTraces &= 0xFFF ^ (1 << m);
}

void TPro::RemoveIRFile(int i, int m) {
    if (TLautsprecherEX* s = speaker(i); s && validFile(m))
        s->IRFiles[static_cast<std::size_t>(m)].clear();
}

void TPro::DeleteLS(int i) {
    // Later loudspeakers move down by one, so an index held for any of them must be lowered too.
    if (speaker(i)) speakers_.erase(speakers_.begin() + i);
}

std::string TPro::GetInfoLine(int n) const {
    // n counts from 0 here, unlike the keys in the file. A bad index gives this message as the
    // text, not an empty string.
    if (n < 0 || n >= GetInfoLineCount()) return "Infoline invalid line: " + std::to_string(n);
    return infoLines_[static_cast<std::size_t>(n)];
}

std::string ProjectTraceFileName(const std::string& folder, int i, int slot) {
    // Loudspeaker 1, slot 3 gives LS1POS3.QLD in the folder. The name depends on nothing else, so
    // storing the same slot again goes to the same file.
    return platform::IncludeTrailingPathDelimiter(folder) + "LS" + std::to_string(i) + "POS" +
           std::to_string(slot) + ".QLD";
}

bool SaveMemTraceToProject(int i, TMemTrace& trace, TPro& project) {
    if (i < 0 || i >= project.GetLSCount()) return false;
    const std::string folder = project.Folder();
    if (folder.empty()) {
        // A project saved nowhere has no place for its curves; they stay where they are.
        ReportError("Project without a folder: trace not stored");
        ShowTraceMessage(LanguageText(kTextProjectWithoutFolder), LanguageText(kTextProject),
                         MessageIcon::Warning);
        return false;
    }
    const int slot = trace.GetSlotNumber();
    const std::string file = ProjectTraceFileName(folder, i, slot);
    // The name is recorded only after the file is written, so a failed save leaves the slot's
    // former entry in place. The new entry itself reaches the disk only when the project is saved.
    if (trace.SaveToFile(file, false) != 0) return false;
    project.SetFileName(i, slot, file);
    return true;
}

} // namespace quorvel
