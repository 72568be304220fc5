/*
 * Turns one impulse response into room-acoustic values for the whole response and for octave bands
 * cut out of it. SetImpulseResponse checks the header and takes a private copy, so the caller's
 * buffer is needed only during that call. CalculateBands then sends the unfiltered response and
 * each filtered band through the same TRaum object, gathers values and reasons in locals and
 * stores them at the end. Until such a run succeeds, the results held still belong to an earlier
 * response. BandSignal shares the filter path, so it returns the signal the evaluation works on.
 */
#include "room/room_evaluation.h"

#include "core/error_log.h"
#include "dsp/biquad.h"
#include "dsp/room_decay.h"
#include "platform/sync/mutex.h"

#include <cmath>
#include <exception>

namespace quorvel {

namespace {

constexpr std::int32_t kLowestRate = 8000;
constexpr std::int32_t kHighestRate = 768000;
// Serves both as the filter's Q and as the ratio of a band's upper edge to its centre: 1000 Hz
// reaches up to about 1414 Hz.
const double kBandQ = std::sqrt(2.0);

TRoomBandValues valuesOf(const TRaum& room, double freq) {
    return {freq,       room.T30(), room.T20(), room.EDT(),       room.C50(),
            room.D50(), room.C80(), room.D80(), room.CentreTime()};
}

// The slots follow the field order of valuesOf. Slot 0 is the frequency there, so it keeps its
// default here. The limits 0.05 and 0.08 are seconds, for C50/D50 and C80/D80.
std::array<DecayReason, 9> reasonsOf(const TRaum& room) {
    std::array<DecayReason, 9> r{};
    r[1] = room.T30Reason();
    r[2] = room.T20Reason();
    r[3] = room.EDTReason();
    r[4] = room.ClarityReason(0.05);
    r[5] = room.DefinitionReason(0.05);
    r[6] = room.ClarityReason(0.08);
    r[7] = room.DefinitionReason(0.08);
    r[8] = room.CentreTimeReason();
    return r;
}

TRoomBandValues noValues(double freq) {
    return {freq,         kRoomNoValue, kRoomNoValue, kRoomNoValue, kRoomNoValue,
            kRoomNoValue, kRoomNoValue, kRoomNoValue, kRoomNoValue};
}

// A band whose upper edge reaches half the sample rate cannot be cut out.
bool bandFits(int k, std::int32_t fs) {
    // At 22050 Hz the 8 kHz band fails, since its edge of about 11314 Hz lies above 11025 Hz,
    // while the 4 kHz band passes.
    return RoomBandCentre(k) * kBandQ < fs / 2.0;
}

} // namespace

bool UsableSampleRate(std::int32_t fs) {
    return fs >= kLowestRate && fs <= kHighestRate;
}

IIRCoefficients OctaveBandSection(double centre, std::int32_t fs) {
    // The designer works from one program-wide rate. Without putting the old one back, filters
    // designed later elsewhere would come out for fs.
    const std::int32_t previous = IIRSampleRate();
    IIRSetSampleRate(fs);
    IIRCoefficients section;
    IIRDesign(kIIRBandPass, section, centre, kBandQ, 0.0);
    IIRSetSampleRate(previous);
    return section;
}

bool TRoomEvaluation::SetImpulseResponse(std::span<const double> samples, platform::Mutex* mutex,
                                         const TMessInfo& header) {
    const std::int32_t n = header.Count;
    if (n < kMinimumSamples || static_cast<std::size_t>(n) > samples.size() ||
        !UsableSampleRate(header.SampleRate))
        return false;
    // Allocating before the wait keeps the mutex held for the copy alone.
    std::vector<double> copy(static_cast<std::size_t>(n));
    if (mutex) {
        if (!platform::WaitForSingle(*mutex, kCopyTimeoutMs).Acquired()) {
            ReportError("TO Room 1");
            return false;
        }
        std::copy_n(samples.begin(), n, copy.begin());
        mutex->Release();
    } else {
        std::copy_n(samples.begin(), n, copy.begin());
    }
    CopyMessInfo(info_, header);
    samples_ = std::move(copy);
    return true;
}

bool TRoomEvaluation::filterBand(int k, std::vector<double>& band) const {
    const std::int32_t fs = info_.SampleRate;
    if (k < 0 || k >= kRoomBandCount || !bandFits(k, fs)) return false;
    band.assign(samples_.begin(), samples_.end());
    const IIRCoefficients section = OctaveBandSection(RoomBandCentre(k), fs);
    IIRFilterArray(section, band);
    // The second pass squares the section's magnitude response: slopes in dB double, while the
    // gain of 1 at the centre stays 1.
    IIRFilterArray(section, band);
    return true;
}

std::vector<double> TRoomEvaluation::BandSignal(int k) const {
    std::vector<double> band;
    if (!filterBand(k, band)) return {};
    return band;
}

bool TRoomEvaluation::CalculateBands(const Progress& progress) {
    if (running_ || samples_.empty()) return false;
    running_ = true;
    // Resets the flag on every way out, early returns and exceptions included; a flag left set
    // would refuse all later evaluations.
    struct Clear {
        bool& flag;
        ~Clear() { flag = false; }
    } clear{running_};
    try {
        const std::int32_t fs = info_.SampleRate;
        TRaum& room = room_;
        room.Build(samples_, false, fs);
        const TRoomBandValues full = valuesOf(room, 0.0);
        RoomValueReasons reasons{};
        reasons[0] = reasonsOf(room);
        std::array<TRoomBandValues, kRoomBandCount> bands;
        std::vector<double>& work = work_;
        for (int k = 0; k < TAkustikWerte::BandCount(); ++k) {
            if (filterBand(k, work)) {
                // Build replaces what room held, so a band's values and reasons must both be read
                // before the next pass.
                room.Build(work, false, fs);
                bands[k] = valuesOf(room, RoomBandCentre(k));
                reasons[k + 1] = reasonsOf(room);
            } else {
                bands[k] = noValues(RoomBandCentre(k));
                for (std::size_t v = 1; v < reasons[k + 1].size(); ++v)
                    reasons[k + 1][v] = {DecayFault::AboveHalfRate, 0.0, 0.0};
            }
            if (progress) progress(k, TAkustikWerte::BandCount());
        }
        if (!values_.SetValues(info_, full, kRoomBandCount - 1, bands)) return false;
        // Replaced only once SetValues has accepted the values, so that reasons and values come
        // from the same run.
        reasons_ = reasons;
        return true;
    } catch (const std::exception&) {
        ReportError("Room evaluation");
        return false;
    }
}

} // namespace quorvel
