// The MLS window's toolbars as the user meets them: the six toolbars of the top dock and the
// compact bar of the bottom dock, shown by the toolbar style; the FFT size and smoothing menus of
// the evaluation bar; the file bar's loading (with its recent lists), saving and line width; the
// information item; the compact bar's menus; the side frame's delay memories; and what the raw
// loader's and the second response's dialogs say they load. Menus are opened with a press on
// their item and walked with clicks, as the user does.

#include "../mls_rig.h"
#include "core/colour_scheme.h"
#include "core/error_log.h"
#include "core/global_settings.h"
#include "core/language_texts.h"
#include "core/mru_list.h"
#include "core/ui/small_dialogs.h"
#include "graphics/ui/canvas.h"
#include "mls/signal_settings.h"
#include "mls/ui/mls_frame.h"
#include "mls/ui/mls_window.h"
#include "mls/ui/mls_window_support.h"
#include "mls/ui/mls_window_text.h"
#include "mls/ui/quick_trace_bar.h"
#include "platform/ini.h"
#include "platform/registry.h"
#include "support/oracle.h"
#include "support/temp_dir.h"
#include "toolbars/tb_mru_item.h"
#include "toolbars/ui/tb_dock.h"
#include "toolbars/ui/tb_toolbar.h"
#include "toolbars/ui/tb_ui_support.h"
#include "toolbars/ui/tb_view_control.h"
#include "traces/trace_environment.h"
#include "traces/ui/file_open_dialog.h"
#include "traces/ui/trace_ui_hooks.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QImage>
#include <QLabel>
#include <QListWidget>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace quorvel::test::mls_bars {
namespace {

constexpr int kRate = 48000;
constexpr auto kLong = std::chrono::seconds(60);

// Clicks through a menu that is about to open, level by level, from inside its loop: each entry
// (by name, or by caption for the entries of a recent list) is clicked in the next level once it
// is shown there. `firstLevel` is the menu's place in the loop's chain of windows: 1 under a
// toolbar, 0 for a menu of its own.
class MenuWalk {
public:
    MenuWalk(size_t firstLevel, std::vector<std::string> entries)
        : level_(firstLevel), entries_(std::move(entries)) {}
    void start() {
        deadline_ = std::chrono::steady_clock::now() + kLong;
        schedule();
    }
    bool finished() const { return next_ == entries_.size(); }
    std::string waitingFor() const { return finished() ? "" : entries_[next_]; }

private:
    void schedule() {
        QTimer::singleShot(5, &context_, [this] { poll(); });
    }
    const TTBCustomItem* find(TTBView& view) const {
        view.ValidatePositions();
        for (int i = 0; i < view.ViewerCount(); ++i) {
            const TTBCustomItem& item = view.Viewers(i)->Item();
            if (item.Name() == entries_[next_] || item.Caption() == entries_[next_]) return &item;
        }
        return nullptr;
    }
    void poll() {
        if (finished()) return;
        if (std::chrono::steady_clock::now() > deadline_) {
            key(Qt::Key_Escape); // leaves the loop; the walk stays unfinished
            key(Qt::Key_Escape);
            return;
        }
        const size_t level = level_ + next_;
        TTBView* view = chainView(level);
        const TTBCustomItem* item = view ? find(*view) : nullptr;
        schedule();
        if (!item) return;
        ++next_;
        deadline_ = std::chrono::steady_clock::now() + kLong;
        QTest::mouseClick(chainWindows()[level], Qt::LeftButton, {}, centreOf(*view, item));
    }

