// The main window stays within the screen's available area: placed from a stored rectangle
// larger than the screen, and with the MLS window's oscilloscope frame, whose content asks for
// more than the screen has; the placement stored at exit stays within it too.

#include "main_window_fixture.h"
#include "mls/signal_settings.h"
#include "mls/ui/mls_window.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QScreen>

namespace quorvel {
namespace {

class MainWindowScreen : public test::MainWindowFixture {};

TEST_F(MainWindowScreen, TheWindowStaysWithinTheAvailableArea) {
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    // As a window grown beyond the screen left it.
    writeIni("[Allgemein]\nLeft=" + std::to_string(area.left() - 1) +
             "\nTop=" + std::to_string(area.top()) + "\nRight=" + std::to_string(area.right() + 1) +
             "\nBottom=" + std::to_string(area.bottom() + 70) + "\nMode=1\n");
    showAsPlaced = true;
    auto w = open();
    settle(*w);
    const auto within = [&](const char* when) {
        QCoreApplication::processEvents();
        EXPECT_TRUE(area.contains(w->frameGeometry()))
            << when << ": " << w->frameGeometry().width() << "x" << w->frameGeometry().height()
            << "+" << w->frameGeometry().left() << "+" << w->frameGeometry().top();
    };
    within("placed");

    // The oscilloscope, chosen in the MLS window's measurement list.
    w->ModeAction(kModeMls)->trigger();
    ASSERT_EQ(w->CurrentWindow(), kModeMls);
    auto* mls = w->LeftArea()->findChild<TMLS*>();
    ASSERT_NE(mls, nullptr);
    within("MLS window");
    const int before = mls->cbMessModus->currentIndex();
    const int oszi = mls->cbMessModus->findData(kMeasureOszi);
    ASSERT_GE(oszi, 0);
    mls->cbMessModus->setCurrentIndex(oszi);
    emit mls->cbMessModus->activated(oszi);
    ASSERT_TRUE(waitFor([&] { return mls->Foszi->isVisible(); }));
    within("oscilloscope");
    // The measurement kind is a program-wide setting: the next window opens with the one the
    // test found.
    mls->cbMessModus->setCurrentIndex(before);
    emit mls->cbMessModus->activated(before);
    ASSERT_TRUE(waitFor([&] { return !mls->Foszi->isVisible(); }));
    w->CloseCurrentMode();
    within("closed");

    const TWindowPlacement p = w->CurrentPlacement();
    EXPECT_TRUE(area.contains(QRect(QPoint(p.left, p.top), QPoint(p.right - 1, p.bottom - 1))))
        << p.left << " " << p.top << " " << p.right << " " << p.bottom;
}

} // namespace
} // namespace quorvel
