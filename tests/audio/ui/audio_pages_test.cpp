// The audio settings page, the device dialogs, the ASIO dialogs and the level calibration page
// on Qt's offscreen platform, over the virtual sound card on the manual clock.
#include "audio/asio_assign.h"
#include "audio/asio_driver.h"
#include "audio/capture_rings.h"
#include "audio/direct_rig.h"
#include "audio/output_signal.h"
#include "audio/ui/asio_setup_dialog.h"
#include "audio/ui/audio_setup_dialogs.h"
#include "audio/ui/set_io_page.h"
#include "audio/ui/set_level_page.h"
#include "audio/ui/virtual_card_dialog.h"
#include "audio/wave_rig.h"
#include "core/error_log.h"
#include "core/global_settings.h"
#include "core/hot_keys.h"
#include "core/language_texts.h"
#include "core/progress_window.h"
#include "core/ui/small_dialogs.h"
#include "platform/audio/asio_api.h"
#include "platform/audio/virtual_device_settings.h"
#include "platform/audio/virtual_sound_card.h"
#include "platform/ini.h"
#include "support/ui/caption_width.h"
#include "support/ui/screenshots.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QDoubleSpinBox>
#include <QFontMetrics>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QStatusBar>
#include <QStyle>
#include <QTest>
#include <QTimer>

#include <sys/resource.h>

#include <cmath>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <numbers>
#include <thread>

namespace quorvel {
namespace {

using namespace std::chrono_literals;

void saveShot(QWidget& w, const char* name) {
    w.adjustSize();
    const QString dir = qEnvironmentVariable("QUORVEL_SCREENSHOTS");
    if (!dir.isEmpty()) w.grab().save(dir + "/" + name + ".png");
}

// The two rate entries; the unit's text comes from the language file.
QStringList kBothRates() {
    return {"44.1 " + AudioText(757, "kHz"), "48 " + AudioText(757, "kHz")};
}

QStringList entries(const QComboBox& list) {
    QStringList items;
    for (int i = 0; i < list.count(); ++i)
        items << list.itemText(i);
    return items;
}

// ---- wave dialog -------------------------------------------------------------------------------

TEST(WaveSetupForm, RatesRadioButtonsAndAFailingDevice) {
    test::WaveRig rig(test::WaveRig::quietCard(), true);
    test::WaveSettings s;
    s.resOut = 32;
    s.extOut = true; // extensible output: no 32-bit output at all
    TWaveIO& d = rig.makeDriver(s);
    TFSetWave form;
    form.SetCaptions({"In", "Ext", "Cancel", "OK", "Out"});
    form.Init(0, d, 0);
    EXPECT_EQ(entries(*form.cbSampleRate), kBothRates());
    EXPECT_EQ(form.SelectedRate(), 48000);
    EXPECT_TRUE(form.bbOk->isEnabled());
    EXPECT_FALSE(form.RadioButton6->isEnabled()); // its test failed ...
    EXPECT_TRUE(form.RadioButton6->isChecked());  // ... but it was wanted
    EXPECT_TRUE(form.RadioButton5->isEnabled());
    EXPECT_EQ(form.seLIn->value(), 42); // 2000 frames at 48 kHz
    EXPECT_TRUE(form.seLIn->isVisibleTo(&form));
    // The first entry selected: the next refresh starts again from the driver's rate.
    form.cbSampleRate->setCurrentIndex(0);
    form.Refresh();
    EXPECT_EQ(form.SelectedRate(), 48000);
    // A device that passes no rate: the previous pair comes back.
    ASSERT_EQ(form.cbOutput->count(), 2);
    form.cbOutput->setCurrentIndex(1);
    EXPECT_EQ(form.cbOutput->currentIndex(), 0);
    EXPECT_EQ(form.cbSampleRate->count(), 2);
    const WaveSetupChoice c = form.Choice();
    EXPECT_EQ(c.sampleRate, 48000);
    EXPECT_EQ(c.inputBufferMs, 42);
}

// ---- DirectSound dialog -------------------------------------------------------------------------

TEST(DirectSetupForm, FullDuplexChoiceAndOk) {
    test::DirectRig rig;
    test::DirectSettings s;
    s.rate = 44100;
    s.ibs = 441; // 10 ms
    TDirectIO& d = rig.makeDriver(s);
    TFSetDirect form;
    form.SetCaptions({"In", "Ext", "Cancel", "OK", "Out"});
    form.Init(0, d, 0);
    EXPECT_EQ(entries(*form.cbSampleRate), kBothRates());
    EXPECT_EQ(form.SelectedRate(), 44100);
    EXPECT_EQ(form.seLIn->value(), 10);
    EXPECT_FALSE(form.cbNoFD->isChecked());
    // Ticking the box runs the split test; it stays ticked.
    form.cbNoFD->click();
    EXPECT_TRUE(form.cbNoFD->isChecked());
    EXPECT_EQ(form.cbSampleRate->count(), 2);
    EXPECT_TRUE(form.bbOk->isEnabled());
    // Extensible formats off: only 16-bit resolutions pass.
    form.CheckBox1->click();
    form.CheckBox2->click();
    EXPECT_TRUE(form.RadioButton1->isEnabled());
    EXPECT_FALSE(form.RadioButton2->isEnabled());
    EXPECT_FALSE(form.RadioButton6->isEnabled());
    form.seLout->setValue(60);
    const DirectSetupChoice c = form.Choice();
    EXPECT_TRUE(c.forceSplitStart);
    EXPECT_FALSE(c.extendedIn);
    d.ApplySetupChoice(c);
    EXPECT_EQ(d.GetOutputBufferSize(), 2646); // 60 ms at 44.1 kHz
    EXPECT_TRUE(d.ForceSplitStart());
    // With force split stored, unticking runs the full-duplex test, and the driver's choice
    // ticks the box again.
    TFSetDirect again;
    again.SetCaptions({"In", "Ext", "Cancel", "OK", "Out"});
    again.Init(0, d, 0);
    EXPECT_TRUE(again.cbNoFD->isChecked());
    again.cbNoFD->click();
    EXPECT_TRUE(again.cbNoFD->isChecked());
}

// A full-duplex test that waits for a device shows the progress window on the screen, captioned
// with the capture device's name, its gauge moving while the wait goes on; it goes at the end.
TEST(DirectSetupForm, AWaitForAHangingDeviceShowsItsProgressWindow) {
    test::DirectRig rig(true);
    TDirectIO& d = rig.makeDriver();
    const ProgressWindowHandler before = SetProgressWindowHandler({});
    InstallProgressWindowForms();
    const ProgressWindowHandler forms = SetProgressWindowHandler({});
    auto shownWindow = [] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* f = qobject_cast<TFortschritt*>(w); f && f->isVisible()) return f;
        return static_cast<TFortschritt*>(nullptr);
    };
    QString caption;
    int gaugeMaximum = -1, firstProgress = -1, lastProgress = -1;
    SetProgressWindowHandler([&](const ProgressWindowEvent& e) {
        forms(e);
        if (TFortschritt* f = shownWindow()) {
            caption = f->windowTitle();
            gaugeMaximum = f->Maximum();
            if (firstProgress < 0) firstProgress = f->Progress();
            if (f->Progress() == 10 && lastProgress < 10)
                test::SaveScreenshot(*f, "duplex_progress_window");
            lastProgress = f->Progress();
        }
    });
    EXPECT_FALSE(d.CheckFullDuplex(16, 16, 1, 1, true, true, 48000));
    SetProgressWindowHandler(before);
    EXPECT_EQ(caption, "HANGING: STUCK CARD");
    EXPECT_EQ(gaugeMaximum, 18); // 350 counts in steps of 20
    EXPECT_GT(lastProgress, firstProgress);
    EXPECT_EQ(shownWindow(), nullptr);
}

