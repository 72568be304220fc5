/*
 * Builds spectra whose resolution gets finer towards low frequencies: the start of a signal is
 * windowed and transformed at doubling block sizes, and a size mostly supplies one octave of grid
 * points from its upper bins. Tables of stages say which bins land on which entries; the builders
 * walk them from the shortest block to the longest and write frequency with magnitude and phase,
 * or with real and imaginary part. The band-limited variant reruns the magnitude builder on test
 * signals to correct its result. The builders share two scratch blocks per thread, and the two
 * complex ones also hold the first FFT mutex while they run.
 */
#include "dsp/multires_spectrum.h"

#include "core/complex.h"
#include "core/error_log.h"
#include "core/helpers.h"
#include "dsp/fft_wrappers.h"
#include "dsp/real_fft.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <span>
#include <vector>

namespace quorvel {

namespace {

// The highest bin a stage reads is 127 (the 256 block of the fine grid), so 128 entries are enough
// for every size. A stage with a higher first bin needs this raised.
constexpr std::size_t kBins = 128;

// One transform size of a grid: bins firstBin down to lastBin go to entries firstEntry down.
struct Stage {
    std::size_t size;
    std::size_t firstBin;
    // Inclusive: a stage fills firstBin - lastBin + 1 entries, 32 for bins 63 to 32.
    std::size_t lastBin;
    // Entries fall together with the bins, so this is the highest entry of the stage, and the next
    // size has to start right below its lowest one.
    std::size_t firstEntry;
};

// The sizes 128 .. 32768 on the 310-point grid, `count` of them.
std::vector<Stage> standardStages(std::size_t count) {
    std::vector<Stage> stages;
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t size = std::size_t{128} << i;
        // Bins 63 to 32 of one size end where bin 63 of the next, twice as long, continues: 32/128
        // of the sample rate is followed by 63/256. Size 128 fills entries 308 to 277 and size 256
        // entries 276 to 245. The longest block has no successor and goes on down to bin 11, which
        // fills entries 52 to 0.
        stages.push_back({size, 63, size == kMultiResolutionBlock ? 11u : 32u, 308 - 32 * i});
    }
    return stages;
}

// The 343-entry grid: 128 skipped, 256 with bins 127..32, then as the standard grid one entry
// higher.
std::vector<Stage> fineStages(std::size_t count) {
    std::vector<Stage> stages;
    for (std::size_t i = 1; i < count; ++i) {
        const std::size_t size = std::size_t{128} << i;
        if (i == 1) {
            // 96 bins fill entries 341 to 246. They cover the range that sizes 128 and 256 share
            // on the standard grid, with the finer spacing throughout.
            stages.push_back({size, 127, 32, 341});
        } else {
            // Size 512 (i = 2) starts at 245 and size 32768 (i = 8) at 53. Its 53 bins end at
            // entry 1, so entry 0 is not written by this table.
            stages.push_back(
                {size, 63, size == kMultiResolutionBlock ? 11u : 32u, 245 - 32 * (i - 2)});
        }
    }
    return stages;
}

// Bin 63 of a 128 block at 48000 Hz is 23625 Hz, bin 11 of a 32768 block about 16.1 Hz.
double frequencyOf(std::uint32_t fs, std::size_t bin, std::size_t size) {
    return static_cast<double>(fs) * static_cast<double>(bin) / static_cast<double>(size);
}

// Two blocks of the virtual-memory allocator that each thread keeps for its later calls of the
// builders: a block is taken when a call first needs it (or needs it larger) and released when
// the thread ends, so that a builder running many times a second maps nothing. A call finds
// whatever the previous one left in them and writes every value it reads.
class KeptBlock {
public:
    KeptBlock() = default;
    ~KeptBlock() { FreeVirtual(block_, "Pos 63"); }
    KeptBlock(const KeptBlock&) = delete;
    KeptBlock& operator=(const KeptBlock&) = delete;

