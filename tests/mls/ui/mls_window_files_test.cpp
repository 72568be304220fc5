// The MLS window's time files, mouse, keys, markers and side frame offscreen: files written by
// Python load (or are refused with the record kept), a second response is drawn in its own colour,
// exports wait for the oscilloscope, a narrow band opens the tool menu and a wide one sets the
// window, the key table moves the cursor, F9 opens the signal's set-up, and the side frame shows
// the toolbars of either layout.

#include "../mls_rig.h"
#include "core/colour_scheme.h"
#include "core/global_settings.h"
#include "core/language_texts.h"
#include "core/mess_info.h"
#include "graphics/ui/canvas.h"
#include "mls/ir_display.h"
#include "mls/signal_settings.h"
#include "mls/time_files.h"
#include "mls/ui/mls_frame.h"
#include "mls/ui/mls_window.h"
#include "mls/ui/mls_window_support.h"
#include "mls/ui/signal_setup_dialogs.h"
#include "platform/qt/virtual_keys.h"
#include "support/oracle.h"
#include "support/temp_dir.h"
#include "toolbars/ui/tb_toolbar.h"
#include "traces/markers.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>
#include <QTimer>

namespace quorvel::test {
namespace {

constexpr int kRate = 48000;

class MlsFiles : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_GT(LoadLanguageFile(std::string(QUORVEL_SOURCE_DIR) + "/lang/English.qllf"), 0);
        ASSERT_TRUE(runOracle("mls_time_files.py", {"write", dir.path().string()}, dir / "log"))
            << readFile(dir / "log");
        IRDisplay().Reset();
        IRDisplayLatch().Reset();
        CurrentMessInfo() = EmptyMessInfo();
        GlobalSettings().Messung.Art = kMeasureWhiteMls;
        window = openMlsWindow(rig, (dir / "settings.ini").string(), kRate, QSize(1000, 640));
        window->showFileMessage = [this](const std::string& t, const std::string& c) {
            messages.push_back(t + "|" + c);
        };
    }
    void TearDown() override {
        if (window) window->LeaveModule();
        window.reset();
    }
    std::string path(const char* name) const { return (dir / name).string(); }
    // A mouse event of the view at x.
    void mouse(QWidget* w, QEvent::Type type, Qt::MouseButton button, int x) {
        const QPointF at(x, 20);
        QMouseEvent e(type, at, w->mapToGlobal(at), button,
                      type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::MouseButtons(button),
                      Qt::NoModifier);
        QApplication::sendEvent(w, &e);
    }

    TempDir dir;
    MlsRig rig{kRate, pureDelay(2.0)};
    std::unique_ptr<TMLS> window;
    std::vector<std::string> messages;
};

TEST_F(MlsFiles, AWaveResponseLoadsWithItsNameAndARefusedFileKeepsIt) {
    ASSERT_TRUE(window->OpenTimeFile(path("mono.wav")));
    EXPECT_TRUE(window->MainDisplay().HasData());
    EXPECT_EQ(window->MainDisplay().Length(), 6);
    EXPECT_EQ(window->MainDisplay().PeakIndex(), 4);
    EXPECT_EQ(window->Panel6->text(), QStringLiteral("mono"));
    const std::vector<double> before = window->MainDisplay().Samples();
    const std::vector<double> buffer(window->IRBufferPointer().begin(),
                                     window->IRBufferPointer().begin() + 6);
    EXPECT_EQ(before, buffer);

    for (const char* refused : {"stereo.wav", "toolong.qld", "negative.qld", "rate0.qld"}) {
        messages.clear();
        EXPECT_FALSE(window->OpenTimeFile(path(refused))) << refused;
        EXPECT_EQ(messages.size(), 1u) << refused;
        EXPECT_EQ(window->MainDisplay().Samples(), before) << refused;
        EXPECT_EQ(std::vector<double>(window->IRBufferPointer().begin(),
                                      window->IRBufferPointer().begin() + 6),
                  buffer)
            << refused;
        EXPECT_EQ(window->GetMeasurementInfo().Count, 6) << refused;
    }
    messages.clear();
    window->OpenTimeFile(path("stereo.wav"));
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0], LanguageText(14) + "\r" + LanguageText(15) + "|" + path("stereo.wav"));

    ASSERT_TRUE(window->OpenTimeFile(path("signal.qtf")));
    EXPECT_EQ(window->MainDisplay().Length(), 1024);
}

