// The main window's audio commands on the virtual sound card: audio after a safe start, the
// watchdog during a mode switch, WM_AUDIOCMD, the ASIO assignment quick selection, the driver
// description and the audio page's device dialog.
#include "app/audio_driver_control.h"
#include "app/generator_logic.h"
#include "app/program_start.h"
#include "app/settings_pages.h"
#include "app/ui/audio_commands.h"
#include "app/ui/main_toolbars.h"
#include "app/ui/main_window.h"
#include "audio/asio_assign.h"
#include "audio/asio_driver.h"
#include "audio/audio_control.h"
#include "audio/output_signal.h"
#include "audio/ui/asio_setup_dialog.h"
#include "audio/ui/audio_setup_dialogs.h"
#include "audio/ui/set_io_page.h"
#include "audio/wave_driver.h"
#include "core/colour_scheme.h"
#include "core/error_log.h"
#include "core/hot_keys.h"
#include "core/language_texts.h"
#include "core/mess_info.h"
#include "core/program_constants.h"
#include "core/settings_fixture.h"
#include "dsp/biquad.h"
#include "dsp/signal_generator.h"
#include "main_window_fixture.h"
#include "platform/audio/virtual_sound_card.h"
#include "platform/ini.h"
#include "platform/number_format.h"
#include "rta/ui/rta_open.h"
#include "support/ui/list_colours.h"
#include "support/ui/screenshots.h"
#include "toolbars/tb_item.h"
#include "toolbars/ui/tb_toolbar.h"
#include "toolbars/ui/tb_ui_support.h"
#include "traces/program_traces.h"

#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QAbstractSpinBox>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <map>

namespace quorvel {
namespace {

namespace fs = std::filesystem;

constexpr double kCardGainDb = -6.0;
constexpr const char* kCard = "VIRTUAL SOUND CARD";

using test::waitFor;

double dB(double rms) {
    return 20.0 * std::log10(rms * std::sqrt(2.0));
}

// Waits until two meter readings one after the other agree on the reference channel's level.
bool waitForSteadyLevel(TZORMAT& w, double expectedDb) {
    return waitFor([&] {
        const double rms = w.LastReading().rmsA;
        return rms > 0.0 && std::abs(dB(rms) - expectedDb) < 0.5;
    });
}

// A measurement window of the test's own; `onOpen` runs inside the mode switch.
class TestModeWindow final : public ModeWindow {
public:
    explicit TestModeWindow(std::function<void()> onOpen = {}) : onOpen_(std::move(onOpen)) {}
    void Open() override {
        if (onOpen_) onOpen_();
    }
    void RequestStop() override {}
    bool Busy() const override { return false; }
    void Close() override {}

private:
    std::function<void()> onOpen_;
};

// The item of a toolbar that shows a window action.
TTBCustomItem* itemOf(TTBCustomItem& parent, QAction* action) {
    for (int i = 0; i < parent.Count(); ++i)
        if (TTBCustomItem* item = parent.Items(i);
            item->Action() && item->Action()->Caption() == action->text().toStdString())
            return item;
    return nullptr;
}

template <class Dialog>
Dialog* modalDialog() {
    return qobject_cast<Dialog*>(QApplication::activeModalWidget());
}

class AudioCommandsTest : public test::MainWindowFixture {
protected:
    AudioCommandsTest() { useCard(test::QuietCard(kCardGainDb, 1.0)); }

    // Runs one WM_AUDIOCMD through the window's message queue.
    static void post(TZORMAT& w, platform::WParam code) {
        platform::PostMessage(w.Handle(), platform::WM_AUDIOCMD, code, 0);
    }

    // Clicks SAVE of the open settings page as the user does: the menu bar's item.
    static void clickSave(TZORMAT& w) {
        TTBCustomItem* save = itemOf(w.Bars().tbSetupExitHelp->Items(), w.SaveSetupAction());
        ASSERT_NE(save, nullptr);
        save->Click();
    }

