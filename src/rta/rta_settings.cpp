/*
 * Carries the analyser's settings between the settings file and an RTASettings. Loading fills the
 * struct key by key, repairs chosen values on the way and converts the stored delay to the rate
 * the analyser now runs at; saving writes the fields as they stand and decides which form of the
 * delay to keep. Both directions use DelayAtRate, so the comparison made on saving repeats the
 * conversion made on loading. The repair rules are small functions that hold no state, and a
 * default given on loading passes through the same repair as a stored value.
 */
#include "rta/rta_settings.h"

#include "platform/ini.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace quorvel {
namespace {

constexpr std::string_view kSection = "RTA";
constexpr std::string_view kImpulseSection = "RTAIR";
constexpr std::string_view kMaxTraceSection = "MaxTraceFFT";
constexpr std::int32_t kDefaultImpulseSize = 8192;

// A stored averaging mode of -1 or -2 (an unsigned 4294967295 or 4294967294) reads as 1.
std::int32_t AveragingMode(std::int32_t v) {
    // Every other value passes through unchanged; this is not a range check.
    return v == -1 || v == -2 ? 1 : v;
}

// Forces an averaging count into 1 to kMaxAverages: a stored 0 becomes 1, a stored 100 becomes 64.
std::int32_t Count(std::int32_t v) {
    return std::clamp(v, 1, kMaxAverages);
}

} // namespace

// Accepts the seven powers of two from 8192 to 524288, so 4096 and 10000 both fail. The last
// doubling reaches 1048576, far below the 32-bit limit.
bool IsImpulseSize(std::int32_t size) {
    for (std::int32_t s = 8192; s <= 524288; s *= 2)
        if (s == size) return true;
    return false;
}

// Keeps the time and changes the unit: 480 samples at 48000 Hz are 10 ms and become 441 at 44100
// Hz. A negative delay is converted the same way.
std::int32_t DelayAtRate(std::int32_t samples, std::int32_t fromRate, std::int32_t toRate) {
    if (fromRate <= 0 || toRate <= 0 || fromRate == toRate) return samples;
    // The product is formed in double because samples times rate can exceed 32 bits. The result is
    // limited before the cast, since casting a double beyond the integer's range is undefined.
    const double d = std::round(double(samples) * toRate / fromRate);
    return static_cast<std::int32_t>(std::clamp(d, double(std::numeric_limits<std::int32_t>::min()),
                                                double(std::numeric_limits<std::int32_t>::max())));
}

// Settles the upper limit first, because the ratio test on the lower one divides by it. At 48000
// Hz a range of 20000 to 24000 has a ratio of 1.2, so the lower limit drops to about 18462.
void RepairFrequencyRange(double& low, double& high, std::int32_t sampleRate) {
    const double half = static_cast<double>(sampleRate / 2);
    // The negated comparison also catches NaN, which a plain "high <= 0" would let through. The
    // replacement is an integer half: 11025 Hz gives 5512.
    if (high == 0.0 || high > sampleRate / 2.0 || !(high > 0.0)) high = half;
    if (!(low > 0.0))
        low = 40.0;
    else if (high / low < 1.3)
        low = high / 1.3;
}

