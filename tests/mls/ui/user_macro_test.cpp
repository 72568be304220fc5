// The MLS window's macro commands and macro pop-up offscreen on the virtual card: the room and
// the electrical macro from their keys and buttons, the user-macro action, which shows the last
// user macro, runs it again, and without one lets the user pick a macro in the pop-up, whose
// answers follow its rows and keys.

#include "../mls_rig.h"
#include "core/colour_scheme.h"
#include "core/global_settings.h"
#include "core/language_texts.h"
#include "graphics/ui/canvas.h"
#include "mls/macro.h"
#include "mls/signal_settings.h"
#include "mls/ui/mls_window.h"
#include "mls/ui/mls_window_support.h"
#include "mls/ui/user_macro_popup.h"
#include "platform/ini.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <chrono>
#include <filesystem>
#include <fstream>

namespace quorvel::test {
namespace {

constexpr int kRate = 48000;

// Does `act` on the first modal window of class W within the time-out; `found` says whether one
// came.
template <class W>
class ModalAct {
public:
    ModalAct(std::function<void(W&)> act, std::chrono::milliseconds limit)
        : act_(std::move(act)), deadline_(std::chrono::steady_clock::now() + limit) {
        timer_.setInterval(10);
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            auto* window = qobject_cast<W*>(QApplication::activeModalWidget());
            if (window && window->isVisible()) {
                timer_.stop();
                found = true;
                act_(*window);
            } else if (std::chrono::steady_clock::now() > deadline_) {
                timer_.stop();
            }
        });
        timer_.start();
    }
    bool found = false;

private:
    std::function<void(W&)> act_;
    std::chrono::steady_clock::time_point deadline_;
    QTimer timer_;
};

void clickRow(TPopUserMakro& popUp, int row) {
    const int h = popUp.pBListe->height();
    const int y = (2 * row + 1) * h / (2 * kMacroPopUpRows);
    QTest::mouseClick(popUp.pBListe, Qt::LeftButton, {}, QPoint(30, y));
}

class UserMacro : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_GT(LoadLanguageFile(std::string(QUORVEL_SOURCE_DIR) + "/lang/English.qllf"), 0);
        // The room and electrical macros 1 and 2 and the user macros 5 and 7: white MLS of 16384
        // samples, one run each, with their own names.
        const std::pair<int, const char*> macros[] = {
            {1, "Room"}, {2, "Direct"}, {5, "Balcony check"}, {7, "Hall response"}};
        for (const auto& [n, name] : macros)
            writeMacro(n, name, false);
        // The program's last user macro: none yet.
        GlobalSettings().Makro.Mode = -1;
        window = openMlsWindow(rig, (dir / "settings.ini").string(), kRate);
    }
    void TearDown() override {
        rig.stopFeeder();
        window->LeaveModule();
        window.reset();
    }
    void writeMacro(int n, const char* name, bool repeat) {
        TZorMakro macro(dir.path().string(), kRate);
        ASSERT_TRUE(macro.Load(n));
        macro.SetModus(kMeasureWhiteMls);
        macro.SetEndlos(repeat);
        macro.SetName(name);
        if (n == 5) macro.SetKurzname("balc");
        if (n == 7) macro.SetKurzname("hall a");
        macro.SetFFTSize(3);
        ASSERT_TRUE(macro.Save());
        platform::IniFile(macro.FileName()).WriteInteger("MLSWhite", "Length", 16384);
    }
    // Waits until a macro run has started and ended; the macro that ran.
    std::int32_t waitForRun() {
        std::int32_t ran = 0;
        const bool started = waitFor(
            [&] {
                ran = window->ActiveMacro();
                return window->MeasurementActive() || ran > 0;
            },
            std::chrono::seconds(20));
        EXPECT_TRUE(started);
        EXPECT_TRUE(
            waitFor([&] { return !window->MeasurementActive(); }, std::chrono::seconds(60)));
        return ran;
    }

    TempDir dir;
    MlsRig rig{kRate, pureDelay(1.0)};
    std::unique_ptr<TMLS> window;
};

