#pragma once

// The table of ASIO channel assignments: for one driver, which input is the reference, which the
// measurement microphone and which output carries the signal, with the delay measured for that
// set-up. Record 0 is the default record and is never deleted. The table is kept in
// "ASIOAssign.aad": 156-byte records one after another, no header:
//
//   0   51  name: length byte and up to 50 characters (Windows-1252)
//   51  81  device: length byte and up to 80 characters, the driver's upper-case name
//   132  4  measurement input channel      136  4  reference input channel
//   140  4  output channel                 144  4  delay in samples
//   148  8  creation time (days since 30 December 1899)
//
// all numbers little-endian. A length byte beyond its field is read as the field's length; a
// last block shorter than a record is not a record and is ignored (and logged).

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace quorvel {

inline constexpr std::size_t kAsioAssignRecordSize = 156;
inline constexpr std::size_t kAsioAssignNameLength = 50;
inline constexpr std::size_t kAsioAssignDeviceLength = 80;

struct TAsioAssignRecord {
    std::string name;   // UTF-8 in memory
    std::string device; // UTF-8 in memory
    std::int32_t micChannel = 1;
    std::int32_t refChannel = 0;
    std::int32_t outChannel = 0;
    std::int32_t delay = 0;
    double created = 0.0;
};

// The record's 156 bytes, and back (false when `bytes` is not 156 long).
std::string SerializeAsioAssignRecord(const TAsioAssignRecord& record);
bool ParseAsioAssignRecord(std::string_view bytes, TAsioAssignRecord& record);

class TASIOAssign {
public:
    TASIOAssign(); // the default record alone

    void EnsureDefault();
    std::int32_t Add(std::string_view name, std::string_view device, std::int32_t output,
                     std::int32_t reference, std::int32_t measurement);
    bool Update(std::int32_t index, std::string_view name, std::int32_t output,
                std::int32_t reference, std::int32_t measurement, std::string_view device);
    bool Delete(std::int32_t index);
    std::int32_t Count() const { return static_cast<std::int32_t>(records_.size()); }

    std::string GetName(std::int32_t index) const;
    std::string GetDevice(std::int32_t index) const;
    std::int32_t GetMicChannel(std::int32_t index) const;
    std::int32_t GetRefChannel(std::int32_t index) const;
    std::int32_t GetOutChannel(std::int32_t index) const;
    std::int32_t GetDelay(std::int32_t index) const;
    void SetDelay(std::int32_t index, std::int32_t samples);

    bool MatchesDevice(std::int32_t index, std::string_view name) const;
    std::int32_t IndexOfDevice(std::string_view name) const;
    std::int32_t CountForDevice(std::string_view name) const;
    std::string GetNameForDevice(std::int32_t n, std::string_view name, std::int32_t& index) const;

    std::int32_t SaveToFile(std::string_view fileName);
    std::int32_t LoadFromFile(std::string_view fileName);
    // An index stored with the last file saved (a record's place in that file) as the index of
    // the same record after LoadFromFile, which leaves out records without a device; -1 when
    // that record was not loaded back.
    std::int32_t LoadedIndex(std::int32_t stored) const;

    const std::vector<TAsioAssignRecord>& Records() const { return records_; }

private:
    bool valid(std::int32_t index) const { return index >= 0 && index < Count(); }
    std::vector<TAsioAssignRecord> records_;
    std::vector<std::int32_t> loadedAt_; // per record of the loaded file: its index, or -1
};

} // namespace quorvel
