// Arbitrary bytes as a measurement macro's file: loading never fails badly, the macro describes
// itself, the signal sections it carries load within their limits, and what it saved reads back.
// The first byte picks the macro (1 to 12: the first four have factory values), the rest is the
// file.

#include "mls/macro.h"
#include "mls/signal_settings.h"
#include "support/fuzz/fuzz_support.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>

namespace {

using namespace quorvel;
using fuzz::Check;

// What a string written to an ini file reads back as: line breaks and NUL characters become
// blanks.
std::string stored(std::string value) {
    for (char& c : value)
        if (c == '\r' || c == '\n' || c == '\0') c = ' ';
    return value;
}

bool same(const TZorMakro& a, const TZorMakro& b) {
    return stored(a.GetName()) == b.GetName() && stored(a.GetCal()) == b.GetCal() &&
           stored(a.GetMic()) == b.GetMic() && a.UseCal() == b.UseCal() &&
           a.UseMic() == b.UseMic() && a.Modus() == b.Modus() && a.Endlos() == b.Endlos() &&
           a.SampleRate() == b.SampleRate() && a.FadeIn() == b.FadeIn() &&
           a.FestesFenster() == b.FestesFenster() && a.RoundEdge() == b.RoundEdge() &&
           a.FFTSize() == b.FFTSize() && a.Glaettung() == b.Glaettung() &&
           a.FensterRE() == b.FensterRE() && a.PComp() == b.PComp() &&
           a.FensterStart() == b.FensterStart() && a.FensterEnde() == b.FensterEnde() &&
           a.FensterMode() == b.FensterMode();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::QuietErrorLog();
    if (size < 1) return 0;
    const int n = 1 + data[0] % kMacroCount;
    const std::filesystem::path folder = fuzz::ScratchFolder() / "macros";
    std::filesystem::create_directories(folder);
    const fuzz::ScratchFile input("macros/Makro" + std::to_string(n) + ".ini",
                                  std::span(data + 1, size - 1));
    TZorMakro macro(folder.string(), 48000, "/program");
    if (!macro.Load(n)) return 0;
    Check(macro.Number() == n);
    macro.FFTSizeText();
    macro.SignalText();
    // A macro run loads the signals from the macro's file.
    TMLSWhite white;
    TmlsPink pink;
    TMIR mir;
    TSweepMess sweep;
    if (white.Load(macro.FileName())) Check(IsValidSignalLength(white.Length()));
    if (pink.Load(macro.FileName())) Check(IsValidSignalLength(pink.Length()));
    if (mir.Load(macro.FileName())) Check(IsValidSignalLength(mir.Length()));
    if (sweep.Load(macro.FileName()))
        Check(IsValidSignalLength(sweep.TotalLength(), kMinSweepTotal, kMaxSignalLength));

    if (!macro.Save()) return 0;
    TZorMakro again(folder.string(), 44100, "/program");
    Check(again.Load(n));
    Check(same(macro, again));
    return 0;
}
