// Writes the crash data block of a program from its own DWARF line tables:
//
//   quorvel_block_tool PROGRAM BLOCK [--source-root DIR] [--pass-phrase TEXT]
//                      [--leak-options N] [--options FILE] [--build-date DAYS]
//   quorvel_block_tool --check PROGRAM
//   quorvel_block_tool --show PROGRAM
//
// The block goes to the file BLOCK; the build appends it to PROGRAM as the section "ELDATA" with
// objcopy. The options are the options stream in FILE, else a neutral stream. --check loads the
// block of a built program as the program itself does at start and fails when it is missing or
// damaged: a program without it captures no crash. --show lists the crash options the block of a
// built program carries, one field a line ("LogFlags=0x32"), its filters and its texts.

#include "crash/crash_option_fields.h"
#include "crash/crash_options.h"
#include "crash/data_block.h"
#include "crash/debug_dwarf.h"
#include "crash/modules.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

namespace {

// Loads the block of a built program as the program does at start; false (said) when it is
// missing or damaged.
bool loadBlock(const std::string& program, quorvel::crash::TZidezoModuleInfo& record,
               std::size_t& size) {
    using namespace quorvel::crash;
    const auto block = ReadDataBlockSection(program);
    if (!block) {
        std::fprintf(stderr, "%s: no %s section\n", program.c_str(), kDataBlockSectionName);
        return false;
    }
    size = block->size();
    if (!ParseSectionBlock(*block, record, BlockLoadContext{})) {
        std::fprintf(stderr, "%s: the %s section does not load\n", program.c_str(),
                     kDataBlockSectionName);
        return false;
    }
    return true;
}

int checkProgram(const std::string& program) {
    quorvel::crash::TZidezoModuleInfo record;
    std::size_t size = 0;
    if (!loadBlock(program, record, size)) return 1;
    std::printf("%s: data block of %zu bytes, version %u\n", program.c_str(), size,
                static_cast<unsigned>(quorvel::crash::GetDataBlockVersion(program)));
    return 0;
}

int showOptions(const std::string& program) {
    using namespace quorvel::crash;
    TZidezoModuleInfo record;
    std::size_t size = 0;
    if (!loadBlock(program, record, size)) return 1;
    TZidezoModuleOptions options;
    try {
        options.LoadFromStream(record.optionsData, NormalizeBlockVersion(record.blockVersion));
    } catch (const OptionsStreamError& e) {
        std::fprintf(stderr, "%s: the options do not load: %s\n", program.c_str(), e.what());
        return 1;
    }
    std::fputs(ListOptions(options).c_str(), stdout);
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    using namespace quorvel::crash;
    if (argc == 3 && std::string(argv[1]) == "--check") return checkProgram(argv[2]);
    if (argc == 3 && std::string(argv[1]) == "--show") return showOptions(argv[2]);
    if (argc < 3) {
        std::fprintf(stderr,
                     "usage: %s PROGRAM BLOCK [--source-root DIR] [--pass-phrase TEXT] "
                     "[--leak-options N] [--options FILE] [--build-date DAYS]\n"
                     "       %s --check PROGRAM\n"
                     "       %s --show PROGRAM\n",
                     argv[0], argv[0], argv[0]);
        return 2;
    }
    const std::string program = argv[1];
    const std::string output = argv[2];
    std::string sourceRoot, optionsFile;
    BlockContents contents;
    // The build date: now, as days since 1899-12-30.
    contents.buildDate =
        25569.0 +
        std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count() /
            86400.0;
    for (int i = 3; i + 1 < argc; i += 2) {
        const std::string option = argv[i];
        const std::string value = argv[i + 1];
        if (option == "--source-root") {
            sourceRoot = value;
        } else if (option == "--pass-phrase") {
            contents.passPhrase = value;
        } else if (option == "--leak-options") {
            contents.leakOptions =
                static_cast<std::uint8_t>(std::strtoul(value.c_str(), nullptr, 0));
        } else if (option == "--options") {
            optionsFile = value;
        } else if (option == "--build-date") {
            contents.buildDate = std::strtod(value.c_str(), nullptr);
        } else {
            std::fprintf(stderr, "%s: unknown option %s\n", argv[0], option.c_str());
            return 2;
        }
    }
    if (!optionsFile.empty()) {
        std::ifstream in(optionsFile, std::ios::binary);
        if (!in) {
            std::fprintf(stderr, "%s: cannot read the options file %s\n", argv[0],
                         optionsFile.c_str());
            return 1;
        }
        contents.options.assign(std::istreambuf_iterator<char>(in),
                                std::istreambuf_iterator<char>());
    } else {
        contents.options = NeutralOptionsStream(contents.leakOptions);
    }
    std::string error;
    // A program built without debug information still gets its block (options, date, leak
    // options), only without line tables: its addresses then resolve through its exports.
    if (!DwarfBlockUnits(program, sourceRoot, contents.units, error))
        std::fprintf(stderr, "%s: %s; the block holds no line tables\n", argv[0], error.c_str());
    const std::vector<std::uint8_t> block = WriteSectionBlock(contents);
    std::ofstream out(output, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(block.data()),
              static_cast<std::streamsize>(block.size()));
    if (!out) {
        std::fprintf(stderr, "%s: cannot write %s\n", argv[0], output.c_str());
        return 1;
    }
    std::printf("%s: %zu units, %zu bytes\n", output.c_str(), contents.units.size(), block.size());
    return 0;
}
