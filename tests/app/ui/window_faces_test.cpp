// The faces of six windows' controls and the texts on them, as a table measured on the pixels the
// windows paint: each row names a window, a control of it and the face it must wear (the scheme's
// form colour 23 or list colour 25 with the scheme on; the system's button face or window colour
// with it off), and the least contrast of its text to that face. Every window is made afresh in
// each of the four factory presets with the scheme on and with it off, as it colours itself when
// it is created.

#include "app/ui/application_setup.h"
#include "app/ui/hw_info.h"
#include "core/colour_scheme.h"
#include "core/global_settings.h"
#include "core/language_texts.h"
#include "core/program_constants.h"
#include "core/ui/small_dialogs.h"
#include "graphics/ui/qt_text_renderer.h"
#include "live/live_rig.h"
#include "rta/ui/delay_finder_window.h"
#include "support/temp_dir.h"
#include "support/ui/face_look.h"
#include "support/ui/screenshots.h"
#include "support/ui/serve_until.h"
#include "traces/program_traces.h"
#include "traces/project.h"
#include "traces/ui/project_page.h"
#include "traces/ui/project_trees.h"
#include "transfer/ui/fft_display.h"
#include "transfer/ui/peq_set.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>

#include <algorithm>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace quorvel {
namespace {

using test::AwayFrom;
using test::LookAt;
using test::near;
using test::TextLook;

enum class Window { Hardware, ProjectPage, ProjectTree, DelayFinder, Transfer, Peq };

const char* windowName(Window w) {
    static constexpr const char* kNames[] = {"hardware window",  "project page",
                                             "project overview", "delay finder",
                                             "transfer window",  "EQ editor"};
    return kNames[static_cast<int>(w)];
}

// Which part of the control is measured.
enum class Part {
    Inside,  // the control inside its edge
    Whole,   // all of the control
    Focused, // inside its edge with the keyboard focus on it
    Closed,  // a closed list's upper half, clear of its arrow
    Tabs,    // each tab of the tab widget of this name
    Page,    // the tab widget's open page
};

enum class Face {
    Form, // scheme colour 23, or the system's button face
    List, // scheme colour 25, or the system's window colour
};

constexpr double kNamed = 4.5; // a text in a colour the scheme names for it
// The same written by the raster library, whose smoothed strokes of a small font never reach
// their full colour: the colour is lifted to 4.5 : 1, its pixels are measured for 3 : 1.
constexpr double kSmoothed = 3.0;

struct Row {
    Window window;
    const char* name;
    Part part;
    Face face;
    double least; // 0: the face alone is checked
};

// clang-format off
const Row kRows[] = {
    {Window::Hardware,    "BitBtn1",     Part::Inside,  Face::Form, kNamed},
    {Window::Hardware,    "BitBtn1",     Part::Focused, Face::Form, kNamed},
    {Window::ProjectPage, "pSelPfad",    Part::Inside,  Face::List, kNamed},
    {Window::ProjectTree, "pOK",         Part::Inside,  Face::List, kNamed},
    {Window::DelayFinder, "Panel1",      Part::Inside,  Face::Form, kNamed},
    {Window::DelayFinder, "Panel2",      Part::Inside,  Face::Form, kNamed},
    {Window::DelayFinder, "Panel3",      Part::Inside,  Face::Form, kNamed},
    {Window::DelayFinder, "pAufPeak",    Part::Inside,  Face::Form, kNamed},
    {Window::Transfer,    "pbLeftScale", Part::Whole,   Face::Form, kNamed},
    {Window::Transfer,    "pbBottom",    Part::Whole,   Face::Form, kSmoothed},
    {Window::Transfer,    "cbSmooth",    Part::Closed,  Face::List, kNamed},
    {Window::Peq,         "pc",          Part::Page,    Face::Form, 0.0},
    {Window::Peq,         "pc",          Part::Tabs,    Face::Form, kNamed},
    {Window::Peq,         "Label1",      Part::Inside,  Face::Form, kNamed},
    {Window::Peq,         "Label2",      Part::Inside,  Face::Form, kNamed},
};
// clang-format on

std::string name(const QColor& c) {
    return c.name().toStdString();
}

// One picture to measure and what it shows.
struct Shot {
    QImage image;
    std::string what;
};

class WindowFaces : public ::testing::Test {
protected:
    void SetUp() override {
        LoadLanguageFile(std::string(QUORVEL_SOURCE_DIR) + "/lang/English.qllf");
        GlobalSettings() = TGlobalSettings{};
        GlobalSettings().FFT.Low = -40;
        GlobalSettings().Anzeige.LowFFT = 20.0;
        SetFFTSize(16384);
        before_ = ZORGUI;
        gui_ = std::make_unique<TZORGUI>((dir_.path() / "colours.ini").string());
        gui_->LoadDefaults();
        ZORGUI = gui_.get();
        // The system colours of a scheme resolved from the desktop's, and the raster library's
        // texts written, as the program's start sets them up.
        SetSystemColourResolver(DesktopSystemColour);
        InstallQtBitmapTextRenderer();
        traces_ = std::make_unique<TProgramTraces>();
        traces_->CreateEQTrace(48000);
    }
    void TearDown() override {
        traces_.reset();
        ZORGUI = before_;
        SetSystemColourResolver({});
        GlobalSettings() = TGlobalSettings{};
    }

