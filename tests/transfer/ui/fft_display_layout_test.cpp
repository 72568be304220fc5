// What the transfer-function display and its side frame show, hide, enable and disable in the
// states a user makes (offscreen platform): the menu style, the program's overlay option, the kind
// of curve shown (none after a start, a spectrum, a smoothed curve) and the phase view. One table
// of rows, each a control and the state it is looked at in; the window is opened through its
// mode, as the main window opens it, and each state is made the user's way (the file chosen in
// the load dialog, the phase chosen in its menu). Then the keys whose item may be greyed or
// hidden.

#include "own_scheme.h"
#include "transfer/ui/fft_display.h"
#include "transfer/ui/fft_frame.h"
#include "transfer/ui/transfer_mode.h"

#include "core/global_settings.h"
#include "core/language_texts.h"
#include "core/mess_info.h"
#include "core/message_box.h"
#include "core/program_constants.h"
#include "support/temp_dir.h"
#include "support/ui/serve_until.h"
#include "toolbars/tb_item.h"
#include "toolbars/ui/tb_toolbar.h"
#include "traces/program_traces.h"
#include "traces/trace_environment.h"

#include <QPrinter>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace quorvel {
namespace {

const std::string kData = std::string(QUORVEL_SOURCE_DIR) + "/tests/data/traces/";

// No curve (after a start), a spectrum or a smoothed curve loaded from a file, or a smoothed curve
// handed over by the impulse-response window after a measurement.
enum class Curve { None, Spectrum, Smoothed, Measured };
enum class Style { Standard = 0, Flat = 1 };

// The state a row is looked at in.
struct State {
    Style style;
    bool showOverlay;
    Curve curve;
    std::int32_t phase;      // the phase view chosen in the phase menu (0 off)
    bool mainHidden = false; // the main curve hidden with its key
};

std::string describe(const State& s) {
    const char* curves[] = {"no curve", "a spectrum", "a smoothed curve", "a measured curve"};
    return std::string(s.style == Style::Flat ? "flat menus" : "standard menus") +
           (s.showOverlay ? ", overlays offered" : ", overlays not offered") + ", " +
           curves[static_cast<int>(s.curve)] + ", phase view " + std::to_string(s.phase) +
           (s.mainHidden ? ", main curve hidden" : "");
}

// What a control is: on screen or not, usable or not.
struct Look {
    bool shown;
    bool enabled;
};

class FftDisplayLayout : public ::testing::Test {
protected:
    void SetUp() override {
        LoadLanguageFile(std::string(QUORVEL_SOURCE_DIR) + "/lang/English.qllf");
        GlobalSettings() = TGlobalSettings{};
        GlobalSettings().Anzeige.LowFFT = 20.0;
        GlobalSettings().Anzeige.HighFFT = 20000.0;
        SetFFTSize(16384);
        traces = std::make_unique<TProgramTraces>();
        traces->CreateEQTrace(48000);
        dialogBefore = GetTraceUi().OpenDialog;
        boxesBefore =
            SetMessageBoxHandler([](const MessageBoxRequest& r) { return DefaultAnswer(r); });
    }
    void TearDown() override {
        close();
        GetTraceUi().OpenDialog = dialogBefore;
        SetMessageBoxHandler(boxesBefore);
        traces.reset();
    }

