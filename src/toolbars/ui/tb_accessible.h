#pragma once

// Accessibility interfaces of the toolbar library: every widget that shows a view (toolbar
// strips, toolbar item areas, popup menus) answers with a view interface, whose children are
// interfaces of its accessible item viewers. Selection changes become focus events, menu loops
// and popup menus raise their start and end events.

#include "toolbars/tb_view.h"

#include <QAccessible>

class QWidget;

namespace quorvel {

// Installs the interface factory and the event receiver (once; EnsureToolbarLibrary does it).
void InstallToolbarAccessibility();

// The interface of a viewer (created on first request, kept until the viewer goes); none when
// its view is not shown by a widget.
QAccessibleInterface* ViewerAccessible(TTBItemViewer& viewer);

// Events of the menu loop and of popup windows; raised only while accessibility is active.
void RaiseAccEvent(QWidget* widget, QAccessible::Event type);

// Where the events go: QAccessible::updateAccessibility, or another receiver (none restores
// it). Returns the previous one.
using TTBAccEventSink = void (*)(QAccessibleEvent* event);
TTBAccEventSink SetAccEventSink(TTBAccEventSink sink);

} // namespace quorvel
