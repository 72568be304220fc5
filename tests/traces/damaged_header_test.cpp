// Every reader of a measurement header refuses a file whose header carries a number no curve can
// have (a date, level, gain or frequency that is not finite, a rate, lower limit or level offset
// out of range), with the message it gives for any damaged file, and leaves what was loaded
// before as it was.

#include "core/byte_io.h"
#include "trace_test_support.h"
#include "traces/measurement_files.h"
#include "traces/mem_trace.h"
#include "traces/mic_correction.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <limits>
#include <span>
#include <string>
#include <vector>

namespace quorvel {
namespace {

using test::readFile;
using test::T;
using test::writeFile;

// Makes damaged copies of sound golden files and runs each through the loaders that take its kind
// of curve. The fixture's add() writes a copy and records it in `files` with its bytes, and a
// table of readers holds one closure per loader that seeds the target with recognisable values,
// calls the loader and compares afterwards. A double loop then pairs readers with files by family
// and layout. The pairs are counted, so a combination that drops out by mistake fails the test.
// Overlay, microphone correction and live measurement info are shared state, which the fixture
// resets around the test.
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// The kind of curve a file holds. It is matched against Reader::families, so a file tagged with
// the wrong family would go to loaders that refuse it for its kind and not for its damaged number.
enum class Family { Spectrum, Smoothed, Bands, Time };
// How the header is stored: the current 1886-byte one, the old 1900-byte one, or made from the
// first records of the oldest headerless files.
enum class Layout { Current, OldHeader, Headerless };

// One file on disk with what the loop needs to choose readers for it and to name it in a failure.
struct DamagedFile {
    std::string label;
    Family family;
    Layout layout;
    std::string path;
    std::string bytes; // as written, to see that no reader rewrites it
};

// One loader under test. `refuses` both calls the loader and checks the outcome, so it returns
// nothing; with currentHeaderOnly set, the loop hands it just the files of Layout::Current.
struct Reader {
    const char* name;
    std::vector<Family> families;
    bool currentHeaderOnly;
    std::function<void(const DamagedFile&)> refuses;
};

// Collects the damaged files and keeps the shared curve state from leaking into or out of the
// test.
class DamagedHeaderTest : public test::TraceTest {
protected:
    void SetUp() override {
        TraceTest::SetUp();
        // The oldest smoothed files of version 1 are converted at the live rate.
        RTAMessInfo().SampleRate = 48000;
        Overlay() = OverlayCurve{};
        resetMic();
    }
    // The shared state is emptied before the base class tears down its own part, the reverse of
    // the order in SetUp.
    void TearDown() override {
        RTAMessInfo() = EmptyMessInfo();
        Overlay() = OverlayCurve{};
        resetMic();
        TraceTest::TearDown();
    }
    // Empties the microphone correction but leaves the bins at their full count, so that element 0
    // exists when a closure reads it.
    static void resetMic() {
        MicCorrectionState& s = MicCorrection();
        s.MicCalInfo = EmptyMessInfo();
        s.MicCorrectionTable.fill({});
        s.MicCorrectionBins.assign(kMicCorrectionBinCount, {});
    }

    // Damages a golden file in memory and writes the result under a new name; the golden file
    // itself is not touched. `damage` gets a span and can therefore change bytes but not the
    // length, which keeps a wrong file size from being the reason for the refusal.
    void add(const std::string& label, const std::string& golden, Family family, Layout layout,
             const std::function<void(std::span<std::uint8_t>)>& damage) {
        std::string bytes = readFile(this->golden(golden));
        // The span looks straight into `bytes`, so the change lands in the string that is written
        // and kept for the later comparison.
        damage({reinterpret_cast<std::uint8_t*>(bytes.data()), bytes.size()});
        // The copy keeps the golden file's extension (.qld, .qfr or .qmr). A golden name without a
        // dot would make substr throw.
        const std::string ext = golden.substr(golden.rfind('.'));
        // The number of files so far makes the name unique: the first copy of a .qld file becomes
        // damaged0.qld, the next damaged1.qld.
        const std::string file = path("damaged" + std::to_string(files.size()) + ext);
        writeFile(file, bytes);
        files.push_back({label + " in " + golden, family, layout, file, bytes});
    }
    // A current header with one field changed.
    void addCurrent(const std::string& label, const std::string& golden, Family family,
                    const std::function<void(TMessInfo&)>& change) {
        // Goes through the parsed header, so a damage names a field instead of an offset.
        // first<>() needs a file at least as long as the header.
        add(label, golden, family, Layout::Current, [&](std::span<std::uint8_t> bytes) {
            TMessInfo h = DeserializeMessInfo(bytes.first<kMessInfoSize>());
            change(h);
            const MessInfoBytes b = SerializeMessInfo(h);
            // Overwrites the header in place; the curve data behind it stays as the golden file
            // has it.
            std::copy(b.begin(), b.end(), bytes.begin());
        });
    }