RTASettings LoadRTASettings(const platform::IniFile& ini, std::int32_t fs) {
    RTASettings s;
    // These three helpers are bound to the "RTA" section; keys of the other two sections call the
    // file object directly.
    const auto b = [&](std::string_view key, bool def) { return ini.ReadBool(kSection, key, def); };
    const auto i = [&](std::string_view key, std::int32_t def) {
        return ini.ReadInteger(kSection, key, def);
    };
    const auto f = [&](std::string_view key, double def) {
        return ini.ReadFloat(kSection, key, def);
    };
    s.FreqLow = f("FQL", 16.0);
    s.FreqHigh = f("FQH", fs / 2.0);
    // Needs both limits read beforehand, as each can depend on the other's value.
    RepairFrequencyRange(s.FreqLow, s.FreqHigh, fs);
    s.CanMoveTrace = b("CanMoveTrace", true);
    s.ShowCorrHandle = b("ShowCorrHandle", false);
    s.TimeMemSave = ini.ReadString(kSection, "TimeMemSave", "");
    s.StopOnAssign = b("StopOnAssign", false);
    s.Jitter = i("Jitter", 0);
    s.LevelOffsetTransfer = i("TransGain", 0);
    s.LevelOffsetFFT = i("FFTGain", 0);
    s.LevelOffsetRTA = i("RTAGain", 0);
    s.CoherenceRange = f("Corrange", 2.0);
    s.CursorToPeakIR = b("LopIR", false);
    s.CursorToPeakFFT = b("LopFFT", false);
    s.CursorToPeakTransfer = b("LopTrans", false);
    s.ShowValueFFT = b("ShowCVFFT", true);
    s.ShowValueTransfer = b("ShowCVTrans", true);
    s.FullAmp = b("FullAmp", false);
    s.FullPhase = b("FullPhase", false);
    // The time views are written for other readers but not read back: each run starts with the
    // impulse view split into the whole window and its centre tenth.
    s.TransferAveraging = AveragingMode(i("AVMTrans", 1));
    s.FFTAveraging = AveragingMode(i("AVMFFT", 1));
    s.UseDbfs = b("DBFS", true);
    s.SplitTransfer = f("Mittelpos-Trans", 0.5);
    s.SplitMixed = f("Mittelpos-Mix", 0.4);
    s.SplitTime = f("Mittelpos-Time", 0.5);
    s.SplitImpedance = f("Mittelpos-Imp", 0.75);
    s.ShowLiveAdd = b("ShowLiveAdd", false);
    s.InvertLiveAdd = b("InvertLiveAdd", false);
    s.LiveAddTraceGain = b("LiveAddTraceGain", false);
    s.LiveAddWidth = i("LiveAddWidth", 2);
    s.ShowOptiTrace = b("ShowOptiTrace", false);
    s.PerfectTraceGain = b("PerfectTraceGain", false);
    s.OptiTraceWidth = i("OptiTraceWidth", 4);
    s.UseWideDelayRange = b("UseWideDelayRange", false);
    s.UseDelayForLiveAdd = b("UseDelayForLT", false);
    s.LiveAddDelayMs = f("DelayInMs", 0.0);
    s.MixCount = i("MixCount", 200);
    s.SingleShotMM = b("MMNurEinMal", false);
    s.ShowCohGlobal = b("ShowCohGlobal", false);
    s.SetDelay = i("Delay", 0);
    // A negative rate becomes 0, which DelayAtRate answers by returning the delay unchanged.
    s.SetDelayRate = std::max(i("DelayRate", 0), 0);
    // SetDelay and SetDelayRate stay as read beside the converted value; saving needs all three to
    // tell whether the delay was changed.
    s.DelaySamples = DelayAtRate(s.SetDelay, s.SetDelayRate, fs);
    s.LevelLimit = i("Disl", -80);
    s.FFTScaleStep = i("FFTGap", 5);
    s.TransferScaleStep = i("TransGap", 4);
    s.ImpedanceScaleStep = i("IMPGap", 10);
    s.Smoothing = i("FQSmooth", 0);
    s.FFTAverages = Count(i("FQAV", 8));
    s.ImpedanceAverages = Count(i("IMPAV", 4));
    s.ImpedanceRange = i("IMPRange", 40);
    // 80 dB by default: the lines of a noise at -10 dB full scale lie 30 to 60 dB below it, and a
    // narrower span leaves most of the spectrogram black.
    s.MixedRange = i("CombiRange", 80);
    s.TopLevelMixed = i("TopCombi", 0);
    // Differs from the other counts at both ends: the minimum is 2, and a value above kMaxAverages
    // falls back to the default 16 instead of stopping at 64.
    s.TransferAverages = std::max(i("TAV", 16), 2);
    if (s.TransferAverages > kMaxAverages) s.TransferAverages = 16;
    s.BandAverages = Count(i("BAV", 16));
    s.LastMode = i("Last Mode", 2);
    s.ImpulseSize = ini.ReadInteger(kImpulseSection, "Size", kDefaultImpulseSize);
    if (!IsImpulseSize(s.ImpulseSize)) s.ImpulseSize = kDefaultImpulseSize;
    s.ImpulseAverages = ini.ReadInteger(kImpulseSection, "AV", 2);
    // Zero is let through here, unlike in Count, since it stands for adding without limit; only
    // negative values return to the default.
    if (s.ImpulseAverages < 0) s.ImpulseAverages = 2;
    s.ImpulseAverages = std::min(s.ImpulseAverages, kMaxAverages);
    s.ImpulseGain = ini.ReadFloat(kImpulseSection, "GAIN", 1.0);
    // Written as a negated comparison so that NaN is replaced along with zero, negative and tiny
    // gains.
    if (!(s.ImpulseGain >= 0.001)) s.ImpulseGain = 1.0;
    s.Add = b("ADD", false);
    s.AddTrans = b("ADDTrans", false);
    s.MaxTraceCurve = ini.ReadInteger(kMaxTraceSection, "Kurve", 1);
    return s;
}

