// The live transfer function as drawn on the virtual card: the dots of the newest values turn
// with the curve (upside down, the phase by its steps), the chosen weighting and the EQ curve set
// to act on the live curve change its level, and the phase wraps are drawn as the settings page
// asks.

#include "live/live_rig.h"
#include "rta/ui/rig_analyser.h"

#include "core/global_settings.h"
#include "core/program_constants.h"
#include "graphics/ui/canvas.h"
#include "platform/ini.h"
#include "rta/rta_engine.h"
#include "rta/ui/rta_toolbar.h"
#include "rta/ui/rta_window.h"
#include "rta/ui/through_menu.h"
#include "support/temp_dir.h"
#include "support/wait.h"
#include "toolbars/tb_item.h"
#include "traces/cursor_state.h"
#include "traces/measurement_files.h"
#include "traces/program_traces.h"
#include "traces/trace_csv.h"
#include "traces/trace_environment.h"
#include "traces/ui/trace_manager.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QImage>
#include <QPushButton>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <vector>

namespace quorvel::test {
namespace {

// The A weighting in dB at f, from its defining poles (the standard's closed form).
double AWeightingDb(double f) {
    const double f2 = f * f;
    const double ra = 12194.0 * 12194.0 * f2 * f2 /
                      ((f2 + 20.6 * 20.6) * std::sqrt((f2 + 107.7 * 107.7) * (f2 + 737.9 * 737.9)) *
                       (f2 + 12194.0 * 12194.0));
    return 20.0 * std::log10(ra) + 2.0;
}

// The median row of the pixels of `colour` in rows [top, top + height) and the middle three
// fifths of the columns; -1 without any.
int MedianRow(const QImage& frame, const QColor& colour, int top, int height) {
    std::vector<int> rows;
    for (int y = std::max(top, 0); y < top + height && y < frame.height(); ++y)
        for (int x = frame.width() / 5; x < frame.width() * 4 / 5; ++x)
            if (frame.pixel(x, y) == colour.rgb()) rows.push_back(y);
    if (rows.empty()) return -1;
    std::nth_element(rows.begin(), rows.begin() + rows.size() / 2, rows.end());
    return rows[rows.size() / 2];
}

// The pixels of `colour` in rows [top, top + height).
int PixelsOf(const QImage& frame, const QColor& colour, int top, int height) {
    int n = 0;
    for (int y = top; y < top + height && y < frame.height(); ++y)
        for (int x = 0; x < frame.width(); ++x)
            n += frame.pixel(x, y) == colour.rgb();
    return n;
}

class LiveTransferPaint : public ::testing::Test {
protected:
    static constexpr int kRate = 48000;

    void SetUp() override {
        GlobalSettings().Einstellung.IsFastPC = true;
        GlobalSettings().Auswertung.ShowPhaseWrap = true;
    }
    void TearDown() override {
        w.reset();
        if (rig) rig->stopFeeder();
        RTAMessInfo().Delay = 0;
        GlobalSettings().Auswertung.ShowPhaseWrap = true;
    }
    // The transfer function of a flat device of `gainDb`, its delay set `short_` samples short.
    void open(double gainDb, int short_ = 0) {
        platform::VirtualDeviceSettings device;
        device.delayMs = 3.0;
        device.gainDb = gainDb;
        device.room = platform::VirtualRoom::None;
        device.noiseDb = -60.0;
        {
            platform::IniFile f(ini);
            f.WriteInteger("RTA", "Last Mode", kModeTransfer);
            f.WriteInteger("RTA", "TAV", 16);
            f.WriteInteger("RTA", "Delay", DelaySamples(kRate) - short_);
            f.WriteFloat("RTA", "FQL", 100.0);
            f.WriteFloat("RTA", "FQH", 10000.0);
        }
        rig = std::make_unique<CardRig>(kRate, device, 1.0);
        rig->startFeeder();
        w = OpenRigAnalyser(*rig, ini, kRate, RigTransferProgram(20), 1000, 700);
        ASSERT_EQ(w->Engine().LiveMode(), kModeTransfer);
        ASSERT_TRUE(ServeAnalyserUntil([&] { return LinesAveraged(*w, 100.0, 10000.0, 16); }));
        frames(2);
    }
    void frames(int n) {
        const auto start = w->FramesPainted();
        ASSERT_TRUE(ServeAnalyserUntil([&] { return w->FramesPainted() >= start + n; }));
    }
    void click(const char* name) {
        TTBCustomItem* i = w->Toolbars().Item(name);
        ASSERT_NE(i, nullptr) << name;
        i->Click();
        frames(3);
    }
    // The curve's level at f as the readout gives it after a pass, once the line has a value
    // again (a new weighting starts the averaging anew).
    double levelAt(double f) {
        ProgramCursor().CursorRecord.Frequency = f;
        frames(2);
        EXPECT_TRUE(ServeAnalyserUntil([&] {
            ProgramCursor().CursorRecord.Frequency = f;
            const auto start = w->FramesPainted();
            return ServeAnalyserUntil([&] { return w->FramesPainted() > start; }) &&
                   ProgramCursor().CursorRecord.Level > -150.0;
        }));
        frames(2);
        return ProgramCursor().CursorRecord.Level;
    }

