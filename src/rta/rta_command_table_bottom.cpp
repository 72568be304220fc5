// The live analyser's commands: the bottom dock, the graph's popup and the side frames' texts.

#include "rta/rta_command_table.h"

namespace quorvel::rta_command_table {

// Lays out the bottom dock's toolbars and menus, the graph's popup and the side frames' texts as
// plain rows; nothing here creates a control or handles a click. A row holds name, parent, kind,
// tag, caption and hint, and a seventh entry where a menu shows the items of another one.
// RTACommands appends these rows last, so LiveYrange, liveGap and LiveMittelung can hang under
// LiveBar, which the first part declares. FindRTACommand looks rows up by name, and RTACaption and
// RTAHint turn their text fields into words. A new row has to stand below the toolbar or menu it
// names as its parent.
constexpr RTACommand kBottomDock[] = {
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
    {"LabOGain", "tbLayout", S, 0, "{162}", ""},
    {"TBItem31", "LabOGain", R, 40, "", ""},
    {"N20dB2", "LabOGain", R, 20, "", ""},
    {"N0dB2", "LabOGain", R, 0, "", ""},
    {"N20dB3", "LabOGain", R, -20, "", ""},
    {"TBItem32", "LabOGain", R, -40, "", ""},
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
    {"mbSTD1", "LiveDelay", I, 1, "{585} 1", ""},
    {"mbSTD2", "LiveDelay", I, 2, "{585} 2", ""},
    {"mbSTD3", "LiveDelay", I, 3, "{585} 3", ""},
    {"mbSTD4", "LiveDelay", I, 4, "{585} 4", ""},
    {"mbSTD5", "LiveDelay", I, 5, "{585} 5", ""},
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
    {"AUTOGAINSET1", "TBToolbar2", I, 0, "{218}", ""},
    // The delay finder while the delay bar with its menu is hidden.
    {"startDelayFinder", "TBToolbar2", I, 0, "{390}", "{390}"},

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

// Take a value from the tag, not from the name: T4 has 5, T6 has 10 and t9 has 20, while top20 has
// 120 and topM20 has -20. Tags are no positions, so they must stay as they are when rows move.
// They also repeat inside one menu: mbSTD3 and TBDAAUTO both have 3 under LiveDelay, so a tag
// identifies a row only together with its name. LiveMittelung lists the six counts 2 to 64 in rows
// of its own, whereas LiveYrange and liveGap link to existing menus, so a changed count has to be
// entered in LabMittelungen and LiveMittelung alike.
std::span<const RTACommand> BottomDock() {
    // The array has static storage, so the span stays valid, and its length follows the array, so
    // a new row needs no count adjusted. Rows with an empty caption, such as N5dB1, get nullopt
    // from RTACaption. The exceptions are tbJ1 to tbJ3, whose text is worked out from tag and
    // sample rate: tag 3 at 48000 Hz gives 3 * 1000000 / 48000 = 62.5us. That rule is bound to the
    // three names, so renaming one loses its caption.
    return kBottomDock;
}

} // namespace quorvel::rta_command_table
