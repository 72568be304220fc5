#pragma once

// One impulse response with its measurement header: it finds the peak, builds the envelope
// (energy-time curve) and the decay curve, gives captions and readouts, keeps the scale mode in
// the header so that it travels with saved files, loads and saves impulse files, and reduces the
// response to one vertex per pixel column for the painters, in four scale modes.
//
// The object is used from the UI thread; its buffers and header are guarded by its own lock,
// and SetData can in addition take the caller's mutex while it copies from a buffer a worker
// fills.

#include "core/mess_info.h"
#include "dsp/room_decay.h"
#include "platform/sync/mutex.h"

#include <cstdint>
#include <mutex>
#include <span>
#include <string>
#include <vector>

namespace quorvel {

// Scale modes.
inline constexpr std::int32_t kIRLinear = 0;
inline constexpr std::int32_t kIREtc = 1;
inline constexpr std::int32_t kIRDecay = 2;
inline constexpr std::int32_t kIRNone = 3;
inline constexpr std::int32_t kIRLog = 4;

struct TCurveVertex {
    double x = 0.0;
    double y = 0.0;
};

class TIRDisplay {
public:
    TIRDisplay();

    // Takes the samples and the header; with `mutex`, copies only after obtaining it within
    // 10000 ms (the buffer stays zero on a time-out). Returns the peak magnitude, or -1 with
    // the object empty for N below 1 or beyond the samples given.
    double SetData(std::span<const double> samples, const TMessInfo& header,
                   platform::Mutex* mutex = nullptr);
    void Reset();

    // Data type 0, N at least 1 and a peak above 0.
    bool HasData() const;
    double Peak() const;
    bool Polarity() const; // true when the peak sample is positive
    std::int32_t PeakIndex() const;
    std::int32_t Length() const;
    std::vector<double> Samples() const;
    TMessInfo GetHeader() const;

    void SetVisibleFlag(bool shown) { shown_ = shown; }
    bool IsShown() const { return HasData() && shown_; }
    void SetShowEdgeWindow(bool show) { showEdge_ = show; }
    void SetCaption(const std::string& name);
    // The band (Hz) of the sweep that measured the response, which goes with it to the
    // transfer-function window; 0 and 0 for a response of another signal or from a file.
    // Reset clears it.
    void SetStimulusBand(double low, double high);
    double StimulusBandLow() const;
    double StimulusBandHigh() const;
    std::uint8_t EdgeWindow() const;
    void SetEdgeShape(std::int32_t shape);

    // The scale mode, kept in bits 8 and up of the header's flag word.
    bool SetScaleMode(std::int32_t mode);
    std::int32_t ScaleMode();

    std::string DisplayName() const;
    std::string Title(std::int32_t mode) const;
    // The value at sample `index` in the unit of the last curve built.
    std::string ReadoutText(std::int32_t index) const;

    // The vertices of samples first..min(last, N) mapped onto width × height pixels in `mode`
    // (one per pixel column, the column's extreme value). Returns the index within the span of
    // the largest magnitude (modes 0 and 4), 0 for the other modes, or -1 when nothing can be
    // drawn (not shown or not valid, too few samples, an unknown mode).
    std::int32_t Curve(std::int32_t mode, std::int32_t first, std::int32_t last, double width,
                       double height, std::vector<TCurveVertex>& vertices);

    // The envelope of the response (mode 1's curve); empty without data.
    std::vector<double> Envelope() const;

    // Impulse files: ".QLD" (header and N doubles) and 16-bit mono PCM ".WAV". A header whose N
    // does not fit the file, or whose sample rate is not positive, is refused, and so is a
    // response without a peak (silence, or no sample that is a number); a refused file leaves
    // the display as it was.
    bool LoadFile(const std::string& path);
    // Saving replaces the file as a whole; a failed save leaves the file that was there.
    bool SaveToFile(const std::string& path);
    // Writes the header over the head of the file it names (the samples stay); false without
    // data, without such a file or when it is shorter than a header.
    bool SaveHeader();

private:
    double setDataLocked(std::span<const double> samples, const TMessInfo& header,
                         platform::Mutex* mutex);
    void buildEnvelope();

    mutable std::recursive_mutex lock_;
    std::int32_t peakIndex_ = -1;
    std::vector<double> samples_;
    std::vector<double> curve_;
    bool shown_ = true;
    bool peakPositive_ = true;
    std::int32_t readoutMode_ = kIRNone;
    double reference_ = 0.0;
    TRaum evaluator_;
    std::int32_t storedMode_ = kIRNone;
    TMessInfo header_;
    bool showEdge_ = false;
    double bandLow_ = 0.0;
    double bandHigh_ = 0.0;
};

// The program's two displays, alive for the program's whole run: the MLS window's current
// response (it outlives the window, so a measurement is still there when the window opens
// again) and the second, latched response.
TIRDisplay& IRDisplay();
TIRDisplay& IRDisplayLatch();

} // namespace quorvel
