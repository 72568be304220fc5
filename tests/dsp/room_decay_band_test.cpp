// The decay evaluation on octave-band room responses, against the numpy ISO 3382-1 evaluation of
// the same band signals (tests/oracles/room_octave_decay.py).

#include "dsp/room_decay.h"

#include "support/octave_rooms.h"

#include <gtest/gtest.h>

#include <string>

namespace quorvel {
namespace {

using test::OctaveRoomValues;

OctaveRoomValues evaluate(const std::vector<double>& x, int fs) {
    TRaum room;
    room.Build(x, false, fs);
    EXPECT_TRUE(room.IsValid());
    return {room.EDT(), room.T20(), room.T30(),        room.D50(),        room.D80(),
            room.C50(), room.C80(), room.CentreTime(), room.NoiseLevel(), room.StartIndex()};
}

// The agreement the evaluation has to reach with the ISO evaluation of the same signal. With a
// noise floor the two ways of finding where the decay meets the noise differ on multi-slope
// decays (the broadband response); their reverberation times are held to the noise-free
// values instead (NoiseFloorLeavesTheDecayTimes).
void expectIsoAgreement(const OctaveRoomValues& got, const OctaveRoomValues& want, bool quiet) {
    EXPECT_EQ(got.onset, want.onset);
    // Where the noise estimate starts differs by a few dB of decay between the two.
    EXPECT_NEAR(got.noiseDb, want.noiseDb, 1.5);
    const double reverberation = quiet ? 0.02 : 0.1;
    for (const auto& [name, g, w, tolerance] : {std::tuple{"T20", got.t20, want.t20, reverberation},
                                                std::tuple{"T30", got.t30, want.t30, reverberation},
                                                std::tuple{"EDT", got.edt, want.edt, 0.05}}) {
        if (w == kRoomNoValue)
            EXPECT_EQ(g, kRoomNoValue) << name;
        else
            EXPECT_NEAR(g, w, tolerance * w) << name;
    }
    EXPECT_NEAR(got.c50, want.c50, 0.3);
    EXPECT_NEAR(got.c80, want.c80, 0.3);
    EXPECT_NEAR(got.d50, want.d50, 0.02);
    EXPECT_NEAR(got.d80, want.d80, 0.02);
    EXPECT_NEAR(got.ts, want.ts, 0.003);
}

class RoomDecayBandTest : public testing::TestWithParam<int> {};

TEST_P(RoomDecayBandTest, AgreesWithIsoEvaluationPerBand) {
    const test::OctaveRoomData data = test::LoadOctaveRooms(GetParam());
    ASSERT_EQ(data.cases.size(), 4u);
    for (const test::OctaveRoomCase& c : data.cases) {
        const std::vector<double> h = test::OctaveRoomResponse(data, c);
        ASSERT_EQ(h.size(), static_cast<std::size_t>(c.length));
        const bool quiet = c.noiseDb < -60.0;
        {
            SCOPED_TRACE("case " + std::to_string(c.number) + " broadband");
            expectIsoAgreement(evaluate(h, data.rate), c.broadband, quiet);
        }
        for (int k = 0; k < 8; ++k) {
            SCOPED_TRACE("case " + std::to_string(c.number) + " band " + std::to_string(k));
            expectIsoAgreement(evaluate(test::ButterworthBand(data, k, h), data.rate),
                               c.butterworth[k], quiet);
        }
    }
}

TEST_P(RoomDecayBandTest, NoiseFloorLeavesTheDecayTimes) {
    // Cases 2r and 2r + 1 are the same room without and with a floor 50 dB under the peak.
    const test::OctaveRoomData data = test::LoadOctaveRooms(GetParam());
    ASSERT_EQ(data.cases.size(), 4u);
    for (std::size_t r = 0; r < 2; ++r) {
        const test::OctaveRoomCase& quiet = data.cases[2 * r];
        const test::OctaveRoomCase& noisy = data.cases[2 * r + 1];
        ASSERT_EQ(quiet.noiseDb, -90.0);
        ASSERT_EQ(noisy.noiseDb, -50.0);
        const std::vector<double> hq = test::OctaveRoomResponse(data, quiet);
        const std::vector<double> hn = test::OctaveRoomResponse(data, noisy);
        for (int k = -1; k < 8; ++k) {
            SCOPED_TRACE("room " + std::to_string(r) + " band " + std::to_string(k));
            const OctaveRoomValues q =
                evaluate(k < 0 ? hq : test::ButterworthBand(data, k, hq), data.rate);
            const OctaveRoomValues n =
                evaluate(k < 0 ? hn : test::ButterworthBand(data, k, hn), data.rate);
            const OctaveRoomValues& isoQuiet = k < 0 ? quiet.broadband : quiet.butterworth[k];
            ASSERT_GT(q.t30, 0.0);
            ASSERT_GT(n.t30, 0.0);
            for (const double want : {q.t20, isoQuiet.t20})
                EXPECT_NEAR(n.t20, want, 0.05 * want);
            for (const double want : {q.t30, isoQuiet.t30})
                EXPECT_NEAR(n.t30, want, 0.05 * want);
            EXPECT_NEAR(n.edt, q.edt, 0.05 * q.edt);
            EXPECT_NEAR(n.c80, q.c80, 0.3);
            EXPECT_NEAR(n.ts, q.ts, 0.003);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Rates, RoomDecayBandTest, testing::Values(44100, 48000));

} // namespace
} // namespace quorvel
