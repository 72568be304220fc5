/*
 * Keeps the list of named channel assignments for ASIO devices and stores it as a file of
 * fixed-size binary records. In memory the texts are UTF-8, already cut to what the file can hold;
 * in the file they are a length byte followed by Windows-1252 bytes, and numbers are written low
 * byte first. The constructor, saving and loading put in a default entry when the list is empty,
 * and Delete refuses index 0. Loading drops records without a device, which shifts the later ones,
 * so a position in the file has to go through LoadedIndex to become an index in the list.
 */
#include "audio/asio_assign.h"

#include "core/error_log.h"
#include "core/language_texts.h"
#include "platform/date_time.h"
#include "platform/file_io.h"
#include "platform/text.h"

#include <algorithm>
#include <bit>
#include <cctype>
#include <cstring>

namespace quorvel {

namespace {

// Byte offsets within a record. The name has 51 bytes (a length byte and 50 for text), the device
// 81 (one and 80), then come four 32-bit numbers and the 8-byte creation time, 156 bytes in all.
// Moving an offset makes existing files unreadable.
constexpr std::size_t kNameAt = 0;
constexpr std::size_t kDeviceAt = 51;
constexpr std::size_t kMicAt = 132;
constexpr std::size_t kRefAt = 136;
constexpr std::size_t kOutAt = 140;
constexpr std::size_t kDelayAt = 144;
constexpr std::size_t kCreatedAt = 148;
static_assert(kCreatedAt + 8 == kAsioAssignRecordSize);

// The text is cut after the conversion, where one character is one byte, so the cut cannot split a
// character. `length` must not exceed 255, or it would not fit the length byte. Bytes behind the
// text keep what `out` held, which is zero in a new record.
void putShortString(std::string& out, std::size_t at, std::size_t length, std::string_view utf8) {
    std::string bytes = platform::Utf8ToCp1252(utf8);
    if (bytes.size() > length) bytes.resize(length);
    out[at] = static_cast<char>(bytes.size());
    std::memcpy(out.data() + at + 1, bytes.data(), bytes.size());
}

std::string getShortString(std::string_view in, std::size_t at, std::size_t length) {
    // A damaged length byte cannot read into the next field: 200 in a field of 50 gives 50. The
    // unsigned cast keeps values above 127 from turning negative.
    const std::size_t n = std::min<std::size_t>(static_cast<unsigned char>(in[at]), length);
    return platform::Cp1252ToUtf8(in.substr(at + 1, n));
}

// Shifting makes the layout independent of the machine's byte order: 0x0102 is stored as 02 01 00
// 00.
void put32(std::string& out, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i)
        out[at + static_cast<std::size_t>(i)] = static_cast<char>(v >> (8 * i));
}

std::uint32_t get32(std::string_view in, std::size_t at) {
    std::uint32_t v = 0;
    for (int i = 0; i < 4; ++i)
        v |= std::uint32_t{static_cast<unsigned char>(in[at + static_cast<std::size_t>(i)])}
             << (8 * i);
    return v;
}

// Upper-case comparison, as the driver names are stored.
bool sameText(std::string_view a, std::string_view b) {
    // The sizes are compared first because std::equal would otherwise read past the end of a
    // shorter `b`.
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](unsigned char x, unsigned char y) {
               // The parameters are unsigned char because std::toupper is undefined for negative
               // values other than EOF.
               return std::toupper(x) == std::toupper(y);
           });
}

// Texts are cut to their field, as the file keeps them.
std::string clamp(std::string_view utf8, std::size_t length) {
    // Going to Windows-1252 and back counts characters as the file does: "é" is two bytes in UTF-8
    // but takes one here. A text kept in memory is therefore the same after saving and loading.
    std::string bytes = platform::Utf8ToCp1252(utf8);
    if (bytes.size() > length) bytes.resize(length);
    return platform::Cp1252ToUtf8(bytes);
}

// The three channels have the same type, so a swapped order would compile unnoticed: output,
// reference, measurement. The delay keeps the value a new TAsioAssignRecord has.
TAsioAssignRecord makeRecord(std::string_view name, std::string_view device, std::int32_t output,
                             std::int32_t reference, std::int32_t measurement) {
    TAsioAssignRecord r;
    r.name = clamp(name, kAsioAssignNameLength);
    r.device = clamp(device, kAsioAssignDeviceLength);
    r.outChannel = output;
    r.refChannel = reference;
    r.micChannel = measurement;
    r.created = platform::Now();
    return r;
}

} // namespace

