// The delay finder on the virtual sound card: pink noise through a simulated device whose delay
// the finder must find, with its polarity; the live analyser applies what the user takes, and
// its transfer function of the device becomes coherent.

#include "live/live_rig.h"
#include "rta/ui/rig_analyser.h"

#include "core/colour_scheme.h"
#include "core/global_settings.h"
#include "core/language_texts.h"
#include "dsp/window_functions.h"
#include "graphics/ui/paint_box32.h"
#include "platform/ini.h"
#include "rta/rta_data_pass.h"
#include "rta/rta_engine.h"
#include "rta/ui/delay_finder_window.h"
#include "rta/ui/rta_frame.h"
#include "rta/ui/rta_toolbar.h"
#include "rta/ui/rta_window.h"
#include "support/temp_dir.h"
#include "support/ui/text_contrast.h"
#include "toolbars/tb_item.h"
#include "toolbars/ui/tb_toolbar.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <cmath>

namespace quorvel::test {
namespace {

using namespace std::chrono_literals;

constexpr int kRate = 48000;
constexpr std::int32_t kDeviceDelay = 137;

bool PumpUntil(const std::function<bool()>& done, std::chrono::seconds limit = 120s) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        platform::ProcessMessages(std::chrono::milliseconds(5));
    }
    return true;
}

// The device: 137 samples, flat, optionally inverted, without a room.
platform::VirtualDeviceSettings Device(bool inverted) {
    platform::VirtualDeviceSettings s;
    s.delayMs = kDeviceDelay * 1000.0 / kRate;
    s.gainDb = 0.0;
    if (inverted) s.biquads = {platform::BiquadCoefficients{-1.0, 0.0, 0.0, 0.0, 0.0}};
    s.room = platform::VirtualRoom::None;
    s.noiseDb = -60.0;
    return s;
}

QColor Grey(int n) {
    return QColor(n * 10, n * 10, n * 10);
}

TDelayMemory& Result() {
    return GlobalSettings().Reg.Delaytime[kDelayResultMemory - 1];
}

// The program-wide delays these tests leave go, so that later tests start from none.
// The finder's response also leaves the shared window table rectangular; a live analyser that
// opens afterwards builds its own when it enters a band mode, but one that does not switch
// would not, so the table of a fresh program comes back too.
void ForgetDelays() {
    RTAMessInfo().Delay = 0;
    GlobalSettings().Reg.Delaytime = {};
    BuildWindowTable(kLiveBlock, kLiveBlock, WindowType::Hann);
}

TEST(DelayFinderWindow, FindsTheDevicesDelayAndPolarity) {
    for (bool inverted : {false, true}) {
        CardRig rig(kRate, Device(inverted));
        rig.advance(DelayFinderReadLength(0) + kRate);
        TRTADelay finder(nullptr, kRate, 0, {}, Grey);
        finder.show();
        EXPECT_EQ(Result().Delay, kNoDelayResult);
        EXPECT_FALSE(finder.bbCancel->isEnabled());
        finder.bbOKClick();
        ASSERT_TRUE(finder.Selection().Valid()) << finder.status1->text().toStdString();
        EXPECT_NEAR(finder.Selection().Peak(), kDeviceDelay, 1);
        EXPECT_EQ(finder.Panel3->text(), inverted ? "NEG" : "POS");
        EXPECT_EQ(finder.Panel1->text(), "2.854ms");
        EXPECT_TRUE(finder.bbCancel->isEnabled());
        // One sample to the right, and the accept button takes it.
        finder.sbRightClick();
        finder.bbCancel->click();
        EXPECT_EQ(Result().Delay, finder.Selection().Peak() + 1);
        EXPECT_EQ(Result().SampleRate, kRate);
    }
    ForgetDelays();
}