// ---- the audio settings page -------------------------------------------------------------------

struct PageRig {
    explicit PageRig(bool withAsio, platform::VirtualClock clock = platform::VirtualClock::Manual) {
        platform::SetUiThread();
        platform::VirtualDeviceSettings quiet = test::WaveRig::quietCard();
        auto c = std::make_unique<platform::VirtualSoundCard>(quiet, clock);
        std::vector<std::unique_ptr<platform::AudioBackend>> backends;
        backends.push_back(std::move(c));
        devices = std::make_unique<platform::AudioDevices>(std::move(backends));
        wave = std::make_unique<platform::WaveApi>(*devices);
        direct = std::make_unique<platform::DirectSoundApi>(*devices);
        if (withAsio) {
            platform::AsioHostOptions options;
            options.stallTimeoutMs = 0;
            host = std::make_unique<platform::AsioHost>(*devices, options);
            SetAsioHost(host.get());
        }
        GlobalSettings() = TGlobalSettings{};
        context.settingsFile = (user.dir / "AudioSettings140.ini").string();
        context.wave = wave.get();
        context.direct = direct.get();
        context.assignments = &assignments;
    }
    ~PageRig() {
        SetAsioHost(nullptr);
        while (platform::ProcessMessages()) {
        }
    }
    test::IsolatedUser user;
    test::RecordedBoxes boxes;
    std::unique_ptr<platform::AudioDevices> devices;
    std::unique_ptr<platform::WaveApi> wave;
    std::unique_ptr<platform::DirectSoundApi> direct;
    std::unique_ptr<platform::AsioHost> host;
    TASIOAssign assignments;
    AudioPageContext context;
};

TEST(AudioSettingsPage, ChoosingEachLayerAndItsSettingsSurviveARestart) {
    PageRig rig(true);
    GlobalSettings().Audio.AudioMode = kAudioDriverWave;
    GlobalSettings().Sound.Setuptime = 400;
    {
        auto page = CreateAudioSettingsPage(rig.context);
        ASSERT_EQ(page->cbModeOut->count(), 3);
        EXPECT_EQ(page->PageMode(), kAudioDriverWave);
        EXPECT_TRUE(page->SetupSaved()); // the options filled by Init count as saved
        EXPECT_EQ(page->seSetTime->value(), 400);
        ASSERT_NE(page->WaveIO(), nullptr);
        EXPECT_TRUE(page->pSoundInfo->text().contains("Virtual Sound Card"));
        EXPECT_FALSE(page->GroupBox2->isHidden());

        // DirectSound: its own driver object; the others go.
        page->cbModeOut->setCurrentIndex(page->cbModeOut->findData(kAudioDriverDirect));
        page->ApplyModeChoice();
        EXPECT_EQ(page->PageMode(), kAudioDriverDirect);
        EXPECT_EQ(page->WaveIO(), nullptr);
        ASSERT_NE(page->DirectIO(), nullptr);
        EXPECT_FALSE(page->SetupSaved());
        EXPECT_TRUE(page->pSoundInfo->text().contains("VIRTUAL SOUND CARD"));

        // ASIO: the driver list of the layer.
        page->cbModeOut->setCurrentIndex(page->cbModeOut->findData(kAudioDriverAsio));
        page->ApplyModeChoice();
        EXPECT_EQ(page->PageMode(), kAudioDriverAsio);
        EXPECT_TRUE(page->gbInputRouting->isHidden());
        EXPECT_FALSE(page->gbAsio->isHidden());
        EXPECT_EQ(entries(*page->cbAsioTreiber), QStringList{"VIRTUAL SOUND CARD"});
        EXPECT_TRUE(page->bSetAsio->isEnabled());

        // Back to DirectSound, with options changed, and applied.
        page->cbModeOut->setCurrentIndex(page->cbModeOut->findData(kAudioDriverDirect));
        page->ApplyModeChoice();
        page->seSetTime->setValue(600);
        page->cbInputRouting->setCurrentIndex(1);
        page->cbFlipMeter->setChecked(true);
        EXPECT_FALSE(page->SetupSaved());
        page->SaveSettings();
    }
    EXPECT_EQ(GlobalSettings().Audio.AudioMode, kAudioDriverDirect);
    EXPECT_EQ(GlobalSettings().Sound.Setuptime, 600);
    EXPECT_TRUE(GlobalSettings().Sound.FlipMeters);
    EXPECT_TRUE(SwapInputs());
    SetSwapInputs(false);
    EXPECT_EQ(platform::IniFile(rig.context.settingsFile).ReadString("DIRECT", "Input", ""),
              "VIRTUAL SOUND CARD");
    // The page opens again on the configured layer.
    auto page = CreateAudioSettingsPage(rig.context);
    EXPECT_EQ(page->PageMode(), kAudioDriverDirect);
    EXPECT_EQ(page->cbModeOut->currentData().toInt(), kAudioDriverDirect);
    EXPECT_TRUE(page->SetupSaved());
}

