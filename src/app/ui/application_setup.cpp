/*
 * Prepares the application object at start and adapts the desktop's hints, colours and image
 * writers to the program's own forms. SetUpApplication ties the parts together: it fills the
 * encoder list whenever that is empty, and does the remaining steps once per application object.
 * From then on the style decides when a hint wakes, the event filter shows it and sets how long it
 * stays, and the colour function answers lookups from the current palette.
 */
#include "app/ui/application_setup.h"

#include "app/program_start.h"
#include "core/colour_scheme.h"
#include "core/ui/qt_texts.h"

#include <QApplication>
#include <QHelpEvent>
#include <QImageWriter>
#include <QMimeDatabase>
#include <QPalette>
#include <QSet>
#include <QToolTip>
#include <QWidget>

#include <array>

namespace quorvel {

namespace {

// The length is passed along because a string view need not end in a null character.
QString fromView(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

struct PaletteRole {
    int index;
    QPalette::ColorGroup group;
    QPalette::ColorRole role;
};

// Grey text is the one entry taken from the disabled group; it is the colour of text in a control
// that is switched off.
constexpr std::array<PaletteRole, 9> kPaletteRoles{{
    {kSysColourMenu, QPalette::Active, QPalette::Window},
    {kSysColourWindow, QPalette::Active, QPalette::Base},
    {kSysColourMenuText, QPalette::Active, QPalette::WindowText},
    {kSysColourWindowText, QPalette::Active, QPalette::Text},
    {kSysColourHighlight, QPalette::Active, QPalette::Highlight},
    {kSysColourHighlightText, QPalette::Active, QPalette::HighlightedText},
    {kSysColourBtnFace, QPalette::Active, QPalette::Button},
    {kSysColourGrayText, QPalette::Disabled, QPalette::Text},
    {kSysColourBtnText, QPalette::Active, QPalette::ButtonText},
}};

} // namespace

int HintTimingStyle::styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                               QStyleHintReturn* returnData) const {
    // Only the wake-up delay is answered here. Other hints must reach the base style, or its own
    // answers would be lost.
    if (hint == QStyle::SH_ToolTip_WakeUpDelay) return kHintPauseMs;
    return TReadableStyle::styleHint(hint, option, widget, returnData);
}

// Returning true ends the event here, so Qt does not show the same hint again with its default
// duration. Widgets without a hint text get the event as usual and can still handle it themselves.
bool HintDisplayFilter::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::ToolTip) return false;
    auto* widget = qobject_cast<QWidget*>(watched);
    if (widget == nullptr || widget->toolTip().isEmpty()) return false;
    const auto* help = static_cast<QHelpEvent*>(event);
    QToolTip::showText(help->globalPos(), widget->toolTip(), widget, QRect(), kHintHidePauseMs);
    return true;
}

std::optional<std::uint32_t> DesktopSystemColour(int index) {
    const QPalette palette = QApplication::palette();
    for (const PaletteRole& role : kPaletteRoles) {
        if (role.index != index) continue;
        const QColor colour = palette.color(role.group, role.role);
        // Red goes into the lowest byte, the reverse of Qt's own order: red 0x12, green 0x34 and
        // blue 0x56 give 0x00563412.
        return static_cast<std::uint32_t>(colour.red()) |
               (static_cast<std::uint32_t>(colour.green()) << 8) |
               (static_cast<std::uint32_t>(colour.blue()) << 16);
    }
    return std::nullopt;
}

std::vector<TPICSAVE> CollectPictureEncoders() {
    std::vector<TPICSAVE> encoders;
    QSet<QByteArray> seen;
    const QMimeDatabase mimes;
    for (const QByteArray& mimeName : QImageWriter::supportedMimeTypes()) {
        const QList<QByteArray> formats = QImageWriter::imageFormatsForMimeType(mimeName);
        // Several MIME types can lead to the same writer; the first format name identifies it, and
        // later types with that name are skipped.
        if (formats.isEmpty() || seen.contains(formats.front())) continue;
        seen.insert(formats.front());
        const QMimeType mime = mimes.mimeTypeForName(QString::fromLatin1(mimeName));
        QString suffix = mime.preferredSuffix();
        // A type unknown to the MIME database has no suffix, so the writer's format name stands
        // in. A suffix "png" becomes the pattern "*.PNG" and the description "PNG".
        if (suffix.isEmpty()) suffix = QString::fromLatin1(formats.front());
        TPICSAVE encoder;
        encoder.Format = formats.front().toStdString();
        encoder.Ext = ("*." + suffix.toUpper()).toStdString();
        encoder.Description = suffix.toUpper().toStdString();
        encoders.push_back(std::move(encoder));
    }
    return encoders;
}

void SetUpApplication(QApplication& app) {
    // The picture formats live with the program's constants, and their end clears them: a set-up
    // after a new start of the constants lists them again, even though the rest is done once.
    if (PictureEncoders().empty()) SetPictureEncoders(CollectPictureEncoders());
    // The mark is stored on the application object rather than in a static variable, so a new
    // application object is set up afresh.
    if (app.property("quorvelSetUp").toBool()) return;
    app.setProperty("quorvelSetUp", true);
    QApplication::setApplicationDisplayName(fromView(kApplicationTitle));
    app.setProperty("helpFile", fromView(kApplicationHelpFile));
    // QApplication takes ownership of the style, and the filter in the next step is a child of the
    // application; neither needs deleting here.
    QApplication::setStyle(new HintTimingStyle);
    app.installEventFilter(new HintDisplayFilter(&app));
    SetSystemColourResolver(DesktopSystemColour);
    InstallQtTexts();
}

} // namespace quorvel
