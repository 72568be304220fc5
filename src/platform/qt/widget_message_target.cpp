#include "platform/qt/widget_message_target.h"

#include <utility>

namespace quorvel::platform {

WidgetMessageTarget::WidgetMessageTarget(QWidget* widget, MessageHandler handler) {
    if (!widget || !handler) return;
    // The guard only matters for a target that outlives its widget; deliveries run on the UI
    // thread, where the widget is destroyed too.
    handle_ = RegisterWindow([guard = QPointer<QWidget>(widget), handler = std::move(handler)](
                                 MessageId msg, WParam wParam, LParam lParam) -> MessageResult {
        return guard ? handler(msg, wParam, lParam) : 0;
    });
}

WidgetMessageTarget::~WidgetMessageTarget() {
    release();
}

void WidgetMessageTarget::release() {
    if (handle_ != kNoWindow) UnregisterWindow(std::exchange(handle_, kNoWindow));
}

} // namespace quorvel::platform
