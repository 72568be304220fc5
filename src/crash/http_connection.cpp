/*
 * Fills in and submits the forms of a web bug tracker as a browser would, with libcurl for
 * transport and plain string searches in place of an HTML parser. NewRequest starts a request and
 * drops the old fields but keeps the last answer, so the Copy and Select methods can carry values
 * from that page into the new form. Execute then clears the answer, builds the URL and body, sends
 * them and follows redirections itself, keeping cookies in the one curl handle. The order is
 * therefore NewRequest, then fields and files, then Execute, then the checks on the answer. The
 * free functions build the title, search text and description of a bug entry.
 */
#include "crash/http_connection.h"

#include <algorithm>
#include <cctype>

#include <curl/curl.h>

#include "crash/http_upload.h"

namespace quorvel::crash {

namespace {

CURL* Curl(void* h) {
    return static_cast<CURL*>(h);
}

// The length never changes, so a position found in the lowered copy is also valid in the original
// text. FindTags, HeaderValue and TextAfterMarker depend on this. The cast to unsigned char is
// needed because std::tolower is undefined for negative char values.
std::string Lower(std::string s) {
    for (char& c : s)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

std::string Trim(const std::string& s) {
    // Text made only of blanks has no first character to keep and gives an empty string; the early
    // return keeps npos out of the length calculation.
    const auto first = s.find_first_not_of(" \t\r\n");
    if (first == std::string::npos) return {};
    return s.substr(first, s.find_last_not_of(" \t\r\n") - first + 1);
}

// Write callback for curl; it can run many times for one answer, so it appends. Returning anything
// but the full byte count would make curl abort the transfer.
std::size_t KeepBody(char* data, std::size_t size, std::size_t count, void* user) {
    static_cast<std::string*>(user)->append(data, size * count);
    return size * count;
}

// One tag of an answer page: its opening tag and, for a container, the text up to its end tag.
struct Tag {
    std::string open;  // "<input ...>" with quoted parts intact
    std::string inner; // text between the opening tag and the end tag
};

// The end of an opening tag starting at `at`: the ">" outside quotes.
std::size_t OpenTagEnd(const std::string& body, std::size_t at) {
    // Holds the quote character that is open, or 0. Only the same character closes it, so
    // value="it's > 3" keeps both its apostrophe and its ">" inside the tag.
    char quote = 0;
    for (std::size_t i = at; i < body.size(); ++i) {
        const char c = body[i];
        if (quote != 0) {
            if (c == quote) quote = 0;
        } else if (c == '"' || c == '\'') {
            quote = c;
        } else if (c == '>') {
            return i;
        }
    }
    return std::string::npos;
}

// Collects the tags of one kind in page order. The search runs on a lowered copy, while the text
// is cut from the original body so that values keep their case. `kind` must be lower case to
// match.
std::vector<Tag> FindTags(const std::string& body, const std::string& kind) {
    std::vector<Tag> tags;
    const std::string lower = Lower(body);
    const std::string start = "<" + kind;
    const std::string close = "</" + kind + ">";
    for (std::size_t at = lower.find(start); at != std::string::npos;
         at = lower.find(start, at + 1)) {
        // The character after the name must be a blank or ">", so a search for "option" does not
        // pick up a longer tag name such as "<optional".
        const std::size_t after = at + start.size();
        if (after >= lower.size() ||
            !(std::isspace(static_cast<unsigned char>(lower[after])) || lower[after] == '>'))
            continue;
        const auto end = OpenTagEnd(body, at);
        // An opening tag without its ">" runs to the end of the page, so the search stops here.
        if (end == std::string::npos) break;
        Tag tag;
        tag.open = body.substr(at, end - at + 1);
        // An input has no end tag, so its inner text stays empty.
        if (kind != "input") {
            auto stop = lower.find(close, end + 1);
            // The end tag of an option may be left out, so its text stops at the nearest of
            // "</option>", the next "<option" and "</select". A missing one is npos, the largest
            // value, and loses in std::min. "<option>Low<option>High" thus gives "Low" and "High".
            if (kind == "option") stop = std::min(stop, lower.find("<option", end + 1));
            if (kind == "option") stop = std::min(stop, lower.find("</select", end + 1));
            tag.inner = body.substr(end + 1,
                                    stop == std::string::npos ? std::string::npos : stop - end - 1);
        }
        tags.push_back(std::move(tag));
    }
    return tags;
}

// An attribute of an opening tag, entities decoded; nullopt when absent.
std::optional<std::string> Attribute(const std::string& open, const std::string& name) {
    // Starts behind the "<" and skips the tag name, so the name itself is not taken for an
    // attribute.
    std::size_t i = 1;
    while (i < open.size() && !std::isspace(static_cast<unsigned char>(open[i])) && open[i] != '>')
        ++i;
    while (i < open.size()) {
        while (i < open.size() &&
               (std::isspace(static_cast<unsigned char>(open[i])) || open[i] == '/'))
            ++i;
        if (i >= open.size() || open[i] == '>') break;
        std::size_t nameEnd = i;
        while (nameEnd < open.size() && open[nameEnd] != '=' && open[nameEnd] != '>' &&
               !std::isspace(static_cast<unsigned char>(open[nameEnd])))
            ++nameEnd;
        const std::string attribute = Lower(open.substr(i, nameEnd - i));
        i = nameEnd;
        while (i < open.size() && std::isspace(static_cast<unsigned char>(open[i])))
            ++i;
        // Stays empty for an attribute without "=", such as a bare "selected". The caller then
        // gets an empty string, which differs from the nullopt for an absent attribute.
        std::string value;
        if (i < open.size() && open[i] == '=') {
            ++i;
            while (i < open.size() && std::isspace(static_cast<unsigned char>(open[i])))
                ++i;
            if (i < open.size() && (open[i] == '"' || open[i] == '\'')) {
                const char quote = open[i];
                const auto end = open.find(quote, i + 1);
                value =
                    open.substr(i + 1, end == std::string::npos ? std::string::npos : end - i - 1);
                // Continues behind the closing quote, so text inside a quoted value is not read as
                // further attributes.
                i = end == std::string::npos ? open.size() : end + 1;
            } else {
                std::size_t end = i;
                while (end < open.size() && open[end] != '>' &&
                       !std::isspace(static_cast<unsigned char>(open[end])))
                    ++end;
                value = open.substr(i, end - i);
                i = end;
            }
        }
        if (attribute == Lower(name)) return DecodeHTMLEntities(value);
    }
    return std::nullopt;
}

std::string OptionText(const std::string& inner) {
    std::string text = DecodeHTMLEntities(inner);
    // Entity remains such as "&nbsp" runs go up to the next blank.
    for (auto amp = text.find('&'); amp != std::string::npos; amp = text.find('&', amp)) {
        // For "&nbsp&nbsp Core" the blank is at 10, the first ten characters go, and Trim leaves
        // "Core". With no blank after the "&", the rest of the text is dropped.
        const auto blank = text.find(' ', amp);
        text.erase(amp, blank == std::string::npos ? std::string::npos : blank - amp);
    }
    return Trim(text);
}

struct Option {
    std::string value, text;
    bool selected = false;
};

// Reads the options of the first select with this name. nullopt means the page has no such select;
// an empty list means it has one without options.
std::optional<std::vector<Option>> SelectOptions(const std::string& body, const std::string& name) {
    for (const auto& select : FindTags(body, "select")) {
        if (Attribute(select.open, "name") != name) continue;
        std::vector<Option> options;
        for (const auto& o : FindTags(select.inner, "option")) {
            Option option;
            option.text = OptionText(o.inner);
            // As in HTML, an option without a value attribute stands for its own text.
            option.value = Attribute(o.open, "value").value_or(option.text);
            option.selected = Lower(o.open).find("selected") != std::string::npos;
            options.push_back(std::move(option));
        }
        return options;
    }
    return std::nullopt;
}

} // namespace

// Decodes in a single pass: output is not looked at again, so "&amp;lt;" becomes "&lt;" and not
// "<". Named entities match in any case, and an "&" that starts nothing known is copied as it is.
std::string DecodeHTMLEntities(const std::string& text) {
    static const std::pair<const char*, const char*> named[] = {{"&amp;", "&"},  {"&quot;", "\""},
                                                                {"&lt;", "<"},   {"&gt;", ">"},
                                                                {"&nbsp;", " "}, {"&apos;", "'"}};
    std::string out;
    for (std::size_t i = 0; i < text.size();) {
        if (text[i] == '&') {
            bool done = false;
            for (const auto& [entity, plain] : named) {
                const std::size_t n = std::char_traits<char>::length(entity);
                if (Lower(text.substr(i, n)) == entity) {
                    out += plain;
                    i += n;
                    done = true;
                    break;
                }
            }
            if (done) continue;
            if (i + 2 < text.size() && text[i + 1] == '#') {
                std::size_t j = i + 2;
                while (j < text.size() && std::isdigit(static_cast<unsigned char>(text[j])))
                    ++j;
                // At least one digit and a closing ";" are required. The length limit allows five
                // digits at most, which keeps std::stoi in range. For "&#65;" j ends at i + 4,
                // "65" is converted and "A" is added. Only the low byte of a larger number is
                // kept.
                if (j > i + 2 && j < text.size() && text[j] == ';' && j - i < 8) {
                    out += static_cast<char>(std::stoi(text.substr(i + 2, j - i - 2)) & 0xFF);
                    i = j + 1;
                    continue;
                }
            }
        }
        out += text[i++];
    }
    return out;
}

// The " - 1]" is the starting count that AddRaisedTitle later finds and raises, so the two must
// agree on this form.
std::string TrackerBugTitle(const std::string& version, const std::string& identifier,
                            const std::string& type) {
    return "[v" + version + " - 1]: " + identifier + " (" + type + ")";
}

// Equals the end of the text TrackerBugTitle builds, without version and count. A search for it
// therefore still finds an entry whose count was raised or whose version differs.
std::string TrackerSearchText(const std::string& identifier, const std::string& type) {
    return identifier + " (" + type + ")";
}

std::string TrackerDescription(const std::string& errorText, const std::string& steps) {
    if (steps.empty()) return errorText;
    return errorText + "\r\n\r\n---\r\n\r\n" + steps;
}

THTTPConnectionBase::THTTPConnectionBase(const std::string& applicationURL,
                                         const std::string& proxyURL, HTTPProgress progress)
    : progress_(std::move(progress)) {
    ParsedURL url;
    ParseURL(applicationURL, url);
    https_ = Lower(url.scheme) == "https";
    host_ = url.host;
    // A port of 0 in the parsed URL selects the default of the scheme, 443 or 80.
    port_ = url.port != 0 ? url.port : (https_ ? 443 : 80);
    user_ = url.user;
    password_ = url.password;
    // The query is cut off and a closing slash added, since NewRequest appends the page name
    // directly: "/bugs" becomes "/bugs/". An empty path stays empty, and Execute puts in the
    // leading slash.
    basePath_ = url.path.substr(0, url.path.find('?'));
    if (!basePath_.empty() && basePath_.back() != '/') basePath_ += '/';
    // A proxy setting that starts with ":" has no host and is ignored, as an empty one is.
    if (!proxyURL.empty() && proxyURL.front() != ':') {
        ParsedURL proxy;
        ParseURL(proxyURL, proxy);
        proxy_ = proxy.host + ":" + std::to_string(proxy.port != 0 ? proxy.port : 8080);
        proxyUser_ = proxy.user;
        proxyPassword_ = proxy.password;
    }
    // Has to come last: Connect copies the proxy and login members into the curl handle.
    Connect();
}

THTTPConnectionBase::~THTTPConnectionBase() {
    Disconnect();
}

// Leaves handle_ null when curl cannot be set up; Execute then reports error -1. With a handle
// already present it does nothing.
void THTTPConnectionBase::Connect() {
    if (handle_ != nullptr) return;
    DoProgress(0);
    // The static makes the global initialisation run once per process, even with several threads
    // connecting. A failure is remembered too, so no later connection gets a handle.
    static const bool started = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
    CURL* curl = started ? curl_easy_init() : nullptr;
    if (curl == nullptr) return;
    curl_easy_setopt(curl, CURLOPT_USERAGENT, "ZidezoVer");
    // Keeps curl from using signals for its timeouts, which would affect the whole process when
    // requests run on a secondary thread.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_COOKIEFILE, ""); // cookies for this connection only
    // Execute follows redirections itself, so that it can keep them on the configured host and
    // pick up the Refresh header, which curl does not follow.
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, 30L);
    // Limits one whole transfer in seconds. Execute makes a new transfer for each redirection, so
    // a call can take longer than this.
    curl_easy_setopt(curl, CURLOPT_TIMEOUT, 120L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!proxy_.empty()) {
        curl_easy_setopt(curl, CURLOPT_PROXY, proxy_.c_str());
        curl_easy_setopt(curl, CURLOPT_PROXYUSERNAME, proxyUser_.c_str());
        curl_easy_setopt(curl, CURLOPT_PROXYPASSWORD, proxyPassword_.c_str());
    } else {
        curl_easy_setopt(curl, CURLOPT_PROXY, "");
        // The "*" exempts all hosts from proxying, so proxy variables in the environment have no
        // effect either.
        curl_easy_setopt(curl, CURLOPT_NOPROXY, "*");
    }
    if (!user_.empty() || !password_.empty()) {
        curl_easy_setopt(curl, CURLOPT_HTTPAUTH, CURLAUTH_BASIC);
        curl_easy_setopt(curl, CURLOPT_USERNAME, user_.c_str());
        curl_easy_setopt(curl, CURLOPT_PASSWORD, password_.c_str());
    }
    handle_ = curl;
    DoProgress(1);
}

// Setting handle_ back to null makes a second call do nothing, so the destructor may follow an
// explicit Disconnect, and allows Connect to open a new handle.
void THTTPConnectionBase::Disconnect() {
    if (handle_ == nullptr) return;
    DoProgress(8);
    curl_easy_cleanup(Curl(handle_));
    handle_ = nullptr;
    DoProgress(9);
}

// Leaves response_ alone on purpose: the fields of the new request are usually copied from the
// page received last. It also replaces the path and method that a redirection may have left
// behind.
void THTTPConnectionBase::NewRequest(const std::string& page, HTTPMethod method) {
    requestPath_ = basePath_ + page;
    method_ = method;
    fields_.clear();
    files_.clear();
}

void THTTPConnectionBase::AddField(const std::string& name, const std::string& value) {
    fields_.emplace_back(name, value);
}

void THTTPConnectionBase::AddFile(const std::string& part, const std::filesystem::path& file) {
    files_.emplace_back(part, file);
}

std::optional<std::string> THTTPConnectionBase::InputValue(const std::string& name) const {
    for (const auto& tag : FindTags(response_.body, "input"))
        if (Attribute(tag.open, "name") == name) {
            auto value = Attribute(tag.open, "value");
            // An input with an empty value is passed over and the search goes on to the next one
            // of that name, so CopyInputField never adds an empty field.
            if (value && !value->empty()) return value;
        }
    return std::nullopt;
}

// Unlike InputValue, this returns an empty text as a value, so CopyTextAreaField sends an emptied
// text area as an empty field. Line breaks of the page are already blanks here, because Execute
// replaced them.
std::optional<std::string> THTTPConnectionBase::TextAreaText(const std::string& name) const {
    for (const auto& tag : FindTags(response_.body, "textarea"))
        if (Attribute(tag.open, "name") == name) return Trim(DecodeHTMLEntities(tag.inner));
    return std::nullopt;
}

// nullopt covers both a missing select and one with no option marked as selected; the first option
// is not taken as a default.
std::optional<std::string> THTTPConnectionBase::SelectedValue(const std::string& name) const {
    const auto options = SelectOptions(response_.body, name);
    if (!options) return std::nullopt;
    for (const auto& o : *options)
        if (o.selected) return o.value;
    return std::nullopt;
}

std::optional<std::string> THTTPConnectionBase::OptionValueByText(const std::string& name,
                                                                  const std::string& text) const {
    const auto options = SelectOptions(response_.body, name);
    if (!options) return std::nullopt;
    for (const auto& o : *options)
        if (o.text == text) return o.value;
    // Without an option of exactly this text, the one the page has selected is kept.
    return SelectedValue(name);
}

void THTTPConnectionBase::CopyInputField(const std::string& name) {
    if (auto v = InputValue(name)) AddField(name, *v);
}

void THTTPConnectionBase::CopyTextAreaField(const std::string& name) {
    if (auto v = TextAreaText(name)) AddField(name, *v);
}

void THTTPConnectionBase::CopySelectField(const std::string& name) {
    if (auto v = SelectedValue(name))
        AddField(name, *v);
    else
        CopyInputField(name);
}

void THTTPConnectionBase::CopySelectFieldIfSet(const std::string& name) {
    if (auto v = SelectedValue(name)) {
        // A selected but empty value adds nothing, and the input is not tried in that case.
        if (!v->empty()) AddField(name, *v);
    } else {
        CopyInputField(name);
    }
}

void THTTPConnectionBase::SelectOptionByText(const std::string& name, const std::string& text) {
    if (auto v = OptionValueByText(name, text)) AddField(name, *v);
}

// Raises the count in a title: in "[v1.2 - 1]: ..." the dash is found at 5 and the "]" at 9, so
// the digits are the one character at 8, and "1" becomes "2". A title without a readable count is
// copied unchanged. False is returned only when the count has reached 9999, and then no field is
// added.
bool THTTPConnectionBase::AddRaisedTitle(const std::string& name) {
    const auto value = InputValue(name);
    if (!value) return true;
    const auto dash = value->find(" - ");
    if (dash == std::string::npos) {
        AddField(name, *value);
        return true;
    }
    const auto close = value->find(']', dash);
    const std::string digits =
        value->substr(dash + 3, close == std::string::npos ? std::string::npos : close - dash - 3);
    // Nine digits at most keep std::stol in range even where long has 32 bits.
    if (digits.empty() || digits.size() > 9 ||
        !std::all_of(digits.begin(), digits.end(),
                     [](char c) { return std::isdigit(static_cast<unsigned char>(c)); })) {
        AddField(name, *value);
        return true;
    }
    const long count = std::stol(digits);
    if (count >= 9999) return false;
    std::string raised = *value;
    raised.replace(dash + 3, digits.size(), std::to_string(count + 1));
    AddField(name, raised);
    return true;
}

void THTTPConnectionBase::AddCustomFields(
    const std::vector<std::pair<std::string, std::string>>& fields) {
    // The last four pairs are left out: six pairs give two fields, four or fewer give none.
    const std::size_t own = fields.size() >= 4 ? fields.size() - 4 : 0;
    for (std::size_t i = 0; i < own; ++i) {
        // Removes fields of the same name first, so a custom value replaces one copied from the
        // page instead of being sent beside it. Among equal names in the list the last wins.
        std::erase_if(fields_, [&](const auto& f) { return f.first == fields[i].first; });
        fields_.push_back(fields[i]);
    }
}

namespace {

struct HeaderLines {
    std::string text;
};

// Curl calls this once per complete header line, which is why the start of the line can be tested
// here.
std::size_t KeepHeader(char* data, std::size_t size, std::size_t count, void* user) {
    auto* h = static_cast<HeaderLines*>(user);
    const std::string line(data, size * count);
    if (line.starts_with("HTTP/")) h->text.clear(); // a new answer (after a 100 Continue)
    h->text += line;
    return size * count;
}

std::string HeaderValue(const std::string& headers, const std::string& name) {
    const std::string lower = Lower(headers);
    // The leading line break ties the name to the start of a line, so it cannot match inside
    // another header's value. The 2 added below skips that break and the colon.
    const auto at = lower.find("\n" + Lower(name) + ":");
    if (at == std::string::npos) return {};
    const auto start = at + name.size() + 2;
    const auto end = headers.find('\n', start);
    return Trim(headers.substr(start, end == std::string::npos ? std::string::npos : end - start));
}

} // namespace

// True means that an answer arrived, whatever its HTTP status; callers judge it by statusCode or
// ResponseMatches. False means no handle or a failed transfer, with the reason in response_. After
// ten followed redirections the loop ends with the last answer kept.
bool THTTPConnectionBase::Execute() {
    response_.Clear();
    if (handle_ == nullptr) {
        response_.errorCode = -1;
        response_.errorMessage = "No connection.";
        return false;
    }
    CURL* curl = Curl(handle_);
    for (int hops = 0; hops < 10; ++hops) {
        std::string path = requestPath_;
        // A full URL keeps only its path: every request goes to the application's host.
        if (const auto scheme = path.find("://"); scheme != std::string::npos) {
            const auto slash = path.find('/', scheme + 3);
            path = slash == std::string::npos ? "/" : path.substr(slash);
        }
        if (path.empty() || path.front() != '/') path.insert(0, "/");
        std::string body;
        std::string contentType;
        if (method_ == HTTPMethod::Get) {
            for (const auto& [name, value] : fields_) {
                // The page may already carry a query: "/a?b=1" with the field c=2 becomes
                // "/a?b=1&c=2".
                path += path.find('?') == std::string::npos ? "?" : "&";
                path += URLEncode(name) + "=" + URLEncode(value);
            }
        } else if (method_ == HTTPMethod::PostUrlEncoded) {
            contentType = "application/x-www-form-urlencoded";
            for (const auto& [name, value] : fields_) {
                if (!body.empty()) body += "&";
                body += name + "=" + URLEncode(value);
            }
        } else {
            std::vector<MultipartPart> parts;
            for (const auto& [name, value] : fields_)
                parts.push_back({name, value, {}, {}, false});
            for (const auto& [part, file] : files_)
                parts.push_back({part, {}, file, file.filename().string(), true});
            auto multipart = BuildMultipartBody(parts);
            body = std::move(multipart.bytes);
            contentType = multipart.contentType;
        }
        const std::string url = std::string(https_ ? "https://" : "http://") + host_ + ":" +
                                std::to_string(port_) + path;
        curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
        curl_slist* headers = nullptr;
        // A header name without a value makes curl leave that header out, so it does not wait for
        // a "100 Continue" before sending a large body.
        headers = curl_slist_append(headers, "Expect:");
        if (method_ == HTTPMethod::Get) {
            // The handle keeps its options between transfers, so this is needed to turn it back to
            // GET after a POST.
            curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
        } else {
            curl_easy_setopt(curl, CURLOPT_POST, 1L);
            // Curl keeps only the pointer, so body must live until curl_easy_perform returns. The
            // explicit size below lets file contents with zero bytes go out whole.
            curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.data());
            curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE,
                             static_cast<curl_off_t>(body.size()));
            headers = curl_slist_append(headers, ("Content-Type: " + contentType).c_str());
        }
        curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
        std::string answer;
        HeaderLines headerLines;
        curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, KeepBody);
        curl_easy_setopt(curl, CURLOPT_WRITEDATA, &answer);
        curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, KeepHeader);
        curl_easy_setopt(curl, CURLOPT_HEADERDATA, &headerLines);
        DoProgress(6, 0);
        const CURLcode result = curl_easy_perform(curl);
        // Curl does not copy the list, so it can be freed only after the transfer; the next round
        // sets a new one before it performs.
        curl_slist_free_all(headers);
        if (result != CURLE_OK) {
            response_.errorCode = static_cast<int>(result);
            response_.errorMessage = curl_easy_strerror(result);
            return false;
        }
        DoProgress(6, 100);
        long status = 0;
        curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
        response_.statusCode = static_cast<int>(status);
        const auto firstLineEnd = headerLines.text.find("\r\n");
        const std::string statusLine = headerLines.text.substr(0, firstLineEnd);
        // The text follows the second blank: "HTTP/1.1 404 Not Found" gives "Not Found". It is
        // empty when the server sends only the code.
        const auto codeAt = statusLine.find(' ');
        const auto textAt = codeAt == std::string::npos ? codeAt : statusLine.find(' ', codeAt + 1);
        response_.statusText = textAt == std::string::npos ? "" : statusLine.substr(textAt + 1);
        response_.headers = headerLines.text;
        // The name comes from the path requested in this round, so after a followed redirection it
        // is the final page: "/bugs/view.php?id=3" gives "view.php".
        std::string document = path.substr(0, path.find('?'));
        response_.documentName = document.substr(document.rfind('/') + 1);
        for (char& c : answer)
            if (static_cast<unsigned char>(c) < 32) c = ' ';
        response_.body = std::move(answer);

        // Redirections: a refresh header on a 200 answer counts as 302; only 302 is followed at
        // once, 301 and 303 set the path of the next request.
        std::string next;
        int code = response_.statusCode;
        const std::string refresh = HeaderValue(response_.headers, "Refresh");
        if (code == 200 && Lower(refresh).find("url=") != std::string::npos) {
            // For "0;url=view.php" the search finds 2, and the text from 6 on is the target.
            next = Trim(refresh.substr(Lower(refresh).find("url=") + 4));
            code = 302;
        } else if (code == 301 || code == 302 || code == 303) {
            next = HeaderValue(response_.headers, "Location");
        }
        if (next.empty()) break;
        // A relative target is resolved against the directory of the current path:
        // "/bugs/report.php?x=1" and "view.php" give "/bugs/view.php". The query is cut first,
        // since a slash in it would mislead rfind.
        if (next.find("://") == std::string::npos && next.front() != '/')
            next = path.substr(0, path.substr(0, path.find('?')).rfind('/') + 1) + next;
        requestPath_ = next;
        // The target is fetched with GET and without the submitted fields, so a form is not posted
        // twice. After 301 or 303 this state stays for the next Execute unless NewRequest replaces
        // it.
        method_ = HTTPMethod::Get;
        fields_.clear();
        files_.clear();
        if (code != 302) break;
    }
    DoProgress(7);
    return true;
}

