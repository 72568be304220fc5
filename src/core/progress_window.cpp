/*
 * Turns the life of a progress window, from creation through show and position to destruction,
 * into events for one handler shared by the process; each event carries the window's full state.
 */
#include "core/progress_window.h"

#include <atomic>
#include <mutex>

namespace quorvel {

namespace {

struct HandlerSlot {
    std::mutex lock;
    ProgressWindowHandler handler;
};

HandlerSlot& slot() {
    static HandlerSlot s;
    return s;
}

std::atomic<std::uint64_t> gNextId{1};

} // namespace

ProgressWindowHandler SetProgressWindowHandler(ProgressWindowHandler handler) {
    std::lock_guard guard(slot().lock);
    // The swap leaves the previous handler in the parameter, which is then returned.
    std::swap(slot().handler, handler);
    return handler;
}

TProgressWindow::TProgressWindow(std::string caption, int maximum)
    : id_(gNextId.fetch_add(1)), caption_(std::move(caption)), maximum_(maximum) {
    notify(ProgressWindowEvent::Kind::Open);
}

TProgressWindow::~TProgressWindow() {
    notify(ProgressWindowEvent::Kind::Close);
}

void TProgressWindow::Show() {
    notify(ProgressWindowEvent::Kind::Show);
}

void TProgressWindow::SetPosition(int count) {
    position_ = count;
    notify(ProgressWindowEvent::Kind::Position);
}

void TProgressWindow::notify(ProgressWindowEvent::Kind kind) const {
    ProgressWindowHandler handler;
    {
        // Only the copy is made under the lock, so a handler that installs another handler does
        // not deadlock.
        std::lock_guard guard(slot().lock);
        handler = slot().handler;
    }
    // A window that cannot be shown must not stop the wait it reports on.
    try {
        if (handler) handler({kind, id_, caption_, maximum_, position_});
    } catch (...) {
    }
}

} // namespace quorvel
