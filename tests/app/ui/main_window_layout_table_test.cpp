// One walk through the main window's states: each row names a state the user makes (a
// measurement mode chosen on the module bar, a settings page, a generator kind, a sample rate
// under the frequency presets, a clock mode, the clock dialog's minute edit) and one control,
// bar or item with what it must show in that state.

#include "app/mode_switching.h"
#include "app/settings_pages.h"
#include "app/ui/clock_bar.h"
#include "app/ui/level_bar.h"
#include "app/ui/main_toolbars.h"
#include "app/ui/main_window.h"
#include "core/language_texts.h"
#include "main_window_fixture.h"
#include "toolbars/tb_item.h"
#include "toolbars/ui/tb_popup.h"
#include "toolbars/ui/tb_toolbar.h"
#include "toolbars/ui/tb_ui_support.h"
#include "traces/ui/trace_manager.h"

#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <algorithm>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace quorvel {
namespace {

// Drives one main window through a table of states and compares what its controls show with the
// rows for each state. Each state name maps to a function that brings the window there and calls a
// check callback while the state holds; the callback resolves the row's control name to a snapshot
// and tests the one property the row asks for. States run in table order on the same window. The
// loop closes an open mode and resets the start-mode settings after each state, but the generator
// list, the sample rate and the clock mode carry over, so moving rows can change what a later
// state starts from.
enum class Look { Shown, Hidden, Enabled, Disabled, Checked, Unchecked };

// A snapshot of one control, with everything false by default. A control that was not found would
// therefore pass as hidden, disabled or unchecked, which is why `found` is kept apart and asserted
// before a row's look is judged.
struct Seen {
    bool found = false;
    bool visible = false;
    bool enabled = false;
    bool checked = false;
    // Filled for toolbar items only; the EXIT rows compare it with a language text.
    std::string caption;
};

// `state` must match a key of the state map in the test letter for letter, and `control` must be a
// name that look() can resolve. A misspelt state stops the test; a misspelt control fails its row
// as not found.
struct Row {
    const char* state;
    const char* control;
    Look look;
};

// The rows: one entry each; the states run in the order of their first row.
const Row kRows[] = {
    // Nothing open: the logo, the generator, the meters and every mode offered.
    {"nothing open", "aMLS", Look::Enabled},
    {"nothing open", "aFFT", Look::Enabled},
    {"nothing open", "aMAT", Look::Enabled},
    {"nothing open", "aFeedback", Look::Enabled},
    {"nothing open", "aMLS", Look::Unchecked},
    {"nothing open", "pTonGenerator", Look::Shown},
    {"nothing open", "pRightMiddle", Look::Shown},
    {"nothing open", "TBModulSelect", Look::Shown},
    {"nothing open", "SETUP", Look::Shown},
    {"nothing open", "aSaveSetup", Look::Hidden},
    {"nothing open", "MakroSet", Look::Enabled},
    {"nothing open", "WindowSet", Look::Enabled},
    {"nothing open", "EXIT says 56", Look::Checked},
    // Each measurement mode checks its own action only and lets EXIT close it.
    {"MLS", "aMLS", Look::Checked},
    {"MLS", "aFFT", Look::Unchecked},
    {"MLS", "aMAT", Look::Unchecked},
    {"MLS", "aFeedback", Look::Unchecked},
    {"MLS", "aMLS", Look::Enabled},
    {"MLS", "pLL", Look::Disabled},
    {"MLS", "pLR", Look::Disabled},
    {"MLS", "trace manager", Look::Hidden},
    {"MLS", "EXIT says 977", Look::Checked},
    {"MLS", "pTonGenerator", Look::Shown},
    {"live analyser", "aMAT", Look::Checked},
    {"live analyser", "aMLS", Look::Unchecked},
    {"live analyser", "aFFT", Look::Unchecked},
    {"live analyser", "aFeedback", Look::Unchecked},
    {"live analyser", "EXIT says 977", Look::Checked},
    {"live analyser", "TBModulSelect", Look::Shown},
    {"feedback finder", "aFeedback", Look::Checked},
    {"feedback finder", "aMAT", Look::Unchecked},
    {"feedback finder", "aMLS", Look::Unchecked},
    {"feedback finder", "EXIT says 977", Look::Checked},
    {"transfer", "aFFT", Look::Checked},
    {"transfer", "aMLS", Look::Unchecked},
    {"transfer", "aMAT", Look::Unchecked},
    {"transfer", "EXIT says 977", Look::Checked},
    // A curve named on the command line opens the transfer-function window as the mode action
    // does: EXIT closes that window, and the program stays.
    {"curve from the command line", "aFFT", Look::Checked},
    {"curve from the command line", "EXIT says 977", Look::Checked},
    {"EXIT clicked over the command line's curve", "aFFT", Look::Unchecked},
    {"EXIT clicked over the command line's curve", "EXIT says 56", Look::Checked},
    {"EXIT clicked over the command line's curve", "main window", Look::Shown},
    // The start mode restricted: "StartUp" 1 without the other modes offers MLS and transfer.
    {"start-up 1 only", "aMLS", Look::Enabled},
    {"start-up 1 only", "aFFT", Look::Enabled},
    {"start-up 1 only", "aMAT", Look::Disabled},
    {"start-up 1 only", "aFeedback", Look::Enabled},
    {"start-up 1 only", "MakroSet", Look::Enabled},
    {"start-up 1 only", "WindowSet", Look::Enabled},
    {"start-up 2 only", "aMLS", Look::Disabled},
    {"start-up 2 only", "aFFT", Look::Disabled},
    {"start-up 2 only", "aMAT", Look::Disabled},
    {"start-up 2 only", "aFeedback", Look::Enabled},
    {"start-up 2 only", "MakroSet", Look::Disabled},
    {"start-up 2 only", "WindowSet", Look::Disabled},
    {"start-up 3 only", "aMLS", Look::Disabled},
    {"start-up 3 only", "aMAT", Look::Enabled},
    {"start-up 3 only", "aFeedback", Look::Enabled},
    // The generator: the frequency edit for the kinds that play it, the sweep button for sweeps.
    {"generator MLS", "seFrequenz", Look::Hidden},
    {"generator MLS", "sbFrequenzUp", Look::Hidden},
    {"generator MLS", "SpeedButton1", Look::Hidden},
    {"generator 1 kHz", "seFrequenz", Look::Hidden},
    {"generator sweep", "SpeedButton1", Look::Shown},
    {"generator sweep", "seFrequenz", Look::Hidden},
    {"generator sine", "seFrequenz", Look::Shown},
    {"generator sine", "sbFrequenzUp", Look::Shown},
    {"generator sine", "sbFrequenzDown", Look::Shown},
    {"generator sine", "SpeedButton1", Look::Hidden},
    {"generator square", "seFrequenz", Look::Shown},
    // The frequency presets by the sample rate.
    {"presets at 8000 Hz", "N50Hz1", Look::Shown},
    {"presets at 8000 Hz", "N1kHz1", Look::Shown},
    {"presets at 8000 Hz", "N5000Hz1", Look::Hidden},
    {"presets at 8000 Hz", "N10kHz1", Look::Hidden},
    {"presets at 8000 Hz", "N15kHz1", Look::Hidden},
    {"presets at 16000 Hz", "N5000Hz1", Look::Shown},
    {"presets at 16000 Hz", "N10kHz1", Look::Hidden},
    {"presets at 22050 Hz", "N10kHz1", Look::Shown},
    {"presets at 22050 Hz", "N15kHz1", Look::Hidden},
    {"presets at 48000 Hz", "N15kHz1", Look::Shown},
    // The clock's modes.
    {"clock only", "TBUhr", Look::Shown},
    {"clock only", "pCount", Look::Hidden},
    {"clock counting down", "pCount", Look::Shown},
    {"clock counting up", "pCount", Look::Shown},
    {"clock hidden", "TBUhr", Look::Hidden},
    // The clock dialog's OK by its minute edit.
    {"clock dialog, minutes typed", "bbOK", Look::Enabled},
    {"clock dialog, minutes cleared", "bbOK", Look::Disabled},
    {"clock dialog, minutes not a number", "bbOK", Look::Disabled},
    // A settings page: the settings layout (last: leaving it lets the start mode open).
    {"options page", "pTonGenerator", Look::Hidden},
    {"options page", "pRightMiddle", Look::Hidden},
    {"options page", "TBModulSelect", Look::Hidden},
    {"options page", "SETUP", Look::Hidden},
    {"options page", "aSaveSetup", Look::Shown},
    {"options page", "aFeedback", Look::Disabled},
    {"options page", "aMLS", Look::Disabled},
    {"options page", "aFFT", Look::Disabled},
    {"options page", "aMAT", Look::Disabled},
    {"options page", "EXIT says 445", Look::Checked},
};

class MainWindowLayoutTable : public test::MainWindowFixture {
protected:
    // EXIT's three captions in the language file.
    MainWindowLayoutTable() {
        // Written in the constructor, so the file is in place before the test body opens the
        // window. The numbers are those of the "EXIT says" rows, and the three texts differ, so a
        // caption tells which of the three EXIT shows.
        test::writeFile(user.programFolder() / "lang" / "English.qllf",
                        test::SmallLanguageFile({{56, "EXIT"}, {445, "Back"}, {977, "Close"}}));
    }
    // Searches the direct children only. Null is an ordinary answer here: look() tries every name
    // it has not yet resolved as a preset and goes on to the widgets when none matches.
    static TTBCustomItem* itemNamed(TTBCustomItem& parent, const std::string& name) {
        for (int i = 0; i < parent.Count(); ++i)
            if (parent.Items(i)->Name() == name) return parent.Items(i);
        return nullptr;
    }
    // Finds the item by comparing its caption with the action's text, and the first match wins, so
    // captions must be unique within `parent`. An item whose caption has drifted from its action
    // counts as not found. `action` must not be null.
    static TTBCustomItem* linkedItem(TTBCustomItem& parent, const QAction* action) {
        for (int i = 0; i < parent.Count(); ++i) {
            TTBCustomItem* item = parent.Items(i);
            if (item->Caption() == action->text().toStdString()) return item;
        }
        return nullptr;
    }
    // Qt counts a widget as visible or enabled only when its parents are too, so a control inside
    // a hidden panel reads as hidden. `checked` stays false for a widget that is not a button, and
    // a null widget gives a snapshot with `found` false.
    static Seen ofWidget(const QWidget* widget) {
        Seen s;
        if (!widget) return s;
        s.found = true;
        s.visible = widget->isVisible();
        s.enabled = widget->isEnabled();
        if (const auto* button = qobject_cast<const QAbstractButton*>(widget))
            s.checked = button->isChecked();
        return s;
    }
    // A mode or page action as the module bar or the SETUP menu shows it.
    static Seen ofItem(const TTBCustomItem* item) {
        Seen s;
        if (!item) return s;
        s.found = true;
        s.visible = item->Visible();
        s.enabled = item->Enabled();
        s.checked = item->Checked();
        s.caption = item->Caption();
        return s;
    }
    // The EXIT item of the menu bar: the item before HELP.
    TTBCustomItem* exitItem(TZORMAT& w) {
        TTBCustomItem& bar = w.Bars().tbSetupExitHelp->Items();
        // Starts at 1 because the first item has none before it. Null comes back when HELP is
        // first or not on the bar, and the row then fails as not found.
        for (int i = 1; i < bar.Count(); ++i)
            if (bar.Items(i) == w.Bars().smHelp) return bar.Items(i - 1);
        return nullptr;
    }

