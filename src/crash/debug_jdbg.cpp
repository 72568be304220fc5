/*
 * Turns a code offset into unit, procedure, source and line from a copied binary image whose
 * tables are running sums of variable-length numbers. The constructor checks the header and sets
 * valid_, without which FindLocation answers nothing. A lookup finds the unit first, then accepts
 * symbol, line and source entries only when they start at or after that unit's start, and resolves
 * their name indices through NameAt. Symbols and lines come from arrays filled once by expand()
 * or, without the cache, from a fresh scan by lastEntry.
 */
#include "crash/debug_jdbg.h"

#include "crash/debug_bytes.h"

#include <algorithm>
#include <bit>
#include <climits>
#include <mutex>

namespace quorvel::crash {
namespace {

constexpr std::uint32_t kSignature = 0x4742444A; // "JDBG"
// Ends a table only where an entry's first value is expected; as a later value of an entry it is
// an ordinary number.
constexpr std::uint32_t kTableEnd = 0x7FFFFFFF;
constexpr std::size_t kHeaderSize = 35;

} // namespace

std::optional<std::uint32_t> TELBinDebugScanner::ReadNumber(std::span<const std::uint8_t> data,
                                                            std::size_t& pos) {
    // Seven bits per byte, lowest group first, the high bit meaning that more follow: AC 02 gives
    // 0x2C + (2 << 7) = 300. `pos` moves past each byte read even when the result is empty.
    std::uint64_t value = 0;
    for (int shift = 0; shift < 35; shift += 7) {
        if (pos >= data.size()) return std::nullopt;
        const std::uint8_t b = data[pos++];
        value |= static_cast<std::uint64_t>(b & 0x7F) << shift;
        if ((b & 0x80) == 0) return static_cast<std::uint32_t>(value);
    }
    return std::nullopt; // more than five bytes: damaged
}

std::string TELBinDebugScanner::PackedName(std::span<const std::uint8_t> data, std::size_t pos) {
    static constexpr char kAlphabet[] =
        "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz_";
    std::string name;
    std::uint32_t bits = 0;
    int count = 0;
    // Characters are six-bit values taken from the low end of the bit stream. Bytes 0B 03: the
    // first gives 11 ('A') and leaves two bits, the second is added above them and gives 12 ('B').
    // A zero value, the end of the data or 255 characters end the name.
    while (name.size() < 255) {
        if (count < 6) {
            if (pos >= data.size()) break;
            bits |= static_cast<std::uint32_t>(data[pos++]) << count;
            count += 8;
        }
        const std::uint32_t value = bits & 63;
        bits >>= 6;
        count -= 6;
        if (value == 0) break;
        // Zero is the terminator, so the 63 characters stand for the values 1 to 63.
        name += kAlphabet[value - 1];
    }
    return name;
}

TELBinDebugScanner::TELBinDebugScanner(std::span<const std::uint8_t> data, bool cache)
    : data_(data.begin(), data.end()), cache_(cache) {
    // The multiple of four lets the checksum loop read whole words without passing the end. Each
    // early return leaves valid_ false.
    if (data_.size() < kHeaderSize || data_.size() % 4 != 0) return;
    BoundedReader in(data_);
    if (in.U32() != kSignature || in.U8() != 1) return;
    units_ = in.U32();
    sources_ = in.U32();
    symbols_ = in.U32();
    lines_ = in.U32();
    words_ = in.U32();
    in.U32(); // module name
    const std::uint32_t checksum = in.U32();
    const bool checked = in.U8() != 0;
    if (!in.Ok()) return;
    if (checked) {
        std::uint32_t sum = 0;
        // The checksum field starts at byte 29, one past a word boundary, so the sum takes it in
        // rotated left by 8: 0x11223344 adds 0x22334400 and 0x11. The test below therefore holds
        // exactly when the sum of all the other bytes equals the checksum.
        for (std::size_t i = 0; i < data_.size(); i += 4)
            sum += static_cast<std::uint32_t>(data_[i]) | data_[i + 1] << 8 | data_[i + 2] << 16 |
                   static_cast<std::uint32_t>(data_[i + 3]) << 24;
        if (std::rotr(sum - checksum, 8) != checksum) return;
    }
    valid_ = true;
}

std::string TELBinDebugScanner::NameAt(std::uint32_t index) const {
    if (index == 0) return {};
    // Indices count from 1, so index 1 is the first byte at words_. The sum is taken in 64 bits so
    // that a damaged offset cannot wrap back into the data.
    const std::uint64_t pos = static_cast<std::uint64_t>(words_) + index - 1;
    if (pos >= data_.size()) return {};
    const std::span<const std::uint8_t> data(data_);
    const auto at = static_cast<std::size_t>(pos);
    if (data[at] == 1) {
        std::string name;
        // The bytes are XORed with 0xAA and end at a zero. A character 0xAA would itself become
        // zero, so it is stored unchanged and passed through here.
        for (std::size_t i = at + 1; i < data.size() && data[i] != 0 && name.size() < 255; ++i)
            name += static_cast<char>(data[i] == 0xAA ? 0xAA : data[i] ^ 0xAA);
        return name;
    }
    if (data[at] == 2) return ("@" + PackedName(data, at + 1)).substr(0, 255);
    // There is no marker byte here: the first byte already belongs to the packed characters.
    return PackedName(data, at);
}

bool TELBinDebugScanner::lastEntry(std::uint32_t tableOffset, int values, std::uint32_t offset,
                                   std::uint32_t totals[3]) const {
    std::uint32_t running[3] = {0, 0, 0};
    bool found = false;
    std::size_t pos = tableOffset;
    while (true) {
        std::uint32_t deltas[3] = {0, 0, 0};
        bool complete = true;
        for (int v = 0; v < values; ++v) {
            const auto number = ReadNumber(data_, pos);
            // An entry cut short by the end of the data is dropped whole, so `totals` never mixes
            // values of two entries.
            if (!number || (v == 0 && *number == kTableEnd)) {
                complete = false;
                break;
            }
            deltas[v] = *number;
        }
        if (!complete) break;
        for (int v = 0; v < values; ++v)
            running[v] += deltas[v];
        // Entries are expected in rising order of their first value, so the scan can stop here.
        // Deltas (16, 10) and (8, 2) run to 16/10 and 24/12; offset 20 yields 16/10. If no entry
        // qualifies, `totals` stays as the caller set it.
        if (running[0] > offset) break;
        for (int v = 0; v < values; ++v)
            totals[v] = running[v];
        found = true;
    }
    return found;
}

void TELBinDebugScanner::expand() const {
    if (expanded_) return;
    // Not guarded here: FindLocation calls this under its lock. Once the flag is set the arrays
    // never change again.
    expanded_ = true;
    symbolCache_.reserve(64);
    lineCache_.reserve(64);
    const auto walk = [this](std::uint32_t table, int values, auto add) {
        std::uint32_t running[3] = {0, 0, 0};
        std::size_t pos = table;
        while (true) {
            std::uint32_t deltas[3] = {0, 0, 0};
            for (int v = 0; v < values; ++v) {
                const auto number = ReadNumber(data_, pos);
                if (!number || (v == 0 && *number == kTableEnd)) return;
                deltas[v] = *number;
            }
            for (int v = 0; v < values; ++v)
                running[v] += deltas[v];
            add(running);
        }
    };
    walk(symbols_, 3, [this](const std::uint32_t* r) {
        symbolCache_.push_back({r[0], r[1], r[2]});
    });
    walk(lines_, 2, [this](const std::uint32_t* r) {
        lineCache_.push_back({r[0], static_cast<std::int32_t>(r[1])});
    });
}

bool TELBinDebugScanner::FindLocation(std::int64_t codeOffset, TELLocationInfo& location) const {
    if (!valid_ || codeOffset < 0 || codeOffset > 0xFFFFFFFF) return false;
    const auto offset = static_cast<std::uint32_t>(codeOffset);
    std::uint32_t unit[3] = {};
    if (!lastEntry(units_, 2, offset, unit)) return false;
    const std::uint32_t unitStart = unit[0];
    location.unitName = NameAt(unit[1]);

    bool haveSymbol = false;
    std::uint32_t symbol[3] = {};
    std::int32_t line = 0, lineAtProcedure = 0;
    const auto lineAt = [&](std::uint32_t at) {
        std::uint32_t entry[3] = {};
        if (cache_) {
            // Searching from the back gives the entry lastEntry would give, as long as the starts
            // do not fall. An entry before unitStart belongs to an earlier unit and counts as no
            // line, 0.
            for (auto it = lineCache_.rbegin(); it != lineCache_.rend(); ++it)
                if (it->start <= at) return it->start >= unitStart ? it->line : 0;
            return 0;
        }
        return lastEntry(lines_, 2, at, entry) && entry[0] >= unitStart
                   ? static_cast<std::int32_t>(entry[1])
                   : 0;
    };
    if (cache_) {
        static std::mutex expandLock;
        // The lock covers the one-time filling and is shared by all scanners. lineAt runs after it
        // is released, which works because lineCache_ is complete by then and is only read.
        std::lock_guard lock(expandLock);
        expand();
        for (auto it = symbolCache_.rbegin(); it != symbolCache_.rend(); ++it)
            if (it->start <= offset) {
                symbol[0] = it->start;
                symbol[1] = it->first;
                symbol[2] = it->second;
                haveSymbol = true;
                break;
            }
    } else {
        haveSymbol = lastEntry(symbols_, 3, offset, symbol);
    }
    // The nearest symbol below may lie in the preceding unit; it is then discarded, so the
    // location has neither a procedure name nor a line distance.
    if (haveSymbol && symbol[0] >= unitStart) {
        location.procedureName = NameAt(symbol[1]);
        if (symbol[2] != 0) location.procedureName += "." + NameAt(symbol[2]);
        lineAtProcedure = lineAt(symbol[0]);
    } else {
        haveSymbol = false;
    }
    line = lineAt(offset);
    std::uint32_t source[3] = {};
    if (lastEntry(sources_, 2, offset, source) && source[0] >= unitStart)
        location.sourceName = NameAt(source[1]);
    location.lineNumber = line;
    // Damaged tables may hold any line numbers: the distance is taken in 64 bits and bounded.
    const std::int64_t distance = static_cast<std::int64_t>(line) - lineAtProcedure;
    location.lineOffsetInProcedure =
        haveSymbol
            ? static_cast<std::int32_t>(std::clamp<std::int64_t>(distance, INT32_MIN, INT32_MAX))
            : 0;
    return true;
}

std::unique_ptr<TELDebugInfoSource> OpenJdbgDebugSource(const std::string& moduleFile,
                                                        std::uintptr_t loadAddress) {
    // A missing or unreadable file leaves the source without a scanner, so HasDebugData answers
    // false.
    return std::make_unique<FileScannerSource<TELBinDebugScanner>>(
        ChangeFileExtension(moduleFile, ".jdbg"), loadAddress);
}

} // namespace quorvel::crash
