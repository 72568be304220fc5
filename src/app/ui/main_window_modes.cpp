// The main window's actions and its mode switching: the mode, mixer, settings-page, save, about
// and exit actions the bars show, the hooks through which the mode switcher works the window,
// which mode actions are enabled, checked and hinted, and "EXIT".

#include "app/ui/main_window.h"

#include "app/help_contexts.h"
#include "app/quick_traces.h"
#include "app/session_end.h"
#include "app/settings_pages.h"
#include "app/system_mixer.h"
#include "app/ui/about_box.h"
#include "app/ui/main_toolbars.h"
#include "app/ui/main_window_helpers.h"
#include "app/ui/mode_registration.h"
#include "audio/audio_control.h"
#include "audio/output_signal.h"
#include "core/ui/help_window.h"
#include "core/ui/settings_page.h"
#include "core/ui/small_dialogs.h"
#include "rta/ui/rta_open.h"
#include "toolbars/ui/tb_toolbar.h"
#include "traces/mem_trace.h"
#include "traces/ui/project_page.h"
#include "traces/ui/xcurve_set.h"

#include <QAction>
#include <QApplication>
#include <QCoreApplication>
#include <QLabel>
#include <QTimer>

namespace quorvel {

using namespace main_window;

namespace {
// Said when the ASIO driver's device has no channel assignment ("%s": the driver).
constexpr int kTextAsioWithoutAssignment = 3342;
} // namespace

MainBarActions TZORMAT::buildActions() {
    // The mode actions; the toolbars and menus that show them are placed by the toolbar library.
    auto modeAction = [this](const char* name, std::int32_t mode, int helpContext) {
        auto* a = new QAction(QString::fromLatin1(name), this);
        a->setObjectName(QString::fromLatin1(name));
        SetHelpContext(a, helpContext);
        a->setCheckable(true);
        a->setEnabled(false);
        connect(a, &QAction::triggered, this, [this, mode] {
            modes_->RunModeAction(mode);
            // A click toggles a checkable action; only the open mode's stays checked.
            syncModeChecks();
        });
        addAction(a);
        return a;
    };
    aMLS = modeAction("aMLS", kModeMls, kMlsHelpContext);
    aFFT = modeAction("aFFT", kModeTransfer, kTransferHelpContext);
    aMAT = modeAction("aMAT", kModeAnalyser, kAnalyserHelpContext);
    aFeedback = modeAction("aFeedback", kModeFeedback, kFeedbackHelpContext);
    auto plainAction = [this](const char* name, const char* caption) {
        auto* a = new QAction(QString::fromLatin1(caption), this);
        a->setObjectName(QString::fromLatin1(name));
        addAction(a);
        return a;
    };
    auto openMixer = [this] {
        std::string message;
        if (!OpenSystemMixer(startup_->Settings().Audio.AudioMode == kAudioDriverAsio, message))
            ShowMessage(message);
    };
    mixerIn = plainAction("mixerIn", "Mixer &In");
    connect(mixerIn, &QAction::triggered, this, openMixer);
    MixerOut = plainAction("MixerOut", "Mixer &Out");
    connect(MixerOut, &QAction::triggered, this, openMixer);
    smExit = plainAction("smExit", "EXIT");
    connect(smExit, &QAction::triggered, this, &TZORMAT::smExitClick);
    // The settings pages; an entry shows once its page is registered.
    std::vector<QAction*> pages;
    for (const SettingsPageInfo& page : kSettingsPages) {
        QAction* a = plainAction(page.action.data(), page.fallback.data());
        SetHelpContext(a, page.helpContext);
        a->setVisible(false);
        connect(a, &QAction::triggered, this, [this, id = page.id] { OpenSettingsPage(id); });
        pageActions_[page.id] = a;
        pages.push_back(a);
    }
    aSaveSetup = plainAction("aSaveSetup", "SAVE");
    aSaveSetup->setVisible(false);
    connect(aSaveSetup, &QAction::triggered, this, &TZORMAT::aSaveSetupExecute);
    About = plainAction("About", "&About");
    connect(About, &QAction::triggered, this, [this] {
        try {
            TfAbout about(this);
            about.exec();
        } catch (...) {
            ReportError("Show About");
        }
    });
    Hilfe = plainAction("Hilfe", "Help");
    SetHelpContext(Hilfe, kErrorListHelpContext);
    connect(Hilfe, &QAction::triggered, this, &TZORMAT::HilfeExecute);
    aResetPos = plainAction("aResetPos", "Reset positions");
    aResetPos->setShortcut(QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_M));
    connect(aResetPos, &QAction::triggered, this, &TZORMAT::aResetPosExecute);
    MainBarActions actions{aMLS,     aFFT,   aMAT,  aFeedback, mixerIn,
                           MixerOut, smExit, About, pages,     aSaveSetup};
    actions.Hilfe = Hilfe;
    return actions;
}

