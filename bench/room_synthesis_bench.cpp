// The virtual card's synthesised room, built when a stream starts: the default room (0.6 s in
// every band) and long rooms, at 44.1, 48 and 192 kHz.

#include "platform/audio/room_response.h"

#include <benchmark/benchmark.h>

namespace {

void BM_SynthesiseRoom(benchmark::State& state) {
    quorvel::platform::RoomDecayTimes times;
    times.fill(static_cast<double>(state.range(1)) / 10.0);
    const int rate = static_cast<int>(state.range(0));
    for (auto _ : state)
        benchmark::DoNotOptimize(quorvel::platform::SynthesiseRoomResponse(times, rate));
}
BENCHMARK(BM_SynthesiseRoom)
    ->ArgNames({"rate", "decay_ds"})
    ->Args({44100, 6})
    ->Args({48000, 6})
    ->Args({192000, 6})
    ->Args({48000, 20})
    ->Args({192000, 100})
    ->Unit(benchmark::kMillisecond);

} // namespace
