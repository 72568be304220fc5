// The main window's own settings pages (colours, options, data, evaluation, sampling, system,
// time windows), the help (F1 and the HELP command open the page of what is shown), and the
// reset of the stored window positions and toolbar layouts.

#include "app/ui/main_window.h"

#include "app/help_contexts.h"
#include "app/ui/main_toolbars.h"
#include "app/ui/main_window_helpers.h"
#include "core/program_constants.h"
#include "core/ui/help_window.h"
#include "core/ui/set_data_pages.h"
#include "core/ui/set_options_page.h"
#include "core/ui/set_system_pages.h"
#include "graphics/ui/display_widgets.h"
#include "graphics/ui/set_colors_page.h"
#include "platform/registry.h"
#include "toolbars/tb_view.h"
#include "toolbars/ui/tb_layout.h"
#include "traces/program_traces.h"
#include "traces/target_trace.h"

#include <QAction>
#include <QCoreApplication>
#include <QDir>
#include <QPointer>

#include <unistd.h>

namespace quorvel {

using namespace main_window;

// The registry key of the stored window positions and toolbar layouts.
inline constexpr std::string_view kPositionsKey = "\\Software\\Dravwerk\\Quorvel";

void TZORMAT::registerSettingsPages() {
    // Registered with the window, before the start-up has loaded the settings: each factory
    // reaches them when its page opens.
    const auto page = [this](std::int32_t id, SettingsPageFactory (*factory)(TGlobalSettings&)) {
        RegisterSettingsPage(
            id, [this, factory](QWidget* parent) { return factory(startup_->Settings())(parent); });
    };
    RegisterSettingsPage(kColourSettingsPage, [this](QWidget* parent) {
        std::unique_ptr<TSettingsPage> none;
        TZORGUI* gui = startup_ ? startup_->Gui() : nullptr;
        if (!gui) return none; // no colour scheme: opening fails
        // The page shows the target curve in its preview state while it is open.
        const auto swapTarget = [](bool on) {
            TTargetTrace* target = TargetTrace();
            return target != nullptr && target->SwapPreviewSettings(on);
        };
        return ColourPageFactory(
            *gui, startup_->Settings(), [this] { aResetPosExecute(); }, swapTarget)(parent);
    });
    // The start-mode list is drawn in the scheme's list colours.
    RegisterSettingsPage(kOptionsSettingsPage, [this](QWidget* parent) {
        std::unique_ptr<TSettingsPage> page = OptionsPageFactory(startup_->Settings())(parent);
        if (auto* options = dynamic_cast<TSetoptions*>(page.get()))
            UseSchemeComboItems(*options->cbstartMode);
        return page;
    });
    page(24, DataPageFactory);
    page(25, EvaluationPageFactory);
    page(26, SamplingPageFactory);
    page(27, SystemPageFactory);
    page(29, TimeWindowPageFactory);
}

int TZORMAT::CurrentHelpContext() const {
    const ModeWindow* window = modes_ ? modes_->Window() : nullptr;
    return HelpContextOfWindow(CurrentWindow(), window ? window->SubMode() : 0);
}

void TZORMAT::InitHelp() {
    // The diagnostic log of the help requests: written only when asked for by "debug.debug"
    // beside the program or "/debug" on the command line; in the program's folder when it can be
    // written there, else in the temporary folder.
    if (!HelpLog()) {
        std::vector<std::string> args;
        for (const QString& a : QCoreApplication::arguments())
            args.push_back(a.toStdString());
        const std::string dir = startup_->ProgramDir();
        const bool writable = ::access(dir.c_str(), W_OK) == 0;
        const std::string folder = writable ? dir : QDir::tempPath().toStdString();
        SetHelpLog(std::make_unique<TDLogFile>(folder + "/HHDebug.txt", false, true, true,
                                               HelpDiagnosticsWanted(dir, args)));
    }
    // The help speaks the language the user chose for the program when the language file names
    // its help folder; otherwise the stored choice (or the system's language) stands.
    if (const std::string folder = textOr(kHelpFolderText, ""); folder == "de" || folder == "en")
        SetGermanHelp(folder == "de");
    std::optional<HelpLocation> where = FindHelp(startup_->ProgramDir(), GermanHelp());
    if (!where) {
        help_.reset();
        MessageBoxRequest box;
        box.caption = textOr(1273, "Help");
        box.text = startup_->ProgramDir() + (GermanHelp() ? "/help/de" : "/help/en");
        box.icon = MessageIcon::Warning;
        box.systemModal = true;
        ShowMessageBox(box);
        return;
    }
    SetGermanHelp(where->german);
    help_ = std::make_unique<THookHelpSystem>(*where, [this] { return CurrentHelpContext(); });
    // F1 on a highlighted menu entry or a held toolbar button ends the menu loop with the
    // entry's help context, which the toolbar library hands here.
    SetHelpContextHandler([window = QPointer<TZORMAT>(this)](int context) {
        if (window && window->help_) window->help_->HelpHook(kHelpContext, context);
    });
}

void TZORMAT::FreeHelp() {
    SetHelpContextHandler(nullptr);
    help_.reset();
}

void TZORMAT::HilfeExecute() {
    if (!help_) {
        HHShowError(kHelpNotInstalled);
        return;
    }
    help_->HelpHook(kHelpContext, CurrentHelpContext());
}

void TZORMAT::aResetPosExecute() {
    MessageBoxRequest box;
    box.caption = textOr(1138, "Reset positions");
    box.text = textOr(1139, "Reset all window positions and toolbar layouts?");
    box.icon = MessageIcon::Question;
    box.buttons = MessageButtons::YesNo;
    box.systemModal = true;
    if (ShowMessageBox(box) != MessageAnswer::Yes) return;
    // Nothing of this run may be written back at exit: the next start begins with the defaults.
    StopLayoutSaving();
    platform::Registry registry;
    registry.DeleteKey(kPositionsKey);
}

} // namespace quorvel
