// The main window with the MLS window on the virtual card: the measurement signals are the
// user's from the start on, the last user macro is kept at exit, and a measurement is still
// there, with its time window and its evaluations, after a visit to the live analyser.

#include "app/generator_logic.h"
#include "app/program_start.h"
#include "app/ui/main_window.h"
#include "audio/audio_control.h"
#include "audio/output_signal.h"
#include "core/error_log.h"
#include "core/mess_info.h"
#include "core/program_constants.h"
#include "core/settings_fixture.h"
#include "core/ui/help_window.h"
#include "dsp/signal_generator.h"
#include "main_window_fixture.h"
#include "mls/ir_display.h"
#include "mls/macro.h"
#include "mls/signal_settings.h"
#include "mls/ui/mls_frame.h"
#include "mls/ui/mls_window.h"
#include "platform/audio/virtual_sound_card.h"
#include "platform/ini.h"
#include "support/temp_dir.h"
#include "toolbars/tb_item.h"
#include "toolbars/ui/tb_toolbar.h"
#include "toolbars/ui/tb_ui_support.h"
#include "traces/file_info.h"
#include "traces/trace_environment.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QScreen>
#include <QStatusBar>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <functional>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace quorvel {
namespace {

namespace fs = std::filesystem;

using test::waitFor;

// The lines of one section of an ini file, as they stand in the file.
std::string sectionText(const fs::path& file, const std::string& section) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream all;
    all << in.rdbuf();
    const std::string text = all.str();
    const std::string head = "[" + section + "]";
    const std::size_t start = text.find(head);
    if (start == std::string::npos) return {};
    const std::size_t end = text.find("\n[", start + head.size());
    return text.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

class MainWindowMls : public test::MainWindowFixture {
protected:
    MainWindowMls() {
        IRDisplay().Reset();
        useCard(test::QuietCard(-6.0, 1.0));
    }

