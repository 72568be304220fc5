// The transfer-function window's calibration commands as the user reaches them in both toolbar
// styles (the menus opened with a press and walked with clicks): saving the measured curve as a
// calibration stops the MLS window's repetition and offers the file to the macro that measured
// it; loading, and the recent calibrations of the curve's kind. Closing the window takes its EQ
// editor with it at once; a picture is written in the type its typed name says.

#include "transfer/ui/fft_display.h"
#include "transfer/ui/peq_set.h"
#include "transfer/ui/transfer_links.h"
#include "transfer/ui/transfer_mode.h"

#include "core/colour_scheme.h"
#include "core/error_log.h"
#include "core/global_settings.h"
#include "core/language_texts.h"
#include "core/mess_info.h"
#include "core/message_box.h"
#include "core/program_constants.h"
#include "core/ui/picture_dialog.h"
#include "graphics/ui/canvas.h"
#include "graphics/ui/log_grid.h"
#include "platform/sync/mutex.h"
#include "platform/sync/named_objects.h"
#include "platform/sync/waitable_object.h"
#include "support/temp_dir.h"
#include "support/ui/serve_until.h"
#include "toolbars/tb_item.h"
#include "toolbars/tb_mru_item.h"
#include "toolbars/ui/tb_toolbar.h"
#include "toolbars/ui/tb_ui_support.h"
#include "traces/program_traces.h"
#include "traces/target_trace.h"
#include "traces/trace_environment.h"
#include "traces/ui/trace_painters.h"
#include "traces/ui/xcurve_set.h"
#include "transfer/calibration_files.h"

#include <QAbstractButton>
#include <QApplication>
#include <QButtonGroup>
#include <QCursor>
#include <QFileDialog>
#include <QPointer>
#include <QSpinBox>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <thread>

