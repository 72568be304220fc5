#pragma once

// Window hooks: floating toolbars and menu bars react to events of windows they do not own. One
// application-wide event filter per hook kind is installed on demand, shared by every interested
// object of the thread, and dispatches a small set of events to registered procedures.

#include <QObject>

#include <cstdint>

class QEvent;

namespace quorvel {

enum THookProcEvent {
    hkActivate,
    hkActivateApp,
    hkWindowPosChanged,
    hkDestroyWindow,
    hkGetMessage
};
using THookProcEvents = unsigned; // bit (1 << event)
constexpr THookProcEvents HookEvent(THookProcEvent e) {
    return 1u << e;
}

// Hook kinds: 0 window procedure calls (activation, application activation, position changes),
// 1 window destruction, 2 messages taken from the queue (key events).
enum THookKind { hkCallWndProc = 0, hkCBT = 1, hkGetMessageHook = 2 };
using THookKinds = unsigned; // bit (1 << kind)

// A hook procedure gets (event, window, wParam, lParam). For hkActivate wParam is 1 when the
// window became active; for hkActivateApp 1 when the application did. For hkWindowPosChanged
// wParam holds what changed (the flags below; 0 for a move or a new size) and lParam is the
// QEvent. For hkGetMessage wParam is 1 (taken from the queue) and lParam a THookMessage.
constexpr std::uintptr_t hkpFrameChanged = 0x20; // minimised, maximised or restored
constexpr std::uintptr_t hkpShowWindow = 0x40;
constexpr std::uintptr_t hkpHideWindow = 0x80;

// A key event on its way to its receiver. A procedure that takes it sets `handled`: the event
// then goes no further.
struct THookMessage {
    QObject* receiver;
    QEvent* event;
    bool handled;
};

using THookProc = void (*)(THookProcEvent event, QObject* wnd, std::uintptr_t wParam, void* lParam);

void InstallHookProc(const void* user, THookProc proc, THookProcEvents events);
void UninstallHookProc(const void* user, THookProc proc);

void InstallHooks(THookKinds kinds, THookKinds& installed);
void UninstallHooks(THookKinds kinds, bool force);

// For tests and diagnostics: whether the thread's hook of that kind is installed, and its count.
bool HookInstalled(THookKind kind);
int HookRefCount(THookKind kind);

} // namespace quorvel
