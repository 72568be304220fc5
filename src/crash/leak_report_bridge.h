#pragma once

// Connects the leak tracker to the handling flow. Damage found when a block is released (a write
// past its end, a second release) is handled at once as EMemoryOverrun or EMultiFree. The leaks
// still alive at the program's end are reported after the library itself has shut down: the
// report rebuilds a minimal library, hands one EMemoryLeak with the leaks as its call stack to
// the flow, and shuts the library down again.

#include <cstdint>
#include <functional>
#include <string>

namespace quorvel::crash {

// Installs the bridge into the tracker. `rebuildLibrary` activates the library again without
// capture hooks or watchdog (true when it is active afterwards); `shutDownLibrary` deactivates it.
void InstallLeakReportBridge(std::function<bool()> rebuildLibrary,
                             std::function<void()> shutDownLibrary);

// When the library rebuilt for the report cannot be shut down again, the user is told in a box
// with this caption and text (without a box shown through `SetLeakReportNotice`, on standard
// error).
inline constexpr const char* kLeakFinalizationErrorCaption = "Error";
inline constexpr const char* kLeakFinalizationErrorText =
    "Error in Internal_ShowLeaks Finalization.";
void SetLeakReportNotice(
    std::function<void(const std::string& caption, const std::string& text)> show);

// Starts tracking with the program's leak options (the data block's leak byte) and the bridge
// installed; false when the options do not ask for it.
bool StartLeakTracking(std::uint8_t leakOptions, std::function<bool()> rebuildLibrary,
                       std::function<void()> shutDownLibrary);
// Ends tracking and reports what is still alive (nothing when tracking never started).
void FinishLeakTracking();

} // namespace quorvel::crash
