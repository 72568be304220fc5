#pragma once

// What the program's file-open dialog decides without a window: which measurement files of a
// folder fit the kind of data a caller asks for (kinds 0..15), the kind's description for the
// status bar, the filter list and its masks, and the memo text of a selected file (its
// information lines, the conversion notice of an old header, or a project's summary).

#include "core/mess_info.h"

#include <string>
#include <string_view>
#include <vector>

namespace quorvel {

class TPro;

inline constexpr int kFileKindAny = 0;
// Uncalibrated spectra of a rate and FFT length, and uncalibrated smoothed curves of a rate: the
// curves the transfer-function window takes as its calibration.
inline constexpr int kFileKindSpectrumCalibration = 5;
inline constexpr int kFileKindSmoothedCalibration = 6;
inline constexpr int kFileKindTraceManager = 12;
inline constexpr int kFileKindProject = 13;
// Spectra and smoothed curves: the curves the transfer-function window shows as its own.
inline constexpr int kFileKindCurves = 15;
inline constexpr int kFileKindLast = 15;

// The kind test and its two parameters.
struct FileKindTest {
    int kind = kFileKindAny;
    int rate = 0;
    int size = 0;
};

// Whether a header fits the kind (kind 13 has no header test: see CheckByName).
bool HeaderFitsKind(const TMessInfo& header, const FileKindTest& test);
// Text 780 + ": " + the kind's parts; text 779 for kind 0; "No valid filter ID: " + kind for an
// unknown kind.
std::string KindDescription(const FileKindTest& test);

// One entry of a filter list "description|mask|description|mask".
struct FilterEntry {
    std::string description;
    std::string mask;
};
// The entries of a filter; an empty filter gives text 779 with "*.qld".
std::vector<FilterEntry> ParseFilter(std::string_view filter);
// The filter of SetFilterWithQLD: an "all" entry (text 779) with "*.qld" and every mask of the
// given filter, the program's own files "*.QLD", then the given filter.
std::string FilterWithQLD(std::string_view filter);
// How many entries FilterWithQLD puts before the filter it is given.
inline constexpr int kQldFilterEntries = 2;
// The search patterns of a mask: split at ";" and "|" (any extension length), blanks trimmed,
// a pattern that repeats the one before it dropped.
std::vector<std::string> SplitMasks(std::string_view mask);

// A filter entry's name as a file dialog lists it: the description followed by its patterns in
// parentheses ("Text files (*.TXT)"). A description that already ends with a list of patterns in
// parentheses, as many of the language texts and filter strings do, has that list replaced, so
// that the patterns stand there once, and those that apply.
std::string DialogFilterName(std::string_view description,
                             const std::vector<std::string>& patterns);

// What a file holds, in words, so that a window refusing it can say so: the kind of data by the
// header of a measurement file (by its extension for the older and calibration files); empty for
// a file that holds no measurement or cannot be read.
std::string FileContentDescription(const std::string& path);

// Whether a file is listed: any file that is no ".QLD" is, and every file for kind 13 (projects
// go by their mask); a ".QLD" when its header fits, read as the old header and converted when
// the file has the old form. A file that cannot be read is not listed (logged).
bool CheckByName(const std::string& path, const FileKindTest& test);
// The names of the folder's files that match the mask and pass CheckByName, each once.
std::vector<std::string> ListMeasurementFiles(const std::string& folder, std::string_view mask,
                                              const FileKindTest& test);

// The memo of a selected file.
struct FileSelection {
    std::vector<std::string> lines;
    bool okAllowed = true;
    bool converted = false; // an old header that fits only after conversion
    TMessInfo header = EmptyMessInfo();
};
// `project` takes a project file for its preview (kind 13). The conversion notice and a read
// failure are shown as messages.
FileSelection DescribeSelection(const std::string& path, const FileKindTest& test, TPro& project);
// The project summary: name, location, creation date, info lines, an empty line, the first six
// loudspeakers ("name, memo" when the memo differs), "....." when there are more.
std::vector<std::string> ProjectSummary(const TPro& project);

} // namespace quorvel
