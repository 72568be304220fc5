/*
 * Passes message boxes to an installed handler, or prints them to stderr and picks the default
 * answer when there is none or showing fails. The handler sits in one function-local state guarded
 * by a mutex. ShowMessage is a shortcut into ShowMessageBox.
 */
#include "core/message_box.h"

#include <cstdio>
#include <mutex>
#include <utility>

namespace quorvel {

namespace {

struct HandlerState {
    std::mutex lock;
    MessageBoxHandler handler;
};

HandlerState& state() {
    static HandlerState s;
    return s;
}

} // namespace

MessageBoxHandler SetMessageBoxHandler(MessageBoxHandler handler) {
    auto& s = state();
    std::lock_guard guard(s.lock);
    return std::exchange(s.handler, std::move(handler));
}

MessageAnswer DefaultAnswer(const MessageBoxRequest& request) {
    if (request.buttons == MessageButtons::Ok) return MessageAnswer::Ok;
    // Cancel is chosen here whatever secondButtonDefault says; that flag counts for Yes/No boxes.
    if (request.buttons == MessageButtons::YesNoCancel) return MessageAnswer::Cancel;
    return request.secondButtonDefault ? MessageAnswer::No : MessageAnswer::Yes;
}

MessageAnswer ShowMessageBox(const MessageBoxRequest& request) {
    MessageBoxHandler handler;
    {
        auto& s = state();
        std::lock_guard guard(s.lock);
        // Copied so that the call below runs without the lock; a handler that opens another box
        // would otherwise lock the same mutex twice.
        handler = s.handler;
    }
    try {
        if (handler) return handler(request);
        std::string text = request.text;
        for (char& c : text) {
            if (c == '\r') c = '\n';
        }
        std::fprintf(stderr, "%s%s%s\n", request.caption.c_str(),
                     request.caption.empty() ? "" : ": ", text.c_str());
    } catch (...) {
        // A box that cannot be shown is answered as if nobody was there.
    }
    return DefaultAnswer(request);
}

void ShowMessage(std::string_view text) {
    MessageBoxRequest request;
    request.text = std::string(text);
    ShowMessageBox(request);
}

} // namespace quorvel
