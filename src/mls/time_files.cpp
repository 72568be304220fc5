/*
 * Reads a time signal from a QTF, WAVE or QLD file into samples and a header, and writes one as
 * WAVE, PXD text or QLD. ReadTimeFile loads the whole file into memory and passes the bytes to the
 * reader for its kind. Each reader checks structure, count and rate before it sizes the sample
 * vector, so a refused file yields a status and no samples; TimeFileStatusTexts turns that status
 * into text numbers. The writers build their complete output in memory before they hand it to
 * WriteFileAtomic.
 */
#include "mls/time_files.h"

#include "core/helpers.h"
#include "platform/date_time.h"
#include "platform/file_io.h"
#include "platform/number_format.h"
#include "platform/paths.h"
#include "traces/measurement_files.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace quorvel {

namespace {

std::string upperExtension(const std::string& path) {
    std::string ext = platform::ExtractFileExt(path);
    // toupper is undefined for negative values, which a plain char above 127 can have, hence the
    // unsigned char.
    for (char& c : ext)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return ext;
}

// Goes from the highest byte at + 3 down, so the result does not depend on the machine's byte
// order: 10 00 00 00 in hex gives 16. The caller makes sure that four bytes are there.
std::uint32_t le32(const std::string& b, std::size_t at) {
    std::uint32_t v = 0;
    for (int i = 3; i >= 0; --i)
        v = (v << 8) | static_cast<unsigned char>(b[at + static_cast<std::size_t>(i)]);
    return v;
}

// Low byte first: 34 12 in hex gives 0x1234. The caller guarantees both bytes.
std::uint16_t le16(const std::string& b, std::size_t at) {
    return static_cast<std::uint16_t>(static_cast<unsigned char>(b[at]) |
                                      (static_cast<unsigned char>(b[at + 1]) << 8));
}

// memcpy allows any alignment. The bytes are taken in machine order, which fits little-endian data
// on a little-endian machine.
double leDouble(const std::string& b, std::size_t at) {
    double v = 0.0;
    std::memcpy(&v, b.data() + at, sizeof v);
    return v;
}

// A RIFF chunk of the WAVE form: where its data start and how long they claim to be.
struct Chunk {
    bool found = false;
    std::size_t data = 0;
    // As the file claims it, not yet compared with the bytes present.
    std::uint64_t size = 0;
};

// Returns the first chunk with this id, walking from one chunk header to the next. `id` needs four
// characters, so "fmt " includes its blank.
Chunk findChunk(const std::string& b, const char* id) {
    // The first chunk follows the 12 bytes of "RIFF", size and "WAVE".
    std::size_t at = 12;
    while (at + 8 <= b.size()) {
        const std::uint64_t size = le32(b, at + 4);
        if (std::memcmp(b.data() + at, id, 4) == 0) return {true, at + 8, size};
        // RIFF pads an odd chunk with one byte: from 12, a chunk of size 5 leads to 12 + 8 + 5 + 1
        // = 26. The 8 header bytes move the walk on even for an empty chunk.
        at += 8 + static_cast<std::size_t>(size) + (size & 1);
    }
    return {};
}

TTimeFileRead readWave(const std::string& path, const std::string& b, double now) {
    TTimeFileRead r;
    // The length is tested first because the comparisons read up to byte 11.
    if (b.size() < 12 || std::memcmp(b.data(), "RIFF", 4) != 0 ||
        std::memcmp(b.data() + 8, "WAVE", 4) != 0) {
        r.Status = TimeFileStatus::NoRiff;
        return r;
    }
    const Chunk fmt = findChunk(b, "fmt ");
    // The fields read below end at byte 15, so both the claimed size and the file itself must
    // cover 16 bytes.
    if (!fmt.found || fmt.size < 16 || fmt.data + 16 > b.size()) {
        r.Status = TimeFileStatus::NoFormat;
        return r;
    }
    const std::uint16_t tag = le16(b, fmt.data);
    const std::uint16_t channels = le16(b, fmt.data + 2);
    const std::uint32_t rate = le32(b, fmt.data + 4);
    // The six bytes skipped before this field are byte rate and block alignment, which follow from
    // the other values for PCM.
    const std::uint16_t bits = le16(b, fmt.data + 14);
    // Tested before tag and bits, so a stereo file in another sample format is reported as stereo.
    if (channels != 1) {
        r.Status = TimeFileStatus::Stereo;
        return r;
    }
    // 1 is plain PCM. An extensible header has another tag and is refused even if its samples are
    // PCM.
    if (tag != 1) {
        r.Status = TimeFileStatus::NotPcm;
        return r;
    }
    if (bits != 16) {
        r.Status = TimeFileStatus::NotSixteen;
        return r;
    }
    // A rate no measurement file can carry: the recording could not be saved and read again.
    if (!PlausibleSampleRate(rate)) {
        r.Status = TimeFileStatus::BadRate;
        return r;
    }
    const Chunk data = findChunk(b, "data");
    if (!data.found) {
        r.Status = TimeFileStatus::NoData;
        return r;
    }
    // A data chunk that claims more than the file holds is read as far as it goes.
    const std::uint64_t present = std::min<std::uint64_t>(data.size, b.size() - data.data);
    // The subtraction above cannot wrap, as findChunk returns only starts within the file. An odd
    // last byte is dropped, and a recording that is too long is cut here, while readQtf and
    // readQld refuse it.
    const std::uint64_t n =
        std::min<std::uint64_t>(present / 2, static_cast<std::uint64_t>(kMaxTimeFileSamples));
    if (n < 1) {
        r.Status = TimeFileStatus::BadLength;
        return r;
    }
    r.Samples.resize(n);
    // Below any magnitude, so that even a silent recording takes its peak from sample 0. The
    // strict comparison keeps the first of equal peaks: 3, -7, 7 gives index 1.
    double largest = -1.0;
    for (std::size_t i = 0; i < n; ++i) {
        // The signed cast turns 0xFFFF into -1; without it the value would be 65535.
        const double v = static_cast<std::int16_t>(le16(b, data.data + 2 * i));
        r.Samples[i] = v; // the raw integer values, not scaled
        if (std::abs(v) > largest) {
            largest = std::abs(v);
            r.PeakIndex = static_cast<std::int32_t>(i);
        }
    }
    TMessInfo& h = r.Header;
    h.SampleRate = static_cast<std::int32_t>(rate);
    h.DataType = kDataTimeSignal;
    h.Mode = 5;
    h.Resolution = 16;
    h.Count = static_cast<std::int32_t>(n);
    h.DateTime = now;
    h.FilePath.Set(path);
    // The position of the peak serves as the delay, in samples.
    h.Delay = r.PeakIndex;
    h.Name.Set(platform::ExtractFileName(path) + ": " + platform::DateTimeToStr(now));
    r.Status = TimeFileStatus::Ok;
    return r;
}

// The file is a run of 8-byte doubles, the sample rate first and then the samples, with no count
// stored: 8008 bytes give 1001 - 1 = 1000 samples. Bytes beyond the last whole double are ignored.
TTimeFileRead readQtf(const std::string& path, const std::string& b, std::int32_t resolution,
                      double now) {
    TTimeFileRead r;
    // Signed, so that an empty file gives -1 and not a huge count.
    const std::int64_t n = static_cast<std::int64_t>(b.size() / 8) - 1;
    if (n < 1) {
        r.Status = TimeFileStatus::BadLength;
        return r;
    }
    if (n > kMaxTimeFileSamples) {
        r.Status = TimeFileStatus::TooLong;
        return r;
    }
    const double rate = leDouble(b, 0);
    // Finiteness comes first because lround has no meaningful result for NaN or infinity. The
    // rounded rate is judged, as that is what the header stores.
    if (!std::isfinite(rate) || !PlausibleSampleRate(static_cast<double>(std::lround(rate)))) {
        r.Status = TimeFileStatus::BadRate;
        return r;
    }
    r.Samples.resize(static_cast<std::size_t>(n));
    for (std::int64_t i = 0; i < n; ++i)
        r.Samples[static_cast<std::size_t>(i)] = leDouble(b, 8 + 8 * static_cast<std::size_t>(i));
    TMessInfo& h = r.Header;
    h.SampleRate = static_cast<std::int32_t>(std::lround(rate));
    h.Count = static_cast<std::int32_t>(n);
    h.Mode = 5;
    h.DataType = kDataTimeSignal;
    h.EdgeWindowApplied = 0;
    h.WindowShape = 0;
    // The file carries no resolution, so the caller's value is entered.
    h.Resolution = resolution;
    h.FilePath.Set(path);
    h.DateTime = now;
    r.Status = TimeFileStatus::Ok;
    return r;
}

// The samples follow a header in either the old or the current form. FindModeEX tells the form
// from the path, while header and samples come from the bytes already read.
TTimeFileRead readQld(const std::string& path, const std::string& b, std::int32_t resolution) {
    TTimeFileRead r;
    const int kind = FindModeEX(path);
    std::size_t headerSize = kMessInfoSize;
    TMessInfo h{};
    // Old spectra are refused before their header is touched; those with a current header are
    // caught by the data type below.
    if (kind == kFileOldHeaderSpectrum || kind == kFileOldHeaderSmoothed) {
        r.Status = TimeFileStatus::NotTime;
        return r;
    }
    if (b.size() >= kOldMessInfoSize && kind == kFileOldHeaderTime) {
        TOldMessInfo old{};
        std::memcpy(old.data(), b.data(), old.size());
        ConvertOldHeader(old, h);
        // The samples start behind the header the file really has, not behind the converted one.
        headerSize = kOldMessInfoSize;
    } else if (b.size() >= kMessInfoSize) {
        MessInfoBytes raw{};
        std::memcpy(raw.data(), b.data(), raw.size());
        h = DeserializeMessInfo(raw);
    } else {
        r.Status = TimeFileStatus::BadLength;
        return r;
    }
    if (!IsTimeSignalType(h.DataType)) {
        r.Status = TimeFileStatus::NotTime;
        return r;
    }
    // The header's N decides how much is read: it has to be a count the buffer holds and that
    // the file has, or nothing is taken at all.
    if (h.Count > kMaxTimeFileSamples) {
        r.Status = TimeFileStatus::TooLong;
        return r;
    }
    // Cannot wrap, since each header form was accepted only when the file was at least that long.
    // A rest of 8007 bytes counts as 1000 doubles.
    const std::uint64_t available = (b.size() - headerSize) / sizeof(double);
    // Samples beyond Count are ignored; a file with fewer is refused, not filled up.
    if (h.Count < 1 || static_cast<std::uint64_t>(h.Count) > available) {
        r.Status = TimeFileStatus::BadLength;
        return r;
    }
    if (h.SampleRate <= 0) {
        r.Status = TimeFileStatus::BadRate;
        return r;
    }
    // The reason in `why` is dropped, as the caller gets only the status.
    if (std::string why; !CheckHeaderNumbers(h, why)) {
        r.Status = TimeFileStatus::BadHeader;
        return r;
    }
    r.Samples.resize(static_cast<std::size_t>(h.Count));
    std::memcpy(r.Samples.data(), b.data() + headerSize, r.Samples.size() * sizeof(double));
    // The stored resolution wins; the caller's fills in for zero or less.
    h.Resolution = h.Resolution > 0 ? h.Resolution : resolution;
    // A live impulse leaves here as a plain time signal, so callers see one type whichever was
    // read.
    h.DataType = kDataTimeSignal;
    h.FilePath.Set(path);
    r.Header = h;
    r.Status = TimeFileStatus::Ok;
    return r;
}

} // namespace

