// Arbitrary bytes as a project file (".QPN" ini form and ".QPP" record form): loading must never
// fail badly; a project that loads must stay within its limits and save and load again.

#include "core/error_log.h"
#include "traces/project.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include <unistd.h>

namespace {

using namespace quorvel;

void check(bool condition) {
    if (!condition) __builtin_trap();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const bool quiet = [] {
        ShutdownErrorLog();
        return true;
    }();
    (void)quiet;
    const std::string base = "/tmp/quorvel-project-fuzz-" + std::to_string(::getpid());
    for (const char* extension : {".qpn", ".QPP"}) {
        const std::string path = base + extension;
        if (std::FILE* f = std::fopen(path.c_str(), "wb")) {
            std::fwrite(data, 1, size, f);
            std::fclose(f);
        }
        TPro project;
        project.LoadFromFile(path);
        check(project.GetLSCount() <= kMaxProjectSpeakers);
        check(project.GetFlags() >= 0);
        check(project.GetInfoLineCount() <= kMaxProjectInfoLines);
        for (int i = 0; i < project.GetLSCount(); ++i)
            check(project.GetSumTraces(i) >= 0);
        // Saving what was read and reading it again keeps the loudspeakers. Large projects
        // are left out to keep each run short.
        if (project.GetLSCount() <= 20) {
            const std::string again = base + "-again.qpn";
            if (project.SaveToFile(again)) {
                TPro back;
                back.LoadFromFile(again);
                check(back.GetLSCount() == project.GetLSCount());
            }
            ::unlink(again.c_str());
        }
        ::unlink(path.c_str());
    }
    return 0;
}