namespace quorvel {
namespace {

namespace fs = std::filesystem;

// A recent-file list as the main window hands its menu to the window.
class RecentList final : public TTBMRUSource {
public:
    std::vector<std::string> files;
    std::vector<int> clicked;
    std::vector<std::string> Captions() const override { return files; }
    void ItemClick(int index) override { clicked.push_back(index); }
    ChangeHandler ExchangeChangeHandler(ChangeHandler handler) override {
        return std::exchange(handler_, std::move(handler));
    }

private:
    ChangeHandler handler_;
};

// The item of a menu level whose caption is `caption`.
const TTBCustomItem* shownItem(TTBView& view, const std::string& caption) {
    view.ValidatePositions();
    for (int i = 0; i < view.ViewerCount(); ++i)
        if (view.Viewers(i)->Item().Caption() == caption) return &view.Viewers(i)->Item();
    return nullptr;
}

// Presses on a toolbar's menu item (on its arrow for a split button) and clicks the entry of
// the menu that opens with `caption`; true when the entry was shown and its click has run.
bool chooseFromMenu(const TTBCustomItem* menu, const std::string& caption) {
    if (!test::ServeUntil([&] { return test::toolbarShowing(menu) != nullptr; })) return false;
    TTBToolbar* bar = test::toolbarShowing(menu);
    QWidget* client = bar->ClientWidget();
    client->window()->activateWindow();
    test::ServeUntil([client] { return QApplication::activeWindow() == client->window(); });
    TTBView& view = bar->View();
    view.ValidatePositions();
    const TTBItemViewer* v = view.Find(menu);
    auto* w = dynamic_cast<TTBWidgetViewWindow*>(view.Window());
    if (!v || !w) return false;
    const bool split = (menu->ItemStyle() & isCombo) != 0;
    const QPoint at =
        QPoint(split ? v->BoundsRect.right - 4 : (v->BoundsRect.left + v->BoundsRect.right) / 2,
               (v->BoundsRect.top + v->BoundsRect.bottom) / 2) +
        w->ClientOrigin();
    test::Script script;
    script
        .then("the menu shows the entry",
              [&] {
                  TTBView* level = test::chainView(1);
                  return level && shownItem(*level, caption) != nullptr;
              })
        .thenDo("click the entry", [&] {
            TTBView& level = *test::chainView(1);
            QTest::mouseClick(test::chainWindows()[1], Qt::LeftButton, {},
                              test::centreOf(level, shownItem(level, caption)));
        });
    script.start();
    QCursor::setPos(client->mapToGlobal(at));
    QTest::mouseMove(client, at);
    QTest::mouseClick(client, Qt::LeftButton, {}, at);
    const bool served =
        test::ServeUntil([] { return test::loopGone() && PendingPostedClicks() == 0; });
    EXPECT_TRUE(script.finished()) << "not done: " << script.failedStep();
    return served && script.finished();
}

class FftCalibrationCommands : public ::testing::Test {
protected:
    void SetUp() override {
        LoadLanguageFile(std::string(QUORVEL_SOURCE_DIR) + "/lang/English.qllf");
        savedSettings_ = GlobalSettings();
        GlobalSettings() = TGlobalSettings{};
        GlobalSettings().FFT.Low = -40;
        GlobalSettings().Anzeige.LowFFT = 20.0;
        GlobalSettings().Anzeige.HighFFT = 20000.0;
        GlobalSettings().Reg.Autofit = false;
        GlobalSettings().Dateien.LastCalDir = dir.path().string();
        SetFFTSize(16384);
        TransferWindowLinks() = {};
        savedUi_ = GetTraceUi();
        previousBox_ = SetMessageBoxHandler([this](const MessageBoxRequest& r) {
            boxes.push_back(r);
            return MessageAnswer::Yes;
        });
        traces = std::make_unique<TProgramTraces>();
        traces->CreateEQTrace(48000);
        area = std::make_unique<QWidget>();
        area->setLayout(new QVBoxLayout);
        area->resize(1100, 700);
        mode = std::make_unique<TTransferMode>(area.get(), nullptr, settingsFile());
        mode->Open();
        area->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(area.get()));
    }
    void TearDown() override {
        mode.reset();
        area.reset();
        traces.reset();
        SetMessageBoxHandler(previousBox_);
        GetTraceUi() = savedUi_;
        TransferWindowLinks() = {};
        // The tests after these find the settings as they were.
        GlobalSettings() = savedSettings_;
    }
    TFFTDISPLAY& display() { return *mode->Display(); }
    std::string settingsFile() const { return (dir.path() / "ZORSettings140.ini").string(); }
    // A measured spectrum (kind 0) or smoothed curve (kind 1), as the MLS window hands it over.
    // `minFrequency`: the start of a sweep, the lowest valid frequency.
    void measure(std::int32_t kind, double minFrequency = 0.0) {
        std::vector<double> ir(16384, 0.0);
        ir[20] = 0.5;
        ir[21] = 0.25;
        TMessInfo m = EmptyMessInfo();
        m.SampleRate = 48000;
        m.Name.Set("Chain");
        const int before = display().CurveCount();
        ASSERT_TRUE(display().UpdateFromMeasurement(ir, 0, 16384, kind, minFrequency, m));
        ASSERT_TRUE(test::ServeUntil([&] { return display().CurveCount() > before; }));
    }
    // The calibration menu of a toolbar style: the live style's submenu, the label style's
    // split button.
    const TTBCustomItem* calibrationMenu(std::int32_t style) {
        TFFTDISPLAY& d = display();
        d.SetToolbarMode(style);
        TTBToolbar* bar = style == 1 ? d.LabSetting : d.LiveToolBar;
        const std::string name = style == 1 ? "LabCal" : "LiveCal";
        for (int i = 0; i < bar->Items().Count(); ++i)
            if (bar->Items().Items(i)->Name() == name) return bar->Items().Items(i);
        return nullptr;
    }

