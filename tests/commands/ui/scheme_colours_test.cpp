// The colours of every window as a table: each row names a window, an element of it, the face it
// must wear (the scheme's form or list colour with the scheme on, the system's button face or
// window colour with it off, or a colour of its own) and the least contrast of its texts to that
// face (4.5 : 1 for a text in a colour the scheme names for it, 3 : 1 for any other, disabled
// texts included, which must still read fainter than the enabled ones). The windows are opened
// as a user opens them, in each of the four factory presets with the scheme on and off, and the
// contrast is measured on the pixels they paint.

#include "app/mode_switching.h"
#include "app/ui/about_box.h"
#include "app/ui/application_setup.h"
#include "app/ui/hw_info.h"
#include "app/ui/level_bar.h"
#include "app/ui/main_toolbars.h"
#include "app/ui/main_window.h"
#include "app/ui/main_window_fixture.h"
#include "core/colour_scheme.h"
#include "core/language_texts.h"
#include "core/ui/small_dialogs.h"
#include "dsp/ui/trace_analyser_settings.h"
#include "graphics/ui/qt_text_renderer.h"
#include "live/ui/fbf_display.h"
#include "mls/ir_display.h"
#include "mls/ui/mls_window.h"
#include "room/room_display.h"
#include "room/sti_display.h"
#include "room/ui/room_window.h"
#include "room/ui/sti_window.h"
#include "rta/ui/live_delay_dialogs.h"
#include "rta/ui/rta_open.h"
#include "rta/ui/rta_toolbar.h"
#include "rta/ui/rta_window.h"
#include "support/ui/screenshots.h"
#include "support/ui/text_contrast.h"
#include "support/window_classes.h"
#include "toolbars/tb_item.h"
#include "toolbars/tb_view.h"
#include "toolbars/ui/tb_dock.h"
#include "toolbars/ui/tb_image_list.h"
#include "toolbars/ui/tb_toolbar.h"
#include "traces/ui/trace_manager.h"
#include "transfer/ui/fft_display.h"
#include "transfer/ui/transfer_mode.h"
#include "window_texts.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QStyle>
#include <QTabBar>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace quorvel {
namespace {

enum class Window {
    Main,
    Analyser,
    LiveTransfer, // the live analyser in its transfer mode
    TraceManager, // opened from the live analyser's bar
    Finder,
    Transfer,
    Mls,
    Room, // opened from the MLS window over its measurement
    Sti,  // likewise
    AudioPage,
    ColourPage,
    LevelPage,
    ProjectPage,
    MacroPage,
    Hardware, // "Connecting the hardware" of the help menu
    About,
    Spectrogram,   // the live analyser in its spectrogram mode
    LiveDelay,     // the live-add curve's delay, from the analyser's delay menu
    TraceAnalyser, // from the analyser's trace tools
    OptionsPage,
    DataPage,
    EvaluationPage,
    SamplingPage,
    SystemPage,
    WindowsPage,
};

struct WindowInfo {
    const char* name;
    // The window class it is (tests/support/window_classes.h); null for a mode, which is the
    // main window's.
    const char* windowClass;
    // Runs modally over the window it is opened from: measured while it is open.
    bool modal;
};

// clang-format off
constexpr WindowInfo kWindows[] = {
    {"main window",       "TZORMAT",        false},
    {"live analyser",     nullptr,          false},
    {"live transfer",     nullptr,          false},
    {"trace manager",     "TTraceMan",      false},
    {"feedback finder",   nullptr,          false},
    {"transfer window",   nullptr,          false},
    {"MLS window",        nullptr,          false},
    {"room window",       "TfRaum",         true},
    {"STI window",        "TSTIWindow",     true},
    {"audio page",        "AudioPageHost",  false},
    {"colour page",       "TSetColors",     false},
    {"level page",        "LevelPageHost",  false},
    {"project page",      "TfSetBranch",    false},
    {"macro page",        "MacroPage",      false},
    {"hardware window",   "THWInfo",        true},
    {"about box",         "TfAbout",        true},
    {"spectrogram",       nullptr,          false},
    {"live delay",        "TsetLiveDelay",  false},
    {"trace analyser",    "TTATSet",        true},
    {"options page",      "TSetoptions",    false},
    {"data page",         "TSetDaten",      false},
    {"evaluation page",   "TSetAuswertung", false},
    {"sampling page",     "TSetSampling",   false},
    {"system page",       "TSetSystem",     false},
    {"time windows page", "TSetWindows",    false},
};
// clang-format on

const char* windowName(Window w) {
    return kWindows[static_cast<int>(w)].name;
}

bool isModal(Window w) {
    return kWindows[static_cast<int>(w)].modal;
}

// How the element is found in its window.
enum class Find {
    Toolbar,          // the toolbar of this name: its face and its enabled captions
    DockBars,         // every shown toolbar in the dock of this name
    DisabledCaption,  // the first disabled item with a caption in the toolbars of this dock
    Button,           // the push button whose caption is language text `text`
    Child,            // the widget of this object name
    Tree,             // the first tree
    Links,            // every label that shows a link
    MeterCaption,     // the reference meter's caption
    QuickTraceButton, // the live analyser's quick-trace button 1
    CoherenceScale,   // the coherence labels of the live analyser's right scale
    BandLabels,       // the room window's band labels under its decay graph
    PlainCells,       // the STI matrix's cells with their colouring switched off in its menu
    TopRight,         // the text at the top right corner of the widget of this name
    Square,           // the first coloured square of the strip of this name
    StripText,        // the text after the squares of the strip of this name
    Texts,            // every text control of the window: labels, buttons, lists, tabs, bars
    EmptySlots,       // the empty slots of the quick-trace bar of this name
    ColourScale,      // the level labels right of the spectrogram's colour scale
};

// The face an element must wear.
enum class Face {
    Form,    // scheme colour 23, or the system's button face
    List,    // scheme colour 25, or the system's window colour
    Channel, // the reference channel's colour 9 (the meter's caption)
    Trace,   // quick trace 1's colour 27 (its button image)
    Graph,   // the graph's colour 1
    Any,     // its own, not checked (a window of many controls)
};

constexpr double kNamed = 4.5;
constexpr double kOther = 3.0;

struct Row {
    Window window;
    Find find;
    const char* name;
    int text; // language text of a button's caption
    Face face;
    double least;
    // Measured and printed with the others, not checked: texts whose contrast is looked at.
    bool printOnly = false;
    // Mended by a change not in this tree yet: measured and printed, not checked, until it is.
    const char* mendedElsewhere = nullptr;
};

// clang-format off
const Row kRows[] = {
    {Window::Main,        Find::Toolbar,          "tbSetupExitHelp", 0,    Face::Form,    kNamed},
    {Window::Main,        Find::Toolbar,          "TBModulSelect",   0,    Face::Form,    kNamed},
    {Window::Main,        Find::MeterCaption,     "pLL",             0,    Face::Channel, kNamed},
    {Window::Main,        Find::MeterCaption,     "pLR",             0,    Face::Channel, kNamed, true},
    {Window::Main,        Find::Child,            "cbOutMode",       0,    Face::List,    kNamed},
    {Window::Main,        Find::Child,            "seVol",           0,    Face::List,    kNamed},
    {Window::Analyser,    Find::DockBars,         "RTADockTop",      0,    Face::Form,    kNamed},
    {Window::Analyser,    Find::QuickTraceButton, "MB1",             0,    Face::Trace,   kOther},
    {Window::Analyser,    Find::Child,            "cbSmooth",        0,    Face::List,    kNamed},
    {Window::Analyser,    Find::Child,            "WertEdit",        0,    Face::List,    kNamed},
    {Window::Analyser,    Find::Child,            "PAmpThres",       0,    Face::List,    kNamed},
    {Window::Analyser,    Find::Child,            "pbDel",           0,    Face::List,    kNamed},
    {Window::Analyser,    Find::Child,            "pbSL",            0,    Face::Form,    kNamed},
    {Window::Analyser,    Find::Child,            "pbTopN",          0,    Face::Form,    kNamed},
    // The side panel's buttons "0 dB", "Hold" and "New search".
    {Window::Analyser,    Find::Child,            "sbAutoCenter",    0,    Face::Form,    kNamed},
    // A toggle held down: its face is the style's pressed one.
    {Window::Analyser,    Find::Child,            "sbGO",            0,    Face::Form,    kNamed, true},
    {Window::Analyser,    Find::Child,            "sbReset",         0,    Face::Form,    kNamed},
    {Window::LiveTransfer, Find::CoherenceScale,  "pbsr",            0,    Face::Form,    kOther},
    {Window::LiveTransfer, Find::Child,           "pbSM",            0,    Face::Form,    kNamed},
    {Window::LiveTransfer, Find::Child,           "pCOHTHRES",       0,    Face::List,    kNamed},
    {Window::TraceManager, Find::Child,           "SpeedButton2",    0,    Face::Form,    kOther},
    {Window::TraceManager, Find::Child,           "SpeedButton1",    0,    Face::Form,    kOther},
    {Window::TraceManager, Find::Child,           "SpeedButton3",    0,    Face::Form,    kOther},
    {Window::TraceManager, Find::Child,           "Panel1",          0,    Face::List,    kNamed},
    {Window::Finder,      Find::DockBars,         "FBFDockTop",      0,    Face::Form,    kNamed},
    {Window::Finder,      Find::Child,            "Panel3",          0,    Face::Form,    kNamed},
    {Window::Transfer,    Find::DockBars,         "FFTDockTop",      0,    Face::Form,    kNamed},
    {Window::Transfer,    Find::DisabledCaption,  "FFTDockTop",      0,    Face::Form,    kOther},
    {Window::Mls,         Find::DockBars,         "MenuDock",        0,    Face::Form,    kNamed},
    {Window::Mls,         Find::DockBars,         "Labdock",         0,    Face::Form,    kNamed},
    {Window::Mls,         Find::DisabledCaption,  "Labdock",         0,    Face::Form,    kOther},
    // Before a measurement: the quick-trace buttons wait for one.
    {Window::Mls,         Find::EmptySlots,       "tbQT",            0,    Face::Form,    kOther},
    {Window::Room,        Find::DockBars,         "TBDock1",         0,    Face::Form,    kNamed},
    {Window::Room,        Find::Child,            "pbDaten",         0,    Face::Form,    kNamed},
    {Window::Room,        Find::BandLabels,       "pbOben",          0,    Face::Graph,   kNamed},
    {Window::Room,        Find::Child,            "pbUnten",         0,    Face::Form,    kNamed},
    {Window::Sti,         Find::Toolbar,          "STIMenu",         0,    Face::Form,    kNamed},
    {Window::Sti,         Find::Child,            "pSTILabel",       0,    Face::Form,    kNamed},
    {Window::Sti,         Find::Child,            "pInfoAdd",        0,    Face::Form,    kNamed},
    {Window::Sti,         Find::Child,            "Panel1",          0,    Face::Form,    kNamed},
    {Window::Sti,         Find::Child,            "rbMale",          0,    Face::Form,    kNamed},
    {Window::Sti,         Find::Child,            "rbFemale",        0,    Face::Form,    kNamed},
    {Window::Sti,         Find::PlainCells,       "pBPaint",         0,    Face::Form,    kNamed},
    // The MLS window again, over the measurement the room and STI rows made.
    {Window::Mls,         Find::TopRight,         "pbUnten",         0,    Face::Graph,   kNamed},
    {Window::AudioPage,   Find::Button,           "bbSetup",         68,   Face::Form,    kNamed},
    {Window::ColourPage,  Find::Button,           "pSelCol",         710,  Face::Form,    kNamed},
    {Window::ColourPage,  Find::Button,           "pToDefault",      1110, Face::Form,    kNamed},
    {Window::ColourPage,  Find::Button,           "pResetPos",       1138, Face::Form,    kNamed},
    {Window::ColourPage,  Find::Child,            "pbSkala",         0,    Face::Form,    kNamed},
    {Window::ColourPage,  Find::Child,            "pbFQScale",       0,    Face::Form,    kNamed},
    {Window::ColourPage,  Find::Square,           "pbQTSim",         0,    Face::Trace,   kOther},
    {Window::ColourPage,  Find::StripText,        "pbQTSim",         0,    Face::Form,    kNamed},
    {Window::LevelPage,   Find::Button,           "pStartCal",       998,  Face::Form,    kNamed},
    {Window::ProjectPage, Find::Tree,             "TV",              0,    Face::List,    kNamed},
    {Window::MacroPage,   Find::Child,            "SpinEdit6",       0,    Face::List,    kNamed},
    {Window::Hardware,    Find::Child,            "RadioButton2",    0,    Face::Form,    kOther},
    {Window::About,       Find::Links,            "links",           0,    Face::Form,    kOther},
    // Every text of a window, whatever kind of control shows it, and the disabled pictures of
    // its bars.
    {Window::Main,        Find::Texts,            "controls",        0,    Face::Any,     kNamed},
    {Window::Analyser,    Find::Texts,            "controls",        0,    Face::Any,     kNamed},
    {Window::TraceManager, Find::Texts,           "controls",        0,    Face::Any,     kNamed},
    {Window::Transfer,    Find::Texts,            "controls",        0,    Face::Any,     kNamed},
    {Window::Mls,         Find::Texts,            "controls",        0,    Face::Any,     kNamed},
    {Window::Spectrogram, Find::ColourScale,      "malen",           0,    Face::Form,    kNamed},
    {Window::LiveDelay,   Find::Texts,            "controls",        0,    Face::Any,     kNamed},
    {Window::TraceAnalyser, Find::Texts,          "controls",        0,    Face::Any,     kNamed},
    {Window::OptionsPage, Find::Texts,            "controls",        0,    Face::Any,     kNamed},
    {Window::DataPage,    Find::Texts,            "controls",        0,    Face::Any,     kNamed},
    {Window::EvaluationPage, Find::Texts,         "controls",        0,    Face::Any,     kNamed},
    {Window::SamplingPage, Find::Texts,           "controls",        0,    Face::Any,     kNamed},
    {Window::SystemPage,  Find::Texts,            "controls",        0,    Face::Any,     kNamed},
    {Window::WindowsPage, Find::Texts,            "controls",        0,    Face::Any,     kNamed},
    {Window::AudioPage,   Find::Texts,            "controls",        0,    Face::Any,     kNamed},
    {Window::ColourPage,  Find::Texts,            "controls",        0,    Face::Any,     kNamed},
    {Window::LevelPage,   Find::Texts,            "controls",        0,    Face::Any,     kNamed},
    {Window::ProjectPage, Find::Texts,            "controls",        0,    Face::Any,     kNamed},
    {Window::MacroPage,   Find::Texts,            "controls",        0,    Face::Any,     kNamed},
    {Window::Sti,         Find::Texts,            "controls",        0,    Face::Any,     kNamed},
    {Window::Hardware,    Find::Texts,            "controls",        0,    Face::Any,     kNamed},
    {Window::About,       Find::Texts,            "controls",        0,    Face::Any,     kNamed},
    {Window::ProjectPage, Find::Child,            "pSelPfad",        0,    Face::List,    kNamed},
    {Window::Transfer,    Find::Child,            "cbSmooth",        0,    Face::List,    kNamed},
    {Window::LiveDelay,   Find::Child,            "cbInvert",        0,    Face::Form,    kNamed},
};
// clang-format on

using test::AwayFrom;
using test::LookAt;
using Look = test::TextLook;

bool near(const QColor& a, const QColor& b, int tolerance = 14) {
    return std::abs(a.red() - b.red()) <= tolerance &&
           std::abs(a.green() - b.green()) <= tolerance &&
           std::abs(a.blue() - b.blue()) <= tolerance;
}

std::string name(const QColor& c) {
    return c.name().toStdString();
}

bool hasImage(const TTBCustomItem& item) {
    return item.Images() != nullptr && item.ImageIndex() >= 0;
}

// One picture to measure.
using Shot = test::TextShot;

class SchemeColoursTable : public test::MainWindowFixture {
protected:
    void SetUp() override {
        test::MainWindowFixture::SetUp();
        // The program's own English texts: the captions a user reads.
        std::filesystem::copy_file(std::filesystem::path(QUORVEL_SOURCE_DIR) / "lang" /
                                       "English.qllf",
                                   user.programFolder() / "lang" / "English.qllf",
                                   std::filesystem::copy_options::overwrite_existing);
        // A room behind the card, so that the room and STI windows have decays to show.
        platform::VirtualDeviceSettings room = test::QuietCard(-6.0, 2.0);
        room.room = platform::VirtualRoom::Synthesised;
        room.noiseDb = -110.0;
        useCard(room);
        // The application's style, the system colours of a scheme resolved from the desktop's,
        // and the raster library's texts written, as the program's start sets them up.
        SetUpApplication(*qApp);
        SetSystemColourResolver(DesktopSystemColour);
        InstallQtBitmapTextRenderer();
        w = open();
        settle(*w);
    }
    void TearDown() override {
        if (w) {
            w->CloseCurrentMode();
            w.reset();
        }
        if (ZORGUI) ZORGUI->SetUseSkin(false);
        SetSystemColourResolver({});
    }

