// What outlives a window and the program: each thing the user changes, changed through its
// window, is there again after its window has closed and opened again, and after a restart.
#include "app/clock.h"
#include "app/ui/clock_bar.h"
#include "app/ui/main_toolbars.h"
#include "main_window_analyser.h"
#include "main_window_fixture.h"
#include "toolbars/ui/tb_toolbar.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <functional>
#include <set>
#include <string>

namespace quorvel {
namespace kept_over_restart {

// The toolbars of a mode's windows: those the main window did not have before the mode opened.
std::vector<TTBToolbar*> newToolbars(TZORMAT& w, const std::set<QString>& before) {
    std::vector<TTBToolbar*> found;
    for (TTBToolbar* t : w.findChildren<TTBToolbar*>())
        if (!before.count(t->objectName()) && t->CurrentDock() && !t->objectName().isEmpty())
            found.push_back(t);
    for (QWidget* top : QApplication::topLevelWidgets())
        for (TTBToolbar* t : top->findChildren<TTBToolbar*>())
            if (top != &w && !before.count(t->objectName()) && t->CurrentDock() &&
                !t->objectName().isEmpty())
                found.push_back(t);
    return found;
}

std::set<QString> toolbarNames(TZORMAT& w) {
    std::set<QString> names;
    for (TTBToolbar* t : w.findChildren<TTBToolbar*>())
        names.insert(t->objectName());
    return names;
}

// Where a toolbar sits: its dock, row and place in the row.
std::string placeOf(const TTBToolbar* t) {
    if (!t) return "<none>";
    return t->CurrentDock()->objectName().toStdString() + " row " + std::to_string(t->DockRow()) +
           " at " + std::to_string(t->DockPos());
}

TTBToolbar* toolbarNamed(TZORMAT& w, const QString& name) {
    for (TTBToolbar* t : w.findChildren<TTBToolbar*>())
        if (t->objectName() == name) return t;
    for (QWidget* top : QApplication::topLevelWidgets())
        for (TTBToolbar* t : top->findChildren<TTBToolbar*>())
            if (t->objectName() == name) return t;
    return nullptr;
}

struct Row {
    const char* what;
    std::int32_t window; // the mode whose window holds it; 0: the main window
    // Changes it the user's way (`mainBars`: the toolbars of the main window alone); returns what
    // the change made of it, and in `key` what to find it by.
    std::function<std::string(TZORMAT&, const std::set<QString>& mainBars, std::string& key)>
        change;
    // Reads it again.
    std::function<std::string(TZORMAT&, const std::string& key)> read;
};

// A mode window's toolbar moved to another row and place.
Row movedToolbar(const char* what, std::int32_t mode) {
    return {what, mode,
            [](TZORMAT& w, const std::set<QString>& mainBars, std::string& key) {
                const std::vector<TTBToolbar*> bars = newToolbars(w, mainBars);
                if (bars.empty()) return std::string("<no toolbar>");
                TTBToolbar* t = bars.front();
                key = t->objectName().toStdString();
                t->SetDockRow(t->DockRow() + 2);
                t->SetDockPos(t->DockPos() + 31);
                return placeOf(t);
            },
            [](TZORMAT& w, const std::string& key) {
                return placeOf(toolbarNamed(w, QString::fromStdString(key)));
            }};
}

class KeptOverRestartTest : public test::MainWindowFixture {
protected:
    // A restart: the settings and the registry as a new process reads them.
    std::unique_ptr<TZORMAT> restart(std::unique_ptr<TZORMAT> w) {
        w.reset();
        user.reloadRegistry();
        settings = TGlobalSettings{};
        auto again = open();
        settle(*again);
        return again;
    }
    static void openMode(TZORMAT& w, std::int32_t mode) {
        if (mode == 0) return;
        w.ModeAction(mode)->trigger();
        ASSERT_TRUE(waitFor([&] { return w.CurrentWindow() == mode; }));
        QTest::qWait(50);
    }
};

TEST_F(KeptOverRestartTest, EachKeptThingSurvivesItsWindowAndARestart) {
    std::vector<Row> rows = {
        {"generator frequency", 0,
         [](TZORMAT& w, const std::set<QString>&, std::string&) {
             w.seFrequenz->setValue(1234);
             return std::to_string(w.seFrequenz->value());
         },
         [](TZORMAT& w, const std::string&) { return std::to_string(w.seFrequenz->value()); }},
        {"generator level", 0,
         [](TZORMAT& w, const std::set<QString>&, std::string&) {
             w.seVol->setValue(-23);
             return std::to_string(w.seVol->value());
         },
         [](TZORMAT& w, const std::string&) { return std::to_string(w.seVol->value()); }},
        {"generator signal", 0,
         [](TZORMAT& w, const std::set<QString>&, std::string&) {
             // The user picks the next signal of the list.
             w.cbOutMode->setCurrentIndex((w.cbOutMode->currentIndex() + 1) %
                                          std::max(w.cbOutMode->count(), 1));
             return w.cbOutMode->currentText().toStdString();
         },
         [](TZORMAT& w, const std::string&) { return w.cbOutMode->currentText().toStdString(); }},
        {"live analyser mode", kModeAnalyser,
         [](TZORMAT& w, const std::set<QString>&, std::string&) {
             TRTA* rta = activeAnalyser(w);
             if (!rta) return std::string("<no analyser>");
             const std::int32_t other = LiveAnalyserMode(rta) == 1 ? 2 : 1;
             rta->setMode(other);
             return std::to_string(LiveAnalyserMode(rta));
         },
         [](TZORMAT& w, const std::string&) {
             TRTA* rta = activeAnalyser(w);
             return rta ? std::to_string(LiveAnalyserMode(rta)) : std::string("<no analyser>");
         }},
        {"clock mode", 0,
         [](TZORMAT& w, const std::set<QString>&, std::string&) {
             // The clock dialog: count up, OK.
             w.Clock().runDialog = nullptr;
             QTimer answer;
             answer.setInterval(20);
             QObject::connect(&answer, &QTimer::timeout, [&] {
                 auto* d = qobject_cast<TSettime*>(QApplication::activeModalWidget());
                 if (!d) return;
                 d->RadioGroup1[kClockCountUp]->click();
                 d->bbOK->click();
             });
             answer.start();
             w.findChild<QAction*>(QStringLiteral("aSetClock"))->trigger();
             answer.stop();
             return std::to_string(GlobalSettings().Reg.Timinginfo.Mode);
         },
         [](TZORMAT&, const std::string&) {
             return std::to_string(GlobalSettings().Reg.Timinginfo.Mode);
         }},
        {"main window placement", 0,
         [](TZORMAT& w, const std::set<QString>&, std::string&) {
             w.move(61, 47);
             QTest::qWait(20);
             return std::to_string(w.pos().x()) + "," + std::to_string(w.pos().y());
         },
         [](TZORMAT& w, const std::string&) {
             return std::to_string(w.pos().x()) + "," + std::to_string(w.pos().y());
         }},
        {"main toolbar layout", 0,
         [](TZORMAT& w, const std::set<QString>&, std::string&) {
             TTBToolbar* t = w.Bars().TBModulSelect;
             t->SetDockRow(2);
             t->SetDockPos(44);
             return placeOf(t);
         },
         [](TZORMAT& w, const std::string&) { return placeOf(w.Bars().TBModulSelect); }},
        movedToolbar("MLS window toolbar layout", kModeMls),
        movedToolbar("transfer window toolbar layout", kModeTransfer),
        movedToolbar("feedback finder toolbar layout", kModeFeedback),
        movedToolbar("live analyser toolbar layout", kModeAnalyser),
    };
    showAsPlaced = true;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        auto w = open();
        settle(*w);
        const std::set<QString> mainBars = toolbarNames(*w);
        openMode(*w, row.window);
        std::string key;
        const std::string changed = row.change(*w, mainBars, key);
        ASSERT_FALSE(changed.empty());
        EXPECT_EQ(row.read(*w, key), changed);
        if (row.window != 0) {
            // Over closing its window.
            w->CloseCurrentMode();
            openMode(*w, row.window);
            EXPECT_EQ(row.read(*w, key), changed) << "after its window closed";
            w->CloseCurrentMode();
        }
        // Over a restart.
        w = restart(std::move(w));
        openMode(*w, row.window);
        EXPECT_EQ(row.read(*w, key), changed) << "after a restart";
        w->CloseCurrentMode();
        w.reset();
        user.reloadRegistry();
        settings = TGlobalSettings{};
    }
}

} // namespace kept_over_restart
} // namespace quorvel