    test::TempDir dir;
    std::unique_ptr<TProgramTraces> traces;
    std::unique_ptr<QWidget> area;
    std::unique_ptr<TTransferMode> mode;
    std::vector<MessageBoxRequest> boxes;

private:
    TraceUi savedUi_;
    TGlobalSettings savedSettings_;
    MessageBoxHandler previousBox_;
};

// Both styles reach "Save as calibration", "Load calibration" and the recent calibrations of the
// shown curve's kind (the label style, the default one, had only the switch).
TEST_F(FftCalibrationCommands, SaveLoadAndRecentCalibrationsInBothToolbarStyles) {
    RecentList spectra;
    RecentList smoothed;
    spectra.files = {"1 spectrum.qld"};
    smoothed.files = {"1 smoothed.qld"};
    TTBMRUListMenu spectraMenu(spectra);
    TTBMRUListMenu smoothedMenu(smoothed);
    TransferWindowLinks().recentCalibrations = [&](bool smooth) {
        return smooth ? &smoothedMenu : &spectraMenu;
    };
    for (const std::int32_t style : {1, 0}) {
        SCOPED_TRACE(::testing::Message() << "toolbar style " << style);
        measure(0);
        const TTBCustomItem* menu = calibrationMenu(style);
        ASSERT_NE(menu, nullptr);

        const fs::path file = dir.path() / ("chain" + std::to_string(style) + ".qld");
        int saveDialogs = 0;
        GetTraceUi().SaveDialog = [&](const FileDialogRequest& r) -> std::optional<std::string> {
            ++saveDialogs;
            EXPECT_EQ(r.Caption, LanguageText(205));
            return file.string();
        };
        ASSERT_TRUE(chooseFromMenu(menu, LanguageText(170)));
        EXPECT_EQ(saveDialogs, 1);
        ASSERT_TRUE(fs::exists(file));
        EXPECT_EQ(display().Data().CalMessInfo.DataType, kDataSpectrum) << "loaded back";

        // Load: the open dialog for the curve's calibrations; the chosen file is loaded, off.
        int openDialogs = 0;
        GetTraceUi().OpenDialog = [&](const FileDialogRequest& r) -> std::optional<std::string> {
            ++openDialogs;
            EXPECT_EQ(r.Caption, LanguageText(200));
            return file.string();
        };
        display().CalibrationOn();
        boxes.clear();
        ASSERT_TRUE(chooseFromMenu(menu, LanguageText(169)));
        EXPECT_EQ(openDialogs, 1);
        ASSERT_EQ(boxes.size(), 1u) << "the question whether to load another one";
        EXPECT_EQ(boxes[0].text, LanguageText(32));
        EXPECT_EQ(display().Data().CalMessInfo.DataType, kDataSpectrum);
        EXPECT_EQ(display().Data().FFTMessInfo.Calibrated, 0);

        // The recent calibrations of a spectrum, then of a smoothed curve.
        ASSERT_TRUE(chooseFromMenu(menu, "1 spectrum.qld"));
        EXPECT_EQ(spectra.clicked.size(), 1u);
        measure(1);
        ASSERT_TRUE(chooseFromMenu(menu, "1 smoothed.qld"));
        EXPECT_EQ(smoothed.clicked.size(), 1u);
        spectra.clicked.clear();
        smoothed.clicked.clear();
    }
}

// Each background repaint checks the target curve's item by the curve's visibility, whoever
// changed it; the item shows and hides the curve.
TEST_F(FftCalibrationCommands, TheTargetCurveItemFollowsTheCurvesVisibility) {
    traces->CreateTargetTrace(settingsFile());
    ASSERT_NE(TargetTrace(), nullptr);
    TargetTrace()->SetVisible(true);
    measure(1);
    TTBCustomItem* item = display().aXCurve;
    ASSERT_NE(item, nullptr);
    EXPECT_TRUE(item->Checked());
    const auto repainted = [&](const std::function<void()>& change) {
        const std::int32_t before = display().BackgroundCount();
        change();
        return test::ServeUntil([&] { return display().BackgroundCount() > before; });
    };
    ASSERT_TRUE(repainted([&] { item->Click(); }));
    EXPECT_FALSE(TargetTrace()->GetVisible());
    EXPECT_FALSE(item->Checked());
    // Shown again elsewhere (its settings window): the next background checks the item.
    ASSERT_TRUE(repainted([&] {
        TargetTrace()->SetVisible(true);
        display().RequestRedraw(kFftRedrawBackground);
    }));
    EXPECT_TRUE(item->Checked());
}

// With "Autofit", the axis of a calibrated curve starts no lower than the calibration's lowest
// valid frequency: a calibration valid from 40 Hz under a curve valid from 16 Hz starts it at
// 40 Hz.
TEST_F(FftCalibrationCommands, AFittedAxisStartsWhereTheCalibrationIsValid) {
    // A sweep from 40 Hz gives a curve valid from there; saved as the calibration.
    measure(1, 40.0);
    const TTBCustomItem* menu = calibrationMenu(1);
    ASSERT_NE(menu, nullptr);
    const fs::path file = dir.path() / "from40.qld";
    GetTraceUi().SaveDialog = [&](const FileDialogRequest&) -> std::optional<std::string> {
        return file.string();
    };
    ASSERT_TRUE(chooseFromMenu(menu, LanguageText(170)));
    ASSERT_TRUE(fs::exists(file));
    ASSERT_NEAR(display().Data().CalMessInfo.LowerFrequencyLimit, 40.0, 1e-9);
    display().CalibrationOn();
    GlobalSettings().Reg.Autofit = true;
    measure(1);
    ASSERT_NE(display().Data().FFTMessInfo.Calibrated, 0);
    ASSERT_LT(display().Data().ValidFromFreq, 40.0);
    const std::int32_t before = display().BackgroundCount();
    display().RequestRedraw(kFftRedrawBackgroundAndCurves);
    ASSERT_TRUE(test::ServeUntil([&] { return display().BackgroundCount() > before; }));
    EXPECT_NEAR(GlobalSettings().Anzeige.LowFFT, 40.0, 1e-9);
    // Without "Autofit" the axis stays where the user put it.
    GlobalSettings().Reg.Autofit = false;
    GlobalSettings().Anzeige.LowFFT = 20.0;
    display().RequestRedraw(kFftRedrawBackgroundAndCurves);
    ASSERT_TRUE(test::ServeUntil([&] { return display().BackgroundCount() > before + 1; }));
    EXPECT_EQ(GlobalSettings().Anzeige.LowFFT, 20.0);
}

// Saving the curve of a repeating macro measurement as a calibration stops the repetition first
// and then offers the file to the macro as its calibration.
TEST_F(FftCalibrationCommands, SaveAsCalibrationStopsTheRepeatAndOffersTheFileToTheMacro) {
    bool repeating = true;
    int stops = 0;
    std::vector<std::string> macroCalibrations;
    TransferLinks& l = TransferWindowLinks();
    l.mlsPresent = [] { return true; };
    l.mlsRepeating = [&] { return repeating; };
    l.activeMacro = [] { return 4; };
    l.macroName = [] { return std::string("Stage"); };
    l.stopRepeat = [&] {
        ++stops;
        repeating = false;
    };
    l.setMacroCalibration = [&](const std::string& f) {
        macroCalibrations.push_back(f);
        return true;
    };
    measure(1);
    const fs::path file = dir.path() / "stage.qld";
    GetTraceUi().SaveDialog = [&](const FileDialogRequest&) -> std::optional<std::string> {
        EXPECT_EQ(stops, 1) << "the repetition stops before the dialog";
        return file.string();
    };
    ASSERT_TRUE(chooseFromMenu(calibrationMenu(1), LanguageText(170)));
    EXPECT_EQ(stops, 1);
    ASSERT_TRUE(fs::exists(file));
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, LanguageText(496) + "Stage");
    EXPECT_EQ(boxes[0].caption, LanguageText(497) + "stage.qld");
    EXPECT_EQ(boxes[0].buttons, MessageButtons::YesNo);
    ASSERT_EQ(macroCalibrations.size(), 1u);
    EXPECT_EQ(macroCalibrations[0], file.string());
}

