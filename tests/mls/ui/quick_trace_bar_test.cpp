// The MLS window's quick impulse traces offscreen on the virtual card: slot buttons, assigning
// by click and key, showing and hiding, the slot menu, drawing in the main view, clearing with a
// file that stays, and the files kept when the module is left.

#include "../file_faults.h"
#include "../mls_rig.h"
#include "core/global_settings.h"
#include "core/language_texts.h"
#include "core/message_box.h"
#include "mls/ir_view_layout.h"
#include "mls/ui/mls_window.h"
#include "mls/ui/mls_window_support.h"
#include "mls/ui/quick_trace_bar.h"
#include "platform/ini.h"
#include "support/temp_dir.h"
#include "support/ui/x_keys.h"
#include "toolbars/tb_item.h"
#include "toolbars/tb_view.h"
#include "toolbars/ui/tb_image_list.h"
#include "toolbars/ui/tb_toolbar.h"
#include "traces/project.h"
#include "traces/speaker_traces.h"
#include "traces/trace_environment.h"

#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QAction>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QFontMetrics>
#include <QImage>
#include <QKeyEvent>
#include <QMenu>
#include <QTest>

#include <chrono>
#include <cmath>
#include <filesystem>

namespace quorvel::test {
namespace {

namespace fs = std::filesystem;
constexpr int kRate = 48000;

// True when the image holds a pixel close to `colour` in column x (±1).
bool columnHas(const QImage& image, int x, const QColor& colour) {
    for (int cx = std::max(0, x - 1); cx <= std::min(image.width() - 1, x + 1); ++cx)
        for (int y = 0; y < image.height(); ++y) {
            const QColor c = image.pixelColor(cx, y);
            if (std::abs(c.red() - colour.red()) < 40 &&
                std::abs(c.green() - colour.green()) < 40 &&
                std::abs(c.blue() - colour.blue()) < 40)
                return true;
        }
    return false;
}

int columnsWith(const QImage& image, const QColor& colour) {
    int count = 0;
    for (int x = 0; x < image.width(); ++x)
        count += columnHas(image, x, colour) ? 1 : 0;
    return count;
}

class QuickTraceWindow : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_GT(LoadLanguageFile(std::string(QUORVEL_SOURCE_DIR) + "/lang/English.qllf"), 0);
        GlobalSettings().Dateien.TraceDirUpdate = false;
        GlobalSettings().Quicktrace.Editname = false;
        // The program's displays outlive windows: each test starts without a response.
        IRDisplay().Reset();
        IRDisplayLatch().Reset();
        platform::IniFile((dir / "settings.ini").string())
            .WriteInteger("MLSWhite", "Length", 16384);
        open();
        previousBox_ = SetMessageBoxHandler([this](const MessageBoxRequest& r) {
            messages.push_back(r.text);
            return MessageAnswer::Ok;
        });
    }
    void TearDown() override {
        SetMessageBoxHandler(previousBox_);
        if (window) window->LeaveModule();
        window.reset();
        // The display mode a test chose stays in the program's settings for the next window.
        GlobalSettings().Anzeige.ShowModeIRMain = 0;
    }
    void open() {
        window = openMlsWindow(rig, (dir / "settings.ini").string(), kRate, QSize(1000, 640));
    }
    TQuickTraceBar& bar() { return *window->tbQT; }
    // Where slot n's item sits on the bar's toolbar (its left part: the arrow is on the right).
    QPoint slotPoint(int n) {
        TTBItemViewer* v = bar().QTToolbar->View().Find(bar().Slot(n));
        EXPECT_NE(v, nullptr);
        if (!v) return {};
        return {v->BoundsRect.left + 4, (v->BoundsRect.top + v->BoundsRect.bottom) / 2};
    }
    // A click on slot n's item (what the toolbar does when the mouse is released over it).
    void clickSlot(int n) { bar().Slot(n)->Click(); }
    QImage slotFace(int n) {
        return bar().SlotImages().Image(bar().Slot(n)->ImageIndex()).toImage();
    }
    fs::path latch() const { return dir.path() / "TraceLatch"; }
    // An impulse file with one sample of `height` at `index`.
    std::string spikeFile(const std::string& name, int index, double height) {
        std::vector<double> x(8192, 0.0);
        x[static_cast<std::size_t>(index)] = height;
        TMessInfo h = EmptyMessInfo();
        h.Count = 8192;
        h.SampleRate = kRate;
        h.DataType = kDataTimeSignal;
        h.Name.Set(name);
        TIRDisplay d;
        d.SetData(x, h);
        const std::string file = (dir / (name + ".QLD")).string();
        EXPECT_TRUE(d.SaveToFile(file));
        return file;
    }
    void key(int k, Qt::KeyboardModifiers mods) {
        QKeyEvent press(QEvent::KeyPress, k, mods);
        QApplication::sendEvent(window.get(), &press);
    }

