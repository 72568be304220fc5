// The ASIO driver object over the ASIO-like layer on the virtual sound card (manual clock): what
// the output fill writes comes back on the reference input bit for bit, two buffers later, for
// every sample type the layer delivers; the settings, the crash marker and the capture read.

#include "audio/asio_driver.h"
#include "audio/asio_samples.h"
#include "audio/audio_control.h"
#include "audio/sample_conversion.h"
#include "audio/small_info_window.h"
#include "core/error_log.h"
#include "core/isolated_user.h"
#include "core/language_texts.h"
#include "platform/audio/asio_api.h"
#include "platform/audio/virtual_sound_card.h"
#include "platform/ini.h"
#include "platform/sync/synchronize.h"
#include "platform/sync/thread_role.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace quorvel {
namespace {

using platform::AsioHostOptions;

// What the fill played, sample by sample, as doubles before conversion.
std::vector<double>& played() {
    static std::vector<double> p;
    return p;
}

double signalSample(std::size_t n) {
    // Loud enough to reach the top bits, never beyond full scale, and different every sample.
    return 0.9 * std::sin(0.0123 * static_cast<double>(n)) *
           std::cos(0.00071 * static_cast<double>(n));
}

void testFill(std::uint8_t* block, std::int32_t n, std::int32_t format) {
    std::vector<double> x(static_cast<std::size_t>(n));
    for (std::int32_t i = 0; i < n; ++i) {
        x[static_cast<std::size_t>(i)] = signalSample(played().size());
        played().push_back(x[static_cast<std::size_t>(i)]);
    }
    WriteOutputSamples(x.data(), n, block, format,
                       static_cast<std::size_t>(OutputSampleBytes(format)));
}

struct AsioRig {
    explicit AsioRig(AsioHostOptions options = {}) {
        platform::SetUiThread();
        options.stallTimeoutMs = 0; // the manual clock stands still between advances
        platform::VirtualDeviceSettings quiet;
        quiet.noiseDb = platform::kNoNoiseDb;
        quiet.room = platform::VirtualRoom::None;
        auto c =
            std::make_unique<platform::VirtualSoundCard>(quiet, platform::VirtualClock::Manual);
        card = c.get();
        std::vector<std::unique_ptr<platform::AudioBackend>> b;
        b.push_back(std::move(c));
        devices = std::make_unique<platform::AudioDevices>(std::move(b));
        host = std::make_unique<platform::AsioHost>(*devices, options);
        SetAsioHost(host.get());
        window = platform::RegisterWindow(
            [this](platform::MessageId m, platform::WParam w, platform::LParam l) {
                if (m == platform::WM_AUDIOCMD && w == kAudioHeartbeat) ++heartbeats;
                if (m == platform::WM_ASIOCMD && io) io->HandleMessage(w, l);
                return platform::MessageResult{0};
            });
        settings = (user.dir / "AudioSettings140.ini").string();
        played().clear();
    }
    ~AsioRig() {
        SetAudioDriver(kAudioDriverNone, nullptr);
        io.reset();
        SetAsioHost(nullptr);
        platform::UnregisterWindow(window);
        while (platform::ProcessMessages()) {
        }
    }
    TASIOIO& make() {
        io = std::make_unique<TASIOIO>(settings, window);
        return *io;
    }