// A condition that is nullopt is not checked, and those given must all hold. Comparisons ignore
// case.
bool THTTPConnectionBase::ResponseMatches(const std::optional<std::string>& document,
                                          const std::optional<std::string>& contains,
                                          const std::optional<std::string>& lacks) const {
    if (document && Lower(*document) != Lower(response_.documentName)) return false;
    const std::string body = Lower(response_.body);
    if (contains && body.find(Lower(*contains)) == std::string::npos) return false;
    if (lacks && body.find(Lower(*lacks)) != std::string::npos) return false;
    return true;
}

// `occurrence` counts from 1. With the marker "id=", the text "?id=42&x=1" gives "42", as the
// value ends at the first blank, quote or other delimiter. A missing occurrence gives an empty
// string. The result is cut from the original body and keeps its case.
std::string THTTPConnectionBase::TextAfterMarker(const std::string& marker, int occurrence) const {
    const std::string body = Lower(response_.body);
    const std::string lowerMarker = Lower(marker);
    std::size_t at = std::string::npos;
    for (std::size_t from = 0; occurrence > 0; --occurrence) {
        at = body.find(lowerMarker, from);
        if (at == std::string::npos) return {};
        from = at + 1;
    }
    const std::size_t start = at + marker.size();
    const auto end = response_.body.find_first_of(" \"&'<>\\", start);
    return response_.body.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

} // namespace quorvel::crash