// The low cut is chosen in the finder's menu bar, kept in the settings file when the finder
// closes and ticked again when it opens.
TEST(DelayFinderWindow, LowCutMenuIsKeptInTheSettings) {
    TempDir temp;
    const std::string ini = (temp / "ZORSettings140.ini").string();
    platform::IniFile(ini).WriteInteger("DelayFinder", "LCFQ", 1500);
    const auto item = [](TRTADelay& f, const std::string& caption) -> TTBCustomItem* {
        for (auto& [i, hz] : f.lowCutItems)
            if (i->Caption() == caption) return i;
        return nullptr;
    };
    const auto ticked = [](TRTADelay& f) {
        std::vector<std::int32_t> on;
        for (auto& [i, hz] : f.lowCutItems)
            if (i->Checked()) on.push_back(hz);
        return on;
    };
    struct Step {
        std::string choose;    // caption of the item the user clicks
        QString before, after; // status panel 0 before and after
        std::vector<std::int32_t> tickedBefore;
        std::int32_t stored;
    };
    const std::vector<Step> steps{
        {"200 Hz", "1.5 kHz", "200 Hz", {}, 200},
        {LanguageText(135), "200 Hz", QString::fromStdString(LanguageText(2941)), {200}, 0},
        {"40 Hz", QString::fromStdString(LanguageText(2941)), "40 Hz", {0}, 40},
    };
    for (const Step& s : steps) {
        {
            TRTADelay finder(nullptr, kRate, 0, ini, Grey);
            finder.show();
            ASSERT_NE(finder.LowCut1, nullptr);
            EXPECT_EQ(finder.LowCut1->Parent(), &finder.TBToolbar1->Items());
            EXPECT_EQ(finder.LowCut1->Caption(), LanguageText(2940));
            EXPECT_EQ(finder.status0->text(), s.before);
            EXPECT_EQ(ticked(finder), s.tickedBefore);
            TTBCustomItem* i = item(finder, s.choose);
            ASSERT_NE(i, nullptr) << s.choose;
            i->Click();
            EXPECT_EQ(finder.status0->text(), s.after);
            EXPECT_EQ(ticked(finder), std::vector<std::int32_t>{s.stored});
            EXPECT_EQ(finder.LowCut(), s.stored);
            finder.close();
        }
        EXPECT_EQ(platform::IniFile(ini).ReadInteger("DelayFinder", "LCFQ", -1), s.stored);
    }
}

TEST(DelayFinderWindow, FindsTheDefaultDevicesDelayThroughItsRoom) {
    // The card as a new user finds it: 2.5 ms, -6 dB, a reverberant room and noise.
    const platform::VirtualDeviceSettings device;
    ASSERT_EQ(device.room, platform::VirtualRoom::Synthesised);
    CardRig rig(kRate, device);
    rig.advance(DelayFinderReadLength(0) + kRate);
    TRTADelay finder(nullptr, kRate, 0, {}, Grey);
    finder.show();
    finder.bbOKClick();
    ASSERT_TRUE(finder.Selection().Valid()) << finder.status1->text().toStdString();
    EXPECT_NEAR(finder.Selection().Peak(), std::lround(device.delayMs * kRate / 1000.0), 1);
    EXPECT_EQ(finder.Panel3->text(), "POS");
    finder.bbCancel->click();
    EXPECT_NEAR(Result().Delay, 120, 1);
    ForgetDelays();
}

TEST(DelayFinderWindow, CancelDuringTheMeasurementOrClosingAfterItTakesNothing) {
    CardRig rig(kRate, Device(false));
    rig.advance(DelayFinderReadLength(0) + kRate);
    {
        TRTADelay finder(nullptr, kRate, 0, {}, Grey);
        finder.show();
        finder.bbOKClick();
        ASSERT_TRUE(finder.Selection().Valid());
        // Closed by its frame after a measurement: no delay.
        finder.close();
        EXPECT_EQ(Result().Delay, kNoDelayResult);
    }
    {
        TRTADelay finder(nullptr, kRate, 0, {}, Grey);
        finder.show();
        finder.bbOKClick();
        ASSERT_TRUE(finder.Selection().Valid());
        const std::int32_t first = finder.Selection().Peak();
        // The second measurement waits for all-new samples; while it waits the user cancels,
        // and only then do the samples arrive.
        QTimer::singleShot(0, &finder, [&] {
            finder.bbUSE->click();
            rig.advance(DelayFinderReadLength(0) + kRate);
        });
        finder.bbOKClick();
        EXPECT_EQ(Result().Delay, kNoDelayResult);
        EXPECT_EQ(finder.Selection().Peak(), first);
        EXPECT_FALSE(finder.isVisible());
        // The measurement stopped there: nothing to accept, and accepting takes nothing.
        EXPECT_FALSE(finder.bbCancel->isEnabled());
        finder.bbCancelClick();
        EXPECT_EQ(Result().Delay, kNoDelayResult);
    }
    ForgetDelays();
}

