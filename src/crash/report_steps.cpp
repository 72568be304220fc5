#include "crash/report_steps.h"

#include <memory>
#include <utility>

#include "crash/crash_options.h"
#include "crash/crash_services.h"
#include "crash/modules.h"
#include "crash/report_builder.h"
#include "crash/report_files.h"
#include "crash/report_sending.h"
#include "crash/sys_services.h"

namespace quorvel::crash {

namespace {

ReportStackEntry stackEntryOf(const LocationRecord& location, const TExceptNotifyParams* params) {
    ReportStackEntry entry;
    entry.kind = location.kind;
    if (location.module) entry.moduleName = location.module->name;
    entry.address = location.address;
    entry.unitName = location.unitName;
    entry.className = location.className;
    entry.procedureName = location.procedureName;
    entry.line = location.line;
    entry.lineOffset = location.lineOffset;
    entry.threadId = location.threadId;
    entry.callingThreadCopy = location.ownStack == 0;
    entry.exceptionWalk = location.firstEntry != 0;
    entry.threadPriority = "??";
    if (params) {
        entry.threadClass = params->threadName;
        entry.mainThread = params->threadName == "Main";
    }
    return entry;
}

std::shared_ptr<const TZidezoStackList> walkStack(const TExceptNotifyParams& params) {
    const std::uint8_t flags = 0x0F;
    if (params.context && params.context->valid) {
        const std::uintptr_t sp = params.stackPointer ? params.stackPointer : params.context->rsp;
        std::uintptr_t top = params.stackTop;
        if (!top || top <= sp) top = sp + kMaxStackScanBytes;
        // The faulting thread waits for the handling, so its stack is still live: a raw scan of
        // it from the faulting instruction on.
        return std::make_shared<const TZidezoStackList>(
            BuildCallStack(params.context->rip, sp, top, ModuleKindsShown(flags), -1, -1, false,
                           false, static_cast<std::uint32_t>(params.threadId)));
    }
    return std::make_shared<const TZidezoStackList>(CurrentCallStack(ModuleKindsShown(flags), 1));
}

std::vector<std::string> identityLines(const TZidezoStackList& stack) {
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

void send(TZidezoExceptionRecord& record) {
    if (!record.ReportOptions) return;
    const TZidezoModuleOptions& options = *record.ReportOptions;
    ReportSendContext context;
    context.reportText = record.ReportText;
    context.names.folder = GetTempFolder();
    context.names.logFile = logFileOf(record);
    if (options.SendFlags & kSendWholeLog) context.logText = LoadTextFile(context.names.logFile);
    if (record.ErrorObject) {
        context.exceptionType = record.ErrorObject->className;
        context.errorText = record.ErrorObject->message;
    }
    context.errorIdentifier = LastExceptionIdentity();
    ReportSendOptions sendOptions = sendOptionsOf(options);
    SendReport(sendOptions, context);
}

} // namespace

std::string BuildReportFromRecord(const TZidezoExceptionRecord& record) {
    ReportInput input;
    const TZidezoModuleOptions* options = record.ReportOptions;
    if (options) {
        input.logFlags = options->LogFlags;
        input.reportFields = options->ReportFields;
        input.text = [options](int number) { return options->GetText(number); };
    }
    FillReportFromCapture(record, input);
    if (record.ReportCallStack)
        for (const LocationRecord& location : *record.ReportCallStack)
            input.stack.push_back(stackEntryOf(location, record.NotifyParams));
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
            }
            input.modules.push_back(std::move(row));
        }
    return BuildReportText(input);
}

HandlingSteps MakeReportSteps(ReportStepHooks hooks) {
    HandlingSteps steps;
    steps.walkStack = &walkStack;
    steps.identityLines = &identityLines;
    steps.refreshModules = &refreshModules;
    steps.buildReport = &BuildReportFromRecord;
    steps.captureScreenshot = hooks.captureScreenshot;
    steps.showOutput = hooks.showDialog;
    steps.saveLog = [](TZidezoExceptionRecord& record) {
        if (!record.ReportOptions || record.ReportText.empty()) return;
        std::string error;
        SaveReportToLog(logFileOf(record), record.ReportText, record.ReportOptions->ReportsKept,
                        false, &error);
    };
    steps.shouldSend = [](const TZidezoExceptionRecord& record) {
        return record.ReportOptions && sendsAnything(*record.ReportOptions);
    };
    steps.send = &send;
    return steps;
}

} // namespace quorvel::crash
