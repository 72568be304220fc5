// The live impulse view as a user meets it on the virtual card: F12 shows the response of a
// 2.5 ms device, "To the peak" puts the cursor on it, and the drawn curve rises to the peak at
// the cursor in both panes (the whole window and its centre tenth); a time marker set there with
// Alt+1 is drawn in both panes until its menu item hides it.

#include "core/global_settings.h"
#include "core/language_texts.h"
#include "graphics/ui/gdip_objects.h"
#include "graphics/ui/paint_box32.h"
#include "graphics/ui/qt_text_renderer.h"
#include "live/live_rig.h"
#include "platform/ini.h"
#include "rta/rta_engine.h"
#include "rta/rta_impulse.h"
#include "rta/ui/rig_analyser.h"
#include "rta/ui/rta_frame.h"
#include "rta/ui/rta_impulse_view.h"
#include "rta/ui/rta_toolbar.h"
#include "rta/ui/rta_window.h"
#include "support/temp_dir.h"
#include "support/wait.h"
#include "toolbars/tb_item.h"
#include "traces/markers.h"
#include "traces/program_traces.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCoreApplication>
#include <QImage>
#include <QTest>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace quorvel::test {
namespace {

using namespace std::chrono_literals;

bool pumpImpulse(const std::function<bool()>& done, std::chrono::seconds limit = 60s) {
    return PollUntil(done, limit, [] {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        platform::ProcessMessages(std::chrono::milliseconds(5));
    });
}

// The pixel of the curve's colour farthest from a pane's middle line: its column and distance.
struct Extreme {
    int x = -1;
    double distance = 0.0;
};
Extreme CurveExtreme(const QImage& frame, const QColor& curve, int top, int height) {
    Extreme e;
    const double mid = top + height / 2.0;
    const QRgb colour = curve.rgb();
    for (int y = top; y < top + height && y < frame.height(); ++y)
        for (int x = 0; x < frame.width(); ++x)
            if (frame.pixel(x, y) == colour && std::fabs(y - mid) > e.distance)
                e = {x, std::fabs(y - mid)};
    return e;
}

class LiveImpulseView : public ::testing::Test {
protected:
    static constexpr int kRate = 48000;
    static constexpr std::int32_t kBlock = 8192;
    static constexpr std::int32_t kPeak = kBlock / 4 + 120; // 2.5 ms after the window's centre

    void SetUp() override {
        LoadLanguageText("");
        platform::IniFile f(ini);
        f.WriteInteger("RTA", "Last Mode", 2);
        f.WriteInteger("RTAIR", "SIZE", kBlock);
        gui = std::make_unique<TZORGUI>(ini);
        gui->LoadDefaults(); // a new user's colours
        ZORGUI = gui.get();
        platform::VirtualDeviceSettings device;
        device.delayMs = 2.5;
        device.room = platform::VirtualRoom::None;
        device.noiseDb = -80.0;
        rig = std::make_unique<CardRig>(kRate, device, 4.0);
        rig->startFeeder();
    }
    void TearDown() override {
        rig->stopFeeder();
        ZORGUI = nullptr;
        ClearLanguageTexts();
    }
    // The analyser switched to the impulse view with F12, showing the device's response.
    std::unique_ptr<TRTA> openImpulseView() {
        auto w = OpenRigAnalyser(*rig, ini, kRate, RigTransferProgram(10), 1000, 700);
        QTest::keyClick(w.get(), Qt::Key_F12);
        TRTAImpulseView& view = w->ImpulseView();
        EXPECT_TRUE(pumpImpulse([&] {
            return w->Engine().RunningMode() == kModeImpulse && view.Response().peak == kPeak;
        }));
        return w;
    }

