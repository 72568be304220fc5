#pragma once

// The main window's bars, made with the toolbar library: the master dock along the top edge
// (with docks on the other three edges for toolbars the user drags there), the menu bar
// `tbSetupExitHelp` with its "SETUP" menu (the settings pages and the system mixer), the save
// button of an open settings page, "EXIT" and "HELP", and the mode toolbar
// `TBModulSelect` with the four measurement-mode actions. The window's actions stay the
// program's actions: a toolbar action mirrors each one (caption, check mark, enabled and visible
// state) and a click on an item triggers it.

#include "toolbars/tb_item.h"
#include "toolbars/ui/tb_action_mirror.h"
#include "toolbars/ui/tb_dock.h"

#include <QObject>

#include <memory>
#include <string>
#include <vector>

class QAction;
class QKeyEvent;
class QWidget;

namespace quorvel {

class TTBToolbar;

// The registry keys of the main window's toolbar layout and of the MLS window's toolbar frame.
inline constexpr const char* kMainToolbarKey = "Software\\Dravwerk\\Quorvel\\SMToolbar";
inline constexpr const char* kMlsToolbarKey = "Software\\Dravwerk\\Quorvel\\Toolbar";

struct MainBarActions {
    QAction* aMLS = nullptr;
    QAction* aFFT = nullptr;
    QAction* aMAT = nullptr;
    QAction* aFeedback = nullptr;
    QAction* mixerIn = nullptr;
    QAction* MixerOut = nullptr;
    QAction* smExit = nullptr;
    QAction* About = nullptr;
    // The settings page actions of the "SETUP" menu, and the save button of an open page.
    std::vector<QAction*> pages;
    QAction* aSaveSetup = nullptr;
    // "HELP": the help page of what is shown.
    QAction* Hilfe = nullptr;
};

class TMainBars {
public:
    // Places `body` between the edge docks of `host` and fills the bars of `form`.
    TMainBars(QWidget* form, QWidget* host, QWidget* body, const MainBarActions& actions);

    TTBDock* MasterDock() const { return docks_.top; }
    const TTBEdgeDocks& Docks() const { return docks_; }
    TTBToolbar* tbSetupExitHelp = nullptr;
    TTBToolbar* TBModulSelect = nullptr;
    // The clock toolbar, made by the clock (null until then).
    TTBToolbar* TBUhr = nullptr;
    TTBCustomItem* SMSetup = nullptr;
    TTBCustomItem* smHelp = nullptr;
    TTBCustomItem* pagesSeparator = nullptr;

    // True for Alt and a letter or digit that opens one of the menu bar's menus.
    bool MenuBarTakes(const QKeyEvent& key) const;
    // Puts the main toolbars that float or sit in another dock back into the master dock.
    void DockToolbars();
    void SaveLayout();
    void LoadLayout();

private:
    QWidget* form_;
    TTBEdgeDocks docks_{};
};

} // namespace quorvel