    size_t level_;
    std::vector<std::string> entries_;
    size_t next_ = 0;
    std::chrono::steady_clock::time_point deadline_;
    QObject context_;
};

// Where the user presses on a toolbar item: its middle, or for an item with a split arrow the
// left part (the command) or the arrow (its menu). In the toolbar's client widget.
QPoint pointOn(TTBToolbar& bar, const TTBCustomItem* item, bool arrow = false) {
    TTBView& view = bar.View();
    view.ValidatePositions();
    const TTBItemViewer* v = view.Find(item);
    auto* w = dynamic_cast<TTBWidgetViewWindow*>(view.Window());
    if (!v || !w) return {};
    const int y = (v->BoundsRect.top + v->BoundsRect.bottom) / 2;
    const bool split = (item->ItemStyle() & isCombo) != 0;
    const int x = !split  ? (v->BoundsRect.left + v->BoundsRect.right) / 2
                  : arrow ? v->BoundsRect.right - 4
                          : v->BoundsRect.left + 6;
    return QPoint(x, y) + w->ClientOrigin();
}

// Opens the menu of a toolbar item with a press and clicks through `entries`; the chosen
// entry's click has run when this returns true.
bool chooseOnToolbar(const TTBCustomItem* item, std::vector<std::string> entries,
                     bool arrow = false) {
    if (!ServeUntil([&] { return toolbarShowing(item) != nullptr; }, kLong)) return false;
    TTBToolbar* bar = toolbarShowing(item);
    QWidget* client = bar->ClientWidget();
    client->window()->activateWindow();
    ServeUntil([client] { return QApplication::activeWindow() == client->window(); }, kLong);
    const QPoint at = pointOn(*bar, item, arrow);
    // Without a menu to walk, the release on the item comes from inside the toolbar's loop.
    if (entries.empty()) {
        auto* release = new QTimer(client);
        QObject::connect(release, &QTimer::timeout, client, [release, client, at] {
            if (!TTBModalHandler::Current()) return;
            release->deleteLater();
            release->stop();
            QTest::mouseRelease(client, Qt::LeftButton, {}, at);
        });
        release->start(5);
    }
    MenuWalk walk(1, std::move(entries));
    walk.start();
    QCursor::setPos(client->mapToGlobal(at));
    QTest::mouseMove(client, at);
    if (walk.finished())
        QTest::mousePress(client, Qt::LeftButton, {}, at);
    else
        QTest::mouseClick(client, Qt::LeftButton, {}, at);
    const bool served = ServeUntil([] { return loopGone() && PendingPostedClicks() == 0; }, kLong);
    EXPECT_TRUE(walk.finished()) << "not shown: " << walk.waitingFor();
    return served && walk.finished();
}

// The toolbar library's view of a recent list.
class RecentSource final : public TTBMRUSource {
public:
    explicit RecentSource(TTBMRUList& list) : list_(list) {}
    std::vector<std::string> Captions() const override { return list_.Captions(); }
    void ItemClick(int index) override { list_.ItemClick(index); }
    ChangeHandler ExchangeChangeHandler(ChangeHandler handler) override {
        TTBMRUList::ChangeEvent old = std::exchange(list_.OnChange, nullptr);
        if (handler) list_.OnChange = [handler = std::move(handler)](TTBMRUList&) { handler(); };
        if (!old) return {};
        return [old = std::move(old), this] { old(list_); };
    }

private:
    TTBMRUList& list_;
};

class MlsBars : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_GT(LoadLanguageFile(std::string(QUORVEL_SOURCE_DIR) + "/lang/English.qllf"), 0);
        platform::SetRegistryFile((dir / "registry.txt").string());
        ASSERT_TRUE(runOracle("mls_time_files.py", {"write", dir.path().string()}, dir / "log"))
            << readFile(dir / "log");
        platform::IniFile ini((dir / "settings.ini").string());
        ini.WriteInteger("MLSWhite", "Length", 16384);
        ini.WriteInteger("MLSWhite", "AV", 2);
        GlobalSettings().Messung.Art = kMeasureWhiteMls;
        GlobalSettings().Messung.Live = kMeasureMir;
        GlobalSettings().Messung.LiveDirect = false;
        GlobalSettings().Makro.Mode = -1;
        GlobalSettings().Reg.AveragesReset = false;
        GlobalSettings().Anzeige.SWRTAIR = 1;
        SetFFTSize(32768);
        IRDisplay().Reset();
        IRDisplayLatch().Reset();
        CurrentMessInfo() = EmptyMessInfo();
        previousBox_ =
            SetMessageBoxHandler([](const MessageBoxRequest&) { return MessageAnswer::Yes; });
    }
    void TearDown() override {
        if (window) window->LeaveModule();
        window.reset();
        ZORGUI = nullptr;
        gui.reset();
        SetMessageBoxHandler(previousBox_);
        platform::SetRegistryFile("");
    }
    // The window as the program opens it, with the colour scheme's toolbar style.
    void open(int style) {
        gui = std::make_unique<TZORGUI>((dir / "scheme.ini").string());
        gui->SetMenuStyle(style);
        ZORGUI = gui.get();
        window = openMlsWindow(rig, (dir / "settings.ini").string(), kRate, QSize(1400, 700));
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    }
    // The window opened again in factory colour scheme `preset` (its colours switched off
    // unless `skin`) with the toolbar style; the scheme.
    TGUIScheme openInScheme(int style, int preset = 0, bool skin = true) {
        open(style);
        TGUIScheme scheme;
        TZORGUI::DefaultScheme(preset, scheme);
        scheme.UseSkin = skin;
        gui->LoadDefaults();
        gui->SetMenuStyle(style);
        gui->SetScheme(scheme);
        window.reset();
        window = openMlsWindow(rig, path("settings.ini"), kRate, QSize(1400, 700));
        return scheme;
    }
    std::string path(const char* name) const { return (dir / name).string(); }
    TTBToolbar* bar(const char* name) const { return window->findChild<TTBToolbar*>(name); }
    TTBDock* Labdock() const { return window->Labdock; }
    static TTBCustomItem* entry(TTBCustomItem& menu, const std::string& name) {
        for (int i = 0; i < menu.Count(); ++i)
            if (menu.Items(i)->Name() == name) return menu.Items(i);
        return nullptr;
    }

    TempDir dir;
    MlsRig rig{kRate, pureDelay(3.0)};
    std::unique_ptr<TZORGUI> gui;
    std::unique_ptr<TMLS> window;
    MessageBoxHandler previousBox_;
};

