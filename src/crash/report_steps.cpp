#include "crash/report_steps.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <langinfo.h>
#include <map>
#include <memory>
#include <sys/utsname.h>
#include <unistd.h>
#include <utility>

#include "crash/address_resolution.h"
#include "crash/crash_activation.h"
#include "crash/crash_errors.h"
#include "crash/crash_events.h"
#include "crash/crash_handling.h"
#include "crash/crash_options.h"
#include "crash/crash_services.h"
#include "crash/crash_threads.h"
#include "crash/modules.h"
#include "crash/png_encoder.h"
#include "crash/report_builder.h"
#include "crash/report_files.h"
#include "crash/report_sending.h"
#include "crash/report_text.h"
#include "crash/stack_walk.h"
#include "crash/sys_services.h"
#include "crash/sysinfo.h"
#include "crash/thread_stacks.h"
#include "platform/date_time.h"
#include "platform/paths.h"

namespace quorvel::crash {

namespace {

// The name and main-thread mark of each thread whose entries the report lists.
struct ThreadNames {
    const TExceptNotifyParams* params = nullptr;
    std::map<long long, std::string> known;
    std::string of(long long id) {
        if (params && id == params->threadId) return params->threadName;
        auto at = known.find(id);
        if (at != known.end()) return at->second;
        TZidezoThreadEntry entry;
        const TZidezoThreadsList& live = LiveThreads();
        std::string name = live.GetItem(live.IndexOfThreadID(static_cast<pid_t>(id)), entry)
                               ? entry.ThreadClass
                               : std::string();
        if (name.empty()) name = SystemThreadName(static_cast<pid_t>(id));
        known.emplace(id, name);
        return name;
    }
    // Read once per thread: the entries of one thread share it.
    std::map<long long, std::string> priorities;
    std::string priorityOf(long long id) {
        auto at = priorities.find(id);
        if (at == priorities.end())
            at = priorities.emplace(id, ThreadPriorityText(static_cast<pid_t>(id))).first;
        return at->second;
    }
};

ReportStackEntry stackEntryOf(const LocationRecord& location, ThreadNames& names) {
    ReportStackEntry entry;
    entry.kind = location.kind;
    if (location.module) entry.moduleName = platform::ExtractFileName(location.module->name);
    entry.address = location.address;
    entry.unitName = location.unitName;
    entry.className = location.className;
    entry.procedureName = location.procedureName;
    entry.line = location.line;
    entry.lineOffset = location.lineOffset;
    entry.threadId = location.threadId;
    entry.callingThreadCopy = location.ownStack == 0;
    entry.exceptionWalk = location.firstEntry != 0;
    entry.threadPriority = names.priorityOf(location.threadId); // "??" when empty
    entry.threadClass = names.of(location.threadId);
    entry.mainThread = location.threadId == static_cast<std::uint32_t>(Library().MainThreadId);
    entry.leak = location.leakMark != 0;
    entry.leakTypeName = location.leakTypeName;
    entry.leakTotalSize = location.leakTotalSize;
    entry.leakCount = location.leakCount;
    return entry;
}

// The raw scan of a copy of stack memory, appended to `list` as the stack of `threadId` (its own,
// or, with `ownStack` false, the saved stack of the thread that created another). A stack the
// list's cap cut short, or left out, is counted. With `always` the thread has its place even
// when nothing of it could be read: one entry without an address.
void appendStackCopy(TZidezoStackList& list, const std::vector<std::uint8_t>& copy,
                     std::uintptr_t firstAddress, LocationKinds kinds, bool ownStack,
                     pid_t threadId, bool always = false) {
    StackWalkState state;
    state.list = &list;
    state.kindsKept = kinds;
    state.ownStack = ownStack;
    state.threadId = static_cast<std::uint32_t>(threadId);
    const std::size_t before = list.size();
    if (firstAddress) AddCallStackEntry(firstAddress, false, state);
    if (copy.size() >= sizeof(std::uintptr_t)) {
        const auto start = reinterpret_cast<std::uintptr_t>(copy.data());
        ScanStackForReturnAddresses(state, 0, start, start + copy.size() - sizeof(std::uintptr_t));
    }
    if (always && list.size() == before && list.size() <= kMaxStackEntries) {
        LocationRecord& place = list.emplace_back();
        place.kind = kLocationNothing;
        place.threadId = state.threadId;
        place.ownStack = ownStack ? 1 : 0;
    }
    if (state.cut) ++list.stacksCut;
}

bool hasCreatorStack(pid_t threadId) {
    TZidezoThreadEntry entry;
    const TZidezoThreadsList& live = LiveThreads();
    return live.GetItem(live.IndexOfThreadID(threadId), entry) && entry.CreatorStack != nullptr;
}

// The stack of the code that started a thread, when the thread list holds one.
void appendCreatorStack(TZidezoStackList& list, pid_t threadId, LocationKinds kinds) {
    TZidezoThreadEntry entry;
    const TZidezoThreadsList& live = LiveThreads();
    if (!live.GetItem(live.IndexOfThreadID(threadId), entry) || !entry.CreatorStack) return;
    appendStackCopy(list, *entry.CreatorStack, 0, kinds, false, entry.CreatorThreadId);
}

[[gnu::noinline]] TZidezoStackList faultingThreadStack(const TExceptNotifyParams& params,
                                                       LocationKinds kinds) {
    if (params.context && params.context->valid) {
        const std::uintptr_t sp = params.stackPointer ? params.stackPointer : params.context->rsp;
        std::uintptr_t top = params.stackTop;
        if (!top || top <= sp) top = sp + kMaxStackScanBytes;
        // The faulting thread waits for the handling, so its stack is still live: a raw scan of
        // it from the faulting instruction on (its own stack, not the copy of a starter's).
        return BuildCallStack(params.context->rip, sp, top, kinds, -1, -1, false, true,
                              static_cast<std::uint32_t>(params.threadId));
    }
    if (params.stackPointer && params.stackTop > params.stackPointer &&
        params.threadId != static_cast<pid_t>(gettid())) {
        // An error handed over by the thread that raised it (a C++ throw): that thread waits for
        // the handling, so its stack from the raise on is live and is scanned.
        return BuildCallStack(0, params.stackPointer, params.stackTop, kinds, -1, -1, false, true,
                              static_cast<std::uint32_t>(params.threadId));
    }
    return CurrentCallStack(kinds, 2);
}

std::shared_ptr<const TZidezoStackList> walkStack(const TExceptNotifyParams& params) {
    const TZidezoModuleOptions* options = WorkingOptions();
    const std::uint8_t flags = options ? options->StackFlags : 0x0F;
    const LocationKinds kinds = ModuleKindsShown(flags);
    auto list = std::make_shared<TZidezoStackList>(faultingThreadStack(params, kinds));
    // A faulting thread's own walk that filled the list (a runaway recursion) was cut too.
    if (list->size() > kMaxStackEntries) list->stacksCut = 1;
    appendCreatorStack(*list, params.threadId, kinds);
    // The other threads the options ask for, each stopped only while its stack is copied, then
    // the stack of the code that started it. Every thread of the process is listed: one that
    // does not answer (it blocks the signal) with what the system tells of it, and one of which
    // nothing can be read by its header and an empty place. Once the list is full, the rest
    // are counted as cut.
    std::vector<OtherThread> listed;
    for (OtherThread& thread : OtherThreadsOf(params.threadId))
        if (IsThreadListed(thread, flags)) listed.push_back(std::move(thread));
    constexpr std::size_t kThreadsARound = 64;
    for (std::size_t from = 0; from < listed.size(); from += kThreadsARound) {
        const std::vector<OtherThread> round(
            listed.begin() + static_cast<std::ptrdiff_t>(from),
            listed.begin() +
                static_cast<std::ptrdiff_t>(std::min(listed.size(), from + kThreadsARound)));
        std::vector<ThreadCapture> captures;
        if (list->size() <= kMaxStackEntries) captures = CaptureThreads(round, false);
        for (const OtherThread& thread : round) {
            if (list->size() > kMaxStackEntries) {
                list->stacksCut += hasCreatorStack(thread.id) ? 2 : 1;
                continue;
            }
            ThreadCapture capture;
            const auto answered =
                std::find_if(captures.begin(), captures.end(),
                             [&](const auto& c) { return c.threadId == thread.id; });
            if (answered != captures.end())
                capture = std::move(*answered);
            else if (!ReadWaitingThread(thread, capture))
                capture.threadId = thread.id;
            const std::uintptr_t at = capture.context.valid ? capture.context.rip : 0;
            appendStackCopy(*list, capture.stack, at, kinds, true, thread.id, true);
            appendCreatorStack(*list, thread.id, kinds);
        }
    }
    return list;
}

// The identity names the error by the routines that led to it: the frames the unwinder proved on
// the raising thread. The listed stack is a raw scan, which also finds what earlier calls left
// below the live frames, different from run to run; it stands only where no frames were proved
// (a stack built before: the leak report's allocation stack).
std::vector<std::string> identityLines(const TExceptNotifyParams& params) {
    TZidezoStackList proven;
    for (std::size_t i = 0; i < params.provenCalls.size(); ++i) {
        LocationRecord& entry = proven.emplace_back();
        ResolveAddress(params.provenCalls[i], static_cast<std::uint32_t>(params.threadId), entry,
                       i == 0, true);
    }
    static const TZidezoStackList none;
    const TZidezoStackList& stack = !proven.empty()    ? proven
                                    : params.callStack ? *params.callStack
                                                       : none;
    std::vector<std::string> lines;
    const TZidezoModuleInfo* first = stack.empty() ? nullptr : stack.front().module;
    for (const LocationRecord& entry : stack) {
        if (entry.module != first || entry.kind != kLocationLine) continue;
        lines.push_back(entry.unitName + " " + entry.className + " " + entry.procedureName + " " +
                        std::to_string(entry.line));
    }
    return lines;
}

void refreshModules(TZidezoExceptionRecord& record) {
    RefreshModulesList();
    auto list = std::make_shared<TZidezoModulesList>();
    list->modules = ListedModules();
    record.ReportModules = std::move(list);
}

std::filesystem::path logFileOf(const TZidezoExceptionRecord& record) {
    return record.ReportOptions ? record.ReportOptions->GetLogFileName("") : std::string();
}

bool sendsAnything(const TZidezoModuleOptions& options) {
    return options.MailKind != 0 || options.WebKind != 0;
}

ReportSendOptions sendOptionsOf(const TZidezoModuleOptions& o) {
    ReportSendOptions s;
    s.mailKind = o.MailKind;
    s.mailRecipients = o.MailRecipients;
    s.mailSubject = o.MailSubject;
    s.mailBody = o.MailBody;
    s.mailSender = o.MailSender;
    s.smtpServer = o.SmtpServer;
    s.smtpPort = o.SmtpPortNumber;
    s.smtpUser = o.SmtpUser;
    s.smtpPassword = o.SmtpUserPassword;
    s.reportInMailBody = o.ReportInMailBody;
    s.webKind = o.WebKind;
    s.webAddress = o.WebAddress;
    s.webPort = o.WebPortNumber;
    s.webUser = o.WebUser;
    s.webPassword = o.WebUserPassword;
    s.proxyServer = o.ProxyServer;
    s.proxyPort = o.ProxyPortNumber;
    s.proxyUser = o.ProxyUser;
    s.proxyPassword = o.ProxyUserPassword;
    s.trackerUser = o.TrackerUser;
    s.trackerPassword = o.TrackerPassword;
    s.trackerProject = o.TrackerProject;
    s.trackerCategory = o.TrackerCategory;
    s.trackerAssignee = o.TrackerAssignee;
    s.trackerTrialId = o.TrackerTrialId;
    s.archivePassword = o.ArchivePassword;
    s.sendFlags = o.SendFlags;
    s.behaviourFlags = o.BehaviourFlags;
    s.extraFiles = o.ExtraFiles;
    s.text = [&o](int number) { return o.GetText(number); };
    return s;
}

// The copies made for sending go into the library's private folder: the shared temporary folder
// may be the log's own folder, whose log the clean-up after sending would delete.
std::filesystem::path sendFolder() {
    return PrivateTempFolder().empty() ? GetTempFolder()
                                       : WithTrailingDelimiter(PrivateTempFolder());
}

void send(TZidezoExceptionRecord& record, const ReportStepHooks& hooks) {
    if (!record.ReportOptions) return;
    const TZidezoModuleOptions& options = *record.ReportOptions;
    ReportSendContext context;
    context.reportText = record.ReportText;
    context.names.folder = sendFolder();
    context.attachScreenshot = record.AttachScreenshot;
    context.names.logFile = logFileOf(record);
    if (options.SendFlags & kSendWholeLog) context.logText = LoadTextFile(context.names.logFile);
    if (record.ErrorObject) {
        context.exceptionType = record.ErrorObject->className;
        context.errorText = record.ErrorObject->message;
    }
    context.errorIdentifier = LastExceptionIdentity();
    // The bug trackers file the report under the program's version, with the system's name and
    // build (as the report names them) and the steps the user gave.
    std::string description, version;
    GetFileDescriptionVersion(GetAppFileName(), description, version);
    if (version != "0.0.0.0") context.programVersion = version;
    context.osType = SystemVersionName();
    utsname names{};
    if (uname(&names) == 0) context.osBuild = names.version;
    context.reproduceText = options.ReproduceSteps;
    ReportSendOptions sendOptions = sendOptionsOf(options);
    std::unique_ptr<SendProgressSink> progress;
    if ((options.SendFlags & kSendShowDialogs) && hooks.showSendProgress)
        progress = hooks.showSendProgress(record);
    // While the window is up, a channel's failure is shown to the user with its reason.
    struct SendErrorBox {
        bool set = false;
        ~SendErrorBox() {
            if (set) SetSendProgressNotifier({});
        }
    } sendErrorBox;
    if (progress && hooks.showSendError) {
        SetSendProgressNotifier(
            [&](const std::string& message) { hooks.showSendError(record, message); });
        sendErrorBox.set = true;
    }
    ReportSendHooks sendHooks;
    sendHooks.progress = progress.get();
    // The outcome is told after the reason of a failure (and only for the last try).
    std::vector<std::pair<std::string, bool>> told;
    if (hooks.tellUser)
        sendHooks.tellUser = [&](const std::string& text, bool good) {
            told.emplace_back(text, good);
        };
    const auto tell = [&] {
        for (const auto& [text, good] : told)
            hooks.tellUser(record, text, good);
    };
    // A failed send leaves the report in the log; the failure becomes the library's last error
    // and goes to the listeners, which may ask for another try, and is said where the program
    // was started: after a fault no window follows.
    bool retry = true;
    while (retry) {
        retry = false;
        told.clear();
        const SendResult result = SendReport(sendOptions, context, sendHooks);
        if (result.success) {
            tell();
            break;
        }
        const auto code = static_cast<TZidezoVerErrorCode>(result.errorCode);
        SetLibraryError(code, result.errorText);
        SynchronizeWithExceptionThread([&] { RaiseErrorNotify(record, code, retry); });
        if (!retry) {
            std::fprintf(stderr, "%s %s\n", options.GetText(145).c_str(), result.errorText.c_str());
            tell();
        }
    }
    std::error_code ignored;
    std::filesystem::remove(context.names.ScreenshotFileName(), ignored);
}

// "file - (description)", or the file alone without a description.
std::string moduleText(const std::string& file, const std::string& description) {
    const std::string name = platform::ExtractFileName(file);
    return description.empty() ? name : name + " - (" + description + ")";
}

std::string versionText(const std::string& version) {
    return version == "0.0.0.0" ? std::string() : version;
}

// The arguments of the program's command line, without the program itself.
std::string parametersText() {
    std::ifstream in("/proc/self/cmdline", std::ios::binary);
    std::string text, argument;
    bool first = true;
    while (std::getline(in, argument, '\0')) {
        if (!first) text += (text.empty() ? "" : " ") + argument;
        first = false;
    }
    return text;
}

// The distribution's own name and release ("PRETTY_NAME" of os-release).
std::string distributionText() {
    for (const char* file : {"/etc/os-release", "/usr/lib/os-release"}) {
        std::ifstream in(file);
        std::string line;
        while (std::getline(in, line)) {
            if (line.rfind("PRETTY_NAME=", 0) != 0) continue;
            std::string value = line.substr(12);
            if (value.size() >= 2 && (value.front() == '"' || value.front() == '\''))
                value = value.substr(1, value.size() - 2);
            return value;
        }
    }
    return {};
}

void processRows(ReportInput& input) {
    for (const TZidezoProcessInfo& p : RefreshProcessesList()) {
        ReportProcessRow row;
        row.id = p.processId;
        if (p.nameIsFile) {
            row.name = platform::ExtractFileName(p.name);
            row.path = std::filesystem::path(p.name).parent_path().string();
        } else {
            row.name = p.name;
        }
        row.description = p.description;
        row.version = p.version;
        row.memory = p.memory;
        row.priority = PriorityClassName(p.priorityClass);
        row.threads = static_cast<int>(p.threads);
        input.processes.push_back(std::move(row));
    }
}

} // namespace

void FillGeneralFields(const TZidezoExceptionRecord& record, ReportInput& input) {
    ReportFieldValues& f = input.fields;
    const double now = platform::Now();
    const int offset = LocalUTCOffsetHours();
    const double start = Library().StartTime;
    // The program carries the library: its file, and its module record for the block's date.
    const std::string program = GetAppFileName();
    std::uintptr_t base = 0;
    std::string file;
    const TZidezoModuleInfo* own =
        ModuleOfAddress(reinterpret_cast<std::uintptr_t>(&FillGeneralFields), base, file)
            ? LookupModuleInfo(base)
            : nullptr;
    if (start > 0) {
        f[0] = RFC822DateText(start, offset);
        f[5] = TimeSpanText(std::max(0.0, now - start));
    }
    f[1] = moduleText(program, own ? own->description : std::string());
    f[2] = own ? versionText(own->version) : std::string();
    f[3] = parametersText();
    f[4] = own && own->buildDate != 0 ? RFC822DateText(own->buildDate, offset) : std::string();
    f[6] = RFC822DateText(now, offset);
    if (const TZidezoModuleInfo* m = LookupModuleInfoAt(record.ErrorAddress)) {
        f[8] = moduleText(m->name, m->description);
        f[9] = versionText(m->version);
    }
    f[12] = LastExceptionIdentity();
    f[13] = "1";
    f[14] = "New";
    f[16] = UserNameText();
    f[19] = PrivilegesText();
    f[20] = CompanyText();
    if (const TExceptNotifyParams* params = record.NotifyParams) {
        f[21] = params->activeFormClass;
        f[22] = CollapseControlChars(params->activeFormText);
        f[23] = params->focusedControlClass;
        f[24] = CollapseControlChars(params->focusedControlText);
    }
    f[25] = ComputerNameText();
    f[26] = TotalMemoryText();
    f[27] = FreeMemoryText();
    f[28] = TotalDiskText();
    f[29] = FreeDiskText();
    f[30] = SystemUpTimeText();
    f[31] = ProcessorText();
    f[32] = DisplayModeText();
    f[33] = DisplayDPIText();
    f[34] = VideoCardText();
    f[35] = PrinterText();
    f[36] = SystemVersionName();
    utsname names{};
    if (uname(&names) == 0) f[37] = names.version;
    f[38] = distributionText();
    f[39] = SystemLanguageText();
    f[40] = nl_langinfo(CODESET);
    const auto network = NetworkValues();
    for (std::size_t i = 0; i < network.size(); ++i)
        f[41 + i] = network[i];
}

std::string BuildReportFromRecord(const TZidezoExceptionRecord& record) {
    ReportInput input;
    const TZidezoModuleOptions* options = record.ReportOptions;
    if (options) {
        input.logFlags = options->LogFlags;
        input.reportFields = options->ReportFields;
        input.text = [options](int number) { return options->GetText(number); };
    }
    FillGeneralFields(record, input);
    FillReportFromCapture(record, input);
    if (record.ReportCallStack) {
        input.stacksCut = record.ReportCallStack->stacksCut;
        ThreadNames names;
        names.params = record.NotifyParams;
        // The entries of the kinds the options show: the repeats and stale frames the clean-up
        // marked stay in the list but not in the report. A walk's first entry left out hands its
        // mark to the next entry of its thread that is shown.
        const LocationKinds shown = ModuleKindsShown(options ? options->StackFlags : 0x0F);
        const LocationRecord* markLeftOut = nullptr;
        for (const LocationRecord& location : *record.ReportCallStack) {
            if (markLeftOut && (location.threadId != markLeftOut->threadId ||
                                location.ownStack != markLeftOut->ownStack ||
                                location.leakMark != markLeftOut->leakMark || location.firstEntry))
                markLeftOut = nullptr;
            if (!shown.test(location.kind)) {
                if (location.firstEntry) markLeftOut = &location;
                continue;
            }
            ReportStackEntry entry = stackEntryOf(location, names);
            if (markLeftOut) entry.exceptionWalk = true;
            markLeftOut = nullptr;
            input.stack.push_back(std::move(entry));
        }
    }
    if (record.ReportModules)
        for (const auto& [loadAddress, file] : record.ReportModules->modules) {
            ReportModuleRow row;
            row.handle = loadAddress;
            row.name = std::filesystem::path(file).filename().string();
            row.path = std::filesystem::path(file).parent_path().string();
            if (const TZidezoModuleInfo* info = LookupModuleInfo(loadAddress)) {
                row.description = info->description;
                row.version = info->version;
                row.size = info->size;
                if (info->fileDate > 0)
                    row.modified = platform::FormatDateTime("yyyy-mm-dd hh:nn:ss", info->fileDate);
            }
            input.modules.push_back(std::move(row));
        }
    if (input.logFlags & kLogModulesSections) processRows(input);
    if (input.logFlags & kLogAssemblerSections)
        input.assemblerLines = BuildAssemblerLines(record.ErrorAddress, [](std::uint64_t address) {
            LocationRecord location;
            ResolveAddress(static_cast<std::uintptr_t>(address), 0, location, false, true);
            AssemblerLocation at;
            at.kind = location.kind;
            at.unitName = location.unitName;
            at.className = location.className;
            at.procedureName = location.procedureName;
            at.line = location.line;
            at.lineOffset = location.lineOffset;
            return at;
        });
    return BuildReportText(input);
}

std::filesystem::path ReportScreenshotFile() {
    ReportFileNames names;
    names.folder = sendFolder();
    return names.ScreenshotFileName();
}

HandlingSteps MakeReportSteps(ReportStepHooks hooks) {
    HandlingSteps steps;
    steps.walkStack = &walkStack;
    steps.identityLines = &identityLines;
    steps.refreshModules = &refreshModules;
    steps.buildReport = &BuildReportFromRecord;
    steps.captureScreenshot = hooks.captureScreenshot;
    steps.showOutput = hooks.showDialog;
    steps.askReproduceSteps = hooks.askReproduceSteps;
    steps.copyToClipboard = hooks.copyToClipboard;
    // Sections added after the report was built stand behind its general sections, numbered 8.
    steps.addReportSection = [](TZidezoExceptionRecord& record, const std::string& title,
                                const std::vector<std::string>& lines) {
        record.ReportText = InsertCustomFieldsSection(record.ReportText, 7, title, lines);
    };
    steps.addReportText = [](TZidezoExceptionRecord& record, const std::string& title,
                             const std::string& text) {
        record.ReportText = InsertCustomTextSection(record.ReportText, 7, title, text);
    };
    // The picture held since the capture; a dialog of its own process wrote its picture there.
    steps.saveScreenshot = [](TZidezoExceptionRecord&) {
        if (HasScreenshot()) SaveScreenshotPNG(ReportScreenshotFile());
        ReleaseScreenshot();
    };
    steps.discardScreenshot = [](TZidezoExceptionRecord&) {
        std::error_code ignored;
        std::filesystem::remove(ReportScreenshotFile(), ignored);
    };
    steps.deleteOutdatedLog = [](TZidezoExceptionRecord& record) {
        const std::filesystem::path file = logFileOf(record);
        std::error_code error;
        if (file.empty() || !std::filesystem::exists(file, error)) return;
        std::string description, version;
        GetFileDescriptionVersion(GetAppFileName(), description, version);
        try {
            const TLogFile log(file, true);
            if (log.GetReportCount() == 0) return;
            if (log.GetFieldValue("1.3", log.GetReportCount() - 1) == versionText(version)) return;
        } catch (const std::exception& e) {
            SetLibraryError(TZidezoVerErrorCode::eeLogError, e.what());
            return;
        }
        if (!std::filesystem::remove(file, error))
            SetLibraryError(TZidezoVerErrorCode::eeLogError, error.message());
    };
    // LogFlags 0x01: a report of the same error in the log has its count raised instead.
    steps.duplicateCheck = [](TZidezoExceptionRecord& record) {
        record.Duplicate = record.ReportOptions &&
                           (record.ReportOptions->LogFlags & kLogNoDuplicates) &&
                           CheckDuplicateInLog(logFileOf(record), LastExceptionIdentity(), true);
    };
    steps.saveLog = [](TZidezoExceptionRecord& record) {
        if (!record.ReportOptions || record.ReportText.empty()) return;
        std::string error;
        if (!SaveReportToLog(logFileOf(record), record.ReportText,
                             record.ReportOptions->ReportsKept, record.Duplicate, &error))
            SetLibraryError(TZidezoVerErrorCode::eeLogError, error);
    };
    // A repeated error raised the count of its report in the log already: nothing waits.
    steps.keepUnlogged = [](TZidezoExceptionRecord& record) {
        if (!record.ReportOptions || record.Duplicate) return;
        KeepUnloggedReport(PrivateTempFolder(), logFileOf(record), record.ReportText,
                           record.ReportOptions->ReportsKept);
    };
    steps.dropUnlogged = [] { DropUnloggedReport(PrivateTempFolder()); };
    steps.shouldSend = [](const TZidezoExceptionRecord& record) {
        if (!record.ReportOptions || !sendsAnything(*record.ReportOptions)) return false;
        if (record.Duplicate) return false;
        // The user's answer in the dialog decides; until it is given (or without a dialog that
        // asks), the dialog's starting state does.
        if (record.SendDecision >= 0) return record.SendDecision == 1;
        return record.ReportOptions->DialogKind == 0 || (record.ReportOptions->DialogFlags & 1);
    };
    steps.send = [showSendProgress = std::move(hooks.showSendProgress),
                  tellUser = std::move(hooks.tellUser),
                  showSendError = std::move(hooks.showSendError)](TZidezoExceptionRecord& record) {
        ReportStepHooks sendHooks;
        sendHooks.showSendProgress = showSendProgress;
        sendHooks.tellUser = tellUser;
        sendHooks.showSendError = showSendError;
        send(record, sendHooks);
    };
    steps.terminate = [](int operation) { RestartOrTerminate(operation == 2); };
    return steps;
}

} // namespace quorvel::crash
