#include "platform/messages/window_messages.h"

#include "platform/messages/audio_poster.h"
#include "platform/sync/synchronize.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <utility>
#include <vector>

namespace quorvel::platform {

namespace {

using Receiver = std::shared_ptr<const MessageHandler>;

struct PostedMessage {
    WindowHandle handle = kNoWindow;
    MessageId msg = 0;
    WParam wParam = 0;
    LParam lParam = 0;
};

// A SendMessageTimeout waiting for its delivery; shared so that a sender that gave up does not
// pull the record away from a delivery already running.
struct SentMessage {
    PostedMessage message;
    MessageResult result = 0;
    bool started = false;
    bool done = false;
    bool delivered = false;
};

struct MessageQueue {
    std::mutex lock;
    std::condition_variable arrived; // wakes pumps waiting in ProcessMessages(timeout)
    std::condition_variable replied; // wakes SendMessageTimeout senders
    std::unordered_map<WindowHandle, Receiver> windows;
    WindowHandle lastHandle = kNoWindow;

    // Posted messages in a fixed ring, allocated once, so that posting never allocates.
    // head and tail count messages since the start and never wrap in practice.
    std::vector<PostedMessage> ring = std::vector<PostedMessage>(kMaxPostedMessages);
    std::uint64_t head = 0; // next to deliver
    std::uint64_t tail = 0; // next free slot

    std::deque<std::shared_ptr<SentMessage>> sent;
    bool syncPending = false; // a synchronised call was queued since the last pump
    bool wakePending = false; // the event loop was woken and has not started draining yet
    int waitingPumps = 0;

    // Held while the hook runs, so that replacing the hook waits for a call in progress.
    std::mutex wakeLock;
    std::function<void()> wake;

