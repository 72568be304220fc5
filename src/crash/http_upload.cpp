/*
 * Splits and joins server URLs, and sends files to a server either as one multipart POST over HTTP
 * or as one FTP upload per file, using libcurl. Both upload functions report state 0 themselves,
 * take a handle from NewHandle and pass it with a Transfer to CommonOptions, after which libcurl
 * drives the progress and data callbacks during curl_easy_perform. The proxy is process-wide state
 * behind a mutex and is read afresh for each transfer, so it has to be set before an upload starts
 * to affect it. Results are codes, with 0 for success and a text in message otherwise.
 */
#include "crash/http_upload.h"

#include <cctype>
#include <fstream>
#include <iterator>
#include <mutex>
#include <random>

#include <curl/curl.h>

namespace quorvel::crash {

namespace {

// The cast matters because isalnum is undefined for negative char values, which bytes above 127
// can be. A colon, "@" or underscore fails the test, and ParseURL relies on that to tell a host
// from other text.
bool IsHostChar(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '.';
}

std::string Trim(const std::string& text) {
    const auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos) return {};
    return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

// Sets ok to whether the file could be opened, so an empty file gives ok with no bytes, while a
// missing one gives no bytes and ok false.
std::string ReadFileBytes(const std::filesystem::path& file, bool* ok) {
    std::ifstream in(file, std::ios::binary);
    *ok = static_cast<bool>(in);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// ":port" for a port of its own, nothing for the default (0).
std::string PortPart(int port) {
    std::string part;
    if (port != 0) part.append(1, ':').append(std::to_string(port));
    return part;
}

// Hold lock while reading or writing the strings, since uploads and the setters may run on
// different threads. The proxy string is "host:port", or empty for a direct connection.
struct ProxySettings {
    std::mutex lock;
    std::string proxy, user, password;
};
ProxySettings& UploadProxy() {
    static ProxySettings settings;
    return settings;
}

} // namespace

bool ParseURL(const std::string& url, ParsedURL& parsed) {
    parsed = {};
    std::string rest = Trim(url);
    // The added slash gives the port search a fixed end and ensures that a host without a path is
    // still followed by "/".
    if (rest.empty() || rest.back() != '/') rest += '/';
    // The port: digits before the final "/" preceded by ":".
    std::size_t digitsStart = rest.size() - 1;
    while (digitsStart > 0 && std::isdigit(static_cast<unsigned char>(rest[digitsStart - 1])))
        --digitsStart;
    if (digitsStart > 0 && rest[digitsStart - 1] == ':' && digitsStart < rest.size() - 1) {
        const std::string digits = rest.substr(digitsStart, rest.size() - 1 - digitsStart);
        // Five digits at most keep std::stoi from overflowing, so the range test below sees the
        // real number.
        if (digits.size() > 5) return false;
        parsed.port = std::stoi(digits);
        if (parsed.port > 65535) return false;
        // Erases the colon and the digits but keeps the final slash: "host:8080/" becomes "host/".
        rest.erase(digitsStart - 1, rest.size() - digitsStart);
    }
    const auto scheme = rest.find("://");
    if (scheme != std::string::npos &&
        std::all_of(rest.begin(), rest.begin() + scheme, IsHostChar)) {
        parsed.scheme = rest.substr(0, scheme);
        rest.erase(0, scheme + 3);
    }
    // Credentials only stand before the host, that is before an "@" ahead of the first "/".
    const auto at = rest.find('@');
    if (at != std::string::npos && at < rest.find('/')) {
        const std::string credentials = rest.substr(0, at);
        // The first colon separates the two, so a password may itself contain colons. Without a
        // colon the whole text is the user.
        const auto colon = credentials.find(':');
        parsed.user = credentials.substr(0, colon);
        if (colon != std::string::npos) parsed.password = credentials.substr(colon + 1);
        rest.erase(0, at + 1);
    }
    const auto slash = rest.find('/');
    const std::string host = rest.substr(0, slash);
    if (std::all_of(host.begin(), host.end(), IsHostChar)) {
        parsed.host = host;
        rest.erase(0, slash == std::string::npos ? rest.size() : slash + 1);
    }
    if (!rest.empty() && rest.back() == '/') rest.pop_back();
    parsed.path = rest;
    return true;
}

std::string BuildURL(const std::string& url, const std::string& user, const std::string& password,
                     int port) {
    std::string result = url;
    result += PortPart(port);
    if (!user.empty() || !password.empty()) {
        const std::string credentials = user + ":" + password + "@";
        const auto scheme = result.find("://");
        if (scheme != std::string::npos)
            result.insert(scheme + 3, credentials);
        else
            result.insert(0, credentials);
    }
    return result;
}

// Builds the whole body in memory, each part opened by "--" and the boundary, and the end marked
// by the boundary with "--" on both sides. A file that can't be opened still gets its part, with
// an empty file name and no content.
MultipartBody BuildMultipartBody(const std::vector<MultipartPart>& parts) {
    static std::mutex randomLock;
    static std::mt19937 random{std::random_device{}()};
    MultipartBody body;
    {
        // The generator is shared by all callers and changes with every draw, so it must not be
        // used without the lock.
        std::lock_guard guard(randomLock);
        char numbers[16];
        std::uniform_int_distribution<int> d(0, 65534);
        // Each number is at most 65534, hence exactly four hex digits; twelve digits and the
        // terminator fit the 16 bytes.
        std::snprintf(numbers, sizeof numbers, "%04X%04X%04X", d(random), d(random), d(random));
        body.boundary = std::string(27, '-') + numbers;
    }
    body.contentType = "multipart/form-data; boundary=" + body.boundary;
    const std::string p1 = "Content-Disposition: form-data; name=\"";
    for (const auto& part : parts) {
        body.bytes += "--" + body.boundary + "\r\n";
        if (!part.isFile) {
            body.bytes += p1 + part.name + "\";\r\n\r\n" + part.value + "\r\n";
            continue;
        }
        bool ok = false;
        const std::string bytes = ReadFileBytes(part.file, &ok);
        body.bytes += p1 + part.name + "\"; filename=\"" + (ok ? part.fileName : "") + "\";\r\n";
        body.bytes += "Content-Type: application/octet-stream\r\n\r\n";
        if (ok) body.bytes += bytes;
        body.bytes += "\r\n";
    }
    body.bytes += "--" + body.boundary + "--\r\n";
    return body;
}

// An empty host switches back to direct connections. The stored login is kept then, but
// CommonOptions passes it on only while a proxy is set.
void SetUploadProxy(const std::string& host, int port) {
    auto& p = UploadProxy();
    std::lock_guard guard(p.lock);
    p.proxy = host.empty() ? std::string() : host + ":" + std::to_string(port);
}

void SetUploadProxyLogin(const std::string& user, const std::string& password) {
    auto& p = UploadProxy();
    std::lock_guard guard(p.lock);
    p.user = user;
    p.password = password;
}

namespace {

// State of one curl_easy_perform call, handed to the callbacks by address, so it must outlive that
// call.
struct Transfer {
    const UploadProgress* progress = nullptr;
    std::uint64_t total = 0;
    bool connected = false;
    std::string answer;
};

// Reports state 1 once per Transfer, then state 2 with the bytes sent so far. Returning 0 lets the
// transfer go on; another value would make libcurl abort it.
int ProgressOf(void* data, curl_off_t, curl_off_t, curl_off_t, curl_off_t uploaded) {
    auto* t = static_cast<Transfer*>(data);
    if (t->progress == nullptr || !*t->progress) return 0;
    if (!t->connected) {
        t->connected = true;
        (*t->progress)(1, t->total, 0);
    }
    if (uploaded > 0) (*t->progress)(2, t->total, static_cast<std::uint64_t>(uploaded));
    return 0;
}

// libcurl treats a returned count that differs from the one delivered as a write error and ends
// the transfer.
std::size_t KeepAnswer(char* data, std::size_t size, std::size_t count, void* user) {
    static_cast<Transfer*>(user)->answer.append(data, size * count);
    return size * count;
}

// The common settings of every upload: no proxy from the environment unless configured, the
// server's certificate and name verified (libcurl's defaults, never switched off), progress.
void CommonOptions(CURL* curl, Transfer& transfer) {
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_USERAGENT, "ZidezoVer");
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, 30L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
    // libcurl calls the progress function only when NOPROGRESS is off, and it is on by default.
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, ProgressOf);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &transfer);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, KeepAnswer);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &transfer);
    auto& p = UploadProxy();
    // The lock may be released on return because libcurl copies string options such as the proxy
    // and its login.
    std::lock_guard guard(p.lock);
    curl_easy_setopt(curl, CURLOPT_PROXY, p.proxy.c_str()); // "" means direct
    if (!p.proxy.empty()) {
        curl_easy_setopt(curl, CURLOPT_PROXYUSERNAME, p.user.c_str());
        curl_easy_setopt(curl, CURLOPT_PROXYPASSWORD, p.password.c_str());
    } else {
        curl_easy_setopt(curl, CURLOPT_NOPROXY, "*");
    }
}