TEST_F(UserMacro, TheActionRunsTheLastUserMacroAgain) {
    EXPECT_EQ(window->aUserMakro->text().toStdString(), LanguageText(7));
    EXPECT_EQ(window->aUserMakro->toolTip().toStdString(), LanguageText(7));

    rig.startFeeder();
    window->SelectUserMacro(7);
    EXPECT_TRUE(window->aUserMakro->isChecked());
    EXPECT_EQ(window->ActiveMacro(), 7);
    // The action names the macro now: its short name in upper case, the name in the hint.
    EXPECT_EQ(window->aUserMakro->text(), QStringLiteral("HALL A"));
    EXPECT_EQ(window->aUserMakro->toolTip().toStdString(), LanguageText(48) + "Hall response");
    ASSERT_TRUE(waitFor([&] { return !window->MeasurementActive(); }, std::chrono::seconds(60)));
    EXPECT_FALSE(window->aUserMakro->isChecked());
    EXPECT_EQ(platform::IniFile((dir / "settings.ini").string()).ReadInteger("Makro", "Mode", -1),
              7);

    // The action alone runs 7 again, without asking.
    ModalAct<TPopUserMakro> noPopUp([](TPopUserMakro& p) { p.reject(); }, std::chrono::seconds(2));
    window->aUserMakro->trigger();
    EXPECT_EQ(window->ActiveMacro(), 7);
    EXPECT_TRUE(window->aUserMakro->isChecked());
    // Triggered while it runs, it stops the run.
    window->aUserMakro->trigger();
    ASSERT_TRUE(waitFor([&] { return !window->MeasurementActive(); }, std::chrono::seconds(30)));
    EXPECT_FALSE(window->aUserMakro->isChecked());
    EXPECT_EQ(window->ActiveMacro(), 0);
    EXPECT_FALSE(noPopUp.found);

    // The next window knows it as well.
    TMLS other(rig, (dir / "settings.ini").string(), kRate);
    EXPECT_EQ(other.aUserMakro->text(), QStringLiteral("HALL A"));
}

TEST_F(UserMacro, WithoutALastUserMacroThePopUpChooses) {
    std::string name5;
    std::string description5;
    ModalAct<TPopUserMakro> pick(
        [&](TPopUserMakro& popUp) {
            name5 = popUp.Name(5);
            description5 = popUp.Description(5);
            clickRow(popUp, 4); // the fifth row: macro 5
        },
        std::chrono::seconds(20));
    rig.startFeeder();
    window->aUserMakro->trigger();
    ASSERT_TRUE(pick.found);
    EXPECT_EQ(name5, "Balcony check");
    EXPECT_NE(description5.find(LanguageText(58) + ": 16k"), std::string::npos) << description5;
    EXPECT_NE(description5.find(LanguageText(811)), std::string::npos) << description5;
    EXPECT_EQ(window->ActiveMacro(), 5);
    ASSERT_TRUE(waitFor([&] { return !window->MeasurementActive(); }, std::chrono::seconds(60)));
    EXPECT_EQ(window->LastUserMacro(), 5);
    EXPECT_EQ(window->aUserMakro->text(), QStringLiteral("BALC"));

    // Cancelled, nothing runs.
    GlobalSettings().Makro.Mode = -1;
    ModalAct<TPopUserMakro> cancel(
        [](TPopUserMakro& popUp) { QTest::keyClick(&popUp, Qt::Key_Escape); },
        std::chrono::seconds(20));
    window->aUserMakro->trigger();
    ASSERT_TRUE(cancel.found);
    EXPECT_FALSE(window->MeasurementActive());
    EXPECT_EQ(window->ActiveMacro(), 0);
}

