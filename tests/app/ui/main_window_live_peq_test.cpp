// The live analyser's EQ handles with the EQ editor open, as a user works them from the main
// window: the handle under the pointer is the editor's section, and a drag of the handle or of
// its bandwidth, or the numeric pad's plus and minus on it, shows up in the editor at once, so
// that the editor's next step goes on from the curve as it now is.
#include "graphics/ui/program_cursors.h"
#include "main_window_analyser.h"
#include "main_window_fixture.h"
#include "rta/ui/rta_toolbar.h"
#include "toolbars/tb_item.h"
#include "traces/eq_trace.h"
#include "traces/program_traces.h"
#include "transfer/ui/peq_set.h"

#include <QCursor>
#include <QMouseEvent>
#include <QToolButton>

#include <cmath>
#include <string>

namespace quorvel {
namespace {

class MainWindowLivePeqTest : public test::MainWindowFixture {
protected:
    static bool editorShown() {
        const TPEQSet* editor = PEQSet();
        return editor && editor->isVisible();
    }
    // The pointer moved with `buttons` held, as X reports a motion.
    static void move(QWidget* on, QPoint at, Qt::MouseButtons buttons,
                     Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QMouseEvent e(QEvent::MouseMove, QPointF(at), on->mapToGlobal(QPointF(at)), Qt::NoButton,
                      buttons, modifiers);
        QApplication::sendEvent(on, &e);
    }
    // The handle of `section`'s centre on the graph, once a background has placed the handles.
    static std::optional<QPoint> handleOf(const TEQTrace& eq, int section) {
        const auto& sections = eq.HandleSections();
        for (std::size_t k = 0; k < sections.size(); ++k)
            if (sections[k] == section) {
                const TEQHandleRect& h = eq.Handles()[k];
                return QPoint((h.Left + h.Right) / 2, (h.Top + h.Bottom) / 2);
            }
        return std::nullopt;
    }
    // What the editor shows agrees with `section` of the curve.
    static void expectEditorShows(const TPEQSet& editor, const TEQTrace& eq, int section) {
        EXPECT_EQ(editor.CurrentBand(), section);
        EXPECT_DOUBLE_EQ(editor.GainValue(), eq.SectionGain(section));
        EXPECT_EQ(editor.CurrentFrequency(),
                  static_cast<std::int32_t>(std::lround(eq.SectionFrequency(section))));
    }
};

TEST_F(MainWindowLivePeqTest, TheEditorFollowsTheHandlesAndTheirDrags) {
    auto w = open();
    settle(*w);
    TRTA* rta = openRunningTransferAnalyser(*w);
    ASSERT_NE(rta, nullptr);
    TEQTrace* eq = PEQTrace();
    ASSERT_NE(eq, nullptr);
    // Two sections far apart, the editor on the first.
    while (eq->SectionCount() < 2)
        eq->AddSection(1000.0, 3.0, 1.4);
    ASSERT_TRUE(eq->SetSection(true, 0, 1000.0, 3.0, 1.4));
    ASSERT_TRUE(eq->SetSection(true, 1, 4000.0, -6.0, 2.0));
    eq->Recalculate();
    TTBCustomItem* editorItem = rta->Toolbars().Item("aPEQ");
    ASSERT_NE(editorItem, nullptr);
    editorItem->Click();
    ASSERT_TRUE(waitFor(editorShown));
    TPEQSet& editor = *PEQSet();
    editor.Refresh(false);
    editor.SelectBand(0);
    if (!eq->IsShown()) rta->Toolbars().Item("aShowPeq")->Click();
    ASSERT_TRUE(eq->IsShown());
    const auto drawn = rta->BackgroundsDrawn();
    ASSERT_TRUE(waitFor(
        [&] { return rta->BackgroundsDrawn() > drawn && handleOf(*eq, 1).has_value(); }, 60000));
    ASSERT_TRUE(rta->malen->hasMouseTracking());

    // With Shift held the pointer over a handle grabs nothing.
    move(rta->malen, *handleOf(*eq, 1), Qt::NoButton, Qt::ShiftModifier);
    EXPECT_EQ(rta->Traces().PeqState(), 0);
    EXPECT_EQ(editor.CurrentBand(), 0);
    // Off the handles, over the curves, the program's own curve cursor.
    ASSERT_TRUE(ProgramCursorLoaded(kCurveCursor));
    move(rta->malen, QPoint(5, 5), Qt::NoButton);
    EXPECT_EQ(rta->Traces().PeqState(), 0);
    EXPECT_EQ(rta->malen->cursor().shape(), Qt::BitmapCursor);
    EXPECT_EQ(rta->malen->cursor(), ProgramCursor(kCurveCursor));
    EXPECT_NE(ProgramCursor(kCurveCursor), ProgramCursor(kEqCursor));
    // The pointer over the second section's handle: the editor shows that section.
    QPoint at = *handleOf(*eq, 1);
    move(rta->malen, at, Qt::NoButton);
    ASSERT_EQ(rta->Traces().PeqState(), 1);
    expectEditorShows(editor, *eq, 1);

    // Dragged up by 40 pixels: the editor shows the new gain and frequency.
    QTest::mousePress(rta->malen, Qt::LeftButton, Qt::NoModifier, at);
    const double before = eq->SectionGain(1);
    const QPoint up(at.x() + 12, at.y() - 40);
    move(rta->malen, up, Qt::LeftButton);
    QTest::mouseRelease(rta->malen, Qt::LeftButton, Qt::NoModifier, up);
    ASSERT_GT(eq->SectionGain(1), before + 1.0);
    expectEditorShows(editor, *eq, 1);
    // The editor's next step goes on from the dragged gain.
    const double dragged = eq->SectionGain(1);
    QTest::mouseClick(editor.gainUp, Qt::LeftButton);
    EXPECT_DOUBLE_EQ(eq->SectionGain(1), dragged + 0.5);

    // The bandwidth dragged with the right button: the editor shows the new bandwidth.
    ASSERT_TRUE(waitFor([&] { return handleOf(*eq, 1).has_value(); }));
    const auto repainted = rta->BackgroundsDrawn();
    ASSERT_TRUE(waitFor([&] { return rta->BackgroundsDrawn() > repainted; }, 60000));
    at = *handleOf(*eq, 1);
    move(rta->malen, at, Qt::NoButton);
    ASSERT_EQ(rta->Traces().PeqState(), 1);
    const double q = eq->Sections()[1].Q;
    const double shownBandwidth = editor.BandwidthValue();
    QTest::mousePress(rta->malen, Qt::RightButton, Qt::NoModifier, at);
    // The program's own EQ cursor while the bandwidth follows the pointer.
    ASSERT_TRUE(ProgramCursorLoaded(kEqCursor));
    EXPECT_EQ(rta->malen->cursor().shape(), Qt::BitmapCursor);
    EXPECT_EQ(rta->malen->cursor(), ProgramCursor(kEqCursor)) << "the bandwidth cursor";
    move(rta->malen, QPoint(at.x() - 30, at.y()), Qt::RightButton);
    ASSERT_NE(eq->Sections()[1].Q, q) << "the drag widened the section";
    EXPECT_NE(editor.BandwidthValue(), shownBandwidth);
    // What the editor shows for the section is what it would load from the curve now.
    const double shownAfterDrag = editor.BandwidthValue();
    QTest::mouseRelease(rta->malen, Qt::RightButton, Qt::NoModifier, QPoint(at.x() - 30, at.y()));
    editor.LoadBand(1);
    EXPECT_DOUBLE_EQ(editor.BandwidthValue(), shownAfterDrag);
}

// The numeric pad's plus and minus on a handle under the pointer, as X delivers them (the plus
// and minus keys with the keypad flag): the editor shows the section's new bandwidth.
TEST_F(MainWindowLivePeqTest, TheNumericPadsPlusAndMinusShowInTheEditor) {
    auto w = open();
    settle(*w);
    TRTA* rta = openRunningTransferAnalyser(*w);
    ASSERT_NE(rta, nullptr);
    TEQTrace* eq = PEQTrace();
    ASSERT_NE(eq, nullptr);
    if (eq->SectionCount() < 1) eq->AddSection(1000.0, 3.0, 1.4);
    ASSERT_TRUE(eq->SetSection(true, 0, 1000.0, 3.0, 1.4));
    eq->Recalculate();
    rta->Toolbars().Item("aPEQ")->Click();
    ASSERT_TRUE(waitFor(editorShown));
    TPEQSet& editor = *PEQSet();
    if (!eq->IsShown()) rta->Toolbars().Item("aShowPeq")->Click();
    const auto drawn = rta->BackgroundsDrawn();
    ASSERT_TRUE(waitFor(
        [&] { return rta->BackgroundsDrawn() > drawn && handleOf(*eq, 0).has_value(); }, 60000));
    move(rta->malen, *handleOf(*eq, 0), Qt::NoButton);
    ASSERT_EQ(rta->Traces().PeqState(), 1);
    const struct {
        int key;
        quint32 code;
        const char* text;
    } keys[] = {{Qt::Key_Plus, 86, "+"}, {Qt::Key_Minus, 82, "-"}, {Qt::Key_Minus, 82, "-"}};
    for (const auto& k : keys) {
        SCOPED_TRACE(k.text);
        const double q = eq->Sections()[0].Q;
        const double shown = editor.BandwidthValue();
        QKeyEvent press(QEvent::KeyPress, k.key, Qt::KeypadModifier, k.code, 0, 0,
                        QString::fromLatin1(k.text));
        QApplication::sendEvent(rta->malen, &press);
        QKeyEvent release(QEvent::KeyRelease, k.key, Qt::KeypadModifier, k.code, 0, 0,
                          QString::fromLatin1(k.text));
        QApplication::sendEvent(rta->malen, &release);
        ASSERT_NE(eq->Sections()[0].Q, q) << "the key changed the section";
        EXPECT_NE(editor.BandwidthValue(), shown);
        const double afterKey = editor.BandwidthValue();
        editor.LoadBand(0);
        EXPECT_DOUBLE_EQ(editor.BandwidthValue(), afterKey);
    }
}

} // namespace
} // namespace quorvel