    // The MLS mode, opened by its action once the start mode has had its turn.
    static TMLS* openMls(TZORMAT& w) {
        if (!waitFor([&] { return w.CurrentWindow() != kModeStarting; })) return nullptr;
        w.CloseCurrentMode();
        w.ModeAction(kModeMls)->trigger();
        if (w.CurrentWindow() != kModeMls) return nullptr;
        return w.LeftArea()->findChild<TMLS*>();
    }
    // Macro n of the data folder measuring with `signal`, once.
    void writeMacro(std::int32_t n, std::int32_t signal) {
        fs::create_directories(dataDir());
        TZorMakro macro(dataDir().string(), 48000);
        ASSERT_TRUE(macro.Load(n));
        macro.SetModus(signal);
        macro.SetEndlos(false);
        ASSERT_TRUE(macro.Save());
    }
};

// The user's sweep, written by the program itself before this start.
TSweepMess usersSweep() {
    TSweepMess s;
    s.SetSize(16384);
    s.SetLow(100.0);
    s.SetHigh(12000.0);
    s.SetAverages(2);
    s.SetShort(true);
    return s;
}

TEST_F(MainWindowMls, AMacroRunKeepsTheUsersSweepByteForByte) {
    fs::create_directories(dataDir());
    ASSERT_TRUE(usersSweep().Save(mainFile().string()));
    writeMacro(8, kMeasureSweep);
    const std::string before = sectionText(mainFile(), "Sweep");
    ASSERT_FALSE(before.empty());

    auto w = open();
    TMLS* mls = openMls(*w);
    ASSERT_NE(mls, nullptr);
    // The start button describes the user's sweep.
    mls->SelectMeasurementType(kMeasureSweep);
    EXPECT_EQ(mls->TBStart->Hint(), usersSweep().InfoText(48000));

    ASSERT_TRUE(mls->RunMacro(8, mls->Macro()));
    mls->StopMeasurement();
    ASSERT_TRUE(waitFor([&] { return !mls->MeasurementActive(); }));
    EXPECT_EQ(sectionText(mainFile(), "Sweep"), before);
    EXPECT_EQ(SweepMess().InfoText(48000), usersSweep().InfoText(48000));
}

TEST_F(MainWindowMls, TheLastUserMacroIsKeptAtExit) {
    writeMacro(7, kMeasureWhiteMls);
    {
        auto w = open();
        TMLS* mls = openMls(*w);
        ASSERT_NE(mls, nullptr);
        ASSERT_TRUE(mls->RunMacro(7, mls->Macro()));
        mls->StopMeasurement();
        ASSERT_TRUE(waitFor([&] { return !mls->MeasurementActive(); }));
    }
    EXPECT_EQ(ini("Makro", "Mode"), "7");
    // The next start knows it.
    settings = TGlobalSettings{};
    auto w = open();
    TMLS* mls = openMls(*w);
    ASSERT_NE(mls, nullptr);
    EXPECT_EQ(mls->LastUserMacro(), 7);
}

TEST_F(MainWindowMls, AMeasurementSurvivesAVisitToTheLiveAnalyser) {
    auto w = open();
    TMLS* mls = openMls(*w);
    ASSERT_NE(mls, nullptr);
    EXPECT_TRUE(test::clickOnToolbar(mls->TBStart));
    ASSERT_TRUE(mls->MeasurementActive());
    EXPECT_FALSE(w->sbSoundStart->isEnabled()) << "the generator plays the run's sequence";
    ASSERT_TRUE(
        waitFor([&] { return mls->MainDisplay().HasData() && !mls->MeasurementActive(); }, 60000));
    EXPECT_TRUE(w->sbSoundStart->isEnabled()) << "the generator is the user's again";
    const std::int32_t peak = mls->MainDisplay().PeakIndex();
    // The time window cut around the peak with the window's tools on the overview strip, as the
    // user cuts it: the pixels nearest to 40 samples before the peak and 2000 after it.
    const auto pixel = [&](std::int32_t sample) {
        return static_cast<int>(std::lround(static_cast<double>(sample) * mls->pbUnten->width() /
                                            mls->MainDisplay().Length()));
    };
    const int y = mls->pbUnten->height() / 2;
    mls->mlsframe->CutLeft->Click();
    QTest::mouseClick(mls->pbUnten, Qt::LeftButton, Qt::NoModifier, QPoint(pixel(peak - 40), y));
    mls->mlsframe->cutRight->Click();
    QTest::mouseClick(mls->pbUnten, Qt::LeftButton, Qt::NoModifier, QPoint(pixel(peak + 2000), y));
    const std::int32_t left = mls->LeftBorder();
    const std::int32_t right = mls->RightBorder();
    ASSERT_LT(left, peak);
    ASSERT_GT(right, peak + 1000);
    ASSERT_TRUE(mls->aRoom->isEnabled());

    w->ModeAction(kModeAnalyser)->trigger();
    ASSERT_EQ(w->CurrentWindow(), kModeAnalyser);
    EXPECT_EQ(w->LeftArea()->findChild<TMLS*>(), nullptr);
    w->ModeAction(kModeMls)->trigger();
    ASSERT_EQ(w->CurrentWindow(), kModeMls);
    mls = w->LeftArea()->findChild<TMLS*>();
    ASSERT_NE(mls, nullptr);
    EXPECT_TRUE(mls->MainDisplay().HasData());
    EXPECT_EQ(mls->MainDisplay().PeakIndex(), peak);
    EXPECT_EQ(mls->LeftBorder(), left);
    EXPECT_EQ(mls->RightBorder(), right);
    EXPECT_EQ(mls->GetEvaluationParams().PeakReference, peak);
    EXPECT_TRUE(mls->aRoom->isEnabled());
    EXPECT_TRUE(mls->aSTI->isEnabled());
}

// Pink noise plays in the live analyser; an MLS measurement plays its sequence; back in the
// live analyser by its mode action the list, the button and the output are the pink noise
// playing again.
TEST_F(MainWindowMls, TheLiveAnalyserGetsItsSignalBackAfterAMeasurement) {
    auto w = open();
    ASSERT_TRUE(waitFor([&] { return w->CurrentWindow() != kModeStarting; }));
    if (w->CurrentWindow() != kModeAnalyser) w->ModeAction(kModeAnalyser)->trigger();
    ASSERT_EQ(w->CurrentWindow(), kModeAnalyser);
    w->cbOutMode->setCurrentIndex(w->cbOutMode->findData(kSignalPinkMls));
    if (!w->sbSoundStart->isChecked()) QTest::mouseClick(w->sbSoundStart, Qt::LeftButton);
    ASSERT_FALSE(IsOutputMuted());

    w->ModeAction(kModeMls)->trigger();
    ASSERT_EQ(w->CurrentWindow(), kModeMls);
    TMLS* mls = w->LeftArea()->findChild<TMLS*>();
    ASSERT_NE(mls, nullptr);
    mls->SelectMeasurementType(kMeasureWhiteMls);
    EXPECT_TRUE(test::clickOnToolbar(mls->TBStart));
    ASSERT_TRUE(mls->MeasurementActive());
    ASSERT_TRUE(
        waitFor([&] { return mls->MainDisplay().HasData() && !mls->MeasurementActive(); }, 60000));
    ASSERT_EQ(w->cbOutMode->currentData().toInt(), kSignalMls) << "the run played its sequence";

    w->ModeAction(kModeAnalyser)->trigger();
    ASSERT_EQ(w->CurrentWindow(), kModeAnalyser);
    EXPECT_EQ(w->cbOutMode->currentData().toInt(), kSignalPinkMls);
    EXPECT_EQ(CopySignalSettings().Kind, kSignalPinkMls);
    EXPECT_TRUE(w->sbSoundStart->isEnabled());
    EXPECT_TRUE(w->sbSoundStart->isChecked());
    EXPECT_FALSE(IsOutputMuted());
}

} // namespace
} // namespace quorvel

