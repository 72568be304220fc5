// The impulse view's side panel as a user meets it: F12 opens the impulse view, the panel shows
// the window length, the averaging counting up and the amplification in the scheme's colours,
// and a click on each value opens its menu, whose choice the panel shows.

#include "core/colour_scheme.h"
#include "core/global_settings.h"
#include "core/language_texts.h"
#include "core/program_constants.h"
#include "core/ui/small_dialogs.h"
#include "live/live_rig.h"
#include "platform/ini.h"
#include "platform/number_format.h"
#include "rta/rta_engine.h"
#include "rta/ui/delay_frame.h"
#include "rta/ui/live_delay_dialogs.h"
#include "rta/ui/rig_analyser.h"
#include "rta/ui/rta_impulse_view.h"
#include "rta/ui/rta_toolbar.h"
#include "rta/ui/rta_window.h"
#include "rta/ui/through_menu.h"
#include "support/temp_dir.h"
#include "support/wait.h"
#include "toolbars/tb_item.h"
#include "toolbars/ui/tb_popup.h"
#include "traces/trace_environment.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <array>
#include <memory>
#include <string>
#include <vector>

namespace quorvel::test {
namespace {

using namespace std::chrono_literals;

bool pumpDelayFrame(const std::function<bool()>& done, std::chrono::seconds limit = 60s) {
    return PollUntil(done, limit, [] {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        platform::ProcessMessages(std::chrono::milliseconds(5));
    });
}

// The analyser's settings and texts of the tests: every text is its number after "T".
struct DelayFrameRig {
    static constexpr int kRate = 48000;
    TempDir temp;
    std::string ini = (temp / "ZORSettings140.ini").string();
    std::unique_ptr<TZORGUI> gui;
    std::unique_ptr<CardRig> rig;

