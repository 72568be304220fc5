/*
 * Drives WaveApi, a layer of output and input handles with queued buffers, against sound cards
 * made in software. The fixture builds the backends, the device list and the layer on top of them,
 * and registers a window whose callback collects the layer's notifications. Unless a test picks
 * another clock or backend, time stands still until it calls Advance on the virtual card, which
 * loops its output back into its input one period later, so recorded bytes can be checked against
 * played ones. A buffer is prepared, queued, handed back and unprepared; its flags change at once,
 * while the matching message arrives only when the test pumps.
 */
#include "platform/audio/wave_api.h"

#include "platform/audio/virtual_sound_card.h"
#include "platform/log_capture.h"
#include "platform/sync/synchronize.h"
#include "support/wait.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

namespace quorvel::platform {
namespace {

using namespace std::chrono_literals;

constexpr auto kPatience = 20s; // only reached when something is broken

// A backend with made-up devices whose open fails, for lists, names and failures.
class FakeBackend final : public AudioBackend {
public:
    std::string Name() const override { return "fake"; }
    // The two counts are input channels, then output channels: 0 and 2 for the speakers, 1 and 0
    // for the microphone. Each device therefore appears in one direction only, and both get index
    // 1 there, behind the virtual card.
    std::vector<AudioDeviceInfo> Devices() override {
        AudioDeviceInfo out{"Speakers with a name far longer than thirty-one", 0, 2, {48000}};
        AudioDeviceInfo in{"Microphone", 1, 0, {48000}};
        return {out, in};
    }
    // The null stream marks the failure and the text gives its reason, which
    // DeviceListsAndCapabilities expects to find again in LastDeviceError.
    AudioOpenResult Open(const AudioStreamParameters&, AudioCallback&) override {
        return {nullptr, "unplugged"};
    }
};

// A device that never runs on its own: the test is its clock and asks what the layer holds.
class HeldBackend final : public AudioBackend {
public:
    std::string Name() const override { return "held"; }
    std::vector<AudioDeviceInfo> Devices() override { return {{"Held", 2, 2, {48000}}}; }
    // Keeps the address of the layer's callback, so that a test can call Process and FramesAhead
    // itself in place of a device. The pointer is borrowed; this class does not own what it points
    // to.
    AudioOpenResult Open(const AudioStreamParameters& p, AudioCallback& callback) override {
        this->callback = &callback;
        return {std::make_unique<Stream>(p), ""};
    }
    AudioCallback* callback = nullptr;

private:
    // Remembers whether it was started and echoes the parameters it was opened with. It never
    // calls the callback, so no buffer moves unless the test makes it move.
    class Stream final : public AudioStream {
    public:
        explicit Stream(const AudioStreamParameters& p) : p_(p) {}
        bool Start() override { return running_ = true; }
        void Stop() override { running_ = false; }
        bool Running() const override { return running_; }
        int SampleRate() const override { return p_.sampleRate; }
        int PeriodFrames() const override { return p_.periodFrames; }
        int InputChannels() const override { return p_.inputChannels; }
        int OutputChannels() const override { return p_.outputChannels; }
        int LoopLatencyFrames() const override { return 0; }
        std::int64_t XrunCount() const override { return 0; }
        std::string LastError() const override { return {}; }

    private:
        AudioStreamParameters p_;
        bool running_ = false;
    };
};

// The arguments of one window callback, copied so that a test can check them after pumping. For
// done and data messages lParam is the address of the buffer's WaveHeader, which is how a message
// is matched to its buffer.
struct Message {
    MessageId msg;
    WParam wParam;
    LParam lParam;
};

// A buffer with its header.
struct Buffer {
    // The header points into these bytes, and the layer is given the header's address, so a Buffer
    // must stay where it is while it is queued. Tests that keep a list of them hold each through a
    // unique_ptr, because a growing vector of plain Buffers would move the headers.
    std::vector<char> bytes;
    WaveHeader header;
    explicit Buffer(std::size_t size, char fill = 0) : bytes(size, fill) {
        header.data = bytes.data();
        header.bufferLength = static_cast<std::uint32_t>(size);
    }
};

// Each test starts with a fresh layer whose device 0 is the virtual card on a manual clock. The
// test's own thread is the UI thread, so messages arrive only while the test pumps them.
class WaveApiTest : public ::testing::Test {
protected:
    // Frames in one device period, passed to the layer when it is built. With the virtual card it
    // is also the delay of the loop from output to input, so expected positions in recordings are
    // counted from it.
    static constexpr int kPeriod = 64;

    void SetUp() override {
        SetUiThread();
        window = RegisterWindow([this](MessageId msg, WParam w, LParam l) {
            // The message is stored before the hook runs, so a hook that looks at the list finds
            // its own message already there.
            messages.push_back({msg, w, l});
            if (onMessage) onMessage(messages.back());
            return MessageResult{0};
        });
        make(VirtualClock::Manual);
    }

    void TearDown() override {
        // The layer goes first because it refers to the device list. The window goes before the
        // last pump, since onMessage may still hold references to locals of the finished test
        // body. The pump then empties the queue, so that nothing is left over for the next test.
        wave.reset();
        devices.reset();
        UnregisterWindow(window);
        while (ProcessMessages()) {
        }
    }

    // Replaces the whole stack, and can be called again inside a test to change the clock or add
    // the fake devices. The old layer is destroyed before the old device list it refers to, and
    // handles from before the call belong to a layer that no longer exists.
    void make(VirtualClock clock, bool withFake = false) {
        wave.reset();
        devices.reset();
        // Without noise or a simulated room the loop returns exactly what was played and exact
        // zeros elsewhere, which the byte comparisons below depend on.
        VirtualDeviceSettings quiet;
        quiet.noiseDb = kNoNoiseDb;
        quiet.room = VirtualRoom::None;
        auto virtualCard = std::make_unique<VirtualSoundCard>(quiet, clock);
        // The plain pointer is taken before ownership moves into the backend list. It stays good
        // only as long as the device list made from that backend list.
        card = virtualCard.get();
        std::vector<std::unique_ptr<AudioBackend>> backends;
        backends.push_back(std::move(virtualCard));
        if (withFake) backends.push_back(std::make_unique<FakeBackend>());
        devices = std::make_unique<AudioDevices>(std::move(backends));
        wave = std::make_unique<WaveApi>(*devices, kPeriod);
    }

    // Pumps until `count` messages have arrived in all.
    bool waitForMessages(std::size_t count) {
        // The count covers everything in messages since it was last cleared, not since this call,
        // so successive waits add up: 2 opens, 4 done and 5 data messages make 11, and two closes
        // after them make 13. Each step pumps for up to 10 ms, and false means patience ran out.
        return test::PollUntil([&] { return messages.size() >= count; }, kPatience,
                               [] { ProcessMessages(10ms); });
    }

    // Copies the messages of one kind in the order they arrived, so index b can be compared with
    // the b-th buffer queued.
    std::vector<Message> only(MessageId id) const {
        std::vector<Message> found;
        for (const Message& m : messages)
            if (m.msg == id) found.push_back(m);
        return found;
    }