TEST(DelayFinderWindow, TheAnalyserAppliesTheFoundDelayAndTheTransferBecomesCoherent) {
    TempDir temp;
    const std::string ini = (temp / "ZORSettings140.ini").string();
    {
        platform::IniFile f(ini);
        f.WriteInteger("RTA", "Last Mode", 2);
        f.WriteInteger("RTA", "TAV", 32);
        f.WriteInteger("RTA", "Delay", 0);
        f.WriteFloat("RTA", "FQL", 20.0);
        f.WriteFloat("RTA", "FQH", 20000.0);
    }
    GlobalSettings().Einstellung.IsFastPC = true;
    CardRig rig(kRate, Device(false), 4.0);
    rig.startFeeder();
    auto w = OpenRigAnalyser(rig, ini, kRate, RigTransferProgram(10, 1.0), 1000, 800);
    ASSERT_EQ(w->Engine().LiveMode(), kModeTransfer);
    ASSERT_EQ(w->Engine().DelaySamples(), 0);

    // The user opens the finder, measures and takes the delay.
    bool measured = false;
    QTimer::singleShot(0, w.get(), [&] {
        auto* finder = w->findChild<TRTADelay*>();
        ASSERT_NE(finder, nullptr);
        finder->bbOK->click();
        measured = finder->Selection().Valid();
        finder->bbCancel->click();
    });
    w->DelayfinderExecute();
    ASSERT_TRUE(measured);
    EXPECT_NEAR(w->Engine().DelaySamples(), kDeviceDelay, 1);
    EXPECT_EQ(RTAMessInfo().Delay, w->Engine().DelaySamples());
    EXPECT_EQ(w->DelayBoxText(), "2.854 ms");

    // Settled: every line from 50 Hz up has its full averages.
    const auto settled = [&] {
        std::array<TLiveTransferLine, kLiveLines> lines;
        if (!w->Engine().CopyLines(lines, 1000)) return false;
        for (int i = 0; i < kLiveLines - 1; ++i)
            if (lines[i].freq >= 50.0 && lines[i].count < 32 && !lines[i].ringFull) return false;
        return true;
    };
    ASSERT_TRUE(PumpUntil(settled));
    const auto frames = w->FramesPainted();
    ASSERT_TRUE(PumpUntil([&] { return w->FramesPainted() > frames + 1; }, 30s));
    const TransferDisplay& t = w->LastTransfer();
    int checked = 0;
    for (int i = 0; i < kLiveLines - 1; ++i) {
        const TTransferPoint& pt = t.points[static_cast<std::size_t>(i)];
        if (pt.freq < 100.0 || pt.freq > 10000.0) continue;
        ++checked;
        EXPECT_GT(pt.coherence, 0.95) << pt.freq << " Hz";
        // The device is flat at 0 dB: with its delay compensated the transfer is 1, and its
        // phase 0 (one sample off would turn it by 0.13 rad at 1 kHz).
        EXPECT_NEAR(20.0 * std::log10(pt.magDb), 0.0, 0.25) << pt.freq << " Hz";
        if (pt.freq <= 1000.0) {
            EXPECT_NEAR(pt.phase, 0.0, 0.2) << pt.freq << " Hz";
        }
    }
    EXPECT_GT(checked, 100);

    // A delay memory stored at another sample rate comes back as the same time.
    GlobalSettings().Reg.Delaytime[1] = TDelayMemory{441, 44100, 0};
    w->LiveDelayPopup();
    EXPECT_EQ(w->LiveD[1]->Caption(), "10.000ms");
    w->LabD5Click(2);
    EXPECT_EQ(w->Engine().DelaySamples(), 480);
    EXPECT_EQ(RTAMessInfo().Delay, 480);
    w.reset();
    rig.stopFeeder();
    ForgetDelays();
}

