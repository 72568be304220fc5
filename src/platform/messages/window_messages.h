#pragma once

// Window messages: how worker threads, drivers and windows talk to a window without touching it.
//
// A window registers a receiver and gets a WindowHandle, an integer id that is never handed out
// twice in a run, so a message for a window that has gone can never reach a newer one. Messages
// are delivered on the UI thread only, one at a time, by a pump: the Qt bridge (src/platform/qt)
// in the program, ProcessMessages in tests and in the engine's own waiting loops. The pump also
// serves synchronised calls (platform/sync/synchronize.h); this module owns the wake-up hook of
// those calls (SetSynchronizeWakeup) so that a waiting pump and the Qt loop wake up for them too.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>

namespace quorvel::platform {

using WindowHandle = std::uintptr_t; // 0 is "no window"
using MessageId = std::uint32_t;
using WParam = std::uintptr_t;
using LParam = std::intptr_t;
using MessageResult = std::intptr_t;

inline constexpr WindowHandle kNoWindow = 0;

// Message numbers. The program's own messages count from the private ranges.
inline constexpr MessageId WM_NULL = 0x0000;
inline constexpr MessageId WM_USER = 0x0400;
inline constexpr MessageId WM_APP = 0x8000;

inline constexpr MessageId WM_DELAYKEY =
    WM_USER + 2;                                // inside the delay finder: 1 left, 2 right, 3 P
inline constexpr MessageId WM_VIEWCMD = 0x80AA; // view command: code in wParam, argument lParam
inline constexpr MessageId WM_GENERATORCMD = 0x80AB; // to the main window: 256..259
inline constexpr MessageId WM_ASIOCMD = 0x80AC;      // to the ASIO message window: 1, 2, 5
inline constexpr MessageId WM_AUDIOCMD = 0x80AE;     // to the main window: 0, 1, 2, 27, 28
inline constexpr MessageId WM_FFTREDRAW = 0x80AF;    // to the transfer-function display

// Notifications of the wave device layer to its callback window; lParam carries the buffer.
inline constexpr MessageId MM_WOM_OPEN = 0x3BB;
inline constexpr MessageId MM_WOM_CLOSE = 0x3BC;
inline constexpr MessageId MM_WOM_DONE = 0x3BD;
inline constexpr MessageId MM_WIM_OPEN = 0x3BE;
inline constexpr MessageId MM_WIM_CLOSE = 0x3BF;
inline constexpr MessageId MM_WIM_DATA = 0x3C0;

// Posted messages waiting for delivery, all windows together. A post beyond this fails rather
// than letting a stalled UI thread make a worker grow memory without end.
inline constexpr std::size_t kMaxPostedMessages = 10000;

using MessageHandler = std::function<MessageResult(MessageId msg, WParam wParam, LParam lParam)>;

// A window that receives messages (the alternative to registering a callable).
class MessageReceiver {
public:
    virtual MessageResult handleMessage(MessageId msg, WParam wParam, LParam lParam) = 0;

protected:
    ~MessageReceiver() = default;
};

// Registers a receiver; returns its new handle. Any thread; a receiver runs on the UI thread only.
// An exception thrown by a receiver is caught and dropped; the message's result is then 0.
WindowHandle RegisterWindow(MessageHandler handler);
// `receiver` must stay alive until it is unregistered.
WindowHandle RegisterWindow(MessageReceiver& receiver);

// Unregisters a window and drops what is still queued for it; false for an unknown handle.
// Call it on the UI thread (a delivery to the window may be running there otherwise).
bool UnregisterWindow(WindowHandle handle);

bool IsWindow(WindowHandle handle);

// Queues a message for the window, behind every message posted before it (FIFO per window and
// in posting order across windows). Any thread: it holds a lock only for a few instructions and
// allocates nothing itself (the event loop's wake-up hook may, at most once per round of delivery).
// False, and the message is dropped, for an unregistered handle or a full queue.
bool PostMessage(WindowHandle handle, MessageId msg, WParam wParam = 0, LParam lParam = 0);

// While it lives, the posts of its thread do not wake the event loop one by one; its end wakes
// the loop once when any of them would have. For a thread that posts a burst of messages (a
// flush of audio notifications), which otherwise may reach into the loop for each of them
// while the UI thread drains the first ones.
class PostingBurst {
public:
    PostingBurst() noexcept;
    ~PostingBurst();
    PostingBurst(const PostingBurst&) = delete;
    PostingBurst& operator=(const PostingBurst&) = delete;

private:
    bool outermost_;
};

// Delivers the message and returns the receiver's result; 0 for an unknown handle. On the UI
// thread (and, as with synchronised calls, while no UI thread is set) the receiver is called at
// once. From another thread the message is delivered on the UI thread, ahead of posted messages,
// while the sender waits. It travels as a synchronised call, so whatever serves those serves it
// too, a UI thread's wait for the sender included, and the two cannot deadlock. A UI thread that
// does not take the message up within kSynchronizeTimeoutMs leaves it undelivered: the result is
// 0 and the time-out is logged.
MessageResult SendMessage(WindowHandle handle, MessageId msg, WParam wParam = 0, LParam lParam = 0);

// SendMessage that gives up after `timeout`, for watchers that must not hang on a frozen UI
// thread. True when the receiver ran, its result then in *result when given; false for an
// unknown handle or when the time ran out. A message whose sender gave up before its delivery
// began is withdrawn and never delivered. Off the UI thread only a pump serves it (not the waits
// that serve synchronised calls), so it needs a UI thread to be set.
bool SendMessageTimeout(WindowHandle handle, MessageId msg, WParam wParam, LParam lParam,
                        std::chrono::milliseconds timeout, MessageResult* result = nullptr);

// The headless pump, for the UI thread. It runs the pending synchronised calls and sent messages,
// then delivers the messages posted before the call; sent messages and synchronised calls that
// arrive meanwhile go ahead of the remaining posted ones. Messages posted during the call wait for
// the next one, so a receiver that posts to itself cannot keep it busy for ever. Re-entrant: a
// receiver may call it again; each message is still delivered once and in order. True when
// anything was delivered or run. On any other thread it does nothing and returns false.
bool ProcessMessages();

// Waits up to `timeout` for something to deliver, then delivers as ProcessMessages does. True
// when something was delivered or run; false when the time ran out first (or off the UI thread).
bool ProcessMessages(std::chrono::milliseconds timeout);

// The event loop's hook, asking it to run ProcessMessages soon. It is called from the queuing
// thread for every sent message and synchronised call, and for posted messages whenever no
// earlier wake-up is still outstanding; and from the pump itself while messages wait behind the
// one being delivered, so that a nested event loop (a modal dialog) drains them. It must be
// cheap and must not call into this module. Setting a hook calls it once, for whatever is already
// queued; once SetMessageWakeup returns, the old hook is no longer running. Empty clears it.
void SetMessageWakeup(std::function<void()> wake);

} // namespace quorvel::platform
