#include "app/ui/level_bar.h"

#include "app/level_meter.h"

#include <QMouseEvent>
#include <QPainter>

#include <algorithm>

namespace quorvel {

TLevelBar::TLevelBar(const QString& caption, QWidget* parent)
    : QWidget(parent), caption_(caption), lit_(kMeterElements, false) {
    setMinimumSize(48, 160);
}

void TLevelBar::SetLit(const std::vector<bool>& lit) {
    std::vector<bool> next(kMeterElements, false);
    for (std::size_t i = 0; i < next.size() && i < lit.size(); ++i)
        next[i] = lit[i];
    if (next == lit_) return;
    lit_ = std::move(next);
    update();
}

void TLevelBar::ResetElements() {
    SetLit({});
}

void TLevelBar::SetOffColor(const QColor& color) {
    off_ = color;
    update();
}

void TLevelBar::SetChannelColor(const QColor& color) {
    channel_ = color;
    update();
}

void TLevelBar::SetCaption(const QString& caption) {
    caption_ = caption;
    // A long caption widens the bar rather than being cut.
    setMinimumWidth(std::max(48, fontMetrics().horizontalAdvance(caption_) + 6));
    updateGeometry();
    update();
}

void TLevelBar::SetBevel(Bevel bevel) {
    if (bevel == bevel_) return;
    bevel_ = bevel;
    update();
}

QSize TLevelBar::sizeHint() const {
    return {std::max(56, minimumWidth()), 200};
}

void TLevelBar::mouseReleaseEvent(QMouseEvent* event) {
    if (selectable_ && event->button() == Qt::LeftButton &&
        rect().contains(event->position().toPoint()))
        emit clicked();
    QWidget::mouseReleaseEvent(event);
}

void TLevelBar::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const int captionHeight = fontMetrics().height() + 2;
    const int rowHeight = std::max(6, (height() - captionHeight) / kMeterElements);
    const int labelWidth = fontMetrics().horizontalAdvance(QStringLiteral("-90")) + 4;
    const int ledWidth = std::max(8, width() - labelWidth - 4);
    for (int i = 0; i < kMeterElements; ++i) {
        // Red for the top two, yellow for the next two, lime for the rest.
        const QColor on = i < 2 ? QColor(Qt::red) : i < 4 ? QColor(Qt::yellow) : QColor(0, 255, 0);
        const QRect led(2, i * rowHeight + 1, ledWidth, rowHeight - 2);
        p.setPen(QPen(channel_.isValid() ? channel_ : QColor(Qt::black), 1));
        p.setBrush(lit_[static_cast<std::size_t>(i)] ? on : off_);
        p.drawRect(led);
        p.setPen(palette().color(QPalette::WindowText));
        p.drawText(QRect(ledWidth + 4, i * rowHeight, labelWidth, rowHeight),
                   Qt::AlignRight | Qt::AlignVCenter, QString::fromLatin1(kMeterLabels[i]));
    }
    const QRect captionRect(0, height() - captionHeight, width(), captionHeight);
    if (channel_.isValid()) {
        p.fillRect(captionRect, channel_);
        // The caption stays readable on a dark or a light channel colour.
        p.setPen(channel_.lightness() < 128 ? QColor(Qt::white) : QColor(Qt::black));
    }
    p.drawText(captionRect, Qt::AlignCenter, caption_);
    if (bevel_ == Bevel::None) return;
    // Two-pixel bevel: light above and left when raised, dark there when lowered.
    const QColor light = palette().color(QPalette::Light);
    const QColor dark = palette().color(QPalette::Dark);
    const QColor topLeft = bevel_ == Bevel::Raised ? light : dark;
    const QColor bottomRight = bevel_ == Bevel::Raised ? dark : light;
    for (int i = 0; i < 2; ++i) {
        const QRect r = rect().adjusted(i, i, -i - 1, -i - 1);
        p.setPen(topLeft);
        p.drawLine(r.topLeft(), r.topRight());
        p.drawLine(r.topLeft(), r.bottomLeft());
        p.setPen(bottomRight);
        p.drawLine(r.bottomLeft(), r.bottomRight());
        p.drawLine(r.topRight(), r.bottomRight());
    }
}

} // namespace quorvel