    test::IsolatedUser user;
    platform::VirtualSoundCard* card = nullptr;
    std::unique_ptr<platform::AudioDevices> devices;
    std::unique_ptr<platform::AsioHost> host;
    platform::WindowHandle window = platform::kNoWindow;
    std::string settings;
    std::unique_ptr<TASIOIO> io;
    std::int64_t heartbeats = 0;
};

class AsioRoundTrip : public ::testing::TestWithParam<std::int32_t> {};

TEST_P(AsioRoundTrip, ReferenceInputIsTheFillTwoBuffersLaterBitForBit) {
    AsioHostOptions options;
    options.sampleType = GetParam();
    AsioRig rig(options);
    TASIOIO& io = rig.make();
    ASSERT_TRUE(io.IsAvailable());
    ASSERT_EQ(io.DriverCount(), 1);
    EXPECT_EQ(io.DriverName(0), "VIRTUAL SOUND CARD");
    ASSERT_EQ(AsioState(), kAsioInitialised);
    EXPECT_EQ(io.InputChannelCount(), 2);
    EXPECT_EQ(io.OutputChannelCount(1), 2);
    EXPECT_EQ(io.OutputChannelCount(2), 1); // one stereo group
    ASSERT_TRUE(io.SetChannels(0, 1, 0));
    ASSERT_TRUE(io.StartIO(testFill));
    ASSERT_EQ(AsioState(), kAsioRunning);
    const std::int32_t format = AsioSampleTypeToFormat(GetParam());
    EXPECT_EQ(io.InputFormat(), format);
    EXPECT_EQ(io.OutputFormat(), format);
    const std::int32_t b = io.BufferSize();
    ASSERT_EQ(b, 256);
    ASSERT_TRUE(SetAudioDriver(kAudioDriverAsio, &io));

    constexpr int kSwitches = 40;
    const std::uint64_t faults = platform::RealTimeWaitFaults();
    ASSERT_EQ(rig.card->Advance(kSwitches * b), kSwitches);
    EXPECT_EQ(platform::RealTimeWaitFaults(), faults); // the switches never sleep in a wait
    ASSERT_EQ(io.Rings()->FramesWritten(), std::int64_t{kSwitches} * b); // exactly b per switch

    const std::int32_t total = kSwitches * b;
    std::vector<double> a(static_cast<std::size_t>(total)), m(static_cast<std::size_t>(total));
    std::int32_t last = -1;
    ASSERT_TRUE(ReadInputBlock(a.data(), m.data(), total, 0, false, 0, false, last));
    // The first two buffers are silence: the switch before the first fill, then the card's period.
    for (std::int32_t i = 0; i < 2 * b; ++i)
        ASSERT_EQ(a[static_cast<std::size_t>(i)], 0.0) << i;
    for (std::int32_t i = 2 * b; i < total; ++i) {
        std::uint8_t bytes[8];
        const double x = played()[static_cast<std::size_t>(i - 2 * b)];
        WriteOutputSamples(&x, 1, bytes, format, 8);
        double expected = 0;
        ConvertAsioInput(bytes, 1, format, &expected);
        ASSERT_EQ(a[static_cast<std::size_t>(i)], expected) << "frame " << i;
    }
    EXPECT_GT(*std::max_element(a.begin(), a.end()), 0.8);
    while (platform::ProcessMessages()) {
    }
    EXPECT_GE(rig.heartbeats, kSwitches);
    SetAudioDriver(kAudioDriverNone, nullptr);
    io.CloseDriver(true);
    EXPECT_EQ(AsioState(), kAsioNoDriver);
    EXPECT_FALSE(platform::IniFile(rig.settings).ReadBool(kAsioSection, "CRASHED", true));
}

INSTANTIATE_TEST_SUITE_P(EveryLayerType, AsioRoundTrip,
                         ::testing::Values(platform::ASIOSTInt16LSB, platform::ASIOSTInt24LSB,
                                           platform::ASIOSTInt32LSB, platform::ASIOSTFloat32LSB,
                                           platform::ASIOSTFloat64LSB, platform::ASIOSTInt16MSB,
                                           platform::ASIOSTInt24MSB, platform::ASIOSTInt32MSB));

TEST(AsioDriver, SinceResetReadWaitsForTheLatchAtTheNextSwitch) {
    AsioRig rig;
    TASIOIO& io = rig.make();
    ASSERT_TRUE(io.StartIO(testFill));
    ASSERT_TRUE(SetAudioDriver(kAudioDriverAsio, &io));
    std::vector<double> a(4096), m(4096);
    std::int32_t last = -1;
    // A fresh object asks for a latch; until a switch made it, nothing counts as since the reset.
    EXPECT_FALSE(ReadInputBlock(a.data(), m.data(), 16, 0, false, 0, true, last));
    rig.card->Advance(256);
    EXPECT_FALSE(ReadInputBlock(a.data(), m.data(), 4096, 4096, false, 0, true, last));
    rig.card->Advance(2048);
    EXPECT_FALSE(ReadInputBlock(a.data(), m.data(), 4096, 4096, false, 0, true, last));
    rig.card->Advance(2048);
    EXPECT_TRUE(ReadInputBlock(a.data(), m.data(), 4096, 4096, false, 0, true, last));
    io.ResetSamplingCounter();
    EXPECT_FALSE(ReadInputBlock(a.data(), m.data(), 4096, 0, false, 0, true, last));
}

TEST(AsioDriver, IndirectProcessingArrivesAsMessagesWithTheHalf) {
    AsioHostOptions options;
    options.directProcess = false;
    AsioRig rig(options);
    TASIOIO& io = rig.make();
    ASSERT_TRUE(io.StartIO(testFill));
    rig.card->Advance(4 * 256);
    EXPECT_EQ(io.Rings()->FramesWritten(), 0); // nothing until the window handles them
    while (platform::ProcessMessages()) {
    }
    EXPECT_EQ(io.Rings()->FramesWritten(), 4 * 256);
}

TEST(AsioDriver, WithoutLayerOrDriverAsioIsUnavailableWithoutABox) {
    test::IsolatedUser user;
    SetAsioHost(nullptr);
    TASIOIO io((user.dir / "a.ini").string(), platform::kNoWindow);
    EXPECT_FALSE(io.IsAvailable());
    EXPECT_EQ(io.DriverCount(), -1);
    EXPECT_EQ(AsioState(), kAsioNoDriver);
    EXPECT_EQ(io.DriverName(0), "---");
}

TEST(AsioDriver, SettingsSurviveAndTheCrashMarkerDisablesTheDriver) {
    AsioRig rig;
    {
        TASIOIO& io = rig.make();
        io.SetOutputChannelMode(3);
        io.SetSplitRefID(1);
        io.SetDelayMode(2);
        io.SetScanFlag(false);
        io.SaveSettings();
        rig.io.reset();
    }
    platform::IniFile ini(rig.settings);
    EXPECT_EQ(ini.ReadString(kAsioSection, "Treiber", ""), "VIRTUAL SOUND CARD");
    EXPECT_EQ(ini.ReadInteger("Common", "SampleRate", 0), 48000);
    EXPECT_EQ(ini.ReadInteger(kAsioSection, "Buffer", 0), 256);
    {
        TASIOIO& io = rig.make();
        EXPECT_EQ(io.GetOutputChannelMode(), 3);
        EXPECT_EQ(io.GetDelayMode(), 2);
        EXPECT_FALSE(io.GetScanFlag());
        rig.io.reset();
    }
    // The program died inside a driver call: the marker stays, the next object disables it.
    ini.WriteString(kAsioSection, "CRASHDRIVER", "VIRTUAL SOUND CARD");
    ini.WriteBool(kAsioSection, "CRASHED", true);
    TASIOIO& io = rig.make();
    EXPECT_TRUE(io.GetCrashedFlag());
    EXPECT_TRUE(io.HasDisabledDrivers());
    EXPECT_TRUE(io.IsDriverDisabled(0));
    EXPECT_FALSE(io.OpenDriver(0, false));
    // The marker stays for the audio settings page, which tells the user and clears it.
    EXPECT_TRUE(platform::IniFile(rig.settings).ReadBool(kAsioSection, "CRASHED", false));
    io.ClearCrashMarker();
    EXPECT_FALSE(platform::IniFile(rig.settings).ReadBool(kAsioSection, "CRASHED", true));
    ASSERT_TRUE(io.ReenableDriver(0));
    EXPECT_FALSE(io.HasDisabledDrivers());
    EXPECT_EQ(platform::IniFile(rig.settings).ReadInteger(kAsioSection, "CC", -1), 0);
    EXPECT_EQ(io.ReenabledDriverIndex(), 0);
    EXPECT_TRUE(io.OpenDriver(0, false));
}

// The start shows each of its steps in the small status window, near the top right of the screen,
// with the buffers it creates: one output channel in mode 1, a channel pair in mode 2.
TEST(AsioDriver, TheStartShowsItsStepsInAStatusWindow) {
    struct Case {
        std::int32_t mode;
        const char* buffers;
    } cases[] = {{1, "Create ASIO Buffers (mono out)"}, {2, "Create ASIO Buffers (Two channels)"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        AsioRig rig;
        TASIOIO& io = rig.make();
        io.SetOutputChannelMode(c.mode);
        ASSERT_TRUE(io.SetChannels(0, 1, 0));
        std::vector<SmallInfoWindowEvent> events;
        const SmallInfoWindowHandler previous =
            SetSmallInfoWindowHandler([&](const SmallInfoWindowEvent& e) { events.push_back(e); });
        const bool started = io.StartIO(testFill);
        SetSmallInfoWindowHandler(previous);
        ASSERT_TRUE(started);
        ASSERT_FALSE(events.empty());
        const SmallInfoWindowEvent& open = events.front();
        EXPECT_EQ(open.kind, SmallInfoWindowEvent::Kind::Open);
        EXPECT_EQ(open.caption, "Start ASIO IO");
        EXPECT_EQ(open.text, "Start ASIO IO Device");
        EXPECT_EQ(open.top, InfoWindowTop::BelowOwnHeight);
        EXPECT_EQ(open.rightMargin, 20);
        std::vector<std::string> texts;
        for (const SmallInfoWindowEvent& e : events)
            if (e.id == open.id && e.kind == SmallInfoWindowEvent::Kind::Text)
                texts.push_back(e.text);
        EXPECT_EQ(texts, (std::vector<std::string>{
                             "Get Buffer Information", "Set Buffer Memory, Size: 256",
                             "Assing Output Processing", "Prepare Buffer Information", c.buffers,
                             "Fill Output Buffers", "Start ASIO Input and Output"}));
        EXPECT_EQ(events.back().kind, SmallInfoWindowEvent::Kind::Close);
        EXPECT_EQ(events.back().id, open.id);
    }
}

// With the setting "Debug" the opening, the driver test, the start, the driver's questions, a
// restart on other channels and the stop leave their traces in the error log; the description
// gives the latency with three digits.
TEST(AsioDriver, WithDebugTheDriverCallsLeaveTheirTracesInTheLog) {
    AsioHostOptions options;
    options.preferredBufferSize = 8192;
    AsioRig rig(options);
    platform::IniFile(rig.settings).WriteBool(kAsioSection, "Debug", true);
    TASIOIO& io = rig.make();
    ASSERT_TRUE(io.TestDriver(0));
    ASSERT_TRUE(io.OpenDriver(0, false));
    EXPECT_NE(io.DescribeSettings(false).find(": 171.0, "), std::string::npos)
        << io.DescribeSettings(false);
    ASSERT_TRUE(io.StartIO(testFill));
    io.SetChannelsAndRestart(1, 0, 0);
    io.StoppeTreiber();
    const std::string log = test::readFile(rig.user.dir / "log" / kErrorLogFileName);
    std::size_t at = 0;
    for (const char* trace :
         {"Enter Check", "Call stop from 412", "-> Start okay",
          "Start vor Step 2: 2, NIC: 2, Noc: 2, SR: 48000", "Start Check", "Testcreate: 3",
          "Enter StoppeTreiber: 3", "Enter Test 1", "A new Start 2", "B: Int32LSB", "messages7",
          "Create Buffer B: 3", "Create Fertig: 3", "StartIT", "Endstart: 4", "CSF: 1730",
          "Endstart: 4", "Enter StoppeTreiber: 4"}) {
        const std::size_t found = log.find(trace, at);
        EXPECT_NE(found, std::string::npos) << trace << "\n" << log;
        if (found != std::string::npos) at = found;
    }
}

// A driver instance of the layer whose stop and buffer release answer as a test says, and which
// notes, when its buffers are released, how many heartbeats the window had had by then.
class AnsweringDriver final : public platform::AsioDriver {
public:
    AnsweringDriver(std::unique_ptr<platform::AsioDriver> inner, platform::AsioError stopAnswer,
                    platform::AsioError disposeAnswer, std::function<void()> disposing)
        : inner_(std::move(inner)), stopAnswer_(stopAnswer), disposeAnswer_(disposeAnswer),
          disposing_(std::move(disposing)) {}
    std::int32_t init(std::uintptr_t h) override { return inner_->init(h); }
    std::string getDriverName() override { return inner_->getDriverName(); }
    std::int32_t getDriverVersion() override { return inner_->getDriverVersion(); }
    std::string getErrorMessage() override { return inner_->getErrorMessage(); }
    platform::AsioError start() override { return inner_->start(); }
    platform::AsioError stop() override {
        inner_->stop();
        return stopAnswer_;
    }
    platform::AsioError getChannels(std::int32_t* i, std::int32_t* o) override {
        return inner_->getChannels(i, o);
    }
    platform::AsioError getLatencies(std::int32_t* i, std::int32_t* o) override {
        return inner_->getLatencies(i, o);
    }
    platform::AsioError getBufferSize(std::int32_t* a, std::int32_t* b, std::int32_t* c,
                                      std::int32_t* d) override {
        return inner_->getBufferSize(a, b, c, d);
    }
    platform::AsioError canSampleRate(double r) override { return inner_->canSampleRate(r); }
    platform::AsioError getSampleRate(double* r) override { return inner_->getSampleRate(r); }
    platform::AsioError setSampleRate(double r) override { return inner_->setSampleRate(r); }
    platform::AsioError getClockSources(platform::AsioClockSource* s, std::int32_t* n) override {
        return inner_->getClockSources(s, n);
    }
    platform::AsioError setClockSource(std::int32_t i) override {
        return inner_->setClockSource(i);
    }
    platform::AsioError getSamplePosition(std::int64_t* s, std::int64_t* t) override {
        return inner_->getSamplePosition(s, t);
    }
    platform::AsioError getChannelInfo(platform::AsioChannelInfo* i) override {
        const platform::AsioError e = inner_->getChannelInfo(i);
        return i && i->isInput == 0 && outputInfo ? *outputInfo : e;
    }
    platform::AsioError createBuffers(platform::AsioBufferInfo* i, std::int32_t n,
                                      std::int32_t size,
                                      const platform::AsioCallbacks* c) override {
        return inner_->createBuffers(i, n, size, c);
    }
    platform::AsioError disposeBuffers() override {
        if (disposing_) disposing_();
        inner_->disposeBuffers();
        return disposeAnswer_;
    }
    platform::AsioError controlPanel() override { return inner_->controlPanel(); }
    platform::AsioError future(std::int32_t s, void* o) override { return inner_->future(s, o); }
    platform::AsioError outputReady() override { return inner_->outputReady(); }
    std::string LastError() const override { return inner_->LastError(); }

    // What the question for an output channel's type answers when set (the type is given all
    // the same).
    const platform::AsioError* outputInfo = nullptr;

private:
    std::unique_ptr<platform::AsioDriver> inner_;
    platform::AsioError stopAnswer_, disposeAnswer_;
    std::function<void()> disposing_;
};

// Closing a running driver: the buffer switches it posted before the stop are served while its
// buffers still exist, and a stop or a release the driver refuses is told in a box, in the
// user's language.
TEST(AsioDriver, TheCloseServesWaitingSwitchesAndTellsOfRefusedCalls) {
    struct Case {
        platform::AsioError stop, dispose;
        const char* language;
        std::vector<std::string> texts;
        const char* caption;
    } cases[] = {
        {platform::ASE_OK, platform::ASE_OK, nullptr, {}, ""},
        {platform::ASE_HWMalfunction,
         platform::ASE_SUCCESS,
         nullptr,
         {"Hardware is malfunctioning."},
         "ASIO DLL"},
        {platform::ASE_OK, -5, nullptr, {"Unknow ASIO Error, ID: -5"}, "ASIO DLL"},
        {platform::ASE_InvalidMode,
         platform::ASE_NoMemory,
         "Deutsch.qllf",
         {"Die Hardware ist in einem falschen Modus oder wird in einem falschen Modus benutzt.",
          "Nicht genug Speicher, um die Anfrage auszuführen."},
         "ASIO DLL"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.texts.empty() ? "accepted" : c.texts.front());
        if (c.language) {
            ASSERT_EQ(LoadLanguageFile(std::string(QUORVEL_SOURCE_DIR) + "/lang/" + c.language),
                      kLanguageComplete);
        }
        std::int64_t heartbeatsAtRelease = -1; // outlives the rig's driver
        AsioHostOptions options;
        options.directProcess = false;
        AsioRig rig(options);
        rig.host->SetInstanceWrapper([&](std::unique_ptr<platform::AsioDriver> inner) {
            return std::make_unique<AnsweringDriver>(std::move(inner), c.stop, c.dispose,
                                                     [&] { heartbeatsAtRelease = rig.heartbeats; });
        });
        TASIOIO& io = rig.make();
        ASSERT_TRUE(io.StartIO(testFill));
        while (platform::ProcessMessages()) {
        }
        const std::int64_t before = rig.heartbeats;
        rig.card->Advance(4 * 256); // four switches wait as messages
        test::RecordedBoxes boxes;
        io.CloseDriver(true);
        ClearLanguageTexts();
        EXPECT_EQ(AsioState(), kAsioNoDriver);
        EXPECT_EQ(heartbeatsAtRelease, before + 4);
        std::vector<std::string> texts;
        for (const MessageBoxRequest& b : boxes.boxes) {
            texts.push_back(b.text);
            EXPECT_EQ(b.caption, c.caption);
            EXPECT_EQ(b.icon, MessageIcon::Stop);
        }
        EXPECT_EQ(texts, c.texts);
        // The guarded close took its crash marker away again.
        EXPECT_FALSE(platform::IniFile(rig.settings).ReadBool(kAsioSection, "CRASHED", true));
    }
}

// The type of the one output channel is asked for with a box for a refused answer; of a channel
// pair only the first one's type is read, its answer not examined. The start goes on with what
// the driver gave.
TEST(AsioDriver, ARefusedOutputTypeIsToldForTheOneOutputOnly) {
    for (const std::int32_t mode : {1, 2}) {
        SCOPED_TRACE(mode);
        platform::AsioError outputInfo = platform::ASE_OK;
        AsioRig rig;
        rig.host->SetInstanceWrapper([&outputInfo](std::unique_ptr<platform::AsioDriver> inner) {
            auto d = std::make_unique<AnsweringDriver>(std::move(inner), platform::ASE_OK,
                                                       platform::ASE_OK, nullptr);
            d->outputInfo = &outputInfo;
            return d;
        });
        TASIOIO& io = rig.make();
        io.SetOutputChannelMode(mode);
        ASSERT_TRUE(io.SetChannels(0, 1, 0));
        outputInfo = platform::ASE_InvalidParameter;
        test::RecordedBoxes boxes;
        EXPECT_TRUE(io.StartIO(testFill));
        std::vector<std::string> texts;
        for (const MessageBoxRequest& b : boxes.boxes)
            texts.push_back(b.caption + ": " + b.text);
        EXPECT_EQ(texts, mode == 1 ? std::vector<std::string>{"ASIO DLL: Input parameter invalid."}
                                   : std::vector<std::string>{});
        outputInfo = platform::ASE_OK;
    }
}

TEST(AsioDriver, ErrorTextsAndSampleTypeNames) {
    EXPECT_EQ(AsioErrorToText(0), "Success");
    EXPECT_EQ(AsioErrorToText(-997), "Hardware is in a bad mode or used in a bad mode.");
    EXPECT_EQ(AsioErrorToText(5), "Unknow ASIO Error, ID: 5");
    EXPECT_EQ(AsioSampleTypeName(27), "Int32LSB24");
    EXPECT_EQ(AsioSampleTypeToFormat(27), -1);
    EXPECT_EQ(AsioSampleTypeName(99), "");
    EXPECT_EQ(AsioFormatBits(4), 64);
}

} // namespace
} // namespace quorvel
