// Arbitrary bytes as an ini file: reading must never fail badly, what is read must survive a
// write, and a value written must read back.

#include "platform/ini.h"
#include "support/fuzz/fuzz_support.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace {

using namespace quorvel::platform;
using quorvel::fuzz::Check;

// What a written value reads back as: line breaks and NUL characters become blanks.
std::string sanitized(std::string_view value) {
    std::string out(value);
    for (char& c : out)
        if (c == '\r' || c == '\n' || c == '\0') c = ' ';
    return out;
}

void readEverything(const IniDocument& doc) {
    for (const std::string& section : doc.Sections()) {
        Check(doc.SectionExists(section));
        for (const auto& [key, value] : doc.SectionValues(section)) {
            Check(doc.Find(section, key) == value);
            ParseIniInteger(value);
            ParseIniFloat(value);
        }
    }
}

void exerciseDocument(std::string_view bytes) {
    IniDocument doc = IniDocument::Parse(bytes);
    readEverything(doc);

    // Writing the text and reading it again gives the same sections and values.
    const IniDocument again = IniDocument::Parse(doc.Serialize());
    const std::vector<std::string> sections = doc.Sections();
    Check(again.Sections() == sections);
    for (const std::string& section : sections)
        Check(again.SectionValues(section) == doc.SectionValues(section));

    // A value set reads back; an erased section and a deleted key are gone.
    const std::string value(bytes.substr(0, std::min<std::size_t>(bytes.size(), 48)));
    Check(doc.Set("Fuzz", "Key", value) != IniChange::Invalid);
    const auto stored = doc.Find("fuzz", "key");
    Check(stored.has_value());
    const bool ascii = std::all_of(value.begin(), value.end(),
                                   [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    if (ascii) Check(*stored == sanitized(value));
    if (!sections.empty()) {
        const std::string& first = sections.front();
        const auto keys = doc.Keys(first);
        if (!keys.empty()) {
            Check(doc.DeleteKey(first, keys.front()) != IniChange::Invalid);
            Check(!doc.ValueExists(first, keys.front()));
        }
        Check(doc.EraseSection(first) != IniChange::Invalid);
        Check(!doc.SectionExists(first));
    }
    const IniDocument last = IniDocument::Parse(doc.Serialize());
    Check(last.Sections() == doc.Sections());
    Check(last.Find("Fuzz", "Key") == stored);
}

void exerciseFile(std::span<const std::uint8_t> data) {
    const std::string_view bytes = quorvel::fuzz::AsText(data);
    const quorvel::fuzz::ScratchFile input("settings.ini", data);
    const std::string& path = input.path();
    IniFile ini(path);
    const std::vector<std::string> sections = ini.ReadSections();
    for (std::size_t i = 0; i < sections.size() && i < 4; ++i) {
        for (const std::string& key : ini.ReadSection(sections[i])) {
            ini.ReadString(sections[i], key, "");
            ini.ReadInteger(sections[i], key, 0);
            ini.ReadFloat(sections[i], key, 0.0);
            ini.ReadBool(sections[i], key, false);
        }
    }
    const std::string value(bytes.substr(bytes.size() / 2, 32));
    Check(ini.WriteString("Fuzz", "Key", value));
    const std::string stored = ini.ReadString("Fuzz", "Key", "<none>");
    Check(stored != "<none>");
    const IniFile again(path);
    Check(again.ReadString("Fuzz", "Key", "<none>") == stored);
    if (!sections.empty()) {
        Check(ini.EraseSection(sections.front()));
        Check(!ini.SectionExists(sections.front()));
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span bytes(data, size);
    exerciseDocument(quorvel::fuzz::AsText(bytes));
    // The file path is slow (every write goes to the disk), so only some inputs take it.
    if (size % 8 == 0) exerciseFile(bytes);
    return 0;
}
