// The main window's smaller commands: the hardware hook-up window ("HELP" → "Input"), the level
// meters' set-up (a click on the level number), the recent-file menus and where their clicks
// open a file, the file named on the command line, and the live analyser's delay suggestion.

#include "app/help_contexts.h"
#include "app/mode_switching.h"
#include "app/mru_menu_source.h"
#include "app/quick_traces.h"
#include "app/ui/audio_commands.h"
#include "app/ui/hw_info.h"
#include "app/ui/main_toolbars.h"
#include "app/ui/main_window.h"
#include "app/ui/main_window_helpers.h"
#include "app/ui/vu_setup.h"
#include "core/error_log.h"
#include "core/global_settings.h"
#include "core/language_texts.h"
#include "core/message_box.h"
#include "core/ui/error_details.h"
#include "core/ui/help_window.h"
#include "mls/ui/mls_window.h"
#include "platform/paths.h"
#include "rta/ui/rta_loudspeakers.h"
#include "rta/ui/rta_open.h"
#include "toolbars/tb_mru_item.h"
#include "toolbars/ui/tb_popup.h"
#include "toolbars/ui/tb_toolbar.h"
#include "traces/measurement_files.h"
#include "traces/mem_trace.h"
#include "traces/mic_correction.h"
#include "traces/project.h"
#include "traces/project_files.h"
#include "traces/trace_environment.h"
#include "traces/ui/trace_manager.h"
#include "traces/ui/xcurve_set.h"
#include "transfer/ui/fft_display.h"
#include "transfer/ui/transfer_mode.h"

#include <QAction>
#include <QApplication>
#include <QEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QTimer>

#include <iterator>
#include <utility>
#include <vector>

namespace quorvel {

namespace {

// The submenus of "Recent files", in the order they are built.
constexpr std::pair<int, const char*> kRecentCaptions[] = {{2201, "Spectra"},
                                                           {2202, "Overlays"},
                                                           {2203, "Time signals"},
                                                           {2204, "Second impulse responses"},
                                                           {2205, "Microphone corrections"},
                                                           {2710, "Linear calibrations"},
                                                           {2711, "Logarithmic calibrations"},
                                                           {2712, "Impedance overlays"}};

// Qt's actions, labels and tooltips take a QString, so this wraps LanguageTextOr for them; the
// captions of the toolbar items below pass its result on directly.
QString text(int n, const char* fallback) {
    return QString::fromStdString(LanguageTextOr(n, fallback));
}

// A press on the level number opens the meters' set-up.
class PressFilter : public QObject {
public:
    // installEventFilter takes no ownership, so the parent must be the watched label: the filter
    // is then deleted together with it.
    PressFilter(QObject* parent, std::function<void()> onPress)
        : QObject(parent), onPress_(std::move(onPress)) {}

protected:
    // A left press runs the callback and is consumed, so the label itself does not see it. Other
    // buttons and events take the normal path. The second press of a double click arrives as a
    // different event type and does not run the callback again.
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::MouseButtonPress &&
            static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
            onPress_();
            return true;
        }
        return QObject::eventFilter(watched, event);
    }

private:
    std::function<void()> onPress_;
};

// Gives null unless the transfer mode is the current one and its window really is a TTransferMode
// with a display. Callers test the result and fetch it anew for each use instead of keeping it,
// because a mode switch can make it stale.
TFFTDISPLAY* transferDisplay(TModeSwitcher& modes) {
    if (modes.CurrentWindow() != kModeTransfer) return nullptr;
    auto* mode = dynamic_cast<TTransferMode*>(modes.Window());
    return mode ? mode->Display() : nullptr;
}

// Same pattern as transferDisplay, for the MLS mode: a null result means that the mode is not
// open, and the callers then do nothing.
TMLS* mlsWindow(TModeSwitcher& modes) {
    if (modes.CurrentWindow() != kModeMls) return nullptr;
    auto* mode = dynamic_cast<TMlsMode*>(modes.Window());
    return mode ? mode->Window() : nullptr;
}

} // namespace