    // The window opened anew in `s`, as after a start with these settings.
    TFFTDISPLAY& open(const State& s) {
        close();
        scheme->SetMenuStyle(static_cast<std::int32_t>(s.style));
        GlobalSettings().Option.ShowOverlay = s.showOverlay;
        area = std::make_unique<QWidget>();
        new QVBoxLayout(area.get());
        side = std::make_unique<QWidget>();
        new QVBoxLayout(side.get());
        mode = std::make_unique<TTransferMode>(area.get(), side.get(),
                                               (dir.path() / "ZORSettings140.ini").string());
        area->resize(1000, 640);
        area->show();
        side->show();
        mode->Open();
        TFFTDISPLAY& d = *mode->Display();
        EXPECT_TRUE(test::ServeUntil([&d] { return d.CurveCount() > 0; }));
        if (s.curve == Curve::Measured) {
            // An impulse 2 ms after the window's start, as the impulse-response window hands
            // over its evaluated window.
            std::vector<double> ir(16384, 0.0);
            ir[96] = 1.0;
            TMessInfo m = EmptyMessInfo();
            m.SampleRate = 48000;
            EXPECT_TRUE(d.UpdateFromMeasurement(ir, 0, 8192, 1, 0.0, m));
        } else if (s.curve != Curve::None) {
            // Chosen in the load dialog (F2).
            const std::string file =
                kData + (s.curve == Curve::Spectrum ? "saved_spectrum.qld" : "saved_smoothed.qld");
            GetTraceUi().OpenDialog = [file](const FileDialogRequest&) {
                return std::optional<std::string>(file);
            };
            QTest::keyClick(&d, Qt::Key_F2);
            EXPECT_EQ(d.Data().FFTMessInfo.DataType, s.curve == Curve::Spectrum ? 1 : 2);
        }
        // The phase view from the live style's phase menu (the laboratory style's is the same
        // list; the window starts with the view it was left with), then the window's own
        // repaint.
        for (std::size_t i = 0; i < d.phaseItems.size(); ++i)
            if (phaseModeOf(i) == s.phase) d.phaseItems[i]->Click();
        if (s.mainHidden) QTest::keyClick(&d, Qt::Key_Backslash);
        const int n = d.CurveCount();
        d.RequestRedraw(kFftRedrawBackgroundAndCurves);
        test::ServeUntil([&] { return d.CurveCount() > n; });
        return d;
    }
    void close() {
        mode.reset();
        area.reset();
        side.reset();
    }
    static std::int32_t phaseModeOf(std::size_t item) {
        constexpr std::array<std::int32_t, 12> modes{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 20, 21};
        return modes[item];
    }

