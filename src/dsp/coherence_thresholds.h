#pragma once

// The coherence thresholds by which a point of a measured transfer function counts as valid: a
// point averaged n times is valid when its coherence exceeds the threshold for n, so fewer
// averages demand more coherence. Either the default table (1.0 for one average, so that a
// single measurement never passes, falling to 0.2 for 16 and more) or a uniform table of one
// percentage.
//
// The choice lives in "Corl" of section "RTA" of the settings file: -1 for the default table,
// else the uniform threshold p/100. Uniform thresholds of 0 % and 100 % are stored as 0 and 1
// and come back as such; a missing value, and values below 0.01 or above 0.999 other than those
// two (which the program never writes), give the default table.
//
// Every operation takes the object's lock, so any thread may read the table while another
// changes it.

#include "platform/sync/critical_section.h"

#include <array>
#include <cstdint>
#include <span>
#include <string>

namespace quorvel {

class tCor {
public:
    static constexpr std::int32_t kCount = 16;
    using Table = std::array<double, kCount>;
    static constexpr Table kDefaultTable = {1.0, 0.909, 0.87, 0.85, 0.7, 0.62, 0.59, 0.54,
                                            0.5, 0.47,  0.45, 0.42, 0.4, 0.35, 0.3,  0.2};

    // Reads the setting from the settings file `fileName` (the default table when it is
    // missing).
    explicit tCor(std::string fileName);
    // Writes the setting back.
    ~tCor();
    tCor(const tCor&) = delete;
    tCor& operator=(const tCor&) = delete;

    // The threshold for a point averaged n times; n above 16 counts as 16, n below 1 as 1.
    double Threshold(std::int32_t n) const;
    std::int32_t Count() const { return kCount; }
    void CopyTable(std::span<double, kCount> destination) const;
    // True when entry 1 rounds to 1 and entry 2 times 1000 rounds to 909.
    bool IsDefault() const;
    // -1 for the default table, else entry 1 in whole percent.
    std::int32_t GetPercent() const;
    // p above 100 counts as -1; a negative p loads the default table; 0..100 gives the uniform
    // table p/100. Always true.
    bool SetPercent(std::int32_t p);

private:
    bool isDefaultLocked() const;

    std::string fileName_;
    mutable platform::CriticalSection lock_;
    Table table_;
};

// The program-wide table `Cor`: the main window's start-up makes it on the main settings file and
// its shut-down frees it, which stores the choice back. Null before and after; UI thread.
tCor* Cor();
void CreateCor(const std::string& fileName);
void FreeCor();
// A copy of Cor's table, or the default table while there is none.
tCor::Table CorTable();

} // namespace quorvel
