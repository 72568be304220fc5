#include "crash/crash_options.h"

#include "crash/crash_events.h"
#include "crash/crash_services.h"
#include "crash/freeze_watchdog.h"
#include "platform/file_io.h"
#include "platform/paths.h"
#include "platform/text.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <link.h>
#include <mutex>

#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quorvel::crash {

namespace {

constexpr std::uint8_t kStringXor = 0x62;

// --- Stream writing and reading ---------------------------------------------------------------

class StreamWriter {
public:
    template <class T>
    void number(T value, std::size_t width = sizeof(T)) {
        const auto v = static_cast<std::uint64_t>(value);
        for (std::size_t i = 0; i < width; ++i)
            bytes_.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    }
    void flag(bool value) { bytes_.push_back(value ? 1 : 0); }
    void text(std::string_view value) {
        // A string whose first CR LF pair closes it is stored without that pair.
        const std::size_t crlf = value.find("\r\n");
        if (crlf != std::string_view::npos && crlf + 2 == value.size()) value.remove_suffix(2);
        number(static_cast<std::int32_t>(value.size()));
        for (char c : value)
            bytes_.push_back(static_cast<std::uint8_t>(c) ^ kStringXor);
    }
    std::vector<std::uint8_t> take() { return std::move(bytes_); }

private:
    std::vector<std::uint8_t> bytes_;
};

class StreamReader {
public:
    explicit StreamReader(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

    std::uint64_t number(std::size_t width) {
        need(width);
        std::uint64_t v = 0;
        for (std::size_t i = 0; i < width; ++i)
            v |= std::uint64_t(bytes_[pos_ + i]) << (8 * i);
        pos_ += width;
        return v;
    }
    std::uint8_t byte() { return static_cast<std::uint8_t>(number(1)); }
    bool flag() { return byte() != 0; }
    std::uint16_t word() { return static_cast<std::uint16_t>(number(2)); }
    std::int32_t int32() {
        return static_cast<std::int32_t>(static_cast<std::uint32_t>(number(4)));
    }
    std::string text() {
        const std::int32_t length = int32();
        if (length < 0 || length > kMaxStreamString)
            throw OptionsStreamError("options stream: string length out of bounds");
        need(static_cast<std::size_t>(length));
        std::string out(static_cast<std::size_t>(length), '\0');
        for (std::size_t i = 0; i < out.size(); ++i)
            out[i] = static_cast<char>(bytes_[pos_ + i] ^ kStringXor);
        pos_ += out.size();
        return out;
    }
    void skip(std::size_t count) {
        need(count);
        pos_ += count;
    }
    std::size_t position() const { return pos_; }

private:
    void need(std::size_t count) const {
        if (count > bytes_.size() - pos_) throw OptionsStreamError("options stream: too short");
    }
    std::span<const std::uint8_t> bytes_;
    std::size_t pos_ = 0;
};

void setBit(std::uint16_t& set, std::uint16_t bit, bool on) {
    set = on ? static_cast<std::uint16_t>(set | bit) : static_cast<std::uint16_t>(set & ~bit);
}

// Older report-field sets widened to 48 bits: runs of "1" inserted at 1-based positions of the
// bit string (bit 0 first), each on the result of the one before.
std::uint64_t widenReportFields(std::uint64_t bits, int version) {
    struct Insertion {
        std::size_t position;
        std::size_t count;
    };
    static constexpr Insertion kBelow500[] = {{5, 2}, {10, 1}, {13, 4}, {23, 4}, {31, 6}, {42, 7}};
    static constexpr Insertion kBelow6000[] = {{6, 1},  {10, 1}, {13, 4}, {23, 4},
                                               {34, 3}, {41, 1}, {48, 1}};
    std::string text;
    for (int i = 0; i < 48; ++i)
        text += (bits >> i) & 1 ? '1' : '0';
    const std::span<const Insertion> table = version < 500 ? std::span<const Insertion>(kBelow500)
                                                           : std::span<const Insertion>(kBelow6000);
    for (const Insertion& insertion : table)
        text.insert(std::min(insertion.position - 1, text.size()), insertion.count, '1');
    std::uint64_t out = 0;
    for (int i = 0; i < 48; ++i)
        if (text[static_cast<std::size_t>(i)] == '1') out |= std::uint64_t(1) << i;
    return out;
}

bool inRange(int i, int low, int high) {
    return i >= low && i <= high;
}

// A text that older streams do not carry keeps its default.
bool textKeepsDefault(int i, int v) {
    static constexpr int kMissingBelow450[] = {9, 10, 15, 16, 22, 23, 24, 41, 68, 81};
    static constexpr int kMissingBelow500[] = {25, 42, 131, 144, 145};
    static constexpr int kMissingBelow6000[] = {2, 21, 43, 83, 113};
    const auto listed = [i](std::span<const int> list) {
        return std::find(list.begin(), list.end(), i) != list.end();
    };
    if (i == 20 && v < 420) return true;
    if (i == 19 && v <= 420) return true;
    if (v < 450 && (i == 47 || i == 48 || i >= 110 || listed(kMissingBelow450))) return true;
    if (v < 500 && (listed(kMissingBelow500) || inRange(i, 72, 77) || inRange(i, 84, 91) ||
                    inRange(i, 98, 104)))
        return true;
    if (v < 6000 && i == 41) return true;
    if (v >= 500 && v < 6000 && (i == 17 || i == 18)) return true;
    if (v < 6000 && (listed(kMissingBelow6000) || inRange(i, 11, 14) || inRange(i, 26, 36) ||
                     inRange(i, 51, 60) || inRange(i, 105, 109) || inRange(i, 117, 122) ||
                     inRange(i, 133, 140) || inRange(i, 146, 157)))
        return true;
    return false;
}

void readStream(StreamReader& in, TZidezoModuleOptions& o, int v) {
    o.LogEnabled = in.flag();
    o.FiltersEnabled = in.flag();
    o.LogFlags = in.byte();
    if (v < 500) {
        std::uint8_t showDialog = in.byte();
        if (v < 450) showDialog = !showDialog;
        if (showDialog == 0) o.DialogKind = 0;
    }
    o.ReportInMailBody = in.flag();
    if (v >= 450 && v <= 499) {
        setBit(o.SendFlags, 0x0004, in.flag());
        setBit(o.SendFlags, 0x0010, in.flag());
        setBit(o.SendFlags, 0x0001, in.flag());
    }
    if (v > 400) {
        o.SaveLog = in.flag();
        o.FirstDetailsTab = in.byte();
        if (v < 6000 && o.FirstDetailsTab == 3) o.FirstDetailsTab = 5;
    }
    if (v >= 403 && v <= 499) setBit(o.DialogFlags, 0x0040, in.flag());
    std::string frozenText;
    if (v >= 420) {
        o.FreezeWatch = in.flag();
        o.FreezeSeconds = in.int32();
        if (v < 422) o.FreezeSeconds /= 1000;
        if (v < 6000) frozenText = in.text();
    }
    if (v >= 450) o.MailSender = in.text();
    o.SmtpServer = in.text();
    if (v >= 450) o.SmtpPortNumber = in.word();
    if (v > 420) {
        o.SmtpUser = in.text();
        o.SmtpUserPassword = in.text();
        o.TerminateChoice = in.byte();
    }
    if (v < 6000 && in.byte() == 0) o.TerminateChoice = 0;
    o.ReportsKept = in.int32();
    if (o.ReportsKept == 0) o.ReportsKept = 1;
    o.ErrorsBeforeTerminateButton = in.int32();
    o.MailRecipients = in.text();
    o.MailSubject = in.text();
    o.MailKind = in.byte();
    if (v < 450 && o.MailKind != 0) o.MailKind = o.SmtpServer.empty() ? 1 : 2;
    if (v < 500) {
        o.ReportFields = widenReportFields((o.ReportFields & ~0xFFFFFFFFull) | in.number(4), v);
    } else if (v < 6000) {
        o.ReportFields = widenReportFields((o.ReportFields & ~0xFFFFFFFFFFull) | in.number(5), v);
    } else {
        o.ReportFields = in.number(6);
    }
    if (v < 450) in.skip(1);
    o.LogFolder = in.text();
    if (v >= 500) {
        o.WebKind = in.byte();
        o.WebAddress = in.text();
        o.WebUser = in.text();
        o.WebUserPassword = in.text();
        o.WebPortNumber = in.int32();
        o.ExtraFiles = in.text();
        o.SendFlags = in.word();
        if (v < 6000) o.SendFlags &= static_cast<std::uint16_t>(~0x0200);
        o.DialogFlags = v < 6000 ? in.byte() : in.word();
        o.DialogAutoCloseSeconds = in.int32();
        o.SupportPage = in.text();
        o.WebPageTemplate = in.text();
        o.StackFlags = in.byte();
        if (v < 6000) o.StackFlags |= 0x10;
        if (v < 6000) {
            o.BehaviourFlags = in.byte();
        } else {
            o.BehaviourFlags = in.word();
            o.LeakFlags = in.byte();
        }
        o.CrashLoopAction = in.byte();
        o.CrashLoopCount = in.int32();
        o.CrashLoopMinutes = in.int32();
        if (v >= 6000) {
            o.BuildFlags = in.byte();
            o.DialogKind = in.byte();
            o.ProxyServer = in.text();
            o.ProxyUser = in.text();
            o.ProxyUserPassword = in.text();
            o.ProxyPortNumber = in.word();
            for (std::string* s :
                 {&o.TrackerUser, &o.TrackerPassword, &o.TrackerAssignee, &o.TrackerProject,
                  &o.TrackerCategory, &o.TrackerTrialId, &o.ArchivePassword})
                *s = in.text();
        }
    }
    const std::int32_t filterCount = in.int32();
    if (filterCount < 0 || filterCount > kMaxStreamFilters)
        throw OptionsStreamError("options stream: filter count out of bounds");
    o.ExceptionFilters.Clear();
    for (std::int32_t i = 0; i < filterCount; ++i) {
        TZidezoExceptionFilter f;
        if (v >= 6000) {
            f.Active = in.flag();
            f.ClassName = in.text();
            f.Message = in.text();
            f.ExceptionKind = in.byte();
            f.DialogKind = in.byte();
            f.HandlerKind = in.byte();
            f.ActionKind = in.byte();
        } else {
            f.ClassName = in.text();
            f.Message = in.text();
            f.Active = true;
            f.ExceptionKind = 2;
            f.DialogKind = f.Message.empty() ? 0 : 2;
            f.HandlerKind = 0;
            f.ActionKind = 0;
        }
        o.ExceptionFilters.Add(std::move(f));
    }
    o.MailBody = in.text();
    for (int i = 0; i < kTextCount; ++i) {
        if (v < 6000 && i == 68) in.text(); // a text older streams held here, no longer used
        if (textKeepsDefault(i, v)) continue;
        o.Texts[static_cast<std::size_t>(i)] = in.text();
    }
    if (v >= 6000) o.TextsLanguage = in.text();
    if (!frozenText.empty()) o.Texts[156] = frozenText;
}

void writeStream(StreamWriter& out, const TZidezoModuleOptions& o) {
    out.flag(o.LogEnabled);
    out.flag(o.FiltersEnabled);
    out.number(o.LogFlags);
    out.flag(o.ReportInMailBody);
    out.flag(o.SaveLog);
    out.number(o.FirstDetailsTab);
    out.flag(o.FreezeWatch);
    out.number(o.FreezeSeconds);
    out.text(o.MailSender);
    out.text(o.SmtpServer);
    out.number(o.SmtpPortNumber);
    out.text(o.SmtpUser);
    out.text(o.SmtpUserPassword);
    out.number(o.TerminateChoice);
    out.number(o.ReportsKept);
    out.number(o.ErrorsBeforeTerminateButton);
    out.text(o.MailRecipients);
    out.text(o.MailSubject);
    out.number(o.MailKind);
    out.number(o.ReportFields, 6);
    out.text(o.LogFolder);
    out.number(o.WebKind);
    out.text(o.WebAddress);
    out.text(o.WebUser);
    out.text(o.WebUserPassword);
    out.number(o.WebPortNumber);
    out.text(o.ExtraFiles);
    out.number(o.SendFlags);
    out.number(o.DialogFlags);
    out.number(o.DialogAutoCloseSeconds);
    out.text(o.SupportPage);
    out.text(o.WebPageTemplate);
    out.number(o.StackFlags);
    out.number(o.BehaviourFlags);
    out.number(o.LeakFlags);
    out.number(o.CrashLoopAction);
    out.number(o.CrashLoopCount);
    out.number(o.CrashLoopMinutes);
    out.number(o.BuildFlags);
    out.number(o.DialogKind);
    out.text(o.ProxyServer);
    out.text(o.ProxyUser);
    out.text(o.ProxyUserPassword);
    out.number(o.ProxyPortNumber);
    for (const std::string* s :
         {&o.TrackerUser, &o.TrackerPassword, &o.TrackerAssignee, &o.TrackerProject,
          &o.TrackerCategory, &o.TrackerTrialId, &o.ArchivePassword})
        out.text(*s);
    out.number(static_cast<std::int32_t>(o.ExceptionFilters.Count()));
    for (const TZidezoExceptionFilter& f : o.ExceptionFilters.Items()) {
        out.flag(f.Active);
        out.text(f.ClassName);
        out.text(f.Message);
        out.number(f.ExceptionKind);
        out.number(f.DialogKind);
        out.number(f.HandlerKind);
        out.number(f.ActionKind);
    }
    out.text(o.MailBody);
    for (const std::string& text : o.Texts)
        out.text(text);
    out.text(o.TextsLanguage);
}

// Every field the stream carries, plus the texts' language (the Assign and load copy).
void copyStreamFields(TZidezoModuleOptions& to, const TZidezoModuleOptions& from) {
    to.ExceptionFilters.SetItems(from.ExceptionFilters.Items());
    to.Texts = from.Texts;
    to.TextsLanguage = from.TextsLanguage;
    to.LogEnabled = from.LogEnabled;
    to.FiltersEnabled = from.FiltersEnabled;
    to.LogFlags = from.LogFlags;
    to.ReportInMailBody = from.ReportInMailBody;
    to.SaveLog = from.SaveLog;
    to.FirstDetailsTab = from.FirstDetailsTab;
    to.FreezeSeconds = from.FreezeSeconds;
    to.MailSender = from.MailSender;
    to.SmtpServer = from.SmtpServer;
    to.SmtpPortNumber = from.SmtpPortNumber;
    to.SmtpUser = from.SmtpUser;
    to.SmtpUserPassword = from.SmtpUserPassword;
    to.TerminateChoice = from.TerminateChoice;
    to.ReportsKept = from.ReportsKept;
    to.ErrorsBeforeTerminateButton = from.ErrorsBeforeTerminateButton;
    to.MailRecipients = from.MailRecipients;
    to.MailSubject = from.MailSubject;
    to.MailBody = from.MailBody;
    to.MailKind = from.MailKind;
    to.ReportFields = from.ReportFields;
    to.LogFolder = from.LogFolder;
    to.WebKind = from.WebKind;
    to.WebAddress = from.WebAddress;
    to.WebUser = from.WebUser;
    to.WebUserPassword = from.WebUserPassword;
    to.WebPortNumber = from.WebPortNumber;
    to.ExtraFiles = from.ExtraFiles;
    to.SendFlags = from.SendFlags;
    to.DialogFlags = from.DialogFlags;
    to.DialogAutoCloseSeconds = from.DialogAutoCloseSeconds;
    to.SupportPage = from.SupportPage;
    to.WebPageTemplate = from.WebPageTemplate;
    to.StackFlags = from.StackFlags;
    to.BehaviourFlags = from.BehaviourFlags;
    to.LeakFlags = from.LeakFlags;
    to.CrashLoopAction = from.CrashLoopAction;
    to.CrashLoopCount = from.CrashLoopCount;
    to.CrashLoopMinutes = from.CrashLoopMinutes;
    to.BuildFlags = from.BuildFlags;
    to.DialogKind = from.DialogKind;
    to.ProxyServer = from.ProxyServer;
    to.ProxyUser = from.ProxyUser;
    to.ProxyUserPassword = from.ProxyUserPassword;
    to.ProxyPortNumber = from.ProxyPortNumber;
    to.TrackerUser = from.TrackerUser;
    to.TrackerPassword = from.TrackerPassword;
    to.TrackerAssignee = from.TrackerAssignee;
    to.TrackerProject = from.TrackerProject;
    to.TrackerCategory = from.TrackerCategory;
    to.TrackerTrialId = from.TrackerTrialId;
    to.ArchivePassword = from.ArchivePassword;
}

} // namespace

// --- Texts ------------------------------------------------------------------------------------

const TCustomizedTexts& DefaultTexts() {
    static const TCustomizedTexts texts = {
        "Information.",   // 0
        "Question.",      // 1
        "Error.",         // 2
        "Error occurred", // 3
        "An error has occurred during program execution.\r\nPlease read the following information "
        "for further details.",                                                           // 4
        "General",                                                                        // 5
        "General Information",                                                            // 6
        "Call Stack",                                                                     // 7
        "Call Stack Information",                                                         // 8
        "Modules",                                                                        // 9
        "Modules Information",                                                            // 10
        "Processes",                                                                      // 11
        "Processes Information",                                                          // 12
        "Assembler",                                                                      // 13
        "Assembler Information",                                                          // 14
        "CPU",                                                                            // 15
        "CPU Information",                                                                // 16
        "&OK",                                                                            // 17
        "&Terminate",                                                                     // 18
        "&Restart",                                                                       // 19
        "&Details",                                                                       // 20
        "&Help",                                                                          // 21
        "&Send this error via Internet",                                                  // 22
        "&Attach a Screenshot image",                                                     // 23
        "&Copy to Clipboard",                                                             // 24
        "Go to the Support Page",                                                         // 25
        "The application has encountered a problem. We are sorry for the inconvenience.", // 26
        "Restart application.",                                                           // 27
        "Terminate application.",                                                         // 28
        "Please tell us about this problem.",                                             // 29
        "We have created an error report that you can send to us. We will treat this report as "
        "confidential and anonymous.",                                                   // 30
        "To see what data the error report contains,",                                   // 31
        "click here.",                                                                   // 32
        "What were you doing when the problem happened (optional)?",                     // 33
        "Email address (optional):",                                                     // 34
        "&Send Error Report",                                                            // 35
        "&Don't Send",                                                                   // 36
        "Application",                                                                   // 37
        "Start Date",                                                                    // 38
        "Name/Description",                                                              // 39
        "Version Number",                                                                // 40
        "Parameters",                                                                    // 41
        "Compilation Date",                                                              // 42
        "Up Time",                                                                       // 43
        "Exception",                                                                     // 44
        "Date",                                                                          // 45
        "Address",                                                                       // 46
        "Module Name",                                                                   // 47
        "Module Version",                                                                // 48
        "Type",                                                                          // 49
        "Message",                                                                       // 50
        "ID",                                                                            // 51
        "Count",                                                                         // 52
        "Status",                                                                        // 53
        "Note",                                                                          // 54
        "User",                                                                          // 55
        "ID",                                                                            // 56
        "Name",                                                                          // 57
        "Email",                                                                         // 58
        "Company",                                                                       // 59
        "Privileges",                                                                    // 60
        "Active Controls",                                                               // 61
        "Form Class",                                                                    // 62
        "Form Text",                                                                     // 63
        "Control Class",                                                                 // 64
        "Control Text",                                                                  // 65
        "Computer",                                                                      // 66
        "Name",                                                                          // 67
        "Total Memory",                                                                  // 68
        "Free Memory",                                                                   // 69
        "Total Disk",                                                                    // 70
        "Free Disk",                                                                     // 71
        "System Up Time",                                                                // 72
        "Processor",                                                                     // 73
        "Display Mode",                                                                  // 74
        "Display DPI",                                                                   // 75
        "Video Card",                                                                    // 76
        "Printer",                                                                       // 77
        "Operating System",                                                              // 78
        "Type",                                                                          // 79
        "Build #",                                                                       // 80
        "Update",                                                                        // 81
        "Language",                                                                      // 82
        "Charset",                                                                       // 83
        "Network",                                                                       // 84
        "IP Address",                                                                    // 85
        "Submask",                                                                       // 86
        "Gateway",                                                                       // 87
        "DNS 1",                                                                         // 88
        "DNS 2",                                                                         // 89
        "DHCP",                                                                          // 90
        "Custom Information",                                                            // 91
        "Address",                                                                       // 92
        "Module",                                                                        // 93
        "Unit",                                                                          // 94
        "Class",                                                                         // 95
        "Procedure/Method",                                                              // 96
        "Line",                                                                          // 97
        "Main",                                                                          // 98
        "Exception Thread",                                                              // 99
        "Running Thread",                                                                // 100
        "Calling Thread",                                                                // 101
        "ID",                                                                            // 102
        "Priority",                                                                      // 103
        "Class",                                                                         // 104
        "Memory Leak",                                                                   // 105
        "Data",                                                                          // 106
        "Type",                                                                          // 107
        "Total size",                                                                    // 108
        "Count",                                                                         // 109
        "Send.",                                                                         // 110
        "Message",                                                                       // 111
        "Resolving DNS...",                                                              // 112
        "Login...",                                                                      // 113
        "Connecting with server...",                                                     // 114
        "Connected with server.",                                                        // 115
        "Sending message...",                                                            // 116
        "Message sent.",                                                                 // 117
        "Select project...",                                                             // 118
        "Searching...",                                                                  // 119
        "Modifying...",                                                                  // 120
        "Disconnecting...",                                                              // 121
        "Disconnected.",                                                                 // 122
        "Request",                                                                       // 123
        "Please describe the steps to reproduce the error:",                             // 124
        "&OK",                                                                           // 125
        "Handle",                                                                        // 126
        "Name",                                                                          // 127
        "Description",                                                                   // 128
        "Version",                                                                       // 129
        "Size",                                                                          // 130
        "Modified",                                                                      // 131
        "Path",                                                                          // 132
        "ID",                                                                            // 133
        "Name",                                                                          // 134
        "Description",                                                                   // 135
        "Version",                                                                       // 136
        "Memory",                                                                        // 137
        "Priority",                                                                      // 138
        "Threads",                                                                       // 139
        "Path",                                                                          // 140
        "Registers",                                                                     // 141
        "Stack",                                                                         // 142
        "Memory Dump",                                                                   // 143
        "The message was sent successfully.",                                            // 144
        "Sorry, sending the message didn't work.",                                       // 145
        "These BUG is just closed.\r\nContact the program support to obtain an update.", // 146
        "Unknown error.",                                                                // 147
        "Invalid login request.",                                                        // 148
        "Invalid search request.",                                                       // 149
        "Invalid selection request.",                                                    // 150
        "Invalid insert request.",                                                       // 151
        "Invalid modify request.",                                                       // 152
        "",                                                                              // 153
        "Multi Free memory leak.",                                                       // 154
        "Memory Overrun leak.",                                                          // 155
        "The application seems to be frozen.",                                           // 156
        "Invalid email.",                                                                // 157
    };
    return texts;
}

const std::string& DefaultWebPageTemplate() {
    static const std::string page = [] {
        static constexpr const char* kLines[] = {
            "<html>",
            "  <head>",
            "  </head>",
            "  <body TopMargin=10 LeftMargin=10>",
            "    <table width=\"100%\" border=\"0\">",
            "      <tr>",
            "        <td nowrap>",
            "          <font face=\"Lucida Console, Courier\" size=\"2\">",
            "            <%HTML_TAG%>",
            "          </font>",
            "        </td>",
            "      </tr>",
            "    </table>",
            "  </body>",
            "</html>"};
        std::string out;
        for (const char* line : kLines) {
            if (!out.empty()) out += "\r\n";
            out += line;
        }
        return out;
    }();
    return page;
}

// --- Filters ----------------------------------------------------------------------------------

void TZidezoExceptionsFilters::Add(TZidezoExceptionFilter filter) {
    items_.push_back(std::move(filter));
    owner_->Changed();
}

void TZidezoExceptionsFilters::Delete(std::size_t index) {
    if (index >= items_.size()) return;
    items_.erase(items_.begin() + static_cast<std::ptrdiff_t>(index));
    owner_->Changed();
}

void TZidezoExceptionsFilters::SetItems(std::vector<TZidezoExceptionFilter> items) {
    items_ = std::move(items);
    owner_->Changed();
}

void TZidezoExceptionsFilters::Clear() {
    items_.clear();
    owner_->Changed();
}

// --- Options ----------------------------------------------------------------------------------

TZidezoModuleOptions::TZidezoModuleOptions(std::string ownerModuleName)
    : OwnerModuleName(std::move(ownerModuleName)), OwnerModule(ModuleHandleOf(OwnerModuleName)) {
    SetDefaults();
    ChangeLock = 0;
}

TZidezoModuleOptions::~TZidezoModuleOptions() {
    ChangeLock = 1;
}

void TZidezoModuleOptions::Changed() {
    if (ChangeLock > 0) return;
    if (OwnedByThisModule()) OnChanged();
}

bool TZidezoModuleOptions::OwnedByThisModule() const {
    return OwnerModule != 0 && OwnerModule == ThisModuleHandle();
}

void TZidezoModuleOptions::SetActive(bool value) {
    Active = value;
    Changed();
}

void TZidezoModuleOptions::SetFreezeCheck(bool value) {
    FreezeWatch = value;
    Changed();
}

void TZidezoModuleOptions::SetReportsKept(std::int32_t value) {
    ReportsKept = value == 0 ? 1 : value;
    Changed();
}

void TZidezoModuleOptions::SetText(int number, std::string text) {
    if (number < 0 || number >= kTextCount) return;
    Texts[static_cast<std::size_t>(number)] = std::move(text);
    Changed();
}

std::string TZidezoModuleOptions::GetText(int number) const {
    if (number < 0 || number >= kTextCount) return {};
    return ExpandVariables(Texts[static_cast<std::size_t>(number)]);
}

void TZidezoModuleOptions::Assign(const TZidezoModuleOptions* source) {
    if (!source) throw EConvertError("Impossible to assign nil as TZidezoModuleOptions.");
    if (source == this) return;
    BeginChange();
    copyStreamFields(*this, *source);
    SetFreezeCheck(source->FreezeWatch);
    LeakFlags = source->LeakFlags;
    ReproduceSteps = source->ReproduceSteps;
    BuildEventBefore = source->BuildEventBefore;
    BuildEventSuccess = source->BuildEventSuccess;
    BuildEventFailure = source->BuildEventFailure;
    EndChange();
    Changed();
}

void TZidezoModuleOptions::SetDefaults() {
    BeginChange();
    ExceptionFilters.items_.clear();
    Texts = DefaultTexts();
    TextsLanguage = "English";
    LogEnabled = false;
    FiltersEnabled = true;
    LogFlags = 0x30;
    ReportInMailBody = false;
    SaveLog = true;
    FirstDetailsTab = 0;
    FreezeWatch = false;
    FreezeSeconds = 60;
    MailSender = "crash-report@localhost"; // a placeholder the build replaces
    SmtpServer.clear();
    SmtpPortNumber = 25;
    SmtpUser.clear();
    SmtpUserPassword.clear();
    TerminateChoice = 2;
    ReportsKept = 32;
    ErrorsBeforeTerminateButton = 3;
    MailRecipients.clear();
    MailSubject.clear();
    MailBody.clear();
    MailKind = 0;
    ReportFields = 0xFFFFFFFFFFFFull;
    LogFolder.clear();
    WebKind = 0;
    WebAddress.clear();
    WebUser.clear();
    WebUserPassword.clear();
    WebPortNumber = 0;
    ExtraFiles.clear();
    SendFlags = 0x0051;
    DialogFlags = 0x018F;
    DialogAutoCloseSeconds = 0;
    SupportPage.clear();
    WebPageTemplate = DefaultWebPageTemplate();
    StackFlags = 0x0F;
    BehaviourFlags = 0x0058;
    LeakFlags = 0x1E;
    CrashLoopAction = 2;
    CrashLoopCount = 10;
    CrashLoopMinutes = 1;
    BuildFlags = 1;
    DialogKind = 2;
    ProxyServer.clear();
    ProxyUser.clear();
    ProxyUserPassword.clear();
    ProxyPortNumber = 8080;
    for (std::string* s : {&TrackerUser, &TrackerPassword, &TrackerAssignee, &TrackerProject,
                           &TrackerCategory, &TrackerTrialId, &ArchivePassword, &BuildEventBefore,
                           &BuildEventSuccess, &BuildEventFailure, &ReproduceSteps})
        s->clear();
    EndChange();
    Changed();
}

std::vector<std::uint8_t> TZidezoModuleOptions::SaveToStream() const {
    StreamWriter out;
    writeStream(out, *this);
    return out.take();
}

std::size_t TZidezoModuleOptions::LoadFromStream(std::span<const std::uint8_t> bytes, int version) {
    if (version < 400) throw OptionsStreamError("options stream: unknown version");
    // Read into a copy: a corrupt stream leaves this object as it was.
    TZidezoModuleOptions scratch;
    copyStreamFields(scratch, *this);
    scratch.FreezeWatch = FreezeWatch;
    StreamReader in(bytes);
    readStream(in, scratch, version);
    BeginChange();
    copyStreamFields(*this, scratch);
    FreezeWatch = scratch.FreezeWatch;
    EndChange();
    Changed();
    return in.position();
}

bool TZidezoModuleOptions::SaveToFile(const std::string& path) const {
    const std::vector<std::uint8_t> bytes = SaveToStream();
    std::error_code error;
    return platform::WriteFileAtomic(
        path, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), error);
}

