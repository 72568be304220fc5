/*
 * Finds a mixer program along the search path and starts it as an independent process.
 * OpenSystemMixer picks the name, has FindProgram resolve it to a full path, and spawns that path
 * directly without a shell. Each failure fills the message for the user, and success clears it.
 */
#include "app/system_mixer.h"

#include "core/language_texts.h"

#include <cstdlib>
#include <filesystem>
#include <thread>
#include <vector>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace quorvel {

namespace {

// The text with the program's name in place of its "%s".
std::string withName(std::string text, std::string_view name) {
    // Only the first marker is replaced, and a text without one stays as it is; a language text is
    // thus never used as a format string.
    if (const auto at = text.find("%s"); at != std::string::npos) text.replace(at, 2, name);
    return text;
}

} // namespace

std::string FindProgram(std::string_view name, std::string_view searchPath) {
    while (!searchPath.empty()) {
        // For "/usr/bin:/bin" the colon is at 8, so the first pass tries "/usr/bin" and then drops
        // 9 characters, leaving "/bin" for the last pass. Empty entries are skipped.
        const std::size_t colon = searchPath.find(':');
        const std::string_view dir = searchPath.substr(0, colon);
        if (!dir.empty()) {
            const std::string candidate = std::string(dir) + "/" + std::string(name);
            std::error_code ec;
            // Directories can carry the execute permission too, hence the test for a regular file;
            // with the error code an unreadable path counts as no match instead of throwing.
            if (std::filesystem::is_regular_file(candidate, ec) &&
                access(candidate.c_str(), X_OK) == 0)
                return candidate;
        }
        if (colon == std::string_view::npos) break;
        searchPath.remove_prefix(colon + 1);
    }
    return {};
}

bool OpenSystemMixer(bool jack, std::string& message) {
    const std::string_view name = jack ? kJackMixer : kPulseMixer;
    const char* path = std::getenv("PATH");
    const std::string program = FindProgram(name, path ? path : "/usr/bin:/bin");
    if (program.empty()) {
        message = withName(LanguageTextOr(3960, "No mixer program found. Install \"%s\" to set "
                                                "the levels of the sound devices."),
                           name);
        return false;
    }
    std::vector<char*> argv = {const_cast<char*>(program.c_str()), nullptr};
    pid_t pid = 0;
    if (posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv.data(), environ) != 0) {
        message = withName(LanguageTextOr(3961, "The mixer program \"%s\" could not be started."),
                           program);
        return false;
    }
    // Reap it when it ends, so that no zombie stays behind.
    std::thread([pid] { waitpid(pid, nullptr, 0); }).detach();
    message.clear();
    return true;
}

} // namespace quorvel
