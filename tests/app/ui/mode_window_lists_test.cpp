// The drop-down lists of the measurement windows with the colour scheme on, as the user opens
// the windows from the main window: the closed face and the opened rows in the scheme's list
// colours, nothing of the style's light faces.
#include "app/mode_switching.h"
#include "app/ui/main_window.h"
#include "core/colour_scheme.h"
#include "core/ui/small_dialogs.h"
#include "main_window_fixture.h"
#include "support/ui/list_colours.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QTest>

namespace quorvel::test {
namespace {

class ModeWindowLists : public MainWindowFixture {};

TEST_F(ModeWindowLists, TheListsOfTheMeasurementWindowsTakeTheSchemesListColours) {
    auto w = open();
    ASSERT_TRUE(waitFor([&] { return w->CurrentWindow() != kModeStarting; }));
    ASSERT_NE(ZORGUI, nullptr);
    ZORGUI->SetUseSkin(true);
    const QColor back = fromBgr(ZORGUI->Color(25));
    const QColor text = fromBgr(ZORGUI->Color(26));
    struct Case {
        std::int32_t mode;
        const char* list;
    };
    // The live analyser's and the transfer window's smoothing, the MLS window's display mode.
    const Case cases[] = {
        {kModeAnalyser, "cbSmooth"}, {kModeTransfer, "cbSmooth"}, {kModeMls, "cbShowMain"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "mode " << c.mode << ", " << c.list);
        w->ModeAction(c.mode)->trigger();
        ASSERT_TRUE(waitFor([&] { return w->CurrentWindow() == c.mode; }));
        QComboBox* list = nullptr;
        ASSERT_TRUE(waitFor([&] {
            list = w->LeftArea()->findChild<QComboBox*>(QString::fromLatin1(c.list));
            return list && list->isVisible() && list->width() > 20;
        }));
        const QImage face = list->grab().toImage();
        EXPECT_GT(ColourShare(face, back), 0.5) << back.name().toStdString();
        // The test's language file names no smoothing: those entries have no text to show.
        const bool named = !list->currentText().isEmpty();
        if (named) EXPECT_GT(ColourShare(face, text), 0.0) << "the entry's text";
        EXPECT_EQ(ColourShare(face, QColor(Qt::white)), 0.0);
        const QImage rows = OpenedListImage(*list);
        ASSERT_FALSE(rows.isNull()) << "the list did not open";
        EXPECT_GT(ColourShare(rows, back), 0.3);
        if (named) EXPECT_GT(ColourShare(rows, text), 0.0) << "the rows' text";
        EXPECT_LT(ColourShare(rows, QColor(Qt::white), 60), 0.05);
    }
    w->CloseCurrentMode();
    ZORGUI->SetUseSkin(false);
}

} // namespace
} // namespace quorvel::test