// The top dock holds the file, evaluation, macro, measurement and information bars left to right
// and the quick traces on the row below; the compact bar waits in the bottom dock. The compact
// style turns that round and picks the signal kept for it without starting it; the evaluation bar
// shows only with the full style and not for the oscilloscope.
TEST_F(MlsBars, TheToolbarStyleShowsTheTopBarsOrTheCompactBar) {
    open(1);
    auto* top = window->findChild<TTBDock*>("Labdock");
    auto* bottom = window->findChild<TTBDock*>("mlsDockbottom");
    ASSERT_TRUE(top && bottom);
    struct Bar {
        const char* name;
        int caption;
    };
    const Bar row0[] = {{"TBToolbar5", 3430},
                        {"TBToolbar6", 3380},
                        {"TBToolbar7", 3381},
                        {"tbLabMode", 3382},
                        {"TBToolbar4", 186}};
    int right = -1;
    for (const Bar& b : row0) {
        SCOPED_TRACE(b.name);
        TTBToolbar* t = bar(b.name);
        ASSERT_NE(t, nullptr);
        EXPECT_EQ(t->CurrentDock(), top);
        EXPECT_TRUE(t->isVisible());
        EXPECT_EQ(t->DockRow(), 0);
        EXPECT_EQ(t->windowTitle().toStdString(), LanguageText(b.caption));
        EXPECT_GT(t->x(), right);
        right = t->x() + t->width() - 1;
    }
    TTBToolbar* quick = bar("tbQT");
    ASSERT_NE(quick, nullptr);
    EXPECT_EQ(quick->CurrentDock(), top);
    EXPECT_TRUE(quick->isVisible());
    EXPECT_EQ(quick->windowTitle().toStdString(), LanguageText(2320));
    EXPECT_GE(quick->y(), bar("TBToolbar5")->y() + bar("TBToolbar5")->height());
    TTBToolbar* live = bar("LiveBar");
    ASSERT_NE(live, nullptr);
    EXPECT_EQ(live->CurrentDock(), bottom);
    EXPECT_EQ(live->windowTitle().toStdString(), LanguageText(3431));
    EXPECT_FALSE(live->isVisible());
    EXPECT_EQ(window->mlsframe->Layout(), 1);

    // The oscilloscope has nothing to hand over.
    window->cbMessModus->activated(window->cbMessModus->findData(kMeasureOszi));
    EXPECT_FALSE(bar("TBToolbar6")->isVisible());
    EXPECT_TRUE(bar("TBToolbar5")->isVisible());
    window->cbMessModus->activated(window->cbMessModus->findData(kMeasureSweep));
    EXPECT_TRUE(bar("TBToolbar6")->isVisible());
    window->LeaveModule();
    window.reset();

    // The compact style, with MIR kept for it.
    GlobalSettings().Messung.Live = kMeasureMir;
    open(0);
    EXPECT_TRUE(bar("LiveBar")->isVisible());
    EXPECT_TRUE(bar("tbQT")->isVisible());
    for (const Bar& b : row0)
        EXPECT_FALSE(bar(b.name)->isVisible()) << b.name;
    EXPECT_EQ(window->CurrentMeasurementType(), kMeasureMir);
    EXPECT_FALSE(window->MeasurementActive());
    EXPECT_EQ(window->mlsframe->Layout(), 0);
    // Each item of the compact bar is on it, the user macro with its face and caption.
    for (TTBCustomItem* item : {window->tbliveroom, window->tblivede, window->tbSMU,
                                window->LiveMLS, window->livesmooth, window->LiveTools})
        EXPECT_EQ(toolbarShowing(item), bar("LiveBar")) << item->Name();
    EXPECT_EQ(window->tbSMU->Caption(), LanguageText(7));
    EXPECT_NE(window->tbSMU->Images(), nullptr);
}

// Where the user put a toolbar in its dock is where it is when the window opens again.
TEST_F(MlsBars, TheTopDockLayoutIsKeptToTheNextOpening) {
    open(1);
    TTBToolbar* info = bar("TBToolbar4");
    ASSERT_NE(info, nullptr);
    // Moved to the quick traces' row, right of them.
    Labdock()->BeginUpdate();
    info->SetDockRow(1);
    info->SetDockPos(bar("tbQT")->x() + bar("tbQT")->width() + 40);
    Labdock()->EndUpdate();
    ASSERT_TRUE(waitFor([&] { return info->y() >= bar("tbQT")->y(); }, kLong));
    window->LeaveModule();
    window.reset();

    open(1);
    info = bar("TBToolbar4");
    EXPECT_EQ(info->DockRow(), bar("tbQT")->DockRow());
    EXPECT_EQ(info->y(), bar("tbQT")->y());
    EXPECT_GT(info->x(), bar("tbQT")->x());
    EXPECT_EQ(info->CurrentDock(), Labdock());
}

// An FFT size chosen in the evaluation bar's menu is checked there and sizes this hand-over and
// the next ones.
TEST_F(MlsBars, AnFftSizeFromItsMenuSizesTheNextHandOvers) {
    open(1);
    ASSERT_TRUE(measureOnce(rig, *window, kLong));
    const std::int32_t before = window->HandOverCount();
    ASSERT_TRUE(chooseOnToolbar(window->FFTMain, {"fft8k"}));
    EXPECT_EQ(GetFFTSize(), 8 * 1024);
    EXPECT_TRUE(entry(*window->FFTMain, "fft8k")->Checked());
    EXPECT_FALSE(entry(*window->FFTMain, "fft32k")->Checked());
    ASSERT_EQ(window->HandOverCount(), before + 1);
    EXPECT_EQ(window->LastHandOver().Samples.size(), 8192u);
    EXPECT_FALSE(window->LastHandOver().Smoothed);
    // The next hand-over, from the FFT item.
    ASSERT_TRUE(clickOnToolbar(window->tbFFT));
    ASSERT_EQ(window->HandOverCount(), before + 2);
    EXPECT_EQ(window->LastHandOver().Samples.size(), 8192u);
    ASSERT_TRUE(chooseOnToolbar(window->FFTMain, {"fft64k"}));
    EXPECT_EQ(GetFFTSize(), 65536);
    EXPECT_EQ(window->LastHandOver().Samples.size(), 65536u);
}

