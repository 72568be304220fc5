/*
 * Holds the coherence threshold for each number of averages and keeps the choice of table in the
 * settings file. The constructor reads the stored value and the destructor writes it back, so the
 * lifetime of the program-wide object decides when settings are loaded and saved. CreateCor and
 * FreeCor control that lifetime, and CorTable offers a copy that works without the object. Members
 * share one table under one lock.
 */
#include "dsp/coherence_thresholds.h"

#include "platform/ini.h"
#include "platform/number_format.h"

#include <algorithm>
#include <memory>
#include <utility>

namespace quorvel {

namespace {

constexpr const char* kSection = "RTA";
constexpr const char* kKey = "Corl";
constexpr double kDefaultMarker = -1.0;

std::unique_ptr<tCor>& programTable() {
    static std::unique_ptr<tCor> table;
    return table;
}

} // namespace

tCor* Cor() {
    return programTable().get();
}

void CreateCor(const std::string& fileName) {
    // Assigning directly would construct the new table, and read the file, before the old one had
    // written its value.
    programTable().reset(); // an earlier table stores its choice first
    programTable() = std::make_unique<tCor>(fileName);
}

void FreeCor() {
    programTable().reset();
}

tCor::Table CorTable() {
    tCor::Table t = tCor::kDefaultTable;
    if (const tCor* c = Cor()) c->CopyTable(t);
    return t;
}

tCor::tCor(std::string fileName) : fileName_(std::move(fileName)) {
    table_.fill(1.0);
    // A missing file or value reads as the marker of the default table.
    const double stored = platform::IniFile(fileName_).ReadFloat(kSection, kKey, kDefaultMarker);
    // Exact 0 and 1 are tested first because the range check below would turn them into the
    // default table.
    if (stored == 0.0 || stored == 1.0) {
        // The two ends of the uniform range, as written by the destructor.
        SetPercent(static_cast<std::int32_t>(stored * 100));
    } else if (stored < 0.01 || stored > 0.999) {
        SetPercent(-1);
    } else {
        SetPercent(static_cast<std::int32_t>(platform::Round(stored * 100)));
    }
}

tCor::~tCor() {
    const platform::CriticalSectionGuard guard(lock_);
    platform::IniFile(fileName_).WriteFloat(kSection, kKey,
                                            isDefaultLocked() ? kDefaultMarker : table_[0]);
}

double tCor::Threshold(std::int32_t n) const {
    const platform::CriticalSectionGuard guard(lock_);
    // Clamping precedes the shift to a zero-based index: n = 3 reads entry 2 (0.87), n = 40 reads
    // entry 15 (0.2).
    return table_[static_cast<std::size_t>(std::clamp(n, 1, kCount) - 1)];
}

void tCor::CopyTable(std::span<double, kCount> destination) const {
    const platform::CriticalSectionGuard guard(lock_);
    std::copy(table_.begin(), table_.end(), destination.begin());
}

bool tCor::IsDefault() const {
    const platform::CriticalSectionGuard guard(lock_);
    return isDefaultLocked();
}

std::int32_t tCor::GetPercent() const {
    const platform::CriticalSectionGuard guard(lock_);
    if (isDefaultLocked()) return -1;
    // Rounding is needed because 0.29 * 100 comes out just below 29 and the cast alone would give
    // 28.
    return static_cast<std::int32_t>(platform::Round(table_[0] * 100));
}

bool tCor::SetPercent(std::int32_t p) {
    const platform::CriticalSectionGuard guard(lock_);
    if (p > 100) p = -1;
    if (p < 0) {
        table_ = kDefaultTable;
    } else {
        table_.fill(p / 100.0);
    }
    return true;
}

// Expects the caller to hold lock_. Two entries identify the default table without a separate
// flag: a uniform table of whole percent gives 900 or 910 in the second test, never 909.
bool tCor::isDefaultLocked() const {
    return platform::Round(table_[0]) == 1 && platform::Round(table_[1] * 1000) == 909;
}

} // namespace quorvel
