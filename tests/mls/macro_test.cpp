// Measurement macros and their files.

#include "core/language_texts.h"
#include "mls/macro.h"
#include "mls/signal_settings.h"
#include "platform/ini.h"
#include "support/oracle.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace quorvel::test {
namespace {

// Nearly all numbers set here differ from the plain values asserted in PlainMacroFromAnEmptyFolder
// (FFT size 3 against 4, smoothing 5 against 1, window end 12345 against 9800), so a field that
// Save left out would come back as its default and show.
TEST(Macro, RoundTripsThroughItsFile) {
    TempDir dir;
    TZorMakro macro(dir.path().string());
    ASSERT_TRUE(macro.Load(9));
    macro.SetName("Stage left");
    macro.SetKurzname("SL");
    macro.SetModus(2);
    ASSERT_TRUE(macro.SetFFTSize(3));
    macro.SetFestesFenster(true);
    macro.SetRoundEdge(true);
    macro.SetEndlos(true);
    macro.SetGlaettung(5);
    macro.SetFensterRE(2);
    macro.SetPComp(1);
    macro.SetFensterStart(350);
    macro.SetFensterEnde(12345);
    macro.SetFensterMode(2);
    macro.SetCal("/nowhere/cal.frd"); // missing: the flag is saved off
    macro.SetUseCal(true);
    ASSERT_TRUE(macro.Save());

    // A second object on the same folder has nothing in memory from the first, so what it returns
    // has come through the file.
    TZorMakro again(dir.path().string());
    ASSERT_TRUE(again.Load(9));
    EXPECT_EQ(again.GetName(), "Stage left");
    EXPECT_EQ(again.GetKurzname(), "SL");
    EXPECT_EQ(again.Modus(), 2);
    EXPECT_EQ(again.FFTSize(), 3);
    EXPECT_TRUE(again.FestesFenster());
    EXPECT_TRUE(again.RoundEdge());
    EXPECT_TRUE(again.Endlos());
    EXPECT_EQ(again.Glaettung(), 5);
    EXPECT_EQ(again.FensterRE(), 2);
    EXPECT_EQ(again.PComp(), 1);
    EXPECT_EQ(again.FensterStart(), 350);
    EXPECT_EQ(again.FensterEnde(), 12345);
    EXPECT_EQ(again.FensterMode(), 2);
    // The path survives although nothing lies there; only the flag that would use it is dropped.
    EXPECT_EQ(again.GetCal(), "/nowhere/cal.frd");
    EXPECT_FALSE(again.UseCal());
}

TEST(Macro, NumbersOutsideOneToTwelveAreRefused) {
    TempDir dir;
    TZorMakro macro(dir.path().string());
    ASSERT_TRUE(macro.Load(7));
    // 0 and 13 are the nearest numbers on either side of the range, -1 stands for negative input.
    for (int n : {0, 13, -1}) {
        EXPECT_FALSE(macro.Load(n));
        // A refused Load must leave the object on the macro it held, not half switched to another
        // one.
        EXPECT_EQ(macro.Number(), 7);
    }
}

// Macro 7 is used because 1 to 4 come with factory values of their own. Load succeeds without a
// file and fills in the general defaults, with both names built from the number.
TEST(Macro, PlainMacroFromAnEmptyFolder) {
    TempDir dir;
    TZorMakro macro(dir.path().string());
    ASSERT_TRUE(macro.Load(7));
    EXPECT_EQ(macro.GetName(), "Makro 7");
    EXPECT_EQ(macro.GetKurzname(), "Makro 7");
    EXPECT_EQ(macro.Modus(), 0);
    EXPECT_EQ(macro.FFTSize(), 4);
    EXPECT_EQ(macro.Glaettung(), 1);
    EXPECT_EQ(macro.FensterRE(), 4);
    // The window is in microseconds. Mode 1 anchors it at the peak, as the snapshot test works
    // out: 200 before and 9800 after make 10 ms, or 480 samples at 48 kHz.
    EXPECT_EQ(macro.FensterStart(), 200);
    EXPECT_EQ(macro.FensterEnde(), 9800);
    EXPECT_EQ(macro.FensterMode(), 1);
}

// Loading one of macros 1 to 4 is enough to put its signal section into the file: no Save is
// called here, and the length is then read from the ini file directly.
TEST(Macro, FactoryMacrosWriteTheirSignalSection) {
    struct Case {
        int number;
        const char* name;
        int modus;
        int fft;
        const char* section;
        // The key differs by signal: the sweep keeps its length under "size", the two MLS signals
        // under "Length".
        const char* key;
        int length;
    };
    const Case cases[] = {
        {1, "Speaker in Room", 1, 101, "MLSPink", "Length", 131072},
        {2, "EQ Measurement", 0, 4, "MLSWhite", "Length", 32768},
        {3, "Sweepy Joes", 4, 101, "Sweep", "size", 131072},
        {4, "Chirping Bird", 4, 101, "Sweep", "size", 32768},
    };
    for (const Case& c : cases) {
        // Each case gets an empty folder, so the first pass starts without a file and the second
        // finds the one the first pass left.
        TempDir dir;
        for (int pass = 0; pass < 2; ++pass) { // loading again repeats the factory values
            TZorMakro macro(dir.path().string());
            ASSERT_TRUE(macro.Load(c.number));
            // The longest factory name, "Speaker in Room", has exactly 15 characters, so the cut
            // to 15 leaves all four names whole.
            EXPECT_EQ(macro.GetName(), c.name);
            // The short name (the MLS window's button) follows the factory name.
            EXPECT_EQ(macro.GetKurzname(), std::string(c.name).substr(0, 15));
            EXPECT_EQ(macro.Modus(), c.modus);
            EXPECT_EQ(macro.FFTSize(), c.fft);
            const platform::IniFile ini(macro.FileName());
            // The default of -1 is no possible length, so a missing section or key fails the
            // comparison.
            EXPECT_EQ(ini.ReadInteger(c.section, c.key, -1), c.length) << c.name;
        }
    }
    TempDir dir;
    // A short name of the user's own stays, even in a file without a signal.
    platform::IniFile(TZorMakro(dir.path().string()).FileName(3))
        .WriteString("Allgemein", "Kurzname", "sj");
    TZorMakro own(dir.path().string());
    ASSERT_TRUE(own.Load(3));
    EXPECT_EQ(own.GetKurzname(), "sj");
    TZorMakro macro(dir.path().string());
    ASSERT_TRUE(macro.Load(2));
    // The factory values reach beyond the signal: macro 2 also repeats and ends its window at
    // 40000 instead of the plain 9800.
    EXPECT_TRUE(macro.Endlos());
    EXPECT_EQ(macro.FensterEnde(), 40000);
    // The room macro's correction file lies in the program folder, as a path of this system.
    const std::filesystem::path program = dir.path() / "program";
    TZorMakro room(dir.path().string(), 48000, program.string());
    ASSERT_TRUE(room.Load(1));
    const platform::IniFile ini(room.FileName());
    // The test creates neither the program folder nor the correction file, so the path is expected
    // in the macro file whether or not anything lies there.
    EXPECT_EQ(ini.ReadString("MLSPink", "CFile", ""), (program / "sircc.QLD").string());
}

TEST(Macro, RoomMacroWithoutItsCorrectionFileMeasuresWithoutItAndSaysSo) {
    // The caption takes its wording from the language texts, so the test builds a table of its
    // own: entry n reads "Tn", and only entry 1449 holds the pattern whose %1 becomes the missing
    // file.
    std::string texts;
    for (int n = 0; n < 1450; ++n)
        texts += (n == 1449 ? std::string("missing %1") : "T" + std::to_string(n)) + "\r\n";
    LoadLanguageText(texts);
    TempDir dir;
    const std::filesystem::path program = dir.path() / "program";
    // The folder has to exist before the correction file is put into it further down, since an
    // ofstream does not create folders.
    std::filesystem::create_directories(program);
    TZorMakro room(dir.path().string(), 48000, program.string());
    ASSERT_TRUE(room.Load(1));
    // The factory's correction file is not installed: the pink MLS runs without a correction,
    // and its caption names the file that is missing.
    TmlsPink pink;
    // The pink signal reads its settings from the macro's own file, where loading factory macro 1
    // has just written them.
    ASSERT_TRUE(pink.Load(room.FileName()));
    EXPECT_FALSE(pink.CorrOn());
    EXPECT_EQ(pink.MissingCFile(), (program / "sircc.QLD").string());
    const std::string caption = pink.InfoText(48000);
    EXPECT_NE(caption.find(", missing "), std::string::npos) << caption;
    EXPECT_NE(caption.find("sircc.QLD"), std::string::npos) << caption;
    // With the file in place the correction is on and named as before.
    std::ofstream(program / "sircc.QLD") << "x";
    // The macro file has not changed since the first load; only the correction file has appeared.
    // Load therefore has to look for it each time and clear the missing path it noted before.
    ASSERT_TRUE(pink.Load(room.FileName()));
    EXPECT_TRUE(pink.CorrOn());
    EXPECT_EQ(pink.MissingCFile(), "");
    EXPECT_EQ(pink.InfoText(48000).find("missing"), std::string::npos);
    // The texts are shared by the whole process, so they are cleared to keep this table out of
    // later tests.
    ClearLanguageTexts();
}

TEST(Macro, FFTSizeCodesOutsideAByteAreRefused) {
    TempDir dir;
    TZorMakro macro(dir.path().string());
    // The ini file is written directly because the setter would not let a code this large through;
    // 256 is the first value that no longer fits a byte.
    platform::IniFile ini(macro.FileName(5));
    ini.WriteInteger("Messung", "Modus", 0);
    ini.WriteInteger("Auswertung", "FFTSize", 256);
    EXPECT_FALSE(macro.Load(5));
    EXPECT_FALSE(macro.SetFFTSize(300));
    ini.WriteInteger("Auswertung", "FFTSize", 5);
    ASSERT_TRUE(macro.Load(5));
    EXPECT_EQ(macro.FFTSizeText(), LanguageText(59));
    ASSERT_TRUE(macro.SetFFTSize(2));
    // Code 2 reads 8kB here, while the hint for the transfer-function view gives 8kByte for tag 3.
    // The two numberings are not the same and must not be mixed.
    EXPECT_EQ(macro.FFTSizeText(), LanguageText(107) + ": 8kB");
}

TEST(Macro, ShortNameIsTheFirstFifteenCharacters) {
    TempDir dir;
    TZorMakro macro(dir.path().string());
    platform::IniFile ini(macro.FileName(6));
    // The name has 20 characters and the file holds no short name, so Load has to derive one:
    // "Twenty " is 7 characters, and 8 more end the cut at "characte".
    ini.WriteString("Allgemein", "Name", "Twenty characters ab");
    ini.WriteInteger("Messung", "Modus", 1);
    ASSERT_TRUE(macro.Load(6));
    EXPECT_EQ(macro.GetKurzname(), "Twenty characte");
}

// The macro file against an independent reader and writer: what a save writes (keys, their order
// and values, the correction flags off for files that are missing), and what another writer's
// file (other case, other order) loads as.
TEST(Macro, TheMacroFileAgreesWithAnIndependentReaderAndWriter) {
    TempDir dir;
    // The calibration file is created and the microphone file is not, so one case covers a flag
    // that may stay on and one that must go off.
    const std::string cal = (dir.path() / "speaker.cal").string();
    std::ofstream(cal) << "x";
    const std::string mic = (dir.path() / "missing.qmc").string();
    struct Fields {
        std::string name, shortName, cal, mic;
        bool useCal, useMic;
        int modus;
        bool repeat;
        int rate;
        bool fadeIn, fixed, roundEdge;
        int fft, smoothing, edge, pcomp, start, end, mode;
    };
    // Each flag is true in one case and false in the other. The numbers include a negative start
    // and an end of 682267, which does not fit 16 bits, and the name "Makro 9" is stored under
    // other numbers, so a default name would be noticed.
    const Fields cases[] = {
        {"Stage left, row 12", "SL 12", cal, mic, true, true, 2, true, 48000, false, true, false,
         101, 5, 3, 2, -1000, 682267, 2},
        {"Makro 9", "", "", "", false, false, 4, false, 96000, true, false, true, 0, 0, 0, 0, 400,
         200, 0},
    };
    const auto json = [](const Fields& f) {
        // Only quotes and backslashes are escaped, which is enough for these names and paths; a
        // control character in a new case would need more.
        const auto text = [](const std::string& v) {
            std::string out = "\"";
            for (char c : v) {
                if (c == '"' || c == '\\') out += '\\';
                out += c;
            }
            return out + "\"";
        };
        const auto flag = [](bool v) { return v ? std::string("true") : std::string("false"); };
        return "{\"Name\": " + text(f.name) + ", \"Kurzname\": " + text(f.shortName) +
               ", \"Cal\": " + text(f.cal) + ", \"Mic\": " + text(f.mic) +
               ", \"UseCal\": " + flag(f.useCal) + ", \"UseMic\": " + flag(f.useMic) +
               ", \"Modus\": " + std::to_string(f.modus) + ", \"Endlos\": " + flag(f.repeat) +
               ", \"SampleRate\": " + std::to_string(f.rate) + ", \"FadeIn\": " + flag(f.fadeIn) +
               ", \"FestesFenster\": " + flag(f.fixed) + ", \"RoundEdge\": " + flag(f.roundEdge) +
               ", \"FFTSize\": " + std::to_string(f.fft) +
               ", \"Glaettung\": " + std::to_string(f.smoothing) +
               ", \"FensterRE\": " + std::to_string(f.edge) +
               ", \"PComp\": " + std::to_string(f.pcomp) +
               ", \"Start\": " + std::to_string(f.start) + ", \"Ende\": " + std::to_string(f.end) +
               ", \"Mode\": " + std::to_string(f.mode) + "}";
    };
    // Macro 3 starts with its factory sweep section in the file, macro 6 with no file.
    int n = 3;
    for (const Fields& f : cases) {
        SCOPED_TRACE(f.name);
        const std::filesystem::path fields = dir.path() / ("fields" + std::to_string(n) + ".json");
        std::ofstream(fields) << json(f);
        // The program saves; the oracle reads. The rate and the fade-in have no setters: a new
        // file takes the program's rate and fades in (macro 3 by its factory values).
        Fields saved = f;
        saved.fadeIn = true;
        const std::filesystem::path savedFields = dir.path() / "saved.json";
        std::ofstream(savedFields) << json(saved);
        TZorMakro macro(dir.path().string(), f.rate);
        ASSERT_TRUE(macro.Load(n));
        macro.SetName(f.name);
        macro.SetKurzname(f.shortName);
        macro.SetCal(f.cal);
        macro.SetMic(f.mic);
        macro.SetUseCal(f.useCal);
        macro.SetUseMic(f.useMic);
        macro.SetModus(f.modus);
        macro.SetEndlos(f.repeat);
        macro.SetFestesFenster(f.fixed);
        macro.SetRoundEdge(f.roundEdge);
        ASSERT_TRUE(macro.SetFFTSize(f.fft));
        macro.SetGlaettung(f.smoothing);
        macro.SetFensterRE(f.edge);
        macro.SetPComp(f.pcomp);
        macro.SetFensterStart(f.start);
        macro.SetFensterEnde(f.end);
        macro.SetFensterMode(f.mode);
        ASSERT_TRUE(macro.Save());
        const std::filesystem::path log = dir.path() / "check.log";
        std::string said;
        // The script is given the adjusted fields, not the original ones. They still say UseMic is
        // true in the first case, so the script itself has to expect the flag off for the missing
        // file.
        const bool agreed =
            runOracle("macro_files.py", {"check", macro.FileName(), savedFields.string()}, log);
        for (const std::string& line : readLines(log))
            said += line + "\n";
        // The script's output becomes the failure message. EXPECT rather than ASSERT lets the
        // reading direction below run even if this one disagrees.
        EXPECT_TRUE(agreed) << said;

        // The oracle writes; the program reads.
        const int other = n + 4;
        // The reader's own rate is 48000 while the second case stores 96000, so the rate check
        // below shows that the file's value wins. The numbers used are 7 and 10, which have no
        // factory values and no file yet.
        TZorMakro reader(dir.path().string(), 48000);
        ASSERT_TRUE(runOracle("macro_files.py", {"write", reader.FileName(other), fields.string()},
                              dir.path() / "write.log"));
        ASSERT_TRUE(reader.Load(other));
        EXPECT_EQ(reader.GetName(), f.name);
        // The second case has an empty short name, which must come back empty and not be replaced
        // by the start of the name.
        EXPECT_EQ(reader.GetKurzname(), f.shortName);
        EXPECT_EQ(reader.GetCal(), f.cal);
        EXPECT_EQ(reader.GetMic(), f.mic);
        EXPECT_EQ(reader.UseCal(), f.useCal && f.cal == cal); // on only with its file
        EXPECT_FALSE(reader.UseMic());                        // its file is missing
        EXPECT_EQ(reader.Modus(), f.modus);
        EXPECT_EQ(reader.Endlos(), f.repeat);
        EXPECT_EQ(reader.SampleRate(), f.rate);
        // A fade-in that is off is tested only in this direction, because the saving half had to
        // set it to true.
        EXPECT_EQ(reader.FadeIn(), f.fadeIn);
        EXPECT_EQ(reader.FestesFenster(), f.fixed);
        EXPECT_EQ(reader.RoundEdge(), f.roundEdge);
        EXPECT_EQ(reader.FFTSize(), f.fft);
        EXPECT_EQ(reader.Glaettung(), f.smoothing);
        EXPECT_EQ(reader.FensterRE(), f.edge);
        EXPECT_EQ(reader.PComp(), f.pcomp);
        EXPECT_EQ(reader.FensterStart(), f.start);
        EXPECT_EQ(reader.FensterEnde(), f.end);
        EXPECT_EQ(reader.FensterMode(), f.mode);
        n = 6;
    }
}

// The signal length a macro names is the one its run measures with: the signal as read from the
// macro file, with the signal settings' defaults for a file without its section.
TEST(Macro, TheSignalLengthIsTheOneTheRunMeasuresWith) {
    struct Case {
        std::int32_t modus;
        const char* section;
        const char* key;
        int stored; // 0: no section in the file
        const char* named;
    };
    // A kSample is 1024 samples: 65536 is named 64 and 131072 is named 128. Without a section both
    // MLS signals fall back to 16 and the sweep to 64.
    const Case cases[] = {
        {kMeasureWhiteMls, "MLSWhite", "Length", 0, "16 kSamples"},
        {kMeasureWhiteMls, "MLSWhite", "Length", 65536, "64 kSamples"},
        {kMeasurePinkMls, "MLSPink", "Length", 0, "16 kSamples"},
        {kMeasureMir, "MIR", "Length", 131072, "128 kSamples"},
        {kMeasureSweep, "Sweep", "size", 0, "64 kSamples"},
        {kMeasureSweep, "Sweep", "size", 16384, "16 kSamples"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.section) + " " + std::to_string(c.stored));
        TempDir dir;
        TZorMakro macro(dir.path().string());
        // A macro without factory values is needed here; loading 1 to 4 would write a signal
        // section and spoil the cases without one.
        ASSERT_TRUE(macro.Load(7));
        macro.SetModus(c.modus);
        ASSERT_TRUE(macro.Save());
        if (c.stored > 0)
            platform::IniFile(macro.FileName()).WriteInteger(c.section, c.key, c.stored);
        // The length was added to the file behind the object's back, so the macro is loaded again
        // before it names its signal.
        ASSERT_TRUE(macro.Load(7));
        const std::string text = macro.SignalText();
        EXPECT_EQ(text, LanguageText(656) + ": " + c.named);
    }
}

} // namespace
} // namespace quorvel::test
