/*
 * Multiplies blocks of samples by window shapes in three ways: in place, while copying one or two
 * signals, or through a shared table built beforehand. The in-place and copying routines hold one
 * named mutex while they work, except the pair variants for blocks of the caller's own. The
 * copying routines take their weights from a cache, while the table has a reader-writer lock of
 * its own and must be built before applying it has any effect. Bad sizes and failed waits are
 * reported, and the copying routines then zero their output. The formulas differ slightly between
 * the three ways, so their weights are not interchangeable.
 */
#include "dsp/window_functions.h"

#include "core/error_log.h"
#include "core/helpers.h"
#include "platform/sync/named_objects.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <vector>

namespace quorvel {

namespace {

using Real = long double;

constexpr Real kPi = 3.14159265358979323846264338327950288L;
constexpr Real kTwoPi = 6.283185307179586477L;
constexpr Real kFourPi = 12.566370614359172954L;

// The shared table's backing store lives in one block from the virtual-memory allocator, taken
// at its largest size so that a build never allocates.
struct WindowModule {
    // Exceptions stop here, so the first use of the module cannot throw out of a window routine. A
    // failure leaves a null mutex or table, which WindowLock and BuildWindowTable test for.
    WindowModule() {
        try {
            mutex = platform::CreateNamedMutex("windowing").object;
            if (!AllocVirtual(table, sizeof(double) * kWindowTableSize, "Pos 2")) {
                ReportError("Memoryerror in windowing");
            }
        } catch (...) {
            ReportError("Start Windowing");
        }
    }
    ~WindowModule() { FreeVirtual(table, "Pos 2"); }
    WindowModule(const WindowModule&) = delete;
    WindowModule& operator=(const WindowModule&) = delete;

    std::shared_ptr<platform::Mutex> mutex;
    // Atomic because it can be changed while other threads are about to wait.
    std::atomic<platform::TimeoutMs> timeout{kWindowLockTimeoutMs};

    // Guards table, count and type together; writers take it exclusively and the apply routines
    // share it.
    std::shared_mutex tableLock;
    double* table = nullptr;
    // Stays 0 until a build succeeds, so the apply routines never index a null table.
    std::int32_t count = 0;
    WindowType type = WindowType::Rectangle;
};

WindowModule& module() {
    // Constructed on first use; the language makes that initialisation happen once even when
    // threads race for it.
    static WindowModule instance;
    return instance;
}

// Holds the window mutex for one block routine.
class WindowLock {
public:
    // Construction can end without the mutex, either because none exists or because the wait
    // failed, so callers must test acquired() before touching data.
    WindowLock() {
        WindowModule& m = module();
        if (m.mutex) {
            mutex_ = m.mutex.get();
            acquired_ = platform::WaitForSingle(*mutex_, m.timeout.load()).Acquired();
        }
        if (!acquired_) ReportError("Wait Time Out 56");
    }
    ~WindowLock() {
        // Only an acquired mutex is released; after a failed wait this thread does not own it.
        if (acquired_) mutex_->Release();
    }
    WindowLock(const WindowLock&) = delete;
    WindowLock& operator=(const WindowLock&) = delete;

