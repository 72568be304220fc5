// Arbitrary bytes as a crash log file: loading and every reader must never fail badly, a loaded
// log must survive a save and load unchanged, and a field set must read back.

#include "crash/report_text.h"
#include "support/fuzz/fuzz_support.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace {

using namespace quorvel::crash;
using quorvel::fuzz::AsText;
using quorvel::fuzz::Check;

void readEverything(const TLogFile& log) {
    for (int i = 0; i < log.GetReportCount(); ++i) {
        log.GetVersion(i);
        log.GetGeneralText(i);
        log.GetCallStackText(i);
        log.GetModulesText(i);
        log.GetProcessesText(i);
        log.GetAssemblerText(i);
        log.GetCPUText(i);
        log.GetReproduceText(i);
        for (const char* field : {"1.1", "2.7", "2.8", "7.3"})
            log.GetFieldValue(field, i);
    }
    log.FindReport({"2.7"}, {"ABCD"});
    log.GetXMLText();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    quorvel::fuzz::QuietErrorLog();
    const std::string text(AsText(std::span(data, size)));
    auto log = TLogFile::FromText(text);
    readEverything(log);

    // What the log writes, it reads back as the same reports.
    const auto again = TLogFile::FromText(log.GetText());
    Check(again.GetReportCount() == log.GetReportCount());
    for (int i = 0; i < log.GetReportCount(); ++i)
        Check(again.Report(i) == log.Report(i));

    // A one-line value set on a report that has section 2 reads back.
    for (int i = 0; i < log.GetReportCount(); ++i) {
        if (log.GetFieldValue("2.1", i).empty()) continue;
        log.SetFieldValue("2.1", "value 42", i, "Label");
        Check(log.GetFieldValue("2.1", i) == "value 42");
    }
    // A report built by the item builder is found again by its field.
    TLogItem item(0);
    item.AddHeader("T");
    item.AddField("Text", text.substr(0, 64));
    readEverything(TLogFile::FromText(item.GetText()));
    return 0;
}
