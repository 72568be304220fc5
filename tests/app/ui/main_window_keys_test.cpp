// The main window's keys: what reaches the open measurement window's key entry, with the focus in
// a control that takes typed input and outside one; the channel panels of the meters with F8/F9;
// Space between the MLS and the transfer-function window; the system information box.
#include "app/mode_switching.h"
#include "app/ui/level_bar.h"
#include "app/ui/setup_ex.h"
#include "core/hot_keys.h"
#include "core/mode_window.h"
#include "core/os_info.h"
#include "main_window_fixture.h"
#include "platform/qt/virtual_keys.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"
#include "support/ui/x_keys.h"
#include "traces/ui/trace_manager.h"
#include "transfer/ui/fft_display.h"
#include "transfer/ui/transfer_mode.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QCoreApplication>
#include <QCursor>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QSpinBox>
#include <QVBoxLayout>

#include <filesystem>
#include <optional>

namespace quorvel {
namespace {

using namespace platform;

struct KeyCall {
    std::uint16_t key;
    int shift;
    bool operator==(const KeyCall&) const = default;
};

// A mode window that records the keys and wheel turns it is handed; it has a focusable body in
// the left area.
class RecordingWindow final : public ModeWindow {
public:
    RecordingWindow(QWidget* area, std::vector<KeyCall>& keys, std::vector<bool>& wheels)
        : area_(area), keys_(keys), wheels_(wheels) {}
    ~RecordingWindow() override { delete body_.data(); }
    void Open() override {
        body_ = new QLabel(QStringLiteral("recording window"), area_);
        body_->setFocusPolicy(Qt::StrongFocus);
        area_->layout()->addWidget(body_);
        body_->show();
    }
    void RequestStop() override {}
    bool Busy() const override { return false; }
    void Close() override {
        if (body_) body_->hide();
    }
    bool KeyDown(std::uint16_t key, int shift) override {
        keys_.push_back({key, shift});
        return true;
    }
    void MouseWheel(bool up) override { wheels_.push_back(up); }
    QWidget* Body() const { return body_; }

private:
    QWidget* area_;
    QPointer<QWidget> body_;
    std::vector<KeyCall>& keys_;
    std::vector<bool>& wheels_;
};

class MainWindowKeysTest : public test::MainWindowFixture {
protected:
    // Opens `mode` as a recording window; null when it did not open.
    RecordingWindow* openRecording(TZORMAT& w, std::int32_t mode) {
        w.Modes().RegisterMode(mode, [this, &w]() -> std::unique_ptr<ModeWindow> {
            return std::make_unique<RecordingWindow>(w.LeftArea(), keys, wheels);
        });
        if (!w.Modes().RunModeAction(mode)) return nullptr;
        return dynamic_cast<RecordingWindow*>(w.Modes().Window());
    }
    std::vector<KeyCall> keys;
    std::vector<bool> wheels;
};

TEST_F(MainWindowKeysTest, KeysReachTheOpenWindowUnlessATypingControlUsesThem) {
    auto w = open();
    settle(*w);
    RecordingWindow* mode = openRecording(*w, kModeMls);
    ASSERT_NE(mode, nullptr);

    struct Case {
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        std::optional<KeyCall> outside; // what the window gets with the focus in its body
        std::optional<KeyCall> inSpin;  // ... and with the focus in the level spin box
    };
    const KeyCall f5{VK_F(5), 0};
    const Case cases[] = {
        {Qt::Key_F5, Qt::NoModifier, f5, f5},
        {Qt::Key_F5, Qt::ShiftModifier, KeyCall{VK_F(5), kShiftState},
         KeyCall{VK_F(5), kShiftState}},
        {Qt::Key_L, Qt::NoModifier, KeyCall{'L', 0}, std::nullopt},
        {Qt::Key_7, Qt::NoModifier, KeyCall{'7', 0}, std::nullopt},
        {Qt::Key_Left, Qt::NoModifier, KeyCall{VK_LEFT, 0}, std::nullopt},
        {Qt::Key_PageUp, Qt::NoModifier, KeyCall{VK_PRIOR, 0}, std::nullopt},
        {Qt::Key_Escape, Qt::NoModifier, KeyCall{VK_ESCAPE, 0}, KeyCall{VK_ESCAPE, 0}},
        {Qt::Key_L, Qt::ControlModifier, KeyCall{'L', kCtrlState}, KeyCall{'L', kCtrlState}},
        // The clipboard keys are the box's own.
        {Qt::Key_V, Qt::ControlModifier, KeyCall{'V', kCtrlState}, std::nullopt},
        // The main window's own keys: the level and the generator, and keys below 21.
        {Qt::Key_Up, Qt::NoModifier, std::nullopt, std::nullopt},
        {Qt::Key_Down, Qt::NoModifier, std::nullopt, std::nullopt},
        {Qt::Key_G, Qt::NoModifier, std::nullopt, std::nullopt},
        {Qt::Key_Tab, Qt::NoModifier, std::nullopt, std::nullopt},
        {Qt::Key_Return, Qt::NoModifier, std::nullopt, std::nullopt},
    };
    for (const bool inSpin : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(::testing::Message() << "key " << c.key << " modifiers " << c.modifiers
                                              << (inSpin ? " in the spin box" : " outside"));
            QWidget* focus = inSpin ? static_cast<QWidget*>(w->seVol) : mode->Body();
            focus->setFocus();
            ASSERT_TRUE(waitFor([&] { return QApplication::focusWidget() == focus; }));
            const bool generatorWasOn = !IsOutputMuted();
            keys.clear();
            QTest::keyClick(focus, c.key, c.modifiers);
            const std::optional<KeyCall>& expected = inSpin ? c.inSpin : c.outside;
            if (expected)
                EXPECT_EQ(keys, std::vector<KeyCall>{*expected});
            else
                EXPECT_TRUE(keys.empty());
            if (c.key == Qt::Key_G) {
                // G toggles the generator only outside a typing control.
                EXPECT_EQ(!IsOutputMuted(), inSpin ? generatorWasOn : !generatorWasOn);
                if (!IsOutputMuted()) w->ToggleGenerator(false);
            }
        }
    }
    // A shifted digit of the top row arrives as its symbol ("!" for Shift+1 on this layout,
    // another on others); the key, named by its X key code, reaches the window as the digit.
    struct Shifted {
        Qt::Key key;
        quint32 scan;
        std::uint16_t digit;
    };
    mode->Body()->setFocus();
    ASSERT_TRUE(waitFor([&] { return QApplication::focusWidget() == mode->Body(); }));
    for (const Shifted& s :
         {Shifted{Qt::Key_Exclam, 10, '1'}, Shifted{Qt::Key_NumberSign, 12, '3'},
          Shifted{Qt::Key_Asterisk, 17, '8'}, Shifted{Qt::Key_ParenRight, 19, '0'}}) {
        keys.clear();
        QKeyEvent press(QEvent::KeyPress, s.key, Qt::ShiftModifier, s.scan, 0, 0);
        QApplication::sendEvent(mode->Body(), &press);
        EXPECT_EQ(keys, (std::vector<KeyCall>{{s.digit, kShiftState}})) << s.scan;
    }
    // While a text dialog has the hot keys off, the window still gets its keys.
    keys.clear();
    HotKeysOff off;
    mode->Body()->setFocus();
    QTest::keyClick(mode->Body(), Qt::Key_F5);
    EXPECT_EQ(keys, std::vector<KeyCall>{f5});
}

// Shift with a digit arrives from X as the layout's symbol ("#", ")") with the digit key's code;
// the window gets the digit with Shift, whatever control has the focus.
TEST_F(MainWindowKeysTest, ShiftedDigitsReachTheWindowAsTheirDigits) {
    auto w = open();
    settle(*w);
    RecordingWindow* mode = openRecording(*w, kModeAnalyser);
    ASSERT_NE(mode, nullptr);
    mode->Body()->setFocus();
    ASSERT_TRUE(waitFor([&] { return QApplication::focusWidget() == mode->Body(); }));
    for (const int digit : {3, 0, 8}) {
        keys.clear();
        test::ShiftDigitClick(mode->Body(), digit);
        EXPECT_EQ(keys,
                  (std::vector<KeyCall>{{static_cast<std::uint16_t>('0' + digit), kShiftState}}))
            << digit;
    }
}

TEST_F(MainWindowKeysTest, F8AndF9PickTheMeterChannelsInTheLiveAnalyserOneStaysSelected) {
    auto w = open();
    settle(*w);
    RecordingWindow* mode = openRecording(*w, kModeAnalyser);
    ASSERT_NE(mode, nullptr);
    mode->Body()->setFocus();
    // While the analyser's view shows no input levels the panels take no choice.
    ASSERT_TRUE(LevelPanelsDisplay());
    LevelPanelsDisplay()(LevelPanels{false, 0});
    MeterChannels = 3;
    QTest::keyClick(mode->Body(), Qt::Key_F8);
    QTest::mouseClick(w->pLR, Qt::LeftButton);
    EXPECT_EQ(MeterChannels, 3);
    EXPECT_EQ(w->pLL->GetBevel(), TLevelBar::Bevel::None);
    // The analyser's FFT view: both shown, both panels lowered.
    LevelPanelsDisplay()(LevelPanels{true, 3});
    EXPECT_EQ(w->pLL->GetBevel(), TLevelBar::Bevel::Lowered);
    EXPECT_EQ(w->pLR->GetBevel(), TLevelBar::Bevel::Lowered);
    LevelPanelsDisplay()(LevelPanels{true, 2});
    EXPECT_EQ(w->pLL->GetBevel(), TLevelBar::Bevel::Raised);
    EXPECT_EQ(w->pLR->GetBevel(), TLevelBar::Bevel::Lowered);
    struct Case {
        int before;
        Qt::Key key;
        int after;
    };
    const Case cases[] = {
        {3, Qt::Key_F8, 2}, // both: REF off, MIC stays
        {1, Qt::Key_F8, 2}, // only REF: MIC instead
        {2, Qt::Key_F9, 1}, // only MIC: REF instead
        {3, Qt::Key_F9, 1}, {1, Qt::Key_F9, 3}, {2, Qt::Key_F8, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.before << " key " << c.key);
        MeterChannels = c.before;
        keys.clear();
        QTest::keyClick(mode->Body(), c.key);
        EXPECT_EQ(MeterChannels, c.after);
        EXPECT_TRUE(keys.empty()) << "the channel keys are the main window's";
    }
    // A click on a channel panel does the same.
    MeterChannels = 3;
    QTest::mouseClick(w->pLL, Qt::LeftButton);
    EXPECT_EQ(MeterChannels, 2);
    QTest::mouseClick(w->pLR, Qt::LeftButton);
    EXPECT_EQ(MeterChannels, 1);
    MeterChannels = 3;
}

// Ctrl with a letter as X sends it: the letter's key and the control character as its text.
void ctrlLetter(Qt::Key key) {
    QWidget* focus = QApplication::focusWidget();
    ASSERT_NE(focus, nullptr);
    const QString text(QChar(static_cast<char16_t>(key - Qt::Key_A + 1)));
    QKeyEvent press(QEvent::KeyPress, key, Qt::ControlModifier, text);
    QApplication::sendEvent(focus, &press);
    QKeyEvent release(QEvent::KeyRelease, key, Qt::ControlModifier, text);
    QApplication::sendEvent(focus, &release);
}

// In the transfer-function window's value box Ctrl+A, Ctrl+C, Ctrl+X, Ctrl+Z and Ctrl+V select,
// copy, cut, undo and paste, as in a box anywhere else.
TEST_F(MainWindowKeysTest, TheClipboardSelectAllAndUndoKeysBelongToTheBox) {
    auto w = open();
    settle(*w);
    w->ModeAction(kModeTransfer)->trigger();
    auto* mode = dynamic_cast<TTransferMode*>(w->Modes().Window());
    ASSERT_NE(mode, nullptr);
    QSpinBox* box = mode->Display()->SEWert;
    ASSERT_NE(box, nullptr);
    auto* edit = box->findChild<QLineEdit*>();
    ASSERT_NE(edit, nullptr);
    QTest::mouseClick(edit, Qt::LeftButton);
    ASSERT_TRUE(waitFor([&] { return box->hasFocus(); }));
    QClipboard* clipboard = QGuiApplication::clipboard();
    clipboard->setText(QStringLiteral("nothing yet"));
    const QString shown = edit->text();
    ASSERT_FALSE(shown.isEmpty());

    ctrlLetter(Qt::Key_A);
    EXPECT_EQ(edit->selectedText(), shown) << "Ctrl+A selects the whole box";
    ctrlLetter(Qt::Key_C);
    EXPECT_EQ(clipboard->text(), shown) << "Ctrl+C copies it";
    ctrlLetter(Qt::Key_X);
    EXPECT_EQ(edit->text(), QString()) << "Ctrl+X cuts it";
    ctrlLetter(Qt::Key_Z);
    EXPECT_EQ(edit->text(), shown) << "Ctrl+Z undoes the cut";
    const int pasted = box->value() == 37 ? 38 : 37;
    clipboard->setText(QString::number(pasted));
    ctrlLetter(Qt::Key_A);
    ctrlLetter(Qt::Key_V);
    EXPECT_EQ(edit->text(), QString::number(pasted)) << "Ctrl+V pastes";
    EXPECT_EQ(box->value(), pasted);
}

TEST_F(MainWindowKeysTest, F8IsAnOrdinaryKeyOutsideTheLiveAnalyser) {
    auto w = open();
    settle(*w);
    RecordingWindow* mode = openRecording(*w, kModeMls);
    ASSERT_NE(mode, nullptr);
    mode->Body()->setFocus();
    MeterChannels = 3;
    QTest::keyClick(mode->Body(), Qt::Key_F8);
    EXPECT_EQ(MeterChannels, 3);
    EXPECT_EQ(keys, (std::vector<KeyCall>{KeyCall{VK_F(8), 0}}));
}

TEST_F(MainWindowKeysTest, SpaceGoesFromTheTransferWindowToTheMlsWindowAndBack) {
    auto w = open();
    settle(*w);
    for (std::int32_t m : {kModeMls, kModeTransfer})
        w->Modes().RegisterMode(m, [this, &w]() -> std::unique_ptr<ModeWindow> {
            return std::make_unique<RecordingWindow>(w->LeftArea(), keys, wheels);
        });
    ASSERT_TRUE(w->Modes().RunModeAction(kModeMls));
    auto body = [&] { return dynamic_cast<RecordingWindow*>(w->Modes().Window())->Body(); };
    body()->setFocus();
    QTest::keyClick(body(), Qt::Key_Space);
    ASSERT_TRUE(waitFor([&] { return w->CurrentWindow() == kModeTransfer; }));
    body()->setFocus();
    QTest::keyClick(body(), Qt::Key_Space);
    ASSERT_TRUE(waitFor([&] { return w->CurrentWindow() == kModeMls; }));
    EXPECT_TRUE(keys.empty()) << "the window a switch opens does not get the Space as well";
    // The flag the transfer-function window reads is cleared by the close of that mode.
    EXPECT_TRUE(LeftBySpaceKey);
    LeftBySpaceKey = false;
    // Typed into the level box, Space switches nothing.
    w->seVol->setFocus();
    QTest::keyClick(w->seVol, Qt::Key_Space);
    QTest::qWait(50);
    EXPECT_EQ(w->CurrentWindow(), kModeMls);
}

// Leaving a measurement window shows the wait cursor while it stops, whichever window it is,
// and the normal cursor is back afterwards.
TEST_F(MainWindowKeysTest, LeavingAModeShowsTheWaitCursorWhileItCloses) {
    // Every mode action enabled.
    settings.Allgemein.StartUp = 0;
    settings.Allgemein.EnableOtherM = true;
    auto w = open();
    settle(*w);
    class SlowStop final : public ModeWindow {
    public:
        explicit SlowStop(std::vector<int>& seen) : seen_(seen) {}
        void Open() override {}
        void RequestStop() override { busyRounds_ = 3; }
        bool Busy() const override {
            seen_.push_back(cursorShape());
            return busyRounds_-- > 0;
        }
        void Close() override { seen_.push_back(cursorShape()); }

    private:
        static int cursorShape() {
            const QCursor* c = QApplication::overrideCursor();
            return c ? static_cast<int>(c->shape()) : -1;
        }
        std::vector<int>& seen_;
        mutable int busyRounds_ = 0;
    };
    std::vector<int> seen;
    for (std::int32_t m : {kModeMls, kModeAnalyser, kModeFeedback, kModeTransfer})
        w->Modes().RegisterMode(m, [&seen]() -> std::unique_ptr<ModeWindow> {
            return std::make_unique<SlowStop>(seen);
        });
    QAction* const actions[] = {w->ModeAction(kModeMls), w->ModeAction(kModeAnalyser),
                                w->ModeAction(kModeFeedback), w->ModeAction(kModeTransfer),
                                w->ModeAction(kModeMls)};
    for (std::size_t i = 0; i + 1 < std::size(actions); ++i) {
        SCOPED_TRACE(actions[i]->objectName().toStdString() + " left for " +
                     actions[i + 1]->objectName().toStdString());
        actions[i]->trigger();
        ASSERT_TRUE(actions[i]->isChecked());
        seen.clear();
        actions[i + 1]->trigger();
        ASSERT_TRUE(actions[i + 1]->isChecked());
        ASSERT_FALSE(seen.empty());
        for (int shape : seen)
            EXPECT_EQ(shape, static_cast<int>(Qt::WaitCursor));
        EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    }
    w->CloseCurrentMode();
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

// The trace manager that Ctrl+T showed goes with the window it worked on.
TEST_F(MainWindowKeysTest, TheTraceManagerGoesWithTheModeThatCloses) {
    settings.Allgemein.StartUp = 0;
    settings.Allgemein.EnableOtherM = true;
    auto w = open();
    settle(*w);
    RecordingWindow* mode = openRecording(*w, kModeMls);
    ASSERT_NE(mode, nullptr);
    w->Modes().RegisterMode(kModeAnalyser, [this, &w]() -> std::unique_ptr<ModeWindow> {
        return std::make_unique<RecordingWindow>(w->LeftArea(), keys, wheels);
    });
    auto* item = w->findChild<QAction*>(QStringLiteral("Tracemanager"));
    ASSERT_NE(item, nullptr);
    ASSERT_NE(w->TraceManager(), nullptr);
    QTest::keyClick(w.get(), Qt::Key_T, Qt::ControlModifier);
    ASSERT_TRUE(waitFor([&] { return w->TraceManager()->isVisible(); }));
    EXPECT_TRUE(item->isChecked());
    w->ModeAction(kModeAnalyser)->trigger();
    ASSERT_EQ(w->CurrentWindow(), kModeAnalyser);
    EXPECT_FALSE(w->TraceManager()->isVisible());
    EXPECT_FALSE(item->isChecked());
}

TEST_F(MainWindowKeysTest, CtrlAltVShowsTheSystemInformationAndCtrlShiftAltVNothing) {
    auto w = open();
    settle(*w);
    RecordingWindow* mode = openRecording(*w, kModeMls);
    ASSERT_NE(mode, nullptr);
    mode->Body()->setFocus();
    boxes.boxes.clear();
    QTest::keyClick(mode->Body(), Qt::Key_V, Qt::ControlModifier | Qt::AltModifier);
    ASSERT_EQ(boxes.boxes.size(), 1u);
    const std::string& text = boxes.boxes[0].text;
    EXPECT_NE(text.find("No DirectX"), std::string::npos) << text;
    EXPECT_NE(text.find(std::string("Qt:       ") + qVersion()), std::string::npos) << text;
    EXPECT_NE(text.find("Bitmap32:"), std::string::npos) << text;
    EXPECT_NE(text.find("System:   Linux"), std::string::npos) << text;
    // Ctrl+Shift+Alt+V is no short-cut.
    boxes.boxes.clear();
    QTest::keyClick(mode->Body(), Qt::Key_V,
                    Qt::ControlModifier | Qt::AltModifier | Qt::ShiftModifier);
    EXPECT_TRUE(boxes.boxes.empty());
}

// Ctrl+Alt+F shows the data folder in the desktop's file manager, through the desktop's opener
// (here a stand-in on the search path that notes what it was given and ends as a real one does).
// Where there is no opener (the test platform has no desktop services either), or the opener
// ends with an error because no file manager is set up, the user is told so, with the folder's
// path; an opener that succeeds leaves nothing to say.
TEST_F(MainWindowKeysTest, CtrlAltFShowsTheDataFolderOrSaysWhyNot) {
    struct Case {
        const char* name;
        std::optional<int> openerExit; // none: no opener on the search path
        bool told;
    };
    const Case cases[] = {
        {"no opener", std::nullopt, true}, {"no file manager", 3, true}, {"shown", 0, false}};
    auto w = open();
    settle(*w);
    RecordingWindow* mode = openRecording(*w, kModeMls);
    ASSERT_NE(mode, nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempDir bin;
        const std::filesystem::path given = bin / "given.txt";
        if (c.openerExit) {
            const std::filesystem::path opener = bin / "xdg-open";
            test::writeFile(opener, "#!/bin/sh\nprintf '%s' \"$1\" > '" + given.string() +
                                        "'\nexit " + std::to_string(*c.openerExit) + "\n");
            std::filesystem::permissions(opener, std::filesystem::perms::owner_all);
        }
        const test::ScopedEnv path("PATH", bin.path().string());
        mode->Body()->setFocus();
        boxes.boxes.clear();
        QTest::keyClick(mode->Body(), Qt::Key_F, Qt::ControlModifier | Qt::AltModifier);
        if (c.openerExit) {
            // The opener's end has been heard once the program stopped watching it.
            ASSERT_TRUE(waitFor([&] {
                return !QCoreApplication::instance()->findChild<QObject*>(
                    QStringLiteral("dataFolderOpener"));
            }));
            EXPECT_EQ(test::readFile(given), DataDir());
        }
        if (!c.told) {
            EXPECT_TRUE(boxes.boxes.empty());
            continue;
        }
        ASSERT_EQ(boxes.boxes.size(), 1u);
        const MessageBoxRequest& box = boxes.boxes[0];
        EXPECT_EQ(box.icon, MessageIcon::Warning);
        EXPECT_EQ(box.text,
                  "The folder could not be opened: no file manager is set up.\r" + DataDir());
    }
    EXPECT_FALSE(DataDir().empty());
}

TEST_F(MainWindowKeysTest, TheWheelOverTheMainWindowStepsTheOpenWindow) {
    auto w = open();
    settle(*w);
    RecordingWindow* mode = openRecording(*w, kModeAnalyser);
    ASSERT_NE(mode, nullptr);
    // A turn no control took reaches the main window (a sent event does not travel up by itself).
    for (const int delta : {120, -120}) {
        QWheelEvent wheel(QPointF(5, 5), w->mapToGlobal(QPointF(5, 5)), QPoint(), QPoint(0, delta),
                          Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(w.get(), &wheel);
    }
    EXPECT_EQ(wheels, (std::vector<bool>{true, false}));
}

} // namespace
} // namespace quorvel

namespace quorvel {
namespace {

TEST(SetupEx, APressChoosesByTheThirdOfTheHeight) {
    struct Case {
        double x, y;
        int result;
    };
    for (const Case& c : {Case{0.5, 0.2, kSetupExFirst}, Case{0.5, 0.5, kSetupExSecond},
                          Case{0.5, 0.8, kSetupExCancel}, Case{0.5, 0.35, 0}, Case{0.02, 0.2, 0},
                          Case{0.97, 0.5, 0}, Case{0.5, 0.95, 0}}) {
        SCOPED_TRACE(::testing::Message() << c.x << ", " << c.y);
        EXPECT_EQ(TsetupEx::ChoiceAt(c.x, c.y), c.result);
    }
}

TEST_F(MainWindowKeysTest, CtrlAltSOffersTheSamplingAndSystemPages) {
    auto w = open();
    settle(*w);
    RecordingWindow* mode = openRecording(*w, kModeMls);
    ASSERT_NE(mode, nullptr);
    mode->Body()->setFocus();
    QStringList captions;
    w->runSetupEx = [&](TsetupEx& chooser) {
        for (int k = 0; k < 3; ++k)
            captions << chooser.Caption(k);
        return kSetupExCancel;
    };
    QTest::keyClick(mode->Body(), Qt::Key_S, Qt::ControlModifier | Qt::AltModifier);
    ASSERT_EQ(captions.size(), 3);
    EXPECT_EQ(captions[0], w->PageAction(26)->text() + " (1)");
    EXPECT_EQ(captions[1], w->PageAction(27)->text() + " (2)");
    EXPECT_TRUE(captions[2].endsWith(" (3)"));
    EXPECT_EQ(w->CurrentWindow(), kModeMls) << "Cancel opens nothing";
}

} // namespace
} // namespace quorvel

namespace quorvel {
namespace {

TEST_F(MainWindowKeysTest, TheLogoShowsTheVersionWhileNoWindowCoversIt) {
    auto w = open();
    settle(*w);
    const auto* logo = w->findChild<QLabel*>("Logo");
    ASSERT_NE(logo, nullptr);
    EXPECT_TRUE(logo->isVisible());
    // The version at the logo's top right edge.
    const auto* version = logo->findChild<QLabel*>("LogoVersion");
    ASSERT_NE(version, nullptr);
    EXPECT_TRUE(version->isVisible());
    EXPECT_TRUE(version->text().endsWith(QString::fromStdString(": " + ProgramVersion())))
        << version->text().toStdString();
    EXPECT_EQ(version->geometry().top(), 0);
    EXPECT_EQ(version->geometry().right(), logo->width() - 1);
    EXPECT_GT(logo->height(), 4 * version->height());
    ASSERT_NE(openRecording(*w, kModeMls), nullptr);
    EXPECT_FALSE(logo->isVisible());
}

} // namespace
} // namespace quorvel

// The toolbar library's key names clash with the platform's used above.
#include "app/ui/main_toolbars.h"
#include "toolbars/tb_view.h"
#include "toolbars/ui/tb_popup.h"
#include "toolbars/ui/tb_ui_support.h"

namespace quorvel {
namespace {

// Alt and a letter open the menu bar's menu of that letter, also while a measurement window has
// the keyboard; the window does not get the key as well.
TEST_F(MainWindowKeysTest, AltAndALetterOpenTheMenuBarsMenu) {
    auto w = open();
    settle(*w);
    RecordingWindow* mode = openRecording(*w, kModeMls);
    ASSERT_NE(mode, nullptr);
    mode->Body()->setFocus();
    const auto openMenu = []() -> TTBPopupWindow* {
        for (QWidget* top : QApplication::topLevelWidgets())
            if (auto* popup = qobject_cast<TTBPopupWindow*>(top); popup && popup->isVisible())
                return popup;
        return nullptr;
    };
    TTBCustomItem* shown = nullptr;
    test::Script script;
    script.then("menu open", [&] { return openMenu() != nullptr; }).thenDo("close it", [&] {
        shown = openMenu()->View().ParentItem();
        // Leaving the program ends the menu loop.
        QApplicationStateChangeEvent leave(Qt::ApplicationInactive);
        QApplication::sendEvent(qApp, &leave);
    });
    script.start();
    QTest::keyClick(mode->Body(), Qt::Key_S, Qt::AltModifier);
    waitFor([&] { return script.finished() || !script.failedStep().empty(); }, 6000);
    ASSERT_TRUE(script.finished()) << script.failedStep();
    EXPECT_EQ(shown, w->Bars().SMSetup);
    for (const KeyCall& k : keys)
        EXPECT_NE(k.key, 'S');
    EXPECT_EQ(w->CurrentWindow(), kModeMls);
}

} // namespace
} // namespace quorvel
