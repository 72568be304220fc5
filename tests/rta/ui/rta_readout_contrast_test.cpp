// The live analyser's cursor read-outs in every colour preset, with and without the read-outs'
// boxes: the side panel's main value and phase, and the texts beside the cursor in the graph,
// stand out from their own background by the contrast the accessibility guidelines ask of
// ordinary text (4.5:1), measured on the pixels the window shows.

#include "live/live_rig.h"
#include "rta/ui/rig_analyser.h"

#include "core/colour_scheme.h"
#include "core/language_texts.h"
#include "platform/ini.h"
#include "rta/rta_engine.h"
#include "rta/ui/rta_frame.h"
#include "rta/ui/rta_readouts.h"
#include "rta/ui/rta_window.h"
#include "support/temp_dir.h"
#include "support/wait.h"
#include "traces/cursor_state.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QToolButton>

#include <cmath>
#include <string>
#include <tuple>

namespace quorvel::test {
// Named, as the test files of a folder are compiled together.
namespace readout_contrast {

using namespace std::chrono_literals;

// The guidelines' relative luminance and contrast ratio, written out here on their own.
double channelLight(int v) {
    const double c = v / 255.0;
    return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}
double luminance(QRgb c) {
    return 0.2126 * channelLight(qRed(c)) + 0.7152 * channelLight(qGreen(c)) +
           0.0722 * channelLight(qBlue(c));
}
double contrast(QRgb a, QRgb b) {
    const double la = luminance(a);
    const double lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}
// A scheme colour (0x00BBGGRR) as the screen shows it.
QRgb screenColour(std::int32_t bgr) {
    return qRgb(bgr & 0xFF, (bgr >> 8) & 0xFF, (bgr >> 16) & 0xFF);
}
// The strongest contrast of any pixel of the picture against the background: the fully
// covered pixels of a text carry its colour.
double strongestContrast(const QImage& picture, QRgb background) {
    double best = 1.0;
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x)
            best = std::max(best, contrast(picture.pixel(x, y), background));
    return best;
}

bool Pump(const std::function<bool()>& done, std::chrono::seconds limit) {
    return PollUntil(done, limit, [] {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        platform::ProcessMessages(std::chrono::milliseconds(5));
    });
}

constexpr double kLeast = 4.5 - 1e-3; // the guidelines' ratio, within the formula's rounding

class ReadoutContrast : public ::testing::TestWithParam<std::tuple<int, bool>> {};

TEST_P(ReadoutContrast, EveryReadoutStandsOutFromItsBackground) {
    const auto [preset, solid] = GetParam();
    SCOPED_TRACE("preset " + std::to_string(preset) + (solid ? ", boxes" : ", no boxes"));
    constexpr int kRate = 48000;
    LoadLanguageText("");
    TempDir temp;
    const std::string ini = (temp / "ZORSettings140.ini").string();
    {
        platform::IniFile f(ini);
        f.WriteInteger("RTA", "Last Mode", kModeTransfer);
        f.WriteFloat("RTA", "FQL", 100.0);
        f.WriteFloat("RTA", "FQH", 10000.0);
    }
    TZORGUI gui(ini);
    gui.LoadDefaults();
    TGUIScheme scheme;
    TZORGUI::DefaultScheme(preset, scheme);
    scheme.solidCursor = solid;
    gui.SetScheme(scheme);
    ZORGUI = &gui;
    struct Reset {
        ~Reset() {
            ZORGUI = nullptr;
            ClearLanguageTexts();
        }
    } reset;

    CardRig rig(kRate, TestDevice(kRate), 4.0);
    rig.startFeeder();
    auto w = OpenRigAnalyser(rig, ini, kRate, RigTransferProgram(20), 1000, 700);
    ASSERT_EQ(w->Engine().LiveMode(), kModeTransfer);
    ProgramCursor().CursorRecord.Frequency = 1000.0;
    w->Engine().Cursor().infoShown = true;
    TRTAFrame& frame = *w->RTAFrame;
    // The read-outs carry the level and the phase at the cursor once the lines there hold data.
    const auto cursorHasLevel = [&] {
        return w->Readouts().Bottom().find("dB") != std::string::npos;
    };
    ASSERT_TRUE(Pump(
        [&] {
            return !frame.lPMain->text().isEmpty() && !frame.LPMem->text().isEmpty() &&
                   cursorHasLevel();
        },
        60s))
        << w->Readouts().Bottom();
    // Held, the graph keeps its picture while the read-outs are looked at. The hold keeps the
    // lines as they are at that moment: one where the line at the cursor had no value (its
    // averages started again, or its coherence was under the threshold for the few it had)
    // leaves the read-outs without a level for as long as it holds, as it would for a user.
    // The hold is then let go and taken again once the cursor has a level.
    bool heldWithLevel = false;
    for (int attempt = 0; attempt < 20 && !heldWithLevel; ++attempt) {
        if (attempt > 0) {
            frame.sbGO->click();
            ASSERT_FALSE(w->Engine().Data().Held());
            ASSERT_TRUE(Pump(cursorHasLevel, 60s)) << w->Readouts().Bottom();
        }
        frame.sbGO->click();
        ASSERT_TRUE(w->Engine().Data().Held());
        const auto held = w->FramesPainted();
        ASSERT_TRUE(Pump([&] { return w->FramesPainted() > held + 2; }, 60s));
        heldWithLevel = cursorHasLevel();
    }
    ASSERT_TRUE(heldWithLevel) << w->Readouts().Bottom();
    // The card keeps feeding: the calculation keeps passing through the lines' lock, which the
    // read-outs need free to draw.
    struct StopFeeder {
        CardRig& rig;
        ~StopFeeder() { rig.stopFeeder(); }
    } stop{rig};

    // The side panel: the main value and the phase on the panel's colour.
    const QRgb panel = screenColour(scheme.Color(23));
    for (QLabel* label : {frame.lPMain, frame.LPMem}) {
        SCOPED_TRACE(label->objectName().toStdString() + " " + label->text().toStdString());
        EXPECT_GE(strongestContrast(label->grab().toImage(), panel), kLeast);
    }

    // The texts beside the cursor: what the read-outs add to the frame the graph shows, less
    // the cursor's own lines, on the read-outs' box or, without boxes, on the graph.
    const auto picture = [&](bool readouts) {
        ProgramCursor().CursorRecord.Frequency = 1000.0;
        w->Engine().Cursor().infoShown = readouts;
        w->PaintFrame();
        return w->ComposeBitmap().copy();
    };
    const QRgb textBackground = screenColour(scheme.Color(solid ? 15 : 1));
    const QRgb line = screenColour(scheme.Color(7));
    const QRgb dots = screenColour(scheme.Color(20));
    // The pixels the read-outs add, and how many of them are readable.
    QImage without, with;
    int added = 0;
    int readable = 0;
    const auto count = [&] {
        added = 0;
        readable = 0;
        if (with.size() != without.size()) return;
        for (int y = 0; y < with.height(); ++y)
            for (int x = 0; x < with.width(); ++x) {
                const QRgb p = with.pixel(x, y);
                if (p == without.pixel(x, y) || p == line || p == dots) continue;
                ++added;
                readable += contrast(p, textBackground) >= kLeast;
            }
    };
    // A pass that finds the lines' lock busy or its background being rebuilt leaves the frame as
    // it was (the cursor's line and dots may still move): both pictures are taken again, serving
    // the window's events, until the pass with the read-outs is one that wrote the cursor's text
    // into the frame, and the frame shows what it added.
    ASSERT_TRUE(Pump(
        [&] {
            without = picture(false);
            with = picture(true);
            if (w->Readouts().CursorText().empty()) return false;
            count();
            return added > 0;
        },
        60s))
        << "the read-outs drew something; cursor text '" << w->Readouts().CursorText()
        << "', bottom line '" << w->Readouts().Bottom() << "', cursor level "
        << ProgramCursor().CursorRecord.Level << " dB at " << ProgramCursor().CursorRecord.Frequency
        << " Hz";
    // The pixels a text's strokes cover whole carry its colour (the others are blended with the
    // background by the smoothing of the glyphs' edges); a line of read-out text has dozens.
    EXPECT_GE(readable, 12) << "of " << added << " pixels the read-outs added";
}

INSTANTIATE_TEST_SUITE_P(EveryPreset, ReadoutContrast,
                         ::testing::Combine(::testing::Values(0, 1, 2, 3), ::testing::Bool()));

} // namespace readout_contrast
} // namespace quorvel::test
