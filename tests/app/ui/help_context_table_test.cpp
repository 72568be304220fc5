// Every window, page, dialog, menu entry and toolbar button with a help-context number of its
// own: F1 there opens the page the help's context map gives that number, in the running program,
// opened as the user opens it. A menu entry takes F1 while it is highlighted in its open menu, a
// toolbar button while the mouse holds it down.
#include "app/settings_pages.h"
#include "audio/audio_control.h"
#include "audio/ui/set_io_page.h"
#include "core/help_system.h"
#include "core/language_texts.h"
#include "core/ui/help_window.h"
#include "core/ui/small_dialogs.h"
#include "graphics/ui/paint_box32.h"
#include "main_window_analyser.h"
#include "main_window_fixture.h"
#include "mls/signal_settings.h"
#include "mls/ui/mls_window.h"
#include "room/ui/room_window.h"
#include "rta/ui/rta_toolbar.h"
#include "toolbars/ui/tb_action_mirror.h"
#include "toolbars/ui/tb_ui_support.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QCursor>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QWindow>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace quorvel {
namespace help_table {

namespace fs = std::filesystem;

// What the row's F1 goes to: the main window with what it shows (nothing, a mode or a settings
// page; a mode's F1 is pressed inside its window), a modal window that a command of that window
// runs (for the room window: on its menu entry `entry`, on the window itself or on its value
// table), or an entry of the main window's bars (the action named `entry`).
enum class Opens { Nothing, Mode, Page, Dialog, Entry };

struct Row {
    const char* name;
    int context;
    const char* page; // in help/en and help/de
    Opens opens;
    std::int32_t window; // the mode or page opened first (or 0)
    const char* dialog;  // the object name of the dialog that shows (or none)
    const char* entry;   // the action of the entry, or where in the room window F1 is pressed
    // The page F1 there shows when it is not the one the map gives the context: "" where the
    // key is the window's own command and no page opens.
    const char* shown = nullptr;
};

constexpr Row kRows[] = {
    {"main window", 1, "main.html", Opens::Nothing, 0, nullptr, nullptr},
    {"MLS window", 1100, "mls.html", Opens::Mode, kModeMls, nullptr, nullptr},
    {"transfer function", 1340, "transfer.html", Opens::Mode, kModeTransfer, nullptr, nullptr},
    {"feedback finder", 1500, "feedback.html", Opens::Mode, kModeFeedback, nullptr, nullptr},
    {"colours page", 1820, "settings-colours.html", Opens::Page, 21, nullptr, nullptr},
    {"audio page", 1800, "settings-audio.html", Opens::Page, 22, nullptr, nullptr},
    {"options page", 1840, "settings-options.html", Opens::Page, 23, nullptr, nullptr},
    {"data page", 1830, "settings-data.html", Opens::Page, 24, nullptr, nullptr},
    {"evaluation page", 1890, "settings-evaluation.html", Opens::Page, 25, nullptr, nullptr},
    {"sampling page", 1900, "settings-sampling.html", Opens::Page, 26, nullptr, nullptr},
    {"system page", 1940, "settings-system.html", Opens::Page, 27, nullptr, nullptr},
    {"macro page", 1810, "settings-macros.html", Opens::Page, 28, nullptr, nullptr},
    {"time window page", 3040, "settings-windows.html", Opens::Page, 29, nullptr, nullptr},
    {"project page", 3120, "traces-project.html", Opens::Page, 30, nullptr, nullptr},
    {"level calibration page", 1, "main.html", Opens::Page, 31, nullptr, nullptr},
    {"clock dialog", 3050, "clock.html", Opens::Dialog, 0, "TSettime", nullptr},
    {"wave driver dialog", 1805, "settings-audio-wave.html", Opens::Dialog, 22, "WAVE SETUP",
     nullptr},
    {"direct sound driver dialog", 1807, "settings-audio-direct.html", Opens::Dialog, 22,
     "DIRECT SOUND SETUP", nullptr},
    {"sweep set-up", 1135, "sweep-setup.html", Opens::Dialog, kModeMls, "TfSetSweep", nullptr},
    {"live-add hint", 5000, "analyser-live-add.html", Opens::Dialog, kModeAnalyser, "LiveAddHint",
     nullptr},
    // The bars of the main window: the mode buttons, SETUP's pages, HELP's entries.
    {"MLS button", 1100, "mls.html", Opens::Entry, 0, nullptr, "aMLS"},
    {"transfer function button", 1340, "transfer.html", Opens::Entry, 0, nullptr, "aFFT"},
    {"live analyser button", 1600, "analyser.html", Opens::Entry, 0, nullptr, "aMAT"},
    {"feedback finder button", 1500, "feedback.html", Opens::Entry, 0, nullptr, "aFeedback"},
    {"SETUP colours", 1820, "settings-colours.html", Opens::Entry, 0, nullptr, "Farbe"},
    {"SETUP audio", 1800, "settings-audio.html", Opens::Entry, 0, nullptr, "IOSet"},
    {"SETUP options", 1840, "settings-options.html", Opens::Entry, 0, nullptr, "SetOption"},
    {"SETUP data", 1830, "settings-data.html", Opens::Entry, 0, nullptr, "DatenSet"},
    {"SETUP evaluation", 1890, "settings-evaluation.html", Opens::Entry, 0, nullptr,
     "AuswertungSet"},
    {"SETUP macros", 1810, "settings-macros.html", Opens::Entry, 0, nullptr, "MakroSet"},
    {"SETUP time windows", 3040, "settings-windows.html", Opens::Entry, 0, nullptr, "WindowSet"},
    {"SETUP project", 3120, "traces-project.html", Opens::Entry, 0, nullptr, "ProjektSet"},
    {"SETUP level calibration", 1, "main.html", Opens::Entry, 0, nullptr, "aSetLevelRef"},
    {"SETUP set clock", 3050, "clock.html", Opens::Entry, 0, nullptr, "aSetClock"},
    {"HELP help", 2490, "error-list.html", Opens::Entry, 0, nullptr, "Hilfe"},
    {"HELP error list", 2490, "error-list.html", Opens::Entry, 0, nullptr, "aErrorList"},
    // The room window, which the MLS window opens over its measurement: F1 on an entry of its
    // menus shows their page; on the window and on its value table F1 is the window's EDT key,
    // which comes before the help there, so their contexts have no key that reaches them.
    {"room window menus", 3192, "room.html", Opens::Dialog, kModeMls, "fRaum", "aR20"},
    {"room window", 3190, "room.html", Opens::Dialog, kModeMls, "fRaum", "window", ""},
    {"room window value table", 3195, "room-values.html", Opens::Dialog, kModeMls, "fRaum",
     "pbDaten", ""},
};

// The item of a bar that runs `action`, and the way to it from the item on the bar.
bool findEntry(TTBCustomItem& parent, const TTBAction* action, std::vector<TTBCustomItem*>& path) {
    for (int i = 0; i < parent.Count(); ++i) {
        TTBCustomItem* item = parent.Items(i);
        path.push_back(item);
        if (item->Action() == action || findEntry(*item, action, path)) return true;
        path.pop_back();
    }
    return false;
}

// F1 as the user presses it on the last item of `path` (which leads from an item on `bar`): a
// button held down with the mouse, or an entry highlighted with the arrow keys in the menu the
// mouse opened. The name of the page the help shows then ("" for none); the help window closes.
std::string pressF1On(TZORMAT& w, TTBToolbar& bar, const std::vector<TTBCustomItem*>& path) {
    QWidget* client = bar.ClientWidget();
    client->window()->activateWindow();
    test::waitFor([&] { return QApplication::activeWindow() == client->window(); }, 10000);
    const QPoint at = test::centreOf(bar.View(), path.front());
    if (at.isNull()) return "<not on its toolbar>";
    test::Script script;
    script.then("the toolbar's loop runs", [] { return TTBModalHandler::Current() != nullptr; });
    if (path.size() > 1) {
        // The click on the menu's title: the menu stays open.
        script.thenDo("release on the menu",
                      [client, at] { QTest::mouseRelease(client, Qt::LeftButton, {}, at); });
        for (size_t level = 1; level < path.size(); ++level) {
            TTBCustomItem* entry = path[level];
            script.then("highlight " + entry->Caption(), [level, entry] {
                TTBView* view = test::chainView(level);
                if (!view) return false;
                if (view->Selected() && &view->Selected()->Item() == entry) return true;
                test::key(Qt::Key_Down);
                return false;
            });
            if (level + 1 < path.size()) script.thenDo("open", [] { test::key(Qt::Key_Right); });
        }
    }
    // F1 as the window system delivers it: to the window, which hands it to the widget that
    // holds the keyboard.
    script.thenDo("F1", [&w] {
        QWidget* target = test::keyTarget();
        QWindow* window = target ? target->window()->windowHandle() : nullptr;
        QTest::keyClick(window ? window : w.windowHandle(), Qt::Key_F1);
    });
    // F1 that finds no context leaves the menu open: the user leaves it with Escape.
    script.then("the menu closes", [] {
        if (!TTBModalHandler::Current()) return true;
        test::key(Qt::Key_Escape);
        return false;
    });
    script.start();
    QCursor::setPos(client->mapToGlobal(at));
    QTest::mouseMove(client, at);
    QTest::mousePress(client, Qt::LeftButton, {}, at);
    // The button is let go once the help has come.
    if (path.size() == 1) QTest::mouseRelease(client, Qt::LeftButton, {}, at);
    EXPECT_TRUE(test::waitFor([&] { return script.finished() && test::loopGone(); }, 20000))
        << script.failedStep();
    THelpWindow* help = w.Help()->Window();
    if (!help || !test::waitFor([&] { return help->isVisible(); }, 5000)) return "";
    const std::string shown = fs::path(help->CurrentFile().toStdString()).filename().string();
    help->close();
    return shown;
}

// The main window's entry that runs the action named `name`: F1 on it.
std::string pressF1OnEntry(TZORMAT& w, const char* name) {
    auto* action = w.findChild<QAction*>(QLatin1String(name));
    if (!action) return "<no action>";
    const TTBAction* linked = &MirrorOf(action);
    for (TTBToolbar* bar : {w.Bars().TBModulSelect, w.Bars().tbSetupExitHelp}) {
        std::vector<TTBCustomItem*> path;
        if (findEntry(bar->Items(), linked, path)) return pressF1On(w, *bar, path);
    }
    return "<no entry>";
}

class HelpContextTableTest : public test::MainWindowFixture {
protected:
    HelpContextTableTest() {
        fs::copy(fs::path(QUORVEL_SOURCE_DIR) / "help", user.programFolder() / "help",
                 fs::copy_options::recursive);
        // A room behind the card: the room window has decays to evaluate in what the MLS
        // window measures.
        platform::VirtualDeviceSettings room = test::QuietCard(-6.0, 2.0);
        room.room = platform::VirtualRoom::Synthesised;
        room.noiseDb = -110.0;
        useCard(room);
    }
};

// Chooses `entry` of `menu` (an item on `bar`) as the user does: a click opens the menu, the
// arrow keys highlight the entry, Return chooses it.
void chooseInMenu(TTBToolbar& bar, TTBCustomItem* menu, TTBCustomItem* entry) {
    QWidget* client = bar.ClientWidget();
    const QPoint at = test::centreOf(bar.View(), menu);
    ASSERT_FALSE(at.isNull()) << menu->Caption() << " is on its bar";
    test::Script script;
    script.then("the bar's loop runs", [] { return TTBModalHandler::Current() != nullptr; })
        .thenDo("release on the menu",
                [client, at] { QTest::mouseRelease(client, Qt::LeftButton, {}, at); })
        .then("highlight the entry",
              [entry] {
                  TTBView* view = test::chainView(1);
                  if (!view) return false;
                  if (view->Selected() && &view->Selected()->Item() == entry) return true;
                  test::key(Qt::Key_Down);
                  return false;
              })
        .thenDo("choose it", [] { test::key(Qt::Key_Return); });
    script.start();
    QCursor::setPos(client->mapToGlobal(at));
    QTest::mouseMove(client, at);
    QTest::mousePress(client, Qt::LeftButton, {}, at);
    EXPECT_TRUE(test::waitFor([&] { return script.finished() && test::loopGone(); }, 20000))
        << script.failedStep();
}

// F1 in the room window once its evaluation has come: on its menu entry `where` ("aR20"), on
// the window itself ("window") or after a click on its value table ("pbDaten"). The page the
// help shows then ("" for none); the help window closes.
std::string pressF1InRoomWindow(TZORMAT& w, TfRaum& room, const std::string& where) {
    // Called once the evaluation has finished (which switches the curves): its print entry is
    // enabled.
    EXPECT_TRUE(room.PrintEnabled());
    if (where == "aR20") return pressF1On(w, *room.TBToolbar1, {room.Display1, room.aR20});
    if (where == "pbDaten")
        QTest::mouseClick(room.pbDaten, Qt::LeftButton, {}, room.pbDaten->rect().center());
    const bool edt = room.Curves().EDT;
    QTest::keyClick(room.windowHandle(), Qt::Key_F1);
    // The key is the window's: the EDT curve toggled, and the help (served by the key at once)
    // shows nothing.
    EXPECT_NE(room.Curves().EDT, edt) << "F1 toggles the EDT curve";
    THelpWindow* help = w.Help()->Window();
    if (!help || !help->isVisible()) return "";
    const std::string shown = fs::path(help->CurrentFile().toStdString()).filename().string();
    help->close();
    return shown;
}

// Runs the command of the row that shows its dialog.
void runDialogCommand(TZORMAT& w, const Row& row) {
    const std::string dialog = row.dialog;
    if (dialog == "TSettime") {
        w.findChild<QAction*>(QStringLiteral("aSetClock"))->trigger();
    } else if (dialog == "WAVE SETUP" || dialog == "DIRECT SOUND SETUP") {
        TSetIO* page = w.LeftArea()->findChild<TSetIO*>();
        ASSERT_NE(page, nullptr);
        const std::int32_t driver = dialog == "WAVE SETUP" ? kAudioDriverWave : kAudioDriverDirect;
        const int entry = page->cbModeOut->findData(driver);
        ASSERT_GE(entry, 0);
        // The user's choice in the list.
        page->cbModeOut->setCurrentIndex(entry);
        emit page->cbModeOut->activated(entry);
        ASSERT_TRUE(page->bbSetup->isVisible());
        QTest::mouseClick(page->bbSetup, Qt::LeftButton);
    } else if (dialog == "TfSetSweep") {
        TMLS* mls = w.LeftArea()->findChild<TMLS*>();
        ASSERT_NE(mls, nullptr);
        // The signal menu of the window's menu bar: the set-up of the signal shown, then those
        // of white MLS, pink MLS, MIR and the sweep.
        TTBCustomItem* signal = nullptr;
        for (int i = 0; i < mls->MlsMenu->Items().Count() && !signal; ++i)
            if (mls->MlsMenu->Items().Items(i)->Name() == "smSignal")
                signal = mls->MlsMenu->Items().Items(i);
        ASSERT_NE(signal, nullptr);
        TTBCustomItem* setup = signal->Items(signal->Count() - 1);
        ASSERT_NE(setup, nullptr);
        chooseInMenu(*mls->MlsMenu, signal, setup);
    } else if (dialog == "fRaum") {
        TMLS* mls = w.LeftArea()->findChild<TMLS*>();
        ASSERT_NE(mls, nullptr);
        // A measurement with the window's start button, unless one is there already.
        if (!mls->MainDisplay().HasData()) {
            ASSERT_TRUE(test::clickOnToolbar(mls->TBStart));
            ASSERT_TRUE(test::waitFor(
                [&] { return mls->MainDisplay().HasData() && !mls->MeasurementActive(); }, 120000))
                << "the measurement ended";
        }
        ASSERT_TRUE(mls->aRoom->isEnabled());
        // The room button on the window's toolbar, or behind its chevron where the bar is
        // too short for it.
        if (test::toolbarShowing(mls->tbRoom))
            EXPECT_TRUE(test::clickOnToolbar(mls->tbRoom));
        else
            chooseInMenu(*mls->TBToolbar6, &mls->TBToolbar6->Chevron(), mls->tbRoom);
    } else if (dialog == "LiveAddHint") {
        TRTA* rta = activeAnalyser(w);
        ASSERT_NE(rta, nullptr);
        TTBCustomItem* item = rta->Toolbars().Item("tbShowLiveADD");
        ASSERT_NE(item, nullptr);
        // No stored trace to add yet: the hint says what is missing.
        item->Click();
    }
}

TEST_F(HelpContextTableTest, F1OpensThePageOfEachWindowsHelpContext) {
    THelpContextMap map;
    const fs::path help = fs::path(QUORVEL_SOURCE_DIR) / "help";
    ASSERT_TRUE(map.Load((help / "contexts.txt").string()));
    auto w = open();
    settle(*w);
    ASSERT_NE(w->Help(), nullptr) << "the help beside the program was found";
    w->runDialog = nullptr;
    for (const Row& row : kRows) {
        SCOPED_TRACE(row.name);
        // The map has the page, in both languages.
        EXPECT_EQ(map.PageOf(row.context).value_or("<none>"), row.page);
        EXPECT_TRUE(fs::exists(help / "en" / row.page));
        EXPECT_TRUE(fs::exists(help / "de" / row.page));
        if (row.opens == Opens::Entry) {
            if (w->CurrentWindow() != kModeNone) w->CloseCurrentMode();
            EXPECT_EQ(pressF1OnEntry(*w, row.entry), row.page);
            // F1 took the help and left the entry's own command alone.
            EXPECT_EQ(w->CurrentWindow(), kModeNone);
            continue;
        }

        // The window the row needs, opened by its command.
        if (row.window == 0) {
            if (w->CurrentWindow() != kModeNone) w->CloseCurrentMode();
        } else if (w->CurrentWindow() != row.window) {
            // A settings page is left before a mode opens (its layout shuts the modes).
            if (w->CurrentWindow() != kModeNone) w->CloseCurrentMode();
            QAction* command =
                IsSettingsPage(row.window) ? w->PageAction(row.window) : w->ModeAction(row.window);
            ASSERT_NE(command, nullptr);
            command->trigger();
        }
        ASSERT_EQ(w->CurrentWindow(), row.window == 0 ? kModeNone : row.window);
        std::string shown;
        const auto pressF1 = [&](QWidget* window) {
            QTest::keyClick(window->windowHandle(), Qt::Key_F1);
            THelpWindow* helpWindow = w->Help()->Window();
            if (!helpWindow) return;
            test::waitFor([&] { return helpWindow->isVisible(); }, 5000);
            shown = fs::path(helpWindow->CurrentFile().toStdString()).filename().string();
            helpWindow->close();
        };
        if (row.opens != Opens::Dialog) {
            w->activateWindow();
            test::waitFor([&] { return QApplication::activeWindow() == w.get(); }, 10000);
            if (TMLS* mls = w->LeftArea()->findChild<TMLS*>(); mls && row.opens == Opens::Mode) {
                // In the MLS window: a click on its view gives it the keys.
                QTest::mouseClick(mls->pBTop32, Qt::LeftButton, {}, mls->pBTop32->rect().center());
                EXPECT_EQ(QApplication::focusWidget(), mls->pBTop32);
            }
            pressF1(w.get());
        } else {
            // F1 inside the dialog while it runs, then the dialog closes.
            bool seen = false;
            QTimer inside;
            inside.setInterval(20);
            QObject::connect(&inside, &QTimer::timeout, [&] {
                QWidget* modal = QApplication::activeModalWidget();
                if (seen || !modal || modal->inherits("quorvel::THelpWindow")) return;
                if (modal->objectName() != QLatin1String(row.dialog)) {
                    // Another window came first: the row fails, and nothing waits for it.
                    ADD_FAILURE() << "unexpected " << modal->metaObject()->className() << " "
                                  << modal->objectName().toStdString();
                    modal->close();
                    return;
                }
                // The room window evaluates what it was given as it opens, serving the events
                // in between: it is looked at once that has finished (and not from inside it).
                if (auto* room = qobject_cast<TfRaum*>(modal); room && !room->PrintEnabled())
                    return;
                seen = true;
                // F1 goes to the dialog once it has the keys.
                modal->activateWindow();
                test::waitFor([&] { return QApplication::activeWindow() == modal; }, 5000);
                // The hint closes by itself after a while.
                if (auto* hint = qobject_cast<TMBSilent*>(modal)) {
                    EXPECT_TRUE(hint->tClose->isActive());
                    EXPECT_EQ(hint->tClose->interval(), 5560);
                }
                if (auto* room = qobject_cast<TfRaum*>(modal))
                    shown = pressF1InRoomWindow(*w, *room, row.entry);
                else
                    pressF1(modal);
                modal->close();
            });
            inside.start();
            runDialogCommand(*w, row);
            ASSERT_TRUE(test::waitFor([&] { return seen; }, 60000)) << "the dialog did not show";
            inside.stop();
        }
        EXPECT_EQ(shown, row.shown ? row.shown : row.page);
    }
    w->CloseCurrentMode();
}

// The live analyser's menu entries that stand for a value (an average count) keep it apart from
// their help context: F1 on one shows no page of a context that is only its value, and the
// entry still stands for its value.
TEST_F(HelpContextTableTest, F1OnAnAnalyserValueEntryOpensNoStrayPage) {
    auto w = open();
    settle(*w);
    ASSERT_NE(w->Help(), nullptr);
    w->ModeAction(kModeAnalyser)->trigger();
    TRTA* rta = activeAnalyser(*w);
    ASSERT_NE(rta, nullptr);
    TRTAToolbars& t = rta->Toolbars();
    // The averaging menu of the bar the window's style shows.
    TTBToolbar* bar = nullptr;
    std::vector<TTBCustomItem*> path;
    ASSERT_TRUE(test::waitFor([&] {
        for (auto [menu, entry] :
             {std::pair{"LiveMittelung", "TBItem8"}, std::pair{"LabMittelungen", "N43"}})
            if (TTBCustomItem* top = t.Item(menu); top && (bar = test::toolbarShowing(top))) {
                path = {top, t.Item(entry)};
                return path.back() != nullptr;
            }
        return false;
    })) << "no averaging menu on a toolbar";
    EXPECT_EQ(path.back()->Tag(), 4);
    EXPECT_EQ(pressF1On(*w, *bar, path), "");
    EXPECT_EQ(path.back()->Tag(), 4);
    w->CloseCurrentMode();
}

} // namespace help_table
} // namespace quorvel
