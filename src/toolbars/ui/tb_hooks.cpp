/*
 * Turns Qt events from across the application into a small set of hook events and hands them to
 * registered procedures. InstallHookProc enters a procedure and its user in the thread's list,
 * then has InstallHooks count the hook kinds those events need; the first count of a kind creates
 * its HookFilter. The filter's eventFilter picks out the events of its kind and calls dispatch,
 * which walks the list. UninstallHookProc removes the user and gives its counts back, and a filter
 * goes when its count reaches zero.
 */
#include "toolbars/ui/tb_hooks.h"

#include "platform/log.h"

#include <QApplication>
#include <QEvent>
#include <QPointer>
#include <QSet>
#include <QWidget>

#include <memory>
#include <vector>

namespace quorvel {

namespace {

// Three events share the window procedure hook, so the mapping is many to one: hkActivate with
// hkDestroyWindow is 1 | 8 = 9, which gives kinds 1 | 2 = 3.
THookKinds kindsOf(THookProcEvents events) {
    THookKinds kinds = 0;
    if (events & (HookEvent(hkActivate) | HookEvent(hkActivateApp) | HookEvent(hkWindowPosChanged)))
        kinds |= 1u << hkCallWndProc;
    if (events & HookEvent(hkDestroyWindow)) kinds |= 1u << hkCBT;
    if (events & HookEvent(hkGetMessage)) kinds |= 1u << hkGetMessageHook;
    return kinds;
}

struct THookUserData {
    const void* user;
    // The kinds this user has been counted for, so that exactly these are given back when it
    // leaves.
    THookKinds installed;
};

// One entry per procedure, however many users share it: an event calls the procedure once, not
// once per user, and no user is passed to it, so it has to find the objects concerned itself.
struct THookProcData {
    THookProc proc;
    THookProcEvents events;
    std::vector<THookUserData> users; // newest first
};

class HookFilter;

// Both arrays are indexed by THookKind.
struct THookInfo {
    std::unique_ptr<HookFilter> handles[3];
    int refCount[3] = {0, 0, 0};
};

struct ThreadHooks {
    std::unique_ptr<THookInfo> info;
    std::unique_ptr<std::vector<THookProcData>> procs;
};

// Each thread has its own state. Both parts are allocated on first use and freed once empty, so
// callers must check them for null.
ThreadHooks& hooks() {
    thread_local ThreadHooks h;
    return h;
}

// Calls every procedure that wants the event; a procedure that fails does not stop the rest.
void dispatch(THookProcEvent event, QObject* wnd, std::uintptr_t wParam, void* lParam) {
    if (!hooks().procs) return;
    // The copy also means that a procedure removed by an earlier one in this round still gets the
    // current event.
    const std::vector<THookProcData> procs = *hooks().procs; // a procedure may unregister
    for (const THookProcData& p : procs) {
        if (!(p.events & HookEvent(event))) continue;
        try {
            p.proc(event, wnd, wParam, lParam);
        } catch (const std::exception& e) {
            platform::LogLine(std::string("Toolbar hook procedure failed: ") + e.what());
        } catch (...) {
            platform::LogLine("Toolbar hook procedure failed");
        }
    }
}

// One application-wide filter stands for one hook kind; it passes every event on.
class HookFilter : public QObject {
public:
    explicit HookFilter(THookKind kind) : kind_(kind) {
        if (qApp) qApp->installEventFilter(this);
        // Windows that are already open may not be shown or polished again, so they are picked up
        // here; later ones are caught in eventFilter.
        if (kind_ == hkCBT && qApp)
            for (QWidget* w : QApplication::topLevelWidgets())
                watch(w);
    }
    ~HookFilter() override {
        // The state is thread-local and can outlive the application object, hence the check.
        if (qApp) qApp->removeEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        switch (kind_) {
        case hkCallWndProc:
            switch (event->type()) {
            case QEvent::WindowActivate:
            case QEvent::WindowDeactivate:
                if (isWindow(watched))
                    dispatch(hkActivate, watched, event->type() == QEvent::WindowActivate, nullptr);
                break;
            case QEvent::ApplicationStateChange:
                if (watched == qApp)
                    dispatch(hkActivateApp, nullptr,
                             QGuiApplication::applicationState() == Qt::ApplicationActive, nullptr);
                break;
            case QEvent::Move:
            case QEvent::Resize:
                if (isWindow(watched)) dispatch(hkWindowPosChanged, watched, 0, event);
                break;
            case QEvent::WindowStateChange:
                if (isWindow(watched))
                    dispatch(hkWindowPosChanged, watched, hkpFrameChanged, event);
                break;
            // Every widget, as every window of the platform is told when it is shown or hidden:
            // a form may be a frame inside another window.
            case QEvent::Show:
            case QEvent::Hide:
                if (watched->isWidgetType())
                    dispatch(hkWindowPosChanged, watched,
                             event->type() == QEvent::Show ? hkpShowWindow : hkpHideWindow, event);
                break;
            default:
                break;
            }
            break;
        case hkCBT:
            // Show and Polish can both arrive, and repeatedly, for one window; watch ignores the
            // repeats.
            if (event->type() == QEvent::Show || event->type() == QEvent::Polish)
                if (auto* w = qobject_cast<QWidget*>(watched); w && w->isWindow()) watch(w);
            break;
        case hkGetMessageHook:
            // One key press can arrive twice, as ShortcutOverride and then as KeyPress, so a
            // procedure that must act once has to look at the event's type.
            if (event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease ||
                event->type() == QEvent::ShortcutOverride) {
                THookMessage message{watched, event, false};
                dispatch(hkGetMessage, watched, 1, &message);
                // Returning true from an application filter keeps the event from its receiver.
                return message.handled;
            }
            break;
        }
        return false;
    }

private:
    static bool isWindow(QObject* o) {
        auto* w = qobject_cast<QWidget*>(o);
        return w && w->isWindow();
    }
    // Window destruction: Qt sends no event for it, so each window is watched once.
    void watch(QWidget* w) {
        if (watchedWindows_.contains(w)) return;
        watchedWindows_.insert(w);
        // The signal comes from the QObject destructor, when the widget part is already gone:
        // procedures may compare the pointer but not use it as a QWidget. The address leaves the
        // set first, because a new window may be given the same one and must be watched again.
        // With the filter as context, the connection ends with the filter.
        connect(w, &QObject::destroyed, this, [this](QObject* o) {
            watchedWindows_.remove(o);
            dispatch(hkDestroyWindow, o, 0, nullptr);
        });
    }