    static TSetIO* audioPage(TZORMAT& w) { return w.LeftArea()->findChild<TSetIO*>(); }
};

// After a start without audio (F10 on the splash, or a stored rate below 1000) the start mode
// opens the audio page; its SAVE starts the chosen driver, and the start mode's window follows.
TEST_F(AudioCommandsTest, TheAudioPagesSaveStartsAudioAfterASafeStart) {
    struct Case {
        const char* name;
        bool splashF10;
        int storedRate;
    } cases[] = {{"F10 on the splash", true, 48000}, {"stored rate 500 Hz", false, 500}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        settings = TGlobalSettings{};
        writeIni("[Allgemein]\nStartUp=1\nSampleRate=" + std::to_string(c.storedRate) + "\n");
        SafeAudioStart = c.splashF10;
        auto w = open();
        w->Modes().RegisterMode(kModeMls, [] { return std::make_unique<TestModeWindow>(); });
        EXPECT_EQ(settings.AudioDriver, -1);
        EXPECT_FALSE(AudioIOUsable());
        // The start mode cannot run without audio: the audio page opens instead.
        ASSERT_TRUE(waitFor([&] { return w->CurrentWindow() == kAudioSettingsPage; }));
        ASSERT_NE(audioPage(*w), nullptr);
        EXPECT_EQ(audioPage(*w)->PageMode(), kAudioDriverWave);

        clickSave(*w);
        EXPECT_EQ(settings.AudioDriver, kAudioDriverWave) << logText();
        EXPECT_TRUE(AudioIOUsable());
        EXPECT_GE(settings.Allgemein.SampleRate, 1000);
        // The start mode's window opens now, not the audio page again.
        ASSERT_TRUE(waitFor([&] { return w->CurrentWindow() == kModeMls; }));
        // Sound runs: a −20 dB sine reaches the reference meter.
        w->SetOutputMode(kSignalSine1k, kGeneratorMlsOrder);
        w->SetVolume(-20);
        w->ToggleGenerator(true);
        EXPECT_TRUE(waitForSteadyLevel(*w, -20.0));
        // No warning about a missing driver was shown on the way.
        for (const MessageBoxRequest& box : boxes.boxes)
            EXPECT_EQ(box.text.find("No audio driver"), std::string::npos) << box.text;
        w.reset();
        SafeAudioStart = false;
        // The rate the driver ran at is stored: the next start is a normal one.
        EXPECT_EQ(platform::IniFile(mainFile().string()).ReadInteger("Allgemein", "SampleRate", 0),
                  settings.Allgemein.SampleRate);
    }
}

// Leaving the audio page without SAVE after a safe start chooses no driver: the user is told.
TEST_F(AudioCommandsTest, LeavingTheAudioPageUnsavedAfterASafeStartWarns) {
    SafeAudioStart = true;
    auto w = open();
    // The start mode finds no audio and opens the audio page itself.
    ASSERT_TRUE(waitFor([&] { return w->CurrentWindow() != kModeStarting; }));
    if (w->CurrentWindow() != kAudioSettingsPage) {
        ASSERT_TRUE(w->OpenSettingsPage(kAudioSettingsPage));
    }
    const std::size_t before = boxes.boxes.size();
    w->CloseCurrentMode();
    ASSERT_EQ(boxes.boxes.size(), before + 1);
    EXPECT_EQ(boxes.boxes.back().icon, MessageIcon::Warning);
    EXPECT_EQ(settings.AudioDriver, -1);
}

TEST_F(AudioCommandsTest, TheWatchdogWatchesOnWhenItFiresDuringAModeSwitch) {
    auto w = open();
    ASSERT_EQ(settings.AudioDriver, kAudioDriverWave);
    ASSERT_TRUE(waitFor([&] { return w->CurrentWindow() != kModeStarting; }));
    // The device falls silent while a window opens, and the watchdog fires inside the switch.
    w->Modes().RegisterMode(kModeMls, [&] {
        return std::make_unique<TestModeWindow>([&] {
            ASSERT_TRUE(w->Audio()->WaveIO()->Stop());
            QCoreApplication::processEvents(); // heartbeats already queued
            for (int tick = 0; tick <= TAudioWatchdog::kTicks; ++tick)
                w->LevelUpdateTimer();
            EXPECT_FALSE(w->Watchdog().Armed());
            QCoreApplication::processEvents(); // WM_AUDIOCMD 28 arrives now
        });
    });
    ASSERT_TRUE(w->Modes().RunModeAction(kModeMls));
    EXPECT_EQ(w->DriverRestarts(), 0);
    EXPECT_TRUE(w->Watchdog().Armed());
    // Still silent after the switch: the next alarm restarts the driver.
    for (int tick = 0; tick <= TAudioWatchdog::kTicks; ++tick)
        w->LevelUpdateTimer();
    ASSERT_TRUE(waitFor([&] { return w->DriverRestarts() == 1; }));
    ASSERT_TRUE(waitFor([&] { return w->Audio()->WaveIO() && w->Audio()->WaveIO()->Started(); }));
    EXPECT_TRUE(w->Watchdog().Armed());
}

TEST_F(AudioCommandsTest, AudioCommandsOpenTheSetupRestartAudioAndOpenTheTransferWindow) {
    auto w = open();
    ASSERT_TRUE(waitFor([&] { return w->CurrentWindow() != kModeStarting; }));
    w->CloseCurrentMode();
    ASSERT_EQ(settings.AudioDriver, kAudioDriverWave);

    // 0: the audio settings page.
    post(*w, kAudioCmdSetup);
    ASSERT_TRUE(waitFor([&] { return w->CurrentWindow() == kAudioSettingsPage; }));
    EXPECT_NE(audioPage(*w), nullptr);
    EXPECT_EQ(settings.AudioDriver, -1);
    // 1 while the page owns the devices: nothing.
    post(*w, kAudioCmdRestart);
    QTest::qWait(50);
    EXPECT_EQ(settings.AudioDriver, -1);
    w->CloseCurrentMode();
    ASSERT_EQ(settings.AudioDriver, kAudioDriverWave);

    // 1: audio restarts; a device that stopped behind the window's back runs again.
    ASSERT_TRUE(w->Audio()->WaveIO()->Stop());
    post(*w, kAudioCmdRestart);
    ASSERT_TRUE(waitFor([&] { return w->Audio()->WaveIO() && w->Audio()->WaveIO()->Started(); }));
    EXPECT_EQ(settings.AudioDriver, kAudioDriverWave);
    EXPECT_TRUE(w->Watchdog().Armed());
    EXPECT_EQ(w->DriverRestarts(), 0);

    // 2: the transfer-function window.
    w->Modes().RegisterMode(kModeTransfer, [] { return std::make_unique<TestModeWindow>(); });
    w->ModeAction(kModeTransfer)->setEnabled(true);
    post(*w, kAudioCmdTransfer);
    ASSERT_TRUE(waitFor([&] { return w->CurrentWindow() == kModeTransfer; }));

    // Other codes do nothing.
    post(*w, 3);
    post(*w, 26);
    QTest::qWait(50);
    EXPECT_EQ(w->CurrentWindow(), kModeTransfer);
    EXPECT_EQ(settings.AudioDriver, kAudioDriverWave);

    // 0 still queued when the page is opened from elsewhere: whichever comes first opens it, and
    // the other finds it open as asked.
    post(*w, kAudioCmdSetup);
    EXPECT_TRUE(w->OpenSettingsPage(kAudioSettingsPage));
    EXPECT_EQ(w->CurrentWindow(), kAudioSettingsPage);
    w->CloseCurrentMode();
}

TEST_F(AudioCommandsTest, TheDriverStartTellsTheFilterDesignerItsRate) {
    IIRSetSampleRate(8000);
    auto w = open();
    ASSERT_EQ(settings.AudioDriver, kAudioDriverWave);
    ASSERT_NE(settings.Allgemein.SampleRate, 8000);
    EXPECT_EQ(IIRSampleRate(), settings.Allgemein.SampleRate);
}

// Ctrl and Alt pressed, D pressed and released, Alt and Ctrl released: the release of Alt must
// not open the menu bar's keyboard mode.
// False when a menu loop started (it is ended again, so that the test goes on).
bool ctrlAltD(QWidget& w) {
    bool loopStarted = false;
    // Runs inside a loop the keys started, or after them when none did.
    QTimer::singleShot(0, [&] {
        if (!TTBModalHandler::Current()) return;
        loopStarted = true;
        test::key(Qt::Key_Escape);
    });
    QTest::keyClick(&w, Qt::Key_D, Qt::ControlModifier | Qt::AltModifier);
    QCoreApplication::processEvents();
    return !loopStarted && test::loopGone();
}

TEST_F(AudioCommandsTest, CtrlAltDDescribesTheConfiguredDriver) {
    auto w = open();
    ASSERT_TRUE(waitFor([&] { return w->CurrentWindow() != kModeStarting; }));
    ASSERT_EQ(settings.AudioDriver, kAudioDriverWave);
    QApplication::setActiveWindow(w.get());
    w->activateWindow();
    const std::size_t before = boxes.boxes.size();
    EXPECT_TRUE(ctrlAltD(*w));
    ASSERT_EQ(boxes.boxes.size(), before + 1);
    const MessageBoxRequest& box = boxes.boxes.back();
    EXPECT_TRUE(box.systemModal);
    EXPECT_EQ(box.text, w->Audio()->WaveIO()->DescribeSettings(true) +
                            "\r\rASIO is a trademark and software of Steinberg Media "
                            "Technologies GmbH");
    // Without a driver object: the text that says so.
    w->StopAudioDriver();
    EXPECT_EQ(w->AudioCommands().AudioInfoText(), "No audio driver is running.");
    // Not on a settings page.
    ASSERT_TRUE(w->OpenSettingsPage(kAudioSettingsPage));
    const std::size_t onPage = boxes.boxes.size();
    EXPECT_TRUE(ctrlAltD(*w));
    EXPECT_EQ(boxes.boxes.size(), onPage);
    w->CloseCurrentMode();
}

// "Settings..." on the audio page runs the wave driver's device dialog; the rate chosen there
// is what the program runs at after SAVE.
TEST_F(AudioCommandsTest, TheAudioPagesSettingsButtonChoosesTheDeviceAndRate) {
    auto w = open();
    ASSERT_TRUE(waitFor([&] { return w->CurrentWindow() != kModeStarting; }));
    ASSERT_EQ(settings.AudioDriver, kAudioDriverWave);
    const std::int32_t before = settings.Allgemein.SampleRate;
    const std::int32_t wanted = before == 48000 ? 44100 : 48000;
    ASSERT_TRUE(w->OpenSettingsPage(kAudioSettingsPage));
    TSetIO* page = audioPage(*w);
    ASSERT_NE(page, nullptr);
    ASSERT_TRUE(page->bbSetup->isVisible());
    bool offered = false;
    test::Script script;
    script.then("dialog shown", [] { return modalDialog<TFSetWave>() != nullptr; })
        .thenDo("choose the rate", [&] {
            TFSetWave* dialog = modalDialog<TFSetWave>();
            EXPECT_GT(dialog->cbInput->count(), 0);
            EXPECT_GT(dialog->cbOutput->count(), 0);
            const int entry = dialog->cbSampleRate->findData(wanted);
            offered = entry >= 0;
            if (offered) dialog->cbSampleRate->setCurrentIndex(entry);
            dialog->bbOk->click();
        });
    script.start();
    QTest::mouseClick(page->bbSetup, Qt::LeftButton);
    ASSERT_TRUE(script.finished()) << script.failedStep();
    ASSERT_TRUE(offered);
    EXPECT_FALSE(page->SetupSaved());
    EXPECT_EQ(page->WaveIO()->GetSampleRate(), wanted);
    clickSave(*w);
    EXPECT_EQ(settings.AudioDriver, kAudioDriverWave);
    EXPECT_EQ(settings.Allgemein.SampleRate, wanted);
    EXPECT_EQ(w->Audio()->WaveIO()->GetSampleRate(), wanted);
    // The weighting curves are made again for the new rate.
    for (const TEQTrace* curve :
         {static_cast<const TEQTrace*>(ATrace()), static_cast<const TEQTrace*>(CTrace())}) {
        ASSERT_NE(curve, nullptr);
        EXPECT_EQ(curve->GetInfo().SampleRate, wanted);
    }
}

// The ASIO driver chosen on the audio page for a device without a channel assignment: SAVE gives
// the device the default assignment (reference on input 0, measurement on input 1, output 0), so
// the driver starts with it.
TEST_F(AudioCommandsTest, SavingAsioWithoutAChannelAssignmentGivesTheDeviceTheDefaultOne) {
    writeIni("[Allgemein]\nStartUp=1\n");
    auto w = open();
    w->Modes().RegisterMode(kModeMls, [] { return std::make_unique<TestModeWindow>(); });
    ASSERT_TRUE(waitFor([&] { return w->CurrentWindow() != kModeStarting; }));
    ASSERT_EQ(settings.AudioDriver, kAudioDriverWave);
    ASSERT_LT(w->AsioAssignments()->IndexOfDevice(kCard), 0);
    w->PageAction(kAudioSettingsPage)->trigger();
    ASSERT_EQ(w->CurrentWindow(), kAudioSettingsPage);
    TSetIO* page = audioPage(*w);
    ASSERT_NE(page, nullptr);
    // ASIO chosen in the driver list's drop-down: its view's entry clicked.
    const int asio = page->cbModeOut->findData(kAudioDriverAsio);
    ASSERT_GE(asio, 0);
    page->cbModeOut->showPopup();
    QAbstractItemView* list = page->cbModeOut->view();
    const QRect entry = list->visualRect(list->model()->index(asio, 0));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, entry.center());
    ASSERT_EQ(page->PageMode(), kAudioDriverAsio);
    boxes.boxes.clear();
    clickSave(*w);
    const TASIOAssign& table = *w->AsioAssignments();
    const std::int32_t made = table.IndexOfDevice(kCard);
    ASSERT_GE(made, 0);
    EXPECT_EQ(table.GetName(made), LanguageText(1196));
    EXPECT_EQ(table.GetRefChannel(made), 0);
    EXPECT_EQ(table.GetMicChannel(made), 1);
    EXPECT_EQ(table.GetOutChannel(made), 0);
    EXPECT_EQ(settings.AudioDriver, kAudioDriverAsio) << logText();
    EXPECT_TRUE(AudioIOUsable());
    EXPECT_EQ(w->Audio()->ActiveAsioAssignment(), made);
    EXPECT_TRUE(boxes.boxes.empty()) << boxes.boxes.front().text;
    w->CloseCurrentMode();
}

// The configured ASIO driver crashed the program in its last run: the start does not open it and
// says why in the log, the start mode opens the audio page, and the page tells the user which
// driver crashed, once. The driver and rate the user chose stay stored.
TEST_F(AudioCommandsTest, AStartAfterAnAsioCrashTellsTheUserOnTheAudioPage) {
    std::map<std::size_t, std::string> notice;
    for (std::size_t id = 1049; id <= 1057; ++id)
        notice[id] = "Crash notice line " + std::to_string(id);
    test::writeFile(user.programFolder() / "lang" / "English.qllf",
                    test::SmallLanguageFile(notice));
    TASIOAssign table;
    table.Add("Straight", kCard, 0, 0, 1);
    table.SaveToFile((dataDir() / "ASIOAssign.aad").string());
    test::writeFile(audioFile(), std::string("[Common]\nAudio Mode=2\nSampleRate=44100\n"
                                             "[ASIO]\nTreiber=") +
                                     kCard + "\nSampleRate=44100\nCRASHDRIVER=" + kCard +
                                     "\nCRASHED=1\n");
    writeIni("[Allgemein]\nStartUp=1\n");
    auto w = open();
    w->Modes().RegisterMode(kModeMls, [] { return std::make_unique<TestModeWindow>(); });
    EXPECT_FALSE(AudioIOUsable());
    // The log names the crash, not the channels of the assignment.
    EXPECT_NE(logText().find(std::string("Audio start: The ASIO driver \"") + kCard +
                             "\" is disabled: it crashed the program in an earlier run."),
              std::string::npos)
        << logText();
    EXPECT_EQ(logText().find("are not available on"), std::string::npos) << logText();
    // The start mode opens the audio page, which shows the notice naming the driver.
    ASSERT_TRUE(waitFor([&] { return w->CurrentWindow() == kAudioSettingsPage; }));
    TSetIO* page = audioPage(*w);
    ASSERT_NE(page, nullptr);
    std::string expected = notice[1049] + "\r" + notice[1050] + "\r" + kCard;
    for (std::size_t id = 1051; id <= 1057; ++id)
        expected += "\r" + notice[id];
    const auto shown = [&] {
        return std::count_if(boxes.boxes.begin(), boxes.boxes.end(),
                             [&](const MessageBoxRequest& b) { return b.text == expected; });
    };
    EXPECT_EQ(shown(), 1);
    for (const MessageBoxRequest& b : boxes.boxes)
        if (b.text == expected) {
            EXPECT_EQ(b.icon, MessageIcon::Warning);
        }
    // The driver is disabled; the page offers to enable it again.
    EXPECT_FALSE(page->bbUnlock->isHidden());
    platform::IniFile ini(audioFile().string());
    EXPECT_FALSE(ini.ReadBool("ASIO", "CRASHED", true));
    EXPECT_EQ(ini.ReadInteger("ASIO", "CC", 0), 1);
    EXPECT_EQ(ini.ReadString("ASIO", "CS0", ""), kCard);
    EXPECT_EQ(ini.ReadString("ASIO", "Treiber", ""), kCard);
    EXPECT_EQ(ini.ReadInteger("ASIO", "SampleRate", 0), 44100);
    EXPECT_EQ(ini.ReadInteger("Common", "SampleRate", 0), 44100);
    // Told once: the page opened again says nothing more.
    w->CloseCurrentMode();
    ASSERT_TRUE(w->OpenSettingsPage(kAudioSettingsPage));
    EXPECT_EQ(shown(), 1);
    w->CloseCurrentMode();
}

// ---- the ASIO assignment quick selection ----------------------------------------------------

class AsioQuickSelectTest : public AudioCommandsTest {
protected:
    void SetUp() override {
        AudioCommandsTest::SetUp();
        TASIOAssign table;
        table.Add("Straight", kCard, 0, 0, 1); // output, reference, measurement
        table.Add("Swapped", kCard, 0, 1, 0);
        table.Add("Other card", "ANOTHER CARD", 0, 0, 1);
        table.Add("Out of range", kCard, 0, 7, 1);
        table.SaveToFile((dataDir() / "ASIOAssign.aad").string());
        test::writeFile(audioFile(), "[Common]\nAudio Mode=2\n");
        // Button 1 on "Swapped", 2 on a record that does not exist, 3 on none, 4 on "Straight",
        // by their places in the file (the default record first).
        writeIni("[ASIO]\nTaste 1=2\nTaste 2=9\nTaste 3=-1\nTaste 4=1\n");
    }
    static std::int32_t indexOf(const TASIOAssign& table, const std::string& name) {
        for (std::int32_t i = 0; i < table.Count(); ++i)
            if (table.GetName(i) == name) return i;
        return -1;
    }
};

TEST_F(AsioQuickSelectTest, TheButtonsFollowTheirBindingsAndSwitchTheChannels) {
    auto w = open();
    ASSERT_EQ(settings.AudioDriver, kAudioDriverAsio) << logText();
    TAudioCommands& c = w->AudioCommands();
    const TASIOAssign& table = *w->AsioAssignments();
    const std::int32_t straight = indexOf(table, "Straight");
    const std::int32_t swapped = indexOf(table, "Swapped");
    ASSERT_EQ(w->Audio()->ActiveAssignment(), straight);
    // The binding to a record the file does not hold is cleared at the start, and said so.
    EXPECT_EQ(settings.ASIO.Taste[1], -1);
    EXPECT_NE(logText().find("ASIO assignment button 2: assignment 9 not found"), std::string::npos)
        << logText();
    // The panel shows with the ASIO driver; the buttons by their bindings.
    EXPECT_TRUE(c.pAssign->isVisible());
    const bool enabled[] = {true, false, false, true};
    for (int k = 0; k < 4; ++k)
        EXPECT_EQ(c.aaP[k]->isEnabled(), enabled[k]) << k;
    EXPECT_EQ(c.aaP[0]->toolTip(), "Swapped");
    EXPECT_EQ(c.aaP[3]->toolTip(), "Straight");
    EXPECT_EQ(c.aaP[2]->toolTip(), "No channel assignment on this button");
    EXPECT_TRUE(c.aaP[3]->isChecked()); // bound to the active assignment

    // A −20 dB sine: REF is the card's reference input, MIC the measurement input (−6 dB).
    w->SetOutputMode(kSignalSine1k, kGeneratorMlsOrder);
    w->SetVolume(-20);
    w->ToggleGenerator(true);
    ASSERT_TRUE(waitForSteadyLevel(*w, -20.0));
    // Button 1: the swapped assignment; REF now reads the measurement input.
    QTest::mouseClick(c.aaP[0], Qt::LeftButton);
    EXPECT_EQ(w->Audio()->ActiveAssignment(), swapped);
    EXPECT_EQ(w->Audio()->AsioIO()->InputChannel1(), table.GetRefChannel(swapped));
    EXPECT_EQ(w->Audio()->AsioIO()->InputChannel2(), table.GetMicChannel(swapped));
    EXPECT_TRUE(c.aaP[0]->isChecked());
    EXPECT_FALSE(c.aaP[3]->isChecked());
    EXPECT_TRUE(waitForSteadyLevel(*w, -20.0 + kCardGainDb));
    ASSERT_EQ(settings.AudioDriver, kAudioDriverAsio);

    // A binding past the end of the list is dropped on its click.
    settings.ASIO.Taste[2] = 9;
    c.aaP1Click(3);
    EXPECT_EQ(settings.ASIO.Taste[2], -1);
    EXPECT_FALSE(c.aaP[2]->isEnabled());
    EXPECT_EQ(w->Audio()->ActiveAssignment(), swapped);
    // Two buttons on the active assignment: the lower one is down.
    settings.ASIO.Taste[1] = swapped;
    c.UpdateAssignButtons();
    QTest::mouseClick(c.aaP[3], Qt::LeftButton);
    EXPECT_EQ(w->Audio()->ActiveAssignment(), straight);
    settings.ASIO.Taste = {straight, swapped, straight, -1};
    c.UpdateAssignButtons();
    EXPECT_TRUE(c.aaP[0]->isChecked());
    EXPECT_FALSE(c.aaP[2]->isChecked());
    test::SaveScreenshot(*w, "main_window_asio_buttons");

    // Without the ASIO driver the panel goes.
    w->StopAudioDriver();
    EXPECT_FALSE(c.pAssign->isVisible());
    EXPECT_FALSE(c.aSASS->isEnabled());
}

// A button without an assignment looks disabled, with the system's colours and with the
// scheme's: its number is not drawn in the text colour the bound buttons use.
TEST_F(AsioQuickSelectTest, UnboundButtonsLookDisabled) {
    auto w = open();
    ASSERT_EQ(settings.AudioDriver, kAudioDriverAsio) << logText();
    TAudioCommands& c = w->AudioCommands();
    ASSERT_TRUE(c.pAssign->isVisible());
    // The share of a button's picture in the colour the enabled buttons' numbers are drawn in.
    const auto inTextColour = [](QToolButton* button) {
        return test::ColourShare(button->grab().toImage(),
                                 button->palette().color(QPalette::Active, QPalette::ButtonText),
                                 60);
    };
    for (const bool skin : {false, true}) {
        SCOPED_TRACE(skin ? "scheme" : "system colours");
        ZORGUI->SetUseSkin(skin);
        w->ApplyColors();
        QApplication::processEvents();
        for (int k = 0; k < 4; ++k) {
            SCOPED_TRACE(k + 1);
            ASSERT_EQ(c.aaP[k]->isEnabled(), k == 0 || k == 3);
            if (c.aaP[k]->isEnabled())
                EXPECT_GT(inTextColour(c.aaP[k]), 0.0);
            else
                EXPECT_EQ(inTextColour(c.aaP[k]), 0.0);
        }
    }
    ZORGUI->SetUseSkin(false);
}

// A new user makes two assignments in the audio page's ASIO setup, binds them to buttons 1 and 2,
// and finds them there after each of two restarts, although the load of the table leaves out the
// default record that was saved before them.
TEST_F(AudioCommandsTest, TheAssignmentButtonsKeepTheirPairsOverRestarts) {
    test::writeFile(audioFile(), "[Common]\nAudio Mode=2\n");
    struct Pair {
        const char* name;
        std::int32_t reference;
        std::int32_t measurement;
    } const pairs[] = {{"Pair A", 0, 1}, {"Pair B", 1, 0}};
    const auto indexOf = [](const TASIOAssign& table, const std::string& name) {
        for (std::int32_t i = 0; i < table.Count(); ++i)
            if (table.GetName(i) == name) return i;
        return -1;
    };
    {
        auto w = open();
        // No assignment for the card yet: the driver does not start and the audio page opens.
        ASSERT_TRUE(waitFor([&] { return w->CurrentWindow() != kModeStarting; }));
        if (w->CurrentWindow() != kAudioSettingsPage) {
            ASSERT_TRUE(w->OpenSettingsPage(kAudioSettingsPage));
        }
        TSetIO* page = audioPage(*w);
        ASSERT_NE(page, nullptr);
        ASSERT_EQ(page->PageMode(), kAudioDriverAsio);
        test::Script setup;
        setup.then("dialog shown", [] { return modalDialog<TFSetAsio>() != nullptr; })
            .thenDo("two new assignments", [&] {
                TFSetAsio* d = modalDialog<TFSetAsio>();
                for (const Pair& p : pairs) {
                    d->editorHook = [&p](TfSetLSParam& editor) {
                        editor.edName->setText(p.name);
                        editor.cbInRef->setCurrentIndex(p.reference);
                        editor.cbInMic->setCurrentIndex(p.measurement);
                        return true;
                    };
                    d->bbNew->click();
                }
                d->bbOK->click();
            });
        setup.start();
        QTest::mouseClick(page->bSetAsio, Qt::LeftButton);
        ASSERT_TRUE(setup.finished()) << setup.failedStep();
        clickSave(*w);
        ASSERT_EQ(settings.AudioDriver, kAudioDriverAsio) << logText();

        const TASIOAssign& table = *w->AsioAssignments();
        test::Script bind;
        bind.then("dialog shown", [] { return modalDialog<TaatoButton>() != nullptr; })
            .thenDo("bind buttons 1 and 2", [&] {
                TaatoButton* d = modalDialog<TaatoButton>();
                for (std::size_t k = 0; k < std::size(pairs); ++k)
                    d->Lists[k]->setCurrentIndex(
                        d->Lists[k]->findData(indexOf(table, pairs[k].name)));
                d->BitBtn1->click();
            });
        bind.start();
        w->AudioCommands().pSigGenPopup();
        w->AudioCommands().AssignButtons->Click();
        ASSERT_TRUE(bind.finished()) << bind.failedStep();
    }
    for (int restart = 1; restart <= 2; ++restart) {
        SCOPED_TRACE(restart);
        settings = TGlobalSettings{};
        auto w = open();
        ASSERT_EQ(settings.AudioDriver, kAudioDriverAsio) << logText();
        TAudioCommands& c = w->AudioCommands();
        const TASIOAssign& table = *w->AsioAssignments();
        // Button 2 first: the driver starts on the card's first assignment, not on a pair.
        for (std::size_t k : {std::size_t{1}, std::size_t{0}}) {
            const Pair& p = pairs[k];
            SCOPED_TRACE(p.name);
            EXPECT_TRUE(c.aaP[k]->isEnabled());
            EXPECT_EQ(c.aaP[k]->toolTip().toStdString(), p.name);
            QTest::mouseClick(c.aaP[k], Qt::LeftButton);
            EXPECT_EQ(table.GetName(w->Audio()->ActiveAssignment()), p.name);
            EXPECT_EQ(w->Audio()->AsioIO()->InputChannel1(), p.reference);
            EXPECT_EQ(w->Audio()->AsioIO()->InputChannel2(), p.measurement);
            EXPECT_TRUE(c.aaP[k]->isChecked());
        }
        EXPECT_FALSE(c.aaP[2]->isEnabled());
        EXPECT_FALSE(c.aaP[3]->isEnabled());
    }
}

TEST_F(AsioQuickSelectTest, TheAssignmentDialogsOpenFromThePopupAndBackspace) {
    auto w = open();
    ASSERT_EQ(settings.AudioDriver, kAudioDriverAsio) << logText();
    ASSERT_TRUE(waitFor([&] { return w->CurrentWindow() != kModeStarting; }));
    TAudioCommands& c = w->AudioCommands();
    const TASIOAssign& table = *w->AsioAssignments();
    const std::int32_t straight = indexOf(table, "Straight");
    const std::int32_t swapped = indexOf(table, "Swapped");
    ASSERT_NE(c.asioSelect, nullptr);
    ASSERT_NE(c.AssignButtons, nullptr);
    // The popup's items are enabled for the running driver (it has three assignments).
    c.pSigGenPopup();
    EXPECT_TRUE(c.asioSelect->Enabled());
    EXPECT_TRUE(c.AssignButtons->Enabled());
    EXPECT_EQ(c.asioSelect->Caption(), "ASIO channel assignment");

    // "Assign Buttons": button 3 gets "Swapped".
    bool hotKeysWhileOpen = true;
    test::Script bind;
    bind.then("dialog shown", [] { return modalDialog<TaatoButton>() != nullptr; })
        .thenDo("bind button 3", [&] {
            TaatoButton* d = modalDialog<TaatoButton>();
            hotKeysWhileOpen = HotKeysEnabled;
            d->Lists[2]->setCurrentIndex(d->Lists[2]->findData(swapped));
            d->BitBtn1->click();
        });
    bind.start();
    c.AssignButtons->Click();
    ASSERT_TRUE(bind.finished()) << bind.failedStep();
    EXPECT_FALSE(hotKeysWhileOpen);
    EXPECT_TRUE(HotKeysEnabled);
    EXPECT_EQ(settings.ASIO.Taste[2], swapped);
    EXPECT_EQ(settings.ASIO.Taste[1], -1); // 999 "none"
    EXPECT_TRUE(c.aaP[2]->isEnabled());
    EXPECT_EQ(c.aaP[2]->toolTip(), "Swapped");

    // "Asio Select": the recall dialog shows the active assignment; OK takes another.
    test::Script recall;
    recall.then("dialog shown", [] { return modalDialog<TAARecall>() != nullptr; })
        .thenDo("choose swapped", [&] {
            TAARecall* d = modalDialog<TAARecall>();
            EXPECT_EQ(d->windowTitle(), "ASIO channel assignment");
            EXPECT_EQ(d->BitBtn2->text().toStdString(), LanguageTextOr(408, "Cancel"));
            EXPECT_EQ(d->gbAktuell->title(), "Straight");
            EXPECT_FALSE(d->BitBtn1->isEnabled()); // the active one is no change
            d->cbNeu->setCurrentIndex(d->cbNeu->findData(swapped));
            d->BitBtn1->click();
        });
    recall.start();
    c.asioSelect->Click();
    ASSERT_TRUE(recall.finished()) << recall.failedStep();
    EXPECT_EQ(w->Audio()->ActiveAssignment(), swapped);
    // Buttons 1 and 3 are bound to it: the first is down.
    EXPECT_TRUE(c.aaP[0]->isChecked());
    EXPECT_FALSE(c.aaP[2]->isChecked());

    // Backspace: the small selector offers the card's assignments on channels it has.
    QStringList offered;
    test::Script small;
    small.then("dialog shown", [] { return modalDialog<TTSASS>() != nullptr; })
        .thenDo("take straight", [&] {
            TTSASS* d = modalDialog<TTSASS>();
            for (int i = 0; i < d->cbASS->count(); ++i)
                offered << d->cbASS->itemText(i);
            EXPECT_EQ(d->cbASS->currentData().toInt(), swapped);
            d->cbASS->setCurrentIndex(d->cbASS->findData(straight));
            QTest::keyClick(d, Qt::Key_Return);
        });
    small.start();
    QApplication::setActiveWindow(w.get());
    if (QWidget* focus = QApplication::focusWidget()) focus->clearFocus();
    QTest::keyClick(w.get(), Qt::Key_Backspace);
    ASSERT_TRUE(small.finished()) << small.failedStep();
    EXPECT_EQ(offered, (QStringList{"Straight", "Swapped"}));
    EXPECT_EQ(w->Audio()->ActiveAssignment(), straight);
    EXPECT_TRUE(HotKeysEnabled);

    // Escape leaves it as it was.
    test::Script cancel;
    cancel.then("dialog shown", [] { return modalDialog<TTSASS>() != nullptr; })
        .thenDo("escape", [&] {
            TTSASS* d = modalDialog<TTSASS>();
            d->cbASS->setCurrentIndex(d->cbASS->findData(swapped));
            QTest::keyClick(d, Qt::Key_Escape);
        });
    cancel.start();
    c.aSASS->trigger();
    ASSERT_TRUE(cancel.finished()) << cancel.failedStep();
    EXPECT_EQ(w->Audio()->ActiveAssignment(), straight);
}

// Backspace reaches the small selector while the live analyser has the keyboard, also in one of
// its number fields.
TEST_F(AsioQuickSelectTest, BackspaceOpensTheSmallSelectorOverTheLiveAnalyser) {
    writeIni("[Allgemein]\nStartUp=3\n");
    auto w = open();
    ASSERT_EQ(settings.AudioDriver, kAudioDriverAsio) << logText();
    ASSERT_TRUE(waitFor([&] { return w->CurrentWindow() == kModeAnalyser; }));
    QWidget* rta = FindLiveAnalyser(w->LeftArea());
    ASSERT_NE(rta, nullptr);
    // The focus in one of the analyser's number fields, which take Backspace themselves.
    QAbstractSpinBox* field = nullptr;
    for (QAbstractSpinBox* box : rta->findChildren<QAbstractSpinBox*>())
        if (!field && box->isVisible() && box->isEnabled()) field = box;
    ASSERT_NE(field, nullptr);
    QApplication::setActiveWindow(w.get());
    field->setFocus();
    int shown = 0;
    test::Script small;
    small.then("dialog shown", [] { return modalDialog<TTSASS>() != nullptr; })
        .thenDo("escape", [&] {
            ++shown;
            QTest::keyClick(modalDialog<TTSASS>(), Qt::Key_Escape);
        });
    small.start();
    QTest::keyClick(field, Qt::Key_Backspace);
    ASSERT_TRUE(small.finished()) << small.failedStep();
    EXPECT_EQ(shown, 1);
    EXPECT_EQ(w->CurrentWindow(), kModeAnalyser);
}

// A chosen assignment hands its delay to the open live analyser: at once with the driver's delay
// mode 1, after a question with mode 2.
TEST_F(AsioQuickSelectTest, TheAssignmentsDelayReachesTheLiveAnalyser) {
    struct Case {
        int delayMode;
        MessageAnswer answer;
        bool asked;
        bool taken;
    } cases[] = {{1, MessageAnswer::No, false, true},
                 {2, MessageAnswer::No, true, false},
                 {2, MessageAnswer::Yes, true, true},
                 {0, MessageAnswer::Yes, false, false}};
    writeIni("[Allgemein]\nStartUp=3\n[ASIO]\nTaste 1=1\nTaste 4=0\n");
    std::int32_t delay = 200;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.delayMode);
        // Each case its own delay: the analyser keeps the one it used last.
        delay += 40;
        {
            TASIOAssign table;
            table.LoadFromFile((dataDir() / "ASIOAssign.aad").string());
            table.SetDelay(indexOf(table, "Swapped"), delay);
            table.SaveToFile((dataDir() / "ASIOAssign.aad").string());
        }
        settings = TGlobalSettings{};
        test::writeFile(audioFile(), "[Common]\nAudio Mode=2\n[ASIO]\nAAUSEDelay=" +
                                         std::to_string(c.delayMode) + "\n");
        test::RecordedBoxes answers(c.answer);
        auto w = open();
        ASSERT_EQ(settings.AudioDriver, kAudioDriverAsio) << logText();
        ASSERT_TRUE(waitFor([&] { return w->CurrentWindow() == kModeAnalyser; }));
        QWidget* rta = FindLiveAnalyser(w->LeftArea());
        ASSERT_NE(rta, nullptr);
        const std::int32_t before = LiveAnalyserDelay(rta);
        ASSERT_NE(before, delay);
        const std::size_t boxesBefore = answers.boxes.size();
        QTest::mouseClick(w->AudioCommands().aaP[0], Qt::LeftButton); // "Swapped"
        EXPECT_EQ(w->Audio()->ActiveAssignment(), indexOf(*w->AsioAssignments(), "Swapped"));
        EXPECT_EQ(answers.boxes.size() - boxesBefore, c.asked ? 1u : 0u);
        if (c.asked) {
            EXPECT_EQ(answers.boxes.back().caption, "Swapped");
            EXPECT_NE(answers.boxes.back().text.find(
                          "(" +
                          platform::FloatToStrF(1000.0 * delay / RTAMessInfo().SampleRate,
                                                platform::FloatFormat::Fixed, 15, 2) +
                          " ms)"),
                      std::string::npos)
                << answers.boxes.back().text;
        }
        EXPECT_EQ(LiveAnalyserDelay(rta), c.taken ? delay : before);
    }
}