namespace quorvel {
namespace {

// In the main window, even a small one, the MLS window's status bar shows in full below the
// overview strip, and its first panel locks and unlocks the time window.
TEST_F(MainWindowMls, TheStatusBarShowsInFullAndItsFirstPanelLocks) {
    auto w = open();
    TMLS* mls = openMls(*w);
    ASSERT_NE(mls, nullptr);
    // The largest window the screen has room for, and the smallest the window allows.
    const QSize room =
        w->screen()->availableGeometry().size() - (w->frameGeometry().size() - w->size());
    for (const QSize size : {room, QSize(1, 1)}) {
        w->resize(size);
        // A size below the smallest the window allows ends at that smallest size.
        const auto target = [&] { return size.expandedTo(w->minimumSize()); };
        ASSERT_TRUE(waitFor([&] { return w->size() == target(); }, 60000)) << size.height();
        QTest::qWait(50);
        const auto rectIn = [&](QWidget* x) {
            return QRect(x->mapTo(w.get(), QPoint(0, 0)), x->size());
        };
        const QRect status = rectIn(mls->StatusBar1);
        EXPECT_GE(status.height(), mls->StatusBar1->minimumSizeHint().height());
        EXPECT_LE(status.bottom(), w->rect().bottom()) << size.height();
        EXPECT_GE(status.top(), rectIn(mls->pbUnten).bottom()) << size.height();
        EXPECT_TRUE(mls->StatusPanels[0]->isVisible());
    }
    ASSERT_FALSE(mls->IsLocked());
    QTest::mouseClick(mls->StatusPanels[0], Qt::LeftButton);
    EXPECT_TRUE(mls->IsLocked());
    QTest::mouseClick(mls->StatusPanels[0], Qt::LeftButton);
    EXPECT_FALSE(mls->IsLocked());
}

} // namespace
} // namespace quorvel

