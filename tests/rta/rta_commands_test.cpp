// The live analyser's command items: every caption and hint against a list written down from the
// window's texts, with a language whose line n reads "T<n>", and the per-mode layout rules for
// every mode in both menu styles against an independent table of the modes each rule names.

#include "core/language_texts.h"
#include "rta/rta_commands.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <sstream>

namespace quorvel::test {
namespace {

// Two halves share this suite of tests. The first loads a numbered language text, parses the
// string table kPlain into a map, lays the composed texts over it, and compares each entry with
// what RTACaption and RTAHint return for the command found by name. The second half needs no
// language: it calls ComputeMatLayout for a mode id and a menu style and reads the returned list
// of property changes through Find. Language texts are global state, so this fixture loads them
// before a test and clears them afterwards. The tests of the command table itself read its raw
// fields and run without the fixture.
class RTACommandsTest : public ::testing::Test {
protected:
    // Since line n holds its own number, a command wired to the wrong text shows that wrong number
    // in the failure message.
    void SetUp() override {
        std::string file;
        // The file has to be longer than the largest text number expected below, which is 2960 for
        // tbSubLiveScale. Raise the count when a higher number joins the table.
        for (int n = 0; n < 3000; ++n)
            file += "T" + std::to_string(n) + "\r\n";
        LoadLanguageText(file);
    }
    // Also removes the second language that CaptionsFollowTheLoadedLanguage loads over the first,
    // so nothing carries over into a later test of the same process.
    void TearDown() override { ClearLanguageTexts(); }
};

// Builds the same text that SetUp writes on line n, without going through the language lookup, so
// expected and actual values come by separate ways.
std::string T(int n) {
    return "T" + std::to_string(n);
}

// The plain assignments: "name caption", "name caption, hint h", "name hint h" and
// "name chevron hint h".
constexpr const char* kPlain =
    "tbCalcDelay 1366; tbWideDelayRange 1369; aLetzterVorschlag 1372; smLowLimit 1209; tbll50 "
    "1210; tbll100 1211; tbll200 1212; tbllOff 1213; tbLowLimit300 1214; tbFFTpeakAV 1129; "
    "smLoadQT 1199; tbUseSmooth 1188; tbMaxTraceFFTShowRef 438; aMaxTraceFFT 1116; "
    "tbMaxTraceFFTshowMic 1117; aMaxTraceFFTReset 1118; aShowPeq 1114; aPEQ 1103; tbUseOnSum "
    "1107; tbUsePeqOnMain 1153; tbShowTraceLabels 1261; aImportCSV 1285; tbLabMode 2304, chevron "
    "hint 950; "
    "smLiveToQuick 1374; tbXCurve 1256; aXCurve 1254; tbUseGainOpti 1232; "
    "tbUseGAin 1231; tbLineWidthAdd 344; tbaddw1 275; tbAddW2 276; tbAddW4 277; tbAddW8 278; "
    "tbShowLiveADD 1219; tbShowOptiTrace 1218; tbShowLiveAddSetup 1376; tbAddTraces 1294; StQt "
    "1146; smBewertung 1183; tbBewertungNone 1184; tbBewertungA 1185; tbBewertungC 1186; "
    "tbStopOnAssign 1089; aSaveIRasWave 383; aFindIntersection 1066; "
    "aSaveSpectro 1033; smMMRangeLab 1030; mmRunSingle 1031; qtShowCor 342; tbShowCohGlobal "
    "1087; smMTW 993; MTW1 275; tbTopW1 275; peakTraceW1 275; twPEQ1 275; sumTW1 "
    "275; MTW2 276; tbTopW2 276; peakTraceW2 276; twPEQ2 276; sumTW2 276; MTW4 277; tbTopW4 "
    "277; peakTraceW4 277; twPeq4 277; sumTW4 277; MTW8 278; TBTopW8 278; peakTraceW8 278; "
    "twPEQ8 278; sumTW8 278; MTWMT 468; tbPeakWlive 468; tbTopWieLive 468; twPeQwieLive 468; "
    "sumTWWL 468; smTopWidth 315; smPeakTraceWidth 315; smTWPEQ 315; smSumTW 315; aComplexAdd "
    "1008; aImpedanz 890; aLinSkala 888; tbEQ10 831; tbCenter 885; LiveSave 577; LabSave 577; "
    "OPTIFIT1 165; AUTO1 813; tbEQ15 832; tbEQ30 833; aDMatrix 821; QuickSet1 834; N110 135; "
    "Add1 929; tbAToff 135; Dynamic1 829; rta10 826; RTA15 827; RTA32 828; LiveCoh 331; LabCoh "
    "331; LiveAmplitude 330; LiveAmp 330; LiveModus 825; LabModus 825; RangeCursor1 572; "
    "Overlay3 178; Memory1 477; Memory2 477; XCheck1 820; Info2 186; LabInfo 186, hint 186; "
    "LivePhase 353; LabPhase 353; tbPhaseUp 1299; tbPhaseDown 1300; Overlay 178; subFQMarker "
    "817; smTools 803; LiveTools 803; aFillTrace 116; aAssignUserBorder 149; LiveDelay 806, "
    "hint 204; aCursorToDelay hint 234; cClearMarker 502; UpDown1 hint 9; UpDown2 hint 12; "
    "pbDel hint 13; aSetLowDB 728; aTHD 713; Mittelungen 1167; SaveSumme 108; MB1Save 108; "
    "aLoadQT 1197; MB1Assign 663; tbAssignQTRough 1250; Normal1 507; Fest 393, hint 393; "
    "MicCorr 418; LoadMiccorr 171; tbKillOnSum 1021; tbShowCorrHandle 1353; tbShowCorrHandle2 "
    "1353; aCanMoveTrace 1354; cPEQ 1102; QTSum 1019; sdtop 1301; sdcenter 1302; sdbottom 1303; "
    "link1 468; asloaded1 469; smooth1 160; LiveOverGlaettung 160; aImpulse 474; popEinstellung "
    "67; SmoothCall 160; MenuItem2 71; LabTMDelay 500; LiveTMDelay 500; LabTMAmp 501; LiveTMAmp "
    "501; LiveTMAvg 1167; LabTMAvg 1167; LabTools hint 503; ZeitDelay 410, hint 410; Fullsize1 "
    "125; Display 636; invert2 177; BitmapSave1 515; NormalSave1 516; Clear1 573; CalEq 601, "
    "hint 916; subCorRange 939; cr1 942; cr3 941; cr4 940; subCorRangeLive 939; aFlipSumme 957; "
    "aCreateSum 958; aSetTopLevel 974; LiveBar 2303, chevron hint 950; LabSaveBar 2305, chevron "
    "hint 950; Labbar2 2306, chevron hint 950; LabBar3 2307, chevron hint 950; labBar4 2308, "
    "chevron hint 950; LabBar5 2309, chevron hint 950; TBMagic 2310, chevron hint 950; tbLayout "
    "2311, chevron hint 950; TBToolbar2 2314, chevron hint 950; tbGlaettung 2312, chevron hint "
    "950; tbDelay 2313, chevron hint 950; tbQTTools 1155; aSaveToDelay 108, hint 394; tbSetToRef "
    "1338; tbAVMcomplex 923; "
    "tbAVMRms 924; tbisAveragingAdd 929; tbInvert 289; tbTopShowValuesOf 621; N26 284; N43 284; "
    "N83 284; N163 284; N323 284; N643 284; aShowCurrentValue 976; aSaveMemTrace 988; "
    "aLoadMemTrace 989; tbsub 160; tbWieMainTrace 468; tbSubFQScale 1130, hint 1130; "
    "tbSubLiveScale 2960, hint 2960; tbFQScale 1131; aSaveAsASCII 279; aFFT 58; aMixedMode 938; "
    "aTransfer 340; LoadOverlay 179; FlipOverlay 177; oc1 180; OverlayLinie 313; rect2 333; "
    "drei2 334; black2 335; hann2 464; WindowFlattop 73; LiveWin 210; LabWin 210; Neu 1032, "
    "hint 387; Main1 476; MainT1 229; cbSmooth hint 160; yRange 159; Skalierung 161; LabDirect "
    "66, hint 337; Delayfinder 390, hint 390; pDFull 617; pDWindow 616; pDPeak 618; pCGD 619; "
    "pCGFull 620; PCGPeak 814; pCGWindow 51; Cursormode1 621; gbl 381; aFullAmp 1010; "
    "aFullPhase 1220; tbShowDelta 1292; TBDASINGLE 1350; TBDAAUTO 1351; TBDAWARN 1352; tbJitter "
    "1355; Label2 504; Label1 1167; Label3 505";

// A field left at nullopt means "not checked", not "must be missing": an entry such as "UpDown1
// hint 9" says nothing about that item's caption.
struct Expected {
    std::optional<std::string> caption, hint;
};

// Splits kPlain at the semicolons and each entry at white space. The first word is the name, and a
// number goes to the caption until "hint" or "chevron" switches to the hint. "LabInfo 186, hint
// 186" gives caption T186 and hint T186; "tbLabMode 2304, chevron hint 950" gives caption T2304
// and hint T950.
std::map<std::string, Expected> PlainFixture() {
    std::map<std::string, Expected> out;
    std::stringstream all(kPlain);
    std::string entry;
    while (std::getline(all, entry, ';')) {
        // Extraction with >> skips the blank that follows each semicolon, so names carry no
        // leading space.
        std::stringstream words(entry);
        std::string name, word;
        words >> name;
        Expected e;
        bool hint = false;
        while (words >> word) {
            // Both words only set the same flag. "chevron" marks the entry for the reader and is
            // not checked as a property of its own.
            if (word == "hint" || word == "chevron") {
                hint = true;
                continue;
            }
            if (word.back() == ',') word.pop_back();
            (hint ? e.hint : e.caption) = T(std::stoi(word));
        }
        // Assigns the whole entry, so a name written twice would keep just its last one. Caption
        // and hint of an item therefore belong in a single entry.
        out[name] = e;
    }
    return out;
}

// The composite texts, each built here from its parts.
std::map<std::string, Expected> CompositeFixture() {
    std::map<std::string, Expected> out;
    // Sets the caption alone and creates the entry on demand; the hint stays nullopt unless a line
    // here sets it.
    const auto cap = [&](const std::string& n, const std::string& c) { out[n].caption = c; };
    for (int k = 1; k <= 8; ++k) {
        cap("QT" + std::to_string(k), T(1018) + " " + std::to_string(k));
        // "T1145" has no format specifier: the text stands as it is.
        cap("StQt" + std::to_string(k), T(1145));
    }
    // Words come from the language, while the parentheses, the hyphen and the letter are fixed:
    // the result reads "T1002 (T1004-I)".
    cap("aFlipMain", T(1002) + " (" + T(1004) + "-I)");
    cap("aFLIPPEQ", T(1109) + " (" + T(1004) + "-Q)");
    cap("tbCoThresOff", T(331) + " " + T(135));
    // Index k belongs to item gd(k+1), each step doubling the last: gd1 reads "T599 +/- 500us" and
    // gd9 "T599 +/- 128ms".
    const char* gd[] = {"500us", "1ms", "2ms", "4ms", "8ms", "16ms", "32ms", "64ms", "128ms"};
    for (int k = 0; k < 9; ++k)
        cap("gd" + std::to_string(k + 1), T(599) + " +/- " + gd[k]);
    cap("N3dB1", T(381) + " +/- 3dB");
    cap("N6dB1", T(381) + " +/- 6dB");
    cap("N10dB3", T(381) + " +/- 10dB");
    cap("aSetUserBorder", T(163) + " " + T(874));
    cap("ahidemain", T(499) + " (^)");
    // The percentage is listed beside each name because the names follow no single pattern: N902
    // carries 90 and tbCoh70 carries 70.
    const std::pair<const char*, int> coh[] = {{"N902", 90},    {"N801", 80},    {"N601", 60},
                                               {"N402", 40},    {"tbCoh70", 70}, {"tbCoh50", 50},
                                               {"tbcoh30", 30}, {"tbCoh20", 20}, {"tbCoh10", 10}};
    for (const auto& [n, v] : coh)
        cap(n, T(331) + " " + std::to_string(v) + "%");
    // Position in this array and in the next is the index given to SmoothingName, so the order
    // matters and the digits in the names do not: tbS1 stands at index 6. As the expected text
    // comes from SmoothingName itself, these entries check which item gets which index, not the
    // wording.
    const char* overlaySmooth[] = {"s01", "s11", "s21", "s31",
                                   "s41", "s51", "s61", "tbOSmoothERBN"};
    const char* traceSmooth[] = {"tbS32", "tbs12", "tbs6", "tbs4", "tbs3", "tbs2", "tbS1", "tbS7"};
    for (int k = 0; k < 8; ++k) {
        cap(overlaySmooth[k], SmoothingName(k));
        cap(traceSmooth[k], SmoothingName(k));
    }
    // The item numbers run down while the counts run up: TBItem9 belongs to 2 and TBItem4 to 64.
    const char* avg[] = {"TBItem9", "TBItem8", "TBItem7", "TBItem6", "TBItem5", "TBItem4"};
    // Counts are padded with blanks to three characters, and the comparison is exact, so the
    // blanks are part of the caption: "2  T284", "64 T284".
    const char* counts[] = {"2  ", "4  ", "8  ", "16 ", "32 ", "64 "};
    // The averaging items of both menus carry their count.
    const char* labAvg[] = {"N26", "N43", "N83", "N163", "N323", "N643"};
    for (int k = 0; k < 6; ++k) {
        cap(avg[k], std::string(counts[k]) + T(284));
        cap(labAvg[k], std::string(counts[k]) + T(284));
    }
    cap("Tracemanager", T(810) + " " + T(877));
    // Sets the hint only; the caption of this item is left unchecked.
    out["Saveit"].hint = T(151) + " (S)";
    cap("aShowLow", T(595) + " " + T(871));
    cap("aShowMid", T(594) + " " + T(872));
    cap("aShowHigh", T(511) + " " + T(873));
    // The braces fill caption and hint in that order and replace the whole entry.
    out["GanzerBereich"] = {T(643) + " " + T(870), T(164)};
    out["AufPeak"] = {T(632), T(126)};
    out["FestAufPeak"] = {T(644), T(336)};
    cap("OGain", T(162) + " " + T(875));
    cap("Dicke", T(315) + " " + T(876));
    // Each delay memory's item names its slot.
    for (int k = 1; k <= 5; ++k)
        cap("mbSTD" + std::to_string(k), T(585) + " " + std::to_string(k));
    cap("tbJ0", T(1356));
    // 1000000 / 48000 = 20.83 us per sample, with three significant digits.
    cap("tbJ1", T(1357) + " 20.8us");
    // The sample time is multiplied before it is rounded: two samples at 48 kHz are 41.67 us,
    // shown as 41.7, whereas doubling the rounded 20.8 would give 41.6.
    cap("tbJ2", T(1357) + " 41.7us");
    cap("tbJ3", T(1357) + " 62.5us");
    return out;
}

TEST_F(RTACommandsTest, EveryCaptionAndHintComesFromItsLanguageTexts) {
    // The plain entries come first and the composed ones are laid over them field by field. N26 to
    // N643 stand in both: kPlain gives T284, and the composed caption with its count, such as "2
    // T284", replaces it.
    std::map<std::string, Expected> expected = PlainFixture();
    for (auto& [n, e] : CompositeFixture()) {
        if (e.caption) expected[n].caption = e.caption;
        if (e.hint) expected[n].hint = e.hint;
    }
    // The loop below would pass on an empty map, so this catches a table that was parsed wrongly
    // or cut short.
    ASSERT_GT(expected.size(), 330u);
    for (const auto& [name, e] : expected) {
        SCOPED_TRACE(name);
        // The pointer is dereferenced further down, so a missing command ends the test here
        // instead of crashing it.
        const RTACommand* c = FindRTACommand(name);
        ASSERT_NE(c, nullptr) << "no command item " << name;
        if (e.caption) {
            EXPECT_EQ(RTACaption(*c, 48000).value_or("<none>"), *e.caption);
        }
        if (e.hint) {
            EXPECT_EQ(RTAHint(*c).value_or("<none>"), *e.hint);
        }
    }
}

// Loads a second language over the one from SetUp. The prefix X instead of T shows that captions
// are built from the texts loaded now and not kept from an earlier load.
TEST_F(RTACommandsTest, CaptionsFollowTheLoadedLanguage) {
    std::string file;
    for (int n = 0; n < 1400; ++n)
        file += (n == 1145 ? std::string("Speicher %d") : "X" + std::to_string(n)) + "\n";
    // These lines end in a bare line feed, those of SetUp in carriage return and line feed, so the
    // loader meets both endings.
    LoadLanguageText(file);
    EXPECT_EQ(RTACaption(*FindRTACommand("StQt3"), 48000), "Speicher 3");
    EXPECT_EQ(RTACaption(*FindRTACommand("aTransfer"), 48000), "X340");
    // 1000000 / 44100 = 22.68 us.
    EXPECT_EQ(RTACaption(*FindRTACommand("tbJ2"), 44100), "X1357 45.4us");
}

// The tools menu names the microphone correction once: its command. The loaded file's switch
// sits in the live bar.
TEST(RTACommandTree, TheToolsMenuNamesTheMicrophoneCorrectionOnce) {
    // Compares the raw caption template, in which "{418}" stands for language text 418, so the
    // count does not depend on a loaded language.
    int named = 0;
    for (const RTACommand& c : RTACommands())
        if (std::string_view(c.parent) == "smTools" && std::string_view(c.caption) == "{418}")
            ++named;
    EXPECT_EQ(named, 1);
    const RTACommand* file = FindRTACommand("LiveMiccorr");
    ASSERT_NE(file, nullptr);
    EXPECT_STREQ(file->parent, "LiveBar");
}

// The limit and the kept length differ: 35 characters stay whole, 36 are cut to 32 plus two dots.
// A cut caption thus has 34 characters and is shorter than any text it replaces.
TEST(RTACaptionCut, LongTextsAreCutToThirtyTwoCharactersAndTwoDots) {
    const std::string forty(40, 'a');
    EXPECT_EQ(CutLongCaption(forty), std::string(32, 'a') + "..");
    EXPECT_EQ(CutLongCaption(std::string(35, 'b')), std::string(35, 'b'));
    EXPECT_EQ(CutLongCaption(std::string(36, 'c')), std::string(32, 'c') + "..");
    // Letters of two bytes count once: 20 of them stay, 40 lose all but 32.
    const auto umlauts = [](int n) {
        // Appends n copies of one letter that takes two bytes in UTF-8, so n letters are 2n bytes.
        std::string s;
        for (int k = 0; k < n; ++k)
            s += "\xC3\xA4";
        return s;
    };
    // Twenty letters are 40 bytes: a limit counted in bytes would cut this text.
    EXPECT_EQ(CutLongCaption(umlauts(20)), umlauts(20));
    EXPECT_EQ(CutLongCaption(umlauts(40)), umlauts(32) + "..");
    // The single-byte x shifts the letters to odd offsets. The kept part is 1 + 31 letters, or 63
    // bytes, so a cut at an even byte position would split a letter.
    EXPECT_EQ(CutLongCaption("x" + umlauts(39)), "x" + umlauts(31) + "..");
}

// Walks the table in its own order and collects names in a set. A parent must already be in the
// set when its child is reached.
TEST(RTACommandTree, NamesAreUniqueAndParentsComeFirst) {
    // Parents that are not commands themselves are put in beforehand. A command that took one of
    // these names would be reported as a duplicate.
    std::set<std::string> seen{"top", "bottom", "", "DFrame", "RTAFrame"};
    for (const RTACommand& c : RTACommands()) {
        // Tested before the item's own name is inserted, so an item cannot pass as its own parent.
        EXPECT_TRUE(seen.count(c.parent)) << c.name << " under " << c.parent;
        // Unlike a parent, a link target is searched in the whole table and may stand after the
        // item that links to it.
        if (c.link) {
            const RTACommand* target = FindRTACommand(c.link);
            ASSERT_NE(target, nullptr) << c.name << " links " << c.link;
            // A submenu, or the graph's popup that the crossover check shows.
            EXPECT_TRUE(target->kind == RTAItemKind::Submenu || target->kind == RTAItemKind::Popup)
                << c.name;
            // Links go one step only: following one leads straight to an item without a link of
            // its own.
            EXPECT_EQ(target->link, nullptr) << c.name << " links a link";
        }
        // Unnamed entries may repeat. The empty string is already in the set, so inserting it
        // would report each of them as a duplicate.
        if (*c.name) {
            EXPECT_TRUE(seen.insert(c.name).second) << "twice: " << c.name;
        }
    }
}

// ---- the layout of each mode --------------------------------------------------------------

// Each rule: the components, the property, and the modes in which it holds. Written down from
// the window's layout table; style-dependent rules are checked separately.
struct Rule {
    std::vector<std::string> names;
    RTAProp prop;
    // In a mode outside this set the property must be set to false; leaving it unset does not
    // satisfy the rule. An empty set, as for XCheck1, demands false in all eight modes.
    std::set<int> ids;
};

// Holds the rules that give the same result in both menu styles. A row reads as names, property
// and modes: gbl is enabled in every mode but 6, so the layout for mode 6 has to disable it
// explicitly.
std::vector<Rule> StyleFreeRules() {
    constexpr auto V = RTAProp::Visible;
    constexpr auto E = RTAProp::Enabled;
    const std::set<int> all{1, 2, 3, 4, 5, 6, 7, 8};
    return {
        {{"smBewertung", "smooth1"}, E, {1, 2, 3, 4, 5, 8}},
        {{"aXCurve", "tbXCurve", "MicCorr"}, V, {1, 2, 3, 4, 5, 8}},
        {{"Cursormode1", "tbSubLiveScale", "Labbar2"}, V, {1, 2, 7, 8}},
        {{"popSetTrace"}, RTAProp::AutoPopup, {2}},
        {{"aMaxTraceFFT", "aTHD"}, V, {1}},
        {{"aLinSkala", "aFlipMain", "aFullAmp", "aFullPhase", "aComplexAdd", "LiveCoh",
          "subCorRange", "subCorRangeLive", "smPEQ", "gd1", "gd5", "gd9", "tbAVMcomplex",
          "tbAVMRms", "smLowLimit"},
         V,
         {2}},
        {{"aFillTrace", "aFindIntersection"}, E, {2}},
        {{"aShowCurrentValue", "tbClearAll"}, V, {1, 2}},
        {{"LabTMAvg", "LiveTMAvg", "LabTMAmp", "LiveTMAmp", "ZeitDelay", "LabTMDelay",
          "LiveTMDelay"},
         V,
         {6}},
        {{"aDMatrix", "aCursorToDelay", "aSaveToDelay", "aSaveIRasWave"}, E, {6}},
        {{"aSaveAsASCII"}, E, {1, 2, 6, 7, 8}},
        {{"aLoadMemTrace", "aSaveMemTrace", "TBMagic", "MTWMT"}, V, {1, 2, 6, 7, 8}},
        {{"subFQMarker", "Marker1", "Marker4", "marker5"}, E, {1, 2, 6, 7, 8}},
        {{"gbl"}, E, {1, 2, 3, 4, 5, 7, 8}},
        {{"tbSubFQScale"}, V, {1, 2, 3, 4, 5, 7, 8}},
        {{"ahidemain"}, E, {1, 2, 6, 7}},
        {{"Display", "tbiSumme", "N3dB1", "N6dB1", "N10dB3", "LiveAmplitude", "LiveAmp",
          "tbisAveragingAdd"},
         V,
         {1, 2, 8}},
        {{"cbSmooth", "labQTMatrix", "aCanMoveTrace"}, E, {1, 2, 8}},
        {{"smMMRangeLab", "smMmRangeLive", "mmRunSingle", "mmRunSingleLive", "aSaveSpectro"},
         V,
         {8}},
        {{"yRange", "Skalierung", "Mittelungen", "LiveYrange", "liveGap", "LiveMittelung"},
         V,
         {1, 2, 3, 4, 5, 7, 8}},
        {{"aPEQ"}, E, {2}},
        {{"smSumTW"}, V, {1, 8}},
        {{"XCheck1", "pCGD"}, V, {}},
        {{"RangeCursor1"}, V, {1, 2, 6, 8}},
        {{"CalEq"}, V, {3, 4, 5}},
        {{"Tracemanager", "popEinstellung"}, V, {1, 2, 7, 8}},
        {{"Saveit"}, E, all},
        {{"Delayfinder"}, E, {1, 2, 3, 4, 5, 6}},
        {{"aSetTopLevel"}, V, {1, 3, 4, 5, 8}},
        {{"tbDelay"}, V, {1, 2, 3, 4, 5, 6, 8}},
        {{"tbClearAllQT"}, V, {6, 7}},
        {{"aImportCSV"}, E, {1, 2, 7, 8}},
        {{"PAmpThres", "lWL"}, V, {1, 2, 7, 8}},
        {{"pCOHTHRES", "Label4"}, V, {2}},
        {{"sbAutoCenter"}, V, {1, 2, 3, 4, 5, 8}},
    };
}

// The last value the layout gives a property (nullopt: it sets none).
std::optional<bool> Find(const MatLayout& m, const std::string& name, RTAProp prop) {
    // Scans to the end without stopping, so a later change of the same property overrides an
    // earlier one. The result has three states: true, false, or not mentioned by the layout.
    std::optional<bool> v;
    for (const RTAPropChange& c : m.changes)
        if (c.name == name && c.prop == prop) v = c.value;
    return v;
}

// Runs all 16 pairs of two styles and eight modes. Rules independent of the style come from the
// table; those that depend on it are worked out below from id and lab.
TEST(RTAMatLayout, EveryModeInBothMenuStylesFollowsTheRules) {
    MatLayoutInputs in;
    // The three switches are set explicitly because the expectations below rest on them: with the
    // overlay shown and the other two off, the outcome depends on style and mode alone.
    in.showOverlay = true;
    in.showCohGlobal = false;
    in.fullAmpChecked = false;
    for (int style = 0; style <= 1; ++style) {
        for (int id = 1; id <= 8; ++id) {
            SCOPED_TRACE("style " + std::to_string(style) + " id " + std::to_string(id));
            const MatLayout m = ComputeMatLayout(id, style, in);
            // Find returns an optional, and an empty optional is not equal to false. A property
            // the layout forgets therefore fails even where the rule expects false.
            for (const Rule& r : StyleFreeRules())
                for (const std::string& n : r.names)
                    EXPECT_EQ(Find(m, n, r.prop), r.ids.count(id) == 1) << n;
            const bool lab = style == 1;
            EXPECT_EQ(Find(m, "LiveBar", RTAProp::Visible), !lab);
            EXPECT_EQ(Find(m, "LabCoh", RTAProp::Visible), lab && id == 2);
            const bool values = id != 6;
            for (const char* n : {"LabyRange", "LabSkalierung", "LabMittelungen"})
                EXPECT_EQ(Find(m, n, RTAProp::Visible), values && lab) << n;
            // The same modes as in the rule for aSetTopLevel; this item needs the lab style as
            // well.
            const bool top = id == 1 || id == 8 || (id >= 3 && id <= 5);
            EXPECT_EQ(Find(m, "labSetLowDB", RTAProp::Visible), top && lab);
            const bool overSmooth = id != 6 && id != 7 && !lab;
            EXPECT_EQ(Find(m, "LiveOverGlaettung", RTAProp::Enabled), overSmooth);
            EXPECT_EQ(Find(m, "Liveoverdicke", RTAProp::Visible), overSmooth);
            EXPECT_EQ(Find(m, "Overlay", RTAProp::Visible), id != 6);
            // The check is cleared in each mode, including mode 1, where the item is visible.
            EXPECT_EQ(Find(m, "aTHD", RTAProp::Checked), false);
            // These two flags are not opposites: mode 1 sets both, and modes 6 to 8 set neither.
            EXPECT_EQ(m.levelDisplay, id == 1 || (id >= 3 && id <= 5));
            EXPECT_EQ(m.levelBox, id <= 2);
            EXPECT_EQ(m.traceControls, id != 6 && id != 7);
            EXPECT_EQ(m.impedanceOverlayList, id == 7);
            // Mode 2 counts here only because fullAmpChecked is false; the next test shows the
            // items go away when it is true.
            const bool phase = id == 7 || id == 2;
            EXPECT_EQ(Find(m, "LivePhase", RTAProp::Visible), phase);
            EXPECT_EQ(Find(m, "LabPhase", RTAProp::Enabled), phase);
            EXPECT_EQ(Find(m, "qtShowCor", RTAProp::Visible), true);
            EXPECT_EQ(Find(m, "tbShowCohGlobal", RTAProp::Visible), false);
            // Disabled, the hide-main item loses its check; enabled, it keeps it.
            const bool hide = id == 1 || id == 2 || id == 6 || id == 7;
            EXPECT_EQ(Find(m, "ahidemain", RTAProp::Checked),
                      hide ? std::nullopt : std::optional<bool>(false));
        }
    }
}

// Turns the input switches one group at a time, starting again from default inputs for each group
// so that no earlier switch affects the next result.
TEST(RTAMatLayout, SettingsAndChecksChangeTheirRules) {
    MatLayoutInputs in;
    in.fullAmpChecked = true;
    const MatLayout transfer = ComputeMatLayout(2, 1, in);
    EXPECT_EQ(Find(transfer, "LivePhase", RTAProp::Visible), false);
    EXPECT_EQ(Find(transfer, "LabPhase", RTAProp::Enabled), false);
    // The checked full amplitude takes the phase items away in mode 2 but leaves them in mode 7.
    EXPECT_EQ(Find(ComputeMatLayout(7, 1, in), "LivePhase", RTAProp::Visible), true);

    in = {};
    // With both overlay switches off, the three items are off in all modes, including those where
    // the menu style and mode alone would allow them.
    in.showOverlay = false;
    in.overlayEnabled = false;
    for (int id = 1; id <= 8; ++id) {
        const MatLayout m = ComputeMatLayout(id, 0, in);
        EXPECT_EQ(Find(m, "Overlay", RTAProp::Visible), false) << id;
        EXPECT_EQ(Find(m, "OverlayLinie", RTAProp::Enabled), false) << id;
        EXPECT_EQ(Find(m, "LiveOverGlaettung", RTAProp::Enabled), false) << id;
    }
    // showOverlay is still false here and mode 6 hides the overlay menu anyway, yet OverlayLinie
    // becomes enabled: it follows overlayEnabled and not the menu's visibility.
    in.overlayEnabled = true;
    EXPECT_EQ(Find(ComputeMatLayout(6, 0, in), "OverlayLinie", RTAProp::Enabled), true);

    in = {};
    // The setting swaps the two items in mode 2: one appears and the other goes. Mode 1 keeps the
    // pair as it is with the setting off.
    in.showCohGlobal = true;
    EXPECT_EQ(Find(ComputeMatLayout(2, 0, in), "tbShowCohGlobal", RTAProp::Visible), true);
    EXPECT_EQ(Find(ComputeMatLayout(2, 0, in), "qtShowCor", RTAProp::Visible), false);
    EXPECT_EQ(Find(ComputeMatLayout(1, 0, in), "tbShowCohGlobal", RTAProp::Visible), false);
    EXPECT_EQ(Find(ComputeMatLayout(1, 0, in), "qtShowCor", RTAProp::Visible), true);

    // The impulse view: no band scale, no full-range menu, its delay item shown.
    const MatLayout impulse = ComputeMatLayout(6, 0, {});
    EXPECT_EQ(Find(impulse, "tbSubFQScale", RTAProp::Visible), false);
    EXPECT_EQ(Find(impulse, "gbl", RTAProp::Enabled), false);
    EXPECT_EQ(Find(impulse, "ZeitDelay", RTAProp::Visible), true);
}

// The layout refers to components by plain strings, so a misspelt name would compile and match no
// command. Looking each one up ties the layout to the command table.
TEST(RTAMatLayout, EveryComponentItNamesIsACommandItem) {
    for (int id = 1; id <= 8; ++id)
        for (const RTAPropChange& c : ComputeMatLayout(id, 1, {}).changes)
            EXPECT_NE(FindRTACommand(c.name), nullptr) << c.name;
}

} // namespace
} // namespace quorvel::test