TEST(AudioSettingsPage, WithoutAsioTheDirectSoundEntryStandsIn) {
    PageRig rig(false);
    GlobalSettings().Audio.AudioMode = kAudioDriverAsio;
    auto page = CreateAudioSettingsPage(rig.context);
    EXPECT_EQ(entries(*page->cbModeOut).size(), 2);
    EXPECT_EQ(page->cbModeOut->findData(kAudioDriverAsio), -1);
    EXPECT_EQ(page->PageMode(), kAudioDriverDirect);
    EXPECT_TRUE(page->SetupSaved()); // a page just opened counts as saved
}

// The page makes its own ASIO object, here while another one's driver runs on the device
// thread in real time: the page's object stops that driver before it takes the unit over, so
// no callback runs on what it changes, and the earlier object's end leaves the page's driver.
TEST(AudioSettingsPage, OpensWhileTheAsioDriverRuns) {
    PageRig rig(true, platform::VirtualClock::RealTime);
    GlobalSettings().Audio.AudioMode = kAudioDriverAsio;
    auto running = std::make_unique<TASIOIO>(rig.context.settingsFile, platform::kNoWindow);
    ASSERT_TRUE(running->StartIO(FillAsioOutput));
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (running->Rings()->FramesWritten() < 8 * running->BufferSize() &&
           std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(1ms);
    ASSERT_GE(running->Rings()->FramesWritten(), 8 * running->BufferSize());

    auto page = CreateAudioSettingsPage(rig.context);
    ASSERT_EQ(page->PageMode(), kAudioDriverAsio);
    EXPECT_EQ(entries(*page->cbAsioTreiber), QStringList{"VIRTUAL SOUND CARD"});
    ASSERT_NE(page->AsioIO(), nullptr);
    const std::int64_t frames = running->Rings()->FramesWritten();
    std::this_thread::sleep_for(20ms); // a few periods of the card
    EXPECT_EQ(running->Rings()->FramesWritten(), frames);
    const std::int32_t state = AsioState();
    running.reset();
    EXPECT_EQ(AsioState(), state);
}

// Saving the ASIO mode when the page holds no ASIO object any more (the re-enable dialog freed
// it) still saves the mode and the options.
TEST(AudioSettingsPage, AsioModeIsSavedWithoutItsObject) {
    PageRig rig(true);
    GlobalSettings().Audio.AudioMode = kAudioDriverAsio;
    auto page = CreateAudioSettingsPage(rig.context);
    ASSERT_EQ(page->PageMode(), kAudioDriverAsio);
    GlobalSettings().Audio.AudioMode = kAudioDriverWave;
    page->cbFlipStart->setChecked(true);
    page->FreeDrivers();
    ASSERT_EQ(page->AsioIO(), nullptr);
    page->SaveSettings();
    EXPECT_EQ(GlobalSettings().Audio.AudioMode, kAudioDriverAsio);
    EXPECT_TRUE(GlobalSettings().Reg.FlipStart);
}

// Re-enabling a crashed driver from the page: the dialog lists it, OK takes the chosen one. When
// the settings cannot be written (here a full disk: a file-size limit below the settings file's
// size) the driver stays disabled, its button stays, and the log says why; once they can, the
// driver is enabled again and the button goes.
TEST(AudioSettingsPage, ReenablingACrashedDriverThatCannotBeStoredIsLogged) {
    PageRig rig(true);
    GlobalSettings().Audio.AudioMode = kAudioDriverAsio;
    {
        platform::IniFile ini(rig.context.settingsFile);
        ini.WriteInteger("ASIO", "CC", 1);
        ini.WriteString("ASIO", "CS0", "VIRTUAL SOUND CARD");
        ini.WriteString("Notes", "Text", std::string(16384, 'x'));
    }
    auto page = CreateAudioSettingsPage(rig.context);
    ASSERT_FALSE(page->bbUnlock->isHidden());
    const auto unlock = [&](rlim_t fileSizeLimit) {
        QTimer::singleShot(0, [] {
            auto* dialog = qobject_cast<TreenableDriver*>(QApplication::activeModalWidget());
            ASSERT_NE(dialog, nullptr);
            EXPECT_EQ(dialog->cbDriverName->currentIndex(), 0);
            dialog->bbUnlock->click();
        });
        rlimit saved{};
        getrlimit(RLIMIT_FSIZE, &saved);
        rlimit limited = saved;
        limited.rlim_cur = fileSizeLimit;
        const auto previous = std::signal(SIGXFSZ, SIG_IGN);
        setrlimit(RLIMIT_FSIZE, &limited);
        page->bbUnlock->click();
        setrlimit(RLIMIT_FSIZE, &saved);
        std::signal(SIGXFSZ, previous);
    };

    unlock(8192);
    EXPECT_FALSE(page->bbUnlock->isHidden());
    EXPECT_EQ(platform::IniFile(rig.context.settingsFile).ReadInteger("ASIO", "CC", -1), 1);
    EXPECT_NE(test::readFile(ErrorLogPath()).find("Unlock ASIO Driver"), std::string::npos);

    unlock(RLIM_INFINITY);
    EXPECT_TRUE(page->bbUnlock->isHidden());
    EXPECT_EQ(platform::IniFile(rig.context.settingsFile).ReadInteger("ASIO", "CC", -1), 0);
}

// The pages as the main window hosts them: start fills, an edit clears the program-wide
// "saved" flag, apply saves, finish frees the page's drivers.
TEST(AudioSettingsPage, HostedByTheMainWindow) {
    PageRig rig(false);
    GlobalSettings().Audio.AudioMode = kAudioDriverWave;
    std::unique_ptr<TSettingsPage> host = AudioSettingsPageFactory(rig.context)(nullptr);
    host->Start();
    auto* page = host->findChild<TSetIO*>();
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->PageMode(), kAudioDriverWave);
    EXPECT_TRUE(SetupSaved.load());
    page->seSetTime->setValue(page->seSetTime->value() + 20);
    EXPECT_FALSE(SetupSaved.load());
    page->cbModeOut->setCurrentIndex(page->cbModeOut->findData(kAudioDriverDirect));
    page->ApplyModeChoice();
    host->Apply();
    EXPECT_EQ(GlobalSettings().Audio.AudioMode, kAudioDriverDirect);
    host->Finish();
    EXPECT_EQ(page->DirectIO(), nullptr);

    LevelPageContext context;
    context.referenceTone = [] {};
    GlobalSettings().Anzeige.RefDB = 90.0;
    std::unique_ptr<TSettingsPage> level = LevelCalibrationPageFactory(context)(nullptr);
    level->Start();
    auto* levelPage = level->findChild<TSetLevel*>();
    ASSERT_NE(levelPage, nullptr);
    levelPage->cbUseRef->setChecked(true);
    level->Apply();
    EXPECT_TRUE(GlobalSettings().Anzeige.UseRefDB);
    EXPECT_EQ(GlobalSettings().Anzeige.RefDB, 90.0);
    level->Finish();
}

