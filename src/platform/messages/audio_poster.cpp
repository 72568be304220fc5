#include "platform/messages/audio_poster.h"
#include "platform/sync/thread_role.h"

#include <cerrno>
#include <chrono>
#include <mutex>

namespace quorvel::platform {

using namespace std::chrono_literals;

AudioPoster::AudioPoster(std::uint64_t capacity)
    : capacity_(capacity < 2 ? 2 : capacity), ring_(std::make_unique<Cell[]>(capacity_)) {
    for (std::uint64_t i = 0; i < capacity_; ++i)
        ring_[i].sequence.store(i, std::memory_order_relaxed);
    sem_init(&wake_, 0, 0);
    thread_ = std::thread([this] {
        const WorkerThreadMark worker;
        run();
    });
}

AudioPoster::~AudioPoster() {
    quit_.store(true);
    sem_post(&wake_);
    thread_.join();
    sem_destroy(&wake_);
}

bool AudioPoster::HasRoom() const noexcept {
    return Queued() < capacity_;
}

std::uint64_t AudioPoster::Queued() const noexcept {
    const std::uint64_t tail = tail_.load(std::memory_order_acquire);
    const std::uint64_t head = head_.load(std::memory_order_acquire);
    return head > tail ? head - tail : 0;
}

bool AudioPoster::Push(const QueuedNotification& message) noexcept {
    if (message.window == kNoWindow) return true;
    // A bounded queue of cells with sequence numbers: a cell is free for the push at position p
    // when its number is p, and ready for a consumer when it is p + 1.
    std::uint64_t position = head_.load(std::memory_order_relaxed);
    Cell* cell = nullptr;
    for (;;) {
        cell = &ring_[position % capacity_];
        const std::uint64_t sequence = cell->sequence.load(std::memory_order_acquire);
        const auto diff = static_cast<std::int64_t>(sequence - position);
        if (diff == 0) {
            if (head_.compare_exchange_weak(position, position + 1, std::memory_order_relaxed))
                break;
        } else if (diff < 0) {
            return false; // full
        } else {
            position = head_.load(std::memory_order_relaxed);
        }
    }
    cell->message = message;
    cell->sequence.store(position + 1, std::memory_order_release);
    if (!PostingBatch::Hold(*this)) wake();
    return true;
}

void AudioPoster::wake() noexcept {
    wakeups_.fetch_add(1, std::memory_order_relaxed);
    sem_post(&wake_);
}

void AudioPoster::Drain() {
    drain(false);
}

bool AudioPoster::drainHere() noexcept {
    try {
        std::unique_lock consumer(consumerLock_, std::try_to_lock);
        return consumer.owns_lock() && postReady();
    } catch (...) {
        return false;
    }
}

void AudioPoster::run() {
    for (;;) {
        while (sem_wait(&wake_) != 0 && errno == EINTR) {
        }
        drain(true);
        if (quit_.load()) {
            drain(true);
            return;
        }
    }
}

bool AudioPoster::postReady() {
    const PostingBurst burst; // one wake-up of the event loop for all that is posted here
    std::uint64_t tail = tail_.load(std::memory_order_relaxed);
    for (;;) {
        Cell& cell = ring_[tail % capacity_];
        if (cell.sequence.load(std::memory_order_acquire) != tail + 1) return true;
        const QueuedNotification& m = cell.message;
        // A full message queue is waited out by the poster thread (a lost "done" would stall
        // a driver for good); a window that has gone takes nothing more.
        if (!PostMessage(m.window, m.msg, m.wParam, m.lParam) && !quit_.load() &&
            IsWindow(m.window))
            return false;
        cell.sequence.store(tail + capacity_, std::memory_order_release);
        tail_.store(++tail, std::memory_order_release);
    }
}

void AudioPoster::drain(bool wait) {
    for (;;) {
        {
            std::lock_guard consumer(consumerLock_);
            if (postReady()) return;
        }
        if (!wait) return;
        // The wait happens without the consumer lock: the pump that empties the window's queue
        // takes the lock in Drain first, and would otherwise wait for this thread for good.
        std::this_thread::sleep_for(2ms);
    }
}

namespace {

thread_local PostingBatch* currentBatch = nullptr;

} // namespace

PostingBatch::PostingBatch() noexcept : outer_(currentBatch) {
    currentBatch = this;
}

PostingBatch::~PostingBatch() {
    Flush();
    currentBatch = outer_;
}

void PostingBatch::Flush() noexcept {
    for (int i = 0; i < count_; ++i)
        if (!held_[i]->drainHere()) held_[i]->wake();
    count_ = 0;
}

bool PostingBatch::Hold(AudioPoster& poster) noexcept {
    PostingBatch* batch = currentBatch;
    if (!batch) return false;
    for (int i = 0; i < batch->count_; ++i)
        if (batch->held_[i] == &poster) return true;
    // More posters than the batch keeps: this one is woken at once, as without a batch.
    if (batch->count_ == kMaxPosters) return false;
    batch->held_[batch->count_++] = &poster;
    return true;
}

namespace {

std::atomic<AudioPoster*> sharedPoster{nullptr};

} // namespace

AudioPoster* SharedAudioPoster() noexcept {
    return sharedPoster.load(std::memory_order_acquire);
}

void StartSharedAudioPoster() {
    static std::once_flag once;
    std::call_once(once, [] {
        // Lives until the process ends: audio threads may still push while static objects go.
        static AudioPoster* const poster = std::make_unique<AudioPoster>().release();
        sharedPoster.store(poster, std::memory_order_release);
    });
}

bool PostFromAudioThread(WindowHandle window, MessageId msg, WParam wParam,
                         LParam lParam) noexcept {
    if (window == kNoWindow) return true;
    AudioPoster* poster = SharedAudioPoster();
    return poster && poster->Push({window, msg, wParam, lParam});
}

} // namespace quorvel::platform
