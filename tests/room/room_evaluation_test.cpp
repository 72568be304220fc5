/*
 * Follows an impulse response to its finished room values: SetImpulseResponse takes over samples
 * and header, CalculateBands filters and evaluates them, and Values holds the result once it is
 * done. Filters and values are compared with reference data for two sample rates. Further tests
 * cover refused hand-overs, a mutex held by another thread, and an evaluation started inside a
 * running one. The filter designer's sample rate is shared by the whole program, so the tests that
 * change it set it to 48000 at the end.
 */
#include "room/room_evaluation.h"

#include "dsp/room_decay.h"
#include "platform/sync/mutex.h"
#include "room_test_support.h"
#include "support/octave_rooms.h"

#include <gtest/gtest.h>

#include <cmath>
#include <future>
#include <thread>

namespace quorvel {
namespace {

using test::RoomTest;

TMessInfo headerFor(std::size_t n, std::int32_t fs) {
    TMessInfo header = EmptyMessInfo();
    // The cast to 32 bits turns the huge unsigned form of -5 back into -5, which is how the
    // hand-over test gets a negative count into the header.
    header.Count = static_cast<std::int32_t>(n);
    header.SampleRate = fs;
    header.Name.Set("Room");
    return header;
}

// The last argument is the relative tolerance for T20 and T30: 0.02 lets a T30 of 1.5 s be off by
// 0.03 s. The other limits are fixed: 5 % for EDT, 0.3 dB for the levels, 0.02 for the shares and
// 3 ms for the centre time.
void expectIso(const TRoomBandValues& got, const test::OctaveRoomValues& want, double times) {
    EXPECT_NEAR(got.T20, want.t20, times * want.t20);
    EXPECT_NEAR(got.T30, want.t30, times * want.t30);
    EXPECT_NEAR(got.EDT, want.edt, 0.05 * want.edt);
    EXPECT_NEAR(got.C50, want.c50, 0.3);
    EXPECT_NEAR(got.C80, want.c80, 0.3);
    EXPECT_NEAR(got.D50, want.d50, 0.02);
    EXPECT_NEAR(got.D80, want.d80, 0.02);
    EXPECT_NEAR(got.Ts, want.ts, 0.003);
}

class RoomEvaluationRates : public RoomTest, public testing::WithParamInterface<int> {};

TEST_P(RoomEvaluationRates, BandSectionsAsDesigned) {
    const test::OctaveRoomData data = test::LoadOctaveRooms(GetParam());
    // Neither of the tested rates, so a design that used the shared rate instead of its argument
    // would give wrong coefficients.
    IIRSetSampleRate(96000);
    for (int k = 0; k < 8; ++k) {
        const IIRCoefficients c = OctaveBandSection(RoomBandCentre(k), data.rate);
        const auto& want = data.bankSection[k]; // b0 b1 b2 a0 a1 a2, a0 = 1
        EXPECT_NEAR(c.b0, want[0], 1e-12) << k;
        EXPECT_NEAR(c.b1, want[1], 1e-12) << k;
        EXPECT_NEAR(c.b2, want[2], 1e-12) << k;
        // The feedback coefficients are stored with the opposite sign of a1 and a2 in the
        // reference: a filter using them adds these terms instead of subtracting them.
        EXPECT_NEAR(c.c1, -want[4], 1e-12) << k;
        EXPECT_NEAR(c.c2, -want[5], 1e-12) << k;
    }
    // The program-wide designer rate is left alone.
    EXPECT_EQ(IIRSampleRate(), 96000);
    IIRSetSampleRate(48000);
}

TEST_P(RoomEvaluationRates, AgreesWithIsoEvaluationOfTheBandSignals) {
    const test::OctaveRoomData data = test::LoadOctaveRooms(GetParam());
    ASSERT_EQ(data.cases.size(), 4u);
    // The evaluation designs its bank for the response's rate, whatever the designer's is.
    IIRSetSampleRate(data.rate == 48000 ? 44100 : 48000);
    // Keeps the bands of the latest quiet case for the noisy ones to compare with, so in the data
    // a noisy case has to come after the quiet case of its room. Before any quiet case these are
    // still default records.
    std::array<TRoomBandValues, 8> quietBands{};
    for (const test::OctaveRoomCase& c : data.cases) {
        SCOPED_TRACE("case " + std::to_string(c.number));
        const bool quiet = c.noiseDb < -60.0;
        const std::vector<double> h = test::OctaveRoomResponse(data, c);
        TRoomEvaluation evaluation;
        ASSERT_TRUE(evaluation.SetImpulseResponse(h, nullptr, headerFor(h.size(), data.rate)));
        std::vector<int> progress;
        ASSERT_TRUE(evaluation.CalculateBands([&](int band, int count) {
            EXPECT_EQ(count, 8);
            // The values change only at the end.
            EXPECT_EQ(evaluation.Values().Info().DataType, kDataEmpty);
            progress.push_back(band);
        }));
        EXPECT_EQ(progress, (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7}));
        const TAkustikWerte& v = evaluation.Values();
        EXPECT_EQ(v.Info().DataType, kDataRoomValues);
        EXPECT_EQ(v.Info().Name.Get(), "Room");
        EXPECT_EQ(v.GetFull().Freq, 0.0);
        // The broadband reference is used for quiet cases only; with a noise floor just the bands
        // are checked.
        if (quiet) expectIso(v.GetFull(), c.broadband, 0.02);
        for (int k = 0; k < 8; ++k) {
            SCOPED_TRACE("band " + std::to_string(k));
            const TRoomBandValues got = v.GetBand(k);
            EXPECT_EQ(got.Freq, RoomBandCentre(k));
            if (quiet) {
                expectIso(got, c.bank[k], 0.02);
                quietBands[k] = got;
            } else {
                // A floor 50 dB down leaves the decay times of the same room without it.
                EXPECT_NEAR(got.T20, quietBands[k].T20, 0.05 * quietBands[k].T20);
                EXPECT_NEAR(got.T30, quietBands[k].T30, 0.05 * quietBands[k].T30);
                // The noisy case has reference values of its own for these two, so they are not
                // compared with the quiet room.
                EXPECT_NEAR(got.C80, c.bank[k].c80, 0.3);
                EXPECT_NEAR(got.Ts, c.bank[k].ts, 0.003);
            }
        }
    }
    IIRSetSampleRate(48000);
}

INSTANTIATE_TEST_SUITE_P(Rates, RoomEvaluationRates, testing::Values(44100, 48000));

TEST_F(RoomTest, HandOverIsChecked) {
    std::vector<double> h(4000, 0.0);
    h[10] = 1.0;
    struct Case {
        const char* what;
        std::size_t count;
        std::int32_t fs;
    };
    // Each case breaks one limit on count or rate. The response holds 4000 samples, so a count of
    // 4001 would read past its end.
    const Case refused[] = {
        {"fifteen samples", 15, 48000},    {"more than given", 4001, 48000},
        {"no sample rate", 4000, 0},       {"negative count", static_cast<std::size_t>(-5), 48000},
        {"absurd rate", 4000, 50'000'000},
    };
    for (const Case& c : refused) {
        TRoomEvaluation evaluation;
        EXPECT_FALSE(evaluation.SetImpulseResponse(h, nullptr, headerFor(c.count, c.fs))) << c.what;
        EXPECT_TRUE(evaluation.Samples().empty()) << c.what;
        EXPECT_FALSE(evaluation.CalculateBands()) << c.what;
    }
    TRoomEvaluation evaluation;
    // 16 is the smallest count accepted, as the refused 15 above shows. The header's count decides
    // how much is taken, although h holds 4000 samples.
    ASSERT_TRUE(evaluation.SetImpulseResponse(h, nullptr, headerFor(16, 48000)));
    EXPECT_EQ(evaluation.Samples().size(), 16u);
    // A later refused hand-over keeps the response held.
    EXPECT_FALSE(evaluation.SetImpulseResponse(h, nullptr, headerFor(3, 48000)));
    EXPECT_EQ(evaluation.Samples().size(), 16u);
}

TEST_F(RoomTest, HandOverWaitsForTheMutex) {
    std::vector<double> h(2000, 0.25);
    platform::Mutex mutex;
    TRoomEvaluation evaluation;
    ASSERT_TRUE(evaluation.SetImpulseResponse(h, &mutex, headerFor(h.size(), 48000)));
    EXPECT_EQ(evaluation.Samples()[1999], 0.25);

    // Another thread holds it beyond the time-out: no copy, a "TO " entry.
    std::promise<void> taken;
    std::promise<void> done;
    // The thread reports only once it owns the mutex and keeps it until the hand-over has given
    // up, so the call below meets a held mutex however the threads are scheduled. It also releases
    // the mutex itself, being the owner.
    std::thread holder([&] {
        platform::WaitForSingle(mutex, platform::kInfinite);
        taken.set_value();
        done.get_future().wait();
        mutex.Release();
    });
    taken.get_future().wait();
    // Length and value both differ from the response already held, so a copy made despite the
    // time-out would show.
    std::vector<double> other(3000, 0.5);
    EXPECT_FALSE(evaluation.SetImpulseResponse(other, &mutex, headerFor(other.size(), 48000)));
    // The holder waits for this, so it has to come before join, or both threads would wait for
    // ever.
    done.set_value();
    holder.join();
    EXPECT_EQ(evaluation.Samples().size(), 2000u);
    EXPECT_NE(errorLog().find("TO Room 1"), std::string::npos);
}

TEST_F(RoomTest, EvaluationDetails) {
    // Decaying noise at 16 kHz: the 8 kHz band (and 4 kHz, whose edge reaches 5.7 kHz < 8 kHz
    // stays) cannot be cut out and has no values.
    std::vector<double> h(16000, 0.0);
    // The fixed start value makes the noise the same on each run. It must not be 0, because shifts
    // and exclusive-ors would then yield nothing but zeros.
    std::uint64_t state = 88172645463325252ull;
    for (std::size_t k = 0; k < h.size(); ++k) {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        // The top 53 bits, scaled by 2^-53 and shifted, give values from -0.5 to just under 0.5.
        // The second factor falls to 10^-3, which is 60 dB, after 0.3 s or 4800 samples, so the
        // decay time is about 0.3 s.
        h[k] = (static_cast<double>(state >> 11) * 0x1p-53 - 0.5) *
               std::pow(10.0, -3.0 * static_cast<double>(k) / (0.3 * 16000));
    }
    TRoomEvaluation evaluation;
    ASSERT_TRUE(evaluation.SetImpulseResponse(h, nullptr, headerFor(h.size(), 16000)));
    int nested = 0;
    ASSERT_TRUE(evaluation.CalculateBands([&](int, int) {
        // A second evaluation cannot start inside the first.
        EXPECT_TRUE(evaluation.Running());
        if (!evaluation.CalculateBands()) ++nested;
    }));
    // One refused inner start for each of the eight bands, and the outer evaluation still
    // succeeds.
    EXPECT_EQ(nested, 8);
    EXPECT_FALSE(evaluation.Running());
    EXPECT_GT(evaluation.Values().GetBand(5).T20, 0.0);
    // The 8 kHz centre is exactly half the sample rate of 16 kHz. Its values are marked as
    // missing, but the band keeps its frequency.
    EXPECT_EQ(evaluation.Values().GetBand(7).T20, kRoomNoValue);
    EXPECT_EQ(evaluation.Values().GetBand(7).Ts, kRoomNoValue);
    EXPECT_EQ(evaluation.Values().GetBand(7).Freq, 8000.0);
    EXPECT_TRUE(evaluation.BandSignal(7).empty());
    // Every sample is filtered, the last two included.
    const std::vector<double> band = evaluation.BandSignal(5);
    ASSERT_EQ(band.size(), h.size());
    std::vector<double> reference = h;
    // The band signal is the response put through the same section twice. The comparison is exact,
    // so the reference has to use the same filter routine.
    const IIRCoefficients c = OctaveBandSection(2000.0, 16000);
    IIRFilterArray(c, reference);
    IIRFilterArray(c, reference);
    EXPECT_EQ(band, reference);
    // A last sample passed on unfiltered would still equal the input.
    EXPECT_NE(band.back(), h.back());
}

} // namespace
} // namespace quorvel
