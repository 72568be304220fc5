#include "platform/audio/rtaudio_backend.h"

#include "platform/audio/virtual_sound_card.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace quorvel::platform {
namespace {

using namespace std::chrono_literals;

constexpr auto kPatience = 20s; // only reached when something is broken

// The program asks RtAudio for ALSA, PulseAudio and JACK; a build of RtAudio without one of them
// is a fault of the machine's set-up, reported here rather than skipped.
TEST(RtAudioBackendTest, RtAudioOffersEveryLinuxApi) {
    const std::vector<std::string> apis = RtAudioApis();
    for (const char* api : {"alsa", "pulse", "jack"}) {
        EXPECT_NE(std::find(apis.begin(), apis.end(), api), apis.end())
            << "RtAudio was built without " << api;
        const auto backend = RtAudioBackend::Create(api);
        ASSERT_TRUE(backend) << api;
        EXPECT_EQ(backend->Name(), api);
    }
    EXPECT_FALSE(RtAudioBackend::Create("coreaudio"));
    EXPECT_FALSE(RtAudioBackend::Create(""));
}

// Machines without a sound card (or without a running sound server) list what they have, maybe
// nothing; the virtual card stays the first device either way.
TEST(RtAudioBackendTest, DeviceListCopesWithMachinesWithoutSoundCards) {
    std::vector<std::unique_ptr<AudioBackend>> backends;
    backends.push_back(std::make_unique<VirtualSoundCard>());
    for (auto& b : HardwareAudioBackends())
        backends.push_back(std::move(b));
    AudioDevices devices(std::move(backends));
    ASSERT_FALSE(devices.Entries().empty());
    EXPECT_EQ(devices.Entries().front().name, VirtualSoundCard::kDeviceName);
    EXPECT_EQ(devices.Find(VirtualSoundCard::kDeviceName), 0u);
    EXPECT_TRUE(devices.Backend("virtual"));
    for (const AudioDeviceEntry& e : devices.Entries()) {
        EXPECT_FALSE(e.name.empty());
        EXPECT_GE(e.info.inputChannels, 0);
        EXPECT_GE(e.info.outputChannels, 0);
    }
}

// Runs a program with its output in `log`; the child's id, or -1.
pid_t Spawn(const std::vector<std::string>& args, const std::string& log) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, log.c_str(),
                                     O_WRONLY | O_CREAT | O_APPEND, 0644);
    posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    std::vector<char*> argv;
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