    // Turns a control name from the table into a snapshot. The order matters: names with a special
    // meaning come first, then the frequency presets, and whatever is left is taken as a widget's
    // object name, searched in the open modal dialog if there is one and otherwise in the main
    // window.
    Seen look(TZORMAT& w, const std::string& control) {
        // The short names do not mirror the mode names: aFFT is the transfer-function window and
        // aMAT the live analyser. The rows look at the item on the module bar, not at the action,
        // so they also cover the bar following its action.
        static const std::map<std::string, std::int32_t> modes = {{"aMLS", kModeMls},
                                                                  {"aFFT", kModeTransfer},
                                                                  {"aMAT", kModeAnalyser},
                                                                  {"aFeedback", kModeFeedback}};
        if (auto m = modes.find(control); m != modes.end())
            return ofItem(linkedItem(w.Bars().TBModulSelect->Items(), w.ModeAction(m->second)));
        if (control == "MakroSet" || control == "WindowSet") {
            // The two settings pages are looked up by page number, 28 for MakroSet and 29 for
            // WindowSet, and their items are searched in the SETUP menu.
            const QAction* page = w.PageAction(control == "MakroSet" ? 28 : 29);
            return ofItem(linkedItem(*w.Bars().SMSetup, page));
        }
        if (control == "aSaveSetup")
            return ofItem(linkedItem(w.Bars().tbSetupExitHelp->Items(), w.SaveSetupAction()));
        // rfind with position 0 tests for the prefix, which is ten characters long. For "EXIT says
        // 977" the rest is "977", and text 977 is "Close" in the language file written by the
        // constructor.
        if (control.rfind("EXIT says ", 0) == 0) {
            const std::string text = LanguageText(std::stoi(control.substr(10)));
            // An empty text would also equal an empty caption, so a missing language entry is
            // reported here and cannot pass as a match.
            EXPECT_FALSE(text.empty()) << control;
            Seen s = ofItem(exitItem(w));
            // For these rows `checked` is reused: it means that the caption equals the expected
            // text and says nothing about a tick on the item.
            s.checked = s.found && s.caption == text;
            return s;
        }
        if (control == "SETUP") return ofItem(w.Bars().SMSetup);
        if (control == "main window") return ofWidget(&w);
        if (control == "TBModulSelect") return ofWidget(w.Bars().TBModulSelect);
        if (control == "TBUhr") return ofWidget(w.Clock().Toolbar());
        if (control == "pCount") return ofWidget(w.Clock().pCount);
        // A channel panel is enabled while a click on it chooses the meter's channel.
        for (TLevelBar* bar : {w.pLL, w.pLR}) {
            if (bar->objectName().toStdString() != control) continue;
            Seen s = ofWidget(bar);
            // Both conditions go into one flag, so a panel that is enabled as a widget but takes
            // no choice still reads as disabled, which is what the MLS rows expect.
            s.enabled = s.enabled && bar->Selectable();
            return s;
        }
        if (control == "trace manager") {
            Seen s;
            // Set without looking, because a trace manager that does not exist counts as hidden
            // and not as a missing control.
            s.found = true;
            s.visible = w.TraceManager() && w.TraceManager()->isVisible();
            return s;
        }
        if (control == "seFrequenz") return ofWidget(w.seFrequenz);
        if (control == "sbFrequenzUp") return ofWidget(w.sbFrequenzUp);
        if (control == "sbFrequenzDown") return ofWidget(w.sbFrequenzDown);
        if (control == "SpeedButton1") return ofWidget(w.SpeedButton1);
        if (auto* preset = itemNamed(w.puFrequenz->Items(), control)) return ofItem(preset);
        // While a dialog is up the search stays inside it, so "bbOK" means the clock dialog's
        // button. A name the dialog lacks is not looked for in the main window.
        if (QWidget* modal = QApplication::activeModalWidget())
            return ofWidget(modal->findChild<QWidget*>(QString::fromStdString(control)));
        return ofWidget(w.findChild<QWidget*>(QString::fromStdString(control)));
    }

