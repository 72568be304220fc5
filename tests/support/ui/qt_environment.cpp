// One application object for each ui test program, on Qt's offscreen platform unless the
// environment names another, and the keyboard as a new program finds it at each test's start.
// Linked into every ui test program by tests/CMakeLists.txt.
#include "platform/qt/message_bridge.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>
#include <QWidget>

#include <memory>

namespace {

class QtEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
        app = std::make_unique<QApplication>(argc, argv);
        // Window messages of the platform layer reach their windows through the event loop.
        quorvel::platform::InstallQtMessageBridge();
    }
    void TearDown() override { app.reset(); }

private:
    int argc = 1;
    char name[16] = "quorvel_tests";
    char* argv[2] = {name, nullptr};
    std::unique_ptr<QApplication> app;
};

// Qt keeps the modifiers of the last key event as the keyboard's state, and a simulated
// Shift+key ends with a Shift release that still carries Shift: without this, a test after one
// that typed Shift+key would click its buttons with Shift held.
class ReleaseModifiers : public ::testing::EmptyTestEventListener {
    void OnTestStart(const ::testing::TestInfo&) override {
        if (!qApp || QGuiApplication::keyboardModifiers() == Qt::NoModifier) return;
        QWidget neutral;
        QTest::keyRelease(&neutral, Qt::Key_Shift, Qt::NoModifier);
    }
};

const auto* const qtEnvironment = ::testing::AddGlobalTestEnvironment(new QtEnvironment);
const bool modifiersReleased = [] {
    ::testing::UnitTest::GetInstance()->listeners().Append(new ReleaseModifiers);
    return true;
}();

} // namespace
