/*
 * Builds the menu bar and the mode toolbar from the actions passed in and docks both at the top
 * edge; afterwards it tells whether the menu bar wants a key, brings stray bars back and saves or
 * restores the layout. The constructor creates the docks first and puts the bars into the top one
 * once their items are in place.
 */
#include "app/ui/main_toolbars.h"

#include "toolbars/tb_view.h"
#include "toolbars/ui/tb_layout.h"
#include "toolbars/ui/tb_toolbar.h"

#include <QAction>
#include <QKeyEvent>
#include <QWidget>

namespace quorvel {

namespace {

// A null action still adds an item, one linked to nothing. Callers with an optional action
// therefore test it first when no item should appear.
TTBCustomItem* addLinked(TTBCustomItem& parent, QAction* action) {
    TTBCustomItem* item = parent.AddNew<TTBItem>();
    if (action) item->SetAction(&MirrorOf(action));
    return item;
}

TTBToolbar* makeToolbar(QWidget* form, const char* name) {
    auto* t = new TTBToolbar(form);
    t->SetChevronPriorityForNewItems(tbcpLowest); // rightmost hide first
    t->setObjectName(QString::fromLatin1(name));
    t->SetDefaultDock(nullptr);
    return t;
}

} // namespace

TMainBars::TMainBars(QWidget* form, QWidget* host, QWidget* body, const MainBarActions& a)
    : form_(form) {
    docks_ = CreateEdgeDocks(host, body, QStringLiteral("Dock"));
    docks_.top->setObjectName(QStringLiteral("MasterDock"));

    // The menu bar: "SETUP" with the settings pages and the system mixer, the page's save
    // button, "EXIT", "HELP".
    tbSetupExitHelp = makeToolbar(form, "tbSetupExitHelp");
    tbSetupExitHelp->SetMenuBar(true);
    TTBCustomItem& menu = tbSetupExitHelp->Items();
    SMSetup = menu.AddNew<TTBSubmenuItem>();
    SMSetup->SetCaption("SETUP");
    for (QAction* page : a.pages)
        addLinked(*SMSetup, page);
    // Shown once a page is offered (pages without a factory are hidden).
    pagesSeparator = SMSetup->AddNew<TTBSeparatorItem>();
    pagesSeparator->SetVisible(false);
    addLinked(*SMSetup, a.mixerIn);
    addLinked(*SMSetup, a.MixerOut);
    if (a.aSaveSetup) addLinked(menu, a.aSaveSetup);
    addLinked(menu, a.smExit);
    smHelp = menu.AddNew<TTBSubmenuItem>();
    smHelp->SetCaption("HELP");
    if (a.Hilfe) addLinked(*smHelp, a.Hilfe);
    addLinked(*smHelp, a.About);

    // The measurement modes.
    TBModulSelect = makeToolbar(form, "TBModulSelect");
    for (QAction* mode : {a.aMLS, a.aFFT, a.aMAT, a.aFeedback})
        addLinked(TBModulSelect->Items(), mode);

    tbSetupExitHelp->SetCurrentDock(docks_.top);
    // The row is set before docking, so the dock receives the bar with its row already chosen.
    TBModulSelect->SetDockRow(1);
    TBModulSelect->SetCurrentDock(docks_.top);
    for (TTBToolbar* t : {tbSetupExitHelp, TBModulSelect})
        t->SetDefaultDock(docks_.top);
}

// Only answers and opens nothing. Alt with Control is refused because AltGr arrives that way on
// Windows and types characters. A hidden menu bar takes no key, and a match on a disabled item
// counts as no.
bool TMainBars::MenuBarTakes(const QKeyEvent& key) const {
    const Qt::KeyboardModifiers mods = key.modifiers();
    if (!(mods & Qt::AltModifier) || (mods & Qt::ControlModifier)) return false;
    if (!tbSetupExitHelp || !tbSetupExitHelp->isVisible()) return false;
    const int k = key.key();
    char ch = 0;
    if (k >= Qt::Key_A && k <= Qt::Key_Z) ch = static_cast<char>('A' + k - Qt::Key_A);
    if (k >= Qt::Key_0 && k <= Qt::Key_9) ch = static_cast<char>('0' + k - Qt::Key_0);
    if (!ch) return false;
    bool unique = false;
    // The unique flag is not used: a key shared by several items is still taken if the item found
    // is enabled.
    const TTBItemViewer* v = tbSetupExitHelp->View().NextSelectableWithAccel(nullptr, ch, unique);
    return v && v->Item().Enabled();
}

void TMainBars::DockToolbars() {
    // TBUhr may still be null here, and a bar already in the master dock is left untouched.
    for (TTBToolbar* t : {TBModulSelect, tbSetupExitHelp, TBUhr})
        if (t && t->CurrentDock() != docks_.top) t->SetCurrentDock(docks_.top);
}

// Has to use the same form, root and key as LoadLayout, or the saved layout would not be found
// again.
void TMainBars::SaveLayout() {
    SaveDockPositionsToRegistry(form_, platform::RegistryRoot::CurrentUser, kMainToolbarKey);
}

void TMainBars::LoadLayout() {
    LoadDockPositionsFromRegistry(form_, platform::RegistryRoot::CurrentUser, kMainToolbarKey);
}

} // namespace quorvel