// The rate chosen in the ASIO settings is saved, and stays saved when the page is opened and
// saved again: the page opens the driver anew, and the new instance, which starts at 48 kHz,
// is put back at the chosen rate.
TEST(AudioSettingsPage, AsioRateSurvivesAReopenedPage) {
    PageRig rig(true);
    GlobalSettings().Audio.AudioMode = kAudioDriverAsio;
    const auto storedRates = [&] {
        const platform::IniFile ini(rig.context.settingsFile);
        return std::pair{ini.ReadInteger("ASIO", "SampleRate", -1),
                         ini.ReadInteger("Common", "SampleRate", -1)};
    };
    {
        std::unique_ptr<TSettingsPage> host = AudioSettingsPageFactory(rig.context)(nullptr);
        host->Start();
        auto* page = host->findChild<TSetIO*>();
        ASSERT_NE(page, nullptr);
        ASSERT_EQ(page->PageMode(), kAudioDriverAsio);
        ASSERT_TRUE(page->bSetAsio->isEnabled());
        bool chosen = false;
        QTimer::singleShot(0, [&] {
            auto* dialog = qobject_cast<TFSetAsio*>(QApplication::activeModalWidget());
            ASSERT_NE(dialog, nullptr);
            const int entry = dialog->cbSampleRate->findData(44100);
            ASSERT_GE(entry, 0);
            dialog->cbSampleRate->setCurrentIndex(entry);
            emit dialog->cbSampleRate->activated(entry);
            chosen = true;
            dialog->bbOK->click();
        });
        page->bSetAsio->click();
        ASSERT_TRUE(chosen);
        EXPECT_EQ(page->AsioIO()->GetSampleRate(), 44100);
        host->Apply();
        host->Finish();
    }
    EXPECT_EQ(storedRates(), std::pair(44100, 44100));
    for (int reopen = 0; reopen < 2; ++reopen) {
        SCOPED_TRACE(reopen);
        std::unique_ptr<TSettingsPage> host = AudioSettingsPageFactory(rig.context)(nullptr);
        host->Start();
        auto* page = host->findChild<TSetIO*>();
        ASSERT_NE(page, nullptr);
        ASSERT_NE(page->AsioIO(), nullptr);
        EXPECT_EQ(page->AsioIO()->GetSampleRate(), 44100);
        EXPECT_TRUE(page->pSoundInfo->text().contains("44100"))
            << page->pSoundInfo->text().toStdString();
        host->Apply(); // saved without a change
        host->Finish();
        EXPECT_EQ(storedRates(), std::pair(44100, 44100));
    }
}

// ---- ASIO setup dialog -------------------------------------------------------------------------

TEST(AsioSetupDialog, AssignmentsEditorAndCancelledRate) {
    PageRig rig(true);
    TASIOIO io(rig.context.settingsFile, platform::kNoWindow);
    ASSERT_TRUE(io.IsAvailable());
    ASSERT_TRUE(io.OpenDriver(0, true));
    ASSERT_EQ(io.GetSampleRate(), 48000);
    TFSetAsio dialog(&rig.assignments);
    dialog.ApplyTexts("OK", "Cancel");
    dialog.Init(&io);
    EXPECT_EQ(entries(*dialog.cbSampleRate), kBothRates());
    EXPECT_EQ(dialog.cbSampleRate->currentIndex(), 1);
    // No assignment for the driver yet: one is made with output 0, reference 0, measurement 1.
    ASSERT_EQ(dialog.lbAsioAssign->count(), 1);
    EXPECT_EQ(rig.assignments.CountForDevice("VIRTUAL SOUND CARD"), 1);
    const std::int32_t first = rig.assignments.IndexOfDevice("VIRTUAL SOUND CARD");
    EXPECT_EQ(rig.assignments.GetMicChannel(first), 1);
    dialog.lbAsioAssign->setCurrentRow(0);
    EXPECT_TRUE(dialog.bbEdit->isEnabled());
    EXPECT_FALSE(dialog.bbDel->isEnabled()); // never for the first entry

    // A new assignment through the editor; OK only with a name of three characters and two
    // different inputs.
    dialog.editorHook = [](TfSetLSParam& editor) {
        editor.edName->setText("ab");
        EXPECT_FALSE(editor.BitBtn1->isEnabled());
        editor.edName->setText("Stage");
        EXPECT_TRUE(editor.BitBtn1->isEnabled());
        editor.cbInMic->setCurrentIndex(0);
        EXPECT_FALSE(editor.BitBtn1->isEnabled());
        editor.cbInRef->setCurrentIndex(1);
        EXPECT_TRUE(editor.BitBtn1->isEnabled());
        return true;
    };
    dialog.bbNewClick();
    ASSERT_EQ(dialog.lbAsioAssign->count(), 2);
    EXPECT_EQ(dialog.lbAsioAssign->item(1)->text(), "Stage");
    const std::int32_t stage = dialog.lbAsioAssign->item(1)->data(Qt::UserRole).toInt();
    EXPECT_EQ(rig.assignments.GetRefChannel(stage), 1);
    EXPECT_EQ(rig.assignments.GetMicChannel(stage), 0);
    dialog.lbAsioAssign->setCurrentRow(1);
    EXPECT_TRUE(dialog.bbDel->isEnabled());
    dialog.bbDelClick();
    EXPECT_EQ(dialog.lbAsioAssign->count(), 1);

    // A rate chosen in the dialog applies at once; Cancel puts the old one back.
    dialog.cbSampleRate->setCurrentIndex(0);
    emit dialog.cbSampleRate->activated(0);
    EXPECT_EQ(io.GetSampleRate(), 44100);
    ApplyAsioSetup(dialog, io, false);
    EXPECT_EQ(io.GetSampleRate(), 48000);
    // OK takes the output mode and the delay mode.
    dialog.cbOutMode->setCurrentIndex(dialog.cbOutMode->findData(1));
    dialog.cbUseDelay->setCurrentIndex(dialog.cbUseDelay->findData(1));
    ApplyAsioSetup(dialog, io, true);
    EXPECT_EQ(io.GetOutputChannelMode(), 1);
    EXPECT_EQ(io.GetDelayMode(), 1);
}

