#pragma once

// The information strip above the live analyser's graph: a 70-pixel band on a 32-bit bitmap with
// a title, a centre line with a coloured marker box (the cursor source), a bottom line and three
// lines at each side. Texts may be set from any thread; PaintTo draws only after something
// changed, and remembers where the title and the marker box lie for the window's click tests.

#include "graphics/bitmap32.h"
#include "platform/sync/critical_section.h"

#include <atomic>
#include <cstdint>
#include <string>

namespace quorvel {

class TInfoHeader {
public:
    static constexpr std::int32_t kHeight = 70;

    // Colours are platform colour values (0x00BBGGRR or a system colour).
    TInfoHeader(std::int32_t background, std::int32_t fontColour);
    virtual ~TInfoHeader();
    TInfoHeader(const TInfoHeader&) = delete;
    TInfoHeader& operator=(const TInfoHeader&) = delete;

    void SetTitle(const std::string& text);
    void SetCentreText(const std::string& text);
    // A change of the upright flag alone is not taken.
    void SetBottomText(const std::string& text, bool upright);
    void SetRightTopText(const std::string& text);
    void SetRightMiddleText(const std::string& text);
    // A change of the text or of the upright flag is taken.
    void SetRightBottomText(const std::string& text, bool upright);
    void SetLeftTopText(const std::string& text);
    void SetLeftMiddleText(const std::string& text);
    void SetLeftBottomText(const std::string& text);
    void ClearLeftColumn();
    // Shown at the next paint; does not cause one.
    void SetMarkerColors(std::int32_t colour1, std::int32_t colour2, bool twoColours);
    void Invalidate() { changed_ = true; }

    // Repaints the strip into the bitmap when something changed; true when it painted.
    bool PaintTo(TBitmap32* bitmap);

    std::int32_t GetLeftColumnWidth() const;
    bool MarkerBoxHit(std::int32_t x, std::int32_t y) const;
    bool TitleHit(std::int32_t x, std::int32_t y) const;

    bool Changed() const { return changed_; }
    std::string CentreText() const;
    std::string RightMiddleText() const;
    std::string RightBottomText() const;
    TRect MarkerBoxArea() const { return markerBox_; }
    TRect TitleArea() const { return titleArea_; }

private:
    void setText(std::string& field, const std::string& text);

    std::string rightTop_, bottom_, rightMiddle_, rightBottom_;
    std::string leftTop_, leftMiddle_, leftBottom_;
    std::string centre_, title_;
    std::atomic<std::int32_t> leftColumnWidth_{-1};
    bool bottomUpright_ = false;
    bool rightBottomUpright_ = false;
    std::atomic<bool> twoColours_{false};
    TColor32 background_;
    std::int32_t fontColour_;
    TColor32 marker1_ = 0;
    TColor32 marker2_ = 0;
    TRect markerBox_{};
    TRect titleArea_{};
    std::atomic<bool> changed_{true};
    mutable platform::CriticalSection lock_;
};

} // namespace quorvel
