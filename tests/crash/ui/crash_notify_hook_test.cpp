// The ui's notify hook: an exception leaving an event delivery reaches the crash library and does
// not cross the event loop; passed on, it is thrown again.

#include "crash/crash_activation.h"
#include "crash/crash_handling.h"
#include "crash/crash_options.h"
#include "crash/ui/crash_notify_hook.h"

#include <gtest/gtest.h>

#include <QObject>

#include <stdexcept>
#include <string>
#include <vector>

namespace {

using namespace quorvel::crash;

struct Recorded {
    std::string className;
    std::string message;
};

class NotifyHook : public ::testing::Test {
protected:
    void activate(bool passOn) {
        TZidezoModuleOptions options;
        options.DialogKind = 0;
        if (passOn) options.BehaviourFlags |= kBehaviourPassOnAfterHandling;
        stream_ = options.SaveToStream();
        HandlingSteps steps;
        steps.buildReport = [this](TZidezoExceptionRecord& r) {
            seen_.push_back({r.ErrorObject->className, r.ErrorObject->message});
            return std::string();
        };
        SetHandlingSteps(steps);
        ActivationConfig config;
        config.optionsStream = stream_;
        config.installSignalHandlers = false; // the offscreen Qt process keeps its own
        ASSERT_TRUE(ActivateCrashLibrary(config));
    }
    void TearDown() override {
        DeactivateCrashLibrary();
        SetHandlingSteps({});
    }
    std::vector<std::uint8_t> stream_;
    std::vector<Recorded> seen_;
};

TEST_F(NotifyHook, ExceptionOfAnEventHandlerIsReportedAndStopsThere) {
    activate(false);
    bool delivered = true;
    EXPECT_NO_THROW(delivered = DeliverGuarded([]() -> bool { throw std::out_of_range("slot"); }));
    EXPECT_FALSE(delivered);
    ASSERT_EQ(seen_.size(), 1u);
    EXPECT_EQ(seen_[0].className, "std::out_of_range");
    EXPECT_EQ(seen_[0].message, "slot");
    EXPECT_TRUE(DeliverGuarded([] { return true; })); // an ordinary delivery is untouched
    EXPECT_EQ(seen_.size(), 1u);
}

TEST_F(NotifyHook, PassedOnExceptionIsThrownAgain) {
    activate(true);
    EXPECT_THROW(DeliverGuarded([]() -> bool { throw std::runtime_error("again"); }),
                 std::runtime_error);
    EXPECT_EQ(seen_.size(), 1u);
}

} // namespace
