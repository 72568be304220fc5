// What outlives a window and the program: each thing the user changes, changed through its
// window, is there again after its window has closed and opened again, and after a restart (what
// is kept only while the program runs, after its window alone).
#include "app/clock.h"
#include "app/ui/clock_bar.h"
#include "app/ui/main_toolbars.h"
#include "core/mru_list.h"
#include "main_window_analyser.h"
#include "main_window_fixture.h"
#include "mls/signal_settings.h"
#include "mls/ui/mls_frame.h"
#include "mls/ui/mls_oszi_view.h"
#include "mls/ui/mls_window.h"
#include "room/ui/print_text_dialog.h"
#include "room/ui/sti_window.h"
#include "rta/rta_layout.h"
#include "rta/ui/delay_finder_window.h"
#include "rta/ui/rta_loudspeakers.h"
#include "rta/ui/rta_toolbar.h"
#include "toolbars/tb_item.h"
#include "toolbars/tb_mru_item.h"
#include "toolbars/ui/tb_toolbar.h"
#include "toolbars/ui/tb_ui_support.h"
#include "traces/project.h"
#include "traces/quick_trace_selection.h"
#include "traces/trace_environment.h"
#include "transfer/ui/fft_display.h"
#include "transfer/ui/transfer_mode.h"

#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPrintDialog>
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

// Where the main window is and how large.
std::string placeOf(const TZORMAT& w) {
    return std::to_string(w.x()) + "," + std::to_string(w.y()) + " " + std::to_string(w.width()) +
           "x" + std::to_string(w.height());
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
    // Kept over a restart too; otherwise only while the program runs.
    bool overRestart = true;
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

// An entry of a list box (-1: the last), chosen with the mouse in its drop-down list.
void pick(QComboBox& box, int entry) {
    if (entry < 0) entry = box.count() - 1;
    box.showPopup();
    QAbstractItemView* list = box.view();
    const QModelIndex item = list->model()->index(entry, 0);
    list->scrollTo(item);
    QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier,
                      list->visualRect(item).center());
}

