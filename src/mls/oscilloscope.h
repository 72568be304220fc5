#pragma once

// The MLS window's oscilloscope: a worker thread that captures one and a half screens of both
// inputs at a time, finds a level crossing of the trigger channel in the first half, and hands
// one screen of each channel from there on to the window (the microphone trace into `IRBuffer`,
// the reference trace into `OsziBuffer`). The window paints the traces; the worker only asks for
// the repaint, as a call run on the UI thread.
//
// The settings the worker reads (trigger, ranges, coupling) live in TOsziSettings, whose fields
// are atomic: the settings frame writes them on the UI thread while the worker runs.

#include "platform/messages/window_messages.h"
#include "platform/sync/mutex.h"
#include "platform/sync/thread.h"
#include "platform/sync/waitable_timer.h"

#include <atomic>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace quorvel {

// The worker's own capture buffers hold this many samples, so one capture (1.5 screens) never
// exceeds it.
inline constexpr std::int32_t kOsziWorkLength = 65536;
// `OsziBuffer`: the reference trace (4 MB of doubles).
inline constexpr std::int32_t kOsziBufferLength = 524288;

// WM_VIEWCMD code of the MLS window: repaint both level scales.
inline constexpr platform::WParam kMlsRepaintScales = 34;

// Trigger lamp states.
inline constexpr std::int32_t kOsziLampOff = 0;
inline constexpr std::int32_t kOsziLampNoTrigger = 1;
inline constexpr std::int32_t kOsziLampTriggered = 2;

// The entries of the vertical range lists and of the time-base list.
inline constexpr std::int32_t kOsziRangeCount = 10;
inline constexpr std::int32_t kOsziRangeGround = 8; // the trace drawn flat at its offset
inline constexpr std::int32_t kOsziRangeOff = 9;    // the trace not drawn
inline constexpr std::int32_t kOsziTimeBaseCount = 6;

// The oscilloscope's settings ("Messung" keys of the main settings; slope and coupling are not
// stored and start off). Written on the UI thread, read by the worker.
struct TOsziSettings {
    std::atomic<std::int32_t> MicRange{2};      // "OsziMic"
    std::atomic<std::int32_t> RefRange{2};      // "OsziRef"
    std::atomic<std::int32_t> TriggerSource{0}; // "OsziTSource": 0 MIC, 1 REF
    std::atomic<std::int32_t> TriggerLevel{50}; // "OsziTLevel": percent, -100..100
    std::atomic<std::int32_t> TimeBase{2};      // "OsziX"
    std::atomic<std::int32_t> MicOffset{0};     // "OsziOffMic": percent, -100..100
    std::atomic<std::int32_t> RefOffset{0};     // "OsziOffRef"
    std::atomic<std::int32_t> TriggerDelay{0};  // "OsziTDelay": samples, -100..100
    std::atomic<bool> FallingSlope{false};      // `TNeg`
    std::atomic<bool> ACMic{false};
    std::atomic<bool> ACRef{false};

    // From and to the program's settings (UI thread). Values out of range are clamped.
    void Load();
    void Save() const;
};

// The program's oscilloscope settings.
TOsziSettings& OsziSettings();

// ---- the arithmetic of the scope (pure functions) ------------------------------------------

// Milliseconds per screen (ten divisions) of a time-base entry: 1, 2, 5, 10, 20 for 0 to 4,
// 50 for every other entry.
std::int32_t OsziPeriodMs(std::int32_t timeBase);
// Samples per screen: round(period / 1000 * rate), held so that a capture of 1.5 screens fits the
// work buffers; 0 for a rate that is not positive.
std::int32_t OsziRecordLength(std::int32_t periodMs, std::int32_t sampleRate);
// Samples captured per round: round(1.5 * n).
std::int32_t OsziCaptureLength(std::int32_t n);
// The full-scale factor of a range entry (screen height of ten divisions); 1 for entries 8 and 9
// and anything unknown.
double OsziRangeFactor(std::int32_t range);
// The trigger threshold in full-scale units: level / 100 * the factor of the range.
double OsziTriggerThreshold(std::int32_t levelPercent, std::int32_t range);

struct TOsziTrigger {
    bool Found = false;
    std::int32_t Index = 0; // the last sample on the near side of the threshold
};
// Searches `trace` from index n / 2 - 1 back to index 1 for a crossing of `threshold`: rising,
// the search is armed by the first sample above it and the trigger is the next earlier sample
// that is not above it; falling, the same with "below".
TOsziTrigger FindOsziTrigger(std::span<const double> trace, std::int32_t n, double threshold,
                             bool rising);
