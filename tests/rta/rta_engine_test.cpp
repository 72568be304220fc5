// The live analyser's engine on the virtual card: mode starts while the threads run, the
// transfer threads' life, the live delay, the close with its settings save.

#include "live/live_rig.h"

#include "core/error_log.h"
#include "core/mess_info.h"
#include "dsp/fft_wrappers.h"
#include "live/band_transfer_threads.h"
#include "platform/ini.h"
#include "rta/rta_engine.h"
#include "support/temp_dir.h"
#include "traces/cursor_state.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>

namespace quorvel::test {
namespace {

using namespace std::chrono_literals;

RTAProgramSettings Program() {
    RTAProgramSettings p;
    p.corr32.assign(34, 1.0);
    p.delayMode = 3;
    return p;
}

class RTAEngineOnTheCard : public ::testing::Test {
protected:
    static constexpr int kRate = 48000;
    RTAEngineOnTheCard() : rig(kRate, TestDevice(kRate), 4.0) { rig.startFeeder(); }
    ~RTAEngineOnTheCard() override { rig.stopFeeder(); }

    std::unique_ptr<TRTAEngine> Make(const RTASettings& s = {}) {
        auto e =
            std::make_unique<TRTAEngine>(rig.window, rig.settings(), rig.header(), s, Program());
        e->Init();
        return e;
    }