// The dialogs of this file run through here, so a set runDialog can answer in place of exec(). Its
// return value must follow exec(), since aSETVUExecute compares it with QDialog::Accepted.
int TZORMAT::runModal(QDialog& dialog) {
    return runDialog ? runDialog(dialog) : dialog.exec();
}

// Runs once, after the "Traces" menu is built: without smTraces the menu items are skipped, though
// the actions, the timer and the recent-file menus are still made. A second call would add the
// items again and chain the popup handler twice. Several items are created without a text and get
// it from setTraceCaptions at the end.
void TZORMAT::buildCommands() {
    smInput = new QAction(text(642, "Connecting the hardware"), this);
    smInput->setObjectName(QStringLiteral("smInput"));
    connect(smInput, &QAction::triggered, this, &TZORMAT::SpeedButton9Click);
    if (bars_->smHelp) bars_->smHelp->AddNew<TTBItem>()->SetAction(&MirrorOf(smInput));

    aErrorList = new QAction(text(272, "Error list"), this);
    aErrorList->setObjectName(QStringLiteral("aErrorList"));
    SetHelpContext(aErrorList, kErrorListHelpContext);
    connect(aErrorList, &QAction::triggered, this, &TZORMAT::aErrorListExecute);
    if (bars_->smHelp) bars_->smHelp->AddNew<TTBItem>()->SetAction(&MirrorOf(aErrorList));

    aSETVU = new QAction(text(1174, "Level meter settings"), this);
    aSETVU->setObjectName(QStringLiteral("aSETVU"));
    connect(aSETVU, &QAction::triggered, this, &TZORMAT::aSETVUExecute);
    pRMS->setToolTip(aSETVU->text());
    // Triggering the action, rather than calling its slot, keeps the click in step with the
    // action: while it is disabled, the press does nothing.
    pRMS->installEventFilter(new PressFilter(pRMS, [this] { aSETVU->trigger(); }));
    RMSlabel->setToolTip(aSETVU->text());
    RMSlabel->installEventFilter(new PressFilter(RMSlabel, [this] { aSETVU->trigger(); }));

    // Offered while the live analyser shows its transfer mode.
    aSuggestDelay = new QAction(this);
    aSuggestDelay->setObjectName(QStringLiteral("aSuggestDelay"));
    connect(aSuggestDelay, &QAction::triggered, this, &TZORMAT::aSuggestDelayExecute);
    if (smTraces) {
        TTBCustomItem* item = smTraces->AddNew<TTBItem>();
        item->SetAction(&MirrorOf(aSuggestDelay));
        // Chained after the menu's own popup handler.
        smTraces->OnPopup = [this, previous = smTraces->OnPopup](TTBCustomItem& sender,
                                                                 bool fromLink) {
            // The live analyser can change its mode while the menu is closed, so the state is read
            // anew at each opening.
            aSuggestDelay->setEnabled(IsRtaTransferMode());
            // A menu that had no popup handler leaves previous empty, hence the test before the
            // call.
            if (previous) previous(sender, fromLink);
        };
    }

    if (smTraces) {
        popCuInfo = smTraces->AddNew<TTBSubmenuItem>();
        // Takes the handler as a member function pointer, so that the five items differ in nothing
        // but their click. The three items before the separator can be combined; the two after it
        // exclude each other.
        const auto add = [this](void (TZORMAT::*click)()) {
            TTBCustomItem* item = popCuInfo->AddNew<TTBItem>();
            item->OnClick = [this, click](TTBCustomItem&) { (this->*click)(); };
            return item;
        };
        cuInfQ = add(&TZORMAT::cuInfQClick);
        CuInfBW = add(&TZORMAT::CuInfBWClick);
        CuInfBWO = add(&TZORMAT::CuInfBWOClick);
        popCuInfo->AddNew<TTBSeparatorItem>();
        CuInfCenter = add(&TZORMAT::CuInfCenterClick);
        CuInfBorder = add(&TZORMAT::CuInfBorderClick);
        popCuInfo->OnPopup = [this](TTBCustomItem&, bool) { popCuInfoPopup(); };
        // Sets the first check marks. It uses the five items without testing them, so it must come
        // after the last of them is created.
        popCuInfoPopup();
    }

    // Fires once, 100 ms after StartWithCommandLine starts it, so the file is loaded from the
    // event loop and not inside the start-up call.
    FileLoad = new QTimer(this);
    FileLoad->setObjectName(QStringLiteral("FileLoad"));
    FileLoad->setSingleShot(true);
    FileLoad->setInterval(100);
    connect(FileLoad, &QTimer::timeout, this, &TZORMAT::FileLoadTimer);

    // The recent-file lists: a menu each under "Recent files" of the "Traces" menu; the spectra
    // also in the trace manager's slot popup, where a click loads into that slot.
    MainMruLists& lists = startup_->MruLists();
    // Pairs a list with the method that opens a file from it. Two lists may share a method, as the
    // linear and logarithmic calibrations do.
    struct Entry {
        TTBMRUList* list;
        void (TZORMAT::*click)(const std::string&);
    };
    // In the order of kRecentCaptions.
    const Entry entries[] = {
        {&lists.FFTFiles, &TZORMAT::FFTFilesClick},
        {&lists.OverlayFiles, &TZORMAT::OverlayFilesClick},
        {&lists.TimeFiles, &TZORMAT::TimeFilesClick},
        {&lists.TimeFilesIR2, &TZORMAT::TimeFilesIR2Click},
        {&lists.MICCal, &TZORMAT::MICCalClick},
        {&lists.CALFFT, &TZORMAT::CALFFTClick},
        {&lists.Calsmooth, &TZORMAT::CALFFTClick},
        {&lists.MRUIMP, &TZORMAT::MRUIMPClick},
    };
    TTBMRUListMenu* overlayMenu = nullptr;
    TTBMRUListMenu* impedanceMenu = nullptr;
    // Stays null without a "Traces" menu; the loop below then still wires the clicks and builds
    // the menus, but adds no submenus.
    TTBSubmenuItem* recent = nullptr;
    if (smTraces) {
        recent = smTraces->AddNew<TTBSubmenuItem>();
        // setTraceCaptions finds the submenu by this name. If the two differ, the submenu and its
        // lists stay without captions.
        recent->SetName("smRecentFiles");
    }
    // A list without files has nothing to open: its item is greyed until a file is in it.
    std::vector<std::pair<TTBCustomItem*, const TTBMRUList*>> listItems;
    for (const Entry& e : entries) {
        // The member pointer is copied into the handler because entries is a local array that is
        // gone when a click arrives.
        e.list->OnClick = [this, click = e.click](TTBMRUList&, const std::string& file) {
            (this->*click)(file);
        };
        RecentMenu m;
        m.list = e.list;
        // The menu is built on a reference to the source, so RecentMenu holds both and the source
        // has to live as long as the menu.
        m.source = std::make_shared<TMRUListSource>(*e.list);
        m.menu = std::make_shared<TTBMRUListMenu>(*m.source);
        if (recent) {
            // The submenus are added in the order of entries, and nothing else may be added to
            // this parent: setTraceCaptions assigns the captions by position.
            TTBSubmenuItem* sub = recent->AddNew<TTBSubmenuItem>();
            sub->AddNew<TTBMRUListItem>()->SetMRUList(m.menu.get());
            listItems.emplace_back(sub, e.list);
        }
        if (e.list == &lists.OverlayFiles) overlayMenu = m.menu.get();
        if (e.list == &lists.MRUIMP) impedanceMenu = m.menu.get();
        // The same menu object also serves the trace manager's popup, so both places lead to
        // FFTFilesClick, which tells them apart by PendingSlot.
        if (e.list == &lists.FFTFiles && traceMan_ && traceMan_->pLoad)
            traceMan_->pLoad->Items().AddNew<TTBMRUListItem>()->SetMRUList(m.menu.get());
        // The toolbar items were given plain pointers to the menu. Moving the entry, or a growing
        // vector, moves just the shared pointers and not the menu, so those pointers stay valid as
        // long as the entry is kept.
        recentMenus_.push_back(std::move(m));
    }
    if (recent) {
        // Captures the vector by value, since the popup handler outlives this function. The lists
        // themselves are held by pointer, so a file added later enables its submenu at the next
        // opening.
        const auto greyEmptyLists = [listItems] {
            for (const auto& [item, list] : listItems)
                item->SetEnabled(!list->Items().empty());
        };
        greyEmptyLists();
        recent->OnPopup = [greyEmptyLists](TTBCustomItem&, bool) { greyEmptyLists(); };
    }
    // The live analysers offer the overlay lists under "Load overlay".
    SetLiveAnalyserOverlayLists(overlayMenu, impedanceMenu);
    // Must come last: it gives the items created above their texts.
    setTraceCaptions();
}