// The setup dialog on the ASIO stand-in, opened as the audio page opens it; the driver runs at
// `rate` when one is given.
struct AsioSetupRig {
    PageRig rig{true};
    TASIOIO io{rig.context.settingsFile, platform::kNoWindow};
    TFSetAsio dialog{&rig.assignments};

    bool Open(std::int32_t rate = 0) {
        if (!io.OpenDriver(0, true)) return false;
        if (rate > 0) io.SetSampleRate(rate);
        dialog.ApplyTexts("OK", "Cancel");
        dialog.Init(&io);
        return true;
    }
};

// A driver that runs at a rate the dialog does not list: the last listed rate is selected, and it
// applies at once when the user picks a rate or a delay mode; Cancel puts the old rate back.
TEST(AsioSetupDialog, ADelayModeChosenAppliesTheListedRate) {
    AsioSetupRig setup;
    ASSERT_TRUE(setup.Open(96000));
    TASIOIO& io = setup.io;
    TFSetAsio& dialog = setup.dialog;
    ASSERT_EQ(io.GetSampleRate(), 96000);
    EXPECT_EQ(entries(*dialog.cbSampleRate), kBothRates());
    EXPECT_EQ(dialog.cbSampleRate->currentData().toInt(), 48000);
    const int mode = dialog.cbUseDelay->findData(1);
    dialog.cbUseDelay->setCurrentIndex(mode);
    emit dialog.cbUseDelay->activated(mode);
    EXPECT_EQ(io.GetSampleRate(), 48000);
    ApplyAsioSetup(dialog, io, false);
    EXPECT_EQ(io.GetSampleRate(), 96000);
}

// The setup dialog and its assignment editor, opened with New and with Edit, are wide enough for
// their whole captions beside the program's name in the title bar, in both languages; so are the
// dialogs that pick an assignment.
TEST(AsioSetupDialog, TheDialogAndItsEditorShowTheirWholeCaptions) {
    const test::ProgramDisplayName name(QStringLiteral("QUORVEL V 1.40"));
    const std::shared_ptr<void> english(nullptr, [](void*) {
        LoadLanguageFile(std::string(QUORVEL_SOURCE_DIR) + "/lang/English.qllf");
    });
    for (const char* language : {"English.qllf", "Deutsch.qllf"}) {
        SCOPED_TRACE(language);
        ASSERT_GT(LoadLanguageFile(std::string(QUORVEL_SOURCE_DIR) + "/lang/" + language), 0);
        AsioSetupRig setup;
        ASSERT_TRUE(setup.Open());
        TFSetAsio& dialog = setup.dialog;
        dialog.show();
        EXPECT_GE(dialog.width(), test::CaptionWidth(dialog));
        for (QPushButton* button : {dialog.bbNew, dialog.bbEdit}) {
            SCOPED_TRACE(button->text().toStdString());
            dialog.lbAsioAssign->setCurrentRow(0);
            ASSERT_TRUE(button->isEnabled());
            QString caption;
            int width = 0;
            int needed = 0;
            QTimer::singleShot(0, [&] {
                auto* editor = qobject_cast<TfSetLSParam*>(QApplication::activeModalWidget());
                ASSERT_NE(editor, nullptr);
                caption = editor->windowTitle();
                width = editor->width();
                needed = test::CaptionWidth(*editor);
                editor->BitBtn2->click();
            });
            button->click();
            ASSERT_FALSE(caption.isEmpty());
            EXPECT_GE(width, needed) << caption.toStdString();
        }
        // The small selector, the recall dialog and the quick buttons' dialog, captioned as the
        // main window captions them.
        TTSASS selector;
        TAARecall recall(&setup.rig.assignments, &setup.io, 48000);
        TaatoButton buttons(&setup.rig.assignments, &setup.io, {-1, -1, -1, -1});
        for (QDialog* small : std::initializer_list<QDialog*>{&selector, &recall, &buttons}) {
            if (small != &buttons)
                small->setWindowTitle(QString::fromStdString(LanguageText(1007)));
            small->show();
            EXPECT_GE(small->width(), test::CaptionWidth(*small))
                << small->windowTitle().toStdString();
            small->hide();
        }
    }
}

