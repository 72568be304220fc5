#pragma once

#include <filesystem>
#include <string>

namespace quorvel::test {

// A fresh, empty folder below the system's temporary folder, removed with its content on
// destruction.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

private:
    std::filesystem::path path_;
};

// Reads a whole file as bytes; empty when it cannot be read.
std::string readFile(const std::filesystem::path& file);
// Writes bytes to a file, replacing it.
void writeFile(const std::filesystem::path& file, const std::string& bytes);

} // namespace quorvel::test
