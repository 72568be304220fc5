#pragma once

// The live analyser's state and its control of the live engine, apart from any window: the
// mode starts with their common frame (one start at a time, the data lock held during the
// set-up), the transfer threads' stop and restart, the band set-up, the data reset, the live
// delay and the close with its settings save. The frame (ui) owns one and paints from the
// copies it hands out; the copies are taken under the engine's locks, which are released before
// anything is drawn.

#include "core/mess_info.h"
#include "live/live_analyser_data.h"
#include "rta/rta_layout.h"
#include "rta/rta_pointer.h"
#include "rta/rta_settings.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace quorvel {

namespace platform {
class IniFile;
}

// A band snapshot for painting.
struct BandSnapshot {
    std::int32_t counter = 0;
    bool full = false;
    // [slot][band] band sums, bands 0..kMaxBands.
    std::vector<std::array<double, kMaxBands + 1>> values;
};

class TRTAEngine {
public:
    TRTAEngine(platform::WindowHandle window, const LiveSettings& live, const TMessInfo& header,
               const RTASettings& settings, const RTAProgramSettings& program);
    // Stops every thread.
    ~TRTAEngine();
    TRTAEngine(const TRTAEngine&) = delete;
    TRTAEngine& operator=(const TRTAEngine&) = delete;

    // The calculation thread runs, the level limit and the delay are applied.
    void Init();
    // A mode action. False when the start did not run (a start running, the mode already
    // running, or the data lock not taken).
    bool StartMode(std::int32_t mode);
    std::int32_t LiveMode() const { return liveMode_; }
    // The mode the calculation thread delivers.
    std::int32_t RunningMode() const { return data_->currentMode.load(); }
    bool ModeRestart() const { return modeRestart_; }
    bool TransferThreadsRunning();

    // WM_VIEWCMD 3: clears the tables, the histories and the sample buffers, asks every thread
    // to reset, and starts the measurement afresh.
    void ResetData();
    // The delay limits: -16000 .. round(fs/2) samples.
    static std::int32_t LimitDelay(std::int32_t d, std::int32_t fs);
    // "ADD" and "ADDTrans": cumulative averaging outside and inside the transfer mode.
    void SetCumulative(bool spectrum, bool transfer);
    // The level offset (dB) of a mode's group.
    std::int32_t LevelOffsetFor(std::int32_t mode) const;
    // A new live delay (samples), limited to -16000 .. fs/2. While an earlier change is still
    // being shown the value is kept and applied when EndDelayGuard is called.
    void ShowNewDelay(std::int32_t d);
    void EndDelayGuard();
    bool DelayGuardActive() const { return delayGuard_; }
    std::int32_t DelaySamples() const { return settings_.DelaySamples; }
    // The delay chosen by the user (the delay finder, the delay dialog): limited as above and
    // taken at once, with the live header.
    void ApplyDelay(std::int32_t d);
    // The live smoothing: the curve drawn, the header that files and latched traces take and
    // the information box all name the one the smoothing box shows.
    void SetSmoothing(std::int32_t id);
    // Whether the microphone correction is applied to what the threads compute from now on.
    void SetMicCorrected(bool on);
    // Around the delay finder: the calculation thread and, in the transfer mode, the transfer
    // threads stop, so that the finder has the capture to itself; and start again afterwards.
    // The pause is false when a thread did not end in time.
    bool PauseForDelayFinder();
    void ResumeAfterDelayFinder();
    // WM_VIEWCMD 29 from the delay thread.
    void ApplyFoundDelay(std::int32_t d);
    // In the warning mode: the delay thread found a delay other than the one in use.
    bool DelayWarning() const { return delayWarning_; }

    // Stops the threads and writes the settings into `ini` (when given). The settings are
    // written even when the data lock is not free within the wait, with a log line.
    bool Close(platform::IniFile* ini, platform::TimeoutMs lockWait = 30000);
    bool Closed() const { return closed_; }

    // ---- copies for the painters
    bool CopyLines(std::array<TLiveTransferLine, kLiveLines>& out, platform::TimeoutMs wait);
    bool CopyBands(bool measurement, BandSnapshot& out, platform::TimeoutMs wait);

    RTASettings& Settings() { return settings_; }
    const RTAProgramSettings& Program() const { return program_; }
    RTAProgramSettings& ProgramSettings() { return program_; }
    LiveAnalyserData& Data() { return *data_; }
    const std::vector<RTABand>& Bands() const { return bands_; }
    std::vector<RTABand>& Bands() { return bands_; }
    std::int32_t BandCount() const { return bandCount_; }
    std::int32_t SampleRate() const { return data_->SampleRate(); }
    double BandReference() const { return bandReference_; }
    // Value axis of the running mode: bottom and top.
    std::pair<double, double> ValueRange(std::int32_t mode) const;
    std::int32_t GridStep(std::int32_t mode) const;
    double SplitFraction(std::int32_t mode) const;
    void SetSplitFraction(std::int32_t mode, double fraction);
    // The cursor frequency of the program-wide cursor state, which the mode start sets.
    double CursorFrequency() const;
    RTACursor& Cursor() { return cursor_; }

private:
    void publishHeader(const TMessInfo& h);
    void stopTransfer();
    void setupBands(std::int32_t mode);

    std::unique_ptr<LiveAnalyserData> data_;
    RTASettings settings_;
    RTAProgramSettings program_;
    std::int32_t liveMode_ = 0;
    bool modeRestart_ = false;
    std::atomic<int> backgroundBusy_{0};
    bool transferStarting_ = false;
    std::vector<RTABand> bands_;
    std::int32_t bandCount_ = 0;
    double bandReference_ = 1.0;
    RTACursor cursor_;
    bool delayGuard_ = false;
    std::optional<std::int32_t> pendingDelay_;
    bool closed_ = false;
    bool delayWarning_ = false;
};

} // namespace quorvel
