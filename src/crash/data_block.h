#pragma once

// The module data block: the crash options, build date, routine tag table and compressed line and
// procedure tables that the build appends to a module. Two carriers are read, in this order: an
// ELF section named "ELDATA" in the module's file (our build tool writes it and `objcopy
// --add-section` appends it), and a trailer at the very end of the file (length and magic in the
// last 8 bytes). Every reader bounds every offset and count by the data's size.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace quorvel::crash {

class TZidezoModuleInfo;

inline constexpr std::uint32_t kDataBlockMagic = 0x100FAB10;
inline constexpr std::uint32_t kDataBlockMagicOld = 0x000FAB10;
inline constexpr const char* kDataBlockSectionName = "ELDATA";

bool IsDataBlockMagic(std::uint32_t value);
// 600..602 become 6000..6002; every other value stays.
std::uint16_t NormalizeBlockVersion(std::uint16_t stored);
// 6100..6200 inclusive: modules whose exported entries the event forwarders may call.
bool IsCompatibleBlockVersion(std::uint32_t version);

// The "ELDATA" section of an ELF file, or nothing.
std::optional<std::vector<std::uint8_t>> ReadDataBlockSection(const std::string& file);
// The trailer block of a file: the bytes from its version field up to (not including) the length
// and magic, or nothing when the file does not end with a magic.
std::optional<std::vector<std::uint8_t>> ReadDataBlockTrailer(const std::string& file);

bool HasDataBlockResource(const std::string& file);
bool HasDataBlockTrailer(const std::string& file);
bool HasDataBlock(const std::string& file);
// The stored (not normalised) version of the section block, else of the trailer block, else 0.
std::uint16_t GetDataBlockVersion(const std::string& file);
bool HasCurrentDataBlock(const std::string& file);

// What loading needs beyond the bytes.
struct BlockLoadContext {
    bool lightMode = false;
    // True for the module that holds the crash library (our own program).
    bool ownModule = true;
    // The module's own answer to the pass-phrase request (for other modules); nothing when the
    // module has none.
    std::function<std::optional<std::string>()> moduleAnswer;
    // The library's own pass-phrase request, asked when the module's answer does not fit.
    std::function<std::optional<std::string>()> libraryRequest;
};

// Loads a section block (magic first) into the record: version, date, leak bytes, options,
// pass-phrase check and debug stream. False for a damaged or newer block; the record then keeps
// what was read so far and the caller treats the module as one without block.
bool ParseSectionBlock(std::span<const std::uint8_t> block, TZidezoModuleInfo& record,
                       const BlockLoadContext& context);
// Loads a trailer block (version field first, up to the length field).
bool ParseTrailerBlock(std::span<const std::uint8_t> block, TZidezoModuleInfo& record,
                       const BlockLoadContext& context);

// Loads the block of the record's module file: section first, else trailer.
bool LoadModuleDataBlock(TZidezoModuleInfo& record, bool lightMode);

// The library's own pass-phrase request (the capture side's events set it).
void SetPassPhraseRequest(std::function<std::optional<std::string>()> request);

// Skips one options stream of the given (normalised) version; false when it is damaged or of a
// layout this reader does not know (versions below 6000).
bool SkipOptionsStream(std::span<const std::uint8_t> data, std::size_t& pos, std::uint16_t version);

// One name of a debug stream at `pos` (advanced past it), deciphered with the record's pass
// phrase. `unit` applies the unit-name rules. `ok` turns false when the stream ends inside it.
std::string ReadBlockName(const TZidezoModuleInfo& record, std::span<const std::uint8_t> stream,
                          std::size_t& pos, bool unit, bool& ok);

// Tag table search in a section block: the offset of the routine with `tag`, or nothing.
std::optional<std::uint32_t> FindBlockTagOffset(std::span<const std::uint8_t> block,
                                                std::uint8_t tag);
// The address of the tagged routine of the program module, or nothing.
std::optional<std::uintptr_t> FindBlockTagRoutine(std::uint8_t tag);

// zlib inflation of a complete stream, at most `limit` bytes of output; nothing on any error.
std::optional<std::vector<std::uint8_t>> InflateBlockStream(std::span<const std::uint8_t> data,
                                                            std::size_t& consumed,
                                                            std::size_t limit = 256u << 20);

// ---- Writing (the build tool) ----

// One row of a unit's line table: an offset from the code base, its line, and the name of the
// procedure that starts there (empty when none starts).
struct BlockLineRow {
    std::uint32_t offset = 0;
    std::int32_t line = 0;
    std::string procedure;
};

// One unit: a contiguous code range of one source file.
struct BlockUnit {
    std::string name;
    std::uint32_t codeStart = 0;
    std::uint32_t codeSize = 0;
    std::vector<BlockLineRow> rows; // sorted by offset, inside the range
};

struct BlockContents {
    std::uint16_t version = 6101;
    double buildDate = 0;
    std::uint8_t leakOptions = 0;
    bool leakOptionsFromProgram = false;
    struct Tag {
        std::uint8_t tag;
        std::uint32_t offset;
        std::uint32_t size;
    };
    std::vector<Tag> tags;
    std::vector<std::uint8_t> options; // an options stream
    std::string passPhrase;
    std::vector<BlockUnit> units;
};

// The debug stream of the units (what ResolveFromBlockLines reads), names enciphered with the
// pass phrase.
std::vector<std::uint8_t> WriteBlockDebugStream(const BlockContents& contents);
// A complete section block of version 6101.
std::vector<std::uint8_t> WriteSectionBlock(const BlockContents& contents);
// A neutral options stream of the current layout: every number 0 except the leak flags, every
// text empty, no filters. The build tool writes it when it is given no options file.
std::vector<std::uint8_t> NeutralOptionsStream(std::uint8_t leakFlags);

} // namespace quorvel::crash