    // At least `bytes`, or an empty span when the allocator refused (logged with `allocTag`).
    template <class T>
    std::span<T> take(std::size_t bytes, const char* allocTag) {
        // A larger request gives up the old block and its contents, so a span taken earlier from
        // the same slot must no longer be used. A refused request records size 0, which makes the
        // next call try again.
        if (bytes_ < bytes) {
            FreeVirtual(block_, "Pos 63");
            bytes_ = AllocVirtual(block_, bytes, allocTag) ? bytes : 0;
        }
        if (!block_) return {};
        // The span has the requested length even when the kept block is larger.
        return {static_cast<T*>(block_), bytes / sizeof(T)};
    }

private:
    void* block_ = nullptr;
    std::size_t bytes_ = 0;
};

// The slots belong to the thread and not to a builder: the same slot serves as doubles in one
// builder and as complex bins in another. Two builders must therefore not be nested on one thread
// while the outer one still uses its spans.
KeptBlock& keptBlock(int which) {
    thread_local KeptBlock blocks[2];
    return blocks[which];
}

// 3/32 dB per grid point from `offset` points below: entry i is 10^(3·(i - offset)/640).
template <std::size_t N>
std::array<double, N> levelTable(double offset) {
    // One step is 20·3/640 = 0.09375 dB, and the entry at `offset` is exactly 1.
    std::array<double, N> levels{};
    for (std::size_t i = 0; i < N; ++i)
        levels[i] = std::pow(10.0, 3.0 * (static_cast<double>(i) - offset) / 640.0);
    return levels;
}

// The input, or a copy followed by zeros when it is shorter than the samples the stages read.
std::span<const double> paddedInput(std::span<const double> input, std::size_t needed,
                                    std::vector<double>& storage) {
    // The result may point into `storage`, which then has to outlive it and must not serve a
    // second input at the same time.
    if (input.size() >= needed) return input;
    storage.assign(needed, 0.0);
    std::copy(input.begin(), input.end(), storage.begin());
    return storage;
}

// The first FFT mutex for the whole run of a complex builder, waited for a limited time; the
// builder goes on without it after that.
class FirstMutexHold {
public:
    FirstMutexHold()
        : acquired_(platform::WaitForSingle(GetFftMutex(), GetFftLockTimeouts().grid).Acquired()) {}
    ~FirstMutexHold() {
        // Released only after a successful wait, since after a timeout this thread does not own
        // the mutex.
        if (acquired_) GetFftMutex().Release();
    }
    FirstMutexHold(const FirstMutexHold&) = delete;
    FirstMutexHold& operator=(const FirstMutexHold&) = delete;

private:
    bool acquired_;
};

// 1 at size 4096, about 0.177 at 128 and about 2.83 at 32768.
double modeTwoFactor(std::size_t size) {
    return std::sqrt(static_cast<double>(size) / 4096.0);
}

} // namespace

void MultiResolutionSpectrum(std::span<const double> input, std::span<TTracePoint> output,
                             std::uint32_t fs, WindowType type, bool levelFlag,
                             std::uint32_t windowLength, bool halfWindow) {
    if (output.size() < kTraceGrid310Points) {
        ReportError("Smooth FFT FC 90");
        return;
    }
    try {
        const std::span<double> block =
            keptBlock(0).take<double>(kMultiResolutionBlock * sizeof(double), "Pos 50");
        const std::span<TComplex> bins =
            keptBlock(1).take<TComplex>(kMultiResolutionBlock * sizeof(TComplex), "Pos 51");
        // The last entry carries the sample rate instead of a bin. It is written before the check
        // of the blocks, so it is set even when a block was refused and the other entries keep
        // their contents.
        output[309] = {static_cast<double>(fs), 0.0, 0.0};
        if (block.empty() || bins.empty()) return;
        const std::span<TComplex> binBuffer = bins.first(kBins);
        static const std::vector<Stage> stages = standardStages(9);
        for (const Stage& stage : stages) {
            const std::size_t c = stage.size;
            const std::size_t copied = std::min(c, input.size());
            // Copied afresh for each size because the windowing below works in place and has
            // changed the samples of the previous size.
            std::copy_n(input.begin(), copied, block.begin());
            std::fill(block.begin() + copied, block.begin() + c, 0.0);
            // The window cannot be longer than the block: a length of 1000 is cut to 128, 256 and
            // 512 for the short sizes and holds unchanged from 1024 on.
            const auto m = static_cast<std::int32_t>(std::min<std::size_t>(windowLength, c));
            const std::span<double> sized = block.first(c);
            WindowSignal(sized, sized, type, halfWindow, static_cast<std::int32_t>(c), 0, m);
            // Cleared so that no bins of the previous size, or of another builder that used this
            // block, can reach the output.
            std::fill(binBuffer.begin(), binBuffer.end(), TComplex{});
            FftWindowedBins(sized, binBuffer, static_cast<std::int32_t>(c));

            // With the flag the magnitude grows in proportion to the block size: 1/32 at 128, 1 at
            // 4096, 8 at 32768.
            const double level = levelFlag ? static_cast<double>(c) / 4096.0 : 1.0;
            std::size_t entry = stage.firstEntry;
            // The condition means n >= lastBin, written so that an unsigned n would also stop
            // after bin 0. After entry 0 the counter wraps, but the loop ends before using it.
            for (std::size_t n = stage.firstBin; n + 1 > stage.lastBin; --n, --entry) {
                const TComplex bin = binBuffer[n];
                output[entry] = {frequencyOf(fs, n, c), std::hypot(bin.re, bin.im) * level,
                                 ArcTan2Safe(bin.re, bin.im)};
            }
        }
    } catch (...) {
        ReportError("Smooth FFT FC 90");
    }
}

