// What the MLS window keeps and what it takes from the program's settings: a level problem
// starts the run again without ending the measurement, a stopped audio engine ends it, the
// response and its time window outlive the window, the stored borders, edge window, line width
// and averages reset are used, and a macro's time window is applied when its result is handed
// over.

#include "../mls_rig.h"
#include "audio/audio_control.h"
#include "core/colour_scheme.h"
#include "core/global_settings.h"
#include "core/language_texts.h"
#include "core/mess_info.h"
#include "core/program_constants.h"
#include "core/ui/small_dialogs.h"
#include "graphics/ui/canvas.h"
#include "mls/ir_display.h"
#include "mls/macro.h"
#include "mls/signal_settings.h"
#include "mls/time_window.h"
#include "mls/ui/mls_frame.h"
#include "mls/ui/mls_oszi_view.h"
#include "mls/ui/mls_window.h"
#include "mls/ui/mls_window_support.h"
#include "mls/ui/quick_trace_bar.h"
#include "platform/ini.h"
#include "platform/registry.h"
#include "support/temp_dir.h"
#include "toolbars/ui/tb_dock.h"
#include "toolbars/ui/tb_toolbar.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QComboBox>
#include <QImage>
#include <QLabel>
#include <QTest>

#include <chrono>
#include <cmath>
#include <fstream>
#include <optional>

namespace quorvel::test {
namespace {

constexpr int kRate = 48000;

// The program-wide state the window reads, as a fresh program has it.
void resetProgramState() {
    IRDisplay().Reset();
    CurrentMessInfo() = EmptyMessInfo();
    TGlobalSettings& g = GlobalSettings();
    g = TGlobalSettings{};
    g.Messung.Art = kMeasureWhiteMls;
    g.Makro.Mode = -1;
    g.Reg.StartL = 200;
    g.Reg.StartR = kRate / 100;
    g.Reg.AveragesReset = false;
    g.MLS.ShowRE = true;
    g.MLS.RoundWin = 3;
    g.MLS.UseRoundWin = true;
    g.Anzeige.SWRTAIR = 1;
    g.Anzeige.MLSHighVertical = false;
    MLSWhite().SetAverages(1);
}

class MlsWindowState : public ::testing::Test {
protected:
    void SetUp() override {
        // The window writes "Averages Reset" to the registry at once: a registry of the test's own.
        platform::SetRegistryFile((dir / "registry.txt").string());
        resetProgramState();
        platform::IniFile ini(file());
        ini.WriteInteger("MLSWhite", "Length", 16384);
        open();
    }
    void TearDown() override {
        close();
        platform::SetRegistryFile("");
    }

    std::string file() const { return (dir / "settings.ini").string(); }
    void open() { window = openMlsWindow(rig, file(), kRate); }
    void close() {
        if (!window) return;
        window->LeaveModule();
        window.reset();
    }

