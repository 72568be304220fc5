// The main window's smaller commands: the hardware hook-up window and its "Show on start", the
// level meters' set-up (from the level number), the file named on the command line, and the
// recent-file menus whose entries open their file in the window it belongs to.
#include "app/mode_switching.h"
#include "app/settings_pages.h"
#include "app/ui/hw_info.h"
#include "app/ui/main_toolbars.h"
#include "app/ui/program_runner.h"
#include "app/ui/vu_setup.h"
#include "core/mru_list.h"
#include "core/ui/error_details.h"
#include "main_window_fixture.h"
#include "rta/ui/rta_memory_traces.h"
#include "rta/ui/rta_open.h"
#include "rta/ui/rta_toolbar.h"
#include "rta/ui/rta_window.h"
#include "toolbars/tb_mru_item.h"
#include "traces/mem_trace.h"
#include "traces/mic_correction.h"
#include "traces/project.h"
#include "traces/quick_trace_selection.h"
#include "traces/trace_environment.h"
#include "transfer/ui/fft_display.h"
#include "transfer/ui/transfer_mode.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QCheckBox>
#include <QLabel>
#include <QRadioButton>
#include <QRegularExpression>
#include <QTimer>

#include <fstream>

namespace quorvel {
namespace {

// Built from the source directory, so the tests find the curve whatever directory they run in.
// Tests that need an unreadable file work on a copy of it, never on this one.
const std::string kCurve =
    std::string(QUORVEL_SOURCE_DIR) + "/tests/data/traces/saved_smoothed.qld";

// The picture comes in two steps: HWInfoIndex folds the three choices into one table index, and
// HWInfoPictureFor turns that index into a drawing. The test runs both together, so the numbering
// between them may change as long as the two still agree.
TEST(HWInfoPictures, IndexTableGivesTheDrawingOfEachHookUp) {
    struct Case {
        int measurement;
        int connection;
        bool external;
        HWPicture picture;
    };
    // The external loop swaps Direct for LiveExternal and Internal for External: {1, 0, false}
    // gives Direct, {1, 0, true} gives LiveExternal. Measurement 0 has no external rows, because
    // the window does not offer that loop for it.
    const Case cases[] = {
        {0, 0, false, HWPicture::Direct},      {0, 1, false, HWPicture::Internal},
        {1, 0, false, HWPicture::Direct},      {1, 1, false, HWPicture::Internal},
        {1, 0, true, HWPicture::LiveExternal}, {1, 1, true, HWPicture::External},
        {2, 0, false, HWPicture::Direct},      {2, 1, false, HWPicture::Internal},
        {2, 0, true, HWPicture::LiveExternal}, {2, 1, true, HWPicture::External},
    };
    for (const Case& c : cases)
        EXPECT_EQ(HWInfoPictureFor(HWInfoIndex(c.measurement, c.connection, c.external)), c.picture)
            << c.measurement << "/" << c.connection << "/" << c.external;
    // An index the table does not cover, above it as well as below it, has to give None.
    EXPECT_EQ(HWInfoPictureFor(12), HWPicture::None);
    EXPECT_EQ(HWInfoPictureFor(-1), HWPicture::None);
}

// VUChoiceIndex turns a stored setting into the position of its entry, which the set-up uses as
// the button's id. A value that is not in the list, such as 333 ms, falls back to position 0, so a
// button is selected even for an odd value in the settings.
TEST(VUChoices, CurrentValueSelectsItsEntryElseTheFirst) {
    EXPECT_EQ(VUChoiceIndex(VUWeightingChoices(), 1), 2); // A weighting is the third entry
    EXPECT_EQ(VUChoiceIndex(VURmsTimeChoices(), 1000), 4);
    EXPECT_EQ(VUChoiceIndex(VUPeakFallChoices(), 5), 0);
    EXPECT_EQ(VUChoiceIndex(VURmsTimeChoices(), 333), 0);
}

// The first element is the program's own name and is passed over, as is what starts with a dash.
// Of the rest the first one counts: with "--x", "/a/b.qld" and "c" the result is "/a/b.qld", and
// "c" is ignored. Without a file the result is an empty string.
TEST(CommandLineFile, FirstArgumentThatIsNoOption) {
    EXPECT_EQ(CommandLineFile({"quorvel"}), "");
    EXPECT_EQ(CommandLineFile({"quorvel", "-x"}), "");
    EXPECT_EQ(CommandLineFile({"quorvel", "--x", "/a/b.qld", "c"}), "/a/b.qld");
}

class MainWindowCommandsTest : public test::MainWindowFixture {};

TEST_F(MainWindowCommandsTest, HookUpWindowStoresShowOnStartAndKeepsMlsInternal) {
    // Set to true first, so that the false expected at the end can only come from the box
    // unchecked in the dialog.
    settings.Reg.ShowHWInfo = true;
    auto w = open();
    settle(*w);
    int shown = 0;
    // The window hands its dialogs to runDialog, so this function plays the user: it gets the
    // finished dialog, clicks in it and returns the result the dialog would have ended with. No
    // modal loop runs and the test cannot hang in it.
    w->runDialog = [&](QDialog& d) {
        auto* info = dynamic_cast<THWInfo*>(&d);
        EXPECT_NE(info, nullptr);
        // EXPECT_NE does not leave the function, so a dialog of another type has to be turned away
        // here before the pointer is used.
        if (!info) return 0;
        ++shown;
        // MLS with the external loop: the loop goes back to internal.
        info->RadioGroup1->button(1)->click();
        info->RadioButton2->click();
        EXPECT_TRUE(info->RadioButton2->isChecked());
        EXPECT_EQ(info->Picture(), HWPicture::LiveExternal);
        // Going back to the first measurement has to undo the external loop chosen just before:
        // the internal button is checked again and the external one greyed. The picture follows,
        // as row {0, 0, false} of the index table says.
        info->RadioGroup1->button(0)->click();
        EXPECT_TRUE(info->RadioButton1->isChecked());
        EXPECT_FALSE(info->RadioButton2->isEnabled());
        EXPECT_EQ(info->Picture(), HWPicture::Direct);
        // The second group is the connection. Measurement 0 with connection 1 is row {0, 1, false}
        // of the table, hence Internal.
        info->RadioGroup2->button(1)->click();
        EXPECT_EQ(info->Picture(), HWPicture::Internal);
        // The status text is three language texts set one after the other with nothing between
        // them.
        EXPECT_EQ(info->StatusText().toStdString(),
                  LanguageText(554) + LanguageText(556) + LanguageText(559));
        info->cbShowOnStart->setChecked(false);
        return 1;
    };
    w->SpeedButton9Click();
    // The checks above sit inside the dialog function and would pass unnoticed if it were never
    // called; the count proves that it ran, and ran once.
    EXPECT_EQ(shown, 1);
    EXPECT_FALSE(settings.Reg.ShowHWInfo);
}

// At start, while its setting asks for it, the hook-up window shows before the audio driver
// starts and before the start mode's window opens; unchecking "Show on start" ends that.
TEST_F(MainWindowCommandsTest, HookUpWindowShowsBeforeTheDriverStarts) {
    offerHardwareInfo = true;
    int shown = 0;
    std::int32_t driverMeanwhile = 0;
    std::int32_t windowMeanwhile = 0;
    // Here the dialog runs while open() has not returned yet, so there is no window to hang a
    // runDialog on. The timer fires inside the dialog's own event loop instead and answers it from
    // there.
    QTimer answer;
    QObject::connect(&answer, &QTimer::timeout, [&] {
        auto* info = qobject_cast<THWInfo*>(QApplication::activeModalWidget());
        // Ticks that come before the dialog is up do nothing; the next one, 10 ms later, tries
        // again.
        if (!info || !ZORMAT) return;
        ++shown;
        // No audio object and an audio object without a driver both count as -1. The variable
        // starts at 0, so a -1 afterwards was really read while the dialog showed.
        driverMeanwhile = ZORMAT->Audio() ? ZORMAT->Audio()->AudioDriver() : -1;
        windowMeanwhile = ZORMAT->CurrentWindow();
        info->cbShowOnStart->setChecked(false);
        // Closing the dialog lets open() carry on. It is rejected on purpose: the unchecked box
        // has to be stored even then, as the check of ShowHWInfo below shows.
        info->reject();
    });
    answer.start(10);
    auto w = open();
    // The timer's function holds references to this test's variables and would also answer a later
    // dialog of this kind, so it stops as soon as the start is over.
    answer.stop();
    EXPECT_EQ(shown, 1);
    EXPECT_EQ(driverMeanwhile, -1) << "no driver ran while the window showed";
    EXPECT_EQ(windowMeanwhile, kModeStarting) << "no start window opened meanwhile";
    EXPECT_NE(w->Audio()->AudioDriver(), -1) << "the driver started afterwards";
    EXPECT_FALSE(settings.Reg.ShowHWInfo);
    settle(*w);
}

TEST_F(MainWindowCommandsTest, LevelNumberPressOpensMeterSetUpAndOkAppliesIt) {
    auto w = open();
    settle(*w);
    settings.Anzeige.FilterModeVU = 1;
    settings.Anzeige.RMSTimeMS = 100;
    settings.Anzeige.PeakFallTime = 10;
    settings.Anzeige.ShowAbsVal = true;
    // The dialog function takes this by reference, so the same clicks can be cancelled on the
    // first press and accepted on the second by changing it in between.
    int answer = QDialog::Accepted;
    int shown = 0;
    w->runDialog = [&](QDialog& d) {
        auto* vu = dynamic_cast<TVUSetup*>(&d);
        EXPECT_NE(vu, nullptr);
        if (!vu) return 0;
        ++shown;
        // The current values are selected.
        EXPECT_EQ(vu->filterButtons->checkedId(), 2);
        // Button ids are positions in the choice lists, not stored values: 100 ms is the first
        // entry, and a peak fall time of 10 the second. These checks run on both presses, so they
        // also prove that the cancelled first one left the selection as it was.
        EXPECT_EQ(vu->rmsButtons->checkedId(), 0);
        EXPECT_EQ(vu->peakButtons->checkedId(), 1);
        // The crest factor has no absolute value.
        vu->filterButtons->button(3)->click();
        EXPECT_FALSE(vu->cbAbs->isEnabled());
        vu->filterButtons->button(1)->click(); // C weighting
        EXPECT_TRUE(vu->cbAbs->isEnabled());
        vu->rmsButtons->button(2)->click();  // 250 ms
        vu->peakButtons->button(3)->click(); // 5 s
        vu->cbAbs->setChecked(false);
        return answer;
    };
    // Cancelled first: the clicks in the dialog must not reach the settings before it is accepted.
    answer = QDialog::Rejected;
    QTest::mouseClick(w->pRMS, Qt::LeftButton);
    EXPECT_EQ(shown, 1);
    EXPECT_EQ(settings.Anzeige.FilterModeVU, 1);
    EXPECT_EQ(settings.Anzeige.RMSTimeMS, 100);

    answer = QDialog::Accepted;
    QTest::mouseClick(w->pRMS, Qt::LeftButton);
    EXPECT_EQ(shown, 2);
    // The stored weighting does not follow the button order: the second button, C, stores 2, while
    // the third, A, stores 1.
    EXPECT_EQ(settings.Anzeige.FilterModeVU, 2);
    EXPECT_EQ(settings.Anzeige.RMSTimeMS, 250);
    // The peak fall time is stored in tenths of a second, so the 5 s button gives 50.
    EXPECT_EQ(settings.Anzeige.PeakFallTime, 50);
    EXPECT_FALSE(settings.Anzeige.ShowAbsVal);
    // The meters integrate over the new time.
    EXPECT_EQ(w->Meter().Window(), settings.Allgemein.SampleRate / 4);
}

// "HELP" offers the whole error log at any time, newest entry first and none marked as new.
TEST_F(MainWindowCommandsTest, HelpMenuOpensTheErrorList) {
    auto w = open();
    settle(*w);
    // A language file with known texts, so that the menu entry, the header and the heading for new
    // entries can be told by their wording.
    LoadLanguageText(test::SmallLanguageFile(
        {{272, "Error list"}, {917, "Program version"}, {1082, "New entries"}}));
    ReportError("First fault");
    ReportError("Second fault");
    TTBCustomItem* item = nullptr;
    TTBCustomItem& help = *w->Bars().smHelp;
    for (int i = 0; i < help.Count(); ++i)
        if (help.Items(i)->Caption() == "Error list") item = help.Items(i);
    ASSERT_NE(item, nullptr);
    QStringList lines;
    w->runDialog = [&](QDialog& d) {
        auto* details = dynamic_cast<TErrorDetails*>(&d);
        EXPECT_NE(details, nullptr);
        if (details) lines = details->Lines();
        return 1;
    };
    item->Click();
    // A regular expression has to match the whole line here, hence the ".*" on both sides, which
    // lets the time or other text stand around the message. A text that is not found gives -1.
    const auto first = lines.indexOf(QRegularExpression(".*First fault.*"));
    const auto second = lines.indexOf(QRegularExpression(".*Second fault.*"));
    ASSERT_GE(first, 0) << lines.join("\n").toStdString();
    EXPECT_LT(second, first);
    // This looks for a line that equals the heading for new entries; opened from the menu, the
    // list must not have one.
    EXPECT_FALSE(lines.contains(QString::fromStdString(LanguageText(1082))));
    // The header names the version after its caption.
    ASSERT_FALSE(lines.isEmpty());
    EXPECT_TRUE(lines[0].endsWith(QStringLiteral("Program version: ") + test::kTestProgramVersion))
        << lines[0].toStdString();
}

// The level number carries the unit of the chosen weighting.
TEST_F(MainWindowCommandsTest, LevelNumberShowsTheUnitOfItsWeighting) {
    auto w = open();
    settle(*w);
    ASSERT_NE(w->RMSlabel, nullptr);
    struct Case {
        int button; // the set-up's entries: none, C, A, crest factor
        std::string unit;
    };
    // The plain unit is tried again at the end, after the crest factor, so that a unit of its own
    // is also taken back. The crest factor's unit comes from the language text, with "dB CF" where
    // that text is absent.
    const Case cases[] = {
        {0, "dB"}, {1, "dB(C)"}, {2, "dB(A)"}, {3, LanguageTextOr(1203, "dB CF")}, {0, "dB"}};
    for (const Case& c : cases) {
        w->runDialog = [&](QDialog& d) {
            auto* vu = dynamic_cast<TVUSetup*>(&d);
            EXPECT_NE(vu, nullptr);
            if (vu) vu->filterButtons->button(c.button)->click();
            return QDialog::Accepted;
        };
        // The unit is part of the level display: a press on it opens the set-up too.
        QTest::mouseClick(w->RMSlabel, Qt::LeftButton);
        EXPECT_EQ(w->RMSlabel->text().toStdString(), c.unit) << c.button;
    }
}

TEST_F(MainWindowCommandsTest, CommandLineCurveOpensInTheTransferFunctionWindow) {
    auto w = open();
    settle(*w);
    // A file on the command line takes the place of questions at the start, so a dialog that
    // appears fails the test by itself.
    w->runDialog = [](QDialog&) {
        ADD_FAILURE() << "no dialog with a file on the command line";
        return 0;
    };
    w->StartWithCommandLine(kCurve);
    ASSERT_TRUE(waitFor([&] { return w->CurrentWindow() == kModeTransfer; }));
    auto* mode = dynamic_cast<TTransferMode*>(w->Modes().Window());
    ASSERT_NE(mode, nullptr);
    ASSERT_NE(mode->Display(), nullptr);
    // The window opens first and the curve arrives later, so the two are waited for one after the
    // other.
    EXPECT_TRUE(waitFor([&] { return mode->Display()->CurveCount() > 0; }));
}

TEST_F(MainWindowCommandsTest, CommandLineFileOfOtherKindOpensNothing) {
    auto w = open();
    settle(*w);
    const std::string mic = std::string(QUORVEL_SOURCE_DIR) + "/tests/data/traces/mic.qmc";
    // Two ways to fail: a file that exists but is not a curve, and a name with the right ending
    // that does not exist.
    for (const std::string& file : {mic, std::string("/nonexistent/x.qld")}) {
        w->StartWithCommandLine(file);
        // The load timer has run once it stopped.
        waitFor([] { return false; }, 300);
        // A file that opens nothing gives no event to wait for. The wait above therefore runs its
        // full 300 ms, and only then does an unchanged window mean anything.
        EXPECT_EQ(w->CurrentWindow(), kModeNone) << file;
    }
}

TEST_F(MainWindowCommandsTest, RecentSpectrumClickLoadsIntoTheOpenTransferWindow) {
    auto w = open();
    settle(*w);
    TTBMRUList& list = w->Startup().MruLists().FFTFiles;
    TTBMRUListMenu* menu = w->RecentFilesMenu(list);
    ASSERT_NE(menu, nullptr);
    // The menu follows its list: the entry is there right after Add, without the menu having been
    // opened.
    list.Add(kCurve);
    ASSERT_EQ(menu->Container().Count(), 1);
    // Without the transfer-function window the click opens nothing.
    menu->Container().Items(0)->Click();
    EXPECT_EQ(w->CurrentWindow(), kModeNone);

    ASSERT_TRUE(w->Modes().SwitchToFFT());
    auto* mode = dynamic_cast<TTransferMode*>(w->Modes().Window());
    ASSERT_NE(mode, nullptr);
    TFFTDISPLAY* display = mode->Display();
    ASSERT_NE(display, nullptr);
    // Counted before the click, so the test holds whether or not the window opens with curves of
    // its own.
    const int before = display->CurveCount();
    menu->Container().Items(0)->Click();
    EXPECT_TRUE(waitFor([&] { return display->CurveCount() > before; }));
    // Every list has its menu.
    MainMruLists& lists = w->Startup().MruLists();
    for (TTBMRUList* l :
         {&lists.OverlayFiles, &lists.TimeFiles, &lists.TimeFilesIR2, &lists.MICCal})
        EXPECT_NE(w->RecentFilesMenu(*l), nullptr);
}

// Under "Recent files" a list without files is greyed (there is nothing to open in it); it comes
// alive when the menu opens again after a file went into it.
TEST_F(MainWindowCommandsTest, RecentFileListsWithoutFilesAreGreyed) {
    auto w = open();
    settle(*w);
    // Looks through the direct children only, so each menu level needs a call of its own. It goes
    // by the item's name, which does not depend on the language as the caption does.
    const auto named = [](TTBCustomItem& parent, const std::string& name) -> TTBCustomItem* {
        for (int i = 0; i < parent.Count(); ++i)
            if (parent.Items(i)->Name() == name) return parent.Items(i);
        return nullptr;
    };
    TTBCustomItem* traces = named(w->Bars().tbSetupExitHelp->Items(), "smTraces");
    ASSERT_NE(traces, nullptr);
    TTBCustomItem* recent = named(*traces, "smRecentFiles");
    ASSERT_NE(recent, nullptr);
    ASSERT_EQ(recent->Count(), 8);
    // The greying is worked out when the menu opens, not when a list changes, so the state is
    // refreshed before it is read, on each call.
    const auto enabled = [&] {
        // What the menu does when it opens.
        recent->BeforePopup(*recent, false);
        std::vector<bool> out;
        for (int i = 0; i < recent->Count(); ++i)
            out.push_back(recent->Items(i)->Enabled());
        return out;
    };
    EXPECT_EQ(enabled(), std::vector<bool>(8, false));
    MainMruLists& lists = w->Startup().MruLists();
    lists.FFTFiles.Add(kCurve);
    lists.MRUIMP.Add(kCurve);
    // The eight entries stand in a fixed order, with FFTFiles first and MRUIMP last, so exactly
    // the outer two come alive.
    EXPECT_EQ(enabled(), (std::vector<bool>{true, false, false, false, false, false, false, true}));
    lists.FFTFiles.Remove(kCurve);
    EXPECT_FALSE(enabled()[0]);
}

// "Save automatically" shows and switches the project's autosave setting; leaving the project
// page while no project file exists switches it off.
TEST_F(MainWindowCommandsTest, AutoSaveFollowsItsItemAndTheProjectFile) {
    // Set before the window opens, so that the item's first check mark shows the setting being
    // taken over.
    GlobalSettings().Project.Autosave = true;
    auto w = open();
    settle(*w);
    auto* item = w->findChild<QAction*>(QStringLiteral("aAutoSave"));
    ASSERT_NE(item, nullptr);
    EXPECT_TRUE(item->isChecked());
    item->trigger();
    EXPECT_FALSE(GlobalSettings().Project.Autosave);
    EXPECT_FALSE(item->isChecked());
    item->trigger();
    EXPECT_TRUE(GlobalSettings().Project.Autosave);
    EXPECT_TRUE(item->isChecked());

    // The page switches the setting off only while the project file is absent, so the test makes
    // sure of that first.
    ASSERT_FALSE(std::filesystem::exists(GlobalSettings().Project.Datei));
    w->PageAction(kProjectSettingsPage)->trigger();
    w->smExitClick();
    EXPECT_FALSE(GlobalSettings().Project.Autosave);
    EXPECT_FALSE(item->isChecked());
}

// The recent-file menus show the names without folder and extension; a file that cannot be read
// stays where it is in the list and the user is told so, naming the file.
TEST_F(MainWindowCommandsTest, RecentFilesShowTitlesAndAnUnreadableOneIsReported) {
    auto w = open();
    settle(*w);
    ASSERT_TRUE(w->Modes().SwitchToFFT());
    TTBMRUList& list = w->Startup().MruLists().FFTFiles;
    TTBMRUListMenu* menu = w->RecentFilesMenu(list);
    ASSERT_NE(menu, nullptr);
    const std::string missing = (dataDir() / "gone.qld").string();
    const std::string locked = (dataDir() / "locked.qld").string();
    std::filesystem::copy_file(kCurve, locked);
    std::filesystem::permissions(locked, std::filesystem::perms::none);
    // Permissions do not stop root, so the test tries to open the copy instead of trusting the
    // call above.
    const bool lockedIsUnreadable = !std::ifstream(locked).is_open(); // not for root
    list.Add(missing);
    list.Add(locked);
    list.Add(kCurve);
    ASSERT_EQ(menu->Container().Count(), 3);
    // The newest file stands first: added as gone, locked and the curve, they appear in reverse,
    // so locked is number 2 and gone number 3. The "&" makes the number the entry's shortcut key.
    EXPECT_EQ(menu->Container().Items(1)->Caption(), "&2 locked");
    EXPECT_EQ(menu->Container().Items(2)->Caption(), "&3 gone");

    const std::vector<std::string> before = list.Items();
    // Where the locked copy can be read after all, its round clicks the missing file again, so
    // both rounds expect one message.
    for (const int index : {2, lockedIsUnreadable ? 1 : 2}) {
        const std::size_t boxCount = boxes.boxes.size();
        menu->Container().Items(index)->Click();
        EXPECT_EQ(list.Items(), before) << index;
        // Stops here if no message came, since the next check reads the last one.
        ASSERT_EQ(boxes.boxes.size(), boxCount + 1) << index;
        EXPECT_NE(boxes.boxes.back().text.find(before[static_cast<std::size_t>(index)]),
                  std::string::npos)
            << boxes.boxes.back().text;
    }
    std::filesystem::permissions(locked, std::filesystem::perms::owner_all);
    w->CloseCurrentMode();
}

// A microphone correction chosen from its recent list reaches the open window: the live analyser
// switches it on, the transfer-function window names it on its item and uses it when switched on.
TEST_F(MainWindowCommandsTest, RecentMicrophoneCorrectionReachesTheOpenWindow) {
    const std::string mic = std::string(QUORVEL_SOURCE_DIR) + "/tests/data/traces/mic.qmc";
    auto w = open();
    settle(*w);
    TTBMRUList& list = w->Startup().MruLists().MICCal;
    TTBMRUListMenu* menu = w->RecentFilesMenu(list);
    ASSERT_NE(menu, nullptr);
    list.Add(mic);

    w->ModeAction(kModeAnalyser)->trigger();
    ASSERT_EQ(w->CurrentWindow(), kModeAnalyser);
    auto* rta = qobject_cast<TRTA*>(FindLiveAnalyser(w->LeftArea()));
    ASSERT_NE(rta, nullptr);
    ASSERT_TRUE(waitFor([&] { return rta->AnalyserActive(); }));
    TTBCustomItem* item = rta->Toolbars().Item("MicCorr");
    ASSERT_NE(item, nullptr);
    ASSERT_FALSE(item->Checked());
    menu->Container().Items(0)->Click();
    EXPECT_EQ(MicCorrection().MicCalInfo.Shown, 1);
    EXPECT_TRUE(item->Checked());
    EXPECT_NE(item->Hint().find("mic"), std::string::npos) << item->Hint();

    w->CloseCurrentMode();
    // The analyser has left the correction switched on. It is taken off again so that the second
    // half starts without it, while UseMicCorr tells the transfer-function window to use a
    // correction.
    ApplyMicCorrectionSwitch(false);
    GlobalSettings().Messung.UseMicCorr = true;
    ASSERT_TRUE(w->Modes().SwitchToFFT());
    auto* mode = dynamic_cast<TTransferMode*>(w->Modes().Window());
    ASSERT_NE(mode, nullptr);
    TFFTDISPLAY* display = mode->Display();
    ASSERT_NE(display, nullptr);
    display->LoadFile(kCurve); // a measurement of the correction's sample rate
    ASSERT_TRUE(waitFor([&] { return display->CurveCount() > 0; }));
    // Loading the curve may have set both already; cleared, they can only come back through the
    // click.
    display->MicCal->SetHint("");
    display->MicCal->SetChecked(false);
    menu->Container().Items(0)->Click();
    EXPECT_TRUE(display->MicCal->Checked());
    EXPECT_NE(display->MicCal->Hint().find("mic"), std::string::npos) << display->MicCal->Hint();
}

// Each item of the first group flips one bit of ACI: cuInfQ 1, CuInfBW 2 and CuInfBWO 4. The two
// placement items set CUINFMODE to 1 for the border or 2 for the centre.
TEST_F(MainWindowCommandsTest, CursorInformationItemsToggleTheirBitsAndPlacement) {
    settings.Anzeige.ACI = 1;
    settings.Anzeige.CUINFMODE = 2;
    auto w = open();
    settle(*w);
    ASSERT_NE(w->popCuInfo, nullptr);
    w->popCuInfoPopup();
    EXPECT_TRUE(w->cuInfQ->Checked());
    EXPECT_FALSE(w->CuInfBW->Checked());
    EXPECT_TRUE(w->CuInfCenter->Checked());
    EXPECT_FALSE(w->CuInfBorder->Checked());
    struct Step {
        TTBCustomItem* item;
        std::int32_t aci;
        std::int32_t mode;
    };
    // From ACI 1 the clicks give 1+2=3, then 3-1=2, then 2+4=6. Border is clicked twice to show
    // that placement is a choice and not a switch: the second click leaves it at 1.
    const Step steps[] = {
        {w->CuInfBW, 3, 2},     {w->cuInfQ, 2, 2},      {w->CuInfBWO, 6, 2},
        {w->CuInfBorder, 6, 1}, {w->CuInfBorder, 6, 1}, {w->CuInfCenter, 6, 2},
    };
    for (const Step& step : steps) {
        step.item->Click();
        EXPECT_EQ(settings.Anzeige.ACI, step.aci);
        EXPECT_EQ(settings.Anzeige.CUINFMODE, step.mode);
        // The check marks are taken from the settings when the menu opens, so it is opened again
        // before they are read.
        w->popCuInfoPopup();
        EXPECT_EQ(w->CuInfBWO->Checked(), (step.aci & 4) != 0);
        EXPECT_EQ(w->CuInfBorder->Checked(), step.mode == 1);
    }
}

TEST_F(MainWindowCommandsTest, AChangedProjectIsSavedSoonAfterAndNothingWaitsWithoutAChange) {
    auto w = open();
    settle(*w);
    const std::filesystem::path file = dataDir() / "Idle.QPN";
    const std::string savedFile = GlobalSettings().Project.Datei;
    GlobalSettings().Project.Datei = file.string();
    w->Pro().AddLS("Left", "");
    // Clears whatever the set-up marked as changed, so that the save seen below has
    // MarkProjectChanged as its cause.
    ProjectChanged() = 0;
    EXPECT_FALSE(w->ProjectSavePending());
    EXPECT_FALSE(std::filesystem::exists(file));

    MarkProjectChanged();
    EXPECT_TRUE(w->ProjectSavePending());
    // Both conditions are needed: the file shows that something was written, the cleared mark that
    // the save is finished and no further one is due.
    ASSERT_TRUE(waitFor([&] { return std::filesystem::exists(file) && ProjectChanged() == 0; }));
    EXPECT_FALSE(w->ProjectSavePending());
    // Read back into a project of its own, so the loudspeaker counted is the one in the file and
    // not the one in memory.
    TPro saved;
    ASSERT_TRUE(saved.LoadFromFile(file.string()));
    EXPECT_EQ(saved.GetLSCount(), 1);
    GlobalSettings().Project.Datei = savedFile;
}

TEST_F(MainWindowCommandsTest, ProjectTraceLoadsIntoAnalyserQuickTraceAndBecomesSpeakerFile) {
    auto w = open();
    settle(*w);
    TPro& pro = w->Pro();
    const int speaker = pro.AddLS("Left", "");
    const std::int32_t savedSpeaker = CurrentSpeaker();
    std::vector<bool> irModes;
    // Stands in for the project's trace picker: it always chooses the curve and notes which mode
    // it was asked for, so the calls can be counted later.
    GetTraceUi().SelectProjectFile = [&](const TPro&, bool irMode) {
        irModes.push_back(irMode);
        return kCurve;
    };
    // Without the live analyser nothing is loaded.
    w->aLoadFromProjektExecute(3);
    EXPECT_EQ(pro.GetFileName(speaker, 3), "");

    w->ModeAction(kModeAnalyser)->trigger();
    ASSERT_TRUE(waitFor([&] { return FindLiveAnalyser(w->LeftArea()) != nullptr; }));
    // The analyser chose no loudspeaker (the project has one only): the test names one.
    CurrentSpeaker() = speaker;
    w->aLoadFromProjektExecute(3);
    EXPECT_EQ(pro.GetFileName(speaker, 3), kCurve);
    // Into the analyser's own memory trace 3.
    auto* rta = qobject_cast<TRTA*>(FindLiveAnalyser(w->LeftArea()));
    ASSERT_NE(rta, nullptr);
    ASSERT_NE(rta->Traces().MemTrace(3), nullptr);
    EXPECT_GT(rta->Traces().MemTrace(3)->GetState(), 0);
    // ProjectChanged is a set of bits; only the lowest is tested, so others may be set as well.
    EXPECT_NE(ProjectChanged() & 1u, 0u);

    // Another project: its file dialog, then its own picker.
    const std::string other = (dataDir() / "other.QPN").string();
    TPro second;
    second.AddLS("Sub", "");
    ASSERT_TRUE(second.SaveToFile(other));
    std::vector<FileDialogRequest> asked;
    GetTraceUi().OpenDialog = [&](const FileDialogRequest& r) -> std::optional<std::string> {
        asked.push_back(r);
        return other;
    };
    w->aLTFAPExecute(5);
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].Kind, 13);
    EXPECT_NE(asked[0].Filter.find("|*.QPN"), std::string::npos);
    // The file picked from the other project is entered in the open one, for the current
    // loudspeaker at place 5.
    EXPECT_EQ(pro.GetFileName(speaker, 5), kCurve);
    // Three commands have run by now, and the picker was asked three times, each time with false.
    EXPECT_EQ(irModes, (std::vector<bool>{false, false, false}));
    // A project the program refuses (a loudspeaker count out of range): nothing to pick,
    // nothing loaded.
    const std::string broken = (dataDir() / "broken.QPN").string();
    test::writeFile(broken, "[Projekt]\nNumLS=-5\n");
    asked.clear();
    GetTraceUi().OpenDialog = [&](const FileDialogRequest&) -> std::optional<std::string> {
        return broken;
    };
    w->aLTFAPExecute(6);
    // Still three calls: the refused project never reached the picker, and place 6 stays empty.
    EXPECT_EQ(irModes.size(), 3u);
    EXPECT_EQ(pro.GetFileName(speaker, 6), "");
    // The current loudspeaker is shared by the whole program, so the value found at the start is
    // put back for later tests.
    CurrentSpeaker() = savedSpeaker;
    w->CloseCurrentMode();
}

// Both commands look for the live analyser first and have to cope with there being none: the query
// answers false, and the suggestion leaves the window without a mode.
TEST_F(MainWindowCommandsTest, NoLiveAnalyserMeansNoTransferModeAndNoSuggestion) {
    auto w = open();
    settle(*w);
    EXPECT_FALSE(w->IsRtaTransferMode());
    w->aSuggestDelayExecute(); // nothing to start, nothing breaks
    EXPECT_EQ(w->CurrentWindow(), kModeNone);
}

} // namespace
} // namespace quorvel