    // The factory preset with the scheme on or off, as the colour page leaves it.
    void useScheme(int preset, bool on) {
        test::UseSchemePreset(preset, on);
        w->ApplyColors();
    }

    QColor expectedFace(Face face) const {
        const QPalette system = QApplication::palette();
        const bool on = ZORGUI->UseSkin();
        switch (face) {
        case Face::Form:
            return on ? fromBgr(ZORGUI->Color(23)) : system.color(QPalette::Button);
        case Face::List:
            return on ? fromBgr(ZORGUI->Color(25)) : system.color(QPalette::Base);
        case Face::Channel:
            return fromBgr(ZORGUI->Color(9));
        case Face::Trace:
            return fromBgr(ZORGUI->Color(27));
        case Face::Graph:
            return fromBgr(ZORGUI->Color(1));
        case Face::Any:
            break;
        }
        return {};
    }

    // Opens the window as a user does; its root widget, or null.
    QWidget* openWindow(Window window) {
        w->CloseCurrentMode();
        const auto mode = [&](std::int32_t m) -> QWidget* {
            w->ModeAction(m)->trigger();
            if (!waitFor([&] { return w->CurrentWindow() == m; }, 60000)) return nullptr;
            if (m == kModeAnalyser)
                waitFor([&] {
                    auto* rta = qobject_cast<TRTA*>(FindLiveAnalyser(w->LeftArea()));
                    return rta && rta->AnalyserActive();
                });
            QTest::qWait(50);
            return w.get();
        };
        const auto page = [&](std::int32_t id) -> QWidget* {
            w->PageAction(id)->trigger();
            if (!waitFor([&] { return w->CurrentWindow() == id; })) return nullptr;
            QTest::qWait(50);
            return w->LeftArea();
        };
        switch (window) {
        case Window::Main:
            return w.get();
        case Window::Analyser:
            return mode(kModeAnalyser);
        case Window::LiveTransfer: {
            if (!mode(kModeAnalyser)) return nullptr;
            TRTA* rta = analyser();
            TTBCustomItem* item = rta ? rta->Toolbars().Item("aTransfer") : nullptr;
            if (!item) return nullptr;
            item->Click();
            if (!waitFor([&] { return w->IsRtaTransferMode(); }, 60000)) return nullptr;
            // Its scale painted in the new mode.
            rta->pbsr->repaint();
            return w.get();
        }
        case Window::TraceManager: {
            if (!mode(kModeAnalyser)) return nullptr;
            TRTA* rta = analyser();
            TTBCustomItem* item = rta ? rta->Toolbars().Item("Tracemanager") : nullptr;
            TTraceMan* manager = w->TraceManager();
            if (!item || !manager) return nullptr;
            if (!manager->isVisible()) item->Click();
            if (!waitFor([&] { return manager->isVisible(); })) return nullptr;
            QTest::qWait(50);
            return manager;
        }
        case Window::Finder:
            return mode(kModeFeedback);
        case Window::Transfer:
            w->Modes().SwitchToFFT();
            if (!waitFor([&] { return w->CurrentWindow() == kModeTransfer; }, 60000))
                return nullptr;
            QTest::qWait(50);
            return w.get();
        case Window::Mls:
            return mode(kModeMls);
        case Window::AudioPage:
            return page(22);
        case Window::ColourPage:
            return page(21);
        case Window::LevelPage:
            return page(31);
        case Window::ProjectPage:
            return page(30);
        case Window::MacroPage:
            return page(28);
        case Window::OptionsPage:
            return page(23);
        case Window::DataPage:
            return page(24);
        case Window::EvaluationPage:
            return page(25);
        case Window::SamplingPage:
            return page(26);
        case Window::SystemPage:
            return page(27);
        case Window::WindowsPage:
            return page(29);
        case Window::Spectrogram: {
            if (!mode(kModeAnalyser)) return nullptr;
            TRTA* rta = analyser();
            TTBCustomItem* item = rta ? rta->Toolbars().Item("aMixedMode") : nullptr;
            if (!item) return nullptr;
            item->Click();
            if (!waitFor([&] { return item->Checked(); }, 60000)) return nullptr;
            // Its background drawn in the new mode.
            QTest::qWait(300);
            rta->malen->repaint();
            return w.get();
        }
        case Window::LiveDelay: {
            if (!mode(kModeAnalyser)) return nullptr;
            TRTA* rta = analyser();
            if (!rta || !rta->popLiveDelay) return nullptr;
            rta->popLiveDelay->Click();
            return shownWindow(window);
        }
        case Window::Room:
        case Window::Sti:
        case Window::Hardware:
        case Window::About:
        case Window::TraceAnalyser:
            return nullptr; // modal: shot while it is open (modalShots)
        }
        return nullptr;
    }