// Also after a change of the language.
void TZORMAT::setTraceCaptions() {
    // The trace manager lives from start-up on: it follows a change of the language too.
    if (traceMan_) traceMan_->SetTexts();
    // So does the target curve's settings window.
    if (TXCurveSet* xCurve = XCurveSet()) xCurve->setLables();
    // From here on the actions of the "Traces" menu are used without a test of their own; the
    // menu's existence stands for theirs.
    if (!smTraces) return;
    aTraceManager->setText(text(810, "Trace manager") + QStringLiteral(" ") +
                           text(877, "(Ctrl+T)"));
    aTraceManager->setToolTip(text(192, "Show or hide the trace manager"));
    aQTMatrix->setText(text(1048, "Project overview"));
    aAutoSave->setText(text(695, "Save automatically"));
    smTraces->SetCaption(LanguageTextOr(1502, "Traces"));
    // The items below come with the commands, built after the menu.
    if (aSuggestDelay) aSuggestDelay->setText(text(2206, "Find optimum delay"));
    if (popCuInfo) {
        popCuInfo->SetCaption(LanguageTextOr(2207, "Cursor information"));
        const std::pair<TTBCustomItem*, std::pair<int, const char*>> items[] = {
            {cuInfQ, {896, "Q"}},
            {CuInfBW, {897, "Bandwidth"}},
            {CuInfBWO, {895, "Bandwidth in octaves"}},
            {CuInfCenter, {1204, "Centre frequency"}},
            {CuInfBorder, {1205, "Band limits"}}};
        for (const auto& [item, caption] : items)
            item->SetCaption(LanguageTextOr(caption.first, caption.second));
    }
    for (int i = 0; i < smTraces->Count(); ++i) {
        TTBCustomItem* recent = smTraces->Items(i);
        if (recent->Name() != "smRecentFiles") continue;
        recent->SetCaption(LanguageTextOr(2200, "Recent files"));
        // Position k in the submenu takes entry k of kRecentCaptions: k = 3 is the list of second
        // impulse responses and gets text 2204. A list inserted or moved in buildCommands needs
        // the same change in the caption table; the double bound merely keeps the index inside
        // both.
        for (int k = 0; k < recent->Count() && k < std::ssize(kRecentCaptions); ++k)
            recent->Items(k)->SetCaption(
                LanguageTextOr(kRecentCaptions[k].first, kRecentCaptions[k].second));
    }
}

