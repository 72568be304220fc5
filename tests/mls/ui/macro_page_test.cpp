// The macro settings page offscreen: it opens on the last user macro (else macro 3), the smoothed
// FFT codes take over the time window and give it back, a window longer than the FFT turns the
// window group red, and leaving a changed macro asks first: "No" leaves its file as it was.

#include "core/colour_scheme.h"
#include "core/global_settings.h"
#include "core/language_texts.h"
#include "core/message_box.h"
#include "core/ui/small_dialogs.h"
#include "mls/macro.h"
#include "mls/signal_settings.h"
#include "mls/ui/macro_page.h"
#include "mls/ui/mls_window_support.h"
#include "support/temp_dir.h"
#include "traces/trace_environment.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTest>

#include <algorithm>
#include <map>

namespace quorvel::test {
namespace {

class MacroPageTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_GT(LoadLanguageFile(std::string(QUORVEL_SOURCE_DIR) + "/lang/English.qllf"), 0);
        previous_ = SetMessageBoxHandler([this](const MessageBoxRequest& r) {
            questions.push_back(r.text);
            return answer;
        });
        GlobalSettings().Makro.Mode = -1;
    }
    void TearDown() override { SetMessageBoxHandler(previous_); }
    std::string folder() const { return dir.path().string(); }

    TempDir dir;
    std::vector<std::string> questions;
    MessageAnswer answer = MessageAnswer::No;

private:
    MessageBoxHandler previous_;
};

TEST_F(MacroPageTest, OpensOnTheLastUserMacro) {
    for (const auto& [last, shown] : {std::pair{-1, 3}, std::pair{7, 7}, std::pair{13, 3}}) {
        GlobalSettings().Makro.Mode = last;
        TSetMakro frame(folder(), 48000);
        frame.Init();
        EXPECT_EQ(frame.MacroFrameMacro(), shown) << last;
        EXPECT_TRUE(frame.RadioGroup1[shown - 1]->isChecked());
        EXPECT_TRUE(frame.MacroFrameClean());
    }
}

// A click on the signal's description opens the signal's set-up, as the button beside it does.
TEST_F(MacroPageTest, AClickOnTheSignalDescriptionOpensItsSetUp) {
    TSetMakro frame(folder(), 48000);
    frame.Init();
    frame.show();
    std::vector<std::int32_t> opened;
    frame.editSignal = [&](std::int32_t type, const std::string&) {
        opened.push_back(type);
        return false;
    };
    QTest::mouseClick(frame.Label1, Qt::LeftButton, {}, QPoint(3, 3));
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0], kMeasureSweep); // macro 3 sweeps
    EXPECT_TRUE(frame.pDetails->isEnabled());
}

// The file buttons ask the program's file dialog for the files that fit the macro: calibration
// spectra of its FFT size and rate (smoothed curves for the smoothed codes), microphone curves.
TEST_F(MacroPageTest, TheFileButtonsAskForFilesThatFitTheMacro) {
    TSetMakro frame(folder(), 44100);
    frame.Init();
    frame.show();
    std::vector<FileDialogRequest> asked;
    const TraceUi previous = GetTraceUi();
    GetTraceUi().OpenDialog = [&](const FileDialogRequest& r) -> std::optional<std::string> {
        asked.push_back(r);
        return std::nullopt;
    };
    struct Case {
        int code;
        int kind;
        int size;
    };
    for (const Case& c : {Case{3, 5, 16384}, Case{0, 5, 2048}, Case{100, 4, 0}}) {
        const int entry = frame.cbMacroFFT->findData(c.code);
        frame.cbMacroFFT->setCurrentIndex(entry);
        emit frame.cbMacroFFT->activated(entry);
        QTest::mouseClick(frame.SpeedButton2, Qt::LeftButton);
        ASSERT_FALSE(asked.empty()) << c.code;
        EXPECT_EQ(asked.back().Kind, c.kind) << c.code;
        if (c.kind == 5) {
            EXPECT_EQ(asked.back().Size, c.size) << c.code;
            EXPECT_EQ(asked.back().SampleRate, 44100);
        }
    }
    QTest::mouseClick(frame.SpeedButton3, Qt::LeftButton);
    EXPECT_EQ(asked.back().Kind, 4);
    GetTraceUi() = previous;
}

