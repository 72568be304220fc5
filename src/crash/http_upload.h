#pragma once

// Web transport of crash reports: the URL helpers, the multipart form body, and the plain uploads
// of the report files to a web form (HTTP or HTTPS) or an FTP folder, through libcurl. Server
// certificates are always verified.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/mail_link.h"

namespace quorvel::crash {

struct ParsedURL {
    std::string scheme, user, password, host;
    int port = 0; // 0 when the URL names none
    std::string path;
};
// Splits a URL as the senders write it (the port, when given, at the very end). False when the
// port digits do not form a number.
bool ParseURL(const std::string& url, ParsedURL& parsed);
// Appends ":" and the port (when not 0), and puts user and password in front of the host.
std::string BuildURL(const std::string& url, const std::string& user, const std::string& password,
                     int port);
// Percent-encoding (letters and digits and the characters of `alsoKept` stay) is the platform's.
using platform::URLEncode;

// A multipart/form-data body. Fields are name=value lines; files are part name and local path.
struct MultipartPart {
    std::string name;
    std::string value;          // for a field
    std::filesystem::path file; // for a file part (empty for a field)
    std::string fileName;       // the name sent for a file part
    bool isFile = false;
};
struct MultipartBody {
    std::string boundary;
    std::string contentType; // "multipart/form-data; boundary=..."
    std::string bytes;
};
// The boundary is 27 "-" and three random four-digit hex numbers. A file that does not exist gets
// its headers with an empty file name and no content.
MultipartBody BuildMultipartBody(const std::vector<MultipartPart>& parts);

// Stage 0 before connecting (total bytes), 1 connected, 2 after each written block (bytes done).
using UploadProgress = std::function<void(int stage, std::uint64_t total, std::uint64_t done)>;

// The proxy of the plain uploads ("host:port"; empty host: direct) and its account.
void SetUploadProxy(const std::string& host, int port);
void SetUploadProxyLogin(const std::string& user, const std::string& password);

// POSTs the fields and every existing file (part "el_upload_file_" + its index in the list) to
// the path. 0 on status 200; otherwise the HTTP status (with its text in `message`) or the
// transfer's error code (with its text).
int UploadFilesHTTP(const std::string& host, const std::string& path, const std::string& user,
                    std::string& message, const UploadProgress& progress,
                    const std::vector<std::pair<std::string, std::string>>& fields,
                    const std::vector<std::string>& displayNames,
                    const std::vector<std::filesystem::path>& files, bool https, int port,
                    const std::string& password);

// Stores every existing file in the remote folder under its display name (passive mode, binary).
int UploadFilesFTP(const std::string& host, const std::string& folder, const std::string& user,
                   std::string& message, const UploadProgress& progress,
                   const std::vector<std::string>& displayNames,
                   const std::vector<std::filesystem::path>& files, int port,
                   const std::string& password);

} // namespace quorvel::crash