    void useScheme(int preset, bool on) {
        TGUIScheme rec;
        TZORGUI::DefaultScheme(preset, rec);
        rec.UseSkin = on;
        ZORGUI->SetScheme(rec);
    }

    static QColor expectedFace(Face face) {
        const QPalette system = QApplication::palette();
        const bool on = ZORGUI->UseSkin();
        if (face == Face::Form)
            return on ? fromBgr(ZORGUI->Color(23)) : system.color(QPalette::Button);
        return on ? fromBgr(ZORGUI->Color(25)) : system.color(QPalette::Base);
    }

    // The window as its owner makes it, shown; null when it did not come up.
    std::unique_ptr<QWidget> open(Window window) {
        std::unique_ptr<QWidget> w;
        switch (window) {
        case Window::Hardware:
            w = std::make_unique<THWInfo>(false);
            break;
        case Window::ProjectPage: {
            auto page = std::make_unique<TfSetBranch>(ProjectPageContext{});
            page->Setup();
            w = std::move(page);
            break;
        }
        case Window::ProjectTree:
            w = std::make_unique<TMatrixQT>(project_);
            break;
        case Window::DelayFinder: {
            auto finder = std::make_unique<TRTADelay>(
                nullptr, kRate, 0, std::string(), [](int n) { return fromBgr(ZORGUI->Color(n)); });
            finder->show();
            // A measurement through the card fills its three panels.
            test::CardRig rig(kRate, test::DelayingDevice(kRate, 100));
            rig.advance(DelayFinderReadLength(0) + kRate);
            finder->bbOK->click();
            if (!finder->Selection().Valid()) return nullptr;
            w = std::move(finder);
            break;
        }
        case Window::Transfer: {
            auto d = std::make_unique<TFFTDISPLAY>(
                nullptr, (dir_.path() / "ZORSettings140.ini").string(), nullptr);
            d->resize(1000, 620);
            d->Setup();
            d->startfft();
            d->show();
            if (!test::ServeUntil([&] { return d->CurveCount() > 0; })) return nullptr;
            w = std::move(d);
            break;
        }
        case Window::Peq:
            w = std::make_unique<TPEQSet>(nullptr);
            break;
        }
        w->show();
        if (!QTest::qWaitForWindowExposed(w.get())) return nullptr;
        return w;
    }