bool TZidezoModuleOptions::LoadFromFile(const std::string& path) {
    std::string content;
    std::error_code error;
    if (platform::ReadFileBytes(path, content, error) != platform::FileReadResult::Ok) return false;
    try {
        LoadFromStream(
            std::span(reinterpret_cast<const std::uint8_t*>(content.data()), content.size()));
        return true;
    } catch (const OptionsStreamError&) {
        return false;
    }
}

std::string TZidezoModuleOptions::ResolveLogPath(const std::string& fileName) const {
    std::string path;
    if (platform::HasFileExt(LogFolder, ".elf")) {
        path = platform::NativePath(ExpandVariables(LogFolder));
    } else {
        const std::string folder =
            LogFolder.empty() ? platform::ExtractFilePath(fileName) : LogFolder;
        path = WithTrailingDelimiter(ExpandVariables(folder)) + platform::ExtractFileName(fileName);
    }
    ForceFolders(platform::ExtractFileDir(path));
    MakeWritableFilePath(path, true, false);
    return path;
}

std::string TZidezoModuleOptions::GetLogFileName(const std::string& fileName) const {
    std::string name = fileName.empty() ? StripVSHost(GetAppFileName()) : fileName;
    name = platform::ChangeFileExt(name, ".elf");
    if (LogFlags & kLogComputerNameInName)
        name = platform::ChangeFileExt(name, "") + "_" + SafeComputerName() + ".elf";
    return ResolveLogPath(name);
}

