#include "audio/direct_driver.h"

#include "card_loop.h"
#include "core/error_log.h"
#include "core/language_texts.h"
#include "core/progress_window.h"
#include "direct_rig.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

namespace quorvel {
namespace {

using test::DirectRig;
using test::DirectSettings;
using test::throughTheCard;

std::string errorLog(const DirectRig& rig) {
    return test::readFile(rig.user.dir / "log" / kErrorLogFileName);
}

TEST(DirectDriver, ResultTextsAndTheDebugBox) {
    EXPECT_EQ(DirectSoundResultText(platform::DS_OK), "The request completed successfully.");
    EXPECT_EQ(DirectSoundResultText(platform::DSERR_BADFORMAT),
              "The specified wave format is not supported.");
    EXPECT_EQ(DirectSoundResultText(platform::DSERR_NODRIVER),
              "No sound driver is available for use.");
    EXPECT_EQ(DirectSoundResultText(-12345), "Unrecognized Error");
    test::IsolatedUser user;
    test::RecordedBoxes boxes;
    SetDirectSoundDebug(false);
    EXPECT_TRUE(DirectSoundCheck(platform::DS_OK, "step"));
    EXPECT_TRUE(DirectSoundCheck(5, "step")); // any result that is not negative
    EXPECT_FALSE(DirectSoundCheck(platform::DSERR_BADFORMAT, "Quiet"));
    EXPECT_TRUE(boxes.boxes.empty());
    SetDirectSoundDebug(true);
    EXPECT_FALSE(DirectSoundCheck(platform::DSERR_BADFORMAT, "Loud"));
    EXPECT_FALSE(DirectSoundCheck(-2, "Small"));
    SetDirectSoundDebug(false);
    ASSERT_EQ(boxes.boxes.size(), 2u);
    EXPECT_EQ(boxes.boxes[0].caption, "Loud");
    EXPECT_EQ(boxes.boxes[0].text, "80DD000C: The specified wave format is not supported.");
    EXPECT_TRUE(boxes.boxes[0].systemModal);
    EXPECT_EQ(boxes.boxes[1].text, "FFFFFFFE: Unrecognized Error");
}

TEST(DirectDriver, CreationReadsTheSettingsAndTestsTheFormat) {
    DirectRig rig;
    DirectSettings s;
    s.rate = 44100;
    s.resIn = 24;
    s.resOut = 32;
    s.ibs = 999;
    s.obs = 777;
    TDirectIO& d = rig.makeDriver(s);
    EXPECT_EQ(d.InputDeviceCount(), 1);
    EXPECT_EQ(d.OutputDeviceCount(), 1);
    EXPECT_EQ(d.InputDeviceName(0), "VIRTUAL SOUND CARD");
    EXPECT_EQ(d.InputDeviceName(1), "Not listed");
    EXPECT_EQ(d.OutputDeviceName(-1), "Output not listed");
    EXPECT_EQ(d.GetSampleRate(), 44100);
    EXPECT_EQ(d.GetInputResolution(), 24);
    EXPECT_EQ(d.GetOutputResolution(), 32);
    EXPECT_EQ(d.GetInputBufferSize(), 999);
    EXPECT_EQ(d.GetOutputBufferSize(), 777);
    EXPECT_TRUE(d.UseFullDuplex());
    EXPECT_EQ(d.FormatFlags(),
              kDirectIn16 | kDirectIn24 | kDirectIn32 | kDirectOut16 | kDirectOut24 | kDirectOut32);

    // A rate the card refuses falls back to 48000; unknown resolutions and buffer sizes to the
    // defaults; an unknown device name to the first device.
    s.rate = 12345;
    s.resIn = 20;
    s.ibs = 0;
    s.obs = -5;
    s.input = "GONE";
    TDirectIO& e = rig.makeDriver(s);
    EXPECT_EQ(e.GetSampleRate(), 48000);
    EXPECT_EQ(e.GetInputResolution(), 16);
    EXPECT_EQ(e.GetInputBufferSize(), kDefaultDirectIbs);
    EXPECT_EQ(e.GetOutputBufferSize(), kDefaultDirectObs);
    EXPECT_EQ(e.InputDevice(), 0);
    EXPECT_EQ(e.FormatFlags(), 0);
}

// Which pairs each scan tests and how the flags come from them: with the extensible formats off
// only 16-bit pairs can pass, in both kinds of scan.
TEST(DirectDriver, FormatScans) {
    DirectRig rig;
    TDirectIO& d = rig.makeDriver();
    constexpr std::int32_t kAll =
        kDirectIn16 | kDirectIn24 | kDirectIn32 | kDirectOut16 | kDirectOut24 | kDirectOut32;
    struct Case {
        bool fullDuplex;
        bool ext;
        std::int32_t rate;
        bool passes;
        std::int32_t flags;
    };
    const Case cases[] = {
        {true, true, 48000, true, kAll},
        {false, true, 48000, true, kAll},
        {true, false, 48000, true, kDirectIn16 | kDirectOut16},
        {false, false, 44100, true, kDirectIn16 | kDirectOut16},
        {true, true, 12345, false, 0},
        {false, true, 12345, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.fullDuplex) + " " + std::to_string(c.ext) + " " +
                     std::to_string(c.rate));
        bool fullDuplex = c.fullDuplex;
        EXPECT_EQ(d.ScanFormats(fullDuplex, c.rate, 0, 0, c.ext, c.ext), c.passes);
        EXPECT_EQ(d.FormatFlags(), c.flags);
        EXPECT_EQ(fullDuplex, c.fullDuplex); // the driver's own choice after a full-duplex scan
    }
    // With force split start a full-duplex scan reports that choice.
    d.SetForceSplitStart(true);
    bool fullDuplex = true;
    EXPECT_TRUE(d.ScanFormats(fullDuplex, 48000, 0, 0, true, true));
    EXPECT_FALSE(fullDuplex);
    // Devices past the lists pass nothing.
    EXPECT_FALSE(d.CheckNormal(16, 16, 3, 0, true, true, 48000));
    EXPECT_FALSE(d.CheckFullDuplex(16, 16, 0, 3, true, true, 48000));
}

// A full-duplex test whose device does not return within 4000 ms is abandoned; both devices are
// marked hung and later scans do not try them again until the lists are read anew. The
// abandoned starter lets go of the device once it returns.
TEST(DirectDriver, HangingFullDuplexCreation) {
    DirectRig rig(true);
    TDirectIO& d = rig.makeDriver();
    ASSERT_EQ(d.InputDeviceCount(), 2);
    ASSERT_EQ(d.InputDeviceName(1), "HANGING: STUCK CARD");
    std::vector<ProgressWindowEvent> progress;
    const ProgressWindowHandler previous =
        SetProgressWindowHandler([&](const ProgressWindowEvent& e) { progress.push_back(e); });
    const auto before = std::chrono::steady_clock::now();
    EXPECT_FALSE(d.CheckFullDuplex(16, 16, 1, 1, true, true, 48000));
    EXPECT_GE(std::chrono::steady_clock::now() - before, std::chrono::milliseconds(3900));
    SetProgressWindowHandler(previous);
    // The wait shows a progress window named after the capture device from its tenth poll on,
    // its gauge moving with the polls, and takes it away at the end.
    ASSERT_FALSE(progress.empty());
    EXPECT_EQ(progress.front().kind, ProgressWindowEvent::Kind::Open);
    EXPECT_EQ(progress.front().caption, "HANGING: STUCK CARD");
    EXPECT_EQ(progress.front().maximum, 350);
    int positions = 0, lastPosition = 0, shownAt = -1;
    for (const ProgressWindowEvent& e : progress) {
        if (e.kind == ProgressWindowEvent::Kind::Position) {
            ++positions;
            EXPECT_GT(e.position, lastPosition);
            lastPosition = e.position;
        }
        if (e.kind == ProgressWindowEvent::Kind::Show) shownAt = positions;
    }
    EXPECT_EQ(shownAt, 10);
    EXPECT_GT(positions, 100);
    EXPECT_EQ(progress.back().kind, ProgressWindowEvent::Kind::Close);
    EXPECT_TRUE(DSCaptureDevices()[1].hung);
    EXPECT_TRUE(DSOutputDevices()[1].hung);
    EXPECT_FALSE(DSCaptureDevices()[0].hung);
    bool fullDuplex = true;
    EXPECT_FALSE(d.ScanFormats(fullDuplex, 48000, 1, 0, true, true));
    EXPECT_EQ(rig.hanging->Opens(), 1); // no pair with a hung device was tried
    EXPECT_EQ(d.FormatFlags(), 0);
    // The healthy pair still passes, and a new listing forgets the marks.
    EXPECT_TRUE(d.ScanFormats(fullDuplex, 48000, 0, 0, true, true));
    rig.hanging->Release();
    DirectSoundEnumerate(*rig.api);
    EXPECT_FALSE(DSCaptureDevices()[1].hung);
}

// What the reference input holds at frame t of a run that plays `table` from the output ring:
// the output one period late. A full-duplex start fills only the first half of the output
// buffer before playing, so its second half plays silence once; a split start fills it whole.
double expectedReference(const std::vector<double>& table, std::int32_t t, bool split,
                         std::int32_t obs, int outBits, int inBits) {
    const std::int32_t played = t - DirectRig::kPeriod;
    const std::int32_t gapStart = 2 * obs;
    const std::int32_t gap = split ? 0 : 2 * obs;
    if (played < 0 || (played >= gapStart && played < gapStart + gap)) return 0.0;
    const std::int32_t k = played < gapStart ? played : played - gap;
    return throughTheCard(table[static_cast<std::size_t>(k) % table.size()], outBits, inBits);
}

struct RoundTrip {
    bool split;
    int outBits;
    int inBits;
};

class DirectRoundTrip : public ::testing::TestWithParam<RoundTrip> {};

// The generator's table comes back bit-exact on the reference input one period after it was
// played.
TEST_P(DirectRoundTrip, TableComesBackBitExact) {
    const RoundTrip c = GetParam();
    DirectRig rig;
    DirectSettings s;
    s.forceSplit = c.split;
    s.resOut = c.outBits;
    s.resIn = c.inBits;
    TDirectIO& d = rig.makeDriver(s);
    rig.playTable();
    ASSERT_TRUE(rig.start());
    EXPECT_EQ(d.FullDuplexRunning(), !c.split);
    constexpr int kSteps = 12;
    ASSERT_TRUE(rig.run(kSteps, s.ibs, 1));
    EXPECT_EQ(rig.driver->Notifications(), kSteps);
    EXPECT_TRUE(DirectRig::pumpUntil([&] { return rig.heartbeats == kSteps; }));

    const std::int32_t total = kSteps * s.ibs;
    std::vector<double> a(total), b(total);
    std::int32_t lastPos = -1;
    ASSERT_TRUE(ReadInputBlock(a.data(), b.data(), total, 0, false, 0, false, lastPos));
    for (std::int32_t t = 0; t < total; ++t)
        ASSERT_EQ(a[t], expectedReference(rig.table, t, c.split, s.obs, c.outBits, c.inBits))
            << "frame " << t;
    EXPECT_EQ(errorLog(rig), "");
}

INSTANTIATE_TEST_SUITE_P(Resolutions, DirectRoundTrip,
                         ::testing::Values(RoundTrip{false, 16, 16}, RoundTrip{false, 24, 32},
                                           RoundTrip{false, 32, 24}, RoundTrip{true, 16, 16},
                                           RoundTrip{true, 32, 32}, RoundTrip{true, 24, 16}));

// Steps of three quarters of the capture buffer: every other step crosses both notifications,
// and the second usually finds the capture position where the first read ended. Equal positions
// then mean nothing new, so that read takes nothing and the rings hold each recorded frame
// once; a read that comes late finds a whole buffer behind equal positions and takes it all.
TEST(DirectDriver, EqualCapturePositionsReadNothing) {
    DirectRig rig;
    TDirectIO& d = rig.makeDriver();
    rig.playTable(3);
    ASSERT_TRUE(rig.start());
    constexpr int kStep = 1536;
    // Each step's notifications are waited for before the next step: a notification event set
    // again before the capture thread took it would count once.
    for (const int notifications : {1, 2, 1, 2})
        ASSERT_TRUE(rig.run(1, kStep, notifications));
    EXPECT_EQ(d.Notifications(), 6);
    // Nothing was read twice: at most what the card recorded, at least up to the last
    // notification.
    const auto total = static_cast<std::int32_t>(d.Rings()->FramesWritten() - rig.framesAtStart);
    EXPECT_LE(total, 4 * kStep);
    EXPECT_EQ(d.CaptureOverruns(), 0);
    EXPECT_GE(total, rig.lastNotified());
    std::vector<double> a(total), b(total);
    std::int32_t lastPos = -1;
    ASSERT_TRUE(ReadInputBlock(a.data(), b.data(), total, 0, false, 0, false, lastPos));
    for (std::int32_t t = 0; t < total; ++t)
        ASSERT_EQ(a[t], expectedReference(rig.table, t, false, 1024, 16, 16)) << t;
}

// Threads that keep every core busy while they live, at the priority the program runs at.
class CoreLoad {
public:
    CoreLoad() {
        const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
        for (unsigned i = 0; i < cores; ++i)
            threads_.emplace_back([this] {
                std::uint64_t x = 1;
                while (!stop_.load(std::memory_order_relaxed))
                    x = x * 6364136223846793005ULL + 1;
                sink_.fetch_add(x, std::memory_order_relaxed);
            });
    }
    ~CoreLoad() {
        stop_.store(true);
        for (std::thread& t : threads_)
            t.join();
    }

private:
    std::atomic<bool> stop_{false};
    std::atomic<std::uint64_t> sink_{0};
    std::vector<std::thread> threads_;
};

// The card on its real-time clock with every core busy, the output silent (as the idle live
// analyser has it, when the card runs its periods in batches): over 150 notifications (five
// seconds) the capture thread loses no block, and every recorded frame reaches the rings. A
// capture thread that takes a notification up to a few tenths of a second late still keeps up.
TEST(DirectDriver, CaptureLosesNoBlockUnderLoad) {
#if defined(__SANITIZE_THREAD__)
    // The thread sanitiser slows the capture thread several times over, so that it cannot keep
    // pace with a clock that runs in real time: the Release build measures this.
    GTEST_SKIP() << "real-time test, not under ThreadSanitizer";
#endif
    DirectRig rig(false, platform::VirtualClock::RealTime);
    DirectSettings s;
    s.ibs = kDefaultDirectIbs;
    s.obs = kDefaultDirectObs;
    GlobalSettings().Priority.Sampling = 2; // the program's default: normal
    TDirectIO& d = rig.makeDriver(s);
    const CoreLoad load;
    ASSERT_TRUE(rig.start());
    ASSERT_TRUE(
        DirectRig::pumpUntil([&] { return d.Notifications() >= 150; }, std::chrono::seconds(60)));
    EXPECT_EQ(d.CaptureOverruns(), 0);
    const std::int64_t notifications = d.Notifications();
    const std::int64_t frames = d.Rings()->FramesWritten() - rig.framesAtStart;
    EXPECT_GE(frames, (notifications - 1) * s.ibs);
    EXPECT_TRUE(d.Stop());
    EXPECT_EQ(errorLog(rig).find("capture overrun"), std::string::npos);
}

TEST(DirectDriver, StopAndStartAgain) {
    DirectRig rig;
    TDirectIO& d = rig.makeDriver();
    rig.playTable();
    ASSERT_TRUE(rig.start());
    EXPECT_TRUE(d.Started());
    EXPECT_FALSE(d.Stopped());
    ASSERT_TRUE(rig.run(3, 1024, 1));
    const std::int32_t index = d.Rings()->WriteIndex();
    EXPECT_TRUE(d.Stop());
    EXPECT_TRUE(d.Stopped());
    EXPECT_FALSE(d.Started());
    EXPECT_EQ(d.Rings(), nullptr);
    double a[8], b[8];
    std::int32_t lastPos = -1;
    EXPECT_FALSE(ReadInputBlock(a, b, 8, 0, false, 0, false, lastPos));
    EXPECT_TRUE(d.Stop()); // a stopped driver stops again without harm
    // The device is free again; the new rings continue where the old ones ended.
    ASSERT_TRUE(rig.start());
    EXPECT_EQ(d.Rings()->WriteIndex(), index);
    ASSERT_TRUE(rig.run(2, 1024, 1));
    EXPECT_TRUE(d.Stop());
}

// A device that stops delivering (a server gone, a card unplugged): after nine seconds without a
// notification the capture thread asks the main window for the audio setup; the stop still
// ends at once.
TEST(DirectDriver, SilentDeviceAsksForTheSetup) {
    DirectRig rig;
    TDirectIO& d = rig.makeDriver();
    ASSERT_TRUE(rig.start());
    EXPECT_TRUE(
        DirectRig::pumpUntil([&] { return rig.setupRequests >= 1; }, std::chrono::seconds(30)));
    EXPECT_EQ(rig.heartbeats, 0);
    const auto before = std::chrono::steady_clock::now();
    EXPECT_TRUE(d.Stop());
    EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(5));
}

