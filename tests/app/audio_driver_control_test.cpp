/*
 * Runs the driver control on a virtual sound card, with its settings in a file that belongs to the
 * test. A test stores a sample rate or an input name, has the rig build the control, starts a
 * driver, and compares the returned outcome with what the control reports about itself. The last
 * test puts the start policy on top of the control and reads the file again to see what the user's
 * answer changed.
 */
#include "app/audio_driver_control.h"

#include "app/audio_start_policy.h"

#include "audio/audio_control.h"
#include "core/isolated_user.h"
#include "platform/audio/virtual_sound_card.h"
#include "platform/ini.h"
#include "platform/sync/synchronize.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace quorvel {
namespace {

// Fields are destroyed in reverse order, so control goes before the devices it was built on, and
// user, which supplies the directory of the settings file, goes last.
struct ControlRig {
    ControlRig() {
        platform::SetUiThread();
        std::vector<std::unique_ptr<platform::AudioBackend>> backends;
        backends.push_back(std::make_unique<platform::VirtualSoundCard>(
            platform::VirtualDeviceSettings{}, platform::VirtualClock::Manual));
        devices = std::make_unique<platform::AudioDevices>(std::move(backends));
        window =
            platform::RegisterWindow([](platform::MessageId, platform::WParam, platform::LParam) {
                return platform::MessageResult{0};
            });
        file = (user.dir / "AudioSettings140.ini").string();
    }
    // The control was given the window handle, so it goes before the window. The loop then takes
    // out messages still queued, so that they do not reach the next rig.
    ~ControlRig() {
        control.reset();
        platform::UnregisterWindow(window);
        while (platform::ProcessMessages()) {
        }
    }
    // Kept apart from the constructor so that a test can write the settings file before the
    // control exists. The rig owns the control, and another call replaces it and ends the old
    // reference.
    TAudioDriverControl& make() {
        control = std::make_unique<TAudioDriverControl>(*devices, file, window);
        return *control;
    }
    test::IsolatedUser user;
    std::unique_ptr<platform::AudioDevices> devices;
    platform::WindowHandle window = platform::kNoWindow;
    std::string file;
    std::unique_ptr<TAudioDriverControl> control;
};

// The DirectSound mode starts the DirectSound driver on the card and hands it to the capture
// read; the stop takes it away again.
TEST(AudioDriverControl, StartsTheDirectSoundDriver) {
    ControlRig rig;
    {
        platform::IniFile ini(rig.file);
        ini.WriteInteger("DIRECT", "SampleRate", 44100);
    }
    TAudioDriverControl& c = rig.make();
    const AudioStartOutcome outcome = c.Start(kAudioDriverDirect, 0);
    ASSERT_TRUE(outcome.started) << outcome.problem;
    EXPECT_EQ(outcome.sampleRate, 44100);
    EXPECT_EQ(c.AudioDriver(), kAudioDriverDirect);
    ASSERT_NE(c.DirectIO(), nullptr);
    EXPECT_TRUE(c.DirectIO()->Started());
    EXPECT_EQ(c.WaveIO(), nullptr);
    EXPECT_FALSE(AudioStartFailed());
    EXPECT_TRUE(c.Stop());
    EXPECT_EQ(c.DirectIO(), nullptr);
    EXPECT_EQ(c.AudioDriver(), kAudioDriverNone);
}

// The program asks for 48 kHz; the wave and DirectSound drivers run at the rate of their own
// settings, and that is the rate the start reports.
TEST(AudioDriverControl, TheStartReportsTheRateTheDriverRunsAt) {
    // The stored rates lie on both sides of the requested 48000: a start that echoed the request
    // fails in all four cases, and one that merely capped the stored rate there fails at 96000.
    struct Case {
        std::int32_t mode;
        const char* section;
        std::int32_t stored;
    } cases[] = {{kAudioDriverWave, "WAVE", 44100},
                 {kAudioDriverWave, "WAVE", 96000},
                 {kAudioDriverDirect, "DIRECT", 44100},
                 {kAudioDriverDirect, "DIRECT", 96000}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.section) + " " + std::to_string(c.stored));
        ControlRig rig;
        platform::IniFile(rig.file).WriteInteger(c.section, "SampleRate", c.stored);
        TAudioDriverControl& control = rig.make();
        const AudioStartOutcome outcome = control.Start(c.mode, 48000);
        ASSERT_TRUE(outcome.started) << outcome.problem;
        EXPECT_EQ(outcome.sampleRate, c.stored);
        // With DirectSound running WaveIO is null, as the first test shows, so the mode decides
        // which pointer is followed.
        EXPECT_EQ(c.mode == kAudioDriverWave ? control.WaveIO()->GetSampleRate()
                                             : control.DirectIO()->GetSampleRate(),
                  c.stored);
    }
}

// A stored input name that no device carries fails the start without leaving a driver behind, and
// the same control must still be able to start afterwards.
TEST(AudioDriverControl, DirectSoundDeviceThatIsGone) {
    ControlRig rig;
    {
        platform::IniFile ini(rig.file);
        ini.WriteString("DIRECT", "Input", "UNPLUGGED CARD");
    }
    TAudioDriverControl& c = rig.make();
    const AudioStartOutcome outcome = c.Start(kAudioDriverDirect, 0);
    EXPECT_FALSE(outcome.started);
    EXPECT_TRUE(outcome.deviceMissing);
    EXPECT_NE(outcome.problem.find("UNPLUGGED CARD"), std::string::npos);
    EXPECT_TRUE(AudioStartFailed());
    EXPECT_EQ(c.DirectIO(), nullptr);
    // The virtual card chosen for both layers, the start succeeds.
    c.ChooseVirtualCard();
    EXPECT_TRUE(c.Start(kAudioDriverDirect, 0).started);
}

// The start policy on the control: a refused offer leaves the stored device alone, an accepted
// one starts the driver on the virtual card.
TEST(AudioDriverControl, StartPolicyOffersTheVirtualCardForAVanishedDevice) {
    ControlRig rig;
    {
        platform::IniFile ini(rig.file);
        ini.WriteString("DIRECT", "Input", "UNPLUGGED CARD");
    }
    TAudioDriverControl& c = rig.make();
    {
        test::RecordedBoxes boxes(MessageAnswer::No);
        const AudioStartResult refused = TAudioStartPolicy(c).Start(kAudioDriverDirect, 0);
        EXPECT_TRUE(refused.virtualCardOffered);
        EXPECT_FALSE(refused.outcome.started);
        EXPECT_EQ(boxes.boxes.size(), 1u);
        EXPECT_EQ(c.AudioDriver(), kAudioDriverNone);
        EXPECT_EQ(platform::IniFile(rig.file).ReadString("DIRECT", "Input", ""), "UNPLUGGED CARD");
    }
    test::RecordedBoxes boxes(MessageAnswer::Yes);
    const AudioStartResult accepted = TAudioStartPolicy(c).Start(kAudioDriverDirect, 0);
    EXPECT_TRUE(accepted.virtualCardChosen);
    ASSERT_TRUE(accepted.outcome.started) << accepted.outcome.problem;
    EXPECT_EQ(c.AudioDriver(), kAudioDriverDirect);
    // The first attempt inside the accepted start fails on the missing device and sets this flag;
    // the second one, on the virtual card, must clear it again.
    EXPECT_FALSE(AudioStartFailed());
    EXPECT_NE(platform::IniFile(rig.file).ReadString("DIRECT", "Input", ""), "UNPLUGGED CARD");
    EXPECT_TRUE(c.Stop());
}

} // namespace
} // namespace quorvel
