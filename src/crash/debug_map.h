#pragma once

// The linker's detailed map file as a debug-information source: segments with their units, the
// publics by value, and the line numbers of each unit. Only rows of code segment 1 are kept.

#include "crash/debug_source.h"

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quorvel::crash {

class TELMapScanner {
public:
    // Parses the whole text; a layout other than the one expected gives empty tables.
    explicit TELMapScanner(std::string_view text);
    explicit TELMapScanner(std::span<const std::uint8_t> bytes)
        : TELMapScanner(
              std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size())) {}
    // Any text is a map file; one of another layout has empty tables.
    bool Valid() const { return true; }

    struct Segment {
        std::uint32_t start, end;
        std::string unit;
    };
    struct Procedure {
        std::uint32_t offset;
        std::string name;
    };
    struct Line {
        std::uint32_t offset;
        std::int32_t line;
    };
    struct Source {
        std::uint32_t offset;
        std::string file;
    };

    // The lookups on a code offset; each answers empty or 0 outside its table.
    const Segment* SegmentOf(std::uint32_t offset) const;
    // The nearest procedure at or below, only when it starts in the offset's segment; `into`
    // receives the offset's distance from its start.
    const Procedure* ProcedureOf(std::uint32_t offset, std::uint32_t& into) const;
    std::int32_t LineOf(std::uint32_t offset) const;
    const Source* SourceOf(std::uint32_t offset) const;

    const std::vector<Segment>& Segments() const { return segments_; }
    const std::vector<Procedure>& Procedures() const { return procedures_; }
    const std::vector<Line>& Lines() const { return lines_; }
    const std::vector<Source>& Sources() const { return sources_; }
    int LineErrors() const { return lineErrors_; }

    // The whole location answer (unit, procedure, line, source, line offset) for a code offset.
    bool FindLocation(std::int64_t offset, TELLocationInfo& location) const;

private:
    std::vector<Segment> segments_;
    std::vector<Procedure> procedures_;
    std::vector<Line> lines_;
    std::vector<Source> sources_;
    int lineErrors_ = 0;
};

} // namespace quorvel::crash