// Goes by the extension alone, in any case: "a.wav" and "a.WAV" are the same kind.
int TimeFileKind(const std::string& path) {
    const std::string ext = upperExtension(path);
    if (ext == ".QTF") return kTimeFileQtf;
    if (ext == ".WAV") return kTimeFileWav;
    if (ext == ".QLD") return kTimeFileQld;
    return kTimeFileNone;
}

bool IsTimeSignalType(std::int32_t dataType) {
    return dataType == kDataTimeSignal || dataType == kDataLiveImpulse;
}

TTimeFileRead ReadTimeFile(const std::string& path, int kind, std::int32_t inputResolution,
                           double now) {
    TTimeFileRead r;
    // This relies on QTF being the lowest kind and QLD the highest, and it leaves only QLD to the
    // default branch of the switch.
    if (kind < kTimeFileQtf || kind > kTimeFileQld) {
        r.Status = TimeFileStatus::UnknownKind;
        return r;
    }
    // Tested apart from the read so that a missing file gets its own status.
    if (!platform::FileExists(path)) {
        r.Status = TimeFileStatus::Missing;
        return r;
    }
    std::string bytes;
    std::error_code error;
    if (platform::ReadFileBytes(path, bytes, error) != platform::FileReadResult::Ok) {
        r.Status = TimeFileStatus::ReadFailed;
        return r;
    }
    // The samples need memory on top of the bytes still held; running out of it is reported as a
    // failed read.
    try {
        switch (kind) {
        case kTimeFileQtf:
            return readQtf(path, bytes, inputResolution, now);
        case kTimeFileWav:
            return readWave(path, bytes, now);
        default:
            return readQld(path, bytes, inputResolution);
        }
    } catch (const std::bad_alloc&) {
        r.Status = TimeFileStatus::ReadFailed;
        return r;
    }
}