    TempDir dir;
    MlsRig rig{kRate, pureDelay(3.0)};
    std::unique_ptr<TMLS> window;
};

// A reference at full level and a microphone 60 dB down: every period is too quiet.
class MlsLevelProblem : public MlsWindowState {
protected:
    platform::VirtualDeviceSettings quietMicrophone() {
        platform::VirtualDeviceSettings s = pureDelay(3.0);
        s.gainDb = -60.0;
        return s;
    }
    MlsRig quiet{kRate, quietMicrophone()};
};

TEST_F(MlsLevelProblem, ARestartAfterALevelProblemKeepsTheWindowMeasuring) {
    // The window on the quiet rig.
    close();
    window = openMlsWindow(quiet, file(), kRate);
    quiet.startFeeder();
    EXPECT_TRUE(test::clickOnToolbar(window->TBStart));
    ASSERT_TRUE(window->MeasurementActive());
    bool stayed = true;
    // Each restart ends the worker before it; the measurement goes on through all of them.
    const bool restarted = waitFor(
        [&] {
            stayed = stayed && window->MeasurementActive() && window->TBStart->Checked();
            return window->RunsStarted() >= 4;
        },
        std::chrono::seconds(60));
    quiet.stopFeeder();
    EXPECT_TRUE(restarted) << "runs started: " << window->RunsStarted();
    EXPECT_TRUE(window->LevelProblem());
    EXPECT_TRUE(stayed);
    EXPECT_TRUE(window->MeasurementActive());
    EXPECT_TRUE(window->TBStart->Checked());
    // Stopped by the user, it ends.
    EXPECT_TRUE(test::clickOnToolbar(window->TBStart));
    EXPECT_TRUE(waitFor([&] { return !window->MeasurementActive(); }, std::chrono::seconds(60)));
    EXPECT_FALSE(window->TBStart->Checked());
}

// A repetition drops a period of a bad level and goes on, and the level window says why.
TEST_F(MlsLevelProblem, ARepetitionShowsTheLevelProblemAndGoesOn) {
    close();
    window = openMlsWindow(quiet, file(), kRate);
    EXPECT_TRUE(test::clickOnToolbar(window->tbRepeat));
    quiet.startFeeder();
    EXPECT_TRUE(test::clickOnToolbar(window->TBStart));
    ASSERT_NE(window->LevelInfo, nullptr);
    const bool shown =
        waitFor([&] { return window->LevelInfo->isVisible(); }, std::chrono::seconds(30));
    quiet.stopFeeder();
    EXPECT_TRUE(shown);
    EXPECT_EQ(window->RunsStarted(), 1);
    EXPECT_TRUE(window->MeasurementActive());
    EXPECT_TRUE(window->IsRepeatOn());
    window->StopMeasurement();
    EXPECT_FALSE(window->LevelInfo->isVisible());
}

// Esc ends a repeated measurement, and the status bar says so: the status before the run is
// back and no progress is left, also when the run's last reports arrive after the stop.
TEST_F(MlsWindowState, EscEndsARepeatAndClearsItsStatus) {
    const QString before = window->StatusPanels[1]->text();
    EXPECT_TRUE(test::clickOnToolbar(window->tbRepeat));
    ASSERT_TRUE(window->IsRepeatOn());
    rig.startFeeder();
    EXPECT_TRUE(test::clickOnToolbar(window->TBStart));
    // A result is in and the next measurement of the repetition is under way.
    const auto measuring = [&] {
        const QString progress = window->StatusPanels[7]->text();
        return window->MainDisplay().HasData() && progress.endsWith('%') && progress != "0%";
    };
    ASSERT_TRUE(waitFor(measuring, std::chrono::seconds(60)));
    window->setFocus();
    QTest::keyClick(window.get(), Qt::Key_Escape);
    EXPECT_FALSE(window->MeasurementActive());
    EXPECT_FALSE(window->IsRepeatOn());
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::processEvents();
        platform::ProcessMessages();
    }
    rig.stopFeeder();
    EXPECT_EQ(window->StatusPanels[1]->text(), before);
    EXPECT_EQ(window->StatusPanels[7]->text(), QString());
    EXPECT_FALSE(window->TBStart->Checked());
}

// Ctrl+O while a repetition measures starts the oscilloscope, the window's measurement type
// from then on: the repetition ends and Start runs and stops the scope. Choosing a measurement
// signal again lets Start measure again at once.
TEST_F(MlsWindowState, CtrlOWhileRepeatingTakesTheScopeAndAChosenSignalMeasuresAgain) {
    EXPECT_TRUE(test::clickOnToolbar(window->tbRepeat));
    rig.startFeeder();
    EXPECT_TRUE(test::clickOnToolbar(window->TBStart));
    ASSERT_TRUE(waitFor([&] { return window->MainDisplay().HasData(); }, std::chrono::seconds(60)));
    ASSERT_TRUE(window->MeasurementActive());
    window->activateWindow();
    window->setFocus();
    QTest::keyClick(window.get(), Qt::Key_O, Qt::ControlModifier);
    EXPECT_TRUE(window->OsziRunning());
    EXPECT_FALSE(window->MeasurementActive());
    EXPECT_EQ(window->CurrentMeasurementType(), kMeasureOszi);
    EXPECT_EQ(window->cbMessModus->currentData().toInt(), kMeasureOszi);
    // Start now belongs to the scope: it stops it, and no measurement starts.
    EXPECT_TRUE(test::clickOnToolbar(window->TBStart));
    EXPECT_FALSE(window->OsziRunning());
    EXPECT_FALSE(window->MeasurementActive());
    // The user chooses the white MLS in the type box; Start measures again.
    const int index = window->cbMessModus->findData(kMeasureWhiteMls);
    ASSERT_GE(index, 0);
    window->cbMessModus->setCurrentIndex(index);
    emit window->cbMessModus->activated(index);
    const std::int32_t runs = window->RunsStarted();
    EXPECT_TRUE(test::clickOnToolbar(window->TBStart));
    EXPECT_TRUE(window->MeasurementActive());
    EXPECT_TRUE(waitFor([&] { return window->RunsStarted() > runs; }, std::chrono::seconds(30)));
    window->StopMeasurement();
    rig.stopFeeder();
    EXPECT_FALSE(window->MeasurementActive());
}

TEST_F(MlsWindowState, AStoppedAudioEngineEndsTheRun) {
    rig.startFeeder();
    EXPECT_TRUE(test::clickOnToolbar(window->TBStart));
    ASSERT_TRUE(window->MeasurementActive());
    ASSERT_TRUE(AudioDriverRunning());
    SetAudioDriver(kAudioDriverNone, nullptr);
    EXPECT_FALSE(AudioDriverRunning());
    EXPECT_TRUE(waitFor([&] { return !window->MeasurementActive(); }, std::chrono::seconds(60)));
    EXPECT_FALSE(window->TBStart->Checked());
    rig.stopFeeder();
    SetAudioDriver(kAudioDriverWave, &rig);
}

// The response, its header and its time window belong to the program: a new window (as after a
// visit to the live analyser) shows them, and the room and STI evaluation is there again.
TEST_F(MlsWindowState, TheResponseAndItsWindowOutliveTheWindow) {
    ASSERT_TRUE(measureOnce(rig, *window, std::chrono::seconds(60)));
    ASSERT_EQ(window->MainDisplay().PeakIndex(), 200 + 144);
    cutWindowOnStrip(*window, 300, 1500);
    const std::int32_t left = window->LeftBorder();
    const std::int32_t right = window->RightBorder();
    ASSERT_NEAR(left, 300, 40);
    ASSERT_NEAR(right, 1500, 40);
    const std::string caption = window->MainDisplay().GetHeader().Name.Get();
    close();
    // The window's borders are in the settings, in microseconds (48 kHz).
    EXPECT_EQ(GlobalSettings().Reg.StartL, std::lround(left * 1e6 / 48000.0));
    EXPECT_EQ(GlobalSettings().Reg.StartR, std::lround(right * 1e6 / 48000.0));

    open();
    EXPECT_TRUE(window->MainDisplay().HasData());
    EXPECT_EQ(window->MainDisplay().PeakIndex(), 200 + 144);
    EXPECT_EQ(window->MainDisplay().GetHeader().Name.Get(), caption);
    EXPECT_EQ(window->LeftBorder(), left);
    EXPECT_EQ(window->RightBorder(), right);
    EXPECT_EQ(window->GetEvaluationParams().PeakReference, 344);
    EXPECT_TRUE(window->aRoom->isEnabled());
    EXPECT_TRUE(window->aSTI->isEnabled());
    // A new measurement keeps the window too.
    ASSERT_TRUE(measureOnce(rig, *window, std::chrono::seconds(60)));
    EXPECT_EQ(window->LeftBorder(), left);
    EXPECT_EQ(window->RightBorder(), right);
}

TEST_F(MlsWindowState, StoredBordersComeBackInSamples) {
    struct Case {
        std::int32_t startL, startR; // as stored
        std::int32_t left, right;    // in samples at 48 kHz
    };
    const Case cases[] = {
        {4166, 10000, 200, 480},
        {0, 2000000, 0, 96000},
        // The first start's values are sample positions: time zero and 10 ms on.
        {200, 480, 200, 680},
        // Nothing usable: the first 100 ms after time zero.
        {5000, 5000, 0, 200 + 4800},
    };
    for (const Case& c : cases) {
        close();
        GlobalSettings().Reg.StartL = c.startL;
        GlobalSettings().Reg.StartR = c.startR;
        open();
        EXPECT_EQ(window->LeftBorder(), c.left) << c.startL;
        EXPECT_EQ(window->RightBorder(), c.right) << c.startR;
    }
}

// Full size (the key F, the Tools menu's item) shows the whole response. Before anything was
// measured there is none: the window keeps its borders, and the first measurement shows them.
// A locked window keeps its borders and its lock.
TEST_F(MlsWindowState, FullSizeKeepsTheBordersOfAnEmptyOrALockedWindow) {
    struct Case {
        bool key; // the key F, else the Tools menu's item
        bool locked;
    };
    const Case cases[] = {{true, false}, {false, false}, {true, true}, {false, true}};
    const auto fullSizeItem = [&]() -> TTBCustomItem* {
        TTBCustomItem* tools = nullptr;
        for (int i = 0; i < window->MlsMenu->Items().Count(); ++i)
            if (window->MlsMenu->Items().Items(i)->Name() == "smTools")
                tools = window->MlsMenu->Items().Items(i);
        if (!tools) return nullptr;
        for (int i = 0; i < tools->Count(); ++i)
            if (tools->Items(i)->Name() == "aFull") return tools->Items(i);
        return nullptr;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.key ? "key F" : "menu") + (c.locked ? ", locked" : ", empty"));
        close();
        open();
        if (c.locked) {
            ASSERT_TRUE(measureOnce(rig, *window, std::chrono::seconds(60)));
            ASSERT_TRUE(clickOnToolbar(window->mlsframe->LockW));
            ASSERT_TRUE(window->IsLocked());
        }
        const std::int32_t left = window->LeftBorder();
        const std::int32_t right = window->RightBorder();
        ASSERT_GT(right - left, 2);
        if (c.key) {
            QTest::keyClick(window.get(), Qt::Key_F);
        } else {
            TTBCustomItem* item = fullSizeItem();
            ASSERT_NE(item, nullptr);
            // A greyed item does not take the click.
            if (item->Enabled()) item->Click();
        }
        EXPECT_EQ(window->LeftBorder(), left);
        EXPECT_EQ(window->RightBorder(), right);
        EXPECT_EQ(window->IsLocked(), c.locked);
        if (!c.locked) {
            ASSERT_TRUE(measureOnce(rig, *window, std::chrono::seconds(60)));
            EXPECT_EQ(window->LeftBorder(), left);
            EXPECT_EQ(window->RightBorder(), right);
            // And with a response, Full size shows all of it.
            QTest::keyClick(window.get(), Qt::Key_F);
            EXPECT_EQ(window->RightBorder(), window->MainDisplay().Length());
        }
    }
}

