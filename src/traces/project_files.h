#pragma once

// Deleting what a project names. A project file can name any path, so deleting a project (the
// project page) or one of its curves (the project overview) deletes only files that lie inside
// the project's folder; the user sees the list first.

#include "traces/quick_trace_selection.h" // CurrentSpeaker(): the loudspeaker worked on

#include <string>
#include <vector>

namespace quorvel {

class TPro;

// The program-wide project (owned by the main window; null while there is none).
TPro* ProgramProject();
void SetProgramProject(TPro* project);

// True when `path` lies inside `folder` (after resolving "..", links and "\"); an empty folder
// holds nothing.
bool IsInsideFolder(const std::string& path, const std::string& folder);
// The existing trace, IR and sum files of every loudspeaker that lie inside the project's folder,
// each once.
std::vector<std::string> ProjectFilesToDelete(const TPro& project);
// Deletes the files (only those inside the project's folder), the folder when it is empty
// afterwards, and the project file itself. True when every listed file is gone.
bool DeleteProjectFiles(const TPro& project, const std::vector<std::string>& files,
                        const std::string& projectFile);
// Deletes trace file m of loudspeaker i when it lies inside the project's folder and empties the
// project's entry when the file is gone. False (nothing changed) otherwise.
bool DeleteProjectTraceFile(TPro& project, int i, int m);

} // namespace quorvel
