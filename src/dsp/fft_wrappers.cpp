/*
 * Turns blocks of real samples into spectra: complex bins, magnitudes, magnitude and phase pairs,
 * or just the index of the strongest bin. An entry point validates the size and array lengths, has
 * the samples copied into a zeroed per-thread block (FftPairToComplex instead transforms the
 * caller's arrays), runs the real transform in place and unpacks its packed result. The helpers
 * signal bad arguments by throwing, and the entry points turn that into a log line, a return value
 * or silence. The mutex and the wait limits live in one shared object; only some single-channel
 * paths wait on it, through a scoped guard that spans the whole transform.
 */
#include "dsp/fft_wrappers.h"

#include "core/error_log.h"
#include "dsp/real_fft.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <stdexcept>
#include <vector>

namespace quorvel {

namespace {

// The limits are atomic because wrappers read them before they hold the mutex, possibly while
// another thread is changing them.
struct FftLocks {
    platform::Mutex first;
    std::atomic<platform::TimeoutMs> complex{FftLockTimeouts{}.complex};
    std::atomic<platform::TimeoutMs> magnitude{FftLockTimeouts{}.magnitude};
    std::atomic<platform::TimeoutMs> unscaled{FftLockTimeouts{}.unscaled};
    // Stored and handed out through GetFftLockTimeouts only; no wait in this code uses it.
    std::atomic<platform::TimeoutMs> grid{FftLockTimeouts{}.grid};
};

// A function-local static is built on first use, thread-safely, so the mutex exists even for
// callers that run during static initialisation.
FftLocks& locks() {
    static FftLocks instance;
    return instance;
}

// A wait on one of the FFT mutexes; releases on destruction what it took.
class MutexWait {
public:
    // The wait happens in the initialiser list, so constructing the object may block for up to the
    // timeout. The result has to be checked through status(), since construction succeeds after a
    // timeout too.
    MutexWait(platform::Mutex& mutex, platform::TimeoutMs timeout)
        : mutex_(mutex), result_(platform::WaitForSingle(mutex, timeout)) {}
    ~MutexWait() {
        if (result_.Acquired()) mutex_.Release();
    }
    // A copy would release the same acquisition a second time.
    MutexWait(const MutexWait&) = delete;
    MutexWait& operator=(const MutexWait&) = delete;

