// The transfer-function window's loudspeaker list on a project of three loudspeakers: the
// named ones are offered, the chosen one's quick traces and sum are loaded, a quick trace
// assigned with a loudspeaker chosen goes into the project folder, and a refused sum save keeps
// the loudspeaker.

#include "transfer/ui/fft_display.h"
#include "transfer/ui/fft_frame.h"

#include "core/error_log.h"
#include "core/global_settings.h"
#include "core/language_texts.h"
#include "core/message_box.h"
#include "core/program_constants.h"
#include "support/temp_dir.h"
#include "support/ui/serve_until.h"
#include "support/ui/x_keys.h"
#include "toolbars/tb_item.h"
#include "traces/mem_trace.h"
#include "traces/project.h"
#include "traces/project_files.h"
#include "traces/quick_trace_selection.h"
#include "traces/speaker_traces.h"

#include <QApplication>
#include <QComboBox>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace quorvel {
namespace {

// One saved curve fills each project slot that SetUp uses and is also the file the tests load, so
// the checks tell slots apart by position, not by content. The path starts at the source directory
// and does not depend on the working directory.
const std::string kCurve =
    std::string(QUORVEL_SOURCE_DIR) + "/tests/data/traces/saved_smoothed.qld";

// Builds a project in a temporary folder and makes it the program's project, but leaves the window
// unopened. A test can therefore still change the project or the globals before openDisplay(), as
// the last test does. TearDown undoes the global state, which would otherwise outlive the test.
class FftLoudspeakersTest : public ::testing::Test {
protected:
    void SetUp() override {
        LoadLanguageFile(std::string(QUORVEL_SOURCE_DIR) + "/lang/English.qllf");
        GlobalSettings().Project.selectedLS = -1;
        GlobalSettings().SumTrace.KillOnSum = false;
        std::filesystem::create_directories(temp / "project");
        project.SetPath((temp / "project").string());
        // The project numbers these 0, 1 and 2. The nameless one gets no row in the window's list,
        // so "Right" is row 1 there but loudspeaker 2 in the project.
        project.AddLS("Left", "left memo");
        project.AddLS("", "");
        project.AddLS("Right", "");
        project.SetUseInQT(true);
        project.SetFileName(0, 1, kCurve);
        project.SetFileName(0, 3, kCurve);
        // Bit n-1 stands for quick trace n: 0b101 sums traces 1 and 3, the two given files above.
        project.SetSumTraces(0, 0b101);
        project.SetSumMode(0, 2);
        project.SetFileName(2, 4, kCurve);
        SetProgramProject(&project);
        CurrentSpeaker() = -1;
        ProjectChanged() = 0;
        // The hook captures this fixture, so TearDown has to clear it before the fixture is
        // destroyed.
        SpeakerHooks().saveSumTraceBeforeClear = [this] {
            ++sumQuestions;
            return sumAnswer;
        };
    }
    void TearDown() override {
        // The display was built with a pointer to the frame, so it goes first. Both pointers are
        // null if the window was never opened, which delete accepts.
        delete display;
        delete frame;
        SpeakerHooks() = {};
        // The project is a member and dies after TearDown, so the global pointer must be dropped
        // here.
        SetProgramProject(nullptr);
        CurrentSpeaker() = -1;
    }
    void openDisplay() {
        frame = new TFrameFFT;
        display = new TFFTDISPLAY(nullptr, (temp / "ZORSettings140.ini").string(), frame);
        display->resize(900, 600);
        display->Setup();
        display->startfft();
        display->show();
    }
    // The quick-trace buttons pressed, bit n-1 for button n.
    std::uint32_t pressedMask() const {
        std::uint32_t m = 0;
        for (int n = 1; n <= 8; ++n)
            if (display->MB[static_cast<std::size_t>(n - 1)]->Checked()) m |= 1u << (n - 1);
        return m;
    }
    // Counts state 1 only, while loadedMask() takes every state but 0; a trace that is loaded but
    // not shown appears there and not here.
    std::uint32_t shownMask() const {
        std::uint32_t m = 0;
        for (int n = 1; n <= 8; ++n)
            if (const TMemTrace* t = display->QuickTrace(n); t && t->GetState() == 1)
                m |= 1u << (n - 1);
        return m;
    }
    std::uint32_t loadedMask() const {
        std::uint32_t m = 0;
        for (int n = 1; n <= 8; ++n)
            if (const TMemTrace* t = display->QuickTrace(n); t && t->GetState() != 0)
                m |= 1u << (n - 1);
        return m;
    }

