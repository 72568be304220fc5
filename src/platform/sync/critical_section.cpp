#include "platform/sync/critical_section.h"

namespace quorvel::platform {

void CriticalSection::Enter() {
    const auto me = std::this_thread::get_id();
    std::unique_lock guard(lock_);
    released_.wait(guard, [&] { return count_ == 0 || owner_ == me; });
    owner_ = me;
    ++count_;
}

bool CriticalSection::TryEnter() {
    const auto me = std::this_thread::get_id();
    std::lock_guard guard(lock_);
    if (count_ != 0 && owner_ != me) return false;
    owner_ = me;
    ++count_;
    return true;
}

bool CriticalSection::Leave() {
    {
        std::lock_guard guard(lock_);
        if (count_ == 0 || owner_ != std::this_thread::get_id()) return false;
        if (--count_ != 0) return true;
        owner_ = {};
    }
    released_.notify_one();
    return true;
}

} // namespace quorvel::platform
