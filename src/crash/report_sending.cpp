/*
 * Sends one crash report by mail, over the web, or both, and reports back whether every configured
 * channel succeeded. SendReport builds a Sender for one call, and its Run writes the temporary
 * copies, packs the attachments into a single archive, tries mail and then web, tells the outcome
 * and removes the temporary files. The channels share the attachment list and the result, where a
 * later failure overwrites an earlier one. Keeping the archive after a failure has to come before
 * the clean-up that deletes it.
 */
#include "crash/report_sending.h"

#include <algorithm>
#include <cctype>
#include <fstream>

#include "crash/bugtracker.h"
#include "crash/http_upload.h"
#include "crash/report_captions.h"
#include "crash/report_text.h"
#include "crash/smtp_client.h"
#include "crash/zip_writer.h"

namespace quorvel::crash {

namespace {

const std::string kThreeBreaks = "\r\n\r\n\r\n";

// Holds references to the caller's options, context and hooks, so these must outlive it. Made for
// a single Run, since the result and the attachments build up in its members.
class Sender {
public:
    Sender(const ReportSendOptions& options, const ReportSendContext& context,
           const ReportSendHooks& hooks)
        : options_(options), context_(context), hooks_(hooks) {}

    SendResult Run();

private:
    // A custom text that comes back empty counts as not set and falls back to the default of the
    // same number.
    std::string Text(int n) const {
        if (options_.text) {
            std::string t = options_.text(n);
            if (!t.empty()) return t;
        }
        return DefaultReportText(n);
    }
    // The prefix is empty except while an SMTP send is counting, so other channels show the bare
    // text.
    void Progress(int textNumber) {
        if (hooks_.progress) hooks_.progress->SetText(counterPrefix_ + Text(textNumber));
    }
    void Position(int position) {
        if (hooks_.progress) hooks_.progress->SetPosition(position);
    }
    void Fail(int code, const std::string& text) {
        result_.errorCode = code;
        result_.errorText = text;
    }
    // Only the attached name gets the computer name and time; the file on disk keeps its own name.
    std::string SendName(const std::filesystem::path& file) const {
        return AttachmentFileName(file, options_.sendFlags, context_.computerName,
                                  context_.exceptionTime);
    }

    void PrepareAttachments(bool mail);
    bool SendByMail();
    bool SendByWeb();
    bool SendByHTTP(int kind);
    bool SendByTracker();
    void KeepArchive();
    void CleanUp();

