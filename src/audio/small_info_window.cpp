/*
 * Reports the life of a small info window to one process-wide handler, which does any showing.
 * Opening, changing and destroying the object each send an event with its id and full current
 * state; all but the last then process messages. With no handler set, events are dropped and Hold
 * returns at once.
 */
#include "audio/small_info_window.h"

#include "platform/messages/window_messages.h"
#include "platform/sync/synchronize.h"

#include <atomic>
#include <mutex>
#include <thread>

namespace quorvel {

namespace {

struct HandlerSlot {
    std::mutex lock;
    SmallInfoWindowHandler handler;
};

HandlerSlot& slot() {
    static HandlerSlot s;
    return s;
}

// Hands out a copy, so the handler runs without the lock and may itself replace the handler
// without deadlock.
SmallInfoWindowHandler currentHandler() {
    std::lock_guard guard(slot().lock);
    return slot().handler;
}

std::atomic<std::uint64_t> gNextId{1};

} // namespace

SmallInfoWindowHandler SetSmallInfoWindowHandler(SmallInfoWindowHandler handler) {
    std::lock_guard guard(slot().lock);
    // After the swap the parameter holds the previous handler, which goes back to the caller.
    std::swap(slot().handler, handler);
    return handler;
}

TsmallInfoWindow::TsmallInfoWindow(std::string caption, InfoWindowTop top, std::string text)
    : id_(gNextId.fetch_add(1)), caption_(std::move(caption)), text_(std::move(text)), top_(top) {
    notify(SmallInfoWindowEvent::Kind::Open);
    platform::ProcessMessages();
}

TsmallInfoWindow::~TsmallInfoWindow() {
    notify(SmallInfoWindowEvent::Kind::Close);
}

void TsmallInfoWindow::SetText(std::string text) {
    text_ = std::move(text);
    notify(SmallInfoWindowEvent::Kind::Text);
    platform::ProcessMessages();
}

void TsmallInfoWindow::SetCaption(std::string caption) {
    caption_ = std::move(caption);
    // A caption change is also sent as Text, so a handler has to take both strings from that
    // event.
    notify(SmallInfoWindowEvent::Kind::Text);
    platform::ProcessMessages();
}

void TsmallInfoWindow::Hold(std::chrono::milliseconds duration) {
    if (!currentHandler()) return;
    if (!platform::IsUiThread()) {
        std::this_thread::sleep_for(duration);
        return;
    }
    const auto end = std::chrono::steady_clock::now() + duration;
    // The remaining time is rounded up, so a last 0.4 ms is passed as 1 ms and not as 0.
    for (auto now = std::chrono::steady_clock::now(); now < end;
         now = std::chrono::steady_clock::now())
        platform::ProcessMessages(std::chrono::ceil<std::chrono::milliseconds>(end - now));
}

void TsmallInfoWindow::notify(SmallInfoWindowEvent::Kind kind) const {
    const SmallInfoWindowHandler handler = currentHandler();
    if (!handler) return;
    SmallInfoWindowEvent event;
    event.kind = kind;
    event.id = id_;
    event.caption = caption_;
    event.text = text_;
    event.top = top_;
    // The destructor also comes through here, and an exception leaving it would end the program.
    try {
        handler(event);
    } catch (...) {
        // A window that cannot be shown must not stop a driver start.
    }
}

} // namespace quorvel