TEST_F(MlsFiles, TheSecondResponseIsDrawnInItsOwnColour) {
    ASSERT_TRUE(window->OpenTimeFile(path("signal.qtf")));
    window->SetBorders(0, 1000);
    TGUIScheme scheme;
    TZORGUI::DefaultScheme(0, scheme);
    const QColor second = PlatformColour(scheme.Color(12));
    const auto count = [&] {
        const QImage image = window->pBTop32->grab().toImage();
        int n = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                n += QColor(image.pixel(x, y)) == second;
        return n;
    };
    EXPECT_EQ(count(), 0);
    ASSERT_TRUE(window->LoadSecondIR(path("good.qld"), true));
    EXPECT_TRUE(window->SecondShown());
    EXPECT_GT(count(), 20);
    window->HideSecondIR();
    EXPECT_EQ(count(), 0);
}

TEST_F(MlsFiles, ExportsWaitWhileTheOscilloscopeOwnsTheRecord) {
    ASSERT_TRUE(window->OpenTimeFile(path("mono.wav")));
    window->SelectMeasurementType(kMeasureOszi);
    EXPECT_FALSE(window->ExportsAllowed());
    EXPECT_FALSE(window->SaveTimeFile(2, path("out.wav")));
    EXPECT_FALSE(std::filesystem::exists(dir / "out.wav"));
    window->SelectMeasurementType(kMeasureWhiteMls);
    ASSERT_TRUE(window->SaveTimeFile(2, path("out.wav")));
    ASSERT_TRUE(window->SaveTimeFile(1, path("out.qld")));
    // The saved time file reads back as it was.
    const TTimeFileRead back = ReadTimeFile(path("out.qld"), kTimeFileQld, 16, 0);
    ASSERT_EQ(back.Status, TimeFileStatus::Ok);
    EXPECT_EQ(back.Samples, (std::vector<double>{0, 100, -3000, 32767, -32768, 5}));
}

TEST_F(MlsFiles, BandsOnTheViewSetTheWindowOrOpenTheToolMenu) {
    ASSERT_TRUE(window->OpenTimeFile(path("signal.qtf")));
    window->SetBorders(0, 1000);
    QWidget* view = window->pBTop32;
    int menus = 0;
    window->toolMenuHook = [&](QPoint) { ++menus; };
    mouse(view, QEvent::MouseButtonPress, Qt::RightButton, 100);
    mouse(view, QEvent::MouseMove, Qt::RightButton, 105);
    mouse(view, QEvent::MouseButtonRelease, Qt::RightButton, 105);
    EXPECT_EQ(menus, 1);
    EXPECT_EQ(window->LeftBorder(), 0);
    EXPECT_EQ(window->RightBorder(), 1000);
    const int w = view->width();
    mouse(view, QEvent::MouseButtonPress, Qt::RightButton, w / 2);
    mouse(view, QEvent::MouseMove, Qt::RightButton, w / 4);
    mouse(view, QEvent::MouseButtonRelease, Qt::RightButton, w / 4);
    EXPECT_EQ(menus, 1);
    EXPECT_EQ(window->LeftBorder(), static_cast<int>(std::lround(w / 4 * 1000.0 / w)));
    EXPECT_EQ(window->RightBorder(), static_cast<int>(std::lround(w / 2 * 1000.0 / w)));
    // A left click in cursor mode puts the cursor there.
    window->SetBorders(0, 1000);
    mouse(view, QEvent::MouseButtonPress, Qt::LeftButton, w / 10);
    EXPECT_EQ(window->CursorPosition(), static_cast<int>(std::lround(w / 10 * 1000.0 / w)));
}

TEST_F(MlsFiles, KeysMoveTheCursorAndSetMarkers) {
    ASSERT_TRUE(window->OpenTimeFile(path("signal.qtf")));
    const int n = 1024;
    window->SetBorders(0, n - 1);
    window->SetTool(TTimeTool::Cursor);
    for (int i = 0; i < 200; ++i) // from the middle to the end with Page Up
        EXPECT_EQ(window->HandleKeyDown(platform::VK_PRIOR, 0), 0);
    EXPECT_EQ(window->CursorPosition(), n - 1);
    EXPECT_EQ(window->HandleKeyDown(platform::VK_LEFT, platform::kCtrlState), 0);
    EXPECT_EQ(window->CursorPosition(), n - 101);
    EXPECT_EQ(window->HandleKeyDown('1', platform::kAltState), 0);
    EXPECT_TRUE(window->Marker(1).IsActive());
    EXPECT_DOUBLE_EQ(window->Marker(1).GetValue(), ((n - 101) * 1000.0 - 200000.0) / kRate);
    EXPECT_EQ(window->HandleKeyDown('1', platform::kCtrlState), 0);
    EXPECT_FALSE(window->Marker(1).IsActive());
    // Keys the window does not use come back.
    EXPECT_EQ(window->HandleKeyDown('Q', 0), 'Q');
    // The move-right tool moves the right border.
    window->SetTool(TTimeTool::MoveRight);
    const int right = window->RightBorder();
    EXPECT_EQ(window->HandleKeyDown(platform::VK_LEFT, platform::kShiftState), 0);
    EXPECT_EQ(window->RightBorder(), right - 10);
}

