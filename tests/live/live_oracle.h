#pragma once

// Runs the live oracle script (tests/oracles/live_transfer.py) and returns what it printed.

#include "support/oracle.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace quorvel::test {

namespace fs = std::filesystem;

// `arguments` are the script's words; what it printed lands in `log` and is returned. A failed
// run is a test failure with the script's output in the message.
inline std::string Oracle(const std::vector<std::string>& arguments,
                          const std::filesystem::path& log) {
    const bool ok = runOracle("live_transfer.py", arguments, log);
    std::ifstream in(log);
    std::stringstream out;
    out << in.rdbuf();
    EXPECT_TRUE(ok) << out.str();
    return out.str();
}

} // namespace quorvel::test
