// The live analyser's commands: the memory-trace bar.

#include "rta/rta_command_table.h"

namespace quorvel::rta_command_table {

// Declares the eight memory-trace buttons, the menu they share, the sum menu and the
// additional-trace menu as rows for the joined command table. MB1 to MB8 differ only in name and
// tag, the tag being the trace number, and all link to tbQTTools instead of owning items. That
// link points forward to a row further down, which shows that the order rule covers parents and
// not links. StQt is shared in the same way: smLiveToQuick shows its eight items under a caption
// of its own.
constexpr RTACommand kQuickTraceBar[] = {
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
    {"mbQTRename", "tbQTTools", I, 0, "{1035}", ""},
    {"tbImportCSV", "tbQTTools", I, 0, "{1285}", ""},
    {"QTLoadFromOtherProject", "tbQTTools", I, 0, "{1198}", ""},
    {"tbAssignQTRough", "tbQTTools", C, 0, "{1250}", ""},
    {"tbStopOnAssign", "tbQTTools", C, 0, "{1089}", ""},
    {"ClearSingle", "tbQTTools", I, 0, "{701}", ""},
    {"tbClearAll", "tbQTTools", I, 0, "{1088}", ""},   // caption chosen here
    {"tbClearAllQT", "tbQTTools", I, 0, "{1088}", ""}, // caption chosen here
    {"qtShowCor", "tbQTTools", C, 0, "{342}", ""},
    {"tbShowCohGlobal", "tbQTTools", C, 0, "{1087}", ""},
    {"tbShowTraceLabels", "tbQTTools", C, 0, "{1261}", ""},
    {"labQTMatrix", "tbQTTools", I, 0, "{1048}", ""},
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
};

// The three line-width menus use the same tags, and these are not the numbers in the names: MTW4,
// sumTW4 and tbAddW4 have 3, and MTW8, sumTW8 and tbAddW8 have 5. Only smMTW and smSumTW offer a
// row with tag 0.
std::span<const RTACommand> QuickTraceBar() {
    // A caption such as "{f1145:3}" asks for text 1145 with the number 3 put in, so the number
    // after the colon has to match the row's tag. MB1 to MB8 have neither caption nor hint here,
    // so RTACaption and RTAHint return nullopt for them.
    return kQuickTraceBar;
}

} // namespace quorvel::rta_command_table
