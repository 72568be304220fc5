// The live analyser's sum and level offsets as a user works them from the main window with the
// keys X delivers: the average of latched traces drawn among them whatever their gains, in a
// colour that stands out from the graph in every colour preset, and kept over a restart; the
// automatic gain outside the transfer mode; the offset keys acting on the selected overlay.
#include "core/colour_scheme.h"
#include "main_window_analyser.h"
#include "main_window_fixture.h"
#include "rta/ui/rta_frame.h"
#include "rta/ui/rta_toolbar.h"
#include "toolbars/tb_item.h"
#include "traces/cursor_state.h"
#include "traces/measurement_files.h"
#include "traces/mem_trace.h"
#include "traces/program_traces.h"
#include "traces/trace_environment.h"

#include <QSpinBox>
#include <QToolButton>

#include <algorithm>
#include <cmath>
#include <string>

namespace quorvel {
namespace {

// Relative luminance and contrast ratio of 0x00BBGGRR colours, as the web's accessibility
// guidelines define them.
double luminance(std::uint32_t c) {
    const auto lin = [](std::uint32_t v) {
        const double s = v / 255.0;
        return s <= 0.03928 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * lin(c & 0xFF) + 0.7152 * lin((c >> 8) & 0xFF) + 0.0722 * lin((c >> 16) & 0xFF);
}
double contrast(std::uint32_t a, std::uint32_t b) {
    const double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// The live analyser's FFT mode.
constexpr std::int32_t kLiveFFT = 1;

class MainWindowLiveSumTest : public test::MainWindowFixture {
protected:
    static void key(TRTA& rta, Qt::Key k, int times = 1) {
        for (int i = 0; i < times; ++i)
            QTest::keyClick(rta.malen, k);
    }
    // The analyser running in the FFT mode (F10), its curve drawn.
    static bool toFFT(TRTA& rta) {
        key(rta, Qt::Key_F10);
        if (!waitFor([&] { return LiveAnalyserMode(&rta) == kLiveFFT; }, 60000)) return false;
        const auto frames = rta.FramesPainted();
        return waitFor([&] { return rta.FramesPainted() > frames + 2; }, 60000);
    }
    // The level in dB at which a stored curve is drawn at grid point j, without the curve's
    // smoothing; nullopt where it has no value.
    static std::optional<double> drawnLevel(const TMemTrace& t, std::size_t j) {
        GridCurve grid{};
        if (t.GetGridCurve(grid) != kGridOk) return std::nullopt;
        const double ref = t.GetInfo().ZeroRef > 0 ? t.GetInfo().ZeroRef : 1.0;
        if (!(grid[j].mag > 0.0)) return std::nullopt;
        return 20.0 * std::log10(grid[j].mag / ref) + t.GetGain();
    }
};

// Quick traces 1 and 2 latched at the FFT offsets of the table (their legends say so), Shift+0:
// the average is drawn where the mean of the two curves' drawn levels lies, between them.
TEST_F(MainWindowLiveSumTest, TheAverageLiesAmongTheCurvesItAverages) {
    // The card's noise gives the spectrum a level that differs from latch to latch.
    platform::VirtualDeviceSettings card = test::QuietCard();
    card.noiseDb = -40.0;
    useCard(card);
    auto w = open();
    settle(*w);
    TRTA* rta = openRunningTransferAnalyser(*w);
    ASSERT_NE(rta, nullptr);
    ASSERT_TRUE(toFFT(*rta));
    const struct { int first, second; } gains[] = {{13, 13}, {13, 3}, {0, -7}};
    for (const auto& g : gains) {
        SCOPED_TRACE(std::to_string(g.first) + " " + std::to_string(g.second));
        const int latched[2] = {g.first, g.second};
        for (int n = 1; n <= 2; ++n) {
            key(*rta, Qt::Key_Z); // 0 dB
            const int offset = latched[n - 1];
            key(*rta, offset >= 0 ? Qt::Key_PageUp : Qt::Key_PageDown, std::abs(offset));
            ASSERT_EQ(rta->CurrentLevelOffset(), offset);
            ASSERT_TRUE(latchWithShiftDigit(*rta, n));
            const TMemTrace& t = *rta->Traces().MemTrace(n);
            ASSERT_EQ(t.GetInfo().Smoothing, 0) << "the oracle reads the curve unsmoothed";
            const std::string legend = t.LegendText(false);
            if (offset != 0) {
                EXPECT_NE(legend.find("(" + std::to_string(offset) + "dB)"), std::string::npos)
                    << legend;
            }
        }
        test::ShiftDigitClick(rta->malen, 0);
        TMemTrace* sum = rta->Traces().SumTrace();
        ASSERT_NE(sum, nullptr);
        ASSERT_TRUE(waitFor([&] { return sum->GetState() == 1; }));
        const TMemTrace& a = *rta->Traces().MemTrace(1);
        const TMemTrace& b = *rta->Traces().MemTrace(2);
        int compared = 0;
        for (std::size_t j = 0; j < kTraceGridPoints; ++j) {
            const auto la = drawnLevel(a, j), lb = drawnLevel(b, j), ls = drawnLevel(*sum, j);
            if (!la || !lb || !ls) continue;
            GridCurve grid{};
            ASSERT_EQ(a.GetGridCurve(grid), kGridOk);
            const double f = grid[j].freq;
            if (!(f > 0.0) || f < sum->GetInfo().LowerFrequencyLimit) continue;
            EXPECT_NEAR(*ls, (*la + *lb) / 2.0, 1e-6) << f << " Hz";
            EXPECT_GE(*ls, std::min(*la, *lb) - 1e-6) << f << " Hz";
            EXPECT_LE(*ls, std::max(*la, *lb) + 1e-6) << f << " Hz";
            ++compared;
        }
        EXPECT_GT(compared, 200) << a.GetInfo().SampleRate;
    }
}

// In each of the four colour presets the sum, and so its legend, is drawn in a colour that
// stands out from the graph's background (a contrast of at least 3:1), and it is on the graph.
TEST_F(MainWindowLiveSumTest, TheSumStandsOutFromTheGraphInEveryPreset) {
    for (int preset = 0; preset < kSchemePresetCount; ++preset) {
        SCOPED_TRACE(preset);
        auto w = open();
        settle(*w);
        ASSERT_NE(ZORGUI, nullptr);
        TGUIScheme scheme;
        TZORGUI::DefaultScheme(preset, scheme);
        ZORGUI->SetScheme(scheme);
        TRTA* rta = openRunningTransferAnalyser(*w);
        ASSERT_NE(rta, nullptr);
        if (rta->Traces().MemTrace(1)->GetState() == 0) {
            ASSERT_TRUE(latchWithShiftDigit(*rta, 1));
        }
        rta->Traces().MemTrace(1)->Show();
        test::ShiftDigitClick(rta->malen, 0);
        TMemTrace* sum = rta->Traces().SumTrace();
        ASSERT_NE(sum, nullptr);
        ASSERT_TRUE(waitFor([&] { return sum->GetState() == 1; }));
        const auto colour = static_cast<std::uint32_t>(sum->GetColor());
        const std::uint32_t background = ZORGUI->Color(1);
        EXPECT_GE(contrast(colour, background), 3.0) << std::hex << colour << " on " << background;
        // Drawn on the graph in that colour (its legend at least, whose letters are smoothed).
        const int r = colour & 0xFF, g = (colour >> 8) & 0xFF, b = (colour >> 16) & 0xFF;
        const auto count = [&] {
            const QImage shot = rta->malen->grab().toImage();
            int pixels = 0;
            for (int y = 0; y < shot.height(); ++y)
                for (int x = 0; x < shot.width(); ++x) {
                    const QColor c(shot.pixel(x, y));
                    if (std::abs(c.red() - r) + std::abs(c.green() - g) + std::abs(c.blue() - b) <
                        40)
                        ++pixels;
                }
            return pixels;
        };
        EXPECT_TRUE(waitFor([&] { return count() > 5; }, 30000)) << count();
    }
}

// A sum built in a session is written at the exit with the quick traces and is back, shown, as
// the same average of the same members after a restart; a sum cleared leaves none to come back.
TEST_F(MainWindowLiveSumTest, TheSumOutlivesTheProgram) {
    std::vector<double> before;
    {
        auto w = open();
        settle(*w);
        TRTA* rta = openRunningTransferAnalyser(*w);
        ASSERT_NE(rta, nullptr);
        ASSERT_TRUE(latchWithShiftDigit(*rta, 1));
        ASSERT_TRUE(latchWithShiftDigit(*rta, 2));
        test::ShiftDigitClick(rta->malen, 0);
        TMemTrace* sum = rta->Traces().SumTrace();
        ASSERT_TRUE(waitFor([&] { return sum->GetState() == 1; }));
        for (const TTracePoint& p : sum->GetData(false))
            before.push_back(p.mag);
        ASSERT_FALSE(before.empty());
    }
    user.reloadRegistry();
    {
        auto w = open();
        settle(*w);
        TRTA* rta = openRunningTransferAnalyser(*w);
        ASSERT_NE(rta, nullptr);
        TMemTrace* sum = rta->Traces().SumTrace();
        ASSERT_NE(sum, nullptr);
        EXPECT_EQ(sum->GetState(), 1) << "back and shown";
        EXPECT_EQ(sum->GetSumMode(), kSumAverage);
        const auto points = sum->GetData(false);
        ASSERT_EQ(points.size(), before.size());
        for (std::size_t j = 0; j < points.size(); ++j)
            EXPECT_EQ(points[j].mag, before[j]) << j;
        EXPECT_EQ(rta->Traces().SumMask(), 3) << "its members are known again";
        // 0 hides it and shows it again.
        key(*rta, Qt::Key_0);
        EXPECT_EQ(sum->GetState(), 2);
        key(*rta, Qt::Key_0);
        EXPECT_EQ(sum->GetState(), 1);
        // 9 hides every trace; Shift+0 then finds no member: the sum is off.
        key(*rta, Qt::Key_9);
        ASSERT_EQ(rta->Traces().MemTrace(1)->GetState(), 2);
        test::ShiftDigitClick(rta->malen, 0);
        ASSERT_EQ(sum->GetSumMode(), kSumOff);
    }
    user.reloadRegistry();
    {
        auto w = open();
        settle(*w);
        TRTA* rta = openRunningTransferAnalyser(*w);
        ASSERT_NE(rta, nullptr);
        EXPECT_EQ(rta->Traces().SumTrace()->GetState(), 0);
    }
}

// N and the side frame's "0 dB" button outside the transfer mode: the FFT offset goes to 0 dB.
TEST_F(MainWindowLiveSumTest, AutomaticGainInTheFftModeGivesZero) {
    auto w = open();
    settle(*w);
    TRTA* rta = openRunningTransferAnalyser(*w);
    ASSERT_NE(rta, nullptr);
    ASSERT_TRUE(toFFT(*rta));
    const std::function<void()> ways[] = {[&] { key(*rta, Qt::Key_N); },
                                          [&] { rta->RTAFrame->sbAutoCenter->click(); }};
    for (const auto& way : ways) {
        key(*rta, Qt::Key_Z);
        key(*rta, Qt::Key_PageUp, 13);
        ASSERT_EQ(rta->CurrentLevelOffset(), 13);
        way();
        EXPECT_EQ(rta->CurrentLevelOffset(), 0);
        EXPECT_EQ(rta->RTAFrame->seOffset->value(), 0);
    }
}

// With the overlay selected (T, or its item), PgUp and PgDn change the overlay's gain and leave
// the live curve's offset; the side frame names the overlay in its colour and shows its gain.
TEST_F(MainWindowLiveSumTest, TheOffsetKeysActOnTheSelectedOverlay) {
    auto w = open();
    settle(*w);
    TRTA* rta = openRunningTransferAnalyser(*w);
    ASSERT_NE(rta, nullptr);
    ASSERT_TRUE(latchWithShiftDigit(*rta, 1));
    const std::string file = rta->Traces().MemTrace(1)->GetInfo().FilePath.Get();
    ASSERT_FALSE(file.empty());
    // Loaded as the overlay through its item, the file dialog answered with the trace's file.
    auto previous = GetTraceUi().OpenDialog;
    GetTraceUi().OpenDialog = [&](const FileDialogRequest&) {
        return std::optional<std::string>(file);
    };
    rta->Toolbars().Item("LoadOverlay")->Click();
    GetTraceUi().OpenDialog = previous;
    GlobalSettings().Reg.OverlayGain = 0;
    TTBCustomItem* item = rta->Toolbars().Item("Overlay2");
    ASSERT_NE(item, nullptr);
    rta->Traces().updateMenus();
    ASSERT_TRUE(item->Visible()) << "the overlay is shown";
    const std::int32_t live = rta->CurrentLevelOffset();
    item->Click();
    ASSERT_EQ(ProgramCursor().SelectedTrace, kSelectOverlay);
    key(*rta, Qt::Key_PageUp, 4);
    key(*rta, Qt::Key_PageDown);
    EXPECT_EQ(GlobalSettings().Reg.OverlayGain, 3.0);
    EXPECT_EQ(rta->RTAFrame->seOffset->value(), 3);
    EXPECT_EQ(rta->RTAFrame->lTraceName->text().toStdString(), LanguageText(178));
    EXPECT_EQ(rta->RTAFrame->Shape1->palette().color(QPalette::Window), rta->SchemeColour(6));
    // The selected-trace menu shows and sets the overlay's inversion and width, not the live
    // curve's.
    TTBCustomItem* menu = rta->Toolbars().Item("popSetTrace");
    ASSERT_NE(menu, nullptr);
    const auto popup = [&] {
        if (menu->OnPopup) menu->OnPopup(*menu, false);
    };
    TTBCustomItem* invert = rta->Toolbars().Item("tbInvert");
    TTBCustomItem* liveFlip = rta->Toolbars().Item("aFlipMain");
    ASSERT_TRUE(invert && liveFlip);
    const bool liveFlipped = liveFlip->Checked();
    const std::uint8_t inverted = Overlay().OverlayInfo.Inverted;
    popup();
    EXPECT_EQ(invert->Checked(), inverted != 0);
    invert->Click();
    EXPECT_NE(Overlay().OverlayInfo.Inverted, inverted);
    EXPECT_EQ(liveFlip->Checked(), liveFlipped);
    popup();
    EXPECT_EQ(invert->Checked(), inverted == 0);
    invert->Click(); // as it was
    const std::int32_t liveWidth = GlobalSettings().Anzeige.SW;
    rta->Toolbars().Item("tbTopW4")->Click();
    EXPECT_EQ(GlobalSettings().Anzeige.SWO, 3);
    EXPECT_EQ(GlobalSettings().Anzeige.SW, liveWidth);
    popup();
    EXPECT_TRUE(rta->Toolbars().Item("tbTopW4")->Checked());
    // Back on the live curve, the frame shows the live curve's offset again.
    rta->Toolbars().Item("Main1")->Click();
    EXPECT_EQ(rta->RTAFrame->seOffset->value(), live);
    EXPECT_EQ(rta->CurrentLevelOffset(), live);
    EXPECT_EQ(GlobalSettings().Reg.OverlayGain, 3.0);
}

} // namespace
} // namespace quorvel
