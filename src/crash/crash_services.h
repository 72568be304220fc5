#pragma once

// Small services the whole crash library uses: version comparison, %variable% expansion, text
// splitting, the library's folders and writable file paths, ini and registry reading, memory
// readability tests, jump-thunk following, the time-zone offset and the computer name. None of
// them throws to its caller.

#include "platform/date_time.h"

#include <bitset>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace quorvel::crash {

using CharSet = std::bitset<256>;
CharSet MakeCharSet(std::string_view characters);

// --- Text and numbers -------------------------------------------------------------------------

// Each "."-separated part left-padded with "0" to 5 characters (text behind a blank in a part
// stays behind the padded number), missing parts up to four added as "00000".
std::string NormalizeVersion(std::string_view version);
// True when b is newer than a (normalised text comparison); false when either is empty.
bool IsNewerVersion(std::string_view a, std::string_view b);
// 1-based position of needle at or after start (1-based), 0 when absent.
std::size_t PosFrom(std::string_view needle, std::string_view text, std::size_t start);
std::string ReplaceAllText(std::string_view text, std::string_view search,
                           std::string_view replacement);
// Pieces at every separator character. keepSeparator: each piece ends with its separator and is
// not trimmed; else the text and the pieces are trimmed. Empty pieces only with addEmpty.
void SplitBySeparators(std::string_view text, std::vector<std::string>& list,
                       const CharSet& separators, bool keepSeparator, bool addEmpty);
// Leading separators skipped; trimmed pieces added (empty ones too), the last only when not empty.
void SplitTrimmedToList(const CharSet& separators, std::string_view text,
                        std::vector<std::string>& list);
std::string FloatToDotStr(double value);
// 0 for a text that is not a number.
double DotStrToFloat(std::string_view text);
// UTF-16 to UTF-8 without surrogate pairs (each unit 1 to 3 bytes) into a buffer of `size` bytes,
// ending with a zero byte; gives the bytes written plus 1, or without a buffer the size needed
// plus 1.
std::size_t WideToUtf8(std::u16string_view text, char* buffer, std::size_t size);

// --- %variables% -------------------------------------------------------------------------------

// The environment variable of that name; when empty, "date", "time" and "cd" (any case) give
// today's date, the time and the current folder.
std::string ExpandVariable(std::string_view name);
// Every %name% (letters, digits and "_") replaced by ExpandVariable; values are not expanded again.
std::string ExpandVariables(std::string_view text);

// --- Folders and files ("/" separates; "\" in stored paths is read as "/") --------------------

std::string GetAppFileName();
std::string StripVSHost(std::string_view fileName);
// The per-user application-data folder (XDG data home).
std::string AppDataFolder();
// AppDataFolder + "/ZidezoVer"
std::string LibraryDataFolder();
std::string LibraryFolder();
std::string WithTrailingDelimiter(std::string_view path);
std::string WithoutTrailingDelimiter(std::string_view path);
bool PathIsFolder(std::string_view path);
// Variables expanded, trailing delimiter removed; every missing level created.
bool ForceFolders(std::string_view path);
// Opens the file for reading and writing (creating it when missing, then removing it again).
bool CanWriteFile(std::string_view path);
bool CanReadFile(std::string_view path);
// Variables expanded; true at once when the file can be opened as asked. Otherwise the file name
// moves into LibraryDataFolder (or, with perProgramFolder, the program's data folder when the
// program named one, else a sub-folder of LibraryDataFolder named after the program file) and the
// path is changed when the file can be opened there.
bool MakeWritableFilePath(std::string& path, bool perProgramFolder, bool readOnly);
// The program's own data folder, where its files go that cannot stay beside the program (the
// report log of an installed program); empty: none named (the default).
void SetProgramDataFolder(std::string folder);
std::string ProgramDataFolder();
// A file name without folder lives in LibraryFolder.
std::string ReadIniString(std::string_view file, std::string_view section, std::string_view key,
                          std::string_view defaultValue);
bool WriteIniString(std::string_view file, std::string_view section, std::string_view key,
                    std::string_view value);
// Last change of the file as a local date-time; 0 when it is missing.
platform::TDateTime GetFileModifiedTime(std::string_view path);
// A value of the per-user registry (a leading "\" of the key dropped); empty when missing.
std::string RegReadString(std::string_view key, std::string_view value);

// The library's private temporary folder (mode 0700, made once per process below $TMPDIR or
// /tmp). Every file the library writes for itself goes here; empty when it cannot be made. Made
// again when RemovePrivateTempFolder removed it.
const std::string& PrivateTempFolder();
// Removes the private temporary folder when it was made and is empty (files still in it, which a
// started program may yet read, keep it).
void RemovePrivateTempFolder();
// The private temporary folders of this user's ended processes: each process holds its own locked
// while it runs, and however it ended (killed outright too), the system let the lock go. Each one
// found is handed to `takeOver` (under the lock, so that nobody else takes it meanwhile) and then
// removed with what it holds. Gives the folders removed.
std::vector<std::string>
TakeOverPrivateFoldersOfEndedProcesses(const std::function<void(const std::string&)>& takeOver);

// --- System -----------------------------------------------------------------------------------

// Readable bytes from the address on, over consecutive mappings; 0 when the first is not readable.
std::size_t ReadableBytes(const void* address, std::size_t count);
bool IsReadableMemory(const void* address, std::size_t count);
// The target of an indirect jump thunk (FF 25, a PLT entry), else the address itself.
const void* SkipJumpThunk(const void* address);
// Local time minus UTC in whole hours, rounded half to even, at the given moment (now by default).
int LocalUTCOffsetHours();
int LocalUTCOffsetHoursAt(std::int64_t unixSeconds);
// The host name with " * / : < > ? \ | replaced by "_".
std::string SafeComputerName();
std::string SanitizeComputerName(std::string_view name);
// The program file is the development environment's ("BDS.EXE"); never so on this system unless
// the program is called that, which keeps the rule testable.
bool IsIDEHostProcess();
bool IsIDEHostName(std::string_view programPath);

} // namespace quorvel::crash
