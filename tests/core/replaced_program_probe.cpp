// A program whose file is replaced while it runs (an update or a rebuild under a running
// program): it still knows its own version. The probe runs a copy of itself in a temporary
// folder, the copy puts another file in its own place and compares ProgramVersion() with the
// version it was built with. Exit status 0 when they agree.

#include "core/os_info.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/wait.h>

namespace fs = std::filesystem;

namespace {

int runReplaced() {
    const fs::path self = fs::read_symlink("/proc/self/exe");
    const fs::path replacement = self.string() + ".new";
    std::ofstream(replacement) << "not a program\n";
    fs::rename(replacement, self);
    const std::string expected = quorvel::VersionText(quorvel::ProgramFileVersion());
    const std::string seen = quorvel::ProgramVersion();
    std::printf("version after the program file was replaced: %s (built as %s)\n", seen.c_str(),
                expected.c_str());
    return seen == expected ? 0 : 1;
}

} // namespace

int main(int argc, char** argv) {
    if (argc > 1 && std::string(argv[1]) == "--replaced") return runReplaced();
    char pattern[] = "/tmp/quorvel-probe-XXXXXX";
    if (!::mkdtemp(pattern)) return 2;
    const fs::path dir = pattern;
    const fs::path copy = dir / "program";
    fs::copy_file("/proc/self/exe", copy);
    fs::permissions(copy, fs::perms::owner_all);
    const pid_t child = ::fork();
    if (child == 0) {
        ::execl(copy.c_str(), copy.c_str(), "--replaced", static_cast<char*>(nullptr));
        std::_Exit(3);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    fs::remove_all(dir);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 4;
}
