/*
 * Files a crash report through a tracker's own web pages, as a person with a browser would.
 * SendTrackerReport picks one sender, opens a single connection and hands both the connection and
 * the report to Send. Each dialogue repeats one cycle: NewRequest, the fields, Execute, then a
 * look for known text in the answer. The connection is the shared state: fields added after
 * NewRequest are copied from the page that the previous Execute fetched, so requests cannot be
 * reordered freely. A step whose answer lacks the expected text ends the dialogue with the result
 * code of that step.
 */
#include "crash/bugtracker.h"

#include <memory>

namespace quorvel::crash {

// Searches linearly and takes the first match, so a user's field hides a library field of the same
// name further back. An absent name gives an empty string, which callers cannot tell from a field
// that is present but empty.
std::string TrackerReport::Custom(const std::string& name) const {
    for (const auto& [n, v] : customFields)
        if (n == name) return v;
    return {};
}

namespace {

using M = HTTPMethod;

// These two links do double duty: their presence in the search result shows that the bug exists,
// and the text behind them is its id. A change here affects both uses.
const std::string kUpdatePage = "bug_update_page.php?bug_id=";
const std::string kUpdateAdvanced = "bug_update_advanced_page.php?bug_id=";

} // namespace

// Goes through login, project, search and then one of two endings: a new bug, or a raised count in
// the bug that was found. The project is set before the search, and the numbers given to
// DoProgress follow the same order.
int THTTPMantisSendReport::Send(THTTPConnectionBase& c, const TrackerReport& r) {
    // 1. Log in.
    c.DoProgress(2);
    c.NewRequest("login.php", M::PostUrlEncoded);
    c.AddField("return", "login_select_proj_page.php");
    c.AddField("username", r.user);
    c.AddField("password", r.password);
    // A login may land on the project selection or straight on the my-view page, so either one
    // with its typical markup is accepted. A failed transfer and a refused login give the same
    // result code.
    if (!c.Execute() || !(c.ResponseMatches("login_select_proj_page.php", "name=\"project_id\"") ||
                          c.ResponseMatches("my_view_page.php", "bug_report_page.php\">")))
        return kTrackerInvalidLogin;
    // 2. The project.
    c.DoProgress(3);
    // When this check already holds for the page after the login, the set_project request is left
    // out. The same check is one of the three signs of success after that request.
    if (!c.ResponseMatches("my_view_page.php", std::nullopt, "<select name=\"project_id\"")) {
        c.NewRequest("set_project.php", M::PostUrlEncoded);
        c.SelectOptionByText("project_id", r.project);
        if (!c.Execute()) return kTrackerInvalidSelection;
        // The name must stand directly before the closing tag, after either ">" or a space. For
        // project "Core" both ">Core</option>" and "- Core</option>" match, while ">Core
        // Tools</option>" does not.
        const bool selected =
            c.ResponseMatches("my_view_page.php", ">" + r.project + "</option>") ||
            c.ResponseMatches("my_view_page.php", " " + r.project + "</option>") ||
            c.ResponseMatches("my_view_page.php", std::nullopt, "<select name=\"project_id\"");
        if (!selected) return kTrackerInvalidSelection;
    }
    // 3. Search by the error identifier.
    c.DoProgress(4);
    c.NewRequest("view_all_set.php?f=3", M::PostUrlEncoded);
    c.AddField("type", "1");
    c.AddField("page_number", "1");
    c.AddField("view_type", "simple");
    c.AddField("search", TrackerSearchText(r.errorIdentifier, r.exceptionType));
    if (!c.Execute() ||
        !(c.ResponseMatches("view_all_bug_page.php", "name=\"reset_query_button\"") ||
          c.ResponseMatches("view_all_bug_page.php", "name=\"source_query_id\"")))
        return kTrackerInvalidSearch;
    // One link of either kind is enough to take the path of the existing bug; without one a new
    // bug is filed.
    const bool existing = c.ResponseMatches(std::nullopt, kUpdatePage) ||
                          c.ResponseMatches(std::nullopt, kUpdateAdvanced);
    if (!existing) {
        // 4. A new bug with the report archive.
        c.NewRequest("bug_report_advanced_page.php", M::Get);
        if (!c.Execute() || !c.ResponseMatches(std::nullopt, "name=\"file\" type=\"file\""))
            return kTrackerInvalidInsert;
        c.NewRequest("bug_report.php", M::PostMultipart);
        c.CopyInputField("m_id");
        c.CopyInputField("project_id");
        c.SelectOptionByText("handler_id", r.assignee);
        c.SelectOptionByText("category", r.category);
        c.AddField("reproducibility", "10");
        c.CopySelectField("severity");
        c.CopySelectField("priority");
        c.CopyInputField("platform");
        c.AddField("os", r.Custom("EL_OSType"));
        c.AddField("os_build", r.Custom("EL_OSBuild"));
        c.AddField("build", r.programVersion);
        c.AddField("summary",
                   TrackerBugTitle(r.programVersion, r.errorIdentifier, r.exceptionType));
        c.AddField("description", r.errorText);
        c.AddField("steps_to_reproduce", r.Custom("EL_ReproduceText"));
        c.AddField("additional_info", "");
        c.AddField("view_state", "10");
        c.CopyInputField("report_stay");
        // The token belongs to the form page just fetched and goes back unchanged with the post.
        c.CopyInputField("bug_report_token");
        c.SelectOptionByText("category_id", r.category);
        c.AddCustomFields(r.customFields);
        // An empty path only leaves the file part out; the bug is still filed with its texts.
        if (!r.attachedFile.empty()) c.AddFile("file", r.attachedFile);
        // A completed request does not prove that the bug was saved, so the answer must also link
        // to a bug's view page.
        if (c.Execute() && c.ResponseMatches("bug_report.php", "href=\"view.php?id="))
            return kTrackerSent;
        return kTrackerInvalidInsert;
    }
    // 5. The existing bug: raise its count.
    c.DoProgress(5);
    // The id comes from the search result, so it must be read before the next Execute replaces
    // that answer.
    std::string id = c.TextAfterMarker(kUpdatePage);
    if (id.empty()) id = c.TextAfterMarker(kUpdateAdvanced);
    c.NewRequest("bug_update_page.php", M::Get);
    c.AddField("bug_id", id);
    if (!c.Execute() || !c.ResponseMatches(std::nullopt, "name=\"severity\""))
        return kTrackerInvalidModify;
    c.NewRequest("bug_update.php", M::PostUrlEncoded);
    if (!c.AddRaisedTitle("summary")) return kTrackerSent; // the count has reached its limit
    // The count's limit is tested first, so a closed bug whose count is full gives kTrackerSent
    // and not kTrackerBugClosed.
    const auto status = c.SelectedValue("status");
    // Returning before Execute leaves the closed bug untouched: the raised title has been added to
    // the request but is not sent.
    if (status == "80" || status == "90") return kTrackerBugClosed;
    c.AddField("bug_id", id);
    c.CopyInputField("update_mode");
    // The whole form is posted, not just the new title. These fields are copied from the edit page
    // so that the update carries the bug's present values with it.
    for (const char* name : {"category", "severity", "reproducibility", "reporter_id", "view_state",
                             "handler_id", "priority"})
        c.CopySelectField(name);
    c.CopySelectFieldIfSet("resolution");
    for (const char* name : {"description", "additional_information", "bugnote_text"})
        c.CopyTextAreaField(name);
    // Unlike the copied fields, the build comes from the report, so the bug shows the program
    // version of the latest report sent.
    c.AddField("build", r.programVersion);
    c.CopyInputField("bug_update_token");
    c.CopySelectField("category_id");
    c.AddCustomFields(r.customFields);
    if (c.Execute() && (c.ResponseMatches("bug_update.php", "href=\"view.php?id=") ||
                        c.ResponseMatches("view.php", "href=\"view.php?id=")))
        return kTrackerSent;
    return kTrackerInvalidModify;
}

namespace {

// The "version" field of Bugzilla: the program version when the page offers it, else the
// selected one.
void AddBugzillaVersion(THTTPConnectionBase& c, const std::string& version) {
    // The match is on the exact tag. For version "2.1" an option written as <option value="2.1"
    // selected> does not match, but the copy below then takes it, as it is the selected one.
    if (c.ResponseMatches(std::nullopt, "<option value=\"" + version + "\">"))
        c.AddField("version", version);
    else
        c.CopySelectField("version");
}

} // namespace

// Logs in, searches, and then files or updates. The product's form is opened only once the search
// has found nothing, which is why progress step 3 follows step 4. A new bug takes two posts, one
// for the bug and one for its archive.
int THTTPBugzillaSendReport::Send(THTTPConnectionBase& c, const TrackerReport& r) {
    c.DoProgress(2);
    c.NewRequest("enter_bug.cgi", M::PostUrlEncoded);
    c.AddField("project", r.project);
    c.AddField("Bugzilla_login", r.user);
    c.AddField("Bugzilla_password", r.password);
    // Either of these links on the page counts as proof of a session.
    if (!c.Execute() || !(c.ResponseMatches("enter_bug.cgi", "relogin.cgi") ||
                          c.ResponseMatches("enter_bug.cgi", "index.cgi?logout=1")))
        return kTrackerInvalidLogin;
    c.DoProgress(4);
    c.NewRequest("buglist.cgi", M::Get);
    c.AddField("query_format", "specific");
    c.AddField("order", "relevance desc");
    // Bugs of every status are searched, closed ones too. A crash whose bug was closed therefore
    // ends in kTrackerBugClosed below instead of a duplicate bug.
    c.AddField("bug_status", "__all__");
    c.AddField("product", r.project);
    // Only the error identifier is searched for here; the other two trackers also pass the
    // exception type.
    c.AddField("content", TrackerSearchText(r.errorIdentifier, ""));
    if (!c.Execute() || !c.ResponseMatches("buglist.cgi", "href=\"query.cgi?"))
        return kTrackerInvalidSearch;
    if (!c.ResponseMatches(std::nullopt, "show_bug.cgi?id=")) {
        c.DoProgress(3);
        c.NewRequest("enter_bug.cgi", M::Get);
        c.AddField("product", r.project);
        if (!c.Execute() || !c.ResponseMatches(std::nullopt, "action=\"post_bug.cgi\""))
            return kTrackerInvalidSelection;
        c.NewRequest("post_bug.cgi", M::PostUrlEncoded);
        c.CopyInputField("product");
        AddBugzillaVersion(c, r.programVersion);
        // Where the form has no selected component, the first entry of the components array in the
        // page's script is used instead.
        if (c.SelectedValue("component"))
            c.CopySelectField("component");
        else
            c.AddField("component", c.TextAfterMarker("components[0] = \""));
        for (const char* name :
             {"rep_platform", "op_sys", "priority", "bug_severity", "target_milestone"})
            c.CopySelectField(name);
        c.CopyInputField("bug_status");
        // Without an assignee the bug goes to the account that logged in.
        c.AddField("assigned_to", r.assignee.empty() ? r.user : r.assignee);
        for (const char* name : {"qa_contact", "cc", "estimated_time", "deadline", "bug_file_loc"})
            c.CopyInputField(name);
        c.AddField("short_desc",
                   TrackerBugTitle(r.programVersion, r.errorIdentifier, r.exceptionType));
        c.AddField("comment", TrackerDescription(r.errorText, r.Custom("EL_ReproduceText")));
        for (const char* name : {"keywords", "dependson", "blocked"})
            c.CopyInputField(name);
        c.AddField("form_name", "enter_bug");
        // bug_status is looked up twice, as an input field above and as a select field here.
        c.CopySelectField("bug_status");
        c.AddCustomFields(r.customFields);
        if (!c.Execute() || !c.ResponseMatches("post_bug.cgi", "show_bug.cgi?id="))
            return kTrackerInvalidInsert;
        // The bug exists from here on, so kTrackerInvalidInsert further down can also mean a filed
        // bug without its archive. The id is read now, while the answer to post_bug.cgi is still
        // the current one.
        const auto bug = c.InputValue("id").value_or("");
        c.NewRequest("attachment.cgi", M::PostMultipart);
        c.AddField("bugid", bug);
        c.AddField("action", "insert");
        c.AddField("description", "FILE");
        c.AddField("contenttypemethod", "list");
        c.AddField("contenttypeselection", "application/octet-stream");
        c.AddField("contenttypeentry", "");
        for (int k = 1; k <= 4; ++k)
            c.AddField("flag_type-" + std::to_string(k), "X");
        c.AddField("comment", "");
        // With an empty path the attachment request is still made, only without its data part.
        if (!r.attachedFile.empty()) c.AddFile("data", r.attachedFile);
        if (c.Execute() && c.ResponseMatches("attachment.cgi", "attachment.cgi"))
            return kTrackerSent;
        return kTrackerInvalidInsert;
    }
    c.DoProgress(5);
    const std::string id = c.TextAfterMarker("show_bug.cgi?id=");
    c.NewRequest("show_bug.cgi", M::Get);
    c.AddField("id", id);
    // Any one of these four pieces of markup identifies the edit form, whose layout is not the
    // same everywhere.
    if (!c.Execute() ||
        !(c.ResponseMatches("show_bug.cgi", "name=\"form_name\"") ||
          c.ResponseMatches("show_bug.cgi", "type=\"hidden\" id=\"component\"") ||
          c.ResponseMatches("show_bug.cgi", "select id=\"component\" name=\"component\"") ||
          c.ResponseMatches("show_bug.cgi", "<label for=\"component\" accesskey=\"")))
        return kTrackerInvalidModify;
    c.NewRequest("process_bug.cgi", M::PostUrlEncoded);
    if (!c.AddRaisedTitle("short_desc")) return kTrackerSent;
    // The page offers to reopen a bug only when it is closed, so that choice serves as the test
    // for a closed bug.
    if (c.ResponseMatches(std::nullopt, "value=\"reopen\"") ||
        c.ResponseMatches(std::nullopt, "value=\"reopened\""))
        return kTrackerBugClosed;
    // delta_ts holds the time of the bug's last change as this page saw it. Bugzilla compares it
    // on submission to notice an edit made in between, so it must come from the page just loaded.
    for (const char* name : {"delta_ts", "longdesclength", "id", "token", "alias"})
        c.CopyInputField(name);
    // The request contains bug_file_loc in both cases, empty when the page has no such input.
    if (c.InputValue("bug_file_loc"))
        c.CopyInputField("bug_file_loc");
    else
        c.AddField("bug_file_loc", "");
    for (const char* name : {"product", "component", "rep_platform", "op_sys"})
        c.CopySelectField(name);
    AddBugzillaVersion(c, r.programVersion);
    for (const char* name : {"priority", "bug_severity", "target_milestone"})
        c.CopySelectField(name);
    for (const char* name : {"newcc", "cc", "qa_contact", "status_whiteboard", "keywords"})
        c.CopyInputField(name);
    c.AddField("flag_type-6", "X");
    for (const char* name : {"requestee_type-6", "dependson", "blocked"})
        c.CopyInputField(name);
    c.CopyTextAreaField("comment");
    c.AddField("knob", "none");
    c.CopySelectFieldIfSet("resolution");
    for (const char* name : {"dup_id", "assigned_to", "form_name"})
        c.CopyInputField(name);
    c.AddCustomFields(r.customFields);
    if (c.Execute() && c.ResponseMatches("process_bug.cgi", "show_bug.cgi?id="))
        return kTrackerSent;
    return kTrackerInvalidModify;
}

// All requests go to default.asp, where the fields pre, pg and command select the action. As with
// Bugzilla, the search comes before the new-bug form, so step 3 follows step 4.
int THTTPFogBugzSendReport::Send(THTTPConnectionBase& c, const TrackerReport& r) {
    c.DoProgress(2);
    c.NewRequest("default.asp", M::PostUrlEncoded);
    c.AddField("pre", "preLogon");
    c.AddField("dest", "");
    c.AddField("sPerson", r.user);
    c.AddField("sPassword", r.password);
    c.AddField("fRememberPassword", "0");
    if (!r.Custom("FogBugzTrialID").empty()) c.AddField("ID", r.Custom("FogBugzTrialID"));
    if (!c.Execute() || !c.ResponseMatches("default.asp", "pre=preLogOff"))
        return kTrackerInvalidLogin;
    c.DoProgress(4);
    c.NewRequest("default.asp", M::Get);
    c.AddField("pre", "preSearch");
    c.AddField("pg", "pgList");
    c.AddField("pgBack", "pgSearch");
    c.AddField("search", "1");
    // Closed cases are included in the search, so that a closed one is found and reported as such.
    c.AddField("bAlsoSearchClosedBugs", "ON");
    c.AddField("searchFor", TrackerSearchText(r.errorIdentifier, r.exceptionType));
    if (!c.Execute() || !c.ResponseMatches("default.asp", "searchFor="))
        return kTrackerInvalidSearch;
    // Builds the address for submitting from the current answer, so it must run after the edit
    // page was fetched. The 13 is the length of "sActionToken="; a body with sActionToken=ab12"
    // yields an address ending in &sActionToken=ab12. A page without a token gives the plain
    // address.
    auto submitPage = [&] {
        const auto body = c.Response().body;
        const auto at = body.find("sActionToken=");
        if (at == std::string::npos) return std::string("default.asp?pre=preSubmitBug");
        const auto start = at + 13;
        return "default.asp?pre=preSubmitBug&sActionToken=" +
               body.substr(start, body.find('"', start) - start);
    };
    if (!c.ResponseMatches(std::nullopt, "default.asp?pg=pgeditbug") &&
        !c.ResponseMatches(std::nullopt, "default.asp?pgx=EV&amp;ixBug=")) {
        c.DoProgress(3);
        c.NewRequest("default.asp", M::Get);
        c.AddField("command", "new");
        c.AddField("pg", "pgEditBug");
        if (!c.Execute() || !c.ResponseMatches("default.asp")) return kTrackerInvalidInsert;
        c.NewRequest(submitPage(), M::PostMultipart);
        for (const char* name :
             {"command", "dtTimeStamp", "ixBug", "ixBugEventLatest", "ixPersonLastOwner",
              "ixDiscussTopic", "ixScreenshot", "sOriginalTitle"})
            c.CopyInputField(name);
        c.AddField("sTitle", TrackerBugTitle(r.programVersion, r.errorIdentifier, r.exceptionType));
        c.AddField("sEvent", TrackerDescription(r.errorText, r.Custom("EL_ReproduceText")));
        c.SelectOptionByText("ixProject", r.project);
        // The area's option text includes the project: "Shop" with category "Crash" is looked up
        // as "Shop: Crash".
        c.SelectOptionByText("ixArea", r.project + ": " + r.category);
        // Without an assignee the form's own preselected person is kept.
        if (r.assignee.empty())
            c.CopySelectField("ixPersonAssignedTo");
        else
            c.SelectOptionByText("ixPersonAssignedTo", r.assignee);
        c.CopySelectField("ixCategory");
        c.CopySelectField("ixFixFor");
        c.AddField("ixPriority", "1");
        c.CopyInputField("sDueDate");
        c.CopyInputField("sDueTime");
        c.AddField("hrsCurrEstNew", "");
        for (const char* name : {"hrsElapsedNew", "omitAtt", "fIEFileBrowse"})
            c.CopyInputField(name);
        c.AddField("sVersion", r.programVersion);
        c.CopyInputField("sComputer");
        c.CopyInputField("dblTimeStamp");
        c.AddCustomFields(r.customFields);
        // nFileCount has to agree with the file parts in the request, so both are set together.
        if (!r.attachedFile.empty()) {
            c.AddField("nFileCount", "1");
            c.AddFile("File1", r.attachedFile);
        } else {
            c.AddField("nFileCount", "0");
        }
        if (c.Execute() && c.ResponseMatches("default.asp", "command=resolve")) return kTrackerSent;
        return kTrackerInvalidInsert;
    }
    c.DoProgress(5);
    const std::string id = c.TextAfterMarker("ixBug=");
    c.NewRequest("default.asp", M::Get);
    c.AddField("pg", "pgEditBug");
    c.AddField("command", "edit");
    c.AddField("ixBug", id);
    if (!c.Execute() || !c.ResponseMatches("default.asp", "name=\"OK\""))
        return kTrackerInvalidModify;
    c.NewRequest(submitPage(), M::PostMultipart);
    if (!c.AddRaisedTitle("sTitle")) return kTrackerSent;
    // The link for editing release notes is taken as the mark of a closed case.
    if (c.ResponseMatches(std::nullopt, "default.asp?pg=pgEditReleaseNotes"))
        return kTrackerBugClosed;
    c.CopyInputField("command");
    c.CopyInputField("dtTimeStamp");
    c.AddField("ixBug", id);
    for (const char* name : {"ixBugEventLatest", "ixPersonLastOwner", "ixDiscussTopic",
                             "ixScreenshot", "sOriginalTitle"})
        c.CopyInputField(name);
    for (const char* name :
         {"ixProject", "ixArea", "ixPersonAssignedTo", "ixCategory", "ixFixFor", "ixPriority"})
        c.CopySelectField(name);
    for (const char* name :
         {"sDueDate", "sDueTime", "hrsCurrEstNew", "hrsElapsedNew", "dblTimeStamp", "fIEFileBrowse",
          "idSubscriptionState", "nFileCount", "omitAtt", "sComputer"})
        c.CopyInputField(name);
    c.CopyTextAreaField("sEvent");
    c.AddField("sVersion", r.programVersion);
    c.AddCustomFields(r.customFields);
    if (c.Execute() && c.ResponseMatches("default.asp", "command=resolve")) return kTrackerSent;
    return kTrackerInvalidModify;
}

int SendTrackerReport(TrackerKind kind, const TrackerReport& report, TrackerResponse& response,
                      HTTPProgress progress) {
    std::unique_ptr<THTTPSendReport> sender;
    // Each enumerator needs its case here: sender starts out null and is used below without a
    // test.
    switch (kind) {
    case TrackerKind::Bugzilla:
        sender = std::make_unique<THTTPBugzillaSendReport>();
        break;
    case TrackerKind::FogBugz:
        sender = std::make_unique<THTTPFogBugzSendReport>();
        break;
    case TrackerKind::Mantis:
        sender = std::make_unique<THTTPMantisSendReport>();
        break;
    }
    THTTPConnectionBase connection(report.trackerURL, report.proxyURL, std::move(progress));
    // No request has been made at this point, so there is no answer to report. The -1 and the
    // fixed text stand in for one, and the result is that of a failed login.
    if (!connection.Connected()) {
        response.errorCode = -1;
        response.errorMessage = "Cannot create an HTTP connection with the host.";
        return kTrackerInvalidLogin;
    }
    const int result = sender->Send(connection, report);
    // A connection error takes precedence over the HTTP status. Error 0 with status 200 stores
    // 200, so a non-zero errorCode does not mean failure; the return value decides that.
    response.errorCode = connection.Response().errorCode != 0 ? connection.Response().errorCode
                                                              : connection.Response().statusCode;
    response.errorMessage = connection.Response().errorMessage.empty()
                                ? connection.Response().statusText
                                : connection.Response().errorMessage;
    return result;
}

} // namespace quorvel::crash
