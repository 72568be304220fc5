// The impulse display object: peak, validity, scale mode, envelope and the impulse files.

#include "mls/ir_display.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <numbers>
#include <string>
#include <vector>

namespace quorvel::test {
namespace {

TMessInfo header(std::int32_t n, std::int32_t rate = 48000) {
    TMessInfo h = EmptyMessInfo();
    h.Count = n;
    h.SampleRate = rate;
    h.DataType = kDataTimeSignal;
    return h;
}

// A RIFF/WAVE file: fmt chunk of the given format, then a data chunk of `claimed` bytes holding
// `samples` (little-endian 16-bit).
void writeWave(const std::filesystem::path& file, int channels, int bits, std::uint32_t claimed,
               const std::vector<std::int16_t>& samples) {
    std::string b = "RIFF";
    const auto u32 = [&](std::uint32_t v) {
        for (int i = 0; i < 4; ++i)
            b.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
    };
    const auto u16 = [&](std::uint16_t v) {
        b.push_back(static_cast<char>(v & 0xFF));
        b.push_back(static_cast<char>(v >> 8));
    };
    u32(0);
    b += "WAVEfmt ";
    u32(16);
    u16(1);
    u16(static_cast<std::uint16_t>(channels));
    u32(48000);
    u32(48000 * channels * bits / 8);
    u16(static_cast<std::uint16_t>(channels * bits / 8));
    u16(static_cast<std::uint16_t>(bits));
    b += "data";
    u32(claimed);
    for (std::int16_t s : samples)
        u16(static_cast<std::uint16_t>(s));
    std::ofstream(file, std::ios::binary).write(b.data(), static_cast<std::streamsize>(b.size()));
}

TEST(IRDisplay, FreshObjectIsEmpty) {
    TIRDisplay d;
    EXPECT_FALSE(d.HasData());
    EXPECT_EQ(d.DisplayName(), "");
    EXPECT_EQ(d.Title(kIRNone), "");
    std::vector<TCurveVertex> v;
    EXPECT_EQ(d.Curve(kIRLinear, 0, 100, 100, 100, v), -1);
}

TEST(IRDisplay, PeakIsTheFirstLargestMagnitude) {
    TIRDisplay d;
    const std::vector<double> x = {0.1, -0.5, 0.2, 0.5, -0.3};
    EXPECT_DOUBLE_EQ(d.SetData(x, header(5)), 0.5);
    EXPECT_EQ(d.PeakIndex(), 1);
    EXPECT_FALSE(d.Polarity());
    EXPECT_TRUE(d.HasData());
    const std::vector<double> zeros(64, 0.0);
    EXPECT_DOUBLE_EQ(d.SetData(zeros, header(64)), 0.0);
    EXPECT_FALSE(d.HasData());
    std::vector<TCurveVertex> v;
    EXPECT_EQ(d.Curve(kIRLinear, 0, 64, 100, 100, v), -1);
    EXPECT_TRUE(v.empty());
    // N beyond the samples given is refused.
    EXPECT_EQ(d.SetData(x, header(6)), -1.0);
    EXPECT_FALSE(d.HasData());
}

TEST(IRDisplay, LinearCurvePutsThePeakAtItsColumn) {
    TIRDisplay d;
    std::vector<double> x(1000, 0.0);
    x[250] = -2.0;
    x[600] = 1.0;
    d.SetData(x, header(1000));
    std::vector<TCurveVertex> v;
    EXPECT_EQ(d.Curve(kIRLinear, 100, 600, 500, 200, v), 150);
    ASSERT_GE(v.size(), 2u);
    // The vertex of the peak's column lies at the bottom (a negative full-scale value).
    const auto lowest =
        std::max_element(v.begin(), v.end(), [](auto& a, auto& b) { return a.y < b.y; });
    EXPECT_DOUBLE_EQ(lowest->x, 150.0);
    EXPECT_DOUBLE_EQ(lowest->y, 200.0);
}

TEST(IRDisplay, EnvelopeOfASteadySineIsFlat) {
    TIRDisplay d;
    std::vector<double> x(4096);
    for (std::size_t i = 0; i < x.size(); ++i)
        x[i] = 0.5 * std::sin(2.0 * std::numbers::pi * 0.1 * static_cast<double>(i));
    d.SetData(x, header(4096));
    const std::vector<double> e = d.Envelope();
    ASSERT_EQ(e.size(), x.size());
    double lo = 1e9, hi = 0.0;
    for (std::size_t i = 100; i < 4000; ++i) {
        lo = std::min(lo, e[i]);
        hi = std::max(hi, e[i]);
    }
    EXPECT_LT(20.0 * std::log10(hi / lo), 0.5);
}

TEST(IRDisplay, ScaleModeTravelsWithTheFile) {
    TempDir dir;
    TIRDisplay d;
    std::vector<double> x(300, 0.0);
    x[220] = 0.8;
    d.SetData(x, header(300));
    EXPECT_TRUE(d.SetScaleMode(kIREtc));
    EXPECT_FALSE(d.SetScaleMode(kIREtc));
    ASSERT_TRUE(d.SaveToFile((dir / "ir.qld").string()));
    TIRDisplay again;
    ASSERT_TRUE(again.LoadFile((dir / "ir.qld").string()));
    EXPECT_EQ(again.ScaleMode(), kIREtc);
    EXPECT_EQ(again.Length(), 300);
    EXPECT_EQ(again.PeakIndex(), 220);
}

// A changed header (here the scale mode and the caption) goes over the head of the file the
// response came from; the samples stay as they were.
TEST(IRDisplay, SaveHeaderRewritesOnlyTheHeadOfItsFile) {
    TempDir dir;
    const std::string file = (dir / "ir.qld").string();
    TIRDisplay d;
    std::vector<double> x(300, 0.0);
    x[220] = 0.8;
    x[10] = -0.25;
    // Nothing to save without data, nor without a file.
    EXPECT_FALSE(d.SaveHeader());
    d.SetData(x, header(300));
    EXPECT_FALSE(d.SaveHeader());
    ASSERT_TRUE(d.SaveToFile(file));
    const auto bytesOf = [&] {
        std::ifstream in(file, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    const std::string saved = bytesOf();
    EXPECT_TRUE(d.SetScaleMode(kIRDecay));
    d.SetCaption("Hall, row 12");
    ASSERT_TRUE(d.SaveHeader());
    const std::string rewritten = bytesOf();
    ASSERT_EQ(rewritten.size(), saved.size());
    EXPECT_NE(rewritten.substr(0, kMessInfoSize), saved.substr(0, kMessInfoSize));
    EXPECT_EQ(rewritten.substr(kMessInfoSize), saved.substr(kMessInfoSize));
    TIRDisplay again;
    ASSERT_TRUE(again.LoadFile(file));
    EXPECT_EQ(again.ScaleMode(), kIRDecay);
    EXPECT_EQ(again.GetHeader().Name.Get(), "Hall, row 12");
    EXPECT_EQ(again.Samples(), x);
    // A file that is gone is not made again.
    std::filesystem::remove(file);
    EXPECT_FALSE(d.SaveHeader());
    EXPECT_FALSE(std::filesystem::exists(file));
}

TEST(IRDisplay, ImpulseFilesThatDoNotFitAreRefused) {
    TempDir dir;
    TIRDisplay d;
    std::vector<double> x(300, 0.0);
    x[10] = 1.0;
    d.SetData(x, header(300));
    ASSERT_TRUE(d.SaveToFile((dir / "ir.qld").string()));
    const std::string bytes = readFile(dir / "ir.qld");
    // Cut short: the header's N no longer fits the file.
    writeFile(dir / "short.qld", bytes.substr(0, bytes.size() - 8));
    TIRDisplay e;
    EXPECT_FALSE(e.LoadFile((dir / "short.qld").string()));
    EXPECT_FALSE(e.HasData());
    // A sample rate of 0.
    TIRDisplay zeroRate;
    zeroRate.SetData(x, header(300, 0));
    ASSERT_TRUE(zeroRate.SaveToFile((dir / "zero.qld").string()));
    EXPECT_FALSE(e.LoadFile((dir / "zero.qld").string()));
}

TEST(IRDisplay, WaveFiles) {
    TempDir dir;
    // A data chunk of 2 000 000 bytes loads the first 524288 samples.
    std::vector<std::int16_t> big(1000000);
    for (std::size_t i = 0; i < big.size(); ++i)
        big[i] = static_cast<std::int16_t>(i % 1000);
    writeWave(dir / "big.wav", 1, 16, 2000000, big);
    TIRDisplay d;
    ASSERT_TRUE(d.LoadFile((dir / "big.wav").string()));
    EXPECT_EQ(d.Length(), 524288);
    EXPECT_EQ(d.Samples()[999], 999.0); // integer values, not scaled to full scale
    EXPECT_EQ(d.GetHeader().SampleRate, 48000);
    // A chunk that claims more than the file holds loads what is there.
    writeWave(dir / "claims.wav", 1, 16, 4000, std::vector<std::int16_t>(100, 7));
    TIRDisplay c;
    ASSERT_TRUE(c.LoadFile((dir / "claims.wav").string()));
    EXPECT_EQ(c.Length(), 100);
    // Stereo and 8-bit files are refused and leave the samples as they were.
    writeWave(dir / "stereo.wav", 2, 16, 400, std::vector<std::int16_t>(200, 5));
    writeWave(dir / "eight.wav", 1, 8, 200, std::vector<std::int16_t>(100, 5));
    EXPECT_FALSE(d.LoadFile((dir / "stereo.wav").string()));
    EXPECT_FALSE(d.LoadFile((dir / "eight.wav").string()));
    EXPECT_EQ(d.Length(), 524288);
}

// RIFF/WAVE bytes from chunks: each chunk is its id and body, padded to an even size.
std::string riffWave(const std::vector<std::pair<std::string, std::string>>& chunks) {
    std::string body = "WAVE";
    for (const auto& [id, data] : chunks) {
        body += id;
        for (int i = 0; i < 4; ++i)
            body.push_back(static_cast<char>((data.size() >> (8 * i)) & 0xFF));
        body += data;
        if (data.size() % 2) body.push_back('\0');
    }
    std::string out = "RIFF";
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<char>((body.size() >> (8 * i)) & 0xFF));
    return out + body;
}

std::string le(std::uint32_t v, int bytes) {
    std::string out;
    for (int i = 0; i < bytes; ++i)
        out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
    return out;
}

// A format chunk's body: plain (16 bytes) or extensible (40 bytes, PCM or float sub-format).
std::string fmtBody(int tag, int channels, std::uint32_t rate, int bits, int subFormat = 0) {
    const int block = channels * bits / 8;
    std::string b = le(static_cast<std::uint32_t>(tag), 2) + le(channels, 2) + le(rate, 4) +
                    le(rate * block, 4) + le(block, 2) + le(bits, 2);
    if (tag == 0xFFFE) {
        b += le(22, 2) + le(bits, 2) + le(4, 4) + le(static_cast<std::uint32_t>(subFormat), 2);
        b += std::string("\x00\x00\x00\x00\x10\x00\x80\x00\x00\xAA\x00\x38\x9B\x71", 14);
    }
    return b;
}

std::string pcm16(const std::vector<std::int16_t>& samples) {
    std::string out;
    for (std::int16_t v : samples)
        out += le(static_cast<std::uint16_t>(v), 2);
    return out;
}

TEST(IRDisplay, WaveFilesOfEveryKind) {
    TempDir dir;
    const std::vector<std::int16_t> values{-32768, -1, 0, 1, 32767, 1234};
    struct Case {
        const char* name;
        std::string bytes;
        bool loads;
        std::int32_t rate;
        std::size_t length;
    };
    const Case cases[] = {
        {"plain", riffWave({{"fmt ", fmtBody(1, 1, 44100, 16)}, {"data", pcm16(values)}}), true,
         44100, values.size()},
        // Chunks the reader does not know are skipped, also with an odd size.
        {"list chunk",
         riffWave({{"LIST", "odd"}, {"fmt ", fmtBody(1, 1, 96000, 16)}, {"data", pcm16(values)}}),
         true, 96000, values.size()},
        {"extensible",
         riffWave({{"fmt ", fmtBody(0xFFFE, 1, 48000, 16, 1)}, {"data", pcm16(values)}}), true,
         48000, values.size()},
        // A last byte that is no whole sample is left out.
        {"odd data", riffWave({{"fmt ", fmtBody(1, 1, 48000, 16)}, {"data", pcm16(values) + "x"}}),
         true, 48000, values.size()},
        {"24 bit", riffWave({{"fmt ", fmtBody(1, 1, 48000, 24)}, {"data", std::string(9, '\1')}}),
         false, 0, 0},
        {"float", riffWave({{"fmt ", fmtBody(3, 1, 48000, 32)}, {"data", std::string(8, '\0')}}),
         false, 0, 0},
        {"extensible float",
         riffWave({{"fmt ", fmtBody(0xFFFE, 1, 48000, 32, 3)}, {"data", std::string(8, '\0')}}),
         false, 0, 0},
        {"empty data", riffWave({{"fmt ", fmtBody(1, 1, 48000, 16)}, {"data", ""}}), false, 0, 0},
        // Silence has no peak to show.
        {"silence", riffWave({{"fmt ", fmtBody(1, 1, 48000, 16)}, {"data", pcm16({0, 0, 0, 0})}}),
         false, 0, 0},
        {"no format", riffWave({{"data", pcm16(values)}}), false, 0, 0},
        {"rate 0", riffWave({{"fmt ", fmtBody(1, 1, 0, 16)}, {"data", pcm16(values)}}), false, 0,
         0},
        {"not riff", "RIFX" + riffWave({{"fmt ", fmtBody(1, 1, 48000, 16)}}).substr(4), false, 0,
         0},
    };
    for (const Case& c : cases) {
        const std::string file = (dir / (std::string(c.name) + ".wav")).string();
        std::ofstream(file, std::ios::binary)
            .write(c.bytes.data(), static_cast<std::streamsize>(c.bytes.size()));
        TIRDisplay d;
        ASSERT_EQ(d.LoadFile(file), c.loads) << c.name;
        if (!c.loads) {
            EXPECT_FALSE(d.HasData()) << c.name;
            continue;
        }
        EXPECT_EQ(d.GetHeader().SampleRate, c.rate) << c.name;
        EXPECT_EQ(d.GetHeader().Resolution, 16) << c.name;
        EXPECT_EQ(d.GetHeader().FilePath.Get(), file) << c.name;
        EXPECT_EQ(d.ScaleMode(), kIRLinear) << c.name;
        ASSERT_EQ(d.Length(), static_cast<std::int32_t>(c.length)) << c.name;
        for (std::size_t i = 0; i < values.size(); ++i)
            EXPECT_EQ(d.Samples()[i], values[i]) << c.name << " sample " << i;
    }
}

TEST(IRDisplay, SilentImpulseFilesAreRefusedAndTheDisplayKeepsItsResponse) {
    TempDir dir;
    std::vector<double> x(300, 0.0);
    x[10] = 1.0;
    TIRDisplay d;
    d.SetData(x, header(300));
    const std::string file = (dir / "silent.qld").string();
    ASSERT_TRUE(d.SaveToFile(file));
    // The same file with every sample 0, and with every sample not a number.
    for (const double value : {0.0, std::nan("")}) {
        std::string bytes = readFile(file);
        for (std::size_t at = kMessInfoSize; at + sizeof(double) <= bytes.size();
             at += sizeof(double))
            std::memcpy(bytes.data() + at, &value, sizeof value);
        writeFile(file, bytes);
        EXPECT_FALSE(d.LoadFile(file)) << value;
        ASSERT_TRUE(d.HasData());
        EXPECT_EQ(d.Samples()[10], 1.0);
    }
}

} // namespace
} // namespace quorvel::test
