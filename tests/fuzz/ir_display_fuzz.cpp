// Arbitrary bytes as an impulse file, as ".QLD" and as ".WAV": loading never fails badly; what
// loads has samples and a usable rate, draws, saves and loads back the same. A wave file loads
// exactly when the platform's WAV reader finds 16-bit PCM in one channel that is not silent, with
// its integer values.

#include "mls/ir_display.h"
#include "platform/audio/wav_reader.h"
#include "support/fuzz/fuzz_support.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <vector>

namespace {

using namespace quorvel;
using fuzz::Check;

constexpr std::size_t kMaxSamples = 524288;

void exercise(TIRDisplay& d) {
    Check(d.HasData() && d.Length() >= 1 && d.Length() <= static_cast<std::int32_t>(kMaxSamples));
    Check(d.GetHeader().SampleRate > 0);
    std::vector<TCurveVertex> vertices;
    for (std::int32_t mode : {kIRLinear, kIRLog, kIREtc, kIRDecay})
        d.Curve(mode, 0, d.Length(), 300, 200, vertices);
    d.Envelope();
    d.DisplayName();
    d.ReadoutText(d.Length() - 1);
    const fuzz::ScratchFile copy("copy.qld");
    if (!d.SaveToFile(copy.path())) return;
    TIRDisplay back;
    Check(back.LoadFile(copy.path()));
    // Bit for bit: a sample that is not a number stays what it was.
    const std::vector<double> a = d.Samples(), b = back.Samples();
    Check(a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::QuietErrorLog();
    const auto bytes = std::span(data, size);
    {
        const fuzz::ScratchFile qld("impulse.qld", bytes);
        TIRDisplay d;
        if (d.LoadFile(qld.path())) exercise(d);
    }
    const fuzz::ScratchFile wav("impulse.wav", bytes);
    TIRDisplay d;
    const bool loaded = d.LoadFile(wav.path());
    const platform::WavReadResult r = platform::ParseWav(fuzz::AsText(bytes));
    // A rate no measurement file can carry is refused: the impulse is saved as one.
    const bool impulse = r.ok && !r.wav.isFloat && r.wav.bitsPerSample == 16 &&
                         r.wav.channels.size() == 1 && PlausibleSampleRate(r.wav.sampleRate) &&
                         std::any_of(r.wav.channels.front().begin(),
                                     r.wav.channels.front().begin() +
                                         static_cast<std::ptrdiff_t>(
                                             std::min(r.wav.channels.front().size(), kMaxSamples)),
                                     [](double v) { return v != 0.0; });
    Check(loaded == impulse);
    if (!loaded) return 0;
    const std::vector<double>& channel = r.wav.channels.front();
    const std::vector<double> samples = d.Samples();
    Check(samples.size() == std::min(channel.size(), kMaxSamples));
    for (std::size_t i = 0; i < samples.size(); ++i)
        Check(samples[i] == channel[i] * 32768.0);
    Check(d.GetHeader().SampleRate == r.wav.sampleRate);
    exercise(d);
    return 0;
}