// "Smooth FFT" after the largest FFT size, which is longer than the 16384-sample measurement:
// the smoothed curve is made of a 32768-sample block (the size the item sets, checked in the size
// menu), holding the time window from its left border and zeros behind it, as the intake of the
// transfer-function window reads it; nothing goes to the error log.
TEST_F(MlsBars, SmoothFftAfterThe64kSizeHandsOverA32kBlock) {
    const std::string logFolder = ErrorLogFolder();
    SetErrorLogFolder(dir.path().string());
    struct RestoreLog {
        std::string folder;
        ~RestoreLog() { SetErrorLogFolder(folder); }
    } restoreLog{logFolder};
    open(1);
    ASSERT_TRUE(measureOnce(rig, *window, kLong));
    ASSERT_EQ(window->MainDisplay().Length(), 16384);
    const std::int32_t before = window->HandOverCount();
    ASSERT_TRUE(chooseOnToolbar(window->FFTMain, {"fft64k"}));
    ASSERT_EQ(window->HandOverCount(), before + 1);
    EXPECT_EQ(window->LastHandOver().Samples.size(), 65536u);
    ASSERT_TRUE(clickOnToolbar(window->tbSmoothFFT));
    ASSERT_EQ(window->HandOverCount(), before + 2);
    EXPECT_EQ(GetFFTSize(), 32768);
    EXPECT_TRUE(entry(*window->FFTMain, "fft32k")->Checked());
    EXPECT_FALSE(entry(*window->FFTMain, "fft64k")->Checked());
    const TFftHandOver& block = window->LastHandOver();
    EXPECT_TRUE(block.Smoothed);
    ASSERT_EQ(block.Samples.size(), 32768u);
    const std::int32_t left = window->LeftBorder();
    const std::int32_t right = window->RightBorder();
    EXPECT_EQ(block.Start, 0);
    EXPECT_EQ(block.End, right - left);
    ASSERT_GT(block.End, 0);
    ASSERT_LE(block.End, 32768);
    const std::vector<double> ir = window->MainDisplay().Samples();
    const auto n = static_cast<std::size_t>(block.End);
    for (std::size_t k = 0; k < block.Samples.size(); ++k) {
        const std::size_t at = static_cast<std::size_t>(left) + k;
        const double expected = k < n && at < ir.size() ? ir[at] : 0.0;
        ASSERT_EQ(block.Samples[k], expected) << k;
    }
    EXPECT_FALSE(std::filesystem::exists(dir / kErrorLogFileName))
        << readFile(dir / kErrorLogFileName);
}

// A time window of one sample, made with the window's keys (R takes the right border, End puts
// it just behind the left one), leaves a smoothed curve nothing to show: "Smooth FFT" says so in
// the status bar, hands nothing over and leaves the error log alone. Two samples more (the right
// arrow) are enough for a curve.
TEST_F(MlsBars, SmoothFftRefusesAWindowTooShortForACurve) {
    const std::string logFolder = ErrorLogFolder();
    SetErrorLogFolder(dir.path().string());
    struct RestoreLog {
        std::string folder;
        ~RestoreLog() { SetErrorLogFolder(folder); }
    } restoreLog{logFolder};
    open(1);
    ASSERT_TRUE(measureOnce(rig, *window, kLong));
    window->activateWindow();
    window->setFocus();
    QTest::keyClick(window.get(), Qt::Key_R);
    QTest::keyClick(window.get(), Qt::Key_End);
    const std::int32_t left = window->LeftBorder();
    ASSERT_EQ(window->RightBorder(), left + 1);
    const std::int32_t before = window->HandOverCount();
    ASSERT_TRUE(clickOnToolbar(window->tbSmoothFFT));
    EXPECT_EQ(window->HandOverCount(), before);
    EXPECT_EQ(window->StatusPanels[1]->text().toStdString(),
              "The time window is too short for a smoothed curve.");
    // F8, the key of "Smooth FFT", is refused alike.
    QTest::keyClick(window.get(), Qt::Key_F8);
    EXPECT_EQ(window->HandOverCount(), before);

    QTest::keyClick(window.get(), Qt::Key_Right);
    QTest::keyClick(window.get(), Qt::Key_Right);
    ASSERT_EQ(window->RightBorder(), left + 3);
    ASSERT_TRUE(clickOnToolbar(window->tbSmoothFFT));
    ASSERT_EQ(window->HandOverCount(), before + 1);
    EXPECT_TRUE(window->LastHandOver().Smoothed);
    EXPECT_EQ(window->LastHandOver().End, 3);
    EXPECT_FALSE(std::filesystem::exists(dir / kErrorLogFileName))
        << readFile(dir / kErrorLogFileName);
}

// The smoothing menu's full-window item hands over a window of 32768 samples starting 0.4 ms
// before the impulse: the device delays by 3 ms (144 samples), behind the record's 200-sample
// pre-roll, and 0.4 ms are 19 samples at 48 kHz.
TEST_F(MlsBars, TheSmoothingMenuHandsOverTheFullWindowBeforeThePeak) {
    open(1);
    ASSERT_TRUE(measureOnce(rig, *window, kLong));
    const std::int32_t before = window->HandOverCount();
    ASSERT_TRUE(chooseOnToolbar(window->SmoothMain, {"SmoothF1"}));
    EXPECT_EQ(window->LeftBorder(), 200 + 144 - 19);
    EXPECT_EQ(window->RightBorder(), 200 + 144 - 19 + 32768);
    EXPECT_TRUE(window->SmoothFft());
    ASSERT_EQ(window->HandOverCount(), before + 1);
    EXPECT_TRUE(window->LastHandOver().Smoothed);
    EXPECT_EQ(window->LastHandOver().Samples.size(), 32768u);
}

