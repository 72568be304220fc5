/*
 * Paints three frames by hand instead of using child buttons, and ends the dialog with the code of
 * the chosen one. The frames in paintEvent and the bands tested in ChoiceAt use the same fractions
 * of the client size, written out in both places, so a change of layout has to be made in both.
 */
#include "app/ui/setup_ex.h"

#include "core/ui/small_dialogs.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

namespace quorvel {

TsetupEx::TsetupEx(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("TsetupEx"));
    resize(320, 240);
    ApplySchemeColors(*this, false);
}

void TsetupEx::SetChoices(const QString& a, const QString& b, const QString& c) {
    captions_[0] = a + QStringLiteral(" (1)");
    captions_[1] = b + QStringLiteral(" (2)");
    captions_[2] = c + QStringLiteral(" (3)");
    update();
}

int TsetupEx::ChoiceAt(double x, double y) {
    // The bounds are exclusive, so a press exactly on a band's limit chooses nothing; written this
    // way round, the test also turns away a NaN.
    if (!(x > 0.05 && x < 0.95)) return 0;
    if (y > 0.10 && y < 0.30) return kSetupExFirst;
    if (y > 0.40 && y < 0.60) return kSetupExSecond;
    if (y > 0.70 && y < 0.90) return kSetupExCancel;
    return 0;
}

void TsetupEx::paintEvent(QPaintEvent*) {
    // Drawn off-screen first, then copied, so that a resize shows no half-drawn frame.
    QPixmap buffer(size());
    buffer.fill(palette().color(QPalette::Window));
    QPainter p(&buffer);
    p.setPen(palette().color(QPalette::WindowText));
    for (int k = 0; k < 3; ++k) {
        const QRect r(static_cast<int>(0.05 * width()),
                      static_cast<int>((0.10 + 0.30 * k) * height()),
                      static_cast<int>(0.90 * width()), static_cast<int>(0.20 * height()));
        p.drawRect(r);
        p.drawText(r, Qt::AlignCenter, captions_[k]);
    }
    // The painter has to let go of the pixmap before that pixmap is drawn onto the widget.
    p.end();
    QPainter(this).drawPixmap(0, 0, buffer);
}

void TsetupEx::mousePressEvent(QMouseEvent* event) {
    const QPointF at = event->position();
    if (const int choice = ChoiceAt(at.x() / width(), at.y() / height())) done(choice);
}

void TsetupEx::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
    case Qt::Key_1:
        done(kSetupExFirst);
        return;
    case Qt::Key_2:
        done(kSetupExSecond);
        return;
    case Qt::Key_3:
        done(kSetupExCancel);
        return;
    default:
        // Escape is handled here by QDialog and gives the result 0, not kSetupExCancel.
        QDialog::keyPressEvent(event);
    }
}

} // namespace quorvel
