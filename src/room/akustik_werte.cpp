/*
 * Holds the values of one room evaluation and moves them between memory, a binary copy of fixed
 * size and a text report. Serialize and Deserialize share the offsets below, and ClassifyRoomCopy
 * stands before every read, so a copy with a wrong size or a non-finite value never reaches an
 * object. SaveToFile sets the data type before serializing because that check asks for it.
 * ReportText builds the report in UTF-8 and SaveAsText converts it to Windows-1252 on the way to
 * disk. Units and words come from the global settings and language texts at the time of the call.
 */
#include "room/akustik_werte.h"

#include "dsp/room_decay.h"

#include "core/byte_io.h"
#include "core/global_settings.h"
#include "core/language_texts.h"
#include "platform/date_time.h"
#include "platform/number_format.h"
#include "platform/paths.h"
#include "platform/text.h"
#include "traces/file_info.h"

#include <cmath>
#include <exception>
#include <fstream>
#include <vector>

namespace quorvel {

namespace {

constexpr double kCubicYardsPerCubicMetre = 1.308;
// The copy is the header, the broadband record and then the eight bands. With 2534 bytes in all
// and nine records of 72, the header takes 1886, so the broadband record starts at 1886, band 0 at
// 1958 and band 7 at 2462.
constexpr std::size_t kFullOffset = kMessInfoSize;
constexpr std::size_t kBandsOffset = kFullOffset + kRoomBandValuesSize;
// Place of the data type inside the serialized header, so the type can be tested without decoding
// the rest. It has to agree with the layout SerializeMessInfo writes.
constexpr std::size_t kDataTypeOffset = 1833;
const char* const kCrLf = "\r\n";
const char* const kStars = "************************";

// This order is the order in the file. toArray and fromArray must change together, or values saved
// as one quantity come back as another.
std::array<double, 9> toArray(const TRoomBandValues& v) {
    return {v.Freq, v.T30, v.T20, v.EDT, v.C50, v.D50, v.C80, v.D80, v.Ts};
}

TRoomBandValues fromArray(const std::array<double, 9>& a) {
    return {a[0], a[1], a[2], a[3], a[4], a[5], a[6], a[7], a[8]};
}

// Nine values of 8 bytes fill exactly kRoomBandValuesSize, so neighbouring records neither overlap
// nor leave a gap.
void putValues(std::span<std::uint8_t> out, std::size_t offset, const TRoomBandValues& v) {
    const std::array<double, 9> a = toArray(v);
    for (std::size_t i = 0; i < a.size(); ++i)
        PutF64(out, offset + 8 * i, a[i]);
}

TRoomBandValues getValues(std::span<const std::uint8_t> in, std::size_t offset) {
    std::array<double, 9> a{};
    for (std::size_t i = 0; i < a.size(); ++i)
        a[i] = GetF64(in, offset + 8 * i);
    return fromArray(a);
}

std::string roundText(double value) {
    return std::to_string(platform::Round(value));
}

std::string volumeUnitText() {
    return LanguageText(GlobalSettings().Reg.ISO ? 1264 : 1265);
}

// The three decay times need no test here, since FormatDecayTime shows "---" for 0 as well as for
// the -0.01 marker. The other values go through shown. Fractions and seconds are scaled for
// display: D50 0.45 prints as 45% and Ts 0.08 as 80ms.
void appendValueBlock(std::string& out, const TRoomBandValues& v, int decimals) {
    const auto line = [&out](const char* label, const std::string& value) {
        out += label + value + kCrLf;
    };
    const auto fixed = [](double value, int p, int d) {
        return platform::FormatFixed(value, p, d);
    };
    line("   RT60(30): ", FormatDecayTime(decimals, v.T30));
    line("   RT60(20): ", FormatDecayTime(decimals, v.T20));
    line("   EDT:      ", FormatDecayTime(decimals, v.EDT));
    // The text argument is already formatted when the test runs; for an absent value it is simply
    // dropped.
    const auto shown = [](double value, const std::string& text) {
        return RoomValueAbsent(value) ? std::string("---") : text;
    };
    line("   C50:      ", shown(v.C50, fixed(v.C50, decimals + 2, decimals) + "dB"));
    line("   D50:      ", shown(v.D50, fixed(100.0 * v.D50, 3, 0) + "%"));
    line("   C80:      ", shown(v.C80, fixed(v.C80, decimals + 2, decimals) + "dB"));
    line("   D80:      ", shown(v.D80, fixed(100.0 * v.D80, 3, 0) + "%"));
    line("   Ts:       ", shown(v.Ts, fixed(1000.0 * v.Ts, 3, 0) + "ms"));
}

void appendHeading(std::string& out, const std::string& title) {
    out += platform::Concat(kStars, kCrLf, "* ", title, kCrLf, kStars, kCrLf, kCrLf);
}

} // namespace

bool RoomValueAbsent(double value) {
    // Exact comparison works because the marker is assigned and not calculated. A result merely
    // close to -0.01 still counts as a value.
    return value == kRoomNoValue;
}

double RoomBandCentre(int k) {
    // Scaling by a power of two is exact: k = 4 gives 1000 Hz. k is not checked against the band
    // count.
    return 62.5 * std::ldexp(1.0, k);
}

// With an empty file name, Save on such an object returns false instead of writing anywhere.
TAkustikWerte::TAkustikWerte() : info_(EmptyMessInfo()) {
    info_.DataType = kDataEmpty;
    info_.FilePath.Clear();
    full_ = TRoomBandValues{};
    for (TRoomBandValues& b : bands_)
        b = TRoomBandValues{};
}

bool TAkustikWerte::SetValues(const TMessInfo& header, const TRoomBandValues& full, int count,
                              std::span<const TRoomBandValues> bands) {
    // The header is taken before the count is checked, so a refused call leaves the new header
    // beside the former values, and only the data type marks the object as empty.
    CopyMessInfo(info_, header);
    // The test for a negative count comes before the cast to an unsigned type. The count is an
    // index, so 7 needs eight records.
    if (count > kRoomBandCount - 1 || count < 0 ||
        bands.size() < static_cast<std::size_t>(count) + 1) {
        info_.DataType = kDataEmpty;
        return false;
    }
    full_ = full;
    // Bands above count are not reset: with count 5, bands 6 and 7 keep what they held.
    for (int k = 0; k <= count; ++k)
        bands_[k] = bands[k];
    info_.DataType = kDataRoomValues;
    return true;
}

TRoomBandValues TAkustikWerte::GetBand(int k) const {
    if (k >= 0 && k < kRoomBandCount) return bands_[k];
    TRoomBandValues none;
    none.Freq = -1.0;
    return none;
}

double TAkustikWerte::SchroederFrequency(double volume) const {
    double t = full_.T30;
    // Written as "not above 0" so that NaN falls back to T20 just like 0 or the -0.01 marker.
    if (!(t > 0.0)) t = full_.T20;
    if (!(volume > 0.0) || !(t > 0.0)) return -1.0;
    // 392.4 cubic yards are 300 cubic metres; with T = 1.2 s that gives 2000 * sqrt(0.004), about
    // 126 Hz.
    const double metres = GlobalSettings().Reg.ISO ? volume : volume / kCubicYardsPerCubicMetre;
    return 2000.0 * std::sqrt(t / metres);
}

// The volume is printed as it was passed, with the unit of the current setting; only the frequency
// calculation converts it.
std::string TAkustikWerte::SchroederText(double volume) const {
    const double f = SchroederFrequency(volume);
    if (!(f > 0.0)) return "---";
    return LanguageText(1263) + " " + roundText(f) + "Hz, " + LanguageText(1262) + " " +
           roundText(volume) + " " + volumeUnitText();
}

std::string TAkustikWerte::Title() const {
    if (!info_.Name.Empty()) return info_.Name.Get();
    return platform::ExtractFileName(info_.FilePath.Get()) + ": " +
           platform::DateTimeToStr(info_.DateTime);
}

std::array<std::uint8_t, kRoomCopyFileSize> TAkustikWerte::Serialize() const {
    std::array<std::uint8_t, kRoomCopyFileSize> bytes{};
    const MessInfoBytes header = SerializeMessInfo(info_);
    std::copy(header.begin(), header.end(), bytes.begin());
    putValues(bytes, kFullOffset, full_);
    for (int k = 0; k < kRoomBandCount; ++k)
        putValues(bytes, kBandsOffset + kRoomBandValuesSize * k, bands_[k]);
    return bytes;
}

RoomCopyRead ClassifyRoomCopy(std::span<const std::uint8_t> bytes) {
    // The size test has to come first, since GetI32 reads inside the header. Testing the type
    // before the exact size lets a foreign file be told from a damaged copy.
    if (bytes.size() < kMessInfoSize || GetI32(bytes, kDataTypeOffset) != kDataRoomValues)
        return RoomCopyRead::NotACopy;
    if (bytes.size() != kRoomCopyFileSize) return RoomCopyRead::Damaged;
    // A value that is no number would be shown as one ("NANdB") and drawn as a curve.
    for (std::size_t at = kFullOffset; at < kRoomCopyFileSize; at += 8)
        if (!std::isfinite(GetF64(bytes, at))) return RoomCopyRead::Damaged;
    // The exact size is established by now, so the buffer surely holds a full header to decode.
    if (!std::isfinite(DeserializeMessInfo(bytes.first<kMessInfoSize>()).DateTime))
        return RoomCopyRead::Damaged;
    return RoomCopyRead::Ok;
}

std::optional<TAkustikWerte> TAkustikWerte::Deserialize(std::span<const std::uint8_t> bytes) {
    // Everything read below relies on this check for its bounds.
    if (ClassifyRoomCopy(bytes) != RoomCopyRead::Ok) return std::nullopt;
    TAkustikWerte values;
    values.info_ = DeserializeMessInfo(bytes.first<kMessInfoSize>());
    values.full_ = getValues(bytes, kFullOffset);
    for (int k = 0; k < kRoomBandCount; ++k)
        values.bands_[k] = getValues(bytes, kBandsOffset + kRoomBandValuesSize * k);
    return values;
}

bool TAkustikWerte::SaveToFile(const std::string& path) {
    // Name and type are part of the bytes written, so they are set before Serialize. Both stay
    // changed when the writing fails.
    info_.FilePath.Set(path); // the header keeps at most 255 characters
    info_.DataType = kDataRoomValues;
    try {
        const auto bytes = Serialize();
        std::ofstream out(platform::NativePath(path), std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()),
                  static_cast<std::streamsize>(bytes.size()));
        // Closing flushes the buffer, so a write error that shows only then, such as a full disk,
        // is still seen by the test of the stream below.
        out.close();
        return static_cast<bool>(out);
    } catch (const std::exception&) {
        return false;
    }
}