// Corrects the points up to bandTopHz for the part of the signal above it. The signal is cut at
// the band top and measured again; an impulse measured with and without the same cut shows how
// much of each point's kernel the cut removes, and this ratio is divided out. The plain spectrum
// is written first and stays wherever no correction is made.
void MultiResolutionSpectrumInBand(std::span<const double> input, std::span<TTracePoint> output,
                                   std::uint32_t fs, WindowType type, bool levelFlag,
                                   std::uint32_t windowLength, bool halfWindow, double bandTopHz) {
    MultiResolutionSpectrum(input, output, fs, type, levelFlag, windowLength, halfWindow);
    const double nyquist = static_cast<double>(fs) / 2.0;
    // Written with negations so that a NaN band top also returns here, with the plain spectrum in
    // place.
    if (output.size() < kTraceGrid310Points || !(bandTopHz > 0.0) || !(bandTopHz < nyquist)) return;
    try {
        constexpr std::size_t n = kMultiResolutionBlock;
        const std::size_t used = std::min<std::size_t>(input.size(), n);
        std::vector<double> cut(n, 0.0);
        std::copy_n(input.begin(), used, cut.begin());
        // The impulse sits at the strongest sample, so that the window weighs it like the main
        // part of the signal. An empty input gives position 0.
        const auto peak = static_cast<std::size_t>(
            std::max_element(cut.begin(), cut.begin() + static_cast<std::ptrdiff_t>(used),
                             [](double a, double b) { return std::abs(a) < std::abs(b); }) -
            cut.begin());
        std::vector<double> impulse(n, 0.0);
        impulse[peak] = 1.0;
        std::vector<double> cutImpulse = impulse;
        // Both cut at the top: the bins above it set to 0.
        const auto top = static_cast<std::size_t>(std::floor(bandTopHz * n / fs));
        for (std::vector<double>* v : {&cut, &cutImpulse}) {
            RealFft(*v, static_cast<std::int32_t>(n));
            // The two numbers of bin k lie at k and n - k; the Nyquist bin has only one, at n/2. A
            // top of 20000 Hz at 48000 Hz gives bin 13653, so clearing starts at 13654.
            for (std::size_t k = top + 1; k <= n / 2; ++k) {
                (*v)[k] = 0.0;
                if (k < n / 2) (*v)[n - k] = 0.0;
            }
            InverseRealFft(*v, static_cast<std::uint32_t>(n));
            // The inverse transform is unscaled, so the factor n is taken out here.
            for (double& x : *v)
                x /= static_cast<double>(n);
        }
        std::vector<TTracePoint> measured(kTraceGrid310Points);
        std::vector<TTracePoint> whole(kTraceGrid310Points);
        std::vector<TTracePoint> inBand(kTraceGrid310Points);
        // All three runs need the same window and level settings, otherwise the ratio below would
        // not describe the kernel of the measured points.
        MultiResolutionSpectrum(cut, measured, fs, type, levelFlag, windowLength, halfWindow);
        MultiResolutionSpectrum(impulse, whole, fs, type, levelFlag, windowLength, halfWindow);
        MultiResolutionSpectrum(cutImpulse, inBand, fs, type, levelFlag, windowLength, halfWindow);
        // The last entry is left out, as it holds the sample rate and no measured bin.
        for (std::size_t i = 0; i + 1 < kTraceGrid310Points; ++i) {
            if (!(output[i].freq <= bandTopHz)) continue;
            // What the cut keeps of an impulse there; a point whose kernel the cut leaves
            // nearly empty keeps its value.
            const double kept = whole[i].mag > 0.0 ? inBand[i].mag / whole[i].mag : 0.0;
            // Limits the correction to less than a factor of 4; a ratio of 0.5 doubles the
            // measured magnitude. For sizes too short to reach the impulse's position `whole` is
            // 0, the ratio becomes 0 and the plain value stays.
            if (!(kept > 0.25) || !std::isfinite(kept)) continue;
            output[i].mag = measured[i].mag / kept;
            // The phase shift the cut gives the impulse is taken off, and the result is wrapped
            // into -pi to pi.
            output[i].phase = std::remainder(measured[i].phase - inBand[i].phase + whole[i].phase,
                                             2.0 * std::numbers::pi);
        }
    } catch (...) {
        ReportError("Smooth FFT FC 90");
    }
}