    bool acquired() const { return acquired_; }

private:
    platform::Mutex* mutex_ = nullptr;
    bool acquired_ = false;
};

void reportBadSize(std::int64_t number) {
    ReportError("Windowing 126, Ressize: " + std::to_string(number));
}

// The three cosine shapes shared by the routines, at angle a = k·step.
Real hann(Real a) {
    // Rises from 0 at a = 0 to 1 at a = π.
    return 0.5L * (1 - std::cos(a));
}
Real blackman(Real a) {
    return 0.42L - 0.5L * std::cos(a) + 0.08L * std::cos(2 * a);
}
Real flatTop(Real a) {
    // The edge is slightly negative, about -0.042 at a = 0, and the peak at a = π is 1.
    return 0.2810638602L - 0.5208971735L * std::cos(a) + 0.1980389663L * std::cos(2 * a);
}

// Weight of sample k in ApplyWindow: span n, centre h, cosine step s.
Real applyWeight(WindowType type, Real k, Real n, Real h, Real s, bool falling) {
    // The triangle needs the falling flag because its two sides are separate lines: with n = 8, k
    // = 2 rising and k = 6 falling both give 0.5. The shapes using step s return to their edge
    // value at k = n - 1.
    switch (type) {
    case WindowType::Triangle:
        return falling ? 2 - 2 * k / n : 2 * k / n;
    case WindowType::Hann:
        return hann(k * s);
    case WindowType::Hamming:
        return 0.54L + 0.46L * std::cos(kTwoPi * (k - h) / n);
    case WindowType::Blackman:
        return blackman(k * s);
    case WindowType::FlatTop:
        return flatTop(k * s);
    case WindowType::Rectangle:
        break;
    }
    return 1;
}

// Weight of sample i in the copying routines: window length m, centre h, step 2π/m. The pair
// routines use a Hann shape of their own.
Real signalWeight(WindowType type, Real i, Real m, Real h, bool falling, bool pairHann) {
    const Real s = kTwoPi / m;
    switch (type) {
    case WindowType::Triangle:
        return falling ? 2 - 2 * i / m : 2 * i / m;
    case WindowType::Hann:
        // The pair form is centred on h and stretched over m + 1, so its edges stay above zero:
        // with m = 8 sample 0 gets about 0.030, where the other form gives 0.
        return pairHann ? 0.5L * (1 + std::cos(kTwoPi * (i - h) / (m + 1))) : hann(i * s);
    case WindowType::Hamming:
        return 0.54L + 0.46L * std::cos(kTwoPi * (i - h) / m);
    case WindowType::Blackman:
        return blackman(i * s);
    case WindowType::FlatTop:
        return flatTop(i * s);
    case WindowType::Rectangle:
        break;
    }
    return 1;
}

// Weights of the copying routines for one window length and shape. A full window is symmetric,
// so sample i and sample m-1-i share weight i (i <= m/2); a half window weights samples m/2..m-1
// with entries 0..m-1-m/2.
struct WeightKey {
    WindowType type;
    std::size_t m;
    bool halfWindow;
    // Alters only the Hann shape but is part of the key for all shapes, so the same Blackman
    // weights can occupy two entries.
    bool pairHann;
    bool operator==(const WeightKey&) const = default;
};

std::vector<Real> buildWeights(const WeightKey& key) {
    const std::size_t m = key.m;
    const std::size_t h = m / 2;
    const Real len = static_cast<Real>(m);
    const Real centre = static_cast<Real>(h);
    std::vector<Real> w;
    // Only the falling side is stored: m = 5 gives weights for samples 2, 3 and 4 at entries 0, 1
    // and 2.
    if (key.halfWindow) {
        w.reserve(m - h);
        for (std::size_t i = h; i < m; ++i)
            w.push_back(
                signalWeight(key.type, static_cast<Real>(i), len, centre, true, key.pairHann));
        return w;
    }
    w.reserve(h + 1);
    for (std::size_t i = 0; i < h; ++i)
        w.push_back(signalWeight(key.type, static_cast<Real>(i), len, centre, false, key.pairHann));
    // The centre entry is needed by odd lengths only; for even m windowCopied leaves it unread.
    w.push_back(signalWeight(key.type, centre, len, centre, false, key.pairHann));
    return w;
}

// The weights cost an extended-precision cosine or two per sample, and the live threads window
// blocks of the same few lengths and shapes cycle after cycle, so the tables are kept: the most
// recently used ones, shared by all threads, each held alive by its users while it is in use.
class WeightCache {
public:
    // Looks up under the shared lock and returns at once on a hit. On a miss it builds the table,
    // then searches again under the exclusive lock, because another thread may have stored the
    // same key meanwhile, and replaces that entry or the least recently used one.
    std::shared_ptr<const std::vector<Real>> weights(const WeightKey& key) {
        {
            const std::shared_lock<std::shared_mutex> read(lock_);
            for (const Entry& e : entries_)
                if (e.key == key) {
                    // Stamping an entry under the shared lock is allowed because lastUse is atomic
                    // and mutable.
                    e.lastUse.store(clock_.fetch_add(1) + 1, std::memory_order_relaxed);
                    return e.weights;
                }
        }
        // Built outside the lock: two threads may build the same table, the second one is kept.
        auto built = std::make_shared<const std::vector<Real>>(buildWeights(key));
        const std::unique_lock<std::shared_mutex> write(lock_);
        // Stamps start at 1 and unused entries hold 0, so vacant slots are filled before any table
        // is evicted.
        auto oldest = entries_.begin();
        for (auto it = entries_.begin(); it != entries_.end(); ++it) {
            if (it->key == key) {
                oldest = it;
                break;
            }
            if (it->lastUse.load(std::memory_order_relaxed) <
                oldest->lastUse.load(std::memory_order_relaxed))
                oldest = it;
        }
        oldest->key = key;
        // Drops only the cache's own reference; a thread still using the evicted table keeps it
        // alive through its shared pointer.
        oldest->weights = built;
        oldest->lastUse.store(clock_.fetch_add(1) + 1, std::memory_order_relaxed);
        return built;
    }

private:
    struct Entry {
        // This default key must never be asked for, since it would match a vacant entry with null
        // weights. windowCopied returns early for a rectangle or zero length, which rules it out.
        WeightKey key{WindowType::Rectangle, 0, false, false};
        std::shared_ptr<const std::vector<Real>> weights;
        mutable std::atomic<std::uint64_t> lastUse{0};
    };
    std::shared_mutex lock_;
    std::array<Entry, 16> entries_;
    // A use counter rather than a time; larger means more recent.
    std::atomic<std::uint64_t> clock_{0};
};

WeightCache& weightCache() {
    static WeightCache cache;
    return cache;
}

// Windows the m samples already in dst (copied from the source), as the copying routines do.
template <class T>
void windowCopied(T* dst, std::size_t m, WindowType type, bool halfWindow, bool pairHann) {
    if (type == WindowType::Rectangle || m == 0) return;
    // Holding the shared pointer to the end of the function keeps w valid even if another thread
    // evicts the entry.
    const auto table = weightCache().weights({type, m, halfWindow, pairHann});
    const Real* w = table->data();
    const std::size_t h = m / 2;
    if (halfWindow) {
        // The samples before m/2 keep their copied values, which amounts to a weight of 1.
        for (std::size_t i = h; i < m; ++i)
            dst[i] = static_cast<T>(dst[i] * w[i - h]);
        return;
    }
    // Mirrors each weight onto both ends: with m = 5, w[0] goes to samples 0 and 4, w[1] to 1 and
    // 3, and w[2] to the centre below. With m = 8 and the plain Hann, samples 3 and 4 both get
    // about 0.854, so the peak value 1 is not used.
    for (std::size_t i = 0; i < h; ++i) {
        dst[i] = static_cast<T>(dst[i] * w[i]);
        dst[m - 1 - i] = static_cast<T>(dst[m - 1 - i] * w[i]);
    }
    if (m % 2 == 1) dst[h] = static_cast<T>(dst[h] * w[h]);
}

bool fitsSource(std::span<const double> source, std::int64_t offset, std::int64_t m) {
    // The signs are tested before the cast to unsigned, and the 64-bit sum cannot overflow for the
    // 32-bit offsets and lengths the callers pass.
    return offset >= 0 && m >= 0 && static_cast<std::uint64_t>(offset + m) <= source.size();
}

template <class T>
void zeroFrom(std::span<T> block, std::size_t from) {
    if (from < block.size()) std::fill(block.begin() + from, block.end(), T{});
}

// Copies m samples of each source from offset on and windows both with the pair Hann shape. Either
// failure zeroes both destinations whole, so no stale samples remain. On success the tail is
// cleared to the end of each span; blockLength serves only the error report. With shared false no
// mutex is taken.
template <class T>
bool windowPair(std::span<const double> source1, std::span<const double> source2,
                std::span<T> destination1, std::span<T> destination2, WindowType type,
                bool halfWindow, std::int32_t blockLength, std::int32_t offset, std::int32_t m,
                bool shared = true) {
    // fitsSource comes first so that a negative m is rejected before the casts to size_t.
    if (!fitsSource(source1, offset, m) || !fitsSource(source2, offset, m) ||
        destination1.size() < static_cast<std::size_t>(m) ||
        destination2.size() < static_cast<std::size_t>(m)) {
        reportBadSize(blockLength);
        zeroFrom(destination1, 0);
        zeroFrom(destination2, 0);
        return false;
    }
    // Optional so that the lock, when wanted, lasts until the function returns.
    std::optional<WindowLock> lock;
    if (shared) lock.emplace();
    if (lock && !lock->acquired()) {
        zeroFrom(destination1, 0);
        zeroFrom(destination2, 0);
        return false;
    }
    const auto count = static_cast<std::size_t>(m);
    // The tails are cleared before the sources are read, so a source must not lie in a
    // destination's tail.
    zeroFrom(destination1, count);
    zeroFrom(destination2, count);
    std::copy_n(source1.begin() + offset, count, destination1.begin());
    std::copy_n(source2.begin() + offset, count, destination2.begin());
    windowCopied(destination1.data(), count, type, halfWindow, true);
    windowCopied(destination2.data(), count, type, halfWindow, true);
    return true;
}

Real tableValue(WindowType type, std::int32_t k, std::int32_t n) {
    // Without this, the flat top would divide by len - 1 and the Blackman by halfN, both zero for
    // n = 1.
    if (n == 1) return 1; // one sample: no shape to speak of (the formulas divide by zero)
    // Positions count from 1, so the peak sits at k = n/2 - 1 for even n. With n = 8 the triangle
    // runs from 0.25 at k = 0 through 1 at k = 3 to 0 at k = 7.
    const Real j = static_cast<Real>(k) + 1;
    const std::int32_t halfN = n / 2;
    const Real d = j - static_cast<Real>(halfN);
    const Real len = static_cast<Real>(n);
    switch (type) {
    case WindowType::Triangle:
        return k < halfN ? 2 * j / len : 2 - 2 * j / len;
    case WindowType::Hann:
        return 0.5L * (1 + std::cos(kTwoPi * d / (len + 1)));
    case WindowType::Hamming:
        return 0.54L + 0.46L * std::cos(kTwoPi * d / len);
    case WindowType::Blackman: {
        const Real theta = kPi * d / static_cast<Real>(halfN);
        // The angle is measured from the centre, hence the plus sign before the first cosine,
        // where blackman() has a minus.
        return 0.42L + 0.5L * std::cos(theta) + 0.08L * std::cos(2 * theta);
    }
    case WindowType::FlatTop:
        return 0.2810639L - 0.5208972L * std::cos(kTwoPi * j / (len - 1)) +
               0.1980399L * std::cos(kFourPi * j / (len - 1));
    case WindowType::Rectangle:
        break;
    }
    return 1;
}

} // namespace

WindowType WindowTypeFromInt(std::uint32_t value) {
    // Values outside 1 to 5 become the rectangle, which leaves samples unchanged.
    return value >= 1 && value <= 5 ? static_cast<WindowType>(value) : WindowType::Rectangle;
}

std::int32_t WindowTypeToInt(std::uint8_t type) {
    // The top bit is ignored: 0x83 gives 3, while 0x86 gives 6, which is out of range and returns
    // 0.
    const std::int32_t low = type & 0x7F;
    return low >= 1 && low <= 5 ? low : 0;
}

bool ApplyWindow(std::span<double> data, WindowType type, bool halfWindow, std::int32_t extra,
                 std::int32_t n) {
    const WindowLock lock;
    if (!lock.acquired()) return false;
    const std::int64_t lastIndex = static_cast<std::int64_t>(data.size()) - 1;
    // With extra 0 the last sample of data is left out, and with extra 1 it is included: 1024
    // samples and n = 1024 give m = 1023 or 1024.
    const std::int64_t m = std::min<std::int64_t>(lastIndex + extra, n);
    if (m > static_cast<std::int64_t>(data.size())) {
        reportBadSize(lastIndex);
        return false;
    }
    if (m <= 0 || type == WindowType::Rectangle) return true;

    // The centre follows the m samples processed, while the cosine step and the slopes follow n,
    // so an m shorter than n covers only the start of the Hann, Blackman and flat-top shapes.
    const std::int64_t h = m / 2;
    const Real len = static_cast<Real>(n);
    const Real centre = static_cast<Real>(h);
    // A span of one sample has no step (2π/0); its only sample sits at angle 0.
    const Real step = n >= 2 ? kTwoPi / (len - 1) : 0;
    // In a full window the rising loop already weights sample h, so the falling loop starts one
    // later; otherwise the centre would be weighted twice.
    const std::int64_t firstFalling = halfWindow ? h : h + 1;
    if (!halfWindow) {
        for (std::int64_t k = 0; k <= h && k < m; ++k) {
            data[k] = static_cast<double>(
                data[k] * applyWeight(type, static_cast<Real>(k), len, centre, step, false));
        }
    }
    for (std::int64_t k = firstFalling; k < m; ++k) {
        data[k] = static_cast<double>(
            data[k] * applyWeight(type, static_cast<Real>(k), len, centre, step, true));
    }
    return true;
}

bool WindowSignal(std::span<const double> source, std::span<double> destination, WindowType type,
                  bool halfWindow, std::int32_t blockLength, std::int32_t offset, std::int32_t m) {
    // Covers both the m samples copied and the zero fill up to blockLength. The floor of 0 keeps
    // negative arguments from becoming huge sizes.
    const std::size_t needed = static_cast<std::size_t>(std::max(std::max(blockLength, m), 0));
    if (blockLength < 0 || !fitsSource(source, offset, m) || destination.size() < needed) {
        reportBadSize(blockLength);
        // The destination itself may be the one that is too short, so the cleared length is
        // limited to its size.
        zeroFrom(destination.first(std::min(destination.size(), needed)), 0);
        return false;
    }
    const WindowLock lock;
    if (!lock.acquired()) {
        zeroFrom(destination.first(static_cast<std::size_t>(blockLength)), 0);
        return false;
    }
    const auto count = static_cast<std::size_t>(m);
    // memmove: the source may be the destination itself, shifted by the offset.
    if (count > 0) {
        std::memmove(destination.data(), source.data() + offset, count * sizeof(double));
    }
    windowCopied(destination.data(), count, type, halfWindow, false);
    // Pads up to blockLength only; samples of the destination beyond it keep their values, unlike
    // in the pair routines.
    if (count < static_cast<std::size_t>(blockLength)) {
        std::fill(destination.begin() + count, destination.begin() + blockLength, 0.0);
    }
    return true;
}

bool WindowSignalPair(std::span<const double> source1, std::span<const double> source2,
                      std::span<double> destination1, std::span<double> destination2,
                      WindowType type, bool halfWindow, std::int32_t blockLength,
                      std::int32_t offset, std::int32_t m) {
    return windowPair(source1, source2, destination1, destination2, type, halfWindow, blockLength,
                      offset, m);
}

bool WindowSignalPairExtended(std::span<const double> source1, std::span<const double> source2,
                              std::span<long double> destination1,
                              std::span<long double> destination2, WindowType type, bool halfWindow,
                              std::int32_t blockLength, std::int32_t offset, std::int32_t m) {
    // Same path as the double version, but the products are stored in long double and are not
    // rounded to double.
    return windowPair(source1, source2, destination1, destination2, type, halfWindow, blockLength,
                      offset, m);
}

bool WindowSignalPairOwnBlocks(std::span<const double> source1, std::span<const double> source2,
                               std::span<double> destination1, std::span<double> destination2,
                               WindowType type, bool halfWindow, std::int32_t blockLength,
                               std::int32_t offset, std::int32_t m) {
    // Passing false skips the window mutex, so no other thread may use these blocks during the
    // call. The weight cache has its own lock.
    return windowPair(source1, source2, destination1, destination2, type, halfWindow, blockLength,
                      offset, m, false);
}

bool WindowSignalPairOwnBlocks(std::span<const double> source1, std::span<const double> source2,
                               std::span<long double> destination1,
                               std::span<long double> destination2, WindowType type,
                               bool halfWindow, std::int32_t blockLength, std::int32_t offset,
                               std::int32_t m) {
    return windowPair(source1, source2, destination1, destination2, type, halfWindow, blockLength,
                      offset, m, false);
}

// Fills the first n entries with the window and the rest up to count with zeros, so applying it
// both windows and zero-pads. Rejected arguments leave the earlier table in force.
void BuildWindowTable(std::int32_t n, std::int32_t count, WindowType type) {
    if (n < 0 || n > kWindowTableSize) {
        ReportError("Windowing Error 1");
        return;
    }
    if (count < 0 || count > kWindowTableSize) {
        ReportError("Windowing Error 2");
        return;
    }
    if (count < n) {
        ReportError("Windowing Error 3");
        return;
    }
    WindowModule& m = module();
    // Exclusive for the whole rebuild, so a reader sees either the old table or the new one, not a
    // mixture.
    const std::unique_lock<std::shared_mutex> guard(m.tableLock);
    if (m.table == nullptr) return;
    m.count = count;
    m.type = type;
    for (std::int32_t k = 0; k < n; ++k) {
        m.table[k] = static_cast<double>(tableValue(type, k, n));
    }
    std::fill(m.table + n, m.table + count, 0.0);
}

void ApplyWindowTableToInts(std::span<const std::int32_t> source, std::span<double> destination) {
    if (destination.empty()) return;
    WindowModule& m = module();
    const std::shared_lock<std::shared_mutex> guard(m.tableLock);
    // Limited by the shortest of the three lengths; destination samples beyond it keep their
    // values, and before the first build nothing is written.
    const std::size_t count =
        std::min({static_cast<std::size_t>(m.count), source.size(), destination.size()});
    for (std::size_t k = 0; k < count; ++k) {
        destination[k] = source[k] * m.table[k];
    }
}

void ApplyWindowTable(std::span<const double> source, std::span<double> destination) {
    if (destination.empty()) return;
    WindowModule& m = module();
    const std::shared_lock<std::shared_mutex> guard(m.tableLock);
    const std::size_t count =
        std::min({static_cast<std::size_t>(m.count), source.size(), destination.size()});
    for (std::size_t k = 0; k < count; ++k) {
        destination[k] = source[k] * m.table[k];
    }
}

void ApplyWindowTablePair(std::span<const double> source1, std::span<const double> source2,
                          std::span<double> destination1, std::span<double> destination2) {
    if (destination1.empty() || destination2.empty()) return;
    WindowModule& m = module();
    // One lock spans both signals, so they get the same window; two separate calls could have a
    // rebuild fall between them.
    const std::shared_lock<std::shared_mutex> guard(m.tableLock);
    const auto count = static_cast<std::size_t>(m.count);
    // Each signal has its own limit, so a short first one does not cut the second.
    const std::size_t first = std::min({count, source1.size(), destination1.size()});
    const std::size_t second = std::min({count, source2.size(), destination2.size()});
    for (std::size_t k = 0; k < first; ++k) {
        destination1[k] = source1[k] * m.table[k];
    }
    for (std::size_t k = 0; k < second; ++k) {
        destination2[k] = source2[k] * m.table[k];
    }
}

void SetWindowLockTimeoutForTests(platform::TimeoutMs timeout) {
    // Applies to waits that start afterwards; one already running has read its timeout.
    module().timeout.store(timeout);
}

} // namespace quorvel