// Exit status of a child, waiting at most `patience`; -1 when it did not end.
int WaitExit(pid_t pid, std::chrono::milliseconds patience) {
    const auto deadline = std::chrono::steady_clock::now() + patience;
    int status = 0;
    while (waitpid(pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) return -1;
        std::this_thread::sleep_for(10ms);
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128;
}

// Plays a pattern on output 1 and records input 1, into memory set aside beforehand.
class Loop final : public AudioCallback {
public:
    static constexpr std::size_t kCapacity = 48000 * 30;
    Loop() : recorded_(kCapacity) {}

    // Sample n of the pattern: a permutation of the 16-bit values, exact in single precision,
    // so the sample value tells n (modulo 65536).
    static double Pattern(std::uint64_t n) {
        return (static_cast<int>((n * 7919) % 65536) - 32768) / 32768.0;
    }

    void Process(const double* input, double* output, int frames, AudioStatus) noexcept override {
        for (int f = 0; f < frames; ++f) {
            output[2 * f] = Pattern(played_++);
            const std::size_t at = count_.load(std::memory_order_relaxed);
            if (at < kCapacity) {
                recorded_[at] = input[2 * f];
                count_.store(at + 1, std::memory_order_release);
            }
        }
    }

    std::size_t Count() const { return count_.load(std::memory_order_acquire); }
    const std::vector<double>& Recorded() const { return recorded_; }

private:
    std::vector<double> recorded_;
    std::uint64_t played_ = 0;
    std::atomic<std::size_t> count_{0};
};

class JackRoundTripTest : public ::testing::Test {
protected:
    void TearDown() override {
        if (server_ > 0) {
            kill(server_, SIGTERM);
            if (WaitExit(server_, 10s) < 0) {
                kill(server_, SIGKILL);
                WaitExit(server_, 10s);
            }
        }
    }

    test::TempDir dir_;
    pid_t server_ = -1;
};

// A JACK server of our own on its dummy driver (no sound card needed): our output port is wired
// to our input port and the pattern must come back unchanged, sample after sample.
TEST_F(JackRoundTripTest, PatternComesBackThroughTheDummyServer) {
    const std::string name = "quorvel-test-" + std::to_string(getpid());
    const std::string log = (dir_ / "jackd.log").string();
    setenv("JACK_DEFAULT_SERVER", name.c_str(), 1); // never the user's own server
    setenv("JACK_NO_START_SERVER", "1", 1);
    setenv("JACK_NO_AUDIO_RESERVATION", "1", 1); // no D-Bus device reservation
    server_ = Spawn(
        {"jackd", "--no-realtime", "-n", name, "-d", "dummy", "-r", "48000", "-p", "256"}, log);
    ASSERT_GT(server_, 0) << "jackd could not be started (is jackd2 installed?)";

    const auto jack = RtAudioBackend::Create("jack", {"quorvel-loop", false});
    ASSERT_TRUE(jack) << "RtAudio was built without JACK";
    std::vector<AudioDeviceInfo> devices;
    const auto deadline = std::chrono::steady_clock::now() + kPatience;
    while (devices.empty() && std::chrono::steady_clock::now() < deadline) {
        int status = 0;
        ASSERT_EQ(waitpid(server_, &status, WNOHANG), 0) << "jackd ended:\n" << test::readFile(log);
        std::this_thread::sleep_for(100ms);
        devices = jack->Devices();
    }
    ASSERT_FALSE(devices.empty()) << "no JACK server came up:\n" << test::readFile(log);
    EXPECT_GE(devices[0].inputChannels, 2);
    EXPECT_GE(devices[0].outputChannels, 2);
    EXPECT_TRUE(devices[0].SupportsRate(48000));

    Loop loop;
    AudioOpenResult opened = jack->Open({0, 48000, 2, 2, 256}, loop);
    ASSERT_TRUE(opened.stream) << opened.error;
    EXPECT_EQ(opened.stream->PeriodFrames(), 256);
    ASSERT_TRUE(opened.stream->Start()) << opened.stream->LastError();
    const pid_t connect =
        Spawn({"jack_connect", "quorvel-loop:outport 0", "quorvel-loop:inport 0"}, log);
    ASSERT_GT(connect, 0);
    ASSERT_EQ(WaitExit(connect, kPatience), 0) << test::readFile(log);

    // Wait for a good stretch of the pattern: from the sample that came back first, every
    // following one in turn. A server starved of time drops a cycle now and then (an xrun), as
    // a loaded machine may make it do; the stretch is then looked for again after the break,
    // within the half minute that the recording holds.
    constexpr std::size_t kStretch = 48000 / 2;
    const auto recordingEnds = std::chrono::steady_clock::now() + 25s;
    std::size_t start = 0;   // the recorded sample the stretch begins with
    std::size_t matched = 0; // samples of the stretch found in turn
    std::uint64_t n = 0;     // the pattern sample that `start` holds
    bool synchronised = false;
    int breaks = 0;
    while (matched < kStretch && std::chrono::steady_clock::now() < recordingEnds) {
        const std::size_t count = loop.Count();
        while (matched < kStretch && start + matched < count) {
            const double value = loop.Recorded()[start + matched];
            if (!synchronised) {
                // Silence before the connection; a value of the pattern tells where it stands.
                for (n = 0; value != 0.0 && n < 65536 && Loop::Pattern(n) != value;)
                    ++n;
                if (value == 0.0 || n == 65536) {
                    ++start;
                    continue;
                }
                synchronised = true;
            }
            if (value == Loop::Pattern(n + matched)) {
                ++matched;
            } else {
                start += matched;
                matched = 0;
                synchronised = false;
                ++breaks;
            }
        }
        std::this_thread::sleep_for(20ms);
    }
    opened.stream->Stop();
    EXPECT_GE(matched, kStretch) << "no unbroken stretch came back; " << breaks << " breaks, "
                                 << loop.Count() << " samples recorded:\n"
                                 << test::readFile(log);
    opened.stream.reset();
}

} // namespace
} // namespace quorvel::platform