TEST_F(MlsWindowState, FirstStartBordersFollowTheRateTheDriverRunsAt) {
    // A new user sets the card to another rate before the first measurement: the first start's
    // borders were made at 48 kHz, and the window opens at the driver's rate.
    for (const std::int32_t rate : {44100, 96000, 192000}) {
        close();
        GlobalSettings().Reg.StartL = 200;
        GlobalSettings().Reg.StartR = kRate / 100;
        window = openMlsWindow(rig, file(), rate);
        EXPECT_EQ(window->LeftBorder(), 200) << rate;
        EXPECT_EQ(window->RightBorder(), 200 + rate / 100) << rate;
    }
}

TEST_F(MlsWindowState, EdgeWindowSettingsAreUsed) {
    close();
    GlobalSettings().MLS.ShowRE = false;
    GlobalSettings().MLS.RoundWin = 2;
    GlobalSettings().MLS.UseRoundWin = false;
    open();
    EXPECT_FALSE(window->aShowRE->isChecked());
    EXPECT_FALSE(window->RoundEdge());
    EXPECT_EQ(window->GetMeasurementInfo().WindowShape & 0x7F, 2);
    EXPECT_EQ(window->GetMeasurementInfo().EdgeWindowApplied, 0);
    // Shown, the edge window's name is in the caption of a response measured with it in use.
    window->aShowRE->trigger();
    close();
    EXPECT_TRUE(GlobalSettings().MLS.ShowRE);
    GlobalSettings().MLS.UseRoundWin = true;
    open();
    EXPECT_TRUE(window->aShowRE->isChecked());
    EXPECT_TRUE(window->RoundEdge());
    ASSERT_TRUE(measureOnce(rig, *window, std::chrono::seconds(60)));
    EXPECT_EQ(window->MainDisplay().EdgeWindow() & 0x7F, 2);
    const std::string title = window->MainDisplay().Title(kIRLinear);
    EXPECT_NE(title.find(WindowShapeName(2)), std::string::npos) << title;
}

