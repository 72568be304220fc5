#include "rta/rta_commands.h"

#include "core/language_texts.h"
#include "platform/number_format.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdlib>
#include <cstring>

namespace quorvel {
namespace {

constexpr auto T = RTAItemKind::Toolbar;
constexpr auto S = RTAItemKind::Submenu;
constexpr auto I = RTAItemKind::Item;
constexpr auto C = RTAItemKind::Check;
constexpr auto R = RTAItemKind::Radio;
constexpr auto X = RTAItemKind::Control;
constexpr auto F = RTAItemKind::Frame;
constexpr auto P = RTAItemKind::Popup;
constexpr auto D = RTAItemKind::Separator;

// The tree. Items that two menus show (the menu-style pairs "Live..." and "Lab...") are made
// once and linked. Texts marked in the comments as chosen here are those no routine sets; all
// others are the window's captions and hints.
constexpr RTACommand kCommands[] = {
    // ---- the top dock: the live toolbar (menu style 0)
    {"LiveBar", "top", T, 0, "{2303}", "{950}"},
    // ---- the label toolbars (menu style 1)
    {"tbLabMode", "top", T, 0, "{2304}", "{950}"},
    {"LabModus", "tbLabMode", S, 0, "{825}", ""},
    {"aFFT", "LabModus", R, 1, "{58}", ""},
    {"aTransfer", "LabModus", R, 2, "{340}", ""},
    {"rta10", "LabModus", R, 3, "{826}", ""},
    {"RTA15", "LabModus", R, 4, "{827}", ""},
    {"RTA32", "LabModus", R, 5, "{828}", ""},
    {"aImpulse", "LabModus", R, 6, "{474}", ""},
    {"aImpedanz", "LabModus", R, 7, "{890}", ""},
    {"aMixedMode", "LabModus", R, 8, "{938}", ""},
    {"", "LabModus", D, 0, "", ""},
    {"Neu", "LabModus", I, 0, "{1032}", "{387}"},
    {"Fest", "LabModus", C, 0, "{393}", "{393}"},
    {"LabFest", "LabModus", S, 0, "{259}", ""},
    {"OFF1", "LabFest", R, 0, "{135}", ""},
    {"N5dB2", "LabFest", R, -5, "-5 dB", ""},
    {"N10dB2", "LabFest", R, -10, "-10 dB", ""},
    {"N15dB1", "LabFest", R, -15, "-15 dB", ""},
    {"N20dB4", "LabFest", R, -20, "-20 dB", ""},
    {"N30dB1", "LabFest", R, -30, "-30 dB", ""},
    {"LiveModus", "LiveBar", S, 0, "{825}", "", "LabModus"},

    {"LabSaveBar", "top", T, 0, "{2305}", "{950}"},
    {"LabSave", "LabSaveBar", S, 0, "{577}", ""},
    {"Saveit", "LabSave", I, 0, "{151}", "{151} (S)"}, // caption chosen here
    {"aSaveAsASCII", "LabSave", I, 0, "{279}", ""},
    {"aImportCSV", "LabSave", I, 0, "{1285}", ""},
    {"BitmapSave1", "LabSave", I, 0, "{515}", ""},
    {"NormalSave1", "LabSave", I, 0, "{516}", ""},
    {"aSaveSpectro", "LabSave", I, 0, "{1033}", ""},
    {"aSaveIRasWave", "LabSave", I, 0, "{383}", ""},
    {"", "LabSave", D, 0, "", ""},
    {"aSaveMemTrace", "LabSave", I, 0, "{988}", ""},
    {"aLoadMemTrace", "LabSave", I, 0, "{989}", ""},
    {"LiveSave", "LiveBar", S, 0, "{577}", "", "LabSave"},
    {"LabInfo", "LabSaveBar", I, 0, "{186}", "{186}"},
    {"LabDirect", "LabSaveBar", I, 0, "{66}", "{337}"},

    {"Labbar2", "top", T, 0, "{2306}", "{950}"},
    {"LabBar3", "top", T, 0, "{2307}", "{950}"},
    {"Cursormode1", "Labbar2", S, 0, "{621}", ""},
    {"Main1", "Cursormode1", R, 0, "{476}", ""},
    {"TM11", "Cursormode1", R, 1, "", ""},
    {"TM21", "Cursormode1", R, 2, "", ""},
    {"TM31", "Cursormode1", R, 3, "", ""},
    {"TM41", "Cursormode1", R, 4, "", ""},
    {"TM51", "Cursormode1", R, 5, "", ""},
    {"mbTM6", "Cursormode1", R, 11, "", ""},
    {"mbTM7", "Cursormode1", R, 12, "", ""},
    {"mbTM8", "Cursormode1", R, 13, "", ""},
    {"MainT1", "Cursormode1", R, 6, "{229}", ""},
    {"Memory1", "Cursormode1", R, 9, "{477}", ""},
    {"Overlay2", "Cursormode1", R, 10, "{178}", ""}, // caption chosen here
    {"QT1", "Cursormode1", R, 20, "{1018} 1", ""},
    {"QT2", "Cursormode1", R, 21, "{1018} 2", ""},
    {"QT3", "Cursormode1", R, 22, "{1018} 3", ""},
    {"QT4", "Cursormode1", R, 23, "{1018} 4", ""},
    {"QT5", "Cursormode1", R, 24, "{1018} 5", ""},
    {"QT6", "Cursormode1", R, 25, "{1018} 6", ""},
    {"QT7", "Cursormode1", R, 26, "{1018} 7", ""},
    {"QT8", "Cursormode1", R, 27, "{1018} 8", ""},
    {"QTSum", "Cursormode1", R, 28, "{1019}", ""},
    {"cPEQ", "Cursormode1", R, 29, "{1102}", ""},
    {"", "Cursormode1", D, 0, "", ""},
    {"Tracemanager", "Cursormode1", I, 0, "{810} {877}", ""},
    {"popEinstellung", "Cursormode1", S, 0, "{67}", ""},
    {"MenuItem2", "popEinstellung", I, 0, "{71}", ""},
    {"popSetTrace", "Labbar2", S, 0, "{160}", ""}, // caption chosen here
    {"tbsub", "popSetTrace", S, 0, "{160}", ""},
    {"tbS32", "tbsub", R, 0, "{s0}", ""},
    {"tbs12", "tbsub", R, 1, "{s1}", ""},
    {"tbs6", "tbsub", R, 2, "{s2}", ""},
    {"tbs4", "tbsub", R, 3, "{s3}", ""},
    {"tbs3", "tbsub", R, 4, "{s4}", ""},
    {"tbs2", "tbsub", R, 5, "{s5}", ""},
    {"tbS1", "tbsub", R, 6, "{s6}", ""},
    {"tbS7", "tbsub", R, 7, "{s7}", ""},
    {"tbWieMainTrace", "tbsub", R, -1, "{468}", ""},
    {"tbInvert", "popSetTrace", C, 0, "{289}", ""},
    {"smTopWidth", "popSetTrace", S, 0, "{315}", ""},
    {"tbTopW1", "smTopWidth", R, 1, "{275}", ""},
    {"tbTopW2", "smTopWidth", R, 2, "{276}", ""},
    {"tbTopW4", "smTopWidth", R, 3, "{277}", ""},
    {"TBTopW8", "smTopWidth", R, 5, "{278}", ""},
    {"tbTopWieLive", "smTopWidth", R, 0, "{468}", ""},
    {"tbTopShowValuesOf", "popSetTrace", I, 0, "{621}", ""},
    {"LabCoh", "Labbar2", S, 0, "{331}", ""},
    {"N902", "LabCoh", R, 90, "{331} 90%", ""},
    {"N801", "LabCoh", R, 80, "{331} 80%", ""},
    {"tbCoh70", "LabCoh", R, 70, "{331} 70%", ""},
    {"N601", "LabCoh", R, 60, "{331} 60%", ""},
    {"tbCoh50", "LabCoh", R, 50, "{331} 50%", ""},
    {"N402", "LabCoh", R, 40, "{331} 40%", ""},
    {"tbcoh30", "LabCoh", R, 30, "{331} 30%", ""},
    {"tbCoh20", "LabCoh", R, 20, "{331} 20%", ""},
    {"tbCoh10", "LabCoh", R, 10, "{331} 10%", ""},
    {"Dynamic1", "LabCoh", R, -1, "{829}", ""},
    {"tbCoThresOff", "LabCoh", R, 0, "{331} {135}", ""},
    {"", "LabCoh", D, 0, "", ""},
    {"tbShowCorrHandle", "LabCoh", C, 0, "{1353}", ""},
    {"subCorRangeLive", "LabCoh", S, 0, "{939}", "", "subCorRange"},
    {"LiveCoh", "LiveBar", S, 0, "{331}", "", "LabCoh"},
    {"LiveAmplitude", "LiveBar", S, 0, "{330}", ""},
    {"N30dB2", "LiveAmplitude", R, -30, "-30 dB", ""},
    {"N40dB2", "LiveAmplitude", R, -40, "-40 dB", ""},
    {"N50dB2", "LiveAmplitude", R, -50, "-50 dB", ""},
    {"N60dB2", "LiveAmplitude", R, -60, "-60 dB", ""},
    {"N70dB2", "LiveAmplitude", R, -70, "-70 dB", ""},
    {"N80dB2", "LiveAmplitude", R, -80, "-80 dB", ""},
    {"tbAToff", "LiveAmplitude", R, -300, "{135}", ""},
    {"LiveAmp", "LabBar3", S, 0, "{330}", "", "LiveAmplitude"},
    {"LabPhase", "LabBar3", S, 0, "{353}", ""},
    {"Normal1", "LabPhase", R, 1, "{507}", ""},
    {"gd1", "LabPhase", R, 3, "{599} +/- 500us", ""},
    {"gd2", "LabPhase", R, 4, "{599} +/- 1ms", ""},
    {"gd3", "LabPhase", R, 5, "{599} +/- 2ms", ""},
    {"gd4", "LabPhase", R, 6, "{599} +/- 4ms", ""},
    {"gd5", "LabPhase", R, 7, "{599} +/- 8ms", ""},
    {"gd6", "LabPhase", R, 8, "{599} +/- 16ms", ""},
    {"gd7", "LabPhase", R, 9, "{599} +/- 32ms", ""},
    {"gd8", "LabPhase", R, 20, "{599} +/- 64ms", ""},
    {"gd9", "LabPhase", R, 21, "{599} +/- 128ms", ""},
    {"", "LabPhase", D, 0, "", ""},
    {"pDFull", "LabPhase", R, 0, "{617}", ""},
    {"pDWindow", "LabPhase", R, 1, "{616}", ""},
    {"pDPeak", "LabPhase", R, 2, "{618}", ""},
    {"pCGD", "LabPhase", S, 0, "{619}", ""},
    {"pCGFull", "pCGD", R, 0, "{620}", ""},
    {"pCGWindow", "pCGD", R, 1, "{51}", ""},
    {"PCGPeak", "pCGD", R, 2, "{814}", ""},
    {"", "LabPhase", D, 0, "", ""},
    {"tbPhaseUp", "LabPhase", I, 0, "{1299}", ""},
    {"tbPhaseDown", "LabPhase", I, 0, "{1300}", ""},
    {"LivePhase", "LiveBar", S, 0, "{353}", "", "LabPhase"},
    {"LabWin", "LabBar3", S, 0, "{210}", ""},
    {"rect2", "LabWin", R, 0, "{333}", ""},
    {"drei2", "LabWin", R, 1, "{334}", ""},
    {"hann2", "LabWin", R, 2, "{464}", ""},
    {"black2", "LabWin", R, 4, "{335}", ""},
    {"WindowFlattop", "LabWin", R, 5, "{73}", ""},
    {"LiveWin", "LiveBar", S, 0, "{210}", "", "LabWin"},

    {"Display", "LabBar3", S, 0, "{636}", ""},
    {"Fullsize1", "Display", I, 0, "{125}", ""},
    {"aFullAmp", "Display", C, 0, "{1010}", ""},
    {"aFullPhase", "Display", C, 0, "{1220}", ""},
    {"ahidemain", "Display", C, 0, "{499} (^)", ""},
    {"aFlipMain", "Display", C, 0, "{1002} ({1004}-I)", ""},
    {"invert2", "Display", C, 0, "{177}", ""},
    {"aLinSkala", "Display", C, 0, "{888}", ""},
    {"aShowCurrentValue", "Display", C, 0, "{976}", ""},
    {"aCanMoveTrace", "Display", C, 0, "{1354}", ""},
    {"QuickSet1", "Display", I, 0, "{834}", ""},
    {"Info2", "Display", I, 0, "{186}", ""},
    {"tbSubFQScale", "Display", S, 0, "{1130}", "{1130}"},
    {"tbFQScale", "tbSubFQScale", C, 0, "{1131}", ""},
    {"tbSubLiveScale", "Display", S, 0, "{1130}", "{1130}"},
    {"sdtop", "tbSubLiveScale", R, 0, "{1301}", ""},
    {"sdcenter", "tbSubLiveScale", R, 1, "{1302}", ""},
    {"sdbottom", "tbSubLiveScale", R, 2, "{1303}", ""},
    {"Overlay", "LabBar3", C, 0, "{178}", ""},
    {"LabOverlay", "LabBar3", S, 0, "{178}", ""}, // caption chosen here
    {"LoadOverlay", "LabOverlay", I, 0, "{179}", ""},
    {"FlipOverlay", "LabOverlay", C, 0, "{177}", ""},
    {"oc1", "LabOverlay", I, 0, "{180}", ""},
    {"OverlayLinie", "LabOverlay", I, 0, "{313}", ""},
    {"OGain", "LabOverlay", R, 4, "{162} {875}", ""},
    {"smooth1", "LabOverlay", S, 0, "{160}", ""},
    {"link1", "smooth1", C, 0, "{468}", ""},
    {"asloaded1", "smooth1", C, 0, "{469}", ""},
    {"s01", "smooth1", R, 0, "{s0}", ""},
    {"s11", "smooth1", R, 1, "{s1}", ""},
    {"s21", "smooth1", R, 2, "{s2}", ""},
    {"s31", "smooth1", R, 3, "{s3}", ""},
    {"s41", "smooth1", R, 4, "{s4}", ""},
    {"s51", "smooth1", R, 5, "{s5}", ""},
    {"s61", "smooth1", R, 6, "{s6}", ""},
    {"tbOSmoothERBN", "smooth1", R, 7, "{s7}", ""},
    {"LiveOver", "LiveBar", S, 0, "{178}", "", "LabOverlay"}, // caption chosen here
    {"LiveOverGlaettung", "LiveBar", S, 0, "{160}", "", "smooth1"},
    {"Liveoverdicke", "LiveBar", I, 0, "{313}", ""}, // caption chosen here
    {"smPEQ", "LabBar3", S, 0, "{1102}", ""},        // caption chosen here
    {"aPEQ", "smPEQ", I, 0, "{1103}", ""},
    {"aShowPeq", "smPEQ", C, 0, "{1114}", ""},
    {"aFLIPPEQ", "smPEQ", C, 0, "{1109} ({1004}-Q)", ""},
    {"tbUsePeqOnMain", "smPEQ", C, 0, "{1153}", ""},
    {"tbShowCorrHandle2", "smPEQ", C, 0, "{1353}", ""},
    {"smTWPEQ", "smPEQ", S, 0, "{315}", ""},
    {"twPEQ1", "smTWPEQ", R, 1, "{275}", ""},
    {"twPEQ2", "smTWPEQ", R, 2, "{276}", ""},
    {"twPeq4", "smTWPEQ", R, 3, "{277}", ""},
    {"twPEQ8", "smTWPEQ", R, 5, "{278}", ""},
    {"twPeQwieLive", "smTWPEQ", R, 0, "{468}", ""},

    {"labBar4", "top", T, 0, "{2308}", "{950}"},
    {"gbl", "labBar4", S, 0, "{381}", ""},
    {"GanzerBereich", "gbl", I, 0, "{643} {870}", "{164}"},
    {"aShowLow", "gbl", I, 0, "{595} {871}", ""},
    {"aShowMid", "gbl", I, 0, "{594} {872}", ""},
    {"aShowHigh", "gbl", I, 0, "{511} {873}", ""},
    {"aSetUserBorder", "gbl", I, 0, "{163} {874}", ""},
    {"aAssignUserBorder", "gbl", I, 0, "{149}", ""},
    {"RangeCursor1", "labBar4", S, 0, "{572}", ""},
    {"N3dB1", "RangeCursor1", R, 3, "{381} +/- 3dB", ""},
    {"N6dB1", "RangeCursor1", R, 6, "{381} +/- 6dB", ""},
    {"N10dB3", "RangeCursor1", R, 10, "{381} +/- 10dB", ""},
    {"tbCenter", "RangeCursor1", R, 0, "{885}", ""},
    {"Clear1", "RangeCursor1", R, -1, "{573}", ""},
    {"subFQMarker", "labBar4", S, 0, "{817}", ""},
    {"Marker1", "subFQMarker", C, 1, "", ""},
    {"Marker2", "subFQMarker", C, 2, "", ""},
    {"Marker3", "subFQMarker", C, 3, "", ""},
    {"Marker4", "subFQMarker", C, 4, "", ""},
    {"marker5", "subFQMarker", C, 5, "", ""},
    {"cClearMarker", "subFQMarker", I, 0, "{502}", ""},
    {"subCorRange", "labBar4", S, 0, "{939}", ""},
    {"cr1", "subCorRange", R, 33, "{942}", ""},
    {"cr3", "subCorRange", R, 20, "{941}", ""},
    {"cr4", "subCorRange", R, 10, "{940}", ""},
    {"AufPeak", "labBar4", I, 0, "{632}", "{126}"},
    {"FestAufPeak", "labBar4", C, 0, "{644}", "{336}"},

    {"LabBar5", "top", T, 0, "{2309}", "{950}"},
    {"smTools", "LabBar5", S, 0, "{803}", ""},
    {"aTHD", "smTools", C, 0, "{713}", ""},
    {"aFindIntersection", "smTools", I, 0, "{1066}", ""},
    {"aFillTrace", "smTools", C, 0, "{116}", ""},
    {"aComplexAdd", "smTools", I, 0, "{1008}", ""},
    {"aDMatrix", "smTools", I, 0, "{821}", ""},
    {"XCheck1", "smTools", I, 0, "{820}", ""},
    {"TraceAnalyzerTool1", "smTools", I, 0, "{819}", ""}, // caption chosen here
    {"smMaxTrace", "smTools", S, 0, "{1116}", ""},        // caption chosen here
    {"aMaxTraceFFT", "smMaxTrace", C, 0, "{1116}", ""},
    {"tbMaxTraceFFTShowRef", "smMaxTrace", C, 0, "{438}", ""},
    {"tbMaxTraceFFTshowMic", "smMaxTrace", C, 0, "{1117}", ""},
    {"aMaxTraceFFTReset", "smMaxTrace", I, 0, "{1118}", ""},
    {"tbFFTpeakAV", "smMaxTrace", C, 0, "{1129}", ""},
    {"tbUseSmooth", "smMaxTrace", C, 0, "{1188}", ""},
    {"smPeakTraceWidth", "smMaxTrace", S, 0, "{315}", ""},
    {"peakTraceW1", "smPeakTraceWidth", R, 1, "{275}", ""},
    {"peakTraceW2", "smPeakTraceWidth", R, 2, "{276}", ""},
    {"peakTraceW4", "smPeakTraceWidth", R, 3, "{277}", ""},
    {"peakTraceW8", "smPeakTraceWidth", R, 5, "{278}", ""},
    {"tbPeakWlive", "smPeakTraceWidth", R, 0, "{468}", ""},
    {"smLowLimit", "smTools", S, 0, "{1209}", ""},
    {"tbll50", "smLowLimit", R, 50, "{1210}", ""},
    {"tbll100", "smLowLimit", R, 100, "{1211}", ""},
    {"tbll200", "smLowLimit", R, 200, "{1212}", ""},
    {"tbLowLimit300", "smLowLimit", R, 300, "{1214}", ""},
    {"tbllOff", "smLowLimit", R, 0, "{1213}", ""},
    {"smBewertung", "smTools", S, 0, "{1183}", ""},
    {"tbBewertungNone", "smBewertung", R, 0, "{1184}", ""},
    {"tbBewertungA", "smBewertung", R, 2, "{1185}", ""},
    {"tbBewertungC", "smBewertung", R, 1, "{1186}", ""},
    {"CalEq", "smTools", S, 0, "{601}", "{916}"},
    {"tbEQ10", "CalEq", I, 3, "{831}", ""},
    {"tbEQ15", "CalEq", I, 4, "{832}", ""},
    {"tbEQ30", "CalEq", I, 5, "{833}", ""},
    {"aXCurve", "smTools", C, 0, "{1254}", ""},
    {"tbXCurve", "smTools", C, 0, "{1256}", ""},
    {"MicCorr", "smTools", C, 0, "{418}", ""},
    {"LoadMiccorr", "smTools", I, 0, "{171}", ""},
    {"LiveMiccorr", "smTools", S, 0, "{418}", ""},
    {"tbMicCor", "LiveMiccorr", C, 0, "", ""}, // captioned with the loaded file
    {"aSetLowDB", "smTools", I, 0, "{728}", ""},
    {"LabTools", "LabBar5", S, 0, "", "{503}"},
    {"smMMRangeLab", "LabTools", S, 0, "{1030}", ""},
    {"mmW100", "smMMRangeLab", R, 100, "", ""},
    {"mmW200", "smMMRangeLab", R, 200, "", ""},
    {"mmW400", "smMMRangeLab", R, 400, "", ""},
    {"mmW800", "smMMRangeLab", R, 800, "", ""},
    {"mmW1600", "smMMRangeLab", R, 1600, "", ""},
    {"mmW3200", "smMMRangeLab", R, 3200, "", ""},
    {"mmRunSingle", "LabTools", C, 0, "{1031}", ""},
    {"LiveTools", "LiveBar", S, 0, "{803}", ""},
    {"smMmRangeLive", "LiveTools", S, 0, "{1030}", "", "smMMRangeLab"},
    {"mmRunSingleLive", "LiveTools", C, 0, "{1031}", ""},
    {"LiveToolsAll", "LiveTools", S, 0, "{803}", "", "smTools"}, // caption chosen here
    {"ZeitDelay", "LabBar5", I, 0, "{410}", "{410}"},
    {"LabTMDelay", "LabBar5", S, 0, "{500}", ""},
    {"N8k1", "LabTMDelay", R, 8192, "8k", ""},
    {"N16k1", "LabTMDelay", R, 16384, "16k", ""},
    {"N32k1", "LabTMDelay", R, 32768, "32k", ""},
    {"N64k1", "LabTMDelay", R, 65536, "64k", ""},
    {"N128k1", "LabTMDelay", R, 131072, "128k", ""},
    {"N256k1", "LabTMDelay", R, 262144, "256k", ""},
    {"N512k1", "LabTMDelay", R, 524288, "512k", ""},
    {"LabTMAvg", "LabBar5", S, 0, "{1167}", ""},
    {"N110", "LabTMAvg", R, 1, "{135}", ""},
    {"N21", "LabTMAvg", R, 2, "2", ""},
    {"N41", "LabTMAvg", R, 4, "4", ""},
    {"N81", "LabTMAvg", R, 8, "8", ""},
    {"N161", "LabTMAvg", R, 16, "16", ""},
    {"N321", "LabTMAvg", R, 32, "32", ""},
    {"N641", "LabTMAvg", R, 64, "64 ", ""},
    {"Add1", "LabTMAvg", R, 0, "{929}", ""},
    {"LabTMAmp", "LabBar5", S, 0, "{501}", ""},
    {"N011", "LabTMAmp", R, 1, "0.1", ""},
    {"N021", "LabTMAmp", R, 2, "0.2", ""},
    {"N051", "LabTMAmp", R, 5, "0.5", ""},
    {"N081", "LabTMAmp", R, 8, "0.8", ""},
    {"N101", "LabTMAmp", R, 10, "1.0", ""},
    {"N201", "LabTMAmp", R, 20, "2.0", ""},
    {"N501", "LabTMAmp", R, 50, "5.0", ""},
    {"N1001", "LabTMAmp", R, 100, "10.0", ""},
    {"N5001", "LabTMAmp", R, 500, "50.0", ""},
    {"LiveTMDelay", "LiveBar", S, 0, "{500}", "", "LabTMDelay"},
    {"LiveTMAvg", "LiveBar", S, 0, "{1167}", "", "LabTMAvg"},
    {"LiveTMAmp", "LiveBar", S, 0, "{501}", "", "LabTMAmp"},

    {"TBMagic", "top", T, 0, "{2310}", "{950}"},
    // The memory-trace buttons: images, their hints the traces' names; the arrow opens the
    // memory-trace menu for that trace.
    {"MB1", "TBMagic", S, 1, "", "", "tbQTTools"},
    {"MB2", "TBMagic", S, 2, "", "", "tbQTTools"},
    {"MB3", "TBMagic", S, 3, "", "", "tbQTTools"},
    {"MB4", "TBMagic", S, 4, "", "", "tbQTTools"},
    {"MB5", "TBMagic", S, 5, "", "", "tbQTTools"},
    {"MB6", "TBMagic", S, 6, "", "", "tbQTTools"},
    {"MB7", "TBMagic", S, 7, "", "", "tbQTTools"},
    {"MB8", "TBMagic", S, 8, "", "", "tbQTTools"},
    {"tbQTTools", "TBMagic", S, 0, "{1155}", ""},
    {"StQt", "tbQTTools", S, 0, "{1146}", ""},
    {"StQt1", "StQt", I, 1, "{f1145:1}", ""},
    {"StQt2", "StQt", I, 2, "{f1145:2}", ""},
    {"StQt3", "StQt", I, 3, "{f1145:3}", ""},
    {"StQt4", "StQt", I, 4, "{f1145:4}", ""},
    {"StQt5", "StQt", I, 5, "{f1145:5}", ""},
    {"StQt6", "StQt", I, 6, "{f1145:6}", ""},
    {"StQt7", "StQt", I, 7, "{f1145:7}", ""},
    {"StQt8", "StQt", I, 8, "{f1145:8}", ""},
    {"smLiveToQuick", "tbQTTools", S, 0, "{1374}", "", "StQt"},
    {"smLoadQT", "tbQTTools", S, 0, "{1199}", ""},
    {"aLoadQT", "smLoadQT", I, 0, "{1197}", ""},
    {"MB1Save", "tbQTTools", I, 0, "{108}", ""},
    {"MB1Assign", "tbQTTools", I, 0, "{663}", ""},
    {"tbAssignQTRough", "tbQTTools", C, 0, "{1250}", ""},
    {"tbStopOnAssign", "tbQTTools", C, 0, "{1089}", ""},
    {"ClearSingle", "tbQTTools", I, 0, "{701}", ""},
    {"tbClearAll", "tbQTTools", I, 0, "{1088}", ""},   // caption chosen here
    {"tbClearAllQT", "tbQTTools", I, 0, "{1088}", ""}, // caption chosen here
    {"qtShowCor", "tbQTTools", C, 0, "{342}", ""},
    {"tbShowCohGlobal", "tbQTTools", C, 0, "{1087}", ""},
    {"tbShowTraceLabels", "tbQTTools", C, 0, "{1261}", ""},
    {"labQTMatrix", "tbQTTools", I, 0, "", ""},
    {"smMTW", "tbQTTools", S, 0, "{993}", ""},
    {"MTW1", "smMTW", R, 1, "{275}", ""},
    {"MTW2", "smMTW", R, 2, "{276}", ""},
    {"MTW4", "smMTW", R, 3, "{277}", ""},
    {"MTW8", "smMTW", R, 5, "{278}", ""},
    {"MTWMT", "smMTW", R, 0, "{468}", ""},
    {"tbiSumme", "TBMagic", C, 0, "{1019}", ""},  // caption chosen here
    {"QTSumMenu", "TBMagic", S, 0, "{1155}", ""}, // caption chosen here
    {"aCreateSum", "QTSumMenu", I, 0, "{958}", ""},
    {"aFlipSumme", "QTSumMenu", C, 0, "{957}", ""},
    {"SaveSumme", "QTSumMenu", I, 0, "{108}", ""},
    {"tbKillOnSum", "QTSumMenu", C, 0, "{1021}", ""},
    {"tbUseOnSum", "QTSumMenu", C, 0, "{1107}", ""},
    {"smSumTW", "QTSumMenu", S, 0, "{315}", ""},
    {"sumTW1", "smSumTW", R, 1, "{275}", ""},
    {"sumTW2", "smSumTW", R, 2, "{276}", ""},
    {"sumTW4", "smSumTW", R, 3, "{277}", ""},
    {"sumTW8", "smSumTW", R, 5, "{278}", ""},
    {"sumTWWL", "smSumTW", R, 0, "{468}", ""},
    {"tbAddTraces", "TBMagic", S, 0, "{1294}", ""},
    {"tbShowLiveADD", "tbAddTraces", C, 0, "{1219}", ""},
    {"tbShowOptiTrace", "tbAddTraces", C, 0, "{1218}", ""},
    {"tbShowLiveAddSetup", "tbAddTraces", I, 0, "{1376}", ""},
    {"tbUseGAin", "tbAddTraces", C, 0, "{1231}", ""},
    {"tbUseGainOpti", "tbAddTraces", C, 0, "{1232}", ""},
    {"tbLineWidthAdd", "tbAddTraces", S, 0, "{344}", ""},
    {"tbaddw1", "tbLineWidthAdd", R, 1, "{275}", ""},
    {"tbAddW2", "tbLineWidthAdd", R, 2, "{276}", ""},
    {"tbAddW4", "tbLineWidthAdd", R, 3, "{277}", ""},
    {"tbAddW8", "tbLineWidthAdd", R, 5, "{278}", ""},

    // ---- the bottom dock
    {"tbLayout", "bottom", T, 0, "{2311}", "{950}"},
    {"LiveDisMode", "tbLayout", S, 0, "{159}", ""}, // shows the chosen editor
    {"yRange", "LiveDisMode", R, 1, "{159}", ""},
    {"Skalierung", "LiveDisMode", R, 2, "{161}", ""},
    {"aSetTopLevel", "LiveDisMode", R, 3, "{974}", ""},
    {"Mittelungen", "LiveDisMode", R, 5, "{1167}", ""},
    {"WertEdit", "tbLayout", X, 0, "", ""},
    {"LabyRange", "tbLayout", S, 0, "{159}", ""}, // caption chosen here
    {"N5dB1", "LabyRange", R, 5, "", ""},
    {"N10dB1", "LabyRange", R, 10, "", ""},
    {"N20dB1", "LabyRange", R, 20, "", ""},
    {"N40dB1", "LabyRange", R, 40, "", ""},
    {"N60db", "LabyRange", R, 60, "", ""},
    {"N80dB", "LabyRange", R, 80, "", ""},
    {"N100dB", "LabyRange", R, 100, "", ""},
    {"LabSkalierung", "tbLayout", S, 0, "{161}", ""}, // caption chosen here
    {"T1", "LabSkalierung", R, 1, "", ""},
    {"T2", "LabSkalierung", R, 2, "", ""},
    {"T3", "LabSkalierung", R, 3, "", ""},
    {"T4", "LabSkalierung", R, 5, "", ""},
    {"T5", "LabSkalierung", R, 6, "", ""},
    {"T6", "LabSkalierung", R, 10, "", ""},
    {"T7", "LabSkalierung", R, 12, "", ""},
    {"t8", "LabSkalierung", R, 18, "", ""},
    {"t9", "LabSkalierung", R, 20, "", ""},
    {"", "LabSkalierung", D, 0, "", ""},
    {"AUTO1", "LabSkalierung", C, 0, "{813}", ""},
    {"LabMittelungen", "tbLayout", S, 0, "{1167}", ""}, // caption chosen here
    {"N26", "LabMittelungen", R, 2, "2  {284}", ""},
    {"N43", "LabMittelungen", R, 4, "4  {284}", ""},
    {"N83", "LabMittelungen", R, 8, "8  {284}", ""},
    {"N163", "LabMittelungen", R, 16, "16 {284}", ""},
    {"N323", "LabMittelungen", R, 32, "32 {284}", ""},
    {"N643", "LabMittelungen", R, 64, "64 {284}", ""},
    {"", "LabMittelungen", D, 0, "", ""},
    {"tbisAveragingAdd", "LabMittelungen", C, 0, "{929}", ""},
    {"", "LabMittelungen", D, 0, "", ""},
    {"tbAVMcomplex", "LabMittelungen", R, 1, "{923}", ""},
    {"tbAVMRms", "LabMittelungen", R, 0, "{924}", ""},
    {"labSetLowDB", "tbLayout", S, 0, "{974}", ""}, // caption chosen here
    {"top40", "labSetLowDB", R, 140, "", ""},
    {"top20", "labSetLowDB", R, 120, "", ""},
    {"top10", "labSetLowDB", R, 100, "", ""},
    {"topP5", "labSetLowDB", R, 5, "", ""},
    {"top0", "labSetLowDB", R, 0, "", ""},
    {"topm10", "labSetLowDB", R, -10, "", ""},
    {"topM20", "labSetLowDB", R, -20, "", ""},
    {"topM30", "labSetLowDB", R, -30, "", ""},
    {"topm40", "labSetLowDB", R, -40, "", ""},
    {"topM50", "labSetLowDB", R, -50, "", ""},
    {"LiveYrange", "LiveBar", S, 0, "{159}", "", "LabyRange"},
    {"liveGap", "LiveBar", S, 0, "{161}", "", "LabSkalierung"},
    {"LiveMittelung", "LiveBar", S, 0, "{1167}", ""},
    {"TBItem9", "LiveMittelung", R, 2, "2  {284}", ""},
    {"TBItem8", "LiveMittelung", R, 4, "4  {284}", ""},
    {"TBItem7", "LiveMittelung", R, 8, "8  {284}", ""},
    {"TBItem6", "LiveMittelung", R, 16, "16 {284}", ""},
    {"TBItem5", "LiveMittelung", R, 32, "32 {284}", ""},
    {"TBItem4", "LiveMittelung", R, 64, "64 {284}", ""},
    {"", "LiveMittelung", D, 0, "", ""},
    {"tbGlaettung", "bottom", T, 0, "{2312}", "{950}"},
    {"SmoothCall", "tbGlaettung", I, 0, "{160}", ""},
    {"cbSmooth", "tbGlaettung", X, 0, "", "{160}"},
    {"tbDelay", "bottom", T, 0, "{2313}", "{950}"},
    {"pbDel", "tbDelay", X, 0, "", "{13}"},
    {"UpDown1", "tbDelay", I, 0, "+", "{9}"},
    {"UpDown2", "tbDelay", I, 0, "-", "{12}"},
    {"LiveDelay", "tbDelay", S, 0, "{806}", "{204}"},
    {"Delayfinder", "LiveDelay", I, 0, "{390}", "{390}"},
    {"tbCalcDelay", "LiveDelay", I, 0, "{1366}", ""},
    {"aLetzterVorschlag", "LiveDelay", I, 0, "{1372}", ""},
    {"tbWideDelayRange", "LiveDelay", C, 0, "{1369}", ""},
    {"aCursorToDelay", "LiveDelay", I, 0, "{234}", "{234}"}, // caption chosen here
    {"aSaveToDelay", "LiveDelay", I, 0, "{108}", "{394}"},
    {"mbSTD1", "LiveDelay", I, 1, "{585}", ""},
    {"mbSTD2", "LiveDelay", I, 2, "{585}", ""},
    {"mbSTD3", "LiveDelay", I, 3, "{585}", ""},
    {"mbSTD4", "LiveDelay", I, 4, "{585}", ""},
    {"mbSTD5", "LiveDelay", I, 5, "{585}", ""},
    {"tbSetToRef", "LiveDelay", I, 0, "{1338}", ""},
    {"tbShowDelta", "LiveDelay", C, 0, "{1292}", ""},
    {"TBDASINGLE", "LiveDelay", R, 0, "{1350}", ""},
    {"TBDAAUTO", "LiveDelay", R, 3, "{1351}", ""},
    {"TBDAWARN", "LiveDelay", R, 4, "{1352}", ""},
    {"tbJitter", "LiveDelay", S, 0, "{1355}", ""},
    {"tbJ0", "tbJitter", R, 0, "{1356}", ""},
    {"tbJ1", "tbJitter", R, 1, "", ""},
    {"tbJ2", "tbJitter", R, 2, "", ""},
    {"tbJ3", "tbJitter", R, 3, "", ""},
    {"TBToolbar2", "bottom", T, 0, "{2314}", "{950}"},
    {"Dicke", "TBToolbar2", I, 0, "{315} {876}", ""},
    {"OPTIFIT1", "TBToolbar2", I, 0, "{165}", ""},
    {"AUTOGAINSET1", "TBToolbar2", I, 0, "AUTO GAIN SET", ""},

    // ---- the graph's popup (opened by the mouse)
    {"pop1", "", P, 0, "", ""},
    {"Overlay3", "pop1", R, 10, "{178}", ""},
    {"Memory2", "pop1", R, 9, "{477}", ""},

    // ---- the side frames (their texts; the frames build their own controls)
    {"Label2", "DFrame", F, 0, "{504}", ""},
    {"Label1", "DFrame", F, 0, "{1167}", ""},
    {"Label3", "DFrame", F, 0, "{505}", ""},
    {"PAmpThres", "RTAFrame", F, 0, "", ""},
    {"pCOHTHRES", "RTAFrame", F, 0, "", ""},
    {"lWL", "RTAFrame", F, 0, "", ""},
    {"Label4", "RTAFrame", F, 0, "", ""},
    {"sbAutoCenter", "RTAFrame", F, 0, "", ""},
};

} // namespace

std::span<const RTACommand> RTACommands() {
    return kCommands;
}

const RTACommand* FindRTACommand(std::string_view name) {
    if (name.empty()) return nullptr;
    for (const RTACommand& c : kCommands)
        if (name == c.name) return &c;
    return nullptr;
}

std::string ExpandRTAText(std::string_view spec) {
    std::string out;
    std::size_t i = 0;
    while (i < spec.size()) {
        const std::size_t open = spec.find('{', i);
        if (open == std::string_view::npos) {
            out.append(spec.substr(i));
            break;
        }
        const std::size_t close = spec.find('}', open);
        if (close == std::string_view::npos) {
            out.append(spec.substr(i));
            break;
        }
        out.append(spec.substr(i, open - i));
        const std::string field(spec.substr(open + 1, close - open - 1));
        if (!field.empty() && field[0] == 's') {
            out += SmoothingName(std::atoi(field.c_str() + 1));
        } else if (!field.empty() && field[0] == 'f') {
            const std::size_t colon = field.find(':');
            const int id = std::atoi(field.c_str() + 1);
            const int value = colon == std::string::npos ? 0 : std::atoi(field.c_str() + colon + 1);
            out += LanguageTextWithNumber(id, value);
        } else {
            out += LanguageText(std::atoi(field.c_str()));
        }
        i = close + 1;
    }
    return out;
}

std::string CutLongCaption(const std::string& text) {
    return text.size() > 35 ? text.substr(0, 32) + ".." : text;
}

std::optional<std::string> RTACaption(const RTACommand& c, std::int32_t sampleRate) {
    const std::string_view name = c.name;
    if (name == "tbJ1" || name == "tbJ2" || name == "tbJ3") {
        const double us = c.tag * 1000000.0 / std::max(sampleRate, 1);
        return LanguageText(1357) + " " + platform::FormatFixed(us, 3, 1) + "us";
    }
    if (c.caption == nullptr || *c.caption == 0) return std::nullopt;
    std::string text = ExpandRTAText(c.caption);
    if (name == "FestAufPeak") text = CutLongCaption(text);
    return text;
}

std::optional<std::string> RTAHint(const RTACommand& c) {
    if (c.hint == nullptr || *c.hint == 0) return std::nullopt;
    return ExpandRTAText(c.hint);
}

namespace {

bool in(std::int32_t id, std::initializer_list<std::int32_t> ids) {
    return std::find(ids.begin(), ids.end(), id) != ids.end();
}

} // namespace

MatLayout ComputeMatLayout(std::int32_t id, std::int32_t style, const MatLayoutInputs& s) {
    MatLayout m;
    const auto set = [&](std::initializer_list<const char*> names, RTAProp p, bool v) {
        for (const char* n : names)
            m.changes.push_back({n, p, v});
    };
    constexpr auto V = RTAProp::Visible;
    constexpr auto E = RTAProp::Enabled;
    const bool lab = style == 1;

    const bool ids1to5and8 = in(id, {1, 2, 3, 4, 5, 8});
    set({"smBewertung"}, E, ids1to5and8);
    set({"aXCurve", "tbXCurve", "MicCorr"}, V, ids1to5and8);
    set({"smooth1"}, E, ids1to5and8);
    const bool cursorIds = in(id, {1, 2, 7, 8});
    set({"Labbar2", "Cursormode1", "tbSubLiveScale"}, V, cursorIds);
    set({"popSetTrace"}, RTAProp::AutoPopup, id == 2);
    set({"aMaxTraceFFT", "aTHD"}, V, id == 1);
    set({"aTHD"}, RTAProp::Checked, false);
    set({"aLinSkala",   "aFlipMain", "aFullAmp",     "aFullPhase",
         "aComplexAdd", "LiveCoh",   "subCorRange",  "subCorRangeLive",
         "smPEQ",       "gd1",       "gd2",          "gd3",
         "gd4",         "gd5",       "gd6",          "gd7",
         "gd8",         "gd9",       "tbAVMcomplex", "tbAVMRms",
         "smLowLimit"},
        V, id == 2);
    set({"aFillTrace", "aFindIntersection"}, E, id == 2);
    set({"LabCoh"}, V, id == 2 && lab);
    set({"aShowCurrentValue", "tbClearAll"}, V, in(id, {1, 2}));
    set({"LabTMAvg", "LiveTMAvg", "LabTMAmp", "LiveTMAmp", "ZeitDelay", "LabTMDelay",
         "LiveTMDelay"},
        V, id == 6);
    set({"aDMatrix", "aCursorToDelay", "aSaveToDelay", "aSaveIRasWave"}, E, id == 6);
    const bool memIds = in(id, {1, 2, 6, 7, 8});
    set({"aSaveAsASCII"}, E, memIds);
    set({"aLoadMemTrace", "aSaveMemTrace", "TBMagic", "MTWMT"}, V, memIds);
    set({"subFQMarker", "Marker1", "Marker2", "Marker3", "Marker4", "marker5"}, E, memIds);
    set({"gbl"}, E, id != 6);
    set({"tbSubFQScale"}, V, id != 6);
    const bool hideMain = in(id, {1, 2, 6, 7});
    set({"ahidemain"}, E, hideMain);
    if (!hideMain) set({"ahidemain"}, RTAProp::Checked, false);
    const bool fftIds = in(id, {1, 2, 8});
    set({"Display", "tbiSumme", "N3dB1", "N6dB1", "N10dB3", "LiveAmplitude", "LiveAmp",
         "tbisAveragingAdd"},
        V, fftIds);
    set({"cbSmooth", "labQTMatrix", "aCanMoveTrace"}, E, fftIds);
    set({"LiveBar"}, V, !lab);
    const bool overlay = s.showOverlay && in(id, {1, 2, 3, 4, 5, 7, 8});
    set({"Overlay"}, V, overlay);
    set({"OverlayLinie"}, E, s.overlayEnabled);
    set({"smMMRangeLab", "smMmRangeLive", "mmRunSingle", "mmRunSingleLive", "aSaveSpectro"}, V,
        id == 8);
    const bool valueIds = in(id, {1, 2, 3, 4, 5, 7, 8});
    set({"yRange", "Skalierung", "Mittelungen"}, V, valueIds);
    set({"LabyRange", "LabSkalierung", "LabMittelungen"}, V, valueIds && lab);
    set({"LiveYrange", "liveGap", "LiveMittelung"}, V, valueIds);
    set({"aPEQ"}, E, id == 2);
    set({"smSumTW"}, V, in(id, {1, 8}));
    set({"XCheck1", "pCGD"}, V, false);
    set({"RangeCursor1"}, V, in(id, {1, 2, 6, 8}));
    set({"CalEq"}, V, in(id, {3, 4, 5}));
    set({"Tracemanager", "popEinstellung"}, V, cursorIds);
    m.levelDisplay = in(id, {1, 3, 4, 5});
    set({"Saveit"}, E, true);
    set({"Delayfinder"}, E, in(id, {1, 2, 3, 4, 5, 6}));
    const bool topLevel = in(id, {1, 3, 4, 5, 8});
    set({"aSetTopLevel"}, V, topLevel);
    set({"labSetLowDB"}, V, topLevel && lab);
    const bool phase = id == 7 || (id == 2 && !s.fullAmpChecked);
    set({"LivePhase"}, V, phase);
    set({"LabPhase"}, E, phase);
    set({"tbDelay"}, V, id != 7);
    const bool overSmooth = ids1to5and8 && !lab && s.showOverlay;
    set({"LiveOverGlaettung"}, E, overSmooth);
    set({"Liveoverdicke"}, V, overSmooth);
    set({"tbShowCohGlobal"}, V, id == 2 && s.showCohGlobal);
    set({"qtShowCor"}, V, !(id == 2 && s.showCohGlobal));
    set({"tbClearAllQT"}, V, in(id, {6, 7}));
    set({"aImportCSV"}, E, cursorIds);
    m.impedanceOverlayList = id == 7;
    set({"PAmpThres", "lWL"}, V, cursorIds);
    set({"pCOHTHRES", "Label4"}, V, id == 2);
    m.levelBox = in(id, {1, 2});
    m.traceControls = ids1to5and8;
    set({"sbAutoCenter"}, V, ids1to5and8);
    return m;
}

} // namespace quorvel