    DelayFrameRig() {
        std::string language;
        for (int n = 0; n < 1900; ++n)
            language += "T" + std::to_string(n) + "\r\n";
        LoadLanguageText(language);
        {
            platform::IniFile f(ini);
            f.WriteInteger("RTA", "Last Mode", 2);
            f.WriteInteger("RTAIR", "SIZE", 8192);
            f.WriteInteger("RTAIR", "AV", 4);
            f.WriteFloat("RTAIR", "GAIN", 2.0);
        }
        gui = std::make_unique<TZORGUI>(ini);
        ZORGUI = gui.get();
        platform::VirtualDeviceSettings device;
        device.delayMs = 1.0;
        device.room = platform::VirtualRoom::None;
        device.noiseDb = -80.0;
        rig = std::make_unique<CardRig>(kRate, device, 4.0);
        rig->startFeeder();
    }
    ~DelayFrameRig() {
        rig->stopFeeder();
        ZORGUI = nullptr;
        ClearLanguageTexts();
    }
    std::unique_ptr<TRTA> open() {
        return OpenRigAnalyser(*rig, ini, kRate, RigTransferProgram(10), 1000, 700);
    }
};

TEST(LiveAnalyserDelayFrame, F12ShowsLengthAveragingAndAmplificationAndTheirMenus) {
    DelayFrameRig r;
    {
        auto w = r.open();
        TDFrame& d = *w->DFrame;
        EXPECT_FALSE(d.isVisible());
        QTest::keyClick(w.get(), Qt::Key_F12);
        ASSERT_TRUE(pumpDelayFrame([&] { return w->Engine().RunningMode() == kModeImpulse; }));
        EXPECT_TRUE(d.isVisible());
        // A quarter of the 8192-sample block at 48 kHz either side, the amplification, the
        // new-search button's text.
        EXPECT_EQ(d.Panel1->text(), QStringLiteral("+/-42.7ms"));
        EXPECT_EQ(d.Panel3->text(), QStringLiteral("2.0"));
        EXPECT_EQ(d.sbNew->text(), QStringLiteral("T1032"));
        // The averaging counts up to its total.
        ASSERT_TRUE(pumpDelayFrame([&] { return d.Panel2->text() == QStringLiteral("4/4"); }))
            << d.Panel2->text().toStdString();
        // The panels in the form and list colours of the program's small windows: the scheme's,
        // or with the scheme off (as here) the desktop's.
        const TFormColours colours = CurrentFormColours();
        EXPECT_EQ(d.Panel1->palette().color(QPalette::Window), colours.listBack);
        EXPECT_EQ(d.Panel2->palette().color(QPalette::WindowText), colours.listText);
        EXPECT_EQ(d.palette().color(QPalette::Window), colours.face);

        // Each value opens its menu (Escape closes it).
        std::vector<std::string> popups;
        EscapeNextMenu escape({}, false);
        for (const char* name : {"LabTMDelay", "LiveTMAvg", "LiveTMAmp"}) {
            TTBCustomItem* menu = w->Toolbars().Item(name);
            ASSERT_NE(menu, nullptr) << name;
            menu->OnPopup = [&popups, &escape, name, old = menu->OnPopup](TTBCustomItem& s,
                                                                          bool link) {
                popups.push_back(name);
                escape.Arm();
                if (old) old(s, link);
            };
        }
        for (QLabel* panel : {d.Panel1, d.Panel2, d.Panel3})
            QTest::mouseClick(panel, Qt::LeftButton);
        EXPECT_EQ(popups, (std::vector<std::string>{"LabTMDelay", "LiveTMAvg", "LiveTMAmp"}));
        // What the menus choose, the panel shows.
        w->Toolbars().Item("N16k1")->Click();
        EXPECT_EQ(d.Panel1->text(), QStringLiteral("+/-85.3ms"));
        w->Toolbars().Item("N501")->Click();
        EXPECT_EQ(d.Panel3->text(), QStringLiteral("5.0"));
        w->Toolbars().Item("N81")->Click();
        ASSERT_TRUE(
            pumpDelayFrame([&] { return d.Panel2->text().endsWith(QStringLiteral("/8")); }));
        ASSERT_TRUE(pumpDelayFrame([&] { return d.Panel2->text() == QStringLiteral("8/8"); }))
            << d.Panel2->text().toStdString();
    }
}

// GO is down while the analysis runs, from the moment F12 shows it: one click holds, the next
// runs again, and the window's hold command follows.
// The live-delay dialog, opened with Shift+L in the transfer mode, and the delay suggestion
// window take the scheme's colours: the window and its check boxes 23 and 24, the delay's panel
// 25 and 26, the OK panel inverted.
TEST(LiveDelayDialogColours, BothWindowsTakeTheSchemesColours) {
    DelayFrameRig r;
    r.gui->LoadDefaults(); // a new user's colours
    auto w = r.open();
    ASSERT_TRUE(pumpDelayFrame([&] { return w->Engine().RunningMode() == kModeTransfer; }));
    QKeyEvent press(QEvent::KeyPress, Qt::Key_L, Qt::ShiftModifier, QStringLiteral("L"));
    QApplication::sendEvent(w.get(), &press);
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_L, Qt::ShiftModifier, QStringLiteral("L"));
    QApplication::sendEvent(w.get(), &release);
    TsetLiveDelay* dialog = w->LiveDelayDialog();
    ASSERT_TRUE(dialog && dialog->isVisible());
    const QColor window = w->SchemeColour(23), font = w->SchemeColour(24);
    ASSERT_NE(window, font);
    EXPECT_EQ(dialog->palette().color(QPalette::Window), window);
    EXPECT_EQ(dialog->cbInvert->palette().color(QPalette::WindowText), font);
    EXPECT_EQ(dialog->cbShowTrace->palette().color(QPalette::WindowText), font);
    EXPECT_EQ(dialog->pbDelay->palette().color(QPalette::Window), w->SchemeColour(25));
    EXPECT_EQ(dialog->pbDelay->palette().color(QPalette::WindowText), w->SchemeColour(26));
    EXPECT_EQ(dialog->Panel1->palette().color(QPalette::Button), font);
    EXPECT_EQ(dialog->Panel1->palette().color(QPalette::ButtonText), window);