void TZORMAT::buildModeSwitcher() {
    ModeHooks hooks;
    hooks.processMessages = [](int ms) {
        ProcessPendingEvents();
        platform::ProcessMessages();
        if (ms > 0) ProcessingSleep(ms);
    };
    hooks.audioUsable = [] { return AudioIOUsable(); };
    // The quick-trace sum of the window that is left goes into the project first.
    hooks.saveSumTraceBeforeClear = [this] { return SaveSumTraceBeforeClear(); };
    hooks.openAudioSetup = [this] {
        if (shutDown_) return;
        if (OpenSettingsPage(kAudioSettingsPage)) return;
        // A device is chosen, but the ASIO driver cannot run it without a channel assignment:
        // the user is told that, not to choose a device.
        if (!asioWithoutAssignment_.empty()) {
            std::string text = textOr(kTextAsioWithoutAssignment,
                                      "The ASIO driver \"%s\" has no channel assignment for its "
                                      "device: make one in the ASIO settings of the audio "
                                      "settings page.");
            if (const std::size_t at = text.find("%s"); at != std::string::npos)
                text.replace(at, 2, asioWithoutAssignment_);
            ShowMessage(text);
            return;
        }
        ShowMessage(
            textOr(1483, "Audio is not usable: choose an audio device in the audio settings."));
    };
    hooks.askApplyChanges = [this] {
        // At the end of the session nobody is there to answer: the edits are taken over, as the
        // question's default answer takes them, and saved with the rest. The audio page is the
        // exception: a driver choice counts only when the user confirmed it, since the next start
        // runs it.
        if (endingSession_ || SessionEndSignal() != 0) return CurrentWindow() != kAudioSettingsPage;
        // Without the language's question the edits are not dropped unasked.
        return askYesNo(638, 639, "The settings on this page were changed. Apply them?", false);
    };
    hooks.openingPage = [this](std::int32_t page) { openingPage(page); };
    hooks.enterSettingsLayout = [this](std::int32_t page) {
        EnterSettingsLayout();
        if (page != kAudioSettingsPage) return;
        // The audio page works on the output: no table while it is open.
        platform::MutexHold output(OutputMutex(), 4000);
        if (output.held())
            OutputSampleTable().clear();
        else
            ReportError("TO Start ZOR 2191");
    };
    hooks.pageClosed = [this](std::int32_t page) { pageClosed(page); };
    hooks.setChecked = [this](std::int32_t mode, bool checked) {
        if (QAction* a = ModeAction(mode)) a->setChecked(checked);
    };
    hooks.enableActions = [this](bool busy, const ModeActionsEnabled& e) {
        enableModeActions(busy, e);
    };
    // A page closed by the shut-down brings back no window.
    hooks.armStartTimer = [this] {
        if (!shutDown_) startTimer->start();
    };
    hooks.resetLevelMeters = [this] { ResetLevelMeters(); };
    hooks.showLogo = [this](bool shown) { Logo->setVisible(shown); };
    hooks.dockToolbars = [this] { DockToolbars(); };
    hooks.waitCursor = [](bool shown) {
        // Without its display the program shows nothing, and a cursor asked of the broken
        // connection would end the process before the end without the display has saved.
        if (DisplayLost()) return;
        if (shown)
            QApplication::setOverrideCursor(Qt::WaitCursor);
        else
            QApplication::restoreOverrideCursor();
    };
    hooks.closed = [this] {
        // The trace manager works on the window that closed.
        if (traceMan_ && traceMan_->isVisible()) traceMan_->close();
        HideXCurveSet();
        const std::string text = LanguageText(56);
        if (!text.empty()) smExit->setText(QString::fromStdString(text));
    };
    hooks.log = [](const std::string& line) { ReportError(line); };
    hooks.startUp = [this] { return startup_->Settings().Allgemein.StartUp; };
    hooks.enableOtherM = [this] { return startup_->Settings().Allgemein.EnableOtherM; };
    modes_ = std::make_unique<TModeSwitcher>(std::move(hooks));
    RegisterModeWindows(*this);
    registerAudioPages();
    registerSettingsPages();
    RegisterSettingsPage(kProjectSettingsPage, ProjectPageFactory({[this] {
                             for (int set = 0; set < kQuickTraceSets; ++set)
                                 for (int n = 1; n <= kQuickTracesPerSet; ++n)
                                     if (auto& trace = quickTraces_->Slot(set, n)) trace->Clear();
                         }}));
}