TEST_F(MlsWindowState, KeyVGivesTheViewTheStripsHeight) {
    EXPECT_TRUE(window->pbUnten->isVisible());
    const int before = window->pBTop32->height();
    window->setFocus();
    QTest::keyClick(window.get(), Qt::Key_V);
    EXPECT_TRUE(GlobalSettings().Anzeige.MLSHighVertical);
    EXPECT_FALSE(window->pbUnten->isVisible());
    EXPECT_TRUE(
        waitFor([&] { return window->pBTop32->height() > before; }, std::chrono::seconds(60)));
    // The next window opens tall.
    close();
    open();
    EXPECT_FALSE(window->pbUnten->isVisible());
    // Typed over the view (it takes the focus on a click), the key reaches the window.
    EXPECT_EQ(window->pBTop32->focusPolicy(), Qt::ClickFocus);
    QTest::keyClick(window->pBTop32, Qt::Key_V);
    EXPECT_FALSE(GlobalSettings().Anzeige.MLSHighVertical);
    EXPECT_TRUE(window->pbUnten->isVisible());
}

// The view in the scheme's colours; the curve as wide as "SWRTAIR" says.
TEST_F(MlsWindowState, TheViewUsesTheSchemesColoursAndLineWidth) {
    TGUIScheme scheme;
    TZORGUI::DefaultScheme(0, scheme);
    const QColor background = PlatformColour(scheme.Color(1));
    const QColor curve = PlatformColour(scheme.Color(2));
    ASSERT_GT(curve.blue() - curve.red(), 100); // the factory scheme's curve is blue
    ASSERT_TRUE(measureOnce(rig, *window, std::chrono::seconds(60)));
    window->SetBorders(200, 1200);
    // Rows touched by the curve (blue, also where it is blended into the neutral background and
    // grid) in a column of the flat part after the impulse.
    const auto curveRows = [&] {
        const QImage image = window->pBTop32->grab().toImage();
        EXPECT_EQ(image.pixelColor(image.width() - 2, image.height() * 3 / 16), background);
        const int x = image.width() * 3 / 4;
        int rows = 0;
        for (int y = 0; y < image.height(); ++y) {
            const QColor c = image.pixelColor(x, y);
            if (c.blue() - c.red() > 60) ++rows;
        }
        return rows;
    };
    const int thin = curveRows();
    GlobalSettings().Anzeige.SWRTAIR = 5;
    const int wide = curveRows();
    EXPECT_GE(thin, 1);
    EXPECT_LE(thin, 3);
    EXPECT_GE(wide, 5);
    // The oscilloscope's traces and the quick traces take their scheme colours too.
    EXPECT_EQ(OsziMicColour(), curve);
    EXPECT_EQ(OsziRefColour(), PlatformColour(scheme.Color(9)));
    EXPECT_EQ(QuickTraceColour(1), PlatformColour(scheme.Color(27)));
    EXPECT_EQ(QuickTraceColour(8), PlatformColour(scheme.Color(34)));
}