    // The visible top-level window of the window's class, or null.
    static QWidget* openTopLevel(Window window) {
        for (QWidget* top : QApplication::topLevelWidgets()) {
            if (!top->isVisible()) continue;
            switch (window) {
            case Window::Room:
                if (auto* room = qobject_cast<TfRaum*>(top))
                    return room->PrintEnabled() ? room : nullptr;
                break;
            case Window::Sti:
                if (auto* sti = qobject_cast<TSTIWindow*>(top))
                    return sti->MenusEnabled() ? sti : nullptr;
                break;
            case Window::Hardware:
                if (auto* hw = qobject_cast<THWInfo*>(top)) return hw;
                break;
            case Window::About:
                if (auto* about = qobject_cast<TfAbout*>(top)) return about;
                break;
            case Window::TraceAnalyser:
                if (auto* a = dynamic_cast<TTATSet*>(top)) return a;
                break;
            case Window::LiveDelay:
                if (auto* d = dynamic_cast<TsetLiveDelay*>(top)) return d;
                break;
            default:
                break;
            }
        }
        return nullptr;
    }

    // A window that opens beside the one it is opened from, once it is shown.
    QWidget* shownWindow(Window window) {
        QWidget* shown = nullptr;
        if (!waitFor([&] { return (shown = openTopLevel(window)) != nullptr; })) return nullptr;
        QTest::qWait(50);
        return shown;
    }

