#pragma once

// The crash report text: the builder of its numbered field sections, the log file that keeps the
// last reports of a program (".elf"), the readers that find fields and sections in a stored
// report again, and the XML form of a log.
//
// A report is 8-bit text with CR LF line ends: the header line "ZidezoVer <version>", field
// sections ("  s.f Label : value" lines under an underlined title), tables between rule lines,
// the assembler listing and the CPU block.

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace quorvel::crash {

inline constexpr const char* kReportHeader = "ZidezoVer 6.1.01";

// Builds the field sections of a report. Field numbers count every field, shown or not, so a
// number always means the same field.
class TLogItem {
public:
    explicit TLogItem(int firstSection);
    void Clear();
    void AddHeader(const std::string& title);
    void AddField(const std::string& label, const std::string& value, bool shown = true);
    // Drops sections without fields, aligns the ": " of each section and draws the underlines.
    std::string GetText() const;

private:
    int firstSection_;
    int section_;
    int field_ = 0;
    std::string text_;
};

// CR alone and LF alone become CR LF.
std::string NormaliseLineBreaks(const std::string& text);
// A field value as stored after a label whose ": " stands at `colonColumn` (0-based): a value
// with line breaks has ": " written as ":_", blank lines as ".", and its further lines indented
// to the value's column. A value without line breaks stays as it is.
std::string EncodeFieldValue(const std::string& value, std::size_t colonColumn);

// One XML element; freeing it frees its children.
class TXMLItem {
public:
    explicit TXMLItem(std::string name);
    TXMLItem* AddChild(const std::string& name);
    void AddAttribute(const std::string& name, const std::string& value);
    std::string GetXML() const;
    const std::string& Name() const { return name_; }
    TXMLItem* Parent() const { return parent_; }
    const std::vector<std::unique_ptr<TXMLItem>>& Children() const { return children_; }

private:
    void Write(std::string& out, const std::string& indent) const;
    std::string name_;
    std::string attributes_;
    std::vector<std::unique_ptr<TXMLItem>> children_;
    TXMLItem* parent_ = nullptr;
};

// Bytes 0-31, the quote characters, "&", "<", ">" and 127-255 become "&#nnn;".
std::string XMLEscape(const std::string& value);

// The reports of a program's log file, oldest first.
class TLogFile {
public:
    // Loads every report of the file when it exists; a missing file is an empty log. Raises
    // std::runtime_error when an existing file cannot be read.
    TLogFile(const std::filesystem::path& file, bool readOnly);
    // A log of reports given as one text, as the file would hold them.
    static TLogFile FromText(const std::string& text);

    void AddReport(const std::string& text, int maximum);
    // Writes all reports, replacing the file. Raises std::runtime_error on failure.
    void Save() const;
    std::string GetText() const;
    int GetReportCount() const { return static_cast<int>(reports_.size()); }
    const std::string& Report(int index) const { return reports_.at(index); }

    std::string GetFieldValue(const std::string& field, int index) const;
    void SetFieldValue(const std::string& field, const std::string& value, int index,
                       const std::string& label);
    int FindReport(const std::vector<std::string>& fields,
                   const std::vector<std::string>& values) const;

    std::string GetVersion(int index) const;
    std::string GetGeneralText(int index) const;
    std::string GetCallStackText(int index) const;
    std::string GetModulesText(int index) const;
    std::string GetProcessesText(int index) const;
    std::string GetAssemblerText(int index) const;
    std::string GetCPUText(int index) const;
    std::string GetReproduceText(int index) const;

    void SetPassword(std::string password) { password_ = std::move(password); }
    // The XML document of all reports.
    std::string GetXMLText() const;
    void SaveXMLToFile(const std::filesystem::path& file) const;

private:
    TLogFile() = default;
    void Load(std::string text);
    std::unique_ptr<TXMLItem> ReportXML(int index) const;

    std::filesystem::path file_;
    std::vector<std::string> reports_; // each ends in three CR LF pairs
    std::string password_;
};

} // namespace quorvel::crash