QAction* TZORMAT::ModeAction(std::int32_t mode) const {
    switch (mode) {
    case kModeMls:
        return aMLS;
    case kModeAnalyser:
        return aMAT;
    case kModeFeedback:
        return aFeedback;
    case kModeTransfer:
        return aFFT;
    default:
        return nullptr;
    }
}

void TZORMAT::syncModeChecks() {
    const std::int32_t open = modes_->CurrentWindow();
    for (std::int32_t mode : {kModeMls, kModeAnalyser, kModeFeedback, kModeTransfer})
        ModeAction(mode)->setChecked(mode == open);
}

void TZORMAT::setModeHints() {
    // With both live and MLS measurements offered each action names its mode; otherwise every
    // action lists what the three modes are for.
    const bool both = aMAT->isEnabled() && aMLS->isEnabled();
    const std::string all =
        LanguageText(1206) + "\r" + LanguageText(1207) + "\r" + LanguageText(1208);
    struct Hint {
        std::int32_t mode;
        int text;
    };
    for (const Hint& h :
         {Hint{kModeAnalyser, 807}, Hint{kModeTransfer, 809}, Hint{kModeMls, 371}}) {
        if (!modes_->HasMode(h.mode)) continue;
        QString hint = QString::fromStdString(both ? LanguageText(h.text) : all);
        hint.replace(QLatin1Char('\r'), QLatin1Char('\n'));
        ModeAction(h.mode)->setToolTip(hint);
    }
    QString toolbarHint = QString::fromStdString(both ? LanguageText(320) : all);
    toolbarHint.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    if (bars_ && bars_->TBModulSelect) bars_->TBModulSelect->setToolTip(toolbarHint);
}

void TZORMAT::enableModeActions(bool busy, const ModeActionsEnabled& e) {
    // A mode whose window this program does not have yet cannot be chosen, and says so.
    auto enable = [&](QAction* a, std::int32_t mode, bool allowed) {
        const bool exists = modes_->HasMode(mode);
        a->setEnabled(!busy && allowed && exists);
        if (!exists) a->setToolTip(QString::fromStdString(textOr(1390, kModeMissingHint)));
    };
    enable(aMLS, kModeMls, e.mls);
    enable(aFFT, kModeTransfer, e.transfer);
    enable(aMAT, kModeAnalyser, e.analyser);
    enable(aFeedback, kModeFeedback, e.feedback);
    if (busy || !startup_) return;
    // The hints follow what is offered now, in the language now loaded.
    setModeHints();
    // The macro and time-window pages belong to the MLS measurements.
    for (std::int32_t page : {28, 29})
        pageActions_[page]->setEnabled(e.mls);
    // "EXIT" closes the open window, or the program where that window is the only one allowed.
    const std::int32_t open = modes_->CurrentWindow();
    const TGlobalSettings& s = startup_->Settings();
    const bool free = s.Allgemein.StartUp == 0 || s.Allgemein.EnableOtherM;
    const bool closesWindow = open > 0 && (free || (open != kModeMls && open != kModeAnalyser));
    const std::string text = LanguageText(closesWindow ? 977 : 56);
    if (!text.empty()) smExit->setText(QString::fromStdString(text));
}

void TZORMAT::smExitClick() {
    try {
        const std::int32_t open = modes_->CurrentWindow();
        const TGlobalSettings& s = startup_->Settings();
        const bool free = s.Allgemein.StartUp == 0 || s.Allgemein.EnableOtherM;
        const bool endProgram =
            free ? open <= 0 : (open <= 0 || open == kModeMls || open == kModeAnalyser);
        if (endProgram)
            close();
        else
            modes_->CloseCurrentMode();
    } catch (...) {
        ReportError("smExit");
    }
    QCoreApplication::processEvents();
}

} // namespace quorvel
