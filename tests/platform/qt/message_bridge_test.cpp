#include "platform/messages/window_messages.h"
#include "platform/qt/message_bridge.h"
#include "platform/qt/widget_message_target.h"
#include "platform/sync/synchronize.h"

#include <gtest/gtest.h>

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QDialog>
#include <QEventLoop>
#include <QPointer>
#include <QThread>
#include <QTimer>
#include <QWidget>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

namespace quorvel::platform {
namespace {

constexpr int kPatienceMs = 10000; // only reached when something is broken

class QtBridgeTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(InstallQtMessageBridge()); }
    void TearDown() override {
        for (WindowHandle handle : windows)
            UnregisterWindow(handle);
        drainQt();
        RemoveQtMessageBridge();
    }

    WindowHandle window(MessageHandler handler) {
        windows.push_back(RegisterWindow(std::move(handler)));
        return windows.back();
    }

    // Runs the Qt loop until `quit` is called or the patience runs out; true when quit came.
    bool runLoop() {
        bool quitted = false;
        QTimer::singleShot(kPatienceMs, &loop, [&] { loop.exit(1); });
        quitted = loop.exec() == 0;
        return quitted;
    }
    void quit() { loop.exit(0); }

    // Processes events until the loop has nothing left to do; the count of rounds that did work.
    static int drainQt() {
        int rounds = 0;
        while (QAbstractEventDispatcher::instance()->processEvents(QEventLoop::AllEvents) &&
               rounds < 1000) {
            ++rounds;
        }
        return rounds;
    }

    QEventLoop loop;
    std::vector<WindowHandle> windows;
};

TEST_F(QtBridgeTest, InstallNeedsTheApplicationThread) {
    bool installed = true;
    std::thread other([&] { installed = InstallQtMessageBridge(); });
    other.join();
    EXPECT_FALSE(installed);
    EXPECT_TRUE(IsUiThread());
}

TEST_F(QtBridgeTest, WorkerPostsAreDeliveredInOrderByTheQtLoop) {
    constexpr int kMessages = 3000;
    std::vector<LParam> received;
    bool offThread = false;
    const WindowHandle target = window([&](MessageId msg, WParam, LParam l) {
        offThread = offThread || QThread::currentThread() != qApp->thread();
        received.push_back(l);
        if (received.size() == kMessages) quit();
        return 0;
    });
    std::atomic<int> failed{0};
    std::thread worker([&] {
        for (int i = 0; i < kMessages; ++i) {
            if (!PostMessage(target, WM_VIEWCMD, 40, i)) ++failed;
        }
    });
    const bool quitted = runLoop();
    worker.join();
    ASSERT_TRUE(quitted) << received.size() << " delivered";
    EXPECT_EQ(failed, 0);
    EXPECT_FALSE(offThread);
    for (int i = 0; i < kMessages; ++i)
        ASSERT_EQ(received[i], i);
}

TEST_F(QtBridgeTest, SentMessagesAndSynchronisedCallsAreServedByTheQtLoop) {
    bool synchronisedOnUi = false;
    const WindowHandle target = window([&](MessageId msg, WParam w, LParam) -> MessageResult {
        if (msg == WM_USER) quit();
        return static_cast<MessageResult>(w) * 3;
    });
    std::atomic<MessageResult> sent{0};
    std::atomic<MessageResult> timed{0};
    std::thread worker([&] {
        sent = SendMessage(target, WM_VIEWCMD, 14);
        MessageResult result = 0;
        if (SendMessageTimeout(target, WM_VIEWCMD, 5, 0, std::chrono::milliseconds(kPatienceMs),
                               &result)) {
            timed = result;
        }
        Synchronize([&] { synchronisedOnUi = QThread::currentThread() == qApp->thread(); });
        PostMessage(target, WM_USER);
    });
    const bool quitted = runLoop();
    worker.join();
    ASSERT_TRUE(quitted);
    EXPECT_EQ(sent, 42);
    EXPECT_EQ(timed, 15);
    EXPECT_TRUE(synchronisedOnUi);
}

