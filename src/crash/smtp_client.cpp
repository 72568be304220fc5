/*
 * Delivers a mail to a list of recipients over a blocking SMTP dialogue and builds the MIME text
 * it sends. SendSMTPMail opens a new connection for each recipient through SendSMTPMessage, which
 * greets the server, logs in when an account is given, and then sends the envelope and the
 * composed mail one command at a time. Sockets are opened by libcurl and then used as raw streams.
 * The socket log collects the whole conversation, while the error log holds what arrived since the
 * last command. Failures are thrown by Fail with both logs, and SendSMTPMessage turns them into
 * false and a message.
 */
#include "crash/smtp_client.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <ctime>
#include <fstream>
#include <iterator>
#include <thread>

#include <curl/curl.h>
#include <poll.h>
#include <pwd.h>
#include <unistd.h>

#include "crash/crash_codecs.h"
#include "crash/mx_lookup.h"

namespace quorvel::crash {

namespace {

CURL* Curl(void* handle) {
    return static_cast<CURL*>(handle);
}

// Replaces the first "%s" only and inserts the value as plain text, so a percent sign inside the
// value has no effect. A pattern without "%s" comes back unchanged.
std::string Format(const char* pattern, const std::string& value) {
    std::string text = pattern;
    const auto at = text.find("%s");
    if (at != std::string::npos) text.replace(at, 2, value);
    return text;
}

constexpr const char* kCrLf = "\r\n";

} // namespace

TZidezoClientSocket::TZidezoClientSocket(std::string host, int timeoutMs, bool stream,
                                         std::uint16_t port)
    : host_(std::move(host)), timeoutMs_(timeoutMs), stream_(stream), port_(port) {}

// An exception leaving a destructor would end the program, so none gets out. The virtual
// Disconnect resolves to this class's own version here, because any derived part is already gone.
TZidezoClientSocket::~TZidezoClientSocket() {
    try {
        Disconnect();
    } catch (...) {
    }
}

void TZidezoClientSocket::Connect() {
    if (handle_ != nullptr) return;
    if (!stream_) Fail("Invalid socket: \"datagram sockets are not offered\".");
    // The static makes the global set-up run once per process. Its result is kept, so after a
    // failed set-up later connects fail as well.
    static const bool started = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
    CURL* curl = started ? curl_easy_init() : nullptr;
    if (curl == nullptr) Fail("Invalid socket: \"cannot create a connection handle\".");
    // A plain stream: libcurl connects and hands the socket over without speaking any protocol.
    const std::string url = "http://" + host_ + ":" + std::to_string(port_) + "/";
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    // With CONNECT_ONLY the perform call returns as soon as the connection stands. The socket
    // stays tied to the easy handle, which must therefore live as long as the connection.
    curl_easy_setopt(curl, CURLOPT_CONNECT_ONLY, 1L);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(timeoutMs_));
    // Keeps libcurl from using signals for its time-outs, which would disturb a program with
    // several threads.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    // The "*" switches off proxies for every host, including those named in environment variables;
    // SMTP has to reach the server directly.
    curl_easy_setopt(curl, CURLOPT_NOPROXY, "*");
    const CURLcode result = curl_easy_perform(curl);
    // The handle is not yet stored in handle_, so it has to be released here before Fail throws;
    // Disconnect would not find it.
    if (result != CURLE_OK) {
        curl_easy_cleanup(curl);
        if (result == CURLE_COULDNT_RESOLVE_HOST)
            Fail(Format("Unable to resolve host \"%s\".", host_));
        Fail(Format("Connection error: \"%s\"", curl_easy_strerror(result)));
    }
    handle_ = curl;
    char* ip = nullptr;
    // The address string belongs to the handle, so it is copied into the log. Without one the host
    // name stands in.
    curl_easy_getinfo(curl, CURLINFO_PRIMARY_IP, &ip);
    socketLog_ = "Connected to " + std::string(ip != nullptr ? ip : host_) + " port " +
                 std::to_string(port_) + kCrLf;
    errorLog_.clear();
}

// May be called repeatedly. It also empties both logs, so a caller that wants them in a failure
// message must copy them first, as SendText does.
void TZidezoClientSocket::Disconnect() {
    if (handle_ != nullptr) curl_easy_cleanup(Curl(handle_));
    handle_ = nullptr;
    socketLog_.clear();
    errorLog_.clear();
}

