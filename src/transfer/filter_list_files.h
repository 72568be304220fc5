#pragma once

// The EQ editor's filter lists: the switched-on peaking sections and the two shelves of the EQ
// curve as a fixed-column text table (".txt", 32 characters a line), the same sections as a
// comma-separated table (".csv", written only), and every section in the tagged form of an
// external four-band equaliser (".rcp"). Numbers are written with "."; lines end with CR LF.
//
// A list is written to a temporary file beside the target and renamed over it, so that a failed
// write never leaves half a list under the chosen name. A reader skips what it cannot use (lines
// that are not numbers, blank lines, frequencies or Q values not above 0) and touches the curve
// only once it has a valid entry.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace quorvel {

class TEQTrace;

enum class FilterListForm { Txt, Csv, Rcp };

// The bandwidth column label of a unit: "Q", "BW", "BWO".
std::string FilterListUnitLabel(std::int32_t unit);

// The file's text in one form, with the bandwidth column in `unit` (".txt", ".csv").
std::string FilterListText(FilterListForm form, const TEQTrace& trace, std::int32_t unit);
// Writes the text through a temporary file; false with `error` set when it could not.
bool WriteFilterList(const std::string& path, FilterListForm form, const TEQTrace& trace,
                     std::int32_t unit, std::string& error);

// Results of the readers.
inline constexpr int kListLoaded = 0;
inline constexpr int kListBadHeader = 1;    // ".txt" without its "        FQ" header
inline constexpr int kListUnknownLabel = 2; // ".txt" with an unknown bandwidth label
inline constexpr int kListNoEntries = 3;    // nothing valid in it; the curve is unchanged
inline constexpr int kListUnreadable = 4;   // missing or unreadable file

// The unit of a ".txt" bandwidth label (leading blanks removed, case ignored); -1 when unknown.
std::int32_t FilterListUnitOfLabel(std::string_view label);

// Reads a ".txt" list into the curve (cleared, shelves back to their defaults, at the first valid
// entry); `unit` gets the file's bandwidth unit when the header was understood.
int ReadFilterListTxt(std::string_view text, TEQTrace& trace, std::int32_t& unit);
int ReadFilterListTxtFile(const std::string& path, TEQTrace& trace, std::int32_t& unit);

// One filter of an ".rcp" file.
struct RcpFilter {
    double q = -1.0;
    double gain = 0.0;
    double frequency = -1.0;
    bool on = false;
};
RcpFilter ReadRcpFilter(const std::vector<std::string>& lines, int n);
// Filters 1 to 4; each with a frequency and a Q above 0 becomes a section, the curve is cleared
// at filter 1, and without a valid filter 1 nothing is loaded.
int ReadFilterListRcp(std::string_view text, TEQTrace& trace);
int ReadFilterListRcpFile(const std::string& path, TEQTrace& trace);

} // namespace quorvel
