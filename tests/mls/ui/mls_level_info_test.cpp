// The MLS window's level check on the virtual card: a measurement input far too quiet or
// overloaded brings up the blinking level problem window with the reason, and stopping the
// measurement takes it away.

#include "../mls_rig.h"
#include "core/global_settings.h"
#include "core/language_texts.h"
#include "core/program_constants.h"
#include "core/ui/small_dialogs.h"
#include "mls/ui/mls_window.h"
#include "mls/ui/mls_window_support.h"
#include "platform/ini.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QTest>

#include <chrono>

namespace quorvel::test {
namespace {

constexpr int kRate = 48000;

TEST(MlsLevelInfo, ALevelProblemShowsTheBlinkingWindowAndStopHidesIt) {
    ASSERT_GT(LoadLanguageFile(std::string(QUORVEL_SOURCE_DIR) + "/lang/English.qllf"), 0);
    struct Case {
        double gainDb; // of the device between the reference and the measurement input
        int text;      // the reason shown
    } cases[] = {{-70.0, 761}, {20.0, 764}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.gainDb);
        TempDir dir;
        platform::IniFile ini((dir / "settings.ini").string());
        ini.WriteInteger("MLSWhite", "Length", 16384);
        GlobalSettings().Messung.Art = kMeasureWhiteMls;
        platform::VirtualDeviceSettings device = pureDelay(1.0);
        device.gainDb = c.gainDb;
        MlsRig rig{kRate, device};
        auto window = openMlsWindow(rig, (dir / "settings.ini").string(), kRate);
        ASSERT_NE(window->LevelInfo, nullptr);
        EXPECT_FALSE(window->LevelInfo->isVisible());

        rig.startFeeder();
        EXPECT_TRUE(test::clickOnToolbar(window->TBStart));
        ASSERT_TRUE(
            waitFor([&] { return window->LevelInfo->isVisible(); }, std::chrono::seconds(60)));
        const TLevelInfo& info = *window->LevelInfo;
        EXPECT_EQ(info.Label1->text().toStdString(), LanguageText(c.text));
        EXPECT_EQ(info.height(), 35); // one line
        EXPECT_TRUE(info.isWindow());
        // It blinks: the colours change with the timer.
        const QColor before = info.Label1->palette().color(QPalette::Window);
        EXPECT_TRUE(
            waitFor([&] { return info.Label1->palette().color(QPalette::Window) != before; },
                    std::chrono::seconds(60)));

        // The stop (what the Start button posts while a measurement runs) takes it away.
        window->StopMeasurement();
        EXPECT_FALSE(window->MeasurementActive());
        rig.stopFeeder();
        QCoreApplication::processEvents();
        platform::ProcessMessages();
        EXPECT_FALSE(window->LevelInfo->isVisible());
        window->LeaveModule();
        window.reset();
    }
    ClearLanguageTexts();
}

} // namespace
} // namespace quorvel::test
