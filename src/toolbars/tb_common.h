#pragma once

// Small shared pieces of the toolbar library that need no window: geometry records, caption
// text helpers (accelerator marks, trailing ellipses), the menu show delay as the desktop gives
// it, and the unique-list helpers the items and views keep their lists with.

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorvel {

struct TBPoint {
    int x = 0;
    int y = 0;
    friend bool operator==(const TBPoint&, const TBPoint&) = default;
};

struct TBSize {
    int cx = 0;
    int cy = 0;
    friend bool operator==(const TBSize&, const TBSize&) = default;
};

// Left/top inclusive, right/bottom exclusive, as window rectangles are.
struct TBRect {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;

    int Width() const { return right - left; }
    int Height() const { return bottom - top; }
    bool IsEmpty() const { return right <= left || bottom <= top; }
    bool Contains(TBPoint p) const {
        return p.x >= left && p.x < right && p.y >= top && p.y < bottom;
    }
    bool Intersects(const TBRect& r) const {
        return left < r.right && r.left < right && top < r.bottom && r.top < bottom;
    }
    TBRect Offset(int dx, int dy) const { return {left + dx, top + dy, right + dx, bottom + dy}; }
    TBRect Inflate(int d) const { return {left - d, top - d, right + d, bottom + d}; }
    friend bool operator==(const TBRect&, const TBRect&) = default;
};

// Caption helpers. Captions mark their accelerator with "&"; "&&" stands for one "&".
std::string RemoveAccelMarks(std::string_view text);
std::string DoubleAmpersands(std::string_view text);
// Removes one trailing ":" or a trailing run of exactly three dots ("..."); "a.." stays.
std::string TrimEllipsisOrColon(std::string_view text);
// The character after the last "&" that is not part of "&&"; 0 when there is none.
char AccelCharOf(std::string_view text);
char LowerChar(char c);
// Caption text: the caption up to its first tab.
std::string_view CaptionBeforeTab(std::string_view caption);

// The menu show delay from the desktop setting's text: 400 ms when there is no setting, 0 when it
// is not a whole number, and never negative.
int MenuShowDelayFromSetting(const std::optional<std::string>& value);
// The delay from a desktop query that answered `ms` (negative answers become 0).
inline int MenuShowDelayFromQuery(int ms) {
    return ms < 0 ? 0 : ms;
}

// Lists kept by the items and views: created on first use, freed when empty.
template <class T>
bool ListAddUnique(std::unique_ptr<std::vector<T>>& list, const T& item) {
    if (!list) list = std::make_unique<std::vector<T>>();
    if (std::find(list->begin(), list->end(), item) != list->end()) return false;
    list->push_back(item);
    return true;
}

template <class T>
bool ListAddUniqueFront(std::unique_ptr<std::vector<T>>& list, const T& item) {
    if (!list) list = std::make_unique<std::vector<T>>();
    if (std::find(list->begin(), list->end(), item) != list->end()) return false;
    list->insert(list->begin(), item);
    return true;
}

template <class T>
void ListRemoveAndFree(std::unique_ptr<std::vector<T>>& list, const T& item) {
    if (!list) return;
    auto it = std::find(list->begin(), list->end(), item);
    if (it != list->end()) list->erase(it);
    if (list->empty()) list.reset();
}

} // namespace quorvel
