// The live analyser's shape in each mode as a user meets it: the mode chosen in the mode menu of
// the menu style in use, with the overlay switch off and on, and every control, bar, menu and
// item that the modes show, hide, enable or disable read where the user sees it. A second walk
// opens no menu that is empty or holds an entry without a caption.

#include "core/colour_scheme.h"
#include "core/global_settings.h"
#include "core/language_texts.h"
#include "platform/ini.h"
#include "platform/registry.h"
#include "rta/rta_engine.h"
#include "rta/ui/rta_frame.h"
#include "rta/ui/rta_toolbar.h"
#include "rta/ui/rta_window.h"
#include "support/temp_dir.h"
#include "through_menu.h"
#include "toolbars/tb_item.h"
#include "toolbars/ui/menu_faults.h"
#include "toolbars/ui/tb_toolbar.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QWidget>

#include <filesystem>
#include <initializer_list>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace quorvel::test::mode_layout {
namespace {

// How the row's component is read: an item of the toolbars, a toolbar, a control on a toolbar,
// or a control of the side panel.
enum class Kind { Item, Bar, Combo, Side };
enum class Prop { Visible, Enabled };
// A condition on the menu style or the overlay switch besides the modes.
enum class When { Always, Style0, Style1, Overlay, Style0Overlay };

struct LayoutRow {
    const char* name;
    Kind kind;
    Prop prop;
    std::set<int> modes; // the modes in which the property holds
    When when = When::Always;
};

const std::set<int> kAll = {1, 2, 3, 4, 5, 6, 7, 8};
const std::set<int> kBandsAndSpectra = {1, 2, 3, 4, 5, 8};
const std::set<int> kCursorModes = {1, 2, 7, 8};
const std::set<int> kStoredModes = {1, 2, 6, 7, 8};
const std::set<int> kSpectra = {1, 2, 8};
const std::set<int> kValueModes = {1, 2, 3, 4, 5, 7, 8};
const std::set<int> kNotImpulse = {1, 2, 3, 4, 5, 7, 8};

std::vector<LayoutRow> Rows() {
    constexpr auto I = Kind::Item;
    constexpr auto V = Prop::Visible;
    constexpr auto E = Prop::Enabled;
    std::vector<LayoutRow> rows = {
        {"smBewertung", I, E, kBandsAndSpectra},
        {"aXCurve", I, V, kBandsAndSpectra},
        {"tbXCurve", I, V, kBandsAndSpectra},
        {"MicCorr", I, V, kBandsAndSpectra},
        {"smooth1", I, E, kBandsAndSpectra},
        {"Labbar2", Kind::Bar, V, kCursorModes},
        {"Cursormode1", I, V, kCursorModes},
        {"tbSubLiveScale", I, V, kCursorModes},
        {"aMaxTraceFFT", I, V, {1}},
        {"smMaxTrace", I, V, {1}},
        {"aTHD", I, V, {1}},
        {"aShowCurrentValue", I, V, {1, 2}},
        {"tbClearAll", I, V, {1, 2}},
        {"LabCoh", I, V, {2}, When::Style1},
        {"aFillTrace", I, E, {2}},
        {"aFindIntersection", I, E, {2}},
        {"aDMatrix", I, E, {6}},
        {"aCursorToDelay", I, E, {6}},
        {"aSaveToDelay", I, E, {6}},
        {"aSaveIRasWave", I, E, {6}},
        {"aSaveAsASCII", I, E, kStoredModes},
        {"aLoadMemTrace", I, V, kStoredModes},
        {"aSaveMemTrace", I, V, kStoredModes},
        {"TBMagic", Kind::Bar, V, kStoredModes},
        {"MTWMT", I, V, kStoredModes},
        {"subFQMarker", I, E, kStoredModes},
        {"Marker1", I, E, kStoredModes},
        {"marker5", I, E, kStoredModes},
        {"gbl", I, E, kNotImpulse},
        {"tbSubFQScale", I, V, kNotImpulse},
        {"ahidemain", I, E, {1, 2, 6, 7}},
        {"cbSmooth", Kind::Combo, E, kSpectra},
        {"labQTMatrix", I, E, kSpectra},
        {"aCanMoveTrace", I, E, kSpectra},
        {"LiveBar", Kind::Bar, V, kAll, When::Style0},
        {"Overlay", I, V, {1, 2, 3, 4, 5, 7, 8}, When::Overlay},
        {"LiveOver", I, V, kAll, When::Overlay},
        {"LabOverlay", I, V, kAll, When::Overlay},
        {"smMMRangeLab", I, V, {8}},
        {"smMmRangeLive", I, V, {8}},
        {"mmRunSingle", I, V, {8}},
        {"mmRunSingleLive", I, V, {8}},
        {"aSaveSpectro", I, V, {8}},
        {"yRange", I, V, kValueModes},
        {"Skalierung", I, V, kValueModes},
        {"Mittelungen", I, V, kValueModes},
        {"LabyRange", I, V, kValueModes, When::Style1},
        {"LabSkalierung", I, V, kValueModes, When::Style1},
        {"LabMittelungen", I, V, kValueModes, When::Style1},
        {"LiveYrange", I, V, kValueModes},
        {"liveGap", I, V, kValueModes},
        {"LiveMittelung", I, V, kValueModes},
        {"aPEQ", I, E, {2}},
        {"smSumTW", I, V, {1, 8}},
        {"XCheck1", I, V, {}},
        {"pCGD", I, V, {}},
        {"RangeCursor1", I, V, {1, 2, 6, 8}},
        {"CalEq", I, V, {3, 4, 5}},
        {"Tracemanager", I, V, kCursorModes},
        {"popEinstellung", I, V, kCursorModes},
        {"Saveit", I, E, kAll},
        {"Delayfinder", I, E, {1, 2, 3, 4, 5, 6}},
        {"aSetTopLevel", I, V, {1, 3, 4, 5, 8}},
        {"labSetLowDB", I, V, {1, 3, 4, 5, 8}, When::Style1},
        // The full magnitude view is off: the phase belongs to the transfer and impedance modes.
        {"LivePhase", I, V, {2, 7}},
        {"LabPhase", I, E, {2, 7}},
        {"tbDelay", Kind::Bar, V, {1, 2, 3, 4, 5, 6, 8}},
        {"LiveOverGlaettung", I, E, kBandsAndSpectra, When::Style0Overlay},
        {"Liveoverdicke", I, V, kBandsAndSpectra, When::Style0Overlay},
        {"qtShowCor", I, V, kAll}, // the global coherence switch is off
        {"tbShowCohGlobal", I, V, {}},
        {"tbClearAllQT", I, V, {6, 7}},
        {"aImportCSV", I, E, kCursorModes},
        {"PAmpThres", Kind::Side, V, kCursorModes},
        {"lWL", Kind::Side, V, kCursorModes},
        {"pCOHTHRES", Kind::Side, V, {2}},
        {"Label4", Kind::Side, V, {2}},
        {"sbAutoCenter", Kind::Side, V, kBandsAndSpectra},
        // What the mode starts show and hide: the band modes and the impulse view smooth
        // nothing, the transfer and band modes choose no analysis window, the impulse view has
        // no level editors and no frequency range.
        {"tbGlaettung", Kind::Bar, V, {1, 2, 7, 8}},
        {"LiveWin", I, V, {1, 6, 7, 8}},
        {"LabWin", I, V, {1, 6, 7, 8}},
        {"tbLayout", Kind::Bar, V, kNotImpulse},
        {"GanzerBereich", I, V, kNotImpulse},
        // The delay finder's own item while the delay bar with its menu is hidden.
        {"startDelayFinder", I, V, {7}},
        {"startDelayFinder", I, E, {1, 2, 3, 4, 5, 6}},
    };
    for (const char* gd : {"gd1", "gd2", "gd3", "gd4", "gd5", "gd6", "gd7", "gd8", "gd9"})
        rows.push_back({gd, I, V, {2}});
    for (const char* n :
         {"aLinSkala", "aFlipMain", "aFullAmp", "aFullPhase", "aComplexAdd", "LiveCoh",
          "subCorRange", "subCorRangeLive", "smPEQ", "tbAVMcomplex", "tbAVMRms", "smLowLimit"})
        rows.push_back({n, I, V, {2}});
    for (const char* n : {"LabTMAvg", "LiveTMAvg", "LabTMAmp", "LiveTMAmp", "ZeitDelay",
                          "LabTMDelay", "LiveTMDelay"})
        rows.push_back({n, I, V, {6}});
    for (const char* n : {"Display", "tbiSumme", "N3dB1", "N6dB1", "N10dB3", "LiveAmplitude",
                          "LiveAmp", "tbisAveragingAdd"})
        rows.push_back({n, I, V, kSpectra});
    return rows;
}

bool Expected(const LayoutRow& r, int mode, int style, bool overlay) {
    if (!r.modes.contains(mode)) return false;
    switch (r.when) {
    case When::Always:
        return true;
    case When::Style0:
        return style == 0;
    case When::Style1:
        return style == 1;
    case When::Overlay:
        return overlay;
    case When::Style0Overlay:
        return style == 0 && overlay;
    }
    return false;
}

constexpr const char* kModeMenuItems[] = {"aFFT",  "aTransfer", "rta10",     "RTA15",
                                          "RTA32", "aImpulse",  "aImpedanz", "aMixedMode"};

// The analyser in a menu style, with the overlay switch as given, without a card: the layout
// is the mode's, whatever the data.
class ModeLayout {
public:
    ModeLayout(int style, bool overlay) {
        platform::SetRegistryFile((temp.path() / "registry.txt").string());
        LoadLanguageFile(
            (std::filesystem::path(QUORVEL_SOURCE_DIR) / "lang" / "English.qllf").string());
        ini = (temp.path() / "ZORSettings140.ini").string();
        {
            platform::IniFile f(ini);
            f.WriteInteger("RTA", "Last Mode", 1);
        }
        gui = std::make_unique<TZORGUI>(ini);
        gui->LoadDefaults();
        gui->SetMenuStyle(style);
        ZORGUI = gui.get();
        keptOverlay = GlobalSettings().Option.ShowOverlay;
        keptCohGlobal = GlobalSettings().Quicktrace.ShowCohGlobal;
        GlobalSettings().Option.ShowOverlay = overlay;
        GlobalSettings().Quicktrace.ShowCohGlobal = false;
        GlobalSettings().Einstellung.ModeRTA = 1;
        RTAOpenOptions o;
        o.settingsFile = ini;
        o.sampleRate = 48000;
        RTAProgramSettings p;
        p.corr10.assign(12, 1.0);
        p.corr15.assign(17, 1.0);
        p.corr32.assign(34, 1.0);
        o.program = p;
        w = std::make_unique<TRTA>(nullptr, o);
        w->resize(1400, 820);
        w->show();
        w->loadSettings();
        w->InitRTA();
    }
    ~ModeLayout() {
        w.reset();
        while (platform::ProcessMessages()) {
        }
        ZORGUI = nullptr;
        GlobalSettings().Option.ShowOverlay = keptOverlay;
        GlobalSettings().Quicktrace.ShowCohGlobal = keptCohGlobal;
        ClearLanguageTexts();
        platform::SetRegistryFile("");
    }
    // The mode chosen in the mode menu of the menu style in use.
    void Choose(int mode) {
        const char* menu = w->Toolbars().MenuStyle() == 1 ? "LabModus" : "LiveModus";
        ClickThroughMenu(
            *w, menu, [] {}, kModeMenuItems[mode - 1]);
        ASSERT_TRUE(ServeAnalyserUntil([&] { return w->Engine().LiveMode() == mode; })) << mode;
    }

