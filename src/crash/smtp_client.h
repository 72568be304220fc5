#pragma once

// The crash library's small blocking client socket and its SMTP client, the mail text with its
// Base64 attachments, and the per-recipient send loop. The connection itself is opened through
// libcurl, which then hands over the raw stream; the SMTP dialogue is our own.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

namespace quorvel::crash {

class EZidezoWinSockError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};
// Every socket and SMTP failure.
class EZidezoSocketError : public EZidezoWinSockError {
public:
    using EZidezoWinSockError::EZidezoWinSockError;
};
class EZidezoFuncNotFoundError : public EZidezoSocketError {
public:
    using EZidezoSocketError::EZidezoSocketError;
};

// A blocking stream connection with a reply time-out and the two logs of what went by.
class TZidezoClientSocket {
public:
    using SentProgress = std::function<void(std::size_t sent, std::size_t total)>;

    TZidezoClientSocket(std::string host, int timeoutMs, bool stream, std::uint16_t port);
    virtual ~TZidezoClientSocket();
    TZidezoClientSocket(const TZidezoClientSocket&) = delete;
    TZidezoClientSocket& operator=(const TZidezoClientSocket&) = delete;

    virtual void Connect();
    virtual void Disconnect();
    bool Connected() const { return handle_ != nullptr; }

    // Sends in pieces of at most 1024 bytes, reporting progress after each; returns bytes sent.
    std::size_t SendText(const std::string& text);
    // What has arrived, waiting up to 1000 ms after each piece for more (less when `complete`
    // says the text so far is a whole answer).
    std::string ReadAvailable(const std::function<bool(const std::string&)>& complete = {});
    // Waits up to the time-out for text; ReadReplyOrFail raises "Socket timeout." without any.
    std::string ReadReply(const std::function<bool(const std::string&)>& complete = {});
    std::string ReadReplyOrFail(const std::function<bool(const std::string&)>& complete = {});

    const std::string& SocketLog() const { return socketLog_; }
    const std::string& ErrorLog() const { return errorLog_; }
    void SetSentProgress(SentProgress progress) { sentProgress_ = std::move(progress); }

    // Raises EZidezoSocketError with the message, the logs and the destination (the failure
    // message of every socket error).
    [[noreturn]] void Fail(const std::string& message) const;

protected:
    std::string host_;
    int timeoutMs_;
    bool stream_;
    std::uint16_t port_;
    void* handle_ = nullptr; // the libcurl easy handle that owns the connection
    std::string socketLog_;
    std::string errorLog_;
    SentProgress sentProgress_;

private:
    bool WaitReadable(int ms) const;
};

class TZidezoClientSMTP : public TZidezoClientSocket {
public:
    using TZidezoClientSocket::TZidezoClientSocket;
    // Connects and requires the greeting 220.
    void Connect() override;
    // Reads a reply and requires one of the codes.
    std::string CheckReply(const std::vector<int>& accepted);
    // Sends one command (CR LF added) and requires one of the codes.
    std::string Command(std::string text, const std::vector<int>& accepted);
};

// True when the digits at the start of the reply form one of the accepted codes.
bool SmtpReplyAccepted(const std::string& reply, const std::vector<int>& accepted);
// True when the text ends with the last line of an SMTP reply ("250 ..." CR LF).
bool SmtpReplyComplete(const std::string& text);

// Doubles the "." at the start of every line, so that a body line holding only "." cannot end the
// mail early.
std::string DotStuff(const std::string& text);

// One attachment: the file and the name it is sent under.
struct MailAttachment {
    std::filesystem::path file;
    std::string sendName;
};

struct MailContent {
    std::string sender; // "Name <address>" or a bare address
    std::string subject;
    std::string message; // the plain-text body
    std::vector<MailAttachment> attachments;
};

// The sender text of the From line: kept as it is when it holds a double quote or "<"; else the
// user's name in quotes and the address in angle brackets.
std::string SmtpSenderText(const std::string& sender);
// The envelope address of a sender text.
std::string SmtpEnvelopeAddress(const std::string& senderText);
// The mail text of one recipient (without the terminating "." line), dot-stuffed.
std::string ComposeMailText(const MailContent& content, const std::string& recipient);
// Base64 text in lines of 80 characters, each ending in CR LF.
std::string Base64Lines(const std::string& bytes);

// Progress of a send: a customisable text number (111 to 116) or a position 0 to 100.
struct MailProgress {
    std::function<void(int textNumber)> text;
    std::function<void(int position)> position;
    std::function<void(int recipient, int count)> counter;
};

// The SMTP server to use and its account.
struct SmtpAccount {
    std::string host;
    std::uint16_t port = 25;
    std::string user;
    std::string password;
    int timeoutMs = 30000;
};

// One mail to one recipient. False with the failure message in `error` when it was not accepted.
bool SendSMTPMessage(const SmtpAccount& account, const MailContent& content,
                     const std::string& recipient, const MailProgress& progress,
                     std::string* error);

// Splits the recipients at "," and ";" and sends one mail to each, in client mode to the mail
// exchanger of the recipient's domain on port 25 without an account. True when at least one mail
// was accepted; the last failure message goes to `error`.
bool SendSMTPMail(bool clientMode, const SmtpAccount& account, const MailContent& content,
                  const std::string& recipients, const MailProgress& progress, std::string* error);

std::vector<std::string> SplitRecipients(const std::string& recipients);

} // namespace quorvel::crash
