// The live analyser's docks and the toolbars in them wear the frame's colour (scheme colour 23),
// in each of the schemes offered, as the window shows them: no band of the system's light face
// beside the grey frame.

#include "live/live_rig.h"
#include "rta/ui/rig_analyser.h"

#include "core/colour_scheme.h"
#include "core/language_texts.h"
#include "graphics/ui/canvas.h"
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
#include <QImage>
#include <QVBoxLayout>

#include <memory>
#include <string>

namespace quorvel::test {
// Named, as the test files of a folder are compiled together.
namespace dock_colour {

// Runs ten rounds of Qt events, each up to 5 ms, and platform messages, so that layout and
// painting posted by earlier calls get done. It waits for no condition: the caller goes on after
// the tenth round whatever is still pending.
void Serve() {
    for (int k = 0; k < 10; ++k) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        platform::ProcessMessages(std::chrono::milliseconds(2));
    }
}

TEST(LiveAnalyserDocks, TheDocksAndTheirToolbarsWearTheFrameColour) {
    TempDir temp;
    // Set before the settings object is built, so that registry access from here on goes to a file
    // in the temporary folder.
    platform::SetRegistryFile((temp.path() / "registry.txt").string());
    const std::string ini = (temp.path() / "ZORSettings140.ini").string();
    platform::IniFile(ini).WriteInteger("RTA", "Last Mode", 2);
    TZORGUI gui(ini);
    gui.LoadDefaults();
    ZORGUI = &gui;
    // Runs on a failed ASSERT's early return too. Declared after gui, it is destroyed first, so
    // ZORGUI is null before the object it points to dies.
    struct Reset {
        ~Reset() {
            ZORGUI = nullptr;
            platform::SetRegistryFile("");
        }
    } reset;
    for (int preset = 0; preset < kSchemePresetCount; ++preset) {
        for (const int style : {0, 1}) {
            SCOPED_TRACE("preset " + std::to_string(preset) + ", menu style " +
                         std::to_string(style));
            TGUIScheme scheme;
            TZORGUI::DefaultScheme(preset, scheme);
            gui.SetScheme(scheme);
            gui.SetMenuStyle(style);
            const std::string frame = PlatformColour(scheme.Color(23)).name().toStdString();
            // If the scheme's frame colour equalled the system's button colour, a bar left in the
            // system's face would pass the checks below.
            ASSERT_NE(frame, QApplication::palette().color(QPalette::Button).name().toStdString());
            QWidget area;
            area.resize(1400, 800);
            new QVBoxLayout(&area);
            area.layout()->setContentsMargins(0, 0, 0, 0);
            area.show();
            // The window has a Qt parent and a unique_ptr as well; it must be destroyed before
            // area, or both would delete it.
            auto rta = std::make_unique<TRTA>(&area, UnityCorrectionOptions(ini, 48000));
            area.layout()->addWidget(rta.get());
            rta->loadSettings();
            rta->show();
            rta->InitRTA();
            Serve();
            TRTAToolbars& bars = rta->Toolbars();
            for (TTBDock* dock : {bars.RTADockTop, bars.RTADockBottom}) {
                SCOPED_TRACE(dock->objectName().toStdString());
                if (dock->height() < 3) continue; // an empty dock shows no face
                // The dock's own face, beside and between its toolbars.
                QImage image(dock->size(), QImage::Format_RGB32);
                // A pixel the dock leaves unpainted stays magenta and fails the comparison.
                image.fill(Qt::magenta);
                // Without DrawChildren the toolbars are left out, so the sample near the right
                // edge, x = 1398 in a dock 1400 wide, reads the dock itself.
                dock->render(&image, QPoint(), QRegion(), QWidget::DrawWindowBackground);
                EXPECT_EQ(
                    image.pixelColor(image.width() - 2, image.height() / 2).name().toStdString(),
                    frame);
            }
            // Counts the bars really compared, as a loop that skipped every hidden bar would
            // otherwise pass without a check.
            int seen = 0;
            for (const auto& [name, bar] : bars.Toolbars()) {
                if (!bar->isVisible()) continue;
                SCOPED_TRACE(name);
                ++seen;
                const QImage image = bar->ClientWidget()->grab().toImage();
                EXPECT_EQ(image.pixelColor(1, 1).name().toStdString(), frame);
            }
            EXPECT_GT(seen, 0);
            rta->saveSettingsAndClose();
            rta.reset();
            // Handles events left over from closing while area still exists, before the next pass
            // changes the scheme.
            Serve();
        }
    }
}

} // namespace dock_colour
} // namespace quorvel::test