    TempDir temp;
    std::string ini;
    std::unique_ptr<TZORGUI> gui;
    std::unique_ptr<TRTA> w;
    bool keptOverlay = false;
    bool keptCohGlobal = false;
};

// What the user meets of a row's component.
bool Shown(TRTA& w, const LayoutRow& r) {
    TRTAToolbars& t = w.Toolbars();
    switch (r.kind) {
    case Kind::Bar: {
        TTBToolbar* bar = t.Toolbar(r.name);
        EXPECT_NE(bar, nullptr) << r.name;
        return bar && bar->isVisible();
    }
    case Kind::Combo:
        return r.prop == Prop::Enabled ? t.cbSmooth->isEnabled() : t.cbSmooth->isVisible();
    case Kind::Side: {
        auto* widget = w.RTAFrame->findChild<QWidget*>(QString::fromLatin1(r.name));
        EXPECT_NE(widget, nullptr) << r.name;
        if (!widget) return false;
        // Its own state: the wavelength line sits in the level box, which the modes without
        // a level box hide as a whole.
        return r.prop == Prop::Enabled ? widget->isEnabled() : !widget->isHidden();
    }
    case Kind::Item: {
        TTBCustomItem* item = t.Item(r.name);
        EXPECT_NE(item, nullptr) << r.name;
        if (!item) return false;
        return r.prop == Prop::Enabled ? item->Enabled() : item->Visible();
    }
    }
    return false;
}

TEST(LiveAnalyserModeLayout, EveryModeShowsHidesEnablesAndDisablesItsComponents) {
    const std::vector<LayoutRow> rows = Rows();
    // Each mode is entered from every other kind of mode once: the walk goes forwards, then
    // backwards from the mixed mode.
    const int order[] = {1, 2, 3, 4, 5, 6, 7, 8, 6, 3, 2, 7, 5, 1, 8, 4, 1};
    for (int style = 0; style <= 1; ++style)
        for (const bool overlay : {false, true}) {
            ModeLayout a(style, overlay);
            for (const int mode : order) {
                if (a.w->Engine().LiveMode() != mode) a.Choose(mode);
                ASSERT_EQ(a.w->Engine().LiveMode(), mode);
                for (const LayoutRow& r : rows)
                    EXPECT_EQ(Shown(*a.w, r), Expected(r, mode, style, overlay))
                        << r.name << (r.prop == Prop::Visible ? " visible" : " enabled")
                        << " in mode " << mode << ", menu style " << style << ", overlay "
                        << overlay;
            }
        }
}

// ---- no empty menu, no entry without a caption ---------------------------------------------

// What is wrong with a menu as it opens: its OnPopup fills it first, as the menu does.
std::vector<std::string> OpenedMenuFaults(TTBCustomItem& menu) {
    TTBCustomItem* source = SubitemsSource(&menu);
    if (source->OnPopup) source->OnPopup(menu, source != &menu);
    return test::MenuFaults(menu, menu.Name());
}

TEST(LiveAnalyserMenus, NoMenuOpensEmptyOrHoldsAnEntryWithoutACaption) {
    for (int style = 0; style <= 1; ++style)
        for (const bool overlay : {false, true}) {
            ModeLayout a(style, overlay);
            for (int mode = 1; mode <= 8; ++mode) {
                if (a.w->Engine().LiveMode() != mode) a.Choose(mode);
                std::vector<TTBCustomItem*> menus;
                std::set<TTBCustomItem*> seen;
                for (const auto& [name, bar] : a.w->Toolbars().Toolbars())
                    if (bar->isVisible()) test::CollectMenus(bar->Items(), menus, seen);
                EXPECT_GT(menus.size(), 10u);
                for (TTBCustomItem* menu : menus)
                    for (const std::string& fault : OpenedMenuFaults(*menu))
                        ADD_FAILURE() << fault << " (mode " << mode << ", menu style " << style
                                      << ", overlay " << overlay << ")";
            }
        }
}

} // namespace
} // namespace quorvel::test::mode_layout