// The calibration switch, on, outlives a stored curve without a calibration shown meanwhile and
// the window closed and opened again with it: the next measured curve is calibrated.
TEST_F(FftCalibrationCommands, TheSwitchOutlivesAStoredCurveAndClosingTheWindow) {
    const auto kept = std::make_shared<TFftKeptState>();
    const auto open = [&] {
        mode.reset();
        mode = std::make_unique<TTransferMode>(area.get(), nullptr, settingsFile(), nullptr, kept);
        mode->Open();
    };
    open();
    measure(1);
    const std::string plain = (dir.path() / "plain.qld").string();
    ASSERT_TRUE(display().SaveTo(plain));
    const std::string cal = (dir.path() / "own.qld").string();
    ASSERT_EQ(SaveCurveAsCalibration(display().Data(), cal), kCalOk);
    ASSERT_TRUE(display().LoadLogCal(cal));
    QTest::keyClick(&display(), Qt::Key_C);
    ASSERT_EQ(display().Data().FFTMessInfo.Calibrated, 1);
    ASSERT_TRUE(display().LoadFile(plain));
    EXPECT_EQ(display().Data().FFTMessInfo.Calibrated, 0) << "shown as stored";
    open();
    EXPECT_EQ(display().Calclick->ImageIndex(), 3);
    measure(1);
    EXPECT_EQ(display().Data().FFTMessInfo.Calibrated, 1);
    EXPECT_EQ(display().Data().FFTMessInfo.CalFile.Get(), cal);
}

