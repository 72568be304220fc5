// The MLS window's time files, mouse, keys, markers and side frame offscreen: files written by
// Python load (or are refused with the record kept), a second response is drawn in its own colour,
// exports wait for the oscilloscope, a narrow band opens the tool menu and a wide one sets the
// window, the key table moves the cursor, F9 opens the signal's set-up, and the side frame shows
// the toolbars of either layout.

#include "../mls_rig.h"
#include "core/colour_scheme.h"
#include "core/error_log.h"
#include "core/global_settings.h"
#include "core/language_texts.h"
#include "core/mess_info.h"
#include "core/mru_list.h"
#include "core/ui/small_dialogs.h"
#include "dsp/acoustic_conversions.h"
#include "dsp/phase_compensation.h"
#include "graphics/ui/canvas.h"
#include "mls/ir_display.h"
#include "mls/signal_settings.h"
#include "mls/time_files.h"
#include "mls/ui/dirty_load.h"
#include "mls/ui/mls_frame.h"
#include "mls/ui/mls_window.h"
#include "mls/ui/mls_window_support.h"
#include "mls/ui/quick_trace_bar.h"
#include "mls/ui/signal_setup_dialogs.h"
#include "platform/paths.h"
#include "platform/qt/virtual_keys.h"
#include "platform/text.h"
#include "support/oracle.h"
#include "support/temp_dir.h"
#include "support/ui/painted_texts.h"
#include "support/ui/screenshots.h"
#include "toolbars/ui/tb_popup.h"
#include "toolbars/ui/tb_toolbar.h"
#include "traces/markers.h"
#include "traces/measurement_files.h"
#include "traces/trace_environment.h"
#include "traces/ui/delay_matrix_window.h"
#include "traces/ui/file_open_dialog.h"
#include "traces/ui/trace_ui_hooks.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QEvent>
#include <QFontMetrics>
#include <QGroupBox>
#include <QImage>
#include <QLabel>
#include <QListWidget>
#include <QMouseEvent>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <filesystem>
#include <fstream>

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
        // What a test chose (display modes, the borders the window stores on leaving) stays in
        // the program's settings for the next window: they go back as they were.
        GlobalSettings() = keptSettings;
    }
    const TGlobalSettings keptSettings = GlobalSettings();
    std::string path(const char* name) const { return (dir / name).string(); }
    // The time signal loaded, the window from 0 to `right`, and the cursor put by keys at the
    // left border + 1, then `pages` times 10 samples on.
    void cursorByKeys(std::int32_t right, int pages) {
        ASSERT_TRUE(window->OpenTimeFile(path("signal.qtf")));
        window->SetBorders(0, right);
        window->SetTool(TTimeTool::Cursor);
        window->HandleKeyDown(platform::VK_END, 0);
        for (int i = 0; i < pages; ++i)
            window->HandleKeyDown(platform::VK_PRIOR, 0);
    }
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

// Each response keeps the display mode the user chose, in the settings: the second response's
// combo shows only while one is loaded, draws it in its own mode, and both choices come back in
// the next window.
TEST_F(MlsFiles, TheDisplayModesAreKeptAndTheSecondResponseHasItsOwn) {
    auto& a = GlobalSettings().Anzeige;
    a.ShowModeIRMain = 0;
    a.ShowModeIRSecond = 0;
    ASSERT_TRUE(window->OpenTimeFile(path("signal.qtf")));
    window->SetBorders(0, 1000);
    EXPECT_TRUE(window->cbShowLatch->isHidden());

    ASSERT_TRUE(window->LoadSecondIR(path("good.qld"), true));
    ASSERT_FALSE(window->cbShowLatch->isHidden());
    EXPECT_EQ(window->cbShowLatch->currentIndex(), 0);
    TGUIScheme scheme;
    TZORGUI::DefaultScheme(0, scheme);
    const QColor second = PlatformColour(scheme.Color(12));
    const auto secondPixels = [&] {
        const QImage image = window->pBTop32->grab().toImage();
        std::vector<int> at;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                if (QColor(image.pixel(x, y)) == second) at.push_back(y * image.width() + x);
        return at;
    };
    const std::vector<int> linear = secondPixels();
    const QImage mainBefore = window->pBTop32->grab().toImage();

    // The next entry (logarithmic) chosen with the arrow key on the closed combo.
    window->cbShowLatch->setFocus();
    QTest::keyClick(window->cbShowLatch, Qt::Key_Down);
    EXPECT_EQ(a.ShowModeIRSecond, kIRLog);
    EXPECT_EQ(a.ShowModeIRMain, kIRLinear);
    EXPECT_NE(secondPixels(), linear);
    window->cbShowMain->setFocus();
    QTest::keyClick(window->cbShowMain, Qt::Key_Down);
    QTest::keyClick(window->cbShowMain, Qt::Key_Down);
    EXPECT_EQ(a.ShowModeIRMain, kIREtc);
    EXPECT_NE(window->pBTop32->grab().toImage(), mainBefore);

    window->LeaveModule();
    window.reset();
    IRDisplay().Reset();
    IRDisplayLatch().Reset();
    window = openMlsWindow(rig, path("settings.ini"), kRate, QSize(1000, 640));
    EXPECT_EQ(window->cbShowMain->currentIndex(), 2);
    EXPECT_TRUE(window->cbShowLatch->isHidden());
    ASSERT_TRUE(window->LoadSecondIR(path("good.qld"), true));
    EXPECT_FALSE(window->cbShowLatch->isHidden());
    EXPECT_EQ(window->cbShowLatch->currentIndex(), 1);
    // Alone, without a main response, it is drawn over the whole record.
    window->HandleKeyDown('F', 0);
    EXPECT_GT(secondPixels().size(), 20u);
    // Its last entry does not draw it.
    window->cbShowLatch->setFocus();
    QTest::keyClick(window->cbShowLatch, Qt::Key_End);
    EXPECT_EQ(a.ShowModeIRSecond, kIRNone);
}

// Counts the progress windows shown, and those that were full when they went.
class ProgressWatch : public QObject {
public:
    ProgressWatch() { qApp->installEventFilter(this); }
    ~ProgressWatch() override { qApp->removeEventFilter(this); }
    int shown = 0;
    int fullAtEnd = 0;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (auto* p = qobject_cast<TFortschritt*>(watched)) {
            if (event->type() == QEvent::Show) ++shown;
            if (event->type() == QEvent::Hide && p->Maximum() > 0 && p->Progress() == p->Maximum())
                ++fullAtEnd;
        }
        return false;
    }
};

