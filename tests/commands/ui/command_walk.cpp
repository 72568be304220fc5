/*
 * Runs a window's commands one at a time and turns exceptions, new error log text and overlong
 * commands into test failures. Run wraps each command, while a 30 ms timer closes popups and modal
 * windows, and handlers set in the constructor answer message boxes and popup menus. Popup entries
 * are listed under a Look order and picked under a Choose order, both handed to the popup runner
 * through the shared order_. Commands are kept as paths of index and caption, which resolve
 * follows anew for each click. Crashes and hangs are reported with runningLabel before the process
 * ends.
 */
#include "command_walk.h"

#include "core/message_box.h"
#include "support/ui/x_keys.h"
#include "toolbars/ui/tb_popup.h"
#include "toolbars/ui/tb_toolbar.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QKeyEvent>
#include <QKeySequence>
#include <QTest>
#include <QTimer>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <exception>
#include <fstream>
#include <sstream>
#include <thread>
#include <unistd.h>

namespace quorvel::test {
namespace {

// Faults the walk finds that are being mended elsewhere: the command is left out (and named in
// the output) until the mend is in; remove an entry once its fault is mended.
// Window, state, and the command's name (or its beginning, ending in '*').
struct KnownFault {
    const char* window;
    const char* state;
    const char* command;
};
constexpr KnownFault kKnownFaults[] = {
    {"", "", ""}, // placeholder, matches nothing
};

// With a trailing star only the characters before it are compared, so "File > *" takes "File >
// Open" and a lone "*" takes any text. Without one the whole text must be equal.
bool matches(const char* pattern, const std::string& text) {
    const std::size_t n = std::strlen(pattern);
    if (n > 0 && pattern[n - 1] == '*') return text.compare(0, n - 1, pattern, n - 1) == 0;
    return text == pattern;
}

bool knownFault(const std::string& window, const std::string& state, const std::string& command) {
    // QUORVEL_COMMAND_WALK_ALL=1 runs the known faults too (to see whether they are mended).
    static const bool all = qEnvironmentVariableIntValue("QUORVEL_COMMAND_WALK_ALL") != 0;
    if (all) return false;
    // An entry with an empty command is passed over before its patterns are compared, which is
    // what makes the placeholder row inert.
    for (const KnownFault& f : kKnownFaults)
        if (*f.command && matches(f.window, window) && matches(f.state, state) &&
            matches(f.command, command))
            return true;
    return false;
}

// What runs now, for the fault handler and the hang watch (written before each command, read
// from a signal handler or another thread).
char runningLabel[2048] = "";
std::atomic<std::int64_t> runningSince{0}; // steady clock, ms; 0: nothing runs

// A steady clock, so that setting the system time during a command cannot look like a hang.
std::int64_t nowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// write() may be called from a signal handler and has no buffer, so the text is out even when the
// process ends without flushing stdio.
void say(const char* text) {
    const ssize_t ignored = ::write(2, text, std::strlen(text));
    (void)ignored;
}

void onFault(int signal) {
    say("\n*** command walk: fault (signal ");
    char number[16];
    std::snprintf(number, sizeof number, "%d", signal);
    say(number);
    say(") in ");
    say(runningLabel);
    say("\n");
    // The default action has to be back before the signal is raised again, or it would land here
    // once more. The process then ends by the original signal, which whoever started it can see.
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

// A command that does not come back at all: the event loop is stuck, so a thread of its own
// names it and ends the process.
constexpr std::int64_t kHangMs = 60000;

// Takes effect once per process, however many walks are made. The handlers and the thread stay
// until the process ends.
void installFaultWatch() {
    static bool installed = false;
    if (installed) return;
    installed = true;
    for (int s : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT})
        std::signal(s, onFault);
    // Leaving through _Exit keeps the default abort() away, which would raise SIGABRT and report
    // the same exception a second time through onFault.
    std::set_terminate([] {
        say("\n*** command walk: uncaught exception in ");
        say(runningLabel);
        say("\n");
        std::_Exit(3);
    });
    std::thread([] {
        for (;;) {
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
            // Read once into a local: Run may set it to 0 between the test and the subtraction,
            // and the difference would then be the whole clock value and pass for a hang.
            const std::int64_t since = runningSince.load();
            // With a look every 500 ms, a hang is named about 60 to 60.5 seconds after
            // runningSince was set.
            if (since != 0 && nowMs() - since > kHangMs) {
                say("\n*** command walk: no return after 60 s from ");
                say(runningLabel);
                say("\n");
                std::_Exit(4);
            }
        }
    }).detach();
}

// Class name, then the object name and the quoted title where they are set, such as QDialog
// options "Options".
std::string widgetName(const QWidget& w) {
    std::string name = w.metaObject()->className();
    if (!w.objectName().isEmpty()) name += " " + w.objectName().toStdString();
    if (!w.windowTitle().isEmpty()) name += " \"" + w.windowTitle().toStdString() + "\"";
    return name;
}

} // namespace

// The first source that is not empty wins: caption, name, the action's caption, hint, then the
// position. Ampersands are taken out of the item's own caption only, so "&Open" gives "Open".
std::string ItemLabel(const TTBCustomItem& item, int index) {
    std::string s;
    for (char c : item.Caption())
        if (c != '&') s += c;
    if (s.empty()) s = item.Name();
    if (s.empty() && item.Action()) s = item.Action()->Caption();
    if (s.empty()) {
        const std::string& hint = item.Hint();
        // Keeps the part before the bar. Without a bar find() gives npos and the whole hint is
        // used.
        s = hint.substr(0, hint.find('|'));
    }
    if (s.empty()) s = "#" + std::to_string(index);
    return s;
}

// Runs the hooks that bring a menu up to date before it is shown, those of linked subitems first.
// A hook may destroy the menu itself, so the life token is tested after each one, and a caller
// must test its own token before touching the menu again.
void PrepareSubmenu(TTBCustomItem& menu) {
    std::weak_ptr<const char> life = menu.LifeToken();
    if (TTBCustomItem* link = menu.LinkSubitems()) link->BeforePopup(*link, true);
    if (life.expired()) return;
    menu.BeforePopup(menu, false);
    if (life.expired()) return;
    // Looked up only after the hooks, so that entries they added or replaced are updated from
    // their actions too.
    TTBCustomItem* source = SubitemsSource(&menu);
    for (int i = 0; i < source->Count(); ++i)
        source->Items(i)->UpdateFromAction();
}

// What the popup runner does with the next popup.
struct CommandWalk::PopupOrder {
    // An order serves one popup. The runner puts kind back to Cancel as it takes a Look or Choose,
    // so a further popup of the same command is cancelled.
    enum Kind { Cancel, Look, Choose } kind = Cancel;
    std::vector<MenuStep> path;          // Choose
    TTBCustomItem* shown = nullptr;      // the last popup's root
    std::weak_ptr<const char> shownLife; // ... while it lives
    int popups = 0;                      // popups opened since the order
    bool chosen = false;                 // Choose found its entry
    std::vector<ItemCommand> found;      // Look: the entries of the popup
    std::string label;                   // Look: the popup's name in a menu fault
    CommandWalk* walk = nullptr;
};

CommandWalk::CommandWalk(std::string window, std::filesystem::path log)
    : window_(std::move(window)), log_(std::move(log)), timer_(std::make_unique<QTimer>()),
      order_(std::make_shared<PopupOrder>()) {
    installFaultWatch();
    order_->walk = this;
    // Boxes: the answer that goes back (OK, Cancel, No).
    SetMessageBoxHandler([this](const MessageBoxRequest& request) {
        ++answered_;
        switch (request.buttons) {
        case MessageButtons::Ok:
            return MessageAnswer::Ok;
        case MessageButtons::YesNoCancel:
            return MessageAnswer::Cancel;
        default:
            return MessageAnswer::No;
        }
    });
    // Popup menus: prepared as the real menu prepares them; then chosen from as ordered, or
    // cancelled.
    std::shared_ptr<PopupOrder> order = order_;
    EnsureToolbarLibrary();
    previousRunner_ = SetPopupRunner([order](TTBCustomItem& item, int, int, bool, TTBPopupAlignment,
                                             bool returnClickedItemOnly) -> TTBCustomItem* {
        ++order->popups;
        // Preparing the menu may destroy the item. The popup then ends as if nothing had been
        // chosen.
        std::weak_ptr<const char> life = item.LifeToken();
        PrepareSubmenu(item);
        if (life.expired()) return nullptr;
        order->shown = &item;
        order->shownLife = life;
        if (order->kind == PopupOrder::Look) {
            // Used up before the entries are listed, because that runs the hooks of the submenus
            // and a popup opened from there must not be taken for the ordered one.
            order->kind = PopupOrder::Cancel;
            order->walk->where_ = order->label;
            order->found = order->walk->menuCommands(item, "", {}, 0, true);
            return nullptr;
        }
        if (order->kind == PopupOrder::Choose) {
            order->kind = PopupOrder::Cancel;
            TTBCustomItem* target = order->walk->resolve(item, order->path);
            if (!target) return nullptr;
            order->chosen = true;
            // A caller that wants only the item gets it back with no click posted. Otherwise the
            // click is queued and runs after the popup has returned.
            if (!returnClickedItemOnly) PostItemClick(target);
            return target;
        }
        // Only popups that nobody ordered count as answered; Look and Choose return before this.
        ++order->walk->answered_;
        return nullptr;
    });
    previousHandler_ = {};
    SetItemExceptionHandler([](const std::exception& e) {
        ADD_FAILURE() << "exception in " << runningLabel << ": " << e.what();
    });
    QObject::connect(timer_.get(), &QTimer::timeout, [this] { tick(); });
    timer_->start(30);
}

// The earlier popup runner is put back, but the exception and message box handlers are set to
// empty ones. Whoever had handlers of their own before the walk must set them again.
CommandWalk::~CommandWalk() {
    timer_->stop();
    SetPopupRunner(previousRunner_);
    SetItemExceptionHandler({});
    SetMessageBoxHandler({});
    PrintSummary();
}

void CommandWalk::PrintSummary() const {
    std::printf("[command walk] %s: %d commands in %d states (%d left out as known faults), "
                "%d dialogs, boxes and popups answered\n",
                window_.c_str(), commands_, States(), skipped_, answered_);
    std::fflush(stdout);
}

// The state becomes the middle part of every label and is what the known faults are matched
// against. The number printed is the running total of the walk, not the count for the state just
// left.
void CommandWalk::State(const std::string& state) {
    if (state == state_) return;
    state_ = state;
    states_.insert(state);
    std::printf("[command walk] %s: state %s (after %d commands)\n", window_.c_str(), state.c_str(),
                commands_);
    // Flushed at once, since a crash or _Exit in a later command may lose what still sits in the
    // buffer.
    std::fflush(stdout);
}

// A log that does not exist yet reads as empty text, so the first entry ever written shows up as a
// change.
std::string CommandWalk::logText() const {
    std::ifstream in(log_, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Runs one command with everything it sets off, then checks its time and the error log. Calls may
// nest: a visitor in tick() can run the commands of a dialog while the command that opened it is
// still in its body.
void CommandWalk::Run(const std::string& command, const std::function<void()>& body) {
    const std::string label = window_ + " | " + state_ + " | " + command;
    if (knownFault(window_, state_, command)) {
        ++skipped_;
        std::printf("[command walk] left out (known fault): %s\n", label.c_str());
        std::fflush(stdout);
        return;
    }
    ++commands_;
    std::snprintf(runningLabel, sizeof runningLabel, "%s", label.c_str());
    // QUORVEL_COMMAND_WALK_LIST=1 lists every command as it runs.
    static const bool list = qEnvironmentVariableIntValue("QUORVEL_COMMAND_WALK_LIST") != 0;
    if (list) {
        std::printf("[command walk] %s\n", label.c_str());
        std::fflush(stdout);
    }
    const std::string logBefore = logText();
    const auto start = std::chrono::steady_clock::now();
    // Time spent in visitors is taken off below: a command of 9 seconds, 8 of them in the walk
    // through its dialog, is charged with 1.
    const auto visitedBefore = visiting_;
    runningSince = nowMs();
    try {
        body();
        // What the command posted runs too (a menu entry's click, the window's messages).
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        QTest::qWait(1);
    } catch (const std::exception& e) {
        ADD_FAILURE() << "exception in " << label << ": " << e.what();
    } catch (...) {
        ADD_FAILURE() << "exception in " << label;
    }
    // Taken before the leftover windows are closed, so closing them is not charged to the command.
    // The hang watch still covers it, as runningSince is cleared only afterwards.
    const auto took = std::chrono::steady_clock::now() - start - (visiting_ - visitedBefore);
    // Nested commands may have overwritten the label, and a hang while closing windows must be
    // reported under this one.
    std::snprintf(runningLabel, sizeof runningLabel, "%s", label.c_str());
    closeNewWindows();
    runningSince = 0;
    if (took > kCommandLimit)
        ADD_FAILURE() << label << " took "
                      << std::chrono::duration_cast<std::chrono::milliseconds>(took).count()
                      << " ms";
    const std::string logAfter = logText();
    // If the log only grew, just the new tail is shown: "A" followed by "B" reports "B". If its
    // earlier text changed, the whole log is shown.
    if (logAfter != logBefore)
        ADD_FAILURE() << "new error log entry after " << label << ":\n"
                      << (logAfter.size() > logBefore.size() &&
                                  logAfter.compare(0, logBefore.size(), logBefore) == 0
                              ? logAfter.substr(logBefore.size())
                              : logAfter);
}

// Dismisses what waits for a user, in the order popup, toolbar menu loop, modal window. Closing
// any of them can process events and let the timer fire again, which inTick_ turns away.
void CommandWalk::tick() {
    if (inTick_) return;
    inTick_ = true;
    QWidget* popup = QApplication::activePopupWidget();
    // leaveOpen_ is asked only about an active popup. Its yes spares the menu loop below as well,
    // but not a modal window.
    const bool leave = popup && leaveOpen_ && leaveOpen_(*popup);
    if (popup && !leave) {
        ++answered_;
        popup->close();
    }
    // One Escape is sent per tick; a loop that is still current at the next tick gets another.
    if (TTBModalHandler* menu = TTBModalHandler::Current(); menu && !leave) {
        // A menu loop of a toolbar (the keyboard's way into a menu bar): Escape until it ends.
        QWidget* to = menu->LoopWindow() ? menu->LoopWindow() : QApplication::focusWidget();
        if (to) {
            ++answered_;
            QKeyEvent press(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
            QApplication::sendEvent(to, &press);
        }
    }
    QWidget* modal = QApplication::activeModalWidget();
    // A window being walked stays open until its walk is done.
    if (modal && visited_.count(modal)) modal = nullptr;
    if (modal) {
        bool walked = false;
        if (visitor_) {
            // Marked before the visitor runs, because the inner timer calls tick() during the walk
            // and would otherwise dismiss the very window being walked.
            visited_.insert(modal);
            // The visitor may destroy the window; the guard then turns null instead of dangling.
            QPointer<QWidget> guard(modal);
            const std::string outer = runningLabel;
            const std::int64_t since = runningSince.load();
            const auto visitStart = std::chrono::steady_clock::now();
            // The commands of the window run under a watch of their own: a timer does not fire
            // again while its handler runs.
            inTick_ = false;
            QTimer inner;
            QObject::connect(&inner, &QTimer::timeout, [this] { tick(); });
            inner.start(30);
            walked = visitor_(*modal);
            inner.stop();
            inTick_ = true;
            visited_.erase(modal);
            if (walked) {
                // The command that opened the window is not charged with the walk through it.
                visiting_ += std::chrono::steady_clock::now() - visitStart;
                std::snprintf(runningLabel, sizeof runningLabel, "%s", outer.c_str());
                // The hang watch starts afresh for the outer command, since the walk may have
                // taken longer than 60 seconds. If nothing was running before, it stays off.
                runningSince = since != 0 ? nowMs() : 0;
            }
            // Gone, or answered by the visitor.
            if (!guard || !guard->isVisible()) modal = nullptr;
        }
        if (modal) {
            ++answered_;
            // A dialog is rejected, so the code that opened it sees a cancel; other windows are
            // simply closed.
            if (auto* d = qobject_cast<QDialog*>(modal))
                d->reject();
            else
                modal->close();
        }
    }
    inTick_ = false;
}

// Closes visible top-level windows that are not in keep_, so that one command's windows do not
// stay around for the next.
void CommandWalk::closeNewWindows() {
    for (QWidget* top : QApplication::topLevelWidgets()) {
        if (!top->isVisible()) continue;
        bool kept = false;
        for (const QPointer<QWidget>& k : keep_)
            if (k == top) kept = true;
        if (kept) continue;
        // Floating toolbars belong to the window that floats them.
        if (qobject_cast<TTBCustomDockableWindow*>(top)) continue;
        ++answered_;
        top->close();
    }
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

// Lists the enabled entries depth first, each with its label and the path that resolve() can
// follow later. Separators and control items are left out.
std::vector<ItemCommand> CommandWalk::menuCommands(TTBCustomItem& menu, const std::string& prefix,
                                                   std::vector<MenuStep> path, int depth,
                                                   bool isMenu) {
    std::vector<ItemCommand> out;
    // The root is depth 0, so seven levels are read. The limit also ends the descent when menus
    // link back to each other.
    if (depth > 6) return out;
    const std::vector<TTBCustomItem*> entries = VisibleEntries(menu);
    if (isMenu) {
        // Named by where it opened and its path; a menu met again in the same state is counted
        // once.
        std::string name = where_;
        // The prefix ends in " > ", and those three characters are cut off: "File > Recent > "
        // becomes "File > Recent".
        if (prefix.size() > 3) name += " > " + prefix.substr(0, prefix.size() - 3);
        for (const std::string& fault :
             test::MenuFaults(menu, window_ + " | " + state_ + " | " + name))
            if (menuFaultsSeen_.insert(fault).second) menuFaults_.push_back(fault);
    }
    for (std::size_t i = 0; i < entries.size(); ++i) {
        TTBCustomItem* item = entries[i];
        const TTBItemStyle style = item->ItemStyle();
        if (style & isSeparator) continue;
        if (dynamic_cast<TTBControlItem*>(item)) continue;
        if (!item->Enabled()) continue;
        const std::string label = prefix + ItemLabel(*item, static_cast<int>(i));
        std::vector<MenuStep> here = path;
        // The index counts all visible entries, including the separators and disabled ones skipped
        // above, because resolve() indexes the same VisibleEntries list.
        here.push_back({static_cast<int>(i), item->Caption()});
        if (style & isSubmenu) {
            // A combo entry is listed as a command of its own and then opened for its entries as
            // well.
            if (style & isCombo) out.push_back({label, here, true});
            std::weak_ptr<const char> life = item->LifeToken();
            PrepareSubmenu(*item);
            if (life.expired()) continue;
            for (ItemCommand& c : menuCommands(*item, label + " > ", here, depth + 1, true))
                out.push_back(std::move(c));
            continue;
        }
        out.push_back({label, here, false});
    }
    return out;
}

// Follows a path from the root and gives null when a step is missing or disabled, or when a
// submenu vanishes while being prepared. The pointer is fresh, so use it before anything can
// rebuild the menu.
TTBCustomItem* CommandWalk::resolve(TTBCustomItem& root, const std::vector<MenuStep>& path) const {
    TTBCustomItem* at = &root;
    for (std::size_t s = 0; s < path.size(); ++s) {
        const std::vector<TTBCustomItem*> entries = VisibleEntries(*at);
        const MenuStep& step = path[s];
        TTBCustomItem* next = nullptr;
        if (step.index < static_cast<int>(entries.size()) &&
            entries[static_cast<std::size_t>(step.index)]->Caption() == step.caption)
            next = entries[static_cast<std::size_t>(step.index)];
        // The menu may have shifted since it was listed: for step 3 "Close", with "Save" now at 3,
        // the first entry captioned "Close" is taken. Entries without a caption cannot be told
        // apart this way and must still be at their index.
        for (std::size_t i = 0; !next && i < entries.size(); ++i)
            if (entries[i]->Caption() == step.caption && !step.caption.empty()) next = entries[i];
        if (!next || !next->Enabled()) return nullptr;
        // Only the menus on the way are prepared; the target is not opened.
        if (s + 1 < path.size()) {
            std::weak_ptr<const char> life = next->LifeToken();
            PrepareSubmenu(*next);
            if (life.expired()) return nullptr;
        }
        at = next;
    }
    // An empty path names no entry, so the root itself is never handed out.
    return at == &root ? nullptr : at;
}

// The toolbar's own row is not a menu, hence false: menu faults are looked for only in the
// submenus below it.
std::vector<ItemCommand> CommandWalk::ToolbarCommands(TTBToolbar& toolbar) {
    where_ = toolbar.objectName().toStdString();
    return menuCommands(toolbar.Items(), "", {}, 0, false);
}

// True means that the item was found and its click sent, not that the command succeeded. Call it
// inside Run to have the outcome checked.
bool CommandWalk::ClickToolbarItem(TTBToolbar& toolbar, const ItemCommand& command) {
    TTBCustomItem* item = resolve(toolbar.Items(), command.path);
    if (!item) return false;
    if (command.path.size() == 1)
        item->Click(); // a button of the toolbar itself
    else
        PostItemClick(item); // a menu entry: its click runs once the menu has closed
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return true;
}

namespace {

// QTest delivers only the mouse events, so the context menu event is sent by hand. Each step may
// hide the widget, and the rest is then left out.
void rightClick(QWidget& w) {
    const QPoint at = w.rect().center();
    QTest::mousePress(&w, Qt::RightButton, Qt::NoModifier, at);
    if (!w.isVisible()) return;
    QTest::mouseRelease(&w, Qt::RightButton, Qt::NoModifier, at);
    if (!w.isVisible()) return;
    QContextMenuEvent menu(QContextMenuEvent::Mouse, at, w.mapToGlobal(at));
    QApplication::sendEvent(&w, &menu);
}

} // namespace

std::vector<CommandWalk::PopupSource> CommandWalk::FindPopups(QWidget& root) {
    std::vector<PopupSource> out;
    // Collected up front as guarded pointers, because a right click may delete widgets further
    // down the list.
    std::vector<QPointer<QWidget>> widgets{&root};
    for (QWidget* child : root.findChildren<QWidget*>())
        widgets.emplace_back(child);
    for (const QPointer<QWidget>& w : widgets) {
        if (!w || !w->isVisible() || w->width() < 4 || w->height() < 4) continue;
        // The toolbars' own widgets are walked through their items.
        if (qobject_cast<TTBCustomDockableWindow*>(w->window())) continue;
        std::string name = widgetName(*w);
        // A widget without an object name is hard to find by its class alone, so its parent's name
        // goes in front.
        if (QWidget* p = w->parentWidget(); p && w->objectName().isEmpty())
            name = widgetName(*p) + " / " + name;
        order_->kind = PopupOrder::Look;
        order_->popups = 0;
        order_->found.clear();
        order_->label = "popup of " + name;
        Run("right click on " + name, [&] { rightClick(*w); });
        // A popup without any usable entry is no source. Nor is a widget whose click was left out
        // as a known fault, since its popup count stays 0.
        if (order_->popups > 0 && !order_->found.empty())
            out.push_back({w, name, std::move(order_->found)});
        // If no popup opened, the Look order is still waiting and would catch the next unrelated
        // popup.
        order_->kind = PopupOrder::Cancel;
    }
    return out;
}

std::vector<ItemCommand> CommandWalk::PopupMenuCommands(TTBPopupMenu& menu,
                                                        const std::string& label) {
    order_->kind = PopupOrder::Look;
    order_->popups = 0;
    order_->found.clear();
    order_->label = label;
    // The position does not matter, as the popup runner of the walk ignores the coordinates.
    Run("open " + label, [&] { menu.Popup(0, 0); });
    order_->kind = PopupOrder::Cancel;
    if (order_->popups == 0) ADD_FAILURE() << label << " did not open";
    return std::move(order_->found);
}

// Opens the popup again by a right click and picks the entry by its path. False means that no
// popup came or that the entry was missing or disabled.
bool CommandWalk::ClickPopupItem(QWidget& widget, const ItemCommand& command) {
    order_->kind = PopupOrder::Choose;
    order_->path = command.path;
    order_->chosen = false;
    order_->popups = 0;
    rightClick(widget);
    order_->kind = PopupOrder::Cancel;
    // Lets the click posted by the popup runner take effect before returning.
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return order_->chosen;
}

// 26 letters, 10 digits, 12 function keys and 17 named keys make 65, each with four modifier sets:
// 260, and 263 with the Ctrl+Alt keys.
std::vector<CommandWalk::Key> CommandWalk::Keys() {
    std::vector<Key> keys;
    struct Named {
        int key;
        const char* name;
    };
    std::vector<Named> plain;
    for (int k = Qt::Key_A; k <= Qt::Key_Z; ++k)
        plain.push_back({k, nullptr});
    for (int k = Qt::Key_0; k <= Qt::Key_9; ++k)
        plain.push_back({k, nullptr});
    for (int f = 1; f <= 12; ++f)
        plain.push_back({Qt::Key_F1 + f - 1, nullptr});
    const Named more[] = {
        {Qt::Key_Left, "Left"},      {Qt::Key_Right, "Right"}, {Qt::Key_Up, "Up"},
        {Qt::Key_Down, "Down"},      {Qt::Key_PageUp, "PgUp"}, {Qt::Key_PageDown, "PgDn"},
        {Qt::Key_Home, "Home"},      {Qt::Key_End, "End"},     {Qt::Key_Insert, "Ins"},
        {Qt::Key_Delete, "Del"},     {Qt::Key_Space, "Space"}, {Qt::Key_Return, "Return"},
        {Qt::Key_Escape, "Esc"},     {Qt::Key_Plus, "+"},      {Qt::Key_Minus, "-"},
        {Qt::Key_Backspace, "Back"}, {Qt::Key_Tab, "Tab"},
    };
    for (const Named& n : more)
        plain.push_back(n);
    const struct {
        Qt::KeyboardModifiers modifiers;
        const char* name;
    } mods[] = {{Qt::NoModifier, ""},
                {Qt::ShiftModifier, "Shift+"},
                {Qt::ControlModifier, "Ctrl+"},
                {Qt::ControlModifier | Qt::ShiftModifier, "Ctrl+Shift+"}};
    for (const auto& m : mods)
        for (const Named& n : plain) {
            // Keys without a name of their own take Qt's text, giving labels such as "key
            // Ctrl+Shift+F5".
            std::string name = n.name ? n.name : QKeySequence(n.key).toString().toStdString();
            keys.push_back({n.key, m.modifiers, std::string("key ") + m.name + name});
        }
    // The main window's Ctrl+Alt keys (but Ctrl+Alt+F, which starts the desktop's file
    // manager, a program of its own).
    for (int k : {Qt::Key_M, Qt::Key_S, Qt::Key_V})
        keys.push_back({k, Qt::ControlModifier | Qt::AltModifier,
                        "key Ctrl+Alt+" + QKeySequence(k).toString().toStdString()});
    return keys;
}

// Sends the key to the focused widget, or to the fallback when that is missing or hidden; with
// neither, nothing is sent.
void CommandWalk::Press(const Key& key, QWidget* fallback) {
    QWidget* to = QApplication::focusWidget();
    if (!to || !to->isVisible()) to = fallback;
    if (!to) return;
    const bool digit = key.key >= Qt::Key_0 && key.key <= Qt::Key_9;
    // Exactly Shift: Ctrl+Shift with a digit takes the ordinary way below. The digit is passed as
    // a number, so Key_7 becomes 7.
    if (digit && key.modifiers == Qt::ShiftModifier) {
        ShiftDigitClick(to, key.key - Qt::Key_0);
        return;
    }
    QTest::keyClick(to, static_cast<Qt::Key>(key.key), key.modifiers);
}

} // namespace quorvel::test