// The file holds the channels as microphone, reference, output, which is the reverse of the
// argument order used by Add and Update.
std::string SerializeAsioAssignRecord(const TAsioAssignRecord& r) {
    std::string out(kAsioAssignRecordSize, '\0');
    putShortString(out, kNameAt, kAsioAssignNameLength, r.name);
    putShortString(out, kDeviceAt, kAsioAssignDeviceLength, r.device);
    put32(out, kMicAt, static_cast<std::uint32_t>(r.micChannel));
    put32(out, kRefAt, static_cast<std::uint32_t>(r.refChannel));
    put32(out, kOutAt, static_cast<std::uint32_t>(r.outChannel));
    put32(out, kDelayAt, static_cast<std::uint32_t>(r.delay));
    // The creation time is a double; its bit pattern is stored unchanged, lower half first.
    const auto bits = std::bit_cast<std::uint64_t>(r.created);
    put32(out, kCreatedAt, static_cast<std::uint32_t>(bits));
    put32(out, kCreatedAt + 4, static_cast<std::uint32_t>(bits >> 32));
    return out;
}

// Only the size is checked; on a mismatch `r` stays untouched and the result is false.
bool ParseAsioAssignRecord(std::string_view in, TAsioAssignRecord& r) {
    if (in.size() != kAsioAssignRecordSize) return false;
    r.name = getShortString(in, kNameAt, kAsioAssignNameLength);
    r.device = getShortString(in, kDeviceAt, kAsioAssignDeviceLength);
    r.micChannel = static_cast<std::int32_t>(get32(in, kMicAt));
    r.refChannel = static_cast<std::int32_t>(get32(in, kRefAt));
    r.outChannel = static_cast<std::int32_t>(get32(in, kOutAt));
    r.delay = static_cast<std::int32_t>(get32(in, kDelayAt));
    // Each half is widened to 64 bits first, as shifting a 32-bit value by 32 would be undefined.
    r.created = std::bit_cast<double>(std::uint64_t{get32(in, kCreatedAt)} |
                                      std::uint64_t{get32(in, kCreatedAt + 4)} << 32);
    return true;
}

TASIOAssign::TASIOAssign() {
    EnsureDefault();
}

// The default entry has no device, output and reference on channel 0 and measurement on channel 1.
// Having no device, it is dropped when a saved file is loaded, and made anew only if nothing else
// remains.
void TASIOAssign::EnsureDefault() {
    if (records_.empty()) records_.push_back(makeRecord(LanguageText(1196), "", 0, 0, 1));
}

// Returns the index of the new entry. Duplicates are accepted: one device may have several
// assignments, which CountForDevice and GetNameForDevice tell apart.
std::int32_t TASIOAssign::Add(std::string_view name, std::string_view device, std::int32_t output,
                              std::int32_t reference, std::int32_t measurement) {
    records_.push_back(makeRecord(name, device, output, reference, measurement));
    return Count() - 1;
}

// Delay and creation time stay as they were. Unlike in Add, the device comes last.
bool TASIOAssign::Update(std::int32_t index, std::string_view name, std::int32_t output,
                         std::int32_t reference, std::int32_t measurement,
                         std::string_view device) {
    if (!valid(index)) return false;
    TAsioAssignRecord& r = records_[static_cast<std::size_t>(index)];
    r.name = clamp(name, kAsioAssignNameLength);
    r.device = clamp(device, kAsioAssignDeviceLength);
    r.outChannel = output;
    r.refChannel = reference;
    r.micChannel = measurement;
    return true;
}

bool TASIOAssign::Delete(std::int32_t index) {
    // Entry 0 cannot be deleted, so deleting cannot empty the list. The entries behind a deleted
    // one move down by one, and indexes held elsewhere must follow.
    if (index <= 0 || index >= Count()) return false;
    records_.erase(records_.begin() + index);
    return true;
}

std::string TASIOAssign::GetName(std::int32_t index) const {
    return valid(index) ? records_[static_cast<std::size_t>(index)].name : std::string();
}

// An invalid index gives a readable message, not an empty text, so the result alone does not show
// whether the index was valid.
std::string TASIOAssign::GetDevice(std::int32_t index) const {
    return valid(index) ? records_[static_cast<std::size_t>(index)].device
                        : "Invalid Device ID: " + std::to_string(index);
}

// The channel getters answer -1 for an invalid index.
std::int32_t TASIOAssign::GetMicChannel(std::int32_t index) const {
    return valid(index) ? records_[static_cast<std::size_t>(index)].micChannel : -1;
}
std::int32_t TASIOAssign::GetRefChannel(std::int32_t index) const {
    return valid(index) ? records_[static_cast<std::size_t>(index)].refChannel : -1;
}
std::int32_t TASIOAssign::GetOutChannel(std::int32_t index) const {
    return valid(index) ? records_[static_cast<std::size_t>(index)].outChannel : -1;
}
// An invalid index gives the largest 32-bit value here, not -1 as for the channels.
std::int32_t TASIOAssign::GetDelay(std::int32_t index) const {
    return valid(index) ? records_[static_cast<std::size_t>(index)].delay : 2147483647;
}
void TASIOAssign::SetDelay(std::int32_t index, std::int32_t samples) {
    if (valid(index)) records_[static_cast<std::size_t>(index)].delay = samples;
}