// --- The capture side's options ---------------------------------------------------------------

TZidezoModuleOptionsEx::~TZidezoModuleOptionsEx() = default;

void TZidezoModuleOptionsEx::SetActive(bool value) {
    if (this != CurrentOptionsOrNull()) return TZidezoModuleOptions::SetActive(value);
    if (Active == value) return;
    TZidezoModuleOptions::SetActive(value);
    if (Active && FreezeWatch)
        StartFreezeWatchdog();
    else
        StopFreezeWatchdog();
}

void TZidezoModuleOptionsEx::SetFreezeCheck(bool value) {
    if (this != CurrentOptionsOrNull()) return TZidezoModuleOptions::SetFreezeCheck(value);
    if (FreezeWatch == value) return;
    TZidezoModuleOptions::SetFreezeCheck(value);
    if (Active && FreezeWatch)
        StartFreezeWatchdog();
    else
        StopFreezeWatchdog();
}

namespace {

struct SharedBlock {
    int fd = -1;
    void* data = nullptr;
    std::size_t size = 0;
};

bool openShared(const std::string& name, bool create, SharedBlock& block) {
    block.fd = shm_open(name.c_str(), create ? (O_RDWR | O_CREAT) : O_RDONLY, 0600);
    return block.fd >= 0;
}

} // namespace

