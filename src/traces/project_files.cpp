// Deleting the files of a project, confined to the project's folder.

#include "traces/project_files.h"

#include "core/error_log.h"
#include "platform/paths.h"
#include "traces/project.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

namespace quorvel {

namespace {

// Links and ".." are resolved for the part of the path that exists and the rest is tidied as text,
// so a file that is already gone can still be compared. A failure gives an empty path, which
// IsInsideFolder takes as not inside.
std::filesystem::path resolved(const std::string& path) {
    std::error_code error;
    auto p = std::filesystem::weakly_canonical(platform::NativePath(path), error);
    if (error) return {};
    return p;
}

TPro* programProject = nullptr;

} // namespace

TPro* ProgramProject() {
    return programProject;
}

void SetProgramProject(TPro* project) {
    programProject = project;
}

// Compares whole path components, not text: /a/bc/x is not inside /a/b, because "bc" differs from
// "b". The folder itself does not count as inside either.
bool IsInsideFolder(const std::string& path, const std::string& folder) {
    if (path.empty() || folder.empty()) return false;
    const auto f = resolved(folder);
    const auto p = resolved(path);
    if (f.empty() || p.empty() || p == f) return false;
    auto fi = f.begin();
    auto pi = p.begin();
    for (; fi != f.end(); ++fi, ++pi) {
        if (fi->empty()) continue; // a trailing separator
        if (pi == p.end() || *pi != *fi) return false;
    }
    return pi != p.end();
}

std::vector<std::string> ProjectFilesToDelete(const TPro& project) {
    std::vector<std::string> files;
    const auto add = [&](const std::string& path) {
        if (path.empty() || !platform::FileExists(path)) return;
        if (!IsInsideFolder(path, project.GetPath())) return;
        if (std::find(files.begin(), files.end(), path) == files.end()) files.push_back(path);
    };
    for (int i = 0; i < project.GetLSCount(); ++i) {
        for (int m = 0; m < kProjectFilesPerSpeaker; ++m) {
            add(project.GetFileName(i, m));
            add(project.GetIRFileName(i, m));
        }
        add(project.GetSumFile(i));
    }
    return files;
}

// Tests each path against the folder again, since the list comes back from the caller. A file that
// no longer exists counts as deleted; a failed deletion is reported and the loop goes on with the
// rest.
bool DeleteProjectFiles(const TPro& project, const std::vector<std::string>& files,
                        const std::string& projectFile) {
    bool all = true;
    for (const std::string& file : files) {
        if (!IsInsideFolder(file, project.GetPath())) {
            all = false;
            continue;
        }
        if (platform::FileExists(file) && !platform::DeleteFile(file)) {
            ReportError("Delete project file: " + file);
            all = false;
        }
    }
    // Only an empty folder goes.
    std::error_code error;
    // With files left in the folder, remove() fails into `error` instead of throwing, and `all`
    // stays as it was: a folder that remains is no failure.
    if (!project.GetPath().empty() && platform::DirectoryExists(project.GetPath()))
        std::filesystem::remove(platform::NativePath(project.GetPath()), error);
    if (!projectFile.empty() && platform::FileExists(projectFile) &&
        !platform::DeleteFile(projectFile)) {
        ReportError("Delete project file: " + projectFile);
        all = false;
    }
    return all;
}

// The file goes first and the entry after it, so a failed deletion leaves the project still naming
// the file. An entry whose file is already missing is emptied too.
bool DeleteProjectTraceFile(TPro& project, int i, int m) {
    const std::string file = project.GetFileName(i, m);
    if (file.empty() || !IsInsideFolder(file, project.GetPath())) return false;
    if (platform::FileExists(file) && !platform::DeleteFile(file)) return false;
    project.RemoveFile(i, m);
    return true;
}

} // namespace quorvel