CURL* NewHandle() {
    // The static initialiser runs the global start once, even with several threads arriving
    // together. A failure is remembered, so every later call returns null as well.
    static const bool started = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
    return started ? curl_easy_init() : nullptr;
}

} // namespace

// Returns 0 for an answer with status 200, -1 when libcurl can't start, the libcurl code when the
// transfer fails, and otherwise the HTTP status, so a 404 returns 404 with the message "HTTP
// status 404".
int UploadFilesHTTP(const std::string& host, const std::string& path, const std::string& user,
                    std::string& message, const UploadProgress& progress,
                    const std::vector<std::pair<std::string, std::string>>& fields,
                    const std::vector<std::string>& displayNames,
                    const std::vector<std::filesystem::path>& files, bool https, int port,
                    const std::string& password) {
    message.clear();
    CURL* curl = NewHandle();
    if (curl == nullptr) {
        message = "Cannot start the web library.";
        return -1;
    }
    std::vector<MultipartPart> parts;
    for (const auto& [name, value] : fields)
        parts.push_back({name, value, {}, {}, false});
    for (std::size_t i = 0; i < files.size(); ++i) {
        std::error_code ec;
        // Skipped files leave a gap in the numbering: if the second of three is missing, the parts
        // are el_upload_file_0 and el_upload_file_2. Names from displayNames thus stay matched by
        // index. The error code overload keeps a failed lookup from throwing.
        if (!std::filesystem::is_regular_file(files[i], ec)) continue;
        const std::string shown =
            i < displayNames.size() ? displayNames[i] : files[i].filename().string();
        parts.push_back({"el_upload_file_" + std::to_string(i), {}, files[i], shown, true});
    }
    const MultipartBody body = BuildMultipartBody(parts);
    Transfer transfer;
    transfer.progress = &progress;
    transfer.total = body.bytes.size();
    if (progress) progress(0, transfer.total, 0);

    std::string target = path;
    if (target.empty() || target.front() != '/') target.insert(0, "/");
    const std::string url = std::string(https ? "https://" : "http://") + host +
                            (port != 0 ? ":" + std::to_string(port) : "") + target;
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    CommonOptions(curl, transfer);
    curl_easy_setopt(curl, CURLOPT_POST, 1L);
    // libcurl keeps only the pointer, so body must live until the transfer ends. The explicit size
    // is needed because file bytes may include zeros, where libcurl would otherwise stop counting.
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.bytes.data());
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.bytes.size()));
    curl_slist* headers = nullptr;
    headers = curl_slist_append(headers, ("Content-Type: " + body.contentType).c_str());
    // An empty Expect header stops libcurl from asking for "100 Continue" and waiting for it
    // before sending a larger body.
    headers = curl_slist_append(headers, "Expect:");
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    if (!user.empty() || !password.empty()) {
        curl_easy_setopt(curl, CURLOPT_HTTPAUTH, CURLAUTH_BASIC);
        curl_easy_setopt(curl, CURLOPT_USERNAME, user.c_str());
        curl_easy_setopt(curl, CURLOPT_PASSWORD, password.c_str());
    }
    const CURLcode result = curl_easy_perform(curl);
    int code = 0;
    if (result != CURLE_OK) {
        code = static_cast<int>(result);
        message = curl_easy_strerror(result);
    } else {
        long status = 0;
        curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
        if (status != 200) {
            code = static_cast<int>(status);
            message = "HTTP status " + std::to_string(status);
        }
    }
    // The header list isn't copied by libcurl, so it can be freed only after the transfer.
    curl_slist_free_all(headers);
    curl_easy_cleanup(curl);
    return code;
}