    TempDir dir;
    MlsRig rig{kRate, pureDelay(2.0)}; // the response: one sample at 200 + 96
    std::unique_ptr<TMLS> window;
    std::vector<std::string> messages;

private:
    MessageBoxHandler previousBox_;
};

TEST_F(QuickTraceWindow, EmptySlotsWaitForAResponse) {
    for (int n = 1; n <= kQuickImpulseSlots; ++n) {
        TTBCustomItem* slot = bar().Slot(n);
        EXPECT_EQ(slot->Name(), "tbQT" + std::to_string(n));
        EXPECT_EQ(slot->Hint(), "Quick trace " + std::to_string(n));
    }
    EXPECT_FALSE(bar().cbLocation->isVisible()); // no project keeps impulse files
    clickSlot(1);
    EXPECT_FALSE(window->QuickTraces().Filled(1));
    EXPECT_FALSE(bar().Slot(1)->Checked());
    test::ShiftDigitClick(window.get(), 1);
    EXPECT_FALSE(window->QuickTraces().Filled(1));
    bar().PrepareMenu(1);
    EXPECT_FALSE(bar().aAssignQT->Enabled());
    for (TTBCustomItem* mode : bar().aShowMode)
        EXPECT_FALSE(mode->Enabled());
}

TEST_F(QuickTraceWindow, AssignShowHideAndTheSlotsLook) {
    ASSERT_TRUE(measureOnce(rig, *window, std::chrono::seconds(60)));
    const QImage emptyFace = slotFace(2);
    clickSlot(2);
    TQuickImpulseTraces& traces = window->QuickTraces();
    ASSERT_TRUE(traces.Filled(2));
    EXPECT_TRUE(bar().Slot(2)->Checked());
    EXPECT_EQ(traces.Slot(2).Samples(), window->MainDisplay().Samples());
    EXPECT_EQ(traces.Slot(2).PeakIndex(), 200 + 96);
    const std::string caption = window->MainDisplay().GetHeader().Name.Get();
    EXPECT_FALSE(caption.empty());
    EXPECT_EQ(bar().Slot(2)->Hint(), caption);
    // Filled, the face takes the slot's colour.
    const QImage filledFace = slotFace(2);
    EXPECT_NE(filledFace, emptyFace);
    EXPECT_EQ(filledFace.pixelColor(5, 11), QuickTraceColour(2));

    clickSlot(2);
    EXPECT_FALSE(traces.Shown(2));
    EXPECT_FALSE(bar().Slot(2)->Checked());
    key(Qt::Key_2, Qt::NoModifier);
    EXPECT_TRUE(traces.Shown(2));
    EXPECT_TRUE(bar().Slot(2)->Checked());

    // Shift and a digit assign; the display mode of the main view goes with it.
    window->cbShowMain->setCurrentIndex(2); // ETC
    test::ShiftDigitClick(window.get(), 5);
    ASSERT_TRUE(traces.Filled(5));
    EXPECT_EQ(traces.ShowMode(5), kIREtc);
    EXPECT_TRUE(bar().Slot(5)->Checked());

    // The menu's show modes follow the slot.
    bar().PrepareMenu(5);
    EXPECT_TRUE(bar().aShowMode[2]->Checked());
    bar().aShowMode[3]->OnClick(*bar().aShowMode[3]);
    EXPECT_EQ(traces.ShowMode(5), kIRDecay);
}