namespace quorvel {
namespace {

// Shift+F1 as X delivers it (F1 with Shift held) runs user macro 3, the factory sweep, whose
// button then reads its name; plain F1 opens the help. One key press does one thing.
TEST_F(MainWindowMls, ShiftF1RunsTheSweepMacroAndF1OpensTheHelp) {
    fs::copy(fs::path(QUORVEL_SOURCE_DIR) / "help", user.programFolder() / "help",
             fs::copy_options::recursive);
    auto w = open();
    ASSERT_NE(w->Help(), nullptr);
    TMLS* mls = openMls(*w);
    ASSERT_NE(mls, nullptr);
    const auto helpShown = [&] { return w->Help()->Window() && w->Help()->Window()->isVisible(); };

    QTest::keyClick(w->windowHandle(), Qt::Key_F1, Qt::ShiftModifier);
    EXPECT_EQ(mls->ActiveMacro(), 3);
    EXPECT_TRUE(mls->MeasurementActive());
    EXPECT_EQ(mls->aUserMakro->text(), QStringLiteral("SWEEPY JOES"));
    EXPECT_FALSE(helpShown()) << "Shift+F1 opened the help as well";
    mls->StopMeasurement();
    ASSERT_TRUE(waitFor([&] { return !mls->MeasurementActive(); }));

    QTest::keyClick(w->windowHandle(), Qt::Key_F1);
    EXPECT_TRUE(helpShown());
    EXPECT_FALSE(mls->MeasurementActive()) << "F1 ran a macro";
    EXPECT_EQ(mls->ActiveMacro(), 0);
    w->Help()->Window()->close();
}

// Ctrl+R and Ctrl+E as X delivers them to the main window run the room macro (1) and the
// electrical macro (2) of the MLS window, whose buttons show the run until it is done; the
// macro's result then goes to the transfer-function window.
TEST_F(MainWindowMls, CtrlRAndCtrlERunTheRoomAndTheElectricalMacro) {
    writeMacro(1, kMeasureWhiteMls);
    writeMacro(2, kMeasureWhiteMls);
    auto w = open();
    TMLS* mls = nullptr;
    for (const auto& [key, n] : {std::pair{Qt::Key_R, 1}, std::pair{Qt::Key_E, 2}}) {
        SCOPED_TRACE(n);
        mls = openMls(*w);
        ASSERT_NE(mls, nullptr);
        TTBCustomItem* button = n == 1 ? mls->SmoothMakro : mls->DirectElectric;
        QTest::keyClick(w->windowHandle(), key, Qt::ControlModifier);
        EXPECT_EQ(mls->ActiveMacro(), n);
        EXPECT_TRUE(mls->MeasurementActive());
        EXPECT_TRUE(button->Checked());
        ASSERT_TRUE(waitFor([&] { return !mls->MeasurementActive(); }));
        EXPECT_FALSE(button->Checked());
        EXPECT_TRUE(waitFor([&] { return w->CurrentWindow() == kModeTransfer; }));
    }
    // Nothing else took the keys: no room window, no macro of the user's.
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    EXPECT_EQ(mls->LastUserMacro(), -1);
}

} // namespace
} // namespace quorvel

namespace quorvel {
namespace {

// The item of a toolbar menu with the name, searched through its submenus.
TTBCustomItem* itemNamed(TTBCustomItem& parent, const std::string& name) {
    for (int i = 0; i < parent.Count(); ++i) {
        TTBCustomItem* item = parent.Items(i);
        if (item->Name() == name) return item;
        if (TTBCustomItem* inner = itemNamed(*item, name)) return inner;
    }
    return nullptr;
}

// What a save dialog showed before the user typed a file name into it and pressed Enter.
struct SaveDialogSeen {
    QString caption;
    QStringList filters;
};
SaveDialogSeen saveThroughDialog(const std::function<void()>& open, const QString& file) {
    SaveDialogSeen seen;
    QTimer poll;
    poll.setInterval(20);
    // Until the dialog is gone: the name's completion list, when it has come up while typing,
    // takes the Enter, so it is closed first and Enter pressed again.
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (QWidget* completions = QApplication::activePopupWidget()) {
            QTest::keyClick(completions, Qt::Key_Escape);
            return;
        }
        QWidget* modal = QApplication::activeModalWidget();
        auto* dialog = qobject_cast<QFileDialog*>(modal);
        // The information dialog that follows the file dialog keeps the header as it is.
        if (auto* other = qobject_cast<QDialog*>(modal); other && !dialog) {
            other->accept();
            return;
        }
        auto* name = dialog ? dialog->findChild<QLineEdit*>("fileNameEdit") : nullptr;
        if (!name) return;
        if (seen.caption.isEmpty()) {
            seen.caption = dialog->windowTitle();
            seen.filters = dialog->nameFilters();
            name->selectAll();
            QTest::keyClicks(name, file);
        }
        QTest::keyClick(name, Qt::Key_Return);
    });
    poll.start();
    open();
    poll.stop();
    return seen;
}

std::string firstBytes(const fs::path& file, std::size_t n) {
    std::ifstream in(file, std::ios::binary);
    std::string bytes(n, '\0');
    in.read(bytes.data(), static_cast<std::streamsize>(n));
    bytes.resize(static_cast<std::size_t>(in.gcount()));
    return bytes;
}