// Sends the files one after another, each with its own handle. Files that can't be opened are
// passed over; the first failed transfer ends the loop with its libcurl code, leaving earlier
// files on the server.
int UploadFilesFTP(const std::string& host, const std::string& folder, const std::string& user,
                   std::string& message, const UploadProgress& progress,
                   const std::vector<std::string>& displayNames,
                   const std::vector<std::filesystem::path>& files, int port,
                   const std::string& password) {
    message.clear();
    std::uint64_t total = 0;
    for (const auto& f : files) {
        std::error_code ec;
        const auto size = std::filesystem::file_size(f, ec);
        if (!ec) total += size;
    }
    if (progress) progress(0, total, 0);
    std::string remote = folder;
    // Appending first makes front() valid for an empty folder. "in" becomes "/in/", and an empty
    // folder becomes "/".
    if (remote.empty() || remote.back() != '/') remote += '/';
    if (remote.front() != '/') remote.insert(remote.begin(), '/');
    for (std::size_t i = 0; i < files.size(); ++i) {
        bool ok = false;
        const std::string bytes = ReadFileBytes(files[i], &ok);
        if (!ok) continue;
        CURL* curl = NewHandle();
        if (curl == nullptr) {
            message = "Cannot start the web library.";
            return -1;
        }
        // Only the last path element is used, so a display name with folders in it doesn't change
        // the remote folder.
        const std::string name =
            std::filesystem::path(i < displayNames.size() ? displayNames[i] : files[i].string())
                .filename()
                .string();
        const std::string url = "ftp://" + host + PortPart(port) + remote + URLEncode(name);
        Transfer transfer;
        transfer.progress = &progress;
        transfer.total = total;
        curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
        CommonOptions(curl, transfer);
        curl_easy_setopt(curl, CURLOPT_UPLOAD, 1L);
        curl_easy_setopt(curl, CURLOPT_FTP_USE_EPSV, 1L);
        curl_easy_setopt(curl, CURLOPT_TRANSFERTEXT, 0L);
        curl_easy_setopt(curl, CURLOPT_USERNAME, user.c_str());
        curl_easy_setopt(curl, CURLOPT_PASSWORD, password.c_str());
        // A view of the unsent remainder, which the read callback shortens; bytes must stay
        // unchanged until the transfer ends.
        std::string_view rest = bytes;
        curl_easy_setopt(curl, CURLOPT_READDATA, &rest);
        curl_easy_setopt(
            curl, CURLOPT_READFUNCTION,
            +[](char* buffer, std::size_t size, std::size_t count, void* data) {
                auto* view = static_cast<std::string_view*>(data);
                const std::size_t n = std::min(size * count, view->size());
                std::copy_n(view->data(), n, buffer);
                view->remove_prefix(n);
                return n;
            });
        curl_easy_setopt(curl, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(bytes.size()));
        const CURLcode result = curl_easy_perform(curl);
        curl_easy_cleanup(curl);
        if (result != CURLE_OK) {
            message = curl_easy_strerror(result);
            return static_cast<int>(result);
        }
    }
    return 0;
}

} // namespace quorvel::crash
