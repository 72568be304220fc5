#pragma once

// Waiting in ui tests: Qt's events and the platform's window messages go on being served while
// the test waits for what they bring about.

#include "platform/messages/window_messages.h"
#include "support/wait.h"

#include <QCoreApplication>
#include <QTest>

#include <chrono>
#include <functional>

namespace quorvel::test {

// Serves events and window messages until `done` holds or `limit` has passed; whether it held.
inline bool ServeUntil(const std::function<bool()>& done,
                       std::chrono::milliseconds limit = kWaitLimit) {
    return PollUntil(done, limit, [] {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        platform::ProcessMessages();
        QTest::qWait(5);
    });
}

} // namespace quorvel::test