// Compares addresses, so the caller must pass the very list from the program's MruLists, not a
// copy. Null means an unknown list or a call before buildCommands. The menu stays owned by
// recentMenus_.
TTBMRUListMenu* TZORMAT::RecentFilesMenu(TTBMRUList& list) const {
    for (const RecentMenu& m : recentMenus_)
        if (m.list == &list) return m.menu.get();
    return nullptr;
}

// ---- hardware hook-up and meter set-up -------------------------------------------------------

void TZORMAT::SpeedButton9Click() {
    // At start the window shows before the menus are built.
    if (smInput) smInput->setEnabled(false);
    TGlobalSettings& s = startup_->Settings();
    {
        // The inner block destroys the window before the action is enabled again. The "show on
        // start" choice is taken over however the window was closed, because the result of
        // runModal is not looked at.
        THWInfo info(s.Reg.ShowHWInfo, this);
        info.FillMeasurementList();
        runModal(info);
        s.Reg.ShowHWInfo = info.ShowOnStart();
    }
    if (smInput) smInput->setEnabled(true);
}

// The whole log on demand: no entry counts as new.
void TZORMAT::aErrorListExecute() {
    TErrorDetails details(audioCommands_->AudioInfoText(), DataFile(kMainSettingsFileName), this);
    details.LoadLog(0, ErrorLogPath());
    runModal(details);
}