// The file bar: a click on the load items opens their dialogs, captioned by what they load; their
// arrows show the recent lists, whose entries load; the save menu saves; the line width steps
// 1, 2, 3, 5 and says so in its hint. The information item shows the loaded file's header.
TEST_F(MlsBars, TheFileBarLoadsSavesAndSetsTheLineWidth) {
    open(1);
    TTBMRUList timeFiles(8, "MRTTime");
    TTBMRUList secondFiles(4, "IR2");
    RecentSource timeSource(timeFiles);
    RecentSource secondSource(secondFiles);
    window->SetRecentLists(&timeFiles, &timeSource, &secondFiles, &secondSource);
    timeFiles.Add(path("signal.qtf"));
    secondFiles.Add(path("good.qld"));

    std::vector<std::string> captions;
    window->askOpenTimeFile = [&](const std::string& caption, const std::string&,
                                  const std::string&, int&) -> std::optional<std::string> {
        captions.push_back(caption);
        return std::nullopt;
    };
    ASSERT_TRUE(chooseOnToolbar(window->LoadList, {}));
    ASSERT_TRUE(chooseOnToolbar(window->loadIR2, {}));
    EXPECT_EQ(captions, (std::vector<std::string>{LanguageText(206), LanguageText(2106)}));

    ASSERT_TRUE(chooseOnToolbar(window->LoadList, {timeFiles.Captions().front()}, true));
    EXPECT_TRUE(window->MainDisplay().HasData());
    EXPECT_EQ(window->MainDisplay().Length(), 1024);
    ASSERT_TRUE(chooseOnToolbar(window->loadIR2, {secondFiles.Captions().front()}, true));
    EXPECT_TRUE(window->SecondShown());

    std::vector<std::string> saved;
    window->askSaveTimeFile = [&](const std::string&, const std::string& ext,
                                  const std::string&) -> std::optional<std::string> {
        saved.push_back(ext);
        return path("saved.wav");
    };
    ASSERT_TRUE(chooseOnToolbar(window->SaveMain, {"aSaveAsWave"}));
    ASSERT_EQ(saved.size(), 1u);
    EXPECT_TRUE(std::filesystem::exists(dir / "saved.wav"));

    for (int width : {2, 3, 5, 1}) {
        ASSERT_TRUE(clickOnToolbar(window->Liniendicke));
        EXPECT_EQ(GlobalSettings().Anzeige.SWRTAIR, width);
        EXPECT_EQ(window->Liniendicke->Hint(), LanguageText(104) + ": " + std::to_string(width));
    }

    std::vector<std::string> shown;
    GetTraceUi().ShowFileInfo = [&](TMessInfo&, const std::string& caption) {
        shown.push_back(caption);
    };
    ASSERT_TRUE(clickOnToolbar(window->Info));
    GetTraceUi().ShowFileInfo = nullptr;
    EXPECT_EQ(shown, std::vector<std::string>{LanguageText(187)});
    window->SetRecentLists(nullptr, nullptr, nullptr, nullptr);
}

// The arrows of the load items never open empty: a greyed line stands in the drop-down while its
// recent list holds no file, and goes once a file is in it.
TEST_F(MlsBars, AnEmptyRecentListShowsAGreyedLineInItsDropDown) {
    open(1);
    TTBMRUList timeFiles(8, "MRTTime");
    TTBMRUList secondFiles(4, "IR2");
    RecentSource timeSource(timeFiles);
    RecentSource secondSource(secondFiles);
    window->SetRecentLists(&timeFiles, &timeSource, &secondFiles, &secondSource);
    const auto noFiles = [](TTBCustomItem& menu) -> TTBCustomItem* {
        menu.BeforePopup(menu, false);
        for (int i = 0; i < menu.Count(); ++i)
            if (menu.Items(i)->Name().rfind("NoRecent", 0) == 0) return menu.Items(i);
        return nullptr;
    };
    for (TTBCustomItem* menu : {window->LoadList, window->loadIR2}) {
        TTBCustomItem* line = noFiles(*menu);
        ASSERT_NE(line, nullptr) << menu->Name();
        EXPECT_TRUE(line->Visible()) << menu->Name();
        EXPECT_FALSE(line->Enabled()) << menu->Name();
    }
    timeFiles.Add(path("signal.qtf"));
    secondFiles.Add(path("good.qld"));
    for (TTBCustomItem* menu : {window->LoadList, window->loadIR2}) {
        TTBCustomItem* line = noFiles(*menu);
        ASSERT_NE(line, nullptr) << menu->Name();
        EXPECT_FALSE(line->Visible()) << menu->Name();
    }
    window->SetRecentLists(nullptr, nullptr, nullptr, nullptr);
}

// The compact bar: the signal menu chooses a signal (started at once only with "LiveDirect"),
// the tools menu's FFT sizes hand over and its lock item locks the window.
TEST_F(MlsBars, TheCompactBarChoosesSignalsFftSizesAndTheLock) {
    GlobalSettings().Messung.Live = kMeasureWhiteMls;
    open(0);
    ASSERT_TRUE(
        chooseOnToolbar(window->LiveMLS, {mls_window_text::signalName(kMeasureSweep)}, true));
    EXPECT_EQ(window->CurrentMeasurementType(), kMeasureSweep);
    EXPECT_FALSE(window->MeasurementActive());
    EXPECT_EQ(GlobalSettings().Messung.Live, kMeasureSweep);
    ASSERT_TRUE(
        chooseOnToolbar(window->LiveMLS, {mls_window_text::signalName(kMeasureWhiteMls)}, true));
    EXPECT_EQ(window->CurrentMeasurementType(), kMeasureWhiteMls);

    ASSERT_TRUE(window->OpenTimeFile(path("signal.qtf")));
    const std::int32_t before = window->HandOverCount();
    ASSERT_TRUE(chooseOnToolbar(window->LiveTools, {"LiveFFT", "fft16k"}));
    EXPECT_EQ(GetFFTSize(), 16384);
    ASSERT_EQ(window->HandOverCount(), before + 1);
    EXPECT_EQ(window->LastHandOver().Samples.size(), 16384u);

    EXPECT_FALSE(window->IsLocked());
    ASSERT_TRUE(chooseOnToolbar(window->LiveTools, {"tbLockIt"}));
    EXPECT_TRUE(window->IsLocked());
    EXPECT_TRUE(window->mlsframe->LockW->Checked());

    // With "LiveDirect" the chosen signal starts.
    GlobalSettings().Messung.LiveDirect = true;
    rig.startFeeder();
    ASSERT_TRUE(
        chooseOnToolbar(window->LiveMLS, {mls_window_text::signalName(kMeasureWhiteMls)}, true));
    EXPECT_TRUE(window->MeasurementActive());
    window->StopMeasurement();
    EXPECT_TRUE(waitFor([&] { return !window->MeasurementActive(); }, kLong));
    rig.stopFeeder();
}

