#include "core/ui/dialog_stacking.h"

#include <QApplication>
#include <QDialog>
#include <QEvent>
#include <QPointer>
#include <QWidget>
#include <QWindow>

#include <algorithm>

namespace quorvel {

namespace {

// Marks a dialog this watcher lifted, so that it is let down again when it closes.
constexpr const char* kLiftedProperty = "quorvelLiftedAboveToolWindows";

void setStaysOnTop(QWidget& window, bool on) {
    const Qt::WindowFlags flags = on ? window.windowFlags() | Qt::WindowStaysOnTopHint
                                     : window.windowFlags() & ~Qt::WindowStaysOnTopHint;
    // Not setWindowFlags, which would hide the window while it is being shown: the flag goes to
    // the native window before the window manager maps it.
    window.overrideWindowFlags(flags);
    if (QWindow* handle = window.windowHandle()) handle->setFlags(flags);
}

bool isDialog(const QWidget& w) {
    if (!w.isWindow()) return false;
    const Qt::WindowType type = w.windowType();
    if (type == Qt::Popup || type == Qt::ToolTip || type == Qt::SplashScreen) return false;
    return qobject_cast<const QDialog*>(&w) != nullptr || w.isModal();
}

class DialogStacking final : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        const QEvent::Type type = event->type();
        if (type != QEvent::Show && type != QEvent::Hide) return false;
        if (!watched->isWidgetType()) return false;
        auto* w = static_cast<QWidget*>(watched);
        if (!isDialog(*w)) return false;
        // The show event comes before the window is mapped: the flag set now is the one the
        // window manager sees.
        if (type == QEvent::Show) {
            if (w->windowFlags().testFlag(Qt::WindowStaysOnTopHint) || !StayOnTopWindowShown(w))
                return false;
            setStaysOnTop(*w, true);
            w->setProperty(kLiftedProperty, true);
        } else if (w->property(kLiftedProperty).toBool()) {
            w->setProperty(kLiftedProperty, QVariant());
            setStaysOnTop(*w, false);
        }
        return false;
    }
};

} // namespace

bool StayOnTopWindowShown(const QWidget* except) {
    const QWidgetList windows = QApplication::topLevelWidgets();
    return std::any_of(windows.begin(), windows.end(), [except](const QWidget* w) {
        return w && w != except && w->isVisible() &&
               w->windowFlags().testFlag(Qt::WindowStaysOnTopHint) &&
               w->windowType() != Qt::Popup && w->windowType() != Qt::ToolTip;
    });
}

void InstallDialogStacking() {
    static QPointer<DialogStacking> installed;
    if (installed || !qApp) return;
    installed = new DialogStacking(qApp);
    qApp->installEventFilter(installed);
}

} // namespace quorvel