// The room macro's factory correction file lies where the program keeps its data, beside the
// macros and the settings: with the file there the macro list names no missing file, and the
// macro's signal measures with it.
TEST_F(UserMacro, TheRoomMacroFindsItsCorrectionFileWithTheData) {
    std::filesystem::remove(dir / "Makro1.ini"); // the factory's room macro
    std::ofstream(dir / "sircc.QLD") << "x";
    std::string description;
    ModalAct<TPopUserMakro> look(
        [&](TPopUserMakro& popUp) {
            description = popUp.Description(1);
            QTest::keyClick(&popUp, Qt::Key_Escape);
        },
        std::chrono::seconds(20));
    window->aUserMakro->trigger();
    ASSERT_TRUE(look.found);
    const std::string missing = LanguageText(1449).substr(0, LanguageText(1449).find("%1"));
    ASSERT_FALSE(missing.empty());
    EXPECT_EQ(description.find(missing), std::string::npos) << description;
    EXPECT_NE(description.find("sircc.QLD"), std::string::npos) << description;
    TmlsPink pink;
    ASSERT_TRUE(pink.Load(window->Macro().FileName(1)));
    EXPECT_TRUE(pink.CorrOn());
    EXPECT_EQ(pink.GetCFile(), (dir / "sircc.QLD").string());
}

// Beside the open pop-up the information window follows the highlight the arrow keys move,
// closes on a click into it and gives the keys back to the pop-up; both take the colour scheme's
// form and font colours.
TEST_F(UserMacro, TheInformationWindowFollowsThePopUpAndTheScheme) {
    TZORGUI gui((dir / "scheme.ini").string());
    TGUIScheme scheme;
    TZORGUI::DefaultScheme(2, scheme);
    gui.LoadDefaults();
    gui.SetScheme(scheme);
    ZORGUI = &gui;
    QString firstTitle;
    QString afterDown;
    bool hiddenByClick = false;
    QColor popUpBack;
    QColor infoBack;
    ModalAct<TPopUserMakro> act(
        [&](TPopUserMakro& popUp) {
            popUpBack = popUp.pBListe->grab().toImage().pixelColor(5, 5);
            const int h = popUp.pBListe->height();
            QTest::mouseClick(popUp.pBListe, Qt::RightButton, {}, QPoint(30, 13 * h / 24));
            TMakroinfo* info = window->MacroInfo();
            if (!info) return popUp.reject();
            firstTitle = info->windowTitle();
            infoBack = info->grab().toImage().pixelColor(2, 2);
            // The keys stay with the pop-up beside the information window.
            if (!QTest::qWaitForWindowActive(&popUp, 20000)) return popUp.reject();
            QWidget* keys = QApplication::focusWidget();
            if (!keys) return popUp.reject();
            QTest::keyClick(keys, Qt::Key_Down);
            afterDown = info->windowTitle();
            QTest::mouseClick(info, Qt::LeftButton, {}, QPoint(10, 10));
            hiddenByClick = !info->isVisible();
            QTest::keyClick(&popUp, Qt::Key_Escape);
        },
        std::chrono::seconds(20));
    window->aUserMakro->trigger();
    ZORGUI = nullptr;
    ASSERT_TRUE(act.found);
    EXPECT_EQ(firstTitle, QStringLiteral("Hall response"));
    EXPECT_EQ(afterDown, QStringLiteral("Makro 8"));
    EXPECT_TRUE(hiddenByClick);
    const QColor form = PlatformColour(scheme.Color(23));
    EXPECT_EQ(popUpBack, form);
    EXPECT_EQ(infoBack, form);
    EXPECT_FALSE(window->MeasurementActive());
}

// A repeated electrical macro shows its status lines in the status window; the window's OK closes
// it for the rest of the run (the lines that follow do not bring it back), and the next run shows
// it again.
TEST_F(UserMacro, OkClosesTheStatusWindowOfARepeatedRun) {
    writeMacro(2, "Direct", true);
    GlobalSettings().Reg.StatusAn = true;
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(run);
        rig.startFeeder();
        window->EQMessung->trigger();
        ASSERT_TRUE(waitFor([&] { return window->MLSStatus && window->MLSStatus->isVisible(); },
                            std::chrono::seconds(60)));
        QTest::mouseClick(window->MLSStatus->Button1, Qt::LeftButton);
        EXPECT_FALSE(window->MLSStatus->isVisible());
        // Two more results handed over: the run went on through its status lines.
        const std::int32_t before = window->HandOverCount();
        ASSERT_TRUE(waitFor([&] { return window->HandOverCount() >= before + 2; },
                            std::chrono::seconds(60)));
        EXPECT_TRUE(window->MeasurementActive());
        EXPECT_FALSE(window->MLSStatus->isVisible());
        window->EQMessung->trigger(); // stops the run
        ASSERT_TRUE(
            waitFor([&] { return !window->MeasurementActive(); }, std::chrono::seconds(60)));
        rig.stopFeeder();
    }
}

