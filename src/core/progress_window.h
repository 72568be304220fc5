#pragma once

// The progress window a long wait shows (a device that takes its time to open): a gauge under a
// caption, shown only once the wait has lasted a while. The engine describes it; the ui tier
// installs a handler that shows it (TFortschritt). Without a handler nothing is shown.
//
// UI thread.

#include <cstdint>
#include <functional>
#include <string>

namespace quorvel {

struct ProgressWindowEvent {
    enum class Kind { Open, Show, Position, Close };
    Kind kind = Kind::Open;
    std::uint64_t id = 0; // which window, unique in a run
    std::string caption;
    int maximum = 0; // counts
    int position = 0;
};

using ProgressWindowHandler = std::function<void(const ProgressWindowEvent&)>;

// Installs the handler (empty: none) and returns the previous one.
ProgressWindowHandler SetProgressWindowHandler(ProgressWindowHandler handler);

class TProgressWindow {
public:
    // Makes the window, hidden, with its caption and the count that fills the gauge.
    TProgressWindow(std::string caption, int maximum);
    // Hides and frees it.
    ~TProgressWindow();
    TProgressWindow(const TProgressWindow&) = delete;
    TProgressWindow& operator=(const TProgressWindow&) = delete;

    void Show();
    void SetPosition(int count);

private:
    void notify(ProgressWindowEvent::Kind kind) const;

    std::uint64_t id_;
    std::string caption_;
    int maximum_;
    int position_ = 0;
};

} // namespace quorvel
