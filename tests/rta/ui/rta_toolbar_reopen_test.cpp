// The live analyser's toolbars as the user meets them in the main window's area, opened the way
// the mode switcher opens it (a new window, its stored toolbar layout read back before it is
// shown): each toolbar has the size its captions need, and opened again it looks as it did the
// first time, every toolbar in the same place at the same size, both docks inside the window.

#include "live/live_rig.h"

#include "core/colour_scheme.h"
#include "core/language_texts.h"
#include "platform/ini.h"
#include "platform/messages/window_messages.h"
#include "platform/registry.h"
#include "rta/ui/rta_toolbar.h"
#include "rta/ui/rta_window.h"
#include "support/temp_dir.h"
#include "toolbars/ui/tb_dock.h"
#include "toolbars/ui/tb_toolbar.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QVBoxLayout>

#include <map>
#include <memory>
#include <string>
#include <tuple>

namespace quorvel::test {
namespace {

void Serve() {
    for (int k = 0; k < 10; ++k) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        platform::ProcessMessages(std::chrono::milliseconds(2));
    }
}

std::string Str(const QRect& r) {
    return std::to_string(r.x()) + "," + std::to_string(r.y()) + " " + std::to_string(r.width()) +
           "x" + std::to_string(r.height());
}

struct Shape {
    std::map<std::string, QRect> bars; // toolbar geometry in the analyser's coordinates
    std::map<std::string, bool> shown;
    QRect top, bottom, window;
};

class LiveAnalyserReopen : public ::testing::TestWithParam<std::tuple<QSize, int>> {
protected:
    void SetUp() override {
        platform::SetRegistryFile((temp.path() / "registry.txt").string());
        std::string file;
        for (int n = 0; n < 1400; ++n)
            file += "T" + std::to_string(n) + "\r\n";
        LoadLanguageText(file);
        ini = (temp.path() / "ZORSettings140.ini").string();
        platform::IniFile f(ini);
        f.WriteInteger("RTA", "Last Mode", 2);
        gui = std::make_unique<TZORGUI>(ini);
        gui->SetMenuStyle(std::get<1>(GetParam()));
        ZORGUI = gui.get();
        area.resize(std::get<0>(GetParam()));
        new QVBoxLayout(&area);
        area.layout()->setContentsMargins(0, 0, 0, 0);
        area.show();
    }
    void TearDown() override {
        rta.reset();
        while (platform::ProcessMessages()) {
        }
        ClearLanguageTexts();
        ZORGUI = nullptr;
        platform::SetRegistryFile("");
    }

    // As the program opens it: placed in the area, settings (and toolbar layout) loaded, shown,
    // started.
    TRTA& Open() {
        RTAOpenOptions o;
        o.settingsFile = ini;
        o.sampleRate = 48000;
        RTAProgramSettings p;
        p.corr10.assign(12, 1.0);
        p.corr15.assign(17, 1.0);
        p.corr32.assign(34, 1.0);
        o.program = p;
        rta = std::make_unique<TRTA>(&area, o);
        area.layout()->addWidget(rta.get());
        rta->loadSettings();
        rta->show();
        rta->InitRTA();
        // The smoothing box fits itself to its entries a moment later (a timer of its own); done
        // here at once so that what follows does not hang on that moment. Its toolbar follows.
        rta->Toolbars().cbSmooth->adjustSize();
        Serve();
        return *rta;
    }
    void Close() {
        rta->saveSettingsAndClose();
        rta.reset();
        Serve();
    }

    Shape Measure() {
        Shape s;
        TRTAToolbars& t = rta->Toolbars();
        for (const auto& [name, bar] : t.Toolbars()) {
            s.shown[name] = bar->isVisible();
            if (bar->isVisible())
                s.bars[name] = QRect(bar->mapTo(rta.get(), QPoint(0, 0)), bar->size());
        }
        s.top = QRect(t.RTADockTop->mapTo(rta.get(), QPoint(0, 0)), t.RTADockTop->size());
        s.bottom = QRect(t.RTADockBottom->mapTo(rta.get(), QPoint(0, 0)), t.RTADockBottom->size());
        s.window = rta->rect();
        return s;
    }

    // What is shown is what the docks arrive at when they arrange anew: no toolbar keeps a size
    // measured before its items had their captions and display modes.
    void ExpectSettled(const Shape& shown) {
        rta->Toolbars().RTADockTop->ArrangeToolbars();
        rta->Toolbars().RTADockBottom->ArrangeToolbars();
        Serve();
        const Shape fresh = Measure();
        for (const auto& [name, r] : fresh.bars)
            EXPECT_EQ(Str(shown.bars.count(name) ? shown.bars.at(name) : QRect()), Str(r)) << name;
        EXPECT_EQ(Str(shown.top), Str(fresh.top));
        EXPECT_EQ(Str(shown.bottom), Str(fresh.bottom));
    }

    TempDir temp;
    std::string ini;
    std::unique_ptr<TZORGUI> gui;
    QWidget area;
    std::unique_ptr<TRTA> rta;
};

TEST_P(LiveAnalyserReopen, ToolbarsKeepTheirPlacesAndSizes) {
    Open();
    const Shape first = Measure();
    ASSERT_FALSE(first.bars.empty());
    ExpectSettled(first);
    Close();
    platform::Registry key(platform::RegistryRoot::CurrentUser);
    ASSERT_TRUE(key.KeyExists(std::string(kRtaToolbarKey) + "\\TBMagic"));

    for (int round = 2; round <= 3; ++round) {
        SCOPED_TRACE("opening " + std::to_string(round));
        Open();
        const Shape again = Measure();
        ExpectSettled(again);
        EXPECT_EQ(again.shown, first.shown);
        for (const auto& [name, r] : first.bars)
            EXPECT_EQ(Str(again.bars.count(name) ? again.bars.at(name) : QRect()), Str(r)) << name;
        EXPECT_EQ(Str(again.top), Str(first.top));
        EXPECT_EQ(Str(again.bottom), Str(first.bottom));
        // The bottom bar lies wholly inside the window.
        EXPECT_TRUE(again.window.contains(again.bottom))
            << again.bottom.y() << " + " << again.bottom.height() << " > " << again.window.height();
        Close();
    }
}

// The size the program's area has on a full-HD screen, and a narrow one where the bars wrap; the
// live toolbar (menu style 0) and the label toolbars (style 1).
INSTANTIATE_TEST_SUITE_P(AreaSizesAndMenuStyles, LiveAnalyserReopen,
                         ::testing::Combine(::testing::Values(QSize(1730, 990), QSize(900, 700)),
                                            ::testing::Values(0, 1)));

} // namespace
} // namespace quorvel::test