void TZORMAT::aSETVUExecute() {
    TGlobalSettings& s = startup_->Settings();
    // The dialog works on a copy, so a cancelled dialog leaves the settings and the running meter
    // as they were.
    VUSettings current;
    current.FilterModeVU = s.Anzeige.FilterModeVU;
    current.RMSTimeMS = s.Anzeige.RMSTimeMS;
    current.PeakFallTime = s.Anzeige.PeakFallTime;
    current.ShowAbsVal = s.Anzeige.ShowAbsVal;
    TVUSetup dialog(current, this);
    if (runModal(dialog) != QDialog::Accepted) return;
    const VUSettings chosen = dialog.Selected();
    s.Anzeige.FilterModeVU = chosen.FilterModeVU;
    s.Anzeige.RMSTimeMS = chosen.RMSTimeMS;
    s.Anzeige.PeakFallTime = chosen.PeakFallTime;
    s.Anzeige.ShowAbsVal = chosen.ShowAbsVal;
    // Storing the values is not enough: this call hands them to the meter and renews the unit
    // beside the number, for example "dB(A)" for filter mode 1.
    ApplyMeterSettings();
}

// ---- command line --------------------------------------------------------------------------

void TZORMAT::StartWithCommandLine(const std::string& file) {
    // Kept in a member because the timer's slot takes no argument.
    commandLineFile_ = file;
    // An empty name starts nothing. With a name, the timer must already exist, so buildCommands
    // has to run first.
    if (!file.empty()) FileLoad->start();
}

// Sorts the file by its kind and opens the mode that can show it. Spectra and smoothed curves go
// to the transfer display, time signals to the MLS window; for other kinds nothing happens.
void TZORMAT::FileLoadTimer() {
    FileLoad->stop();
    const std::string file = commandLineFile_;
    try {
        const int kind = FindModeEX(file);
        if (kind == kFileSpectrum || kind == kFileSmoothed) {
            if (!modes_->SwitchToFFT()) return;
            // Lets the pending events of the mode switch run before the file is loaded. The
            // display is looked up only afterwards, so if those events changed the mode again, the
            // lookup gives null and not a stale pointer.
            QCoreApplication::processEvents();
            if (TFFTDISPLAY* d = transferDisplay(*modes_)) d->LoadFile(file);
        } else if (kind == kFileTimeSignal) {
            // Switches through the action, which reports no result; the lookup in the next line
            // shows whether the MLS window is there.
            aMLS->trigger();
            if (TMLS* m = mlsWindow(*modes_)) m->LoadTimeFile(file, 3);
        }
    } catch (...) {
        // Exceptions must not leave a slot and pass through Qt's event loop, so they end here as a
        // report with the file's name.
        ReportError("Autostart nach Aufruf, File: " + file);
    }
}

// ---- recent files --------------------------------------------------------------------------

void TZORMAT::FFTFilesClick(const std::string& file) {
    // A slot number above 0 means the click came from the trace manager's slot popup. It is set
    // back to 0 after loading, otherwise the next click in the "Traces" menu would go into that
    // slot too. Without a pending slot the file goes to the transfer display, if that is open.
    if (traceMan_ && traceMan_->PendingSlot > 0) {
        traceMan_->LoadPendingSlot(file);
        traceMan_->PendingSlot = 0;
        return;
    }
    if (TFFTDISPLAY* d = transferDisplay(*modes_)) d->LoadFile(file);
}

void TZORMAT::OverlayFilesClick(const std::string& file) {
    // Three stages: the transfer display takes the file if it is open, then the live analyser; if
    // neither does, the overlay is loaded without a window of its own.
    if (TFFTDISPLAY* d = transferDisplay(*modes_)) {
        d->LoadOverlay(file);
        return;
    }
    // The live analyser loads and shows it with its caption and smoothing.
    if (QWidget* rta = FindLiveAnalyser(LeftArea()); rta && LiveAnalyserOpenOverlay(rta, file))
        return;
    if (!LoadOverlayFile(file)) return;
    // Reached only after a successful load, so a file that fails does not switch the overlay on.
    GlobalSettings().Anzeige.OverlayAn = true;
    // An analyser can be open here although it did not take the file above; it is told that the
    // overlay has changed.
    if (QWidget* rta = FindLiveAnalyser(LeftArea())) LiveAnalyserQuickTracesChanged(rta);
}