// With the EQ editor open, leaving the window closes the editor with it and answers at once,
// also while the window's lock is held elsewhere; a repaint still queued paints nothing.
TEST_F(FftCalibrationCommands, ClosingTheWindowClosesItsEqEditorAtOnce) {
    measure(1);
    display().aPEQ->Click();
    QPointer<TPEQSet> editor = PEQSet();
    ASSERT_FALSE(editor.isNull());
    ASSERT_TRUE(test::ServeUntil([&] { return editor->isVisible(); }));
    // Another thread holds the window's lock until the close is over.
    std::promise<void> held;
    std::promise<void> closed;
    std::thread holder([&] {
        std::shared_ptr<platform::Mutex> lok2 = platform::CreateNamedMutex("LOK2").object;
        const bool got = platform::WaitForSingle(*lok2, 5000).Acquired();
        held.set_value();
        closed.get_future().wait_for(std::chrono::seconds(60));
        if (got) lok2->Release();
    });
    held.get_future().wait();
    const std::int32_t backgrounds = display().BackgroundCount();
    display().RequestRedraw(kFftRedrawBackgroundAndCurves);
    const auto start = std::chrono::steady_clock::now();
    mode->Close();
    test::ServeUntil([&] { return editor.isNull(); }, std::chrono::seconds(10));
    const auto took = std::chrono::steady_clock::now() - start;
    closed.set_value();
    holder.join();
    EXPECT_EQ(PEQSet(), nullptr);
    EXPECT_TRUE(editor.isNull()) << "the editor stayed";
    EXPECT_EQ(display().BackgroundCount(), backgrounds) << "the closed window painted";
    // The lock used to be waited for 4 s, each queued repaint 20 s more.
    EXPECT_LT(took, std::chrono::seconds(3));
}

