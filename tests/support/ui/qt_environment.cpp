// One application object for each ui test program, on Qt's offscreen platform unless the
// environment names another. Linked into every ui test program by tests/CMakeLists.txt.
#include "platform/qt/message_bridge.h"

#include <gtest/gtest.h>

#include <QApplication>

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

const auto* const qtEnvironment = ::testing::AddGlobalTestEnvironment(new QtEnvironment);

} // namespace