std::string SharedOptionsName(int processId, std::uintptr_t module) {
    char name[40];
    std::snprintf(name, sizeof name, "/%08X%016llX", static_cast<unsigned>(processId),
                  static_cast<unsigned long long>(module));
    return name;
}

bool TZidezoModuleOptionsEx::SaveToSharedData() {
    if (OwnerModule == 0) return false;
    std::vector<std::uint8_t> payload{1};
    const std::vector<std::uint8_t> stream = SaveToStream();
    payload.insert(payload.end(), stream.begin(), stream.end());
    static std::once_flag swept;
    std::call_once(swept, DeleteSharedOptionsOfEndedProcesses);
    SharedBlock block;
    if (!openShared(SharedOptionsName(getpid(), OwnerModule), true, block)) return false;
    const std::size_t size = payload.size() + 4;
    bool ok = ftruncate(block.fd, static_cast<off_t>(size)) == 0;
    if (ok) {
        void* map = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, block.fd, 0);
        ok = map != MAP_FAILED;
        if (ok) {
            const auto word = static_cast<std::uint32_t>(size);
            std::memcpy(map, &word, 4);
            std::memcpy(static_cast<std::uint8_t*>(map) + 4, payload.data(), payload.size());
            munmap(map, size);
        }
    }
    close(block.fd);
    return ok;
}