// The macro bar holds the room and the electrical macro before the user macro. Ctrl+R and
// Ctrl+E, typed in the window, run macro 1 and macro 2; each one's button shows its run and
// nothing else's, and drops its check when the run is done.
TEST_F(UserMacro, CtrlRAndCtrlERunTheRoomAndTheElectricalMacro) {
    std::vector<std::string> captions;
    for (int i = 0; i < window->TBToolbar7->Items().Count(); ++i)
        captions.push_back(window->TBToolbar7->Items().Items(i)->Caption());
    EXPECT_EQ(captions,
              (std::vector<std::string>{LanguageText(3440), LanguageText(3441), LanguageText(7)}));
    EXPECT_EQ(window->SmoothMakro->Hint(), LanguageText(3442));
    EXPECT_EQ(window->DirectElectric->Hint(), LanguageText(3443));
    EXPECT_EQ(window->Raummessung->property("category").toString(), QStringLiteral("Messungen"));
    EXPECT_EQ(window->EQMessung->property("category").toString(), QStringLiteral("Messungen"));

    struct Case {
        Qt::Key key;
        std::int32_t macro;
        TTBCustomItem* button;
        TTBCustomItem* other;
    };
    const Case cases[] = {{Qt::Key_R, 1, window->SmoothMakro, window->DirectElectric},
                          {Qt::Key_E, 2, window->DirectElectric, window->SmoothMakro}};
    rig.startFeeder();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.macro);
        QTest::keyClick(window.get(), c.key, Qt::ControlModifier);
        EXPECT_EQ(window->ActiveMacro(), c.macro);
        EXPECT_TRUE(window->MeasurementActive());
        EXPECT_TRUE(c.button->Checked());
        EXPECT_FALSE(c.other->Checked());
        EXPECT_FALSE(window->tbSMM->Checked());
        ASSERT_TRUE(
            waitFor([&] { return !window->MeasurementActive(); }, std::chrono::seconds(60)));
        EXPECT_FALSE(c.button->Checked());
        EXPECT_EQ(window->ActiveMacro(), 0);
        EXPECT_TRUE(window->MainDisplay().HasData());
    }
    // The fixed macros are not the user's last macro.
    EXPECT_EQ(window->LastUserMacro(), -1);
}

