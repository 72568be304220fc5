// The live analyser's value editor takes what is typed into it with the keys X delivers, through
// the window that has the keys, although digits are the analyser's short-cuts when the graph has
// them; the memory traces those keys stand for are left alone.
#include "core/global_settings.h"
#include "main_window_analyser.h"
#include "main_window_fixture.h"
#include "rta/ui/rta_toolbar.h"
#include "toolbars/tb_item.h"

#include <QSpinBox>

#include <string>

namespace quorvel {
namespace {

class MainWindowValueEditorTest : public test::MainWindowFixture {
protected:
    // Types `text` and Return as X sends them (US layout): to the window that has the keys, which
    // hands them on as Qt does with X's events, with the event loop running between them.
    static void type(const std::string& text) {
        const auto send = [](int key, const QString& t) {
            QWindow* window = QGuiApplication::focusWindow();
            ASSERT_NE(window, nullptr);
            QTest::sendKeyEvent(QTest::Press, window, Qt::Key(key), t, Qt::NoModifier);
            QTest::sendKeyEvent(QTest::Release, window, Qt::Key(key), t, Qt::NoModifier);
            QTest::qWait(60);
        };
        for (const char ch : text)
            send(ch == '-' ? Qt::Key_Minus : Qt::Key_0 + (ch - '0'),
                 QString(QChar::fromLatin1(ch)));
        send(Qt::Key_Return, QStringLiteral("\r"));
    }
};

// Each value the editor edits, chosen through its item: a click into the box's text and the typed
// value reach it.
TEST_F(MainWindowValueEditorTest, TypedDigitsAndMinusReachTheValueEditor) {
    auto w = open();
    settle(*w);
    TRTA* rta = openRunningTransferAnalyser(*w);
    ASSERT_NE(rta, nullptr);
    QSpinBox* box = rta->Toolbars().WertEdit;
    ASSERT_NE(box, nullptr);
    struct Case {
        const char* item;
        std::string typed;
        int expected;
    };
    const Case cases[] = {
        {"OGain", "-12", -12},
        {"OGain", "7", 7},
        {"Mittelungen", "12", 12},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.item) + " " + c.typed);
        TTBCustomItem* item = rta->Toolbars().Item(c.item);
        ASSERT_NE(item, nullptr);
        item->Click();
        {
            QWidget* top = box->window();
            const QPoint at = box->mapTo(top, box->rect().center() - QPoint(box->width() / 4, 0));
            QTest::mouseClick(top->windowHandle(), Qt::LeftButton, Qt::NoModifier, at);
        }
        ASSERT_TRUE(waitFor([&] { return QApplication::focusWidget() == box; }));
        box->selectAll();
        type(c.typed);
        EXPECT_EQ(box->value(), c.expected);
        EXPECT_EQ(box->text().toStdString(), std::to_string(c.expected));
        for (int n = 1; n <= 8; ++n)
            EXPECT_EQ(rta->Traces().MemTrace(n)->GetState(), 0) << "trace " << n;
    }
    EXPECT_EQ(GlobalSettings().Reg.OverlayGain, 7.0);
}

} // namespace
} // namespace quorvel
