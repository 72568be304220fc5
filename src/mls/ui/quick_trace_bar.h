#pragma once

// The quick-trace bar of the MLS window, a toolbar of the toolbar library: eight slot items
// tbQT1..tbQT8 (an empty or filled look, checked while the slot is shown, the caption as hint),
// the clear-all item, the project location combo and the slot menu (assign, show mode, load from
// a file or the project, save as, clear). Clicking an empty slot assigns the response on screen to
// it, clicking a filled one shows or hides it; Shift+1..8 assign, 1..8 show or hide. The shown
// slots are drawn into the main view by DrawQuickTraces.

#include "mls/quick_traces.h"

#include <QColor>
#include <QPointer>
#include <QWidget>

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <string>

class QComboBox;
class QHBoxLayout;
class QPainter;

namespace quorvel {

class TPro;
class TTBCustomImageList;
class TTBCustomItem;
class TTBDock;
class TTBPopupMenu;
class TTBSubmenuItem;
class TTBToolbar;

// What the bar needs of its window.
struct TQuickTraceWindowLink {
    std::function<const TIRDisplay&()> mainDisplay;
    // The measurement header of the response on screen.
    std::function<TMessInfo()> header;
    // The main view's display mode.
    std::function<std::int32_t()> displayMode;
    // The folder file dialogs start in.
    std::function<std::string()> timeFileFolder;
    std::function<void()> repaint;
};

class TQuickTraceBar : public QWidget {
    Q_OBJECT

public:
    // The bar's toolbar goes into `dock` (the window's), or into a dock of the bar's own.
    TQuickTraceBar(TQuickImpulseTraces& traces, TQuickTraceWindowLink link, QWidget* window,
                   TTBDock* dock = nullptr);
    ~TQuickTraceBar() override;

    // Loads the slots from their files (set-up and project changes) and refreshes the buttons.
    void LoadTraces();
    // The project (null for none). With a project that keeps impulse files the location combo
    // shows its locations and the chosen location's files are loaded.
    void SetProject(TPro* project, int location = 0);

    // Slot n (1..8) takes the response on screen; nothing while the main view is empty.
    bool AssignQuickTrace(int n);
    // Shows or hides slot n (a filled one only).
    void ToggleQuickTrace(int n);
    // What a click on slot button n does.
    void SlotClick(int n);
    // Empties slot n and deletes its file; the main window's variant deletes the "TimeMem" file.
    void ClearQuickTrace(int n);
    void ClearMainQuickTrace(int n);
    // Empties all slots; a file that stays is reported ("could not delete " and its name).
    void ClearAllQuickTraces();
    // Renames slot n through the name dialog.
    void RenameQuickTrace(int n);
    bool SetShowMode(int n, std::int32_t mode);
    bool LoadSlotFromFile(int n);
    bool LoadSlotFromProject(int n);
    // Loads slot n from an impulse file of another project (a ".QPN" file the user chooses).
    bool LoadSlotFromOtherProject(int n);
    bool SaveSlotAs(int n);
    // The buttons' look from the slots.
    void RefreshSlots();
    // The location combo's choice changed to `location`.
    void LocationChanged(int location);

    // The dialogs the bar asks; tests replace them. Empty optional: cancelled.
    std::function<std::optional<std::string>(const std::string& current)> askName;
    std::function<std::optional<std::string>(const std::string& folder)> askOpenPath;
    std::function<std::optional<std::string>(const std::string& proposed)> askSavePath;
    std::function<std::optional<std::string>()> askProjectPath;

    // The slot items of the bar's toolbar: a click assigns or toggles, the arrow beside each
    // opens the slot menu for that slot.
    TTBCustomItem* Slot(int n) const;
    std::array<TTBSubmenuItem*, kQuickImpulseSlots> tbQT{};
    TTBCustomItem* tbClearAllQT = nullptr;
    QComboBox* cbLocation = nullptr;
    TTBDock* QTDock = nullptr;
    // In the window's dock the toolbar may go with the window before the bar does.
    QPointer<TTBToolbar> QTToolbar;
    // The slot images: 2n-2 slot n empty, 2n-1 slot n filled.
    static int SlotImage(int n, bool filled) { return 2 * n - 2 + (filled ? 1 : 0); }
    const TTBCustomImageList& SlotImages() const { return *images_; }
    // The slot menu, from the toolbar library.
    TTBPopupMenu* slotMenu = nullptr;
    TTBCustomItem* aAssignQT = nullptr;
    TTBCustomItem* aClearQT = nullptr;
    TTBCustomItem* aLoadQTFromFile = nullptr;
    TTBCustomItem* aSaveQTas = nullptr;
    TTBCustomItem* aLoadFromSameProject = nullptr;
    TTBCustomItem* aLoadfromOtherPro = nullptr;
    std::array<TTBCustomItem*, 4> aShowMode{};
    // The slot the menu works on, and the menu's items set for slot n.
    int MenuSlot() const { return menuSlot_; }
    void PrepareMenu(int n);
    // Opens the slot menu for slot n below its item.
    void PopupSlotMenu(int n);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildMenu();
    // Draws the empty slots fainter than the bar's captions and readable on its face.
    void showEmptySlotsOnTheFace();
    bool loadSlotFromProjectFile(int n, const TPro& project);
    void changed();

    TQuickImpulseTraces& traces_;
    TQuickTraceWindowLink link_;
    std::unique_ptr<TTBCustomImageList> images_;
    TPro* project_ = nullptr;
    int menuSlot_ = 1;
    // The colour the empty slots are drawn in.
    QColor emptySlots_;
};

// The colour of slot n (1..8), from the colour scheme.
QColor QuickTraceColour(int n);
// Draws the shown slots over samples first..last into the view `r`, each in its own mode.
void DrawQuickTraces(QPainter& p, const QRect& r, TQuickImpulseTraces& traces, std::int32_t first,
                     std::int32_t last);

} // namespace quorvel
