/*
 * Drives the settings pages and the language dialog through their widgets, with no user present. A
 * page is built over a TGlobalSettings, filled by Init, edited through its fields and written back
 * by Apply; the checks look at the widgets, the settings and the SetupSaved flag along the way.
 * SetupSaved, the temperature and the message box handler outlive a test, so the fixture and Boxes
 * put them back. Modal dialogs block their caller, so clicks are posted beforehand, or ModalSteps
 * works the dialogs from inside the event loop.
 */
#include "core/error_log.h"
#include "core/hot_keys.h"
#include "core/language_texts.h"
#include "core/message_box.h"
#include "core/program_constants.h"
#include "core/ui/set_data_pages.h"
#include "core/ui/set_options_page.h"
#include "core/ui/set_system_pages.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTest>
#include <QTimer>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <vector>

namespace quorvel {
namespace {

// Records the boxes a page shows and answers them with their default.
class Boxes {
public:
    Boxes() {
        // The handler captures this, so the object has to stay in place while it is installed. A
        // box gets its answer at once instead of waiting for a click.
        previous_ = SetMessageBoxHandler([this](const MessageBoxRequest& r) {
            shown.push_back(r);
            return DefaultAnswer(r);
        });
    }
    ~Boxes() { SetMessageBoxHandler(previous_); }
    std::vector<MessageBoxRequest> shown;

private:
    MessageBoxHandler previous_;
};

TGlobalSettings defaults() {
    TGlobalSettings s;
    s.Allgemein.SampleRate = 48000;
    s.Allgemein.StartUp = 3;
    s.Messung.ShowInfoOnSave = true;
    s.Reg.ISO = true;
    s.Reg.Longshow = 1;
    s.Anzeige.JPEG = 75;
    s.Messung.ImpedanzRef = 10.0;
    s.Messung.FFTSM = 2;
    s.Anzeige.UpdateSpeed = 100;
    s.Bewertung = {{{0x0000FF, 10, 3}, {0x008000, 4, 2}, {0x800000, 1, 1}}};
    s.Anzeige.FQLow = {16, 150, 1500, 16, 16};
    s.Anzeige.FQHigh = {200, 2000, 20500, 20500, 20500};
    s.Messung.AutoXLow = 40.0;
    s.RTA.THDOrder = 7;
    s.Reg.PeakSync = true;
    s.Reg.SyncTime = 20;
    s.Reg.NGres = 3;
    s.Priority = {2, 2};
    s.Reg.LFDB = -50;
    InitDefaultUserWindows(s);
    return s;
}

class PagesTest : public ::testing::Test {
protected:
    // The temperature and SetupSaved lie outside the fixture and pages change them, so they are
    // set before a test. SetupSaved starts true because the tests watch for an edit turning it
    // false.
    void SetUp() override {
        SetTemperature(20.0);
        SetupSaved = true;
    }
    void TearDown() override { SetTemperature(20.0); }
    TGlobalSettings s = defaults();
    Boxes boxes;
};

TEST_F(PagesTest, TemperatureRoundTripsBetweenUnitsAndSetsTheSpeedOfSound) {
    TSetoptions page(s);
    page.Init();
    EXPECT_EQ(page.seTemp->value(), 20);
    EXPECT_EQ(page.lTempUnit->text(), QString::fromUtf8("°C"));
    // 68 is 20 * 9 / 5 + 32. Switching the units converts the number in the field, and switching
    // back has to land on 20 again.
    page.units[1]->setChecked(true);
    EXPECT_EQ(page.seTemp->value(), 68);
    EXPECT_EQ(page.lTempUnit->text(), QString::fromUtf8("°F"));
    EXPECT_FALSE(SetupSaved) << "changing the units is an edit";
    page.units[0]->setChecked(true);
    EXPECT_EQ(page.seTemp->value(), 20);

    page.units[1]->setChecked(true);
    page.seTemp->setValue(100);
    page.Apply();
    const double t = (100.0 - 32.0) * 5.0 / 9.0;
    EXPECT_NEAR(GetTemperature(), t, 1e-9);
    // 100 °F is 37.777... °C. GetTemperature keeps the full value, while the tolerance here also
    // accepts one rounded to two places; the speed of sound comes to about 353.97.
    EXPECT_NEAR(s.Reg.Temperatur, 37.78, 0.005);
    EXPECT_NEAR(GetSpeedOfSound(), 331.3 + 0.6 * t, 1e-9);
    EXPECT_FALSE(s.Reg.ISO);
}

TEST_F(PagesTest, TemperaturesBelowFreezingAreShownAndKept) {
    SetTemperature(-10.0);
    TSetoptions page(s);
    page.Init();
    // A QSpinBox starts with a minimum of 0 and clamps what is set below it, so the page has to
    // widen the range for -10 to appear.
    EXPECT_EQ(page.seTemp->value(), -10);
    page.units[1]->setChecked(true);
    EXPECT_EQ(page.seTemp->value(), 14); // -10 °C = 14 °F
    page.units[0]->setChecked(true);
    page.Apply();
    EXPECT_DOUBLE_EQ(GetTemperature(), -10.0);
}

TEST_F(PagesTest, EveryOptionEditMarksThePageUnsaved) {
    TSetoptions page(s);
    page.Init();
    ASSERT_TRUE(SetupSaved);
    // Qt's change signals stay silent when a widget is set to what it already holds, so these
    // edits have to differ from what Init shows: longshow[2], for instance, against the stored 1.
    const std::vector<std::function<void()>> edits{
        [&] { page.cbShowInfoOnSave->toggle(); },      [&] { page.cbStaticGap->toggle(); },
        [&] { page.longshow[2]->setChecked(true); },   [&] { page.seJQ->setValue(50); },
        [&] { page.cbstartMode->setCurrentIndex(2); }, [&] { page.CheckBox8->toggle(); }};
    for (std::size_t i = 0; i < edits.size(); ++i) {
        // Set back before each edit; otherwise the false left by the first would hide a later
        // widget that marks nothing.
        SetupSaved = true;
        edits[i]();
        EXPECT_FALSE(SetupSaved) << "edit " << i;
    }
}

TEST_F(PagesTest, UnknownStartModeSelectsTheFirstItemAndSavesIt) {
    s.Allgemein.StartUp = 2;
    TSetoptions page(s);
    page.Init();
    EXPECT_EQ(page.cbstartMode->currentIndex(), 0);
    EXPECT_FALSE(page.cbLockOtherStart->isEnabled());
    page.Apply();
    EXPECT_EQ(s.Allgemein.StartUp, 0);
}

TEST_F(PagesTest, LanguageChoiceCancelKeepsThePathAndAFileThatFailsIsNotStored) {
    test::TempDir dir;
    s.Allgemein.Sprache = "/nowhere/English.qllf";
    TSetoptions page(s);
    page.Init();
    page.chooseLanguage = [](const std::string&) { return std::string(); }; // Cancel
    page.pChangeLanguageClick();
    EXPECT_EQ(page.LanguagePath(), "/nowhere/English.qllf");
    EXPECT_TRUE(SetupSaved);

    // The file is not created, so loading it fails. The page shows the new path even before Apply;
    // the load decides whether that path reaches the settings.
    const std::string broken = (dir / "Broken.qllf").string();
    page.chooseLanguage = [&](const std::string&) { return broken; };
    page.pChangeLanguageClick();
    EXPECT_EQ(page.LanguagePath(), broken);
    EXPECT_FALSE(SetupSaved);
    page.Apply();
    EXPECT_EQ(s.Allgemein.Sprache, "/nowhere/English.qllf") << "a file that does not load";
    ASSERT_FALSE(boxes.shown.empty());
    EXPECT_NE(boxes.shown.back().text.find(broken), std::string::npos);
}

TEST(SelectLanguage, TheSecondButtonCancels) {
    TSelectLanguage dialog;
    dialog.SetPath("/usr/share/quorvel/lang/Deutsch.qllf");
    EXPECT_EQ(dialog.GetPath(), "/usr/share/quorvel/lang/Deutsch.qllf");
    // exec blocks until the dialog closes, so the click is posted first and runs once the dialog's
    // own event loop turns. The same dialog can be run again after it was rejected.
    QTimer::singleShot(0, dialog.bCancel, &QPushButton::click);
    EXPECT_EQ(dialog.exec(), QDialog::Rejected);
    QTimer::singleShot(0, dialog.bOK, &QPushButton::click);
    EXPECT_EQ(dialog.exec(), QDialog::Accepted);
}

// Runs steps from the event loop, each until it returns true, also inside the modal runs of the
// dialogs; after five seconds without progress it rejects the dialog that is up, so that every
// loop ends, and marks the run failed. A step that clicks posts the click, as the event loop
// brings a user's.
class ModalSteps : public QObject {
public:
    // No step runs yet: the first one waits for an event loop, so the object is made before the
    // call that blocks.
    explicit ModalSteps(std::vector<std::function<bool()>> steps) : steps_(std::move(steps)) {
        clock_.start();
        schedule();
    }
    bool finished() const { return next_ == steps_.size() && !failed_; }

private:
    void schedule() {
        // Passing this as the context drops a pending timer when the object is destroyed, so the
        // lambda is not called on a dead object.
        QTimer::singleShot(5, this, [this] {
            if (next_ == steps_.size()) return;
            // Re-armed before the step runs, so the chain goes on even while a step is still
            // inside a nested event loop.
            schedule();
            if (clock_.elapsed() > 5000) {
                // The clock is not restarted here, so the following ticks come back to this branch
                // and reject the next dialog as well, until the nested loops have unwound.
                failed_ = true;
                if (auto* d = qobject_cast<QDialog*>(QApplication::activeModalWidget()))
                    d->reject();
                return;
            }
            if (steps_[next_]()) {
                ++next_;
                clock_.restart();
            }
        });
    }
    std::vector<std::function<bool()>> steps_;
    std::size_t next_ = 0;
    bool failed_ = false;
    QElapsedTimer clock_;
};

// Gives null when no modal dialog is up or it is of another type, which lets a step return false
// and be tried again on a later tick.
template <typename T>
T* upModal() {
    return qobject_cast<T*>(QApplication::activeModalWidget());
}

TEST(SelectLanguage, TheFolderButtonKeepsTheDialogRunningAndGivesTheChosenFile) {
    test::TempDir dir;
    const std::filesystem::path shown = dir / "English.qllf";
    const std::filesystem::path chosen = dir / "more" / "Deutsch.qllf";
    std::filesystem::create_directories(chosen.parent_path());
    for (const auto& file : {shown, chosen})
        std::ofstream(file) << "\r\n";
    bool dialogStaysUp = false;
    bool fileDialogInFront = false;
    ModalSteps steps({
        [&] {
            // Clicked directly, the button would run the file dialog inside this step: the step
            // would not return, next_ would not advance, and the step that handles the file dialog
            // would not get its turn.
            auto* d = upModal<TSelectLanguage>();
            // "Folder...", clicked from the event loop as a user's click comes.
            if (d) QTimer::singleShot(0, d->Panel3, &QPushButton::click);
            return d != nullptr;
        },
        [&] {
            auto* files = upModal<QFileDialog>();
            if (!files) return false;
            auto* language = qobject_cast<TSelectLanguage*>(files->parentWidget());
            dialogStaysUp = language && language->isVisible();
            fileDialogInFront = files->windowFlags().testFlag(Qt::WindowStaysOnTopHint);
            files->selectFile(QString::fromStdString(chosen.string()));
            // accept is protected in QFileDialog, so it is called by name through the meta-object.
            QMetaObject::invokeMethod(files, "accept");
            return true;
        },
        [&] {
            auto* d = upModal<TSelectLanguage>();
            if (!d || d->pFile->currentText() != "Deutsch.qllf") return false;
            QTimer::singleShot(0, d->bOK, &QPushButton::click);
            return true;
        },
    });
    // The first start's question for a language file.
    const std::string result =
        ChooseLanguageFileDialog("Please select language file", shown.string());
    EXPECT_TRUE(steps.finished());
    EXPECT_TRUE(dialogStaysUp) << "the language dialog stays up behind the file dialog";
    EXPECT_TRUE(fileDialogInFront);
    EXPECT_EQ(result, chosen.string());
}

// The first start offers the program's English file; every language file of its folder is in the
// name panel, so German is picked there by the keyboard, without the file dialog.
TEST(SelectLanguage, EveryLanguageFileOfTheFolderCanBePickedInTheNamePanel) {
    test::TempDir dir;
    // Extra.QLLF shows that the ending is matched without regard to case; notes.txt and the folder
    // sub.qllf must stay out of the list.
    for (const char* name : {"English.qllf", "Deutsch.qllf", "notes.txt", "Extra.QLLF"})
        std::ofstream(dir / name) << "\r\n";
    std::filesystem::create_directories(dir / "sub.qllf");
    QStringList listed;
    QString folderButton;
    ModalSteps steps({
        [&] {
            auto* d = upModal<TSelectLanguage>();
            if (!d) return false;
            for (int i = 0; i < d->pFile->count(); ++i)
                listed << d->pFile->itemText(i);
            folderButton = d->Panel3->text();
            // Up from English is Deutsch (the names are in order); Enter takes it.
            d->pFile->setFocus();
            QTest::keyClick(d->pFile, Qt::Key_Up);
            QTest::keyClick(d, Qt::Key_Return);
            return true;
        },
    });
    const std::string result = ChooseLanguageFileDialog(
        "Bitte Sprachdatei auswählen", (dir / "English.qllf").string(), "Sprachdatei auswählen");
    EXPECT_TRUE(steps.finished());
    EXPECT_EQ(folderButton, "Sprachdatei auswählen") << "the first start's caption of the button";
    EXPECT_EQ(listed, QStringList({"Deutsch.qllf", "English.qllf", "Extra.QLLF"}));
    EXPECT_EQ(result, (dir / "Deutsch.qllf").string());

    // The files the program comes with, as the first start shows them.
    TSelectLanguage shipped;
    shipped.SetPath(std::string(QUORVEL_SOURCE_DIR) + "/lang/English.qllf");
    EXPECT_EQ(shipped.pFile->currentText(), "English.qllf");
    EXPECT_NE(shipped.pFile->findText("Deutsch.qllf"), -1);

    // A file that is not in its folder is still shown, first, and given back unchanged.
    TSelectLanguage missing;
    missing.SetPath((dir / "Gone.qllf").string());
    EXPECT_EQ(missing.pFile->itemText(0), "Gone.qllf");
    EXPECT_EQ(missing.GetPath(), (dir / "Gone.qllf").string());
}

TEST_F(PagesTest, ImpedanceReferenceIsStoredOnlyWhenAboveZero) {
    struct Case {
        const char* text;
        bool valid;
        double stored;
    };
    for (const Case& c : {Case{"0", false, 10.0}, Case{"-3", false, 10.0}, Case{"abc", false, 10.0},
                          Case{"8.5", true, 8.5}}) {
        TGlobalSettings local = defaults();
        TSetDaten page(local);
        page.Init();
        page.edImpR->setText(c.text);
        EXPECT_EQ(page.ImpedanceValid(), c.valid) << c.text;
        EXPECT_EQ(page.edImpR->text(), c.text) << "the text stays as typed";
        // Comparing for "different" with valid negated means that the green is there exactly when
        // the text is valid.
        EXPECT_NE(page.shImp->styleSheet().contains("#00FF00"), !c.valid) << c.text;
        page.Apply();
        EXPECT_DOUBLE_EQ(local.Messung.ImpedanzRef, c.stored) << c.text;
    }
}

TEST_F(PagesTest, DataPageFFTModeAndWeightColour) {
    s.Messung.FFTSM = 5;
    TSetDaten page(s);
    page.Init();
    EXPECT_EQ(page.cbFFTMode->currentIndex(), 0);
    ASSERT_TRUE(SetupSaved);
    page.chooseColour = [](std::int32_t) { return std::optional<std::int32_t>(0x123456); };
    page.ChooseWeightColour(1);
    EXPECT_FALSE(SetupSaved);
    page.cbMPer->setChecked(true);
    EXPECT_FALSE(page.seMATRate->isEnabled());
    page.seMATRate->setValue(250);
    page.Apply();
    EXPECT_EQ(s.Messung.FFTSM, 2);
    EXPECT_EQ(s.Bewertung[1].Farbe, 0x123456);
    EXPECT_EQ(s.Anzeige.UpdateSpeed, 250) << "saved from the disabled field as well";
}

TEST_F(PagesTest, EvaluationRangesAreCutToHalfTheRateAndKeptWhenReversed) {
    s.Allgemein.SampleRate = 44100;
    // Half of 44100 is 22050, so the stored 24000 is cut when the page is filled, and Apply saves
    // the cut value.
    s.Anzeige.FQHigh[2] = 24000;
    TSetAuswertung page(s);
    page.Init();
    EXPECT_EQ(page.seRangeHigh[2]->value(), 22050);
    EXPECT_EQ(page.seRangeHigh[4]->maximum(), 40000) << "the live range keeps its own limit";
    // With 300 above 200, Apply leaves the stored pair 16 and 200 as it was. The reversed pair
    // does not stop index 2 from being saved.
    page.seRangeLow[0]->setValue(300); // 300 to 200: not a range
    page.Apply();
    EXPECT_EQ(s.Anzeige.FQHigh[2], 22050);
    EXPECT_EQ(s.Anzeige.FQLow[0], 16);
    EXPECT_EQ(s.Anzeige.FQHigh[0], 200);
}

TEST_F(PagesTest, EvaluationOptionBoxesMarkThePageUnsaved) {
    TSetAuswertung page(s);
    page.Init();
    for (QCheckBox* box :
         {page.cbACIQ, page.cbACIBW, page.cbACIO, page.cbShowPhaseWrap, page.cbShowOverlay,
          page.cbQTEdit, page.cbShowQTDelay, page.cbShowCohGlobal}) {
        SetupSaved = true;
        box->toggle();
        EXPECT_FALSE(SetupSaved) << box->text().toStdString();
    }
    page.Apply();
    // The three ACI boxes, toggled once each, are stored together in one number, 7; the other
    // boxes of the loop do not enter it.
    EXPECT_EQ(s.Anzeige.ACI, 7);
}

// The phase, phase-wrap and overlay options stand in groups of their own, each named.
TEST_F(PagesTest, EvaluationPhaseWrapAndOverlayHaveTheirOwnGroups) {
    TSetAuswertung page(s);
    page.Init();
    const auto groupOf = [](const QCheckBox* box) {
        const auto* group = qobject_cast<const QGroupBox*>(box->parentWidget());
        return group ? group->title().toStdString() : std::string("(no group)");
    };
    EXPECT_EQ(groupOf(page.cbUWP), LanguageText(807));
    EXPECT_EQ(groupOf(page.cbShowPhaseWrap), LanguageText(1094));
    EXPECT_EQ(groupOf(page.cbShowOverlay), LanguageText(178));
    EXPECT_EQ(groupOf(page.cbQTEdit), LanguageText(1018));
    EXPECT_EQ(groupOf(page.cbACIQ), LanguageText(899));
}

TEST(TimeWindowLimits, SpanOf32768SamplesAndItsUseInTheModes) {
    struct Case {
        std::int32_t rate, mode, other;
        std::optional<std::int32_t> post, pre;
    };
    // At 48000 the span is 32768 / 48000 s, rounded to 682667 µs. Mode 1 takes the other side off
    // it: 682667 - 400 = 682267. Mode 0 allows the whole span for post and a fixed 524288 for pre.
    // The fixed limit needs no rate, as the case of -48000 in mode 2 shows, while a rate of zero
    // or below gives no span and so no limit drawn from it.
    for (const Case& c :
         {Case{48000, 1, 400, 682267, 682267}, Case{48000, 0, 400, 682667, 524288},
          Case{44100, 1, 0, 743039, 743039}, Case{0, 1, 400, std::nullopt, std::nullopt},
          Case{-48000, 2, 0, std::nullopt, 524288}}) {
        EXPECT_EQ(PostMaximum(c.rate, c.mode, c.other), c.post) << c.rate << " " << c.mode;
        EXPECT_EQ(PreMaximum(c.rate, c.mode, c.other), c.pre) << c.rate << " " << c.mode;
    }
    // round(32768 / 44100 · 10^6)
    EXPECT_EQ(WindowSpanMicroseconds(44100), std::lround(32768.0 / 44100.0 * 1e6));
}

TEST_F(PagesTest, TimeWindowPageKeepsEditsPerIdAndStoresOnlyOnApply) {
    // 7 matches none of the levels offered: the page checks levels[5] for it, and Apply stores -80
    // in its place.
    s.Reg.LFDB = 7;
    TSetWindows page(s);
    page.Init();
    EXPECT_TRUE(page.levels[5]->isChecked());
    page.Edit4->setText("Hall A");
    // Index 1 selects the mode in which the two sides share the span, so 400 in SpinEdit3 leaves
    // 682667 - 400 for SpinEdit2.
    page.cbWinSync->setCurrentIndex(1);
    page.SpinEdit3->setValue(400);
    EXPECT_EQ(page.SpinEdit2->maximum(), 682267);
    EXPECT_FALSE(SetupSaved);
    // Going to another id and back must bring up the unsaved name, so the page has to hold edits
    // by id and not just in its widgets. Id 1 lies at index 2 of UserWindows.
    page.seID->setValue(2);
    EXPECT_NE(page.Edit4->text(), "Hall A");
    page.seID->setValue(1);
    EXPECT_EQ(page.Edit4->text(), "Hall A");
    EXPECT_NE(s.UserWindows[2].Name, "Hall A") << "nothing before Apply";
    page.Edit4->setText(QString(40, 'x'));
    EXPECT_EQ(page.Edit4->text().size(), 30);
    page.Apply();
    EXPECT_EQ(s.UserWindows[2].Name, std::string(30, 'x'));
    EXPECT_EQ(s.Reg.LFDB, -80);
}

TEST_F(PagesTest, TimeWindowPageWithoutSampleRateLeavesTheLimits) {
    s.Allgemein.SampleRate = 0;
    TSetWindows page(s);
    page.Init();
    // Without a rate there is no span to subtract from, so edits to either field leave the maximum
    // that Init gave.
    const int before = page.SpinEdit2->maximum();
    page.SpinEdit3->setValue(500);
    page.SpinEdit2->setValue(1000);
    EXPECT_EQ(page.SpinEdit2->maximum(), before);
}

TEST_F(PagesTest, SamplingAndSystemPages) {
    TSetSampling sampling(s);
    sampling.Init();
    sampling.syncMode[1]->setChecked(true);
    // Clearing cbra disables RadioGroup4 and PeakSync is stored as false, yet Syncmode still takes
    // the choice made before.
    sampling.cbra->setChecked(false);
    EXPECT_FALSE(sampling.RadioGroup4->isEnabled());
    EXPECT_FALSE(SetupSaved);
    sampling.Apply();
    EXPECT_FALSE(s.Reg.PeakSync);
    EXPECT_EQ(s.Reg.Syncmode, 1);

    TSetSystem system(s);
    system.Init();
    system.Apply();
    EXPECT_TRUE(boxes.shown.empty()) << "unchanged priorities tell nothing";
    system.SpinEdit9->setValue(4);
    EXPECT_FALSE(SetupSaved);
    system.Apply();
    EXPECT_EQ(s.Priority.Calculation, 4);
    ASSERT_EQ(boxes.shown.size(), 1u);
    EXPECT_EQ(boxes.shown[0].text, LanguageText(484) + "\r" + LanguageText(78));
}

} // namespace
} // namespace quorvel
