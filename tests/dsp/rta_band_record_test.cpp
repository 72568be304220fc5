/*
 * Checks the packed binary form of a band record against reference bytes, and the fixed-size label
 * table for the bands. A record is filled by withWork, serialized and compared with its slice of
 * the golden file; the same slice is then deserialized and must give the record back. The label
 * tests compare raw fields and cover text longer than its field: it is cut, and for the table the
 * cut also shows in the return value and the log.
 */
#include "dsp/rta_band_record.h"

#include "dsp/band_tables.h"
#include "dsp/lock_holder.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <string_view>

namespace quorvel {
namespace {

// tests/data/dsp/rta_band_records.bin, written by tests/oracles/rta_band_records.py.
std::string goldenRecords() {
    return test::readFile(std::string(QUORVEL_TEST_DIR) + "/data/dsp/rta_band_records.bin");
}

// The span points into bytes, so the string must outlive it and must hold at least k + 1 whole
// records.
std::span<const std::uint8_t, kRTABandRecordSize> goldenRecord(const std::string& bytes,
                                                               std::size_t k) {
    return std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(bytes.data()),
                                         bytes.size())
        .subspan(k * kRTABandRecordSize)
        .first<kRTABandRecordSize>();
}

RTABandRecord withWork(std::size_t k, double centre, double setting, double a, double c,
                       std::string label) {
    RTABandRecord r;
    r.CentreFrequency = centre;
    // The pattern starts at a different value for each k (0, 7, 14, 21, 28), so a record read from
    // the wrong slot does not match.
    for (std::size_t i = 0; i < kRTABandWorkSize; ++i)
        r.Work[i] = static_cast<std::uint8_t>((7 * k + i) % 256);
    r.SettingValue = setting;
    r.AWeighting = a;
    r.CWeighting = c;
    r.Label = std::move(label);
    return r;
}

// The records are built from the band tables, so the golden bytes check the tables' values and
// the packed layout at once.
TEST(RTABandRecordTest, MatchesTheGoldenRecordsByteForByte) {
    const std::string golden = goldenRecords();
    // Ends the test on a wrong size, because goldenRecord would otherwise form spans past the
    // data.
    ASSERT_EQ(golden.size(), 5 * kRTABandRecordSize);
    const RTABandRecord records[] = {
        withWork(0, BandCentreFrequency(0), 1.5, BandAWeighting(0), BandCWeighting(0),
                 BandLabel(0, true)),
        withWork(1, BandCentreFrequency(18), -3.0, BandAWeighting(18), BandCWeighting(18),
                 BandLabel(18, true)),
        withWork(2, BandCentreFrequency(33), 0.0, BandAWeighting(33), BandCWeighting(33),
                 BandLabel(33, true)),
        withWork(3, OctaveCentreFrequency(2), 2.25, OctaveAWeighting(2), OctaveCWeighting(2),
                 OctaveLabel(2)),
        withWork(4, 100.0, 0.0, 0.0, 0.0, "1234567890"),
    };
    for (std::size_t k = 0; k < std::size(records); ++k) {
        SCOPED_TRACE(k);
        const auto want = goldenRecord(golden, k);
        const RTABandRecordBytes bytes = SerializeRTABandRecord(records[k]);
        EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), want.begin()));
        // Reads the golden bytes rather than the ones just written, so an error made alike in
        // writer and reader cannot cancel out.
        EXPECT_EQ(DeserializeRTABandRecord(want), records[k]);
    }
}

TEST(RTABandRecordTest, LabelsAreCutToTenCharacters) {
    const std::string golden = goldenRecords();
    // Equals golden record 4 except for the two extra characters, so its bytes match only if those
    // are dropped.
    RTABandRecord r = withWork(4, 100.0, 0.0, 0.0, 0.0, "123456789012");
    const RTABandRecordBytes bytes = SerializeRTABandRecord(r);
    const auto want = goldenRecord(golden, 4);
    EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), want.begin()));

    // A length byte beyond the field reads as the whole field.
    RTABandRecordBytes damaged = bytes;
    damaged[64] = 200;
    EXPECT_EQ(DeserializeRTABandRecord(damaged).Label, "1234567890");
}

class EQTextTest : public test::LogTest {};

TEST_F(EQTextTest, HoldsTheThirdOctaveLabelsAsShortStrings) {
    const TEQText& table = EQText();
    // Fields transcribed from the band table: length byte, characters, zero padding.
    const std::array<std::uint8_t, kEQLongLabelSize> longFirst{5, '1', '6', ' ', 'H', 'z', 0, 0, 0};
    const std::array<std::uint8_t, kEQLongLabelSize> longWidest{8,   '1', '.', '2', '5',
                                                                ' ', 'k', 'H', 'z'};
    const std::array<std::uint8_t, kEQShortLabelSize> shortWidest{5, '3', '.', '1', '5', 'k', 0};
    EXPECT_EQ(table.Long[0], longFirst);
    EXPECT_EQ(table.Long[19], longWidest);
    EXPECT_EQ(table.Short[23], shortWidest);
    EXPECT_EQ(EQTextLabel(table.Long[32]), "25 kHz");
    EXPECT_EQ(EQTextLabel(table.Short[18]), "1k");
    EXPECT_EQ(BandLabel(29, true), "12.5 kHz");
    EXPECT_EQ(BandLabel(29, false), "12.5k");
}

TEST_F(EQTextTest, ALabelThatDoesNotFitIsCutAndLogged) {
    TEQText table;
    const std::string_view fitting[] = {"16 Hz", "1.25 kHz"};
    const std::string_view shortOnes[] = {"16", "1.25k"};
    EXPECT_TRUE(FillEQText(table, fitting, shortOnes));
    // Has to come before the overlong call below, which puts this very text into the log.
    EXPECT_EQ(logText().find("Init EQText"), std::string::npos);
    EXPECT_EQ(EQTextLabel(table.Long[1]), "1.25 kHz");
    EXPECT_EQ(EQTextLabel(table.Long[2]), "");

    // The second label has ten characters and a long field holds eight after its length byte, so
    // "12.500 k" remains: the entry is still filled although the call returns false.
    const std::string_view tooLong[] = {"16 Hz", "12.500 kHz"};
    EXPECT_FALSE(FillEQText(table, tooLong, shortOnes));
    EXPECT_EQ(EQTextLabel(table.Long[1]), "12.500 k");
    EXPECT_NE(logText().find("Init EQText"), std::string::npos);
}

} // namespace
} // namespace quorvel