TEST_F(QuickTraceWindow, ShownTracesAreDrawnInTheMainView) {
    ASSERT_TRUE(measureOnce(rig, *window, std::chrono::seconds(60)));
    // The window keeps the borders the program had; the spike must lie inside them.
    window->SetBorders(0, 5000);
    const int spike = 1200;
    const std::string file = spikeFile("spike", spike, 0.5);
    bar().askOpenPath = [&](const std::string&) -> std::optional<std::string> { return file; };
    bar().PrepareMenu(3);
    bar().aLoadQTFromFile->OnClick(*bar().aLoadQTFromFile);
    ASSERT_TRUE(window->QuickTraces().Filled(3));
    EXPECT_TRUE(window->QuickTraces().Shown(3));
    // Loaded and kept in the slot's own file.
    EXPECT_TRUE(fs::exists(latch() / "TimeMem3.QLD"));

    const QColor colour = QuickTraceColour(3);
    const int width = window->pBTop32->width();
    const double x = SampleToPixel(spike, window->LeftBorder(), window->RightBorder() + 1, width);
    ASSERT_GT(x, 10.0);
    ASSERT_LT(x, width - 10.0);
    QImage image = window->pBTop32->grab().toImage();
    EXPECT_TRUE(columnHas(image, static_cast<int>(std::lround(x)), colour));
    // The spike rises from the middle line to the top at that column only.
    int top = image.height();
    for (int y = 0; y < image.height(); ++y)
        if (columnHas(image.copy(static_cast<int>(std::lround(x)) - 1, y, 3, 1), 1, colour)) {
            top = y;
            break;
        }
    EXPECT_LT(top, image.height() / 8);

    key(Qt::Key_3, Qt::NoModifier);
    image = window->pBTop32->grab().toImage();
    // Below the title line (its text is in a scheme colour of its own), nothing of the trace.
    const int titleRows = 2 * QFontMetrics(window->pBTop32->font()).height();
    EXPECT_EQ(
        columnsWith(image.copy(0, titleRows, image.width(), image.height() - titleRows), colour),
        0);
}

TEST_F(QuickTraceWindow, SaveAsProposesTheCaptionAsASafeName) {
    const std::string file = spikeFile("source", 500, 0.7);
    bar().askOpenPath = [&](const std::string&) -> std::optional<std::string> { return file; };
    ASSERT_TRUE(bar().LoadSlotFromFile(6));
    window->QuickTraces().SetCaption(6, "Row 5/seat 12: left?");
    std::string proposed;
    const std::string target = (dir / "saved.QLD").string();
    bar().askSavePath = [&](const std::string& p) -> std::optional<std::string> {
        proposed = p;
        return target;
    };
    bar().PrepareMenu(6);
    bar().aSaveQTas->OnClick(*bar().aSaveQTas);
    EXPECT_EQ(fs::path(proposed).filename(), "Row 5_seat 12_ left_.QLD");
    TIRDisplay back;
    ASSERT_TRUE(back.LoadFile(target));
    EXPECT_EQ(back.PeakIndex(), 500);
    EXPECT_EQ(back.DisplayName(), "Row 5/seat 12: left?");
}

TEST_F(QuickTraceWindow, RenamingWithTheNameDialog) {
    GlobalSettings().Quicktrace.Editname = true;
    ASSERT_TRUE(measureOnce(rig, *window, std::chrono::seconds(60)));
    const std::string mainCaption = window->MainDisplay().GetHeader().Name.Get();
    EXPECT_FALSE(mainCaption.empty());
    const auto cancel = [](const std::string&) -> std::optional<std::string> {
        return std::nullopt;
    };
    // Cancel leaves the slot as it was: an empty one stays empty...
    bar().askName = cancel;
    EXPECT_FALSE(bar().AssignQuickTrace(1));
    EXPECT_FALSE(window->QuickTraces().Filled(1));
    bar().askName = [](const std::string&) -> std::optional<std::string> { return "Stage left"; };
    ASSERT_TRUE(bar().AssignQuickTrace(4));
    EXPECT_EQ(window->QuickTraces().Caption(4), "Stage left");
    EXPECT_EQ(bar().Slot(4)->Hint(), "Stage left");
    // ...and a filled one keeps its name.
    bar().askName = cancel;
    EXPECT_FALSE(bar().AssignQuickTrace(4));
    EXPECT_EQ(window->QuickTraces().Caption(4), "Stage left");
    // A right click on a filled slot renames it.
    bar().askName = [](const std::string&) -> std::optional<std::string> { return "Balcony"; };
    QContextMenuEvent menu(QContextMenuEvent::Mouse, slotPoint(4),
                           bar().QTToolbar->ClientWidget()->mapToGlobal(slotPoint(4)));
    QApplication::sendEvent(bar().QTToolbar->ClientWidget(), &menu);
    EXPECT_EQ(window->QuickTraces().Caption(4), "Balcony");
}