class MainWindowMlsEnglish : public MainWindowMls {
protected:
    MainWindowMlsEnglish() {
        fs::copy_file(fs::path(QUORVEL_SOURCE_DIR) / "lang" / "English.qllf",
                      user.programFolder() / "lang" / "English.qllf",
                      fs::copy_options::overwrite_existing);
    }
    // A measurement with the chosen signal, started with the toolbar's button.
    static bool measure(TMLS& mls) {
        EXPECT_TRUE(test::clickOnToolbar(mls.TBStart));
        return mls.MeasurementActive() &&
               waitFor([&] { return mls.MainDisplay().HasData() && !mls.MeasurementActive(); },
                       60000);
    }
};

// The averaging toggle on the toolbar names the averages the measurement takes, in the words
// of the measurement's own caption; forcing one period changes both.
TEST_F(MainWindowMlsEnglish, TheAveragingToggleShowsTheAveragesOfTheMeasurement) {
    // The user chose four averages for white MLS before this start.
    fs::create_directories(dataDir());
    platform::IniFile(mainFile().string()).WriteInteger("MLSWhite", "AV", 4);
    auto w = open();
    TMLS* mls = openMls(*w);
    ASSERT_NE(mls, nullptr);
    ASSERT_EQ(mls->CurrentMeasurementType(), kMeasureWhiteMls);
    TTBCustomItem* toggle = mls->tbAverages;
    ASSERT_NE(toggle, nullptr);
    // The test's screen is narrower than the top dock's first row: the toggle then sits behind
    // its toolbar's chevron, and the user drags that toolbar to a row of its own.
    if (!test::toolbarShowing(toggle)) {
        mls->tbLabMode->SetDockRow(2);
        ASSERT_TRUE(waitFor([&] { return test::toolbarShowing(toggle) != nullptr; }, 60000));
    }
    struct Case {
        bool forceOne;
        const char* words;
    };
    for (const Case& c : {Case{false, "Averages: 4 periods"}, Case{true, "No averaging"}}) {
        SCOPED_TRACE(c.words);
        if (toggle->Checked() != c.forceOne) {
            EXPECT_TRUE(test::clickOnToolbar(toggle));
        }
        EXPECT_EQ(toggle->Caption(), c.words);
        ASSERT_TRUE(measure(*mls));
        EXPECT_NE(mls->MainDisplay().DisplayName().find(c.words), std::string::npos)
            << mls->MainDisplay().DisplayName();
        EXPECT_EQ(toggle->Caption(), c.words);
    }
    EXPECT_TRUE(test::clickOnToolbar(toggle));
    EXPECT_FALSE(settings.Reg.AveragesReset);
}