TEST_F(MlsWindowState, AveragesResetMeasuresOnePeriod) {
    platform::IniFile(file()).WriteInteger("MLSWhite", "AV", 4);
    close();
    GlobalSettings().Reg.AveragesReset = true;
    open();
    EXPECT_TRUE(window->RESETAVERAGES1->isChecked());
    // The averages of the run, read while it measures.
    const auto runAverages = [&] {
        const std::int32_t runs = window->RunsStarted();
        rig.startFeeder();
        EXPECT_TRUE(test::clickOnToolbar(window->TBStart));
        EXPECT_TRUE(
            waitFor([&] { return window->RunsStarted() > runs; }, std::chrono::seconds(60)));
        const std::int32_t averages = window->GetEvaluationParams().Averages;
        EXPECT_TRUE(
            waitFor([&] { return !window->MeasurementActive(); }, std::chrono::seconds(60)));
        rig.stopFeeder();
        return averages;
    };
    EXPECT_EQ(runAverages(), 1);
    // The signal's own averages are set to one as well.
    EXPECT_EQ(MLSWhite().Averages(), 1);
    // Switched off, the signal's four averages count again.
    window->RESETAVERAGES1->trigger();
    EXPECT_FALSE(GlobalSettings().Reg.AveragesReset);
    platform::Registry reg;
    ASSERT_TRUE(reg.OpenKeyReadOnly(VersionKey()));
    EXPECT_EQ(reg.ReadBool("Averages Reset"), std::optional<bool>(false));
    EXPECT_EQ(runAverages(), 4);
}

