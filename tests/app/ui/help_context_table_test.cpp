// Every window, page and dialog with a help-context number of its own: F1 there opens the page
// the help's context map gives that number, in the running program, opened as the user opens it.
#include "app/settings_pages.h"
#include "audio/audio_control.h"
#include "audio/ui/set_io_page.h"
#include "core/help_system.h"
#include "core/language_texts.h"
#include "core/ui/help_window.h"
#include "core/ui/small_dialogs.h"
#include "main_window_analyser.h"
#include "main_window_fixture.h"
#include "mls/signal_settings.h"
#include "mls/ui/mls_window.h"
#include "rta/ui/rta_toolbar.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QWindow>

#include <filesystem>
#include <functional>
#include <string>

namespace quorvel {
namespace help_table {

namespace fs = std::filesystem;

// What the row's F1 goes to: the main window with what it shows (nothing, a mode or a settings
// page), or a modal dialog that a command of that window runs; MapOnly rows check the map alone.
enum class Opens { Nothing, Mode, Page, Dialog, MapOnly };

struct Row {
    const char* name;
    int context;
    const char* page; // in help/en and help/de
    Opens opens;
    std::int32_t window; // the mode or page opened first (or 0)
    const char* dialog;  // the object name of the dialog that shows (or none)
};

constexpr Row kRows[] = {
    {"main window", 1, "main.html", Opens::Nothing, 0, nullptr},
    {"MLS window", 1100, "mls.html", Opens::Mode, kModeMls, nullptr},
    {"transfer function", 1340, "transfer.html", Opens::Mode, kModeTransfer, nullptr},
    {"feedback finder", 1500, "feedback.html", Opens::Mode, kModeFeedback, nullptr},
    {"colours page", 1820, "settings-colours.html", Opens::Page, 21, nullptr},
    {"audio page", 1800, "settings-audio.html", Opens::Page, 22, nullptr},
    {"options page", 1840, "settings-options.html", Opens::Page, 23, nullptr},
    {"data page", 1830, "settings-data.html", Opens::Page, 24, nullptr},
    {"evaluation page", 1890, "settings-evaluation.html", Opens::Page, 25, nullptr},
    {"sampling page", 1900, "settings-sampling.html", Opens::Page, 26, nullptr},
    {"system page", 1940, "settings-system.html", Opens::Page, 27, nullptr},
    {"macro page", 1810, "settings-macros.html", Opens::Page, 28, nullptr},
    {"time window page", 3040, "settings-windows.html", Opens::Page, 29, nullptr},
    {"project page", 3120, "traces-project.html", Opens::Page, 30, nullptr},
    {"clock dialog", 3050, "clock.html", Opens::Dialog, 0, "TSettime"},
    {"wave driver dialog", 1805, "settings-audio-wave.html", Opens::Dialog, 22, "WAVE SETUP"},
    {"direct sound driver dialog", 1807, "settings-audio-direct.html", Opens::Dialog, 22,
     "DIRECT SOUND SETUP"},
    {"sweep set-up", 1135, "sweep-setup.html", Opens::MapOnly, 0, "TfSetSweep"},
    {"live-add hint", 5000, "analyser-live-add.html", Opens::Dialog, kModeAnalyser, "LiveAddHint"},
};

class HelpContextTableTest : public test::MainWindowFixture {
protected:
    HelpContextTableTest() {
        fs::copy(fs::path(QUORVEL_SOURCE_DIR) / "help", user.programFolder() / "help",
                 fs::copy_options::recursive);
    }
};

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
        std::string caption;
        MeasurementModeName(kMeasureSweep, caption);
        TTBCustomItem* setup = nullptr;
        for (int i = 0; i < mls->MlsMenu->Items().Count() && !setup; ++i) {
            TTBCustomItem& menu = *mls->MlsMenu->Items().Items(i);
            for (int k = 0; k < menu.Count() && !setup; ++k)
                if (menu.Items(k)->Caption() == caption + "...") setup = menu.Items(k);
        }
        ASSERT_NE(setup, nullptr);
        setup->Click();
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
        if (row.opens == Opens::MapOnly) continue;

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
                seen = true;
                // F1 goes to the dialog once it has the keys.
                modal->activateWindow();
                test::waitFor([&] { return QApplication::activeWindow() == modal; }, 5000);
                // The hint closes by itself after a while.
                if (auto* hint = qobject_cast<TMBSilent*>(modal)) {
                    EXPECT_TRUE(hint->tClose->isActive());
                    EXPECT_EQ(hint->tClose->interval(), 5560);
                }
                pressF1(modal);
                modal->close();
            });
            inside.start();
            runDialogCommand(*w, row);
            ASSERT_TRUE(test::waitFor([&] { return seen; }, 10000)) << "the dialog did not show";
            inside.stop();
        }
        EXPECT_EQ(shown, row.page);
    }
    w->CloseCurrentMode();
}

} // namespace help_table
} // namespace quorvel