    // In the order they were added; the size also numbers the next file's name.
    std::vector<DamagedFile> files;
};

// First makes the files, then the table of readers, then runs the pairs. A new damage or reader
// also changes the count expected at the end.
TEST_F(DamagedHeaderTest, EveryReaderRefusesAHeaderWithANumberNoCurveCanHave) {
    // The current header: each field a reader takes for a date, level, gain, rate or frequency.
    const struct {
        const char* label;
        std::function<void(TMessInfo&)> change;
    } currentDamages[] = {
        {"date NaN", [](TMessInfo& h) { h.DateTime = kNaN; }},
        {"rate 0", [](TMessInfo& h) { h.SampleRate = 0; }},
        {"rate 5 MHz", [](TMessInfo& h) { h.SampleRate = 5000000; }},
        {"reference inf", [](TMessInfo& h) { h.RefLevel = kInf; }},
        {"zero reference NaN", [](TMessInfo& h) { h.ZeroRef = kNaN; }},
        {"lower limit NaN", [](TMessInfo& h) { h.LowerFrequencyLimit = kNaN; }},
        {"lower limit -5 Hz", [](TMessInfo& h) { h.LowerFrequencyLimit = -5.0; }},
        {"lower limit above the rate", [](TMessInfo& h) { h.LowerFrequencyLimit = 1e9; }},
        {"level offset 1e6 dB", [](TMessInfo& h) { h.LevelOffset = 1e6; }},
        {"level offset -inf", [](TMessInfo& h) { h.LevelOffset = -kInf; }},
        {"level correction NaN", [](TMessInfo& h) { h.LevelCorrection = kNaN; }},
        {"level correction 5000 dB", [](TMessInfo& h) { h.LevelCorrection = 5000.0; }},
    };
    // Each of these four files gets each of the 12 damages above, which makes 48 files.
    const struct {
        const char* golden;
        Family family;
    } currentFiles[] = {{"spectrum_96k.qld", Family::Spectrum},
                        {"smoothed.qld", Family::Smoothed},
                        {"band_list.qld", Family::Bands},
                        {"time_signal.qld", Family::Time}};
    for (const auto& f : currentFiles)
        for (const auto& d : currentDamages)
            addCurrent(d.label, f.golden, f.family, d.change);

    // The old header, field by field at its own offsets.
    const struct {
        const char* label;
        // In bytes from the start of the file; the value is written there as an 8-byte double.
        std::size_t offset;
        double value;
    } oldDamages[] = {{"date inf", 256, kInf},
                      {"reference NaN", 552, kNaN},
                      {"lower limit inf", 1848, kInf},
                      {"level offset 1e6 dB", 1864, 1e6}};
    // Both old files have these fields at the same offsets, so the four damages serve for both and
    // give 8 files.
    for (const auto& [golden, family] : {std::pair{"old_spectrum.qld", Family::Spectrum},
                                         std::pair{"old_smoothed.qld", Family::Smoothed}})
        for (const auto& d : oldDamages)
            add(d.label, golden, family, Layout::OldHeader,
                [&](std::span<std::uint8_t> b) { PutF64(b, d.offset, d.value); });
    // The rate is a 32-bit integer and cannot go through the table of doubles. This one goes into
    // the smoothed file alone, which is why that file has five damages and the spectrum four.
    add("old rate 0", "old_smoothed.qld", Family::Smoothed, Layout::OldHeader,
        [](std::span<std::uint8_t> b) { PutI32(b, 528 + 8, 0); });

    // The oldest files: the first record holds the lower limit; a spectrum's third its reference.
    add("lower limit 1e30 Hz", "old_v2.qfr", Family::Spectrum, Layout::Headerless,
        [](std::span<std::uint8_t> b) { PutF64(b, 0, 1e30); });
    add("lower limit -100 Hz", "old_v2.qfr", Family::Spectrum, Layout::Headerless,
        [](std::span<std::uint8_t> b) { PutF64(b, 0, -100.0); });
    // The third record starts at byte 32 with records of 16 bytes: 2 · 16 = 32.
    add("reference -inf", "old_v2.qfr", Family::Spectrum, Layout::Headerless,
        [](std::span<std::uint8_t> b) { PutF64(b, 32, -kInf); });
    add("lower limit NaN", "old_v2.qmr", Family::Smoothed, Layout::Headerless,
        [](std::span<std::uint8_t> b) { PutF64(b, 0, kNaN); });
    add("lower limit 1e30 Hz", "old_v2.qmr", Family::Smoothed, Layout::Headerless,
        [](std::span<std::uint8_t> b) { PutF64(b, 0, 1e30); });
    // This version takes its rate from the live settings. The 48000 from SetUp is a valid one, so
    // the NaN stays the sole wrong number.
    add("lower limit NaN, version 1", "old_v1.qmr", Family::Smoothed, Layout::Headerless,
        [](std::span<std::uint8_t> b) { PutF64(b, 0, kNaN); });
    // The input the fuzzer found: a version-1 smoothed file whose lower limit is a NaN.
    {
        // Read from the fuzz corpus and not through add(), because the stored file is damaged
        // already and is not a golden one.
        const std::string found =
            readFile(std::filesystem::path(QUORVEL_TEST_DIR) / "fuzz" / "corpus" /
                     "measurement_file_fuzz" / "nonfinite_header.qmr");
        // An empty input would be refused for its length and would prove nothing about the NaN.
        ASSERT_FALSE(found.empty());
        const std::string file = path("found.qmr");
        writeFile(file, found);
        files.push_back({"the fuzzer's find", Family::Smoothed, Layout::Headerless, file, found});
    }

    // Each reader with what it must leave as it was and the message of a damaged file.
    const auto shownLoadFailure = [this](std::size_t before, const std::string& logTag,
                                         const std::string& file) {
        // `before` is the message count taken just before the load. The assertion leaves this
        // lambda before back() could read an empty list, and it also catches a loader that reports
        // twice.
        ASSERT_EQ(messages.size(), before + 1);
        // The message, the file and why, each on a line of its own.
        EXPECT_EQ(messages.back().text.rfind(T(715) + "\r" + file + "\r", 0), 0u)
            << messages.back().text;
        // The log is searched as a whole. The same file is loaded by several readers, so the tag
        // has to be there to tell whose line it is.
        EXPECT_NE(logText().find(logTag + file), std::string::npos);
    };
    // The closures capture by reference and run within this test, while the locals they use are
    // still alive. The expected count at the end lists its terms in the order of this table.
    const std::vector<Reader> readers = {
        {"LoadFFTNormal",
         {Family::Spectrum},
         false,
         [&](const DamagedFile& f) {
             TMessInfo h;
             h.Name.Set("before");
             // Values that serve as markers: a loader that filled the bins before it checked the
             // header would overwrite the 7.0.
             std::vector<TSpectrumBin> bins(16, TSpectrumBin{7.0, 7.0});
             // Taken anew for each file, as messages pile up over the pairs run so far.
             const std::size_t shown = messages.size();
             EXPECT_FALSE(LoadFFTNormal(f.path, h, bins));
             EXPECT_EQ(h.Name.Get(), "before");
             EXPECT_EQ(bins[0].mag, 7.0);
             shownLoadFailure(shown, "SaveFFTNormal: ", f.path);
         }},
        {"LoadFFTSmooth",
         {Family::Smoothed},
         false,
         [&](const DamagedFile& f) {
             TMessInfo h;
             h.Name.Set("before");
             std::vector<TTracePoint> points(310, TTracePoint{1, 2, 3});
             const std::size_t shown = messages.size();
             EXPECT_FALSE(LoadFFTSmooth(f.path, h, points));
             EXPECT_EQ(h.Name.Get(), "before");
             EXPECT_EQ(points[0].freq, 1.0);
             shownLoadFailure(shown, "LoadFFTSmooth: ", f.path);
         }},
        {"LoadTransfer",
         {Family::Bands},
         false,
         [&](const DamagedFile& f) {
             TMessInfo h;
             h.Name.Set("before");
             std::vector<TTransferPoint> list(310);
             list[0].freq = 7.0;
             const std::size_t shown = messages.size();
             // 309 is the last index of the 310 records made above.
             EXPECT_FALSE(LoadTransfer(f.path, h, list, 309));
             EXPECT_EQ(h.Name.Get(), "before");
             EXPECT_EQ(list[0].freq, 7.0);
             shownLoadFailure(shown, "LoadTransfer: ", f.path);
         }},
        {"ReadSmoothedCurve",
         {Family::Smoothed},
         false,
         [&](const DamagedFile& f) {
             TMessInfo h;
             h.Name.Set("before");
             // Three points, so a loader that resized the list would show up as well as one that
             // wrote into it.
             std::vector<TTracePoint> points(3, TTracePoint{1, 2, 3});
             std::string why;
             const std::size_t shown = messages.size();
             EXPECT_FALSE(ReadSmoothedCurve(f.path, h, points, why));
             // This reader explains itself through `why` and leaves the message to its caller, so
             // shownLoadFailure does not apply.
             EXPECT_FALSE(why.empty());
             EXPECT_EQ(h.Name.Get(), "before");
             // Stops here if the list was emptied, as points[0] would then be out of range.
             ASSERT_EQ(points.size(), 3u);
             EXPECT_EQ(points[0].freq, 1.0);
             EXPECT_EQ(messages.size(), shown); // its caller says so
         }},
        {"ReadBandListFile",
         {Family::Bands},
         false,
         [&](const DamagedFile& f) {
             TMessInfo h;
             h.Name.Set("before");
             std::vector<TTransferPoint> list(310);
             list[0].freq = 7.0;
             std::string why;
             EXPECT_FALSE(ReadBandListFile(f.path, h, list, 309, why));
             EXPECT_FALSE(why.empty());
             EXPECT_EQ(h.Name.Get(), "before");
             EXPECT_EQ(list[0].freq, 7.0);
         }},
        {"LoadOverlayFile",
         {Family::Spectrum, Family::Smoothed, Family::Bands},
         false,
         [&](const DamagedFile& f) {
             // Filled afresh for each file, so that an earlier pass cannot influence this one. The
             // loader takes three families, so points, bins and bands are all seeded: a load that
             // gave up halfway could have touched one of them.
             Overlay() = OverlayCurve{};
             Overlay().OverlayInfo.Name.Set("overlay before");
             Overlay().OverlayInfo.LevelOffset = 3.0;
             Overlay().OverlayPoints[0].freq = 7.0;
             Overlay().OverlayBins.assign(4, TSpectrumBin{7.0, 7.0});
             Overlay().OverlayBands.assign(kOverlayBandCount, TTransferPoint{});
             Overlay().OverlayBands[0].freq = 7.0;
             // A copy, not a reference; otherwise the comparison below would set the new settings
             // against themselves.
             const TraceSettings settings = GetTraceSettings();
             const std::size_t shown = messages.size();
             EXPECT_FALSE(LoadOverlayFile(f.path));
             EXPECT_EQ(Overlay().OverlayInfo.Name.Get(), "overlay before");
             EXPECT_EQ(Overlay().OverlayInfo.LevelOffset, 3.0);
             EXPECT_EQ(Overlay().OverlayPoints[0].freq, 7.0);
             ASSERT_EQ(Overlay().OverlayBins.size(), 4u);
             ASSERT_EQ(Overlay().OverlayBands.size(), kOverlayBandCount);
             EXPECT_EQ(Overlay().OverlayBands[0].freq, 7.0);
             EXPECT_EQ(GetTraceSettings().OverlaySmoothing, settings.OverlaySmoothing);
             EXPECT_EQ(GetTraceSettings().TraceDir, settings.TraceDir);
             ASSERT_EQ(messages.size(), shown + 1);
             // rfind with position 0 can match at index 0 alone, so this asks whether the text
             // begins with the message and the file.
             EXPECT_EQ(messages.back().text.rfind(T(715) + "\r" + f.path + "\r", 0), 0u)
                 << messages.back().text;
         }},
        {"TMemTrace::LoadFromFile",
         {Family::Spectrum, Family::Smoothed, Family::Bands, Family::Time},
         true,
         [&](const DamagedFile& f) {
             TMemTrace t(1);
             // A sound file goes in first, so there is a loaded curve to lose. Here 0 means
             // success, unlike the loaders above, which return a bool.
             ASSERT_EQ(t.LoadFromFile(copyGolden("smoothed.qld", "before.qld")), 0);
             // Set after the sound load and before the damaged one, so that a reset by the second
             // load would show.
             t.SetAnalyzerResults("peak", 1000.0, 500.0, 2000.0);
             // The whole header is kept and compared, not just the name.
             const TMessInfo before = t.GetInfo();
             EXPECT_NE(t.LoadFromFile(f.path), 0);
             EXPECT_EQ(t.GetInfo(), before);
             EXPECT_EQ(t.GetAnalyzerPeak(), 1000.0); // refused before anything was reset
             EXPECT_NE(logText().find("MemTrace Load from: " + f.path), std::string::npos);
         }},
        {"LoadMicCalFile",
         {Family::Smoothed},
         true,
         [&](const DamagedFile& f) {
             MicCorrection().MicCorrectionTable.fill({7, 7, 7});
             MicCorrection().MicCorrectionBins.assign(kMicCorrectionBinCount, {7, 7});
             TMessInfo info = EmptyMessInfo();
             // The path travels inside `info`, which is both the request and the result; after the
             // refusal its DataType must say that it holds no curve.
             info.FilePath.Set(f.path);
             info.SampleRate = 48000;
             EXPECT_EQ(LoadMicCalFile(info, 48000), kMicFailed);
             EXPECT_EQ(info.DataType, kDataEmpty);
             EXPECT_EQ(MicCorrection().MicCorrectionTable[0].freq, 7.0);
             EXPECT_EQ(MicCorrection().MicCorrectionBins[0].mag, 7.0);
             EXPECT_NE(logText().find("Load Mic Cor: " + f.path), std::string::npos);
         }},
    };

    int checked = 0;
    // The same file on disk serves one reader after another, which works because each pass also
    // checks that its bytes have not changed.
    for (const Reader& reader : readers)
        for (const DamagedFile& f : files) {
            if (std::find(reader.families.begin(), reader.families.end(), f.family) ==
                reader.families.end())
                continue;
            // Applies to TMemTrace::LoadFromFile and LoadMicCalFile, whose pairs are limited to
            // files with the current header.
            if (reader.currentHeaderOnly && f.layout != Layout::Current) continue;
            SCOPED_TRACE(std::string(reader.name) + ": " + f.label);
            // An ASSERT that fails inside the closure ends the closure, not this loop: the bytes
            // are still compared and the pair is still counted.
            reader.refuses(f);
            // A refused file is not rewritten, not even to bring an old one up to date.
            EXPECT_EQ(readFile(f.path), f.bytes);
            ++checked;
        }
    // Every reader met every damage of its files: 12 of each current header, 4 of the old
    // spectrum's header and 5 of the old smoothed one's, 3 of the oldest spectrum and 4 of the
    // oldest smoothed files.
    constexpr int spectra = 12 + 4 + 3, smoothed = 12 + 5 + 4, bands = 12;
    // With 19 spectra, 21 smoothed and 12 band files the terms are 19 + 21 + 12 + 21 + 12 + 52 +
    // 48 + 12 = 197. The 48 are the four current files with 12 damages each, time signals
    // included, and the last 12 are the current smoothed ones for the microphone loader.
    EXPECT_EQ(checked, spectra + smoothed + bands + smoothed + bands +
                           (spectra + smoothed + bands) + 4 * 12 + 12);
}

} // namespace
} // namespace quorvel
