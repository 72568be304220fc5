#pragma once

// Filing crash reports in web bug trackers (Mantis, Bugzilla, FogBugz) through their ordinary web
// pages: log in, search for a bug with the same error identifier, then file a new bug with the
// report archive or raise the occurrence count in the existing bug's title.

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "crash/http_connection.h"

namespace quorvel::crash {

enum class TrackerKind { Bugzilla, FogBugz, Mantis };

// Results of a tracker send.
enum : int {
    kTrackerSent = 0,
    kTrackerBugClosed = 1,
    kTrackerInvalidLogin = 3,
    kTrackerInvalidSelection = 4,
    kTrackerInvalidSearch = 5,
    kTrackerInvalidInsert = 6,
    kTrackerInvalidModify = 7,
};

struct TrackerReport {
    std::string trackerURL, proxyURL;
    std::filesystem::path attachedFile;
    std::string programVersion, exceptionType, errorIdentifier, errorText;
    std::string user, password, project, category, assignee;
    // The user's name=value fields, then the library's four: "FogBugzTrialID", "EL_OSType",
    // "EL_OSBuild", "EL_ReproduceText".
    std::vector<std::pair<std::string, std::string>> customFields;

    std::string Custom(const std::string& name) const;
};

struct TrackerResponse {
    int errorCode = 0;
    std::string errorMessage;
};

class THTTPSendReport {
public:
    virtual ~THTTPSendReport() = default;
    virtual int Send(THTTPConnectionBase& connection, const TrackerReport& report) = 0;
};
class THTTPMantisSendReport : public THTTPSendReport {
public:
    int Send(THTTPConnectionBase& connection, const TrackerReport& report) override;
};
class THTTPBugzillaSendReport : public THTTPSendReport {
public:
    int Send(THTTPConnectionBase& connection, const TrackerReport& report) override;
};
class THTTPFogBugzSendReport : public THTTPSendReport {
public:
    int Send(THTTPConnectionBase& connection, const TrackerReport& report) override;
};

// Connects, runs the tracker's dialogue and returns its result; the last answer's error code and
// message go to `response`.
int SendTrackerReport(TrackerKind kind, const TrackerReport& report, TrackerResponse& response,
                      HTTPProgress progress = {});

} // namespace quorvel::crash
