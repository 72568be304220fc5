#include "platform/audio/rtaudio_backend.h"

#include "platform/audio/asio_api.h"

#include "platform/audio/virtual_sound_card.h"
#include "platform/file_io.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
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
    // Every entry names its layer, and its index is the device's in that layer's own list.
    for (const AudioDeviceEntry& e : devices.Entries()) {
        ASSERT_NE(e.backend, nullptr);
        const std::string api = e.backend->Name();
        if (api != "virtual") {
            EXPECT_EQ(e.name.rfind(api + ": ", 0), 0u) << e.name;
            EXPECT_GT(e.name.size(), api.size() + 2) << e.name;
        }
        const auto listed = e.backend->Devices();
        ASSERT_LT(static_cast<std::size_t>(e.index), listed.size()) << e.name;
        EXPECT_EQ(listed[static_cast<std::size_t>(e.index)].name, e.info.name) << e.name;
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
    // Two JACK servers of one user that start side by side can mix up their shared-memory
    // registry entries: a client then reaches the other server's engine and its semaphores. So
    // the round trips of all test processes (ctest runs them in parallel) take turns, through a
    // folder lock that the system drops when a process ends, however it ends.
    void SetUp() override {
        const std::filesystem::path folder =
            std::filesystem::temp_directory_path() / "quorvel-jack-tests";
        std::filesystem::create_directories(folder);
        turn_.emplace(folder.string(), kTurnWaitMs);
        ASSERT_TRUE(turn_->locked()) << "another JACK test held " << folder << " too long";
    }

    void TearDown() override {
        if (server_ > 0) {
            kill(server_, SIGTERM);
            if (WaitExit(server_, 10s) < 0) {
                kill(server_, SIGKILL);
                WaitExit(server_, 10s);
            }
        }
        turn_.reset();
    }

    // Starts a JACK server of our own on its dummy driver and waits until a client sees it.
    // JACK keeps its servers in a registry of a few slots, and a server that dies without
    // signing off keeps its slot until a server of the same name starts. So the name comes
    // from a small pool, which reclaims such slots; a name a server running now holds (another
    // test run at the same time) makes jackd end at once, and the next name is tried.
    void StartServer(const std::string& prefix, const std::string& log) {
        setenv("JACK_NO_START_SERVER", "1", 1);
        setenv("JACK_NO_AUDIO_RESERVATION", "1", 1); // no D-Bus device reservation
        for (int slot = 0; slot < kServerNames; ++slot) {
            const std::string name = prefix + "-" + std::to_string(slot);
            setenv("JACK_DEFAULT_SERVER", name.c_str(), 1); // never the user's own server
            server_ = Spawn(
                {"jackd", "--no-realtime", "-n", name, "-d", "dummy", "-r", "48000", "-p", "256"},
                log);
            ASSERT_GT(server_, 0) << "jackd could not be started (is jackd2 installed?)";
            const auto probe = RtAudioBackend::Create("jack", {prefix + "-probe", false});
            ASSERT_TRUE(probe) << "RtAudio was built without JACK";
            const auto deadline = std::chrono::steady_clock::now() + kPatience;
            while (std::chrono::steady_clock::now() < deadline) {
                int status = 0;
                if (waitpid(server_, &status, WNOHANG) != 0) {
                    server_ = -1; // ended: the name is taken, or the server failed
                    break;
                }
                if (!probe->Devices().empty()) return;
                std::this_thread::sleep_for(100ms);
            }
            ASSERT_EQ(server_, -1) << "no JACK server came up:\n" << test::readFile(log);
        }
        FAIL() << "no JACK server could be started under any of the names:\n"
               << test::readFile(log);
    }

    // Wires the client's first output port to its first input port.
    void Connect(const std::string& client, const std::string& log) {
        const pid_t connect =
            Spawn({"jack_connect", client + ":outport 0", client + ":inport 0"}, log);
        ASSERT_GT(connect, 0);
        ASSERT_EQ(WaitExit(connect, kPatience), 0) << test::readFile(log);
    }

    static constexpr int kServerNames = 4;
    test::TempDir dir_;
    static constexpr std::uint32_t kTurnWaitMs = 300'000; // a round trip takes seconds
    std::optional<platform::FolderLock> turn_;
    pid_t server_ = -1;
};