bool TASIOAssign::MatchesDevice(std::int32_t index, std::string_view name) const {
    return valid(index) && sameText(records_[static_cast<std::size_t>(index)].device, name);
}

std::int32_t TASIOAssign::IndexOfDevice(std::string_view name) const {
    // Stored device names were cut to their field, so the name sought is cut the same way;
    // otherwise a longer driver name would not match its own entry.
    const std::string wanted = clamp(name, kAsioAssignDeviceLength);
    for (std::int32_t i = 0; i < Count(); ++i)
        if (MatchesDevice(i, wanted)) return i;
    return -1;
}

std::int32_t TASIOAssign::CountForDevice(std::string_view name) const {
    std::int32_t n = 0;
    for (std::int32_t i = 0; i < Count(); ++i)
        n += MatchesDevice(i, name) ? 1 : 0;
    return n;
}

// Counts only the entries of this device, from 0: with devices A, B, A and n = 1 for A, `index`
// becomes 2. An entry without a name is shown as "Device 1" in that case. With too few matches
// `index` is -1.
std::string TASIOAssign::GetNameForDevice(std::int32_t n, std::string_view name,
                                          std::int32_t& index) const {
    for (std::int32_t i = 0, seen = 0; i < Count(); ++i) {
        if (!MatchesDevice(i, name)) continue;
        if (seen++ == n) {
            index = i;
            const std::string& text = records_[static_cast<std::size_t>(i)].name;
            return text.empty() ? "Device " + std::to_string(n) : text;
        }
    }
    index = -1;
    return "Not Found";
}

// Returns 1 on success and 0 on failure. Records are written in list order, so an entry's position
// in the file is its index at the time of saving.
std::int32_t TASIOAssign::SaveToFile(std::string_view fileName) {
    EnsureDefault();
    std::string bytes;
    for (const TAsioAssignRecord& r : records_)
        bytes += SerializeAsioAssignRecord(r);
    std::error_code error;
    if (!platform::WriteFileAtomic(fileName, bytes, error)) {
        // Nothing is lost in memory; the next save tries again.
        ReportError("Error saving ASIOassign to: " + std::string(fileName) + ", " +
                    error.message());
        return 0;
    }
    return 1;
}

std::int32_t TASIOAssign::LoadFromFile(std::string_view fileName) {
    std::string bytes;
    std::error_code error;
    const platform::FileReadResult r = platform::ReadFileBytes(fileName, bytes, error);
    // Cleared before the early returns, so that after a missing or unreadable file LoadedIndex
    // answers -1 instead of using an older file's positions.
    loadedAt_.clear();
    if (r == platform::FileReadResult::Missing) {
        EnsureDefault();
        return 0;
    }
    if (r == platform::FileReadResult::Failed) {
        ReportError("Error loading ASIOassign from: " + std::string(fileName), error.value());
        EnsureDefault();
        return 0;
    }
    // The old entries go only now that the read has succeeded; a missing or unreadable file leaves
    // them in place.
    records_.clear();
    std::size_t at = 0;
    // Takes whole records only. A file of 400 bytes gives two records (312 bytes); the 88 left
    // over are reported and make the result 0, but the two records stay loaded.
    for (; at + kAsioAssignRecordSize <= bytes.size(); at += kAsioAssignRecordSize) {
        TAsioAssignRecord rec;
        ParseAsioAssignRecord(std::string_view(bytes).substr(at, kAsioAssignRecordSize), rec);
        // Count() is the index the record is about to get, so this line must come before the push,
        // which also moves the device text away. Devices X, none, Y give 0, -1, 1.
        loadedAt_.push_back(rec.device.empty() ? -1 : Count());
        if (!rec.device.empty()) records_.push_back(std::move(rec));
    }
    std::int32_t result = 1;
    if (at != bytes.size()) {
        ReportError("Error loading ASIOassign from: " + std::string(fileName));
        result = 0;
    }
    EnsureDefault();
    return result;
}

// Turns a position in the file last loaded into a list index; -1 stands for a position out of
// range or a dropped record. The table is not adjusted by Add or Delete, so it holds for the list
// as it was loaded.
std::int32_t TASIOAssign::LoadedIndex(std::int32_t stored) const {
    if (stored < 0 || stored >= static_cast<std::int32_t>(loadedAt_.size())) return -1;
    return loadedAt_[static_cast<std::size_t>(stored)];
}

} // namespace quorvel