    const ReportSendOptions& options_;
    const ReportSendContext& context_;
    const ReportSendHooks& hooks_;
    SendResult result_;
    std::vector<std::filesystem::path> attachments_;
    std::string counterPrefix_;
};

void WriteFile(const std::filesystem::path& file, const std::string& text) {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
}

// Owner write permission is added first so that a read-only mark does not get in the way. Errors
// are dropped, because a file that was never made is a normal case here.
void RemoveFile(const std::filesystem::path& file) {
    std::error_code ec;
    std::filesystem::permissions(file, std::filesystem::perms::owner_write,
                                 std::filesystem::perm_options::add, ec);
    std::filesystem::remove(file, ec);
}

// Leaves attachments_ either empty or holding just the archive, which the senders rely on. With
// nothing to pack, no archive is made.
void Sender::PrepareAttachments(bool mail) {
    AttachmentChoice choice{options_.extraFiles, options_.reportInMailBody, options_.sendFlags,
                            context_.attachScreenshot};
    attachments_ = BuildAttachmentList(mail, choice, context_.names);
    // The hook sees the list before the filter below, so paths the program adds are also dropped
    // when they are not regular files.
    if (hooks_.attachedFiles) hooks_.attachedFiles(attachments_);
    std::erase_if(attachments_, [](const std::filesystem::path& f) {
        std::error_code ec;
        return !std::filesystem::is_regular_file(f, ec);
    });
    if (attachments_.empty()) return;
    const auto archive = context_.names.ZipFileName();
    {
        // The inner scope destroys the writer before the archive is handed to a sender.
        TZipWriter zip(archive, options_.archivePassword);
        for (const auto& file : attachments_)
            zip.AddFile(file, file.filename().string());
    }
    attachments_ = {archive};
}

bool Sender::SendByMail() {
    std::string body = options_.mailBody;
    if (options_.reportInMailBody) body += kThreeBreaks + context_.reportText;
    if (options_.mailKind == 2 || options_.mailKind == 3) {
        MailContent content;
        content.sender = options_.mailSender;
        content.subject = options_.mailSubject;
        content.message = body;
        for (const auto& file : attachments_)
            content.attachments.push_back({file, SendName(file)});
        SmtpAccount account;
        account.host = options_.smtpServer;
        account.port = static_cast<std::uint16_t>(options_.smtpPort);
        account.user = options_.smtpUser;
        account.password = options_.smtpPassword;
        MailProgress progress;
        progress.text = [&](int n) { Progress(n); };
        progress.position = [&](int p) { Position(p); };
        // Stored rather than shown: for item 2 of 3 the following progress texts start with text
        // 111 and " 2/3: ".
        progress.counter = [&](int i, int n) {
            counterPrefix_ = Text(111) + " " + std::to_string(i) + "/" + std::to_string(n) + ": ";
        };
        std::string error;
        const bool sent = SendSMTPMail(options_.mailKind == 3, account, content,
                                       options_.mailRecipients, progress, &error);
        // Without this, the progress texts of a web send that follows would still carry the mail
        // counter.
        counterPrefix_.clear();
        // Closed after the mail: a web send that follows shows it again.
        if (hooks_.progress) hooks_.progress->Close();
        if (!sent) Fail(eeEmailSMTPError, "SMTP: " + (error.empty() ? Text(147) : error));
        return sent;
    }
    // A mailto link is given no attachments here, so the report goes into the body whatever
    // reportInMailBody says.
    const std::string url = MailtoURL(options_.mailRecipients, options_.mailSubject,
                                      options_.mailBody + kThreeBreaks + context_.reportText);
    std::string error;
    if (SendMailByShell(options_.mailtoCommand, url, &error)) return true;
    Fail(eeEmailShellError, error);
    return false;
}

bool Sender::SendByHTTP(int kind) {
    ParsedURL url;
    ParseURL(options_.webAddress, url);
    // A port of 0 means not set, and the one parsed from the address is used.
    const int port = options_.webPort != 0 ? options_.webPort : url.port;
    SetUploadProxy(options_.proxyServer, options_.proxyPort);
    SetUploadProxyLogin(options_.proxyUser, options_.proxyPassword);
    // Parallel to attachments_: the name at an index belongs to the file at the same index.
    std::vector<std::string> shown;
    for (const auto& file : attachments_)
        shown.push_back(SendName(file));
    auto progress = [&](int stage, std::uint64_t total, std::uint64_t done) {
        if (stage == 0) {
            Position(0);
            Progress(114);
        } else if (stage == 1) {
            Progress(115);
        } else {
            Progress(116);
            // An unknown or empty total counts as finished, which also avoids dividing by zero; 50
            // of 200 bytes gives 25.
            Position(total == 0 ? 100 : static_cast<int>(100 * done / total));
        }
    };
    std::string message;
    int code = 0;
    const char* channel = "HTTP";
    int errorCode = eeWebHTTPError;
    if (kind == 3) {
        channel = "FTP";
        errorCode = eeWebFTPError;
        code = UploadFilesFTP(url.host, url.path, options_.webUser, message, progress, shown,
                              attachments_, port, options_.webPassword);
    } else {
        std::vector<std::pair<std::string, std::string>> fields;
        if (hooks_.customWebFields) hooks_.customWebFields(fields);
        // HTTP and HTTPS share one upload call; kind 2 only switches on its secure flag and
        // changes the error label and code.
        if (kind == 2) {
            channel = "HTTPS";
            errorCode = eeWebHTTPSError;
        }
        code = UploadFilesHTTP(url.host, url.path, options_.webUser, message, progress, fields,
                               shown, attachments_, kind == 2, port, options_.webPassword);
    }
    if (hooks_.progress) hooks_.progress->Close();
    if (code == 0) return true;
    Fail(errorCode, std::string(channel) + " error code: " + std::to_string(code) +
                        (message.empty() ? "" : " (" + message + ")"));
    return false;
}

bool Sender::SendByTracker() {
    TrackerReport report;
    report.trackerURL =
        BuildURL(options_.webAddress, options_.webUser, options_.webPassword, options_.webPort);
    report.proxyURL = options_.proxyServer.empty()
                          ? std::string()
                          : BuildURL(options_.proxyServer, options_.proxyUser,
                                     options_.proxyPassword, options_.proxyPort);
    // The first entry is enough, as PrepareAttachments leaves at most the one archive.
    report.attachedFile = attachments_.empty() ? std::filesystem::path() : attachments_.front();
    report.programVersion = context_.programVersion;
    report.exceptionType = context_.exceptionType;
    report.errorIdentifier = context_.errorIdentifier;
    report.errorText = context_.errorText;
    report.user = options_.trackerUser;
    report.password = options_.trackerPassword;
    report.project = options_.trackerProject;
    report.category = options_.trackerCategory;
    report.assignee = options_.trackerAssignee;
    // The program's fields come first, and the hook does not see the fixed ones appended after it.
    if (hooks_.customWebFields) hooks_.customWebFields(report.customFields);
    report.customFields.emplace_back("FogBugzTrialID", options_.trackerTrialId);
    report.customFields.emplace_back("EL_OSType", context_.osType);
    report.customFields.emplace_back("EL_OSBuild", context_.osBuild);
    report.customFields.emplace_back("EL_ReproduceText", context_.reproduceText);
    // SendByWeb lets only 4 to 6 through, so the remaining case is 6.
    const TrackerKind kind = options_.webKind == 4   ? TrackerKind::Bugzilla
                             : options_.webKind == 5 ? TrackerKind::FogBugz
                                                     : TrackerKind::Mantis;
    TrackerResponse response;
    const int result = SendTrackerReport(kind, report, response, [&](int state, int value) {
        // Indexed by the tracker's state, 0 to 9; the range check below keeps other states from
        // reading past the table.
        static constexpr int texts[] = {114, 115, 113, 118, 119, 120, 116, 117, 121, 122};
        if (state >= 0 && state <= 9) Progress(texts[state]);
        // State 6 fills the bar from 35 to 100, rounded: a value of 0 gives 35, 50 gives 35 + 3300
        // / 100 = 68, and 100 gives 100.
        if (state == 6) Position(35 + (65 * value + 50) / 100);
        if (state >= 7) Position(100);
    });
    if (hooks_.progress) hooks_.progress->Close();
    // A closed bug counts as a successful send. The user is told here, and bugClosed keeps Run
    // from adding its own outcome message.
    if (result == kTrackerBugClosed) {
        result_.bugClosed = true;
        if (hooks_.tellUser) hooks_.tellUser(Text(146), true);
    }
    if (result == kTrackerSent || result == kTrackerBugClosed) return true;
    static constexpr std::pair<int, int> texts[] = {
        {3, 148}, {4, 150}, {5, 149}, {6, 151}, {7, 152}};
    // Results without an entry in the table get the general failure text 147.
    int textNumber = 147;
    for (const auto& [r, t] : texts)
        if (r == result) textNumber = t;
    Fail(eeWebTrakerError, Text(textNumber) +
                               "\r\n\r\nError Code: " + std::to_string(response.errorCode) +
                               "\r\nError Message: \"" + response.errorMessage + "\"");
    return false;
}

// A kind outside 1 to 6 fails without recording an error code or text.
bool Sender::SendByWeb() {
    if (options_.webKind >= 1 && options_.webKind <= 3) return SendByHTTP(options_.webKind);
    if (options_.webKind >= 4 && options_.webKind <= 6) return SendByTracker();
    return false;
}

// Copies the archive beside the log under its attachment name, replacing one of the same name.
// Older archives are pruned only once the copy has succeeded, so a failed copy costs none of them.
void Sender::KeepArchive() {
    const auto archive = context_.names.ZipFileName();
    std::error_code ec;
    if (!std::filesystem::is_regular_file(archive, ec)) return;
    const auto folder = context_.names.logFile.parent_path();
    const auto kept = folder / SendName(archive);
    std::filesystem::copy_file(archive, kept, std::filesystem::copy_options::overwrite_existing,
                               ec);
    if (!ec) PruneKeptArchives(folder, 10);
}

// Deletes the file named like the log in names.folder, so that folder must not be the log's own.
// The screenshot is left alone, which lets a caller that tries again attach it once more.
void Sender::CleanUp() {
    RemoveFile(context_.names.ZipFileName());
    RemoveFile(context_.names.XMLReportFileName());
    RemoveFile(context_.names.TempLogFileName());
}

SendResult Sender::Run() {
    std::string copy =
        (options_.sendFlags & kSendWholeLog) ? context_.logText : context_.reportText;
    if (!copy.ends_with(kThreeBreaks)) copy += kThreeBreaks;
    std::error_code ec;
    std::filesystem::create_directories(context_.names.folder, ec);
    WriteFile(context_.names.TempLogFileName(), copy);
    if (options_.sendFlags & kSendXmlCopy) {
        // The XML copy is optional: if it cannot be made, the send goes on, and a missing file is
        // filtered out of the attachments.
        try {
            TLogFile::FromText(copy).SaveXMLToFile(context_.names.XMLReportFileName());
        } catch (...) {
        }
    }
    bool success = true;
    bool any = false;
    try {
        if (options_.mailKind != 0) {
            any = true;
            PrepareAttachments(true);
            success = SendByMail() && success;
        }
        if (options_.webKind != 0) {
            any = true;
            // A mail with the report in its body leaves the report copy out of its archive, so the
            // web send needs a new one. Otherwise the archive packed for the mail already holds it
            // and is reused.
            if (options_.mailKind == 0 || options_.reportInMailBody) PrepareAttachments(false);
            // The send stands left of && so that it runs even when the mail has failed; swapped,
            // the web channel would be skipped.
            success = SendByWeb() && success;
        }
    } catch (const std::exception& e) {
        // An exception brings no channel code, so the code recorded so far stays and only the text
        // is replaced. One thrown during the mail also skips the web send.
        success = false;
        Fail(result_.errorCode, e.what());
    }
    // With neither channel configured nothing was sent, and that is not a success.
    result_.success = any && success;
    if (!result_.success && (options_.behaviourFlags & 0x0010) && hooks_.copyToClipboard)
        hooks_.copyToClipboard(context_.reportText);
    // The window is gone before the outcome is told (a mail program's send shows none).
    if (hooks_.progress) hooks_.progress->Close();
    if ((options_.sendFlags & kSendTellResult) && !result_.bugClosed && hooks_.tellUser)
        hooks_.tellUser(Text(result_.success ? 144 : 145), result_.success);
    // Must precede CleanUp, which deletes the archive this copies.
    if (!result_.success && (options_.behaviourFlags & 0x0020)) KeepArchive();
    CleanUp();
    return result_;
}

} // namespace

SendResult SendReport(const ReportSendOptions& options, const ReportSendContext& context,
                      const ReportSendHooks& hooks) {
    Sender sender(options, context, hooks);
    return sender.Run();
}

// Names sort in ascending order and the lowest are removed, so with the exception time in
// otherwise equal names the oldest go first. The prefix must match in case, the extension need
// not. A folder that cannot be opened yields no entries.
void PruneKeptArchives(const std::filesystem::path& folder, std::size_t keep) {
    std::vector<std::filesystem::path> archives;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
        const std::string name = entry.path().filename().string();
        std::string extension = entry.path().extension().string();
        for (char& c : extension)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (entry.is_regular_file(ec) && name.starts_with("BugReport") && extension == ".zip")
            archives.push_back(entry.path());
    }
    std::sort(archives.begin(), archives.end());
    // With 12 archives and 10 to keep, indexes 0 and 1 are removed. Adding keep to i, rather than
    // subtracting it from the size, avoids unsigned wrap-around when there are fewer than keep.
    for (std::size_t i = 0; i + keep < archives.size(); ++i)
        std::filesystem::remove(archives[i], ec);
}

} // namespace quorvel::crash