TEST(DelayFinderWindow, OpensFromTheDelayBoxAndClosingKeepsTheDelay) {
    TempDir temp;
    const std::string ini = (temp / "ZORSettings140.ini").string();
    {
        platform::IniFile f(ini);
        f.WriteInteger("RTA", "Last Mode", 2);
        f.WriteInteger("RTA", "Delay", 50);
    }
    CardRig rig(kRate, Device(false), 4.0);
    rig.startFeeder();
    RTAOpenOptions o;
    o.settingsFile = ini;
    o.sampleRate = kRate;
    const LiveSettings live = rig.settings();
    o.live = [live](LiveSettings& s) { s = live; };
    auto w = std::make_unique<TRTA>(nullptr, o);
    w->show();
    w->loadSettings();
    w->InitRTA();
    ASSERT_EQ(w->Engine().DelaySamples(), 50);
    EXPECT_EQ(w->popDF->Caption(), LanguageText(390));

    // A click on the delay box opens the finder; the user measures and closes it by its frame.
    bool opened = false, measured = false;
    // The finder is modal: it is driven from a timer that runs inside its loop.
    QTimer driver;
    driver.setInterval(10);
    QObject::connect(&driver, &QTimer::timeout, [&] {
        auto* finder = w->findChild<TRTADelay*>();
        if (opened || !finder || !finder->isVisible()) return;
        opened = true;
        finder->bbOKClick();
        measured = finder->Selection().Valid();
        finder->close();
    });
    driver.start();
    QTest::mouseClick(w->pbDel, Qt::LeftButton);
    ASSERT_TRUE(PumpUntil([&] { return opened && !w->findChild<TRTADelay*>(); }, 60s));
    EXPECT_TRUE(opened);
    EXPECT_TRUE(measured);
    EXPECT_EQ(w->Engine().DelaySamples(), 50);
    // The live threads run again.
    EXPECT_NE(w->Engine().Data().Calculation(), nullptr);
    EXPECT_TRUE(w->Engine().TransferThreadsRunning());
    w.reset();
    rig.stopFeeder();
    ForgetDelays();
}

// Counts the mouse presses a widget gets.
struct PressCounter : QObject {
    int presses = 0;
    bool eventFilter(QObject*, QEvent* event) override {
        presses += event->type() == QEvent::MouseButtonPress ? 1 : 0;
        return false;
    }
};

