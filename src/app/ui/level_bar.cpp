#include "app/ui/level_bar.h"

#include "app/level_meter.h"
#include "core/ui/small_dialogs.h"
#include "graphics/ui/display_widgets.h"

#include <QMouseEvent>
#include <QPainter>

#include <algorithm>

namespace quorvel {

namespace {

std::int32_t colourRef(const QColor& c) {
    return c.red() | (c.green() << 8) | (c.blue() << 16);
}

} // namespace

static_assert(kMeterElements == 12);

TLevelBar::TLevelBar(const QString& caption, QWidget* parent) : QWidget(parent), caption_(caption) {
    setMinimumSize(48, 160);
    for (int i = 0; i < kMeterElements; ++i) {
        auto* e = new VU_Element(this);
        e->SetLevel(kMeterLevels[i]);
        // Red for the top two, yellow for the next two, lime for the rest.
        e->Pon = i < 2 ? 0x0000FF : i < 4 ? 0x00FFFF : 0x00FF00;
        e->SetOffColour(colourRef(off_));
        // The bar takes the clicks that choose its channel.
        e->setAttribute(Qt::WA_TransparentForMouseEvents);
        elements_[static_cast<std::size_t>(i)] = e;
    }
}

void TLevelBar::ShowLevels(double rms, double peak) {
    for (VU_Element* e : elements_)
        e->Update(rms);
    for (VU_Element* e : elements_)
        if (e->Update(peak)) break;
}

std::vector<bool> TLevelBar::Lit() const {
    std::vector<bool> lit;
    for (const VU_Element* e : elements_)
        lit.push_back(e->Lit());
    return lit;
}

void TLevelBar::ResetElements() {
    for (VU_Element* e : elements_)
        e->Reset();
}

void TLevelBar::SetOffColor(const QColor& color) {
    off_ = color;
    for (VU_Element* e : elements_)
        e->SetOffColour(colourRef(color));
}

void TLevelBar::SetChannelColor(const QColor& color) {
    channel_ = color;
    for (VU_Element* e : elements_) {
        e->Pen = colourRef(color.isValid() ? color : QColor(Qt::black));
        e->update();
    }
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

// The elements and their labels stand inside the bevel's frame, whether it is drawn or not, so
// that the bevel never covers a label and the meter does not move when it comes and goes.
TLevelBar::Rows TLevelBar::rows() const {
    Rows r;
    r.captionHeight = fontMetrics().height() + 2;
    r.rowHeight = std::max(6, (height() - r.captionHeight - kBevelWidth) / kMeterElements);
    r.labelWidth = fontMetrics().horizontalAdvance(QStringLiteral("-90")) + 4;
    // One pixel between the labels and the frame.
    r.ledWidth = std::max(8, width() - r.labelWidth - 2 * kBevelWidth - 3);
    return r;
}

void TLevelBar::resizeEvent(QResizeEvent* event) {
    const Rows r = rows();
    for (int i = 0; i < kMeterElements; ++i)
        elements_[static_cast<std::size_t>(i)]->setGeometry(
            kBevelWidth, kBevelWidth + i * r.rowHeight + 1, r.ledWidth, r.rowHeight - 1);
    QWidget::resizeEvent(event);
}

void TLevelBar::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const Rows r = rows();
    const int captionHeight = r.captionHeight;
    for (int i = 0; i < kMeterElements; ++i) {
        p.setPen(palette().color(QPalette::WindowText));
        p.drawText(QRect(kBevelWidth + r.ledWidth + 2, kBevelWidth + i * r.rowHeight, r.labelWidth,
                         r.rowHeight),
                   Qt::AlignRight | Qt::AlignVCenter, QString::fromLatin1(kMeterLabels[i]));
    }
    const QRect captionRect(0, height() - captionHeight, width(), captionHeight);
    if (channel_.isValid()) {
        p.fillRect(captionRect, channel_);
        // The caption in the meters' text colour, readable on the channel colour by the
        // program's contrast rule.
        p.setPen(ReadableText(palette().color(QPalette::WindowText), channel_));
    }
    p.drawText(captionRect, Qt::AlignCenter, caption_);
    if (bevel_ == Bevel::None) return;
    // Two-pixel bevel: light above and left when raised, dark there when lowered.
    const QColor light = palette().color(QPalette::Light);
    const QColor dark = palette().color(QPalette::Dark);
    const QColor topLeft = bevel_ == Bevel::Raised ? light : dark;
    const QColor bottomRight = bevel_ == Bevel::Raised ? dark : light;
    for (int i = 0; i < kBevelWidth; ++i) {
        const QRect r = rect().adjusted(i, i, -i, -i);
        p.setPen(topLeft);
        p.drawLine(r.topLeft(), r.topRight());
        p.drawLine(r.topLeft(), r.bottomLeft());
        p.setPen(bottomRight);
        p.drawLine(r.bottomLeft(), r.bottomRight());
        p.drawLine(r.topRight(), r.bottomRight());
    }
}

} // namespace quorvel