    test::TempDir temp;
    TPro project;
    int sumQuestions = 0;
    bool sumAnswer = true;
    TFrameFFT* frame = nullptr;
    TFFTDISPLAY* display = nullptr;
};

TEST_F(FftLoudspeakersTest, TheChosenLoudspeakersTracesAndSumAndTheAssignIntoTheProject) {
    openDisplay();
    QComboBox& box = *display->cbLautsprecher;
    ASSERT_FALSE(box.isHidden());
    ASSERT_EQ(box.count(), 2);
    EXPECT_EQ(box.itemText(1), "Right");
    EXPECT_TRUE(display->tbPManager->Enabled());
    // SetUp left no loudspeaker chosen and no remembered one, so opening the window itself picked
    // the first.
    EXPECT_EQ(CurrentSpeaker(), 0);
    EXPECT_EQ(loadedMask(), 0b101u);
    EXPECT_EQ(pressedMask(), shownMask());
    EXPECT_EQ(display->SumSelection(), (std::array<bool, 8>{true, false, true}));
    EXPECT_EQ(display->SumTrace().GetSumMode(), 2);
    EXPECT_EQ(box.toolTip(), "left memo");

    // A shown curve assigned to quick trace 5 is kept in the project under "Left".
    display->LoadFile(kCurve);
    // Events are served until the curve has arrived, since the assignment below needs one.
    ASSERT_TRUE(test::ServeUntil([this] { return display->CurveCount() > 0; }));
    display->AssignQuickTrace(5);
    // The name is made of the project's loudspeaker number, 0, and the quick trace number, 5.
    const std::filesystem::path stored = temp / "project" / "LS0POS5.QLD";
    EXPECT_TRUE(std::filesystem::exists(stored));
    EXPECT_EQ(project.GetFileName(0, 5), stored.string());
    EXPECT_EQ(ProjectChanged() & 1u, 1u);

    // A refused sum save keeps "Left".
    sumAnswer = false;
    // Row 1 is "Right". The hook answers false, so the list has to return to row 0.
    box.setCurrentIndex(1);
    EXPECT_EQ(sumQuestions, 1);
    EXPECT_EQ(box.currentIndex(), 0);
    EXPECT_EQ(CurrentSpeaker(), 0);
    // Traces 1 and 3 from the project plus the 5 just assigned: bits 0, 2 and 4.
    EXPECT_EQ(loadedMask(), 0b10101u);
    // Allowed: "Right" has curve 4 only and no sum.
    sumAnswer = true;
    box.setCurrentIndex(1);
    EXPECT_EQ(CurrentSpeaker(), 2);
    EXPECT_EQ(loadedMask(), 0b1000u);
    EXPECT_EQ(pressedMask(), shownMask());
    EXPECT_EQ(display->SumTrace().GetState(), 0);
    EXPECT_EQ(display->SumTrace().GetSumMode(), -1);
    // Closing remembers it for the next opening.
    display->SaveSettings();
    // The project's number is remembered, not the list row, which is 1.
    EXPECT_EQ(GlobalSettings().Project.selectedLS, 2);
}

// A quick trace assigned while the project's folder is gone: the user is told at once, naming
// the folder, and the error log keeps its line.
TEST_F(FftLoudspeakersTest, AProjectFolderThatIsGoneIsSaidAtOnce) {
    // Lies beside the project folder, so the log survives when that folder is removed below.
    const std::filesystem::path log = temp / "log";
    std::filesystem::create_directories(log);
    SetErrorLogFolder(log.string());
    // A shared_ptr runs its deleter even for a null pointer, so the log folder is reset on any
    // exit, including a failed ASSERT.
    const std::shared_ptr<void> logBack(nullptr, [](void*) { SetErrorLogFolder(""); });
    std::vector<MessageBoxRequest> boxes;
    const MessageBoxHandler previous = SetMessageBoxHandler([&](const MessageBoxRequest& r) {
        boxes.push_back(r);
        return DefaultAnswer(r);
    });
    // Declared after boxes, so it is destroyed first: the previous handler is back before the
    // vector that the lambda refers to is gone.
    const std::shared_ptr<void> boxesBack(nullptr,
                                          [previous](void*) { SetMessageBoxHandler(previous); });
    openDisplay();
    ASSERT_EQ(CurrentSpeaker(), 0);
    display->LoadFile(kCurve);
    ASSERT_TRUE(test::ServeUntil([this] { return display->CurveCount() > 0; }));
    // Stored while the folder is there: nothing to say.
    test::ShiftDigitClick(display, 5);
    ASSERT_TRUE(std::filesystem::exists(temp / "project" / "LS0POS5.QLD"));
    EXPECT_TRUE(boxes.empty());
    std::filesystem::remove_all(temp / "project");
    test::ShiftDigitClick(display, 6);
    // ASSERT rather than EXPECT, because the lines below index the first element.
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].caption, LanguageText(657));
    EXPECT_EQ(boxes[0].text, LanguageText(4800) + "\r" + project.Folder());
    EXPECT_EQ(boxes[0].icon, MessageIcon::Warning);
    EXPECT_FALSE(std::filesystem::exists(temp / "project" / "LS0POS6.QLD"));
    std::ifstream in(ErrorLogPath());
    const std::string written((std::istreambuf_iterator<char>(in)), {});
    EXPECT_NE(written.find("FFT quick trace to project"), std::string::npos) << written;
}

TEST_F(FftLoudspeakersTest, NoListForAProjectNotKeptPerLoudspeaker) {
    project.SetUseInQT(false);
    // Set to a real loudspeaker beforehand, so the -1 expected below shows that opening the window
    // cleared it.
    CurrentSpeaker() = 0;
    openDisplay();
    EXPECT_TRUE(display->cbLautsprecher->isHidden());
    EXPECT_FALSE(display->tbPManager->Enabled());
    EXPECT_EQ(CurrentSpeaker(), -1);
    // Nothing is loaded although loudspeaker 0 still has files for traces 1 and 3.
    EXPECT_EQ(loadedMask(), 0u);
}

} // namespace
} // namespace quorvel