    TempDir temp;
    const std::string ini = (temp / "ZORSettings140.ini").string();
    std::unique_ptr<CardRig> rig;
    std::unique_ptr<TRTA> w;
};

// A device 6 dB down: its dots lie 6 dB below the middle of the level pane, and its phase dots
// on the middle of the phase pane. Two phase steps (90 degrees) lift the phase dots a quarter of
// the pane; the curve turned upside down puts the level dots 6 dB above the middle and the phase
// dots a quarter below.
TEST_F(LiveTransferPaint, TheDotsTurnWithTheCurve) {
    open(-6.0);
    ASSERT_FALSE(HasFailure());
    const SplitLayout& l = w->Layout();
    ASSERT_TRUE(l.splitVisible);
    ASSERT_TRUE(w->Engine().Settings().ShowValueTransfer);
    const QColor dot = w->SchemeColour(17);
    ASSERT_NE(dot.rgb(), w->SchemeColour(2).rgb());
    ASSERT_NE(dot.rgb(), w->SchemeColour(5).rgb());
    const double range = 20.0;
    const int upper = l.upperHeight;
    const int phaseMiddle = l.boxBottom + l.lowerHeight / 2;
    const int tolerance = std::max(3, upper / 40); // about a decibel
    struct Step {
        const char* item; // clicked before the look
        double levelRow;  // rows of the level pane
        int phaseRow;
    };
    for (const Step& s :
         {Step{nullptr, upper * (0.5 + 6.0 / (2.0 * range)), phaseMiddle},
          Step{"tbPhaseUp", upper * (0.5 + 6.0 / (2.0 * range)), phaseMiddle - l.lowerHeight / 8},
          Step{"tbPhaseUp", upper * (0.5 + 6.0 / (2.0 * range)), phaseMiddle - l.lowerHeight / 4},
          Step{"aFlipMain", upper * (0.5 - 6.0 / (2.0 * range)),
               phaseMiddle + l.lowerHeight / 4}}) {
        SCOPED_TRACE(s.item ? s.item : "as opened");
        if (s.item) click(s.item);
        const QImage frame = w->ComposeBitmap();
        EXPECT_NEAR(MedianRow(frame, dot, 0, upper), s.levelRow, tolerance);
        EXPECT_NEAR(MedianRow(frame, dot, l.boxBottom, l.lowerHeight), s.phaseRow, tolerance);
    }
}

// The A weighting chosen in the Tools menu takes the live curve of a flat device to the A curve
// (100 Hz: -19.1 dB), on the screen and in the text export of the held curve; without it the
// curve is flat again. The EQ curve, set to act on the live
// curve, adds its section: +6 dB at 1 kHz.
TEST_F(LiveTransferPaint, TheWeightingAndTheEqActOnTheLiveCurve) {
    TProgramTraces program; // the main window's curves
    program.CreateWeightingTraces(kRate);
    program.CreateEQTrace(kRate);
    ASSERT_GE(PEQTrace()->AddSection(1000.0, 6.0, 2.0), 0);
    open(0.0);
    ASSERT_FALSE(HasFailure());
    EXPECT_NEAR(levelAt(100.0), 0.0, 0.5);
    click("tbBewertungA");
    const double weighted = levelAt(100.0);
    const double at = ProgramCursor().CursorRecord.Frequency;
    ASSERT_NEAR(at, 100.0, 10.0);
    EXPECT_NEAR(weighted, AWeightingDb(at), 1.0) << at << " Hz";
    // Held, the text export writes the weighted curve, also with the group delay on show.
    click("gd2");
    ASSERT_GT(levelAt(100.0), -150.0);
    click("Fest");
    ASSERT_TRUE(w->Engine().Data().Held());
    frames(2);
    const std::string file = (temp / "weighted.CSV").string();
    GetTraceUi().SaveDialog = [&](const FileDialogRequest& r) -> std::optional<std::string> {
        if (r.FilterIndex) *r.FilterIndex = 2; // CSV
        return file;
    };
    click("aSaveAsASCII");
    GetTraceUi().SaveDialog = {};
    const auto content = ReadTraceCsvFile(file);
    ASSERT_TRUE(content.has_value());
    const TTracePoint* written = nullptr;
    for (const TTracePoint& p : content->points)
        if (std::abs(p.freq - at) < 0.01) written = &p;
    ASSERT_NE(written, nullptr) << at << " Hz";
    EXPECT_NEAR(20.0 * std::log10(written->mag), AWeightingDb(at), 1.0);
    click("Fest");
    click("Normal1");
    click("tbBewertungNone");
    EXPECT_NEAR(levelAt(100.0), 0.0, 0.5);

    EXPECT_NEAR(levelAt(1000.0), 0.0, 0.5);
    click("tbUsePeqOnMain");
    ASSERT_TRUE(w->Toolbars().Item("tbUsePeqOnMain")->Checked());
    const double equalised = levelAt(1000.0);
    EXPECT_NEAR(equalised, PEQTrace()->CurveLevelAt(ProgramCursor().CursorRecord.Frequency), 0.5);
    EXPECT_GT(equalised, 5.0);
    click("tbUsePeqOnMain");
    EXPECT_NEAR(levelAt(1000.0), 0.0, 0.5);
}

// Half a millisecond of delay left turns the phase by a full turn every 2 kHz, five turns up to
// 10 kHz: with the settings page's "show phase wrap" each turn is a line across the phase pane,
// without it the curve breaks there, and the pane holds that many pane heights less of it.
TEST_F(LiveTransferPaint, PhaseWrapsAreDrawnAsTheSettingAsks) {
    open(0.0, kRate / 2000);
    ASSERT_FALSE(HasFailure());
    const SplitLayout& l = w->Layout();
    ASSERT_TRUE(l.splitVisible);
    const QColor phase = w->SchemeColour(5);
    const int shown = PixelsOf(w->ComposeBitmap(), phase, l.boxBottom, l.lowerHeight);
    GlobalSettings().Auswertung.ShowPhaseWrap = false;
    frames(3);
    const int broken = PixelsOf(w->ComposeBitmap(), phase, l.boxBottom, l.lowerHeight);
    EXPECT_GT(shown - broken, 2 * l.lowerHeight) << shown << " " << broken;
}

// The group delay of the live curve counts from where the Phase menu says: from the window (the
// delay taken out: a flat device's curve on the pane's middle line) or from the start of the
// signal (the 3 ms the analyser takes out added: 3/16 of the +/- 8 ms pane higher), as the stored
// curves count it.
TEST_F(LiveTransferPaint, TheGroupDelayCountsFromTheChosenReference) {
    GlobalSettings().Anzeige.FFTDMode = 1;
    struct Restore {
        ~Restore() { GlobalSettings().Anzeige.FFTDMode = 1; }
    } restore;
    open(0.0);
    ASSERT_FALSE(HasFailure());
    click("gd5"); // +/- 8 ms
    const SplitLayout& l = w->Layout();
    ASSERT_TRUE(l.splitVisible);
    const QColor curve = w->SchemeColour(5);
    const int middle = l.boxBottom + l.lowerHeight / 2;
    const double delay = w->Engine().DelaySamples() / double(kRate);
    ASSERT_NEAR(delay, 3e-3, 1e-4);
    const int tolerance = std::max(3, l.lowerHeight / 50);
    const auto row = [&] {
        return MedianRow(w->ComposeBitmap(), curve, l.boxBottom, l.lowerHeight);
    };
    EXPECT_NEAR(row(), middle, tolerance);
    click("pDFull");
    EXPECT_EQ(GlobalSettings().Anzeige.FFTDMode, 0);
    EXPECT_NEAR(row(), middle - delay / 16e-3 * l.lowerHeight, tolerance);
    click("pDWindow");
    EXPECT_NEAR(row(), middle, tolerance);
}

} // namespace
} // namespace quorvel::test

