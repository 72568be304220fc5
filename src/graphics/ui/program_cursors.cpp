#include "graphics/ui/program_cursors.h"

#include <QGuiApplication>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

#include <optional>
#include <utility>

namespace quorvel {

namespace {

constexpr int kSize = 32;
constexpr int kCentre = kSize / 2;

std::optional<QCursor>& slot(int n) {
    static std::optional<QCursor> curve;
    static std::optional<QCursor> eq;
    return n == kCurveCursor ? curve : eq;
}

// Each shape is drawn twice: a wide white outline, then the black line over it, so that it
// reads on dark and on light graphs alike.
template <typename Draw>
std::optional<QCursor> drawn(Draw&& draw) {
    if (!QGuiApplication::instance()) return std::nullopt;
    QPixmap image(kSize, kSize);
    if (image.isNull()) return std::nullopt;
    image.fill(Qt::transparent);
    {
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing, false);
        const std::pair<QColor, int> strokes[] = {{Qt::white, 3}, {Qt::black, 1}};
        for (const auto& [colour, width] : strokes) {
            QPen pen(colour, width);
            pen.setCapStyle(Qt::SquareCap);
            p.setPen(pen);
            p.setBrush(Qt::NoBrush);
            draw(p);
        }
    }
    return QCursor(image, kCentre, kCentre);
}

// A cross with a gap around the centre and an open ring in the gap.
void curveShape(QPainter& p) {
    constexpr int arm = 11;
    constexpr int gap = 4;
    p.drawLine(kCentre - arm, kCentre, kCentre - gap - 1, kCentre);
    p.drawLine(kCentre + gap + 1, kCentre, kCentre + arm, kCentre);
    p.drawLine(kCentre, kCentre - arm, kCentre, kCentre - gap - 1);
    p.drawLine(kCentre, kCentre + gap + 1, kCentre, kCentre + arm);
    p.drawEllipse(QPoint(kCentre, kCentre), gap - 1, gap - 1);
}

// A sideways arrow with a head at each end, a short upright stem at the hot spot, and a bell
// above it.
void eqShape(QPainter& p) {
    constexpr int half = 11;
    constexpr int head = 3;
    const int y = kCentre + 3;
    p.drawLine(kCentre - half, y, kCentre + half, y);
    p.drawLine(kCentre - half, y, kCentre - half + head, y - head);
    p.drawLine(kCentre - half, y, kCentre - half + head, y + head);
    p.drawLine(kCentre + half, y, kCentre + half - head, y - head);
    p.drawLine(kCentre + half, y, kCentre + half - head, y + head);
    p.drawLine(kCentre, kCentre - 1, kCentre, y);
    QPainterPath bell;
    bell.moveTo(kCentre - 9, kCentre - 2);
    bell.cubicTo(kCentre - 4, kCentre - 2, kCentre - 3, kCentre - 10, kCentre, kCentre - 10);
    bell.cubicTo(kCentre + 3, kCentre - 10, kCentre + 4, kCentre - 2, kCentre + 9, kCentre - 2);
    p.drawPath(bell);
}

} // namespace

void LoadProgramCursors() {
    if (!slot(kCurveCursor)) slot(kCurveCursor) = drawn(curveShape);
    if (!slot(kEqCursor)) slot(kEqCursor) = drawn(eqShape);
}

bool ProgramCursorLoaded(int n) {
    return (n == kCurveCursor || n == kEqCursor) && slot(n).has_value();
}

QCursor ProgramCursor(int n) {
    if (ProgramCursorLoaded(n)) return *slot(n);
    return QCursor(n == kEqCursor ? Qt::SplitHCursor : Qt::CrossCursor);
}

} // namespace quorvel