// Puts two signals on the same grid with one pair transform per size. The mag and phase fields of
// the points carry the real and imaginary parts here. The short mode runs sizes 128 and 256 only,
// so that entries 0 to 244 keep their contents.
void MultiResolutionSpectrumPair(std::span<const double> input1, std::span<const double> input2,
                                 std::span<TTracePoint> output1, std::span<TTracePoint> output2,
                                 std::uint32_t fs, WindowType type, bool shortMode, bool halfWindow,
                                 std::int32_t weightingMode, bool extended) {
    if (output1.size() < kTraceGrid310Points || output2.size() < kTraceGrid310Points) {
        ReportError("Smooth FFT Errror $0045");
        return;
    }
    const FirstMutexHold hold;
    try {
        const std::size_t bytes = shortMode ? 8192 : 262144;
        const char* tag = shortMode ? "Get Mem SoftDF 2" : "Pos 53";
        const std::span<TComplex> bins1 = keptBlock(0).take<TComplex>(bytes, tag);
        const std::span<TComplex> bins2 = keptBlock(1).take<TComplex>(bytes, tag);
        // 3/32 dB per point: bin n gets entry n + 19.
        static const std::array<double, 83> levels = levelTable<83>(21.0);
        output1[309] = {static_cast<double>(fs), 0.0, 0.0};
        output2[309] = {static_cast<double>(fs), 0.0, 0.0};
        if (bins1.empty() || bins2.empty()) return;

        static const std::vector<Stage> shortStages = standardStages(2);
        static const std::vector<Stage> fullStages = standardStages(9);
        const std::vector<Stage>& stages = shortMode ? shortStages : fullStages;
        // One vector per input, since both padded copies are in use at the same time.
        thread_local std::vector<double> storage1, storage2;
        const std::size_t needed = stages.back().size;
        const std::span<const double> in1 = paddedInput(input1, needed, storage1);
        const std::span<const double> in2 = paddedInput(input2, needed, storage2);
        const std::span<TComplex> b1 = bins1.first(kBins);
        const std::span<TComplex> b2 = bins2.first(kBins);

        for (const Stage& stage : stages) {
            const std::size_t c = stage.size;
            const auto size = static_cast<std::int32_t>(c);
            // A failed transform leaves these zeros behind.
            std::fill(b1.begin(), b1.end(), TComplex{});
            std::fill(b2.begin(), b2.end(), TComplex{});
            if (extended && c <= 256) {
                WindowedFftPairExtended(in1, in2, b1, b2, size, type, halfWindow, size, false);
            } else {
                WindowedFftPair(in1, in2, b1, b2, size, type, halfWindow, size, false);
            }
            std::size_t entry = stage.firstEntry;
            for (std::size_t n = stage.firstBin; n + 1 > stage.lastBin; --n, --entry) {
                double factor = 1.0;
                if (weightingMode == 2) factor = modeTwoFactor(c);
                // The index depends on the bin alone, so the weighting repeats in each size: bin
                // 63 reads entry 82, the table's last (about 5.7 dB), and bin 32 entry 51 (about
                // 2.8 dB).
                if (weightingMode == 1) factor = levels[n + 19];
                const double f = frequencyOf(fs, n, c);
                output1[entry] = {f, b1[n].re * factor, b1[n].im * factor};
                output2[entry] = {f, b2[n].re * factor, b2[n].im * factor};
            }
        }
    } catch (...) {
        ReportError("Smooth FFT Errror $0045");
    }
}