// The assignment editor: the user's change of a name or an input leaves the setup unsaved, the
// editor's own filling does not; the status bar names the driver in its middle.
TEST(AsioSetupDialog, TheEditorMarksTheSetupUnsavedByTheUsersChangesOnly) {
    PageRig rig(true);
    TASIOIO io(rig.context.settingsFile, platform::kNoWindow);
    ASSERT_TRUE(io.OpenDriver(0, true));
    TFSetAsio dialog(&rig.assignments);
    dialog.ApplyTexts("OK", "Cancel");
    dialog.Init(&io);
    dialog.lbAsioAssign->setCurrentRow(0);
    struct Change {
        const char* what;
        std::function<void(TfSetLSParam&)> make;
        bool unsaved;
    } changes[] = {
        {"nothing", [](TfSetLSParam&) {}, false},
        {"a letter typed into the name", [](TfSetLSParam& e) { QTest::keyClicks(e.edName, "x"); },
         true},
        {"the reference input stepped with the keys",
         [](TfSetLSParam& e) { QTest::keyClick(e.cbInRef, Qt::Key_Down); }, true},
        {"the measurement input stepped with the keys",
         [](TfSetLSParam& e) { QTest::keyClick(e.cbInMic, Qt::Key_Up); }, true},
    };
    for (const Change& c : changes) {
        SCOPED_TRACE(c.what);
        SetupSaved = true;
        bool ran = false;
        dialog.editorHook = [&](TfSetLSParam& editor) {
            ran = true;
            editor.show();
            EXPECT_TRUE(SetupSaved) << "by the editor's own filling";
            c.make(editor);
            EXPECT_EQ(SetupSaved.load(), !c.unsaved);
            // The driver's name in the middle of the status bar.
            EXPECT_EQ(editor.lDriver->text().toStdString(), "VIRTUAL SOUND CARD");
            const QRect bar = editor.StatusBar1->rect();
            const QRect name(editor.lDriver->mapTo(editor.StatusBar1, QPoint(0, 0)),
                             editor.lDriver->size());
            const QFontMetrics metrics(editor.lDriver->font());
            const int textWidth = metrics.horizontalAdvance(editor.lDriver->text());
            const int textLeft =
                name.left() + QStyle::alignedRect(Qt::LeftToRight, editor.lDriver->alignment(),
                                                  QSize(textWidth, metrics.height()),
                                                  editor.lDriver->contentsRect())
                                  .left();
            EXPECT_NEAR(textLeft + textWidth / 2.0, bar.center().x(), 12.0);
            return false;
        };
        dialog.bbEditClick();
        EXPECT_TRUE(ran);
    }
    SetupSaved = true;
}

// A hardware device as the ASIO-like layer lists it: a card of the "alsa" backend, here a second
// virtual card under that name. Such a device has no settings window of its own.
class HardwareStandIn final : public platform::AudioBackend {
public:
    std::string Name() const override { return "alsa"; }
    std::vector<platform::AudioDeviceInfo> Devices() override {
        std::vector<platform::AudioDeviceInfo> devices = card_.Devices();
        for (auto& d : devices)
            d.name = "Desk Card";
        return devices;
    }
    platform::AudioOpenResult Open(const platform::AudioStreamParameters& p,
                                   platform::AudioCallback& callback) override {
        return card_.Open(p, callback);
    }

private:
    platform::VirtualSoundCard card_{test::WaveRig::quietCard(), platform::VirtualClock::Manual};
};

// The program's English texts, for the captions.
struct EnglishTexts {
    EnglishTexts() {
        std::ifstream in(std::string(QUORVEL_SOURCE_DIR) + "/lang/English.qllf", std::ios::binary);
        const std::string bytes{std::istreambuf_iterator<char>(in), {}};
        LoadLanguageText(bytes);
    }
    ~EnglishTexts() { ClearLanguageTexts(); }
};

// "Tools" opens the device's own settings: the virtual card's window, whose Cancel changes
// nothing and whose OK hands the card its new settings and stores them in the audio settings
// file; a device without settings of its own says so in a box.
TEST(AsioSetupDialog, ToolsOpensTheDevicesOwnSettings) {
    const EnglishTexts texts;
    PageRig rig(true);
    auto* card = dynamic_cast<platform::VirtualSoundCard*>(rig.devices->Backend("virtual"));
    ASSERT_NE(card, nullptr);
    TASIOIO io(rig.context.settingsFile, platform::kNoWindow);
    ASSERT_TRUE(io.OpenDriver(0, true));
    TFSetAsio dialog(&rig.assignments);
    dialog.ApplyTexts("OK", "Cancel");
    dialog.Init(&io);
    ASSERT_TRUE(dialog.bbTools->isEnabled());
    EXPECT_EQ(dialog.bbTools->text().toStdString(), LanguageText(129));
    const platform::VirtualDeviceSettings before = card->Settings();

    const auto withPanel = [&](const std::function<void(TfVirtualCard&)>& use) {
        bool shown = false;
        QTimer::singleShot(0, [&] {
            auto* panel = qobject_cast<TfVirtualCard*>(QApplication::activeModalWidget());
            ASSERT_NE(panel, nullptr);
            shown = true;
            use(*panel);
        });
        dialog.bbTools->click();
        EXPECT_TRUE(shown);
    };
    withPanel([&](TfVirtualCard& panel) {
        EXPECT_EQ(panel.windowTitle().toStdString(), LanguageText(3471));
        EXPECT_EQ(panel.lDelay->text().toStdString(), LanguageText(3472));
        EXPECT_EQ(panel.lNoise->text().toStdString(), LanguageText(3474));
        EXPECT_EQ(panel.bbOK->text().toStdString(), LanguageText(295));
        EXPECT_DOUBLE_EQ(panel.seDelay->value(), before.delayMs);
        EXPECT_DOUBLE_EQ(panel.seNoise->value(), before.noiseDb);
        saveShot(panel, "virtual_card_settings");
        panel.seDelay->setValue(7.5);
        panel.bbCancel->click();
    });
    EXPECT_EQ(card->Settings(), before);
    withPanel([&](TfVirtualCard& panel) {
        panel.seDelay->setValue(7.5);
        panel.seGain->setValue(-3.0);
        panel.seNoise->setValue(-90.0);
        panel.cbRoom->setCurrentIndex(
            panel.cbRoom->findData(static_cast<int>(platform::VirtualRoom::Synthesised)));
        EXPECT_TRUE(panel.seDecay[3]->isEnabled());
        EXPECT_FALSE(panel.edRoomFile->isEnabled());
        panel.seDecay[3]->setValue(1.25);
        panel.bbOK->click();
    });
    platform::VirtualDeviceSettings expected = before;
    expected.delayMs = 7.5;
    expected.gainDb = -3.0;
    expected.noiseDb = -90.0;
    expected.room = platform::VirtualRoom::Synthesised;
    expected.decayTimes[3] = 1.25;
    EXPECT_EQ(card->Settings(), expected);
    EXPECT_EQ(platform::LoadVirtualDeviceSettings(platform::IniFile(rig.context.settingsFile)),
              expected);
    EXPECT_TRUE(rig.boxes.boxes.empty());
}