bool ReadSharedOptions(int processId, std::uintptr_t module, TZidezoModuleOptions& options) {
    SharedBlock block;
    if (!openShared(SharedOptionsName(processId, module), false, block)) return false;
    struct stat info {};
    bool ok = fstat(block.fd, &info) == 0 && info.st_size >= 5;
    if (ok) {
        const auto size = static_cast<std::size_t>(info.st_size);
        void* map = mmap(nullptr, size, PROT_READ, MAP_SHARED, block.fd, 0);
        ok = map != MAP_FAILED;
        if (ok) {
            const auto* bytes = static_cast<const std::uint8_t*>(map);
            std::uint32_t word = 0;
            std::memcpy(&word, bytes, 4);
            ok = word >= 5 && word <= size && bytes[4] != 0;
            if (ok) {
                try {
                    options.LoadFromStream(std::span(bytes + 5, word - 5), kOptionsStreamVersion);
                } catch (const OptionsStreamError&) {
                    ok = false;
                }
            }
            munmap(map, size);
        }
    }
    close(block.fd);
    return ok;
}

bool TZidezoModuleOptionsEx::LoadFromSharedData() {
    if (OwnerModule == 0) return false;
    return ReadSharedOptions(getpid(), OwnerModule, *this);
}

void DeleteSharedOptions(std::uintptr_t module) {
    shm_unlink(SharedOptionsName(getpid(), module).c_str());
}