    TempDir temp;
    const std::string ini = (temp / "ZORSettings140.ini").string();
    std::unique_ptr<TZORGUI> gui;
    std::unique_ptr<CardRig> rig;
};

TEST_F(LiveImpulseView, DrawnCurvePeaksWhereTheReadoutPutsThePeak) {
    {
        auto w = openImpulseView();
        ASSERT_FALSE(HasFailure());
        TRTAImpulseView& view = w->ImpulseView();
        w->Toolbars().Item("AufPeak")->Click();
        QWidget* graph = w->findChild<QWidget*>(QStringLiteral("malen"));
        ASSERT_NE(graph, nullptr);
        // The graph as wide as on a full-HD screen, and narrower: at both the peak's column is
        // where the cursor line falls.
        for (const int graphWidth : {1456, 1000}) {
            SCOPED_TRACE(graphWidth);
            // The window is widened until the graph is as wide as asked (the side panel may still
            // settle); then a pass at that width is awaited. The frame, the response and the
            // readout all come from the same pass.
            std::int64_t sized = -1;
            ASSERT_TRUE(pumpImpulse([&] {
                if (graph->width() != graphWidth) {
                    w->resize(w->width() + graphWidth - graph->width(), w->height());
                    sized = -1;
                    return false;
                }
                if (sized < 0) sized = w->FramesPainted();
                return w->FramesPainted() > sized && w->ComposeBitmap().width() == graphWidth &&
                       view.Response().peak == kPeak && w->Engine().Cursor().pos == kPeak &&
                       view.ReadoutText().rfind("2.500ms, ", 0) == 0;
            })) << view.ReadoutText();
            const QImage frame = w->ComposeBitmap();
            const SplitLayout& l = w->Layout();
            ASSERT_TRUE(l.splitVisible);
            const double gain = w->Engine().Settings().ImpulseGain;
            const double peak = view.Response().samples[kPeak];
            const TenthPosition tenth = CentreTenthX(kPeak, kBlock, graphWidth);
            ASSERT_TRUE(tenth.x.has_value());
            struct Pane {
                const char* name;
                int top, height, cursorX;
            };
            for (const Pane& p :
                 {Pane{"whole window", 0, l.upperHeight, WholeWindowX(kPeak, kBlock, graphWidth)},
                  Pane{"centre tenth", l.boxBottom, l.lowerHeight, *tenth.x}}) {
                SCOPED_TRACE(p.name);
                const Extreme e = CurveExtreme(frame, w->SchemeColour(2), p.top, p.height);
                // The cursor line covers the peak's own column: the curve's fall beside it shows
                // the spike, at least half of its height.
                EXPECT_LE(std::abs(e.x - p.cursorX), 2) << e.x << " vs " << p.cursorX;
                EXPECT_GT(e.distance, 0.4 * std::fabs(peak) * p.height / 2.0 * gain);
            }
        }
    }
}

// The line-width button of the impulse view steps the impulse curve's width (not the spectra's):
// the quiet curve beside the spike is then drawn that many pixels high in both panes.
TEST_F(LiveImpulseView, TheLineWidthButtonWidensTheImpulseCurve) {
    GlobalSettings().Anzeige.SW = 1;
    GlobalSettings().Anzeige.SWRTAIR = 1;
    auto w = openImpulseView();
    ASSERT_FALSE(HasFailure());
    const QColor curve = w->SchemeColour(2);
    // The curve's pixels in a column of the pane, at a few columns far from the spike.
    const auto thickness = [&](const QImage& frame, int top, int height) {
        int least = height;
        for (const int x : {frame.width() / 50, frame.width() / 20, frame.width() / 10}) {
            int n = 0;
            for (int y = top; y < top + height; ++y)
                n += frame.pixel(x, y) == curve.rgb();
            least = std::min(least, n);
        }
        return least;
    };
    const auto framePainted = [&] {
        const std::int64_t before = w->FramesPainted();
        return pumpImpulse([&] { return w->FramesPainted() > before + 1; });
    };
    ASSERT_TRUE(framePainted());
    const SplitLayout& l = w->Layout();
    ASSERT_TRUE(l.splitVisible);
    TTBCustomItem* width = w->Toolbars().Item("Dicke");
    ASSERT_NE(width, nullptr);
    // The widths' cycle: 1, 2, 3, 5.
    for (const int expected : {2, 3, 5}) {
        SCOPED_TRACE(expected);
        width->Click();
        EXPECT_EQ(GlobalSettings().Anzeige.SWRTAIR, expected);
        EXPECT_EQ(GlobalSettings().Anzeige.SW, 1) << "the spectra's width stays";
        ASSERT_TRUE(framePainted());
        const QImage frame = w->ComposeBitmap();
        EXPECT_GE(thickness(frame, 0, l.upperHeight), expected) << "whole window";
        EXPECT_GE(thickness(frame, l.boxBottom, l.lowerHeight), expected) << "centre tenth";
    }
    GlobalSettings().Anzeige.SWRTAIR = 1;
}

// A double-click in a pane shows that pane alone over the whole graph, and one anywhere in it
// goes back to both panes; the spike then stands where the pane's time axis puts it.
TEST_F(LiveImpulseView, DoubleClickShowsOnePaneAndTheNextBothAgain) {
    auto w = openImpulseView();
    ASSERT_FALSE(HasFailure());
    QWidget* graph = w->findChild<QWidget*>(QStringLiteral("malen"));
    ASSERT_NE(graph, nullptr);
    const RTASettings& s = w->Engine().Settings();
    ASSERT_TRUE(w->Layout().splitVisible);
    const int upper = w->Layout().boxTop / 2;
    const int lower = (w->Layout().boxBottom + graph->height()) / 2;
    enum class View { Split, Whole, Tenth };
    struct Step {
        const char* what;
        int y;
        View then;
    };
    for (const Step& step : {Step{"upper pane", upper, View::Whole},
                             Step{"whole window, lower half", lower, View::Split},
                             Step{"lower pane", lower, View::Tenth},
                             Step{"centre tenth, upper half", upper, View::Split}}) {
        SCOPED_TRACE(step.what);
        QTest::mouseDClick(graph, Qt::LeftButton, Qt::NoModifier,
                           QPoint(graph->width() / 3, step.y));
        EXPECT_EQ(s.FullTime, step.then == View::Whole);
        EXPECT_EQ(s.FullTime10, step.then == View::Tenth);
        EXPECT_EQ(w->aFullTime->isChecked(), step.then == View::Whole);
        EXPECT_EQ(w->aFullTime10->isChecked(), step.then == View::Tenth);
        if (step.then == View::Split) {
            EXPECT_TRUE(w->Layout().splitVisible);
            continue;
        }
        // A frame painted after the switch shows the one pane over the full height.
        const std::int64_t before = w->FramesPainted();
        ASSERT_TRUE(pumpImpulse([&] { return w->FramesPainted() > before + 1; }));
        EXPECT_FALSE(w->Layout().splitVisible);
        const QImage frame = w->ComposeBitmap();
        const int width = frame.width();
        const int x = step.then == View::Whole ? WholeWindowX(kPeak, kBlock, width)
                                               : CentreTenthX(kPeak, kBlock, width).x.value_or(-1);
        const QColor curve = w->SchemeColour(2);
        const Extreme e = CurveExtreme(frame, curve, 0, frame.height());
        EXPECT_LE(std::abs(e.x - x), 2) << e.x << " vs " << x;
        const double peak = w->ImpulseView().Response().samples[kPeak];
        EXPECT_GT(e.distance, 0.4 * std::fabs(peak) * frame.height() / 2.0 * s.ImpulseGain);
        // Away from the spike the quiet curve runs along the middle of the full height (in both
        // panes that row lies in the split box, far from either pane's middle).
        std::vector<int> rows;
        for (int y = 0; y < frame.height(); ++y)
            if (frame.pixel(width / 50, y) == curve.rgb()) rows.push_back(y);
        ASSERT_FALSE(rows.empty());
        const int quiet = rows[rows.size() / 2];
        EXPECT_LT(std::abs(quiet - frame.height() / 2), frame.height() / 16) << quiet;
    }
}

// The single-pane view chosen in one run is not where the next run starts: the impulse view of
// a reopened analyser shows both panes again.
TEST_F(LiveImpulseView, AReopenedAnalyserShowsBothPanesAgain) {
    {
        auto w = openImpulseView();
        ASSERT_FALSE(HasFailure());
        QWidget* graph = w->findChild<QWidget*>(QStringLiteral("malen"));
        ASSERT_NE(graph, nullptr);
        QTest::mouseDClick(graph, Qt::LeftButton, Qt::NoModifier,
                           QPoint(graph->width() / 3, w->Layout().boxTop / 2));
        ASSERT_TRUE(w->aFullTime->isChecked());
        // Closed with the whole window alone on show: the file says so.
    }
    ASSERT_TRUE(platform::IniFile(ini).ReadBool("RTA", "FullTime", false));
    for (const char* key : {"FullTime", "FullTime10"}) {
        SCOPED_TRACE(key);
        platform::IniFile(ini).WriteBool("RTA", key, true);
        auto w = openImpulseView();
        ASSERT_FALSE(HasFailure());
        EXPECT_FALSE(w->Engine().Settings().FullTime);
        EXPECT_FALSE(w->Engine().Settings().FullTime10);
        EXPECT_FALSE(w->aFullTime->isChecked());
        EXPECT_FALSE(w->aFullTime10->isChecked());
        EXPECT_TRUE(w->Layout().splitVisible);
        platform::IniFile(ini).WriteBool("RTA", key, false);
    }
}

// The amplitude-threshold picker opened from the side panel goes when the impulse view takes the
// side panel's place.
TEST_F(LiveImpulseView, TheThresholdPickerClosesWithTheSidePanel) {
    auto w = OpenRigAnalyser(*rig, ini, kRate, RigTransferProgram(10), 1000, 700);
    const auto picker = [] {
        for (QWidget* top : QApplication::topLevelWidgets())
            if (auto* p = dynamic_cast<TAThresSelect*>(top); p && p->isVisible()) return p;
        return static_cast<TAThresSelect*>(nullptr);
    };
    ASSERT_EQ(picker(), nullptr);
    QTest::mouseClick(w->RTAFrame->PAmpThres, Qt::LeftButton);
    ASSERT_TRUE(pumpImpulse([&] { return picker() != nullptr; }));
    QTest::keyClick(w.get(), Qt::Key_F12);
    ASSERT_TRUE(pumpImpulse([&] { return w->Engine().RunningMode() == kModeImpulse; }));
    EXPECT_FALSE(w->RTAFrame->isVisible());
    EXPECT_EQ(picker(), nullptr);
    // Back in the transfer function, a click opens it again.
    QTest::keyClick(w.get(), Qt::Key_F11);
    ASSERT_TRUE(pumpImpulse([&] { return w->Engine().RunningMode() == kModeTransfer; }));
    QTest::mouseClick(w->RTAFrame->PAmpThres, Qt::LeftButton);
    EXPECT_TRUE(pumpImpulse([&] { return picker() != nullptr; }));
}

// The first marker item sets time marker 1 at the cursor: its label box stands at the top of each
// pane, over the marker's column, in the markers' colour; the item hides it again.
TEST_F(LiveImpulseView, ATimeMarkerAtTheCursorIsDrawnInBothPanes) {
    TProgramTraces program; // the main window's markers, loaded as at its start
    program.LoadMarkers();
    CreateSharedGdipObjects(*gui, "DejaVu Sans");
    struct Free {
        ~Free() { FreeSharedGdipObjects(); }
    } free;
    auto w = openImpulseView();
    ASSERT_FALSE(HasFailure());
    w->Toolbars().Item("AufPeak")->Click();
    ASSERT_TRUE(pumpImpulse([&] { return w->Engine().Cursor().pos == kPeak; }));
    TTBCustomItem* item = w->Toolbars().Item("Marker1");
    ASSERT_NE(item, nullptr);
    item->Click();
    const TTimeMarker& marker = program.TimeMarkers[0];
    ASSERT_TRUE(marker.IsActive());
    EXPECT_NEAR(marker.GetValue(), 2.5, 1e-9);
    const QRgb colour = w->SchemeColour(11).rgb();
    // Pixels of the marker colour in the top rows of a pane within 40 columns of x.
    const auto labelPixels = [&](const QImage& frame, int top, int x) {
        int n = 0;
        for (int y = top; y < top + 3; ++y)
            for (int dx = -40; dx <= 40; ++dx)
                n += x + dx >= 0 && x + dx < frame.width() && frame.pixel(x + dx, y) == colour;
        return n;
    };
    // The label counts of both panes in the next frames, until `done` accepts them.
    const auto awaitLabels = [&](const std::function<bool(int, int)>& done) {
        int upper = -1, lower = -1;
        const bool seen = pumpImpulse([&] {
            const QImage frame = w->ComposeBitmap();
            const SplitLayout& l = w->Layout();
            const TenthPosition tenth = CentreTenthX(kPeak, kBlock, frame.width());
            if (!l.splitVisible || !tenth.x) return false;
            upper = labelPixels(frame, 0, WholeWindowX(kPeak, kBlock, frame.width()));
            lower = labelPixels(frame, l.boxBottom, *tenth.x);
            return done(upper, lower);
        });
        EXPECT_TRUE(seen) << upper << " " << lower << " delay " << w->Engine().DelaySamples();
    };
    awaitLabels([](int upper, int lower) { return upper > 10 && lower > 10; });
    item->Click();
    ASSERT_FALSE(marker.IsActive());
    awaitLabels([](int upper, int lower) { return upper == 0 && lower == 0; });
}

// The time strips below the graph and in the split box are labelled for the length picked in
// the delay frame's Length menu: after 8k → 16k each shows what a fresh drawing of it for 16k
// shows, no longer what it showed for 8k.
TEST_F(LiveImpulseView, TheTimeStripsFollowTheLength) {
    InstallQtBitmapTextRenderer(); // the labels are written as the program's start has it
    auto w = openImpulseView();
    const auto frames = [&](int n) {
        const auto start = w->FramesPainted();
        return pumpImpulse([&] { return w->FramesPainted() >= start + n; });
    };
    ASSERT_TRUE(frames(3));
    TPaintBox32* strips[] = {w->pbSU, w->pbSM};
    std::vector<QImage> before;
    for (TPaintBox32* s : strips)
        before.push_back(s->grab().toImage());
    TTBCustomItem* length = w->Toolbars().Item("N16k1");
    ASSERT_NE(length, nullptr);
    length->Click();
    ASSERT_EQ(w->Engine().Settings().ImpulseSize, 2 * kBlock);
    ASSERT_TRUE(frames(3));
    for (std::size_t k = 0; k < std::size(strips); ++k) {
        SCOPED_TRACE(k == 0 ? "strip below the graph" : "split box");
        const QImage shown = strips[k]->grab().toImage();
        strips[k]->Invalidate();
        const QImage fresh = strips[k]->grab().toImage();
        EXPECT_NE(fresh, before[k]); // the labels of 16k are others
        EXPECT_EQ(shown, fresh);
    }
}

// Both side scales label the impulse view's two panes with the amplitude, four divisions each
// way of a quarter of 1/gain; another amplification relabels them.
TEST_F(LiveImpulseView, TheSideScalesShowTheAmplitudeOfBothPanes) {
    auto w = openImpulseView();
    ASSERT_FALSE(HasFailure());
    const SplitLayout& l = w->Layout();
    ASSERT_TRUE(l.splitVisible);
    struct Scale {
        const char* name;
        QWidget* box;
    };
    const Scale scales[] = {{"left", w->pbSL}, {"right", w->pbsr}};
    const auto top = [&](const QWidget* box) {
        return w->malen->mapTo(w.get(), QPoint(0, 0)).y() - box->mapTo(w.get(), QPoint(0, 0)).y();
    };
    // Pixels unlike the scale's background in rows from..to.
    const auto ink = [](const QImage& image, int from, int to, QRgb background) {
        int n = 0;
        for (int y = std::max(0, from); y <= to && y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                n += image.pixel(x, y) != background;
        return n;
    };
    const auto labelled = [&](const Scale& s, const QImage& image) {
        const int y0 = top(s.box);
        const QRgb background = image.pixel(image.width() - 1, y0 + l.upperHeight / 16);
        for (const auto& [from, height] :
             {std::pair{0, l.upperHeight}, {l.boxBottom, l.lowerHeight}})
            for (int k = 0; k <= 8; ++k) {
                const int at = y0 + from + k * height / 8;
                if (ink(image, at - 4, at + 4, background) == 0) return false;
                const int between = at + height / 16;
                if (k < 8 && ink(image, between - 1, between + 1, background) != 0) return false;
            }
        return true;
    };
    const auto frames = w->FramesPainted();
    ASSERT_TRUE(pumpImpulse([&] { return w->FramesPainted() > frames + 2; }));
    std::vector<QImage> before;
    for (const Scale& s : scales) {
        before.push_back(s.box->grab().toImage());
        EXPECT_TRUE(labelled(s, before.back())) << s.name;
    }
    w->Toolbars().Item("N201")->Click();
    ASSERT_DOUBLE_EQ(w->Engine().Settings().ImpulseGain, 2.0);
    for (std::size_t i = 0; i < std::size(scales); ++i)
        EXPECT_TRUE(pumpImpulse([&] { return scales[i].box->grab().toImage() != before[i]; }, 20s))
            << scales[i].name;
}

// With the range cursor on its centre (the Range menu's centre item), a dotted line in the cursor
// cross's colour crosses each pane at the cursor's amplitude; the choice is there again when the
// analyser is opened anew.
TEST_F(LiveImpulseView, TheCentreRangeCursorDrawsALevelLineThatStaysAfterAReopen) {
    GlobalSettings().Anzeige.CursorRange = 0.0; // a new user's: no range cursor
    struct Restore {
        ~Restore() { GlobalSettings().Anzeige.CursorRange = 0.0; }
    } restore;
    // The pixels of the level line's colour on the rows the cursor's amplitude falls on.
    const auto onLevelRows = [&](TRTA& w) {
        const QImage frame = w.ComposeBitmap();
        const SplitLayout& l = w.Layout();
        const double v = w.ImpulseView().Response().samples[kPeak];
        const double gain = w.Engine().Settings().ImpulseGain;
        const QRgb colour = w.SchemeColour(20).rgb();
        std::pair<int, int> n{0, 0};
        const auto count = [&](int y) {
            int k = 0;
            for (int x = 0; x < frame.width(); ++x)
                k += frame.pixel(x, y) == colour;
            return k;
        };
        n.first = count(static_cast<int>(std::lround((0.5 - v * gain / 2.0) * l.upperHeight)));
        n.second = count(
            static_cast<int>(std::lround((0.5 - v * gain / 2.0) * l.lowerHeight + l.boxBottom)));
        return n;
    };
    const auto onPeak = [&](TRTA& w) {
        w.Toolbars().Item("AufPeak")->Click();
        const auto frames = w.FramesPainted();
        return pumpImpulse(
            [&] { return w.Engine().Cursor().pos == kPeak && w.FramesPainted() > frames + 2; });
    };
    {
        auto w = openImpulseView();
        ASSERT_FALSE(HasFailure());
        ASSERT_TRUE(onPeak(*w));
        ASSERT_TRUE(w->Toolbars().Item("Clear1")->Checked());
        const auto [wholeBefore, tenthBefore] = onLevelRows(*w);
        w->Toolbars().Item("tbCenter")->Click();
        ASSERT_TRUE(w->Toolbars().Item("tbCenter")->Checked());
        ASSERT_TRUE(onPeak(*w));
        const auto [whole, tenth] = onLevelRows(*w);
        const int width = w->ComposeBitmap().width();
        EXPECT_GT(whole, width / 5) << "before " << wholeBefore;
        EXPECT_GT(tenth, width / 5) << "before " << tenthBefore;
        EXPECT_LT(wholeBefore, width / 20);
        EXPECT_LT(tenthBefore, width / 20);
    }
    auto w = openImpulseView();
    ASSERT_FALSE(HasFailure());
    EXPECT_TRUE(w->Toolbars().Item("tbCenter")->Checked());
    EXPECT_FALSE(w->Toolbars().Item("Clear1")->Checked());
    ASSERT_TRUE(onPeak(*w));
    EXPECT_GT(onLevelRows(*w).first, w->ComposeBitmap().width() / 5);
}

// The delta marker set far left of the centre tenth is a line in the whole window and nothing in
// the centre tenth; only the time cursor has the triangle that points to its side.
TEST_F(LiveImpulseView, ADeltaMarkerOutsideTheCentreTenthHasNoTriangle) {
    auto w = openImpulseView();
    ASSERT_FALSE(HasFailure());
    QWidget* graph = w->findChild<QWidget*>(QStringLiteral("malen"));
    ASSERT_NE(graph, nullptr);
    const SplitLayout& l = w->Layout();
    ASSERT_TRUE(l.splitVisible);
    RTACursor& c = w->Engine().Cursor();
    QTest::mouseClick(graph, Qt::LeftButton, Qt::NoModifier, QPoint(20, l.upperHeight / 3));
    const std::int32_t marker = c.pos;
    ASSERT_GT(marker, 0);
    ASSERT_FALSE(CentreTenthX(marker, kBlock, graph->width()).x.has_value());
    QTest::keyClick(w.get(), Qt::Key_D);
    ASSERT_TRUE(c.delta);
    // Pixels of `colour` where a left triangle of the lower pane is drawn.
    const auto leftTriangle = [&](const QImage& frame, const QColor& colour) {
        int n = 0;
        for (int y = l.boxBottom + 1; y <= l.boxBottom + 10; ++y)
            for (int x = 1; x <= 11; ++x)
                n += frame.pixel(x, y) == colour.rgb();
        return n;
    };
    const auto frames = [&] {
        const auto f = w->FramesPainted();
        return pumpImpulse([&] { return w->FramesPainted() > f + 2; });
    };
    // The time cursor on the marker: its triangle, in the cursor's colour.
    ASSERT_TRUE(frames());
    EXPECT_GT(leftTriangle(w->ComposeBitmap(), w->SchemeColour(7)), 5);
    // The time cursor on the peak: the delta marker's line stays in the whole window alone.
    w->Toolbars().Item("AufPeak")->Click();
    ASSERT_TRUE(pumpImpulse([&] { return c.pos == kPeak; }));
    ASSERT_TRUE(frames());
    const QImage frame = w->ComposeBitmap();
    EXPECT_EQ(leftTriangle(frame, w->SchemeColour(11)), 0);
    EXPECT_EQ(leftTriangle(frame, w->SchemeColour(7)), 0);
    const int x = WholeWindowX(marker, kBlock, frame.width());
    int line = 0;
    for (int y = 0; y < l.upperHeight; ++y)
        line += frame.pixel(x, y) == w->SchemeColour(11).rgb();
    EXPECT_GT(line, l.upperHeight / 2);
}

} // namespace
} // namespace quorvel::test