    TRTA* analyser() const { return qobject_cast<TRTA*>(FindLiveAnalyser(w->LeftArea())); }

    static std::vector<TTBToolbar*> barsIn(QWidget& root, const QString& dock) {
        std::vector<TTBToolbar*> bars;
        for (TTBDock* d : root.findChildren<TTBDock*>(dock))
            for (TTBToolbar* t : d->findChildren<TTBToolbar*>())
                if (t->isVisible() && t->ClientWidget()) bars.push_back(t);
        return bars;
    }

    // The pictures of a row's element in the window.
    std::vector<Shot> shots(QWidget& root, const Row& row) {
        std::vector<Shot> out;
        const QString name = QString::fromLatin1(row.name);
        switch (row.find) {
        case Find::Toolbar:
        case Find::DockBars: {
            std::vector<TTBToolbar*> bars;
            if (row.find == Find::Toolbar) {
                for (TTBToolbar* t : root.findChildren<TTBToolbar*>(name))
                    if (t->isVisible()) bars.push_back(t);
            } else {
                bars = barsIn(root, name);
            }
            // The enabled items with a caption, each measured on its own.
            for (TTBToolbar* t : bars) {
                const QImage all = t->ClientWidget()->grab().toImage();
                int taken = 0;
                for (int i = 0; i < t->View().ViewerCount() && taken < 3; ++i) {
                    TTBItemViewer* v = t->View().Viewers(i);
                    // Captions alone: a picture beside a caption is not its text.
                    if (!v->Show || !v->Item().Enabled() || v->Item().Caption().empty() ||
                        v->Item().Checked() || v->BoundsRect.IsEmpty() || hasImage(v->Item()))
                        continue;
                    const TBRect& b = v->BoundsRect;
                    out.push_back({all.copy(b.left, b.top, b.Width(), b.Height()),
                                   t->objectName().toStdString() + " / " + v->Item().Caption()});
                    ++taken;
                }
            }
            break;
        }
        case Find::DisabledCaption:
            for (TTBToolbar* t : barsIn(root, name)) {
                for (int i = 0; i < t->View().ViewerCount(); ++i) {
                    TTBItemViewer* v = t->View().Viewers(i);
                    if (!v->Show || v->Item().Enabled() || v->Item().Caption().empty() ||
                        hasImage(v->Item()))
                        continue;
                    if (v->BoundsRect.IsEmpty()) continue;
                    const TBRect& b = v->BoundsRect;
                    const QImage all = t->ClientWidget()->grab().toImage();
                    out.push_back({all.copy(b.left, b.top, b.Width(), b.Height()),
                                   row.name + std::string(" / ") + v->Item().Caption()});
                    return out;
                }
            }
            break;
        case Find::Button:
            for (QPushButton* b : root.findChildren<QPushButton*>())
                if (b->isVisible() && b->text() == QString::fromStdString(LanguageText(row.text)))
                    out.push_back(
                        {b->grab().toImage().copy(b->rect().adjusted(3, 3, -3, -3)), row.name});
            break;
        case Find::Child:
            // A side panel lies beside its window in the main window.
            for (QWidget* c :
                 (row.printOnly ? static_cast<QWidget&>(*w) : root).findChildren<QWidget*>(name))
                if (c->isVisible()) {
                    // Clear of a list's or a spin edit's arrows, and of a radio button's circle.
                    const bool arrows = qobject_cast<QComboBox*>(c) || qobject_cast<QSpinBox*>(c);
                    int left = 2;
                    if (qobject_cast<QRadioButton*>(c))
                        left = c->style()->pixelMetric(QStyle::PM_ExclusiveIndicatorWidth) +
                               c->style()->pixelMetric(QStyle::PM_RadioButtonLabelSpacing);
                    // A closed list's face is shaded from light at the top to dark at the
                    // bottom: its text is measured on the lighter, upper half.
                    const int bottom = qobject_cast<QComboBox*>(c) ? -c->height() / 2 : -2;
                    out.push_back({c->grab().toImage().copy(
                                       c->rect().adjusted(left, 2, arrows ? -20 : -2, bottom)),
                                   row.name, !c->isEnabled()});
                }
            break;
        case Find::Tree:
            for (QTreeWidget* t : root.findChildren<QTreeWidget*>())
                if (t->isVisible() && t->topLevelItemCount() > 0) {
                    const QRect r = t->visualItemRect(t->topLevelItem(0));
                    out.push_back({t->viewport()->grab().toImage().copy(r.adjusted(0, 0, 40, 0)),
                                   row.name, !t->isEnabled()});
                }
            break;
        case Find::Links:
            for (QLabel* l : root.findChildren<QLabel*>())
                if (l->isVisible() && l->text().contains(QStringLiteral("<a ")))
                    out.push_back({l->grab().toImage(), l->text().toStdString()});
            break;
        case Find::MeterCaption: {
            TLevelBar* bar = row.name == std::string("pLR") ? w->pLR : w->pLL;
            const int h = bar->fontMetrics().height();
            out.push_back(
                {bar->grab().toImage().copy(0, bar->height() - h + 2, bar->width(), h - 4),
                 row.name});
            break;
        }
        case Find::CoherenceScale: {
            // The labels "1.00" to "0.00" at the scale's left edge, over the graph's top part.
            TRTA* rta = analyser();
            if (!rta) break;
            const QImage all = rta->pbsr->grab().toImage();
            const int y0 =
                rta->malen->mapTo(rta, QPoint(0, 0)).y() - rta->pbsr->mapTo(rta, QPoint(0, 0)).y();
            const int width = rta->pbsr->fontMetrics().horizontalAdvance(QStringLiteral("0.75"));
            const QRect labels(0, std::max(0, y0), std::min(all.width(), width + 8),
                               std::min(all.height() - std::max(0, y0), 200));
            out.push_back({all.copy(labels), row.name});
            break;
        }
        case Find::BandLabels: {
            // Left of each band's grid line, which runs through the middle of its label.
            auto* graph = root.findChild<QWidget*>(name);
            if (!graph || !graph->isVisible()) break;
            const QImage all = graph->grab().toImage();
            const int h = graph->fontMetrics().height();
            for (int k = 1; k <= 8; ++k) {
                const int x = DecayBandLineX(k, all.width());
                out.push_back({all.copy(x - h, all.height() - h, h, h - 1),
                               row.name + std::string(" / band ") + std::to_string(k)});
            }
            break;
        }
        case Find::TopRight:
            // The edge window's name over the MLS window's overview strip.
            for (QWidget* c : root.findChildren<QWidget*>(name))
                if (c->isVisible()) {
                    const int h = c->fontMetrics().height();
                    const int w = std::min(c->width(), 8 * h);
                    out.push_back({c->grab().toImage().copy(c->width() - w, 2, w - 4, h),
                                   row.name + std::string(" / top right")});
                }
            break;
        case Find::Square:
            for (QWidget* c : root.findChildren<QWidget*>(name))
                if (c->isVisible())
                    out.push_back({c->grab().toImage().copy(6, 5, 14, 14),
                                   row.name + std::string(" / square 1")});
            break;
        case Find::StripText:
            // Nine squares of 18 pixels, 22 apart from x = 4 with one 2 pixels further, and the
            // text 30 pixels after the last.
            for (QWidget* c : root.findChildren<QWidget*>(name))
                if (c->isVisible())
                    out.push_back({c->grab().toImage().copy(212, 2, 70, c->height() - 4),
                                   row.name + std::string(" / text")});
            break;
        case Find::PlainCells: {
            // Switched off through its menu item, one cell of the matrix; switched on again.
            auto* sti = qobject_cast<TSTIWindow*>(&root);
            if (!sti || !sti->colorIt || !sti->pBPaint) break;
            sti->colorIt->Click();
            QWidget* box = sti->pBPaint;
            const StiMatrixLayout m = MakeStiMatrixLayout(
                StiAspectArea({0.0, 0.0, double(box->width()), double(box->height())}));
            const StiRect cell = m.Cell(1, 1);
            const QImage all = box->grab().toImage();
            out.push_back({all.copy(QRect(int(cell.x) + 3, int(cell.y) + 3, int(cell.w) - 6,
                                          int(cell.h) - 6)),
                           row.name + std::string(" / cells without colour")});
            sti->colorIt->Click();
            break;
        }
        case Find::QuickTraceButton: {
            auto* rta = qobject_cast<TRTA*>(FindLiveAnalyser(w->LeftArea()));
            TTBCustomItem* item = rta ? rta->Toolbars().Item(row.name) : nullptr;
            if (item && item->Images()) {
                QImage image(16, 16, QImage::Format_ARGB32);
                image.fill(Qt::transparent);
                QPainter p(&image);
                DrawItemImage(p, item->Images(), 0, 0, item->ImageIndex(), true, false, false,
                              QColor(Qt::white));
                p.end();
                out.push_back({image, row.name});
            }
            break;
        }
        case Find::Texts:
            test::TextShots(root, out);
            break;
        case Find::EmptySlots:
            // The empty slots of the quick-trace bar, each beside the contrast of the bar's
            // caption ("Clear all"): an empty slot reads fainter than it.
            for (TTBToolbar* t : root.findChildren<TTBToolbar*>(name)) {
                if (!t->isVisible() || !t->ClientWidget()) continue;
                const QImage all = t->ClientWidget()->grab().toImage();
                double caption = 0.0;
                std::vector<Shot> empties;
                for (int i = 0; i < t->View().ViewerCount(); ++i) {
                    TTBItemViewer* v = t->View().Viewers(i);
                    const TBRect& b = v->BoundsRect;
                    if (!v->Show || b.IsEmpty()) continue;
                    const QImage picture = all.copy(b.left, b.top, b.Width(), b.Height());
                    if (v->Item().Name() == "tbClearAllQT") caption = LookAt(picture).contrast;
                    // An empty slot shows the even image of its pair.
                    if (hasImage(v->Item()) && v->Item().ImageIndex() % 2 == 0)
                        empties.push_back({all.copy(b.left, b.top, b.Height(), b.Height()),
                                           v->Item().Name() + " (empty)", false});
                }
                for (Shot& shot : empties) {
                    shot.enabledContrast = caption;
                    out.push_back(shot);
                }
            }
            break;
        case Find::ColourScale: {
            // The labels lie right of the colour scale, left-aligned; the narrowest part of the
            // widest label at the right edge, in the lower half where the spectrogram's rows
            // are.
            TRTA* rta = analyser();
            if (!rta || !rta->malen) break;
            QFont font = rta->malen->font();
            font.setPointSize(ZORGUI->LabelFontSize() > 0 ? ZORGUI->LabelFontSize() : 8);
            const int width = QFontMetrics(font).horizontalAdvance(QStringLiteral("-8dB"));
            const QImage all = rta->malen->grab().toImage();
            out.push_back(
                {all.copy(all.width() - 2 - width, all.height() / 2, width, all.height() / 2 - 2),
                 "spectrogram / level labels"});
            break;
        }
        }
        return out;
    }