// A closed or broken connection counts as readable too, because poll reports it; the following
// receive then finds out which it is. An interrupted poll looks like a time-out. A negative `ms`
// would wait without limit, so callers must not pass one.
bool TZidezoClientSocket::WaitReadable(int ms) const {
    curl_socket_t socket = CURL_SOCKET_BAD;
    if (handle_ == nullptr ||
        curl_easy_getinfo(Curl(handle_), CURLINFO_ACTIVESOCKET, &socket) != CURLE_OK ||
        socket == CURL_SOCKET_BAD)
        return false;
    pollfd fd{socket, POLLIN, 0};
    return ::poll(&fd, 1, ms) > 0;
}

std::size_t TZidezoClientSocket::SendText(const std::string& text) {
    if (handle_ == nullptr) Fail("Error into \"send\": \"not connected\"");
    std::size_t sent = 0;
    // One deadline covers the whole text, but it is looked at only when the socket takes no more
    // data. A slow transfer that keeps moving is not cut off.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs_);
    while (sent < text.size()) {
        const std::size_t piece = std::min<std::size_t>(1024, text.size() - sent);
        std::size_t n = 0;
        const CURLcode result = curl_easy_send(Curl(handle_), text.data() + sent, piece, &n);
        if (result == CURLE_AGAIN) {
            if (std::chrono::steady_clock::now() > deadline) Fail("Socket timeout.");
            curl_socket_t socket = CURL_SOCKET_BAD;
            curl_easy_getinfo(Curl(handle_), CURLINFO_ACTIVESOCKET, &socket);
            // Waits in steps of 100 ms, so that the deadline is checked again even if the socket
            // never becomes writable.
            pollfd fd{socket, POLLOUT, 0};
            ::poll(&fd, 1, 100);
            continue;
        }
        if (result != CURLE_OK) {
            const std::string message =
                Format("Error into \"send\": \"%s\"", curl_easy_strerror(result));
            // Disconnect clears the logs that Fail is about to quote, so they are put aside and
            // restored around it.
            std::string log = socketLog_, errors = errorLog_;
            Disconnect();
            socketLog_ = log;
            errorLog_ = errors;
            Fail(message);
        }
        // The socket may take less than the piece offered; the next piece starts after what was
        // taken. If all is taken, 2500 bytes go out as 1024, 1024 and 452.
        sent += n;
        if (sentProgress_) sentProgress_(sent, text.size());
    }
    return sent;
}

std::string
TZidezoClientSocket::ReadAvailable(const std::function<bool(const std::string&)>& complete) {
    std::string text;
    char buffer[4096];
    // The first round only looks, since ReadReply has already waited. After some text has come,
    // each further piece gets up to one second.
    while (WaitReadable(text.empty() ? 0 : 1000)) {
        std::size_t n = 0;
        const CURLcode result = curl_easy_recv(Curl(handle_), buffer, sizeof buffer, &n);
        if (result == CURLE_AGAIN) continue;
        if (result != CURLE_OK) {
            const std::string message =
                Format("Error into \"recv\": \"%s\"", curl_easy_strerror(result));
            Disconnect();
            Fail(message);
        }
        if (n == 0) break; // the other side closed the connection
        text.append(buffer, n);
        socketLog_.append(buffer, n);
        errorLog_.append(buffer, n);
        // Without this test every reply would cost the full second of waiting for more.
        if (complete && complete(text)) break;
    }
    return text;
}

std::string
TZidezoClientSocket::ReadReply(const std::function<bool(const std::string&)>& complete) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs_);
    std::string text;
    while (text.empty() && std::chrono::steady_clock::now() < deadline) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        // The clock may have passed the deadline since the loop test, leaving zero or less. At
        // least 1 ms is passed, because a negative value would make poll wait forever.
        if (!WaitReadable(static_cast<int>(std::max<long>(1, left.count())))) continue;
        text = ReadAvailable(complete);
        if (text.empty()) break; // closed by the other side
    }
    return text;
}

std::string
TZidezoClientSocket::ReadReplyOrFail(const std::function<bool(const std::string&)>& complete) {
    std::string text = ReadReply(complete);
    // A connection closed before any text came ends here as well, so this message does not prove
    // that the time ran out.
    if (text.empty()) Fail("Socket timeout.");
    return text;
}

