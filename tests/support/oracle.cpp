#include "support/oracle.h"

#include "support/temp_dir.h"

#include <cstdlib>
#include <fstream>

namespace quorvel::test {

namespace {

// The interpreter the oracles are written for (python3-numpy and python3-scipy belong to it).
constexpr const char* kPython = "/usr/bin/python3";

// One word for the shell: in single quotes, a quote inside closed, escaped and reopened.
std::string shellWord(std::string_view text) {
    std::string word = "'";
    for (const char c : text) {
        if (c == '\'') {
            word += "'\\''";
        } else {
            word.push_back(c);
        }
    }
    return word + "'";
}

} // namespace

bool runOracle(std::string_view script, const std::vector<std::string>& arguments,
               const std::filesystem::path& log) {
    if (!std::filesystem::exists(kPython)) {
        writeFile(log, std::string(kPython) + " is missing; scripts/install-deps installs it\n");
        return false;
    }
    const std::filesystem::path path =
        std::filesystem::path(QUORVEL_TEST_DIR) / "oracles" / std::string(script);
    std::string command = std::string(kPython) + " " + shellWord(path.string());
    for (const std::string& argument : arguments)
        command += " " + shellWord(argument);
    command += " > " + shellWord(log.string()) + " 2>&1";
    return std::system(command.c_str()) == 0;
}

std::vector<std::string> readLines(const std::filesystem::path& file) {
    std::vector<std::string> lines;
    std::ifstream in(file);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

} // namespace quorvel::test