// The single-signal form of the complex spectrum, again with real and imaginary parts in the mag
// and phase fields, on either grid. In short mode the entries below those of size 2048 keep their
// contents: 0 to 148 on the standard grid, 0 to 149 on the fine one.
void MultiResolutionComplexSpectrum(std::span<const double> input, std::span<TTracePoint> output,
                                    std::uint32_t fs, WindowType type, bool halfWindow,
                                    std::int32_t weightingMode, bool shortMode, bool fine) {
    const std::size_t points = fine ? kTraceGrid343Points : kTraceGrid310Points;
    if (output.size() < points) {
        ReportError("Smooth FFT Errror $0045");
        return;
    }
    const FirstMutexHold hold;
    try {
        // As doubles this is exactly the longest block of the mode: 2048 samples in short mode,
        // 32768 otherwise. More sizes in a mode need more bytes here.
        const std::size_t bytes = shortMode ? 16384 : 262144;
        const std::span<double> block =
            keptBlock(0).take<double>(bytes, shortMode ? "Get Mem SoftDF 1" : "Pos 52");
        const std::span<TComplex> bins =
            keptBlock(1).take<TComplex>(bytes, shortMode ? "Get Mem SoftDF 2" : "Pos 53");
        // 3/32 dB per point: the first bin of each size gets entry 52, the next lower 51, ...
        static const std::array<double, 53> levels = levelTable<53>(0.0);
        output[points - 1] = {static_cast<double>(fs), 0.0, 0.0};
        if (block.empty() || bins.empty()) return;

        // The short mode stops after 2048 (128 to 2048; the fine grid skips 128).
        const std::size_t sizes = shortMode ? 5 : 9;
        const std::vector<Stage> stages = fine ? fineStages(sizes) : standardStages(sizes);
        thread_local std::vector<double> storage;
        const std::span<const double> in = paddedInput(input, stages.back().size, storage);
        const std::span<TComplex> binBuffer = bins.first(kBins);

        for (const Stage& stage : stages) {
            const std::size_t c = stage.size;
            const auto size = static_cast<std::int32_t>(c);
            const std::span<double> sized = block.first(c);
            // Reads c samples without a check, which relies on the input having been padded to the
            // longest size.
            std::copy_n(in.begin(), c, sized.begin());
            WindowSignal(sized, sized, type, halfWindow, size, 0, size);
            std::fill(binBuffer.begin(), binBuffer.end(), TComplex{});
            FftWindowedBins(sized, binBuffer, size);
            std::size_t entry = stage.firstEntry;
            // Restarts at the top entry for each size, so the weighting depends on the distance
            // from the stage's first bin: about 4.9 dB there and 0 dB 52 bins lower. On the fine
            // grid's 256 block that is bin 75, and bins 74 to 32 stay at factor 1.
            std::size_t level = levels.size() - 1;
            for (std::size_t n = stage.firstBin; n + 1 > stage.lastBin; --n, --entry) {
                double factor = 1.0;
                if (weightingMode == 2) factor = modeTwoFactor(c);
                if (weightingMode == 1) factor = levels[level];
                // The index stops at the table's first entry (reached only on the fine grid).
                if (level > 0) --level;
                output[entry] = {frequencyOf(fs, n, c), binBuffer[n].re * factor,
                                 binBuffer[n].im * factor};
            }
        }
    } catch (...) {
        ReportError("Smooth FFT Errror $0045");
    }
}

} // namespace quorvel