TEST_F(QuickTraceWindow, LeavingKeepsTheSlotsForTheNextWindow) {
    ASSERT_TRUE(measureOnce(rig, *window, std::chrono::seconds(60)));
    ASSERT_TRUE(bar().AssignQuickTrace(7));
    ASSERT_TRUE(bar().AssignQuickTrace(8));
    const std::vector<double> samples = window->QuickTraces().Slot(7).Samples();
    window->LeaveModule();
    window.reset();
    EXPECT_TRUE(fs::exists(latch() / "TimeMem7.QLD"));
    EXPECT_TRUE(fs::exists(latch() / "TimeMem8.QLD"));

    open();
    ASSERT_TRUE(window->QuickTraces().Filled(7));
    EXPECT_EQ(window->QuickTraces().Slot(7).Samples(), samples);
    EXPECT_FALSE(bar().Slot(7)->Checked()); // loaded, not yet shown
    EXPECT_NE(bar().Slot(7)->Hint(), "Quick trace 7");

    // The main window's clear empties the slot and deletes its file.
    window->ClearQuickTrace(8);
    EXPECT_FALSE(window->QuickTraces().Filled(8));
    EXPECT_FALSE(fs::exists(latch() / "TimeMem8.QLD"));
    EXPECT_EQ(bar().Slot(8)->Hint(), "Quick trace 8");
}

TEST_F(QuickTraceWindow, ClearingAllReportsAFileThatStays) {
    ASSERT_TRUE(measureOnce(rig, *window, std::chrono::seconds(60)));
    for (int n : {1, 3, 4}) {
        ASSERT_TRUE(bar().AssignQuickTrace(n));
        ASSERT_TRUE(window->QuickTraces().Save(n));
    }
    bar().PrepareMenu(1);
    bar().aClearQT->OnClick(*bar().aClearQT);
    EXPECT_FALSE(window->QuickTraces().Filled(1));
    EXPECT_FALSE(fs::exists(latch() / "TimeMem1.QLD"));
    EXPECT_TRUE(messages.empty());
    {
        UndeletableFile stays(latch() / "TimeMem4.QLD");
        if (!stays.active()) GTEST_SKIP() << "no way to make a file undeletable here";
        bar().tbClearAllQT->Click();
    }
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0], "could not delete " + (latch() / "TimeMem4.QLD").string());
    for (int n = 1; n <= kQuickImpulseSlots; ++n)
        EXPECT_FALSE(bar().Slot(n)->Checked()) << n;
    EXPECT_FALSE(fs::exists(latch() / "TimeMem3.QLD"));
}

TEST_F(QuickTraceWindow, ShiftedDigitsAssignByTheKeysPlace) {
    ASSERT_TRUE(measureOnce(rig, *window, std::chrono::seconds(60)));
    // With Shift the key reports its symbol; the slot comes from the key's place (X11 scan
    // codes 10.. for the digits 1..).
    struct Case {
        int key;
        quint32 scan;
        int slot;
    };
    for (const Case& c : {Case{Qt::Key_Exclam, 10, 1}, Case{Qt::Key_NumberSign, 12, 3},
                          Case{Qt::Key_Asterisk, 17, 8}}) {
        QKeyEvent press(QEvent::KeyPress, c.key, Qt::ShiftModifier, c.scan, 0, 0);
        QApplication::sendEvent(window.get(), &press);
        EXPECT_TRUE(window->QuickTraces().Filled(c.slot)) << c.slot;
    }
    // A shifted key outside the digits assigns nothing.
    QKeyEvent other(QEvent::KeyPress, Qt::Key_ParenLeft, Qt::ShiftModifier, 18, 0, 0);
    QApplication::sendEvent(window.get(), &other);
    for (int n : {2, 4, 5, 6, 7})
        EXPECT_FALSE(window->QuickTraces().Filled(n)) << n;
}

