// The live analyser's sum and level offsets as a user works them from the main window with the
// keys X delivers: the average of latched traces drawn among them whatever their gains and
// smoothing (also a loudspeaker's transfer traces), under one name, in a colour that stands out
// from the graph in every colour preset, and kept over a restart; the automatic gain outside the
// transfer mode; the offset keys acting on the selected overlay.
#include "core/colour_scheme.h"
#include "core/language_texts.h"
#include "main_window_analyser.h"
#include "main_window_fixture.h"
#include "rta/ui/rta_frame.h"
#include "rta/ui/rta_loudspeakers.h"
#include "rta/ui/rta_toolbar.h"
#include "toolbars/tb_item.h"
#include "traces/cursor_state.h"
#include "traces/measurement_files.h"
#include "traces/mem_trace.h"
#include "traces/program_traces.h"
#include "traces/project.h"
#include "traces/quick_trace_selection.h"
#include "traces/trace_environment.h"

#include <QComboBox>
#include <QSpinBox>
#include <QToolButton>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <functional>
#include <optional>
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
    // The transfer mode of the analyser with a project of two loudspeakers whose quick traces
    // it keeps, the first chosen, and the generator playing.
    TRTA* openSpeakerAnalyser(TZORMAT& w) {
        TPro& pro = w.Pro();
        const std::filesystem::path folder = dataDir() / "project";
        std::filesystem::create_directories(folder);
        pro.SetPath(folder.string());
        pro.AddLS("Left", "");
        pro.AddLS("Right", "");
        pro.SetUseInQT(true);
        TRTA* rta = openRunningTransferAnalyser(w);
        if (!rta || rta->Loudspeakers().cbLautsprecher->isHidden() || CurrentSpeaker() != 0)
            return nullptr;
        QTest::mouseClick(w.sbSoundStart, Qt::LeftButton);
        return IsOutputMuted() ? nullptr : rta;
    }
    // Whether the live transfer lines from 50 Hz to 16 kHz hold a few averages each.
    static std::function<bool()> linesAveraged(TRTA& rta) {
        return [&rta] {
            int lines = 0;
            for (const TTransferPoint& p : rta.TransferPoints())
                if (p.freq >= 50.0 && p.freq <= 16000.0) {
                    if (p.count < 4 && p.valid == 0) return false;
                    ++lines;
                }
            return lines > 100;
        };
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

// Quick traces 2 and 3 of a loudspeaker latched in the transfer mode (band lists) with the
// smoothing of the table chosen in the toolbar, then "Quick trace sum": at every point the average
// lies among its members as the graph draws them (each smoothed over its valid records), has a
// value wherever a member shows one, and takes the one member where only one shows a value.
TEST_F(MainWindowLiveSumTest, TheAverageOfBandListsLiesAmongThemAsDrawn) {
    // The card as it comes: its room and its noise leave records without a valid value.
    useCard(platform::VirtualDeviceSettings{});
    const struct {
        const char* name;
        int smoothing; // item of the smoothing box
    } rows[] = {{"unsmoothed", 0}, {"1/6 octave", 3}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        auto w = open();
        settle(*w);
        TRTA* rta = openSpeakerAnalyser(*w);
        ASSERT_NE(rta, nullptr);
        rta->Toolbars().cbSmooth->setCurrentIndex(row.smoothing);
        rta->malen->setFocus(Qt::MouseFocusReason);
        ASSERT_TRUE(waitFor(linesAveraged(*rta), 60000));
        ASSERT_TRUE(latchWithShiftDigit(*rta, 2));
        ASSERT_TRUE(latchWithShiftDigit(*rta, 3));
        rta->Toolbars().Item("tbiSumme")->Click();
        TMemTrace* sum = rta->Traces().SumTrace();
        ASSERT_NE(sum, nullptr);
        ASSERT_TRUE(waitFor([&] { return sum->GetState() == 1; }));
        ASSERT_EQ(sum->GetSumMode(), kSumAverage);
        ASSERT_EQ(rta->Traces().SumMask(), 0b110);
        ASSERT_EQ(sum->GetInfo().Smoothing, 0) << "the sum is drawn as it is";
        const auto drawn = [&](TMemTrace& t) {
            TraceDrawCopy copy;
            EXPECT_TRUE(t.PrepareDraw(copy, false));
            EXPECT_EQ(copy.dataType, kDataBandList);
            EXPECT_EQ(copy.header.Smoothing, row.smoothing);
            return copy;
        };
        const TraceDrawCopy a = drawn(*rta->Traces().MemTrace(2));
        const TraceDrawCopy b = drawn(*rta->Traces().MemTrace(3));
        // A member's level in dB where the graph draws it.
        const auto level = [](const TraceDrawCopy& c, std::size_t j) -> std::optional<double> {
            if (j >= c.bands.size()) return std::nullopt;
            const TTransferPoint& p = c.bands[j];
            if (!BandPointValid(p, c.params.Thresholds, true) || !(p.magDb > 0.0))
                return std::nullopt;
            const double ref = c.header.ZeroRef > 0 ? c.header.ZeroRef : 1.0;
            return 20.0 * std::log10(p.magDb / ref) + c.header.LevelOffset;
        };
        const auto points = sum->GetData(false);
        const double fs = sum->GetInfo().SampleRate;
        ASSERT_EQ(points.size(), kTraceGridPoints);
        std::size_t at100 = 0;
        int both = 0;
        for (std::size_t j = 0; j < kTraceGridPoints && points[j].freq < fs / 2; ++j) {
            const double f = points[j].freq;
            ASSERT_EQ(a.bands[j].freq, f);
            ASSERT_EQ(b.bands[j].freq, f);
            if (std::abs(f - 100.0) < std::abs(points[at100].freq - 100.0)) at100 = j;
            const auto la = level(a, j), lb = level(b, j);
            const std::optional<double> ls =
                points[j].mag > 0.0 ? std::optional<double>(20.0 * std::log10(points[j].mag))
                                    : std::nullopt;
            if (!la && !lb) {
                EXPECT_FALSE(ls) << f << " Hz: a value no member shows";
                continue;
            }
            ASSERT_TRUE(ls) << f << " Hz: no value where a member shows one";
            const double low = std::min(la.value_or(*lb), lb.value_or(*la));
            const double high = std::max(la.value_or(*lb), lb.value_or(*la));
            EXPECT_GE(*ls, low - 1e-6) << f << " Hz";
            EXPECT_LE(*ls, high + 1e-6) << f << " Hz";
            if (la && lb) ++both;
        }
        EXPECT_GT(both, 150);
        // At 100 Hz, where the reporter read it, both members show a level and the sum lies
        // between them.
        const auto la = level(a, at100), lb = level(b, at100);
        ASSERT_TRUE(la && lb) << points[at100].freq << " Hz";
        const double ls = 20.0 * std::log10(points[at100].mag);
        EXPECT_GE(ls, std::min(*la, *lb) - 1e-6);
        EXPECT_LE(ls, std::max(*la, *lb) + 1e-6);
        w->CloseCurrentMode();
    }
}

// The average built in the transfer mode, of a loudspeaker's quick traces or without a project,
// is called "Average" in its legend and in the sum button's hint, and keeps that one name after
// the analyser is left and opened again, whichever way the user leaves it.
TEST_F(MainWindowLiveSumTest, TheAverageKeepsItsNameWhenTheAnalyserOpensAgain) {
    std::filesystem::copy_file(std::filesystem::path(QUORVEL_SOURCE_DIR) / "lang" / "English.qllf",
                               user.programFolder() / "lang" / "English.qllf",
                               std::filesystem::copy_options::overwrite_existing);
    useCard(platform::VirtualDeviceSettings{});
    const auto legend = [](TRTA& r) {
        return r.Traces().SumTrace()->LegendText(GlobalSettings().Quicktraces.ShowDelay);
    };
    const auto hint = [](TRTA& r) { return r.Toolbars().Item("tbiSumme")->Hint(); };
    for (const bool speakers : {true, false}) {
        SCOPED_TRACE(speakers ? "a project of two loudspeakers" : "no project");
        auto w = open();
        settle(*w);
        TRTA* rta = speakers ? openSpeakerAnalyser(*w) : openRunningTransferAnalyser(*w);
        ASSERT_NE(rta, nullptr);
        if (!speakers) QTest::mouseClick(w->sbSoundStart, Qt::LeftButton);
        ASSERT_TRUE(waitFor(linesAveraged(*rta), 60000));
        ASSERT_TRUE(latchWithShiftDigit(*rta, 2));
        ASSERT_TRUE(latchWithShiftDigit(*rta, 3));
        rta->Toolbars().Item("tbiSumme")->Click();
        ASSERT_TRUE(waitFor([&] { return rta->Traces().SumTrace()->GetState() == 1; }));
        const std::string name = legend(*rta);
        EXPECT_EQ(name.rfind(LanguageText(1060), 0), 0u) << name;
        EXPECT_EQ(hint(*rta).rfind(LanguageText(1060), 0), 0u) << hint(*rta);
        TZORMAT& main = *w;
        const struct {
            const char* way;
            std::function<void()> leaveAndComeBack;
        } ways[] = {
            {"closed and opened again",
             [&] {
                 main.CloseCurrentMode();
                 ASSERT_TRUE(waitFor([&] { return FindLiveAnalyser(main.LeftArea()) == nullptr; }));
                 main.ModeAction(kModeAnalyser)->trigger();
             }},
            {"the transfer-function window and back",
             [&] {
                 main.ModeAction(kModeTransfer)->trigger();
                 main.ModeAction(kModeAnalyser)->trigger();
             }},
        };
        for (const auto& way : ways) {
            SCOPED_TRACE(way.way);
            way.leaveAndComeBack();
            rta = activeAnalyser(main);
            ASSERT_NE(rta, nullptr);
            ASSERT_EQ(LiveAnalyserMode(rta), 2);
            ASSERT_TRUE(waitFor([&] { return rta->Traces().SumTrace()->GetState() == 1; }));
            EXPECT_EQ(legend(*rta), name);
            EXPECT_EQ(hint(*rta).rfind(LanguageText(1060), 0), 0u) << hint(*rta);
        }
        main.CloseCurrentMode();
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