// A JACK server of our own on its dummy driver (no sound card needed): our output port is wired
// to our input port and the pattern must come back unchanged, sample after sample.
TEST_F(JackRoundTripTest, PatternComesBackThroughTheDummyServer) {
    const std::string log = (dir_ / "jackd.log").string();
    ASSERT_NO_FATAL_FAILURE(StartServer("quorvel-test", log));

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

    // A server that has only just come up may still refuse the open for a moment.
    Loop loop;
    AudioOpenResult opened = jack->Open({0, 48000, 2, 2, 256}, loop);
    while (!opened.stream && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(100ms);
        opened = jack->Open({0, 48000, 2, 2, 256}, loop);
    }
    ASSERT_TRUE(opened.stream) << opened.error;
    EXPECT_EQ(opened.stream->PeriodFrames(), 256);
    ASSERT_TRUE(opened.stream->Start()) << opened.stream->LastError();
    ASSERT_NO_FATAL_FAILURE(Connect("quorvel-loop", log));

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

// The ASIO-like layer on the same kind of server: one driver per JACK device, the server's period
// as the only buffer size, Float32LSB samples, one switch per period, a loop-back that returns
// the pattern unchanged, and a server that goes away asking the host for a reset.
namespace asio_loop {
std::atomic<std::int64_t> switches{0};
std::atomic<int> resets{0};
std::array<void*, 4> halves[2];
std::vector<float> recorded(48000 * 30);
std::atomic<std::size_t> count{0};
std::uint64_t played = 0;

void bufferSwitch(std::int32_t half, std::int32_t) {
    auto* in = static_cast<const float*>(halves[half][0]);
    auto* out = static_cast<float*>(halves[half][2]);
    for (int i = 0; i < 256; ++i) {
        out[i] = static_cast<float>(Loop::Pattern(played++));
        const std::size_t at = count.load(std::memory_order_relaxed);
        if (at < recorded.size()) {
            recorded[at] = in[i];
            count.store(at + 1, std::memory_order_release);
        }
    }
    switches.fetch_add(1);
}
std::int32_t message(std::int32_t selector, std::int32_t, void*, double*) {
    if (selector == kAsioResetRequest) resets.fetch_add(1);
    return 0;
}
} // namespace asio_loop

TEST_F(JackRoundTripTest, AsioLayerSwitchesAtTheServersPeriodAndLoopsBack) {
    const std::string log = (dir_ / "jackd.log").string();
    ASSERT_NO_FATAL_FAILURE(StartServer("quorvel-asio", log));
    auto jack = RtAudioBackend::Create("jack", {"quorvel-asio", false});
    ASSERT_TRUE(jack);
    const auto deadline = std::chrono::steady_clock::now() + kPatience;
    while (jack->Devices().empty() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(100ms);
    std::vector<std::unique_ptr<AudioBackend>> backends;
    backends.push_back(std::move(jack));
    AudioDevices devices(std::move(backends));
    AsioHostOptions options;
    options.stallTimeoutMs = 1000;
    AsioHost host(devices, options);
    const std::vector<AsioDriverEntry> drivers = host.Drivers();
    ASSERT_FALSE(drivers.empty()) << test::readFile(log);
    EXPECT_EQ(drivers[0].id.rfind("jack:", 0), 0u);
    auto driver = host.CreateInstance(drivers[0].id);
    ASSERT_TRUE(driver);
    ASSERT_EQ(driver->init(0), 1) << driver->getErrorMessage();
    std::int32_t mn = 0, mx = 0, pref = 0, gran = 0;
    ASSERT_EQ(driver->getBufferSize(&mn, &mx, &pref, &gran), ASE_OK);
    EXPECT_EQ(mn, 256);
    EXPECT_EQ(mx, 256);
    EXPECT_EQ(pref, 256);
    EXPECT_EQ(driver->canSampleRate(48000), ASE_OK);
    EXPECT_NE(driver->canSampleRate(44100), ASE_OK);
    AsioChannelInfo ci;
    ci.channel = 0;
    ci.isInput = 1;
    ASSERT_EQ(driver->getChannelInfo(&ci), ASE_OK);
    EXPECT_EQ(ci.type, ASIOSTFloat32LSB);

    std::array<AsioBufferInfo, 4> infos{};
    for (int i = 0; i < 4; ++i) {
        infos[i].isInput = i < 2;
        infos[i].channelNum = i % 2;
    }
    AsioCallbacks callbacks{asio_loop::bufferSwitch, nullptr, asio_loop::message, nullptr};
    EXPECT_EQ(driver->createBuffers(infos.data(), 4, 128, &callbacks), ASE_InvalidMode);
    ASSERT_EQ(driver->createBuffers(infos.data(), 4, 256, &callbacks), ASE_OK);
    for (int h = 0; h < 2; ++h)
        for (int i = 0; i < 4; ++i)
            asio_loop::halves[h][i] = infos[i].buffers[h];
    ASSERT_EQ(driver->start(), ASE_OK);
    ASSERT_NO_FATAL_FAILURE(Connect("quorvel-asio", log));

    constexpr std::size_t kStretch = 48000 / 2;
    std::size_t first = 0;
    bool found = false;
    while (std::chrono::steady_clock::now() < deadline) {
        const std::size_t n = asio_loop::count.load();
        for (; !found && first < n; ++first)
            found = asio_loop::recorded[first] != 0.0f;
        if (found && n >= first + kStretch) break;
        std::this_thread::sleep_for(20ms);
    }
    ASSERT_EQ(driver->stop(), ASE_OK);
    // One switch per server period: the sample position is the switches times the period.
    std::int64_t position = 0;
    driver->getSamplePosition(&position, nullptr);
    EXPECT_EQ(position, asio_loop::switches.load() * 256);
    ASSERT_TRUE(found) << test::readFile(log);
    --first;
    std::uint64_t n = 0;
    while (n < 65536 && static_cast<float>(Loop::Pattern(n)) != asio_loop::recorded[first])
        ++n;
    ASSERT_LT(n, 65536u);
    for (std::size_t i = 0; i < kStretch; ++i)
        ASSERT_EQ(asio_loop::recorded[first + i], static_cast<float>(Loop::Pattern(n + i))) << i;

    // The server goes away while the driver runs: the layer asks for a reset and says why.
    ASSERT_EQ(driver->start(), ASE_OK);
    kill(server_, SIGTERM);
    ASSERT_GE(WaitExit(server_, 10s), 0);
    server_ = -1;
    const auto until = std::chrono::steady_clock::now() + kPatience;
    while (asio_loop::resets.load() == 0 && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(20ms);
    EXPECT_EQ(asio_loop::resets.load(), 1);
    EXPECT_NE(driver->LastError(), "");
    driver->stop();
    driver->disposeBuffers();
    driver.reset();
}

} // namespace
} // namespace quorvel::platform