// Each save item asks in a dialog captioned as the item, with the filter of the format it then
// writes: S saves a time file, "Save as WAV" a WAVE file, the text export a text file.
TEST_F(MainWindowMlsEnglish, EachSaveDialogIsCaptionedAsItsItemAndWritesItsFormat) {
    auto w = open();
    TMLS* mls = openMls(*w);
    ASSERT_NE(mls, nullptr);
    ASSERT_TRUE(measure(*mls));
    test::TempDir out;
    struct Case {
        const char* item;
        const char* file;
        const char* mask; // of the dialog's filter
        std::string magic;
    };
    const Case cases[] = {
        {"aSaveNormal", "response.QLD", "*.QLD", ""},
        {"aSaveAsWave", "response.WAV", "*.WAV", "RIFF"},
        {"aSaveAsPXD", "response.PXD", "*.PXD", "Test Export\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.item);
        TTBCustomItem* item = itemNamed(mls->MlsMenu->Items(), c.item);
        ASSERT_NE(item, nullptr);
        const fs::path file = out.path() / c.file;
        const SaveDialogSeen seen = saveThroughDialog(
            [&] {
                if (std::string(c.item) == "aSaveNormal") {
                    // The key as the user presses it over the response.
                    mls->pBTop32->setFocus();
                    QTest::keyClick(mls->pBTop32, Qt::Key_S);
                } else {
                    item->Click();
                }
            },
            QString::fromStdString(file.string()));
        // The item's caption without its key.
        const std::string caption = item->Caption().substr(0, item->Caption().find('\t'));
        EXPECT_EQ(seen.caption.toStdString(), caption);
        ASSERT_EQ(seen.filters.size(), 1);
        EXPECT_TRUE(seen.filters.front().contains(c.mask)) << seen.filters.front().toStdString();
        ASSERT_TRUE(fs::exists(file));
        EXPECT_EQ(firstBytes(file, c.magic.size()), c.magic);
    }
    // The time file holds the response whole: its header and a double per sample.
    EXPECT_EQ(fs::file_size(out.path() / "response.QLD"),
              1886u + 8u * static_cast<std::uintmax_t>(mls->MainDisplay().Length()));
}

// The 32-bit little-endian number at `offset` of a file, and the text of its line `n` (from 1),
// read without the program's readers.
std::int32_t fileInt32(const fs::path& file, std::size_t offset) {
    const std::string bytes = firstBytes(file, offset + 4);
    if (bytes.size() < offset + 4) return -1;
    const auto b = [&](std::size_t i) {
        return std::uint32_t{static_cast<unsigned char>(bytes[offset + i])};
    };
    return static_cast<std::int32_t>(b(0) | b(1) << 8 | b(2) << 16 | b(3) << 24);
}
std::string fileLine(const fs::path& file, int n) {
    std::ifstream in(file, std::ios::binary);
    std::string line;
    for (int i = 0; i < n && std::getline(in, line); ++i) {
    }
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return line;
}

// A run records what the driver captures with: the information box (key I over the response),
// the time file, the PXD export and the complex correction say the wave driver's input bits.
TEST_F(MainWindowMlsEnglish, ARunRecordsTheInputResolutionOfTheDriver) {
    // Where a measurement header keeps the input resolution in bits.
    constexpr std::size_t kResolutionOffset = 537;
    const TraceUi kept = GetTraceUi();
    struct Case {
        std::int32_t type;
        std::int32_t bits;
    };
    for (const Case& c : {Case{kMeasureWhiteMls, 16}, Case{kMeasureSweep, 24}}) {
        SCOPED_TRACE(c.type);
        settings = TGlobalSettings{};
        test::writeFile(audioFile(),
                        "[Common]\nAudio Mode=0\n[WAVE]\nRes In=" + std::to_string(c.bits) + "\n");
        auto w = open();
        TMLS* mls = openMls(*w);
        ASSERT_NE(mls, nullptr);
        ASSERT_EQ(settings.AudioDriver, kAudioDriverWave) << logText();
        mls->SelectMeasurementType(c.type);
        ASSERT_TRUE(measure(*mls));

        std::string shown;
        GetTraceUi().ShowFileInfo = [&](TMessInfo& header, const std::string&) {
            shown = InfoSampleRateLine(header);
        };
        mls->pBTop32->setFocus();
        QTest::keyClick(mls->pBTop32, Qt::Key_I);
        GetTraceUi() = kept;
        const std::string words = "Resolution: " + std::to_string(c.bits) + "bit";
        EXPECT_NE(shown.find(words), std::string::npos) << shown;

        test::TempDir out;
        const fs::path qld = out.path() / "response.QLD";
        saveThroughDialog(
            [&] {
                mls->pBTop32->setFocus();
                QTest::keyClick(mls->pBTop32, Qt::Key_S);
            },
            QString::fromStdString(qld.string()));
        EXPECT_EQ(fileInt32(qld, kResolutionOffset), c.bits);
        const fs::path pxd = out.path() / "response.PXD";
        saveThroughDialog([&] { itemNamed(mls->MlsMenu->Items(), "aSaveAsPXD")->Click(); },
                          QString::fromStdString(pxd.string()));
        EXPECT_EQ(fileLine(pxd, 8), std::to_string(c.bits));
        // A correction is made of a response of a sequence's length.
        if (c.type != kMeasureWhiteMls) continue;
        const fs::path correction = out.path() / "correction.QLD";
        saveThroughDialog([&] { itemNamed(mls->MlsMenu->Items(), "aSaveComplex")->Click(); },
                          QString::fromStdString(correction.string()));
        EXPECT_EQ(fileInt32(correction, kResolutionOffset), c.bits);
    }
}

} // namespace
} // namespace quorvel