namespace quorvel::test {
namespace {

// The rows of the upper pane in which a curve of `colour` runs across: more than a third of the
// middle three fifths of the columns hold it in the row or the next (a line may be spread over
// two rows by the smoothing of the painter).
std::vector<int> RowsAcross(const QImage& frame, const QColor& colour, int height) {
    const auto near = [&](QRgb p) {
        return std::abs(qRed(p) - colour.red()) + std::abs(qGreen(p) - colour.green()) +
                   std::abs(qBlue(p) - colour.blue()) <
               120;
    };
    std::vector<int> rows;
    const int from = frame.width() / 5;
    const int to = frame.width() * 4 / 5;
    for (int y = 0; y + 1 < height && y + 1 < frame.height(); ++y) {
        int n = 0;
        for (int x = from; x < to; ++x)
            n += near(frame.pixel(x, y)) || near(frame.pixel(x, y + 1));
        if (n > (to - from) / 3) rows.push_back(y);
    }
    return rows;
}

// A stored band list in a trace-manager slot, its coherence shown through the slot's options:
// in the transfer mode it is drawn on the live coherence's own scale, 1.00 at the top of the
// coherence pane and 0.00 one coherence span ("Corrange", chosen in the menu) below, as the right
// scale labels it, not over the whole level pane.
TEST_F(LiveTransferPaint, AStoredCurvesCoherenceLiesOnTheLiveCoherenceScale) {
    open(0.0);
    ASSERT_FALSE(HasFailure());
    TTraceMan man(ini, kRate);
    SetTraceMan(&man);
    struct Restore {
        ~Restore() { SetTraceMan(nullptr); }
    } restore;
    // The curve: -10 dB, coherence 0.75 from 20 Hz to 20 kHz.
    constexpr double kCoherence = 0.75;
    TMessInfo header = w->Engine().Data().MessInfo();
    header.DataType = kDataBandList;
    header.ZeroRef = 1.0;
    std::vector<TTransferPoint> bands;
    for (double f = 20.0; f < 20000.0; f *= 1.03)
        bands.push_back({kCoherence, 1, 16, f, std::pow(10.0, -10.0 / 20.0), 0.0});
    bands.push_back({0.0, 0, 0, static_cast<double>(kRate), -200.0, 0.0});
    const std::string file = (temp / "coherent.QLD").string();
    ASSERT_TRUE(SaveBandList(file, header, bands, static_cast<int>(bands.size()) - 1));
    constexpr int kSlot = 3;
    man.PendingSlot = kSlot;
    man.LoadPendingSlot(file);
    Ttrace& slot = *man.Slot(kSlot);
    ASSERT_EQ(slot.GetInfo().DataType, kDataBandList);
    constexpr std::int32_t kMagenta = 0x00FF00FF; // BGR
    slot.SetColor(kMagenta);
    // Shown, and its coherence ticked in its options dialog.
    ASSERT_TRUE(ServeAnalyserUntil([&] { return man.Rows[kSlot - 1].show->isEnabled(); }));
    man.Rows[kSlot - 1].show->click();
    ASSERT_TRUE(slot.IsShown());
    QTimer answer;
    answer.setInterval(20);
    QObject::connect(&answer, &QTimer::timeout, [&] {
        auto* d = qobject_cast<TTracesetup*>(QApplication::activeModalWidget());
        if (!d) return;
        d->cbShowCoh->setChecked(true);
        d->BitBtn2->click();
    });
    answer.start();
    man.OptionsClick(kSlot);
    answer.stop();
    ASSERT_TRUE(slot.GetShowCoh());

    const QColor colour = PlatformColour(kMagenta);
    struct Span {
        const char* item;
        double range;
    };
    for (const Span& span : {Span{"cr3", 2.0}, Span{"cr1", 3.3}}) {
        SCOPED_TRACE(span.item);
        click(span.item);
        ASSERT_DOUBLE_EQ(w->Engine().Settings().CoherenceRange, span.range);
        const SplitLayout& l = w->Layout();
        ASSERT_TRUE(l.splitVisible);
        // Where the right scale writes the coherence's values: a quarter of the span a step.
        const double perUnit = l.coherenceHeight / span.range;
        const int expected = static_cast<int>(std::lround((1.0 - kCoherence) * perUnit));
        const int level = static_cast<int>(l.upperHeight * (0.5 + 10.0 / (2.0 * 20.0)));
        const std::vector<int> rows = RowsAcross(w->ComposeBitmap(), colour, l.upperHeight);
        const auto hasRowNear = [&](int y) {
            return std::any_of(rows.begin(), rows.end(),
                               [&](int r) { return std::abs(r - y) <= 1; });
        };
        std::string seen;
        for (int r : rows)
            seen += std::to_string(r) + " ";
        EXPECT_TRUE(hasRowNear(expected)) << "expected " << expected << ", rows " << seen;
        EXPECT_TRUE(hasRowNear(level)) << "level " << level << ", rows " << seen;
        // Not on the whole pane's scale.
        const int wholePane = static_cast<int>(std::lround((1.0 - kCoherence) * l.coherenceHeight));
        EXPECT_FALSE(hasRowNear(wholePane)) << "rows " << seen;
    }
}

} // namespace
} // namespace quorvel::test