// A macro's result is handed over with the macro's time window: FFT size 32768 for the
// identifiers from 100 on, and for 101 a window of 32768 samples from its left border.
TEST_F(MlsWindowState, AMacroHandsItsResultOverWithItsTimeWindow) {
    struct Case {
        std::uint8_t fftId;
        std::int32_t fftSize;
        std::int32_t length; // of the handed-over window
    };
    // Preset: 1 ms before the impulse to 5 ms after it, around the peak.
    const Case cases[] = {{2, 8192, 288}, {100, 32768, 288}, {101, 32768, 32768}};
    const std::int32_t savedFft = GetFFTSize();
    for (const Case& c : cases) {
        SetFFTSize(4096);
        TZorMakro macro(dir.path().string(), kRate);
        ASSERT_TRUE(macro.Load(7));
        macro.SetModus(kMeasureWhiteMls);
        macro.SetEndlos(false);
        macro.SetFestesFenster(false);
        ASSERT_TRUE(macro.SetFFTSize(c.fftId));
        macro.SetFensterMode(1);
        macro.SetFensterStart(1000);
        macro.SetFensterEnde(5000);
        ASSERT_TRUE(macro.Save());
        platform::IniFile(macro.FileName()).WriteInteger("MLSWhite", "Length", 16384);
        const std::int32_t before = window->HandOverCount();
        rig.startFeeder();
        ASSERT_TRUE(window->RunMacro(7, macro));
        ASSERT_TRUE(
            waitFor([&] { return !window->MeasurementActive(); }, std::chrono::seconds(60)));
        rig.stopFeeder();
        ASSERT_EQ(window->HandOverCount(), before + 1) << int(c.fftId);
        const TFftHandOver& block = window->LastHandOver();
        EXPECT_EQ(window->FftSize(), c.fftSize) << int(c.fftId);
        EXPECT_EQ(block.End, c.length) << int(c.fftId);
        // The window starts 1 ms (48 samples) before the impulse at 344.
        const auto peak =
            std::max_element(block.Samples.begin(), block.Samples.end(),
                             [](double a, double b) { return std::abs(a) < std::abs(b); });
        EXPECT_EQ(peak - block.Samples.begin(), 48) << int(c.fftId);
    }
    SetFFTSize(savedFft);
}

