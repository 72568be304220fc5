/*
 * Moves quick traces and sum settings between a project's loudspeakers and the windows that show
 * them. Loading works on the project passed in, while storing goes to the program-wide project and
 * marks it changed so that it gets saved. Reports about the loudspeaker list are remembered here
 * and passed on through hooks, which may be empty.
 */
#include "traces/speaker_traces.h"

#include "core/mess_info.h"
#include "platform/paths.h"
#include "traces/mem_trace.h"
#include "traces/project.h"
#include "traces/project_files.h"

namespace quorvel {

std::vector<SpeakerEntry> SpeakerListEntries(const TPro& project) {
    std::vector<SpeakerEntry> entries;
    if (!project.UseInQT()) return entries;
    for (int i = 0; i < project.GetLSCount(); ++i) {
        // The index is kept with the name because skipped loudspeakers make list positions and
        // project indices differ: with the names "A", "", "B", the second entry has index 2.
        std::string name = project.GetLSName(i);
        if (!name.empty()) entries.push_back({std::move(name), i});
    }
    return entries;
}

std::uint32_t LoadSpeakerTraces(const TPro& project, int speaker,
                                std::span<TMemTrace* const> traces, bool skipMagnitudeOnly) {
    std::uint32_t loaded = 0;
    for (std::size_t k = 0; k < traces.size(); ++k) {
        TMemTrace* t = traces[k];
        if (!t) continue;
        // Trace files are counted from 0 and quick traces from 1, so file 0 is not loaded here:
        // traces[0] gets file 1 and reports it in bit 0.
        const std::string file = project.GetFileName(speaker, static_cast<int>(k) + 1);
        // The trace is touched only when the file exists; LoadFromFile returns 0 for success.
        bool kept = !file.empty() && platform::FileExists(file) && t->LoadFromFile(file) == 0;
        if (kept && skipMagnitudeOnly) {
            const std::int32_t type = t->GetInfo().DataType;
            kept = type != kDataTimeSignal && type != kDataLiveImpulse;
        }
        if (kept)
            loaded |= 1u << k;
        else
            t->Clear();
    }
    return loaded;
}

SpeakerListHooks& SpeakerHooks() {
    static SpeakerListHooks hooks;
    return hooks;
}

namespace {
bool listShown = false;
} // namespace

bool SpeakerListShown() {
    return listShown;
}

void ReportSpeakerListShown(bool shown) {
    listShown = shown;
    if (SpeakerHooks().listShown) SpeakerHooks().listShown(shown);
}

void ReportSpeakerListGone() {
    listShown = false;
    if (SpeakerHooks().listGone) SpeakerHooks().listGone();
}

TPro* CurrentSpeakerProject() {
    TPro* project = ProgramProject();
    const std::int32_t speaker = CurrentSpeaker();
    // CurrentSpeaker() can be -1 or outlast a deleted loudspeaker, so it is checked against the
    // present count on each call.
    if (!project || speaker < 0 || speaker >= project->GetLSCount()) return nullptr;
    return project;
}

bool StoreTraceForSpeaker(int speaker, TMemTrace& trace) {
    TPro* project = ProgramProject();
    // Nothing is marked changed unless the trace file was written.
    if (!project || !SaveMemTraceToProject(speaker, trace, *project)) return false;
    MarkProjectChanged();
    return true;
}

void StoreSpeakerSum(std::int32_t mask, std::int32_t mode) {
    TPro* project = CurrentSpeakerProject();
    if (!project) return;
    project->SetSumTraces(CurrentSpeaker(), mask);
    project->SetSumMode(CurrentSpeaker(), mode);
    // A sum choice that is never saved would be lost with the next start.
    MarkProjectChanged();
}

} // namespace quorvel