TEST(DirectDriver, SettingsAreSavedAndDescribed) {
    DirectRig rig;
    DirectSettings s;
    s.rate = 44100;
    s.resIn = 24;
    TDirectIO& d = rig.makeDriver(s);
    DirectSetupChoice choice;
    choice.sampleRate = 48000;
    choice.inputResolution = 32;
    choice.outputResolution = 24;
    choice.inputBufferMs = 30;
    choice.outputBufferMs = 4; // not above 4: kept
    choice.extendedIn = true;
    choice.extendedOut = false;
    choice.forceSplitStart = true;
    d.ApplySetupChoice(choice);
    EXPECT_EQ(d.GetInputBufferSize(), 1440);
    EXPECT_EQ(d.GetOutputBufferSize(), 1024);
    d.SaveSettings();
    const platform::IniFile ini(rig.settingsFile);
    EXPECT_EQ(ini.ReadInteger("COMMON", "SampleRate", 0), 48000);
    EXPECT_EQ(ini.ReadString("direct", "input", ""), "VIRTUAL SOUND CARD");
    EXPECT_TRUE(ini.ReadBool("Direct", "Force split start", false));
    rig.driver.reset();
    rig.driver = std::make_unique<TDirectIO>(*rig.api, rig.settingsFile, rig.window);
    TDirectIO& e = *rig.driver;
    EXPECT_EQ(e.GetSampleRate(), 48000);
    EXPECT_EQ(e.GetInputResolution(), 32);
    EXPECT_EQ(e.GetOutputResolution(), 24);
    EXPECT_EQ(e.GetInputBufferSize(), 1440);
    EXPECT_FALSE(e.GetExtendedOut());
    EXPECT_TRUE(e.ForceSplitStart());
    EXPECT_FALSE(e.UseFullDuplex());
    EXPECT_EQ(e.DescribeSettings(true).find("Full Duplex Interface"), std::string::npos);
    e.SetForceSplitStart(false);
    const std::string text = e.DescribeSettings(true);
    const auto line = text.find("\rFull Duplex Interface\r");
    ASSERT_NE(line, std::string::npos) << text;
    EXPECT_NE(text.find("VIRTUAL SOUND CARD"), std::string::npos);
    EXPECT_NE(text.find("48.00"), std::string::npos);
    EXPECT_LT(line, text.find("48.00"));
}

TEST(DirectDriver, SetupDialogAppliesOnlyOk) {
    DirectRig rig;
    TDirectIO& d = rig.makeDriver();
    DirectSetupCaptions seen;
    bool answer = false;
    const auto previous = SetDirectSetupDialog(
        [&](TDirectIO&, const DirectSetupCaptions& captions) -> std::optional<DirectSetupChoice> {
            seen = captions;
            if (!answer) return std::nullopt;
            DirectSetupChoice c;
            c.sampleRate = 44100;
            c.inputResolution = 24;
            c.outputResolution = 24;
            return c;
        });
    DirectSetupCaptions captions;
    captions.ok = "OK!";
    EXPECT_FALSE(d.ShowSetupDialog(captions));
    EXPECT_EQ(seen.ok, "OK!");
    EXPECT_EQ(d.GetSampleRate(), 48000);
    answer = true;
    EXPECT_TRUE(d.ShowSetupDialog(captions));
    EXPECT_EQ(d.GetSampleRate(), 44100);
    EXPECT_EQ(d.GetInputResolution(), 24);
    SetDirectSetupDialog(previous);
}

} // namespace
} // namespace quorvel
