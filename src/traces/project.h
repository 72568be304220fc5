#pragma once

// Projects: the measurements of one job grouped under a name, an operator, a location, a
// folder and free info lines, as a list of loudspeakers, each with up to nine stored curves,
// nine impulse-response files, a sum file and sum settings. The current file form is an ini
// file (".QPN"); the legacy record form (".QPP") is only read.
//
// Indices are zero-based; an out-of-range loudspeaker or file index makes setters do nothing
// and getters return a neutral value. A project belongs to the UI thread.

#include "platform/date_time.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace quorvel {

class TMemTrace;

inline constexpr int kProjectFilesPerSpeaker = 9;
// Most loudspeakers a project file may declare.
inline constexpr int kMaxProjectSpeakers = 1000;
inline constexpr int kMaxProjectInfoLines = 1000;

// Flag bits of a project.
inline constexpr std::int32_t kProjectUseInTraceManager = 0x1;
inline constexpr std::int32_t kProjectUseInQT = 0x2;
inline constexpr std::int32_t kProjectUseInIR = 0x4;
inline constexpr std::int32_t kProjectHasIRFiles = 0x100;

struct TLautsprecherEX {
    std::string Name; // editors keep it to 40 characters
    std::string Memo;
    std::array<std::string, kProjectFilesPerSpeaker> TraceFiles{};
    std::array<std::string, kProjectFilesPerSpeaker> IRFiles{};
    std::string SumFile;
    std::int32_t SumTraces = 0; // bit n: trace file n is in the sum
    std::int32_t SumMode = 0;
    std::array<int, kProjectFilesPerSpeaker> NodeIndices = {-1, -1, -1, -1, -1, -1, -1, -1, -1};
};

class TPro {
public:
    TPro();
    virtual ~TPro() = default;

    // Copies everything but the tree-node indices; nothing when other is absent.
    void Assign(const TPro* other);
    // Writes the ".QPN" file; false (and a warning) when it cannot be written.
    bool SaveToFile(const std::string& path);
    // Reads a ".QPN" or ".QPP" file. A file that cannot be read, or holds values out of range,
    // leaves the project as it was (false, with a line in the error log). A ".QPN" without
    // loudspeakers is read but reported false.
    bool LoadFromFile(const std::string& path);
    // The project file picker with a copy of this project: the chosen trace (or IR) file, or
    // empty.
    std::string SelectFile(bool irMode) const;

    const std::string& GetName() const { return name_; }
    const std::string& GetOperator() const { return operator_; }
    const std::string& GetLocation() const { return location_; }
    const std::string& GetPath() const { return path_; }
    // The file the project was last read from or written to; empty before either.
    const std::string& FileName() const { return file_; }
    // The folder its files are stored in: the chosen folder ("Pfad"), else the folder of its
    // file; empty when it has neither.
    std::string Folder() const;
    platform::TDateTime GetCreated() const { return created_; }
    platform::TDateTime GetChanged() const { return changed_; }
    std::int32_t GetFlags() const { return flags_; }

    // True with at least two loudspeakers and the flag set.
    bool UseInTraceManager() const;
    bool UseInQT() const;
    bool UseInIR() const;

    // Setters of the project fields stamp the change time when the value differs.
    void SetName(const std::string& name);
    void SetOperator(const std::string& text);
    void SetLocation(const std::string& text);
    void SetPath(const std::string& path);
    void SetUseInTraceManager(bool on);
    void SetUseInQT(bool on);
    void SetUseInIR(bool on);
    // Name text 117, no operator, location, flags or loudspeakers; path, creation time and
    // info lines stay.
    void Clear();

    int GetLSCount() const { return static_cast<int>(speakers_.size()); }
    std::string GetLSName(int i) const;
    std::string GetLSMemo(int i) const;
    int GetFileCount(int i) const;
    int GetIRFileCount(int i) const;
    std::string GetFileName(int i, int m) const;
    std::string GetIRFileName(int i, int m) const;
    // The display name of trace file m, or "---" when it does not exist.
    std::string GetTraceCaption(int i, int m) const;
    // Renames the curve in trace file m (the file is rewritten).
    void RenameTrace(int i, int m, const std::string& name);
    int GetNodeIndex(int i, int m) const;
    void SetNodeIndex(int i, int m, int index);
    // File names do not stamp the change time.
    void SetFileName(int i, int m, const std::string& path);
    void SetIRFileName(int i, int m, const std::string& path);
    void SetLSName(int i, const std::string& name);
    void SetLSMemo(int i, const std::string& memo);
    void SetSumFile(int i, const std::string& path);
    void SetSumTraces(int i, std::int32_t mask);
    void SetSumMode(int i, std::int32_t mode);
    std::string GetSumFile(int i) const;
    std::int32_t GetSumTraces(int i) const;
    std::int32_t GetSumMode(int i) const;
    // Empties the loudspeaker's files and sums; the project's flags become 0x100.
    void ClearLS(int i);
    // Appends a loudspeaker without files; its index.
    int AddLS(const std::string& name, const std::string& memo);
    // Empties trace file m and takes it out of the sum.
    void RemoveFile(int i, int m);
    void RemoveIRFile(int i, int m);
    void DeleteLS(int i);
    void SetInfoLines(const std::vector<std::string>& lines) { infoLines_ = lines; }
    std::string GetInfoLine(int n) const;
    int GetInfoLineCount() const { return static_cast<int>(infoLines_.size()); }

    const std::vector<TLautsprecherEX>& Speakers() const { return speakers_; }

private:
    TLautsprecherEX* speaker(int i);
    const TLautsprecherEX* speaker(int i) const;
    void touch() { changed_ = platform::Now(); }
    template <class T>
    void store(T& field, const T& value) {
        if (field == value) return;
        field = value;
        touch();
    }
    void setFlags(std::int32_t flags);
    bool loadQpn(const std::string& path);
    bool loadQpp(const std::string& path);

    std::vector<TLautsprecherEX> speakers_;
    std::string name_;
    std::string operator_;
    std::string location_;
    std::int32_t flags_ = 0;
    std::string path_;
    std::string file_;
    platform::TDateTime changed_ = 0.0;
    platform::TDateTime created_ = 0.0;
    std::vector<std::string> infoLines_;
};

// The file name under which a trace of slot `slot` of loudspeaker `i` is stored in a project:
// folder + "LS" + i + "POS" + slot + ".QLD".
std::string ProjectTraceFileName(const std::string& folder, int i, int slot);
// Stores the trace into loudspeaker i of the project (file index = the trace's slot number), in
// the project's folder (TPro::Folder). The project names the file only once it is written; false
// when it could not be, and, with a message to the user, when the project has no folder at all.
bool SaveMemTraceToProject(int i, TMemTrace& trace, TPro& project);

} // namespace quorvel