TEST_F(QuickTraceWindow, ProjectLocationsKeepTheirOwnQuickTraces) {
    const fs::path job = dir.path() / "job";
    fs::create_directories(job);
    TPro project;
    project.SetPath(job.string());
    project.AddLS("Stage", "");
    project.AddLS("Balcony", "upper ring");
    project.SetUseInIR(true);
    window->SetProject(&project);
    QComboBox* combo = bar().cbLocation;
    EXPECT_TRUE(waitFor([&] { return combo->isVisible(); }, std::chrono::seconds(60)));
    EXPECT_TRUE(combo->isEnabled());
    ASSERT_EQ(combo->count(), 2);
    EXPECT_EQ(combo->itemText(1), QStringLiteral("Balcony"));
    EXPECT_EQ(combo->currentIndex(), 0);

    ASSERT_TRUE(measureOnce(rig, *window, std::chrono::seconds(60)));
    ASSERT_TRUE(bar().AssignQuickTrace(3));
    const fs::path file = job / "IR-LS0POS3.QLD";
    EXPECT_TRUE(fs::exists(file));
    EXPECT_EQ(project.GetIRFileName(0, 2), file.string());

    // The main window may refuse to leave the shown location (a sum to keep that could not be
    // stored): the list stays on the stage with its traces.
    const auto chooseLocation = [&](int index) {
        combo->showPopup();
        QAbstractItemView* list = combo->view();
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                          list->visualRect(list->model()->index(index, 0)).center());
    };
    int asked = 0;
    bool allowed = false;
    SpeakerHooks().saveSumTraceBeforeClear = [&] {
        ++asked;
        return allowed;
    };
    chooseLocation(1);
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(combo->currentIndex(), 0);
    EXPECT_TRUE(window->QuickTraces().Filled(3));
    allowed = true;
    // The balcony has none of its own; coming back to the stage brings slot 3 back.
    chooseLocation(1);
    EXPECT_EQ(asked, 2);
    EXPECT_EQ(combo->currentIndex(), 1);
    SpeakerHooks().saveSumTraceBeforeClear = nullptr;
    EXPECT_FALSE(window->QuickTraces().Filled(3));
    EXPECT_EQ(combo->toolTip(), QStringLiteral("upper ring"));
    combo->setCurrentIndex(0);
    emit combo->activated(0);
    EXPECT_TRUE(window->QuickTraces().Filled(3));
    EXPECT_FALSE(bar().Slot(3)->Checked());

    // Loading from the project and from another project goes through the project's picker.
    std::string pickedFrom;
    const TraceUi previous = GetTraceUi();
    GetTraceUi().SelectProjectFile = [&](const TPro& p, bool irMode) {
        EXPECT_TRUE(irMode);
        pickedFrom = p.GetLSName(1);
        return p.GetIRFileName(0, 2);
    };
    EXPECT_TRUE(bar().LoadSlotFromProject(5));
    EXPECT_EQ(pickedFrom, "Balcony");
    EXPECT_EQ(window->QuickTraces().Slot(5).Samples(), window->QuickTraces().Slot(3).Samples());
    TPro other;
    other.SetPath(job.string());
    other.AddLS("Hall A", "");
    other.AddLS("Hall B", "");
    other.SetIRFileName(0, 2, file.string());
    const std::string otherFile = (dir / "other.QPN").string();
    ASSERT_TRUE(other.SaveToFile(otherFile));
    bar().askProjectPath = [&]() -> std::optional<std::string> { return otherFile; };
    EXPECT_TRUE(bar().LoadSlotFromOtherProject(6));
    EXPECT_EQ(pickedFrom, "Hall B");
    EXPECT_TRUE(window->QuickTraces().Filled(6));
    GetTraceUi() = previous;

    // Leaving writes no quick-trace files beside the project's.
    window->LeaveModule();
    window.reset();
    EXPECT_FALSE(fs::exists(latch() / "TimeMem3.QLD"));
}

} // namespace
} // namespace quorvel::test
