// The drop-down lists of the measurement windows with the colour scheme on, as the user opens
// the windows from the main window: the closed face and the opened rows in the scheme's list
// colours, nothing of the style's light faces.
#include "app/mode_switching.h"
#include "app/ui/main_window.h"
#include "core/colour_scheme.h"
#include "core/ui/small_dialogs.h"
#include "main_window_fixture.h"
#include "mls/ui/mls_window.h"
#include "support/ui/list_colours.h"
#include "toolbars/tb_item.h"
#include "toolbars/ui/tb_toolbar.h"
#include "toolbars/ui/tb_ui_support.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QTest>

#include <vector>

namespace quorvel::test {
namespace {

class ModeWindowLists : public SkinnedMainWindowFixture {
protected:
    // A closed list's face in the list colours and, opened with a click, its rows.
    static void expectListColours(QComboBox& list) {
        SCOPED_TRACE(list.objectName().toStdString());
        const QColor back = fromBgr(ZORGUI->Color(25));
        const QColor text = fromBgr(ZORGUI->Color(26));
        const QImage face = list.grab().toImage();
        EXPECT_GT(ColourShare(face, back), 0.5) << back.name().toStdString();
        // The test's language file names no smoothing: those entries have no text to show.
        const bool named = !list.currentText().isEmpty();
        if (named) {
            EXPECT_GT(ColourShare(face, text), 0.0) << "the entry's text";
        }
        EXPECT_EQ(ColourShare(face, QColor(Qt::white)), 0.0);
        const QImage rows = OpenedListImage(list);
        ASSERT_FALSE(rows.isNull()) << "the list did not open";
        EXPECT_GT(ColourShare(rows, back), 0.3);
        if (named) {
            EXPECT_GT(ColourShare(rows, text), 0.0) << "the rows' text";
        }
        EXPECT_LT(ColourShare(rows, QColor(Qt::white), 60), 0.05);
    }
};

TEST_F(ModeWindowLists, TheListsOfTheMeasurementWindowsTakeTheSchemesListColours) {
    auto w = openSkinned();
    ASSERT_NE(ZORGUI, nullptr);
    struct Case {
        std::int32_t mode;
        std::vector<const char*> lists;
    };
    // The live analyser's and the transfer window's smoothing, the MLS window's display mode and
    // signal, the feedback finder's three settings.
    const Case cases[] = {{kModeAnalyser, {"cbSmooth"}},
                          {kModeTransfer, {"cbSmooth"}},
                          {kModeMls, {"cbShowMain", "cbMessModus"}},
                          {kModeFeedback, {"ComboBox1", "ComboBox2", "ComboBox3"}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "mode " << c.mode);
        w->ModeAction(c.mode)->trigger();
        ASSERT_TRUE(waitFor([&] { return w->CurrentWindow() == c.mode; }));
        for (const char* name : c.lists) {
            QComboBox* list = nullptr;
            ASSERT_TRUE(waitFor([&] {
                list = w->findChild<QComboBox*>(QString::fromLatin1(name));
                return list && list->isVisible() && list->width() > 20;
            })) << name;
            expectListColours(*list);
        }
    }
    w->CloseCurrentMode();
}

// The MLS window's signal menu: each signal's set-up dialog shows its drop-down lists in the
// list colours.
TEST_F(ModeWindowLists, TheSignalSetupDialogsListsTakeTheSchemesListColours) {
    auto w = openSkinned();
    ASSERT_NE(ZORGUI, nullptr);
    w->ModeAction(kModeMls)->trigger();
    ASSERT_TRUE(waitFor([&] { return w->CurrentWindow() == kModeMls; }));
    TMLS* mls = w->LeftArea()->findChild<TMLS*>();
    ASSERT_NE(mls, nullptr);
    TTBCustomItem* signal = nullptr;
    for (int i = 0; i < mls->MlsMenu->Items().Count(); ++i)
        if (mls->MlsMenu->Items().Items(i)->Name() == "smSignal")
            signal = mls->MlsMenu->Items().Items(i);
    ASSERT_NE(signal, nullptr);
    int dialogs = 0;
    for (int i = 0; i < signal->Count(); ++i) {
        TTBCustomItem* item = signal->Items(i);
        const std::string& caption = item->Caption();
        if (!caption.ends_with("...")) continue; // the set-up of one signal
        SCOPED_TRACE(caption);
        ++dialogs;
        int lists = 0;
        Script look;
        look.then("dialog shown",
                  [] { return qobject_cast<QDialog*>(QApplication::activeModalWidget()); })
            .thenDo("look at the lists", [&] {
                auto* d = qobject_cast<QDialog*>(QApplication::activeModalWidget());
                for (QComboBox* list : d->findChildren<QComboBox*>()) {
                    if (!list->isVisible()) continue;
                    ++lists;
                    expectListColours(*list);
                }
                QTest::keyClick(d, Qt::Key_Escape);
            });
        look.start();
        item->Click();
        EXPECT_TRUE(look.finished()) << look.failedStep();
        EXPECT_GT(lists, 0);
    }
    EXPECT_EQ(dialogs, 4);
    w->CloseCurrentMode();
}

} // namespace
} // namespace quorvel::test