// In the compact style the signal item is split, as Start beside the signal choice: its arrow
// chooses the signal, its face starts the chosen signal and stops it again, and the item is named
// after the signal it starts.
TEST_F(MlsBars, TheCompactBarsSignalItemStartsTheChosenSignal) {
    GlobalSettings().Messung.Live = kMeasureWhiteMls;
    open(0);
    ASSERT_NE(window->LiveMLS->ItemStyle() & isCombo, 0u); // a split item
    EXPECT_EQ(window->LiveMLS->Caption(), mls_window_text::signalName(kMeasureWhiteMls));
    ASSERT_TRUE(
        chooseOnToolbar(window->LiveMLS, {mls_window_text::signalName(kMeasurePinkMls)}, true));
    EXPECT_EQ(window->CurrentMeasurementType(), kMeasurePinkMls);
    EXPECT_FALSE(window->MeasurementActive());
    EXPECT_EQ(window->LiveMLS->Caption(), mls_window_text::signalName(kMeasurePinkMls));
    EXPECT_EQ(window->LiveMLS->Hint(), mlsPink().InfoText(kRate));
    // The card plays nothing: the run waits for its first period until it is stopped.
    ASSERT_TRUE(chooseOnToolbar(window->LiveMLS, {}));
    EXPECT_TRUE(window->MeasurementActive());
    EXPECT_EQ(window->CurrentMeasurementType(), kMeasurePinkMls);
    EXPECT_TRUE(window->LiveMLS->Checked());
    ASSERT_TRUE(chooseOnToolbar(window->LiveMLS, {}));
    EXPECT_TRUE(waitFor([&] { return !window->MeasurementActive(); }, kLong));
    EXPECT_FALSE(window->LiveMLS->Checked());
}

// The side frame's delay item opens the delay memories at the mouse; the memory chosen keeps
// the cursor's time from the impulse's start (the cursor less the 200-sample pre-roll) with the
// rate.
TEST_F(MlsBars, SaveDelayOnTheSideFrameStoresTheCursor) {
    open(1);
    TTBToolbar* frameBar = window->mlsframe->findChild<TTBToolbar*>("TBToolbar2");
    ASSERT_NE(frameBar, nullptr);
    EXPECT_TRUE(frameBar->isVisible());
    EXPECT_EQ(frameBar->windowTitle().toStdString(), LanguageText(2600));
    ASSERT_TRUE(window->OpenTimeFile(path("signal.qtf")));
    window->SetTool(TTimeTool::Cursor);
    // The cursor at sample 700 of the 1024 on the overview strip.
    const int x = static_cast<int>(std::lround(700.0 * window->pbUnten->width() / 1024));
    QTest::mouseClick(window->pbUnten, Qt::LeftButton, {}, QPoint(x, 50));
    const std::int32_t cursor = window->CursorPosition();
    ASSERT_GT(cursor, 600);
    GlobalSettings().Reg.Delaytime[2] = TDelayMemory{};

    MenuWalk walk(0, {"delay31"});
    walk.start();
    ASSERT_TRUE(clickOnToolbar(window->mlsframe->SaveDelay));
    EXPECT_TRUE(waitFor([&] { return walk.finished() && loopGone(); }, kLong));
    waitFor([] { return PendingPostedClicks() == 0; }, kLong);
    EXPECT_EQ(GlobalSettings().Reg.Delaytime[2].Delay, cursor - 200);
    EXPECT_EQ(GlobalSettings().Reg.Delaytime[2].SampleRate, kRate);

    // The compact layout has no room for it.
    window->SetToolbarStyle(0);
    EXPECT_FALSE(frameBar->isVisible());
}

// The file menu's raw loader and second response open dialogs captioned by what they load; the
// program's dialog for the raw loader lists WAVE files and its status line says so.
TEST_F(MlsBars, TheRawAndSecondResponseDialogsSayWhatTheyLoad) {
    open(1);
    TTBCustomItem* file = entry(window->MlsMenu->Items(), "smFile");
    ASSERT_NE(file, nullptr);
    std::vector<std::string> captions;
    window->askOpenTimeFile = [&](const std::string& caption, const std::string&,
                                  const std::string&, int&) -> std::optional<std::string> {
        captions.push_back(caption);
        return std::nullopt;
    };
    ASSERT_TRUE(chooseOnToolbar(file, {"LoadRaw"}));
    ASSERT_TRUE(chooseOnToolbar(file, {"aLoadIR2"}));
    EXPECT_EQ(captions, (std::vector<std::string>{LanguageText(2110), LanguageText(2106)}));

    window->askOpenTimeFile = nullptr;
    InstallTraceUiHooks({});
    std::string title;
    std::string status;
    ModalWatch<TDravZORload> watch(
        [&](TDravZORload& dialog) {
            title = dialog.windowTitle().toStdString();
            status = dialog.StatusBar1->text().toStdString();
        },
        kLong);
    ASSERT_TRUE(chooseOnToolbar(file, {"LoadRaw"}));
    waitFor([&] { return watch.found; }, kLong);
    RemoveTraceUiHooks();
    EXPECT_TRUE(watch.found);
    EXPECT_EQ(title, LanguageText(2110));
    EXPECT_EQ(status, LanguageText(535));
}

