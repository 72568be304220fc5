// The main window's quick traces as a user meets them: the coloured menu icons, a CSV curve
// imported as the main trace, stored into a quick trace, renamed and cleared from the menu.
#include "app/quick_traces.h"
#include "app/ui/main_toolbars.h"
#include "core/colour_scheme.h"
#include "core/global_settings.h"
#include "core/ui/small_dialogs.h"
#include "main_window_fixture.h"
#include "toolbars/tb_item.h"
#include "toolbars/ui/tb_image_list.h"
#include "traces/mem_trace.h"
#include "traces/quick_trace_selection.h"

namespace quorvel {
namespace {

namespace fs = std::filesystem;

class MainWindowQuickTracesTest : public test::MainWindowFixture {};

QColor pixel(TTBCustomImageList& images, int index, int x, int y) {
    return images.Image(index).toImage().pixelColor(x, y);
}

TEST_F(MainWindowQuickTracesTest, IconsTakeTheQuickTraceColours) {
    auto w = open();
    settle(*w);
    ASSERT_NE(ZORGUI, nullptr);
    TTBCustomImageList& images = w->QuickTraceImages();
    ASSERT_EQ(images.Count(), 34);
    for (int n = 1; n <= 8; ++n) {
        SCOPED_TRACE(n);
        const QColor scheme = fromBgr(ZORGUI->Color(26 + n));
        // A corner the mark leaves free.
        for (int variant = 0; variant < 3; ++variant)
            EXPECT_EQ(pixel(images, 3 * n + 7 + variant, 1, 1), scheme) << variant;
    }
}

TEST_F(MainWindowQuickTracesTest, AQuickTraceIsStoredRenamedAndClearedFromTheMenu) {
    auto w = open();
    settle(*w);
    GlobalSettings().Dateien.Traces = (dataDir() / "traces").string();
    fs::create_directories(dataDir() / "traces");
    const fs::path csv = dataDir() / "tweeter.csv";
    test::writeFile(csv, "1000,-6.0206,90\n2000,0,0\n4000,3,-45\n");
    w->chooseCsvFile = [&] { return csv.string(); };
    w->renameDialog = [](const std::string& current) {
        EXPECT_EQ(current, "tweeter");
        return std::string("tweeter on axis");
    };
    TTBCustomItem& menu = *w->smQuickTraces;
    auto click = [&](TTBCustomItem& item) {
        ASSERT_TRUE(item.Enabled()) << item.Caption();
        item.Click();
    };
    // The menu as it shows: the CSV import is after the eight traces and the separator.
    if (menu.OnPopup) menu.OnPopup(menu, false);
    click(*menu.Items(9));
    ASSERT_NE(CurrentMainTrace(), nullptr);
    EXPECT_GT(CurrentMainTrace()->GetState(), 0);

    if (menu.OnPopup) menu.OnPopup(menu, false);
    TTBCustomItem& second = *menu.Items(1);
    EXPECT_EQ(second.ImageIndex(), 3 * 2 + 7);
    click(*second.Items(0)); // store
    // The set the analyser of the start-up left selected.
    TMemTrace* stored = w->QuickTraces().Slot(w->QuickTraces().SelectedType(), 2).get();
    ASSERT_GT(stored->GetState(), 0);
    if (menu.OnPopup) menu.OnPopup(menu, false);
    EXPECT_EQ(second.Caption(), "2: tweeter");

    click(*second.Items(1)); // rename
    EXPECT_EQ(stored->GetDisplayName(false), "tweeter on axis");
    if (menu.OnPopup) menu.OnPopup(menu, false);
    EXPECT_EQ(second.Caption(), "2: tweeter on axis");

    // Stored again into a taken trace: asked, and Yes replaces.
    boxes.boxes.clear();
    click(*second.Items(0));
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_NE(boxes.boxes[0].text.find("2"), std::string::npos);

    click(*second.Items(2)); // clear
    EXPECT_EQ(stored->GetState(), 0);
    if (menu.OnPopup) menu.OnPopup(menu, false);
    EXPECT_EQ(second.Caption(), "2: ---");
    EXPECT_FALSE(second.Items(2)->Enabled());
}

} // namespace
} // namespace quorvel
