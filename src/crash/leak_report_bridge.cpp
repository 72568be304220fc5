#include "crash/leak_report_bridge.h"

#include "crash/address_resolution.h"
#include "crash/crash_activation.h"
#include "crash/crash_errors.h"
#include "crash/crash_events.h"
#include "crash/crash_handling.h"
#include "crash/crash_options.h"
#include "crash/leak_tracker.h"

#include <cstdio>
#include <memory>
#include <string>
#include <utility>

namespace quorvel::crash {

namespace {

// Set before tracking starts: the tracker never sees these as leaks.
std::function<bool()> rebuild;
std::function<void()> shutDown;
std::function<void(const std::string&, const std::string&)> notice;

// The report being gathered (built while tracking is off).
std::shared_ptr<TZidezoStackList> leakEntries;
std::uint64_t totalSize = 0;
std::uint64_t totalCount = 0;
bool rebuilt = false;
std::uint8_t options = 0;

// The start state std::thread makes for a thread is released by that thread when it ends: one
// still alive at the end belongs to a thread still running, as the program's helper threads that
// live to the process's end do on purpose. A known run-time object, not a leak.
bool isRunningThreadsState(const LocationRecord& origin) {
    return origin.unitName.ends_with("bits/std_thread.h");
}
bool reporting = false; // damage found while the leaks are reported waits for no second flow

std::string text(int number) {
    TZidezoModuleOptionsEx* options = CurrentOptionsOrNull();
    return options ? options->GetText(number) : std::string();
}

// Damage is handled where the release happened; an operator delete cannot throw.
void handleDamage(CapturedErrorKind kind, int textNumber, std::uintptr_t address) {
    if (reporting || !Library().CatchingEnabled) return;
    HandleErrorNow(MakeCapturedError(kind, text(textNumber)), address);
}

[[gnu::noinline]] void onWritePastEnd(const void*, std::size_t) {
    handleDamage(CapturedErrorKind::MemoryOverrun, 155,
                 reinterpret_cast<std::uintptr_t>(__builtin_return_address(0)));
}

[[gnu::noinline]] void onDoubleRelease(const void*, std::size_t) {
    handleDamage(CapturedErrorKind::MultiFree, 154,
                 reinterpret_cast<std::uintptr_t>(__builtin_return_address(0)));
}

// Each step's failure goes to the library's internal-error report and the program ends as it
// would have: the report runs at the very end, where nothing above the tracker could catch it.
void onReportBegin() {
    reporting = true;
    totalSize = totalCount = 0;
    rebuilt = false;
    try {
        leakEntries = std::make_shared<TZidezoStackList>();
        rebuilt = !Library().LibraryActive && rebuild && rebuild();
    } catch (...) {
        InternalErrorReport("Internal_ResetLeaks");
    }
}

void addLeak(const char* typeName, std::size_t size, std::size_t count,
             std::span<const std::uintptr_t> stack);

void onLeak(const char* typeName, std::size_t size, std::size_t count,
            std::span<const std::uintptr_t> stack) {
    if (!leakEntries || !Library().LibraryActive) return;
    try {
        addLeak(typeName, size, count, stack);
    } catch (...) {
        InternalErrorReport("Internal_AddLeak");
    }
}

void addLeak(const char* typeName, std::size_t size, std::size_t count,
             std::span<const std::uintptr_t> stack) {
    TZidezoStackList kept;
    for (const std::uintptr_t address : stack) {
        LocationRecord record;
        ResolveAddress(address, 0, record, false, true);
        if (record.kind < kLocationProcedure) continue;
        if (kept.empty() && record.kind != kLocationLine) return; // no line for its origin
        if (kept.empty() && (options & kLeakPurgeRuntime) && isRunningThreadsState(record)) return;
        record.leakMark = 1;
        record.firstEntry = kept.empty() ? 1 : 0; // each leak is a group of its own
        record.leakTypeName = std::string(typeName).substr(0, kMaxLeakTypeNameLength);
        record.leakTotalSize = static_cast<std::uint32_t>(size);
        record.leakCount = static_cast<std::uint32_t>(count);
        kept.push_back(std::move(record));
    }
    if (kept.empty()) return;
    totalSize += size;
    totalCount += count;
    leakEntries->insert(leakEntries->end(), kept.begin(), kept.end());
}

void showLeaks() {
    if (leakEntries && !leakEntries->empty() && Library().LibraryActive) {
        if (TZidezoModuleOptionsEx* options = CurrentOptionsOrNull())
            options->LogFlags &= static_cast<std::uint8_t>(~0x20); // no assembler, no registers
        char message[512];
        std::snprintf(message, sizeof message, "%s: %s=%llu - %s=%llu", text(105).c_str(),
                      text(108).c_str(), static_cast<unsigned long long>(totalSize),
                      text(109).c_str(), static_cast<unsigned long long>(totalCount));
        const CapturedError error = MakeCapturedError(CapturedErrorKind::MemoryLeak, message);
        CapturedCall call;
        call.error = &error;
        call.address = leakEntries->front().address;
        call.callStack = leakEntries;
        HandleCapturedException(call);
    }
}

void onReportEnd() {
    try {
        showLeaks();
    } catch (...) {
        InternalErrorReport("Internal_ShowLeaks");
    }
    try {
        leakEntries.reset();
        if (rebuilt && shutDown) shutDown();
    } catch (...) {
        if (notice)
            notice(kLeakFinalizationErrorCaption, kLeakFinalizationErrorText);
        else
            std::fprintf(stderr, "%s: %s\n", kLeakFinalizationErrorCaption,
                         kLeakFinalizationErrorText);
    }
    rebuilt = false;
    reporting = false;
}

} // namespace

void InstallLeakReportBridge(std::function<bool()> rebuildLibrary,
                             std::function<void()> shutDownLibrary) {
    rebuild = std::move(rebuildLibrary);
    shutDown = std::move(shutDownLibrary);
    LeakHooks hooks;
    hooks.writePastEnd = &onWritePastEnd;
    hooks.doubleRelease = &onDoubleRelease;
    hooks.reportBegin = &onReportBegin;
    hooks.oneLeak = &onLeak;
    hooks.reportEnd = &onReportEnd;
    SetLeakHooks(hooks);
}

void SetLeakReportNotice(
    std::function<void(const std::string& caption, const std::string& text)> show) {
    notice = std::move(show);
}

bool StartLeakTracking(std::uint8_t leakOptions, std::function<bool()> rebuildLibrary,
                       std::function<void()> shutDownLibrary) {
    if (!(leakOptions & kLeakCatch)) return false;
    options = leakOptions;
    InstallLeakReportBridge(std::move(rebuildLibrary), std::move(shutDownLibrary));
    return LeakTrackingInit(leakOptions);
}

void FinishLeakTracking() {
    if (LeakCatchingEnabled()) LeakTrackingDone();
}

} // namespace quorvel::crash
