#pragma once

// Sending a crash report: by mail (SMTP through a server or straight to the recipients' mail
// exchangers, or the desktop's mail program through a mailto link) and over the web (HTTP(S)
// form upload, FTP, or a bug tracker), with the report files packed into one archive, progress
// shown, failures recorded and the temporary files removed.

#include <cstdint>
#include <ctime>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "crash/report_files.h"
#include "platform/mail_link.h"

namespace quorvel::crash {

// The options a send reads.
struct ReportSendOptions {
    int mailKind = 0; // 0 none, 1 mail program (mailto), 2 SMTP server, 3 SMTP client
    std::string mailRecipients, mailSubject, mailBody, mailSender;
    std::string smtpServer;
    int smtpPort = 25;
    std::string smtpUser, smtpPassword;
    bool reportInMailBody = false;
    int webKind = 0; // 0 none, 1 HTTP, 2 HTTPS, 3 FTP, 4 Bugzilla, 5 FogBugz, 6 Mantis
    std::string webAddress;
    int webPort = 0;
    std::string webUser, webPassword;
    std::string proxyServer;
    int proxyPort = 0;
    std::string proxyUser, proxyPassword;
    std::string trackerUser, trackerPassword, trackerProject, trackerCategory, trackerAssignee,
        trackerTrialId;
    std::string archivePassword;
    std::uint16_t sendFlags = 0;
    std::uint16_t behaviourFlags = 0; // 0x0010 clipboard on failure, 0x0020 keep the archive
    std::string extraFiles;
    // The program that opens a mailto link with the desktop's mail program.
    std::string mailtoCommand = "xdg-open";
    std::function<std::string(int)> text; // customisable texts; the defaults when empty
};

// What is being sent.
struct ReportSendContext {
    std::string reportText; // the current report
    std::string logText;    // the whole log (sent with SendFlags 0x0004)
    ReportFileNames names;
    std::string computerName;
    std::tm exceptionTime{};
    bool attachScreenshot = false;
    std::string programVersion, exceptionType, errorIdentifier, errorText, reproduceText;
    std::string osType, osBuild;
};

// The send-progress window, as the senders see it.
class SendProgressSink {
public:
    virtual ~SendProgressSink() = default;
    virtual void SetText(const std::string& text) = 0;
    virtual void SetPosition(int position) = 0; // 0..100; lower than the current is ignored
    virtual void Close() = 0;
};

// What the program adds to a send.
struct ReportSendHooks {
    SendProgressSink* progress = nullptr;
    std::function<void(const std::string&)> copyToClipboard;
    // Tells the user the outcome (SendFlags 0x0002): the text and whether it is a success.
    std::function<void(const std::string&, bool)> tellUser;
    std::function<void(std::vector<std::filesystem::path>&)> attachedFiles;
    std::function<void(std::vector<std::pair<std::string, std::string>>&)> customWebFields;
};

// The library error codes of the senders.
enum SendErrorCode {
    eeNoError = 0,
    eeEmailMAPIError = 3,
    eeEmailShellError = 4,
    eeEmailSMTPError = 5,
    eeWebHTTPError = 6,
    eeWebHTTPSError = 7,
    eeWebFTPError = 8,
    eeWebTrakerError = 9,
};

struct SendResult {
    bool success = false;
    bool bugClosed = false;
    int errorCode = eeNoError; // the last failure
    std::string errorText;
};

SendResult SendReport(const ReportSendOptions& options, const ReportSendContext& context,
                      const ReportSendHooks& hooks = {});

// The mailto link and its hand-over to the mail program are the platform's (the error-details
// window mails the same way).
using platform::MailtoURL;
using platform::SendMailByShell;

// Keeps at most `keep` of the report archives ("BugReport*.zip") of a folder, the ones with the
// highest names; other files are never touched.
void PruneKeptArchives(const std::filesystem::path& folder, std::size_t keep);

} // namespace quorvel::crash
