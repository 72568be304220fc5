#pragma once

// The delay search: which delay, and which polarity, makes the live transfer function add best
// to a stored response. Every delay of the range is tried in steps of one sample; for each, the
// vector sum of the two responses over the frequency range gives a power and a flatness. The
// search keeps, for the live response unchanged and inverted, the delay of the most power and of
// the flattest sum, over all delays and over delays of 0 and more. When done it posts WM_VIEWCMD
// 36 to its window, LParam 0 on success and 1 when the search failed, and idles until it is told
// to end.
//
// The finder works only on its own copies, so the live threads may go on meanwhile.

#include "core/mess_info.h"
#include "live/delay_suggestion.h"
#include "platform/messages/window_messages.h"
#include "platform/sync/thread.h"

#include <atomic>
#include <memory>
#include <span>
#include <vector>

namespace quorvel {

class TMemTrace;

// LParam of WM_VIEWCMD 36.
inline constexpr platform::LParam kDelaySearchSucceeded = 0;
inline constexpr platform::LParam kDelaySearchFailed = 1;

class TTimeDelayFinder : public platform::Thread {
public:
    TTimeDelayFinder();
    ~TTimeDelayFinder() override;

    // Copies count + 1 live records, the stored response and the header; the delays are in ms.
    void SetParameters(const TMessInfo& header, std::span<const TTransferPoint> liveRecords,
                       double lowerFrequency, double upperFrequency, int count,
                       const TMemTrace& trace, double startDelay, double endDelay, double step,
                       platform::WindowHandle window);
    struct SearchRange {
        double lower, upper, startDelay, endDelay;
    };
    SearchRange GetSearchRange() const;
    DelaySearchResults GetResults() const;
    bool Failed() const { return failed_.load(); }

protected:
    void Execute() override;

private:
    double lower_ = 0.0, upper_ = 0.0;
    std::vector<TTransferPoint> live_;
    std::unique_ptr<TMemTrace> stored_;
    double start_ = 0.0, end_ = 0.0, step_ = 1.0;
    TMessInfo header_{};
    platform::WindowHandle window_ = platform::kNoWindow;
    DelaySearchResults results_;
    std::atomic<bool> failed_{false};
};

} // namespace quorvel