bool SaveRTASettings(platform::IniFile& ini, const RTASettings& s, std::int32_t runningMode,
                     std::int32_t sampleRate) {
    // Opens the group of writes that EndUpdate closes; its result is what the caller gets, so no
    // path may leave in between.
    ini.BeginUpdate();
    const auto b = [&](std::string_view key, bool v) { ini.WriteBool(kSection, key, v); };
    const auto i = [&](std::string_view key, std::int32_t v) {
        ini.WriteInteger(kSection, key, v);
    };
    const auto f = [&](std::string_view key, double v) { ini.WriteFloat(kSection, key, v); };
    b("CanMoveTrace", s.CanMoveTrace);
    b("ShowCorrHandle", s.ShowCorrHandle);
    b("ShowLiveAdd", s.ShowLiveAdd);
    b("InvertLiveAdd", s.InvertLiveAdd);
    b("LiveAddTraceGain", s.LiveAddTraceGain);
    i("LiveAddWidth", s.LiveAddWidth);
    b("ShowOptiTrace", s.ShowOptiTrace);
    b("PerfectTraceGAin", s.PerfectTraceGain);
    i("OptiTraceWidth", s.OptiTraceWidth);
    f("Mittelpos-Trans", s.SplitTransfer);
    f("Mittelpos-Imp", s.SplitImpedance);
    f("Mittelpos-Time", s.SplitTime);
    f("Mittelpos-Mix", s.SplitMixed);
    ini.WriteString(kSection, "TimeMemSave", s.TimeMemSave);
    // The delay as it was set while the analyser used its time unchanged; else the one in use.
    const std::int32_t setRate = s.SetDelayRate > 0 ? s.SetDelayRate : sampleRate;
    // Avoids rounding drift. A delay of 5 samples set at 96000 Hz is used as 2 at 44100 Hz; if 2
    // is still in use, 5 at 96000 is written again. Writing 2 at 44100 instead would come back as
    // 4 at 96000. A delay changed meanwhile fails the comparison and is stored at the current
    // rate.
    const bool asSet = DelayAtRate(s.SetDelay, setRate, sampleRate) == s.DelaySamples;
    i("Delay", asSet ? s.SetDelay : s.DelaySamples);
    i("DelayRate", asSet ? setRate : sampleRate);
    f("Corrange", s.CoherenceRange);
    i("FFTGap", s.FFTScaleStep);
    i("TransGap", s.TransferScaleStep);
    i("IMPGap", s.ImpedanceScaleStep);
    i("FQsmooth", s.Smoothing);
    i("FQAV", s.FFTAverages);
    i("IMPAV", s.ImpedanceAverages);
    i("IMPRange", s.ImpedanceRange);
    i("CombiRange", s.MixedRange);
    i("MixCount", s.MixCount);
    b("mmNurEinmal", s.SingleShotMM);
    b("StopOnAssign", s.StopOnAssign);
    b("ShowCohGlobal", s.ShowCohGlobal);
    i("TopCombi", s.TopLevelMixed);
    i("TAV", s.TransferAverages);
    i("BAV", s.BandAverages);
    i("Disl", s.LevelLimit);
    i("AVMtrans", s.TransferAveraging);
    b("FullAmp", s.FullAmp);
    b("FullPhase", s.FullPhase);
    b("FullTime", s.FullTime);
    b("FullTime10", s.FullTime10);
    i("AVMFFT", s.FFTAveraging);
    f("FQL", s.FreqLow);
    f("FQH", s.FreqHigh);
    i("FFTGain", s.LevelOffsetFFT);
    i("TransGain", s.LevelOffsetTransfer);
    i("RTAGain", s.LevelOffsetRTA);
    i("Pinklevel", 0);
    // Takes the mode from the argument; s.LastMode still holds what was loaded.
    i("Last Mode", runningMode);
    ini.WriteInteger(kImpulseSection, "SIZE", s.ImpulseSize);
    ini.WriteInteger(kImpulseSection, "AV", s.ImpulseAverages);
    ini.WriteFloat(kImpulseSection, "GAIN", s.ImpulseGain);
    b("DBFS", s.UseDbfs);
    b("ShowCVFFT", s.ShowValueFFT);
    b("ShowCVTRANS", s.ShowValueTransfer);
    b("ADD", s.Add);
    b("ADDTrans", s.AddTrans);
    b("UseWideDelayRange", s.UseWideDelayRange);
    ini.WriteInteger(kMaxTraceSection, "Kurve", s.MaxTraceCurve);
    b("UseDelayForLT", s.UseDelayForLiveAdd);
    f("DelayInMs", s.LiveAddDelayMs);
    b("LopIR", s.CursorToPeakIR);
    b("LopFFT", s.CursorToPeakFFT);
    b("LopTrans", s.CursorToPeakTransfer);
    i("Jitter", s.Jitter);
    return ini.EndUpdate();
}

} // namespace quorvel
