// Arbitrary bytes as the file that holds the measurement signals' sections: every signal loads
// within its limits whatever the file says, describes itself, and reads back what it saved.

#include "mls/signal_settings.h"
#include "support/fuzz/fuzz_support.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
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

void checkSequence(const TSignalSettingsBase& s) {
    Check(IsValidSignalLength(s.Length()));
    Check(s.Averages() >= 1);
    // A correction is only used for the length it was measured with.
    Check(!s.CorrOn() || s.CFS() == s.Length());
}

bool sameSequence(const TSignalSettingsBase& a, const TSignalSettingsBase& b) {
    return a.Length() == b.Length() && a.Averages() == b.Averages() && a.CorrOn() == b.CorrOn() &&
           stored(a.GetCFile()) == b.GetCFile() && a.CFS() == b.CFS();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::QuietErrorLog();
    const fuzz::ScratchFile input("signals.ini", std::span(data, size));
    const fuzz::ScratchFile saved("signals-saved.ini");

    TMLSWhite white;
    TmlsPink pink;
    TMIR mir;
    TSweepMess sweep;
    if (white.Load(input.path())) {
        checkSequence(white);
        white.InfoText(48000.0);
    }
    if (pink.Load(input.path())) {
        checkSequence(pink);
        pink.InfoText(44100.0);
    }
    if (mir.Load(input.path())) {
        checkSequence(mir);
        Check(mir.WinID() >= 0 && mir.WinID() <= 5);
        mir.InfoText(0.0);
    }
    if (sweep.Load(input.path())) {
        Check(IsValidSignalLength(sweep.TotalLength(), kMinSweepTotal, kMaxSignalLength));
        Check(sweep.TotalLength() == 2 * sweep.Size());
        Check(std::isfinite(sweep.Low()) && std::isfinite(sweep.High()));
        Check(sweep.Low() > 0 && sweep.High() > sweep.Low());
        Check(sweep.Averages() >= 1);
        Check(sweep.SweepLength() <= sweep.TotalLength());
        sweep.InfoText(48000.0);
    }

    // What was loaded is saved and reads back the same.
    if (!white.Save(saved.path()) || !pink.Save(saved.path()) || !mir.Save(saved.path()) ||
        !sweep.Save(saved.path()))
        return 0;
    TMLSWhite white2;
    TmlsPink pink2;
    TMIR mir2;
    TSweepMess sweep2;
    Check(white2.Load(saved.path()) && sameSequence(white, white2));
    Check(pink2.Load(saved.path()) && sameSequence(pink, pink2) && pink.MMode() == pink2.MMode());
    Check(mir2.Load(saved.path()) && sameSequence(mir, mir2) && mir.Sync() == mir2.Sync() &&
          mir.WinID() == mir2.WinID());
    Check(sweep2.Load(saved.path()));
    Check(sweep2.Size() == sweep.Size() && sweep2.Averages() == sweep.Averages() &&
          sweep2.Short() == sweep.Short() && sweep2.STIFilter() == sweep.STIFilter() &&
          sweep2.Mcf() == stored(sweep.Mcf()) && sweep2.CFS() == sweep.CFS());
    // The frequencies go through text: equal to the digits written.
    Check(std::fabs(sweep2.Low() - sweep.Low()) <= 1e-9 * sweep.Low());
    Check(std::fabs(sweep2.High() - sweep.High()) <= 1e-9 * sweep.High());
    return 0;
}
