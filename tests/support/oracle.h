#pragma once

// Runs the Python oracles of tests/oracles/, the independent source of expected values.

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace quorvel::test {

// Runs tests/oracles/<script> with the system's Python 3 and `arguments` (each handed over as
// one word, whatever it holds). What the script prints, errors included, lands in `log`. True
// when it exits with 0; a missing Python is a failure with its reason in `log`, never a skip.
bool runOracle(std::string_view script, const std::vector<std::string>& arguments,
               const std::filesystem::path& log);

// The lines of a text file (as an oracle writes its lists), without their line ends.
std::vector<std::string> readLines(const std::filesystem::path& file);

} // namespace quorvel::test
