#include "support/card_feeder.h"

#include "platform/messages/window_messages.h"

namespace quorvel::test {

bool PumpMessagesUntil(const std::function<bool()>& done, std::chrono::seconds limit,
                       std::chrono::milliseconds slice) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        platform::ProcessMessages(slice);
    }
    return true;
}

} // namespace quorvel::test
