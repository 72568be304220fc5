#pragma once

// The quick traces of a project loudspeaker: which loudspeakers a window offers in its
// loudspeaker list, and loading one loudspeaker's stored traces into a window's eight quick
// traces. Both measurement windows that keep quick traces per loudspeaker use these. UI thread.

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

namespace quorvel {

class TMemTrace;
class TPro;

struct SpeakerEntry {
    std::string name;
    int index = -1; // the loudspeaker's index in the project
};

// The loudspeakers a list offers: those whose name is not empty, in project order. Empty when
// the project does not keep its quick traces per loudspeaker.
std::vector<SpeakerEntry> SpeakerListEntries(const TPro& project);

// Loads trace file n (1..8) of loudspeaker `speaker` into traces[n - 1]. A slot whose file is
// missing or unreadable is emptied, and so is one holding a magnitude-only curve (a time signal)
// when `skipMagnitudeOnly` is set. Bit n - 1 of the result is set for every slot that was loaded.
std::uint32_t LoadSpeakerTraces(const TPro& project, int speaker,
                                std::span<TMemTrace* const> traces, bool skipMagnitudeOnly);

// What the windows with a loudspeaker list ask of the main window, which sits in a tier above
// them. An empty step counts as "go on" (the sum question) or does nothing.
struct SpeakerListHooks {
    // Before the quick traces of another loudspeaker replace the present ones: a sum worth
    // keeping is stored in the project first; false cancels the change.
    std::function<bool()> saveSumTraceBeforeClear;
    // A window's loudspeaker list was shown or hidden: the main window's project actions follow.
    std::function<void(bool shown)> listShown;
    // The window with the list closed: the project actions are the main window's alone again.
    std::function<void()> listGone;
    // The project overview.
    std::function<void()> openProjectMatrix;
    // A trace file of the project picked for quick trace n (1..8).
    std::function<void(int n)> loadFromProject;
    // Quick trace n (1..8) cleared, the project asked about first.
    std::function<void(int n)> clearSingle;
    // Quick trace n (1..8) renamed in the name box.
    std::function<void(int n)> rename;
    // A trace file of another project, chosen with that project, loaded into quick trace n.
    std::function<void(int n)> loadFromOtherProject;
};
SpeakerListHooks& SpeakerHooks();
// Whether a window shows its loudspeaker list now (the last report of listShown).
bool SpeakerListShown();
// A window reports its list shown or hidden, or closed with its window (calls the hooks).
void ReportSpeakerListShown(bool shown);
void ReportSpeakerListGone();

// The program's project when CurrentSpeaker() is one of its loudspeakers; else none.
TPro* CurrentSpeakerProject();
// Stores the trace into the program's project as the file of its slot for loudspeaker `speaker`
// and marks the project changed; false when there is no such loudspeaker or it was not written.
bool StoreTraceForSpeaker(int speaker, TMemTrace& trace);
// With CurrentSpeaker() a loudspeaker of the project: its sum members (bit n - 1 for quick
// trace n) and sum mode, and the project marked changed.
void StoreSpeakerSum(std::int32_t mask, std::int32_t mode);

} // namespace quorvel
