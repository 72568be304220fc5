#include "app/program_start.h"
#include "app/ui/application_setup.h"
#include "core/colour_scheme.h"
#include "core/ui/intro_form.h"
#include "core/ui/qt_message_box.h"
#include "core/ui/set_options_page.h"
#include "main_window_fixture.h"
#include "support/ui/caption_width.h"
#include "support/ui/screenshots.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QPalette>
#include <QPushButton>
#include <QStyle>
#include <QTest>
#include <QTimer>

#include <algorithm>

namespace quorvel {
namespace {

// ---------------------------------------------------------------------------------------------
// Splash

TEST(IntroFormTest, BorderlessTopmostAndCentred) {
    TFIntro intro;
    EXPECT_EQ(intro.size(), QSize(736, 275));
    EXPECT_TRUE(intro.windowFlags().testFlag(Qt::FramelessWindowHint));
    EXPECT_TRUE(intro.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    const QRect desktop = QGuiApplication::primaryScreen()->availableGeometry();
    EXPECT_LE((intro.frameGeometry().center() - desktop.center()).manhattanLength(), 2);
    intro.show();
    EXPECT_NEAR(intro.windowOpacity(), 200.0 / 255.0, 0.01);
    test::SaveScreenshot(intro, "splash");
}

TEST(IntroFormTest, PictureIsOpaqueInsideAndTransparentAtItsCorners) {
    const QImage picture = DrawIntroPicture();
    EXPECT_EQ(picture.size(), QSize(734, 273));
    EXPECT_EQ(qAlpha(picture.pixel(0, 0)), 0);
    EXPECT_EQ(qAlpha(picture.pixel(733, 272)), 0);
    EXPECT_EQ(qAlpha(picture.pixel(367, 136)), 255);
    // Not a blank panel: the title and the curve put light pixels on it.
    int light = 0;
    for (int y = 0; y < picture.height(); y += 2) {
        for (int x = 0; x < picture.width(); x += 2)
            light += qGray(picture.pixel(x, y)) > 180 && qAlpha(picture.pixel(x, y)) == 255;
    }
    EXPECT_GT(light, 500);
}

TEST(IntroFormTest, F10RequestsASafeAudioStart) {
    SafeAudioStart = false;
    ShowIntro();
    ASSERT_TRUE(IntroExists());
    QTest::keyClick(FIntro.data(), Qt::Key_F9);
    QTest::keyClick(FIntro.data(), Qt::Key_A);
    EXPECT_FALSE(SafeAudioStart);
    QTest::keyClick(FIntro.data(), Qt::Key_F10);
    EXPECT_TRUE(SafeAudioStart);
    SafeAudioStart = false;

    QPointer<TFIntro> released = FIntro;
    ReleaseIntro();
    EXPECT_FALSE(IntroExists());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(released.isNull());
    ReleaseIntro(); // nothing left to release
}

// The start's language dialog stands over the splash; when it closes, the splash paints its
// picture again at once, before the start goes on with its work, so that no image of the dialog
// is left on it.
TEST(IntroFormTest, TheSplashPaintsAgainWhenTheLanguageDialogCloses) {
    ShowIntro();
    ASSERT_TRUE(IntroExists());
    QPointer<TFIntro> splash = FIntro;
    struct PaintCounter : QObject {
        int paints = 0;
        bool eventFilter(QObject*, QEvent* event) override {
            paints += event->type() == QEvent::Paint;
            return false;
        }
    } counter;
    splash->installEventFilter(&counter);
    int beforeClose = -1;
    int afterClose = -1;
    bool covered = false;
    QTimer::singleShot(0, [&] {
        auto* dialog = qobject_cast<TSelectLanguage*>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr);
        covered = splash->frameGeometry().intersects(dialog->frameGeometry());
        beforeClose = counter.paints;
        dialog->bOK->click();
        afterClose = counter.paints;
    });
    const std::string chosen = ChooseLanguageFileDialog(
        "Please select language file", std::string(QUORVEL_SOURCE_DIR) + "/lang/English.qllf");
    EXPECT_FALSE(chosen.empty());
    EXPECT_TRUE(covered) << "the dialog stands over the splash";
    EXPECT_GT(afterClose, beforeClose) << "painted when the dialog closed";
    splash->removeEventFilter(&counter);
    ReleaseIntro();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// The first start asks for the language in English or, on a German system, in German: the
// dialog is wide enough for its whole caption beside the program's name in the title bar.
TEST(IntroFormTest, TheLanguageDialogIsWideEnoughForItsWholeCaption) {
    const test::ProgramDisplayName name(QStringLiteral("QUORVEL V 1.40"));
    for (const char* caption : {"Please select language file", "Bitte Sprachdatei auswählen"}) {
        SCOPED_TRACE(caption);
        int width = 0;
        int needed = 0;
        QString shown;
        QTimer::singleShot(0, [&] {
            auto* dialog = qobject_cast<TSelectLanguage*>(QApplication::activeModalWidget());
            ASSERT_NE(dialog, nullptr);
            shown = dialog->windowTitle();
            width = dialog->width();
            needed = test::CaptionWidth(*dialog);
            dialog->bCancel->click();
        });
        ChooseLanguageFileDialog(caption, std::string(QUORVEL_SOURCE_DIR) + "/lang/English.qllf");
        EXPECT_EQ(shown.toStdString(), caption);
        EXPECT_GE(width, needed);
    }
}

// ---------------------------------------------------------------------------------------------
// Message boxes

TEST(QtMessageBoxTest, ParallelQuestionLooksAsAsked) {
    MessageBoxRequest request;
    request.caption = std::string(kParallelCaption);
    request.text = std::string(kParallelQuestion);
    request.icon = MessageIcon::Question;
    request.buttons = MessageButtons::YesNo;
    request.secondButtonDefault = true;
    request.systemModal = true;
    const auto box = CreateMessageBox(request);
    EXPECT_EQ(box->windowTitle(), "Quorvel Parallel Mode");
    EXPECT_TRUE(box->text().startsWith("Quorvel runs parallel to an other instance\nTherefore"));
    EXPECT_FALSE(box->text().contains('\r'));
    EXPECT_EQ(box->icon(), QMessageBox::Question);
    EXPECT_EQ(box->standardButtons(), QMessageBox::Yes | QMessageBox::No);
    EXPECT_EQ(box->defaultButton(), box->button(QMessageBox::No));
    EXPECT_EQ(box->windowModality(), Qt::ApplicationModal);
    EXPECT_TRUE(box->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    box->show();
    test::SaveScreenshot(*box, "parallel_question");
}

TEST(QtMessageBoxTest, AnswersComeFromTheClickedButton) {
    struct Case {
        MessageButtons buttons;
        QMessageBox::StandardButton click;
        MessageAnswer answer;
    };
    const Case cases[] = {
        {MessageButtons::YesNo, QMessageBox::Yes, MessageAnswer::Yes},
        {MessageButtons::YesNo, QMessageBox::No, MessageAnswer::No},
        {MessageButtons::Ok, QMessageBox::Ok, MessageAnswer::Ok},
    };
    InstallQtMessageBoxHandler();
    for (const Case& c : cases) {
        MessageBoxRequest request;
        request.text = "Sure?";
        request.buttons = c.buttons;
        QTimer::singleShot(0, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            ASSERT_NE(box, nullptr);
            box->button(c.click)->click();
        });
        EXPECT_EQ(ShowMessageBox(request), c.answer);
    }
    SetMessageBoxHandler({});
}

TEST(QtMessageBoxTest, ABoxReleasesTheSplashFirst) {
    // The splash stays on top of every window: a box shown while it is up would sit behind it.
    ShowIntro();
    QPointer<TFIntro> splash = FIntro;
    ASSERT_TRUE(splash->isVisible());
    InstallQtMessageBoxHandler();
    bool splashShownWithBox = true;
    QTimer::singleShot(0, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        ASSERT_NE(box, nullptr);
        splashShownWithBox = !splash.isNull() && splash->isVisible();
        box->button(QMessageBox::Ok)->click();
    });
    MessageBoxRequest request;
    request.text = "No settings file was found.";
    ShowMessageBox(request);
    SetMessageBoxHandler({});
    EXPECT_FALSE(splashShownWithBox);
    EXPECT_FALSE(IntroExists());
}

// A box opens above the program's windows that stay on top (the trace manager is one), also
// when another window asked for it: below their layer its buttons could lie under them.
TEST(QtMessageBoxTest, ABoxStaysAboveTheProgramsToolWindowsThatStayOnTop) {
    QWidget main;
    main.resize(400, 300);
    QWidget tool(&main, Qt::Tool | Qt::WindowStaysOnTopHint);
    tool.resize(200, 200);
    main.show();
    MessageBoxRequest request;
    request.text = "The file could not be loaded.";
    // Only the main window: the box keeps the ordinary layer.
    main.activateWindow();
    EXPECT_FALSE(CreateMessageBox(request)->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    // The tool window up but the main window active (it asked for the box).
    tool.show();
    main.activateWindow();
    QApplication::setActiveWindow(&main);
    EXPECT_TRUE(CreateMessageBox(request)->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    // Hidden again: nothing stays on top any more.
    tool.hide();
    EXPECT_FALSE(CreateMessageBox(request)->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
}

TEST(QtMessageBoxTest, InternalErrorIsAWarningWithTheSystemCaption) {
    MessageBoxRequest request;
    request.text = InternalErrorText();
    request.icon = MessageIcon::Warning;
    const auto box = CreateMessageBox(request);
    EXPECT_EQ(box->icon(), QMessageBox::Warning);
    EXPECT_TRUE(box->windowTitle().isEmpty());
    EXPECT_EQ(box->standardButtons(), QMessageBox::Ok);
    EXPECT_EQ(box->text().count('\n'), 5);
    box->show();
    test::SaveScreenshot(*box, "internal_error");
}

// ---------------------------------------------------------------------------------------------
// Application set-up

TEST(ApplicationSetupTest, HintsWakeAfter50MsAndEncodersAreListed) {
    SetUpApplication(*qApp);
    EXPECT_EQ(QApplication::style()->styleHint(QStyle::SH_ToolTip_WakeUpDelay), 50);
    EXPECT_EQ(QApplication::applicationDisplayName(), "QUORVEL V 1.40");
    EXPECT_EQ(qApp->property("helpFile").toString(), "Zor.hlp");

    const auto& encoders = PictureEncoders();
    ASSERT_FALSE(encoders.empty());
    const auto png = std::find_if(encoders.begin(), encoders.end(),
                                  [](const TPICSAVE& e) { return e.Format == "png"; });
    ASSERT_NE(png, encoders.end());
    EXPECT_EQ(png->Ext, "*.PNG");
    EXPECT_EQ(png->Description, "PNG");
    const auto jpeg = std::find_if(encoders.begin(), encoders.end(),
                                   [](const TPICSAVE& e) { return e.Format == "jpeg"; });
    if (jpeg != encoders.end()) {
        EXPECT_EQ(jpeg->Ext, "*.JPG");
    }
    // Each format once.
    for (auto a = encoders.begin(); a != encoders.end(); ++a)
        EXPECT_EQ(std::count_if(a, encoders.end(),
                                [&](const TPICSAVE& e) { return e.Format == a->Format; }),
                  1);
}

// The program's constants end and start again within one process (a window test's fixture does
// both): a set-up after the new start lists the picture formats again, though the rest of it is
// done once for the application.
class ApplicationSetupAgainTest : public test::MainWindowFixture {};

TEST_F(ApplicationSetupAgainTest, PictureFormatsAreListedAgainAfterTheConstantsStartAnew) {
    SetUpApplication(*qApp);
    ShutdownProgramConstants();
    ProgramConstantsOptions constants;
    constants.programFolder = user.programFolder().string();
    constants.allocateWorkBuffers = false;
    ASSERT_TRUE(StartProgramConstants(constants));
    SetUpApplication(*qApp);
    const auto& encoders = PictureEncoders();
    EXPECT_NE(std::find_if(encoders.begin(), encoders.end(),
                           [](const TPICSAVE& e) { return e.Format == "png"; }),
              encoders.end());
}

TEST(ApplicationSetupTest, SystemColoursComeFromTheDesktopPalette) {
    const QColor button = QApplication::palette().color(QPalette::Active, QPalette::Button);
    const auto colour = DesktopSystemColour(kSysColourBtnFace);
    ASSERT_TRUE(colour.has_value());
    EXPECT_EQ(*colour, static_cast<std::uint32_t>(button.red() | (button.green() << 8) |
                                                  (button.blue() << 16)));
    EXPECT_FALSE(DesktopSystemColour(29).has_value());
}

} // namespace
} // namespace quorvel
