/*
 * Runs a DirectSound-style layer over one virtual sound card whose clock the tests move by hand.
 * The fixture stacks card, device list and layer; tests then get buffers from a device object, or
 * as a full-duplex pair in one call. Buffers of both directions share the card, so the rate or the
 * layer that holds it open decides what later opens return. In the loop test, data goes from the
 * locked render buffer through the card into the capture buffer, while byte positions and events
 * tell how far it has got.
 */
#include "platform/audio/direct_sound_api.h"

#include "platform/audio/virtual_sound_card.h"
#include "platform/sync/event.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace quorvel::platform {
namespace {

// Frames the card handles at a time. A frame of two 16-bit channels is 4 bytes, so a period moves
// a buffer position by 512 bytes.
constexpr int kPeriod = 128;

class DirectSoundApiTest : public ::testing::Test {
protected:
    // Noise and room are turned off so that recorded samples can be compared exactly with the
    // played ones. The raw pointer is taken before the card moves into the device list, which owns
    // it from then on; it is valid only while `devices` lives.
    void SetUp() override {
        VirtualDeviceSettings quiet;
        quiet.noiseDb = kNoNoiseDb;
        quiet.room = VirtualRoom::None;
        auto c = std::make_unique<VirtualSoundCard>(quiet, VirtualClock::Manual);
        card = c.get();
        std::vector<std::unique_ptr<AudioBackend>> backends;
        backends.push_back(std::move(c));
        devices = std::make_unique<AudioDevices>(std::move(backends));
        api = std::make_unique<DirectSoundApi>(*devices, kPeriod);
    }
    // The layer was built on a reference to the device list, so it has to go first.
    void TearDown() override {
        api.reset();
        devices.reset();
    }

    // Describes a stereo buffer whose size is given in frames: 100 frames of 16 bits make 400
    // bytes.
    static DsBufferDescription description(int bits, bool ext, std::uint32_t frames,
                                           std::uint32_t rate = 48000) {
        DsBufferDescription d;
        d.format = MakePcmFormat(rate, static_cast<std::uint16_t>(bits), 2, ext);
        d.bufferBytes = frames * d.format.blockAlign;
        return d;
    }

