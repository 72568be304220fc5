// Arbitrary bytes as a project file (".QPN" ini form and ".QPP" record form): loading must never
// fail badly; a project that loads must stay within its limits and save and load again.

#include "support/fuzz/fuzz_support.h"
#include "traces/project.h"

#include <cstddef>
#include <cstdint>
#include <span>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace quorvel;
    using fuzz::Check;
    fuzz::QuietErrorLog();
    for (const char* name : {"project.qpn", "project.QPP"}) {
        const fuzz::ScratchFile input(name, std::span(data, size));
        TPro project;
        project.LoadFromFile(input.path());
        Check(project.GetLSCount() <= kMaxProjectSpeakers);
        Check(project.GetFlags() >= 0);
        Check(project.GetInfoLineCount() <= kMaxProjectInfoLines);
        for (int i = 0; i < project.GetLSCount(); ++i)
            Check(project.GetSumTraces(i) >= 0);
        // Saving what was read and reading it again keeps the loudspeakers. Large projects
        // are left out to keep each run short.
        if (project.GetLSCount() <= 20) {
            const fuzz::ScratchFile again("project-again.qpn");
            if (project.SaveToFile(again.path())) {
                TPro back;
                back.LoadFromFile(again.path());
                Check(back.GetLSCount() == project.GetLSCount());
            }
        }
    }
    return 0;
}
