/*
 * Walks the named dockable windows of a form and moves their state to or from a TTBLayoutStore,
 * one group per window with the object name as key. The registry entry points wrap a base key in a
 * RegistryStore and hand it to the same save and load code that any other store uses. Both load
 * variants end in load(), which holds the form's docks in an update while it places the windows
 * one by one. A process-wide flag can turn the registry save into a no-op; loading ignores it.
 */
#include "toolbars/ui/tb_layout.h"

#include "platform/log.h"
#include "toolbars/ui/tb_dock.h"

#include "toolbars/ui/tb_services.h"
#include <atomic>

#include <QGuiApplication>
#include <QScreen>

#include <algorithm>
#include <charconv>

namespace quorvel {
namespace {

// findChildren searches the whole widget tree, so the ParentForm check drops windows that belong
// to a form nested in this one. Unnamed windows are left out because the name is the key of their
// group.
std::vector<TTBCustomDockableWindow*> namedWindows(QWidget* form) {
    std::vector<TTBCustomDockableWindow*> out;
    for (TTBCustomDockableWindow* w : form->findChildren<TTBCustomDockableWindow*>())
        if (!w->objectName().isEmpty() && w->ParentForm() == form) out.push_back(w);
    return out;
}

// The first match wins, and `form` is searched before `mainForm`, so a dock of the frame hides one
// of the same name in the main form. A null form is skipped, which is how a plain load passes no
// main form.
TTBDock* findDock(QWidget* form, QWidget* mainForm, const std::string& name) {
    const QString n = QString::fromStdString(name);
    for (QWidget* f : {form, mainForm}) {
        if (!f) continue;
        for (TTBDock* d : f->findChildren<TTBDock*>())
            if (d->objectName().compare(n, Qt::CaseInsensitive) == 0) return d;
    }
    return nullptr;
}

// This is the bounding rectangle of the screens: with screens of unequal size it also covers
// corners that no screen shows. Without screens it stays empty, with width 0.
QRect screensUnion() {
    QRect all;
    for (QScreen* s : QGuiApplication::screens())
        all = all.united(s->availableGeometry());
    return all;
}

void load(QWidget* form, QWidget* mainForm, TTBLayoutStore& store) {
    const QList<TTBDock*> docks = form->findChildren<TTBDock*>();
    for (TTBDock* d : docks)
        d->BeginUpdate();
    // Ends the updates in reverse order when load() is left, however that happens. It refers to
    // the local `docks`, which is declared earlier and so outlives it.
    struct End {
        const QList<TTBDock*>& docks;
        ~End() {
            for (auto it = docks.rbegin(); it != docks.rend(); ++it)
                (*it)->EndUpdate();
        }
    } end{docks};

    const QRect screens = screensUnion();
    const int windows = static_cast<int>(namedWindows(form).size());
    for (TTBCustomDockableWindow* w : namedWindows(form)) {
        const std::string g = w->objectName().toStdString();
        // A window without a stored group reads 0 here, which differs from kLayoutRevision, so it
        // keeps its present place.
        if (store.ReadInt(g, "Rev", 0) != kLayoutRevision) continue;
        w->SetVisible(store.ReadInt(g, "Visible", w->Visible() ? 1 : 0) != 0);
        // An empty name is what the save writes for a window in a dock that does not allow
        // dragging: only its visibility is restored.
        const std::string to = store.ReadString(g, "DockedTo", "");
        if (to.empty()) continue;
        TTBDock* dock = nullptr;
        // "+" stands for floating and leaves `dock` null, which selects the floating branch below.
        if (to != "+") {
            dock = findDock(form, mainForm, to);
            if (!dock || !dock->AllowDrag()) continue;
        }
        // Rows beyond one per window and positions beyond the screens cannot be meant.
        const int row = store.ReadInt(g, "DockRow", w->DockRow());
        const int pos = store.ReadInt(g, "DockPos", w->DockPos());
        // Both widths are at least 0 for a missing screen or dock, so the upper bound stays above
        // the -8 used as lower bound in the clamp.
        const int maxPos = std::max(screens.width(), dock ? dock->RowLength() : 0);
        const QPoint p(store.ReadInt(g, "FloatLeft", 0), store.ReadInt(g, "FloatTop", 0));
        // Clamps the window's own values as well: on screens 1920 px wide in total, a stored 5000
        // becomes 1920 and -5 becomes 0.
        w->ReadLayoutValues([&](const char* name, int def) {
            const int v = store.ReadInt(g, name, def);
            return std::clamp(v, 0, std::max(0, screens.width()));
        });
        w->SetDockRow(std::clamp(row, 0, std::max(0, windows)));
        w->SetDockPos(std::clamp(pos, -8, maxPos));
        // Set for docked windows too, since the save writes the floating position in either state.
        w->SetFloatingPosition(p);
        if (dock) {
            w->SetCurrentDock(dock);
        } else {
            w->SetFloating(true);
            w->MoveOnScreen(true);
            // Saved on larger screens: bring it wholly onto the screen it is nearest to.
            if (w->FloatingParent() && !screens.contains(w->FloatingParent()->frameGeometry()))
                w->MoveOnScreen(false);
            if (w->UseLastDock()) {
                const std::string last = store.ReadString(g, "LastDock", "");
                if (TTBDock* l = last.empty() ? nullptr : findDock(form, mainForm, last))
                    w->SetLastDock(l);
            }
        }
        w->Arrange();
    }
}

class RegistryStore : public TTBLayoutStore {
public:
    RegistryStore(platform::RegistryRoot root, std::string base)
        : reg_(root), base_(std::move(base)) {}
    platform::Registry& Reg() { return reg_; }
    const std::string& Base() const { return base_; }

