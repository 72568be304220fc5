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

private:
    struct Cell {
        std::atomic<std::uint64_t> sequence{0};
        QueuedNotification message;
    };

    void run();
    // Consumers (the poster thread, a pump) take turns; `wait`: wait out a full window queue.
    void drain(bool wait);

    const std::uint64_t capacity_;
    std::unique_ptr<Cell[]> ring_;
    std::atomic<std::uint64_t> head_{0}; // next place to push
    std::atomic<std::uint64_t> tail_{0}; // next place to post (consumers, under consumerLock_)
    std::mutex consumerLock_;
    std::atomic<bool> quit_{false};
    sem_t wake_;
    std::thread thread_;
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
