// The level the live FFT view gives a -20 dBFS sine at 1 kHz with the flat-top window, for each
// weighting of the spectrum builder, against numpy (tests/oracles/live_fft_sine_level.py). The
// view is a relative one: the transform's 5.9/c scaling, the window's unnormalised gain and, in
// the default weighting, the factor sqrt(c/4096) of the transform that holds 1 kHz place the
// sine neither at its peak (-20 dB) nor at its RMS level (-23 dB).

#include "core/global_settings.h"
#include "live/tone_driver.h"
#include "platform/ini.h"
#include "rta/rta_engine.h"
#include "rta/ui/rig_analyser.h"
#include "rta/ui/rta_spectra.h"
#include "rta/ui/rta_window.h"
#include "support/temp_dir.h"
#include "support/wait.h"

#include <gtest/gtest.h>

#include <QApplication>

#include <cmath>
#include <fstream>
#include <map>
#include <sstream>

namespace quorvel::test {
namespace {

using namespace std::chrono_literals;

struct OracleLevel {
    double frequency = 0.0, magnitude = 0.0, db = 0.0;
};

// The oracle's line per weighting mode.
std::map<int, OracleLevel> OracleLevels() {
    std::ifstream in(std::string(QUORVEL_TEST_DIR) + "/data/live_fft_sine_level.txt");
    std::map<int, OracleLevel> out;
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream s(line);
        int mode = 0;
        OracleLevel l;
        if (s >> mode >> l.frequency >> l.magnitude >> l.db) out[mode] = l;
    }
    return out;
}

TEST(LiveFFTLevel, SineLevelPerWeightingMatchesNumpy) {
    constexpr int kRate = 48000;
    const std::map<int, OracleLevel> oracle = OracleLevels();
    ASSERT_EQ(oracle.size(), 3u);
    const double amplitude = std::pow(10.0, -20.0 / 20.0);
    GlobalSettings().Einstellung.IsFastPC = true;
    for (const int mode : {0, 2, 1}) {
        SCOPED_TRACE(mode);
        TempDir temp;
        const std::string ini = (temp / "ZORSettings140.ini").string();
        {
            platform::IniFile f(ini);
            f.WriteInteger("RTA", "Last Mode", kModeFFT);
        }
        ToneDriver tone(kRate, 1000.0, amplitude, 4.0);
        LiveSettings live;
        live.ReadBackoffMs = 2;
        live.PacingSpeed = 4.0;
        live.LiveChannelSelect = 2;
        live.UpdateSpeedMs = 50;
        live.FFTWeightingMode = mode;
        RTAOpenOptions o;
        o.settingsFile = ini;
        o.sampleRate = kRate;
        o.live = [live](LiveSettings& s) { s = live; };
        RTAProgramSettings p;
        p.fftRange = 80;
        p.fftTopLevel = 0;
        p.windowFFT = 5;
        p.levelChannels = 2;
        p.corr10.assign(12, 1.0);
        p.corr15.assign(17, 1.0);
        p.corr32.assign(34, 1.0);
        o.program = p;
        auto w = std::make_unique<TRTA>(nullptr, o);
        w->resize(900, 600);
        w->show();
        w->loadSettings();
        w->InitRTA();
        ASSERT_EQ(w->Engine().LiveMode(), kModeFFT);
        // Every average of the ring holds the sine, then two more frames are drawn.
        ASSERT_TRUE(WaitForSettledSpectrum(*w));
        const AveragedSpectrum& s = w->Spectra().Curve(true);
        const OracleLevel& expected = oracle.at(mode);
        int at = -1;
        for (int i = 0; i < s.points; ++i)
            if (std::fabs(s.curve[i].freq - expected.frequency) < 1e-6) at = i;
        ASSERT_GE(at, 0);
        const double db = 20.0 * std::log10(s.curve[at].mag);
        EXPECT_NEAR(db, expected.db, 0.05);
        // What the view shows there adds the mode's level offset (0 dB here).
        EXPECT_EQ(w->Engine().Data().MessInfo().LevelOffset, 0.0);
        std::cout << "weighting " << mode << ": " << db << " dB at " << expected.frequency
                  << " Hz, numpy " << expected.db << " dB\n";
        w.reset();
    }
}

} // namespace
} // namespace quorvel::test