    // Checks the pictures of a row: the face, the contrast, and a disabled caption's fainter look.
    void check(const Row& row, const std::vector<Shot>& pictures, const std::string& where) {
        if (row.printOnly || row.mendedElsewhere) {
            const std::string why = row.mendedElsewhere
                                        ? std::string("mended elsewhere: ") + row.mendedElsewhere
                                        : std::string("looked at only");
            if (pictures.empty())
                note(where + ", " + windowName(row.window) + ", " + row.name + ": not shown (" +
                     why + ")");
            for (const Shot& s : pictures) {
                const Look l = LookAt(s.image);
                std::ostringstream at;
                at << where << ", " << windowName(row.window) << ", " << s.what
                   << (s.disabled ? " (disabled)" : "") << ": text " << name(l.text) << " on "
                   << name(l.face) << " (" << l.contrast << " : 1, " << why << ")";
                note(at.str());
            }
            return;
        }
        if (pictures.empty()) {
            ADD_FAILURE() << where << ": " << windowName(row.window) << " shows no " << row.name;
            return;
        }
        if (row.find == Find::Texts) {
            test::CheckTextsRead(pictures, row.least, where + ", " + windowName(row.window), note);
            return;
        }
        for (const Shot& s : pictures) {
            // A disabled control lies on the form's colour; a disabled tree in the scheme keeps
            // the project name's edit colours, its entries faded on them.
            const bool keepsItsFace = row.find == Find::Tree && ZORGUI->UseSkin();
            const Face wanted = row.face == Face::Any         ? Face::Any
                                : s.disabled && !keepsItsFace ? Face::Form
                                                              : row.face;
            const double least = s.disabled ? kOther : row.least;
            const Look l = LookAt(s.image);
            // A caption whose strokes fall between pixels has no pixel of its full colour: the
            // pixel of the greatest contrast is taken two steps further from the face.
            const QColor full = AwayFrom(l.text, l.face, 2);
            std::ostringstream at;
            at << where << ", " << windowName(row.window) << ", " << s.what
               << (s.disabled ? " (disabled)" : "") << ": text " << name(l.text) << " on "
               << name(l.face) << " (" << l.contrast << " : 1)";
            if (wanted != Face::Any) {
                const QColor face = expectedFace(wanted);
                EXPECT_TRUE(near(l.face, face)) << at.str() << ", face wanted " << name(face);
            }
            EXPECT_GE(ContrastRatio(full, l.face), least) << at.str();
            if (row.find == Find::DisabledCaption) {
                EXPECT_LT(l.contrast,
                          ContrastRatio(textOfEnabled(row), expectedFace(Face::Form)) + 0.01)
                    << at.str() << ": a disabled caption reads fainter than the enabled ones";
            }
            if (row.find == Find::EmptySlots) {
                EXPECT_LT(l.contrast, s.enabledContrast)
                    << at.str() << ": an empty slot reads fainter than the bar's caption ("
                    << s.enabledContrast << " : 1)";
            }
            note(at.str());
        }
    }

