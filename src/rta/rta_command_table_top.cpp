// The live analyser's commands: the live toolbar, the mode and save bars.

#include "rta/rta_command_table.h"

namespace quorvel::rta_command_table {

// Declares the toolbar LiveBar, the mode menu and the save menu as rows for the joined command
// table. This part has to come first in RTACommands, because later parts hang their own menus
// under LiveBar. LiveModus and LiveSave have no child rows; their last entry names LabModus and
// LabSave, whose items they show, so an item added there reaches both menu styles.
constexpr RTACommand kModeAndSaveBars[] = {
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
};

// In LabFest the tag is the level itself, from -5 to -30, with 0 for OFF1, so caption and tag have
// to change together.
std::span<const RTACommand> ModeAndSaveBars() {
    // Text outside braces is kept as written: the hint "{151} (S)" becomes text 151 followed by "
    // (S)".
    return kModeAndSaveBars;
}

} // namespace quorvel::rta_command_table