// A macro's results carry the macro: its name for the curve and, with the first result of the
// run, its smoothing, phase compensation, calibration and microphone correction (the correction
// only for the smoothed evaluations); the status bar shows the macro's name meanwhile.
TEST_F(MlsWindowState, AMacrosResultsCarryItsEvaluation) {
    const std::string cal = (dir / "room.csm").string();
    const std::string mic = (dir / "mic.qmc").string();
    for (const std::string& f : {cal, mic})
        std::ofstream(f) << "x";
    std::vector<TFftHandOver> blocks;
    FftHandOverTarget() = [&](const TFftHandOver& b, const TMessInfo&) { blocks.push_back(b); };
    struct Case {
        std::uint8_t fftId;
        std::string micFile; // as handed over
    };
    const Case cases[] = {{4, ""}, {100, mic}};
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.fftId));
        blocks.clear();
        TZorMakro macro(dir.path().string(), kRate);
        ASSERT_TRUE(macro.Load(7));
        macro.SetName("Kitchen");
        macro.SetModus(kMeasureWhiteMls);
        macro.SetEndlos(true);
        ASSERT_TRUE(macro.SetFFTSize(c.fftId));
        macro.SetGlaettung(3);
        macro.SetPComp(1);
        macro.SetCal(cal);
        macro.SetUseCal(true);
        macro.SetMic(mic);
        macro.SetUseMic(true);
        ASSERT_TRUE(macro.Save());
        platform::IniFile(macro.FileName()).WriteInteger("MLSWhite", "Length", 16384);
        rig.startFeeder();
        ASSERT_TRUE(window->RunMacro(7, macro));
        EXPECT_EQ(window->StatusPanels[6]->text().toStdString(), "Kitchen");
        // Two results of the repetition.
        ASSERT_TRUE(waitFor([&] { return blocks.size() >= 2; }, std::chrono::seconds(60)));
        window->StopMeasurement();
        rig.stopFeeder();
        // The ended run's last notifications, as the user's next click would find them done.
        for (int i = 0; i < 3; ++i) {
            QCoreApplication::processEvents();
            platform::ProcessMessages();
        }
        for (const TFftHandOver& b : blocks) {
            ASSERT_TRUE(b.Macro.has_value());
            EXPECT_EQ(b.Macro->Name, "Kitchen");
            EXPECT_EQ(b.Macro->Smoothing, 3);
            EXPECT_EQ(b.Macro->PhaseCompensation, 1);
            EXPECT_EQ(b.Macro->CalFile, cal);
            EXPECT_EQ(b.Macro->MicFile, c.micFile);
        }
        EXPECT_TRUE(blocks[0].ApplyMacroSettings);
        EXPECT_FALSE(blocks[1].ApplyMacroSettings);
        EXPECT_EQ(window->GetMeasurementInfo().Smoothing, 3);
    }
    FftHandOverTarget() = {};
    // A plain result carries no macro.
    blocks.clear();
    FftHandOverTarget() = [&](const TFftHandOver& b, const TMessInfo&) { blocks.push_back(b); };
    window->FFTExecute();
    FftHandOverTarget() = {};
    ASSERT_EQ(blocks.size(), 1u);
    EXPECT_FALSE(blocks[0].Macro.has_value());
}