// The oscilloscope chosen in the MLS window's type list, as the user chooses it (its last entry),
// and its frame; null when it did not come.
TFoszi* chooseScope(TMLS& mls) {
    pick(*mls.cbMessModus, -1);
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

constexpr std::int32_t kLiveSpectrum = 1; // the live analyser's spectrum mode
constexpr std::int32_t kLiveTransfer = 2; // the live analyser's transfer mode

const std::string kSmoothedCurve =
    std::string(QUORVEL_SOURCE_DIR) + "/tests/data/traces/saved_smoothed.qld";

// The transfer-function window when it is the one open, showing the smoothed curve chosen from
// the recent files as the user loads one; null when it did not come.
TFFTDISPLAY* transferWithCurve(TZORMAT& w) {
    auto* mode = dynamic_cast<TTransferMode*>(w.Modes().Window());
    TFFTDISPLAY* display = mode ? mode->Display() : nullptr;
    if (!display) return nullptr;
    TTBMRUList& list = w.Startup().MruLists().FFTFiles;
    list.Add(kSmoothedCurve);
    TTBMRUListMenu* menu = w.RecentFilesMenu(list);
    if (!menu) return nullptr;
    const int before = display->CurveCount();
    menu->Container().Items(0)->Click();
    if (!test::waitFor([&] { return display->CurveCount() > before; })) return nullptr;
    return display->Data().MainShown ? display : nullptr;
}

// The MLS window holding a measurement: measured first when it holds none; null when it did not
// come.
TMLS* measuredMls(TZORMAT& w) {
    if (w.CurrentWindow() != kModeMls) w.ModeAction(kModeMls)->trigger();
    TMLS* mls = nullptr;
    if (!test::waitFor([&] { return (mls = w.LeftArea()->findChild<TMLS*>()) != nullptr; }))
        return nullptr;
    if (!mls->MainDisplay().HasData()) {
        // A measurement of the first kind, also when the window was left as the oscilloscope.
        if (mls->cbMessModus->currentIndex() != 0) pick(*mls->cbMessModus, 0);
        if (!test::clickOnToolbar(mls->TBStart)) return nullptr;
        if (!test::waitFor(
                [&] { return mls->MainDisplay().HasData() && !mls->MeasurementActive(); }, 120000))
            return nullptr;
    }
    return mls;
}

// The speech-intelligibility printout of the MLS window's measurement, as the user prints it:
// STI in the MLS window, File, Print in its window, Print in the print dialog; `onText` runs on
// the print text dialog, which is then left with OK when `confirm`, else with Cancel. False when
// the print text dialog did not come.
bool printSti(TZORMAT& w, const std::function<void(TPrintText&)>& onText, bool confirm) {
    TMLS* mls = measuredMls(w);
    if (!mls) return false;
    bool printAsked = false, printed = false, texted = false, closed = false;
    QTimer driver;
    driver.setInterval(10);
    QObject::connect(&driver, &QTimer::timeout, [&] {
        QWidget* modal = QApplication::activeModalWidget();
        if (auto* d = qobject_cast<QPrintDialog*>(modal)) {
            d->accept();
        } else if (auto* f = qobject_cast<QFileDialog*>(modal)) {
            // Without a printer the print dialog asks for the PDF file to print into.
            f->selectFile(QDir::home().filePath(QStringLiteral("sti.pdf")));
            static_cast<QDialog*>(f)->accept();
        } else if (auto* t = qobject_cast<TPrintText*>(modal)) {
            texted = true;
            onText(*t);
            (confirm ? t->BitBtn1 : t->BitBtn2)->click();
        } else if (auto* sti = qobject_cast<TSTIWindow*>(modal)) {
            if (printed) {
                closed = true;
                driver.stop();
                sti->reject();
            } else if (!printAsked && sti->MenusEnabled()) {
                printAsked = true;
                // Print: the entry after the picture's, below the first line of the menu.
                for (int i = 0; i + 1 < sti->smDatei->Count(); ++i)
                    if (dynamic_cast<TTBSeparatorItem*>(sti->smDatei->Items(i))) {
                        QTimer::singleShot(0, sti, [&, item = sti->smDatei->Items(i + 1)] {
                            item->Click();
                            printed = true;
                        });
                        break;
                    }
            }
        }
    });
    driver.start();
    mls->aSTI->trigger();
    driver.stop();
    return texted && closed;
}

// The transfer-function window showing the smoothed curve of the MLS window's measurement, handed
// over by its Smooth FFT (measured first when the MLS window holds none); null when it did not
// come.
TFFTDISPLAY* transferWithMeasurement(TZORMAT& w) {
    TMLS* mls = measuredMls(w);
    if (!mls) return nullptr;
    mls->aSmoothFFT->trigger();
    TFFTDISPLAY* display = nullptr;
    test::waitFor([&] {
        auto* mode = dynamic_cast<TTransferMode*>(w.Modes().Window());
        display = mode ? mode->Display() : nullptr;
        return display && display->Data().MainShown && display->Data().CurveKind == 1;
    });
    return display;
}

// What the transfer window's calibration is: its file and whether it is on.
std::string calibrationOf(const TFFTDISPLAY& d) {
    if (d.Data().CalMessInfo.DataType <= 0) return "none";
    return d.Data().CalMessInfo.CalFile.Get() + (d.Calclick->Checked() ? ", on" : ", off");
}

// The delay finder opened with F7 in the live analyser: `act` runs on it once it shows (a
// question about silent inputs before it is answered Yes), then it is left with its cancel
// button. False when it did not come or did not go.
bool inDelayFinder(TRTA& rta, const std::function<void(TRTADelay&)>& act) {
    bool done = false;
    QTimer driver;
    driver.setInterval(10);
    QObject::connect(&driver, &QTimer::timeout, [&] {
        QWidget* modal = QApplication::activeModalWidget();
        if (auto* box = qobject_cast<QMessageBox*>(modal)) {
            if (QAbstractButton* yes = box->button(QMessageBox::Yes)) yes->click();
            return;
        }
        auto* f = qobject_cast<TRTADelay*>(modal);
        if (done || !f || !f->isVisible()) return;
        done = true;
        driver.stop();
        act(*f);
        f->bbUSE->click();
    });
    driver.start();
    rta.setFocus();
    QTest::keyClick(&rta, Qt::Key_F7);
    const bool gone = test::waitFor([&] { return done && !rta.findChild<TRTADelay*>(); });
    driver.stop();
    return gone;
}

// The range the finder's picture shows, as its checked button names it.
std::string rangeOf(TRTADelay& f) {
    for (QRadioButton* b : f.rgRange->findChildren<QRadioButton*>())
        if (b->isChecked()) return b->text().toStdString();
    return "<none checked>";
}

// The loudspeaker the live analyser's list shows in the transfer mode.
std::string speakerOf(TZORMAT& w) {
    if (!w.Pro().UseInQT() || w.Pro().GetLSCount() == 0) return "<no project>";
    TRTA* rta = activeAnalyser(w);
    if (!rta) return "<no analyser>";
    if (LiveAnalyserMode(rta) != kLiveTransfer) return "<not transfer>";
    QComboBox* box = rta->Loudspeakers().cbLautsprecher;
    if (!test::waitFor([&] { return !box->isHidden(); })) return "<no list>";
    return box->currentText().toStdString();
}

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

// The spectrum mode's memory trace as the live analyser offers it: empty, or shown or hidden,
// and whether the cursor's menu lists it; the analyser is put in the spectrum mode first.
std::string fftMemoryOf(TZORMAT& w) {
    TRTA* rta = activeAnalyser(w);
    if (!rta) return "<no analyser>";
    if (LiveAnalyserMode(rta) != kLiveSpectrum && !rta->setMode(kLiveSpectrum))
        return "<no spectrum mode>";
    const TMemTrace* memory = rta->ModeMemTrace(kLiveSpectrum);
    const TTBCustomItem* offered = rta->Toolbars().Item("Memory1");
    if (!offered) return "<no cursor menu item>";
    return "state " + std::to_string(memory ? memory->GetState() : 0) +
           (offered->Visible() ? ", in the cursor's menu" : ", not in the cursor's menu");
}

class KeptOverRestartTest : public test::MainWindowFixture {
protected:
    // A restart: the settings and the registry as a new process reads them.
    std::unique_ptr<TZORMAT> restart(std::unique_ptr<TZORMAT> w) {
        w.reset();
        user.reloadRegistry();
        settings = TGlobalSettings{};
        // A new process starts without a loudspeaker chosen.
        CurrentSpeaker() = -1;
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
             // A new account starts maximised: the user brings it back to normal first.
             w.showNormal();
             test::waitFor([&] { return !w.isMaximized(); });
             // A place where the whole window fits on the screen (a start brings a window
             // that does not fit into the screen), and large enough for the live analyser that
             // the next start opens in it: a window below the analyser's least size grows to it.
             w.resize(700, 540);
             w.move(41, 37);
             test::waitFor(
                 [&] { return w.pos() == QPoint(41, 37) && w.size() == QSize(700, 540); });
             return placeOf(w);
         },
         [](TZORMAT& w, const std::string&) { return placeOf(w); }},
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
             pick(*f->cbYMic, 5);
             pick(*f->cbYRef, 7);
             pick(*f->cbTSource, 1);
             f->seTLevel->setValue(-30);
             pick(*f->cbTime, 4);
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
        {"transfer window calibration", kModeTransfer,
         [this](TZORMAT& w, const std::set<QString>&, std::string&) {
             TFFTDISPLAY* d = transferWithMeasurement(w);
             if (!d) return std::string("<no measurement>");
             // The measured curve saved as the calibration (loaded, off), then switched on by
             // the calibration button.
             const std::string file = (dataDir() / "chain.qld").string();
             const TraceUi before = GetTraceUi();
             GetTraceUi().SaveDialog = [file](const FileDialogRequest&) {
                 return std::optional<std::string>(file);
             };
             // The header shown before saving is taken as it is.
             GetTraceUi().ShowFileInfo = [](TMessInfo&, const std::string&) {};
             d->aSaveAsCal->Click();
             GetTraceUi() = before;
             d->Calclick->Click();
             return calibrationOf(*d);
         },
         [](TZORMAT& w, const std::string&) {
             TFFTDISPLAY* d = transferWithMeasurement(w);
             return d ? calibrationOf(*d) : std::string("<no measurement>");
         }},
        {"transfer window microphone correction", kModeTransfer,
         [this](TZORMAT& w, const std::set<QString>&, std::string&) {
             TFFTDISPLAY* d = transferWithCurve(w);
             if (!d) return std::string("<no curve>");
             const std::filesystem::path file = dataDir() / "mic.qmc";
             std::filesystem::copy_file(
                 std::filesystem::path(QUORVEL_TEST_DIR) / "data" / "traces" / "mic.qmc", file);
             const TraceUi before = GetTraceUi();
             GetTraceUi().OpenDialog = [file](const FileDialogRequest&) {
                 return std::optional<std::string>(file.string());
             };
             d->MicCal->Click();
             GetTraceUi() = before;
             return std::string(d->MicCal->Checked() ? "on" : "off");
         },
         [](TZORMAT& w, const std::string&) {
             TFFTDISPLAY* d = transferWithCurve(w);
             if (!d) return std::string("<no curve>");
             return std::string(d->MicCal->Checked() ? "on" : "off");
         }},
        {"selected loudspeaker", kModeAnalyser,
         [this](TZORMAT& w, const std::set<QString>&, std::string&) {
             // A project of three loudspeakers for the quick traces, the program's project.
             TPro& pro = w.Pro();
             for (const char* name : {"Left", "Centre", "Right"})
                 pro.AddLS(name, "");
             pro.SetUseInQT(true);
             const std::string file = (dataDir() / "stage.qpn").string();
             if (!pro.SaveToFile(file)) return std::string("<project not saved>");
             settings.Project.Datei = file;
             TRTA* rta = activeAnalyser(w);
             if (!rta) return std::string("<no analyser>");
             if (LiveAnalyserMode(rta) != kLiveTransfer) rta->setMode(kLiveTransfer);
             // The list comes with the analyser's next start; the user picks the last entry.
             w.CloseCurrentMode();
             openMode(w, kModeAnalyser);
             rta = activeAnalyser(w);
             if (!rta) return std::string("<no analyser>");
             QComboBox* box = rta->Loudspeakers().cbLautsprecher;
             if (!waitFor([&] { return !box->isHidden(); })) return std::string("<no list>");
             pick(*box, -1);
             return speakerOf(w);
         },
         [](TZORMAT& w, const std::string&) { return speakerOf(w); }},
        {"delay finder range", kModeAnalyser,
         [](TZORMAT& w, const std::set<QString>&, std::string&) {
             TRTA* rta = activeAnalyser(w);
             if (!rta) return std::string("<no analyser>");
             std::string range = "<no finder>";
             inDelayFinder(*rta, [&](TRTADelay& f) {
                 const QList<QRadioButton*> ranges = f.rgRange->findChildren<QRadioButton*>();
                 if (ranges.size() < 3) return;
                 QTest::mouseClick(ranges[2], Qt::LeftButton);
                 range = rangeOf(f);
             });
             return range;
         },
         [](TZORMAT& w, const std::string&) {
             TRTA* rta = activeAnalyser(w);
             if (!rta) return std::string("<no analyser>");
             std::string range = "<no finder>";
             inDelayFinder(*rta, [&](TRTADelay& f) { range = rangeOf(f); });
             return range;
         },
         false},
        {"speech intelligibility print text", kModeMls,
         [](TZORMAT& w, const std::set<QString>&, std::string&) {
             std::string text = "<no print text dialog>";
             printSti(
                 w,
                 [&](TPrintText& t) {
                     t.memo->setPlainText(QStringLiteral("Main hall\nRow 12, seat 4"));
                     text = t.memo->toPlainText().toStdString();
                 },
                 true);
             return text;
         },
         [](TZORMAT& w, const std::string&) {
             std::string text = "<no print text dialog>";
             printSti(
                 w, [&](TPrintText& t) { text = t.memo->toPlainText().toStdString(); }, false);
             return text;
         }},
        {"live analyser spectrum memory trace", kModeAnalyser,
         [](TZORMAT& w, const std::set<QString>&, std::string&) {
             TRTA* rta = activeAnalyser(w);
             if (!rta) return std::string("<no analyser>");
             if (LiveAnalyserMode(rta) != kLiveSpectrum) rta->setMode(kLiveSpectrum);
             // The user keeps the live spectrum with F5 once the spectrum mode draws it.
             const bool drawn =
                 test::waitFor([&] { return AnalyserShowsLiveSpectrum(*rta); }, 60000);
             if (!drawn) return std::string("<no live curve>");
             rta->malen->setFocus(Qt::MouseFocusReason);
             test::waitFor([&] { return QApplication::focusWidget() == rta->malen; });
             QTest::keyClick(QApplication::focusWidget(), Qt::Key_F5);
             const TMemTrace* memory = rta->ModeMemTrace(kLiveSpectrum);
             test::waitFor([&] { return memory && memory->GetState() != 0; }, 60000);
             return fftMemoryOf(w);
         },
         [](TZORMAT& w, const std::string&) { return fftMemoryOf(w); }},
    };
    showAsPlaced = true;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        auto w = open();
        settle(*w);
        const std::set<QString> mainBars = toolbarNames(*w);
        openMode(*w, row.window);
        std::string key;
        const std::string before = row.read(*w, key);
        const std::string changed = row.change(*w, mainBars, key);
        // The change took: a value of its own, not one that says what was missing.
        ASSERT_FALSE(changed.empty());
        ASSERT_NE(changed.front(), '<') << changed;
        ASSERT_NE(changed, before) << "the change changed nothing";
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
        if (row.overRestart) {
            EXPECT_EQ(row.read(*w, key), changed) << "after a restart";
        }
        w->CloseCurrentMode();
        w.reset();
        user.reloadRegistry();
        settings = TGlobalSettings{};
    }
}

} // namespace kept_over_restart
} // namespace quorvel