    platform::WaitStatus status() const { return result_.status; }

private:
    platform::Mutex& mutex_;
    platform::WaitResult result_;
};

// Work blocks reused by the calling thread's later calls; each call zeroes what it uses.
template <class T>
std::span<T> zeroedWork(std::size_t n) {
    // Two blocks per thread and per element type, handed out in turn, so two spans can be in use
    // at once, as the pair wrappers need. A third call for the same type on the same thread reuses
    // the block of the first, overwriting or reallocating what the oldest span refers to.
    thread_local std::vector<T> blocks[2];
    thread_local int next = 0;
    std::vector<T>& block = blocks[next];
    next ^= 1;
    if (block.size() < n) block.resize(n);
    std::fill_n(block.begin(), n, T{});
    return std::span<T>(block).first(n);
}

// Accepts 2, 4, 8 and so on. The test for n below 2 must come first: the most negative 64-bit
// value becomes 2^63 when cast to unsigned, which has a single bit set. It also shuts out 1, for
// which size / 2 - 1 would wrap round to a huge bin index.
std::size_t checkedSize(std::int64_t n) {
    if (n < 2 || !std::has_single_bit(static_cast<std::uint64_t>(n))) {
        throw std::invalid_argument("transform size");
    }
    return static_cast<std::size_t>(n);
}

void requireLength(std::size_t available, std::size_t needed) {
    if (available < needed) throw std::out_of_range("array shorter than the transform needs");
}

// Copies min(count, n) samples (count below 0 counts as 0) into a zeroed block of n and
// transforms it.
std::span<double> transformed(std::span<const double> source, std::size_t n, std::int64_t count) {
    // With n = 8, a count of 5 gives five samples and three zeros, 20 gives eight samples, and -3
    // gives a block of zeros. The length check that follows uses this clamped number, so the
    // source may be shorter than n.
    const auto used = static_cast<std::size_t>(std::clamp<std::int64_t>(count, 0, n));
    requireLength(source.size(), used);
    std::span<double> work = zeroedWork<double>(n);
    std::copy_n(source.begin(), used, work.begin());
    RealFft(work, static_cast<std::int32_t>(n));
    // The span refers to the thread's work block, so it has to be consumed before the second
    // zeroedWork<double> call from here.
    return work;
}

// Bin 0 = (element 0, 0), bins 1..last = s·(element k, element n - k).
template <class T>
void unpack(std::span<const T> packed, std::span<TComplex> destination, double scale,
            std::size_t last) {
    // The mirror index comes from the span's length, so packed must be exactly as long as the
    // transform. For n = 8 and last = 3 the pairs read are (1, 7), (2, 6) and (3, 5); element 4,
    // the Nyquist value, is left out.
    const std::size_t n = packed.size();
    destination[0] = {static_cast<double>(packed[0]), 0.0};
    for (std::size_t k = 1; k <= last; ++k) {
        // The product is formed in T and narrowed afterwards, so the extended form keeps its
        // precision up to the store.
        destination[k] = {static_cast<double>(packed[k] * scale),
                          static_cast<double>(packed[n - k] * scale)};
    }
}

void halfSpectrum(std::span<const double> source, std::span<TComplex> destination, std::int64_t n,
                  std::int64_t count, bool scaled) {
    const std::size_t size = checkedSize(n);
    // Checked before the transform, so a destination that is too short is left untouched.
    requireLength(destination.size(), size / 2);
    const std::span<double> work = transformed(source, size, count);
    unpack<double>(work, destination, scaled ? 2.0 / static_cast<double>(size) : 1.0, size / 2 - 1);
}

void complexLocked(std::span<const double> source, std::span<TComplex> destination, std::int64_t n,
                   std::int64_t count) {
    try {
        const MutexWait wait(locks().first, locks().complex.load());
        // A timeout is only logged and the transform still runs, without the mutex. That does not
        // endanger the work data, which belongs to the calling thread. If something throws later,
        // the guard is destroyed before the handler runs, so the error is logged with the mutex
        // already released.
        if (wait.status() == platform::WaitStatus::TimedOut) ReportError("Wait Time Out 117");
        halfSpectrum(source, destination, n, count, true);
    } catch (...) {
        ReportError("FFT Error 1");
    }
}

// The pair wrappers run side by side on any number of threads: the rotation tables are built
// once, the work blocks are the calling thread's, and the window weights are shared read-only.
template <class T>
std::int32_t windowedPair(std::span<const double> source1, std::span<const double> source2,
                          std::span<TComplex> destination1, std::span<TComplex> destination2,
                          std::int32_t n, WindowType type, bool halfWindow, std::int32_t count,
                          bool full) {
    try {
        const std::size_t size = checkedSize(n);
        // Without the full flag 128 bins are written whatever n is; bins up to 127 read
        // elements k and n - k, which exist from n = 128 on.
        if (!full && size < 128) throw std::out_of_range("fewer than 128 bins");
        // For n = 1024 the full form needs 513 bins per channel, the short form 128.
        const std::size_t last = full ? size / 2 : 127;
        requireLength(destination1.size(), last + 1);
        requireLength(destination2.size(), last + 1);
        // With n = 256, a count of 300 or of 0 both give 256, while 100 windows 100 samples and
        // leaves 156 zeros.
        const std::int32_t m = count > 0 ? std::min(count, n) : n;

        const std::span<T> a = zeroedWork<T>(size);
        const std::span<T> b = zeroedWork<T>(size);
        if (!WindowSignalPairOwnBlocks(source1, source2, a, b, type, halfWindow, n, 0, m)) return 1;
        // Decided at compile time, so only the chosen call has to compile for T.
        if constexpr (sizeof(T) == sizeof(double)) {
            RealFftPair(a, b);
        } else {
            RealFftPairExtended(a, b);
        }
        const double scale = 5.9 / n;
        // The full form stops one bin early because at k = n/2 both packed indices are the same
        // element, and unpack would repeat the real Nyquist value as an imaginary part.
        const std::size_t unpackLast = full ? size / 2 - 1 : last;
        unpack<T>(a, destination1, scale, unpackLast);
        unpack<T>(b, destination2, scale, unpackLast);
        if (full) {
            // The Nyquist value is real.
            destination1[size / 2] = {static_cast<double>(a[size / 2] * scale), 0.0};
            destination2[size / 2] = {static_cast<double>(b[size / 2] * scale), 0.0};
        }
        return 0;
    } catch (...) {
        return 1;
    }
}

} // namespace

platform::Mutex& GetFftMutex() {
    return locks().first;
}

void FftToComplex(std::span<const double> source, std::span<TComplex> destination, std::int32_t n,
                  std::int32_t count) {
    complexLocked(source, destination, n, count);
}

// The length serves as both size and count, so nothing is padded and a length that is not a power
// of two ends in the error log.
void FftArrayToComplex(std::span<const double> source, std::span<TComplex> destination) {
    const auto n = static_cast<std::int64_t>(source.size());
    complexLocked(source, destination, n, n);
}

std::uint16_t FftPeakBin(std::span<const double> source, std::uint16_t n) {
    try {
        const std::size_t size = checkedSize(n);
        requireLength(source.size(), size);
        const std::span<double> work = transformed(source, size, n);
        double best = 0;
        std::uint16_t bin = 0;
        // Starts at 1 to keep the constant part out of the search. The strict comparison below
        // lets the lowest bin win a tie and leaves 0 for silence. The largest accepted n is 32768,
        // so the index stays within 16 bits.
        for (std::size_t k = 1; k < size / 2; ++k) {
            const double magnitude = std::hypot(work[k], work[size - k]);
            if (magnitude > best) {
                best = magnitude;
                bin = static_cast<std::uint16_t>(k);
            }
        }
        return bin;
    } catch (...) {
        ReportError("FFT Error 78");
        return 0;
    }
}

void FftMagnitude(std::span<const double> source, std::span<double> destination, std::uint16_t n) {
    try {
        const MutexWait wait(locks().first, locks().magnitude.load());
        // Only a clean acquisition counts; an abandoned mutex is let go again by the wait.
        if (wait.status() != platform::WaitStatus::Signalled) return;
        // Comes before the size checks, so an empty destination returns without a log line even
        // when n is invalid.
        if (destination.empty()) return;
        const std::size_t size = checkedSize(n);
        requireLength(source.size(), size);
        requireLength(destination.size(), size / 2);
        const std::span<double> work = transformed(source, size, n);
        const double scale = 2.0 / static_cast<double>(size);
        // Same factor as 2/n, but without hypot so that the sign survives: for n = 8 and a packed
        // value of -8 the result is -2.
        destination[0] = work[0] / static_cast<double>(size / 2);
        for (std::size_t k = 1; k < size / 2; ++k) {
            destination[k] = std::hypot(work[k], work[size - k]) * scale;
        }
    } catch (...) {
        ReportError("FFT Error III");
    }
}

void FftToComplexUnscaled(std::span<const double> source, std::span<TComplex> destination,
                          std::int32_t n) {
    try {
        const MutexWait wait(locks().first, locks().unscaled.load());
        // Gives up only on a timeout; other statuses go on to the transform, unlike in
        // FftMagnitude.
        if (wait.status() == platform::WaitStatus::TimedOut) return;
        requireLength(source.size(), checkedSize(n));
        halfSpectrum(source, destination, n, n, false);
    } catch (...) {
        ReportError("FFT Error FFTSD");
    }
}

void FftWindowedBins(std::span<const double> source, std::span<TComplex> destination,
                     std::int32_t n) {
    try {
        const std::size_t size = checkedSize(n);
        if (size < 128) throw std::out_of_range("fewer than 128 bins");
        requireLength(source.size(), size);
        requireLength(destination.size(), 128);
        const std::span<double> work = transformed(source, size, n);
        // For n = 256 bin 127 reads elements 127 and 129. For n = 128 the indices cross at 64, so
        // bin 65 reads elements 65 and 63, which is bin 63 with its parts swapped.
        unpack<double>(work, destination, 5.9 / n, 127);
    } catch (...) {
        ReportError("FFT  DRIS");
    }
}

void SpectrumMagPhase(std::span<const double> source, std::span<TPolar> destination,
                      std::uint32_t n) {
    if (n == 0) return;
    try {
        const std::size_t size = checkedSize(n);
        requireLength(destination.size(), size / 2);
        const std::size_t used = std::min<std::size_t>(source.size(), size);
        double peak = 0;
        for (std::size_t k = 0; k < used; ++k)
            peak = std::max(peak, std::abs(source[k]));
        // Avoids 0/0 for a silent or empty source; the bins then come out as zeros.
        if (peak == 0) peak = 0.5;
        std::span<double> work = zeroedWork<double>(size);
        for (std::size_t k = 0; k < used; ++k)
            work[k] = source[k] / peak;
        RealFft(work, static_cast<std::int32_t>(size));
        destination[0] = {peak * work[0], 0.0};
        for (std::size_t k = 1; k < size / 2; ++k) {
            // The phase needs no multiplication by the peak, since dividing both parts by the same
            // positive number leaves the angle unchanged.
            destination[k] = {std::hypot(peak * work[k], peak * work[size - k]),
                              ArcTan2Safe(work[k], work[size - k])};
        }
    } catch (...) {
        // The caller shows whatever it has; a failed conversion is not worth a log line.
    }
}

std::int32_t WindowedFftPair(std::span<const double> source1, std::span<const double> source2,
                             std::span<TComplex> destination1, std::span<TComplex> destination2,
                             std::int32_t n, WindowType type, bool halfWindow, std::int32_t count,
                             bool full) {
    return windowedPair<double>(source1, source2, destination1, destination2, n, type, halfWindow,
                                count, full);
}

std::int32_t WindowedFftPairExtended(std::span<const double> source1,
                                     std::span<const double> source2,
                                     std::span<TComplex> destination1,
                                     std::span<TComplex> destination2, std::int32_t n,
                                     WindowType type, bool halfWindow, std::int32_t count,
                                     bool full) {
    return windowedPair<long double>(source1, source2, destination1, destination2, n, type,
                                     halfWindow, count, full);
}

bool FftPairToComplex(std::span<double> a, std::span<double> b, std::span<TComplex> destinationA,
                      std::span<TComplex> destinationB) {
    try {
        const std::size_t size = checkedSize(static_cast<std::int64_t>(a.size()));
        requireLength(b.size(), size);
        requireLength(destinationA.size(), size / 2);
        requireLength(destinationB.size(), size / 2);
        // Overwrites the caller's samples. The length checks stand before it, so a call they
        // reject leaves both arrays as they were.
        RealFftPair(a, b);
        const double scale = 2.0 / static_cast<double>(size);
        unpack<double>(a.first(size), destinationA, scale, size / 2 - 1);
        // b may be longer than a, and the mirrored elements must be counted back from the
        // transform length, not from the end of b.
        unpack<double>(b.first(size), destinationB, scale, size / 2 - 1);
        return false;
    } catch (...) {
        return true;
    }
}

FftLockTimeouts GetFftLockTimeouts() {
    FftLocks& l = locks();
    // The values follow the declaration order of FftLockTimeouts. They are loaded one at a time,
    // so a concurrent change can yield a mix of old and new limits.
    return {l.complex.load(), l.magnitude.load(), l.unscaled.load(), l.grid.load()};
}

// A wait already under way keeps the limit it loaded; later calls use the new one.
void SetFftLockTimeoutsForTests(const FftLockTimeouts& timeouts) {
    FftLocks& l = locks();
    l.complex = timeouts.complex;
    l.magnitude = timeouts.magnitude;
    l.unscaled = timeouts.unscaled;
    l.grid = timeouts.grid;
}

} // namespace quorvel
