#pragma once

// Folders, file names and file masks.
//
// Paths are UTF-8 text. Paths stored by older installations (ini values, registry values) use "\"
// as separator; every function here accepts "\" as well as "/" as a separator and hands the file
// system "/" paths (NativePath). File names, extensions and masks compare without regard to ASCII
// letter case, as the program has always done; the file system itself stays case-sensitive, so
// FindPathIgnoreCase is there for names whose case may differ from what the program writes.

// Whole-file reading and atomic replacing (file_io.h) come with this header, as most users of
// paths need both.
#include "platform/file_io.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace quorvel::platform {

inline constexpr char kPathDelim = '/';

// The two folder levels below the data base folder: base/"Dravwerk"/"Quorvel Common".
inline constexpr std::string_view kCompanyFolderName = "Dravwerk";
inline constexpr std::string_view kCommonFolderName = "Quorvel Common";

// ---------------------------------------------------------------------------------------------
// Per-user folders (XDG base directories). None of them is ever empty; none is created, except
// the fallback of RuntimeDir.

// $HOME, else the account's home folder, else "/".
std::string HomeDir();
// $XDG_CONFIG_HOME when it is an absolute path, else HomeDir() + "/.config".
std::string UserConfigHome();
// $XDG_DATA_HOME when it is an absolute path, else HomeDir() + "/.local/share".
std::string UserDataHome();
// $XDG_RUNTIME_DIR when it is an absolute path of an existing folder; else a private folder of
// this user below the temporary folder (created with mode 0700 when missing), else a folder in
// the user's cache folder. Lock files of the single-instance check live here.
std::string RuntimeDir();
// The folder of the running program file, without trailing delimiter.
std::string ProgramFolder();

// ---------------------------------------------------------------------------------------------
// The data folder rule. The base folder is the stored "IniPath" value when it names an existing
// folder; else the per-user data folder (UserDataHome, created when missing); only when that
// cannot be had either, the program's folder. The data folder is base/Dravwerk/Quorvel Common.

struct DataBaseChoice {
    std::string base;          // native path, without trailing delimiter
    bool storeIniPath = false; // true when "IniPath" did not name an existing folder, so the
                               // caller stores `base` as the new "IniPath"
};

// `iniPath`: the text of the registry value "IniPath" (empty when the value is missing);
// `programFolder`: the last resort (ProgramFolder() in the program, a test folder in tests).
DataBaseChoice ChooseDataBase(std::string_view iniPath, std::string_view programFolder);
// base + "/Dravwerk"
std::string CompanyFolderOf(std::string_view base);
// base + "/Dravwerk/Quorvel Common"
std::string DataDirOf(std::string_view base);

// ---------------------------------------------------------------------------------------------
// File names (pure text operations, "\" and "/" both separate).

// "\" becomes "/".
std::string NativePath(std::string_view path);
// "a/b/c.qld" -> "c.qld"
std::string ExtractFileName(std::string_view path);
// "a/b/c.qld" -> "a/b/" (the folder with its trailing delimiter; "" without a folder)
std::string ExtractFilePath(std::string_view path);
// "a/b/c.qld" -> "a/b" (without trailing delimiter; "/" for a file in the root)
std::string ExtractFileDir(std::string_view path);
// "a/b/c.qld" -> ".qld": from the last "." of the file name on; "" when the name has no ".".
std::string ExtractFileExt(std::string_view path);
// Replaces the extension (ExtractFileExt) by `ext` ("" removes it); `ext` includes its dot.
std::string ChangeFileExt(std::string_view path, std::string_view ext);
// Appends "/" unless the path already ends with a delimiter ("" becomes "/").
std::string IncludeTrailingPathDelimiter(std::string_view path);
// Removes one trailing delimiter; the root "/" stays "/".
std::string ExcludeTrailingPathDelimiter(std::string_view path);
// True when the file's extension equals `ext` without regard to case; `ext` may omit the dot
// ("QLD" and ".qld" both match "x.QlD").
bool HasFileExt(std::string_view path, std::string_view ext);

// ---------------------------------------------------------------------------------------------
// Masks, as the file dialogs use them: "*" any run of characters, "?" exactly one character,
// everything else itself without regard to ASCII case; "*.*" matches every name. A mask list
// holds several masks separated by ";" ("*.QLD;*.QFR"); blanks around each mask are ignored.

bool MatchesMask(std::string_view name, std::string_view mask);
bool MatchesMaskList(std::string_view name, std::string_view masks);

// ---------------------------------------------------------------------------------------------
// File system. Paths go through NativePath. None of these throws.

// An existing file (anything but a folder; a link is followed).
bool FileExists(std::string_view path);
// An existing folder (a link is followed).
bool DirectoryExists(std::string_view path);
// Creates the folder and every missing parent; true when the folder exists afterwards.
bool ForceDirectories(std::string_view path);
// Deletes a file (not a folder); true when it was deleted.
bool DeleteFile(std::string_view path);
// Copies one file. With `overwrite` false an existing target is left as it is and the result is
// false. The target's folder must exist.
bool CopyFile(std::string_view from, std::string_view to, bool overwrite);
// Copies the folder `from` with everything in it into the folder `to`, as to/<name of from>;
// `to` is created when missing. Files that already exist at the target are kept, not replaced.
// True when every file was copied or already there.
bool CopyFolderFiles(std::string_view from, std::string_view to);
// Names (without folder) of the files of `folder` whose names match the mask list, sorted
// without regard to case. Folders are not listed; a missing folder gives an empty list.
std::vector<std::string> FindFiles(std::string_view folder, std::string_view masks);
// The existing path whose components equal `path`'s without regard to ASCII case ("Audioerror.txt"
// finds "AudioError.txt"); an exact match is preferred at every level. Empty when there is none
// or when a level has several candidates that differ only in case and none matches exactly.
std::string FindPathIgnoreCase(std::string_view path);

} // namespace quorvel::platform