// Where the screen starts in the capture: the trigger plus the delay (at least 0), or n / 2 - 1
// without a trigger; never so late that the screen would run past the `captured` samples.
std::int32_t OsziTraceStart(const TOsziTrigger& trigger, std::int32_t delay, std::int32_t n,
                            std::int32_t captured);

// "FS/Div" counts full scale as the span of the input from -1.0 to +1.0 (2.0 in sample units): a
// division of "0.01 FS/Div" is 0.02 in sample units, the ten divisions of the screen 0.2, so the
// screen's top edge lies at +0.1, where a trigger level of 100 % of that range sits as well.
// The drawing gain of a range entry for a view of `height` pixels: y = centre - value * gain.
// Entry 8 gives 0 (a flat line); entry 9 and unknown entries are reported by the flags.
struct TOsziGain {
    double Gain = 0.0;
    bool Drawn = true; // false for entry 9 (trace off)
    bool Known = true; // false for an entry outside 0..9 (drawn with the gain `height`)
};
TOsziGain OsziTraceGain(std::int32_t range, double height);
// The trace's centre line: height / 2 - height / 200 * offset percent.
double OsziTraceCentre(double height, std::int32_t offsetPercent);

// Labels of the scope view: "0.1 ms/Div" .. "5 ms/Div" (empty for an unknown entry), and
// "0.001 FS/Div" .. "0.12 FS/Div", "GND", language text 135 for the ranges.
std::string OsziTimeBaseText(std::int32_t timeBase);
std::string OsziRangeText(std::int32_t range);

// ---- the capture thread ---------------------------------------------------------------------

// What the worker needs of its window.
class TOsziHost {
public:
    virtual ~TOsziHost() = default;
    // Whether the window is there (any thread).
    virtual bool WindowExists() const = 0;
    // Repaints the scope view; runs on the UI thread.
    virtual void RepaintScope() = 0;
};

class TOszilloscope {
public:
    // `timer` paces the worker ("WTMLS"); `bufferMutex` (MlsBufferMutex) guards `irBuffer` and
    // `osziBuffer`; `osziMutex` (may be null) is held around the repaint call.
    TOszilloscope(TOsziHost& host, platform::WindowHandle window, platform::WaitableTimer& timer,
                  platform::Mutex& bufferMutex, platform::Mutex* osziMutex,
                  std::vector<double>& irBuffer, std::vector<double>& osziBuffer,
                  const TOsziSettings& settings);
    ~TOszilloscope();
    TOszilloscope(const TOszilloscope&) = delete;
    TOszilloscope& operator=(const TOszilloscope&) = delete;

    // Starts the oscilloscope with the time base of the settings (UI thread): stops a worker that
    // is left, works out the record length, clears `osziBuffer`, starts a new worker at
    // `priority` and arms the timer with one period. False, with nothing started, for a rate
    // that gives no record.
    bool Start(std::int32_t sampleRate, std::int32_t priority, std::int32_t lazzyDelMs);
    // Ends the worker (UI thread): tells it to end, then waits for it while serving the calls it
    // makes on the UI thread, holding no lock, so a worker in the middle of a repaint call always
    // gets out. True when no worker is left within `timeout` (a late one is still waited for
    // before it is freed).
    bool Stop(platform::TimeoutMs timeout = 2000);
    bool Running() const;
    bool Stopping() const { return stopping_; }

    // Samples per screen and milliseconds per screen of the running (or last) oscilloscope.
    std::int32_t RecordLength() const { return n_; }
    std::int32_t PeriodMs() const { return periodMs_; }
    // The trigger lamp of the last round.
    std::int32_t TriggerLamp() const { return lamp_.load(); }
    // Screens handed to the buffers since the start.
    std::int64_t Frames() const { return frames_.load(); }
    // The lock of the display buffers, for their readers.
    platform::Mutex& BufferMutex() const { return bufferMutex_; }

private:
    class Worker;
    void execute(Worker& self);
    bool round(Worker& self, std::int32_t& pos);

    TOsziHost& host_;
    platform::WindowHandle window_;
    platform::WaitableTimer& timer_;
    platform::Mutex& bufferMutex_;
    platform::Mutex* osziMutex_;
    std::vector<double>& irBuffer_;
    std::vector<double>& osziBuffer_;
    const TOsziSettings& settings_;

    std::unique_ptr<Worker, platform::ThreadDeleter> worker_;
    std::int32_t n_ = 0;
    std::int32_t periodMs_ = 0;
    std::int32_t lazzyDelMs_ = 5;
    bool stopping_ = false;
    std::vector<double> mic_;
    std::vector<double> ref_;
    std::atomic<std::int32_t> lamp_{kOsziLampOff};
    std::atomic<std::int64_t> frames_{0};
};

} // namespace quorvel