    // The enabled captions' colour in the toolbars' palettes as they paint them.
    QColor textOfEnabled(const Row& row) const {
        for (TTBToolbar* t : barsIn(*w, QString::fromLatin1(row.name)))
            return ReadableText(t->ClientWidget()->palette().color(QPalette::ButtonText),
                                t->ClientWidget()->palette().color(QPalette::Button));
        return {};
    }

    // The MLS window with a measurement to evaluate: made once, kept by the window's display.
    TMLS* measuredMls() {
        if (!openWindow(Window::Mls)) return nullptr;
        TMLS* mls = w->LeftArea()->findChild<TMLS*>();
        if (!mls) return nullptr;
        if (!mls->MainDisplay().HasData()) {
            mls->TBStart->Click();
            if (!waitFor([&] { return mls->MainDisplay().HasData() && !mls->MeasurementActive(); },
                         120000))
                return nullptr;
        }
        return mls;
    }

    // A modal window, opened from its menu item as a user opens it; the pictures of its rows
    // taken once it has done what it does on opening, then it is closed. Null when it did not
    // open.
    std::optional<std::vector<std::vector<Shot>>>
    modalShots(Window window, const std::vector<Row>& rows, const std::string& file) {
        // What opens it, as a user opens it.
        std::function<void()> open;
        if (window == Window::Room || window == Window::Sti) {
            TMLS* mls = measuredMls();
            if (!mls) return std::nullopt;
            QAction* action = window == Window::Room ? mls->aRoom : mls->aSTI;
            if (!action || !action->isEnabled()) return std::nullopt;
            open = [action] { action->trigger(); };
        } else if (window == Window::Hardware || window == Window::About) {
            w->CloseCurrentMode();
            QAction* action = nullptr;
            if (window == Window::Hardware)
                action = w->findChild<QAction*>(QStringLiteral("smInput"));
            else
                // The about item of the help menu, by its caption.
                for (QAction* a : w->findChildren<QAction*>())
                    if (a->text() == QString::fromStdString(LanguageText(747))) action = a;
            if (!action || !action->isEnabled()) return std::nullopt;
            open = [action] { action->trigger(); };
        } else {
            // The trace analyser, from the analyser's tools.
            if (!openWindow(Window::Analyser)) return std::nullopt;
            TRTA* rta = analyser();
            TTBCustomItem* tool = rta ? rta->Toolbars().Item("TraceAnalyzerTool1") : nullptr;
            if (!tool) return std::nullopt;
            open = [tool] { tool->Click(); };
        }
        std::optional<std::vector<std::vector<Shot>>> out;
        QTimer poll;
        poll.setInterval(20);
        QObject::connect(&poll, &QTimer::timeout, [&] {
            if (out) return;
            auto* box = qobject_cast<QDialog*>(openTopLevel(window));
            if (!box) return;
            out.emplace();
            for (const Row& row : rows)
                out->push_back(shots(*box, row));
            test::SaveScreenshot(*box, file.c_str());
            box->reject();
        });
        poll.start();
        open();
        waitFor([&] { return out.has_value(); }, 120000);
        poll.stop();
        return out;
    }