TEST_F(MacroPageTest, TheSmoothedCodesTakeOverTheWindow) {
    TSetMakro frame(folder(), 48000);
    frame.Init();
    frame.cbMacroFFT->setCurrentIndex(frame.cbMacroFFT->findData(2));
    frame.cbMacroFFTChange();
    frame.SpinEdit6->setValue(1000);
    frame.SpinEdit7->setValue(30000);
    frame.cbMacroFFT->setCurrentIndex(frame.cbMacroFFT->findData(101));
    frame.cbMacroFFTChange();
    EXPECT_EQ(frame.SpinEdit6->value(), 400);
    EXPECT_EQ(frame.SpinEdit7->value(), 682267);
    EXPECT_FALSE(frame.SpinEdit6->isEnabled());
    EXPECT_FALSE(frame.cbMacroSync->isEnabled());
    frame.cbMacroFFT->setCurrentIndex(frame.cbMacroFFT->findData(3));
    frame.cbMacroFFTChange();
    EXPECT_EQ(frame.SpinEdit6->value(), 1000);
    EXPECT_EQ(frame.SpinEdit7->value(), 30000);
    EXPECT_TRUE(frame.SpinEdit6->isEnabled());
    frame.cbMacroFFT->setCurrentIndex(frame.cbMacroFFT->findData(100));
    frame.cbMacroFFTChange();
    EXPECT_TRUE(frame.SpinEdit6->isEnabled());
}

// The window's times typed as the user types: a number beyond a box's range becomes its nearest
// limit, shown in the box and saved with the macro, instead of losing the digit that left the
// range.
TEST_F(MacroPageTest, TypedWindowTimesBeyondTheRangeAreClampedAndSaved) {
    const TypedNumber cases[] = {
        {"SpinEdit7", "3000000", 2000000}, // the end: its upper limit
        {"SpinEdit7", "150", 200},         // below its lower limit
        {"SpinEdit6", "-9000", -5000},     // the start: its lower limit
        {"SpinEdit6", "1500", 1500},       // inside: as typed
    };
    for (const TypedNumber& c : cases) {
        SCOPED_TRACE(std::string(c.box) + " " + c.typed);
        TSetMakro frame(folder(), 48000);
        frame.show();
        frame.Init();
        // The window's times are typed with "Fixed window" off and a plain FFT.
        if (frame.CheckBox26->isChecked()) QTest::mouseClick(frame.CheckBox26, Qt::LeftButton);
        const int plain = frame.cbMacroFFT->findData(3);
        frame.cbMacroFFT->setCurrentIndex(plain);
        emit frame.cbMacroFFT->activated(plain);
        auto* box = frame.findChild<QSpinBox*>(QString::fromLatin1(c.box));
        ASSERT_NE(box, nullptr);
        ASSERT_TRUE(box->isEnabled());
        typeIntoBox(box, QString::fromLatin1(c.typed));
        EXPECT_EQ(box->value(), c.kept);
        EXPECT_EQ(box->text().toStdString(), std::to_string(c.kept) + " \u00b5s");
        frame.SaveCurrent();
        TZorMakro saved(folder());
        ASSERT_TRUE(saved.Load(frame.MacroFrameMacro()));
        EXPECT_EQ(std::string(c.box) == "SpinEdit7" ? saved.FensterEnde() : saved.FensterStart(),
                  c.kept);
    }
}