    WindowHandle window = kNoWindow;
    std::vector<Message> messages;
    std::function<void(const Message&)> onMessage;
    VirtualSoundCard* card = nullptr;
    // Declared before the layer that refers to it, so that it would also outlive the layer if the
    // members were destroyed without TearDown.
    std::unique_ptr<AudioDevices> devices;
    std::unique_ptr<WaveApi> wave;
};

TEST_F(WaveApiTest, DeviceListsAndCapabilities) {
    make(VirtualClock::Manual, true);
    ASSERT_EQ(wave->OutGetNumDevs(), 2u); // the virtual card and the fake speakers
    ASSERT_EQ(wave->InGetNumDevs(), 2u);  // the virtual card and the fake microphone
    WaveOutCaps out;
    ASSERT_EQ(wave->OutGetDevCaps(0, &out), MMSYSERR_NOERROR);
    EXPECT_EQ(out.productName, "Virtual Sound Card");
    EXPECT_EQ(out.channels, 2);
    EXPECT_TRUE(out.support & WAVECAPS_VOLUME);
    ASSERT_EQ(wave->OutGetDevCaps(1, &out), MMSYSERR_NOERROR);
    // The name is the backend's name, a colon and a space, then the device name, cut to the limit:
    // the 6 characters of the prefix leave room for 25 of the device name, which here ends in a
    // space that is kept.
    EXPECT_EQ(out.productName, "fake: Speakers with a name far ");
    EXPECT_EQ(out.productName.size(), kMaxProductNameLength);
    WaveInCaps in;
    ASSERT_EQ(wave->InGetDevCaps(1, &in), MMSYSERR_NOERROR);
    EXPECT_EQ(in.productName, "fake: Microphone");
    EXPECT_EQ(in.channels, 1);
    // Each list has two entries, so index 2 is the first one past the end. The null check below
    // uses a valid index, so the missing structure is the only thing wrong.
    EXPECT_EQ(wave->OutGetDevCaps(2, &out), MMSYSERR_BADDEVICEID);
    EXPECT_EQ(wave->InGetDevCaps(0, nullptr), MMSYSERR_INVALPARAM);

    // A device that fails to open says why.
    WaveOutHandle h{};
    EXPECT_EQ(wave->OutOpen(&h, 1, MakePcmFormat(48000, 16, 2, false), window, 0, CALLBACK_WINDOW),
              MMSYSERR_ERROR);
    // A failed open must leave the handle at None, so that the caller cannot mistake it for an
    // open device.
    EXPECT_EQ(h, WaveOutHandle::None);
    EXPECT_NE(wave->LastDeviceError().find("unplugged"), std::string::npos);
    // Once a device opens, that failure no longer stands.
    ASSERT_EQ(wave->OutOpen(&h, 0, MakePcmFormat(48000, 16, 2, false), window, 0, CALLBACK_WINDOW),
              MMSYSERR_NOERROR);
    EXPECT_EQ(wave->LastDeviceError(), "");
    EXPECT_EQ(wave->OutClose(h), MMSYSERR_NOERROR);
    // The microphone has one channel.
    EXPECT_EQ(wave->InOpen(nullptr, 1, MakePcmFormat(48000, 16, 2, false), 0, 0, WAVE_FORMAT_QUERY),
              WAVERR_BADFORMAT);
    EXPECT_EQ(wave->InOpen(nullptr, 1, MakePcmFormat(48000, 16, 1, false), 0, 0, WAVE_FORMAT_QUERY),
              MMSYSERR_NOERROR);
    // Refreshing works here because the output is closed again and the format queries opened
    // nothing. CallsOutOfTurnAreRefused shows the refusal while a device is open.
    EXPECT_TRUE(wave->RefreshDevices());
}

TEST_F(WaveApiTest, FormatTests) {
    // Starts from a format that is accepted and changes it, so that a refusal can only come from
    // the change. For 48000 Hz, 16 bits and 2 channels the block is 4 bytes and the byte rate
    // 192000, which the block size and byte rate cases contradict.
    auto with = [](std::function<void(WaveFormat&)> change) {
        WaveFormat f = MakePcmFormat(48000, 16, 2, false);
        change(f);
        return f;
    };
    struct Case {
        const char* name;
        WaveFormat format;
        MmResult expected;
    };
    WaveFormat floatFormat = MakePcmFormat(48000, 32, 2, false);
    // Float can be announced in two ways, by the format tag itself or by the subformat of an
    // extensible format. Both have to be accepted, and both need 32-bit samples: the table also
    // holds a 16-bit float that is refused.
    floatFormat.formatTag = WAVE_FORMAT_IEEE_FLOAT;
    WaveFormat extFloat = MakePcmFormat(48000, 32, 2, true);
    extFloat.subFormat = KSDATAFORMAT_SUBTYPE_IEEE_FLOAT;
    WaveFormat ext20in24 = MakePcmFormat(96000, 24, 2, true);
    ext20in24.validBitsPerSample = 20;
    const Case cases[] = {
        {"16 plain", MakePcmFormat(48000, 16, 2, false), MMSYSERR_NOERROR},
        {"16 extensible", MakePcmFormat(44100, 16, 2, true), MMSYSERR_NOERROR},
        {"24 plain", MakePcmFormat(48000, 24, 2, false), MMSYSERR_NOERROR},
        {"24 extensible", MakePcmFormat(96000, 24, 2, true), MMSYSERR_NOERROR},
        {"32 plain", MakePcmFormat(48000, 32, 2, false), MMSYSERR_NOERROR},
        {"32 extensible", MakePcmFormat(192000, 32, 2, true), MMSYSERR_NOERROR},
        {"mono", MakePcmFormat(48000, 16, 1, false), MMSYSERR_NOERROR},
        {"float", floatFormat, MMSYSERR_NOERROR},
        {"extensible float", extFloat, MMSYSERR_NOERROR},
        {"20 valid bits in 24", ext20in24, MMSYSERR_NOERROR},
        {"8 bits", MakePcmFormat(48000, 8, 2, false), WAVERR_BADFORMAT},
        {"1000 Hz", MakePcmFormat(1000, 16, 2, false), WAVERR_BADFORMAT},
        {"odd rate", MakePcmFormat(12345, 16, 2, false), WAVERR_BADFORMAT},
        {"three channels", MakePcmFormat(48000, 16, 3, false), WAVERR_BADFORMAT},
        {"block size", with([](WaveFormat& f) { f.blockAlign = 2; }), WAVERR_BADFORMAT},
        {"byte rate", with([](WaveFormat& f) { f.avgBytesPerSec = 1; }), WAVERR_BADFORMAT},
        {"unknown tag", with([](WaveFormat& f) { f.formatTag = 2; }), WAVERR_BADFORMAT},
        {"extensible without its part",
         with([](WaveFormat& f) { f.formatTag = WAVE_FORMAT_EXTENSIBLE; }), WAVERR_BADFORMAT},
        {"more valid bits than stored", with([](WaveFormat& f) {
             // The valid bit count is tested on an extensible format, so the plain one is replaced
             // as a whole before 17 valid bits are claimed for 16 stored ones.
             f = MakePcmFormat(48000, 16, 2, true);
             f.validBitsPerSample = 17;
         }),
         WAVERR_BADFORMAT},
        {"16-bit float", with([](WaveFormat& f) { f.formatTag = WAVE_FORMAT_IEEE_FLOAT; }),
         WAVERR_BADFORMAT},
    };
    for (const Case& c : cases) {
        // A query needs neither a handle to fill nor a window, so both are left out. Each format
        // goes through both directions, which must give the same answer.
        EXPECT_EQ(wave->OutOpen(nullptr, 0, c.format, 0, 0, WAVE_FORMAT_QUERY), c.expected)
            << c.name;
        EXPECT_EQ(wave->InOpen(nullptr, 0, c.format, 0, 0, WAVE_FORMAT_QUERY), c.expected)
            << c.name;
    }
    const WaveFormat f = MakePcmFormat(48000, 16, 2, false);
    WaveOutHandle h{};
    // Three refusals with a good format: a flag that is not accepted, a real open with nowhere to
    // put the handle, and index 1 when the virtual card is the only device. A null handle is
    // allowed only for a query.
    EXPECT_EQ(wave->OutOpen(&h, 0, f, window, 0, 0x40000), MMSYSERR_INVALFLAG);
    EXPECT_EQ(wave->OutOpen(nullptr, 0, f, window, 0, CALLBACK_WINDOW), MMSYSERR_INVALPARAM);
    EXPECT_EQ(wave->OutOpen(&h, 1, f, window, 0, CALLBACK_WINDOW), MMSYSERR_BADDEVICEID);
    // A format test opens nothing: the card is free for a stream of its own.
    struct Silent final : AudioCallback {
        void Process(const double*, double*, int, AudioStatus) noexcept override {}
    } silent;
    // Opened on the card directly, past the layer. It would get no stream if one of the queries
    // above had left the device open.
    EXPECT_TRUE(card->Open({0, 48000, 2, 2, 64}, silent).stream);
}

// Output buffers played through the card come back on the reference input, sample for sample,
// one period later, in each sample format; every buffer returns once, in order, with its message.
TEST_F(WaveApiTest, PlaysAndRecordsThroughTheVirtualCard) {
    struct Case {
        const char* name;
        WaveFormat format;
    };
    WaveFormat floatFormat = MakePcmFormat(48000, 32, 2, true);
    floatFormat.subFormat = KSDATAFORMAT_SUBTYPE_IEEE_FLOAT;
    const Case cases[] = {
        {"16", MakePcmFormat(48000, 16, 2, false)},
        {"24", MakePcmFormat(44100, 24, 2, true)},
        {"32", MakePcmFormat(96000, 32, 2, true)},
        {"float", floatFormat},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The waits and the message positions below count from zero for each format, so the
        // messages of the previous round have to go.
        messages.clear();
        const WaveFormat& f = c.format;
        const std::size_t block = f.blockAlign;
        const std::size_t frames = 100; // not a multiple of the period
        WaveOutHandle out{};
        WaveInHandle in{};
        ASSERT_EQ(wave->OutOpen(&out, 0, f, window, 7, CALLBACK_WINDOW), MMSYSERR_NOERROR);
        ASSERT_EQ(wave->InOpen(&in, 0, f, window, 7, CALLBACK_WINDOW), MMSYSERR_NOERROR);

        // Output: bytes of a known pattern; the left channel of float frames holds real numbers.
        std::vector<std::unique_ptr<Buffer>> outs, ins;
        std::vector<char> played;
        for (int b = 0; b < 4; ++b) {
            auto buffer = std::make_unique<Buffer>(frames * block);
            // The pattern depends on both the byte position and the buffer number, so swapped
            // buffers or shifted frames show up. For example, buffer 0 starts with 1, 8, 15 and
            // buffer 1 with 14, 21, 28.
            for (std::size_t i = 0; i < buffer->bytes.size(); ++i)
                buffer->bytes[i] = static_cast<char>(i * 7 + b * 13 + 1);
            // Raw pattern bytes read as floats could be beyond full scale or no number at all, and
            // the layer would change those on the way. A sine that runs on across the buffers and
            // stays within 0.9 comes back bit for bit.
            if (f.subFormat == KSDATAFORMAT_SUBTYPE_IEEE_FLOAT)
                for (std::size_t i = 0; i < frames; ++i) {
                    const float l = std::sin(0.01f * (i + frames * b)) * 0.9f;
                    const float r = -0.5f;
                    std::memcpy(&buffer->bytes[i * block], &l, 4);
                    std::memcpy(&buffer->bytes[i * block + 4], &r, 4);
                }
            played.insert(played.end(), buffer->bytes.begin(), buffer->bytes.end());
            ASSERT_EQ(wave->OutPrepareHeader(out, &buffer->header), MMSYSERR_NOERROR);
            ASSERT_EQ(wave->OutWrite(out, &buffer->header), MMSYSERR_NOERROR);
            // Equality rather than a bit test: a freshly written buffer must not carry the done
            // flag as well.
            EXPECT_EQ(buffer->header.flags, WHDR_PREPARED | WHDR_INQUEUE);
            outs.push_back(std::move(buffer));
        }
        for (int b = 0; b < 5; ++b) {
            // Filled with a byte that is not zero, so that frames the layer failed to write cannot
            // pass for recorded silence.
            auto buffer = std::make_unique<Buffer>(frames * block, 'x');
            ASSERT_EQ(wave->InPrepareHeader(in, &buffer->header), MMSYSERR_NOERROR);
            ASSERT_EQ(wave->InAddBuffer(in, &buffer->header), MMSYSERR_NOERROR);
            ins.push_back(std::move(buffer));
        }
        ASSERT_EQ(wave->InStart(in), MMSYSERR_NOERROR);
        // The input needs 500 frames and the call asks for 564. Eight whole periods already make
        // 512, enough to fill all five buffers; the output's 400 frames run out earlier.
        card->Advance(static_cast<int>(5 * frames + kPeriod)); // whole periods
        // Two opens, four played buffers and five recorded ones. Both opens must come first, in
        // the order the calls were made.
        ASSERT_TRUE(waitForMessages(2 + 4 + 5));

        const auto done = only(MM_WOM_DONE);
        const auto data = only(MM_WIM_DATA);
        ASSERT_EQ(done.size(), 4u);
        ASSERT_EQ(data.size(), 5u);
        EXPECT_EQ(messages[0].msg, MM_WOM_OPEN);
        EXPECT_EQ(messages[1].msg, MM_WIM_OPEN);
        for (int b = 0; b < 4; ++b) {
            // The message carries the header address in lParam and the handle in wParam, and the
            // order must be that of the writes. The flags show that a returned buffer stays
            // prepared until the caller unprepares it.
            EXPECT_EQ(done[b].lParam, reinterpret_cast<LParam>(&outs[b]->header));
            EXPECT_EQ(done[b].wParam, static_cast<WParam>(out));
            EXPECT_EQ(outs[b]->header.flags, WHDR_PREPARED | WHDR_DONE);
        }
        std::vector<char> recorded;
        for (int b = 0; b < 5; ++b) {
            EXPECT_EQ(data[b].lParam, reinterpret_cast<LParam>(&ins[b]->header));
            EXPECT_EQ(ins[b]->header.bytesRecorded, frames * block);
            recorded.insert(recorded.end(), ins[b]->bytes.begin(), ins[b]->bytes.end());
        }
        // The reference input (left) is the played left channel one period later.
        const std::size_t bytes = f.bitsPerSample / 8;
        for (std::size_t i = 0; i < 5 * frames; ++i) {
            const char* got = &recorded[i * block];
            // Of the 500 recorded frames, 0 to 63 are the delay of the loop, 64 to 463 hold the
            // 400 played frames, and 464 to 499 come after the output ran out. The first and last
            // stretches must be exact zeros.
            if (i < kPeriod || i - kPeriod >= 4 * frames) {
                for (std::size_t k = 0; k < bytes; ++k)
                    ASSERT_EQ(got[k], 0) << "frame " << i;
            } else {
                ASSERT_EQ(std::memcmp(got, &played[(i - kPeriod) * block], bytes), 0)
                    << "frame " << i;
            }
        }
        // The input is still started and has to be reset before it is closed. The output needs no
        // reset, as all four of its buffers have come back.
        ASSERT_EQ(wave->InReset(in), MMSYSERR_NOERROR);
        for (auto& b : outs)
            EXPECT_EQ(wave->OutUnprepareHeader(out, &b->header), MMSYSERR_NOERROR);
        for (auto& b : ins)
            EXPECT_EQ(wave->InUnprepareHeader(in, &b->header), MMSYSERR_NOERROR);
        EXPECT_EQ(wave->OutClose(out), MMSYSERR_NOERROR);
        EXPECT_EQ(wave->InClose(in), MMSYSERR_NOERROR);
        ASSERT_TRUE(waitForMessages(2 + 4 + 5 + 2));
        EXPECT_EQ(messages[messages.size() - 2].msg, MM_WOM_CLOSE);
        EXPECT_EQ(messages.back().msg, MM_WIM_CLOSE);
    }
}

// Integer output converts to the device's doubles at 2^(bits-1) and back without loss, values
// beyond full scale saturate, float output is bounded and a value that is no number is silence.
TEST_F(WaveApiTest, SampleConversionAtTheDevice) {
    struct Case {
        const char* name;
        WaveFormat format;
        std::vector<std::uint8_t> out; // one mono sample of the format, then what comes back
        std::vector<std::uint8_t> back;
    };
    WaveFormat f32 = MakePcmFormat(48000, 32, 1, false);
    f32.formatTag = WAVE_FORMAT_IEEE_FLOAT;
    WaveFormat ext20 = MakePcmFormat(48000, 24, 1, true);
    ext20.validBitsPerSample = 20;
    // Byte lists are little-endian. The 16-bit maximum 0x7FFF becomes 32767/32768 and returns as
    // 32767, and the minimum is exactly -1.0. With 20 valid bits, 0x563412 loses its lowest four
    // bits and comes back as 0x563410. Float 1.5 is cut to 1.0, whose bytes end in 0x80, 0x3F. The
    // 32-bit value uses all its bits, which a double can carry but a float could not.
    const Case cases[] = {
        {"16 max", MakePcmFormat(48000, 16, 1, false), {0xFF, 0x7F}, {0xFF, 0x7F}},
        {"16 min", MakePcmFormat(48000, 16, 1, false), {0x00, 0x80}, {0x00, 0x80}},
        {"24 -2", MakePcmFormat(48000, 24, 1, false), {0xFE, 0xFF, 0xFF}, {0xFE, 0xFF, 0xFF}},
        {"24 max", MakePcmFormat(48000, 24, 1, true), {0xFF, 0xFF, 0x7F}, {0xFF, 0xFF, 0x7F}},
        {"32",
         MakePcmFormat(48000, 32, 1, true),
         {0x78, 0x56, 0x34, 0x92},
         {0x78, 0x56, 0x34, 0x92}},
        {"20 valid bits keep the top 20", ext20, {0x12, 0x34, 0x56}, {0x10, 0x34, 0x56}},
        {"float 1.5 saturates", f32, {0x00, 0x00, 0xC0, 0x3F}, {0x00, 0x00, 0x80, 0x3F}},
        {"float NaN is silence", f32, {0x00, 0x00, 0xC0, 0x7F}, {0x00, 0x00, 0x00, 0x00}},
        {"float -0.25", f32, {0x00, 0x00, 0x80, 0xBE}, {0x00, 0x00, 0x80, 0xBE}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::size_t block = c.format.blockAlign;
        WaveOutHandle out{};
        WaveInHandle in{};
        // Without a callback no messages are sent, so the test reads the header flags directly
        // once Advance has returned.
        ASSERT_EQ(wave->OutOpen(&out, 0, c.format, 0, 0, CALLBACK_NULL), MMSYSERR_NOERROR);
        ASSERT_EQ(wave->InOpen(&in, 0, c.format, 0, 0, CALLBACK_NULL), MMSYSERR_NOERROR);
        Buffer played(kPeriod * block);
        for (std::size_t i = 0; i < kPeriod; ++i)
            std::memcpy(&played.bytes[i * block], c.out.data(), block);
        // Two periods long: the first takes the delay of the loop, the second the period that was
        // played. That is why the comparison below starts at frame 64.
        Buffer recorded(2 * kPeriod * block, 'x');
        wave->OutPrepareHeader(out, &played.header);
        wave->OutWrite(out, &played.header);
        wave->InPrepareHeader(in, &recorded.header);
        wave->InAddBuffer(in, &recorded.header);
        wave->InStart(in);
        card->Advance(2 * kPeriod);
        EXPECT_TRUE(recorded.header.flags & WHDR_DONE);
        for (std::size_t i = kPeriod; i < 2 * kPeriod; ++i)
            ASSERT_EQ(std::memcmp(&recorded.bytes[i * block], c.back.data(), block), 0);
        // Both buffers are locals of this loop body, so the layer has to give them up before the
        // round ends. They are never unprepared, and closing succeeds all the same: only queued
        // buffers hold it up.
        wave->InReset(in);
        wave->OutReset(out);
        EXPECT_EQ(wave->OutClose(out), MMSYSERR_NOERROR);
        EXPECT_EQ(wave->InClose(in), MMSYSERR_NOERROR);
    }
}

TEST_F(WaveApiTest, PauseHoldsTheBuffersAndPlaysSilence) {
    const WaveFormat f = MakePcmFormat(48000, 16, 2, false);
    WaveOutHandle out{};
    WaveInHandle in{};
    ASSERT_EQ(wave->OutOpen(&out, 0, f, window, 0, CALLBACK_WINDOW), MMSYSERR_NOERROR);
    ASSERT_EQ(wave->InOpen(&in, 0, f, window, 0, CALLBACK_WINDOW), MMSYSERR_NOERROR);
    Buffer played(kPeriod * 4, 0x11);
    Buffer recorded(3 * kPeriod * 4, 'x');
    wave->OutPrepareHeader(out, &played.header);
    // Paused before the write, so that not even the first period of the buffer can be played.
    ASSERT_EQ(wave->OutPause(out), MMSYSERR_NOERROR);
    wave->OutWrite(out, &played.header);
    wave->InPrepareHeader(in, &recorded.header);
    wave->InAddBuffer(in, &recorded.header);
    wave->InStart(in);
    card->Advance(2 * kPeriod);
    EXPECT_EQ(played.header.flags, WHDR_PREPARED | WHDR_INQUEUE); // held
    // The recorded length grows while the buffer is still being filled: two periods of 64 frames
    // at 4 bytes make 512 of its 768 bytes.
    EXPECT_EQ(recorded.header.bytesRecorded, 2u * kPeriod * 4);
    ASSERT_EQ(wave->OutRestart(out), MMSYSERR_NOERROR);
    // This period plays the held buffer to its end and also fills the last third of the recording.
    // The played bytes would be looped back only in the next period, so the recording must not
    // contain a single 0x11.
    card->Advance(kPeriod);
    EXPECT_TRUE(played.header.flags & WHDR_DONE);
    for (std::size_t i = 0; i < 3 * kPeriod * 4; ++i)
        ASSERT_EQ(recorded.bytes[i], 0) << i; // silence: the loop returns it a period later
    // The buffers are locals and are gone before TearDown destroys the layer, so they must be
    // taken out of its queues here. The handles stay open and are closed with the layer.
    wave->OutReset(out);
    wave->InReset(in);
}

// After Reset the device holds no buffer: a further period leaves the caller's memory alone,
// and the buffers can be unprepared and the device closed at once.
TEST_F(WaveApiTest, ResetHandsEveryBufferBackAtOnce) {
    const WaveFormat f = MakePcmFormat(48000, 16, 2, false);
    WaveOutHandle out{};
    WaveInHandle in{};
    ASSERT_EQ(wave->OutOpen(&out, 0, f, window, 0, CALLBACK_WINDOW), MMSYSERR_NOERROR);
    ASSERT_EQ(wave->InOpen(&in, 0, f, window, 0, CALLBACK_WINDOW), MMSYSERR_NOERROR);
    std::vector<std::unique_ptr<Buffer>> outs, ins;
    for (int b = 0; b < 3; ++b) {
        // Two periods per buffer, so that after one period the first buffer in each direction is
        // half done and the other two are untouched. The reset then has to deal with both kinds.
        outs.push_back(std::make_unique<Buffer>(2 * kPeriod * 4, 0x22));
        wave->OutPrepareHeader(out, &outs.back()->header);
        wave->OutWrite(out, &outs.back()->header);
        ins.push_back(std::make_unique<Buffer>(2 * kPeriod * 4, 'x'));
        wave->InPrepareHeader(in, &ins.back()->header);
        wave->InAddBuffer(in, &ins.back()->header);
    }
    wave->InStart(in);
    card->Advance(kPeriod); // half of the first buffers
    EXPECT_EQ(ins[0]->header.bytesRecorded, kPeriod * 4u);

    // Nothing is pumped between the resets and the flag checks, so the buffers must be back when
    // the call returns and not when the messages arrive.
    ASSERT_EQ(wave->OutReset(out), MMSYSERR_NOERROR);
    ASSERT_EQ(wave->InReset(in), MMSYSERR_NOERROR);
    for (int b = 0; b < 3; ++b) {
        EXPECT_EQ(outs[b]->header.flags, WHDR_PREPARED | WHDR_DONE);
        EXPECT_EQ(ins[b]->header.flags, WHDR_PREPARED | WHDR_DONE);
    }
    EXPECT_EQ(ins[1]->header.bytesRecorded, 0u);
    // A new fill value makes any later write visible, be it a recorded sample or silence, since
    // 'c' is neither the old fill nor zero.
    for (auto& b : ins)
        std::fill(b->bytes.begin(), b->bytes.end(), 'c');
    card->Advance(4 * kPeriod);
    for (auto& b : ins)
        for (char c : b->bytes)
            ASSERT_EQ(c, 'c');
    for (int b = 0; b < 3; ++b) {
        EXPECT_EQ(wave->OutUnprepareHeader(out, &outs[b]->header), MMSYSERR_NOERROR);
        EXPECT_EQ(wave->InUnprepareHeader(in, &ins[b]->header), MMSYSERR_NOERROR);
    }
    EXPECT_EQ(wave->OutClose(out), MMSYSERR_NOERROR);
    EXPECT_EQ(wave->InClose(in), MMSYSERR_NOERROR);
    // Two opens, three done, three data and two closes. Unprepare and close have already succeeded
    // by now, with the done and data messages not yet pumped.
    ASSERT_TRUE(waitForMessages(2 + 6 + 2));
    // Every buffer handed back once, in queue order, before the close.
    const auto done = only(MM_WOM_DONE);
    const auto data = only(MM_WIM_DATA);
    ASSERT_EQ(done.size(), 3u);
    ASSERT_EQ(data.size(), 3u);
    for (int b = 0; b < 3; ++b) {
        EXPECT_EQ(done[b].lParam, reinterpret_cast<LParam>(&outs[b]->header));
        EXPECT_EQ(data[b].lParam, reinterpret_cast<LParam>(&ins[b]->header));
    }
    EXPECT_EQ(messages[messages.size() - 2].msg, MM_WOM_CLOSE);
    EXPECT_EQ(messages.back().msg, MM_WIM_CLOSE);
}

// The periods in which the program was late: a playing output that ran out of buffers, a started
// input with nowhere to record. Silence before the first buffer, while paused or after a reset
// is intended and not counted.
TEST_F(WaveApiTest, StarvedPeriodsCountOnlyWhatTheProgramLetRunDry) {
    const WaveFormat f = MakePcmFormat(48000, 16, 2, false);
    WaveOutHandle out{};
    WaveInHandle in{};
    ASSERT_EQ(wave->OutOpen(&out, 0, f, window, 0, CALLBACK_WINDOW), MMSYSERR_NOERROR);
    ASSERT_EQ(wave->InOpen(&in, 0, f, window, 0, CALLBACK_WINDOW), MMSYSERR_NOERROR);
    // In periods of 64 frames: two to play, one to hold while paused and one to record. Each
    // Advance below is chosen against these lengths.
    Buffer played(2 * kPeriod * 4), held(kPeriod * 4), recorded(kPeriod * 4);
    card->Advance(2 * kPeriod); // nothing written, nothing started
    EXPECT_EQ(wave->StarvedPeriods(), 0);
    wave->OutPrepareHeader(out, &played.header);
    wave->OutWrite(out, &played.header);
    card->Advance(2 * kPeriod);
    EXPECT_EQ(wave->StarvedPeriods(), 0);
    card->Advance(kPeriod); // played out, and nothing follows
    EXPECT_EQ(wave->StarvedPeriods(), 1);
    // The reset makes an empty output intended again, so the two periods that follow leave the
    // count at 1.
    wave->OutReset(out);
    card->Advance(2 * kPeriod);
    EXPECT_EQ(wave->StarvedPeriods(), 1);
    wave->OutPrepareHeader(out, &held.header);
    wave->OutPause(out);
    wave->OutWrite(out, &held.header);
    card->Advance(2 * kPeriod);
    EXPECT_EQ(wave->StarvedPeriods(), 1);
    // With the output reset, the second starved period further down can only come from the input.
    wave->OutReset(out);

    wave->InPrepareHeader(in, &recorded.header);
    wave->InAddBuffer(in, &recorded.header);
    wave->InStart(in);
    // Exactly fills the only input buffer, which is not a lapse yet. The next period finds the
    // input started and its queue empty, and takes the count from 1 to 2.
    card->Advance(kPeriod);
    EXPECT_EQ(wave->StarvedPeriods(), 1);
    card->Advance(kPeriod); // recorded into nothing
    EXPECT_EQ(wave->StarvedPeriods(), 2);
    wave->InReset(in);
}

TEST_F(WaveApiTest, StopHandsBackOnlyThePartlyFilledBuffer) {
    const WaveFormat f = MakePcmFormat(48000, 16, 2, false);
    WaveInHandle in{};
    ASSERT_EQ(wave->InOpen(&in, 0, f, window, 0, CALLBACK_WINDOW), MMSYSERR_NOERROR);
    // Four periods each, so one period leaves the first buffer a quarter full, with 256 of 1024
    // bytes, and the second one empty.
    Buffer first(4 * kPeriod * 4), second(4 * kPeriod * 4);
    for (Buffer* b : {&first, &second}) {
        wave->InPrepareHeader(in, &b->header);
        wave->InAddBuffer(in, &b->header);
    }
    wave->InStart(in);
    card->Advance(kPeriod);
    ASSERT_EQ(wave->InStop(in), MMSYSERR_NOERROR);
    card->Advance(kPeriod); // stopped: nothing more recorded
    EXPECT_EQ(first.header.flags, WHDR_PREPARED | WHDR_DONE);
    EXPECT_EQ(first.header.bytesRecorded, kPeriod * 4u);
    EXPECT_EQ(second.header.flags, WHDR_PREPARED | WHDR_INQUEUE);
    // Stopping is not enough to close: the untouched second buffer is still queued. Only the reset
    // hands it back, with nothing recorded in it.
    EXPECT_EQ(wave->InClose(in), WAVERR_STILLPLAYING);
    wave->InReset(in);
    EXPECT_EQ(second.header.flags, WHDR_PREPARED | WHDR_DONE);
    EXPECT_EQ(second.header.bytesRecorded, 0u);
    EXPECT_EQ(wave->InClose(in), MMSYSERR_NOERROR);
    // One open, two data messages and one close. The partly filled buffer and the empty one must
    // each be announced once.
    ASSERT_TRUE(waitForMessages(4));
    EXPECT_EQ(only(MM_WIM_DATA).size(), 2u);
}

TEST_F(WaveApiTest, CallsOutOfTurnAreRefused) {
    const WaveFormat f = MakePcmFormat(48000, 16, 2, false);
    WaveOutHandle out{};
    ASSERT_EQ(wave->OutOpen(&out, 0, f, window, 0, CALLBACK_WINDOW), MMSYSERR_NOERROR);
    Buffer b(256);
    EXPECT_EQ(wave->OutWrite(out, &b.header), WAVERR_UNPREPARED);
    EXPECT_EQ(wave->OutPrepareHeader(out, nullptr), MMSYSERR_INVALPARAM);
    Buffer missing(0);
    // A null pointer with a length of 16 claims memory that is not there, so it is refused when
    // prepared, before it could ever reach the device.
    missing.header.data = nullptr;
    missing.header.bufferLength = 16;
    EXPECT_EQ(wave->OutPrepareHeader(out, &missing.header), MMSYSERR_INVALPARAM);
    ASSERT_EQ(wave->OutPrepareHeader(out, &b.header), MMSYSERR_NOERROR);
    ASSERT_EQ(wave->OutWrite(out, &b.header), MMSYSERR_NOERROR);
    // While the buffer is queued, writing it again, unprepared it or closing the device are all
    // refused with the same code. None of these attempts may disturb the queue, as the reset
    // further down still has to succeed.
    EXPECT_EQ(wave->OutWrite(out, &b.header), WAVERR_STILLPLAYING);
    EXPECT_EQ(wave->OutUnprepareHeader(out, &b.header), WAVERR_STILLPLAYING);
    EXPECT_EQ(wave->OutClose(out), WAVERR_STILLPLAYING);

    WaveOutHandle second{};
    // One output per device. The input opened below on the same device is accepted, but it shares
    // the running device and so must use its rate; the sample format may differ between the two
    // directions.
    EXPECT_EQ(wave->OutOpen(&second, 0, f, window, 0, CALLBACK_WINDOW), MMSYSERR_ALLOCATED);
    WaveInHandle in{};
    EXPECT_EQ(wave->InOpen(&in, 0, MakePcmFormat(44100, 16, 2, false), window, 0, CALLBACK_WINDOW),
              WAVERR_BADFORMAT); // the device runs at 48 kHz already
    ASSERT_EQ(wave->InOpen(&in, 0, MakePcmFormat(48000, 24, 2, true), window, 0, CALLBACK_WINDOW),
              MMSYSERR_NOERROR); // another resolution is fine
    // The device list cannot be rebuilt while handles are open, since the open stream belongs to a
    // device in it.
    EXPECT_FALSE(wave->RefreshDevices());

    // A handle that was never given out. Together with the second OutClose on a closed handle
    // below, it shows that unknown and expired handles get the same answer.
    const auto stale = static_cast<WaveOutHandle>(9999);
    EXPECT_EQ(wave->OutWrite(stale, &b.header), MMSYSERR_INVALHANDLE);
    EXPECT_EQ(wave->OutReset(stale), MMSYSERR_INVALHANDLE);
    EXPECT_EQ(wave->OutClose(stale), MMSYSERR_INVALHANDLE);
    EXPECT_EQ(wave->InStart(static_cast<WaveInHandle>(9999)), MMSYSERR_INVALHANDLE);

    ASSERT_EQ(wave->OutReset(out), MMSYSERR_NOERROR);
    EXPECT_EQ(wave->OutUnprepareHeader(out, &b.header), MMSYSERR_NOERROR);
    // Unprepare clears only the prepared flag. The done flag from the reset stays, so code that
    // reuses the buffer must not read it as a sign that the buffer is prepared.
    EXPECT_EQ(b.header.flags, WHDR_DONE);
    EXPECT_EQ(wave->OutClose(out), MMSYSERR_NOERROR);
    EXPECT_EQ(wave->OutClose(out), MMSYSERR_INVALHANDLE);
    EXPECT_EQ(wave->InClose(in), MMSYSERR_NOERROR);
    // Both directions closed: the card is free again.
    struct Silent final : AudioCallback {
        void Process(const double*, double*, int, AudioStatus) noexcept override {}
    } silent;
    EXPECT_TRUE(card->Open({0, 48000, 2, 2, 64}, silent).stream);
}

TEST_F(WaveApiTest, VolumeIsKeptPerDeviceAndChangesNothingAudible) {
    const WaveFormat f = MakePcmFormat(48000, 16, 1, false);
    WaveOutHandle out{};
    WaveInHandle in{};
    ASSERT_EQ(wave->OutOpen(&out, 0, f, 0, 0, CALLBACK_NULL), MMSYSERR_NOERROR);
    std::uint32_t volume = 0;
    ASSERT_EQ(wave->OutGetVolume(out, &volume), MMSYSERR_NOERROR);
    EXPECT_EQ(volume, 0xFFFFFFFFu);
    // Far below the full 0xFFFFFFFF that a device starts with. If the layer scaled samples by the
    // volume, the loop would not bring back the played bytes unchanged.
    ASSERT_EQ(wave->OutSetVolume(out, 0x00010002), MMSYSERR_NOERROR);
    ASSERT_EQ(wave->InOpen(&in, 0, f, 0, 0, CALLBACK_NULL), MMSYSERR_NOERROR);
    Buffer played(kPeriod * 2, 0x40), recorded(2 * kPeriod * 2, 'x');
    wave->OutPrepareHeader(out, &played.header);
    wave->OutWrite(out, &played.header);
    wave->InPrepareHeader(in, &recorded.header);
    wave->InAddBuffer(in, &recorded.header);
    wave->InStart(in);
    card->Advance(2 * kPeriod);
    // Mono at 2 bytes a frame: bytes 0 to 127 are the delay of the loop, and bytes 128 to 255 must
    // equal the played 0x40.
    for (std::size_t i = kPeriod * 2; i < recorded.bytes.size(); ++i)
        ASSERT_EQ(recorded.bytes[i], 0x40);
    wave->InReset(in);
    wave->InClose(in);
    EXPECT_EQ(wave->OutClose(out), MMSYSERR_NOERROR);
    // A fresh handle to the same device, which must report the volume set through the handle that
    // is now closed.
    ASSERT_EQ(wave->OutOpen(&out, 0, f, 0, 0, CALLBACK_NULL), MMSYSERR_NOERROR);
    ASSERT_EQ(wave->OutGetVolume(out, &volume), MMSYSERR_NOERROR);
    EXPECT_EQ(volume, 0x00010002u);
    EXPECT_EQ(wave->OutGetVolume(out, nullptr), MMSYSERR_INVALPARAM);
    wave->OutClose(out);
}

TEST_F(WaveApiTest, ErrorTexts) {
    std::vector<std::string> texts;
    // The range runs over the gap between the two known groups and a little beyond the second, so
    // that unknown codes are tried as well.
    for (MmResult code = 0; code <= 40; ++code) {
        // Filled beforehand, so the test can see that an unknown code clears the text and does not
        // leave the caller with an old one.
        std::string text = "stale";
        const MmResult r = WaveApi::GetErrorText(code, &text);
        const bool known = code <= MMSYSERR_LASTERROR || (code >= 32 && code <= 35);
        EXPECT_EQ(r, known ? MMSYSERR_NOERROR : MMSYSERR_BADERRNUM) << code;
        EXPECT_EQ(text.empty(), !known) << code;
        if (known) {
            // Compared with the texts collected so far: two codes with the same wording could not
            // be told apart by a user.
            EXPECT_EQ(std::count(texts.begin(), texts.end(), text), 0) << text;
            texts.push_back(text);
        }
    }
    EXPECT_EQ(WaveApi::GetErrorText(1, nullptr), MMSYSERR_INVALPARAM);
}

TEST_F(WaveApiTest, ClosingTheLayerClosesWhatIsOpen) {
    const WaveFormat f = MakePcmFormat(48000, 16, 2, false);
    WaveOutHandle out{};
    ASSERT_EQ(wave->OutOpen(&out, 0, f, window, 0, CALLBACK_WINDOW), MMSYSERR_NOERROR);
    Buffer b(1024);
    wave->OutPrepareHeader(out, &b.header);
    wave->OutWrite(out, &b.header);
    // Destroying the layer with a buffer still queued acts like a reset followed by a close: the
    // buffer is marked done before the destructor returns, and its notification comes before the
    // close. The window outlives the layer, so the messages can still be pumped afterwards.
    wave.reset();
    EXPECT_EQ(b.header.flags, WHDR_PREPARED | WHDR_DONE);
    ASSERT_TRUE(waitForMessages(3));
    EXPECT_EQ(messages[1].msg, MM_WOM_DONE);
    EXPECT_EQ(messages[2].msg, MM_WOM_CLOSE);
}

// An open or close notification that finds the layer's queue full cannot reach the window; that
// is logged. Here nobody pumps and the window's queue is full, so the layer's own queue fills with
// the done notifications of a reset.
TEST_F(WaveApiTest, OpenAndCloseNotificationsThatFindNoRoomAreLogged) {
    // Fills the window's queue to its limit. With no pumping in this test, nothing can move on
    // from the layer's queue to make room there.
    for (std::size_t i = 0; i < kMaxPostedMessages; ++i)
        ASSERT_TRUE(PostMessage(window, WM_VIEWCMD, 0, 0));
    const WaveFormat f = MakePcmFormat(48000, 16, 2, false);
    WaveOutHandle out{};
    ASSERT_EQ(wave->OutOpen(&out, 0, f, window, 0, CALLBACK_WINDOW), MMSYSERR_NOERROR);
    constexpr int kMoreThanTheLayerHolds = 16385;
    std::vector<std::unique_ptr<Buffer>> buffers;
    for (int b = 0; b < kMoreThanTheLayerHolds; ++b) {
        // One frame of 4 bytes is enough, as only the number of done notifications matters. Each
        // buffer adds one when the reset returns it.
        buffers.push_back(std::make_unique<Buffer>(4));
        ASSERT_EQ(wave->OutPrepareHeader(out, &buffers.back()->header), MMSYSERR_NOERROR);
        ASSERT_EQ(wave->OutWrite(out, &buffers.back()->header), MMSYSERR_NOERROR);
    }
    ASSERT_EQ(wave->OutReset(out), MMSYSERR_NOERROR);
    for (const auto& b : buffers)
        ASSERT_TRUE(b->header.flags & WHDR_DONE) << "every buffer is handed back all the same";

    // Capturing starts only after the reset, so that nothing logged earlier enters the counts. The
    // first open came while the layer's queue still had room and is not among the losses.
    test::LogCapture log;
    // Every open and close below succeeds although its message is lost: a notification that cannot
    // be delivered is logged and does not fail the call.
    EXPECT_EQ(wave->OutClose(out), MMSYSERR_NOERROR);
    WaveInHandle in{};
    ASSERT_EQ(wave->InOpen(&in, 0, f, window, 0, CALLBACK_WINDOW), MMSYSERR_NOERROR);
    EXPECT_EQ(wave->InClose(in), MMSYSERR_NOERROR);
    ASSERT_EQ(wave->OutOpen(&out, 0, f, window, 0, CALLBACK_WINDOW), MMSYSERR_NOERROR);
    EXPECT_EQ(wave->OutClose(out), MMSYSERR_NOERROR);
    // The first output gives one lost close, the input an open and a close, and the second output
    // an open and a close, five lines in all. The last check makes sure that nothing else was
    // logged.
    EXPECT_EQ(log.Count("Wave notification lost: MM_WOM_CLOSE"), 2);
    EXPECT_EQ(log.Count("Wave notification lost: MM_WIM_OPEN"), 1);
    EXPECT_EQ(log.Count("Wave notification lost: MM_WIM_CLOSE"), 1);
    EXPECT_EQ(log.Count("Wave notification lost: MM_WOM_OPEN"), 1);
    EXPECT_EQ(log.Lines().size(), 5u);
}

// A clock that runs several periods in one wake-up asks the layer how far ahead it may run: the
// frames left in the queued buffers, the fewer of output and input, counting only what the
// device takes from (a paused output and an input not started hold nothing back).
TEST_F(WaveApiTest, FramesAheadAreWhatTheQueuedBuffersHold) {
    // Puts the held device in place of the virtual card, the layer again being destroyed before
    // the list. The fixture's card pointer refers to the old card from here on and must not be
    // used in this test.
    wave.reset();
    devices.reset();
    std::vector<std::unique_ptr<AudioBackend>> backends;
    auto held = std::make_unique<HeldBackend>();
    // The reference stays good after the move below, since moving a unique_ptr does not move the
    // object it owns.
    HeldBackend& device = *held;
    backends.push_back(std::move(held));
    devices = std::make_unique<AudioDevices>(std::move(backends));
    wave = std::make_unique<WaveApi>(*devices, kPeriod);

    const WaveFormat f = MakePcmFormat(48000, 16, 2, false); // 4 bytes a frame
    WaveOutHandle out{};
    WaveInHandle in{};
    ASSERT_EQ(wave->OutOpen(&out, 0, f, window, 0, CALLBACK_WINDOW), MMSYSERR_NOERROR);
    ASSERT_NE(device.callback, nullptr);
    // Taken after opening the output alone, yet it serves the input as well: the counts below
    // change when the input is started.
    AudioCallback& callback = *device.callback;
    // An open output with nothing queued plays nothing ahead.
    EXPECT_EQ(callback.FramesAhead(), 0);
    ASSERT_EQ(wave->InOpen(&in, 0, f, window, 0, CALLBACK_WINDOW), MMSYSERR_NOERROR);

    std::vector<std::unique_ptr<Buffer>> outs, ins;
    for (int b = 0; b < 3; ++b) {
        // 403 bytes hold 100 whole frames of 4 bytes, with 3 bytes left over. Three such buffers
        // must therefore count as 300 frames.
        outs.push_back(std::make_unique<Buffer>(100 * 4 + 3)); // a ragged tail is no frame
        ASSERT_EQ(wave->OutPrepareHeader(out, &outs.back()->header), MMSYSERR_NOERROR);
        ASSERT_EQ(wave->OutWrite(out, &outs.back()->header), MMSYSERR_NOERROR);
    }
    for (int b = 0; b < 2; ++b) {
        ins.push_back(std::make_unique<Buffer>(80 * 4));
        ASSERT_EQ(wave->InPrepareHeader(in, &ins.back()->header), MMSYSERR_NOERROR);
        ASSERT_EQ(wave->InAddBuffer(in, &ins.back()->header), MMSYSERR_NOERROR);
    }
    // The input is not started: only the output counts.
    EXPECT_EQ(callback.FramesAhead(), 300);
    ASSERT_EQ(wave->InStart(in), MMSYSERR_NOERROR);
    // Two input buffers of 80 frames make 160, fewer than the 300 of the output, so the input now
    // sets the limit.
    EXPECT_EQ(callback.FramesAhead(), 160);

    // The device takes 130 frames: 170 left to play, 30 to record.
    std::vector<double> input(2 * 130, 0.25), output(2 * 130);
    // 130 frames cross a buffer boundary in both directions: the output uses up its first buffer
    // and 30 frames of the second, the input fills 80 and then 50 of the next. That leaves 170 and
    // 30, and the smaller number counts.
    callback.Process(input.data(), output.data(), 130, {});
    EXPECT_EQ(callback.FramesAhead(), 30);
    ASSERT_EQ(wave->InStop(in), MMSYSERR_NOERROR);
    EXPECT_EQ(callback.FramesAhead(), 170);
    ASSERT_EQ(wave->OutPause(out), MMSYSERR_NOERROR);
    // The output is paused and the input stopped, so no queue limits the clock any more, although
    // the output still holds buffers. This differs from the open and empty output above, which
    // answers 0.
    EXPECT_EQ(callback.FramesAhead(), AudioCallback::kUnboundedFrames);

    ASSERT_EQ(wave->OutReset(out), MMSYSERR_NOERROR);
    ASSERT_EQ(wave->InReset(in), MMSYSERR_NOERROR);
    while (ProcessMessages()) {
    }
    for (auto& b : outs)
        wave->OutUnprepareHeader(out, &b->header);
    for (auto& b : ins)
        wave->InUnprepareHeader(in, &b->header);
    EXPECT_EQ(wave->OutClose(out), MMSYSERR_NOERROR);
    EXPECT_EQ(wave->InClose(in), MMSYSERR_NOERROR);
}

// The card's own clock drives the device while this (UI) thread keeps the buffers circulating
// as the wave driver does and other threads query the layer. Every buffer queued must come back
// exactly once, and the stop must leave nothing in the device's hands.
TEST_F(WaveApiTest, BuffersCirculateUnderTheRealTimeClock) {
    // From here the card runs by itself and no longer waits for Advance, so buffers can come back
    // at any moment while the test is calling the layer.
    make(VirtualClock::RealTime);
    const WaveFormat f = MakePcmFormat(48000, 16, 2, false);
    WaveOutHandle out{};
    WaveInHandle in{};
    ASSERT_EQ(wave->OutOpen(&out, 0, f, window, 0, CALLBACK_WINDOW), MMSYSERR_NOERROR);
    ASSERT_EQ(wave->InOpen(&in, 0, f, window, 0, CALLBACK_WINDOW), MMSYSERR_NOERROR);
    constexpr int kBuffers = 4;
    // Four periods per buffer, so the four buffers in each direction give the program 16 periods
    // in which to hand them back.
    constexpr std::size_t kFrames = 256;
    std::vector<std::unique_ptr<Buffer>> outs, ins;
    // Plain integers are enough: they change only on this thread, either here or in onMessage,
    // which runs while this thread pumps. Each counter goes up for a buffer accepted and down for
    // one returned, so a lost or doubled return leaves it off zero.
    int queuedOut = 0, queuedIn = 0, returnedIn = 0;
    bool stopping = false;
    onMessage = [&](const Message& m) {
        // Open and close messages pass through here as well. For them this value is not used,
        // because only the two branches below touch the header.
        auto* header = reinterpret_cast<WaveHeader*>(m.lParam);
        if (m.msg == MM_WOM_DONE) {
            --queuedOut;
            EXPECT_EQ(wave->OutUnprepareHeader(out, header), MMSYSERR_NOERROR);
            // Once stopping is set a buffer is unprepared but not queued again; otherwise the
            // handler would refill the device that the reset has just emptied.
            if (stopping) return;
            EXPECT_EQ(wave->OutPrepareHeader(out, header), MMSYSERR_NOERROR);
            if (wave->OutWrite(out, header) == MMSYSERR_NOERROR) ++queuedOut;
        } else if (m.msg == MM_WIM_DATA) {
            --queuedIn;
            ++returnedIn;
            EXPECT_EQ(wave->InUnprepareHeader(in, header), MMSYSERR_NOERROR);
            if (stopping) return;
            EXPECT_EQ(wave->InPrepareHeader(in, header), MMSYSERR_NOERROR);
            if (wave->InAddBuffer(in, header) == MMSYSERR_NOERROR) ++queuedIn;
        }
    };
    for (int b = 0; b < kBuffers; ++b) {
        outs.push_back(std::make_unique<Buffer>(kFrames * 4, 0x05));
        ins.push_back(std::make_unique<Buffer>(kFrames * 4));
        wave->OutPrepareHeader(out, &outs.back()->header);
        ASSERT_EQ(wave->OutWrite(out, &outs.back()->header), MMSYSERR_NOERROR);
        ++queuedOut;
        wave->InPrepareHeader(in, &ins.back()->header);
        ASSERT_EQ(wave->InAddBuffer(in, &ins.back()->header), MMSYSERR_NOERROR);
        ++queuedIn;
    }
    // Read by the helper threads and written by this one, hence atomic. They only query the layer,
    // while this thread does all the queueing.
    std::atomic<bool> done{false};
    std::vector<std::thread> others;
    for (int t = 0; t < 3; ++t)
        others.emplace_back([&] {
            while (!done.load()) {
                std::uint32_t v;
                wave->OutGetVolume(out, &v);
                WaveInCaps caps;
                wave->InGetDevCaps(0, &caps);
                wave->BusyPeriods();
                std::this_thread::sleep_for(100us);
            }
        });
    // The output plays from its first write, but the input leaves its queued buffers alone until
    // it is started.
    ASSERT_EQ(wave->InStart(in), MMSYSERR_NOERROR);
    const auto serve = [] { ProcessMessages(5ms); };
    // Forty returns with four input buffers mean that buffers were queued again many times over,
    // not just handed back once.
    EXPECT_TRUE(test::PollUntil([&] { return returnedIn >= 40; }, kPatience, serve));
    done = true;
    // The threads must be gone before the output is closed, as they keep using its handle, and
    // before the locals they refer to go out of scope.
    for (auto& t : others)
        t.join();

    // Set before the resets, so that both the messages already waiting and those the resets add
    // are counted without queueing their buffers again.
    stopping = true;
    ASSERT_EQ(wave->OutReset(out), MMSYSERR_NOERROR);
    ASSERT_EQ(wave->InReset(in), MMSYSERR_NOERROR);
    // Checked before any further pumping, so it is the reset itself that has to take the buffers
    // away from the device, not the handler.
    for (int b = 0; b < kBuffers; ++b) {
        EXPECT_FALSE(outs[b]->header.flags & WHDR_INQUEUE);
        EXPECT_FALSE(ins[b]->header.flags & WHDR_INQUEUE);
    }
    // The result of the wait is not checked, because the two expectations below report which
    // direction is off and by how much. A negative count would mean that a buffer was announced
    // more than once.
    test::PollUntil([&] { return queuedOut == 0 && queuedIn == 0; }, kPatience, serve);
    EXPECT_EQ(queuedOut, 0);
    EXPECT_EQ(queuedIn, 0);
    EXPECT_EQ(wave->OutClose(out), MMSYSERR_NOERROR);
    EXPECT_EQ(wave->InClose(in), MMSYSERR_NOERROR);
}

} // namespace
} // namespace quorvel::platform