bool TAkustikWerte::Save() {
    const std::string path = info_.FilePath.Get();
    return !path.empty() && SaveToFile(path);
}

bool TAkustikWerte::LoadFromFile(const std::string& path) {
    return ReadCopyFile(path) == RoomCopyRead::Ok;
}

RoomCopyRead TAkustikWerte::ReadCopyFile(const std::string& path) {
    try {
        if (!platform::FileExists(path)) return RoomCopyRead::Missing;
        std::ifstream in(platform::NativePath(path), std::ios::binary);
        if (!in) return RoomCopyRead::Missing;
        // One byte more than a copy file holds tells a longer file apart.
        std::vector<std::uint8_t> bytes(kRoomCopyFileSize + 1);
        // A short file sets the stream's fail state, which is no error here: gcount tells how many
        // bytes came, and the classification judges the size.
        in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        bytes.resize(static_cast<std::size_t>(in.gcount()));
        const RoomCopyRead read = ClassifyRoomCopy(bytes);
        // Deserialize repeats the check on the same bytes, so the optional holds a value here.
        // Assigning only now keeps the object intact for every other outcome.
        if (read == RoomCopyRead::Ok) *this = *Deserialize(bytes);
        return read;
    } catch (const std::exception&) {
        return RoomCopyRead::Damaged;
    }
}