    VirtualSoundCard* card = nullptr;
    std::unique_ptr<AudioDevices> devices;
    std::unique_ptr<DirectSoundApi> api;
};

TEST_F(DirectSoundApiTest, DeviceLists) {
    std::vector<DsDeviceDescription> render, capture;
    ASSERT_EQ(api->EnumerateRender(&render), DS_OK);
    ASSERT_EQ(api->EnumerateCapture(&capture), DS_OK);
    ASSERT_EQ(render.size(), 1u);
    ASSERT_EQ(capture.size(), 1u);
    EXPECT_EQ(render[0].description, "VIRTUAL SOUND CARD");
    EXPECT_EQ(render[0].id, std::optional<std::size_t>(0));
    std::unique_ptr<DsRenderDevice> device;
    EXPECT_EQ(api->CreateRenderDevice(std::nullopt, &device), DS_OK); // the default
    // The list has one device, index 0, so 5 here and 1 for capture below are both past its end.
    EXPECT_EQ(api->CreateRenderDevice(5, &device), DSERR_NODRIVER);
    std::unique_ptr<DsCaptureDevice> captureDevice;
    EXPECT_EQ(api->CreateCaptureDevice(1, &captureDevice), DSERR_NODRIVER);
}

// Formats: integer PCM of two channels; more than 16 bits only as the extensible format; the
// rate must be the device's and the same for both buffers of one device.
TEST_F(DirectSoundApiTest, BufferFormats) {
    std::unique_ptr<DsRenderDevice> device;
    ASSERT_EQ(api->CreateRenderDevice(std::nullopt, &device), DS_OK);
    std::unique_ptr<DsRenderBuffer> buffer;
    // This format is accepted further down; it is refused here only because no cooperative level
    // has been set yet.
    EXPECT_EQ(device->CreateSoundBuffer(description(16, false, 256), &buffer),
              DSERR_PRIOLEVELNEEDED);
    ASSERT_EQ(device->SetCooperativeLevel(kNoWindow, DSSCL_PRIORITY), DS_OK);
    struct Case {
        int bits;
        bool ext;
        std::uint32_t rate;
        DsResult expected;
    };
    const Case cases[] = {
        {16, false, 48000, DS_OK},
        {24, false, 48000, DSERR_BADFORMAT},
        {32, false, 48000, DSERR_BADFORMAT},
        {16, true, 48000, DS_OK},
        {24, true, 44100, DS_OK},
        {32, true, 96000, DS_OK},
        {16, true, 12345, DSERR_BADFORMAT},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.bits) + (c.ext ? " ext " : " plain ") +
                     std::to_string(c.rate));
        // Dropping the previous case's buffer keeps the null check about this case alone, and
        // frees the device from the old rate: the 44100 case follows one that opened it at 48000.
        buffer.reset();
        EXPECT_EQ(device->CreateSoundBuffer(description(c.bits, c.ext, 256, c.rate), &buffer),
                  c.expected);
        EXPECT_EQ(buffer != nullptr, c.expected == DS_OK);
    }
    buffer.reset();
    DsBufferDescription ragged = description(16, true, 256);
    ragged.bufferBytes += 2; // half a frame
    EXPECT_EQ(device->CreateSoundBuffer(ragged, &buffer), DSERR_INVALIDPARAM);

    // A capture buffer at another rate on the device the render buffer holds open.
    ASSERT_EQ(device->CreateSoundBuffer(description(16, true, 256, 48000), &buffer), DS_OK);
    std::unique_ptr<DsCaptureDevice> capture;
    ASSERT_EQ(api->CreateCaptureDevice(std::nullopt, &capture), DS_OK);
    std::unique_ptr<DsCaptureBuffer> captureBuffer;
    // The refusal must leave the capture device usable, since the same object creates a buffer at
    // the matching rate next.
    EXPECT_EQ(capture->CreateCaptureBuffer(description(16, true, 256, 44100), &captureBuffer),
              DSERR_BADFORMAT);
    EXPECT_EQ(capture->CreateCaptureBuffer(description(16, true, 256, 48000), &captureBuffer),
              DS_OK);
}

TEST_F(DirectSoundApiTest, LockedRegionsWrapRoundTheEnd) {
    std::unique_ptr<DsCaptureDevice> capture;
    ASSERT_EQ(api->CreateCaptureDevice(std::nullopt, &capture), DS_OK);
    std::unique_ptr<DsCaptureBuffer> buffer;
    ASSERT_EQ(capture->CreateCaptureBuffer(description(16, true, 100), &buffer), DS_OK);
    ASSERT_EQ(buffer->BufferBytes(), 400u);
    DsLockedRegion r;
    // Of the 80 bytes from offset 360, 40 fit before the end at 400 and 40 continue at offset 0.
    // The second part therefore begins at the buffer's first byte, 360 bytes before the first
    // part.
    ASSERT_EQ(buffer->Lock(360, 80, &r), DS_OK);
    EXPECT_EQ(r.firstBytes, 40u);
    EXPECT_EQ(r.secondBytes, 40u);
    EXPECT_EQ(r.second + 360, r.first);
    ASSERT_EQ(buffer->Lock(0, 0, &r), DS_OK); // the whole buffer
    EXPECT_EQ(r.firstBytes, 400u);
    EXPECT_EQ(r.second, nullptr);
    // An offset equal to the size is already outside, and a length may not exceed the buffer even
    // though regions wrap.
    EXPECT_EQ(buffer->Lock(400, 4, &r), DSERR_INVALIDPARAM);
    EXPECT_EQ(buffer->Lock(0, 404, &r), DSERR_INVALIDPARAM);
}