TEST(AsioSetupDialog, ToolsSaysWhenTheDeviceHasNoSettingsOfItsOwn) {
    const EnglishTexts texts;
    platform::SetUiThread();
    std::vector<std::unique_ptr<platform::AudioBackend>> backends;
    backends.push_back(std::make_unique<HardwareStandIn>());
    platform::AudioDevices devices(std::move(backends));
    platform::AsioHostOptions options;
    options.stallTimeoutMs = 0;
    platform::AsioHost host(devices, options);
    SetAsioHost(&host);
    {
        test::IsolatedUser user;
        test::RecordedBoxes boxes;
        TASIOAssign assignments;
        TASIOIO io((user.dir / "AudioSettings140.ini").string(), platform::kNoWindow);
        ASSERT_TRUE(io.OpenDriver(0, true));
        TFSetAsio dialog(&assignments);
        dialog.ApplyTexts("OK", "Cancel");
        dialog.Init(&io);
        ASSERT_TRUE(dialog.bbTools->isEnabled());
        dialog.bbTools->click();
        ASSERT_EQ(boxes.boxes.size(), 1u);
        std::string text = LanguageText(3470);
        text.replace(text.find("%s"), 2, io.CurrentDriverNameChecked());
        EXPECT_EQ(boxes.boxes[0].text, text);
        EXPECT_EQ(boxes.boxes[0].icon, MessageIcon::Information);
        // The rate list is rebuilt as after any panel.
        EXPECT_EQ(entries(*dialog.cbSampleRate), kBothRates());
    }
    SetAsioHost(nullptr);
    while (platform::ProcessMessages()) {
    }
}

TEST(AsioAssignmentDialogs, RecallAndQuickButtons) {
    PageRig rig(true);
    TASIOIO io(rig.context.settingsFile, platform::kNoWindow);
    ASSERT_TRUE(io.OpenDriver(0, true));
    const std::int32_t a = rig.assignments.Add("Front", "VIRTUAL SOUND CARD", 0, 0, 1);
    const std::int32_t b = rig.assignments.Add("Back", "VIRTUAL SOUND CARD", 0, 1, 0);
    rig.assignments.SetDelay(b, 480);
    TAARecall recall(&rig.assignments, &io, 48000);
    recall.ShowAssignment(a);
    EXPECT_EQ(recall.gbAktuell->title(), "Front");
    ASSERT_EQ(recall.cbNeu->count(), 2);
    recall.cbNeu->setCurrentIndex(1);
    EXPECT_EQ(recall.Chosen(), b);
    EXPECT_TRUE(recall.Labels[6]->text().endsWith("10.000ms"))
        << recall.Labels[6]->text().toStdString();
    EXPECT_TRUE(recall.BitBtn1->isEnabled());
    recall.cbNeu->setCurrentIndex(0);
    EXPECT_FALSE(recall.BitBtn1->isEnabled()); // the active one
    // The output mode in small type in the middle of the status bar.
    recall.show();
    ASSERT_EQ(io.GetOutputChannelMode(), 2);
    const QString mode = AudioText(1194, "Channel pairs");
    QLabel* status = nullptr;
    for (QLabel* label : recall.sb->findChildren<QLabel*>())
        if (label->isVisible() && label->text() == mode) status = label;
    ASSERT_NE(status, nullptr) << "no label in the status bar shows " << mode.toStdString();
    EXPECT_EQ(status->font().pointSize(), 8);
    const QFontMetrics metrics(status->font());
    const int textWidth = metrics.horizontalAdvance(mode);
    const QRect text =
        QStyle::alignedRect(Qt::LeftToRight, status->alignment(),
                            QSize(textWidth, metrics.height()), status->contentsRect());
    const int centre = status->mapTo(recall.sb, text.center()).x();
    EXPECT_NEAR(centre, recall.sb->rect().center().x(), 12);

    TaatoButton buttons(&rig.assignments, &io, {b, -1, 12345, a});
    EXPECT_EQ(buttons.Lists[0]->count(), 3);
    EXPECT_EQ(buttons.Bindings(), (std::array<std::int32_t, 4>{b, 999, 999, a}));
    buttons.Lists[1]->setCurrentIndex(1);
    EXPECT_EQ(buttons.Bindings()[1], a);

    TTSASS selector;
    selector.cbASS->addItem("Front");
    selector.show();
    QTest::keyClick(&selector, Qt::Key_Escape);
    EXPECT_EQ(selector.result(), QDialog::Rejected);
    selector.show();
    QTest::keyClick(&selector, Qt::Key_Return);
    EXPECT_EQ(selector.result(), QDialog::Accepted);

    TASIOCrash crash;
    EXPECT_EQ(crash.Labels.size(), 11u);
    EXPECT_EQ(crash.windowTitle(), "ASIOCrash");
}

// ---- level calibration page ---------------------------------------------------------------------

