// The live analyser reaches the program's stored-curve tools: the target curve on its graph and
// its settings window, and the delay matrix on the delay box's menu.

#include "rta/ui/rta_trace_tools.h"

#include "core/global_settings.h"
#include "core/language_texts.h"
#include "graphics/ui/qt_text_renderer.h"
#include "rta/rta_engine.h"
#include "rta/ui/rta_toolbar.h"
#include "rta/ui/rta_window.h"
#include "support/temp_dir.h"
#include "support/wait.h"
#include "toolbars/tb_item.h"
#include "toolbars/ui/tb_popup.h"
#include "traces/program_traces.h"
#include "traces/ui/startup_traces.h"
#include "traces/ui/xcurve_set.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QCheckBox>
#include <QCoreApplication>
#include <QImage>
#include <QSpinBox>
#include <QTest>

#include <chrono>

namespace quorvel {
namespace {

using namespace std::chrono_literals;

TTBCustomItem* findItem(TTBCustomItem& root, const std::string& name) {
    for (int i = 0; i < root.Count(); ++i)
        if (root.Items(i)->Name() == name) return root.Items(i);
    return nullptr;
}

class LiveAnalyserTraceTools : public ::testing::Test {
protected:
    void SetUp() override {
        InstallQtBitmapTextRenderer();
        GlobalSettings().Einstellung.IsFastPC = true;
        startup.CreateMeasurementObjects(48000);
        startup.CreateXCurveSet();
        startup.CreateTargetTrace((temp / "ZORSettings140.ini").string());
        RTAOpenOptions o;
        o.settingsFile = (temp / "ZORSettings140.ini").string();
        o.sampleRate = 48000;
        RTAProgramSettings p;
        p.transferRange = 20;
        p.corr10.assign(12, 0.0);
        p.corr15.assign(17, 0.0);
        p.corr32.assign(34, 1.0); // not all zero: no notice box
        o.program = p;
        rta = std::make_unique<TRTA>(nullptr, o);
        rta->resize(1100, 800);
        rta->show();
        rta->loadSettings();
        rta->InitRTA();
    }
    void TearDown() override { rta.reset(); }

    // Pixels of the background in the target curve's colours (band and curve are scheme colour
    // 40 and 18).
    int targetPixels() const {
        const QImage& b = rta->BackgroundBitmap();
        const QRgb band = rta->SchemeColour(40).rgb();
        const QRgb curve = rta->SchemeColour(18).rgb();
        int n = 0;
        for (int y = 0; y < b.height(); ++y)
            for (int x = 0; x < b.width(); ++x)
                n += b.pixel(x, y) == band || b.pixel(x, y) == curve;
        return n;
    }
    bool freshBackground(const std::function<void()>& action) {
        const auto before = rta->BackgroundsDrawn();
        action();
        return test::PollUntil([&] { return rta->BackgroundsDrawn() > before; }, 20s,
                               [] { QCoreApplication::processEvents(QEventLoop::AllEvents, 5); });
    }

    test::TempDir temp;
    TStartupTraces startup;
    std::unique_ptr<TRTA> rta;
};

TEST_F(LiveAnalyserTraceTools, TargetCurveShowsOnTheGraphWhenTurnedOn) {
    ASSERT_TRUE(freshBackground([&] { rta->drawBackground(); }));
    const int hidden = targetPixels();
    ASSERT_TRUE(freshBackground([&] { ToggleTargetCurve(*rta); }));
    EXPECT_TRUE(TargetTrace()->GetVisible());
    const int shown = targetPixels();
    // The band covers a strip of the graph from 40 Hz to 16 kHz.
    EXPECT_GT(shown, hidden + 5000);
    // The settings window redraws the graph on its changes: hidden again.
    ASSERT_TRUE(freshBackground([&] { XCurveSet()->cbVisible->click(); }));
    EXPECT_FALSE(TargetTrace()->GetVisible());
    EXPECT_EQ(targetPixels(), hidden);
    // In the transfer mode the window shows and edits the transfer offset.
    TargetTrace()->SetOffset(-7, true);
    ShowXCurveSet();
    rta->aFFT->trigger();
    ASSERT_EQ(rta->Engine().LiveMode(), kModeFFT);
    EXPECT_EQ(XCurveSet()->seOffset->value(), -30);
    rta->aTransfer->trigger();
    ASSERT_EQ(rta->Engine().LiveMode(), kModeTransfer);
    EXPECT_EQ(XCurveSet()->seOffset->value(), -7);
    XCurveSet()->seOffset->setValue(-9);
    EXPECT_EQ(TargetTrace()->GetOffset(true), -9);
    EXPECT_EQ(TargetTrace()->GetOffset(false), -30);
}

TEST_F(LiveAnalyserTraceTools, MenusCarryTheTools) {
    ASSERT_NE(rta->popDelay, nullptr);
    TTBCustomItem* matrix = findItem(rta->popDelay->Items(), "aDMatrix");
    ASSERT_NE(matrix, nullptr);
    TTBPopupMenu* graphMenu = nullptr;
    for (TTBPopupMenu* m : rta->findChildren<TTBPopupMenu*>())
        if (findItem(m->Items(), "aXCurve")) graphMenu = m;
    ASSERT_NE(graphMenu, nullptr);
    // The graph's menu has its own settings item, named apart from the tools menu's.
    TTBCustomItem* settings = findItem(graphMenu->Items(), "tbXEdit");
    ASSERT_NE(settings, nullptr);
    EXPECT_EQ(settings->Caption(), LanguageText(1256));
    EXPECT_EQ(findItem(graphMenu->Items(), "aXCurve")->Caption(), LanguageText(1254));
    settings->Click();
    EXPECT_TRUE(XCurveSet()->isVisible());
    findItem(graphMenu->Items(), "aXCurve")->Click();
    EXPECT_TRUE(TargetTrace()->GetVisible());
}

TEST_F(LiveAnalyserTraceTools, ToolsMenuAndXKeysReachTheTargetCurve) {
    // The tools menu's items: the settings window, and the curve on and off.
    TTBCustomItem* settings = rta->Toolbars().Item("tbXCurve");
    ASSERT_NE(settings, nullptr);
    settings->Click();
    EXPECT_TRUE(XCurveSet()->isVisible());
    XCurveSet()->hide();
    ASSERT_TRUE(freshBackground([&] { rta->Toolbars().Item("aXCurve")->Click(); }));
    EXPECT_TRUE(TargetTrace()->GetVisible());
    EXPECT_TRUE(rta->Toolbars().Item("aXCurve")->Checked());
    // X turns the curve off again, Shift+X opens the settings window.
    XCurveSet()->hide();
    ASSERT_TRUE(freshBackground([&] { QTest::keyClick(rta.get(), Qt::Key_X); }));
    EXPECT_FALSE(TargetTrace()->GetVisible());
    EXPECT_FALSE(XCurveSet()->isVisible());
    QTest::keyClick(rta.get(), Qt::Key_X, Qt::ShiftModifier);
    EXPECT_TRUE(XCurveSet()->isVisible());
}

} // namespace
} // namespace quorvel