// A receiver that opens a modal dialog keeps the messages flowing: the dialog's own event loop
// delivers those queued behind it as well as those sent and posted while it is open.
TEST_F(QtBridgeTest, ModalDialogLoopKeepsDelivering) {
    constexpr int kHalf = 20;
    constexpr int kSent = 1000;
    QPointer<QDialog> dialog;
    std::vector<int> order;
    std::vector<int> duringModal;
    std::thread second;
    std::atomic<bool> secondDone{false};
    WindowHandle target = kNoWindow;
    auto postRange = [&](int first, int last) {
        for (int i = first; i <= last; ++i)
            PostMessage(target, WM_VIEWCMD, i);
    };
    target = window([&](MessageId, WParam w, LParam) -> MessageResult {
        const int n = static_cast<int>(w);
        order.push_back(n);
        if (dialog) duringModal.push_back(n);
        if (n == 1) {
            QDialog modal;
            dialog = &modal;
            QTimer::singleShot(kPatienceMs, &modal, &QDialog::reject);
            modal.exec();
            quit();
        } else if (n == kHalf) {
            // While the dialog is open: a worker sends, then posts the second half.
            second = std::thread([&] {
                EXPECT_EQ(SendMessage(target, WM_VIEWCMD, kSent), kSent);
                postRange(kHalf + 1, 2 * kHalf);
                secondDone = true;
            });
        } else if (n == 2 * kHalf && dialog) {
            dialog->accept();
        }
        return n;
    });
    // Everything of the first half is queued before the loop runs, so nothing but the bridge
    // itself can wake the dialog's loop for messages 2..kHalf.
    std::thread first([&] { postRange(1, kHalf); });
    first.join();
    const bool quitted = runLoop();
    if (second.joinable()) {
        // Should the test fail, the worker may still wait for its sent message.
        for (int waited = 0; !secondDone && waited < kPatienceMs; waited += 20) {
            ProcessMessages(std::chrono::milliseconds(20));
        }
        second.join();
    }
    ASSERT_TRUE(quitted);

    std::vector<int> expected;
    for (int i = 2; i <= kHalf; ++i)
        expected.push_back(i);
    expected.push_back(kSent);
    for (int i = kHalf + 1; i <= 2 * kHalf; ++i)
        expected.push_back(i);
    EXPECT_EQ(duringModal, expected);
    EXPECT_EQ(order.size(), expected.size() + 1);
}

TEST_F(QtBridgeTest, IdleLoopIsNotWokenOverAndOver) {
    const WindowHandle target = window([](MessageId, WParam, LParam) { return 0; });
    std::thread worker([&] {
        for (int i = 0; i < 100; ++i)
            PostMessage(target, WM_VIEWCMD, i);
    });
    worker.join();
    EXPECT_GT(drainQt(), 0);
    EXPECT_EQ(drainQt(), 0);
}

class Analyser : public QWidget {
public:
    explicit Analyser(int* received) : received(received) {}
    MessageResult handleViewCommand(MessageId msg, WParam w, LParam) {
        ++*received;
        return msg == WM_VIEWCMD ? static_cast<MessageResult>(w) + 1 : 0;
    }
    WindowHandle handle() const { return messages.handle(); }
    void releaseMessages() { messages.release(); }

private:
    int* received;
    WidgetMessageTarget messages{this, &Analyser::handleViewCommand};
};

TEST_F(QtBridgeTest, WidgetMessageTargetLivesAndDiesWithItsWidget) {
    int received = 0;
    auto analyser = std::make_unique<Analyser>(&received);
    const WindowHandle handle = analyser->handle();
    ASSERT_NE(handle, kNoWindow);
    EXPECT_EQ(SendMessage(handle, WM_VIEWCMD, 39), 40);
    EXPECT_TRUE(PostMessage(handle, WM_VIEWCMD, 36));
    drainQt();
    EXPECT_EQ(received, 2);

    EXPECT_TRUE(PostMessage(handle, WM_VIEWCMD, 36)); // still queued when the widget goes
    analyser.reset();
    EXPECT_FALSE(IsWindow(handle));
    EXPECT_FALSE(PostMessage(handle, WM_VIEWCMD, 36));
    EXPECT_EQ(SendMessage(handle, WM_VIEWCMD, 36), 0);
    drainQt();
    EXPECT_EQ(received, 2);

    Analyser early(&received);
    const WindowHandle earlyHandle = early.handle();
    early.releaseMessages();
    EXPECT_EQ(early.handle(), kNoWindow);
    EXPECT_FALSE(IsWindow(earlyHandle));
}

} // namespace
} // namespace quorvel::platform
