// The MLS window's toolbars beside its menu: the file bar and the information bar of the top
// dock, the FFT size and smoothing menus of the evaluation bar, the compact bar of the bottom
// dock, the toolbar style that chooses between the top bars and the compact bar, and the layout
// of the docks kept from one session to the next.

#include "core/colour_scheme.h"
#include "core/error_log.h"
#include "core/global_settings.h"
#include "core/language_texts.h"
#include "mls/ui/mls_frame.h"
#include "mls/ui/mls_window.h"
#include "mls/ui/mls_window_text.h"
#include "mls/ui/quick_trace_bar.h"
#include "toolbars/tb_mru_item.h"
#include "toolbars/ui/tb_action_mirror.h"
#include "toolbars/ui/tb_dock.h"
#include "toolbars/ui/tb_layout.h"
#include "toolbars/ui/tb_toolbar.h"

#include <QAction>
#include <QVBoxLayout>

namespace quorvel {

using mls_window_text::signalName;
using mls_window_text::text;

namespace {

// Captions of the toolbars and menus of this file.
constexpr int kTextFileBar = 3430;
constexpr int kTextLiveBar = 3431;
constexpr int kTextFftSizes = 3432;
constexpr int kTextNoRecentFiles = 5090;

std::string barText(int n) {
    return LanguageText(n);
}

TTBCustomItem* barCommand(TTBCustomItem& parent, const char* name, const std::string& caption,
                          std::function<void()> click) {
    TTBCustomItem* i = parent.AddNew<TTBItem>();
    i->SetName(name);
    i->SetCaption(caption);
    i->OnClick = [click = std::move(click)](TTBCustomItem&) { click(); };
    return i;
}

TTBSubmenuItem* barMenu(TTBCustomItem& parent, const char* name, int caption) {
    auto* menu = parent.AddNew<TTBSubmenuItem>();
    menu->SetName(name);
    menu->SetCaption(barText(caption));
    menu->SetOptions(menu->Options() | tboDropdownArrow);
    return menu;
}

// A toolbar item that loads with a click and shows a recent list under its arrow.
TTBSubmenuItem* loadWithRecent(TTBCustomItem& parent, const char* name, int caption, int hint,
                               std::function<void()> click, std::vector<TTBMRUListItem*>& lists) {
    auto* load = barMenu(parent, name, caption);
    load->SetHint(barText(hint));
    load->SetDropdownCombo(true);
    load->OnClick = [click = std::move(click)](TTBCustomItem&) { click(); };
    lists.push_back(load->AddNew<TTBMRUListItem>());
    return load;
}

} // namespace

TTBToolbar* TMLS::makeBar(const char* name, int caption, int row) {
    auto* bar = new TTBToolbar(this);
    bar->SetChevronPriorityForNewItems(tbcpLowest); // rightmost hide first
    bar->setObjectName(QString::fromLatin1(name));
    bar->setWindowTitle(text(LanguageText(caption)));
    bar->SetChevronHint(LanguageText(3383));
    bar->SetDockMode(dmCannotFloatOrChangeDocks);
    bar->SetDockRow(row);
    return bar;
}

TTBCustomItem* TMLS::addLinked(TTBCustomItem& parent, QAction* action, const char* name) {
    TTBCustomItem* item = parent.AddNew<TTBItem>();
    item->SetName(name);
    item->SetAction(&MirrorOf(action));
    return item;
}

void TMLS::addSaveItems(TTBCustomItem& menu) {
    saveItems_.insert(
        saveItems_.end(),
        {barCommand(menu, "aSaveNormal", barText(151) + "\tS", [this] { aSaveNormalExecute(); }),
         barCommand(menu, "aSaveAsWave", barText(209), [this] { aSaveAsWaveExecute(); }),
         barCommand(menu, "aSaveAsPXD", barText(520), [this] { aSaveAsPXDExecute(); }),
         barCommand(menu, "aSaveComplex", barText(2603), [this] { aSaveComplexExecute(); })});
    // The saves of a response; the picture serves the oscilloscope as well.
    scopeHiddenItems_.insert(scopeHiddenItems_.end(), saveItems_.end() - 4, saveItems_.end());
    barCommand(menu, "aSaveToPic", barText(515), [this] { aSaveToPicExecute(); });
}

void TMLS::addNoRecentFilesLine(TTBCustomItem& menu, bool second) {
    TTBCustomItem* none = menu.AddNew<TTBItem>();
    none->SetName(second ? "NoRecentSecondFiles" : "NoRecentTimeFiles");
    none->SetCaption(barText(kTextNoRecentFiles));
    none->SetEnabled(false);
    const auto previous = menu.OnPopup;
    menu.OnPopup = [this, none, second, previous](TTBCustomItem& sender, bool fromLink) {
        if (previous) previous(sender, fromLink);
        const std::unique_ptr<TTBMRUListMenu>& list = second ? secondFilesMenu_ : timeFilesMenu_;
        none->SetVisible(!list || list->List().Captions().empty());
    };
}

void TMLS::addFftSizeItems(TTBCustomItem& menu) {
    for (QAction* action : fftSizeActions) {
        const std::string name = action->objectName().toStdString();
        addLinked(menu, action, name.c_str());
    }
}

// Load a time file, the second response, the save menu and the line width.
void TMLS::buildFileBar() {
    TBToolbar5 = makeBar("TBToolbar5", kTextFileBar, 0);
    TTBCustomItem& items = TBToolbar5->Items();
    LoadList = loadWithRecent(
        items, "LoadList", 578, 206, [this] { LOADTIMEFILE1Click(); }, timeFilesItems_);
    addNoRecentFilesLine(*LoadList, false);
    loadIR2 = loadWithRecent(
        items, "loadIR2", 737, 2106, [this] { aLoadIR2Execute(); }, secondFilesItems_);
    addNoRecentFilesLine(*loadIR2, true);
    SaveMain = barMenu(items, "SaveMain", 151);
    addSaveItems(*SaveMain);
    Liniendicke = barCommand(items, "Liniendicke", barText(315), [this] { StrichClick(); });
    runLockedItems_.insert(runLockedItems_.end(), {LoadList, loadIR2, Liniendicke});
    scopeHiddenItems_.insert(scopeHiddenItems_.end(), {LoadList, loadIR2});
}

// The FFT size menu after the unsmoothed hand-over, the smoothing menu after the smoothed one.
void TMLS::buildEvaluationMenus() {
    TTBCustomItem& items = TBToolbar6->Items();
    tbFFT = addLinked(items, aFFT, "tbFFT");
    FFTMain = barMenu(items, "FFTMain", kTextFftSizes);
    addFftSizeItems(*FFTMain);
    tbSmoothFFT = addLinked(items, aSmoothFFT, "tbSmoothFFT");
    SmoothMain = barMenu(items, "SmoothMain", 160);
    SmoothF1 = barCommand(*SmoothMain, "SmoothF1", barText(518), [this] { SmoothF1Execute(); });
    addLinked(*SmoothMain, aSmoothFFT, "SmoothFFT");
}

void TMLS::buildInfoBar() {
    TBToolbar4 = makeBar("TBToolbar4", 186, 0);
    Info = barCommand(TBToolbar4->Items(), "Info", barText(186), [this] { INFO1Click(); });
    Info->SetHint(barText(187) + " (I)");
}

void TMLS::showLineWidth() {
    const std::string hint = barText(104) + ": " + std::to_string(GlobalSettings().Anzeige.SWRTAIR);
    if (Liniendicke) Liniendicke->SetHint(hint);
}

void TMLS::liveSignalClick(std::int32_t type) {
    if (measurementActive_ || OsziRunning()) return;
    SelectMeasurementType(type);
    if (GlobalSettings().Messung.LiveDirect) StartSignal(type);
}

// The compact bar: what the top bars offer, in a few menus.
void TMLS::buildLiveBar(QVBoxLayout* layout) {
    mlsDockbottom = new TTBDock(this, dpBottom);
    mlsDockbottom->setObjectName(QStringLiteral("mlsDockbottom"));
    LiveBar = makeBar("LiveBar", kTextLiveBar, 0);
    TTBCustomItem& items = LiveBar->Items();
    // The room and the electrical macro, with their faces as on the macro bar.
    tbliveroom = addLinked(items, Raummessung, "tbliveroom");
    tblivede = addLinked(items, EQMessung, "tblivede");
    for (TTBCustomItem* macro : {tbliveroom, tblivede}) {
        macro->SetImages(tbSMM->Images());
        macro->SetDisplayMode(nbdmImageAndText);
    }
    // The user macro, with its signal's face as on the macro bar.
    tbSMU = addLinked(items, aUserMakro, "tbSMU");
    tbSMU->SetImages(tbSMM->Images());
    tbSMU->SetDisplayMode(nbdmImageAndText);

    TTBSubmenuItem* signalMenu = barMenu(items, "LiveMLS", 2101);
    // Split as Start and the signal choice side by side: the face starts (or stops) the chosen
    // signal, the arrow chooses one.
    signalMenu->SetDropdownCombo(true);
    LiveMLS = signalMenu;
    LiveMLS->OnClick = [this](TTBCustomItem&) { StartSignal(MeasurementType); };
    std::vector<std::pair<std::int32_t, TTBCustomItem*>> choices;
    for (std::int32_t type :
         {kMeasureWhiteMls, kMeasurePinkMls, kMeasureMir, kMeasureSweep, kMeasureOszi}) {
        const std::string name = "LiveSignal" + std::to_string(type);
        TTBCustomItem* i = barCommand(*LiveMLS, name.c_str(), signalName(type),
                                      [this, type] { liveSignalClick(type); });
        i->SetGroupIndex(1);
        i->SetRadioItem(true);
        choices.emplace_back(type, i);
    }
    LiveMLS->OnPopup = [this, choices](TTBCustomItem&, bool) {
        for (const auto& [type, i] : choices)
            i->SetChecked(type == MeasurementType);
    };
    LiveMLS->AddNew<TTBSeparatorItem>();
    scopeHiddenItems_.push_back(
        barCommand(*LiveMLS, "LiveSetup", barText(2111), [this] { SetupCurrentSignal(); }));
    addLinked(*LiveMLS, aRepeatIT, "LiveRepeat");

    livesmooth = barMenu(items, "livesmooth", 160);
    barCommand(*livesmooth, "livesmoothfullm", barText(518), [this] { SmoothF1Execute(); });
    addLinked(*livesmooth, aSmoothFFT, "liveSmoothFFT");
    scopeHiddenItems_.push_back(livesmooth);

    LiveTools = barMenu(items, "LiveTools", 503);
    runLockedItems_.push_back(LiveTools);
    auto* fft = barMenu(*LiveTools, "LiveFFT", kTextFftSizes);
    addFftSizeItems(*fft);
    fft->AddNew<TTBSeparatorItem>();
    addLinked(*fft, aFFT, "LiveFFTGo");
    scopeHiddenItems_.push_back(fft);
    barCommand(*LiveTools, "LiveLineWidth", barText(315), [this] { StrichClick(); });
    auto* save = barMenu(*LiveTools, "LiveSave", 151);
    addSaveItems(*save);
    scopeHiddenItems_.insert(
        scopeHiddenItems_.end(),
        {barCommand(*LiveTools, "LiveLoad", barText(206), [this] { LOADTIMEFILE1Click(); }),
         barCommand(*LiveTools, "LiveIR2", barText(2106), [this] { aLoadIR2Execute(); })});
    addLinked(*LiveTools, aRepeatIT, "LiveToolsRepeat");
    addLinked(*LiveTools, aSTI, "LiveSTI");
    addLinked(*LiveTools, aRoom, "LiveRoom");
    tbLockIt = barCommand(*LiveTools, "tbLockIt", barText(519),
                          [this] { SetWindowEditable(!windowEditable_, true); });
    LiveTools->OnPopup = [this](TTBCustomItem&, bool) { tbLockIt->SetChecked(!windowEditable_); };

    LiveBar->SetCurrentDock(mlsDockbottom);
    LiveBar->SetDefaultDock(mlsDockbottom);
    layout->addWidget(mlsDockbottom);
}

void TMLS::SetToolbarStyle(std::int32_t style) {
    toolbarStyle_ = style == 0 ? 0 : 1;
    const bool full = toolbarStyle_ == 1;
    for (TTBToolbar* bar : {TBToolbar5, TBToolbar7, tbLabMode, TBToolbar4})
        bar->SetVisible(full);
    TBToolbar6->SetVisible(full && MeasurementType != kMeasureOszi);
    LiveBar->SetVisible(!full);
    mlsDockbottom->setVisible(!full);
    if (mlsframe) mlsframe->SetLayout(toolbarStyle_);
    if (full) return;
    // The compact bar starts with the signal kept for it, not yet running.
    const std::int32_t live = GlobalSettings().Messung.Live;
    if (live >= kMeasureWhiteMls && live <= kMeasureSweep && !measurementActive_ && !OsziRunning())
        SelectMeasurementType(live);
}

void TMLS::loadToolbarLayout() {
    try {
        LoadDockPositionsFromRegistry(this, platform::RegistryRoot::CurrentUser,
                                      kMlsToolbarLayoutKey);
    } catch (...) {
        ReportError("Load Positions in MLS");
    }
}

void TMLS::saveToolbarLayout() {
    try {
        SaveDockPositionsToRegistry(this, platform::RegistryRoot::CurrentUser,
                                    kMlsToolbarLayoutKey);
    } catch (...) {
        ReportError("Exiting MLS");
    }
}

} // namespace quorvel
