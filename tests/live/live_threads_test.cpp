// The live threads on the virtual sound card: pink noise through a simulated device under test,
// the band threads, the delay thread and the live calculation thread running as in the
// transfer mode, their table and posts compared with independent answers.

#include "live_oracle.h"
#include "live_rig.h"

#include "live/band_transfer_threads.h"
#include "live/delay_calc_thread.h"
#include "live/live_calc_thread.h"
#include "live/time_delay_finder.h"
#include "support/temp_dir.h"
#include "support/wait.h"
#include "traces/mem_trace.h"
#include "traces/trace_grid.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <tuple>

namespace quorvel::test {
namespace {

std::array<TLiveTransferLine, kLiveLines> CopyTable(LiveAnalyserData& data) {
    std::array<TLiveTransferLine, kLiveLines> copy{};
    if (platform::WaitForSingle(data.Party(), 5000).Acquired()) {
        copy = data.lines;
        data.Party().Release();
    }
    return copy;
}

// Every line below fs/2 has taken at least `count` blocks.
bool Settled(LiveAnalyserData& data, int count) {
    const auto table = CopyTable(data);
    for (int i = 0; i < kLiveLines - 1; ++i)
        if (table[i].count < count && !table[i].ringFull) return false;
    return true;
}

struct DeviceResponse {
    double db, degrees;
};
std::vector<DeviceResponse> TrueResponse(const platform::VirtualDeviceSettings& device, double fs,
                                         const fs::path& folder) {
    {
        std::ofstream sos(folder / "sos.txt");
        sos.precision(17);
        for (const auto& b : device.biquads)
            sos << b.b0 << ' ' << b.b1 << ' ' << b.b2 << ' ' << b.a1 << ' ' << b.a2 << '\n';
        std::ofstream freqs(folder / "freqs.txt");
        freqs.precision(17);
        for (int i = 0; i < kLiveLines - 1; ++i)
            freqs << TraceGridFrequency(fs, i) << '\n';
    }
    std::istringstream in(Oracle({"response", (folder / "sos.txt").string(), std::to_string(fs),
                                  (folder / "freqs.txt").string()},
                                 folder / "oracle.out"));
    std::vector<DeviceResponse> out;
    double f, db, deg;
    while (in >> f >> db >> deg)
        out.push_back({db, deg});
    return out;
}

class LiveThreads : public ::testing::Test {
protected:
    TempDir temp;
};

TEST_F(LiveThreads, TransferTableMatchesTheDeviceAndTheSearchFindsItsDelay) {
    constexpr int kRate = 48000;
    // The 512-point band carries a fixed 0.13 dB bias at the 3 kHz notch; 32 averages keep the
    // random part of the estimate well inside what is left of the 0.2 dB.
    constexpr int kAverages = 32;
    const platform::VirtualDeviceSettings device = TestDevice(kRate);
    CardRig rig(kRate, device);
    LiveAnalyserData data(rig.window, rig.settings(), rig.header());
    data.setLevelLimit(-150.0);
    data.SetAverageCount(kAverages);
    data.liveDelay.store(DelaySamples(kRate));
    data.setLiveMode(kModeTransfer);
    data.StartCalculation();
    data.restartTransfer();
    rig.startFeeder();
    ASSERT_TRUE(rig.pumpUntil([&] { return Settled(data, kAverages); }));
    const auto table = CopyTable(data);

    const auto truth = TrueResponse(device, kRate, temp.path());
    ASSERT_EQ(truth.size(), static_cast<std::size_t>(kLiveLines - 1));
    std::vector<TTracePoint> stored(kLiveLines);
    for (int i = 0; i < kLiveLines - 1; ++i) {
        SCOPED_TRACE(i);
        const TLiveTransferLine& line = table[i];
        const double db = 10.0 * std::log10(line.value1 * line.value1 + line.value2 * line.value2);
        const double degrees = std::atan2(line.value2, line.value1) * 180.0 / std::numbers::pi;
        EXPECT_NEAR(db, truth[i].db, 0.2) << TraceGridFrequency(kRate, i) << " Hz";
        EXPECT_NEAR(std::remainder(degrees - truth[i].degrees, 360.0), 0.0, 3.0)
            << TraceGridFrequency(kRate, i) << " Hz";
        EXPECT_GT(line.coherence, 0.95) << TraceGridFrequency(kRate, i) << " Hz";
        stored[i] = {TraceGridFrequency(kRate, i), std::hypot(line.value1, line.value2),
                     std::atan2(line.value2, line.value1)};
    }
    stored[kLiveLines - 1] = {double(kRate), 0.0, 0.0};

    // Without the delay applied the live response carries the device's 3 ms; summed with the
    // response measured with it, the search must find those 3 ms as its strongest sum.
    data.liveDelay.store(0);
    std::array<std::int64_t, kBandThreadCount + 1> taken{};
    for (int b = 0; b < kBandThreadCount; ++b)
        taken[b] = data.BandThread(b)->BlocksTaken();
    taken[kBandThreadCount] = data.Calculation()->TransferBlocks();
    data.resetData();
    // Every band has taken a window of blocks since the reset.
    ASSERT_TRUE(rig.pumpUntil([&] {
        for (int b = 0; b < kBandThreadCount; ++b)
            if (data.BandThread(b)->BlocksTaken() < taken[b] + kAverages + 2) return false;
        return data.Calculation()->TransferBlocks() >= taken[kBandThreadCount] + kAverages + 2;
    }));
    TMessInfo header = rig.header();
    header.DataType = kDataSmoothed;
    header.Count = kLiveLines;
    TMemTrace trace(1);
    trace.SetCurve(header, stored);
    ASSERT_TRUE(data.StartDelaySuggestion(trace, 100.0, 10000.0, -25.0, 25.0));
    ASSERT_TRUE(rig.pumpUntil([&] { return !rig.searchDone.empty(); }));
    EXPECT_EQ(rig.searchDone.front(), kDelaySearchSucceeded);
    ASSERT_TRUE(data.TakeDelaySuggestion());
    ASSERT_TRUE(data.Suggestions().IsValid(1));
    EXPECT_FALSE(data.Suggestions().GetFlag(1));
    EXPECT_NEAR(std::fabs(data.Suggestions().GetDelayMs(1)), 3.0, 1000.0 / kRate + 1e-9);

    rig.stopFeeder();
    EXPECT_TRUE(data.StopTransfer());
    EXPECT_TRUE(data.StopCalculation());
}

TEST_F(LiveThreads, DelayThreadPostsTheDeviceDelayAtEachRate) {
    for (const int rate : {44100, 48000, 96000}) {
        SCOPED_TRACE(rate);
        CardRig rig(rate, TestDevice(rate));
        LiveAnalyserData data(rig.window, rig.settings(), rig.header());
        data.setLevelLimit(-150.0);
        data.restartTransfer();
        rig.startFeeder();
        ASSERT_TRUE(rig.pumpUntil([&] { return rig.delays.size() >= 3; }));
        for (const std::int32_t d : rig.delays)
            EXPECT_NEAR(d, DelaySamples(rate), 1);
        rig.stopFeeder();
        EXPECT_TRUE(data.StopTransfer());
    }
}

// Mode changes, resets, level changes and restarts while every thread runs; afterwards every
// thread has ended.
TEST_F(LiveThreads, ModeChangesResetsAndStopsWhileRunning) {
    constexpr int kRate = 48000;
    CardRig rig(kRate, TestDevice(kRate), 8.0);
    LiveAnalyserData data(rig.window, rig.settings(), rig.header());
    data.setLevelLimit(-120.0);
    data.SetImpulseBlock(4096, 4);
    data.bandsInUse = 10;
    for (int b = 1; b <= 10; ++b) {
        data.bands[b].lowerBin = b == 1 ? 1 : (1 << (b + 3)) + 1;
        data.bands[b].upperBin = 1 << (b + 4);
    }
    data.StartCalculation();
    rig.startFeeder();
    const int modes[] = {kModeTransfer,  kModeFFT,      kModeRta10, kModeMixed,
                         kModeImpedance, kModeTransfer, kModeRta32};
    for (int round = 0; round < 2; ++round) {
        for (const int mode : modes) {
            data.setLiveMode(mode);
            if (mode == kModeTransfer)
                data.restartTransfer();
            else
                EXPECT_TRUE(data.StopTransfer());
            const std::int64_t seen = rig.repaints;
            ASSERT_TRUE(rig.pumpUntil([&] { return rig.repaints >= seen + 3; }));
            EXPECT_EQ(data.currentMode.load(), mode);
            data.resetData();
            data.setLevelLimit(round ? -100.0 : -130.0);
            data.windowShape.load();
            data.requestedWindowShape.store(static_cast<std::uint8_t>(2 + (round + mode) % 3));
        }
        data.SetImpulseFlag(true);
        const std::int64_t seen = rig.repaints;
        ASSERT_TRUE(rig.pumpUntil([&] { return rig.repaints >= seen + 2; }));
        data.SetImpulseFlag(false);
    }
    data.restartTransfer();
    data.setLiveMode(kModeTransfer);
    EXPECT_TRUE(data.StopTransfer());
    for (int i = 0; i < kBandThreadCount; ++i)
        EXPECT_EQ(data.BandThread(i), nullptr);
    EXPECT_EQ(data.DelayThread(), nullptr);
    EXPECT_TRUE(data.StopCalculation());
    EXPECT_EQ(data.Calculation(), nullptr);
    // Nothing is left to post once everything stopped.
    rig.drainPosts();
    const std::int64_t after = rig.repaints;
    platform::ProcessMessages(std::chrono::milliseconds(200));
    EXPECT_EQ(rig.repaints, after);
    rig.stopFeeder();
}

// Every block length the analyser offers for its impulse view, up to 524288 samples, gives the
// device's impulse response: its peak at the zero point (a quarter of the block) plus the delay.
TEST_F(LiveThreads, EveryOfferedImpulseBlockGivesTheDevicesResponse) {
    constexpr int kRate = 48000;
    platform::VirtualDeviceSettings device = TestDevice(kRate);
    device.biquads.clear();
    CardRig rig(kRate, device, 16.0);
    LiveAnalyserData data(rig.window, rig.settings(), rig.header());
    data.setLevelLimit(-120.0);
    data.setLiveMode(kModeFFT);
    data.StartCalculation();
    rig.startFeeder();
    for (std::int32_t block = 8192; block <= 524288; block *= 2) {
        SCOPED_TRACE(block);
        data.SetImpulseBlock(block, 1);
        ASSERT_EQ(data.GetBlockSize(), block);
        data.SetImpulseFlag(true);
        // The response arrives in the analyser's buffer: its peak where the device puts it.
        const std::size_t expected = static_cast<std::size_t>(block / 4 + DelaySamples(kRate));
        double height = 0.0;
        const auto arrived = [&] {
            if (!platform::WaitForSingle(data.NeedsData(), 1000).Acquired()) return false;
            // The display copy, which the calculation writes only while holding NeedsData.
            const std::vector<double>& shown = data.blockBuffer1;
            if (shown.size() < static_cast<std::size_t>(block / 2)) {
                data.NeedsData().Release();
                return false;
            }
            std::size_t peak = 0;
            for (std::size_t i = 0; i < static_cast<std::size_t>(block / 2); ++i)
                if (std::abs(shown[i]) > std::abs(shown[peak])) peak = i;
            height = shown[peak];
            data.NeedsData().Release();
            return peak == expected;
        };
        EXPECT_TRUE(rig.pumpUntil(arrived));
        data.SetImpulseFlag(false);
        // A flat device at 0 dB: one peak of the height of half the block (the calculator
        // leaves the inverse transform unscaled).
        EXPECT_NEAR(height / (block / 2), 1.0, 0.05);
    }
    rig.stopFeeder();
    EXPECT_TRUE(data.StopCalculation());
}

// A new averaging ring holds no block for the responses it has yet to average (64 of the longest
// length are 64 MiB, which the window's thread would fill while the calculation waits for the
// section): each place takes a block with its first response, and the average over the places
// filled is the device's response, also after the count and then the length change.
TEST_F(LiveThreads, TheImpulseRingTakesABlockOnlyWithItsResponse) {
    constexpr int kRate = 48000;
    platform::VirtualDeviceSettings device = TestDevice(kRate);
    device.biquads.clear();
    CardRig rig(kRate, device, 16.0);
    LiveAnalyserData data(rig.window, rig.settings(), rig.header());
    data.setLevelLimit(-120.0);
    data.setLiveMode(kModeFFT);
    // The places of the ring, and those that hold a block of `length` samples.
    const auto places = [&](std::size_t length) {
        platform::CriticalSectionGuard guard(data.section);
        std::size_t filled = 0, reserved = 0;
        for (const std::vector<double>& block : data.impulseHistory) {
            filled += block.size() == length;
            reserved += block.capacity();
        }
        return std::tuple{data.impulseHistory.size(), filled, reserved};
    };
    data.SetImpulseBlock(kMaxImpulseBlock, 64);
    EXPECT_EQ(places(kMaxImpulseBlock / 2),
              std::tuple(std::size_t{64}, std::size_t{0}, std::size_t{0}));
    data.StartCalculation();
    rig.startFeeder();
    struct Ring {
        std::int32_t block;
        std::int32_t averages;
    };
    for (const Ring ring : {Ring{8192, 3}, Ring{8192, 5}, Ring{16384, 2}}) {
        SCOPED_TRACE(std::to_string(ring.block) + " samples, " + std::to_string(ring.averages) +
                     " averages");
        data.SetImpulseBlock(ring.block, ring.averages);
        data.SetImpulseFlag(true);
        const auto half = static_cast<std::size_t>(ring.block / 2);
        const auto expected = static_cast<std::size_t>(ring.block / 4 + DelaySamples(kRate));
        // The ring full: the display copy holds the average of every place.
        std::size_t peak = 0;
        double height = 0.0;
        const auto full = [&] {
            if (!platform::WaitForSingle(data.NeedsData(), 1000).Acquired()) return false;
            const bool done =
                data.liveIRAverageCount.load() == ring.averages && data.blockBuffer1.size() >= half;
            if (done) {
                peak = 0;
                for (std::size_t i = 0; i < half; ++i)
                    if (std::abs(data.blockBuffer1[i]) > std::abs(data.blockBuffer1[peak]))
                        peak = i;
                height = data.blockBuffer1[peak];
            }
            data.NeedsData().Release();
            return done;
        };
        ASSERT_TRUE(rig.pumpUntil(full));
        EXPECT_EQ(peak, expected);
        // A flat device at 0 dB: the calculator leaves the inverse transform unscaled.
        EXPECT_NEAR(height / static_cast<double>(half), 1.0, 0.05);
        const auto [count, filled, reserved] = places(half);
        EXPECT_EQ(count, static_cast<std::size_t>(ring.averages));
        EXPECT_EQ(filled, count);
        data.SetImpulseFlag(false);
    }
    rig.stopFeeder();
    EXPECT_TRUE(data.StopCalculation());
}

// The window enters the analyser's section without a time-out (a reset, a new impulse block):
// the impulse step computes its response while the window holds the section, and takes the
// section only to put the response into the history, which the display shows once it is free.
TEST_F(LiveThreads, TheImpulseResponseIsComputedWhileTheWindowHoldsTheSection) {
    constexpr int kRate = 48000;
    constexpr std::int32_t kBlock = 8192;
    platform::VirtualDeviceSettings device = TestDevice(kRate);
    device.biquads.clear();
    CardRig rig(kRate, device, 16.0);
    LiveAnalyserData data(rig.window, rig.settings(), rig.header());
    data.setLevelLimit(-120.0);
    data.setLiveMode(kModeFFT);
    data.SetImpulseBlock(kBlock, 1);
    data.SetImpulseFlag(true);
    data.StartCalculation();
    rig.startFeeder();
    {
        platform::CriticalSectionGuard held(data.section);
        EXPECT_TRUE(rig.pumpUntil([&] { return data.Calculation()->ImpulseResponses() >= 1; },
                                  std::chrono::seconds(30)));
    }
    const auto shownPeak = [&] {
        if (!platform::WaitForSingle(data.NeedsData(), 1000).Acquired()) return std::size_t{0};
        const std::vector<double>& shown = data.blockBuffer1;
        std::size_t peak = 0;
        for (std::size_t i = 0; i < std::min(shown.size(), std::size_t{kBlock / 2}); ++i)
            if (std::abs(shown[i]) > std::abs(shown[peak])) peak = i;
        data.NeedsData().Release();
        return peak;
    };
    const auto expected = static_cast<std::size_t>(kBlock / 4 + DelaySamples(kRate));
    EXPECT_TRUE(rig.pumpUntil([&] { return shownPeak() == expected; }));
    rig.stopFeeder();
    EXPECT_TRUE(data.StopCalculation());
}

// The count of averaged responses says that the display copy holds one: whoever holds the
// display copy's lock (a paint, a latch) while the calculation finishes a response sees the
// count still at nothing, for the copy is not yet filled; once the lock is free the response
// arrives in the copy together with its count.
TEST_F(LiveThreads, TheImpulseCountRisesOnlyWithTheFilledDisplayCopy) {
    constexpr int kRate = 48000;
    constexpr std::int32_t kBlock = 8192;
    platform::VirtualDeviceSettings device = TestDevice(kRate);
    device.biquads.clear();
    CardRig rig(kRate, device, 16.0);
    LiveAnalyserData data(rig.window, rig.settings(), rig.header());
    data.setLevelLimit(-120.0);
    data.setLiveMode(kModeFFT);
    data.SetImpulseBlock(kBlock, 1);
    data.SetImpulseFlag(true);
    data.StartCalculation();
    const auto expected = static_cast<std::size_t>(kBlock / 4 + DelaySamples(kRate));
    // The peak of the display copy and its height; the caller holds its lock.
    const auto copyPeak = [&] {
        std::size_t peak = 0;
        for (std::size_t i = 0; i < std::size_t{kBlock / 2}; ++i)
            if (std::abs(data.blockBuffer1[i]) > std::abs(data.blockBuffer1[peak])) peak = i;
        return std::pair{peak, std::abs(data.blockBuffer1[peak])};
    };
    // The mode is taken (which needs the lock) before the test holds the lock, and the card
    // plays only then: no response comes before.
    ASSERT_TRUE(PollUntil([&] { return data.currentMode.load() == kModeFFT; }));
    {
        ASSERT_TRUE(platform::WaitForSingle(data.NeedsData(), 5000).Acquired());
        rig.startFeeder();
        EXPECT_TRUE(PollUntil([&] { return data.Calculation()->ImpulseResponses() >= 1; },
                              std::chrono::seconds(60)));
        // The response is computed; the pass would count it within microseconds of that.
        const bool counted =
            PollUntil([&] { return data.liveIRAverageCount.load() >= 1; }, std::chrono::seconds(2));
        EXPECT_FALSE(counted) << "counted with the display copy's largest sample "
                              << copyPeak().second;
        data.NeedsData().Release();
    }
    const auto shown = [&] {
        if (!platform::WaitForSingle(data.NeedsData(), 1000).Acquired()) return false;
        const bool counted = data.liveIRAverageCount.load() >= 1;
        const auto [peak, height] = copyPeak();
        data.NeedsData().Release();
        EXPECT_TRUE(!counted || height > 0.0) << "counted with the display copy empty";
        return counted && peak == expected;
    };
    EXPECT_TRUE(rig.pumpUntil(shown));
    rig.stopFeeder();
    EXPECT_TRUE(data.StopCalculation());
}

// With the card silent the live threads' reads wait for samples that never come; a stop still
// ends every one of them, and the threads' reads go on once samples come again.
// The transfer picture shows the line table alone: with the reference quiet (the generator off)
// the table stays as it is, and the calculation asks for a repaint at most once a second instead
// of after every cycle; once the signal comes back it asks again after each change.
TEST_F(LiveThreads, AQuietReferenceAsksForNoRepaintOfAnUnchangedTransferPicture) {
    constexpr int kRate = 48000;
    CardRig rig(kRate, TestDevice(kRate), 8.0);
    rig.quiet.store(true);
    LiveAnalyserData data(rig.window, rig.settings(), rig.header());
    data.setLevelLimit(-120.0);
    data.setLiveMode(kModeTransfer);
    data.StartCalculation();
    data.restartTransfer();
    rig.startFeeder();
    // Past the first cycles, which post for the table they find.
    ASSERT_TRUE(rig.pumpUntil([&] { return data.Calculation()->Cycles() >= 5; }));
    rig.drainPosts();
    const std::int64_t seen = rig.repaints;
    const std::int64_t cycles = data.Calculation()->Cycles();
    const auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(rig.pumpUntil([&] { return data.Calculation()->Cycles() >= cycles + 60; }));
    rig.drainPosts();
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_LE(rig.repaints - seen, 1 + static_cast<std::int64_t>(seconds))
        << "over " << data.Calculation()->Cycles() - cycles << " cycles in " << seconds << " s";

    rig.quiet.store(false);
    const std::int64_t loud = rig.repaints;
    const std::int64_t loudCycles = data.Calculation()->Cycles();
    const auto loudStart = std::chrono::steady_clock::now();
    ASSERT_TRUE(rig.pumpUntil([&] { return data.Calculation()->Cycles() >= loudCycles + 100; }));
    rig.drainPosts();
    const double loudSeconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - loudStart).count();
    EXPECT_GT(rig.repaints - loud, 2 + static_cast<std::int64_t>(loudSeconds));
    rig.stopFeeder();
    EXPECT_TRUE(data.StopTransfer());
    EXPECT_TRUE(data.StopCalculation());
}

TEST_F(LiveThreads, StopEndsReadsWaitingForSamples) {
    constexpr int kRate = 48000;
    CardRig rig(kRate, TestDevice(kRate), 8.0);
    LiveAnalyserData data(rig.window, rig.settings(), rig.header());
    data.setLevelLimit(-120.0);
    data.setLiveMode(kModeTransfer);
    // Enough samples for every band's first block (the largest takes kBandTable[0]'s); the
    // second read of each then waits.
    rig.advance(kBandTable[0].fftSize + 4096);
    data.StartCalculation();
    data.restartTransfer();
    // A second pacing signal means the first read is done and the second one waits.
    const auto allWaiting = [&] {
        for (int i = 0; i < kBandThreadCount; ++i)
            if (data.BandThread(i)->Cycles() < 2) return false;
        return true;
    };
    ASSERT_TRUE(rig.pumpUntil(allWaiting));
    // Samples again: the smallest band's waiting read delivers and its block is taken.
    TBandTransferThread& smallest = *data.BandThread(kBandThreadCount - 1);
    const std::int64_t taken = smallest.BlocksTaken();
    rig.advance(8 * 1024);
    ASSERT_TRUE(rig.pumpUntil([&] { return smallest.BlocksTaken() > taken; }));
    EXPECT_TRUE(data.StopTransfer());
    for (int i = 0; i < kBandThreadCount; ++i)
        EXPECT_EQ(data.BandThread(i), nullptr);
    EXPECT_TRUE(data.StopCalculation());
    EXPECT_EQ(data.Calculation(), nullptr);
}

// While the display holds, the band threads rest instead of reading a block at every buffer only
// to drop it; a reset still clears their lines at once, and when the hold ends they take blocks
// again.
TEST_F(LiveThreads, BandsRestWhileTheDisplayHoldsAndGoOnAfterIt) {
    constexpr int kRate = 48000;
    CardRig rig(kRate, TestDevice(kRate), 8.0);
    LiveAnalyserData data(rig.window, rig.settings(), rig.header());
    data.setLevelLimit(-120.0);
    data.setLiveMode(kModeTransfer);
    rig.advance(kBandTable[0].fftSize + 4096);
    data.StartCalculation();
    data.restartTransfer();
    TBandTransferThread& smallest = *data.BandThread(kBandThreadCount - 1);
    const BandParameters& band = smallest.Band();
    ASSERT_TRUE(rig.pumpUntil([&] {
        rig.advance(1024);
        return smallest.BlocksTaken() >= 2;
    }));

    data.SetHold(true);
    const auto allResting = [&] {
        for (int i = 0; i < kBandThreadCount; ++i)
            if (data.BandThread(i)->HeldRests() < 1) return false;
        return true;
    };
    ASSERT_TRUE(rig.pumpUntil([&] {
        rig.advance(1024);
        return allResting();
    }));
    // Many buffers arrive: a resting band does not read them.
    std::array<std::int64_t, kBandThreadCount> cycles{};
    for (int i = 0; i < kBandThreadCount; ++i)
        cycles[i] = data.BandThread(i)->Cycles();
    const std::int64_t taken = smallest.BlocksTaken();
    for (int k = 0; k < 64; ++k)
        rig.advance(1024);
    rig.drainPosts();
    for (int i = 0; i < kBandThreadCount; ++i)
        EXPECT_EQ(data.BandThread(i)->Cycles(), cycles[i]) << "band " << i;
    EXPECT_EQ(smallest.BlocksTaken(), taken);

    // A reset while held clears the band's lines at once.
    ASSERT_GT(CopyTable(data)[band.firstLine].count, 0);
    data.resetData();
    EXPECT_TRUE(rig.pumpUntil([&] {
        const auto table = CopyTable(data);
        for (int k = 0; k < band.lines; ++k)
            if (table[band.firstLine + k].count != 0) return false;
        return true;
    }));

    // The hold ends: blocks are taken again.
    data.SetHold(false);
    EXPECT_TRUE(rig.pumpUntil([&] {
        rig.advance(1024);
        return smallest.BlocksTaken() > taken;
    }));
    EXPECT_TRUE(data.StopTransfer());
    EXPECT_TRUE(data.StopCalculation());
}

// While the display holds, the calculation and delay threads rest as the bands do: buffers
// arrive and no block is read. A mode change is still taken at once, the end of the hold brings
// the cycles back, and a stop ends threads resting in a hold.
TEST_F(LiveThreads, CalculationAndDelayRestWhileTheDisplayHolds) {
    constexpr int kRate = 48000;
    CardRig rig(kRate, TestDevice(kRate), 8.0);
    LiveAnalyserData data(rig.window, rig.settings(), rig.header());
    data.setLevelLimit(-120.0);
    data.setLiveMode(kModeTransfer);
    rig.advance(kLiveBlock + 4096);
    data.StartCalculation();
    data.restartTransfer();
    TMATCALC& calc = *data.Calculation();
    TDelayCalcThread& delay = *data.DelayThread();
    ASSERT_TRUE(rig.pumpUntil([&] {
        rig.advance(1024);
        return calc.Cycles() >= 2;
    }));

    data.SetHold(true);
    ASSERT_TRUE(rig.pumpUntil([&] {
        rig.advance(1024);
        return calc.HeldRests() >= 1 && delay.HeldRests() >= 1;
    }));
    const std::int64_t cycles = calc.Cycles();
    const std::int64_t posts = delay.Posts();
    for (int k = 0; k < 96; ++k)
        rig.advance(1024);
    rig.drainPosts();
    EXPECT_EQ(calc.Cycles(), cycles);
    EXPECT_EQ(delay.Posts(), posts);

    data.setLiveMode(kModeFFT);
    EXPECT_TRUE(rig.pumpUntil([&] { return data.currentMode.load() == kModeFFT; }));
    EXPECT_EQ(calc.Cycles(), cycles);

    data.SetHold(false);
    EXPECT_TRUE(rig.pumpUntil([&] {
        rig.advance(1024);
        return calc.Cycles() > cycles;
    }));

    data.SetHold(true);
    const std::int64_t rests = calc.HeldRests();
    ASSERT_TRUE(rig.pumpUntil([&] {
        rig.advance(1024);
        return calc.HeldRests() > rests;
    }));
    EXPECT_TRUE(data.StopTransfer());
    EXPECT_TRUE(data.StopCalculation());
}

} // namespace
} // namespace quorvel::test