// What is written into the render buffer comes back in the capture buffer one period later,
// sample for sample, round and round; each notification is set once per pass, exactly when the
// period that records its byte has run, and none after the capture stopped.
TEST_F(DirectSoundApiTest, LoopThroughTheVirtualCard) {
    // Four periods: 512 frames, or 2048 bytes.
    constexpr std::uint32_t kFrames = 4 * kPeriod;
    DsFullDuplex duplex;
    std::unique_ptr<DsCaptureBuffer> capture;
    std::unique_ptr<DsRenderBuffer> render;
    ASSERT_EQ(api->FullDuplexCreate(std::nullopt, std::nullopt, description(16, true, kFrames),
                                    description(16, true, kFrames), kNoWindow, DSSCL_PRIORITY,
                                    &duplex, &capture, &render),
              DS_OK);
    // Render: frame f holds f*7 on the left and -f on the right.
    DsLockedRegion r;
    ASSERT_EQ(render->Lock(0, 0, &r), DS_OK);
    for (std::uint32_t f = 0; f < kFrames; ++f) {
        // The largest value is 511 * 7 = 3577, so nothing overflows and each frame has its own
        // left value, which exposes a shift of even one frame.
        const std::int16_t left = static_cast<std::int16_t>(f * 7);
        const std::int16_t right = static_cast<std::int16_t>(-static_cast<int>(f));
        std::memcpy(r.first + 4 * f, &left, 2);
        std::memcpy(r.first + 4 * f + 2, &right, 2);
    }
    render->Unlock(r);
    Event first(EventReset::Auto, false), second(EventReset::Auto, false);
    // Offsets 1023 and 2047 are the last bytes of the second and the fourth period. The events
    // reset themselves when a wait acquires them, so a later wait succeeds only if they were set
    // again.
    const DsPositionNotify positions[] = {{2 * kPeriod * 4 - 1, &first},
                                          {kFrames * 4 - 1, &second}};
    ASSERT_EQ(capture->SetNotificationPositions(positions), DS_OK);
    ASSERT_EQ(render->Play(true), DS_OK);
    ASSERT_EQ(capture->Start(true), DS_OK);
    // Positions are fixed while the capture runs.
    EXPECT_EQ(capture->SetNotificationPositions(positions), DSERR_INVALIDCALL);

    std::uint32_t play = 0, write = 0, pos = 0, read = 0;
    // Advance returns the number of periods it ran. After one, play stands at byte 512 and write a
    // period ahead at 1024, while capture has recorded bytes 0 to 511, short of the first
    // notification at 1023.
    ASSERT_EQ(card->Advance(kPeriod), 1);
    render->GetCurrentPosition(&play, &write);
    EXPECT_EQ(play, kPeriod * 4u);
    EXPECT_EQ(write, 2 * kPeriod * 4u);
    capture->GetCurrentPosition(&pos, &read);
    EXPECT_EQ(pos, kPeriod * 4u);
    EXPECT_EQ(read, pos);
    EXPECT_FALSE(WaitForSingle(first, 0).Acquired());
    ASSERT_EQ(card->Advance(kPeriod), 1);
    // The 5000 ms is a limit for a notification that must come; checks that none has come use a
    // wait of zero.
    EXPECT_TRUE(WaitForSingle(first, 5000).Acquired());
    EXPECT_FALSE(WaitForSingle(second, 0).Acquired());
    ASSERT_EQ(card->Advance(2 * kPeriod), 2);
    EXPECT_TRUE(WaitForSingle(second, 5000).Acquired());
    EXPECT_FALSE(WaitForSingle(first, 0).Acquired());
    // A second pass: the capture holds the render buffer one period late.
    ASSERT_EQ(card->Advance(kFrames), 4);
    EXPECT_TRUE(WaitForSingle(first, 5000).Acquired());
    EXPECT_TRUE(WaitForSingle(second, 5000).Acquired());
    ASSERT_EQ(capture->Lock(0, 0, &r), DS_OK);
    for (std::uint32_t f = 0; f < kFrames; ++f) {
        // Frame 0 holds render frame (0 + 512 - 128) % 512 = 384, and frame 128 holds render frame
        // 0. Frames 0 to 127 match only from the second pass on, because in the first they were
        // recorded before render frame 384 had been played.
        const std::uint32_t played = (f + kFrames - kPeriod) % kFrames;
        std::int16_t left;
        std::memcpy(&left, r.first + 4 * f, 2);
        ASSERT_EQ(left, static_cast<std::int16_t>(played * 7)) << f;
    }
    capture->Unlock(r);
    std::uint64_t total = 0;
    ASSERT_EQ(capture->GetCapturedBytes(&total), DS_OK);
    EXPECT_EQ(total, 2 * kFrames * 4u); // two passes: the position is back at 0, the count not
    ASSERT_EQ(capture->Stop(), DS_OK);
    // A whole further pass would cross both notification bytes if capture were still running. The
    // 50 ms wait below gives a late notification time to show up.
    card->Advance(kFrames);
    EXPECT_FALSE(WaitForSingle(first, 50).Acquired());
    EXPECT_FALSE(WaitForSingle(second, 0).Acquired());
    capture->GetCurrentPosition(&pos, nullptr);
    EXPECT_EQ(pos, 0u); // recording stopped where it was
}

