/*
 * Keeps the texts, colours and flags of the strip behind one lock and lays them out on a bitmap.
 * The setters compare before they store and raise changed_ on a real difference, and PaintTo
 * returns early while that flag is down. While it draws, PaintTo also records the title rectangle,
 * the marker rectangle and the width of the left column. The hit tests and GetLeftColumnWidth read
 * those records, so their answers describe the last paint and not texts set since.
 */
#include "graphics/info_header.h"

#include "graphics/graph_axes.h"

#include <thread>

namespace quorvel {

TInfoHeader::TInfoHeader(std::int32_t background, std::int32_t fontColour)
    : background_(Color32(background)), fontColour_(fontColour) {}

TInfoHeader::~TInfoHeader() {
    // A paint running on another thread ends first.
    lock_.Enter();
    // Entering and leaving waits out one holder and keeps nobody out afterwards, so callers must
    // have stopped using the object before it is destroyed.
    lock_.Leave();
    std::this_thread::yield();
}

// The field must be one of this object's own strings, since lock_ guards no others. Storing an
// equal text leaves changed_ alone, so setting the same text repeatedly costs no repaint.
void TInfoHeader::setText(std::string& field, const std::string& text) {
    platform::CriticalSectionGuard guard(lock_);
    if (field == text) return;
    field = text;
    changed_ = true;
}

void TInfoHeader::SetTitle(const std::string& text) {
    setText(title_, text);
}
void TInfoHeader::SetCentreText(const std::string& text) {
    setText(centre_, text);
}
void TInfoHeader::SetRightTopText(const std::string& text) {
    setText(rightTop_, text);
}
void TInfoHeader::SetRightMiddleText(const std::string& text) {
    setText(rightMiddle_, text);
}
std::string TInfoHeader::CentreText() const {
    platform::CriticalSectionGuard guard(lock_);
    return centre_;
}
std::string TInfoHeader::RightMiddleText() const {
    platform::CriticalSectionGuard guard(lock_);
    return rightMiddle_;
}
std::string TInfoHeader::RightBottomText() const {
    platform::CriticalSectionGuard guard(lock_);
    return rightBottom_;
}
void TInfoHeader::SetLeftTopText(const std::string& text) {
    setText(leftTop_, text);
}
void TInfoHeader::SetLeftMiddleText(const std::string& text) {
    setText(leftMiddle_, text);
}
void TInfoHeader::SetLeftBottomText(const std::string& text) {
    setText(leftBottom_, text);
}

void TInfoHeader::SetBottomText(const std::string& text, bool upright) {
    platform::CriticalSectionGuard guard(lock_);
    if (bottom_ == text) return;
    bottom_ = text;
    bottomUpright_ = upright;
    changed_ = true;
}

void TInfoHeader::SetRightBottomText(const std::string& text, bool upright) {
    platform::CriticalSectionGuard guard(lock_);
    // The flag is compared too, because it alone switches the line between italic and upright.
    if (rightBottom_ == text && rightBottomUpright_ == upright) return;
    rightBottom_ = text;
    rightBottomUpright_ = upright;
    changed_ = true;
}

void TInfoHeader::ClearLeftColumn() {
    platform::CriticalSectionGuard guard(lock_);
    // The top line stands for the whole column: while it is empty, the middle and bottom lines
    // keep their text. PaintTo likewise measures the column by its top line.
    if (leftTop_.empty()) return;
    leftTop_.clear();
    leftMiddle_.clear();
    leftBottom_.clear();
    changed_ = true;
}

void TInfoHeader::SetMarkerColors(std::int32_t colour1, std::int32_t colour2, bool twoColours) {
    twoColours_ = twoColours;
    platform::CriticalSectionGuard guard(lock_);
    marker1_ = Color32(colour1);
    // With one colour marker2_ keeps its earlier value, which PaintTo reads only when twoColours_
    // is set.
    if (twoColours) marker2_ = Color32(colour2);
}

std::int32_t TInfoHeader::GetLeftColumnWidth() const {
    const std::int32_t w = leftColumnWidth_;
    // PaintTo stores -1 when there is no top left line, so callers get 100 as a usable width both
    // then and before the first paint.
    return w <= 0 ? 100 : w;
}

namespace {
bool inside(const TRect& r, std::int32_t x, std::int32_t y) {
    // All four edges count as inside: a rectangle from 10 to 20 accepts both x = 10 and x = 20.
    return r.Left <= x && x <= r.Right && r.Top <= y && y <= r.Bottom;
}
} // namespace

bool TInfoHeader::MarkerBoxHit(std::int32_t x, std::int32_t y) const {
    return inside(markerBox_, x, y);
}

bool TInfoHeader::TitleHit(std::int32_t x, std::int32_t y) const {
    return inside(titleArea_, x, y);
}

bool TInfoHeader::PaintTo(TBitmap32* bitmap) {
    if (bitmap == nullptr || bitmap->Width() <= 0 || !changed_) return false;
    // Held for the whole drawing, so setters on other threads wait and a frame cannot mix old and
    // new texts.
    platform::CriticalSectionGuard guard(lock_);
    bitmap->BeginUpdate();
    // The height is forced to the strip's own; the width stays as the caller set it and drives the
    // centring and right alignment.
    bitmap->SetHeight(kHeight);
    const double w = bitmap->Width();
    const double h = kHeight;
    bitmap->Clear(background_);
    bitmap->Font.Name = DisplayFontName();
    bitmap->Font.Color = fontColour_;
    bitmap->Font.Size = 14;
    bitmap->Font.Style = 0;
    bitmap->FontChanged();

    // Halves go to the even pixel: in a width of 400, a text 101 wide starts at 149.5, drawn at
    // 150, and one 103 wide at 148.5, drawn at 148.
    const auto centredX = [&](std::int32_t textWidth) { return RoundPixel((w - textWidth) * 0.5); };
    // Centres a line on a fraction of the height: at 0.5 a text 20 high starts at 35 - 10 = 25.
    const auto rowY = [&](double at, std::int32_t textHeight) {
        return RoundPixel(h * at - textHeight * 0.5);
    };
    const auto setItalic = [&](bool italic) {
        bitmap->Font.Style = italic ? TBitmapFont::fsItalic : 0;
        bitmap->FontChanged();
    };

    if (!title_.empty()) {
        const TSize size = bitmap->TextExtent(title_);
        const std::int32_t x = centredX(size.cx);
        const std::int32_t y = rowY(0.18, size.cy);
        bitmap->DrawTextAt(x, y, title_);
        titleArea_ = {x, y, x + size.cx, y + size.cy};
    }
    if (!bottom_.empty()) {
        // The style is switched before measuring, because italic text can differ in width, and
        // reset afterwards so that the next lines are upright.
        setItalic(!bottomUpright_);
        const TSize size = bitmap->TextExtent(bottom_);
        bitmap->DrawTextAt(centredX(size.cx), rowY(0.83, size.cy), bottom_);
        setItalic(false);
    }
    if (!centre_.empty()) {
        const TSize size = bitmap->TextExtent(centre_);
        const std::int32_t x = centredX(size.cx);
        const std::int32_t t = rowY(0.5, size.cy);
        const std::int32_t b = t + size.cy;
        bitmap->DrawTextAt(x, t, centre_);
        TRect frame;
        if (twoColours_) {
            // Two halves of 12 pixels each, the second colour on the left; the frame lies one
            // pixel further out on both sides.
            bitmap->FillRectClippedRect({x - 27, t, x - 15, b - 4}, marker2_);
            bitmap->FillRectClippedRect({x - 15, t, x - 3, b - 4}, marker1_);
            frame = {x - 28, t, x - 2, b - 4};
        } else {
            bitmap->FillRectClippedRect({x - 27, t + 2, x - 3, b - 4}, marker1_);
            frame = {x - 28, t + 2, x - 2, b - 4};
        }
        bitmap->FrameRectClippedRect(frame, Color32(fontColour_));
        // Covers the box and the text beside it, so a click on either one hits.
        markerBox_ = {x - 28, t, x + size.cx, b};
    }

    bitmap->Font.Size = 10;
    bitmap->FontChanged();
    const auto rightLine = [&](const std::string& text, double at) {
        if (text.empty()) return;
        const TSize size = bitmap->TextExtent(text);
        bitmap->DrawTextAt(static_cast<std::int32_t>(w) - size.cx, rowY(at, size.cy), text);
    };
    rightLine(rightTop_, 0.35);
    rightLine(rightMiddle_, 0.6);
    if (!rightBottom_.empty()) {
        setItalic(!rightBottomUpright_);
        rightLine(rightBottom_, 0.85);
        setItalic(false);
    }
    const auto leftLine = [&](const std::string& text, double at) {
        if (text.empty()) return;
        const TSize size = bitmap->TextExtent(text);
        bitmap->DrawTextAt(0, rowY(at, size.cy), text);
    };
    // Measured after the switch to size 10, the size in which the column is drawn.
    leftColumnWidth_ = leftTop_.empty() ? -1 : bitmap->TextWidth(leftTop_);
    leftLine(leftTop_, 0.35);
    leftLine(leftMiddle_, 0.6);
    leftLine(leftBottom_, 0.85);

    bitmap->EndUpdate();
    // Lowered while the lock is still held: a setter waiting with a new text raises it again
    // afterwards, so that text gets its own paint.
    changed_ = false;
    return true;
}

} // namespace quorvel