std::string TAkustikWerte::ReportText(int decimals, double volume) const {
    std::string out;
    const auto line = [&out](const std::string& text) { out += text + kCrLf; };
    line("***" + LanguageText(804) + "***");
    line("");
    line(platform::DateTimeToStr(info_.DateTime));
    line("");
    if (!info_.Name.Empty()) line(info_.Name.Get());
    line(InfoDateModeLine(info_));
    line(InfoTypeLine(info_));
    line("");
    appendHeading(out, LanguageText(643));
    appendValueBlock(out, full_, decimals);
    const double f = SchroederFrequency(volume);
    // Without a usable time or volume the frequency is -1 and the line is left out, unlike
    // SchroederText, which shows "---".
    if (f > 0.0)
        line("   " + LanguageText(1263) + " " + roundText(f) + "Hz (" + LanguageText(1262) + " " +
             roundText(volume) + " " + volumeUnitText() + ")");
    // All eight bands are printed, including those a shorter SetValues did not fill.
    for (int k = 0; k < kRoomBandCount; ++k) {
        line("");
        appendHeading(out, roundText(RoomBandCentre(k)) + "Hz");
        appendValueBlock(out, bands_[k], decimals);
    }
    return out;
}

bool TAkustikWerte::SaveAsText(const std::string& path, int decimals, double volume) const {
    try {
        // "hall" becomes "hall.txt", while a path with any extension is used as it is.
        const std::string target = platform::ExtractFileExt(path).empty() ? path + ".txt" : path;
        const std::string text = platform::Utf8ToCp1252(ReportText(decimals, volume));
        // Binary mode matters because the text already ends its lines with CR LF; text mode on
        // Windows would add a second CR.
        std::ofstream out(platform::NativePath(target), std::ios::binary | std::ios::trunc);
        out.write(text.data(), static_cast<std::streamsize>(text.size()));
        out.close();
        return static_cast<bool>(out);
    } catch (const std::exception&) {
        return false;
    }
}

std::string FormatDecayTime(int decimals, double seconds) {
    // Catches NaN too. With two decimals 1.234 becomes "1.23s".
    if (!(seconds > 0.0)) return "---";
    return platform::FormatFixed(seconds, decimals + 2, decimals) + "s";
}

// Unlike TAkustikWerte::Title, this adds no measurement date to the file name.
std::string MessInfoTitle(const TMessInfo& header) {
    if (!header.Name.Empty()) return header.Name.Get();
    return platform::ExtractFileName(header.FilePath.Get());
}

void CopyMessInfo(TMessInfo& destination, const TMessInfo& source) {
    destination = source;
}

} // namespace quorvel