void TZORMAT::TimeFilesClick(const std::string& file) {
    // Outside the MLS mode the click has no effect; it does not switch the mode.
    if (TMLS* m = mlsWindow(*modes_)) m->OpenTimeFile(file);
}

void TZORMAT::TimeFilesIR2Click(const std::string& file) {
    if (TMLS* m = mlsWindow(*modes_)) m->LoadSecondIR(file, false);
}

void TZORMAT::CALFFTClick(const std::string& file) {
    // Serves both calibration lists, linear and logarithmic; the list a file came from is not
    // passed on.
    if (TFFTDISPLAY* d = transferDisplay(*modes_)) d->LoadCalibration(file);
}

void TZORMAT::MRUIMPClick(const std::string& file) {
    // Unlike OverlayFilesClick there is no second way: without an analyser, or if it refuses the
    // file, nothing is loaded.
    if (QWidget* rta = FindLiveAnalyser(LeftArea())) LiveAnalyserOpenOverlay(rta, file);
}

void TZORMAT::MICCalClick(const std::string& file) {
    // A file that no longer exists is ignored and the present correction setting stays. A file
    // that exists but cannot be loaded goes further down: it clears the setting and shows a
    // warning.
    if (!platform::FileExists(file)) return;
    TGlobalSettings& s = startup_->Settings();
    // The correction is loaded for a sample rate, so a setting of 0 or less is replaced: 0 gives
    // 48000, while 44100 stays 44100.
    const std::int32_t rate = s.Allgemein.SampleRate > 0 ? s.Allgemein.SampleRate : 48000;
    if (LoadProgramMicCorrection(file, rate)) {
        // The path is stored only once the file has loaded, and before the open window is told.
        s.Reg.MicCalData = file;
        // One measurement window is open at a time (a closed analyser may still await deletion).
        if (TFFTDISPLAY* d = transferDisplay(*modes_))
            d->ReloadMicCal();
        else if (QWidget* rta = FindLiveAnalyser(LeftArea()))
            LiveAnalyserMicCorrectionLoaded(rta);
        return;
    }
    s.Reg.MicCalData.clear();
    MessageBoxRequest box;
    box.caption = LanguageText(38);
    box.text = LanguageText(450) + "\r\r" + file;
    box.icon = MessageIcon::Warning;
    box.buttons = MessageButtons::Ok;
    ShowMessageBox(box);
}

// ---- project traces ------------------------------------------------------------------------

bool TZORMAT::LoadTraceIntoProject(int n, const std::string& file) {
    // Slots count from 1 to kQuickTracesPerSet, and the analyser must be the current window. On
    // false the icon is left alone; it is renewed only after the analyser has taken the trace.
    if (n < 1 || n > kQuickTracesPerSet || CurrentWindow() != kModeAnalyser) return false;
    QWidget* rta = FindLiveAnalyser(pLeftArea);
    if (!rta || !LiveAnalyserLoadTraceIntoProject(rta, n, file)) return false;
    UpdateQuickTraceIcon(n);
    return true;
}

void TZORMAT::aLoadFromProjektExecute(int n) {
    const std::string file = Pro_->SelectFile(false);
    if (!file.empty() && platform::FileExists(file)) LoadTraceIntoProject(n, file);
}

