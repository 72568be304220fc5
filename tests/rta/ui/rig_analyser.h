#pragma once

// The live analyser opened in tests on the card rig's capture, in its transfer-function set-up.

#include "live/live_analyser_data.h"
#include "live/live_rig.h"
#include "platform/sync/mutex.h"
#include "platform/sync/waitable_object.h"
#include "rta/rta_engine.h"
#include "rta/ui/rta_spectra.h"
#include "rta/ui/rta_window.h"
#include "support/wait.h"
#include "traces/mem_trace.h"
#include "traces/quick_trace_set.h"

#include <QCoreApplication>

#include <array>
#include <chrono>
#include <functional>
#include <memory>
#include <string>

namespace quorvel::test {

// The main window's part: eight traces, a sum and its member flags for each window type.
struct OwnSets {
    std::array<std::array<std::unique_ptr<TMemTrace>, 8>, 5> traces;
    std::array<std::unique_ptr<TMemTrace>, 5> sums;
    std::array<std::array<bool, 8>, 5> flags{};
    OwnSets() {
        for (int t = 0; t < 5; ++t) {
            for (int n = 1; n <= 8; ++n)
                traces[t][n - 1] = std::make_unique<TMemTrace>(n);
            sums[t] = std::make_unique<TMemTrace>(10);
        }
        InstallQuickTraceSetSource([this](int type) {
            TQuickTraceSet s;
            s.type = type;
            for (int n = 1; n <= 8; ++n)
                s.traces[n - 1] = traces[type][n - 1].get();
            if (type == 0 || type == 1 || type == 4) {
                s.sum = sums[type].get();
                s.sumSelection = &flags[type];
            }
            return s;
        });
    }
    ~OwnSets() { InstallQuickTraceSetSource({}); }
};

// Transfer function over `range` dB with the Hann window, the delay mode off and no band
// corrections; `corr32` fills the third-octave table (all zero asks the user about it).
inline RTAProgramSettings RigTransferProgram(int range, double corr32 = 0.0) {
    RTAProgramSettings p;
    p.transferRange = range;
    p.windowTransfer = 2;
    p.delayMode = 0;
    p.corr10.assign(12, 0.0);
    p.corr15.assign(17, 0.0);
    p.corr32.assign(34, corr32);
    return p;
}

// The analyser's opening options without a card: the settings of `ini` at `rate`, every band
// correction 1.
inline RTAOpenOptions UnityCorrectionOptions(const std::string& ini, std::int32_t rate) {
    RTAOpenOptions o;
    o.settingsFile = ini;
    o.sampleRate = rate;
    RTAProgramSettings p;
    p.corr10.assign(12, 1.0);
    p.corr15.assign(17, 1.0);
    p.corr32.assign(34, 1.0);
    o.program = p;
    return o;
}

// The analyser reading the rig's card with the settings of `ini`, shown at width × height,
// its settings loaded and started.
inline std::unique_ptr<TRTA> OpenRigAnalyser(const CardRig& rig, const std::string& ini,
                                             std::int32_t rate, const RTAProgramSettings& program,
                                             int width, int height) {
    RTAOpenOptions o;
    o.settingsFile = ini;
    o.sampleRate = rate;
    const LiveSettings live = rig.settings();
    o.live = [live](LiveSettings& s) { s = live; };
    o.program = program;
    auto w = std::make_unique<TRTA>(nullptr, o);
    w->resize(width, height);
    w->show();
    w->loadSettings();
    w->InitRTA();
    return w;
}

// The averages line `line` holds, read under the analyser's data lock as the window reads it;
// -1 when the lock was not had.
inline int LineAverages(TRTA& w, std::size_t line) {
    LiveAnalyserData& data = w.Engine().Data();
    if (!platform::WaitForSingle(data.Party(), 5000).Acquired()) return -1;
    const int count = data.lines[line].count;
    data.Party().Release();
    return count;
}

// Whether every line from fLow to fHigh holds `averages` averages (or has its ring full), read
// under the analyser's data lock; false while the lock is not had.
inline bool LinesAveraged(TRTA& w, double fLow, double fHigh, int averages) {
    std::array<TLiveTransferLine, kLiveLines> lines;
    if (!w.Engine().CopyLines(lines, 1000)) return false;
    for (int i = 0; i < kLiveLines - 1; ++i)
        if (lines[i].freq >= fLow && lines[i].freq <= fHigh && lines[i].count < averages &&
            !lines[i].ringFull)
            return false;
    return true;
}

// Serves the window and the analyser's messages until every average of the FFT ring is filled
// and two more frames are drawn: the curve then shows the steady level. False on the time-out.
inline bool WaitForSettledSpectrum(TRTA& w) {
    const auto pump = [&](const std::function<bool()>& done) {
        return PollUntil(done, std::chrono::seconds(120), [] {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            platform::ProcessMessages(std::chrono::milliseconds(5));
        });
    };
    if (!pump([&] { return w.Spectra().Curve(true).points > 0 && LineAverages(w, 1) > 12; }))
        return false;
    const auto frames = w.FramesPainted();
    return pump([&] { return w.FramesPainted() > frames + 2; });
}

} // namespace quorvel::test
