/*
 * Lets views be laid out and driven without a platform window. Text sizes depend only on length
 * and weight, so expected rectangles can be worked out by hand. Timers are only noted down, and a
 * test fires them itself. Each window owns the child popups opened through it, and each popup gets
 * a fake window of its own.
 */
#pragma once

// A view window without widgets for the view tests: fixed text metrics (6 px a character, 13 px
// high), recorded timers and child popups that are plain popup views.

#include "toolbars/tb_view.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace quorvel::test {

class FixedMetrics : public TTBMetrics {
public:
    // Counts bytes, so a letter of two bytes in UTF-8 is 12 px wide, not 6.
    int TextWidth(std::string_view text, bool bold) const override {
        return static_cast<int>(text.size()) * (bold ? 7 : 6);
    }
    int TextHeight(bool) const override { return 13; }
    int MenuCheckWidth() const override { return 13; }
};

class FakeImages : public TTBImageListBase {
public:
    FakeImages(int w, int h, int count = 8) : TTBImageListBase(w, h), count_(count) {}
    int Count() const override { return count_; }

private:
    int count_;
};

class FakeWindow : public TTBViewWindow {
public:
    const TTBMetrics& Metrics() const override { return metrics; }
    void InvalidateRect(const TBRect&) override { ++invalidations; }
    void ContentSizeChanged(TBSize s) override { size = s; }
    // An entry means the timer is running. Starting it again replaces the interval.
    void StartTimer(TTBViewTimer t, int ms) override { timers[t] = ms; }
    void StopTimer(TTBViewTimer t) override { timers.erase(t); }
    TTBView* OpenChildPopup(TTBView& parent, TTBItemViewer& viewer, bool selectFirst) override {
        auto window = std::make_unique<FakeWindow>();
        auto view = std::make_unique<TTBView>(&parent, &viewer.Item(), window.get(), tvkPopup);
        if (selectFirst) view->Select(view->FirstSelectable(), false);
        TTBView* raw = view.get();
        children.push_back({std::move(window), std::move(view)});
        ++opened;
        return raw;
    }
    void FreeChildPopup(TTBView&, TTBView& child) override {
        for (auto it = children.begin(); it != children.end(); ++it)
            if (it->view.get() == &child) {
                // Taken out of the list before it is destroyed, so that anything the dying view
                // calls back finds the list already without it.
                auto keep = std::move(*it);
                children.erase(it);
                return;
            }
    }
    bool IsWindowAt(TBPoint) const override { return underCursor; }
    int MenuShowDelay() const override { return 400; }

    // The view points to the window, so it is declared last and destroyed first.
    struct Child {
        std::unique_ptr<FakeWindow> window;
        std::unique_ptr<TTBView> view;
    };
    FixedMetrics metrics;
    TBSize size;
    int invalidations = 0;
    int opened = 0;
    bool underCursor = true;
    std::map<TTBViewTimer, int> timers;
    std::vector<Child> children;
};

template <class T = TTBItem>
T* addItem(TTBCustomItem& parent, const std::string& caption) {
    // The parent owns the item; callers get a plain pointer.
    T* item = parent.AddNew<T>();
    item->SetCaption(caption);
    return item;
}

} // namespace quorvel::test
