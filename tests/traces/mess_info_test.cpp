/*
 * Checks that headers and data records keep their content between memory and file. Golden files
 * are read into a string, a header or record is decoded from its fixed offset, compared field by
 * field and, in the present format, encoded again and compared byte by byte. Old headers go
 * through ConvertOldHeader instead, where it also matters which fields of the target are left
 * alone. The last tests cover the text type used in the headers and the ways to make an empty
 * header.
 */
#include "core/byte_io.h"
#include "core/mess_info.h"

#include "core/header_flags.h"
#include "trace_test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace quorvel {
namespace {

using test::readFile;

class MessInfoTest : public test::TraceTest {};

// Turns the header into a string so that it can be compared with a part of a file or with a run of
// zero bytes. The size is passed along because the header contains zero bytes.
std::string headerBytes(const MessInfoBytes& bytes) {
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

// The file has to hold at least kMessInfoSize bytes, since first takes a fixed length from the
// view.
TMessInfo headerOf(const std::string& file) {
    return DeserializeMessInfo(AsBytes(file).first<kMessInfoSize>());
}

// Every field of the golden header, which has texts with bytes after them and all reserved
// fields filled, reads as written and serialises back to the same 1886 bytes.
TEST_F(MessInfoTest, GoldenHeaderReadsEveryFieldAndWritesBackIdentically) {
    const std::string file = readFile(golden("smoothed.qld"));
    // The length is asserted before decoding: one header and 310 point records, with nothing after
    // them.
    ASSERT_EQ(file.size(), kMessInfoSize + 310 * kTracePointFileSize);
    const TMessInfo h = headerOf(file);
    EXPECT_EQ(h.FilePath.Get(), "C:\\Messungen\\curve.qld");
    EXPECT_EQ(h.DateTime, test::kGoldenDate);
    EXPECT_EQ(h.Name.Get(), "Bühne links");
    EXPECT_EQ(h.Mode, 6);
    EXPECT_EQ(h.WindowShape, 0x82);
    EXPECT_EQ(h.Reserved525, 0x12345678);
    EXPECT_EQ(h.Count, 310);
    EXPECT_EQ(h.SampleRate, 48000);
    EXPECT_EQ(h.Resolution, 24);
    EXPECT_EQ(h.Smoothing, 3);
    EXPECT_EQ(h.RefLevel, 0.75);
    EXPECT_EQ(h.ReservedPaths[0].Get(), "reserved one");
    EXPECT_EQ(h.ReservedPaths[1].Get(), "two");
    EXPECT_EQ(h.ReservedPaths[2].Get(), "three");
    EXPECT_EQ(h.CalFile.Get(), "cal.CSM");
    EXPECT_EQ(h.MicFile.Get(), "mic.QMC");
    EXPECT_EQ(h.DataType, kDataSmoothed);
    EXPECT_EQ(h.LowerFrequencyLimit, 18.5);
    EXPECT_EQ(h.EdgeWindowApplied, 1);
    EXPECT_EQ(h.Calibrated, 1);
    EXPECT_EQ(h.Shown, 1);
    EXPECT_EQ(h.MicCorrected, 1);
    EXPECT_EQ(h.Inverted, 1);
    EXPECT_EQ(h.LevelOffset, -2.5);
    EXPECT_EQ(h.ZeroRef, 0.5);
    EXPECT_EQ(h.LevelCorrection, 94.0);
    EXPECT_EQ(h.Delay, 480);
    // The low digit 6 is weight 2 plus bit 4, which says that there is no phase. The upper bits
    // F000 have no part in either answer but must survive for the file to be written back
    // unchanged.
    EXPECT_EQ(h.Flags, 0x0000F006u);
    EXPECT_EQ(h.EvalDelay, -77);
    EXPECT_EQ(HeaderGewicht(h), 2);
    EXPECT_FALSE(HeaderHasPhase(h));

    // Comparing bytes goes further than the fields above: whatever stands behind the end of a text
    // has to be carried through as well.
    EXPECT_EQ(headerBytes(SerializeMessInfo(h)), file.substr(0, kMessInfoSize));
}

TEST_F(MessInfoTest, PointRecordsReadAsWrittenAndWriteBackIdentically) {
    const std::string curve = readFile(golden("smoothed.qld"));
    const auto bytes = AsBytes(curve);
    for (int k : {0, 52, 53, 308, 309}) {
        // Record k starts right after the header plus k whole records, without padding between
        // them, so the size in the file counts and not the size of the struct in memory.
        const auto record =
            bytes.subspan(kMessInfoSize + k * kTracePointFileSize).first<kTracePointFileSize>();
        const TTracePoint p = DeserializeTracePoint(record);
        const TTracePoint want = test::goldenGridPoint(48000, k);
        // Exact comparison is right here, as reading a stored double involves no arithmetic.
        EXPECT_EQ(p.freq, want.freq) << k;
        EXPECT_EQ(p.mag, want.mag) << k;
        EXPECT_EQ(p.phase, want.phase) << k;
        std::array<std::uint8_t, kTracePointFileSize> out{};
        SerializeTracePoint(p, out);
        EXPECT_TRUE(std::equal(out.begin(), out.end(), record.begin())) << k;
    }

    const std::string bands = readFile(golden("band_list.qld"));
    const auto bandBytes = AsBytes(bands);
    for (int k : {0, 1, 19, 200, 309}) {
        // Band records follow the header in the same way but have their own size, as they also
        // carry coherence, valid and count.
        const auto record = bandBytes.subspan(kMessInfoSize + k * kTransferPointFileSize)
                                .first<kTransferPointFileSize>();
        const TTransferPoint p = DeserializeTransferPoint(record);
        const TTransferPoint want = test::goldenBand(48000, k);
        EXPECT_EQ(p.coherence, want.coherence);
        EXPECT_EQ(p.valid, want.valid);
        EXPECT_EQ(p.count, want.count);
        EXPECT_EQ(p.freq, want.freq);
        EXPECT_EQ(p.magDb, want.magDb);
        EXPECT_EQ(p.phase, want.phase);
        std::array<std::uint8_t, kTransferPointFileSize> out{};
        SerializeTransferPoint(p, out);
        EXPECT_TRUE(std::equal(out.begin(), out.end(), record.begin())) << k;
    }
}

TEST_F(MessInfoTest, OldHeaderConvertsItsSharedFields) {
    const std::string file = readFile(golden("old_smoothed.qld"));
    TOldMessInfo old{};
    std::copy_n(file.begin(), kOldMessInfoSize, old.begin());
    // The target is filled beforehand with values the old file does not supply, so that a field
    // the conversion resets can be told from one it does not touch: the flags go from all ones to
    // 1 and the correction from 5 to 0, while 1234 stays.
    TMessInfo h;
    h.ReservedPaths[1].Set("kept");
    h.Inverted = 1;
    h.EvalDelay = 1234;
    h.Flags = 0xFFFFFFFF;
    h.LevelCorrection = 5.0;
    ConvertOldHeader(old, h);

    EXPECT_EQ(h.FilePath.Get(), "D:\\old.qld");
    EXPECT_EQ(h.DateTime, test::kGoldenDate);
    EXPECT_EQ(h.Name.Get(), "old curve");
    EXPECT_EQ(h.Mode, 3);
    EXPECT_EQ(h.WindowShape, 2);
    EXPECT_EQ(h.Reserved525, -5);
    EXPECT_EQ(h.Count, 310);
    EXPECT_EQ(h.SampleRate, 48000);
    EXPECT_EQ(h.Resolution, 24);
    EXPECT_EQ(h.Smoothing, 4);
    EXPECT_EQ(h.RefLevel, 0.25);
    EXPECT_EQ(h.CalFile.Get(), "c.cal");
    EXPECT_EQ(h.MicFile.Get(), "m.qmc");
    EXPECT_EQ(h.DataType, kDataSmoothed);
    EXPECT_EQ(h.LowerFrequencyLimit, 30.0);
    EXPECT_EQ(h.EdgeWindowApplied, 1);
    EXPECT_EQ(h.Calibrated, 0);
    EXPECT_EQ(h.Shown, 1);
    EXPECT_EQ(h.MicCorrected, 1);
    EXPECT_EQ(h.LevelOffset, -3.0);
    EXPECT_EQ(h.Delay, 100);
    // Not converted: weight 1 with phase, zero reference from the reference level, no level
    // correction; the target's reserved strings, inverted byte and evaluation delay stay.
    EXPECT_EQ(h.Flags, 1u);
    EXPECT_EQ(h.ZeroRef, 0.25);
    EXPECT_EQ(h.LevelCorrection, 0.0);
    EXPECT_EQ(h.ReservedPaths[0].Get(), "");
    EXPECT_EQ(h.ReservedPaths[1].Get(), "kept");
    EXPECT_EQ(h.Inverted, 1);
    EXPECT_EQ(h.EvalDelay, 1234);
}

TEST_F(MessInfoTest, ConvertedCalibratedCurveHasZeroReferenceOne) {
    const std::string file = readFile(golden("old_spectrum.qld"));
    TOldMessInfo old{};
    std::copy_n(file.begin(), kOldMessInfoSize, old.begin());
    TMessInfo h;
    // For a calibrated curve the zero reference becomes 1 whatever the reference level is, here
    // 0.5. The curve in the test above is not calibrated and takes its reference level, 0.25.
    ConvertOldHeader(old, h);
    EXPECT_EQ(h.Calibrated, 1);
    EXPECT_EQ(h.RefLevel, 0.5);
    EXPECT_EQ(h.ZeroRef, 1.0);
    EXPECT_EQ(HeaderGewicht(h), 1);
    EXPECT_TRUE(HeaderHasPhase(h));
}

TEST_F(MessInfoTest, ShortTextKeepsWindows1252AndCutsAt255Characters) {
    ShortText text;
    // The text comes in as UTF-8, 11 bytes here, and is stored with one byte per character, which
    // makes 8. The characters start at index 1 of the raw bytes, so the ü is at 2 and the euro
    // sign at 7.
    text.Set("Bühne €5");
    EXPECT_EQ(text.Length(), 8u);
    EXPECT_EQ(text.Raw()[2], 0xFC); // ü
    EXPECT_EQ(text.Raw()[7], 0x80); // €
    EXPECT_EQ(text.Get(), "Bühne €5");

    text.Set(std::string(300, 'x'));
    EXPECT_EQ(text.Length(), 255u);
    EXPECT_EQ(text.Get(), std::string(255, 'x'));

    // Setting a shorter text clears what the longer one left behind.
    text.Set("ab");
    // Skips index 0 and the two characters at 1 and 2. Bytes behind the text are written to the
    // file with the header, so a leftover would end up there.
    EXPECT_TRUE(std::all_of(text.Raw().begin() + 3, text.Raw().end(),
                            [](std::uint8_t b) { return b == 0; }));
    // These three bytes are one UTF-8 character, so one question mark replaces them and not three.
    text.Set("\xE4\xBD\xA0"); // a character Windows-1252 does not have
    EXPECT_EQ(text.Get(), "?");
}

TEST_F(MessInfoTest, NewAndEmptyHeaders) {
    // A default header is zero in each byte it writes, which a new field with another default
    // would break. EmptyMessInfo is a different thing: it carries the type kDataEmpty.
    const TMessInfo zero;
    EXPECT_EQ(headerBytes(SerializeMessInfo(zero)), std::string(kMessInfoSize, '\0'));
    TMessInfo h = EmptyMessInfo();
    EXPECT_EQ(h.DataType, kDataEmpty);
    h.FilePath.Set("x.qld");
    h.Shown = 1;
    h.DataType = kDataSmoothed;
    // Marking a used header as empty does more than change its type: the path and the shown state
    // are cleared too.
    MarkMessInfoEmpty(h);
    EXPECT_EQ(h.DataType, kDataEmpty);
    EXPECT_TRUE(h.FilePath.Empty());
    EXPECT_EQ(h.Shown, 0);
    EXPECT_EQ(RTAMessInfo().DataType, kDataEmpty);
}

} // namespace
} // namespace quorvel