    test::TempDir dir;
    test::OwnScheme scheme;
    std::unique_ptr<TProgramTraces> traces;
    std::unique_ptr<QWidget> area;
    std::unique_ptr<QWidget> side;
    std::unique_ptr<TTransferMode> mode;
    std::function<std::optional<std::string>(const FileDialogRequest&)> dialogBefore;
    MessageBoxHandler boxesBefore;
};

// The item named `name` in `bar`, with whether it and every menu above it are shown on a shown
// bar.
std::optional<Look> findItem(const TTBToolbar* bar, const std::string& name) {
    if (!bar) return std::nullopt;
    std::function<TTBCustomItem*(TTBCustomItem&)> find = [&](TTBCustomItem& parent) {
        for (int i = 0; i < parent.Count(); ++i) {
            TTBCustomItem* item = parent.Items(i);
            if (item->Name() == name) return item;
            if (TTBCustomItem* inner = find(*item)) return inner;
        }
        return static_cast<TTBCustomItem*>(nullptr);
    };
    TTBCustomItem* item = find(const_cast<TTBToolbar*>(bar)->Items());
    if (!item) return std::nullopt;
    bool shown = !bar->isHidden();
    for (const TTBCustomItem* i = item; i && i->Parent(); i = i->Parent())
        shown = shown && i->Visible();
    return Look{shown, item->Enabled()};
}

std::optional<Look> inMenus(const TFFTDISPLAY& d, const std::string& name) {
    // Either style's bar holds it (the name says which).
    if (auto l = findItem(d.LiveToolBar, name)) return l;
    return findItem(d.LabSetting, name);
}

Look ofItem(const TTBCustomItem* item) {
    bool shown = true;
    for (const TTBCustomItem* i = item; i && i->Parent(); i = i->Parent())
        shown = shown && i->Visible();
    return Look{shown, item->Enabled()};
}

Look ofBar(const TTBToolbar* bar) {
    return Look{!bar->isHidden(), bar->isEnabled()};
}

Look ofButton(const QWidget* w) {
    return Look{w->isVisibleTo(w->window()), w->isEnabled()};
}

TEST_F(FftDisplayLayout, EveryControlInEveryState) {
    using Probe = std::function<std::optional<Look>(TFFTDISPLAY&, TFrameFFT&)>;
    const auto named = [](const char* name) -> Probe {
        return [name](TFFTDISPLAY& d, TFrameFFT&) { return inMenus(d, name); };
    };
    const auto item = [](TTBCustomItem* TFFTDISPLAY::*member) -> Probe {
        return [member](TFFTDISPLAY& d, TFrameFFT&) -> std::optional<Look> {
            return ofItem(d.*member);
        };
    };
    const auto bar = [](TTBToolbar* TFFTDISPLAY::*member) -> Probe {
        return [member](TFFTDISPLAY& d, TFrameFFT&) -> std::optional<Look> {
            return ofBar(d.*member);
        };
    };
    const auto comp = [](std::size_t which) -> Probe {
        return [which](TFFTDISPLAY& d, TFrameFFT&) -> std::optional<Look> {
            return ofItem(d.compItems[which]);
        };
    };
    const auto button = [](QToolButton* TFrameFFT::*member) -> Probe {
        return [member](TFFTDISPLAY&, TFrameFFT& f) -> std::optional<Look> {
            return ofButton(f.*member);
        };
    };
    const Probe delayPanel = [](TFFTDISPLAY&, TFrameFFT& f) -> std::optional<Look> {
        return ofButton(f.Panel1);
    };
    struct Row {
        const char* control;
        Probe probe;
        State state;
        Look expected;
    };
    constexpr Style S = Style::Standard;
    constexpr Style F = Style::Flat;
    const std::vector<Row> rows{
        // The two menu styles.
        {"the live toolbar", bar(&TFFTDISPLAY::LiveToolBar), {S, false, Curve::None, 0}, {1, 1}},
        {"the live toolbar", bar(&TFFTDISPLAY::LiveToolBar), {F, false, Curve::None, 0}, {0, 1}},
        {"the label toolbar", bar(&TFFTDISPLAY::LabSetting), {S, false, Curve::None, 0}, {0, 1}},
        {"the label toolbar", bar(&TFFTDISPLAY::LabSetting), {F, false, Curve::None, 0}, {1, 1}},
        {"the repeat bar", bar(&TFFTDISPLAY::TBToolbar3), {S, false, Curve::None, 0}, {0, 1}},
        {"the repeat bar", bar(&TFFTDISPLAY::TBToolbar3), {F, false, Curve::None, 0}, {1, 1}},
        {"the range presets", bar(&TFFTDISPLAY::TBToolbar4), {S, false, Curve::None, 0}, {0, 1}},
        {"the range presets", bar(&TFFTDISPLAY::TBToolbar4), {F, false, Curve::None, 0}, {1, 1}},
        {"the level presets", bar(&TFFTDISPLAY::TBToolbar5), {F, false, Curve::None, 0}, {1, 1}},
        {"the cursor tools", bar(&TFFTDISPLAY::LabPeaks), {S, false, Curve::None, 0}, {1, 1}},
        {"the cursor tools", bar(&TFFTDISPLAY::LabPeaks), {F, false, Curve::None, 0}, {1, 1}},
        {"the range submenu", item(&TFFTDISPLAY::Labyrange), {S, false, Curve::None, 0}, {0, 1}},
        {"the range submenu", item(&TFFTDISPLAY::Labyrange), {F, false, Curve::None, 0}, {1, 1}},
        {"the spacing submenu", item(&TFFTDISPLAY::LabSpace), {F, false, Curve::None, 0}, {1, 1}},
        {"the lowest-level submenu",
         item(&TFFTDISPLAY::slowDB),
         {S, false, Curve::None, 0},
         {0, 1}},
        // Print: hidden until there is a curve to print, then shown.
        {"Print", named("Drucken"), {S, false, Curve::None, 0}, {0, 0}},
        {"Print", named("Drucken"), {S, false, Curve::Smoothed, 0}, {1, 1}},
        {"Print", named("Drucken"), {S, false, Curve::Spectrum, 0}, {1, 1}},
        {"Print", named("LabPrint"), {F, false, Curve::None, 0}, {0, 0}},
        {"Print", named("LabPrint"), {F, false, Curve::Smoothed, 0}, {1, 1}},
        // Save: enabled once there is a curve to save.
        {"Save", named("saveit"), {S, false, Curve::None, 0}, {1, 0}},
        {"Save", named("saveit"), {S, false, Curve::Smoothed, 0}, {1, 1}},
        {"Save", named("LabSave"), {F, false, Curve::None, 0}, {1, 0}},
        {"Save", named("LabSave"), {F, false, Curve::Spectrum, 0}, {1, 1}},
        // The calibration switch: with Save, for a measured curve; a curve from a file is shown
        // as it was stored.
        {"the calibration switch",
         item(&TFFTDISPLAY::Calclick),
         {S, false, Curve::None, 0},
         {1, 0}},
        {"the calibration switch",
         item(&TFFTDISPLAY::Calclick),
         {S, false, Curve::Measured, 0},
         {1, 1}},
        {"the calibration switch",
         item(&TFFTDISPLAY::Calclick),
         {S, false, Curve::Smoothed, 0},
         {1, 0}},
        {"the calibration switch",
         item(&TFFTDISPLAY::Calclick),
         {S, false, Curve::Spectrum, 0},
         {1, 0}},
        // The microphone correction: for smoothed curves, in both styles.
        {"Microphone correction", named("MicCal"), {S, false, Curve::None, 0}, {0, 1}},
        {"Microphone correction", named("MicCal"), {S, false, Curve::Spectrum, 0}, {0, 1}},
        {"Microphone correction", named("MicCal"), {S, false, Curve::Smoothed, 0}, {1, 1}},
        {"Microphone correction", named("LabMicCal"), {F, false, Curve::None, 0}, {0, 1}},
        {"Microphone correction", named("LabMicCal"), {F, false, Curve::Spectrum, 0}, {0, 1}},
        {"Microphone correction", named("LabMicCal"), {F, false, Curve::Smoothed, 0}, {1, 1}},
        {"the correction file's menu", named("LiveMicCal"), {S, false, Curve::Smoothed, 0}, {1, 1}},
        {"the correction file's menu",
         named("LabLiveMicCal"),
         {F, false, Curve::Smoothed, 0},
         {1, 1}},
        {"the correction file's menu",
         named("LabLiveMicCal"),
         {F, false, Curve::Spectrum, 0},
         {0, 1}},
        // The overlay: its menus and switch only while the option offers overlays.
        {"the overlay menu", named("Smoverlay"), {S, false, Curve::Smoothed, 0}, {0, 1}},
        {"the overlay menu", named("Smoverlay"), {S, true, Curve::Smoothed, 0}, {1, 1}},
        {"the overlay menu", named("Laboverlay"), {F, false, Curve::None, 0}, {0, 1}},
        {"the overlay menu", named("Laboverlay"), {F, true, Curve::None, 0}, {1, 1}},
        {"the overlay switch", item(&TFFTDISPLAY::LiveOverlay), {S, false, Curve::None, 0}, {0, 0}},
        {"the overlay switch", item(&TFFTDISPLAY::LiveOverlay), {S, true, Curve::None, 0}, {1, 1}},
        {"the overlay bar", bar(&TFFTDISPLAY::labCalOver), {F, false, Curve::None, 0}, {0, 1}},
        {"the overlay bar", bar(&TFFTDISPLAY::labCalOver), {F, true, Curve::None, 0}, {1, 1}},
        {"the overlay bar", bar(&TFFTDISPLAY::labCalOver), {S, true, Curve::None, 0}, {0, 1}},
        // The phase compensation: to the peak and at 1 kHz only for a smoothed curve's phase;
        // the side frame's buttons are the same commands.
        {"compensation off", comp(0), {S, false, Curve::Smoothed, 0}, {1, 1}},
        {"compensation to the peak", comp(1), {S, false, Curve::Smoothed, 0}, {1, 0}},
        {"compensation to the peak", comp(1), {S, false, Curve::Smoothed, 1}, {1, 1}},
        {"compensation at 1 kHz", comp(2), {S, false, Curve::Smoothed, 2}, {1, 1}},
        {"compensation at 1 kHz", comp(2), {S, false, Curve::Smoothed, 3}, {1, 0}},
        {"compensation at 1 kHz", comp(2), {S, false, Curve::Spectrum, 1}, {1, 0}},
        // Their panel while they apply; a measured curve shows it only with its phase.
        {"the frame's Peak",
         button(&TFrameFFT::SpeedButton2),
         {S, false, Curve::Smoothed, 0},
         {0, 0}},
        {"the frame's Peak",
         button(&TFrameFFT::SpeedButton2),
         {S, false, Curve::Measured, 0},
         {0, 0}},
        {"the frame's Peak",
         button(&TFrameFFT::SpeedButton2),
         {S, false, Curve::Smoothed, 1},
         {1, 1}},
        {"the frame's Peak",
         button(&TFrameFFT::SpeedButton2),
         {S, false, Curve::Measured, 1},
         {1, 1}},
        {"the frame's 1k",
         button(&TFrameFFT::SpeedButton3),
         {F, false, Curve::Measured, 0},
         {0, 0}},
        {"the frame's 1k",
         button(&TFrameFFT::SpeedButton3),
         {F, false, Curve::Smoothed, 2},
         {1, 1}},
        {"the frame's 1k",
         button(&TFrameFFT::SpeedButton3),
         {S, false, Curve::Measured, 20},
         {0, 0}},
        {"the frame's Off",
         button(&TFrameFFT::SpeedButton4),
         {S, false, Curve::Measured, 0},
         {0, 1}},
        {"the frame's Off",
         button(&TFrameFFT::SpeedButton4),
         {S, false, Curve::Measured, 2},
         {1, 1}},
        {"the frame's compensation panel", delayPanel, {S, false, Curve::Measured, 0}, {0, 1}},
        {"the frame's compensation panel", delayPanel, {S, false, Curve::Measured, 1}, {1, 1}},
        {"the frame's compensation panel", delayPanel, {S, false, Curve::Spectrum, 1}, {0, 1}},
        {"compensation to the peak", comp(1), {S, false, Curve::Measured, 0}, {1, 0}},
        {"compensation at 1 kHz", comp(2), {S, false, Curve::Measured, 2}, {1, 1}},
        {"Microphone correction", named("LabMicCal"), {F, false, Curve::Measured, 0}, {1, 1}},
        {"Print", named("LabPrint"), {F, false, Curve::Measured, 0}, {1, 1}},
        // What follows the kind of curve.
        {"Apply EQ to the main curve",
         item(&TFFTDISPLAY::tbUsePEQonMain),
         {S, false, Curve::Smoothed, 0},
         {1, 1}},
        {"Apply EQ to the main curve",
         item(&TFFTDISPLAY::tbUsePEQonMain),
         {S, false, Curve::Spectrum, 0},
         {1, 0}},
        {"Fill the curve", named("aFillTrace"), {S, false, Curve::Spectrum, 0}, {1, 0}},
        {"Fill the curve", named("aFillTrace"), {S, false, Curve::Smoothed, 0}, {1, 1}},
        {"Fill the curve", named("LabFillTrace"), {F, false, Curve::Smoothed, 0}, {1, 1}},
        {"Fill the curve", named("LabFillTrace"), {F, false, Curve::None, 0}, {1, 0}},
        // What waits for another window or for a result.
        {"the snapshot", item(&TFFTDISPLAY::LabSnap), {F, false, Curve::Smoothed, 0}, {1, 0}},
        {"the repetition", item(&TFFTDISPLAY::Arepeat), {F, false, Curve::Smoothed, 0}, {1, 0}},
        {"hide the range cursors",
         item(&TFFTDISPLAY::tbHideRangeCursors),
         {S, false, Curve::Smoothed, 0},
         {1, 0}},
        {"the project's loudspeakers",
         item(&TFFTDISPLAY::tbPManager),
         {S, false, Curve::Smoothed, 0},
         {1, 0}},
        // The main curve hidden: its cursor item and the level and phase switches wait for it.
        {"the main curve as cursor target",
         item(&TFFTDISPLAY::Main1),
         {S, false, Curve::Smoothed, 0},
         {1, 1}},
        {"the main curve as cursor target",
         item(&TFFTDISPLAY::Main1),
         {S, false, Curve::Smoothed, 0, true},
         {1, 0}},
        {"the phase menu",
         item(&TFFTDISPLAY::livePhase),
         {S, false, Curve::Smoothed, 0, true},
         {1, 0}},
        {"the phase switch",
         item(&TFFTDISPLAY::LabPhase),
         {F, false, Curve::Smoothed, 0, true},
         {1, 0}},
        {"the level switch",
         item(&TFFTDISPLAY::LabAShow),
         {F, false, Curve::Smoothed, 0, true},
         {1, 0}},
        {"the level switch", item(&TFFTDISPLAY::LabAShow), {F, false, Curve::Smoothed, 0}, {1, 1}},
    };
    std::optional<State> current;
    for (const Row& r : rows) {
        const State& s = r.state;
        SCOPED_TRACE(std::string(r.control) + " with " + describe(s));
        if (!current || current->style != s.style || current->showOverlay != s.showOverlay ||
            current->curve != s.curve || current->phase != s.phase ||
            current->mainHidden != s.mainHidden) {
            open(s);
            current = s;
        }
        const std::optional<Look> look = r.probe(*mode->Display(), *mode->Frame());
        ASSERT_TRUE(look.has_value());
        EXPECT_EQ(look->shown, r.expected.shown);
        EXPECT_EQ(look->enabled, r.expected.enabled);
    }
}

// A key does what its item may do: Print is hidden without a curve, so Ctrl+P and Print Screen
// do not print; the overlay's switch is greyed without the overlay option, so O loads none.
TEST_F(FftDisplayLayout, KeysDoWhatTheirItemsMay) {
    struct Row {
        const char* what;
        State state;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        bool printAsked;
        bool fileAsked;
    };
    const std::vector<Row> rows{
        {"Ctrl+P without a curve",
         {Style::Flat, false, Curve::None, 0},
         Qt::Key_P,
         Qt::ControlModifier,
         false,
         false},
        {"Print Screen without a curve",
         {Style::Standard, false, Curve::None, 0},
         Qt::Key_Print,
         {},
         false,
         false},
        {"Ctrl+P with a curve",
         {Style::Flat, false, Curve::Smoothed, 0},
         Qt::Key_P,
         Qt::ControlModifier,
         true,
         false},
        {"Print Screen with a curve",
         {Style::Standard, false, Curve::Spectrum, 0},
         Qt::Key_Print,
         {},
         true,
         false},
        {"O without the overlay option",
         {Style::Flat, false, Curve::Smoothed, 0},
         Qt::Key_O,
         {},
         false,
         false},
        {"O with the overlay option",
         {Style::Flat, true, Curve::Smoothed, 0},
         Qt::Key_O,
         {},
         false,
         true},
        // C switches the calibration, or with none loaded asks for its file, where the switch
        // is enabled.
        {"C without a curve",
         {Style::Standard, false, Curve::None, 0},
         Qt::Key_C,
         {},
         false,
         false},
        {"C with a curve from a file",
         {Style::Standard, false, Curve::Smoothed, 0},
         Qt::Key_C,
         {},
         false,
         false},
        {"C with a measured curve",
         {Style::Flat, false, Curve::Measured, 0},
         Qt::Key_C,
         {},
         false,
         true},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        TFFTDISPLAY& d = open(r.state);
        bool printAsked = false;
        d.askPrinter = [&](QPrinter&) {
            printAsked = true;
            return false;
        };
        bool fileAsked = false;
        GetTraceUi().OpenDialog = [&](const FileDialogRequest&) {
            fileAsked = true;
            return std::optional<std::string>();
        };
        QTest::keyClick(&d, r.key, r.modifiers);
        EXPECT_EQ(printAsked, r.printAsked);
        EXPECT_EQ(fileAsked, r.fileAsked);
    }
}

} // namespace
} // namespace quorvel