// After the oscilloscope ran, the signal chosen next is what the status bar's panel 6 names.
TEST_F(MlsBars, ThePanelThatNamedTheOscilloscopeNamesTheSignalChosenAfterIt) {
    open(1);
    QTest::keyClick(window.get(), Qt::Key_O, Qt::ControlModifier);
    ASSERT_TRUE(window->OsziRunning());
    EXPECT_EQ(window->StatusPanels[6]->text().toStdString(), LanguageText(588));
    const int index = window->cbMessModus->findData(kMeasureWhiteMls);
    ASSERT_GE(index, 0);
    window->cbMessModus->setCurrentIndex(index);
    emit window->cbMessModus->activated(index);
    EXPECT_FALSE(window->OsziRunning());
    EXPECT_EQ(window->StatusPanels[6]->text().toStdString(),
              mls_window_text::signalName(kMeasureWhiteMls));
}

// The load dialog (F2) lists under its first entry, all measurement files, every file one of its
// entries offers: the time files (the older ".QTF" and the program's ".QLD") and the sound files.
TEST_F(MlsBars, TheLoadDialogsFirstEntryListsTheFilesOfEveryOther) {
    open(1);
    InstallTraceUiHooks({});
    std::vector<std::vector<std::string>> listed;
    std::vector<std::string> entries;
    ModalWatch<TDravZORload> watch(
        [&](TDravZORload& dialog) {
            dialog.SetFolder(dir.path().string());
            for (int i = 0; i < dialog.FilterComboBox1->count(); ++i) {
                dialog.FilterComboBox1->setCurrentIndex(i);
                entries.push_back(dialog.FilterComboBox1->itemText(i).toStdString());
                listed.push_back(dialog.ListedFiles());
            }
        },
        kLong);
    QTest::keyClick(window.get(), Qt::Key_F2);
    waitFor([&] { return watch.found; }, kLong);
    RemoveTraceUiHooks();
    ASSERT_TRUE(watch.found);
    ASSERT_GE(listed.size(), 3u);
    EXPECT_EQ(entries[0], LanguageText(779));
    std::set<std::string> all(listed[0].begin(), listed[0].end());
    for (std::size_t i = 1; i < listed.size(); ++i)
        for (const std::string& file : listed[i])
            EXPECT_TRUE(all.count(file)) << file << " under " << entries[i];
    for (const char* file : {"mono.wav", "signal.qtf", "good.qld"})
        EXPECT_TRUE(all.count(file)) << file;
    EXPECT_EQ(std::set<std::string>(listed[2].begin(), listed[2].end()),
              (std::set<std::string>{"beyond.qld", "good.qld", "negative.qld", "rate0.qld",
                                     "rate0.qtf", "signal.qtf", "toolong.qld"}));
}

// While a measurement runs the signal list is disabled: in each factory colour scheme it then
// shows its text in another colour than enabled (it reads as disabled), at a contrast to its face
// that stays readable (at least 3 : 1, measured on the list as drawn).
TEST_F(MlsBars, TheDisabledSignalListStaysReadableInEachScheme) {
    // The colour of the face (the most frequent colour) and of the text drawn on it (the pixel of
    // the greatest contrast to the face) in the list's left part, clear of its arrow.
    struct Look {
        QColor face;
        QColor text;
    };
    const auto look = [](QWidget* list) {
        const QImage image = list->grab().toImage();
        std::map<QRgb, int> counts;
        for (int y = 3; y < image.height() - 3; ++y)
            for (int x = 3; x < image.width() * 2 / 3; ++x)
                ++counts[image.pixel(x, y)];
        Look l;
        l.face = QColor(std::max_element(counts.begin(), counts.end(), [](auto& a, auto& b) {
                            return a.second < b.second;
                        })->first);
        double best = 0;
        for (const auto& [rgb, n] : counts)
            if (ContrastRatio(QColor(rgb), l.face) > best) {
                best = ContrastRatio(QColor(rgb), l.face);
                l.text = QColor(rgb);
            }
        return l;
    };
    for (int preset = 0; preset < kSchemePresetCount; ++preset) {
        SCOPED_TRACE(preset);
        openInScheme(1, preset);
        QComboBox* list = window->cbMessModus;
        ASSERT_TRUE(list->isEnabled());
        const Look enabled = look(list);
        rig.startFeeder();
        ASSERT_TRUE(clickOnToolbar(window->TBStart));
        ASSERT_TRUE(waitFor([&] { return !list->isEnabled(); }, kLong));
        const Look disabled = look(list);
        platform::PostMessage(window->Handle(), platform::WM_VIEWCMD, kMlsStop, 0);
        EXPECT_TRUE(waitFor([&] { return !window->MeasurementActive(); }, kLong));
        rig.stopFeeder();
        EXPECT_GE(ContrastRatio(disabled.text, disabled.face), kDisabledTextContrast)
            << disabled.text.name().toStdString() << " on " << disabled.face.name().toStdString();
        EXPECT_NE(disabled.text, enabled.text);
        window->LeaveModule();
        window.reset();
    }
}

