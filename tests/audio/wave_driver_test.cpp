#include "audio/wave_driver.h"

#include "audio/small_info_window.h"
#include "card_loop.h"
#include "core/error_log.h"
#include "core/global_settings.h"
#include "core/language_texts.h"
#include "support/temp_dir.h"
#include "wave_rig.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

namespace quorvel {
namespace {

using test::throughTheCard;
using test::WaveRig;
using test::WaveSettings;

std::string errorLog(const WaveRig& rig) {
    return test::readFile(rig.user.dir / "log" / kErrorLogFileName);
}

// Records the status windows instead of showing them.
class RecordedInfoWindows {
public:
    RecordedInfoWindows() {
        previous_ = SetSmallInfoWindowHandler(
            [this](const SmallInfoWindowEvent& e) { events.push_back(e); });
    }
    ~RecordedInfoWindows() { SetSmallInfoWindowHandler(previous_); }
    std::vector<std::string> texts(std::uint64_t id) const {
        std::vector<std::string> t;
        for (const auto& e : events)
            if (e.id == id && e.kind == SmallInfoWindowEvent::Kind::Text) t.push_back(e.text);
        return t;
    }
    std::vector<SmallInfoWindowEvent> events;

private:
    SmallInfoWindowHandler previous_;
};

TEST(WaveDriver, CreationReadsTheSettingsAndTestsTheFormat) {
    WaveRig rig;
    WaveSettings s;
    s.rate = 96000;
    s.resIn = 24;
    s.resOut = 16;
    s.extIn = false;
    s.ibs = 1500;
    s.obs = 2500;
    TWaveIO& d = rig.makeDriver(s);
    EXPECT_EQ(d.InputDeviceCount(), 1);
    EXPECT_EQ(d.OutputDeviceCount(), 1);
    EXPECT_EQ(d.InputDeviceName(0), "Virtual Sound Card");
    EXPECT_EQ(d.OutputDeviceName(0), "Virtual Sound Card");
    EXPECT_EQ(d.InputDeviceName(1), "");
    EXPECT_EQ(d.GetSampleRate(), 96000);
    EXPECT_EQ(d.GetInputResolution(), 24);
    EXPECT_EQ(d.GetOutputResolution(), 16);
    EXPECT_FALSE(d.GetExtendedIn());
    EXPECT_TRUE(d.GetExtendedOut());
    EXPECT_EQ(d.GetInputBufferSize(), 1500);
    EXPECT_EQ(d.GetOutputBufferSize(), 2500);
    EXPECT_EQ(d.FormatFlags(), kWaveIn16 | kWaveOut16 | kWaveOut24);
    EXPECT_TRUE(d.Stopped());
    EXPECT_FALSE(d.Started());
}

TEST(WaveDriver, MissingAndUnusableSettings) {
    WaveRig rig;
    // No file at all: the defaults.
    TWaveIO& d = rig.makeDriverFromFile();
    EXPECT_EQ(d.GetSampleRate(), 48000);
    EXPECT_EQ(d.GetInputResolution(), 16);
    EXPECT_EQ(d.GetOutputResolution(), 16);
    EXPECT_EQ(d.GetInputBufferSize(), 2000);
    EXPECT_EQ(d.GetOutputBufferSize(), 2000);
    EXPECT_TRUE(d.GetExtendedIn());
    EXPECT_TRUE(d.GetExtendedOut());
    EXPECT_EQ(d.InputDevice(), 0);

    // Values the driver cannot work with give the defaults; a stored device that is gone
    // selects device 0; a rate no device takes leaves the rate at 0.
    WaveSettings s;
    s.resIn = 20;
    s.resOut = 8;
    s.ibs = 0;
    s.obs = 3000000;
    s.input = "Unplugged Microphone";
    s.rate = 12345;
    TWaveIO& bad = rig.makeDriver(s);
    EXPECT_EQ(bad.GetInputResolution(), 16);
    EXPECT_EQ(bad.GetOutputResolution(), 16);
    EXPECT_EQ(bad.GetInputBufferSize(), 2000);
    EXPECT_EQ(bad.GetOutputBufferSize(), 2000);
    EXPECT_EQ(bad.InputDevice(), 0);
    EXPECT_EQ(bad.GetSampleRate(), 0);
    EXPECT_NE(errorLog(rig).find("Wavecheck: Open Input WaveIO 16 Ext, SR: 12345:"),
              std::string::npos);
    s.ibs = -5;
    EXPECT_EQ(rig.makeDriver(s).GetInputBufferSize(), 2000);
}

TEST(WaveDriver, FormatTestRules) {
    WaveRig rig;
    TWaveIO& d = rig.makeDriver();
    struct Case {
        std::int32_t rate;
        bool extOut, extIn;
        std::int32_t in, out;
        std::int32_t flags;
        bool ok;
    };
    constexpr std::int32_t all16 = kWaveIn16 | kWaveOut16;
    const Case cases[] = {
        // ext out on excludes 32-bit output, off excludes 24-bit output; 24- and 32-bit input
        // need ext in.
        {48000, true, true, 0, 0, all16 | kWaveIn24 | kWaveIn32 | kWaveOut24, true},
        {48000, false, true, 0, 0, all16 | kWaveIn24 | kWaveIn32 | kWaveOut32, true},
        {44100, true, false, 0, 0, all16 | kWaveOut24, true},
        {44100, false, false, 0, 0, all16 | kWaveOut32, true},
        // 1000 Hz and less: nothing usable, nothing tried.
        {1000, true, true, 0, 0, 0, false},
        {-48000, true, true, 0, 0, 0, false},
        // A missing device answers for its own direction only.
        {48000, true, true, -1, 0, kWaveOut16 | kWaveOut24, false},
        {48000, false, false, 0, -1, kWaveIn16, false},
        {48000, true, true, 0, 5, kWaveIn16 | kWaveIn24 | kWaveIn32, false},
    };
    for (const Case& c : cases) {
        std::int32_t flags = -1;
        EXPECT_EQ(d.ScanFormats(c.rate, c.extOut, c.extIn, c.in, c.out, flags), c.ok) << c.rate;
        EXPECT_EQ(flags, c.flags) << c.rate << " " << c.extOut << c.extIn << " " << c.in << c.out;
        EXPECT_EQ(d.FormatFlags(), c.flags);
    }
}

TEST(WaveDriver, NoDevices) {
    test::IsolatedUser user;
    platform::AudioDevices none({});
    platform::WaveApi wave(none);
    TWaveIO d(wave, (user.dir / "AudioSettings140.ini").string(), platform::kNoWindow);
    EXPECT_EQ(d.InputDeviceCount(), -1);
    EXPECT_EQ(d.OutputDeviceCount(), -1);
    EXPECT_EQ(d.GetSampleRate(), 0);
    EXPECT_FALSE(d.Start({}));
    EXPECT_TRUE(d.Stopped());
}

// The steps of a start and a stop as the status window shows them, the buffers they leave, and
// the heartbeat per input buffer.
TEST(WaveDriver, StartAndStop) {
    RecordedInfoWindows windows;
    WaveRig rig;
    WaveSettings s;
    s.resOut = 24;
    s.extIn = false;
    s.resIn = 16;
    TWaveIO& d = rig.makeDriver(s);
    ASSERT_TRUE(rig.start({}));
    EXPECT_TRUE(d.Started());
    EXPECT_FALSE(d.Stopped());
    EXPECT_EQ(d.OutputBuffersQueued(), 4);
    EXPECT_EQ(d.InputBuffersQueued(), 4);
    ASSERT_NE(d.Rings(), nullptr);
    ASSERT_FALSE(windows.events.empty());
    const SmallInfoWindowEvent open = windows.events.front();
    EXPECT_EQ(open.kind, SmallInfoWindowEvent::Kind::Open);
    EXPECT_EQ(open.caption, "Start Wave Audio");
    EXPECT_EQ(open.top, InfoWindowTop::BelowOwnHeight);
    EXPECT_EQ(open.rightMargin, 20);
    const std::vector<std::string> startSteps = {
        "Set Out Format, Res: 24",
        "Get Out Memory",
        "Open Out Driver (Extended Format)",
        "Check for volume control",
        "Prepare Out Headers",
        "Write Out Data",
        "Set Input Format, Res: 16",
        "Get Memory for Input",
        "Open Wave Input Driver (Default Format)",
        "Prepare Out Header",
        "Start Output",
        "Start Input",
        "Start Wave Audio Done",
    };
    EXPECT_EQ(windows.texts(open.id), startSteps);
    EXPECT_EQ(windows.events.back().kind, SmallInfoWindowEvent::Kind::Close);
    EXPECT_TRUE(rig.pumpUntil([&] { return d.OutputOpen() && d.InputOpen(); }));

    ASSERT_TRUE(rig.run(5 * 2000));
    EXPECT_EQ(rig.heartbeats, rig.inputData);
    EXPECT_GE(rig.heartbeats, 5);

    windows.events.clear();
    EXPECT_TRUE(d.Stop());
    EXPECT_TRUE(d.Stopped());
    EXPECT_FALSE(d.Started());
    EXPECT_FALSE(d.OutputOpen());
    EXPECT_FALSE(d.InputOpen());
    EXPECT_EQ(d.OutputBuffersQueued(), 0);
    EXPECT_EQ(d.InputBuffersQueued(), 0);
    EXPECT_EQ(d.Rings(), nullptr);
    ASSERT_FALSE(windows.events.empty());
    EXPECT_EQ(windows.events.front().caption, "Exit Windows Wave Driver");
    EXPECT_EQ(windows.events.front().text, "Terminate wave driver");
    EXPECT_EQ(windows.events.front().top, InfoWindowTop::Margin);
    const std::vector<std::string> stopSteps = {
        "Wait for output", "Closing Output",    "Wait for Input",
        "Closing Input",   "Freeing Resources", "Done end wave driver",
    };
    EXPECT_EQ(windows.texts(windows.events.front().id), stopSteps);
    double a[8], b[8];
    std::int32_t lastPos = -1;
    EXPECT_FALSE(ReadInputBlock(a, b, 8, 0, false, 0, false, lastPos));
    EXPECT_FALSE(d.ReadBlock(a, b, 8, 0, false, 0, false, false, lastPos));
    // The device is free again: the same driver starts once more.
    EXPECT_TRUE(d.Start({}));
    EXPECT_TRUE(d.Stop());
    EXPECT_TRUE(d.Stop()); // stopping a stopped driver changes nothing
    EXPECT_EQ(errorLog(rig).find("Wavecheck"), std::string::npos) << errorLog(rig);
}

// Input that the device hands back after the stop (a partly filled buffer) is not converted:
// new rings continue exactly where the old ones ended.
TEST(WaveDriver, BuffersReturnedByTheStopLeaveTheRingsAlone) {
    WaveRig rig;
    TWaveIO& d = rig.makeDriver();
    ASSERT_TRUE(rig.start([](double* buf, std::int32_t n) { std::fill(buf, buf + n, 0.5); }));
    ASSERT_TRUE(rig.run(3 * 2000));
    rig.card->Advance(1000); // half a buffer of data waits in the device
    const std::int32_t index = d.Rings()->WriteIndex();
    const std::int64_t dataBefore = rig.inputData;
    ASSERT_TRUE(d.Stop());
    // The partly filled buffer comes back through the layer's notifier thread, some time after
    // the stop: the stopped driver must be handed it before the next start.
    EXPECT_TRUE(rig.pumpUntil([&] { return rig.inputData > dataBefore; }))
        << "the partly filled buffer never came back";
    ASSERT_TRUE(d.Start({}));
    EXPECT_EQ(d.Rings()->WriteIndex(), index);
    EXPECT_EQ(d.Rings()->ResetMark(), index);
}

// A driver that falls behind its device (the buffers come back while it is busy elsewhere) marks
// a dropout in the capture: blocks that may hold the gap say so, blocks read once it is past do
// not.
TEST(WaveDriver, FallingBehindTheDeviceMarksADropout) {
    WaveRig rig;
    TWaveIO& d = rig.makeDriver();
    ASSERT_TRUE(rig.start({}));
    ASSERT_TRUE(rig.run(5 * 2000));
    std::vector<double> a(2000), b(2000);
    const auto newestHasDropout = [&] {
        std::int32_t lastPos = -1;
        EXPECT_TRUE(ReadInputBlock(a.data(), b.data(), 2000, 0, false, 0, false, lastPos));
        return CaptureDropoutSince(lastPos, 2000);
    };
    EXPECT_FALSE(newestHasDropout());
    // The device runs through its four buffers and on, with nobody to hand them back.
    const std::int64_t dataBefore = rig.inputData;
    rig.card->Advance(6 * 2000);
    ASSERT_TRUE(rig.pumpUntil([&] {
        return rig.inputData >= dataBefore + kWaveBufferCount &&
               d.InputBuffersQueued() == kWaveBufferCount;
    }));
    EXPECT_TRUE(newestHasDropout());
    // From here the driver keeps up again.
    rig.framesRun = 0;
    rig.outputDoneAtStart = rig.outputDone;
    rig.inputDataAtStart = rig.inputData;
    ASSERT_TRUE(rig.run(8 * 2000));
    EXPECT_FALSE(newestHasDropout());
}

TEST(WaveDriver, SampleConversionOfEveryResolution) {
    const double values[] = {0.0,  0.5, -0.5, 0.123456789, -0.987654321, 1.0,      -1.0,     1.25,
                             -3.0, NAN, 1e-9, 0.25,        -1e-6,        0.999999, -0.999999};
    constexpr int kCount = sizeof values / sizeof values[0];
    for (const int outBits : {16, 24, 32}) {
        for (const int inBits : {16, 24, 32}) {
            SCOPED_TRACE(std::to_string(outBits) + " to " + std::to_string(inBits));
            WaveRig rig;
            WaveSettings s;
            s.resOut = outBits;
            s.resIn = inBits;
            s.extOut = outBits != 32; // 32-bit output is the plain format
            TWaveIO& d = rig.makeDriver(s);
            std::int64_t played = 0;
            ASSERT_TRUE(rig.start([&](double* buf, std::int32_t n) {
                for (std::int32_t i = 0; i < n; ++i, ++played)
                    buf[i] = values[played % kCount];
            }));
            ASSERT_TRUE(rig.run(6 * 2000 + 2 * WaveRig::kPeriod));
            // The played samples start after four buffers of silence and one period.
            constexpr std::int32_t kLatency = 4 * 2000 + WaveRig::kPeriod;
            const auto total = static_cast<std::int32_t>(d.Rings()->FramesWritten());
            std::vector<double> a(total), b(total);
            std::int32_t lastPos = -1;
            ASSERT_TRUE(ReadInputBlock(a.data(), b.data(), total, 0, false, 0, false, lastPos));
            for (std::int32_t t = 0; t < total; ++t) {
                const double expected =
                    t < kLatency ? 0.0
                                 : throughTheCard(values[(t - kLatency) % kCount], outBits, inBits);
                ASSERT_EQ(a[t], expected) << "frame " << t;
            }
        }
    }
    // A full-scale 24-bit input sample, bytes FF FF 7F: (2^31 - 256) / (2^31 - 1).
    EXPECT_EQ(throughTheCard(1.0, 32, 24), (2147483648.0 - 256) / 2147483647.0);
}

TEST(WaveDriver, FailedStartClosesWhatItOpened) {
    WaveRig rig(WaveRig::quietCard(), true);
    TWaveIO& d = rig.makeDriver();
    ASSERT_EQ(d.OutputDeviceCount(), 2);
    WaveSetupChoice choice;
    choice.inputDevice = 0;  // the virtual card opens
    choice.outputDevice = 1; // the broken device does not
    choice.sampleRate = 48000;
    choice.inputResolution = 32;
    choice.outputResolution = 32;
    d.ApplySetupChoice(choice);
    EXPECT_FALSE(d.Start({}));
    EXPECT_FALSE(d.Started());
    EXPECT_TRUE(d.Stopped());
    EXPECT_EQ(d.Rings(), nullptr);
    EXPECT_EQ(d.InputBuffersQueued(), 0);
    EXPECT_TRUE(rig.pumpUntil([&] { return !d.InputOpen(); }));
    EXPECT_NE(errorLog(rig).find("Wavecheck: Open Out:"), std::string::npos);
    // The input device was let go: the card takes a stream of its own again.
    struct Silent final : platform::AudioCallback {
        void Process(const double*, double*, int, platform::AudioStatus) noexcept override {}
    } silent;
    EXPECT_TRUE(rig.card->Open({0, 48000, 2, 2, 64}, silent).stream);
}

TEST(WaveDriver, VolumeIsFullWhileRunningAndRestoredAtTheStop) {
    WaveRig rig;
    TWaveIO& d = rig.makeDriver();
    // The layer keeps a volume per device, whichever handle set it.
    auto volumeOf = [&](platform::WaveOutHandle h) {
        std::uint32_t v = 0;
        EXPECT_EQ(rig.wave->OutGetVolume(h, &v), platform::MMSYSERR_NOERROR);
        return v;
    };
    platform::WaveOutHandle h{};
    ASSERT_EQ(rig.wave->OutOpen(&h, 0, platform::MakePcmFormat(48000, 16, 2, false),
                                platform::kNoWindow, 0, platform::CALLBACK_NULL),
              platform::MMSYSERR_NOERROR);
    constexpr std::uint32_t kQuiet = 0x20004000;
    rig.wave->OutSetVolume(h, kQuiet);
    rig.wave->OutClose(h);

    ASSERT_TRUE(rig.start({}));
    ASSERT_TRUE(rig.pumpUntil([&] { return d.OutputOpen(); }));
    const auto open = std::find_if(rig.messages.begin(), rig.messages.end(),
                                   [](const auto& m) { return m.msg == platform::MM_WOM_OPEN; });
    ASSERT_NE(open, rig.messages.end());
    EXPECT_EQ(volumeOf(static_cast<platform::WaveOutHandle>(open->wParam)), 0xFFFFFFFFu);
    ASSERT_TRUE(d.Stop());

    ASSERT_EQ(rig.wave->OutOpen(&h, 0, platform::MakePcmFormat(48000, 16, 2, false),
                                platform::kNoWindow, 0, platform::CALLBACK_NULL),
              platform::MMSYSERR_NOERROR);
    EXPECT_EQ(volumeOf(h), kQuiet);
    rig.wave->OutClose(h);
}

// Notifications of an earlier run's devices, or of buffers that are not the driver's, change
// nothing.
TEST(WaveDriver, StrayNotificationsAreDropped) {
    WaveRig rig;
    TWaveIO& d = rig.makeDriver();
    ASSERT_TRUE(rig.start({}));
    ASSERT_TRUE(rig.run(2000));
    ASSERT_TRUE(d.Stop());
    ASSERT_TRUE(rig.start({}));
    ASSERT_TRUE(rig.run(2000));
    const auto old = std::find_if(rig.messages.begin(), rig.messages.end(),
                                  [](const auto& m) { return m.msg == platform::MM_WOM_DONE; });
    ASSERT_NE(old, rig.messages.end());
    EXPECT_TRUE(d.HandleMessage(platform::MM_WOM_DONE, old->wParam, old->lParam));
    EXPECT_TRUE(d.HandleMessage(platform::MM_WIM_CLOSE, 999999, 0));
    EXPECT_EQ(d.OutputBuffersQueued(), 4);
    EXPECT_TRUE(d.InputOpen());
    platform::WaveHeader foreign;
    d.OutputBufferDone(&foreign);
    d.InputBufferDone(&foreign);
    d.OutputBufferDone(nullptr);
    EXPECT_EQ(d.OutputBuffersQueued(), 4);
    EXPECT_EQ(d.InputBuffersQueued(), 4);
    EXPECT_FALSE(d.HandleMessage(platform::WM_AUDIOCMD, 27, 0));
    // Without a driver the main window has nothing to hand over and no heartbeat to post.
    const std::int64_t beats = rig.heartbeats;
    EXPECT_TRUE(DispatchWaveMessage(nullptr, rig.window, platform::MM_WIM_DATA, 1, 0));
    EXPECT_FALSE(DispatchWaveMessage(nullptr, rig.window, platform::WM_VIEWCMD, 1, 0));
    platform::ProcessMessages();
    EXPECT_EQ(rig.heartbeats, beats);
}

TEST(WaveDriver, SettingsAreSavedAndDescribed) {
    WaveRig rig;
    WaveSettings s;
    s.rate = 44100;
    s.resIn = 24;
    s.resOut = 32;
    s.extOut = false;
    s.ibs = 1234;
    s.obs = 4321;
    TWaveIO& d = rig.makeDriver(s);
    std::filesystem::remove(rig.settingsFile);
    d.SaveSettings();
    const std::string text = test::readFile(rig.settingsFile);
    EXPECT_NE(text.find("Ext out=0"), std::string::npos) << text;
    const platform::IniFile ini(rig.settingsFile);
    EXPECT_EQ(ini.ReadString("WAVE", "Input"), "Virtual Sound Card");
    EXPECT_EQ(ini.ReadString("WAVE", "Output"), "Virtual Sound Card");
    EXPECT_EQ(ini.ReadInteger("WAVE", "SampleRate", 0), 44100);
    EXPECT_EQ(ini.ReadInteger("Common", "SampleRate", 0), 44100);
    EXPECT_EQ(ini.ReadInteger("WAVE", "Res In", 0), 24);
    EXPECT_EQ(ini.ReadInteger("WAVE", "Res Out", 0), 32);
    EXPECT_TRUE(ini.ReadBool("WAVE", "Ext In", false));
    EXPECT_EQ(ini.ReadInteger("WAVE", "IBS", 0), 1234);
    EXPECT_EQ(ini.ReadInteger("WAVE", "OBS", 0), 4321);
    // Read back by a new driver, the same.
    TWaveIO& again = rig.makeDriverFromFile();
    EXPECT_EQ(again.GetSampleRate(), 44100);
    EXPECT_EQ(again.GetInputBufferSize(), 1234);
    EXPECT_FALSE(again.GetExtendedOut());

    std::string lines;
    for (int i = 0; i < kLanguageTextCount; ++i)
        lines += "T" + std::to_string(i) + "\r\n";
    LoadLanguageText(lines);
    EXPECT_EQ(again.DescribeSettings(false),
              "T384, T98: Virtual Sound Card, T246: 24 T778, T99: Virtual Sound Card, T246: 32 "
              "T778, T746: 44.10 T757");
    EXPECT_EQ(again.DescribeSettings(true),
              "T384\r\rT98: Virtual Sound Card, T246: 24 T778\rT99: Virtual Sound Card, T246: 32 "
              "T778\r\rT746: 44.10 T757");
    ClearLanguageTexts();
}

TEST(WaveDriver, RateRefusedByTheFormatTestIsStillSaved) {
    WaveRig rig;
    WaveSettings s;
    s.rate = 12345;
    TWaveIO& d = rig.makeDriver(s);
    ASSERT_EQ(d.GetSampleRate(), 0);
    d.SaveSettings();
    EXPECT_EQ(platform::IniFile(rig.settingsFile).ReadInteger("WAVE", "SampleRate", 0), 12345);
}

TEST(WaveDriver, SetupDialog) {
    WaveRig rig;
    TWaveIO& d = rig.makeDriver();
    ASSERT_TRUE(rig.start({}));
    // Without a page nothing is chosen, but a running driver is stopped all the same.
    const WaveSetupDialog previous = SetWaveSetupDialog({});
    EXPECT_FALSE(d.ShowSetupDialog({}));
    EXPECT_TRUE(d.Stopped());

    WaveSetupCaptions seen;
    std::optional<WaveSetupChoice> answer;
    SetWaveSetupDialog([&](TWaveIO& driver, const WaveSetupCaptions& captions) {
        EXPECT_EQ(&driver, &d);
        seen = captions;
        return answer;
    });
    EXPECT_FALSE(d.ShowSetupDialog({"In", "Ext", "Cancel", "OK", "Out"})); // Cancel
    EXPECT_EQ(seen.outputGroup, "Out");
    EXPECT_EQ(d.GetSampleRate(), 48000);

    WaveSetupChoice choice;
    choice.sampleRate = 44100;
    choice.inputResolution = 24;
    choice.outputResolution = 16;
    choice.inputBufferMs = 30; // 1323 frames at 44.1 kHz
    choice.outputBufferMs = 0; // kept
    choice.extendedIn = true;
    choice.extendedOut = false;
    answer = choice;
    EXPECT_TRUE(d.ShowSetupDialog({}));
    EXPECT_EQ(d.GetSampleRate(), 44100);
    EXPECT_EQ(d.GetInputResolution(), 24);
    EXPECT_EQ(d.GetOutputResolution(), 16);
    EXPECT_EQ(d.GetInputBufferSize(), 1323);
    EXPECT_EQ(d.GetOutputBufferSize(), 2000);
    EXPECT_FALSE(d.GetExtendedOut());
    SetWaveSetupDialog(previous);
}

TEST(WaveDriver, WaveCheckLogsTheStep) {
    WaveRig rig;
    EXPECT_TRUE(WaveCheck(platform::MMSYSERR_NOERROR, "fine"));
    EXPECT_FALSE(WaveCheck(platform::WAVERR_BADFORMAT, "Open Out"));
    EXPECT_FALSE(WaveCheck(12345, "Odd"));
    const std::string log = errorLog(rig);
    EXPECT_NE(log.find("Wavecheck: Open Out:The device does not support this sample format."),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("Wavecheck: Odd:"), std::string::npos);
    EXPECT_EQ(log.find("fine"), std::string::npos);
}

// The driver takes itself away from the capture read when it goes.
TEST(WaveDriver, DestroyingARunningDriver) {
    WaveRig rig;
    rig.makeDriver();
    ASSERT_TRUE(rig.start({}));
    ASSERT_TRUE(rig.run(2000));
    double a[4], b[4];
    std::int32_t lastPos = -1;
    EXPECT_TRUE(ReadInputBlock(a, b, 4, 0, false, 0, false, lastPos));
    rig.driver.reset();
    EXPECT_EQ(GlobalSettings().AudioDriver, kAudioDriverNone);
    EXPECT_FALSE(ReadInputBlock(a, b, 4, 0, false, 0, false, lastPos));
    // Its late notifications find no driver.
    while (platform::ProcessMessages()) {
    }
}

} // namespace
} // namespace quorvel
