/*
 * Passes exceptions that escape Qt event delivery to ExceptionManager, and hands SetActiveControls
 * the class and text of the active window and focused control. The two halves work independently:
 * notify wraps each delivery in DeliverGuarded, while an event filter on the application object
 * calls Refresh, which rebuilds the whole copy from QApplication's current state.
 */
#include "crash/ui/crash_notify_hook.h"

#include <QAbstractButton>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QEvent>
#include <QLabel>
#include <QLineEdit>
#include <QWidget>

#include "crash/active_controls.h"
#include "crash/crash_capture.h"
#include "crash/crash_events.h"

namespace quorvel::crash {

bool DeliverGuarded(const std::function<bool()>& deliver) {
    try {
        return deliver();
    } catch (...) {
        std::uintptr_t address = 0;
        const CapturedError error = CurrentExceptionError(address);
        // The bare throw passes on the original exception object with its own type, so it has to
        // stay inside this catch block.
        if (ExceptionManager(error, address, kDisplayConsole, 0)) throw;
        return false;
    }
}

bool CrashCatchingApplication::notify(QObject* receiver, QEvent* event) {
    return DeliverGuarded([&] { return QApplication::notify(receiver, event); });
}

namespace {

std::string controlUtf8(const QString& text) {
    return text.toStdString();
}

// The text a control shows as its own: none for multi-line editors and for controls without a
// text, one "*" per character for a password.
std::string focusedControlText(const QWidget* w) {
    if (const auto* edit = qobject_cast<const QLineEdit*>(w)) {
        // A NoEcho field shows nothing, yet is masked like a password: a text of size 5 gives
        // "*****".
        if (edit->echoMode() == QLineEdit::Password || edit->echoMode() == QLineEdit::NoEcho)
            return std::string(static_cast<std::size_t>(edit->text().size()), '*');
        return controlUtf8(edit->text());
    }
    if (const auto* spin = qobject_cast<const QAbstractSpinBox*>(w))
        return controlUtf8(spin->text());
    if (const auto* combo = qobject_cast<const QComboBox*>(w))
        return controlUtf8(combo->currentText());
    // A button's text keeps its mnemonic marker, so a button drawn as Save may be reported as
    // "&Save".
    if (const auto* button = qobject_cast<const QAbstractButton*>(w))
        return controlUtf8(button->text());
    if (const auto* label = qobject_cast<const QLabel*>(w)) return controlUtf8(label->text());
    return {};
}

bool trackingActiveControls = false;

} // namespace

ActiveControlsTracker::ActiveControlsTracker(QObject* parent) : QObject(parent) {
    qApp->installEventFilter(this);
    Refresh();
}

ActiveControlsTracker::~ActiveControlsTracker() {
    SetActiveControls({});
}

void ActiveControlsTracker::Refresh() {
    // Starts empty, so without an active window or focus widget the earlier values are cleared,
    // not kept.
    ActiveControls controls;
    if (const QWidget* window = QApplication::activeWindow()) {
        controls.formClass = window->metaObject()->className();
        controls.formText = controlUtf8(window->windowTitle());
    }
    if (const QWidget* focus = QApplication::focusWidget()) {
        // A line edit inside a spin box or a combo box is that control's part.
        const QWidget* control = focus;
        if (const QWidget* owner = focus->parentWidget();
            owner &&
            (qobject_cast<const QAbstractSpinBox*>(owner) || qobject_cast<const QComboBox*>(owner)))
            control = owner;
        controls.controlClass = control->metaObject()->className();
        controls.controlText = focusedControlText(control);
    }
    SetActiveControls(controls);
}

bool ActiveControlsTracker::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
    case QEvent::FocusIn:
    case QEvent::FocusOut:
    case QEvent::WindowActivate:
    case QEvent::WindowDeactivate:
    case QEvent::WindowTitleChange:
    // The filter runs before the receiver gets the event; a typed character is normally in the
    // text by its key's release, as the press inserted it.
    case QEvent::KeyRelease:
    case QEvent::MouseButtonRelease:
        if (watched->isWidgetType()) Refresh();
        break;
    default:
        break;
    }
    // Returning true would swallow the event before its receiver saw it.
    return false;
}

void TrackActiveControls() {
    // A call made before the application object exists leaves the flag clear, so a later call can
    // still start the tracking.
    if (trackingActiveControls || qApp == nullptr) return;
    trackingActiveControls = true;
    new ActiveControlsTracker(qApp); // ends with the application object
}

} // namespace quorvel::crash
