#pragma once
// The report side's steps of the handling flow: the call stack walked from the faulting thread's
// registers and resolved, the loaded modules, the report text built from the captured record,
// the log file, and sending as the options say. The program adds what needs its user interface
// (the dialog, the screenshot) through ReportStepHooks.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "crash/crash_handling.h"
#include "crash/report_sending.h"

namespace quorvel::crash {

// The modules loaded at the error: load address and file name.
struct TZidezoModulesList {
    std::vector<std::pair<std::uintptr_t, std::string>> modules;
};

struct ReportStepHooks {
    // Shows the dialog of the given kind; gives the kind to show next, 0 when done.
    std::function<int(TZidezoExceptionRecord&, int dialogKind)> showDialog;
    std::function<void(TZidezoExceptionRecord&)> captureScreenshot;
    // Asks for the steps that led to the error (after the detailed dialog).
    std::function<void(TZidezoExceptionRecord&)> askReproduceSteps;
    // Copies the report to the clipboard.
    std::function<void(TZidezoExceptionRecord&)> copyToClipboard;
    // The send-progress window for one send of the record's report (SendFlags 0x0001); it shows
    // itself with the senders' first text and hides when they close it. None: no window.
    std::function<std::unique_ptr<SendProgressSink>(TZidezoExceptionRecord&)> showSendProgress;
    // Tells the user the outcome of the send (SendFlags 0x0002) or that a tracker closed the bug:
    // the text, and whether it is good news.
    std::function<void(TZidezoExceptionRecord&, const std::string&, bool)> tellUser;
    // Shows a failure of a sending channel (mail, web) in a box while the send-progress window
    // is up: the message.
    std::function<void(TZidezoExceptionRecord&, const std::string&)> showSendError;
};

struct ReportInput;

// The general fields of a report that describe the program, the error's module, the user, the
// machine, the operating system and the network, from the system's probes.
void FillGeneralFields(const TZidezoExceptionRecord& record, ReportInput& input);

// The report text of a captured record: its exception fields and CPU section, the resolved call
// stack and the modules.
std::string BuildReportFromRecord(const TZidezoExceptionRecord& record);

// The report's screenshot file, beside the other copies made for sending (the library's private
// temporary folder).
std::filesystem::path ReportScreenshotFile();

// The handling steps that build, store and send the report, with the program's hooks.
HandlingSteps MakeReportSteps(ReportStepHooks hooks = {});

} // namespace quorvel::crash