    CardRig rig;
    TempDir temp;
};

TEST_F(RTAEngineOnTheCard, ModeSwitchesWhileRunning) {
    auto e = Make();
    const std::int32_t modes[] = {kModeTransfer, kModeRta32, kModeTransfer,
                                  kModeFFT,      kModeRta10, kModeImpedance,
                                  kModeTransfer, kModeMixed, kModeRta15};
    for (int round = 0; round < 3; ++round)
        for (std::int32_t mode : modes) {
            EXPECT_TRUE(e->StartMode(mode)) << mode;
            ASSERT_TRUE(rig.pumpUntil([&] { return e->RunningMode() == mode; }, 30s)) << mode;
            EXPECT_EQ(e->TransferThreadsRunning(), mode == kModeTransfer);
            if (IsBandModeNumber(mode)) {
                EXPECT_EQ(e->Data().bandsInUse, BandSetupFor(mode).records);
                EXPECT_TRUE(e->ModeRestart());
            }
        }
    ASSERT_TRUE(e->StartMode(kModeTransfer));
    ASSERT_TRUE(rig.pumpUntil([&] { return e->RunningMode() == kModeTransfer; }, 30s));
    // The transfer mode once more while it runs: nothing restarts.
    TBandTransferThread* first = e->Data().BandThread(0);
    EXPECT_FALSE(e->StartMode(kModeTransfer));
    EXPECT_EQ(e->Data().BandThread(0), first);
    // A band mode runs again when chosen again.
    EXPECT_TRUE(e->StartMode(kModeRta32));
    EXPECT_TRUE(e->StartMode(kModeRta32));
    EXPECT_TRUE(e->Close(nullptr));
    EXPECT_FALSE(e->TransferThreadsRunning());
}

TEST_F(RTAEngineOnTheCard, NewDelayIsLimitedAndAPendingOneIsKept) {
    auto e = Make();
    e->ShowNewDelay(30000);
    EXPECT_EQ(e->DelaySamples(), 24000);
    EXPECT_EQ(e->Data().liveDelay.load(), 24000);
    // While that change is shown, two more arrive: the last is kept and follows.
    e->ShowNewDelay(100);
    e->ShowNewDelay(-20000);
    EXPECT_EQ(e->DelaySamples(), 24000);
    e->EndDelayGuard();
    EXPECT_EQ(e->DelaySamples(), -16000);
    e->EndDelayGuard();
    e->ShowNewDelay(144);
    EXPECT_EQ(e->DelaySamples(), 144);
    e->EndDelayGuard();
    // The delay thread's result is taken beyond the jitter only.
    e->Settings().Jitter = 2;
    e->ApplyFoundDelay(146);
    EXPECT_EQ(e->DelaySamples(), 144);
    e->ApplyFoundDelay(150);
    EXPECT_EQ(e->DelaySamples(), 150);
}

// The analyser closes holding both the data lock and the transforms' lock; when another thread
// keeps either of them, it still saves its settings and logs that it waited in vain.
TEST_F(RTAEngineOnTheCard, SettingsAreSavedEvenWhenALockStaysTaken) {
    SetErrorLogFolder(temp.path().string());
    struct Case {
        const char* what;
        std::function<platform::Mutex&(TRTAEngine&)> lock;
    } cases[] = {
        {"data lock", [](TRTAEngine& e) -> platform::Mutex& { return e.Data().NeedsData(); }},
        {"transform lock", [](TRTAEngine&) -> platform::Mutex& { return GetFftMutex(); }},
    };
    int logged = CountErrorLogLines();
    for (const Case& c : cases) {
        RTASettings s;
        s.DelaySamples = 77;
        s.BandAverages = 12;
        auto e = Make(s);
        ASSERT_TRUE(e->StartMode(kModeRta15)) << c.what;
        ASSERT_TRUE(rig.pumpUntil([&] { return e->RunningMode() == kModeRta15; }, 30s));
        platform::Mutex& m = c.lock(*e);
        std::atomic<bool> held{false}, release{false};
        std::thread holder([&] {
            if (platform::WaitForSingle(m, 5000).Acquired()) {
                held.store(true);
                while (!release.load())
                    std::this_thread::sleep_for(1ms);
                m.Release();
            }
        });
        while (!held.load())
            std::this_thread::sleep_for(1ms);
        const std::filesystem::path file = temp / (std::string(c.what) + ".ini");
        platform::IniFile ini(file.string());
        e->Close(&ini, 100);
        release.store(true);
        holder.join();
        const RTASettings loaded = LoadRTASettings(ini, kRate);
        EXPECT_EQ(loaded.LastMode, kModeRta15) << c.what;
        EXPECT_EQ(loaded.DelaySamples, 77) << c.what;
        EXPECT_EQ(loaded.BandAverages, 12) << c.what;
        std::ifstream in(ErrorLogPath());
        const std::string log((std::istreambuf_iterator<char>(in)), {});
        EXPECT_NE(log.find("Time Out M1"), std::string::npos) << c.what;
        EXPECT_GT(CountErrorLogLines(), logged) << c.what;
        logged = CountErrorLogLines();
    }
    SetErrorLogFolder("");
}

TEST(RTAEngine, ResetClearsTheLineTableAndTheBandSums) {
    // No thread runs (the calculation thread starts with Init): what is cleared stays cleared.
    TMessInfo h{};
    h.SampleRate = 48000;
    LiveSettings live;
    TRTAEngine e(platform::kNoWindow, live, h, RTASettings{}, Program());
    ASSERT_TRUE(e.StartMode(kModeRta32));
    for (TLiveTransferLine& l : e.Data().lines)
        l = {0.9, 1, 7, l.freq, 0.5, 0.25, 0.5, 0.1};
    e.Data().bands[3].bandSum = 4.0;
    e.Data().HistoryB(5, 3) = {2.0, 0.0};
    e.Data().blockBuffer1[100] = 0.5;
    e.Data().blockBuffer2.back() = -0.5;
    e.Settings().DelaySamples = 96;
    e.ResetData();
    std::array<TLiveTransferLine, kLiveLines> lines{};
    ASSERT_TRUE(e.CopyLines(lines, 1000));
    for (const TLiveTransferLine& l : lines) {
        EXPECT_EQ(l.count, 0);
        EXPECT_EQ(l.ringFull, 0);
        EXPECT_DOUBLE_EQ(l.coherence, 0.0);
        EXPECT_DOUBLE_EQ(l.value1, -200.0);
        EXPECT_DOUBLE_EQ(l.value2, -9999.0);
        EXPECT_DOUBLE_EQ(l.currentMag, -200.0);
        EXPECT_DOUBLE_EQ(l.currentPhase, -9999.0);
        EXPECT_GT(l.freq, 0.0); // the grid stays
    }
    EXPECT_DOUBLE_EQ(e.Data().bands[3].bandSum, 0.0);
    EXPECT_DOUBLE_EQ(e.Data().HistoryB(5, 3).re, 0.0);
    // The sample buffers start afresh, and the headers carry the delay in use.
    EXPECT_DOUBLE_EQ(e.Data().blockBuffer1[100], 0.0);
    EXPECT_DOUBLE_EQ(e.Data().blockBuffer2.back(), 0.0);
    EXPECT_EQ(e.Data().MessInfo().Delay, 96);
    EXPECT_EQ(RTAMessInfo().Delay, 96);
    EXPECT_TRUE(e.Close(nullptr));
}

TEST(RTAEngine, CursorFrequencyIsTheProgramWideCursorState) {
    TMessInfo h{};
    h.SampleRate = 48000;
    RTASettings s;
    s.FreqLow = 40.0;
    s.FreqHigh = 10000.0;
    ProgramCursor().CursorRecord.Frequency = 123.0;
    TRTAEngine e(platform::kNoWindow, LiveSettings{}, h, s, Program());
    // The start puts the cursor at the geometric middle of the axis, where every window sees it.
    EXPECT_DOUBLE_EQ(ProgramCursor().CursorRecord.Frequency, std::sqrt(40.0 * 10000.0));
    EXPECT_DOUBLE_EQ(CursorFreq(), e.CursorFrequency());
    ProgramCursor().CursorRecord.Frequency = 777.0;
    EXPECT_EQ(e.CursorFrequency(), 777.0);
    ProgramCursor().CursorRecord.Frequency = 0.0;
}

} // namespace
} // namespace quorvel::test