void TZidezoClientSocket::Fail(const std::string& message) const {
    std::string text = message;
    // The SMTP methods pass the socket log itself as the message. It is then labelled and printed
    // once instead of being appended a second time.
    if (!socketLog_.empty() && message.rfind(socketLog_, 0) == 0) {
        text = "Error log:\r\n" + errorLog_ + "\r\n\r\nSocket log:\r\n" + message;
    } else if (message.find(socketLog_) == std::string::npos || socketLog_.empty()) {
        text += "\r\n\r\nError log:\r\n" + errorLog_ + "\r\n\r\nSocket log:\r\n" + socketLog_;
    } else {
        text += "\r\n\r\nError log:\r\n" + errorLog_;
    }
    text += "\r\n\r\nDestination: " + host_ + ":" + std::to_string(port_);
    if (text.size() > 1024) text = text.substr(0, 1024) + "...";
    throw EZidezoSocketError(text);
}

// Reads the code from the first line of the reply only. Stopping at nine digits keeps the value
// within an int, so stoi cannot overflow. A reply without leading digits is refused.
bool SmtpReplyAccepted(const std::string& reply, const std::vector<int>& accepted) {
    std::size_t digits = 0;
    while (digits < reply.size() && digits < 9 &&
           std::isdigit(static_cast<unsigned char>(reply[digits])))
        ++digits;
    if (digits == 0) return false;
    const int code = std::stoi(reply.substr(0, digits));
    return std::find(accepted.begin(), accepted.end(), code) != accepted.end();
}

bool SmtpReplyComplete(const std::string& text) {
    if (text.size() < 2 || text.compare(text.size() - 2, 2, kCrLf) != 0) return false;
    // Searching from size - 3 passes over the final CR LF and finds the one before the last line.
    // For "250-SIZE", "250 OK" the last line is "250 OK", so the reply is complete; after
    // "250-SIZE" alone the hyphen announces more lines.
    const auto start = text.rfind(kCrLf, text.size() - 3);
    const std::string last = text.substr(start == std::string::npos ? 0 : start + 2);
    return last.size() >= 4 && std::isdigit(static_cast<unsigned char>(last[0])) &&
           std::isdigit(static_cast<unsigned char>(last[1])) &&
           std::isdigit(static_cast<unsigned char>(last[2])) && last[3] != '-';
}

// The greeting must be read before the first command, or it would be taken for that command's
// reply and shift every later one.
void TZidezoClientSMTP::Connect() {
    TZidezoClientSocket::Connect();
    const std::string reply = ReadReplyOrFail(SmtpReplyComplete);
    if (!SmtpReplyAccepted(reply, {220})) Fail(socketLog_);
}

std::string TZidezoClientSMTP::CheckReply(const std::vector<int>& accepted) {
    const std::string reply = ReadReplyOrFail(SmtpReplyComplete);
    if (!SmtpReplyAccepted(reply, accepted)) Fail(socketLog_);
    return reply;
}

std::string TZidezoClientSMTP::Command(std::string text, const std::vector<int>& accepted) {
    // The line end is added only when missing, so the mail, which already ends in "." CR LF, goes
    // out unaltered.
    if (text.size() < 2 || text.compare(text.size() - 2, 2, kCrLf) != 0) text += kCrLf;
    if (SendText(text) != text.size()) Fail(socketLog_);
    // Logged before the reply is read, so that the conversation stands in order. Clearing the
    // error log leaves just this command's answer in it.
    socketLog_ += text;
    errorLog_.clear();
    return CheckReply(accepted);
}

std::string DotStuff(const std::string& text) {
    std::string out;
    out.reserve(text.size() + 16);
    // The very first character counts as a line start too. "a", LF, ".b" becomes "a", LF, "..b";
    // the receiving server removes the extra dot.
    bool lineStart = true;
    for (char c : text) {
        if (lineStart && c == '.') out += '.';
        out += c;
        lineStart = c == '\n';
    }
    return out;
}

namespace {

// Turns a run of control characters into one space, or into none after an existing space, so a
// header value stays on one line: "a", CR, LF, "b" gives "a b". Bytes above 127 pass, which keeps
// UTF-8 text whole.
std::string CollapseControls(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (static_cast<unsigned char>(c) < 32) {
            if (out.empty() || out.back() != ' ') out += ' ';
        } else {
            out += c;
        }
    }
    return out;
}

std::string UserName() {
    if (const passwd* pw = ::getpwuid(::getuid())) {
        std::string gecos = pw->pw_gecos != nullptr ? pw->pw_gecos : "";
        // The full name is the part before the first comma. When it is empty the login name is
        // used, and without a password entry the USER variable.
        gecos = gecos.substr(0, gecos.find(','));
        if (!gecos.empty()) return gecos;
        if (pw->pw_name != nullptr) return pw->pw_name;
    }
    const char* user = std::getenv("USER");
    return user != nullptr ? user : "";
}

