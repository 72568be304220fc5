#include "crash/ui/input_release.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include <unistd.h>

#include <QApplication>
#include <QCoreApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QMetaObject>
#include <QWidget>

#include <xcb/xcb.h>
#include <xcb/xinput.h>

#include "crash/crash_capture.h"
#include "crash/crash_threads.h"

namespace quorvel::crash {

namespace {

std::atomic<xcb_connection_t*> programConnection{nullptr};
std::atomic<int> interfaceThread{0};

// How long the user interface's thread may take to end its menu loop itself (it answers at once
// when it runs), and how long the display may take to answer.
constexpr auto kInterfaceAnswer = std::chrono::milliseconds(300);
constexpr auto kDisplayAnswer = std::chrono::seconds(2);

// The display's master devices (its pointers and keyboards), asked on a connection of our own.
std::vector<xcb_input_device_id_t> masterDevices(xcb_connection_t* own) {
    std::vector<xcb_input_device_id_t> ids;
    const xcb_query_extension_reply_t* extension = xcb_get_extension_data(own, &xcb_input_id);
    if (extension == nullptr || !extension->present) return ids;
    // The server answers the input extension's requests of clients that said which they speak.
    std::free(
        xcb_input_xi_query_version_reply(own, xcb_input_xi_query_version(own, 2, 0), nullptr));
    xcb_input_xi_query_device_reply_t* reply = xcb_input_xi_query_device_reply(
        own, xcb_input_xi_query_device(own, XCB_INPUT_DEVICE_ALL_MASTER), nullptr);
    if (reply == nullptr) return ids;
    for (auto it = xcb_input_xi_query_device_infos_iterator(reply); it.rem > 0;
         xcb_input_xi_device_info_next(&it))
        ids.push_back(it.data->deviceid);
    std::free(reply);
    return ids;
}

// The program's windows under `window` (the window manager's frames hold its top-level windows)
// that are on the screen and managed, the popups left out.
void managedWindows(xcb_connection_t* own, xcb_window_t window, std::uint32_t base,
                    std::uint32_t mask, int depth, std::vector<xcb_window_t>& found) {
    xcb_query_tree_reply_t* tree = xcb_query_tree_reply(own, xcb_query_tree(own, window), nullptr);
    if (tree == nullptr) return;
    const xcb_window_t* children = xcb_query_tree_children(tree);
    const int count = xcb_query_tree_children_length(tree);
    for (int i = 0; i < count; ++i) {
        xcb_get_window_attributes_reply_t* attributes = xcb_get_window_attributes_reply(
            own, xcb_get_window_attributes(own, children[i]), nullptr);
        const bool viewable =
            attributes != nullptr && attributes->map_state == XCB_MAP_STATE_VIEWABLE;
        const bool popup = attributes != nullptr && attributes->override_redirect;
        std::free(attributes);
        if (!viewable) continue;
        if ((children[i] & ~mask) == base) {
            if (!popup) found.push_back(children[i]);
        } else if (depth < 2) {
            managedWindows(own, children[i], base, mask, depth + 1, found);
        }
    }
    std::free(tree);
}

// Paints the part of the program's windows that a popup covered in a plain grey: the stopped
// user interface cannot draw it, and the server would otherwise leave the popup's picture
// there, which looks like a menu still open. The windows keep no background of their own
// afterwards, so that a program that goes on draws as before.
void clearUnder(xcb_connection_t* program, xcb_connection_t* own, const xcb_screen_t& screen,
                const xcb_rectangle_t& area) {
    std::vector<xcb_window_t> windows;
    const xcb_setup_t* setup = xcb_get_setup(program);
    managedWindows(own, screen.root, setup->resource_id_base, setup->resource_id_mask, 0, windows);
    const std::uint32_t grey =
        screen.root_depth >= 24 ? 0x808080u : static_cast<std::uint32_t>(screen.black_pixel);
    for (const xcb_window_t window : windows) {
        xcb_translate_coordinates_reply_t* at = xcb_translate_coordinates_reply(
            own, xcb_translate_coordinates(own, screen.root, window, area.x, area.y), nullptr);
        if (at == nullptr) continue;
        const std::uint32_t pixel[] = {grey};
        const std::uint32_t none[] = {XCB_BACK_PIXMAP_NONE};
        xcb_change_window_attributes(own, window, XCB_CW_BACK_PIXEL, pixel);
        xcb_clear_area(own, 0, window, at->dst_x, at->dst_y, area.width, area.height);
        xcb_change_window_attributes(own, window, XCB_CW_BACK_PIXMAP, none);
        std::free(at);
    }
}

// Takes the program's windows that are on the screen without the window manager (its menus and
// other popups) off the screen: they belong to a user interface that will not draw or close them.
void unmapPopups(xcb_connection_t* own, xcb_connection_t* program) {
    const xcb_setup_t* setup = xcb_get_setup(program);
    const std::uint32_t base = setup->resource_id_base;
    const std::uint32_t mask = setup->resource_id_mask;
    for (auto screen = xcb_setup_roots_iterator(xcb_get_setup(own)); screen.rem > 0;
         xcb_screen_next(&screen)) {
        xcb_query_tree_reply_t* tree =
            xcb_query_tree_reply(own, xcb_query_tree(own, screen.data->root), nullptr);
        if (tree == nullptr) continue;
        const xcb_window_t* children = xcb_query_tree_children(tree);
        const int count = xcb_query_tree_children_length(tree);
        std::vector<xcb_rectangle_t> covered;
        for (int i = 0; i < count; ++i) {
            // The program's connection made the window: its id lies in the connection's range.
            if ((children[i] & ~mask) != base) continue;
            xcb_get_window_attributes_reply_t* attributes = xcb_get_window_attributes_reply(
                own, xcb_get_window_attributes(own, children[i]), nullptr);
            if (attributes != nullptr && attributes->override_redirect &&
                attributes->map_state == XCB_MAP_STATE_VIEWABLE) {
                if (xcb_get_geometry_reply_t* g =
                        xcb_get_geometry_reply(own, xcb_get_geometry(own, children[i]), nullptr)) {
                    const int border = 2 * g->border_width;
                    covered.push_back({g->x, g->y, static_cast<std::uint16_t>(g->width + border),
                                       static_cast<std::uint16_t>(g->height + border)});
                    std::free(g);
                }
                xcb_unmap_window(own, children[i]);
            }
            std::free(attributes);
        }
        std::free(tree);
        for (const xcb_rectangle_t& area : covered)
            clearUnder(program, own, *screen.data, area);
    }
}

// A grab belongs to the connection that took it: only the program's own connection lets it go.
// Its pointer grabs are the input extension's (per master device), its keyboard grab the core
// protocol's; both kinds go, whichever the program holds.
void releaseOnDisplay(xcb_connection_t* program, bool unmap) {
    xcb_connection_t* own = xcb_connect(nullptr, nullptr);
    const bool ownUsable = own != nullptr && xcb_connection_has_error(own) == 0;
    const std::vector<xcb_input_device_id_t> devices =
        ownUsable ? masterDevices(own) : std::vector<xcb_input_device_id_t>{};
    xcb_ungrab_pointer(program, XCB_CURRENT_TIME);
    xcb_ungrab_keyboard(program, XCB_CURRENT_TIME);
    for (const xcb_input_device_id_t device : devices)
        xcb_input_xi_ungrab_device(program, XCB_CURRENT_TIME, device);
    // Answered once the server has carried out the requests before it.
    std::free(xcb_get_input_focus_reply(program, xcb_get_input_focus(program), nullptr));
    if (ownUsable && unmap) {
        unmapPopups(own, program);
        std::free(xcb_get_input_focus_reply(own, xcb_get_input_focus(own), nullptr));
    }
    if (own != nullptr) xcb_disconnect(own);
}

// The same on a thread of its own, waited for a while: the stopped thread may have been stopped
// inside the connection's library, holding its lock; the handling then goes on without.
void releaseOnDisplayWithin(xcb_connection_t* program, bool unmap) {
    struct Done {
        std::mutex lock;
        std::condition_variable changed;
        bool done = false;
    };
    auto state = std::make_shared<Done>();
    RunOnSpareThread([state, program, unmap] {
        releaseOnDisplay(program, unmap);
        const std::lock_guard guard(state->lock);
        state->done = true;
        state->changed.notify_all();
    });
    std::unique_lock guard(state->lock);
    state->changed.wait_for(guard, kDisplayAnswer, [&] { return state->done; });
}

} // namespace

void RememberDisplayConnection() {
    interfaceThread = static_cast<int>(gettid());
    auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
    if (app == nullptr) return;
    if (auto* x11 = app->nativeInterface<QNativeInterface::QX11Application>())
        programConnection = x11->connection();
}

bool IsInterfaceThread(int threadId) {
    return threadId != 0 && threadId == interfaceThread.load();
}

void ReleaseProgramInputHere() {
    QCoreApplication* app = QCoreApplication::instance();
    if (app == nullptr) return;
    // As when the user turns to another program: the menu loop ends and the popups close.
    QEvent deactivate(QEvent::ApplicationDeactivate);
    QCoreApplication::sendEvent(app, &deactivate);
    if (qobject_cast<QApplication*>(app) == nullptr) return;
    if (QWidget* grabber = QWidget::mouseGrabber()) grabber->releaseMouse();
    if (QWidget* grabber = QWidget::keyboardGrabber()) grabber->releaseKeyboard();
}

void ReleaseProgramInput(bool interfaceStopped) {
    QCoreApplication* app = QCoreApplication::instance();
    if (app == nullptr) return;
    if (!interfaceStopped) {
        // A thread that runs ends its loop itself; a frozen one does so once it answers again,
        // and meanwhile the display is told.
        auto done = std::make_shared<std::atomic<bool>>(false);
        QMetaObject::invokeMethod(
            app,
            [done] {
                ReleaseProgramInputHere();
                *done = true;
            },
            Qt::QueuedConnection);
        const auto end = std::chrono::steady_clock::now() + kInterfaceAnswer;
        while (!*done && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        if (*done) return;
    }
    // A frozen menu left on the screen would cover the dialog (a list dropped over the screen's
    // middle, where the dialog shows) and keep the clicks that land on it: it goes too. Its
    // thread closes it for itself once it answers again.
    if (xcb_connection_t* connection = programConnection.load())
        releaseOnDisplayWithin(connection, true);
}

} // namespace quorvel::crash