    TDelayVorschlag suggestion(w.get(), platform::kNoWindow);
    EXPECT_EQ(suggestion.palette().color(QPalette::Window), window);
    EXPECT_EQ(suggestion.lFQRange->palette().color(QPalette::WindowText), font);
    EXPECT_EQ(suggestion.Panel1->palette().color(QPalette::Button), font);
    EXPECT_EQ(suggestion.Panel1->palette().color(QPalette::ButtonText), window);
}

TEST(LiveAnalyserDelayFrame, GoIsDownWhileRunningAndOneClickHolds) {
    DelayFrameRig r;
    auto w = r.open();
    TDFrame& d = *w->DFrame;
    QTest::keyClick(w.get(), Qt::Key_F12);
    ASSERT_TRUE(pumpDelayFrame([&] { return w->Engine().RunningMode() == kModeImpulse; }));
    ASSERT_TRUE(d.isVisible());
    ASSERT_FALSE(w->Engine().Data().Held());
    EXPECT_TRUE(d.sbGo->isChecked());
    EXPECT_EQ(d.sbGo->text(), QStringLiteral("T745"));
    for (const bool held : {true, false}) {
        QTest::mouseClick(d.sbGo, Qt::LeftButton);
        EXPECT_EQ(w->Engine().Data().Held(), held);
        EXPECT_EQ(d.sbGo->isChecked(), !held);
        EXPECT_EQ(w->Fest->isChecked(), held);
    }
}

// A click on the length opens the delay sizes, each saying how far either side of the delay its
// block reaches at the rate running: a quarter of the block, in ms up to 128k, in seconds above.
TEST(LiveAnalyserDelayFrame, DelaySizesShowTheirReachInTime) {
    DelayFrameRig r;
    auto w = r.open();
    TDFrame& d = *w->DFrame;
    QTest::keyClick(w.get(), Qt::Key_F12);
    ASSERT_TRUE(pumpDelayFrame([&] { return w->Engine().RunningMode() == kModeImpulse; }));
    const EscapeNextMenu escape;
    QTest::mouseClick(d.Panel1, Qt::LeftButton);
    struct Size {
        const char* item;
        int block;
        int decimals;
        bool seconds;
    };
    for (const Size& c : {Size{"N8k1", 8192, 1, false}, Size{"N16k1", 16384, 1, false},
                          Size{"N32k1", 32768, 1, false}, Size{"N64k1", 65536, 0, false},
                          Size{"N128k1", 131072, 0, false}, Size{"N256k1", 262144, 2, true},
                          Size{"N512k1", 524288, 2, true}}) {
        const double seconds = c.block / 4.0 / DelayFrameRig::kRate;
        const std::string expected =
            "+/- " + platform::FormatNumber(c.seconds ? seconds : seconds * 1000.0, 3, c.decimals) +
            (c.seconds ? "sec" : "ms");
        TTBCustomItem* item = w->Toolbars().Item(c.item);
        ASSERT_NE(item, nullptr) << c.item;
        EXPECT_EQ(item->Caption(), expected) << c.item;
        EXPECT_EQ(item->Checked(), c.block == 8192) << c.item;
    }
    EXPECT_EQ(w->Toolbars().Item("N8k1")->Caption(), "+/- 42.7ms");
    EXPECT_EQ(w->Toolbars().Item("N512k1")->Caption(), "+/- 2.73sec");
}

// The live curve hidden (^): the impulse view says so at the top right of both panes.
TEST(LiveAnalyserDelayFrame, HiddenLiveCurveIsSaidInBothPanes) {
    DelayFrameRig r;
    auto w = r.open();
    QTest::keyClick(w.get(), Qt::Key_F12);
    ASSERT_TRUE(pumpDelayFrame([&] { return w->Engine().RunningMode() == kModeImpulse; }));
    const auto painted = [&] {
        const auto f = w->FramesPainted();
        return pumpDelayFrame([&] { return w->FramesPainted() > f + 2; });
    };
    // Pixels other than the graph's background in the top right corner of a pane, right of the
    // last grid line and above the first.
    const auto textPixels = [&](int top) {
        const QImage& shot = w->ComposeBitmap();
        const QRgb colour = QColor(w->SchemeColour(1)).rgb() | 0xFF000000u;
        int n = 0;
        for (int y = top; y < top + 14; ++y)
            for (int x = shot.width() * 11 / 12 + 3; x < shot.width(); ++x)
                n += (shot.pixel(x, y) | 0xFF000000u) != colour;
        return n;
    };
    ASSERT_TRUE(painted());
    const int lowerTop = w->Layout().boxBottom;
    EXPECT_EQ(textPixels(0), 0);
    EXPECT_EQ(textPixels(lowerTop), 0);
    w->Toolbars().Item("ahidemain")->Click();
    ASSERT_TRUE(painted());
    EXPECT_GT(textPixels(0), 10);
    EXPECT_GT(textPixels(lowerTop), 10);
    w->Toolbars().Item("ahidemain")->Click();
    ASSERT_TRUE(painted());
    EXPECT_EQ(textPixels(0), 0);
}

// The header's columns in the impulse view: the delay panel's three values on the right; with
// the delta cursor (D) the marker's time, the time from it to the cursor and the distance sound
// travels in that time on the left, gone again with the next D.
TEST(LiveAnalyserDelayFrame, HeaderShowsThePanelValuesAndTheDeltaReadout) {
    DelayFrameRig r;
    const double temperature = GetTemperature();
    const bool metric = GlobalSettings().Reg.ISO;
    SetTemperature(20.0);
    GlobalSettings().Reg.ISO = true;
    auto w = r.open();
    TDFrame& d = *w->DFrame;
    QTest::keyClick(w.get(), Qt::Key_F12);
    ASSERT_TRUE(pumpDelayFrame([&] { return w->Engine().RunningMode() == kModeImpulse; }));
    ASSERT_TRUE(pumpDelayFrame([&] { return d.Panel2->text() == QStringLiteral("4/4"); }));
    const TRTAImpulseView& view = w->ImpulseView();
    ASSERT_TRUE(pumpDelayFrame([&] { return view.PanelLines()[1] == "T284: 4/4"; }))
        << view.PanelLines()[1];
    EXPECT_EQ(view.PanelLines(),
              (std::array<std::string, 3>{"T504: +/-42.7ms", "T284: 4/4", "T505: 2.0"}));

    const auto paintedAfter = [&] {
        const auto f = w->FramesPainted();
        return pumpDelayFrame([&] { return w->FramesPainted() > f + 2; });
    };
    const int y = w->Layout().upperHeight / 2;
    QTest::mouseClick(w->malen, Qt::LeftButton, {}, QPoint(w->malen->width() / 3, y));
    ASSERT_TRUE(paintedAfter());
    EXPECT_EQ(view.DeltaLines().top, "");
    const std::int32_t marker = w->Engine().Cursor().pos;
    ASSERT_GT(marker, 0);
    QTest::keyClick(w.get(), Qt::Key_D);
    QTest::mouseClick(w->malen, Qt::LeftButton, {}, QPoint(w->malen->width() * 2 / 3, y));
    ASSERT_TRUE(paintedAfter());
    const std::int32_t cursor = w->Engine().Cursor().pos;
    ASSERT_GT(cursor, marker);
    // 8192 samples at 48 kHz: the window's centre lies at sample 2048.
    const std::int32_t delay = w->Engine().DelaySamples();
    const auto ms = [](double samples) {
        return platform::FormatNumber(samples * 1000.0 / DelayFrameRig::kRate, 5, 3) + "ms";
    };
    const double between = (cursor - marker) * 1000.0 / DelayFrameRig::kRate;
    EXPECT_EQ(view.DeltaLines().top,
              "T453: " + ms(marker - 2048.0) + " (" + ms(marker + delay - 2048.0) + ")");
    EXPECT_EQ(view.DeltaLines().middle, "T824: " + ms(cursor - marker) + ".");
    // The distance sound travels in the time between at 20 °C: 331.3 + 0.6 x 20 = 343.3 m/s.
    EXPECT_EQ(view.DeltaLines().bottom,
              "T23 " + platform::FormatNumber(between / 1000.0 * 343.3, 6, 2) + "m");
    QTest::keyClick(w.get(), Qt::Key_D);
    ASSERT_TRUE(paintedAfter());
    EXPECT_EQ(view.DeltaLines().top, "");
    EXPECT_EQ(view.DeltaLines().bottom, "");
    SetTemperature(temperature);
    GlobalSettings().Reg.ISO = metric;
}

} // namespace
} // namespace quorvel::test