// The ASIO-like driver's description names the sample types of its channels, in Ctrl+Alt+D
// while it runs and on the audio page, which opens the driver without starting it.
TEST_F(AsioQuickSelectTest, TheDescriptionNamesTheSampleTypes) {
    auto w = open();
    ASSERT_TRUE(waitFor([&] { return w->CurrentWindow() != kModeStarting; }));
    ASSERT_EQ(settings.AudioDriver, kAudioDriverAsio) << logText();
    QApplication::setActiveWindow(w.get());
    w->activateWindow();
    const std::size_t before = boxes.boxes.size();
    EXPECT_TRUE(ctrlAltD(*w));
    ASSERT_EQ(boxes.boxes.size(), before + 1);
    EXPECT_NE(boxes.boxes.back().text.find("\rOut: Int32LSB, In: Int32LSB\r"), std::string::npos)
        << boxes.boxes.back().text;

    ASSERT_TRUE(w->OpenSettingsPage(kAudioSettingsPage));
    TSetIO* page = audioPage(*w);
    ASSERT_NE(page, nullptr);
    EXPECT_TRUE(page->pSoundInfo->text().endsWith(", Out: Int32LSB, In: Int32LSB"))
        << page->pSoundInfo->text().toStdString();
    w->CloseCurrentMode();
}

TEST_F(AsioQuickSelectTest, WithTheWaveDriverThereIsNothingToSelect) {
    test::writeFile(audioFile(), "[Common]\nAudio Mode=0\n");
    auto w = open();
    ASSERT_EQ(settings.AudioDriver, kAudioDriverWave);
    TAudioCommands& c = w->AudioCommands();
    EXPECT_FALSE(c.pAssign->isVisible());
    EXPECT_FALSE(c.aSASS->isEnabled());
    c.pSigGenPopup();
    EXPECT_FALSE(c.asioSelect->Enabled());
    EXPECT_FALSE(c.AssignButtons->Enabled());
    EXPECT_EQ(w->Audio()->ActiveAsioAssignment(), -1);
    // The dialogs do not open.
    c.sBAAClick();
    c.aSASSExecute();
    c.AssignButtonsClick();
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

} // namespace
} // namespace quorvel