// Loading and saving a time file, and loading a second impulse response, show the progress
// window, full when the file is through.
TEST_F(MlsFiles, TimeFilesLoadAndSaveUnderTheProgressWindow) {
    ProgressWatch watch;
    ASSERT_TRUE(window->OpenTimeFile(path("mono.wav")));
    EXPECT_EQ(watch.shown, 1);
    EXPECT_EQ(watch.fullAtEnd, 1);
    ASSERT_TRUE(window->SaveTimeFile(1, path("out.qld")));
    EXPECT_EQ(watch.shown, 2);
    EXPECT_EQ(watch.fullAtEnd, 2);
    ASSERT_TRUE(window->LoadSecondIR(path("out.qld"), true));
    EXPECT_EQ(watch.shown, 3);
    EXPECT_EQ(watch.fullAtEnd, 3);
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

// The complex correction is the response's own half spectrum (n/2 bins, the Nyquist bin left
// out): applied to the response it leaves n times an impulse less the Nyquist component,
// y[k] = n·δ[k - d] - (-1)^(k - d).
TEST_F(MlsFiles, AComplexCorrectionIsSavedFromTheResponse) {
    ASSERT_TRUE(window->OpenTimeFile(path("signal.qtf")));
    const std::string calFolder = (dir / "cal").string();
    std::filesystem::create_directories(calFolder);
    GlobalSettings().Dateien.LastCalDir = calFolder;
    std::string askedFolder;
    window->askSaveTimeFile = [&](const std::string& filter, const std::string& ext,
                                  const std::string& folder) -> std::optional<std::string> {
        askedFolder = folder;
        EXPECT_EQ(ext, "QLD");
        EXPECT_EQ(filter, LanguageText(734) + "|*.QLD");
        return calFolder + "/corr.qld";
    };
    GlobalSettings().Dateien.TimeFiles = dir.path().string();
    window->aSaveComplexExecute();
    EXPECT_EQ(askedFolder, calFolder);
    ASSERT_TRUE(std::filesystem::exists(calFolder + "/corr.qld"));
    EXPECT_EQ(GlobalSettings().Dateien.LastCalDir, calFolder);
    EXPECT_EQ(GlobalSettings().Dateien.TimeFiles, dir.path().string()); // not the time folder

    TComplexCorr correction;
    ASSERT_TRUE(correction.LoadFromFile(calFolder + "/corr.qld"));
    EXPECT_EQ(correction.Length(), 1024);
    EXPECT_EQ(correction.SampleRate(), 44100);
    std::vector<double> x = window->MainDisplay().Samples();
    ASSERT_EQ(x.size(), 1024u);
    ASSERT_TRUE(correction.Apply(x, 44100));
    const auto d = std::max_element(x.begin(), x.end()) - x.begin();
    for (std::ptrdiff_t k = 0; k < 1024; ++k) {
        const double nyquist = (k - d) % 2 == 0 ? 1.0 : -1.0;
        ASSERT_NEAR(x[static_cast<std::size_t>(k)], (k == d ? 1024.0 : 0.0) - nyquist, 1e-6) << k;
    }

    // A record whose length is no power of two cannot give one: refused, no file.
    ASSERT_TRUE(window->OpenTimeFile(path("mono.wav")));
    messages.clear();
    EXPECT_FALSE(window->SaveTimeFile(4, calFolder + "/short.qld"));
    EXPECT_FALSE(std::filesystem::exists(calFolder + "/short.qld"));
    EXPECT_EQ(messages.size(), 1u);
}

// The main window's recent lists: loads from the dialog and saved time files join both, a click
// on an entry loads it, and an entry that cannot be loaded leaves its list. The lists' own
// handling (the main window's) is theirs again once the window lets go of them.
TEST_F(MlsFiles, RecentListsFollowLoadsAndSaves) {
    TTBMRUList timeFiles(8, "MRTTime");
    TTBMRUList secondFiles(4, "IR2");
    std::vector<std::string> handedBack;
    timeFiles.OnClick = [&](TTBMRUList&, const std::string& f) { handedBack.push_back(f); };
    secondFiles.OnClick = [&](TTBMRUList&, const std::string& f) { handedBack.push_back(f); };
    window->SetRecentLists(&timeFiles, nullptr, &secondFiles, nullptr);
    std::string chosen = path("signal.qtf");
    window->askOpenTimeFile = [&](const std::string&, const std::string&, const std::string&,
                                  int& filterIndex) -> std::optional<std::string> {
        filterIndex = 1;
        return chosen;
    };
    window->LOADTIMEFILE1Click();
    ASSERT_EQ(window->MainDisplay().Length(), 1024);
    EXPECT_EQ(timeFiles.IndexOf(path("signal.qtf")), 0);
    EXPECT_EQ(secondFiles.IndexOf(path("signal.qtf")), 0);

    ASSERT_TRUE(window->SaveTimeFile(3, path("out.pxd")));
    ASSERT_TRUE(window->SaveTimeFile(1, path("out.qld")));
    EXPECT_EQ(timeFiles.IndexOf(path("out.pxd")), -1); // a text export does not load again
    EXPECT_EQ(timeFiles.IndexOf(path("out.qld")), 0);
    EXPECT_EQ(secondFiles.IndexOf(path("out.qld")), 0);

    chosen = path("mono.wav");
    window->LOADTIMEFILE1Click();
    ASSERT_EQ(window->MainDisplay().Length(), 6);
    // Choosing the time file in the list loads it again.
    timeFiles.ItemClick(timeFiles.IndexOf(path("signal.qtf")));
    EXPECT_EQ(window->MainDisplay().Length(), 1024);
    // A listed file of an unknown kind is refused and leaves the list.
    const std::string notes = path("notes.txt");
    { std::ofstream(notes) << "text"; }
    timeFiles.Add(notes);
    messages.clear();
    timeFiles.ItemClick(0);
    EXPECT_EQ(timeFiles.IndexOf(notes), -1);
    EXPECT_EQ(messages.size(), 1u);
    EXPECT_EQ(window->MainDisplay().Length(), 1024);
    // The second list loads the second response; a file that fails there leaves that list.
    secondFiles.ItemClick(secondFiles.IndexOf(path("mono.wav")));
    EXPECT_TRUE(IRDisplayLatch().HasData());
    EXPECT_EQ(IRDisplayLatch().Length(), 6);
    secondFiles.Add(path("stereo.wav"));
    secondFiles.ItemClick(0);
    EXPECT_EQ(secondFiles.IndexOf(path("stereo.wav")), -1);
    EXPECT_TRUE(handedBack.empty());
    window->SetRecentLists(nullptr, nullptr, nullptr, nullptr);
    timeFiles.ItemClick(0);
    secondFiles.ItemClick(0);
    EXPECT_EQ(handedBack, (std::vector<std::string>{timeFiles.Items()[0], secondFiles.Items()[0]}));
}

// The cursor goes into the delay memories, the latched cursor's difference is shown on demand,
// and a click on a level scale switches its unit.
TEST_F(MlsFiles, DelayMemoriesDifferenceAndScaleUnits) {
    ASSERT_TRUE(window->OpenTimeFile(path("signal.qtf")));
    window->SetBorders(0, 1023);
    window->SetTool(TTimeTool::Cursor);
    window->HandleKeyDown(platform::VK_END, 0); // the left border + 1
    ASSERT_EQ(window->CursorPosition(), 1);
    for (int i = 0; i < 67; ++i)
        window->HandleKeyDown(platform::VK_PRIOR, 0);
    ASSERT_EQ(window->CursorPosition(), 671);
    const TDelayMemory saved = GlobalSettings().Reg.Delaytime[2];
    window->StoreDelayMemory(3);
    EXPECT_EQ(GlobalSettings().Reg.Delaytime[2].Delay, 471);
    EXPECT_EQ(GlobalSettings().Reg.Delaytime[2].SampleRate, kRate);
    GlobalSettings().Reg.Delaytime[2] = saved;

    EXPECT_FALSE(window->DifferenceShown());
    window->LatchCursorExecute();
    EXPECT_TRUE(window->DifferenceShown());
    for (int i = 0; i < 48; ++i)
        window->HandleKeyDown(platform::VK_LEFT, 0); // 1 ms back
    window->ShowDifference();
    EXPECT_TRUE(window->Panel6->text().startsWith(
        QString::fromStdString(LanguageText(22) + " 1.00ms, " + LanguageText(23) + " ")))
        << window->Panel6->text().toStdString();
    window->HandleKeyDown('D', platform::kShiftState);
    EXPECT_FALSE(window->DifferenceShown());

    auto& a = GlobalSettings().Anzeige;
    a.IRShowModeLeft = 0;
    a.IRShowModeRight = 1;
    const QImage leftBefore = window->pBLeft->grab().toImage();
    QTest::mouseClick(window->pBLeft, Qt::LeftButton, {}, QPoint(10, 30));
    QTest::mouseClick(window->pbRight, Qt::LeftButton, {}, QPoint(10, 30));
    EXPECT_EQ(a.IRShowModeLeft, 1);
    EXPECT_EQ(a.IRShowModeRight, 0);
    EXPECT_NE(window->pBLeft->grab().toImage(), leftBefore);
    // Both scales in the same unit look alike (mirrored ticks aside, the same labels).
    QTest::mouseClick(window->pBLeft, Qt::LeftButton, {}, QPoint(10, 30));
    EXPECT_EQ(a.IRShowModeLeft, 0);
    EXPECT_EQ(window->pBLeft->grab().toImage(), leftBefore);
}

// An item of the window's menus by its name (null when there is none).
TTBCustomItem* findItem(TTBCustomItem& parent, const std::string& name) {
    for (int i = 0; i < parent.Count(); ++i) {
        TTBCustomItem* child = parent.Items(i);
        if (child->Name() == name) return child;
        if (TTBCustomItem* found = findItem(*child, name)) return found;
    }
    return nullptr;
}

// Picks `name` in the file dialog that the window's menu item `item` opens; gives the files the
// dialog listed.
std::vector<std::string> pickFromMenu(TMLS& window, const char* item, const std::string& name) {
    std::vector<std::string> listed;
    ModalWatch<TDravZORload> dialog(
        [&](TDravZORload& d) {
            listed = d.ListedFiles();
            const auto rows =
                d.fileList->findItems(QString::fromStdString(name), Qt::MatchFixedString);
            if (rows.isEmpty()) return;
            QTest::mouseClick(d.fileList->viewport(), Qt::LeftButton, {},
                              d.fileList->visualItemRect(rows.front()).center());
            d.bbOK->click();
        },
        std::chrono::minutes(1));
    TTBCustomItem* found = findItem(window.MlsMenu->Items(), item);
    EXPECT_NE(found, nullptr) << item;
    if (found) found->Click();
    EXPECT_TRUE(dialog.found) << item;
    return listed;
}

// The raw WAVE loader's boxes, typed as the user types: a length or offset beyond its box's range
// becomes its nearest limit and is shown, instead of losing the digit that left the range. The
// offset's limit follows the length: the file's 3000 frames less the 2^k read.
TEST_F(MlsFiles, TheRawLoaderClampsTypedLengthsAndOffsets) {
    GlobalSettings().Dateien.TimeFiles = dir.path().string();
    InstallTraceUiHooks({});
    const TypedNumber steps[] = {
        {"SpinEdit1", "25", 19},    // 2^25: beyond the longest record
        {"SpinEdit1", "11", 11},    // 2048 samples: offsets up to 952
        {"SpinEdit2", "5000", 952}, // beyond the end of the file
        {"SpinEdit1", "9", 10},     // below the shortest record: offsets up to 1976
        {"SpinEdit2", "12345", 1976},
    };
    std::vector<std::string> shown;
    ModalWatch<TDirtyLoad> loader(
        [&](TDirtyLoad& d) {
            for (const TypedNumber& s : steps) {
                auto* box = d.findChild<QSpinBox*>(QString::fromLatin1(s.box));
                ASSERT_NE(box, nullptr);
                // Tab on to the next control: Return would press the dialog's OK.
                typeIntoBox(box, QString::fromLatin1(s.typed), Qt::Key_Tab);
                shown.push_back(std::string(s.box) + " " + box->text().toStdString());
            }
            d.BitBtn2->click();
        },
        std::chrono::minutes(1));
    pickFromMenu(*window, "LoadRaw", "raw_stereo.wav");
    EXPECT_TRUE(loader.found);
    const std::vector<std::string> expected = {"SpinEdit1 2^19", "SpinEdit1 2^11", "SpinEdit2 952",
                                               "SpinEdit1 2^10", "SpinEdit2 1976"};
    EXPECT_EQ(shown, expected);
    RemoveTraceUiHooks();
}

// The load dialog's last filter, the raw WAVE files, hands the chosen file to the raw loader: a
// stereo recording opens there (its channel to choose) instead of being refused as stereo.
TEST_F(MlsFiles, TheLoadDialogsRawFilterRunsTheRawLoader) {
    GlobalSettings().Dateien.TimeFiles = dir.path().string();
    InstallTraceUiHooks({});
    bool channelChoice = false;
    ModalWatch<TDirtyLoad> loader(
        [&](TDirtyLoad& d) {
            channelChoice = d.RadioGroup1->isEnabled();
            d.BitBtn2->click();
        },
        std::chrono::minutes(1));
    ModalWatch<TDravZORload> dialog(
        [&](TDravZORload& d) {
            // The user opens the filter list and takes its last entry.
            d.FilterComboBox1->setFocus();
            QTest::keyClick(d.FilterComboBox1, Qt::Key_End);
            ASSERT_EQ(d.FilterComboBox1->currentText().toStdString(), LanguageText(535));
            const auto rows =
                d.fileList->findItems(QStringLiteral("raw_stereo.wav"), Qt::MatchFixedString);
            ASSERT_FALSE(rows.isEmpty());
            QTest::mouseClick(d.fileList->viewport(), Qt::LeftButton, {},
                              d.fileList->visualItemRect(rows.front()).center());
            d.bbOK->click();
        },
        std::chrono::minutes(1));
    messages.clear();
    TTBCustomItem* load = findItem(window->MlsMenu->Items(), "LoadMain");
    ASSERT_NE(load, nullptr);
    load->Click();
    RemoveTraceUiHooks();
    EXPECT_TRUE(dialog.found);
    EXPECT_TRUE(loader.found);
    EXPECT_TRUE(channelChoice);
    EXPECT_TRUE(messages.empty()) << messages.front();
}

// The file menu's loaders through the program's file dialog: a spectrum saved as a measurement
// file is no response, so the time-signal and the second-response items refuse it with the
// load-failure box, which says what the file holds and what the window loads, and keep what is
// shown; the user's pick is no fault of the program, so the error log stays as it was. The raw
// WAVE item lists WAVE files only, and a file there that is no WAVE is refused with the same box.
TEST_F(MlsFiles, TheLoadersRefuseWhatIsNoTimeSignal) {
    const std::string logFolder = ErrorLogFolder();
    SetErrorLogFolder(dir.path().string());
    struct RestoreLog {
        std::string folder;
        ~RestoreLog() { SetErrorLogFolder(folder); }
    } restoreLog{logFolder};
    const std::string spectrum = path("spectrum.qld");
    TMessInfo header = EmptyMessInfo();
    header.DataType = kDataSpectrum;
    header.SampleRate = kRate;
    header.Count = 512;
    const std::vector<TSpectrumBin> bins(512, TSpectrumBin{1.0, 0.5});
    ASSERT_TRUE(WriteFFTNormal(spectrum, header, bins));
    const std::string notWave = path("notwave.wav");
    { std::ofstream(notWave) << "no wave"; }

    ASSERT_TRUE(window->OpenTimeFile(path("signal.qtf")));
    ASSERT_TRUE(window->LoadSecondIR(path("good.qld"), true));
    const std::vector<double> main = window->MainDisplay().Samples();
    const std::vector<double> second = IRDisplayLatch().Samples();
    GlobalSettings().Dateien.TimeFiles = dir.path().string();
    InstallTraceUiHooks({});
    const auto pick = [&](const char* item, const std::string& name) {
        return pickFromMenu(*window, item, name);
    };
    for (const char* item : {"LoadMain", "aLoadIR2"}) {
        SCOPED_TRACE(item);
        messages.clear();
        const std::vector<std::string> listed = pick(item, "spectrum.qld");
        EXPECT_NE(std::find(listed.begin(), listed.end(), "spectrum.qld"), listed.end());
        const std::string refusal = LanguageText(715) + "\r" + LanguageText(3091) + ": " +
                                    LanguageText(58) + "\r" + LanguageText(3092) + ": " +
                                    LanguageText(187);
        EXPECT_EQ(messages, std::vector<std::string>{refusal + "|" + spectrum});
        EXPECT_LE(CountErrorLogLines(), 0);
        EXPECT_EQ(window->MainDisplay().Samples(), main);
        EXPECT_EQ(IRDisplayLatch().Samples(), second);
        EXPECT_EQ(window->GetMeasurementInfo().Count, 1024);
    }
    messages.clear();
    const std::vector<std::string> raw = pick("LoadRaw", "notwave.wav");
    for (const std::string& name : raw)
        EXPECT_EQ(platform::ToUpperAscii(platform::ExtractFileExt(name)), ".WAV") << name;
    EXPECT_NE(std::find(raw.begin(), raw.end(), "mono.wav"), raw.end());
    EXPECT_EQ(messages, std::vector<std::string>{LanguageText(715) + "|" + notWave});
    EXPECT_EQ(window->MainDisplay().Samples(), main);
    RemoveTraceUiHooks();
}

// The tools menu's delay matrix: the delay memories, and the cursor and the latched cursor, both
// from time zero.
TEST_F(MlsFiles, TheToolsMenuOpensTheDelayMatrix) {
    ASSERT_NO_FATAL_FAILURE(cursorByKeys(1023, 67));
    ASSERT_EQ(window->CursorPosition(), 671);
    const TDelayMemories saved = GlobalSettings().Reg.Delaytime;
    TTBCustomItem& menu = window->MlsMenu->Items();
    ASSERT_NE(findItem(menu, "delay11"), nullptr);
    findItem(menu, "delay11")->Click(); // 471 samples from time zero
    window->HandleKeyDown('D', 0);      // latched at 671
    for (int i = 0; i < 48; ++i)
        window->HandleKeyDown(platform::VK_LEFT, 0); // the cursor 1 ms before it
    TTBCustomItem* matrix = findItem(menu, "aDMatrix");
    ASSERT_NE(matrix, nullptr);
    // The modal window, looked at and closed once it shows.
    bool found = false;
    QTimer look;
    look.setInterval(10);
    QObject::connect(&look, &QTimer::timeout, [&] {
        auto* m = qobject_cast<TfDMatrix*>(QApplication::activeModalWidget());
        if (!m) return;
        look.stop();
        found = true;
        EXPECT_EQ(m->windowTitle().toStdString(), LanguageText(1165));
        EXPECT_DOUBLE_EQ(m->Matrix().Time(1), 471.0 * 1000.0 / kRate);
        EXPECT_DOUBLE_EQ(m->Matrix().Time(6), 423.0 * 1000.0 / kRate);
        EXPECT_DOUBLE_EQ(m->Matrix().Time(7), 471.0 * 1000.0 / kRate);
        m->reject();
    });
    look.start();
    matrix->Click();
    EXPECT_TRUE(found);
    GlobalSettings().Reg.Delaytime = saved;
}

// The delay matrix from the tools menu shows every difference whole: a cursor never latched
// stands at -1000 ms ("-1,000.0ms") and a delay memory of seconds gives five-digit differences,
// both wider than the smallest cell.
TEST_F(MlsFiles, TheDelayMatrixCellsHoldTheirTexts) {
    ASSERT_TRUE(window->OpenTimeFile(path("signal.qtf")));
    const TDelayMemories saved = GlobalSettings().Reg.Delaytime;
    GlobalSettings().Reg.Delaytime = {};
    GlobalSettings().Reg.Delaytime[1] = {12 * kRate + kRate / 4, kRate, 0}; // 12.25 s
    TTBCustomItem* matrix = findItem(window->MlsMenu->Items(), "aDMatrix");
    ASSERT_NE(matrix, nullptr);
    int looked = 0;
    QTimer look;
    look.setInterval(10);
    QObject::connect(&look, &QTimer::timeout, [&] {
        auto* m = qobject_cast<TfDMatrix*>(QApplication::activeModalWidget());
        if (!m) return;
        look.stop();
        const QImage image = m->dGrid->grab().toImage();
        QFont font = m->dGrid->font();
        font.setPointSize(10);
        const QFontMetrics metrics(font);
        const int w = (m->dGrid->width() - 1) / kDelayMatrixCells;
        const int h = (m->dGrid->height() - 1) / kDelayMatrixCells;
        const QColor face = image.pixelColor(w + 2, 2 * h - 2); // inside cell (1, 1)'s corner
        for (int r = 1; r < kDelayMatrixCells; ++r)
            for (int c = 1; c < kDelayMatrixCells; ++c) {
                if (c == r) continue;
                SCOPED_TRACE(m->CellTexts(c, r).join(" / ").toStdString());
                // The columns of the cell's inside that carry ink.
                int first = -1;
                int last = -1;
                for (int x = c * w + 1; x < (c + 1) * w; ++x)
                    for (int y = r * h + 1; y < (r + 1) * h; ++y) {
                        const QColor p = image.pixelColor(x, y);
                        if (std::abs(p.red() - face.red()) + std::abs(p.green() - face.green()) +
                                std::abs(p.blue() - face.blue()) <
                            150)
                            continue;
                        if (first < 0) first = x;
                        last = x;
                        break;
                    }
                ASSERT_GE(first, 0);
                int widest = 0;
                for (const QString& line : m->CellTexts(c, r))
                    widest = std::max(widest, metrics.tightBoundingRect(line).width());
                // All of the text is drawn (its faint edge pixels aside), clear of the cell's
                // edges.
                EXPECT_GE(last - first + 1, widest - 4) << "cell " << c << "," << r;
                EXPECT_GT(first, c * w + 1);
                EXPECT_LT(last, (c + 1) * w - 1);
                ++looked;
            }
        test::SaveScreenshot(*m, "delay_matrix");
        m->reject();
    });
    look.start();
    matrix->Click();
    GlobalSettings().Reg.Delaytime = saved;
    EXPECT_EQ(looked, (kDelayMatrixCells - 1) * (kDelayMatrixCells - 2));
}

// The time axis's labels stay whole at the strip's ends: the label of time zero at the left
// edge is as wide as the others.
TEST_F(MlsFiles, TheTimeAxisLabelsStayWholeAtTheEdges) {
    ASSERT_TRUE(window->OpenTimeFile(path("signal.qtf")));
    window->SetBorders(200, 200 + 480); // 0 to 10 ms
    const QImage image = window->pbMiddle->grab().toImage();
    const QColor back = window->pbMiddle->palette().window().color();
    // The columns with ink below the ticks, grouped into labels.
    std::vector<std::pair<int, int>> labels;
    for (int x = 0; x < image.width(); ++x) {
        bool ink = false;
        for (int y = 7; y < image.height() && !ink; ++y) {
            const QColor c = image.pixelColor(x, y);
            ink = std::abs(c.lightness() - back.lightness()) > 60;
        }
        if (!ink) continue;
        if (labels.empty() || x - labels.back().second > 8)
            labels.emplace_back(x, x);
        else
            labels.back().second = x;
    }
    ASSERT_GE(labels.size(), 2u);
    const int first = labels[0].second - labels[0].first;
    const int second = labels[1].second - labels[1].first;
    EXPECT_GE(first, second * 8 / 10) << first << " " << second;
}

// Every grid line of the time axis inside the strip carries its time with two decimals and "ms".
// The rows' grids are worked out by hand from the grid rule (steps of 1, 2 or 5 times a power of
// ten, about ten lines; time zero at sample 200, 48 kHz).
TEST_F(MlsFiles, TheTimeAxisLabelsEveryGridLineWithTwoDecimals) {
    struct Row {
        std::int32_t left, right;
        std::vector<const char*> labels;
    };
    const Row rows[] = {
        // 0 .. 10 ms: 1 ms apart; the line at 10 ms lies on the right edge, outside.
        {200,
         680,
         {"0.00ms", "1.00ms", "2.00ms", "3.00ms", "4.00ms", "5.00ms", "6.00ms", "7.00ms", "8.00ms",
          "9.00ms"}},
        // 0.5 .. 10.5 ms: the first line at 1 ms.
        {224,
         704,
         {"1.00ms", "2.00ms", "3.00ms", "4.00ms", "5.00ms", "6.00ms", "7.00ms", "8.00ms", "9.00ms",
          "10.00ms"}},
        // -2.08 .. 2.92 ms: 0.5 ms apart, before time zero too.
        {100,
         340,
         {"-2.00ms", "-1.50ms", "-1.00ms", "-0.50ms", "0.00ms", "0.50ms", "1.00ms", "1.50ms",
          "2.00ms", "2.50ms"}},
        // -4.17 .. 15.83 ms: 2 ms apart.
        {0,
         960,
         {"-4.00ms", "-2.00ms", "0.00ms", "2.00ms", "4.00ms", "6.00ms", "8.00ms", "10.00ms",
          "12.00ms", "14.00ms"}},
        // 0 .. 1 ms: 0.1 ms apart.
        {200,
         248,
         {"0.00ms", "0.10ms", "0.20ms", "0.30ms", "0.40ms", "0.50ms", "0.60ms", "0.70ms", "0.80ms",
          "0.90ms"}},
    };
    ASSERT_TRUE(window->OpenTimeFile(path("signal.qtf")));
    for (const Row& row : rows) {
        window->SetBorders(row.left, row.right);
        ASSERT_EQ(window->LeftBorder(), row.left);
        ASSERT_EQ(window->RightBorder(), row.right);
        QStringList expected;
        for (const char* label : row.labels)
            expected << QString::fromLatin1(label);
        EXPECT_EQ(PaintedTexts(*window->pbMiddle), expected)
            << row.left << " .. " << row.right << ": "
            << PaintedTexts(*window->pbMiddle).join(' ').toStdString();
    }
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

// F9 and O both open the set-up of the current signal.
TEST_F(MlsFiles, F9AndOOpenTheSweepSetUpAndOkKeepsIt) {
    window->SelectMeasurementType(kMeasureSweep);
    for (const auto& [key, low] :
         {std::pair<std::uint16_t, int>{platform::VK_F(9), 123}, {std::uint16_t('O'), 321}}) {
        SweepMess() = TSweepMess();
        ModalWatch<TfSetSweep> watch(
            [&](TfSetSweep& d) {
                EXPECT_EQ(d.seHigh->maximum(), kRate / 2 - 2);
                d.seLow->setValue(low);
                d.bOK->click();
            },
            std::chrono::seconds(60));
        EXPECT_EQ(window->HandleKeyDown(key, 0), 0) << key;
        EXPECT_TRUE(watch.found) << key;
        EXPECT_EQ(SweepMess().Low(), low) << key;
        TSweepMess stored;
        ASSERT_TRUE(stored.Load(path("settings.ini")));
        EXPECT_EQ(stored.Low(), low) << key;
    }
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
    // A toolbar floated and closed by the user comes back with its layout.
    ASSERT_TRUE(frame->isVisible());
    frame->SetLayout(1);
    TTBToolbar* cursor = frame->MFTBToolbar1;
    cursor->SetFloating(true);
    cursor->Close();
    EXPECT_FALSE(cursor->FloatingParent()->isVisible());
    frame->SetLayout(0);
    frame->SetLayout(1);
    EXPECT_TRUE(cursor->Visible());
    EXPECT_TRUE(cursor->FloatingParent()->isVisible());
    cursor->DoubleClick();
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
    // Each entry shows its name in bold 10 points over its description in 8 points, both from
    // x 20, and the list is wide enough for every description; all twelve are in view.
    QFont small = list->ListBox1->font();
    small.setPointSize(8);
    const QListWidget& entries = *list->ListBox1;
    for (int n = 0; n < 12; ++n) {
        const QRect r = entries.visualItemRect(entries.item(n));
        EXPECT_EQ(r.height(), 33) << n;
        EXPECT_LE(r.bottom(), entries.viewport()->height()) << n;
        const std::string description =
            TUserMakroPop::WindowDescription(GlobalSettings().UserWindows[static_cast<size_t>(n)]);
        EXPECT_LE(20 + QFontMetrics(small).horizontalAdvance(QString::fromStdString(description)),
                  entries.viewport()->width())
            << description;
    }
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
    EXPECT_TRUE(test::clickOnToolbar(window->TBStart));
    const bool shown =
        waitFor([&] { return window->MLSStatus && window->MLSStatus->ListBox1->count() >= 2; },
                std::chrono::seconds(60));
    window->StopMeasurement();
    rig.stopFeeder();
    ASSERT_TRUE(shown);
    EXPECT_TRUE(window->MLSStatus->isVisible());
    EXPECT_EQ(window->MLSStatus->ListBox1->currentRow(), window->MLSStatus->ListBox1->count() - 1);
    // It hides itself a while after the run ends.
    EXPECT_TRUE(waitFor([&] { return !window->MLSStatus->isVisible(); }, std::chrono::seconds(60)));
}

// The tool menu chooses the response the peak command and the readout work on; the second one
// only while it is loaded. Without the quick delay search the peak becomes the latched reference
// and the readout gives the distance beside the difference; with it, the latch stays.
TEST_F(MlsFiles, ThePeakCommandAndTheReadoutFollowTheChosenResponse) {
    const bool quick = GlobalSettings().Reg.QDELAY;
    GlobalSettings().Reg.QDELAY = false;
    ASSERT_TRUE(window->OpenTimeFile(path("signal.qtf"))); // its peak at sample 6
    window->SetBorders(0, 1000);
    window->SetTool(TTimeTool::Cursor);
    window->HandleKeyDown('P', 0);
    EXPECT_EQ(window->CursorPosition(), 6);
    EXPECT_DOUBLE_EQ(window->LatchedCursorTime(), (6.0 - 200.0) / kRate);
    window->HandleKeyDown(platform::VK_RIGHT, platform::kShiftState); // 10 samples on
    window->pBTop32->grab();
    const std::string readout = window->Panel6->text().toStdString();
    EXPECT_EQ(readout.rfind("33.3%, ", 0), 0u) << readout; // 0.25 of the peak 0.75
    EXPECT_NE(readout.find(", D: "), std::string::npos) << readout;
    EXPECT_NE(readout.find(FormatDelayAsDistance(-10.0 * 1000.0 / kRate)), std::string::npos)
        << readout;

    TTBPopupMenu& menu = window->ToolMenu();
    TTBCustomItem* mainSource = findItem(menu.Items(), "WSVE1");
    TTBCustomItem* secondSource = findItem(menu.Items(), "WSVM1");
    ASSERT_NE(mainSource, nullptr);
    ASSERT_NE(secondSource, nullptr);
    menu.OnPopup(menu);
    EXPECT_TRUE(mainSource->Checked());
    EXPECT_FALSE(secondSource->Enabled());
    // The peak, the latch and the difference only in cursor mode.
    for (const auto& [key, enabled] : {std::pair<char, bool>{'L', false}, {'C', true}}) {
        window->HandleKeyDown(key, 0);
        menu.OnPopup(menu);
        for (const char* name : {"LatchCursor", "SHOWDIFFERENCE1"})
            EXPECT_EQ(findItem(menu.Items(), name)->Enabled(), enabled) << key << name;
    }
    ASSERT_TRUE(window->LoadSecondIR(path("good.qld"), true)); // its peak at sample 1
    menu.OnPopup(menu);
    ASSERT_TRUE(secondSource->Enabled());
    secondSource->Click();
    window->HandleKeyDown('P', 0);
    EXPECT_EQ(window->CursorPosition(), 1);
    window->pBTop32->grab();
    EXPECT_EQ(window->Panel6->text().toStdString().rfind(LanguageText(737) + " ", 0), 0u)
        << window->Panel6->text().toStdString();
    menu.OnPopup(menu);
    EXPECT_TRUE(secondSource->Checked());
    // F6 hides the second response: it cannot be chosen until it shows again.
    window->HandleKeyDown(platform::VK_F(6), 0);
    menu.OnPopup(menu);
    EXPECT_FALSE(secondSource->Enabled());
    EXPECT_TRUE(mainSource->Checked());
    window->HandleKeyDown(platform::VK_F(6), 0);
    menu.OnPopup(menu);
    EXPECT_TRUE(secondSource->Enabled());

    mainSource->Click();
    GlobalSettings().Reg.QDELAY = true;
    window->HandleKeyDown('D', 0); // latched at 1
    window->HandleKeyDown('P', 0);
    EXPECT_EQ(window->CursorPosition(), 6);
    EXPECT_DOUBLE_EQ(window->LatchedCursorTime(), (1.0 - 200.0) / kRate);
    GlobalSettings().Reg.QDELAY = quick;
}

// The overview strip shows the cursor, the latched cursor and the names of the responses shown.
TEST_F(MlsFiles, TheStripShowsBothCursorsAndTheResponsesNames) {
    ASSERT_NO_FATAL_FAILURE(cursorByKeys(1000, 30));
    ASSERT_EQ(window->CursorPosition(), 301);
    window->HandleKeyDown('D', 0); // latched at 301
    for (int i = 0; i < 20; ++i)
        window->HandleKeyDown(platform::VK_PRIOR, 0);
    ASSERT_EQ(window->CursorPosition(), 501);
    TGUIScheme scheme;
    TZORGUI::DefaultScheme(0, scheme);
    const auto inColumn = [&](const QImage& image, std::int32_t sample, int colour) {
        const int x = static_cast<int>(std::lround(sample * double(image.width()) / 1024.0));
        int n = 0;
        for (int y = 0; y < image.height(); ++y)
            n += QColor(image.pixel(x, y)) == PlatformColour(scheme.Color(colour));
        return n;
    };
    const auto count = [&](const QImage& image, int colour) {
        int n = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                n += QColor(image.pixel(x, y)) == PlatformColour(scheme.Color(colour));
        return n;
    };
    QImage strip = window->pbUnten->grab().toImage();
    EXPECT_GT(inColumn(strip, 501, 7), strip.height() / 2);
    EXPECT_GT(inColumn(strip, 301, 11), strip.height() / 2);
    EXPECT_EQ(count(strip, 12), 0);
    ASSERT_TRUE(window->LoadSecondIR(path("good.qld"), true));
    strip = window->pbUnten->grab().toImage();
    EXPECT_GT(count(strip, 12), 10);
}

// The S key saves the response as a time file, with the header the information dialog edited;
// Python reads its header fields and samples.
TEST_F(MlsFiles, TheSKeySavesAnEditedTimeFilePythonReads) {
    ASSERT_TRUE(window->OpenTimeFile(path("signal.qtf"))); // (i % 7) / 8 at 44.1 kHz, peak at 6
    cutWindowOnStrip(*window, 300, 900);
    const std::int32_t left = window->LeftBorder();
    ASSERT_GT(left, 250);
    std::string offered;
    window->askSaveTimeFile = [&](const std::string&, const std::string& ext,
                                  const std::string&) -> std::optional<std::string> {
        offered = ext;
        return path("saved.qld");
    };
    // The information dialog edits the header before it is written.
    TraceUi& ui = GetTraceUi();
    const TraceUi before = ui;
    const bool ask = GetTraceSettings().ShowInfoOnSave;
    GetTraceSettings().ShowInfoOnSave = true;
    int shown = 0;
    ui.ShowFileInfo = [&](TMessInfo& header, const std::string&) {
        ++shown;
        header.Name.Set("edited");
    };
    EXPECT_EQ(window->HandleKeyDown('S', 0), 0);
    ui = before;
    GetTraceSettings().ShowInfoOnSave = ask;
    EXPECT_EQ(offered, "QLD");
    EXPECT_EQ(shown, 1);
    const TTimeFileRead saved = ReadTimeFile(path("saved.qld"), kTimeFileQld, 24, 0.0);
    ASSERT_EQ(saved.Status, TimeFileStatus::Ok);
    EXPECT_EQ(saved.Header.Name.Get(), "edited");
    ASSERT_TRUE(runOracle("mls_time_files.py", {"readqld", path("saved.qld"), path("saved.txt")},
                          dir / "log"))
        << readFile(dir / "log");
    const std::vector<std::string> lines = readLines(dir / "saved.txt");
    ASSERT_EQ(lines.size(), 1025u);
    EXPECT_EQ(lines[0], "1024 44100 0 " + std::to_string(left - 200) + " 200.0 -194 0");
    for (int i = 0; i < 1024; ++i)
        ASSERT_EQ(std::stod(lines[static_cast<std::size_t>(i + 1)]), (i % 7) * 0.125) << i;
}

// A key does what its menu item may do: with nothing measured, S (File, Save, greyed out) asks
// for no name and writes nothing; while a run goes on, the line width, the border tools and the
// loads rest with their greyed items. A save that writes nothing is always said: one with no
// response on screen, and each kind of save that fails (here into a folder that is not there).
TEST_F(MlsFiles, KeysActOnlyWhereTheirItemsMayAndAFailedSaveIsSaid) {
    int asked = 0;
    std::string answer;
    window->askSaveTimeFile = [&](const std::string&, const std::string&,
                                  const std::string&) -> std::optional<std::string> {
        ++asked;
        return answer;
    };
    window->askOpenTimeFile = [&](const std::string&, const std::string&, const std::string&,
                                  int&) -> std::optional<std::string> {
        ++asked;
        return std::nullopt;
    };
    TTBCustomItem& menu = window->MlsMenu->Items();
    ASSERT_NE(findItem(menu, "aSaveNormal"), nullptr);
    EXPECT_FALSE(findItem(menu, "aSaveNormal")->Enabled());
    answer = path("nothing.qld");
    QTest::keyClick(window.get(), Qt::Key_S);
    EXPECT_EQ(asked, 0);
    EXPECT_FALSE(std::filesystem::exists(answer));
    EXPECT_TRUE(messages.empty());
    // Asked to save all the same, the window says that there is nothing to save.
    EXPECT_FALSE(window->SaveTimeFile(1, answer));
    EXPECT_EQ(messages, std::vector<std::string>{LanguageText(5185) + "|" + answer});

    ASSERT_TRUE(window->OpenTimeFile(path("signal.qtf")));
    for (const char* item : {"aSaveNormal", "aSaveAsWave", "aSaveAsPXD", "aSaveComplex"}) {
        SCOPED_TRACE(item);
        messages.clear();
        answer = path("missing") + "/" + item + ".out";
        findItem(menu, item)->Click();
        EXPECT_EQ(messages, std::vector<std::string>{LanguageText(40) + "|" + answer});
    }
    asked = 0;
    messages.clear();
    answer = path("response.qld");
    QTest::keyClick(window.get(), Qt::Key_S);
    EXPECT_EQ(asked, 1);
    EXPECT_TRUE(std::filesystem::exists(answer));
    EXPECT_TRUE(messages.empty());

    // During a run (the card plays nothing: the run waits for its first period).
    const int width = GlobalSettings().Anzeige.SWRTAIR;
    ASSERT_TRUE(clickOnToolbar(window->TBStart));
    ASSERT_TRUE(window->MeasurementActive());
    asked = 0;
    QTest::keyClick(window.get(), Qt::Key_W, Qt::ControlModifier);
    QTest::keyClick(window.get(), Qt::Key_L);
    QTest::keyClick(window.get(), Qt::Key_F2);
    QTest::keyClick(window.get(), Qt::Key_F3);
    EXPECT_EQ(GlobalSettings().Anzeige.SWRTAIR, width);
    EXPECT_EQ(window->Tool(), TTimeTool::Cursor);
    EXPECT_EQ(window->CurrentMeasurementType(), kMeasureWhiteMls);
    EXPECT_EQ(asked, 0);
    EXPECT_TRUE(window->MeasurementActive());
    ASSERT_TRUE(clickOnToolbar(window->TBStart));
    ASSERT_TRUE(waitFor([&] { return !window->MeasurementActive(); }, std::chrono::seconds(30)));
    // Stopped, the same keys act again.
    QTest::keyClick(window.get(), Qt::Key_W, Qt::ControlModifier);
    QTest::keyClick(window.get(), Qt::Key_L);
    QTest::keyClick(window.get(), Qt::Key_F2);
    EXPECT_NE(GlobalSettings().Anzeige.SWRTAIR, width);
    EXPECT_EQ(window->Tool(), TTimeTool::MoveLeft);
    EXPECT_EQ(asked, 1);
}

// While a measurement runs, what would load another response into the buffer it writes, or move
// the window over it, is greyed out; saving and the evaluations wait for its first result. All of
// it comes back when the user stops the run.
TEST_F(MlsFiles, ARunGreysOutTheLoadsAndTheWindowToolsUntilItIsStopped) {
    ASSERT_TRUE(window->OpenTimeFile(path("signal.qtf")));
    Tmlsframe& frame = *window->mlsframe;
    TTBCustomItem& menu = window->MlsMenu->Items();
    const std::vector<std::pair<const char*, TTBCustomItem*>> locked = {
        {"LoadList", window->LoadList},
        {"loadIR2", window->loadIR2},
        {"Liniendicke", window->Liniendicke},
        {"LiveTools", window->LiveTools},
        {"LoadMain", findItem(menu, "LoadMain")},
        {"LoadRaw", findItem(menu, "LoadRaw")},
        {"aLoadIR2", findItem(menu, "aLoadIR2")},
        {"smTools", findItem(menu, "smTools")},
        {"SetCursor", frame.SetCursor},
        {"CutLeft", frame.CutLeft},
        {"cutRight", frame.cutRight},
        {"MoveLeft", frame.MoveLeft},
        {"MoveRight", frame.MoveRight},
        {"Win10", frame.Win10},
        {"win20", frame.win20},
        {"WinUser", frame.WinUser},
        {"Live10", frame.Live10},
        {"Live20", frame.Live20},
        {"LiveUserWin", frame.LiveUserWin}};
    const std::vector<std::pair<const char*, TTBCustomItem*>> evaluations = {
        {"SaveMain/aSaveNormal", findItem(*window->SaveMain, "aSaveNormal")},
        {"SaveMain/aSaveAsWave", findItem(*window->SaveMain, "aSaveAsWave")},
        {"aSaveNormal", findItem(menu, "aSaveNormal")},
        {"SetOnPeak", frame.SetOnPeak},
        {"TBLivePeak", frame.TBLivePeak}};
    for (const auto& [name, item] : locked)
        ASSERT_NE(item, nullptr) << name;
    for (const auto& [name, item] : evaluations) {
        ASSERT_NE(item, nullptr) << name;
        EXPECT_TRUE(item->Enabled()) << name;
    }

    window->aRepeatIT->trigger();
    rig.startFeeder();
    ASSERT_TRUE(clickOnToolbar(window->TBStart));
    ASSERT_TRUE(window->MeasurementActive());
    // Before the run's first result there is nothing to save or evaluate.
    for (const auto& [name, item] : evaluations)
        EXPECT_FALSE(item->Enabled()) << name;
    for (QAction* action : {window->aSTI, window->aRoom, window->aFFT, window->aSmoothFFT})
        EXPECT_FALSE(action->isEnabled()) << action->objectName().toStdString();
    // The repeated run's results arrive; the loads and the window tools stay greyed out.
    ASSERT_TRUE(waitFor([&] { return window->MainDisplay().HasData(); }, std::chrono::seconds(60)));
    EXPECT_TRUE(window->MeasurementActive());
    EXPECT_FALSE(window->cbMessModus->isEnabled());
    for (const auto& [name, item] : locked)
        EXPECT_FALSE(item->Enabled()) << name;
    for (const auto& [name, item] : evaluations)
        EXPECT_TRUE(item->Enabled()) << name;

    QTest::keyClick(window.get(), Qt::Key_Escape);
    ASSERT_TRUE(waitFor([&] { return !window->MeasurementActive(); }, std::chrono::seconds(30)));
    rig.stopFeeder();
    EXPECT_TRUE(window->cbMessModus->isEnabled());
    for (const auto& [name, item] : locked)
        EXPECT_TRUE(item->Enabled()) << name;
    for (const auto& [name, item] : evaluations)
        EXPECT_TRUE(item->Enabled()) << name;
}

// The second display takes the response as the main display shows it: with its edge shape (none
// while the round edge is off) and its scale.
TEST_F(MlsFiles, TheSecondResponseTakesTheMainDisplaysEdgeShapeAndScale) {
    const auto assignAndCompare = [&](const std::string& when) {
        QTest::keyClick(window.get(), Qt::Key_F5);
        ASSERT_TRUE(IRDisplayLatch().HasData()) << when;
        const TMessInfo main = window->MainDisplay().GetHeader();
        const TMessInfo second = IRDisplayLatch().GetHeader();
        EXPECT_EQ(second.WindowShape, main.WindowShape) << when;
        EXPECT_EQ(second.EdgeWindowApplied, main.EdgeWindowApplied) << when;
        EXPECT_EQ(IRDisplayLatch().ScaleMode(), IRDisplay().ScaleMode()) << when;
        EXPECT_EQ(IRDisplayLatch().Samples(), window->MainDisplay().Samples()) << when;
    };
    // The edge window not drawn when the response came: the main display shows no edge shape.
    if (window->aShowRE->isChecked()) window->aShowRE->trigger();
    ASSERT_TRUE(window->OpenTimeFile(path("signal.qtf")));
    assignAndCompare("edge window not drawn");
    window->aShowRE->trigger();
    ASSERT_TRUE(window->OpenTimeFile(path("signal.qtf")));
    for (const bool roundEdge : {false, true}) {
        if (window->RoundEdge() != roundEdge) window->mlsframe->RoundEdge->Click();
        ASSERT_EQ(window->RoundEdge(), roundEdge);
        assignAndCompare(roundEdge ? "round edge" : "no round edge");
    }
}

// "Assign ->" shows while there is a response on screen, never for the oscilloscope, and gives
// the response to the second display.
TEST_F(MlsFiles, TheAssignButtonShowsWithAResponseAndGivesItToTheSecondDisplay) {
    TTBCustomItem* assign = findItem(window->tbQT->QTToolbar->Items(), "pAssign");
    ASSERT_NE(assign, nullptr);
    EXPECT_EQ(assign->Caption(), LanguageText(4520));
    EXPECT_FALSE(assign->Visible());
    ASSERT_TRUE(window->OpenTimeFile(path("signal.qtf")));
    EXPECT_TRUE(assign->Visible());
    EXPECT_TRUE(window->cbShowLatch->isHidden());
    ASSERT_TRUE(clickOnToolbar(assign));
    ASSERT_TRUE(IRDisplayLatch().HasData());
    EXPECT_EQ(IRDisplayLatch().Samples(), window->MainDisplay().Samples());
    EXPECT_FALSE(window->cbShowLatch->isHidden());
    // F3 goes through the signals: pink, MIR, sweep, the oscilloscope, white again.
    for (int i = 0; i < 4; ++i)
        QTest::keyClick(window.get(), Qt::Key_F3);
    ASSERT_EQ(window->CurrentMeasurementType(), kMeasureOszi);
    EXPECT_FALSE(assign->Visible());
    QTest::keyClick(window.get(), Qt::Key_F3);
    ASSERT_EQ(window->CurrentMeasurementType(), kMeasureWhiteMls);
    EXPECT_TRUE(assign->Visible());
}

// The overview strip has a level scale on either side, 100 %, 50 %, 0 %, -50 % and -100 % a
// quarter apart; the tall view (V) hides them with the strip.
TEST_F(MlsFiles, TheOverviewStripHasItsFiveLevelLabelsOnEitherSide) {
    ASSERT_TRUE(window->OpenTimeFile(path("signal.qtf")));
    for (const bool right : {false, true}) {
        const char* name = right ? "pbUntenRight" : "pbUntenLeft";
        auto* scale = window->findChild<QWidget*>(QString::fromLatin1(name));
        ASSERT_NE(scale, nullptr) << name;
        EXPECT_TRUE(scale->isVisible()) << name;
        EXPECT_EQ(scale->mapTo(window.get(), QPoint()).y(),
                  window->pbUnten->mapTo(window.get(), QPoint()).y());
        EXPECT_EQ(scale->height(), window->pbUnten->height());
        EXPECT_EQ(scale->mapTo(window.get(), QPoint()).x() < window->pbUnten->x(), !right);
        const QImage image = scale->grab().toImage();
        const QColor paper = scale->palette().window().color();
        const auto inked = [&](QRgb c) { return std::abs(qGray(c) - qGray(paper.rgb())) > 60; };
        // Text around each of the five heights, clear of the ticks.
        for (int i = 0; i <= 4; ++i) {
            const int y = std::clamp(i * image.height() / 4, 8, image.height() - 8);
            int n = 0;
            for (int row = y - 6; row <= y + 6; ++row)
                for (int x = 6; x < image.width() - 6; ++x)
                    n += inked(image.pixel(x, row));
            EXPECT_GT(n, 4) << name << " label " << i;
        }
    }
    QTest::keyClick(window.get(), Qt::Key_V);
    EXPECT_FALSE(window->pbUnten->isVisible());
    for (const char* name : {"pbUntenLeft", "pbUntenRight"})
        EXPECT_FALSE(window->findChild<QWidget*>(QString::fromLatin1(name))->isVisible()) << name;
}

} // namespace
} // namespace quorvel::test
