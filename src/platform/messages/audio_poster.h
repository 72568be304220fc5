#pragma once

// The audio→UI notification path. A real-time thread must not post a window message itself
// (PostMessage takes a lock, and the Qt side allocates), so it hands the message to a poster: a
// preallocated ring that any number of threads push into without a lock or an allocation, and a
// thread of its own that posts what comes out, in order. A full window queue is waited out, so a
// notification is not lost while its window lives. The message pump (ProcessMessages) also takes
// up what is waiting in the shared poster before it delivers, so a pump that runs after a push
// always sees it.

#include "platform/messages/window_messages.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include <semaphore.h>

namespace quorvel::platform {

struct QueuedNotification {
    WindowHandle window = kNoWindow;
    MessageId msg = 0;
    WParam wParam = 0;
    LParam lParam = 0;
};

class AudioPoster {
public:
    static constexpr std::uint64_t kDefaultCapacity = 16384;

    explicit AudioPoster(std::uint64_t capacity = kDefaultCapacity);
    // Posts what is still queued, then ends its thread.
    ~AudioPoster();
    AudioPoster(const AudioPoster&) = delete;
    AudioPoster& operator=(const AudioPoster&) = delete;

    // Room for one more (exact when the caller's pushes are the only ones, as in the wave layer).
    bool HasRoom() const noexcept;

    // Queues a message; never blocks or allocates. A message to no window is accepted and
    // dropped. False (nothing queued) when the ring is full.
    bool Push(const QueuedNotification& message) noexcept;

    // Posts what is waiting now on the calling thread (the pump's), in order; stops at a message
    // the window's queue has no room for, which the poster thread then waits out.
    void Drain();

    // Messages pushed and not yet handed to PostMessage.
    std::uint64_t Queued() const noexcept;

    // How often a push (or the end of a PostingBatch) woke the poster thread so far.
    std::uint64_t Wakeups() const noexcept { return wakeups_.load(std::memory_order_relaxed); }

private:
    friend class PostingBatch;
    void wake() noexcept;
    // Posts what is waiting on the calling thread when no other consumer is at it; false when
    // another is, or when a full window queue stopped it: the poster thread must then be woken.
    bool drainHere() noexcept;

    struct Cell {
        std::atomic<std::uint64_t> sequence{0};
        QueuedNotification message;
    };

    void run();
    // Posts what is ready, in order; consumer lock held. False when a full window queue stopped
    // it.
    bool postReady();
    // Consumers (the poster thread, a pump) take turns; `wait`: wait out a full window queue.
    void drain(bool wait);

    const std::uint64_t capacity_;
    std::unique_ptr<Cell[]> ring_;
    std::atomic<std::uint64_t> head_{0}; // next place to push
    std::atomic<std::uint64_t> tail_{0}; // next place to post (consumers, under consumerLock_)
    std::mutex consumerLock_;
    std::atomic<bool> quit_{false};
    std::atomic<std::uint64_t> wakeups_{0};
    sem_t wake_;
    std::thread thread_;
};

// Holds back the poster wake-ups of the pushes its thread makes while it lives; at Flush (and at
// the end of the batch) the thread posts what it pushed itself, and wakes a poster only when
// another consumer is draining it or a window's queue is full. For a thread that runs several
// audio periods in one go and then sleeps, outside any callback (the virtual card's clock): its
// notifications then cost neither a poster wake-up each nor a poster that takes the processor
// from it in the middle of its periods. Flush takes the message queue's lock, so it is not for a
// real-time callback. Nothing is lost or reordered; only the posting waits for the flush.
class PostingBatch {
public:
    PostingBatch() noexcept;
    ~PostingBatch();
    PostingBatch(const PostingBatch&) = delete;
    PostingBatch& operator=(const PostingBatch&) = delete;

    // Posts (or has posted) what was pushed since the last flush.
    void Flush() noexcept;
    // Forgets the held wake-ups without touching their posters, which may be gone (a thread left
    // behind by what it worked for); the messages stay queued for the posters' next wake-up.
    void Forget() noexcept { count_ = 0; }

    // Called by a push on the batch's thread: true when the wake-up is held back.
    static bool Hold(AudioPoster& poster) noexcept;

private:
    static constexpr int kMaxPosters = 4;
    AudioPoster* held_[kMaxPosters] = {};
    int count_ = 0;
    PostingBatch* outer_ = nullptr;
};

// The process's poster, started by the first window registration (RegisterWindow), so that an
// audio thread never starts it. Null before.
AudioPoster* SharedAudioPoster() noexcept;
void StartSharedAudioPoster();

// Posts through the shared poster: fit for an audio callback. False when the message cannot be
// queued (ring full, or no window was ever registered: nobody to post to).
bool PostFromAudioThread(WindowHandle window, MessageId msg, WParam wParam = 0,
                         LParam lParam = 0) noexcept;

} // namespace quorvel::platform