    // Chooses a generator kind in the output-mode combo as the user does: a click opens its
    // list, the arrow keys go to the kind's line and Return chooses it.
    static void chooseKind(TZORMAT& w, std::int32_t kind) {
        // findData gives -1 for a kind the list does not offer, so a kind left out of the combo is
        // reported here, before any list is opened.
        const int index = w.cbOutMode->findData(kind);
        ASSERT_GE(index, 0) << kind;
        QTest::mouseClick(w.cbOutMode, Qt::LeftButton);
        QAbstractItemView* list = w.cbOutMode->view();
        ASSERT_TRUE(test::waitFor([&] { return list->isVisible(); }));
        // Steps one line at a time towards the wanted row, from row 5 to row 2 with three Up keys.
        // The number of steps is capped at the line count, so a list that does not react to the
        // keys ends the loop, and the wait on the combo's index below reports it.
        for (int steps = 0; steps < w.cbOutMode->count() && list->currentIndex().row() != index;
             ++steps)
            QTest::keyClick(list, list->currentIndex().row() < index ? Qt::Key_Down : Qt::Key_Up);
        QTest::keyClick(list, Qt::Key_Return);
        ASSERT_TRUE(test::waitFor([&] { return w.cbOutMode->currentIndex() == index; }));
    }
    // Opens the frequency presets below their button, runs `check` while they show, and closes
    // them with Escape.
    static void withPresetsOpen(TZORMAT& w, const std::function<void()>& check) {
        // The script has to be started before the click: it is expected to be finished as soon as
        // the click returns, so its steps run while the click is still being handled. The Escape
        // after `check` is what closes the popup and lets the click return.
        test::Script script;
        script.then("popup shown", [] { return test::chainWindows().size() == 1; })
            .thenDo("look and close", [&] {
                check();
                test::key(Qt::Key_Escape);
            });
        script.start();
        QTest::mouseClick(w.puFrequenzButton, Qt::LeftButton);
        EXPECT_TRUE(script.finished()) << script.failedStep();
        EXPECT_TRUE(test::loopGone());
    }
    // Opens the clock dialog by a double click on the time of day (or, with the clock bar
    // hidden, by the clock command), lets `inside` act on it, and runs `check` before it is
    // closed with OK (or Cancel where OK cannot be pressed).
    static void withClockDialog(TZORMAT& w, const std::function<void(TSettime&)>& inside,
                                const std::function<void()>& check) {
        bool seen = false;
        // Queued before the dialog is opened, since opening it holds this function until the
        // dialog closes. The queued code runs from the dialog's event loop, acts on it and closes
        // it.
        QTimer::singleShot(0, [&] {
            ASSERT_TRUE(test::waitFor(
                [] { return qobject_cast<TSettime*>(QApplication::activeModalWidget()); }));
            auto* dialog = qobject_cast<TSettime*>(QApplication::activeModalWidget());
            inside(*dialog);
            // Runs while the dialog is still the active modal widget, which look() needs to find
            // the dialog's own controls.
            check();
            // Set only after `inside` and `check` have run, so the expectation at the end also
            // catches a dialog that never appeared.
            seen = true;
            if (dialog->bbOK->isEnabled())
                dialog->bbOK->click();
            else
                dialog->bbCancel->click();
        });
        // The double click needs a visible clock. After the state that hides the clock bar, the
        // command is the way back into the dialog.
        if (w.Clock().pUhr->isVisible())
            QTest::mouseDClick(w.Clock().pUhr, Qt::LeftButton);
        else
            w.aSetClockExecute();
        EXPECT_TRUE(seen);
    }
    // `mode` is both the index of the radio button and the value expected in the settings: 0 clock
    // only, 1 counting down, 2 counting up, 3 hidden. The caller checks its rows after the dialog
    // has gone.
    static void chooseClockMode(TZORMAT& w, int mode) {
        withClockDialog(
            w,
            [&](TSettime& d) {
                d.RadioGroup1[mode]->click();
                // With OK disabled, withClockDialog would press Cancel and the choice would be
                // dropped, so this is caught before the stored mode is compared.
                ASSERT_TRUE(d.bbOK->isEnabled());
            },
            [] {});
        ASSERT_EQ(GlobalSettings().Reg.Timinginfo.Mode, mode);
    }
    // A stored curve named on the command line, as the program starts with it.
    void curveFromCommandLine(TZORMAT& w) {
        w.StartWithCommandLine(std::string(QUORVEL_SOURCE_DIR) +
                               "/tests/data/traces/saved_smoothed.qld");
        // The window need not be open when the call above returns, so its arrival is waited for.
        ASSERT_TRUE(waitFor([&] { return w.CurrentWindow() == kModeTransfer; }));
    }
    // Feedback serves as the mode to open because its action stays enabled under each of the three
    // restricted start values; triggering a disabled action does nothing. The settings must be
    // changed before the trigger. They are left restricted for the check, and the test's loop
    // resets them afterwards.
    void restrictModes(TZORMAT& w, std::int32_t startUp) {
        settings.Allgemein.StartUp = startUp;
        settings.Allgemein.EnableOtherM = false;
        // A mode opened and closed again lets the module bar follow the settings.
        w.ModeAction(kModeFeedback)->trigger();
        w.CloseCurrentMode();
    }
};

TEST_F(MainWindowLayoutTable, EveryStateShowsItsControls) {
    auto w = open();
    settle(*w);
    settings.Allgemein.SampleRate = 48000;
    // Each function must call `check` while its state holds. One that returns early on a failed
    // assertion leaves the row count at zero, which the loop reports. The map sorts by name, so it
    // does not decide the order of the walk.
    const std::map<std::string, std::function<void(const std::function<void()>&)>> states = {
        {"nothing open", [&](auto check) { check(); }},
        {"MLS",
         [&](auto check) {
             w->ModeAction(kModeMls)->trigger();
             ASSERT_EQ(w->CurrentWindow(), kModeMls);
             check();
         }},
        {"live analyser",
         [&](auto check) {
             w->ModeAction(kModeAnalyser)->trigger();
             ASSERT_EQ(w->CurrentWindow(), kModeAnalyser);
             check();
         }},
        {"feedback finder",
         [&](auto check) {
             w->ModeAction(kModeFeedback)->trigger();
             ASSERT_EQ(w->CurrentWindow(), kModeFeedback);
             check();
         }},
        {"transfer",
         [&](auto check) {
             w->ModeAction(kModeTransfer)->trigger();
             ASSERT_EQ(w->CurrentWindow(), kModeTransfer);
             check();
         }},
        {"curve from the command line",
         [&](auto check) {
             curveFromCommandLine(*w);
             // A failed assertion inside a helper leaves only the helper, so the failure is asked
             // for here before the rows are checked.
             ASSERT_FALSE(HasFatalFailure());
             check();
         }},
        {"EXIT clicked over the command line's curve",
         [&](auto check) {
             // Opens the curve again because the loop has closed the window of the state before.
             curveFromCommandLine(*w);
             ASSERT_FALSE(HasFatalFailure());
             TTBCustomItem* exit = exitItem(*w);
             ASSERT_NE(exit, nullptr);
             exit->Click();
             ASSERT_TRUE(waitFor([&] { return w->CurrentWindow() == kModeNone; }));
             check();
         }},
        {"options page",
         [&](auto check) {
             w->PageAction(kOptionsSettingsPage)->trigger();
             ASSERT_EQ(w->CurrentWindow(), kOptionsSettingsPage);
             check();
         }},
        {"start-up 1 only", [&](auto check) { restrictModes(*w, 1), check(); }},
        {"start-up 2 only", [&](auto check) { restrictModes(*w, 2), check(); }},
        {"start-up 3 only", [&](auto check) { restrictModes(*w, 3), check(); }},
        {"generator MLS", [&](auto check) { chooseKind(*w, 0), check(); }},
        {"generator 1 kHz", [&](auto check) { chooseKind(*w, 2), check(); }},
        {"generator sweep", [&](auto check) { chooseKind(*w, 4), check(); }},
        {"generator sine",
         [&](auto check) {
             // Set before the list is refilled, so that the new list is built with it. "generator
             // square" comes next in the table and chooses from this same list without refilling
             // it.
             settings.Output.ShowAllSignals = true;
             w->FillOutputModeList();
             chooseKind(*w, 3);
             check();
         }},
        {"generator square", [&](auto check) { chooseKind(*w, 9), check(); }},
        {"presets at 8000 Hz",
         [&](auto check) {
             // Set before the popup opens. The expected rows agree with half the sample rate as
             // the limit: 8000 Hz gives 4000, so 1 kHz shows and 5000 Hz does not; 22050 Hz gives
             // 11025, so 10 kHz shows and 15 kHz does not.
             settings.Allgemein.SampleRate = 8000;
             withPresetsOpen(*w, check);
         }},
        {"presets at 16000 Hz",
         [&](auto check) {
             settings.Allgemein.SampleRate = 16000;
             withPresetsOpen(*w, check);
         }},
        {"presets at 22050 Hz",
         [&](auto check) {
             settings.Allgemein.SampleRate = 22050;
             withPresetsOpen(*w, check);
         }},
        {"presets at 48000 Hz",
         [&](auto check) {
             // Also puts back the rate the walk began with, for the states that follow.
             settings.Allgemein.SampleRate = 48000;
             withPresetsOpen(*w, check);
         }},
        {"clock only", [&](auto check) { chooseClockMode(*w, 0), check(); }},
        {"clock counting down", [&](auto check) { chooseClockMode(*w, 1), check(); }},
        {"clock counting up", [&](auto check) { chooseClockMode(*w, 2), check(); }},
        {"clock hidden",
         [&](auto check) {
             chooseClockMode(*w, 3);
             check();
             // Brings the clock bar back for the dialog states that follow, which would otherwise
             // have no clock to double-click.
             chooseClockMode(*w, 0);
         }},
        {"clock dialog, minutes typed",
         [&](auto check) {
             withClockDialog(
                 *w,
                 [](TSettime& d) {
                     d.RadioGroup1[1]->click();
                     // Selecting everything first makes the typed digits replace the old minutes;
                     // otherwise they would be added to them.
                     d.Edit1->selectAll();
                     QTest::keyClicks(d.Edit1, "30");
                 },
                 check);
         }},
        {"clock dialog, minutes cleared",
         [&](auto check) {
             withClockDialog(
                 *w,
                 [](TSettime& d) {
                     d.RadioGroup1[1]->click();
                     d.Edit1->selectAll();
                     // With the whole text selected, one Backspace empties the edit. OK is then
                     // expected to be disabled, and the dialog is left with Cancel.
                     QTest::keyClick(d.Edit1, Qt::Key_Backspace);
                 },
                 check);
         }},
        {"clock dialog, minutes not a number",
         [&](auto check) {
             withClockDialog(
                 *w,
                 [](TSettime& d) {
                     d.RadioGroup1[1]->click();
                     d.Edit1->selectAll();
                     // The minus sign is typed over the selected text, and OK must be off
                     // afterwards.
                     QTest::keyClick(d.Edit1, Qt::Key_Minus);
                 },
                 check);
         }},
    };

    // Collects each state once, in the order of its first row. Walking the map would sort by name
    // and put "options page" before the presets, although it has to come last.
    std::vector<std::string> order;
    for (const Row& row : kRows)
        if (std::find(order.begin(), order.end(), row.state) == order.end())
            order.push_back(row.state);
    for (const std::string& state : order) {
        SCOPED_TRACE(state);
        auto make = states.find(state);
        ASSERT_NE(make, states.end());
        int checked = 0;
        // The callback scans the whole table, so the rows of a state need not stand together. For
        // "nothing open" the count reaches 13.
        make->second([&] {
            for (const Row& row : kRows) {
                if (row.state != state) continue;
                ++checked;
                const Seen s = look(*w, row.control);
                // Leaves the callback only: the state's remaining rows are skipped and the walk
                // goes on with the next state. A wrong look, by contrast, is noted and the next
                // row is still checked.
                ASSERT_TRUE(s.found) << row.control;
                switch (row.look) {
                case Look::Shown:
                    EXPECT_TRUE(s.visible) << row.control;
                    break;
                case Look::Hidden:
                    EXPECT_FALSE(s.visible) << row.control;
                    break;
                case Look::Enabled:
                    EXPECT_TRUE(s.enabled) << row.control;
                    break;
                case Look::Disabled:
                    EXPECT_FALSE(s.enabled) << row.control;
                    break;
                case Look::Checked:
                    EXPECT_TRUE(s.checked) << row.control;
                    break;
                case Look::Unchecked:
                    EXPECT_FALSE(s.checked) << row.control;
                    break;
                }
            }
        });
        EXPECT_GT(checked, 0) << "the state was not reached";
        // The next state starts with no mode open, whichever window this one left.
        if (w->CurrentWindow() != kModeNone) w->CloseCurrentMode();
        // Undoes what restrictModes set, so that the restriction of one state does not carry into
        // the next.
        settings.Allgemein.StartUp = 3;
        settings.Allgemein.EnableOtherM = true;
    }
}

} // namespace
} // namespace quorvel