    THookKind kind_;
    QSet<QObject*> watchedWindows_;
};

} // namespace

// `installed` is the caller's own record and is updated here. A kind already in it is not counted
// again: with kinds 3 and installed 1, only refCount[1] rises and installed becomes 3.
void InstallHooks(THookKinds kinds, THookKinds& installed) {
    ThreadHooks& h = hooks();
    if (!h.info) h.info = std::make_unique<THookInfo>();
    for (int k = 0; k < 3; ++k)
        if ((kinds & (1u << k)) && !(installed & (1u << k))) {
            ++h.info->refCount[k];
            installed |= 1u << k;
        }
    for (int k = 0; k < 3; ++k)
        if ((installed & (1u << k)) && !h.info->handles[k])
            h.info->handles[k] = std::make_unique<HookFilter>(static_cast<THookKind>(k));
}

// Normally each kind loses one count and its filter is deleted at zero. With `force` the filter
// goes and the count is cleared whatever the other holders have.
void UninstallHooks(THookKinds kinds, bool force) {
    ThreadHooks& h = hooks();
    if (!h.info) return;
    for (int k = 0; k < 3; ++k) {
        if (!(kinds & (1u << k))) continue;
        if (!force && h.info->refCount[k] > 0) --h.info->refCount[k];
        if ((h.info->refCount[k] == 0 || force) && h.info->handles[k]) h.info->handles[k].reset();
        if (force) h.info->refCount[k] = 0;
    }
    bool empty = true;
    for (int k = 0; k < 3; ++k)
        empty = empty && h.info->refCount[k] == 0 && !h.info->handles[k];
    if (empty) h.info.reset();
}

void InstallHookProc(const void* user, THookProc proc, THookProcEvents events) {
    ThreadHooks& h = hooks();
    if (!h.procs) h.procs = std::make_unique<std::vector<THookProcData>>();
    THookProcData* data = nullptr;
    for (THookProcData& p : *h.procs)
        if (p.proc == proc) data = &p;
    if (!data) {
        // The push may move the entries, so the pointer is taken after it.
        h.procs->push_back({proc, events, {}});
        data = &h.procs->back();
    }
    THookUserData* userData = nullptr;
    for (THookUserData& u : data->users)
        if (u.user == user) userData = &u;
    if (!userData) {
        data->users.insert(data->users.begin(), {user, 0});
        userData = &data->users.front();
    }
    // A user that installs the same procedure again already has its kinds recorded, so the counts
    // stay as they are and a single UninstallHookProc undoes any number of installs.
    THookKinds installed = userData->installed;
    const THookKinds wanted = kindsOf(data->events);
    InstallHooks(wanted, installed);
    userData->installed = installed;
}

void UninstallHookProc(const void* user, THookProc proc) {
    ThreadHooks& h = hooks();
    if (!h.procs) return;
    for (size_t i = 0; i < h.procs->size(); ++i) {
        THookProcData& p = (*h.procs)[i];
        if (p.proc != proc) continue;
        for (size_t j = 0; j < p.users.size(); ++j) {
            if (p.users[j].user != user) continue;
            // Copied before the erasures below, which destroy the record it comes from.
            const THookKinds installed = p.users[j].installed;
            p.users.erase(p.users.begin() + j);
            // The procedure stays registered until its last user leaves. After this erase `p` no
            // longer refers to this entry, so both loops are left without touching it again.
            if (p.users.empty()) h.procs->erase(h.procs->begin() + i);
            UninstallHooks(installed, false);
            break;
        }
        break;
    }
    if (h.procs && h.procs->empty()) h.procs.reset();
}

bool HookInstalled(THookKind kind) {
    const ThreadHooks& h = hooks();
    return h.info && h.info->handles[kind] != nullptr;
}

int HookRefCount(THookKind kind) {
    const ThreadHooks& h = hooks();
    return h.info ? h.info->refCount[kind] : 0;
}

} // namespace quorvel
