#pragma once

// Streaming convolution with a long impulse response, exact (up to rounding) and without added
// latency: y(n) = sum h(k) x(n - k) for every sample as it is fed.
//
// The first 64 taps are applied directly; the rest is split into levels of partitions whose size
// grows eightfold (64, 512, 4096, 32768 samples), each convolved by overlap-save with a real FFT
// of twice its size. A level of partition size N starts at tap N or later, so its output for the
// next N samples depends only on input already seen, which keeps the result exact while the cost
// per sample grows only with the logarithm of the response length.

#include "platform/audio/audio_fft.h"

#include <cstddef>
#include <memory>
#include <vector>

namespace quorvel::platform {

class PartitionedConvolver {
public:
    // An empty response gives silence.
    explicit PartitionedConvolver(std::vector<double> response);
    ~PartitionedConvolver();
    PartitionedConvolver(const PartitionedConvolver&) = delete;
    PartitionedConvolver& operator=(const PartitionedConvolver&) = delete;

    std::size_t Length() const { return response_.size(); }
    const std::vector<double>& Response() const { return response_; }

    // Feeds n samples and writes the n outputs; in and out may be the same array. Allocates
    // nothing. Once silence has outlasted the response, silent blocks only write zeros.
    void Process(const double* in, double* out, std::size_t n);
    // Forgets the input seen so far.
    void Reset();

private:
    struct Level;
    void completeBlocks();
    void processChunk(const double* in, double* out, std::size_t n);

    std::vector<double> response_;
    std::size_t headLength_ = 0;  // taps applied directly
    std::vector<double> history_; // the last inputs, twice over for contiguous reads
    std::size_t historyPos_ = 0;
    std::vector<std::unique_ptr<Level>> levels_;
    std::vector<double> accumulator_; // level outputs for the coming samples, by time modulo size
    std::size_t time_ = 0;            // samples fed so far
    std::size_t silentRun_ = 0;       // zeros fed since the last other input
    bool drained_ = false;            // nothing left of earlier input: silence costs nothing
};

} // namespace quorvel::platform
