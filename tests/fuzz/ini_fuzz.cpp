// Arbitrary bytes as an ini file: reading must never fail badly, what is read must survive a
// write, and a value written must read back.

#include "platform/ini.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include <unistd.h>

namespace {

using namespace quorvel::platform;

void check(bool condition) {
    if (!condition) __builtin_trap();
}

// What a written value reads back as: line breaks and NUL characters become blanks.
std::string sanitized(std::string_view value) {
    std::string out(value);
    for (char& c : out)
        if (c == '\r' || c == '\n' || c == '\0') c = ' ';
    return out;
}

// A file of this process below the temporary folder, removed after every input.
std::string scratchFile() {
    return "/tmp/quorvel-ini-fuzz-" + std::to_string(::getpid()) + ".ini";
}

void readEverything(const IniDocument& doc) {
    for (const std::string& section : doc.Sections()) {
        check(doc.SectionExists(section));
        for (const auto& [key, value] : doc.SectionValues(section)) {
            check(doc.Find(section, key) == value);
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
    check(again.Sections() == sections);
    for (const std::string& section : sections)
        check(again.SectionValues(section) == doc.SectionValues(section));

    // A value set reads back; an erased section and a deleted key are gone.
    const std::string value(bytes.substr(0, std::min<std::size_t>(bytes.size(), 48)));
    check(doc.Set("Fuzz", "Key", value) != IniChange::Invalid);
    const auto stored = doc.Find("fuzz", "key");
    check(stored.has_value());
    const bool ascii = std::all_of(value.begin(), value.end(),
                                   [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    if (ascii) check(*stored == sanitized(value));
    if (!sections.empty()) {
        const std::string& first = sections.front();
        const auto keys = doc.Keys(first);
        if (!keys.empty()) {
            check(doc.DeleteKey(first, keys.front()) != IniChange::Invalid);
            check(!doc.ValueExists(first, keys.front()));
        }
        check(doc.EraseSection(first) != IniChange::Invalid);
        check(!doc.SectionExists(first));
    }
    const IniDocument last = IniDocument::Parse(doc.Serialize());
    check(last.Sections() == doc.Sections());
    check(last.Find("Fuzz", "Key") == stored);
}

void exerciseFile(std::string_view bytes) {
    const std::string path = scratchFile();
    if (std::FILE* f = std::fopen(path.c_str(), "wb")) {
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
    }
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
    check(ini.WriteString("Fuzz", "Key", value));
    const std::string stored = ini.ReadString("Fuzz", "Key", "<none>");
    check(stored != "<none>");
    const IniFile again(path);
    check(again.ReadString("Fuzz", "Key", "<none>") == stored);
    if (!sections.empty()) {
        check(ini.EraseSection(sections.front()));
        check(!ini.SectionExists(sections.front()));
    }
    ::unlink(path.c_str());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    exerciseDocument(bytes);
    // The file path is slow (every write goes to the disk), so only some inputs take it.
    if (size % 8 == 0) exerciseFile(bytes);
    return 0;
}
