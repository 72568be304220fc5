#pragma once

// Compact binary debug data with the signature "JDBG" (a ".jdbg" file beside the module): units,
// source names, symbols and line numbers as delta-coded tables of variable-length numbers.

#include "crash/debug_source.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace quorvel::crash {

class TELBinDebugScanner {
public:
    // Validates the data (and keeps a copy); with `cache`, symbols and lines are expanded into
    // arrays on first use.
    TELBinDebugScanner(std::span<const std::uint8_t> data, bool cache = true);

    bool ValidFormat() const { return valid_; }
    bool Valid() const { return valid_; }
    bool FindLocation(std::int64_t offset, TELLocationInfo& location) const;

    // The name of index `index` (0 = none) as stored in the words area.
    std::string NameAt(std::uint32_t index) const;

    // The building blocks, exposed for tests.
    static std::optional<std::uint32_t> ReadNumber(std::span<const std::uint8_t> data,
                                                   std::size_t& pos);
    static std::string PackedName(std::span<const std::uint8_t> data, std::size_t pos);

private:
    struct Symbol {
        std::uint32_t start, first, second;
    };
    struct LineEntry {
        std::uint32_t start;
        std::int32_t line;
    };
    // The last entry of a table (2 or 3 values per entry) at or below `offset`: its running values.
    bool lastEntry(std::uint32_t tableOffset, int values, std::uint32_t offset,
                   std::uint32_t totals[3]) const;
    void expand() const;

    std::vector<std::uint8_t> data_;
    bool valid_ = false;
    bool cache_ = false;
    std::uint32_t units_ = 0, sources_ = 0, symbols_ = 0, lines_ = 0, words_ = 0;
    mutable bool expanded_ = false;
    mutable std::vector<Symbol> symbolCache_;
    mutable std::vector<LineEntry> lineCache_;
};

} // namespace quorvel::crash
