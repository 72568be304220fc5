// Contention: the same work on six threads at once against one thread alone, as a ratio of wall
// times (counter "ratio"; 1.0 would be perfect scaling on six free cores). A process-wide lock
// on the path shows as a ratio near the thread count.
//
//   WindowedFftPair   1,000 windowed pairs of 4096 points per thread (the band transforms)
//   RawFftPair        the same pairs through the bare transform, the floor to compare with
//   KernelObjects     each thread waits for and releases its own mutex and sets its own event,
//                     100,000 times: objects that have nothing in common must not contend

#include "dsp/fft_wrappers.h"
#include "dsp/real_fft.h"
#include "platform/sync/event.h"
#include "platform/sync/mutex.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

namespace {

constexpr int kThreads = 6;
constexpr std::int32_t kN = 4096;
constexpr int kPairs = 1000;

std::vector<double> testBlock(std::size_t n, std::uint64_t seed) {
    std::vector<double> block(n);
    std::uint64_t state = seed;
    for (double& s : block) {
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        s = static_cast<double>(state >> 11) * 0x1p-53 - 0.5;
    }
    return block;
}

// Wall time of `work(thread)` run on `threads` threads started together.
double wallSeconds(int threads, const std::function<void(int)>& work) {
    const auto start = std::chrono::steady_clock::now();
    std::vector<std::thread> running;
    for (int t = 0; t < threads; ++t)
        running.emplace_back(work, t);
    for (auto& t : running)
        t.join();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void sixAgainstOne(benchmark::State& state, const std::function<void(int)>& work) {
    work(0); // tables and per-thread blocks made outside the timing
    double one = 0, six = 0;
    for (auto _ : state) {
        one += wallSeconds(1, work);
        six += wallSeconds(kThreads, work);
    }
    state.counters["one_thread_ms"] = 1000.0 * one / static_cast<double>(state.iterations());
    state.counters["six_threads_ms"] = 1000.0 * six / static_cast<double>(state.iterations());
    state.counters["ratio"] = six / one;
}

void BM_WindowedFftPair(benchmark::State& state) {
    std::vector<std::vector<double>> x1, x2;
    for (int t = 0; t < kThreads; ++t) {
        x1.push_back(testBlock(kN, 11 + t));
        x2.push_back(testBlock(kN, 97 + t));
    }
    sixAgainstOne(state, [&](int t) {
        std::vector<quorvel::TComplex> a(kN / 2 + 1), b(kN / 2 + 1);
        for (int i = 0; i < kPairs; ++i) {
            const auto r = quorvel::WindowedFftPair(x1[static_cast<std::size_t>(t)],
                                                    x2[static_cast<std::size_t>(t)], a, b, kN,
                                                    quorvel::WindowType::Hann, false, 0, true);
            benchmark::DoNotOptimize(r);
        }
    });
}
BENCHMARK(BM_WindowedFftPair)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_RawFftPair(benchmark::State& state) {
    sixAgainstOne(state, [](int t) {
        std::vector<double> a = testBlock(kN, 11 + t), b = testBlock(kN, 97 + t);
        const std::vector<double> x = a, y = b;
        for (int i = 0; i < kPairs; ++i) {
            a = x; // fresh values each time, as the wrapper copies its input
            b = y;
            quorvel::RealFftPair(a, b);
            benchmark::DoNotOptimize(a.data());
        }
    });
}
BENCHMARK(BM_RawFftPair)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_KernelObjects(benchmark::State& state) {
    std::vector<std::unique_ptr<quorvel::platform::Mutex>> mutexes;
    std::vector<std::unique_ptr<quorvel::platform::Event>> events;
    for (int t = 0; t < kThreads; ++t) {
        mutexes.push_back(std::make_unique<quorvel::platform::Mutex>());
        events.push_back(
            std::make_unique<quorvel::platform::Event>(quorvel::platform::EventReset::Auto, false));
    }
    sixAgainstOne(state, [&](int t) {
        auto& mutex = *mutexes[static_cast<std::size_t>(t)];
        auto& event = *events[static_cast<std::size_t>(t)];
        for (int i = 0; i < 100000; ++i) {
            if (quorvel::platform::WaitForSingle(mutex, 1000).Acquired()) mutex.Release();
            event.Set();
            benchmark::DoNotOptimize(quorvel::platform::WaitForSingle(event, 0));
        }
    });
}
BENCHMARK(BM_KernelObjects)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

} // namespace