// "New search" on the side panel and in the mode menu: the live data start again and the delay
// the delay thread measures next, the device's, becomes the live delay, whatever it was. The
// delay box is no typing field: what is typed after a click on it reaches no other field.
TEST(DelayFinderWindow, NewSearchTakesTheDevicesDelayAndTheDelayBoxTakesNoTyping) {
    TempDir temp;
    const std::string ini = (temp / "ZORSettings140.ini").string();
    constexpr std::int32_t kWrong = 504; // 10.5 ms
    {
        platform::IniFile f(ini);
        f.WriteInteger("RTA", "Last Mode", 2);
        f.WriteInteger("RTA", "Delay", kWrong);
        f.WriteFloat("RTA", "FQL", 20.0);
        f.WriteFloat("RTA", "FQH", 20000.0);
    }
    GlobalSettings().Einstellung.IsFastPC = true;
    CardRig rig(kRate, Device(false), 4.0);
    rig.startFeeder();
    auto w = OpenRigAnalyser(rig, ini, kRate, RigTransferProgram(10, 1.0), 1000, 800);
    ASSERT_EQ(w->Engine().LiveMode(), kModeTransfer);
    ASSERT_EQ(w->Engine().DelaySamples(), kWrong);
    EXPECT_EQ(w->DelayBoxText(), "10.500 ms");
    const auto found = [&] {
        return PumpUntil([&] { return std::abs(w->Engine().DelaySamples() - kDeviceDelay) <= 1; },
                         60s);
    };
    // The side panel's button.
    QTest::mouseClick(w->RTAFrame->sbReset, Qt::LeftButton);
    ASSERT_TRUE(found()) << w->Engine().DelaySamples();
    EXPECT_EQ(RTAMessInfo().Delay, w->Engine().DelaySamples());
    // Wrong again (a delay memory recalled), and the mode menu's item.
    GlobalSettings().Reg.Delaytime[0] = TDelayMemory{kWrong, kRate, 0};
    w->LabD5Click(1);
    ASSERT_EQ(w->Engine().DelaySamples(), kWrong);
    TTBCustomItem* item = w->Toolbars().Item("Neu");
    ASSERT_NE(item, nullptr);
    item->Click();
    ASSERT_TRUE(found()) << w->Engine().DelaySamples();
    const std::int32_t delay = w->Engine().DelaySamples();

    // The value editor has the keys; the user clicks the delay box, leaves the finder that
    // opens, and types a delay.
    QSpinBox* editor = w->Toolbars().WertEdit;
    ASSERT_NE(editor, nullptr);
    w->activateWindow();
    editor->setFocus();
    ASSERT_TRUE(PumpUntil([&] { return QApplication::focusWidget() == editor; }, 10s));
    editor->selectAll();
    const QString before = editor->text();
    bool opened = false;
    QTimer driver;
    driver.setInterval(10);
    QObject::connect(&driver, &QTimer::timeout, [&] {
        auto* finder = w->findChild<TRTADelay*>();
        if (opened || !finder || !finder->isVisible()) return;
        opened = true;
        finder->bbUSE->click();
    });
    driver.start();
    // The press stays with the box: its toolbar would take the mouse, and the release with it.
    PressCounter toolbar;
    w->pbDel->parentWidget()->installEventFilter(&toolbar);
    QTest::mouseClick(w->pbDel, Qt::LeftButton);
    ASSERT_TRUE(PumpUntil([&] { return opened && !w->findChild<TRTADelay*>(); }, 60s));
    driver.stop();
    EXPECT_EQ(toolbar.presses, 0);
    // The window manager hands the keys back to the window clicked in once the finder is gone
    // (the delay box's toolbar may float).
    w->pbDel->window()->activateWindow();
    ASSERT_TRUE(PumpUntil([] { return QApplication::focusWidget() != nullptr; }, 10s));
    // The delay box has the keys now, not the value editor.
    EXPECT_EQ(QApplication::focusWidget(), w->pbDel);
    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("10.5"));
    EXPECT_EQ(editor->text(), before);
    EXPECT_EQ(w->Engine().DelaySamples(), delay);
    w.reset();
    rig.stopFeeder();
    ForgetDelays();
}

// The range written on the picture reads on the picture's own colour in every factory preset
// (scale-label colour 4 on the graph colour 1: a white graph in presets 3 and 4).
TEST(DelayFinderWindow, ThePicturesRangeReadsOnItsBackgroundInEveryPreset) {
    for (int preset = 0; preset < kSchemePresetCount; ++preset) {
        SCOPED_TRACE("preset " + std::to_string(preset + 1));
        TGUIScheme scheme;
        TZORGUI::DefaultScheme(preset, scheme);
        const auto colour = [&scheme](int n) {
            const auto c = static_cast<std::uint32_t>(scheme.Color(n));
            return QColor(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF);
        };
        TRTADelay finder(nullptr, kRate, 0, {}, colour);
        finder.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&finder));
        QWidget* picture = nullptr;
        for (QWidget* c : finder.findChildren<QWidget*>())
            if (dynamic_cast<TDelayPicture*>(c)) picture = c;
        ASSERT_NE(picture, nullptr);
        const QFontMetrics m = picture->fontMetrics();
        const QImage range =
            picture->grab(QRect(1, 2, m.horizontalAdvance(QStringLiteral("+/- 10ms")), m.height()))
                .toImage();
        const TextLook look = LookAt(range);
        EXPECT_EQ(look.face, colour(1));
        EXPECT_GE(TextContrast(range), kReadableTextContrast)
            << look.text.name().toStdString() << " on " << look.face.name().toStdString();
    }
}

} // namespace
} // namespace quorvel::test