// A full-duplex pair that cannot be completed leaves nothing open: the device can be opened
// again at once.
TEST_F(DirectSoundApiTest, FailedFullDuplexLeavesNothingOpen) {
    DsFullDuplex duplex;
    std::unique_ptr<DsCaptureBuffer> capture;
    std::unique_ptr<DsRenderBuffer> render;
    // The capture format is valid and the render format is not, as 24 bits need the extensible
    // form, so the call fails with one half acceptable. Neither buffer may be handed out.
    EXPECT_EQ(api->FullDuplexCreate(std::nullopt, std::nullopt, description(16, true, 256),
                                    description(24, false, 256), kNoWindow, DSSCL_PRIORITY, &duplex,
                                    &capture, &render),
              DSERR_BADFORMAT);
    EXPECT_EQ(capture, nullptr);
    EXPECT_EQ(render, nullptr);
    // The other rate makes this a stricter check: a buffer left open at 48000 would have this pair
    // refused.
    EXPECT_EQ(api->FullDuplexCreate(std::nullopt, std::nullopt, description(16, true, 256, 44100),
                                    description(16, true, 256, 44100), kNoWindow, DSSCL_PRIORITY,
                                    &duplex, &capture, &render),
              DS_OK);
}

// A device that another layer holds cannot be opened, and the layer says why; once it opens, that
// failure no longer stands.
TEST_F(DirectSoundApiTest, TheDevicesWordsDescribeTheLastOpen) {
    DsFullDuplex duplex;
    std::unique_ptr<DsCaptureBuffer> capture;
    std::unique_ptr<DsRenderBuffer> render;
    // Opens the same pair on whichever layer is given, into the locals above, so the failing and
    // the succeeding attempt differ only in who holds the card.
    const auto open = [&](DirectSoundApi& layer) {
        return layer.FullDuplexCreate(std::nullopt, std::nullopt, description(16, true, 256),
                                      description(16, true, 256), kNoWindow, DSSCL_PRIORITY,
                                      &duplex, &capture, &render);
    };
    // A second layer over the same device list, and so a rival for the same card.
    auto other = std::make_unique<DirectSoundApi>(*devices, kPeriod);
    DsFullDuplex otherDuplex;
    std::unique_ptr<DsCaptureBuffer> otherCapture;
    std::unique_ptr<DsRenderBuffer> otherRender;
    ASSERT_EQ(other->FullDuplexCreate(std::nullopt, std::nullopt, description(16, true, 256),
                                      description(16, true, 256), kNoWindow, DSSCL_PRIORITY,
                                      &otherDuplex, &otherCapture, &otherRender),
              DS_OK);
    EXPECT_NE(open(*api), DS_OK);
    EXPECT_NE(api->LastDeviceError().find("in use"), std::string::npos) << api->LastDeviceError();
    // Everything the other layer handed out is released before the layer itself, and all of it
    // before the retry, which needs the card free.
    otherCapture.reset();
    otherRender.reset();
    otherDuplex = {};
    other.reset();
    ASSERT_EQ(open(*api), DS_OK);
    EXPECT_EQ(api->LastDeviceError(), "");
}

} // namespace
} // namespace quorvel::platform