TTimeFileTexts TimeFileStatusTexts(TimeFileStatus status) {
    switch (status) {
    case TimeFileStatus::Stereo:
        return {14, 15};
    case TimeFileStatus::NotPcm:
        return {16, 17};
    case TimeFileStatus::NotSixteen:
        return {18, 19};
    case TimeFileStatus::TooLong:
        return {378, 379};
    case TimeFileStatus::NoRiff:
        return {26, 0};
    case TimeFileStatus::NoFormat:
        return {27, 0};
    case TimeFileStatus::NoData:
        return {28, 0};
    case TimeFileStatus::Missing:
        return {1127, 298};
    case TimeFileStatus::UnknownKind:
        return {648, 0};
    // Ok ends up here too, so the status has to be tested before its texts are asked for.
    default:
        return {715, 0};
    }
}

// Scales the largest magnitude to 32766, so the absolute level is lost: 0.5 and -0.25 become 32766
// and -16383.
std::vector<std::int16_t> WaveExportSamples(std::span<const double> samples) {
    double peak = 0.0;
    // An infinite value is left out of the peak, or it would scale the finite samples to zero.
    for (double x : samples)
        if (std::isfinite(x)) peak = std::max(peak, std::abs(x));
    std::vector<std::int16_t> out(samples.size(), 0);
    // Silent, empty or wholly non-finite input gives zeros and avoids a division by zero.
    if (peak <= 0.0) return out;
    for (std::size_t i = 0; i < samples.size(); ++i) {
        const double x = std::isfinite(samples[i]) ? samples[i] : 0.0;
        const double v = static_cast<double>(platform::Round(x * 32766.0 / peak));
        // The clamp keeps the value in range for the cast, which would be undefined outside it.
        out[i] = static_cast<std::int16_t>(std::clamp(v, -32767.0, 32767.0));
    }
    return out;
}