    MessageQueue();
    ~MessageQueue() { SetSynchronizeWakeup({}); }
};

void callWake(MessageQueue& q) {
    std::lock_guard guard(q.wakeLock);
    if (!q.wake) return;
    try {
        q.wake();
    } catch (...) {
        // The hook runs on the queuing thread, perhaps an audio thread: nothing may escape.
    }
}

void onSynchronizeQueued(MessageQueue& q) {
    bool notify = false;
    {
        std::lock_guard guard(q.lock);
        q.syncPending = true;
        notify = q.waitingPumps > 0;
    }
    if (notify) q.arrived.notify_all();
    callWake(q);
}

MessageQueue::MessageQueue() {
    SetSynchronizeWakeup([this] { onSynchronizeQueued(*this); });
}

MessageQueue& queue() {
    static MessageQueue q;
    return q;
}

// The calling thread's burst: posts made inside it leave the wake-up to its end.
thread_local int burstDepth = 0;
thread_local bool burstWake = false;

Receiver findLocked(MessageQueue& q, WindowHandle handle) {
    auto it = q.windows.find(handle);
    return it == q.windows.end() ? nullptr : it->second;
}

Receiver find(WindowHandle handle) {
    auto& q = queue();
    std::lock_guard guard(q.lock);
    return findLocked(q, handle);
}

MessageResult callReceiver(const MessageHandler& handler, const PostedMessage& m) {
    try {
        return handler(m.msg, m.wParam, m.lParam);
    } catch (...) {
        // A receiver's failure stays with the receiver; the pump and the sender carry on.
        return 0;
    }
}

// Runs the pending synchronised calls and sent messages; true when any ran.
bool serveSent(MessageQueue& q) {
    {
        std::lock_guard guard(q.lock);
        q.syncPending = false;
    }
    bool served = CheckSynchronize();
    for (;;) {
        std::shared_ptr<SentMessage> next;
        Receiver receiver;
        {
            std::lock_guard guard(q.lock);
            if (q.sent.empty()) break;
            next = std::move(q.sent.front());
            q.sent.pop_front();
            next->started = true;
            receiver = findLocked(q, next->message.handle);
        }
        const MessageResult result = receiver ? callReceiver(*receiver, next->message) : 0;
        {
            std::lock_guard guard(q.lock);
            next->result = result;
            next->delivered = receiver != nullptr;
            next->done = true;
        }
        q.replied.notify_all();
        served = served || receiver != nullptr;
    }
    return served;
}

} // namespace

WindowHandle RegisterWindow(MessageHandler handler) {
    if (!handler) return kNoWindow;
    // Audio threads post through it once a window exists; started here, never by them.
    StartSharedAudioPoster();
    auto receiver = std::make_shared<const MessageHandler>(std::move(handler));
    auto& q = queue();
    std::lock_guard guard(q.lock);
    const WindowHandle handle = ++q.lastHandle;
    q.windows.emplace(handle, std::move(receiver));
    return handle;
}

WindowHandle RegisterWindow(MessageReceiver& receiver) {
    return RegisterWindow([&receiver](MessageId msg, WParam wParam, LParam lParam) {
        return receiver.handleMessage(msg, wParam, lParam);
    });
}

bool UnregisterWindow(WindowHandle handle) {
    auto& q = queue();
    Receiver gone; // released outside the lock: its captures may do anything when destroyed
    {
        std::lock_guard guard(q.lock);
        auto it = q.windows.find(handle);
        if (it == q.windows.end()) return false;
        gone = std::move(it->second);
        q.windows.erase(it);
    }
    // Messages still queued for the handle find no receiver and are dropped on delivery; as
    // handles are never reused they cannot reach another window.
    return true;
}

bool IsWindow(WindowHandle handle) {
    return find(handle) != nullptr;
}

bool PostMessage(WindowHandle handle, MessageId msg, WParam wParam, LParam lParam) {
    auto& q = queue();
    bool wake = false;
    bool notify = false;
    {
        std::lock_guard guard(q.lock);
        if (!q.windows.contains(handle) || q.tail - q.head >= kMaxPostedMessages) return false;
        q.ring[q.tail % kMaxPostedMessages] = {handle, msg, wParam, lParam};
        ++q.tail;
        wake = !q.wakePending;
        q.wakePending = true;
        notify = q.waitingPumps > 0;
    }
    if (notify) q.arrived.notify_all();
    if (wake) {
        if (burstDepth > 0)
            burstWake = true;
        else
            callWake(q);
    }
    return true;
}

PostingBurst::PostingBurst() noexcept : outermost_(burstDepth == 0) {
    ++burstDepth;
}

PostingBurst::~PostingBurst() {
    --burstDepth;
    if (!outermost_ || !burstWake) return;
    burstWake = false;
    callWake(queue());
}

MessageResult SendMessage(WindowHandle handle, MessageId msg, WParam wParam, LParam lParam) {
    const PostedMessage message{handle, msg, wParam, lParam};
    if (IsUiThread()) {
        const Receiver receiver = find(handle);
        return receiver ? callReceiver(*receiver, message) : 0;
    }
    if (!IsWindow(handle)) return 0;
    // A synchronised call carries the message: every place that serves those (the pump, the
    // event loop, the UI thread's waits) then serves sent messages too.
    MessageResult result = 0;
    Synchronize([&] {
        if (const Receiver receiver = find(handle)) result = callReceiver(*receiver, message);
    });
    return result;
}

bool SendMessageTimeout(WindowHandle handle, MessageId msg, WParam wParam, LParam lParam,
                        std::chrono::milliseconds timeout, MessageResult* result) {
    auto& q = queue();
    const PostedMessage message{handle, msg, wParam, lParam};
    if (IsUiThread()) {
        const Receiver receiver = find(handle);
        if (!receiver) return false;
        const MessageResult value = callReceiver(*receiver, message);
        if (result) *result = value;
        return true;
    }

    auto sent = std::make_shared<SentMessage>();
    sent->message = message;
    bool notify = false;
    {
        std::lock_guard guard(q.lock);
        if (!q.windows.contains(handle)) return false;
        q.sent.push_back(sent);
        notify = q.waitingPumps > 0;
    }
    if (notify) q.arrived.notify_all();
    callWake(q);

    std::unique_lock guard(q.lock);
    if (!q.replied.wait_for(guard, timeout, [&] { return sent->done; })) {
        // Not yet taken by a pump: withdraw it, so it is not delivered long after the sender
        // gave up. Taken but still running: its result is lost with the sender's patience.
        if (!sent->started) std::erase(q.sent, sent);
        return false;
    }
    if (result && sent->delivered) *result = sent->result;
    return sent->delivered;
}

bool ProcessMessages() {
    if (!IsUiThread()) return false;
    // What audio threads handed over so far comes first, as if they had posted it themselves.
    if (AudioPoster* poster = SharedAudioPoster()) poster->Drain();
    auto& q = queue();
    std::uint64_t limit = 0;
    {
        std::lock_guard guard(q.lock);
        q.wakePending = false; // everything queued so far is drained by this call
        limit = q.tail;
    }
    bool served = false;
    for (;;) {
        served = serveSent(q) || served;

        PostedMessage message;
        Receiver receiver;
        bool wake = false;
        {
            std::lock_guard guard(q.lock);
            // A nested call may have delivered past our limit already.
            if (q.head >= limit) break;
            message = q.ring[q.head % kMaxPostedMessages];
            ++q.head;
            receiver = findLocked(q, message.handle);
            // When the receiver runs a nested event loop (a modal dialog), that loop must be
            // woken for the messages still waiting behind this one.
            if (q.head < q.tail && !q.wakePending) {
                q.wakePending = true;
                wake = true;
            }
        }
        if (wake) callWake(q);
        if (receiver) {
            callReceiver(*receiver, message);
            served = true;
        }
    }
    return served;
}

bool ProcessMessages(std::chrono::milliseconds timeout) {
    if (!IsUiThread()) return false;
    auto& q = queue();
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        if (ProcessMessages()) return true;
        std::unique_lock guard(q.lock);
        ++q.waitingPumps;
        const bool ready = q.arrived.wait_until(
            guard, deadline, [&] { return q.head < q.tail || q.syncPending || !q.sent.empty(); });
        --q.waitingPumps;
        if (!ready) {
            guard.unlock();
            return ProcessMessages();
        }
    }
}

void SetMessageWakeup(std::function<void()> wake) {
    auto& q = queue();
    std::function<void()> old;
    {
        std::lock_guard guard(q.wakeLock);
        old = std::exchange(q.wake, std::move(wake));
    }
    {
        std::lock_guard guard(q.lock);
        q.wakePending = true;
    }
    // One drain for whatever was queued before the hook existed.
    callWake(q);
}

} // namespace quorvel::platform