std::string MailDate() {
    const std::time_t now = std::time(nullptr);
    std::tm utc{};
    gmtime_r(&now, &utc);
    // Fixed English names, because strftime would follow the locale while mail dates may not.
    static const char* days[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static const char* months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                   "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    char text[64];
    std::snprintf(text, sizeof text, "%s, %02d %s %04d %02d:%02d:%02d +0000", days[utc.tm_wday],
                  utc.tm_mday, months[utc.tm_mon], utc.tm_year + 1900, utc.tm_hour, utc.tm_min,
                  utc.tm_sec);
    return text;
}

// `ok` must not be null. It tells whether the file could be opened, so an empty file gives empty
// text with true.
std::string ReadWholeFile(const std::filesystem::path& file, bool* ok) {
    std::ifstream in(file, std::ios::binary);
    *ok = static_cast<bool>(in);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string LocalHostName() {
    // The zero-filled buffer is one byte longer than the size passed on, so even a shortened name
    // stays terminated.
    char name[250] = {};
    if (::gethostname(name, sizeof name - 1) != 0 || name[0] == '\0') return "localhost";
    return name;
}

constexpr const char* kBoundary = "=_xcjvnxkbhvfkxzhfdbvzldjhfv";

std::string Upper(std::string text) {
    for (char& c : text)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

} // namespace

std::string SmtpSenderText(const std::string& sender) {
    if (sender.find('"') != std::string::npos || sender.find('<') != std::string::npos)
        return CollapseControls(sender);
    return "\"" + UserName() + "\" <" + sender + ">";
}

std::string SmtpEnvelopeAddress(const std::string& senderText) {
    const auto open = senderText.find('<');
    if (open == std::string::npos) return senderText;
    // Without a closing bracket, everything after "<" is taken; without "<", the whole text is the
    // address.
    const auto close = senderText.find('>', open);
    return senderText.substr(open + 1,
                             close == std::string::npos ? std::string::npos : close - open - 1);
}

std::string Base64Lines(const std::string& bytes) {
    const std::string text = Base64EncodeBuffer(bytes.data(), bytes.size());
    std::string out;
    // Eighty is a multiple of four, so no Base64 group is split across lines, and a full line
    // carries 60 bytes. Empty input gives no line at all.
    for (std::size_t i = 0; i < text.size(); i += 80)
        out += text.substr(i, 80) + kCrLf;
    return out;
}

std::string ComposeMailText(const MailContent& content, const std::string& recipient) {
    // Separates mails composed within the same millisecond, when the tick part of their Message-ID
    // is equal. It is a plain counter, so calls must not overlap on several threads.
    static unsigned long long sequence = 0;
    std::string mail;
    mail += "Date: " + MailDate() + kCrLf;
    mail += "From: " + SmtpSenderText(content.sender) + kCrLf;
    mail += "Subject: " + CollapseControls(content.subject) + kCrLf;
    mail += "To: <" + recipient + ">" + kCrLf;
    mail += std::string("Content-Type: multipart/mixed; boundary=\"") + kBoundary + "\";" + kCrLf;
    mail += std::string("MIME-Version: 1.0") + kCrLf;
    const auto ticks = std::chrono::duration_cast<std::chrono::milliseconds>(
                           std::chrono::steady_clock::now().time_since_epoch())
                           .count();
    mail += "Message-ID: <" + std::to_string(ticks) + "." + std::to_string(++sequence) +
            "@crashreport.invalid>" + kCrLf;
    mail += std::string(kCrLf) + "This is a multi-part message in MIME format" + kCrLf + kCrLf;
    mail += std::string("--") + kBoundary + kCrLf;
    mail += std::string("Content-Type: text/plain") + kCrLf;
    mail += std::string("Content-Transfer-Encoding: 7bit") + kCrLf + kCrLf;
    mail += content.message;
    // Looks at the whole mail, not just the message: with an empty message the part's headers
    // already end in CR LF. Those headers also keep size() - 2 from wrapping.
    if (mail.compare(mail.size() - 2, 2, kCrLf) != 0) mail += kCrLf;
    for (const auto& attachment : content.attachments) {
        bool ok = false;
        const std::string bytes = ReadWholeFile(attachment.file, &ok);
        // An attachment that cannot be opened is left out and the mail still goes.
        if (!ok) continue;
        const std::string ext = Upper(attachment.file.extension().string());
        const std::string type = ext == ".PNG" ? "image/png" : "application/octet-stream";
        mail += kCrLf;
        mail += std::string("--") + kBoundary + kCrLf;
        mail += "Content-Type: " + type + ";" + kCrLf;
        mail += "        name=\"" + attachment.sendName + "\"" + kCrLf;
        mail += std::string("Content-Transfer-Encoding: base64") + kCrLf;
        mail += std::string("Content-Disposition: attachment;") + kCrLf;
        mail += "        filename=\"" + attachment.sendName + "\"" + kCrLf + kCrLf;
        mail += Base64Lines(bytes);
    }
    mail += std::string("--") + kBoundary + "--" + kCrLf;
    // Stuffing comes last so that it covers every part. The text ends in CR LF, which the caller
    // needs in order to append the final "." line.
    return DotStuff(mail);
}

bool SendSMTPMessage(const SmtpAccount& account, const MailContent& content,
                     const std::string& recipient, const MailProgress& progress,
                     std::string* error) {
    auto text = [&](int n) {
        if (progress.text) progress.text(n);
    };
    try {
        text(114);
        TZidezoClientSMTP smtp(account.host, account.timeoutMs, true, account.port);
        smtp.Connect();
        const std::string senderText = SmtpSenderText(content.sender);
        const std::string envelope = SmtpEnvelopeAddress(senderText);
        text(115);
        if (!account.user.empty() || !account.password.empty()) {
            // A server that refuses the log-in does not get the mail: sending it unauthenticated
            // would only end in a refusal later, or in a mail sent without the account.
            smtp.Command("EHLO " + LocalHostName(), {250});
            smtp.Command("RSET", {250});
            smtp.Command("AUTH LOGIN", {334});
            smtp.Command(Base64EncodeText(account.user), {334});
            // The server asks for user and password with 334 each; 235 confirms the log-in.
            smtp.Command(Base64EncodeText(account.password), {235});
        } else {
            smtp.Command("HELO " + LocalHostName(), {250});
            smtp.Command("RSET", {250});
        }
        smtp.Command("MAIL FROM:<" + envelope + ">", {250});
        text(116);
        const std::string mail = ComposeMailText(content, recipient);
        // Code 251 also means acceptance: the server will forward the mail.
        smtp.Command("RCPT TO:<" + recipient + ">", {250, 251});
        smtp.Command("DATA", {354});
        // Set only now, so that the position follows the mail text and not the short commands.
        // With 1024 of 4096 bytes sent it reports 25.
        if (progress.position)
            smtp.SetSentProgress([&](std::size_t sent, std::size_t total) {
                progress.position(total == 0 ? 100 : static_cast<int>(100 * sent / total));
            });
        smtp.Command(mail + ".\r\n", {250});
        smtp.SetSentProgress({});
        return true;
    } catch (const std::exception& e) {
        if (error != nullptr) *error = e.what();
        return false;
    }
}

std::vector<std::string> SplitRecipients(const std::string& recipients) {
    std::vector<std::string> list;
    std::string current;
    auto flush = [&] {
        const auto first = current.find_first_not_of(" \t");
        const auto last = current.find_last_not_of(" \t");
        // Blank pieces are dropped, so "a; ;b," gives "a" and "b". Repeated recipients stay and
        // each gets a mail.
        if (first != std::string::npos) list.push_back(current.substr(first, last - first + 1));
        current.clear();
    };
    for (char c : recipients) {
        if (c == ',' || c == ';')
            flush();
        else
            current += c;
    }
    flush();
    return list;
}

bool SendSMTPMail(bool clientMode, const SmtpAccount& account, const MailContent& content,
                  const std::string& recipients, const MailProgress& progress, std::string* error) {
    const auto list = SplitRecipients(recipients);
    bool anySent = false;
    for (std::size_t i = 0; i < list.size(); ++i) {
        if (progress.counter)
            progress.counter(static_cast<int>(i + 1), static_cast<int>(list.size()));
        if (progress.position) progress.position(0);
        // A fresh copy for each recipient, since client mode overwrites the host and the account.
        SmtpAccount target = account;
        if (clientMode) {
            if (progress.text) progress.text(112);
            try {
                target.host = FindMXHost(list[i], 30000);
            } catch (const std::exception& e) {
                if (error != nullptr) *error = e.what();
                continue;
            }
            target.port = 25;
            // An empty account makes SendSMTPMessage skip the log-in.
            target.user.clear();
            target.password.clear();
        }
        std::string message;
        if (SendSMTPMessage(target, content, list[i], progress, &message))
            anySent = true;
        else if (error != nullptr)
            *error = message;
    }
    return anySent;
}

} // namespace quorvel::crash