TEST_F(MlsFiles, F9OpensTheSweepSetUpAndOkKeepsIt) {
    window->SelectMeasurementType(kMeasureSweep);
    SweepMess() = TSweepMess();
    bool found = false;
    QTimer watch;
    watch.setInterval(10);
    QObject::connect(&watch, &QTimer::timeout, [&] {
        auto* d = qobject_cast<TfSetSweep*>(QApplication::activeModalWidget());
        if (!d) return;
        watch.stop();
        found = true;
        EXPECT_EQ(d->seHigh->maximum(), kRate / 2 - 2);
        d->seLow->setValue(123);
        d->bOK->click();
    });
    watch.start();
    EXPECT_EQ(window->HandleKeyDown(platform::VK_F(9), 0), 0);
    EXPECT_TRUE(found);
    EXPECT_EQ(SweepMess().Low(), 123.0);
    TSweepMess stored;
    ASSERT_TRUE(stored.Load(path("settings.ini")));
    EXPECT_EQ(stored.Low(), 123.0);
}

TEST_F(MlsFiles, TheSideFrameShowsTheToolbarsOfEitherLayout) {
    Tmlsframe* frame = window->mlsframe;
    ASSERT_NE(frame, nullptr);
    frame->SetLayout(1);
    for (TTBToolbar* t :
         {frame->MFTBToolbar1, frame->MFTBToolbar2, frame->MFTBToolbar3, frame->TBToolbar1})
        EXPECT_TRUE(t->isVisibleTo(frame));
    EXPECT_FALSE(frame->TBLive->isVisibleTo(frame));
    frame->SetLayout(0);
    EXPECT_TRUE(frame->TBLive->isVisibleTo(frame));
    EXPECT_FALSE(frame->MFTBToolbar1->isVisibleTo(frame));
    EXPECT_EQ(LiveCaption("12345678901234567890"), "123456789012345..");
    EXPECT_EQ(LiveCaption("12345678901234567"), "12345678901234567");
    window->SetWindowEditable(false, true);
    EXPECT_FALSE(frame->SetFull->Enabled());
    EXPECT_TRUE(frame->LockW->Checked());
}

} // namespace
} // namespace quorvel::test

namespace quorvel::test {
namespace {

TEST(UserWindowList, KeysChooseWindowsAndShiftFRunsUserMacros) {
    std::vector<int> chosen;
    std::vector<int> macros;
    GlobalSettings().UserWindows[0] = TUserWindow{"Ten", 1000, 10000, 1};
    auto* list = new TUserMakroPop([&](int n) { chosen.push_back(n); });
    list->runMacro = [&](int n) { macros.push_back(n); };
    list->show();
    EXPECT_EQ(list->ListBox1->count(), 12);
    EXPECT_EQ(TUserMakroPop::WindowDescription(GlobalSettings().UserWindows[0]),
              LanguageText(796) + ": 1.00" + LanguageText(792) + ", " + LanguageText(791) +
                  ": 10.00" + LanguageText(792));
    QTest::keyClick(list, Qt::Key_0);
    QTest::keyClick(list, Qt::Key_3);
    EXPECT_EQ(chosen, (std::vector<int>{12, 5}));
    for (const auto& [f, macro] : {std::pair{1, 3}, std::pair{2, 4}, std::pair{10, 12}})
        EXPECT_EQ(TUserMakroPop::MacroOfShiftF(f), macro);
    auto* again = new TUserMakroPop([&](int n) { chosen.push_back(n); });
    again->runMacro = [&](int n) { macros.push_back(n); };
    again->show();
    QTest::keyClick(again, Qt::Key_F1, Qt::ShiftModifier);
    EXPECT_EQ(macros, (std::vector<int>{3}));
    delete list;
    delete again;
}

} // namespace
} // namespace quorvel::test

namespace quorvel::test {
namespace {

TEST_F(MlsFiles, RepeatedMeasurementsShowTheirStatusLines) {
    GlobalSettings().Reg.StatusAn = true;
    window->aRepeatIT->setChecked(true);
    rig.startFeeder();
    QTest::mouseClick(window->TBStart, Qt::LeftButton);
    const bool shown =
        waitFor([&] { return window->MLSStatus && window->MLSStatus->ListBox1->count() >= 2; },
                std::chrono::seconds(60));
    window->StopMeasurement();
    rig.stopFeeder();
    ASSERT_TRUE(shown);
    EXPECT_TRUE(window->MLSStatus->isVisible());
    EXPECT_EQ(window->MLSStatus->ListBox1->currentRow(), window->MLSStatus->ListBox1->count() - 1);
    // It hides itself a while after the run ends.
    EXPECT_TRUE(waitFor([&] { return !window->MLSStatus->isVisible(); }, std::chrono::seconds(10)));
}

} // namespace
} // namespace quorvel::test
