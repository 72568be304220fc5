#pragma once

// The walk through every command of a window: every visible, enabled item of its toolbars and
// menus (submenus opened as a user opens them), every popup menu its widgets show on a right
// click, and every key of the keyboard with the usual modifiers. Each command runs under watch:
// the dialogs and boxes it opens are answered (Escape, Cancel, No), and it fails on an exception,
// on a wait beyond a few seconds and on a new entry in the program's error log; a fault or a hang
// names the window, the state and the command on standard error before the process ends.

#include "toolbars/tb_item.h"
#include "toolbars/ui/menu_faults.h"

#include <QPointer>
#include <QWidget>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

class QTimer;

namespace quorvel {

class TTBPopupMenu;
class TTBToolbar;

namespace test {

// One step from a menu to the entry below it: the entry's place among the visible entries and
// its caption (both must still match when the command runs).
struct MenuStep {
    int index = 0;
    std::string caption;
};

// A command of a toolbar or a popup menu: where its item is, and its name for the report.
struct ItemCommand {
    std::string label;
    std::vector<MenuStep> path;
    bool combo = false; // a dropdown combo button: clicked, not opened
};

// A window's walk through its commands in one or more states.
class CommandWalk {
public:
    // `log`: the program's error log, whose growth is a failure.
    CommandWalk(std::string window, std::filesystem::path log);
    ~CommandWalk();
    CommandWalk(const CommandWalk&) = delete;
    CommandWalk& operator=(const CommandWalk&) = delete;

    // The state the next commands run in (counted once).
    void State(const std::string& state);
    const std::string& CurrentState() const { return state_; }

    // Runs one command under watch; a command of the known faults is left out (reported).
    void Run(const std::string& command, const std::function<void()>& body);

    // The commands of toolbars: their visible items, with the submenus opened as a user opens
    // them (their popup handlers run while the walk looks into them).
    std::vector<ItemCommand> ToolbarCommands(TTBToolbar& toolbar);
    // Clicks the command's item as the user does (a toolbar button at once, a menu entry after
    // its menu closes); false when the item is not there, hidden or disabled now.
    bool ClickToolbarItem(TTBToolbar& toolbar, const ItemCommand& command);

    // The widgets whose right click opens a popup menu, with the popup's commands.
    struct PopupSource {
        QPointer<QWidget> widget;
        std::string label;
        std::vector<ItemCommand> commands;
    };
    // Right-clicks every visible widget of `root` (itself included) and lists the popups.
    std::vector<PopupSource> FindPopups(QWidget& root);
    // Right-clicks the widget and chooses the command in the popup it opens; false when no
    // popup showed or the entry is not in it now.
    bool ClickPopupItem(QWidget& widget, const ItemCommand& command);

    // Opens a popup menu of the program's own (one that a click, not only a right click, shows)
    // as its owner opens it, and lists its commands.
    std::vector<ItemCommand> PopupMenuCommands(TTBPopupMenu& menu, const std::string& label);

    // The menus the walk opened that showed no entry or an entry without a caption, each named
    // with its window, state and path.
    const std::vector<std::string>& MenuFaults() const { return menuFaults_; }

    // The keys a user may press in a window: letters, digits (Shift+digit as the X server sends
    // it), function keys, the cursor block and a few more, alone and with Shift, Ctrl and
    // Ctrl+Shift; a few Ctrl+Alt keys.
    struct Key {
        int key;
        Qt::KeyboardModifiers modifiers;
        std::string label;
    };
    static std::vector<Key> Keys();
    // Presses and releases the key at the focus widget (or `fallback` when the focus is nowhere
    // or in a box that takes typed text).
    static void Press(const Key& key, QWidget* fallback);

    // Top-level windows that a command left open beyond those of `keep` are closed after it.
    void KeepWindows(std::vector<QPointer<QWidget>> keep) { keep_ = std::move(keep); }
    // A modal window that the walk goes into instead of closing it: the handler runs while the
    // window is open (true: it walked the window, which is closed afterwards).
    using ModalVisitor = std::function<bool(QWidget& modal)>;
    void SetModalVisitor(ModalVisitor visitor) { visitor_ = std::move(visitor); }

    // Popups and menus that the walk leaves open (a test that looks at them closes them).
    void SetLeaveOpen(std::function<bool(QWidget&)> leave) { leaveOpen_ = std::move(leave); }

    int Commands() const { return commands_; }
    int States() const { return static_cast<int>(states_.size()); }
    int Skipped() const { return skipped_; }
    // Dialogs and boxes answered so far.
    int Answered() const { return answered_; }
    // Prints the counts (for the summary of the walk).
    void PrintSummary() const;

    // The longest a command may take.
    static constexpr std::chrono::seconds kCommandLimit{10};

private:
    void tick();
    void closeNewWindows();
    std::string logText() const;
    // `isMenu`: `menu` opens as a menu (not a toolbar's row of buttons), so that it must show
    // an entry and each with a caption.
    std::vector<ItemCommand> menuCommands(TTBCustomItem& menu, const std::string& prefix,
                                          std::vector<MenuStep> path, int depth, bool isMenu);
    TTBCustomItem* resolve(TTBCustomItem& root, const std::vector<MenuStep>& path) const;

    std::string window_;
    std::filesystem::path log_;
    std::string state_;
    std::set<std::string> states_;
    int commands_ = 0;
    int skipped_ = 0;
    int answered_ = 0;
    std::vector<std::string> menuFaults_;
    std::string where_; // the toolbar or popup whose menus are looked into now
    std::set<std::string> menuFaultsSeen_;
    std::unique_ptr<QTimer> timer_;
    bool inTick_ = false;
    std::function<bool(QWidget&)> leaveOpen_;
    // The time spent walking through modal windows the commands opened.
    std::chrono::steady_clock::duration visiting_{};
    std::vector<QPointer<QWidget>> keep_;
    ModalVisitor visitor_;
    std::set<QWidget*> visited_;
    TTBPopupRunner previousRunner_;
    // The popup runner's order: what the next popup does (look, or choose the path).
    struct PopupOrder;
    std::shared_ptr<PopupOrder> order_;
    std::function<void(const std::exception&)> previousHandler_;
};

// Prepares a submenu as opening it does (its and its link's popup handlers).
void PrepareSubmenu(TTBCustomItem& menu);
// An item's caption without its accelerator marks (or its name, or "#index").
std::string ItemLabel(const TTBCustomItem& item, int index);

} // namespace test
} // namespace quorvel
