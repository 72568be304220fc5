/*
 * Draws the start-up splash in code and manages its single instance. DrawIntroPicture paints the
 * picture once, when TFIntro is constructed, and each paint event just copies it to the window.
 * ShowIntro creates the window or reuses the existing one, ReleaseIntro hides it and leaves the
 * deletion to the event queue, and IntroExists tells whether it is still there. All three work
 * through FIntro. While the start keeps the program busy, the splash repaints itself when another
 * window closes, and takes F10 when events are processed.
 */
#include "core/ui/intro_form.h"

#include "core/hot_keys.h"
#include "core/program_constants.h"

#include <QApplication>
#include <QFont>
#include <QKeyEvent>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>

#include <cmath>

namespace quorvel {

// A QPointer turns null by itself if the widget is destroyed in another way than through
// ReleaseIntro.
QPointer<TFIntro> FIntro;

namespace {

// The scheme's dark presets: background, curve, label colour.
const QColor kPanelTop(0x2A, 0x2A, 0x2A);
const QColor kPanelBottom(0x1F, 0x1F, 0x1F);
const QColor kCurve(0x40, 0xC1, 0xFF);
const QColor kAccent(0xFF, 0x8A, 0x15);
const QColor kGrid(0xAA, 0xAA, 0xAA, 60);

// A loudspeaker-like response over 20 Hz .. 20 kHz in dB, for the picture only.
double pictureResponse(double f) {
    // Falls by 3 dB at 45 Hz and by about 24 dB an octave lower, at 22.5 Hz. The low pass below is
    // gentler, with its 3 dB point at 16 kHz.
    const double highPass = 1.0 / std::sqrt(1.0 + std::pow(45.0 / f, 8.0));
    const double lowPass = 1.0 / std::sqrt(1.0 + std::pow(f / 16000.0, 4.0));
    // Waves of 1.5 dB up and down: three decades times 7 make 21 radians, a little over three
    // periods across the picture.
    const double ripple = 1.5 * std::sin(std::log10(f) * 7.0);
    return 20.0 * std::log10(highPass * lowPass) + ripple;
}

} // namespace

QImage DrawIntroPicture() {
    QImage image(TFIntro::kPictureWidth, TFIntro::kPictureHeight,
                 QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);

    // The pen is 2 wide and centred on the edge, so the inset of 1.5 keeps the border inside the
    // image.
    const QRectF panel(1.5, 1.5, image.width() - 3.0, image.height() - 3.0);
    QLinearGradient fill(panel.topLeft(), panel.bottomLeft());
    fill.setColorAt(0.0, kPanelTop);
    fill.setColorAt(1.0, kPanelBottom);
    painter.setPen(QPen(kAccent, 2.0));
    painter.setBrush(fill);
    painter.drawRoundedRect(panel, 18, 18);

    // The curve in a grid on the right.
    const QRectF graph(330, 40, 370, 190);
    painter.setPen(QPen(kGrid, 1.0));
    // Four lines for three decades: 20, 200, 2000 and 20000 Hz.
    for (int decade = 0; decade <= 3; ++decade) {
        const double x = graph.left() + graph.width() * decade / 3.0;
        painter.drawLine(QPointF(x, graph.top()), QPointF(x, graph.bottom()));
    }
    for (int row = 0; row <= 4; ++row) {
        const double y = graph.top() + graph.height() * row / 4.0;
        painter.drawLine(QPointF(graph.left(), y), QPointF(graph.right(), y));
    }
    QPainterPath curve;
    for (int i = 0; i <= 300; ++i) {
        // Equal steps in x are equal frequency ratios: i = 0 gives 20 Hz, 150 about 632 Hz, 300
        // gives 20 kHz.
        const double f = 20.0 * std::pow(1000.0, i / 300.0);
        // Clamped to the range of the grid so that the curve cannot leave it. 0 dB lies at y = 40
        // + 190 * 10 / 40 = 87.5.
        const double db = std::clamp(pictureResponse(f), -30.0, 10.0);
        const QPointF point(graph.left() + graph.width() * i / 300.0,
                            graph.top() + graph.height() * (10.0 - db) / 40.0);
        if (i == 0)
            curve.moveTo(point);
        else
            curve.lineTo(point);
    }
    painter.setPen(QPen(kCurve, 2.5));
    // Without this the path would be closed and filled with the panel's gradient.
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(curve);

    QFont title(QStringLiteral("Sans Serif"));
    // Sizes in pixels keep the text within its fixed rectangles whatever the screen's resolution.
    title.setPixelSize(64);
    title.setBold(true);
    painter.setFont(title);
    painter.setPen(Qt::white);
    painter.drawText(QRectF(36, 60, 290, 80), Qt::AlignLeft | Qt::AlignVCenter,
                     QStringLiteral("Quorvel"));
    QFont subtitle(QStringLiteral("Sans Serif"));
    subtitle.setPixelSize(18);
    painter.setFont(subtitle);
    painter.setPen(kAccent);
    painter.drawText(QRectF(40, 140, 290, 30), Qt::AlignLeft | Qt::AlignVCenter,
                     QStringLiteral("Audio Measurement Tool"));
    QFont version(QStringLiteral("Sans Serif"));
    version.setPixelSize(13);
    painter.setFont(version);
    painter.setPen(QColor(0xE9, 0xE9, 0xE9));
    painter.drawText(
        QRectF(40, 210, 290, 24), Qt::AlignLeft | Qt::AlignVCenter,
        QString::fromLatin1(kApplicationTitle.data(), static_cast<int>(kApplicationTitle.size())));
    return image;
}

TFIntro::TFIntro(QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint),
      picture_(DrawIntroPicture()) {
    // Lets the transparent corners around the rounded panel show what lies behind.
    setAttribute(Qt::WA_TranslucentBackground);
    setFocusPolicy(Qt::StrongFocus);
    setFixedSize(kClientWidth, kClientHeight);
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect desktop = screen->availableGeometry();
        move(desktop.center() - rect().center());
    }
    // Filters the whole application, as the windows that close over the splash are not its
    // children. Qt drops the filter when the splash is destroyed.
    qApp->installEventFilter(this);
}

bool TFIntro::eventFilter(QObject* watched, QEvent* event) {
    // The start goes on with its work before the event loop runs again, so the splash does not
    // wait for the window system to ask for its picture.
    if (event->type() == QEvent::Hide && watched != this && isVisible())
        if (const auto* window = qobject_cast<QWidget*>(watched); window && window->isWindow())
            repaint();
    // The filter only watches; the event still reaches its receiver.
    return QWidget::eventFilter(watched, event);
}

void TFIntro::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.drawImage(0, 0, picture_);
}

void TFIntro::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    setWindowOpacity(kAlpha / 255.0);
}

void TFIntro::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_F10) {
        SafeAudioStart = true;
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

void ShowIntro() {
    if (FIntro.isNull()) FIntro = new TFIntro;
    FIntro->show();
    FIntro->raise();
    FIntro->activateWindow();
    if (FIntro->focusPolicy() != Qt::NoFocus) FIntro->setFocus();
    // Lets the window system show and paint the splash before the caller goes on with work that
    // blocks the event loop.
    QCoreApplication::processEvents();
}

void ReleaseIntro() {
    if (FIntro.isNull()) return;
    FIntro->hide();
    FIntro->deleteLater();
    // Set to null by hand because the object lives on until the deferred deletion: IntroExists is
    // false at once, and a new ShowIntro would not pick up the dying window.
    FIntro = nullptr;
}

bool IntroExists() {
    return !FIntro.isNull();
}

} // namespace quorvel
