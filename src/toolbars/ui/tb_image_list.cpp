/*
 * Holds equally sized pictures, cut from a masked sheet or added singly, and draws them in the
 * state of an item. Up to three companion lists can supply the pictures for checked, disabled and
 * hot items; without a disabled list the grey picture is computed while drawing. The list is a
 * client of its companions, so a change in one of them is passed on through Changed and a freed
 * one is dropped.
 */
#include "toolbars/ui/tb_image_list.h"

#include "platform/colour_contrast.h"

#include <QBitmap>
#include <QImage>
#include <QPainter>

namespace quorvel {

TTBCustomImageList::TTBCustomImageList(int width, int height) : TTBImageListBase(width, height) {}

TTBCustomImageList::~TTBCustomImageList() {
    // The companions must not keep a pointer to a client that is gone.
    for (TTBImageListBase* c : {checked_, disabled_, hot_})
        if (c) c->RemoveClient(this);
}

void TTBCustomImageList::Clear() {
    images_.clear();
    Changed();
}

void TTBCustomImageList::AddMasked(const QPixmap& sheet, const QColor& maskColor) {
    // A zero width or height would keep the loops below from ever advancing.
    if (sheet.isNull() || Width() <= 0 || Height() <= 0) return;
    QPixmap masked = sheet;
    masked.setMask(sheet.createMaskFromColor(maskColor, Qt::MaskInColor));
    // Cells are taken row by row from the left, and an incomplete cell at the edge is left out: a
    // 40x32 sheet with 16x16 images gives four, and the last 8 columns are ignored.
    for (int y = 0; y + Height() <= sheet.height(); y += Height())
        for (int x = 0; x + Width() <= sheet.width(); x += Width())
            images_.push_back(masked.copy(x, y, Width(), Height()));
    Changed();
}

void TTBCustomImageList::Add(const QPixmap& image) {
    // Stretched to the list's size without keeping the proportions.
    images_.push_back(image.scaled(Width(), Height()));
    Changed();
}

void TTBCustomImageList::Replace(int index, const QPixmap& image) {
    if (index < 0 || index >= Count()) return;
    images_[static_cast<std::size_t>(index)] = image.scaled(Width(), Height());
    Changed();
}

// An index out of range gives a shared null pixmap, which Draw skips.
const QPixmap& TTBCustomImageList::Image(int index) const {
    static const QPixmap none;
    return index >= 0 && index < Count() ? images_[index] : none;
}

void TTBCustomImageList::SetImagesBitmap(const QPixmap& sheet) {
    bitmap_ = sheet;
    reload();
}

void TTBCustomImageList::SetImagesBitmapMaskColor(const QColor& color) {
    if (maskColor_ == color) return;
    maskColor_ = color;
    reload();
}

void TTBCustomImageList::reload() {
    if (bitmap_.isNull()) return;
    // The sheet replaces the whole content, including images that were added singly.
    images_.clear();
    AddMasked(bitmap_, maskColor_);
}

void TTBCustomImageList::setCompanion(TTBImageListBase*& field, TTBImageListBase* list) {
    if (list == this) list = nullptr; // a list is no companion of itself
    if (field == list) return;
    if (field) field->RemoveClient(this);
    field = list;
    if (field) field->AddClient(this);
    Changed();
}

void TTBCustomImageList::ImageListChanged(TTBImageListBase&) {
    Changed();
}

void TTBCustomImageList::ImageListFreed(TTBImageListBase& list) {
    // Separate tests, not a chain, since one list may fill several roles.
    if (&list == checked_) setCompanion(checked_, nullptr);
    if (&list == disabled_) setCompanion(disabled_, nullptr);
    if (&list == hot_) setCompanion(hot_, nullptr);
}

void TTBCustomImageList::Draw(QPainter& painter, int x, int y, int index, bool enabled,
                              const QColor& face) const {
    const QPixmap& image = Image(index);
    if (image.isNull()) return;
    if (enabled) {
        painter.drawPixmap(x, y, image);
        return;
    }
    painter.drawImage(x, y, DisabledImage(image.toImage(), face));
}

void TTBCustomImageList::DrawForItem(QPainter& painter, int x, int y, int index, bool enabled,
                                     bool checked, bool hot, const QColor& face) const {
    const auto* disabled = dynamic_cast<const TTBCustomImageList*>(disabled_);
    const auto* checkedList = dynamic_cast<const TTBCustomImageList*>(checked_);
    const auto* hotList = dynamic_cast<const TTBCustomImageList*>(hot_);
    // Disabled comes first, and its pictures are drawn as enabled because they already have the
    // disabled look. Without that list, a disabled checked item takes the checked picture and Draw
    // greys it. Companions are asked through Draw, not DrawForItem, so two lists naming each other
    // cannot recurse.
    if (!enabled && disabled)
        disabled->Draw(painter, x, y, index, true, face);
    else if (checked && checkedList)
        checkedList->Draw(painter, x, y, index, enabled, face);
    else if (hot && hotList)
        hotList->Draw(painter, x, y, index, enabled, face);
    else
        Draw(painter, x, y, index, enabled, face);
}

void DrawItemImage(QPainter& painter, TTBImageListBase* list, int x, int y, int index, bool enabled,
                   bool checked, bool hot, const QColor& face) {
    // The cast gives null for no list or another kind of list, and nothing is drawn.
    if (const auto* l = dynamic_cast<const TTBCustomImageList*>(list))
        l->DrawForItem(painter, x, y, index, enabled, checked, hot, face);
}

QImage DisabledImage(const QImage& image, const QColor& face) {
    // Grey, fainter than the enabled image and still made out on the face (the program's rule
    // for disabled pictures).
    QImage out = image.convertToFormat(QImage::Format_ARGB32);
    // ARGB32 rows have no padding, so the pixels can be handled as one run of width times height.
    // The face is packed with red in the low byte: (212, 208, 200) becomes 0xC8D0D4.
    FadeToDisabled(reinterpret_cast<std::uint32_t*>(out.bits()),
                   static_cast<std::size_t>(out.width()) * static_cast<std::size_t>(out.height()),
                   static_cast<std::uint32_t>(face.red()) |
                       static_cast<std::uint32_t>(face.green()) << 8 |
                       static_cast<std::uint32_t>(face.blue()) << 16);
    return out;
}

} // namespace quorvel
