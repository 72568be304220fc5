#pragma once

// Marks on a graph axis: a frequency on the logarithmic frequency axis (TFQMarker) and a time on
// the time axis of the impulse views (TTimeMarker). Each keeps its value and whether it is set
// and shown, and formats its value for labels; the column a marker is drawn at is computed here,
// the painters of the ui draw it. The texts that name the memory traces of the sum trace are
// here too.

#include <array>
#include <cstdint>
#include <optional>
#include <string>

namespace quorvel {

class TMemTrace;

class TFQMarker {
public:
    void Clear() {
        frequency_ = -1.0;
        enabled_ = 0;
    }
    // Stores the frequency and disables the marker.
    void SetValue(double frequency) {
        frequency_ = frequency;
        enabled_ = 0;
    }
    // True when the marker is enabled and has a value.
    bool SetEnabled(bool enabled) {
        enabled_ = enabled ? 1 : 0;
        return IsActive();
    }
    bool HasValue() const { return frequency_ > 0; }
    bool IsActive() const { return enabled_ != 0 && HasValue(); }
    double GetValue() const { return frequency_; }
    // "850", "1.50k", "12.5k"; empty without a value.
    std::string GetValueText() const;
    // ": " + value text + "Hz"; empty without a value.
    std::string GetLabel() const;

private:
    double frequency_ = -1.0;
    std::uint8_t enabled_ = 0;
};

// The column of a frequency marker on a logarithmic axis of `width` pixels from `lowest` to
// `highest`: round(ln(f/lowest)·width/ln(highest/lowest)). None when the marker is not drawn:
// f not strictly between the axis ends, or an axis that is not above 0 or has no extent.
std::optional<std::int32_t> FrequencyMarkerColumn(double f, double lowest, double highest,
                                                  std::int32_t width);

class TTimeMarker {
public:
    void Clear() {
        valid_ = 0;
        shown_ = 0;
    }
    // Stores the time in ms; valid and hidden afterwards.
    void SetValue(double ms) {
        time_ = ms;
        valid_ = 1;
        shown_ = 0;
    }
    // Shown only while valid; returns whether it is shown.
    bool SetShown(bool shown) {
        shown_ = shown && valid_ ? 1 : 0;
        return shown_ != 0;
    }
    bool HasValue() const { return valid_ != 0; }
    bool IsActive() const { return shown_ != 0 && valid_ != 0; }
    double GetValue() const { return time_; }
    // "12.3", "250", "1.50" (seconds from 1000 ms on); empty when not valid.
    std::string GetValueText() const;
    // ": " + value text + "ms" (or "s" from 1000 ms on); empty when not valid.
    std::string GetLabel() const;

private:
    double time_ = 0.0;
    std::uint8_t valid_ = 0;
    std::uint8_t shown_ = 0;
};

// The column of a time marker in a plot from `left` to `right` (exclusive) spanning `lowest` to
// `highest` ms: left + round((t - lowest)·(right - left)/(highest - lowest)). None for an axis
// without extent.
std::optional<std::int32_t> TimeMarkerColumn(double ms, double lowest, double highest,
                                             std::int32_t left, std::int32_t right);
// Whether the marker line at column x is drawn (left <= x < right).
inline bool TimeMarkerLineVisible(std::int32_t x, std::int32_t left, std::int32_t right) {
    return x >= left && x < right;
}

// The references the memory-trace texts read, set by the main window when the mode changes.
struct MemTraceTextRefs {
    std::array<TMemTrace*, 8> quickTraces{};           // the current mode's memory traces 1..8
    const std::array<bool, 8>* sumSelection = nullptr; // their in-sum flags; null: none
    TMemTrace* const* maxLiveTraceRef = nullptr;       // the variable holding the sum trace
};
MemTraceTextRefs& MemTraceTexts();

// The sum and the names of the memory traces in it, one per line.
std::string MemTraceHintText(const MemTraceTextRefs& refs = MemTraceTexts());
// The kind of sum, or that none is selected.
std::string MemTraceStateText(const MemTraceTextRefs& refs = MemTraceTexts());

} // namespace quorvel