    // The whole text must be a number that fits an int: "12" gives 12, while "12px", an empty text
    // or 99999999999 gives the default.
    int ReadInt(const std::string& group, const char* name, int def) override {
        const std::string s = ReadString(group, name, "");
        int v = 0;
        const auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
        return (ec == std::errc() && ptr == s.data() + s.size() && !s.empty()) ? v : def;
    }
    std::string ReadString(const std::string& group, const char* name,
                           const std::string& def) override {
        if (!reg_.OpenKeyReadOnly(base_ + "\\" + group)) return def;
        const std::optional<std::string> v = reg_.ReadString(name);
        return v ? *v : def;
    }
    void WriteInt(const std::string& group, const char* name, int value) override {
        WriteString(group, name, std::to_string(value));
    }
    // A key that cannot be opened drops the value without a report to the caller.
    void WriteString(const std::string& group, const char* name,
                     const std::string& value) override {
        if (reg_.OpenKey(base_ + "\\" + group, true)) reg_.WriteString(name, value);
    }

private:
    platform::Registry reg_;
    std::string base_;
};

} // namespace

void SaveDockPositions(QWidget* form, TTBLayoutStore& store) {
    for (TTBCustomDockableWindow* w : namedWindows(form)) {
        std::string to;
        // `to` ends as "+", a dock name, or empty for a dock without dragging; load() tells the
        // three apart.
        if (w->Floating()) {
            to = '+';
        } else if (TTBDock* d = w->CurrentDock()) {
            if (d->AllowDrag()) {
                if (d->objectName().isEmpty()) {
                    // Nothing to find it by on loading: the window keeps its designed place.
                    platform::LogLine("Toolbar layout: " + w->objectName().toStdString() +
                                      " skipped, its dock has no name");
                    continue;
                }
                to = d->objectName().toStdString();
            }
        } else {
            // Neither floating nor docked: nothing is written, so a group from an earlier save
            // stays as it is.
            continue;
        }
        const std::string g = w->objectName().toStdString();
        store.WriteInt(g, "Rev", kLayoutRevision);
        store.WriteInt(g, "Visible", w->Visible() ? 1 : 0);
        store.WriteString(g, "DockedTo", to);
        store.WriteString(g, "LastDock",
                          w->LastDock() ? w->LastDock()->objectName().toStdString() : "");
        store.WriteInt(g, "DockRow", w->DockRow());
        store.WriteInt(g, "DockPos", w->DockPos());
        store.WriteInt(g, "FloatLeft", w->FloatingPosition().x());
        store.WriteInt(g, "FloatTop", w->FloatingPosition().y());
        w->WriteLayoutValues([&](const char* name, int v) { store.WriteInt(g, name, v); });
    }
}

void LoadDockPositions(QWidget* form, TTBLayoutStore& store) {
    load(form, nullptr, store);
}

void LoadFrameDockPositions(QWidget* frame, QWidget* mainForm, TTBLayoutStore& store) {
    load(frame, mainForm, store);
}

namespace {
std::atomic<bool> gLayoutSavingStopped{false};
} // namespace

void StopLayoutSaving() {
    gLayoutSavingStopped = true;
}

bool LayoutSavingStopped() {
    return gLayoutSavingStopped;
}

void ResumeLayoutSavingForTests() {
    gLayoutSavingStopped = false;
}

void SaveDockPositionsToRegistry(QWidget* form, platform::RegistryRoot root,
                                 const std::string& baseKey) {
    // Tested before CreateKey, so that a stopped save does not even bring the base key back.
    if (LayoutSavingStopped()) return;
    RegistryStore store(root, baseKey);
    if (!store.Reg().CreateKey(baseKey)) return;
    store.Reg().BeginUpdate();
    SaveDockPositions(form, store);
    store.Reg().EndUpdate();
}

void LoadDockPositionsFromRegistry(QWidget* form, platform::RegistryRoot root,
                                   const std::string& baseKey) {
    RegistryStore store(root, baseKey);
    if (!store.Reg().KeyExists(baseKey)) return;
    LoadDockPositions(form, store);
}

void LoadFrameDockPositionsFromRegistry(QWidget* frame, platform::RegistryRoot root,
                                        const std::string& baseKey, QWidget* mainForm) {
    RegistryStore store(root, baseKey);
    if (!store.Reg().KeyExists(baseKey)) return;
    LoadFrameDockPositions(frame, mainForm, store);
}

} // namespace quorvel