// A click in the target curve's settings window redraws the transfer window at once, with the
// curve at its new place.
TEST_F(FftCalibrationCommands, ATargetCurveChangeRedrawsTheWindowAtOnce) {
    traces->CreateTargetTrace(settingsFile());
    ASSERT_NE(TargetTrace(), nullptr);
    TargetTrace()->SetMode(kTargetXCurve);
    TargetTrace()->SetSeats(3);
    TargetTrace()->SetVisible(true);
    TXCurveSet settings;
    SetXCurveSet(&settings);
    const std::shared_ptr<void> unset(nullptr, [](void*) { SetXCurveSet(nullptr); });
    // The window as the program opens it, with the settings window there.
    mode.reset();
    mode = std::make_unique<TTransferMode>(area.get(), nullptr, settingsFile());
    mode->Open();
    measure(1);
    ShowXCurveSet();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&settings));
    test::ServeUntil([] { return false; }, std::chrono::milliseconds(100)); // no repaint left
    for (const int seat : {5, 0}) {
        SCOPED_TRACE(seat);
        const std::int32_t before = display().BackgroundCount();
        QAbstractButton* button = settings.seats->button(seat);
        ASSERT_NE(button, nullptr);
        QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(6, button->height() / 2));
        EXPECT_EQ(TargetTrace()->GetSeats(), seat + 1);
        EXPECT_TRUE(test::ServeUntil([&] { return display().BackgroundCount() > before; }));
    }
}

