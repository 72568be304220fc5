#pragma once

// The small status window in which driver starts and stops show their steps ("Start Wave
// Audio"): a stay-on-top window of 240 by 28 pixels with one line of text, its right edge 20
// pixels from the screen's, near the top. The engine describes it; the ui tier installs a handler
// that shows it. Without a handler (tests, command-line use) nothing is shown and the window only
// keeps its text, which the driver starts copy into their error-log lines.
//
// UI thread.

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

namespace quorvel {

// Where the window's top goes: 5 pixels below the screen's top, or its own height plus 5 or 10.
enum class InfoWindowTop { Margin, BelowOwnHeight, FurtherBelowOwnHeight };

struct SmallInfoWindowEvent {
    enum class Kind { Open, Text, Close };
    Kind kind = Kind::Open;
    std::uint64_t id = 0; // which window, unique in a run
    std::string caption;
    std::string text;
    InfoWindowTop top = InfoWindowTop::Margin;
    int rightMargin = 20; // pixels between the window's right edge and the screen's
};

using SmallInfoWindowHandler = std::function<void(const SmallInfoWindowEvent&)>;

// Installs the handler (empty: none) and returns the previous one.
SmallInfoWindowHandler SetSmallInfoWindowHandler(SmallInfoWindowHandler handler);

class TsmallInfoWindow {
public:
    // Shows the window.
    TsmallInfoWindow(std::string caption, InfoWindowTop top, std::string text = {});
    // Frees it.
    ~TsmallInfoWindow();
    TsmallInfoWindow(const TsmallInfoWindow&) = delete;
    TsmallInfoWindow& operator=(const TsmallInfoWindow&) = delete;

    // Shows the text, then lets the messages waiting for the UI thread through.
    void SetText(std::string text);
    // Shows the caption (a text event that carries it), then lets the messages through.
    void SetCaption(std::string caption);
    const std::string& Text() const { return text_; }
    const std::string& Caption() const { return caption_; }

    // Keeps the window up for a while so that its last text can be read, serving messages
    // meanwhile. Nothing to wait for when no window is shown.
    void Hold(std::chrono::milliseconds duration);

private:
    void notify(SmallInfoWindowEvent::Kind kind) const;

    std::uint64_t id_;
    std::string caption_;
    std::string text_;
    InfoWindowTop top_;
};

} // namespace quorvel
