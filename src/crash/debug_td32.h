#pragma once

// TD32 debug information (a ".tds" file beside the module): modules with their segment ranges,
// procedure symbols, source modules with line tables, and the names table.

#include "crash/debug_source.h"

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace quorvel::crash {

class TELTD32InfoScanner {
public:
    // Parses the data; data failing the signature test, or a directory whose entry size is not
    // 12, leaves the scanner invalid.
    explicit TELTD32InfoScanner(std::span<const std::uint8_t> data);

    bool ValidData() const { return valid_; }
    bool Valid() const { return valid_; }
    bool FindLocation(std::int64_t offset, TELLocationInfo& location) const;

    struct Segment {
        std::uint32_t offset, size;
    };
    struct Module {
        std::uint32_t nameIndex;
        std::vector<Segment> segments;
    };
    struct Procedure {
        std::uint32_t offset, size, nameIndex;
    };
    struct LineInfo {
        std::int32_t line;
        std::uint32_t offset;
    };
    struct SourceModule {
        std::uint32_t nameIndex;
        std::vector<std::pair<std::uint32_t, std::uint32_t>> ranges; // [start, end)
        std::vector<LineInfo> lines;
    };

    std::string Name(std::uint32_t index) const;
    const Module* ModuleOf(std::uint32_t offset) const;
    const Procedure* ProcedureOf(std::uint32_t offset) const;
    const SourceModule* SourceModuleOf(std::uint32_t offset) const;
    std::int32_t LineOf(std::uint32_t offset) const;

    // The cleaned procedure name: decorations of the compiler removed, the unit prefix dropped.
    static std::string CleanProcedureName(std::string name, const std::string& unit);

private:
    void readSubsection(std::uint16_t type, std::span<const std::uint8_t> data);

    bool valid_ = false;
    std::vector<std::string> names_;
    std::vector<Module> modules_;
    std::vector<Procedure> procedures_;
    std::vector<SourceModule> sourceModules_;
};

} // namespace quorvel::crash