TEST_F(MacroPageTest, AWindowLongerThanTheFftTurnsRed) {
    // In the program's colour scheme.
    TZORGUI gui((dir.path() / "scheme.ini").string());
    gui.LoadDefaults();
    ZORGUI = &gui;
    struct Reset {
        ~Reset() { ZORGUI = nullptr; }
    } reset;
    TSetMakro frame(folder(), 48000);
    frame.show();
    frame.Init();
    frame.CheckBox26->setChecked(false);
    frame.cbMacroFFT->setCurrentIndex(frame.cbMacroFFT->findData(0)); // 2k: 42.7 ms
    frame.cbMacroFFTChange();
    frame.SpinEdit6->setValue(1000);
    frame.SpinEdit7->setValue(20000);
    ASSERT_TRUE(waitFor([&] { return frame.Label2->isHidden(); }, std::chrono::seconds(60)));
    frame.SpinEdit7->setValue(60000);
    EXPECT_TRUE(waitFor([&] { return frame.Label2->isVisible(); }, std::chrono::seconds(60)));
    EXPECT_EQ(frame.Label2->text().toStdString(), LanguageText(467));
    // On screen: the group is red, the warning on it and the window's times stay readable.
    const auto red = [](const QColor& c) {
        return c.red() > 200 && c.green() < 40 && c.blue() < 40;
    };
    const QImage group = frame.GroupBox9->grab().toImage();
    EXPECT_TRUE(red(group.pixelColor(group.width() - 3, group.height() - 3)));
    // As drawn inside the group.
    const auto readable = [&](QWidget* w) {
        const QImage image = frame.GroupBox9->grab(w->geometry()).toImage();
        std::map<QRgb, int> counts;
        for (int y = 2; y < image.height() - 2; ++y)
            for (int x = 2; x < image.width() * 2 / 3; ++x)
                ++counts[image.pixel(x, y)];
        const QColor face(std::max_element(counts.begin(), counts.end(), [](auto& a, auto& b) {
                              return a.second < b.second;
                          })->first);
        double best = 1;
        for (const auto& [rgb, n] : counts)
            best = std::max(best, ContrastRatio(QColor(rgb), face));
        return best;
    };
    for (QWidget* caption : std::initializer_list<QWidget*>{frame.Label2, frame.PRE, frame.Label16})
        EXPECT_GE(readable(caption), 3.0) << caption->objectName().toStdString();
    for (QSpinBox* box : {frame.SpinEdit6, frame.SpinEdit7})
        EXPECT_GE(readable(box), 3.0) << box->objectName().toStdString();
    // Fitting again, the group takes the form's colour back.
    frame.SpinEdit7->setValue(20000);
    ASSERT_TRUE(waitFor([&] { return frame.Label2->isHidden(); }, std::chrono::seconds(60)));
    const QImage back = frame.GroupBox9->grab().toImage();
    EXPECT_FALSE(red(back.pixelColor(back.width() - 3, back.height() - 3)));
}

TEST_F(MacroPageTest, NoLeavesTheMacroFileAsItWasAndYesSavesIt) {
    TSetMakro frame(folder(), 48000);
    frame.Init();
    frame.SaveCurrent(); // macro 3 has a file
    const std::string file = frame.Macro().FileName(3);
    const std::string before = readFile(file);
    ASSERT_FALSE(before.empty());
    frame.Edit1->setText(QStringLiteral("Changed name"));
    frame.SpinEdit7->setValue(frame.SpinEdit7->value() + 1000);
    EXPECT_FALSE(frame.MacroFrameClean());
    answer = MessageAnswer::No;
    frame.RadioGroup1[4]->click();
    ASSERT_EQ(questions.size(), 1u);
    EXPECT_EQ(questions[0], LanguageText(87));
    EXPECT_EQ(frame.MacroFrameMacro(), 5);
    EXPECT_EQ(readFile(file), before);

    frame.RadioGroup1[2]->click(); // back to 3, unchanged: no question
    EXPECT_EQ(questions.size(), 1u);
    frame.Edit1->setText(QStringLiteral("Saved name"));
    frame.Edit1->textEdited(frame.Edit1->text());
    answer = MessageAnswer::Yes;
    frame.RadioGroup1[4]->click();
    EXPECT_EQ(questions.size(), 2u);
    TZorMakro check(folder());
    ASSERT_TRUE(check.Load(3));
    EXPECT_EQ(check.GetName(), "Saved name");
}

