// The level calibration page with the English texts: what it says about an entry it cannot
// take, and the reference tone's state in the steps that speak of it.
#include "audio/ui/set_level_page.h"
#include "core/language_texts.h"
#include "platform/messages/window_messages.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

#include <string>
#include <vector>

namespace quorvel {
namespace {

// The main window as far as the page talks to it: its generator requests.
struct GeneratorWindow {
    GeneratorWindow() {
        window = platform::RegisterWindow(
            [this](platform::MessageId m, platform::WParam w, platform::LParam) {
                if (m == platform::WM_GENERATORCMD)
                    muted = w == 256 ? true : w == 257 ? false : muted;
                return platform::MessageResult{0};
            });
    }
    ~GeneratorWindow() { platform::UnregisterWindow(window); }
    void serve() {
        while (platform::ProcessMessages()) {
        }
    }
    platform::WindowHandle window;
    bool muted = true;
};

class LevelCalibrationTexts : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_GT(LoadLanguageFile(std::string(QUORVEL_SOURCE_DIR) + "/lang/English.qllf"), 0);
        LevelPageContext context;
        context.mainWindow = generator.window;
        context.referenceTone = [this] { ++tones; };
        page = CreateLevelCalibrationPage(context);
        page->show();
        page->pStartCal->click();
    }
    void TearDown() override {
        page.reset();
        ClearLanguageTexts();
    }
    // Walks on with Next to `step`.
    void walkTo(std::int32_t step) {
        while (page->Step() < step)
            page->pOK->click();
        ASSERT_EQ(page->Step(), step);
        generator.serve();
    }

    GeneratorWindow generator;
    std::unique_ptr<TSetLevel> page;
    int tones = 0;
};

TEST_F(LevelCalibrationTexts, AnEntryThatCannotBeTakenSaysWhy) {
    walkTo(4);
    struct Case {
        const char* text;
        int message; // language text shown, 0 for none
    } cases[] = {{"---", 718}, {"", 718},   {"   ", 718}, {"abc", 729}, {"94 dB", 729},
                 {"9e9", 730}, {"50", 730}, {"120", 730}, {"-94", 730}, {"94", 0},
                 {"94,5", 0},  {"94.5", 0}, {"119,9", 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        page->Edit1->setText(c.text);
        EXPECT_EQ(page->pOK->isHidden(), c.message != 0);
        EXPECT_EQ(page->lEntryHint->isHidden(), c.message == 0);
        if (c.message != 0) {
            ASSERT_FALSE(LanguageText(c.message).empty());
            EXPECT_EQ(page->lEntryHint->text().toStdString(), LanguageText(c.message));
        }
    }
    // The comma entry is taken as the level it means.
    page->Edit1->setText("94,5");
    page->pOK->click();
    EXPECT_EQ(page->Step(), 5);
    EXPECT_DOUBLE_EQ(page->Reference(), 94.5);
    // The message belongs to the entry step only.
    page->Edit1->setText("abc");
    EXPECT_TRUE(page->lEntryHint->isHidden());
}

// The entry step hands the keys to the level entry with its text selected: the level typed
// replaces the form's "---", and after a step back the level entered before.
TEST_F(LevelCalibrationTexts, TheLevelTypedAtTheEntryStepReplacesWhatTheEntryHeld) {
    QApplication::setActiveWindow(page.get());
    for (const char* typed : {"94", "100"}) {
        SCOPED_TRACE(typed);
        walkTo(4);
        ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::focusWidget() == page->Edit1; }));
        QTest::keyClicks(QApplication::focusWidget(), typed);
        EXPECT_EQ(page->Edit1->text().toStdString(), typed);
        ASSERT_FALSE(page->pOK->isHidden());
        page->pOK->click();
        ASSERT_EQ(page->Step(), 5);
        EXPECT_DOUBLE_EQ(page->Reference(), std::stod(typed));
        // Back to the entry.
        page->pCancel->click();
        ASSERT_EQ(page->Step(), 4);
    }
}

// The steps that ask to adjust or keep the reference tone have it playing; the others keep the
// generator silent.
TEST_F(LevelCalibrationTexts, TheToneSoundsWhereTheTextSpeaksOfIt) {
    struct Case {
        std::int32_t step;
        bool muted;
        int firstLine;
    } cases[] = {{2, true, 720}, {3, false, 720}, {4, true, 720}, {5, false, 724}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.step);
        if (c.step == 5) page->Edit1->setText("94");
        walkTo(c.step);
        EXPECT_EQ(generator.muted, c.muted);
        EXPECT_EQ(page->Memo1->toPlainText().split('\n').first().toStdString(),
                  LanguageText(c.firstLine));
    }
    EXPECT_EQ(tones, 1);
    ASSERT_EQ(LanguageText(724).rfind("Keep the reference tone", 0), 0u);
}

} // namespace
} // namespace quorvel