void TZORMAT::aLTFAPExecute(int n) {
    // The file dialog is a replaceable hook; where none is set, the command ends without a
    // message.
    if (!GetTraceUi().OpenDialog) return;
    FileDialogRequest request;
    request.Caption = LanguageTextOr(1198, "Load trace from another project");
    request.Folder = Pro_->GetPath();
    request.Filter = LanguageTextOr(1047, "Projects") + "|*.QPN";
    request.Kind = 13;
    const std::optional<std::string> path = GetTraceUi().OpenDialog(request);
    // Covers a cancelled dialog, an empty name and a path that does not exist, all without a
    // message.
    if (!path || path->empty() || !platform::FileExists(*path)) return;
    // A project that cannot be read offers nothing to pick from.
    TPro other;
    // The other project is read into a local object, so the open project in Pro_ is not replaced.
    // Only the file picked from it goes on, to the slot n of the current project.
    if (!other.LoadFromFile(*path)) {
        ShowTraceMessage(LanguageText(715) + " " + *path, request.Caption, MessageIcon::Warning);
        return;
    }
    const std::string file = other.SelectFile(false);
    if (!file.empty() && platform::FileExists(file)) LoadTraceIntoProject(n, file);
}

// ---- cursor information --------------------------------------------------------------------

void TZORMAT::popCuInfoPopup() {
    // Builds the marks from the settings alone. ACI is a set of bits: a value of 5 (1 + 4) checks
    // Q and the bandwidth in octaves. CUINFMODE is a single choice, and a value other than 1 or 2
    // checks neither item.
    const TGlobalSettings& s = startup_->Settings();
    CuInfBorder->SetChecked(s.Anzeige.CUINFMODE == 1);
    CuInfCenter->SetChecked(s.Anzeige.CUINFMODE == 2);
    cuInfQ->SetChecked((s.Anzeige.ACI & 1) != 0);
    CuInfBW->SetChecked((s.Anzeige.ACI & 2) != 0);
    CuInfBWO->SetChecked((s.Anzeige.ACI & 4) != 0);
}

// An item's bit is cleared when the item shows it checked and set when it does not; the check
// marks follow when the menu opens next.
void TZORMAT::cuInfQClick() {
    // Flips bit 1 and keeps the others: 5 becomes 4, and a second click makes it 5 again.
    startup_->Settings().Anzeige.ACI ^= 1;
    popCuInfoPopup();
    NotifyCursorInfoChanged();
}

void TZORMAT::CuInfBWClick() {
    // Bit 2 is the bandwidth: 5 becomes 7 and Q and octaves stay as they are.
    startup_->Settings().Anzeige.ACI ^= 2;
    popCuInfoPopup();
    NotifyCursorInfoChanged();
}

void TZORMAT::CuInfBWOClick() {
    // Bit 4 is the bandwidth in octaves: 5 becomes 1, which leaves Q alone.
    startup_->Settings().Anzeige.ACI ^= 4;
    popCuInfoPopup();
    NotifyCursorInfoChanged();
}

void TZORMAT::CuInfCenterClick() {
    // Assigned, not flipped: a second click on the same item keeps it checked, and choosing it
    // unchecks the band limits.
    startup_->Settings().Anzeige.CUINFMODE = 2;
    popCuInfoPopup();
    NotifyCursorInfoChanged();
}

void TZORMAT::CuInfBorderClick() {
    startup_->Settings().Anzeige.CUINFMODE = 1;
    popCuInfoPopup();
    NotifyCursorInfoChanged();
}

void TZORMAT::NotifyCursorInfoChanged() {
    // Passes a changed setting to the window that draws the cursor information. In modes other
    // than the analyser and the transfer mode there is nothing to redraw, and the setting is
    // simply read later.
    if (CurrentWindow() == kModeAnalyser) {
        if (QWidget* rta = FindLiveAnalyser(pLeftArea)) LiveAnalyserCursorInfoChanged(rta);
    } else if (TFFTDISPLAY* d = transferDisplay(*modes_)) {
        d->RequestRedraw(kFftRedrawBackgroundAndCurves);
    }
}

// ---- live analyser -------------------------------------------------------------------------

bool TZORMAT::IsRtaTransferMode() const {
    return LiveAnalyserInTransferMode(FindLiveAnalyser(pLeftArea));
}

void TZORMAT::aSuggestDelayExecute() {
    // The action's state dates from the last opening of the menu, so the analyser is looked up
    // again here and may be gone by now.
    if (QWidget* rta = FindLiveAnalyser(pLeftArea)) LiveAnalyserSuggestDelay(rta);
}

} // namespace quorvel
