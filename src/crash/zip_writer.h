#pragma once

// Report archives and in-memory inflation: the zip writer that packs the report files (with the
// traditional zip encryption when a password is given), and the inflater for the deflated parts of
// a module's data block.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

namespace quorvel::crash {

// A negative zlib result, with zlib's own message ("data error", "incompatible version" ...).
class EZLibError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Returns a non-negative zlib result unchanged; raises EZLibError for a negative one.
int ZLibCheck(int result);

// One zip archive being written. The archive is closed when the writer is destroyed.
class TZipWriter {
public:
    // Replaces a file of that name, then starts a new archive. An empty password means none.
    TZipWriter(const std::filesystem::path& archive, std::string password);
    ~TZipWriter();
    TZipWriter(const TZipWriter&) = delete;
    TZipWriter& operator=(const TZipWriter&) = delete;

    // True when the archive could be created.
    bool IsOpen() const { return zip_ != nullptr; }

    // Adds one file, deflated at level 9, under the given name. A missing or unreadable file adds
    // nothing; the result says whether the entry was written.
    bool AddFile(const std::filesystem::path& file, const std::string& nameInArchive);

    // Closes the archive; further adds do nothing. The destructor calls it.
    void Close();

private:
    void* zip_ = nullptr;
    std::string password_;
};

// Inflates a complete zlib stream. The output grows in steps of the input size rounded up to a
// multiple of 256. Raises EZLibError for damaged data and for a stream that ends before its end
// marker, so that a truncated block is never taken for a whole one.
std::vector<std::uint8_t> InflateMemory(const void* input, std::size_t size);

} // namespace quorvel::crash