// A repeating room macro goes on until its button is clicked again, which stops the run and
// unchecks the button; the compact bar's room and electrical items are the same commands.
TEST_F(UserMacro, TheMacroButtonsStopTheirRunAndTheCompactBarRunsThem) {
    writeMacro(1, "Room", true);
    rig.startFeeder();
    ASSERT_TRUE(clickOnToolbar(window->SmoothMakro));
    EXPECT_EQ(window->ActiveMacro(), 1);
    EXPECT_TRUE(window->SmoothMakro->Checked());
    // Two results handed over: the run repeats.
    const std::int32_t before = window->HandOverCount();
    ASSERT_TRUE(
        waitFor([&] { return window->HandOverCount() >= before + 2; }, std::chrono::seconds(60)));
    EXPECT_TRUE(window->MeasurementActive());
    EXPECT_TRUE(window->SmoothMakro->Checked());
    ASSERT_TRUE(clickOnToolbar(window->SmoothMakro));
    ASSERT_TRUE(waitFor([&] { return !window->MeasurementActive(); }, std::chrono::seconds(30)));
    EXPECT_FALSE(window->SmoothMakro->Checked());
    EXPECT_EQ(window->ActiveMacro(), 0);

    window->SetToolbarStyle(0);
    ASSERT_TRUE(waitFor([&] { return toolbarShowing(window->tbliveroom) != nullptr; },
                        std::chrono::seconds(10)));
    EXPECT_EQ(window->tbliveroom->Caption(), LanguageText(3440));
    EXPECT_EQ(window->tblivede->Caption(), LanguageText(3441));
    EXPECT_EQ(window->tblivede->ShortCut(), ShortCut('E', ssCtrl));
    // The room item stops the repeating run it started, as the macro bar's button does.
    ASSERT_TRUE(clickOnToolbar(window->tbliveroom));
    EXPECT_EQ(window->ActiveMacro(), 1);
    EXPECT_TRUE(window->tbliveroom->Checked());
    ASSERT_TRUE(clickOnToolbar(window->tbliveroom));
    ASSERT_TRUE(waitFor([&] { return !window->MeasurementActive(); }, std::chrono::seconds(30)));
    EXPECT_FALSE(window->tbliveroom->Checked());
    // The electrical item runs macro 2 to its end.
    ASSERT_TRUE(clickOnToolbar(window->tblivede));
    EXPECT_EQ(window->ActiveMacro(), 2);
    EXPECT_TRUE(window->tblivede->Checked());
    ASSERT_TRUE(waitFor([&] { return !window->MeasurementActive(); }, std::chrono::seconds(60)));
    EXPECT_FALSE(window->tblivede->Checked());
    // No room window opened on the way: the room item is the room macro.
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

TEST_F(UserMacro, ThePopUpsAnswers) {
    struct Case {
        const char* what;
        std::function<void(TPopUserMakro&)> act;
        int result;
    };
    const Case cases[] = {
        {"row 1", [](TPopUserMakro& p) { clickRow(p, 0); }, 100},
        {"row 12", [](TPopUserMakro& p) { clickRow(p, 11); }, 111},
        {"digit 1", [](TPopUserMakro& p) { QTest::keyClick(&p, Qt::Key_1); }, 102},
        {"digit 9", [](TPopUserMakro& p) { QTest::keyClick(&p, Qt::Key_9); }, 110},
        {"digit 0", [](TPopUserMakro& p) { QTest::keyClick(&p, Qt::Key_0); }, 111},
        {"down twice and enter",
         [](TPopUserMakro& p) {
             // As the keyboard delivers them: to the control that has the focus.
             if (!QTest::qWaitForWindowActive(&p, 20000)) return p.reject();
             QWidget* keys = QApplication::focusWidget();
             if (!keys) return p.reject();
             QTest::keyClick(keys, Qt::Key_Down);
             QTest::keyClick(keys, Qt::Key_Down);
             QTest::keyClick(keys, Qt::Key_Return);
         },
         99 + 8},
        {"escape", [](TPopUserMakro& p) { QTest::keyClick(&p, Qt::Key_Escape); }, 0},
    };
    for (const Case& c : cases) {
        TPopUserMakro popUp(window->Macro(), kRate, 6, window.get());
        ModalAct<TPopUserMakro> act(c.act, std::chrono::seconds(20));
        EXPECT_EQ(popUp.exec(), c.result) << c.what;
        EXPECT_TRUE(act.found) << c.what;
    }
    // A right click asks for the information on that row's macro, which lists its recipe.
    TPopUserMakro popUp(window->Macro(), kRate, -1, window.get());
    std::int32_t asked = 0;
    popUp.showInfo = [&](std::int32_t n) { asked = n; };
    popUp.show();
    const int h = popUp.pBListe->height();
    QTest::mouseClick(popUp.pBListe, Qt::RightButton, {}, QPoint(30, (2 * 6 + 1) * h / 24));
    EXPECT_EQ(asked, 7);
    EXPECT_EQ(popUp.Highlighted(), 7);
    window->ShowMacroInfo(7);
    ASSERT_NE(window->MacroInfo(), nullptr);
    EXPECT_EQ(window->MacroInfo()->windowTitle(), QStringLiteral("Hall response"));
    const std::string recipe = window->MacroInfo()->Label1->text().toStdString();
    std::string mode;
    MeasurementModeName(kMeasureWhiteMls, mode);
    EXPECT_NE(recipe.find(mode), std::string::npos) << recipe;
    EXPECT_NE(recipe.find("16 kSamples"), std::string::npos) << recipe;
    EXPECT_NE(recipe.find(LanguageText(788)), std::string::npos) << recipe;
    popUp.hide();
}

// A macro that locks the window and measures without the round edge shows both on the side
// frame's buttons and in the lock panel while it runs; the user's state comes back after it.
TEST_F(UserMacro, TheFrameShowsTheLockAndTheRoundEdgeAMacroSets) {
    {
        TZorMakro macro(dir.path().string(), kRate);
        ASSERT_TRUE(macro.Load(5));
        macro.SetFestesFenster(true);
        macro.SetRoundEdge(false);
        ASSERT_TRUE(macro.Save());
    }
    Tmlsframe& frame = *window->mlsframe;
    const auto locked = [&] { return window->StatusPanels[0]->styleSheet().contains("red"); };
    // The buttons show the window's state from the start, and a click changes it. The round
    // edge is on, as the settings file's default has it (a test before may have left the
    // program's settings at their plain values).
    EXPECT_EQ(frame.RoundEdge->Checked(), window->RoundEdge());
    if (!window->RoundEdge()) frame.RoundEdge->Click();
    ASSERT_TRUE(window->RoundEdge());
    EXPECT_TRUE(frame.RoundEdge->Checked());
    EXPECT_FALSE(frame.LockW->Checked());
    frame.RoundEdge->Click();
    EXPECT_FALSE(window->RoundEdge());
    EXPECT_FALSE(frame.RoundEdge->Checked());
    frame.RoundEdge->Click();
    EXPECT_TRUE(window->RoundEdge());

    rig.startFeeder();
    window->SelectUserMacro(5);
    ASSERT_EQ(window->ActiveMacro(), 5);
    EXPECT_TRUE(window->IsLocked());
    EXPECT_TRUE(frame.LockW->Checked());
    EXPECT_TRUE(locked());
    EXPECT_FALSE(window->RoundEdge());
    EXPECT_FALSE(frame.RoundEdge->Checked());
    ASSERT_TRUE(waitFor([&] { return !window->MeasurementActive(); }, std::chrono::seconds(60)));
    EXPECT_FALSE(window->IsLocked());
    EXPECT_FALSE(frame.LockW->Checked());
    EXPECT_FALSE(locked());
    EXPECT_TRUE(window->RoundEdge());
    EXPECT_TRUE(frame.RoundEdge->Checked());
}

// A macro that measures with another signal than the window's leaves the Start item's hint on
// the user's own settings of that signal once it has run.
TEST_F(UserMacro, AfterAMacroOfAnotherSignalStartNamesTheUsersSettings) {
    {
        TZorMakro macro(dir.path().string(), kRate);
        ASSERT_TRUE(macro.Load(5));
        macro.SetModus(kMeasurePinkMls);
        ASSERT_TRUE(macro.Save());
        platform::IniFile(macro.FileName()).WriteInteger("MLSPink", "Length", 32768);
    }
    platform::IniFile((dir / "settings.ini").string()).WriteInteger("MLSPink", "Length", 16384);
    rig.startFeeder();
    window->SelectUserMacro(5);
    ASSERT_EQ(window->ActiveMacro(), 5);
    EXPECT_EQ(mlsPink().Length(), 32768);
    ASSERT_TRUE(waitFor([&] { return !window->MeasurementActive(); }, std::chrono::seconds(60)));
    EXPECT_EQ(mlsPink().Length(), 16384);
    EXPECT_EQ(window->TBStart->Hint(), mlsPink().InfoText(kRate));
}

} // namespace
} // namespace quorvel::test
