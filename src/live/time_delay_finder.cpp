/*
 * Tries delay after delay on a thread of its own and keeps the best sums of two responses for each
 * polarity. SetParameters() must come before the thread starts, for Execute() works on its copies.
 * Execute() fills results_, stores the failure flag, posts its message and then idles. results_
 * has no lock, so read it only after that message.
 */
#include "live/time_delay_finder.h"

#include "core/error_log.h"
#include "live/live_analyser_data.h"
#include "traces/live_traces.h"
#include "traces/mem_trace.h"

#include <chrono>
#include <cmath>
#include <thread>

namespace quorvel {

namespace {
constexpr int kStoredSlotNumber = 701;
// A first real result beats these: a flatness counts only below 100000, a power only above 0. An
// unbeaten pair keeps the delay of -100 and its false flag.
constexpr double kStartPower = 0.0;
constexpr double kStartFlatness = 100000.0;
constexpr double kStartDelay = -100.0;
} // namespace

TTimeDelayFinder::TTimeDelayFinder() = default;

TTimeDelayFinder::~TTimeDelayFinder() {
    // The thread must be over before the members it uses go.
    Terminate();
    // Execute() idles until Terminated() is true, so without the Terminate() before it this wait
    // would never end.
    WaitFor(platform::kInfinite);
}

void TTimeDelayFinder::SetParameters(const TMessInfo& header,
                                     std::span<const TTransferPoint> liveRecords,
                                     double lowerFrequency, double upperFrequency, int count,
                                     const TMemTrace& trace, double startDelay, double endDelay,
                                     double step, platform::WindowHandle window) {
    lower_ = lowerFrequency;
    upper_ = upperFrequency;
    start_ = startDelay;
    end_ = endDelay;
    step_ = step;
    // A count of 9 takes 10 records, or fewer if the span is shorter; -1 or less takes none.
    const std::size_t n =
        std::min(liveRecords.size(), static_cast<std::size_t>(std::max(count + 1, 0)));
    live_.assign(liveRecords.begin(), liveRecords.begin() + static_cast<std::ptrdiff_t>(n));
    if (!stored_) stored_ = std::make_unique<TMemTrace>(kStoredSlotNumber);
    stored_->Assign(false, &trace, false);
    header_ = header;
    window_ = window;
}

TTimeDelayFinder::SearchRange TTimeDelayFinder::GetSearchRange() const {
    return {lower_, upper_, start_, end_};
}

DelaySearchResults TTimeDelayFinder::GetResults() const {
    return results_;
}

void TTimeDelayFinder::Execute() {
    DelaySearchResults& r = results_;
    for (DelaySearchPair* p : {&r.flatNormal, &r.flatInverted, &r.flatNormalZ, &r.flatInvertedZ})
        *p = {kStartDelay, kStartFlatness, false};
    for (DelaySearchPair* p :
         {&r.powerNormal, &r.powerInverted, &r.powerNormalZ, &r.powerInvertedZ})
        *p = {kStartDelay, kStartPower, false};
    bool ok = true;
    try {
        // A step of 0 would never reach end_, and the negated test refuses NaN too. The throw ends
        // in the catch below as a failed search.
        if (!(step_ > 0.0) || !stored_) throw std::invalid_argument("delay search step");
        auto adder = std::make_unique<TLiveAddS>();
        adder->Prepare(live_, stored_.get(), header_);
        const auto keepLow = [](DelaySearchPair& p, double value, double delay) {
            // The strict test keeps the earlier of two equal delays, and a NaN never wins.
            if (value < p.value) p = {delay, value, true};
        };
        const auto keepHigh = [](DelaySearchPair& p, double value, double delay) {
            if (value > p.value) p = {delay, value, true};
        };
        // Counting steps instead of adding the step keeps the trial delays exact.
        for (long i = 0;; ++i) {
            const double delay = start_ + static_cast<double>(i) * step_;
            // The end itself is not tried: from -1 to 1 in steps of 0.5 the trials are -1, -0.5, 0
            // and 0.5.
            if (!(delay < end_) || Terminated()) break;
            double flatN = 0.0, powerN = 0.0, flatI = 0.0, powerI = 0.0;
            adder->Calculate(false, delay, lower_, upper_, flatN, powerN);
            adder->Calculate(true, delay, lower_, upper_, flatI, powerI);
            keepLow(r.flatNormal, flatN, delay);
            keepLow(r.flatInverted, flatI, delay);
            keepHigh(r.powerNormal, powerN, delay);
            keepHigh(r.powerInverted, powerI, delay);
            // The margin still counts a zero that rounding left just below 0.
            if (delay > -0.001) {
                keepLow(r.flatNormalZ, flatN, delay);
                keepLow(r.flatInvertedZ, flatI, delay);
                keepHigh(r.powerNormalZ, powerN, delay);
                keepHigh(r.powerInvertedZ, powerI, delay);
            }
        }
    } catch (...) {
        ok = false;
        ReportError("Delay search failed");
    }
    // Stored before the post, so that a window asking Failed() on the message gets the final
    // answer.
    failed_.store(!ok);
    // The window learns of a failure too, so that it can let the finder go.
    platform::PostMessage(window_, platform::WM_VIEWCMD, kViewDelaySearchDone,
                          ok ? kDelaySearchSucceeded : kDelaySearchFailed);
    while (!Terminated())
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

} // namespace quorvel
