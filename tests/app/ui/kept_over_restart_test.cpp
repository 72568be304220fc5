// What outlives a window and the program: each thing the user changes, changed through its
// window, is there again after its window has closed and opened again, and after a restart.
#include "app/clock.h"
#include "app/ui/clock_bar.h"
#include "app/ui/main_toolbars.h"
#include "main_window_analyser.h"
#include "main_window_fixture.h"
#include "mls/signal_settings.h"
#include "mls/ui/mls_frame.h"
#include "mls/ui/mls_oszi_view.h"
#include "mls/ui/mls_window.h"
#include "rta/rta_layout.h"
#include "rta/ui/rta_toolbar.h"
#include "toolbars/tb_item.h"
#include "toolbars/ui/tb_toolbar.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QMouseEvent>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <cmath>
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

// The MLS window of the main window once it shows; null when none came.
TMLS* activeMls(TZORMAT& w) {
    TMLS* mls = nullptr;
    test::waitFor([&] { return (mls = w.LeftArea()->findChild<TMLS*>()) != nullptr; });
    return mls;
}

// The oscilloscope chosen in the MLS window's type list, as the user chooses it (its last entry),
// and its frame; null when it did not come.
TFoszi* chooseScope(TMLS& mls) {
    mls.cbMessModus->setFocus();
    QTest::keyClick(mls.cbMessModus, Qt::Key_End);
    return mls.CurrentMeasurementType() == kMeasureOszi ? mls.Foszi : nullptr;
}

// The oscilloscope frame's stored values as one text.
std::string scopeValues(const TFoszi& f) {
    return "mic " + std::to_string(f.cbYMic->currentIndex()) + ", ref " +
           std::to_string(f.cbYRef->currentIndex()) + ", source " +
           std::to_string(f.cbTSource->currentIndex()) + ", level " +
           std::to_string(f.seTLevel->value()) + ", time " +
           std::to_string(f.cbTime->currentIndex()) + ", mic offset " +
           std::to_string(f.seMicOffset->value()) + ", ref offset " +
           std::to_string(f.seRefOffset->value()) + ", delay " +
           std::to_string(f.seTDelay->value());
}

constexpr std::int32_t kLiveTransfer = 2; // the live analyser's transfer mode

// Where the live analyser's split box stands, in hundredths of its graph's height, once it has
// laid its graph out.
std::string splitOf(TRTA& rta) {
    std::string at;
    test::waitFor([&] {
        const SplitLayout& l = rta.Layout();
        const int height = rta.malen ? rta.malen->height() : 0;
        if (!l.splitVisible || height <= 0) return false;
        at = std::to_string(std::lround(50.0 * (l.boxTop + l.boxBottom) / height)) + "%";
        return true;
    });
    return at.empty() ? std::string("<no split>") : at;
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
        {"MLS window borders", kModeMls,
         [](TZORMAT& w, const std::set<QString>&, std::string&) {
             TMLS* mls = activeMls(w);
             if (!mls) return std::string("<no MLS window>");
             // A band drawn with the right button from a fifth to a half of the view.
             QWidget* view = mls->pBTop32;
             const int y = view->height() / 2;
             const QPoint from(view->width() / 5, y), to(view->width() / 2, y);
             QTest::mousePress(view, Qt::RightButton, Qt::NoModifier, from);
             QMouseEvent move(QEvent::MouseMove, QPointF(to), QPointF(view->mapToGlobal(to)),
                              Qt::NoButton, Qt::RightButton, Qt::NoModifier);
             QApplication::sendEvent(view, &move);
             QTest::mouseRelease(view, Qt::RightButton, Qt::NoModifier, to);
             return std::to_string(mls->LeftBorder()) + " to " + std::to_string(mls->RightBorder());
         },
         [](TZORMAT& w, const std::string&) {
             TMLS* mls = activeMls(w);
             return mls ? std::to_string(mls->LeftBorder()) + " to " +
                              std::to_string(mls->RightBorder())
                        : std::string("<no MLS window>");
         }},
        {"oscilloscope values", kModeMls,
         [](TZORMAT& w, const std::set<QString>&, std::string&) {
             TMLS* mls = activeMls(w);
             TFoszi* f = mls ? chooseScope(*mls) : nullptr;
             if (!f) return std::string("<no oscilloscope>");
             f->cbYMic->setCurrentIndex(5);
             f->cbYRef->setCurrentIndex(7);
             f->cbTSource->setCurrentIndex(1);
             f->seTLevel->setValue(-30);
             f->cbTime->setCurrentIndex(4);
             f->seMicOffset->setValue(25);
             f->seRefOffset->setValue(-50);
             f->seTDelay->setValue(-25);
             return scopeValues(*f);
         },
         [](TZORMAT& w, const std::string&) {
             TMLS* mls = activeMls(w);
             TFoszi* f = mls ? chooseScope(*mls) : nullptr;
             return f ? scopeValues(*f) : std::string("<no oscilloscope>");
         }},
        {"MLS status window wanted", kModeMls,
         [](TZORMAT& w, const std::set<QString>&, std::string&) {
             TMLS* mls = activeMls(w);
             if (!mls) return std::string("<no MLS window>");
             // Shown as a repeated run shows it; its box unticked, then its OK.
             mls->ShowStatusWindow();
             mls->MLSStatus->CheckBox1->click();
             mls->MLSStatus->Button1->click();
             return std::string(GlobalSettings().Reg.StatusAn ? "wanted" : "not wanted");
         },
         [](TZORMAT& w, const std::string&) {
             TMLS* mls = activeMls(w);
             if (!mls) return std::string("<no MLS window>");
             mls->ShowStatusWindow();
             const bool wanted = mls->MLSStatus->CheckBox1->isChecked();
             mls->MLSStatus->Button1->click();
             return std::string(wanted ? "wanted" : "not wanted");
         }},
        {"live analyser split", kModeAnalyser,
         [](TZORMAT& w, const std::set<QString>&, std::string&) {
             TRTA* rta = activeAnalyser(w);
             if (!rta) return std::string("<no analyser>");
             if (LiveAnalyserMode(rta) != kLiveTransfer) rta->setMode(kLiveTransfer);
             // The split moved to three quarters by its menu item.
             TTBCustomItem* bottom = rta->Toolbars().Item("sdbottom");
             if (!bottom) return std::string("<no item>");
             const std::string before = splitOf(*rta);
             bottom->Click();
             // The window lays its graph out again once it serves the item's message.
             test::waitFor([&] { return splitOf(*rta) != before; });
             return splitOf(*rta);
         },
         [](TZORMAT& w, const std::string&) {
             TRTA* rta = activeAnalyser(w);
             if (!rta) return std::string("<no analyser>");
             if (LiveAnalyserMode(rta) != kLiveTransfer) return std::string("<not transfer>");
             return splitOf(*rta);
         }},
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
