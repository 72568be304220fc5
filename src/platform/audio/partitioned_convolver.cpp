#include "platform/audio/partitioned_convolver.h"

#include <algorithm>

namespace quorvel::platform {

namespace {

constexpr std::size_t kHeadTaps = 64;
constexpr std::size_t kGrowth = 8;
constexpr std::size_t kLargestPartition = 32768;

} // namespace

// One level: partitions of `size` taps from tap `start` (= size) on. At the end of each block of
// `size` inputs it turns the last two blocks into a spectrum, keeps the latest `count` spectra and
// adds the level's share of the next `size` outputs to the accumulator.
struct PartitionedConvolver::Level {
    std::size_t size;
    std::size_t count;
    RealFft fft;
    std::vector<Complex> partitions; // count spectra of size + 1 bins
    std::vector<Complex> spectra;    // the latest `count` input spectra, a ring
    std::size_t newest = 0;          // ring slot of the latest spectrum
    std::vector<double> window;      // the last 2 * size inputs: previous block, current block
    std::vector<Complex> sum;
    std::vector<double> output;

    Level(const std::vector<double>& h, std::size_t size_, std::size_t start, std::size_t count_)
        : size(size_), count(count_), fft(2 * size_), partitions(count_ * (size_ + 1)),
          spectra(count_ * (size_ + 1)), window(2 * size_), sum(size_ + 1), output(2 * size_) {
        std::vector<double> block(2 * size, 0.0);
        for (std::size_t p = 0; p < count; ++p) {
            std::fill(block.begin(), block.end(), 0.0);
            for (std::size_t j = 0; j < size; ++j) {
                const std::size_t tap = start + p * size + j;
                if (tap < h.size()) block[j] = h[tap];
            }
            fft.Forward(block.data(), &partitions[p * (size + 1)]);
        }
    }

    void reset() {
        std::fill(spectra.begin(), spectra.end(), Complex{});
        std::fill(window.begin(), window.end(), 0.0);
        newest = 0;
    }

    // The block that ends at `time` is complete in window[size..2 size).
    void complete(std::vector<double>& accumulator, std::size_t time) {
        const std::size_t bins = size + 1;
        newest = (newest + 1) % count;
        fft.Forward(window.data(), &spectra[newest * bins]);
        std::fill(sum.begin(), sum.end(), Complex{});
        // Partition p meets the spectrum of p blocks ago.
        for (std::size_t p = 0; p < count; ++p) {
            const Complex* x = &spectra[((newest + count - p) % count) * bins];
            const Complex* g = &partitions[p * bins];
            for (std::size_t k = 0; k < bins; ++k) {
                const double re = x[k].real() * g[k].real() - x[k].imag() * g[k].imag();
                const double im = x[k].real() * g[k].imag() + x[k].imag() * g[k].real();
                sum[k] += Complex(re, im);
            }
        }
        fft.Inverse(sum.data(), output.data());
        const std::size_t mask = accumulator.size() - 1;
        for (std::size_t j = 0; j < size; ++j)
            accumulator[(time + j) & mask] += output[size + j];
        std::copy(window.begin() + static_cast<std::ptrdiff_t>(size), window.end(), window.begin());
    }
};

PartitionedConvolver::PartitionedConvolver(std::vector<double> response)
    : response_(std::move(response)) {
    headLength_ = std::min(response_.size(), kHeadTaps);
    history_.assign(2 * kHeadTaps, 0.0);
    std::size_t start = kHeadTaps;
    std::size_t size = kHeadTaps;
    while (start < response_.size()) {
        const std::size_t remaining = response_.size() - start;
        const bool last = size == kLargestPartition || remaining <= (kGrowth - 1) * size;
        const std::size_t count =
            last ? (remaining + size - 1) / size : kGrowth - 1; // (kGrowth-1) partitions reach
                                                                // the next level's start
        levels_.push_back(std::make_unique<Level>(response_, size, start, count));
        if (last) break;
        start += count * size;
        size *= kGrowth;
    }
    const std::size_t largest = levels_.empty() ? 1 : levels_.back()->size;
    accumulator_.assign(NextPowerOfTwo(2 * largest), 0.0);
}

PartitionedConvolver::~PartitionedConvolver() = default;

void PartitionedConvolver::Reset() {
    std::fill(history_.begin(), history_.end(), 0.0);
    historyPos_ = 0;
    for (auto& level : levels_)
        level->reset();
    std::fill(accumulator_.begin(), accumulator_.end(), 0.0);
    time_ = 0;
    silentRun_ = 0;
    drained_ = false;
}

void PartitionedConvolver::completeBlocks() {
    for (auto& level : levels_)
        if (time_ % level->size == 0) level->complete(accumulator_, time_);
}

void PartitionedConvolver::processChunk(const double* in, double* out, std::size_t n) {
    const std::size_t mask = accumulator_.size() - 1;
    for (auto& level : levels_) {
        const std::size_t offset = level->size + time_ % level->size;
        std::copy(in, in + n, level->window.begin() + static_cast<std::ptrdiff_t>(offset));
    }
    for (std::size_t i = 0; i < n; ++i) {
        const double x = in[i];
        // The history holds every input twice, so the latest kHeadTaps are contiguous.
        history_[historyPos_] = x;
        history_[historyPos_ + kHeadTaps] = x;
        const double* recent = &history_[historyPos_ + kHeadTaps]; // recent[-k] = x(n - k)
        double y = 0.0;
        for (std::size_t k = 0; k < headLength_; ++k)
            y += response_[k] * recent[-static_cast<std::ptrdiff_t>(k)];
        historyPos_ = (historyPos_ + 1) % kHeadTaps;
        const std::size_t slot = (time_ + i) & mask;
        y += accumulator_[slot];
        accumulator_[slot] = 0.0;
        out[i] = y;
    }
    time_ += n;
}

void PartitionedConvolver::Process(const double* in, double* out, std::size_t n) {
    // Silence that has outlasted the response leaves nothing behind: the state starts afresh and
    // further silent blocks cost nothing (an idle virtual card would otherwise convolve zeros).
    const bool silent = std::all_of(in, in + n, [](double x) { return x == 0.0; });
    if (silent && drained_) {
        std::fill(out, out + n, 0.0);
        return;
    }
    drained_ = false;
    silentRun_ = silent ? silentRun_ + n : 0;
    while (n > 0) {
        if (time_ % kHeadTaps == 0 && time_ > 0) completeBlocks();
        const std::size_t chunk = std::min(n, kHeadTaps - time_ % kHeadTaps);
        processChunk(in, out, chunk);
        in += chunk;
        out += chunk;
        n -= chunk;
    }
    const std::size_t largest = levels_.empty() ? 0 : levels_.back()->size;
    if (silentRun_ >= response_.size() + 2 * largest + kHeadTaps) {
        Reset();
        drained_ = true;
    }
}

} // namespace quorvel::platform
