#pragma once

// The live analyser opened in tests on the card rig's capture, in its transfer-function set-up.

#include "live/live_analyser_data.h"
#include "live/live_rig.h"
#include "platform/sync/mutex.h"
#include "platform/sync/waitable_object.h"
#include "rta/rta_engine.h"
#include "rta/ui/rta_window.h"

#include <memory>
#include <string>

namespace quorvel::test {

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

} // namespace quorvel::test
