// The owner-drawn lists of the audio page and the audio dialogs as the user opens them from the
// main window (the painter comes from the display helpers through the window's wiring), and the
// page's two bottom lines.
#include "app/settings_pages.h"
#include "app/ui/audio_commands.h"
#include "app/ui/main_window.h"
#include "audio/audio_control.h"
#include "audio/ui/asio_setup_dialog.h"
#include "audio/ui/audio_setup_dialogs.h"
#include "audio/ui/set_io_page.h"
#include "core/colour_scheme.h"
#include "core/ui/small_dialogs.h"
#include "main_window_fixture.h"
#include "platform/ini.h"
#include "support/ui/list_colours.h"
#include "toolbars/tb_item.h"
#include "toolbars/ui/tb_ui_support.h"

#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QStyleOptionViewItem>
#include <QTest>

#include <cstdlib>

namespace quorvel {
namespace audio_page_lists_test {

using test::waitFor;

constexpr const char* kCard = "VIRTUAL SOUND CARD";

// One list row as the list's popup paints it.
QImage paintRow(const QComboBox& combo, int row, bool selected) {
    QAbstractItemDelegate* delegate = combo.view()->itemDelegate();
    QStyleOptionViewItem option;
    option.initFrom(combo.view());
    option.rect = QRect(0, 0, 240, 18);
    option.state = QStyle::State_Enabled;
    if (selected) option.state |= QStyle::State_Selected;
    QImage image(option.rect.size(), QImage::Format_RGB32);
    image.fill(Qt::magenta);
    QPainter painter(&image);
    delegate->paint(&painter, option, combo.model()->index(row, combo.modelColumn()));
    return image;
}

using test::ColourShare;
using test::NearColour;

double share(const QImage& image, QColor colour) {
    return ColourShare(image, colour);
}

QColor schemeColour(int n) {
    return fromBgr(ZORGUI->Color(n));
}

// A row of an owner-drawn list: the scheme's list colour behind the text, the two swapped for
// the selected row.
void expectSchemeRows(const QComboBox& combo, const char* name) {
    SCOPED_TRACE(name);
    ASSERT_GT(combo.count(), 0);
    EXPECT_GT(share(paintRow(combo, 0, false), schemeColour(25)), 0.6);
    EXPECT_GT(share(paintRow(combo, 0, true), schemeColour(26)), 0.6);
}

template <class Dialog>
Dialog* modalDialog() {
    return qobject_cast<Dialog*>(QApplication::activeModalWidget());
}

class AudioPageListsTest : public test::SkinnedMainWindowFixture {
protected:
    // Setup -> Audio I/O.
    static TSetIO* openAudioPage(TZORMAT& w) {
        w.PageAction(kAudioSettingsPage)->trigger();
        if (!waitFor([&] { return w.CurrentWindow() == kAudioSettingsPage; })) return nullptr;
        return w.LeftArea()->findChild<TSetIO*>();
    }
    // Picks a driver layer in the page's list with the keyboard, as the user does.
    static void chooseLayer(TSetIO& page, int kind) {
        page.cbModeOut->setFocus();
        while (page.cbModeOut->currentData().toInt() != kind) {
            const int before = page.cbModeOut->currentIndex();
            QTest::keyClick(page.cbModeOut, Qt::Key_Down);
            if (page.cbModeOut->currentIndex() == before) break;
        }
    }
};

// Each driver layer's row shows its icon at the left and the text after it (20 pixels in, 34
// after the wider ASIO icon), on the scheme's list colour; the closed list shows the chosen
// layer's icon too.
TEST_F(AudioPageListsTest, TheDriverListShowsEachLayersIconBeforeItsText) {
    test::writeFile(audioFile(), "[Common]\nAudio Mode=0\n");
    auto w = openSkinned();
    TSetIO* page = openAudioPage(*w);
    ASSERT_NE(page, nullptr);
    const QComboBox& list = *page->cbModeOut;
    ASSERT_EQ(list.count(), 3);
    const QColor back = schemeColour(25);
    for (int row = 0; row < list.count(); ++row) {
        const int kind = list.itemData(row).toInt();
        SCOPED_TRACE(kind);
        const QImage painted = paintRow(list, row, false);
        // What the left part must be: the icon on the list colour.
        QImage expected(painted.size(), QImage::Format_RGB32);
        expected.fill(back);
        int textX = 20;
        {
            QPainter p(&expected);
            if (kind == kAudioDriverWave) p.drawPixmap(1, 0, page->iWave);
            if (kind == kAudioDriverDirect) p.drawPixmap(QRect(1, 0, 16, 16), page->DSound);
            if (kind == kAudioDriverAsio) {
                p.drawPixmap(1, -8, page->IAsio);
                textX = 34;
            }
        }
        bool iconShown = true;
        for (int y = 0; y < painted.height(); ++y)
            for (int x = 0; x < textX; ++x)
                iconShown = iconShown && painted.pixel(x, y) == expected.pixel(x, y);
        EXPECT_TRUE(iconShown);
        bool textShown = false;
        for (int y = 0; y < painted.height(); ++y)
            for (int x = textX; x < painted.width(); ++x)
                textShown = textShown || NearColour(QColor(painted.pixel(x, y)), schemeColour(26));
        EXPECT_TRUE(textShown);
        EXPECT_GT(share(paintRow(list, row, true), schemeColour(26)), 0.6);
    }
    // The face: the wave icon's blue is there.
    ASSERT_EQ(list.currentData().toInt(), kAudioDriverWave);
    EXPECT_GT(share(page->cbModeOut->grab().toImage(), QColor(0, 70, 170)), 0.0);
    w->CloseCurrentMode();
}

// "Settings..." of the wave and of the DirectSound layer: with the scheme on, the dialogs'
// device and rate lists are drawn by their owner in the scheme's list colours.
// The ASIO driver list and the input routing take the driver list's colours on their faces.
TEST_F(AudioPageListsTest, TheOtherListsFacesTakeTheDriverListsColours) {
    test::writeFile(audioFile(), "[Common]\nAudio Mode=0\n");
    auto w = openSkinned();
    TSetIO* page = openAudioPage(*w);
    ASSERT_NE(page, nullptr);
    for (QComboBox* list : {page->cbAsioTreiber, page->cbInputRouting}) {
        SCOPED_TRACE(list->objectName().toStdString());
        list->resize(240, list->sizeHint().height());
        const QImage face = list->grab().toImage();
        EXPECT_GT(share(face, schemeColour(25)), 0.5);
        EXPECT_EQ(share(face, QColor(Qt::white)), 0.0);
    }
    w->CloseCurrentMode();
}

TEST_F(AudioPageListsTest, TheDeviceDialogsListsAreOwnerDrawn) {
    test::writeFile(audioFile(), "[Common]\nAudio Mode=0\n");
    auto w = openSkinned();
    TSetIO* page = openAudioPage(*w);
    ASSERT_NE(page, nullptr);
    for (const int kind : {kAudioDriverWave, kAudioDriverDirect}) {
        SCOPED_TRACE(kind);
        chooseLayer(*page, kind);
        ASSERT_EQ(page->PageMode(), kind);
        test::Script script;
        script.then("dialog shown", [] { return modalDialog<TDeviceSetupForm>() != nullptr; })
            .thenDo("look at the lists", [] {
                TDeviceSetupForm* d = modalDialog<TDeviceSetupForm>();
                expectSchemeRows(*d->cbInput, "input devices");
                expectSchemeRows(*d->cbOutput, "output devices");
                expectSchemeRows(*d->cbSampleRate, "rates");
                d->bbCancel->click();
            });
        script.start();
        QTest::mouseClick(page->bbSetup, Qt::LeftButton);
        EXPECT_TRUE(script.finished()) << script.failedStep();
    }
    w->CloseCurrentMode();
}

class AsioListsTest : public AudioPageListsTest {
protected:
    void SetUp() override {
        AudioPageListsTest::SetUp();
        TASIOAssign table;
        table.Add("Straight", kCard, 0, 0, 1);
        table.Add("Swapped", kCard, 0, 1, 0);
        table.SaveToFile((dataDir() / "ASIOAssign.aad").string());
        test::writeFile(audioFile(), "[Common]\nAudio Mode=2\n");
    }
};

// The four quick buttons' lists (from the generator's popup) and the assignment editor's three
// channel lists (ASIO settings on the audio page, "New").
TEST_F(AsioListsTest, TheAssignmentDialogsListsAreOwnerDrawn) {
    auto w = openSkinned();
    ASSERT_EQ(settings.AudioDriver, kAudioDriverAsio);
    test::Script bind;
    bind.then("dialog shown", [] { return modalDialog<TaatoButton>() != nullptr; })
        .thenDo("look at the lists", [] {
            TaatoButton* d = modalDialog<TaatoButton>();
            for (QComboBox* list : d->Lists)
                expectSchemeRows(*list, "button list");
            d->BitBtn2->click();
        });
    bind.start();
    w->AudioCommands().pSigGenPopup(); // the popup enables its items for the running driver
    w->AudioCommands().AssignButtons->Click();
    EXPECT_TRUE(bind.finished()) << bind.failedStep();

    TSetIO* page = openAudioPage(*w);
    ASSERT_NE(page, nullptr);
    ASSERT_EQ(page->PageMode(), kAudioDriverAsio);
    bool edited = false;
    test::Script setup;
    setup.then("dialog shown", [] { return modalDialog<TFSetAsio>() != nullptr; })
        .thenDo("a new assignment", [&] {
            TFSetAsio* d = modalDialog<TFSetAsio>();
            d->editorHook = [&](TfSetLSParam& editor) {
                expectSchemeRows(*editor.cbInRef, "reference");
                expectSchemeRows(*editor.cbInMic, "measurement");
                expectSchemeRows(*editor.cbOut, "output");
                edited = true;
                return false;
            };
            d->bbNew->click();
            d->bbCancel->click();
        });
    setup.start();
    QTest::mouseClick(page->bSetAsio, Qt::LeftButton);
    EXPECT_TRUE(setup.finished()) << setup.failedStep();
    EXPECT_TRUE(edited);
    w->CloseCurrentMode();
}

// A closed list's face: the scheme's list colour behind the chosen entry, written in the list's
// text colour (a disabled list greyed); nothing of the style's light face is left. Opened with a
// click, its rows are in the same colours.
void expectSchemeFace(QComboBox& list, const char* name) {
    SCOPED_TRACE(name);
    ASSERT_GT(list.width(), 20);
    const QImage face = list.grab().toImage();
    EXPECT_EQ(share(face, QColor(Qt::white)), 0.0);
    if (!list.isEnabled()) {
        // A disabled list does not look like an enabled one: greyed as a disabled edit.
        EXPECT_LT(share(face, schemeColour(25)), 0.5) << "the enabled list colour";
        EXPECT_EQ(share(face, schemeColour(26)), 0.0) << "the enabled text colour";
        return;
    }
    EXPECT_GT(share(face, schemeColour(25)), 0.5) << schemeColour(25).name().toStdString();
    EXPECT_GT(share(face, schemeColour(26)), 0.0) << "the entry's text";
    if (list.count() == 0) return;
    const QImage rows = test::OpenedListImage(list);
    ASSERT_FALSE(rows.isNull()) << "the list did not open";
    EXPECT_GT(share(rows, schemeColour(25)), 0.3);
    EXPECT_GT(share(rows, schemeColour(26)), 0.0) << "the rows' text";
    EXPECT_LT(ColourShare(rows, QColor(Qt::white), 60), 0.05);
}

// With the scheme on, the drop-down lists of the ASIO dialogs show the list colours on their
// closed faces: the setup dialog's five lists (ASIO settings on the audio page), the recall
// dialog's list (the generator popup's "ASIO channel assignment") and the small selector's
// (Backspace).
TEST_F(AsioListsTest, TheAsioDialogsListFacesTakeTheSchemesListColours) {
    auto w = openSkinned();
    ASSERT_EQ(settings.AudioDriver, kAudioDriverAsio);
    TSetIO* page = openAudioPage(*w);
    ASSERT_NE(page, nullptr);
    ASSERT_EQ(page->PageMode(), kAudioDriverAsio);
    test::Script setup;
    setup.then("dialog shown", [] { return modalDialog<TFSetAsio>() != nullptr; })
        .thenDo("look at the lists", [] {
            TFSetAsio* d = modalDialog<TFSetAsio>();
            expectSchemeFace(*d->cbUseDelay, "delay mode");
            expectSchemeFace(*d->cbOutMode, "output mode");
            expectSchemeFace(*d->cbSplitRef, "split reference");
            expectSchemeFace(*d->cbCS, "clock source");
            expectSchemeFace(*d->cbSampleRate, "sample rate");
            d->bbCancel->click();
        });
    setup.start();
    QTest::mouseClick(page->bSetAsio, Qt::LeftButton);
    EXPECT_TRUE(setup.finished()) << setup.failedStep();
    w->CloseCurrentMode();

    TAudioCommands& c = w->AudioCommands();
    test::Script recall;
    recall.then("dialog shown", [] { return modalDialog<TAARecall>() != nullptr; })
        .thenDo("look at the list", [] {
            TAARecall* d = modalDialog<TAARecall>();
            expectSchemeFace(*d->cbNeu, "recall");
            d->BitBtn2->click();
        });
    recall.start();
    c.pSigGenPopup();
    c.asioSelect->Click();
    EXPECT_TRUE(recall.finished()) << recall.failedStep();

    test::Script small;
    small.then("dialog shown", [] { return modalDialog<TTSASS>() != nullptr; })
        .thenDo("look at the list", [] {
            TTSASS* d = modalDialog<TTSASS>();
            expectSchemeFace(*d->cbASS, "small selector");
            QTest::keyClick(d, Qt::Key_Escape);
        });
    small.start();
    QApplication::setActiveWindow(w.get());
    if (QWidget* focus = QApplication::focusWidget()) focus->clearFocus();
    QTest::keyClick(w.get(), Qt::Key_Backspace);
    EXPECT_TRUE(small.finished()) << small.failedStep();
}

// A driver that crashed the program: "Re-enable" on the audio page offers it in an owner-drawn
// list, chosen and (as the only one) not to be changed; the dialog's button enables it again.
TEST_F(AsioListsTest, TheReenableDialogOffersTheDriversInAnOwnerDrawnList) {
    {
        platform::IniFile ini(audioFile().string());
        ini.WriteInteger("ASIO", "CC", 1);
        ini.WriteString("ASIO", "CS0", "OTHER CARD");
    }
    auto w = openSkinned();
    TSetIO* page = openAudioPage(*w);
    ASSERT_NE(page, nullptr);
    ASSERT_FALSE(page->bbUnlock->isHidden());
    test::Script unlock;
    unlock.then("dialog shown", [] { return modalDialog<QDialog>() != nullptr; })
        .thenDo("enable the driver", [] {
            QDialog* d = modalDialog<QDialog>();
            auto* list = d->findChild<QComboBox*>();
            ASSERT_NE(list, nullptr);
            EXPECT_EQ(list->currentText(), "OTHER CARD");
            EXPECT_FALSE(list->isEnabled());
            expectSchemeRows(*list, "crashed drivers");
            d->findChildren<QPushButton*>().front()->click(); // the dialog's first: enable
        });
    unlock.start();
    QTest::mouseClick(page->bbUnlock, Qt::LeftButton);
    EXPECT_TRUE(unlock.finished()) << unlock.failedStep();
    EXPECT_TRUE(page->bbUnlock->isHidden());
    EXPECT_EQ(platform::IniFile(audioFile().string()).ReadInteger("ASIO", "CC", -1), 0);
    w->CloseCurrentMode();
}

} // namespace audio_page_lists_test
} // namespace quorvel
