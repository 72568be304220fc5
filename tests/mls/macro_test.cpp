// Measurement macros and their files.

#include "core/language_texts.h"
#include "mls/macro.h"
#include "mls/signal_settings.h"
#include "platform/ini.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace quorvel::test {
namespace {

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
    EXPECT_EQ(again.GetCal(), "/nowhere/cal.frd");
    EXPECT_FALSE(again.UseCal());
}

TEST(Macro, NumbersOutsideOneToTwelveAreRefused) {
    TempDir dir;
    TZorMakro macro(dir.path().string());
    ASSERT_TRUE(macro.Load(7));
    for (int n : {0, 13, -1}) {
        EXPECT_FALSE(macro.Load(n));
        EXPECT_EQ(macro.Number(), 7);
    }
}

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
    EXPECT_EQ(macro.FensterStart(), 200);
    EXPECT_EQ(macro.FensterEnde(), 9800);
    EXPECT_EQ(macro.FensterMode(), 1);
}

TEST(Macro, FactoryMacrosWriteTheirSignalSection) {
    struct Case {
        int number;
        const char* name;
        int modus;
        int fft;
        const char* section;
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
        TempDir dir;
        for (int pass = 0; pass < 2; ++pass) { // loading again repeats the factory values
            TZorMakro macro(dir.path().string());
            ASSERT_TRUE(macro.Load(c.number));
            EXPECT_EQ(macro.GetName(), c.name);
            // The short name (the MLS window's button) follows the factory name.
            EXPECT_EQ(macro.GetKurzname(), std::string(c.name).substr(0, 15));
            EXPECT_EQ(macro.Modus(), c.modus);
            EXPECT_EQ(macro.FFTSize(), c.fft);
            const platform::IniFile ini(macro.FileName());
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
    EXPECT_TRUE(macro.Endlos());
    EXPECT_EQ(macro.FensterEnde(), 40000);
    // The room macro's correction file lies in the program folder, as a path of this system.
    const std::filesystem::path program = dir.path() / "program";
    TZorMakro room(dir.path().string(), 48000, program.string());
    ASSERT_TRUE(room.Load(1));
    const platform::IniFile ini(room.FileName());
    EXPECT_EQ(ini.ReadString("MLSPink", "CFile", ""), (program / "sircc.QLD").string());
}

TEST(Macro, RoomMacroWithoutItsCorrectionFileMeasuresWithoutItAndSaysSo) {
    std::string texts;
    for (int n = 0; n < 1450; ++n)
        texts += (n == 1449 ? std::string("missing %1") : "T" + std::to_string(n)) + "\r\n";
    LoadLanguageText(texts);
    TempDir dir;
    const std::filesystem::path program = dir.path() / "program";
    std::filesystem::create_directories(program);
    TZorMakro room(dir.path().string(), 48000, program.string());
    ASSERT_TRUE(room.Load(1));
    // The factory's correction file is not installed: the pink MLS runs without a correction,
    // and its caption names the file that is missing.
    TmlsPink pink;
    ASSERT_TRUE(pink.Load(room.FileName()));
    EXPECT_FALSE(pink.CorrOn());
    EXPECT_EQ(pink.MissingCFile(), (program / "sircc.QLD").string());
    const std::string caption = pink.InfoText(48000);
    EXPECT_NE(caption.find(", missing "), std::string::npos) << caption;
    EXPECT_NE(caption.find("sircc.QLD"), std::string::npos) << caption;
    // With the file in place the correction is on and named as before.
    std::ofstream(program / "sircc.QLD") << "x";
    ASSERT_TRUE(pink.Load(room.FileName()));
    EXPECT_TRUE(pink.CorrOn());
    EXPECT_EQ(pink.MissingCFile(), "");
    EXPECT_EQ(pink.InfoText(48000).find("missing"), std::string::npos);
    ClearLanguageTexts();
}

TEST(Macro, FFTSizeCodesOutsideAByteAreRefused) {
    TempDir dir;
    TZorMakro macro(dir.path().string());
    platform::IniFile ini(macro.FileName(5));
    ini.WriteInteger("Messung", "Modus", 0);
    ini.WriteInteger("Auswertung", "FFTSize", 256);
    EXPECT_FALSE(macro.Load(5));
    EXPECT_FALSE(macro.SetFFTSize(300));
    ini.WriteInteger("Auswertung", "FFTSize", 5);
    ASSERT_TRUE(macro.Load(5));
    EXPECT_EQ(macro.FFTSizeText(), LanguageText(59));
    ASSERT_TRUE(macro.SetFFTSize(2));
    EXPECT_EQ(macro.FFTSizeText(), LanguageText(107) + ": 8kB");
}

TEST(Macro, ShortNameIsTheFirstFifteenCharacters) {
    TempDir dir;
    TZorMakro macro(dir.path().string());
    platform::IniFile ini(macro.FileName(6));
    ini.WriteString("Allgemein", "Name", "Twenty characters ab");
    ini.WriteInteger("Messung", "Modus", 1);
    ASSERT_TRUE(macro.Load(6));
    EXPECT_EQ(macro.GetKurzname(), "Twenty characte");
}

} // namespace
} // namespace quorvel::test