// A repetition's status window sits on the view, clear of the menu above it.
TEST_F(MlsWindowState, TheStatusWindowOfARepetitionSitsOnTheView) {
    GlobalSettings().Reg.StatusAn = true;
    EXPECT_TRUE(test::clickOnToolbar(window->tbRepeat));
    rig.startFeeder();
    EXPECT_TRUE(test::clickOnToolbar(window->TBStart));
    ASSERT_TRUE(waitFor([&] { return window->MLSStatus && window->MLSStatus->isVisible(); },
                        std::chrono::seconds(60)));
    const QRect status = window->MLSStatus->frameGeometry();
    const QRect view(window->pBTop32->mapToGlobal(QPoint(0, 0)), window->pBTop32->size());
    const QRect menu(window->MenuDock->mapToGlobal(QPoint(0, 0)), window->MenuDock->size());
    window->StopMeasurement();
    rig.stopFeeder();
    EXPECT_TRUE(view.contains(status))
        << status.x() << "," << status.y() << " " << status.width() << "x" << status.height()
        << " in " << view.x() << "," << view.y() << " " << view.width() << "x" << view.height();
    EXPECT_FALSE(status.intersects(menu));
}

// The delay memories keep the cursor's delay from time zero and the rate; their captions show it
// in ms, or "---" for a memory without a rate.
TEST(DelayMemories, StoreAndCaption) {
    struct Case {
        std::int32_t cursor, rate;
        std::int32_t delay;
        const char* caption;
    };
    const Case cases[] = {
        {680, 48000, 480, "Delay memory 2: 10.00ms"},
        {200, 44100, 0, "Delay memory 2: 0.00ms"},
        {0, 48000, -200, "Delay memory 2: -4.17ms"},
        {-50, 48000, -200, "Delay memory 2: -4.17ms"}, // never below -200
        {680, 0, 480, "Delay memory 2: ---"},
    };
    for (const Case& c : cases) {
        const TDelayMemory m = DelayMemoryAtCursor(c.cursor, c.rate);
        EXPECT_EQ(m.Delay, c.delay) << c.cursor;
        EXPECT_EQ(m.SampleRate, c.rate) << c.cursor;
        EXPECT_EQ(DelayMemoryCaption("Delay memory", 2, m), c.caption) << c.cursor;
    }
    // The difference of a latched cursor: 480 samples at 48 kHz are 10 ms.
    EXPECT_EQ(CursorDifferenceText(1160, 680, 48000, "Difference", "Distance",
                                   [](double ms) { return std::to_string(int(ms)) + "x"; }),
              "Difference 10.00ms, Distance 10x");
    EXPECT_EQ(CursorDifferenceText(680, 1160, 48000, "D", "S", {}), "D -10.00ms, S ");
}

TEST(TimeWindowPresets, ValidateTimeWindow) {
    struct Case {
        TUserWindow preset;
        std::int32_t record;
        std::int32_t start, length;
        TimeWindowProblem problem;
    };
    const Case cases[] = {
        // Mode 0 counts from time zero, behind the pre-roll: 20 ms and 10 ms at 48 kHz.
        {{"a", 20000, 10000, 0}, 16384, 200 + 960, 480, TimeWindowProblem::None},
        {{"b", 0, 500000, 0}, 16384, 200, 24000, TimeWindowProblem::TooLong},
        // Mode 1 needs start and length inside the record.
        {{"c", 1000, 5000, 1}, 16384, 48, 240, TimeWindowProblem::None},
        {{"d", 300000, 100000, 1}, 16384, 14400, 4800, TimeWindowProblem::TooLong},
        {{"e", -20000, 1000, 2}, 16384, -960, 48, TimeWindowProblem::Illegal},
    };
    for (const Case& c : cases) {
        const TTimeWindowSamples w = ValidateTimeWindow(c.preset, c.record, kRate);
        EXPECT_EQ(w.Start, c.start) << c.preset.Name;
        EXPECT_EQ(w.Length, c.length) << c.preset.Name;
        EXPECT_EQ(w.Problem, c.problem) << c.preset.Name;
    }
}

} // namespace
} // namespace quorvel::test
