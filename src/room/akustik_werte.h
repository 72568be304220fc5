#pragma once

// The result of one room-acoustic evaluation of an impulse response: a copy of the response's
// measurement header and, for the broadband response and eight octave bands (62.5 Hz to 8 kHz),
// the decay times T30, T20 and EDT, clarity C50/C80, definition D50/D80 and the centre time.
// Besides holding them it gives the Schroeder frequency and its one-line summary, the title of
// an evaluation, the binary copy file (".QLD", data type 10) and the plain-text report.
//
// Not-computed values: 0 for the centre frequency and the three times, -200 for the rest; a value
// the decay evaluation could not determine is kRoomNoValue (-0.01). Used on the UI thread only.

#include "core/mess_info.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace quorvel {

// The nine values of one band, in the order of the copy file.
struct TRoomBandValues {
    double Freq = 0.0;   // centre frequency in Hz; 0 for the broadband record
    double T30 = 0.0;    // s
    double T20 = 0.0;    // s
    double EDT = 0.0;    // s
    double C50 = -200.0; // dB
    double D50 = -200.0; // fraction 0..1
    double C80 = -200.0; // dB
    double D80 = -200.0; // fraction 0..1
    double Ts = -200.0;  // centre time in s

    friend bool operator==(const TRoomBandValues&, const TRoomBandValues&) = default;
};

inline constexpr int kRoomBandCount = 8;
inline constexpr std::size_t kRoomBandValuesSize = 72;
inline constexpr std::size_t kRoomCopyFileSize = kMessInfoSize + 9 * kRoomBandValuesSize; // 2534

// Centre frequency of band k: 62.5 * 2^k Hz.
double RoomBandCentre(int k);

// What a copy file holds: a copy; no file; no copy (shorter than a header, or a header of another
// data type); a damaged copy (data type 10 but another size, or a value or the measurement date
// that is no finite number).
enum class RoomCopyRead { Ok, Missing, NotACopy, Damaged };
RoomCopyRead ClassifyRoomCopy(std::span<const std::uint8_t> bytes);

class TAkustikWerte {
public:
    // The not-computed state: data type -1, no file name.
    TAkustikWerte();

    // Takes the header, the broadband record and band records 0..count (count is the index of
    // the last band; the window passes 7). Sets the data type to 10 and returns true; a count
    // above 7 (or bands shorter than count + 1) marks the object empty (data type -1) and
    // returns false.
    bool SetValues(const TMessInfo& header, const TRoomBandValues& full, int count,
                   std::span<const TRoomBandValues> bands);

    TRoomBandValues GetFull() const { return full_; }
    // Band k for k in 0..7; for any other k a record with only the frequency set, to -1.
    TRoomBandValues GetBand(int k) const;
    static constexpr int BandCount() { return kRoomBandCount; }
    const TMessInfo& Info() const { return info_; }

    // 2000 sqrt(T / V) Hz from T30 (T20 when T30 is not above 0) and the volume in cubic metres
    // (cubic yards when the program's ISO units are off); -1 without a time or a volume.
    double SchroederFrequency(double volume) const;
    // language text 1263 " " f "Hz, " text 1262 " " V " " unit text; "---" without a frequency.
    std::string SchroederText(double volume) const;
    // The header's name, or its file name without folder, ": " and the measurement date-time.
    std::string Title() const;

    // Stores `path` (cut to 255 characters) as the header's file name and writes the copy file
    // to `path` itself. False on any failure.
    bool SaveToFile(const std::string& path);
    // Writes the copy file to the header's file name with data type 10. False on any failure.
    bool Save();
    // Reads a copy file. The object changes only when the file holds a copy (ClassifyRoomCopy);
    // otherwise false and nothing changes.
    bool LoadFromFile(const std::string& path);
    // The same, telling why a file was not taken.
    RoomCopyRead ReadCopyFile(const std::string& path);
    // Writes the text report (".txt" appended to a path without extension). False on any
    // failure; the file is closed in every case.
    bool SaveAsText(const std::string& path, int decimals, double volume) const;
    // The text of that report, lines ending with CR LF, in UTF-8.
    std::string ReportText(int decimals, double volume) const;

    // The copy file's bytes, and the values of such bytes (empty unless ClassifyRoomCopy finds a
    // copy).
    std::array<std::uint8_t, kRoomCopyFileSize> Serialize() const;
    static std::optional<TAkustikWerte> Deserialize(std::span<const std::uint8_t> bytes);

private:
    TMessInfo info_;
    TRoomBandValues full_;
    std::array<TRoomBandValues, kRoomBandCount> bands_;
};

// "---" when seconds is not above 0, else fixed(decimals + 2, decimals) of it and "s".
std::string FormatDecayTime(int decimals, double seconds);
// A clarity, definition or centre time the evaluation could not determine holds kRoomNoValue
// (-0.01); shown, it is "---" like a missing time, never the number (C80 "0.0dB" beside D80
// 100 %).
bool RoomValueAbsent(double value);
// The header's name when not empty, else its file name without folder.
std::string MessInfoTitle(const TMessInfo& header);
// Copies every field of the header.
void CopyMessInfo(TMessInfo& destination, const TMessInfo& source);

} // namespace quorvel
