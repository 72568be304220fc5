#pragma once

// Gives a widget a window handle for the duration of its life.

#include "platform/messages/window_messages.h"

#include <QPointer>
#include <QWidget>

namespace quorvel::platform {

// A member of the widget: registers a WindowHandle on construction, unregisters it on
// destruction, and hands the window's messages to the widget's handler (not after the widget
// is gone). Members are destroyed after the widget's destructor body, so a widget that waits for
// worker threads or pumps messages while it is destroyed calls release() first.
class WidgetMessageTarget {
public:
    WidgetMessageTarget(QWidget* widget, MessageHandler handler);

    // Dispatches to a member function of the widget, e.g. &TRTA::handleViewCommand.
    template <class Widget>
    WidgetMessageTarget(Widget* widget, MessageResult (Widget::*handler)(MessageId, WParam, LParam))
        : WidgetMessageTarget(widget, [widget, handler](MessageId msg, WParam w, LParam l) {
              return (widget->*handler)(msg, w, l);
          }) {}

    ~WidgetMessageTarget();
    WidgetMessageTarget(const WidgetMessageTarget&) = delete;
    WidgetMessageTarget& operator=(const WidgetMessageTarget&) = delete;

    // kNoWindow after release().
    WindowHandle handle() const { return handle_; }

    // Unregisters now; what is still queued for the window is dropped.
    void release();

private:
    WindowHandle handle_ = kNoWindow;
};

} // namespace quorvel::platform