bool SaveTimeWave(const std::string& path, std::span<const double> samples,
                  std::int32_t sampleRate) {
    const auto header =
        BuildWaveHeader(sampleRate, static_cast<std::int64_t>(samples.size()), 1, 16, 0);
    // Without a header for these values nothing is written.
    if (!header) return false;
    std::string bytes(reinterpret_cast<const char*>(header->data()), header->size());
    for (std::int16_t v : WaveExportSamples(samples)) {
        // Written low byte first whatever the machine: -2 is 0xFFFE and gives FE FF.
        const auto u = static_cast<std::uint16_t>(v);
        bytes.push_back(static_cast<char>(u & 0xFF));
        bytes.push_back(static_cast<char>(u >> 8));
    }
    std::error_code error;
    return platform::WriteFileAtomic(path, bytes, error);
}

// The lines hold bare values rather than named keys, so their number and order must stay when one
// is changed.
std::string PxdText(std::int32_t resolution, std::int32_t sampleRate, const std::string& fileName,
                    std::span<const double> samples, const std::string& title, double now) {
    std::string t;
    const auto line = [&t](const std::string& s) { t += s + "\r\n"; };
    line(title);
    line("0");
    line("1");
    // Taken from the same span as the values at the end, so count and values agree.
    line(std::to_string(samples.size()));
    line("0");
    line("-1");
    line(std::to_string(sampleRate));
    line(std::to_string(resolution));
    for (const char* s :
         {"0",   "40", "40",  "0",    "32767", "0", "511",   "0",   "8",   "0",
          "1",   "T",  "2.0", "1230", "16383", "T", "0.341", "329", "720", "F",
          "0",   "0",  "0",   "F",    "0",     "0", "0",     "F",   "0",   "Time Domain[A]",
          "Pa/V"})
        line(s);
    for (const char* s : {"4", "F", "T", "F", "F", "0.01", "0", "0", "", ""})
        line(s);
    // Three equal blocks of ten lines, 30 in all.
    for (int block = 0; block < 3; ++block)
        for (const char* s : {"4", "F", "T", "F", "F", "0.1", "0", "4", "", ""})
            line(s);
    for (const char* s : {"4", "F", "T", "F", "F",    "0.1", "0",      "4", "T", "F", "T",
                          "F", "T", "T", "F", "F",    "0",   "-0.002", "0", "0", "0", "0.2",
                          "0", "1", "1", "0", "0.19", "0",   "1.4",    "0", "0", "0", "1"})
        line(s);
    // The time is written as a plain number, not as a formatted date.
    line(platform::FloatToStr(now));
    line("");
    line("sec");
    line(fileName);
    for (const char* s : {"0", "0", "0", "3", "****Display Weighting Data****", "0",
                          "****Measured Data****", "Pa/V"})
        line(s);
    // One value per line at its own level, unlike the scaled WAVE export.
    for (double x : samples)
        line(platform::FloatToStr(x));
    return t;
}

