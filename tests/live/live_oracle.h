#pragma once

// Runs the live oracle script (tests/oracles/live_transfer.py) and returns what it printed.

#include <cstdio>
#include <filesystem>
#include <string>

namespace quorvel::test {

namespace fs = std::filesystem;
constexpr const char* kPython = "/usr/bin/python3";

inline std::string Oracle(const std::string& args) {
    const std::string command =
        std::string(kPython) + " " + QUORVEL_TEST_DIR + "/oracles/live_transfer.py " + args;
    std::string out;
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        char buffer[4096];
        std::size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
            out.append(buffer, n);
        ::pclose(pipe);
    }
    return out;
}

} // namespace quorvel::test
