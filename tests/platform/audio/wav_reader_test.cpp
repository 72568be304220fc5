/*
 * Runs a script that writes WAV files together with a list of what each holds, then reads every
 * listed file with ReadWavFile and compares the outcome with the list. A line gives a file name
 * and a verdict, and for a good file the format, the frame count and the samples follow on the
 * same line. A second test asks for a path that does not exist.
 */
#include "platform/audio/wav_reader.h"

#include "audio_test_helpers.h"

#include <gtest/gtest.h>

#include <sstream>

namespace quorvel::platform {
namespace {

// Every file of tests/oracles/wav_files.py against the samples the script packed into it.
TEST(WavReaderTest, ReadsWhatAnIndependentWriterPacked) {
    test::TempDir dir;
    ASSERT_TRUE(test::runOracle("wav_files.py", {dir.path().string()}, dir / "log"))
        << test::readFile(dir / "log");
    std::istringstream lines(test::readFile(dir / "expected.txt"));
    std::string line;
    int files = 0;
    while (std::getline(lines, line)) {
        std::istringstream in(line);
        std::string name, verdict;
        in >> name >> verdict;
        ++files;
        const WavReadResult r = ReadWavFile((dir / name).string());
        if (verdict == "bad") {
            EXPECT_FALSE(r.ok) << name;
            EXPECT_FALSE(r.error.empty()) << name;
            continue;
        }
        ASSERT_TRUE(r.ok) << name << ": " << r.error;
        int rate, channels, bits, isFloat;
        std::size_t frames;
        in >> rate >> channels >> bits >> isFloat >> frames;
        EXPECT_EQ(r.wav.sampleRate, rate) << name;
        EXPECT_EQ(r.wav.bitsPerSample, bits) << name;
        EXPECT_EQ(r.wav.isFloat, isFloat != 0) << name;
        ASSERT_EQ(r.wav.channels.size(), static_cast<std::size_t>(channels)) << name;
        for (std::size_t f = 0; f < frames; ++f)
            for (int c = 0; c < channels; ++c) {
                // Samples are listed frame by frame with the channels side by side, so the loops
                // must nest in this order.
                double expected = 0.0;
                in >> expected;
                ASSERT_EQ(r.wav.channels[c].size(), frames) << name;
                EXPECT_EQ(r.wav.channels[c][f], expected) << name << " frame " << f;
            }
    }
    // Without this count an empty or missing list would pass, since the loop would check nothing.
    EXPECT_EQ(files, 21);
}

TEST(WavReaderTest, MissingFileIsAnErrorNotAnEmptyResponse) {
    const WavReadResult r = ReadWavFile("/nonexistent/room.wav");
    EXPECT_FALSE(r.ok);
    EXPECT_NE(r.error.find("/nonexistent/room.wav"), std::string::npos);
}

} // namespace
} // namespace quorvel::platform
