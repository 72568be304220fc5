/*
 * Gives the measurement windows their common font, colours, frame, stacking and menu items.
 * Colours come from the colour scheme when it is on and from the application palette otherwise,
 * and travel as integers with red in the lowest byte until ToQColor converts them. Showing and
 * activation are observed by event filters that belong to the window they watch. These act through
 * a zero timer, after the event itself has been handled.
 */
#include "room/ui/room_output.h"

#include "core/colour_contrast.h"
#include "core/colour_scheme.h"
#include "core/error_log.h"
#include "core/global_settings.h"
#include "core/language_texts.h"
#include "core/message_box.h"
#include "core/program_constants.h"
#include "core/ui/small_dialogs.h"
#include "graphics/graph_axes.h"
#include "platform/text.h"
#include "room/ui/room_painters.h"
#include "toolbars/tb_item.h"

#include <QApplication>
#include <QDialog>
#include <QFileDialog>
#include <QFileInfo>
#include <QImageWriter>
#include <QPalette>
#include <QPrintDialog>
#include <QPrinter>
#include <QTimer>
#include <QVBoxLayout>

namespace quorvel {

namespace {

// Calls a handler after the watched window was shown or became active. The window is its parent
// and deletes it, so nobody has to keep a pointer to it.
class ActivationWatch : public QObject {
public:
    ActivationWatch(QWidget& window, std::function<void()> activate)
        : QObject(&window), window_(window), activate_(std::move(activate)) {
        window.installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        const bool shown = event->type() == QEvent::Show;
        // ActivationChange is also sent when the window loses the activation, hence the second
        // test.
        const bool activated =
            event->type() == QEvent::ActivationChange && window_.isActiveWindow();
        // Showing a window and activating it can each queue a call, so the handler must cope with
        // running twice in a row.
        if (watched == &window_ && (shown || activated))
            QTimer::singleShot(0, this, [this] { activate_(); });
        return false;
    }

private:
    QWidget& window_;
    std::function<void()> activate_;
};

// Raises the window once it is on the screen: a window manager stacks a window newly mapped
// above the others of its layer, but one shown while the user still works elsewhere may be kept
// below.
class FrontWatch : public QObject {
public:
    explicit FrontWatch(QWidget& window) : QObject(&window), window_(window) {
        window.installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == &window_ && event->type() == QEvent::Show)
            QTimer::singleShot(0, this, [this] {
                // The window may have been hidden again between the show event and this delayed
                // call.
                if (!window_.isVisible()) return;
                window_.raise();
                window_.activateWindow();
            });
        return false;
    }

private:
    QWidget& window_;
};

// Red 0x12, green 0x34 and blue 0x56 give 0x00563412; the alpha value is dropped. ToQColor is the
// reverse.
std::int32_t fromQColor(const QColor& c) {
    return c.red() | (c.green() << 8) | (c.blue() << 16);
}

} // namespace

bool RunPrintDialog(QPrinter& printer, QWidget* parent) {
    QPrintDialog dialog(&printer, parent);
    return dialog.exec() == QDialog::Accepted;
}

std::string WindowFontName() {
    const std::string& name = DisplayFontName();
    if (!name.empty()) return name;
    return QApplication::font().family().toStdString();
}

std::int32_t WindowColour() {
    const TZORGUI& scheme = RoomColourScheme();
    // WindowFontColour makes the same test, so face and text come from the same source.
    if (scheme.UseSkin()) return static_cast<std::int32_t>(scheme.Color(23));
    return fromQColor(QApplication::palette().color(QPalette::Button));
}

std::int32_t WindowFontColour() {
    const TZORGUI& scheme = RoomColourScheme();
    const std::int32_t font = scheme.UseSkin()
                                  ? static_cast<std::int32_t>(scheme.Color(24))
                                  : fromQColor(QApplication::palette().color(QPalette::ButtonText));
    // As every window writes it: readable on the window colour, whatever the preset pairs.
    return ReadableSchemeText(font, WindowColour());
}

QColor ToQColor(std::int32_t c) {
    return QColor(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF);
}

QVBoxLayout* SetUpWindowFrame(QDialog& window, std::int32_t windowColour, std::int32_t fontColour) {
    // The face of the window and of the bars, panels and buttons in it, with their enabled and
    // disabled texts, as every window takes them.
    ApplyFaceColours(window, ToQColor(windowColour), ToQColor(fontColour));
    window.setAutoFillBackground(true);
    auto* layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    return layout;
}

void KeepInFront(QDialog& window) {
    // Qt hides a visible window when its flags change, so this belongs before the window is shown.
    window.setWindowFlag(Qt::WindowStaysOnTopHint, true);
    new FrontWatch(window);
}

void RunOnActivation(QWidget& window, std::function<void()> activate) {
    new ActivationWatch(window, std::move(activate));
}

TTBCustomItem* AddMenuItem(TTBCustomItem& parent, const std::string& caption,
                           std::function<void()> click) {
    TTBCustomItem* item = parent.AddNew<TTBItem>();
    item->SetCaption(caption);
    // The handler lives as long as the item's OnClick, so whatever it captures by reference must
    // live as long too.
    item->OnClick = [click = std::move(click)](TTBCustomItem&) { click(); };
    return item;
}

} // namespace quorvel
