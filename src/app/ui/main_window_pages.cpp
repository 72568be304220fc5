// The settings pages in the main window: registering a page, opening it in the left area with
// the settings layout (generator and meters hidden, the save button shown), and what closing a
// page sets going again (colours, captions, meters, the audio driver, the generator's signal).

#include "app/ui/main_window.h"

#include "app/audio_driver_control.h"
#include "app/generator_logic.h"
#include "app/settings_pages.h"
#include "app/ui/main_toolbars.h"
#include "app/ui/main_window_helpers.h"
#include "audio/asio_assign.h"
#include "audio/output_signal.h"
#include "audio/ui/owner_drawn_lists.h"
#include "audio/ui/set_io_page.h"
#include "audio/ui/set_level_page.h"
#include "core/colour_scheme.h"
#include "core/global_settings.h"
#include "core/hot_keys.h"
#include "graphics/ui/display_widgets.h"
#include "mls/ui/macro_page.h"
#include "platform/paths.h"
#include "toolbars/ui/tb_toolbar.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QCoreApplication>
#include <QPainter>

namespace quorvel {

using namespace main_window;

// ---- settings pages ------------------------------------------------------------------------

// The audio settings page works on the layers of the running driver control; the level
// calibration page asks the generator for its reference tone through the window's messages.
void TZORMAT::registerAudioPages() {
    // The audio pages' and dialogs' owner-drawn lists paint with the display helpers' item
    // painter, which their library cannot reach itself.
    InstallOwnerDrawnLists(
        {[](QComboBox& combo) { UseSchemeComboItems(combo); },
         [](QPainter& painter, const QComboBox& combo, int index, const QRect& rect,
            bool selected) { DrawComboItem(painter, combo, index, rect, ZORGUI, selected); }});
    RegisterSettingsPage(kAudioSettingsPage, [this](QWidget* parent) {
        std::unique_ptr<TSettingsPage> page;
        if (!audio_) return page; // no driver control: the page cannot work, opening fails
        AudioPageContext context;
        context.settingsFile = audio_->SettingsFile();
        context.wave = &audio_->WaveLayer();
        context.direct = &audio_->DirectLayer();
        context.assignments = asioAssign_.get();
        context.mainWindow = Handle();
        return AudioSettingsPageFactory(context)(parent);
    });
    LevelPageContext level;
    level.mainWindow = Handle();
    level.referenceTone = [this] { SetOutputMode(kSignalSine1k, kGeneratorMlsOrder); };
    RegisterSettingsPage(kLevelCalibrationPage, LevelCalibrationPageFactory(level));
    // The macro settings; the macro files sit beside the main settings file.
    const std::int32_t rate = GlobalSettings().Allgemein.SampleRate;
    RegisterSettingsPage(
        kMacroSettingsPage,
        MacroSettingsPageFactory(platform::ExtractFileDir(DataFile(kMainSettingsFileName)),
                                 rate > 0 ? rate : 48000));
}

void TZORMAT::RegisterSettingsPage(std::int32_t page, SettingsPageFactory factory) {
    if (!IsSettingsPage(page) || !factory) return;
    modes_->RegisterMode(page, [this, page, factory = std::move(factory)] {
        return MakeSettingsPageWindow(factory, pLeftArea, page == kColourSettingsPage);
    });
    pageActions_[page]->setVisible(page != kSamplingSettingsPage && page != kSystemSettingsPage);
    bars_->pagesSeparator->SetVisible(true);
}

QAction* TZORMAT::PageAction(std::int32_t page) const {
    const auto it = pageActions_.find(page);
    return it == pageActions_.end() ? nullptr : it->second;
}

bool TZORMAT::OpenSettingsPage(std::int32_t page) {
    const bool audio =
        page == kAudioSettingsPage && modes_->CurrentWindow() != page && modes_->HasMode(page);
    if (audio) {
        QApplication::setOverrideCursor(Qt::WaitCursor);
        QCoreApplication::processEvents();
    }
    // The events served for the cursor may have opened the page already (a queued request of
    // the audio watchdog or of the start): it is open as asked.
    const bool opened = modes_->OpenSettingsPage(page) || (audio && CurrentWindow() == page);
    if (audio) QApplication::restoreOverrideCursor();
    return opened;
}

void TZORMAT::openingPage(std::int32_t page) {
    // The calibration plays its reference tone through the signal choice; the user's signal
    // and its on/off state come back when the page closes.
    if (page == kLevelCalibrationPage && !signalBeforeCalibration_)
        signalBeforeCalibration_ = {CopySignalSettings().Kind, IsOutputMuted()};
    if (page != kAudioSettingsPage) return;
    // The audio page changes what the driver runs on: generator and driver stop first.
    ToggleGenerator(false);
    StopAudioDriver();
}

void TZORMAT::aSaveSetupExecute() {
    modes_->SaveAndCloseSettingsPage();
}

void TZORMAT::EnterSettingsLayout() {
    smExit->setText(QString::fromStdString(textOr(445, "EXIT")));
    HotKeysEnabled = false;
    pTonGenerator->hide();
    pRightMiddle->hide();
    SetupSaved = true;
    // Through the toolbar's own visibility: its dock arranges anew, and a floating one goes with
    // its floating window.
    bars_->TBModulSelect->SetVisible(false);
    bars_->SMSetup->SetVisible(false);
    aSaveSetup->setVisible(true);
    const TGlobalSettings& s = startup_->Settings();
    enableModeActions(true, ModeActionsFor(s.Allgemein.StartUp, s.Allgemein.EnableOtherM));
}

void TZORMAT::LeaveSettingsLayout() {
    pRightMiddle->show();
    pTonGenerator->show();
    aSaveSetup->setVisible(false);
    bars_->SMSetup->SetVisible(true);
    // Also when the user had closed it: the settings pages give it back.
    bars_->TBModulSelect->SetVisible(true);
    const TGlobalSettings& s = startup_->Settings();
    enableModeActions(false, ModeActionsFor(s.Allgemein.StartUp, s.Allgemein.EnableOtherM));
}

void TZORMAT::pageClosed(std::int32_t page) {
    LeaveSettingsLayout();
    if (page == kColourSettingsPage) ApplyColors();
    if (page == kOptionsSettingsPage) {
        SetCaptions();
        // A new language brings its own help pages.
        if (help_) {
            const bool german = GermanHelp();
            const std::string folder = textOr(kHelpFolderText, "");
            if ((folder == "de" || folder == "en") && (folder == "de") != german) {
                FreeHelp();
                InitHelp();
            }
        }
    }
    // Without a project file there is nothing to save by itself.
    if (page == kProjectSettingsPage && !platform::FileExists(GlobalSettings().Project.Datei)) {
        GlobalSettings().Project.Autosave = false;
        if (aAutoSave) aAutoSave->setChecked(false);
    }
    if (page == kLevelCalibrationPage) {
        // The meter shows the new reference at once.
        ApplyMeterSettings();
        restoreSignalAfterCalibration();
    }
    if (page != kAudioSettingsPage) return;
    ApplyColors();
    ApplyMeterSettings();
    ResetLevelMeters();
    // Closed by the exit: no driver starts and no box holds the exit up.
    if (shutDown_) return;
    // A start held back since program start counts as no driver chosen until the page saves.
    const std::int32_t mode = startup_->Settings().AudioModeToStart();
    if (mode < kAudioDriverWave || mode > kAudioDriverAsio) {
        MessageBoxRequest box;
        box.text = LanguageText(911) + "\r" + LanguageText(912);
        if (box.text == "\r") box.text = "No audio driver is chosen: the program has no sound.";
        box.icon = MessageIcon::Warning;
        ShowMessageBox(box);
    }
    StartAudioDriver();
}

void TZORMAT::restoreSignalAfterCalibration() {
    if (!signalBeforeCalibration_) return;
    const auto [kind, muted] = *signalBeforeCalibration_;
    signalBeforeCalibration_.reset();
    // Silent while the signal changes back, so that the tone never turns into the user's signal
    // at full level unasked.
    ToggleGenerator(false);
    if (CopySignalSettings().Kind != kind) SetOutputMode(kind, kGeneratorMlsOrder);
    // Generator on or off as the user had it; posted, so that it comes after the page's own
    // mute and unmute requests.
    platform::PostMessage(Handle(), platform::WM_GENERATORCMD,
                          muted || shutDown_ ? kGeneratorOff : kGeneratorOn, 0);
}

} // namespace quorvel