void DeleteSharedOptionsOfEndedProcesses() {
    // POSIX shared memory lives as files in /dev/shm on this system.
    // Stepping with an error code: a folder that changes underneath ends the sweep, never
    // throws into the caller that changes the options.
    std::error_code error;
    for (std::filesystem::directory_iterator it("/dev/shm", error), end; !error && it != end;
         it.increment(error)) {
        const std::filesystem::directory_entry& entry = *it;
        const std::string name = entry.path().filename().string();
        if (name.size() != 24 || !std::all_of(name.begin(), name.end(), [](char c) {
                return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F');
            }))
            continue;
        const auto processId =
            static_cast<pid_t>(std::strtoul(name.substr(0, 8).c_str(), nullptr, 16));
        struct stat info {};
        if (processId <= 0 || processId == getpid() || stat(entry.path().c_str(), &info) != 0 ||
            info.st_uid != getuid())
            continue;
        if (kill(processId, 0) != 0 && errno == ESRCH) shm_unlink(("/" + name).c_str());
    }
}

// --- Modules ----------------------------------------------------------------------------------

std::uintptr_t ThisModuleHandle() {
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&ThisModuleHandle), &info) == 0) return 0;
    return reinterpret_cast<std::uintptr_t>(info.dli_fbase);
}

std::uintptr_t ModuleHandleOf(const std::string& fileName) {
    if (fileName.empty()) return 0;
    struct Search {
        std::string wanted;
        std::string program;
        std::uintptr_t found = 0;
    } search{platform::ExtractFileName(fileName), platform::ExtractFileName(GetAppFileName()), 0};
    dl_iterate_phdr(
        [](dl_phdr_info* info, std::size_t, void* data) {
            auto* s = static_cast<Search*>(data);
            const std::string name = info->dlpi_name && *info->dlpi_name
                                         ? platform::ExtractFileName(info->dlpi_name)
                                         : s->program;
            if (name != s->wanted) return 0;
            // The load address: the lowest loaded segment.
            std::uintptr_t low = UINTPTR_MAX;
            for (int i = 0; i < info->dlpi_phnum; ++i)
                if (info->dlpi_phdr[i].p_type == PT_LOAD)
                    low =
                        std::min<std::uintptr_t>(low, info->dlpi_addr + info->dlpi_phdr[i].p_vaddr);
            s->found = low == UINTPTR_MAX ? info->dlpi_addr : low;
            return 1;
        },
        &search);
    return search.found;
}

} // namespace quorvel::crash
