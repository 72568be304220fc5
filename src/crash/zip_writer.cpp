/*
 * Packs files one at a time into a zip archive and inflates zlib streams held in memory. AddFile
 * reads a file whole and then takes one of two ways: without a password the zip library deflates
 * the entry, and with one the data is deflated and encrypted here and handed over as a raw entry.
 * The writer's methods share the archive handle, which is null after a failed open or a close and
 * then turns adding and closing into no-ops. Adding reports failure by its result, while inflation
 * throws.
 */
#include "crash/zip_writer.h"

#include <ctime>
#include <fstream>
#include <iterator>
#include <random>

#include <sys/stat.h>

#include <zip.h>
#include <zlib.h>

namespace quorvel::crash {

// Positive codes pass through as well, so a caller for whom one of them is a failure has to test
// for it, as InflateMemory does.
int ZLibCheck(int result) {
    if (result < 0) {
        const char* text = zError(result);
        throw EZLibError(text != nullptr ? text : "zlib error");
    }
    return result;
}

// The error code keeps a failed removal from throwing. If the archive cannot be opened, zip_ stays
// null.
TZipWriter::TZipWriter(const std::filesystem::path& archive, std::string password)
    : password_(std::move(password)) {
    std::error_code ec;
    std::filesystem::remove(archive, ec);
    zip_ = zipOpen(archive.string().c_str(), APPEND_STATUS_CREATE);
}

TZipWriter::~TZipWriter() {
    Close();
}

// Clearing zip_ lets the destructor follow an explicit Close() without closing twice. zipClose
// writes the central directory, by which readers find the entries.
void TZipWriter::Close() {
    if (zip_ == nullptr) return;
    zipCloseFileInZip(zip_);
    zipClose(zip_, nullptr);
    zip_ = nullptr;
}

namespace {

// The file's last-write time in local time, as the zip entry's date fields.
zip_fileinfo FileInfoOf(const std::filesystem::path& file) {
    // The zeroed dosDate makes the zip library take the date from tmz_date.
    zip_fileinfo info{};
    struct stat status {};
    // A file that cannot be examined gets the current time.
    const std::time_t t = ::stat(file.c_str(), &status) == 0 ? status.st_mtime : std::time(nullptr);
    std::tm local{};
    localtime_r(&t, &local);
    // A zip date cannot hold years before 1980.
    if (local.tm_year < 80) local = std::tm{0, 0, 0, 1, 0, 80, 0, 0, 0, 0, nullptr};
    info.tmz_date.tm_sec = local.tm_sec;
    info.tmz_date.tm_min = local.tm_min;
    info.tmz_date.tm_hour = local.tm_hour;
    info.tmz_date.tm_mday = local.tm_mday;
    info.tmz_date.tm_mon = local.tm_mon;
    // tm counts years from 1900, while the zip library takes the full year; months count from 0 in
    // both.
    info.tmz_date.tm_year = local.tm_year + 1900;
    return info;
}

} // namespace

namespace {

// The traditional zip encryption. The system's zip library indexes zlib's 32-bit CRC table as a
// table of longs on 64-bit machines, and what it encrypts no other program can read; so the
// archive gets raw entries that are deflated and encrypted here.
class TraditionalCipher {
public:
    // The password bytes set the starting keys. Each encoded byte changes them again, so one
    // object has to encode an entry's header and data in order, and the next entry needs a new
    // object.
    explicit TraditionalCipher(const std::string& password) {
        for (unsigned char c : password)
            Update(c);
    }
    std::uint8_t Encode(std::uint8_t plain) {
        // The mask comes from the keys as they stand before this byte, and then the plain byte
        // updates them. A decoder can keep step only this way, as it has the plain byte only after
        // removing the mask.
        const unsigned temp = (keys_[2] & 0xFFFF) | 2;
        const auto mask = static_cast<std::uint8_t>((temp * (temp ^ 1)) >> 8);
        Update(plain);
        return plain ^ mask;
    }

private:
    void Update(std::uint8_t c) {
        keys_[0] = Crc(keys_[0], c);
        keys_[1] = (keys_[1] + (keys_[0] & 0xFF)) * 134775813u + 1;
        keys_[2] = Crc(keys_[2], static_cast<std::uint8_t>(keys_[1] >> 24));
    }
    static std::uint32_t Crc(std::uint32_t crc, std::uint8_t c) {
        // z_crc_t is the 32-bit type zlib gives its table; reading the entries through a wider
        // type would pick wrong values.
        const z_crc_t* table = get_crc_table();
        return table[(crc ^ c) & 0xFF] ^ (crc >> 8);
    }
    // These starting keys and the multiplier in Update are fixed by the zip format; with others no
    // unzip program could decrypt the entry.
    std::uint32_t keys_[3] = {305419896u, 591751049u, 878082192u};
};

// Raw deflate (no zlib header) at level 9.
std::string RawDeflate(const std::string& data) {
    z_stream stream{};
    if (deflateInit2(&stream, 9, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK) return {};
    // With deflateBound bytes of room a single Z_FINISH call can complete the stream, so no output
    // loop is needed.
    std::string out(deflateBound(&stream, data.size()) + 16, '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    stream.avail_in = static_cast<uInt>(data.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = static_cast<uInt>(out.size());
    const int result = deflate(&stream, Z_FINISH);
    out.resize(stream.total_out);
    deflateEnd(&stream);
    // An empty string can mean failure because even empty input deflates to a few bytes.
    return result == Z_STREAM_END ? out : std::string();
}

} // namespace

bool TZipWriter::AddFile(const std::filesystem::path& file, const std::string& nameInArchive) {
    if (zip_ == nullptr) return false;
    std::ifstream in(file, std::ios::binary);
    if (!in) return false;
    std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) return false;

    const zip_fileinfo info = FileInfoOf(file);
    if (password_.empty()) {
        if (zipOpenNewFileInZip3(zip_, nameInArchive.c_str(), &info, nullptr, 0, nullptr, 0,
                                 nullptr, Z_DEFLATED, 9, 0, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY,
                                 nullptr, 0) != ZIP_OK)
            return false;
        const bool written =
            data.empty() ||
            zipWriteInFileInZip(zip_, data.data(), static_cast<unsigned>(data.size())) == ZIP_OK;
        // The close stands first so that it also runs after a failed write; otherwise the entry
        // would stay open.
        return zipCloseFileInZip(zip_) == ZIP_OK && written;
    }

    // Encrypted: a 12-byte header of 10 random bytes and the two high bytes of the data's CRC-32,
    // then the deflated data, all through the cipher.
    const uLong crc =
        crc32(0, reinterpret_cast<const Bytef*>(data.data()), static_cast<uInt>(data.size()));
    std::string packed = RawDeflate(data);
    if (packed.empty() && !data.empty()) return false;
    if (packed.empty()) packed = RawDeflate(std::string());
    std::string encrypted;
    encrypted.reserve(packed.size() + 12);
    TraditionalCipher cipher(password_);
    std::random_device random;
    for (int i = 0; i < 10; ++i)
        encrypted.push_back(static_cast<char>(cipher.Encode(static_cast<std::uint8_t>(random()))));
    // For a CRC of 0x12345678 the two bytes are 0x34 and then 0x12. Readers compare the last one
    // with the CRC to detect a wrong password.
    encrypted.push_back(static_cast<char>(cipher.Encode(static_cast<std::uint8_t>(crc >> 16))));
    encrypted.push_back(static_cast<char>(cipher.Encode(static_cast<std::uint8_t>(crc >> 24))));
    for (char c : packed)
        encrypted.push_back(static_cast<char>(cipher.Encode(static_cast<std::uint8_t>(c))));

    constexpr uLong kEncryptedFlag = 1;
    // Raw mode and the null password make the library store the bytes as they are; the flag tells
    // readers that the entry is encrypted.
    if (zipOpenNewFileInZip4(zip_, nameInArchive.c_str(), &info, nullptr, 0, nullptr, 0, nullptr,
                             Z_DEFLATED, 9, 1, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY, nullptr, 0, 0,
                             kEncryptedFlag) != ZIP_OK)
        return false;
    const bool written = zipWriteInFileInZip(zip_, encrypted.data(),
                                             static_cast<unsigned>(encrypted.size())) == ZIP_OK;
    // The library has seen only encrypted bytes, so the size and CRC of the original data are
    // supplied here.
    return zipCloseFileInZipRaw(zip_, static_cast<uLong>(data.size()), crc) == ZIP_OK && written;
}

std::vector<std::uint8_t> InflateMemory(const void* input, std::size_t size) {
    // 300 bytes of input give a step of 512 and 256 give 256; empty input gets 256, so the buffer
    // has room from the start.
    const std::size_t step = (size + 255) / 256 * 256 + (size == 0 ? 256 : 0);
    std::vector<std::uint8_t> out(step);
    z_stream stream{};
    stream.next_in = static_cast<Bytef*>(const_cast<void*>(input));
    stream.avail_in = static_cast<uInt>(size);
    ZLibCheck(inflateInit(&stream));
    std::size_t produced = 0;
    int result = Z_OK;
    for (;;) {
        // Set again each round, because growing the vector may move its storage.
        stream.next_out = out.data() + produced;
        stream.avail_out = static_cast<uInt>(out.size() - produced);
        result = inflate(&stream, Z_NO_FLUSH);
        produced = out.size() - stream.avail_out;
        if (result != Z_OK) break;
        // A full buffer has to be tested first: with all input used, inflate may still hold
        // output, so only spare room shows that the stream was cut short.
        if (stream.avail_out == 0) {
            out.resize(out.size() + step);
        } else if (stream.avail_in == 0) {
            // All input used, room left and no end marker: the stream was cut short.
            result = Z_BUF_ERROR;
            break;
        }
    }
    // Frees zlib's state before either of the throws below.
    inflateEnd(&stream);
    if (result == Z_BUF_ERROR) throw EZLibError("unexpected end of stream");
    // Z_NEED_DICT is positive and would pass ZLibCheck, so it is turned into a data error.
    if (result != Z_STREAM_END) ZLibCheck(result < 0 ? result : Z_DATA_ERROR);
    out.resize(produced);
    return out;
}

} // namespace quorvel::crash