    std::unique_ptr<TZORMAT> w;
    // A measurement, printed as it is made (a pass through every window takes minutes).
    static void note(const std::string& line) {
        std::printf("[colours] %s\n", line.c_str());
        std::fflush(stdout);
    }
};

TEST_F(SchemeColoursTable, EveryWindowWearsTheSchemeOrTheSystemAndItsTextsRead) {
    for (const bool on : {true, false}) {
        for (int preset = 0; preset < kSchemePresetCount; ++preset) {
            const std::string where =
                "preset " + std::to_string(preset + 1) + (on ? ", scheme on" : ", scheme off");
            SCOPED_TRACE(where);
            useScheme(preset, on);
            // Each pass starts as the program does, with no response measured: the MLS window's
            // display outlives the window (and a test), and the disabled captions of its side
            // bar are those of a window without a measurement. The room and STI rows measure
            // one.
            IRDisplay().Reset();
            IRDisplayLatch().Reset();
            // The window open now; none while `anyShown` is false.
            bool anyShown = false;
            Window shown = Window::About;
            QWidget* root = nullptr;
            for (std::size_t i = 0; i < std::size(kRows); ++i) {
                const Row& row = kRows[i];
                const std::string file = std::string("scheme_") + std::to_string(preset + 1) +
                                         (on ? "_on_" : "_off_") + windowName(row.window);
                if (isModal(row.window)) {
                    // The rows of the window that follow each other, measured in one opening.
                    std::vector<Row> rows{row};
                    while (i + 1 < std::size(kRows) && kRows[i + 1].window == row.window)
                        rows.push_back(kRows[++i]);
                    anyShown = false;
                    const auto pictures = modalShots(row.window, rows, file);
                    if (!pictures) {
                        ADD_FAILURE() << where << ": " << windowName(row.window) << " did not open";
                        continue;
                    }
                    for (std::size_t k = 0; k < rows.size(); ++k)
                        check(rows[k], (*pictures)[k], where);
                    continue;
                }
                if (!anyShown || shown != row.window) {
                    root = openWindow(row.window);
                    shown = row.window;
                    anyShown = true;
                    if (root) test::SaveScreenshot(*root->window(), file.c_str());
                }
                if (!root) {
                    ADD_FAILURE() << where << ": " << windowName(row.window) << " did not open";
                    continue;
                }
                check(row, shots(*root, row), where);
            }
            w->CloseCurrentMode();
        }
    }
}

// The table's windows against the window classes of the sources: a window class with no row here
// and not measured by the dialogs' pass of the command walk is a window whose colours nobody looks
// at.
TEST(SchemeColoursTableRows, EveryWindowClassOfTheSourcesHasARow) {
    std::set<std::string> inTable;
    for (const Row& row : kRows)
        if (const char* c = kWindows[static_cast<int>(row.window)].windowClass) inTable.insert(c);
    std::set<std::string> dialogs;
    for (const std::string& c : test::DialogTextClasses())
        dialogs.insert(c);
    const std::vector<test::WindowClass> classes = test::ScanWindowClasses();
    // The scan finds the windows it is meant to find (a scan finding nothing would pass).
    const std::vector<std::string> names = test::WindowClassNames(classes);
    for (const char* known : {"TZORMAT", "TsetLiveDelay", "TTraceMan", "TfSetBranch"})
        EXPECT_NE(std::find(names.begin(), names.end(), known), names.end()) << known;
    std::ostringstream missing;
    for (const test::WindowClass& c : classes) {
        // A shared base is seen through its heirs' windows.
        if (c.base || inTable.count(c.name) || dialogs.count(c.name)) continue;
        missing << "\n  " << c.name << " (" << test::WindowClassKindName(c.kind) << ", " << c.header
                << ")";
    }
    EXPECT_TRUE(missing.str().empty()) << "window classes without a row:" << missing.str();
}

} // namespace
} // namespace quorvel
