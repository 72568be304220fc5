#include "support/fuzz/fuzz_support.h"

#include "core/error_log.h"
#include "support/temp_dir.h"

#include <system_error>

namespace quorvel::fuzz {

void QuietErrorLog() {
    static const bool quiet = (ShutdownErrorLog(), true);
    (void)quiet;
}

const std::filesystem::path& ScratchFolder() {
    // A static is destroyed at the normal end of the run, which removes the folder.
    static const test::TempDir folder;
    return folder.path();
}

ScratchFile::ScratchFile(std::string_view name) : path_((ScratchFolder() / name).string()) {}

ScratchFile::ScratchFile(std::string_view name, std::span<const std::uint8_t> bytes)
    : ScratchFile(name) {
    test::writeFile(path_, std::string(AsText(bytes)));
}

ScratchFile::~ScratchFile() {
    std::error_code error;
    std::filesystem::remove(path_, error);
}

} // namespace quorvel::fuzz
