#pragma once

// Image lists of the toolbar items: images of one size cut from a pixmap sheet, with companion
// lists for checked, disabled and hot (selected) items.

#include "toolbars/tb_item.h"

#include <QColor>
#include <QImage>
#include <QPixmap>
#include <QPointer>

#include <vector>

class QPainter;

namespace quorvel {

class TTBCustomImageList : public TTBImageListBase, private TTBImageListBase::Client {
public:
    TTBCustomImageList(int width = 16, int height = 16);
    ~TTBCustomImageList() override;

    int Count() const override { return static_cast<int>(images_.size()); }
    void Clear();
    // Adds the images of a sheet (left to right, then top to bottom), the mask colour made
    // transparent.
    void AddMasked(const QPixmap& sheet, const QColor& maskColor);
    void Add(const QPixmap& image);
    // Puts `image` in place of image `index` (nothing for an index outside the list).
    void Replace(int index, const QPixmap& image);
    const QPixmap& Image(int index) const;

    // A sheet that fills the list; a new sheet or mask colour reloads it.
    const QPixmap& ImagesBitmap() const { return bitmap_; }
    void SetImagesBitmap(const QPixmap& sheet);
    QColor ImagesBitmapMaskColor() const { return maskColor_; }
    void SetImagesBitmapMaskColor(const QColor& color);

    TTBImageListBase* CheckedImages() const { return checked_; }
    TTBImageListBase* DisabledImages() const { return disabled_; }
    TTBImageListBase* HotImages() const { return hot_; }
    void SetCheckedImages(TTBImageListBase* list) { setCompanion(checked_, list); }
    void SetDisabledImages(TTBImageListBase* list) { setCompanion(disabled_, list); }
    void SetHotImages(TTBImageListBase* list) { setCompanion(hot_, list); }

    // Draws image `index` for an item in that state, picking the companion list that fits.
    // `face` is the colour the item lies on: a disabled image fades towards it.
    void DrawForItem(QPainter& painter, int x, int y, int index, bool enabled, bool checked,
                     bool hot, const QColor& face) const;
    // Draws one image of this list; a disabled image is drawn grey and faded towards `face`.
    void Draw(QPainter& painter, int x, int y, int index, bool enabled, const QColor& face) const;

private:
    void ImageListChanged(TTBImageListBase& list) override;
    void ImageListFreed(TTBImageListBase& list) override;
    void setCompanion(TTBImageListBase*& field, TTBImageListBase* list);
    void reload();

    std::vector<QPixmap> images_;
    QPixmap bitmap_;
    QColor maskColor_{0xFF, 0x00, 0xFF};
    TTBImageListBase* checked_ = nullptr;
    TTBImageListBase* disabled_ = nullptr;
    TTBImageListBase* hot_ = nullptr;
};

// Draws an image of any list: the library's lists draw themselves, others draw nothing.
void DrawItemImage(QPainter& painter, TTBImageListBase* list, int x, int y, int index, bool enabled,
                   bool checked, bool hot, const QColor& face);
// A disabled image on `face`: grey, fainter than the enabled one on any face, light or dark, and
// still 3 : 1 or more from it (FadeToDisabled).
QImage DisabledImage(const QImage& image, const QColor& face);

} // namespace quorvel