TEST_F(MacroPageTest, ShowingAMacroLeavesTheProgramsSignalsAlone) {
    TZorMakro macro(folder());
    ASSERT_TRUE(macro.Load(4));
    macro.SetModus(kMeasureSweep);
    ASSERT_TRUE(macro.Save());
    TSweepMess inMacro;
    inMacro.SetSize(16384);
    inMacro.SetLow(100);
    ASSERT_TRUE(inMacro.Save(macro.FileName(4)));
    SweepMess() = TSweepMess();
    TSetMakro frame(folder(), 48000);
    frame.Init();
    frame.RadioGroup1[3]->click();
    EXPECT_EQ(frame.Label1->text().toStdString(), inMacro.InfoText(48000));
    EXPECT_EQ(SweepMess().Low(), 40.0);
    EXPECT_EQ(SweepMess().TotalLength(), 131072);
}

// What the page shows and enables while the user changes the macro: each row is a step and the
// state of the window times, the microphone group, the phase group and the edge list after it.
TEST_F(MacroPageTest, ControlsFollowTheFftCodeTheLockTheEdgeAndTheSignal) {
    enum class Do { Fft, LockOn, LockOff, EdgeOn, EdgeOff, Signal };
    struct Row {
        Do action;
        int value;                                       // the FFT code or the signal's entry
        int windowTimes, micGroup, phaseGroup, edgeList; // enabled / shown; -1 not looked at
    };
    const Row rows[] = {
        {Do::Signal, 0, -1, -1, -1, -1}, {Do::Fft, 2, 1, 0, 0, -1},
        {Do::Fft, 100, 1, 1, 1, -1},     {Do::Fft, 101, 0, 1, 1, -1},
        {Do::Fft, 3, 1, 0, 0, -1},       {Do::LockOn, 0, 0, 0, 0, -1},
        {Do::Fft, 100, 0, 1, 1, -1},     {Do::LockOff, 0, 1, 1, 1, -1},
        {Do::Signal, 2, 1, 1, 0, -1}, // the MIR has no phase compensation
        {Do::Signal, 1, 1, 1, 1, -1},    {Do::EdgeOff, 0, -1, -1, -1, 0},
        {Do::EdgeOn, 0, -1, -1, -1, 1},
    };
    TSetMakro frame(folder(), 48000);
    frame.Init();
    frame.show();
    // The lists are chosen from the keyboard, as the user may: each step down is a choice.
    const auto choose = [](QComboBox* list, int index) {
        list->setFocus();
        QTest::keyClick(list, Qt::Key_Home);
        for (int i = list->currentIndex(); i < index; ++i)
            QTest::keyClick(list, Qt::Key_Down);
        ASSERT_EQ(list->currentIndex(), index);
    };
    const auto setBox = [](QCheckBox* box, bool on) {
        if (box->isChecked() != on)
            QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(6, box->height() / 2));
        ASSERT_EQ(box->isChecked(), on);
    };
    int step = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE("step " + std::to_string(step++));
        switch (row.action) {
        case Do::Fft:
            choose(frame.cbMacroFFT, frame.cbMacroFFT->findData(row.value));
            break;
        case Do::Signal:
            choose(frame.cbSignalMode, row.value);
            break;
        case Do::LockOn:
        case Do::LockOff:
            setBox(frame.CheckBox26, row.action == Do::LockOn);
            break;
        case Do::EdgeOn:
        case Do::EdgeOff:
            setBox(frame.CheckBox27, row.action == Do::EdgeOn);
            break;
        }
        const auto shown = [&](QWidget* w) { return w->isVisibleTo(&frame); };
        if (row.windowTimes >= 0) {
            EXPECT_EQ(frame.SpinEdit6->isEnabled(), row.windowTimes == 1);
            EXPECT_EQ(frame.SpinEdit7->isEnabled(), row.windowTimes == 1);
            EXPECT_EQ(frame.cbMacroSync->isEnabled(), row.windowTimes == 1);
        }
        if (row.micGroup >= 0) {
            EXPECT_EQ(shown(frame.GroupBox32), row.micGroup == 1);
        }
        if (row.phaseGroup >= 0) {
            EXPECT_EQ(shown(frame.GroupBox3), row.phaseGroup == 1);
        }
        if (row.edgeList >= 0) {
            EXPECT_EQ(frame.cbRoundWindow->isEnabled(), row.edgeList == 1);
        }
    }
}

} // namespace
} // namespace quorvel::test
