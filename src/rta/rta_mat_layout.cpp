// The rules by which each live mode shows, hides, enables and disables the analyser's commands.

#include "rta/rta_commands.h"

#include <algorithm>
#include <initializer_list>

namespace quorvel {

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
    // The peak-hold menu holds nothing but the peak-hold trace's items.
    set({"smMaxTrace"}, V, id == 1);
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
    // The overlay menus follow the program-wide overlay switch.
    set({"LiveOver", "LabOverlay"}, V, s.showOverlay);
    set({"OverlayLinie"}, E, s.overlayEnabled);
    set({"smMMRangeLab", "smMmRangeLive", "mmRunSingle", "mmRunSingleLive", "aSaveSpectro"}, V,
        id == 8);
    // The label bar's menu of the spectrogram items: empty, and so hidden, in the other modes.
    set({"LabTools"}, V, id == 8);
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

    // What the mode starts show and hide. The band modes and the impulse view have no
    // smoothing; the transfer and band modes no analysis window of their own; the impulse view
    // has neither the level editors nor a frequency range. A mode the starts leave untouched
    // shows its bars, so that a bar never stays hidden after the mode that hid it.
    set({"tbGlaettung"}, V, in(id, {1, 2, 7, 8}));
    set({"LiveWin", "LabWin"}, V, in(id, {1, 6, 7, 8}));
    set({"tbLayout", "GanzerBereich"}, V, id != 6);
    return m;
}

} // namespace quorvel
