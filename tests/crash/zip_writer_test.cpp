/*
 * Checks TZipWriter by letting a Python script read its archives back, and checks InflateMemory
 * and ZLibCheck against zlib itself. Each archive test packs files from its own TempDir and passes
 * the result to ReadArchive, which returns the script's listing as Entry rows and uses the
 * directory "out" for the unpacked files. The inflate tests work in memory on streams made by
 * Deflate.
 */
#include "crash/zip_writer.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <sstream>

#include "support/oracle.h"
#include "support/temp_dir.h"

namespace quorvel::crash {
namespace {

using test::readFile;
using test::readLines;
using test::runOracle;
using test::TempDir;
using test::writeFile;

struct Entry {
    std::string name;
    // -1 remains when a listing line ends early, so a missing column cannot pass for the valid
    // values 0 of an unencrypted or empty entry.
    int encrypted = -1;
    int method = -1;
    long size = -1;
};

// Entries come back in the order the script lists them. A failing script is reported together with
// its log but does not end the function, so callers assert the entry count before they index.
std::vector<Entry> ReadArchive(const TempDir& dir, const std::filesystem::path& archive,
                               const std::string& password) {
    const auto out = dir / "out";
    std::filesystem::create_directories(out);
    const auto log = dir / "oracle.txt";
    EXPECT_TRUE(runOracle("crash_zip_read.py", {archive.string(), password, out.string()}, log))
        << readFile(log);
    std::vector<Entry> entries;
    for (const auto& line : readLines(log)) {
        std::istringstream in(line);
        // The name is read up to the next white space, so an archived name with a space would
        // shift the remaining columns.
        Entry e;
        in >> e.name >> e.encrypted >> e.method >> e.size;
        entries.push_back(e);
    }
    return entries;
}

class ZipWriterTest : public ::testing::TestWithParam<std::string> {};

// Two files packed with and without a password read back byte for byte with Python's zipfile;
// with a password both entries carry the traditional encryption flag.
TEST_P(ZipWriterTest, ArchiveReadsBackWithPythonZipfile) {
    const std::string password = GetParam();
    TempDir dir;
    std::string binary;
    // Spreads the values over the whole byte range, so text handling anywhere on the way would
    // show: i = 1 gives 7919 >> 3 = 989, of which the low byte 221 is kept.
    for (int i = 0; i < 5000; ++i)
        binary.push_back(static_cast<char>((i * 7919) >> 3));
    writeFile(dir / "report.txt", "ZidezoVer 6.1.01\r\n\r\nline two\r\n");
    writeFile(dir / "Screenshot.png", binary);
    const auto archive = dir / "report.zip";
    {
        // Nothing closes the archive explicitly; the scope destroys the writer before the script
        // opens the file.
        TZipWriter zip(archive, password);
        ASSERT_TRUE(zip.IsOpen());
        EXPECT_TRUE(zip.AddFile(dir / "report.txt", "report.txt"));
        EXPECT_TRUE(zip.AddFile(dir / "Screenshot.png", "Screenshot.png"));
        // A missing source is refused without spoiling the archive: the two earlier entries must
        // still read back, and no third one may appear.
        EXPECT_FALSE(zip.AddFile(dir / "missing.txt", "missing.txt"));
    }
    const auto entries = ReadArchive(dir, archive, password);
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].name, "report.txt");
    EXPECT_EQ(entries[1].name, "Screenshot.png");
    for (const auto& e : entries) {
        EXPECT_EQ(e.encrypted, password.empty() ? 0 : 1) << e.name;
        EXPECT_EQ(e.method, 8) << e.name; // deflated
    }
    EXPECT_EQ(readFile(dir / "out" / "report.txt"), readFile(dir / "report.txt"));
    EXPECT_EQ(readFile(dir / "out" / "Screenshot.png"), binary);
}

INSTANTIATE_TEST_SUITE_P(Passwords, ZipWriterTest, ::testing::Values("", "s3cret pass"));

