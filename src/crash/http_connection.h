#pragma once

// One connection to a web application, driven as a browser would: requests to pages of the
// application, the answer page kept, and form operations that read the answer's inputs, text
// areas and selects to fill the next request. The bug-tracker senders are built on it. Cookies
// live as long as the connection; server certificates are verified.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace quorvel::crash {

struct THTTPResponse {
    int statusCode = 0;
    std::string statusText;
    std::string headers;
    std::string body;
    std::string documentName; // the last path element of the URL that answered
    int errorCode = 0;
    std::string errorMessage;
    void Clear() { *this = THTTPResponse{}; }
};

enum class HTTPMethod { Get, PostUrlEncoded, PostMultipart };

// Progress states: 0 connecting, 1 connected, 2 login, 3 project or new bug, 4 searching,
// 5 modifying, 6 sending (value = percent), 7 received, 8 disconnecting, 9 disconnected.
using HTTPProgress = std::function<void(int state, int value)>;

class THTTPConnectionBase {
public:
    THTTPConnectionBase(const std::string& applicationURL, const std::string& proxyURL,
                        HTTPProgress progress = {});
    virtual ~THTTPConnectionBase();
    THTTPConnectionBase(const THTTPConnectionBase&) = delete;
    THTTPConnectionBase& operator=(const THTTPConnectionBase&) = delete;

    bool Connected() const { return handle_ != nullptr; }
    void Connect();
    void Disconnect();
    void DoProgress(int state, int value = 0) {
        if (progress_) progress_(state, value);
    }

    void NewRequest(const std::string& page, HTTPMethod method);
    void AddField(const std::string& name, const std::string& value);
    void AddFile(const std::string& part, const std::filesystem::path& file);
    void CopyInputField(const std::string& name);
    void CopyTextAreaField(const std::string& name);
    void CopySelectField(const std::string& name);
    void CopySelectFieldIfSet(const std::string& name);
    void SelectOptionByText(const std::string& name, const std::string& text);
    // Raises the occurrence count in the title input of that name; false at 9999 or more.
    bool AddRaisedTitle(const std::string& name);
    // Every custom field but the last four (the library's own), replacing fields of that name.
    void AddCustomFields(const std::vector<std::pair<std::string, std::string>>& fields);

    // Performs the request; true when an answer was read.
    bool Execute();
    // The answer's document name equals `document` (case-insensitive) and its body holds
    // `contains` and not `lacks` (case-insensitive); a missing argument is not tested.
    bool ResponseMatches(const std::optional<std::string>& document,
                         const std::optional<std::string>& contains = std::nullopt,
                         const std::optional<std::string>& lacks = std::nullopt) const;
    const THTTPResponse& Response() const { return response_; }
    const std::string& RequestPath() const { return requestPath_; }

    // Reading the last answer's forms.
    std::optional<std::string> InputValue(const std::string& name) const;
    std::optional<std::string> TextAreaText(const std::string& name) const;
    std::optional<std::string> SelectedValue(const std::string& name) const;
    std::optional<std::string> OptionValueByText(const std::string& name,
                                                 const std::string& text) const;
    // The text after the occurrence-th (1-based) marker up to a blank, quote, "&", "<", ">" or
    // backslash.
    std::string TextAfterMarker(const std::string& marker, int occurrence = 1) const;

private:
    std::string basePath_;
    std::string requestPath_;
    std::string host_;
    int port_ = 80;
    std::string user_, password_;
    bool https_ = false;
    std::string proxy_, proxyUser_, proxyPassword_;
    HTTPMethod method_ = HTTPMethod::Get;
    std::vector<std::pair<std::string, std::string>> fields_;
    std::vector<std::pair<std::string, std::filesystem::path>> files_;
    void* handle_ = nullptr;
    THTTPResponse response_;
    HTTPProgress progress_;
};

// The bug title "[v<version> - 1]: <identifier> (<type>)", the search text "<identifier>
// (<type>)", and the description (the error text, then "---" and the steps when given).
std::string TrackerBugTitle(const std::string& version, const std::string& identifier,
                            const std::string& type);
std::string TrackerSearchText(const std::string& identifier, const std::string& type);
std::string TrackerDescription(const std::string& errorText, const std::string& steps);

// Entities of an HTML text decoded (&amp; &quot; &lt; &gt; &nbsp; &apos; &#n;).
std::string DecodeHTMLEntities(const std::string& text);

} // namespace quorvel::crash