struct Generator {
    Generator() {
        window = platform::RegisterWindow(
            [this](platform::MessageId m, platform::WParam w, platform::LParam) {
                if (m == platform::WM_GENERATORCMD) commands.push_back(static_cast<int>(w));
                return platform::MessageResult{0};
            });
    }
    ~Generator() { platform::UnregisterWindow(window); }
    platform::WindowHandle window;
    std::vector<int> commands;
};

TEST(LevelCalibrationPage, StepsEntryAndMeasurementOnTheCard) {
    platform::VirtualDeviceSettings card = test::WaveRig::quietCard();
    card.gainDb = -20.0;
    test::WaveRig rig(card);
    rig.makeDriver();
    std::int64_t played = 0;
    ASSERT_TRUE(rig.start([&](double* buf, std::int32_t n) {
        for (std::int32_t i = 0; i < n; ++i, ++played)
            buf[i] = 0.7 * std::sin(2 * std::numbers::pi * 1000.0 * played / 48000.0);
    }));
    ASSERT_TRUE(rig.run(4 * 2000));
    Generator generator;
    GlobalSettings().Anzeige.RefDB = 100.0;
    LevelPageContext context;
    context.mainWindow = generator.window;
    context.referenceTone = [] {};
    auto page = CreateLevelCalibrationPage(context);
    EXPECT_EQ(page->lMaxLevel->text(), "100.0dB");
    EXPECT_TRUE(page->GroupBox2->isHidden());
    page->cbUseKalibrator->setChecked(true);
    page->pStartCal->click();
    EXPECT_FALSE(page->GroupBox2->isHidden());
    EXPECT_EQ(page->lStep->text(), "1/7");
    page->pOK->click();
    EXPECT_EQ(page->Step(), 1);
    page->pOK->click();
    EXPECT_EQ(page->Step(), 4); // the calibrator skips the tone
    EXPECT_EQ(page->lStep->text(), "5/7");
    page->Edit1->setText("50");
    EXPECT_TRUE(page->pOK->isHidden());
    page->Edit1->setText("loud");
    EXPECT_TRUE(page->pOK->isHidden());
    page->Edit1->setText("94");
    EXPECT_FALSE(page->pOK->isHidden());
    page->pCancel->click();
    EXPECT_EQ(page->Step(), 1); // back past the tone steps
    page->pOK->click();
    page->Edit1->setText("94");
    page->pOK->click();
    ASSERT_EQ(page->Step(), 6);
    EXPECT_TRUE(page->Measuring());
    // The card runs while the page follows the measurement.
    const auto deadline = std::chrono::steady_clock::now() + 120s;
    while (page->Measuring() && std::chrono::steady_clock::now() < deadline) {
        ASSERT_TRUE(rig.run(2000));
        QTest::qWait(1);
    }
    ASSERT_FALSE(page->Measuring());
    const double expected = 94.0 - 20 * std::log10(0.7 * 0.1 / std::numbers::sqrt2);
    EXPECT_NEAR(page->Reference(), expected, 0.1);
    EXPECT_FALSE(page->SetupSaved());
    EXPECT_TRUE(page->pOK->isEnabled());
    page->StoreCalibration();
    EXPECT_EQ(GlobalSettings().Anzeige.RefDB, page->Reference());
    while (platform::ProcessMessages()) {
    }
    EXPECT_FALSE(generator.commands.empty());
    EXPECT_EQ(generator.commands.back(), 256); // silent again after the measurement
}

// Closing the page while it measures and no audio comes: the page goes at once.
TEST(LevelCalibrationPage, ClosingWhileMeasuring) {
    Generator generator;
    LevelPageContext context;
    context.mainWindow = generator.window;
    context.referenceTone = [] {};
    context.blockTimeout = std::chrono::hours(1);
    auto page = CreateLevelCalibrationPage(context);
    page->cbUseKalibrator->setChecked(true);
    page->pStartCal->click();
    page->pOK->click();
    page->pOK->click();
    page->Edit1->setText("94");
    page->pOK->click();
    ASSERT_TRUE(page->Measuring());
    const auto before = std::chrono::steady_clock::now();
    page.reset();
    EXPECT_LT(std::chrono::steady_clock::now() - before, 5s);
}

// The pages with the English texts, as a user sees them; the pictures go to the folder named
// by QUORVEL_SCREENSHOTS when it is set.
TEST(AudioPagesPictures, EnglishCaptions) {
    ASSERT_GT(LoadLanguageFile(std::string(QUORVEL_SOURCE_DIR) + "/lang/English.qllf"), 0);
    PageRig rig(true);
    GlobalSettings().Audio.AudioMode = kAudioDriverDirect;
    auto page = CreateAudioSettingsPage(rig.context);
    EXPECT_EQ(page->pTop->text().toStdString(), LanguageText(67) + " -> " + LanguageText(100));
    EXPECT_EQ(page->cbModeOut->currentText().toStdString(), LanguageText(385));
    saveShot(*page, "audio_settings_direct");
    page->cbModeOut->setCurrentIndex(page->cbModeOut->findData(kAudioDriverAsio));
    page->ApplyModeChoice();
    saveShot(*page, "audio_settings_asio");
    page.reset();

    test::DirectRig directRig;
    TFSetDirect form;
    form.SetCaptions({LanguageText(98), LanguageText(494), LanguageText(408), LanguageText(295),
                      LanguageText(99)});
    form.Init(0, directRig.makeDriver(), 0);
    EXPECT_EQ(form.windowTitle().toStdString(), LanguageText(385));
    saveShot(form, "direct_setup");

    TASIOIO io(rig.context.settingsFile, platform::kNoWindow);
    ASSERT_TRUE(io.OpenDriver(0, true));
    TFSetAsio asio(&rig.assignments);
    asio.ApplyTexts(AudioText(295), AudioText(408));
    asio.Init(&io);
    saveShot(asio, "asio_setup");

    LevelPageContext context;
    context.referenceTone = [] {};
    auto level = CreateLevelCalibrationPage(context);
    level->pStartCal->click();
    EXPECT_EQ(level->Memo1->toPlainText().toStdString(), LanguageText(717));
    saveShot(*level, "level_calibration");
    ClearLanguageTexts();
}

} // namespace
} // namespace quorvel