// The target curve's settings opened from this window (Shift+X, the cursor tools' item) show
// and edit the offset this window draws the curve with, its transfer offset: the curve on the
// graph moves with the box, and the live analyser's offset stays.
TEST_F(FftCalibrationCommands, TheTargetCurveOffsetOpenedHereIsThisWindowsOwn) {
    traces->CreateTargetTrace(settingsFile());
    InstallTargetCurveDraw();
    const std::shared_ptr<void> undraw(nullptr, [](void*) { TargetCurveDraw() = nullptr; });
    TTargetTrace& target = *TargetTrace();
    target.SetMode(kTargetXCurve);
    target.SetSeats(3);
    target.SetTraceOnly(false);
    target.SetVisible(true);
    TXCurveSet settings;
    SetXCurveSet(&settings);
    const std::shared_ptr<void> unset(nullptr, [](void*) { SetXCurveSet(nullptr); });
    mode.reset();
    mode = std::make_unique<TTransferMode>(area.get(), nullptr, settingsFile());
    mode->Open();
    measure(1);
    // The top of the target's tolerance band (+3 dB from 63 Hz to 2 kHz) on the graph: the
    // median over the columns from 100 Hz to 1 kHz, where the curve may cover a few.
    TGUIScheme scheme{};
    ASSERT_EQ(ZORGUI, nullptr);
    TZORGUI::DefaultScheme(0, scheme);
    const QRgb band = PlatformColour(scheme.Color(40)).rgb();
    const QRgb line = PlatformColour(scheme.Color(18)).rgb();
    const auto bandTop = [&] {
        const QImage& image = display().CurveBitmap();
        const double xs = display().XScale();
        const double low = GlobalSettings().Anzeige.LowFFT;
        std::vector<int> tops;
        for (int x = static_cast<int>(xs * std::log(100.0 / low));
             x <= static_cast<int>(xs * std::log(1000.0 / low)); ++x)
            for (int y = 0; y < image.height(); ++y)
                if (image.pixel(x, y) == band || image.pixel(x, y) == line) {
                    tops.push_back(y);
                    break;
                }
        if (tops.size() < 10) return -1;
        std::nth_element(tops.begin(), tops.begin() + tops.size() / 2, tops.end());
        return tops[tops.size() / 2];
    };
    const TTBCustomItem* toolItem = nullptr;
    for (int i = 0; i < display().LabPeaks->Items().Count(); ++i)
        if (display().LabPeaks->Items().Items(i)->Caption() == LanguageText(1256))
            toolItem = display().LabPeaks->Items().Items(i);
    ASSERT_NE(toolItem, nullptr);
    struct Case {
        const char* what;
        std::int32_t toolbarMode;
        std::function<void()> open;
    };
    const std::vector<Case> cases{
        {"Shift+X", 0,
         [&] {
             display().activateWindow();
             QTest::keyClick(&display(), Qt::Key_X, Qt::ShiftModifier);
         }},
        {"the cursor tools' item", 1, [&] { EXPECT_TRUE(test::clickOnToolbar(toolItem)); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        display().SetToolbarMode(c.toolbarMode);
        target.SetOffset(-30, false);
        target.SetOffset(0, true);
        // Last shown by the live analyser outside its transfer mode: its offset in the box.
        ShowXCurveSet();
        ASSERT_EQ(settings.seOffset->value(), -30);
        display().RequestRedraw(kFftRedrawBackgroundAndCurves);
        const std::int32_t drawn = display().CurveCount();
        ASSERT_TRUE(test::ServeUntil([&] { return display().CurveCount() > drawn; }));
        const int before = bandTop();
        ASSERT_GT(before, 0);
        c.open();
        ASSERT_TRUE(settings.isVisible());
        EXPECT_EQ(settings.seOffset->value(), 0);
        // Ten dB lower, typed into the box.
        const std::int32_t curves = display().CurveCount();
        settings.activateWindow();
        settings.seOffset->setFocus();
        settings.seOffset->selectAll();
        QTest::keyClicks(settings.seOffset, "-10");
        QTest::keyClick(settings.seOffset, Qt::Key_Return);
        EXPECT_EQ(target.GetOffset(true), -10);
        EXPECT_EQ(target.GetOffset(false), -30);
        ASSERT_TRUE(test::ServeUntil([&] { return display().CurveCount() > curves; }));
        const double pixelsPerDb =
            display().pbFFT->height() / static_cast<double>(display().Data().RangeDB);
        EXPECT_NEAR(bandTop() - before, 10.0 * pixelsPerDb, 1.5);
        settings.hide();
    }
}

// "x.png" typed with JPEG chosen is a PNG picture named x.png; "x.v2" becomes x.v2.jpg.
TEST_F(FftCalibrationCommands, APictureTakesTheTypeItsNameSays) {
    const std::vector<PictureEncoderEntry> encoders = PictureEncoderList();
    const auto indexOf = [&](const std::string& ext) {
        for (std::size_t i = 0; i < encoders.size(); ++i)
            if (encoders[i].extension == ext) return static_cast<int>(i);
        return -1;
    };
    const int jpeg = indexOf("jpg");
    ASSERT_GE(jpeg, 0) << "no JPEG writer";
    ASSERT_GE(indexOf("png"), 0);
    measure(1);
    struct Case {
        const char* typed;
        const char* written;
        std::string magic;
    } const cases[] = {{"x.png", "x.png", "\x89PNG"}, {"x.v2", "x.v2.jpg", "\xFF\xD8\xFF"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        GlobalSettings().Laden.Bild = dir.path().string();
        GlobalSettings().Save.PicType = 0;
        bool answered = false;
        QTimer::singleShot(0, [&] {
            auto* d = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            ASSERT_NE(d, nullptr);
            const QString filter = d->nameFilters()[jpeg];
            d->selectNameFilter(filter);
            emit d->filterSelected(filter);
            d->selectFile(QString::fromStdString((dir.path() / c.typed).string()));
            answered = true;
            QMetaObject::invokeMethod(d, "accept");
        });
        display().Bitmap1->Click();
        ASSERT_TRUE(answered);
        const fs::path written = dir.path() / c.written;
        ASSERT_TRUE(fs::exists(written));
        std::ifstream in(written, std::ios::binary);
        std::string head(c.magic.size(), '\0');
        in.read(head.data(), static_cast<std::streamsize>(head.size()));
        EXPECT_EQ(head, c.magic);
    }
}

} // namespace
} // namespace quorvel