// Returns 0 on success and 1 on failure, the reverse of the bool results of the other writers.
// Only the first n samples are written.
int ExportPxd(std::int32_t resolution, std::int32_t n, std::int32_t sampleRate,
              const std::string& fileName, std::span<const double> samples,
              const std::string& title, double now) {
    // The sign is tested before the cast, which would turn a negative n into a huge count. n = 0
    // is allowed.
    if (n < 0 || static_cast<std::size_t>(n) > samples.size()) return 1;
    const std::string text = PxdText(resolution, sampleRate, fileName,
                                     samples.first(static_cast<std::size_t>(n)), title, now);
    std::error_code error;
    return platform::WriteFileAtomic(fileName, text, error) ? 0 : 1;
}

// header.Count should match the samples: readQld takes its count from there and refuses a file
// that holds fewer.
bool SaveTimeQld(const std::string& path, const TMessInfo& header,
                 std::span<const double> samples) {
    const MessInfoBytes raw = SerializeMessInfo(header);
    std::string bytes(reinterpret_cast<const char*>(raw.data()), raw.size());
    bytes.append(reinterpret_cast<const char*>(samples.data()), samples.size_bytes());
    std::error_code error;
    return platform::WriteFileAtomic(path, bytes, error);
}

// Moves the last 200 samples to the front: of 1000 samples, 800..999 go to 0..199 and 0..799 to
// 200..999.
std::vector<double> RotateRawRecord(std::span<const double> record) {
    constexpr std::size_t kPreRoll = 200;
    std::vector<double> out(record.begin(), record.end());
    // A shorter record comes back unchanged, as end() - 200 would lie before its start.
    if (record.size() <= kPreRoll) return out;
    std::copy(record.end() - kPreRoll, record.end(), out.begin());
    std::copy(record.begin(), record.end() - kPreRoll, out.begin() + kPreRoll);
    return out;
}

} // namespace quorvel
