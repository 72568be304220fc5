/*
 * Loads and saves the dialog layout through an INI file, with the same section and key names on
 * both sides, so a key renamed in one function must be renamed in the other. Loading starts from
 * the defaults of the struct and passes each one as the fallback of its read. Saving attempts each
 * write even after a failure and returns the combined result.
 */
#include "crash/report_coordinates.h"

#include "platform/ini.h"

namespace quorvel::crash {

namespace {

constexpr const char* kSection = "Coordinates";

// The keys are the prefix plus the index from 0, so "ColMod" with 7 columns reads ColMod0 to
// ColMod6. The array size sets the count, and the current value of each element is its fallback.
template <std::size_t N>
void ReadColumns(const platform::IniFile& ini, const std::string& prefix,
                 std::array<int, N>& columns) {
    for (std::size_t i = 0; i < N; ++i)
        columns[i] = ini.ReadInteger(kSection, prefix + std::to_string(i), columns[i]);
}

template <std::size_t N>
bool WriteColumns(platform::IniFile& ini, const std::string& prefix,
                  const std::array<int, N>& columns) {
    bool ok = true;
    // The write stands left of && so that it still runs once ok is false.
    for (std::size_t i = 0; i < N; ++i)
        ok = ini.WriteInteger(kSection, prefix + std::to_string(i), columns[i]) && ok;
    return ok;
}

} // namespace

DialogCoordinates LoadDialogCoordinates(const std::filesystem::path& iniFile) {
    DialogCoordinates c;
    const platform::IniFile ini(iniFile.string());
    c.width = ini.ReadInteger(kSection, "Width", c.width);
    c.height = ini.ReadInteger(kSection, "Height", c.height);
    c.left = ini.ReadInteger(kSection, "Left", c.left);
    c.top = ini.ReadInteger(kSection, "Top", c.top);
    c.windowState = ini.ReadInteger(kSection, "WindowsState", c.windowState);
    ReadColumns(ini, "Col", c.callStackColumns);
    ReadColumns(ini, "ColMod", c.moduleColumns);
    ReadColumns(ini, "ColPro", c.processColumns);
    c.email = ini.ReadString("User", "Email", "");
    return c;
}

bool SaveDialogCoordinates(const std::filesystem::path& iniFile, const DialogCoordinates& c) {
    std::error_code ec;
    // The error code overload keeps a failure to create the folder from throwing.
    std::filesystem::create_directories(iniFile.parent_path(), ec);
    platform::IniFile ini(iniFile.string());
    bool ok = ini.WriteInteger(kSection, "Width", c.width);
    ok = ini.WriteInteger(kSection, "Height", c.height) && ok;
    ok = ini.WriteInteger(kSection, "Left", c.left) && ok;
    ok = ini.WriteInteger(kSection, "Top", c.top) && ok;
    ok = ini.WriteInteger(kSection, "WindowsState", c.windowState) && ok;
    ok = WriteColumns(ini, "Col", c.callStackColumns) && ok;
    ok = WriteColumns(ini, "ColMod", c.moduleColumns) && ok;
    ok = WriteColumns(ini, "ColPro", c.processColumns) && ok;
    // An empty address is not written, so one stored earlier stays in the file.
    if (!c.email.empty()) ok = ini.WriteString("User", "Email", c.email) && ok;
    return ok;
}

} // namespace quorvel::crash