// The status window of a repeated measurement wears the colour scheme: its face and its list in
// the form colour (23), the lines in the font colour (24); without the scheme it keeps the
// system's colours.
TEST_F(MlsBars, TheStatusWindowOfARepetitionWearsTheScheme) {
    // The most frequent colour of a picture, and whether it holds a pixel of the colour given.
    const auto face = [](const QImage& image) {
        std::map<QRgb, int> counts;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                ++counts[image.pixel(x, y)];
        return QColor(std::max_element(counts.begin(), counts.end(), [](auto& a, auto& b) {
                          return a.second < b.second;
                      })->first);
    };
    const auto holds = [](const QImage& image, const QColor& c) {
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                if (image.pixelColor(x, y).rgb() == c.rgb()) return true;
        return false;
    };
    for (const bool skin : {true, false}) {
        SCOPED_TRACE(skin ? "scheme" : "system colours");
        const TGUIScheme scheme = openInScheme(1, 0, skin);
        const QColor form = PlatformColour(scheme.Color(23));
        // The font colour as the program's contrast rule makes it readable on the form.
        const QColor font = ReadableOnFace(PlatformColour(scheme.Color(24)), form);
        ASSERT_NE(form.name(), QColor(Qt::white).name());
        GlobalSettings().Reg.StatusAn = true;
        ASSERT_TRUE(clickOnToolbar(window->tbRepeat));
        rig.startFeeder();
        ASSERT_TRUE(clickOnToolbar(window->TBStart));
        ASSERT_TRUE(waitFor(
            [&] { return window->MLSStatus && window->MLSStatus->ListBox1->count() >= 2; }, kLong));
        platform::PostMessage(window->Handle(), platform::WM_VIEWCMD, kMlsStop, 0);
        EXPECT_TRUE(waitFor([&] { return !window->MeasurementActive(); }, kLong));
        rig.stopFeeder();
        TMLSStatus& status = *window->MLSStatus;
        ASSERT_TRUE(status.isVisible());
        const QImage whole = status.grab().toImage();
        QListWidget& list = *status.ListBox1;
        // The first line, not the chosen one: drawn in the list's own colours.
        const QRect line = list.visualItemRect(list.item(0));
        const QImage firstLine =
            list.viewport()->grab(line.adjusted(0, 0, -line.width() / 2, 0)).toImage();
        if (skin) {
            EXPECT_EQ(face(whole).name().toStdString(), form.name().toStdString());
            EXPECT_EQ(face(firstLine).name().toStdString(), form.name().toStdString());
            EXPECT_TRUE(holds(firstLine, font)) << font.name().toStdString();
        } else {
            EXPECT_EQ(face(firstLine).name().toStdString(),
                      QApplication::palette().color(QPalette::Base).name().toStdString());
            EXPECT_NE(face(whole).name().toStdString(), form.name().toStdString());
        }
        window->LeaveModule();
        window.reset();
    }
}

// The window's own docks and their toolbars, top and bottom, take the scheme's form colour too,
// in both toolbar styles, with the scheme's text readable on it.
TEST_F(MlsBars, TheWindowsDocksWearTheFormColour) {
    for (const int style : {0, 1}) {
        SCOPED_TRACE(style);
        const QColor form = PlatformColour(openInScheme(style).Color(23));
        int bars = 0;
        for (TTBDock* dock : {window->Labdock, window->mlsDockbottom})
            for (TTBToolbar* t : dock->findChildren<TTBToolbar*>()) {
                if (!t->isVisible()) continue;
                SCOPED_TRACE(t->objectName().toStdString());
                ++bars;
                EXPECT_EQ(t->ClientWidget()->grab().toImage().pixelColor(1, 1).name(), form.name());
                EXPECT_GE(ContrastRatio(t->palette().color(QPalette::ButtonText), form), 3.0);
            }
        EXPECT_GT(bars, 0);
        window->LeaveModule();
        window.reset();
    }
}

// The side frame's docks and the toolbars in them take the form colour of the scheme (23), in
// both toolbar styles, as the window shows them.
TEST_F(MlsBars, TheSideFramesDocksWearTheFormColour) {
    for (const int style : {0, 1}) {
        SCOPED_TRACE(style);
        const std::string form = PlatformColour(openInScheme(style).Color(23)).name().toStdString();
        Tmlsframe& frame = *window->mlsframe;
        ASSERT_TRUE(frame.isVisible());
        int docks = 0;
        for (TTBDock* dock : {frame.MLSFrameDock, frame.LiveDock}) {
            if (!dock->isVisible() || dock->height() < 3) continue;
            SCOPED_TRACE(dock->objectName().toStdString());
            ++docks;
            QImage image(dock->size(), QImage::Format_RGB32);
            image.fill(Qt::magenta);
            dock->render(&image, QPoint(), QRegion(), QWidget::DrawWindowBackground);
            EXPECT_EQ(image.pixelColor(image.width() / 2, image.height() - 2).name().toStdString(),
                      form);
        }
        EXPECT_GT(docks, 0);
        int bars = 0;
        for (TTBToolbar* t : frame.findChildren<TTBToolbar*>()) {
            if (!t->isVisible()) continue;
            SCOPED_TRACE(t->objectName().toStdString());
            ++bars;
            EXPECT_EQ(t->ClientWidget()->grab().toImage().pixelColor(1, 1).name().toStdString(),
                      form);
        }
        EXPECT_GT(bars, 0);
        window->LeaveModule();
        window.reset();
    }
}

} // namespace
} // namespace quorvel::test::mls_bars