TEST(ZipWriter, ReplacesAnExistingArchiveInsteadOfAppending) {
    TempDir dir;
    writeFile(dir / "a.txt", "first");
    writeFile(dir / "b.txt", "second");
    const auto archive = dir / "r.zip";
    {
        // The first writer must be gone before the second opens the same path, otherwise both
        // would hold the file at once.
        TZipWriter zip(archive, "");
        zip.AddFile(dir / "a.txt", "a.txt");
    }
    {
        TZipWriter zip(archive, "");
        zip.AddFile(dir / "b.txt", "b.txt");
    }
    const auto entries = ReadArchive(dir, archive, "");
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].name, "b.txt");
}

TEST(ZipWriter, EmptyFileIsAnEmptyEntry) {
    TempDir dir;
    writeFile(dir / "empty.txt", "");
    const auto archive = dir / "e.zip";
    {
        TZipWriter zip(archive, "pw");
        EXPECT_TRUE(zip.AddFile(dir / "empty.txt", "empty.txt"));
    }
    const auto entries = ReadArchive(dir, archive, "pw");
    ASSERT_EQ(entries.size(), 1u);
    // Traditional encryption puts 12 bytes in front of the data, so 0 can only be the unpacked
    // size.
    EXPECT_EQ(entries[0].size, 0);
}

// Packs text as a zlib stream at the highest level. size goes into compress2 as the capacity of
// the buffer and comes back as the length used, to which the vector is then cut.
std::vector<std::uint8_t> Deflate(const std::string& text) {
    uLongf size = compressBound(text.size());
    std::vector<std::uint8_t> out(size);
    compress2(out.data(), &size, reinterpret_cast<const Bytef*>(text.data()), text.size(), 9);
    out.resize(size);
    return out;
}

TEST(InflateMemory, SmallInputGrowsToTheWholeOutput) {
    const std::string text(1000, 'x');
    const auto packed = Deflate(text);
    ASSERT_LT(packed.size(), 256u); // the output must grow several times
    const auto out = InflateMemory(packed.data(), packed.size());
    ASSERT_EQ(out.size(), 1000u);
    EXPECT_EQ(std::string(out.begin(), out.end()), text);
}

TEST(InflateMemory, LargeMixedDataRoundTrips) {
    std::string text;
    for (int i = 0; i < 200000; ++i)
        text.push_back(static_cast<char>((i * i) % 251));
    const auto packed = Deflate(text);
    const auto out = InflateMemory(packed.data(), packed.size());
    EXPECT_EQ(std::string(out.begin(), out.end()), text);
}

// A stream without its end marker or with damaged data is an error, never a short result.
TEST(InflateMemory, TruncatedOrDamagedStreamsRaise) {
    std::string text;
    for (int i = 0; i < 5000; ++i)
        text += std::to_string(i);
    const auto packed = Deflate(text);
    // The first two cuts fall into the four-byte Adler-32 trailer: all the data is there and only
    // the end is missing. The last cut leaves just the two-byte zlib header.
    for (std::size_t cut :
         {packed.size() - 1, packed.size() - 4, packed.size() / 2, std::size_t{2}}) {
        EXPECT_THROW(InflateMemory(packed.data(), cut), EZLibError) << "cut at " << cut;
    }
    auto damaged = packed;
    damaged[packed.size() / 2] ^= 0x55;
    damaged[packed.size() / 2 + 1] ^= 0xAA;
    EXPECT_THROW(InflateMemory(damaged.data(), damaged.size()), EZLibError);
    const std::uint8_t garbage[] = {0x12, 0x34, 0x56, 0x78};
    EXPECT_THROW(InflateMemory(garbage, sizeof garbage), EZLibError);
    // Empty input has no end marker either, so it raises instead of giving an empty result.
    EXPECT_THROW(InflateMemory(garbage, 0), EZLibError);
}

TEST(ZLibCheck, PassesNonNegativeResultsAndRaisesZlibMessages) {
    EXPECT_EQ(ZLibCheck(Z_OK), Z_OK);
    EXPECT_EQ(ZLibCheck(Z_STREAM_END), Z_STREAM_END);
    try {
        ZLibCheck(Z_DATA_ERROR);
        // FAIL returns from the test without throwing, so the handler below cannot swallow it.
        FAIL() << "no exception";
    } catch (const EZLibError& e) {
        EXPECT_STREQ(e.what(), "data error");
    }
    EXPECT_THROW(ZLibCheck(Z_VERSION_ERROR), EZLibError);
}

} // namespace
} // namespace quorvel::crash