    // The pictures of a row's part, cut from the window's picture as the screen shows it.
    static std::vector<Shot> shots(QWidget& root, const Row& row) {
        std::vector<Shot> out;
        auto* c = root.findChild<QWidget*>(QString::fromLatin1(row.name));
        if (!c || !c->isVisible()) return out;
        if (row.part == Part::Focused) {
            root.activateWindow();
            c->setFocus(Qt::TabFocusReason);
            if (!test::ServeUntil([&] { return c->hasFocus(); })) return out;
        }
        const auto cut = [&](const QRect& r, const std::string& what) {
            const QRect at(c->mapTo(&root, r.topLeft()), r.size());
            out.push_back({root.grab(at).toImage(), row.name + std::string(" ") + what});
        };
        switch (row.part) {
        case Part::Inside:
        case Part::Focused:
            cut(c->rect().adjusted(3, 3, -3, -3), row.part == Part::Focused ? "(focused)" : "");
            break;
        case Part::Whole:
            cut(c->rect(), "");
            break;
        case Part::Closed:
            cut(c->rect().adjusted(2, 2, -20, -c->height() / 2), "(closed)");
            break;
        case Part::Tabs:
            if (auto* tabs = qobject_cast<QTabWidget*>(c)) {
                QTabBar* bar = tabs->tabBar();
                for (int i = 0; i < bar->count(); ++i) {
                    const QRect r = bar->tabRect(i).adjusted(3, 3, -3, -3);
                    const QRect at(bar->mapTo(&root, r.topLeft()), r.size());
                    out.push_back(
                        {root.grab(at).toImage(), "tab \"" + bar->tabText(i).toStdString() + "\""});
                }
            }
            break;
        case Part::Page:
            if (auto* tabs = qobject_cast<QTabWidget*>(c)) {
                QWidget* page = tabs->currentWidget();
                const QRect at(page->mapTo(&root, QPoint(0, 0)), page->size());
                out.push_back({root.grab(at).toImage(), "open page"});
            }
            break;
        }
        return out;
    }

    void check(const Row& row, const std::vector<Shot>& pictures, const std::string& where) {
        if (pictures.empty()) {
            ADD_FAILURE() << where << ": the " << windowName(row.window) << " shows no "
                          << row.name;
            return;
        }
        const QColor face = expectedFace(row.face);
        for (const Shot& s : pictures) {
            const TextLook l = LookAt(s.image);
            std::ostringstream at;
            at << where << ", " << windowName(row.window) << ", " << s.what << ": text "
               << name(l.text) << " on " << name(l.face) << " (" << l.contrast << " : 1)";
            EXPECT_TRUE(near(l.face, face)) << at.str() << ", face wanted " << name(face);
            if (row.least > 0.0) {
                EXPECT_GE(ContrastRatio(AwayFrom(l.text, l.face, 2), l.face), row.least)
                    << at.str();
            }
            std::printf("[faces] %s\n", at.str().c_str());
        }
    }

    static constexpr int kRate = 48000;
    test::TempDir dir_;
    TPro project_;

private:
    std::unique_ptr<TZORGUI> gui_;
    TZORGUI* before_ = nullptr;
    std::unique_ptr<TProgramTraces> traces_;
};

TEST_F(WindowFaces, ControlsWearTheSchemeOrTheSystemAndTheirTextsRead) {
    for (const bool on : {true, false}) {
        for (int preset = 0; preset < kSchemePresetCount; ++preset) {
            const std::string where =
                "preset " + std::to_string(preset + 1) + (on ? ", scheme on" : ", scheme off");
            SCOPED_TRACE(where);
            useScheme(preset, on);
            std::unique_ptr<QWidget> shown;
            for (std::size_t i = 0; i < std::size(kRows); ++i) {
                const Row& row = kRows[i];
                if (i == 0 || kRows[i - 1].window != row.window) {
                    shown.reset();
                    shown = open(row.window);
                    if (shown) {
                        const std::string file = std::string("faces_") +
                                                 std::to_string(preset + 1) +
                                                 (on ? "_on_" : "_off_") + windowName(row.window);
                        test::SaveScreenshot(*shown, file.c_str());
                    }
                }
                if (!shown) {
                    ADD_FAILURE() << where << ": the " << windowName(row.window) << " did not open";
                    continue;
                }
                check(row, shots(*shown, row), where);
            }
        }
    }
}

} // namespace
} // namespace quorvel
