#!/usr/bin/python3
"""A fault of the test build of the program while one of its menus holds the display's pointer and
keyboard (its grabs), on a real X server with a window manager: the crash dialog appears, the
menu is off the screen, another program of the display can take the pointer and the keyboard,
the user's click and keys reach the dialog (the steps typed into its box are in the logged
report) and a click on its button closes it; the program ends.
With --fault freeze the user interface stops answering instead (for 30 s), and the freeze
watchdog reports it after 2 s: the display is free, the frozen menu is off the screen (it would
stand over the dialog and take the clicks meant for it) and the dialog answers while the program
is still frozen; once it answers again its menu is closed and the program runs on.

Run on an X server with a window manager (tests/support/with_xvfb.py starts both):
  fault_in_menu_under_xvfb.py --menu open|bar|dialog-list [--fault access|freeze]
      --program FAULT_BUILD
      --options-tool TOOL --block-tool TOOL --objcopy OBJCOPY --source-root DIR
      [--screenshot PNG] [--keep]

--menu open: the first menu of the main window's menu bar is open, as a click on it opens it.
--menu bar: the menu bar is still in its keyboard loop after Escape closed that menu.
--menu dialog-list: a modal dialog is up (the wave driver's settings, from Setup > Audio I/O >
  "Settings..."), and the list of its sample-rate box is open: it drops over the middle of the
  screen, where the crash dialog shows.
The fault is an access violation signalled to the user interface's thread (tgkill) while the
menu loop runs; the program is copied into a temporary folder with a data block whose options
ask for the classic dialog with the steps box.
"""
import argparse
import ctypes
import os
import signal
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "support"))
from x_steps import fail, wait_for, windows  # noqa: E402
from fault_dialog_under_xvfb import (  # noqa: E402
    PATIENCE, copy_with_options, dialog_windows, end_and_clean, program_environment, run)

MAIN_TITLE = "^QUORVEL V 1.40$"
# What a start in a new account shows before the main window: the language file, the first-start
# box, the picture of how to connect the hardware. Return takes what each offers.
ANSWERED = ("^Please select language file", "^Quorvel( — |$)", "^Connecting the hardware",
            "^Help viewer not found")
# The first item of the main window's menu bar ("Setup") lies this far into the window's client
# area: the bar is the window's top line, its item starts after the bar's handle.
MENU_ITEM = (30, 11)
# The Audio I/O page's "Settings..." button, in the main window's client area; the dialog it opens;
# how far above the bottom of that dialog's client area its sample-rate box stands.
SETTINGS_BUTTON = (320, 198)
SETTINGS_DIALOG_TITLE = "^Wave \\(MME\\)( — |$)"
SAMPLE_RATE_ABOVE_BOTTOM = 53
STEPS = "Opened a menu"

# Grab statuses of the X protocol.
GRAB_SUCCESS = 0
GRAB_STATUS = {0: "Success", 1: "AlreadyGrabbed", 2: "InvalidTime", 3: "NotViewable",
               4: "Frozen"}
FREE = [GRAB_SUCCESS, GRAB_SUCCESS]
MAP_STATE_VIEWABLE = 2


class ScreenIterator(ctypes.Structure):
    _fields_ = [("data", ctypes.c_void_p), ("rem", ctypes.c_int), ("index", ctypes.c_int)]


class OtherClient:
    """Another program of the display (a connection of its own through libxcb), which tries to
    take the pointer and the keyboard as a program of the desktop would, and looks at the
    windows on the screen."""

    def __init__(self):
        self.xcb = ctypes.CDLL("libxcb.so.1")
        self.libc = ctypes.CDLL("libc.so.6")
        x = self.xcb
        void, u8, u16, u32, uint = (ctypes.c_void_p, ctypes.c_uint8, ctypes.c_uint16,
                                    ctypes.c_uint32, ctypes.c_uint)
        bytes_reply = ctypes.POINTER(ctypes.c_uint8)
        signatures = {
            "xcb_connect": (void, [ctypes.c_char_p, void]),
            "xcb_connection_has_error": (ctypes.c_int, [void]),
            "xcb_get_setup": (void, [void]),
            "xcb_setup_roots_iterator": (ScreenIterator, [void]),
            "xcb_grab_pointer": (uint, [void, u8, u32, u16, u8, u8, u32, u32, u32]),
            "xcb_grab_pointer_reply": (bytes_reply, [void, uint, void]),
            "xcb_grab_keyboard": (uint, [void, u8, u32, u32, u8, u8]),
            "xcb_grab_keyboard_reply": (bytes_reply, [void, uint, void]),
            "xcb_ungrab_pointer": (uint, [void, u32]),
            "xcb_ungrab_keyboard": (uint, [void, u32]),
            "xcb_flush": (ctypes.c_int, [void]),
            "xcb_disconnect": (None, [void]),
            "xcb_query_tree": (uint, [void, u32]),
            "xcb_query_tree_reply": (void, [void, uint, void]),
            "xcb_query_tree_children": (ctypes.POINTER(ctypes.c_uint32), [void]),
            "xcb_query_tree_children_length": (ctypes.c_int, [void]),
            "xcb_get_window_attributes": (uint, [void, u32]),
            "xcb_get_window_attributes_reply": (bytes_reply, [void, uint, void]),
        }
        for name, (result, arguments) in signatures.items():
            function = getattr(x, name)
            function.restype = result
            function.argtypes = arguments
        self.libc.free.argtypes = [ctypes.c_void_p]

    def _connection(self):
        connection = self.xcb.xcb_connect(None, None)
        if not connection or self.xcb.xcb_connection_has_error(connection):
            fail("no connection to the display for the other program")
        screen = self.xcb.xcb_setup_roots_iterator(self.xcb.xcb_get_setup(connection))
        return connection, ctypes.c_uint32.from_address(screen.data).value

    def _free(self, reply):
        self.libc.free(ctypes.cast(reply, ctypes.c_void_p))

    def grabs(self):
        """The statuses of a pointer grab and a keyboard grab on the root window, each let go at
        once when it succeeded."""
        x = self.xcb
        connection, root = self._connection()
        try:
            # Asynchronous grabs of the root window, at the current time, no confinement.
            pointer = x.xcb_grab_pointer_reply(
                connection, x.xcb_grab_pointer(connection, 0, root, 0, 1, 1, 0, 0, 0), None)
            keyboard = x.xcb_grab_keyboard_reply(
                connection, x.xcb_grab_keyboard(connection, 0, root, 0, 1, 1), None)
            statuses = []
            for reply in (pointer, keyboard):
                # The reply's second byte is the grab's status.
                statuses.append(reply[1] if reply else -1)
                if reply:
                    self._free(reply)
            x.xcb_ungrab_pointer(connection, 0)
            x.xcb_ungrab_keyboard(connection, 0)
            x.xcb_flush(connection)
            return statuses
        finally:
            x.xcb_disconnect(connection)

    def popups(self):
        """The windows on the screen that the window manager does not manage (override-redirect
        and viewable): menus and other popups."""
        x = self.xcb
        connection, root = self._connection()
        found = []
        try:
            tree = x.xcb_query_tree_reply(connection, x.xcb_query_tree(connection, root), None)
            if not tree:
                return found
            children = x.xcb_query_tree_children(tree)
            for i in range(x.xcb_query_tree_children_length(tree)):
                window = children[i]
                attributes = x.xcb_get_window_attributes_reply(
                    connection, x.xcb_get_window_attributes(connection, window), None)
                if not attributes:
                    continue
                # map_state and override_redirect are the reply's bytes 26 and 27.
                if attributes[26] == MAP_STATE_VIEWABLE and attributes[27]:
                    found.append(window)
                self._free(attributes)
            self._free(tree)
            return found
        finally:
            x.xcb_disconnect(connection)


def describe(statuses):
    return (f"pointer {GRAB_STATUS.get(statuses[0], statuses[0])}, "
            f"keyboard {GRAB_STATUS.get(statuses[1], statuses[1])}")


def signal_thread(pid, tid, number):
    """A signal to one thread of another process (tgkill)."""
    libc = ctypes.CDLL("libc.so.6", use_errno=True)
    sys_tgkill = 234  # x86-64
    if libc.syscall(sys_tgkill, pid, tid, number) != 0:
        fail(f"tgkill: {os.strerror(ctypes.get_errno())}")


def client_area(window):
    """The window's client area on the screen: x, y, width, height (xwininfo's absolute corner:
    xdotool counts the window manager's frame twice)."""
    info = run(["xwininfo", "-id", str(window)])
    values = {}
    for line in info.splitlines():
        name, _, value = line.strip().partition(":")
        values[name] = value.strip()
    return (int(values["Absolute upper-left X"]), int(values["Absolute upper-left Y"]),
            int(values["Width"]), int(values["Height"]))


def screen_pixel(x, y):
    """The colour the screen shows at x, y, as ImageMagick writes it ("#RRGGBB")."""
    text = run(["import", "-window", "root", "-crop", f"1x1+{x}+{y}", "-depth", "8", "txt:-"])
    for word in text.split():
        if word.startswith("#") and len(word) >= 7:
            return word[:7]
    fail("no colour in ImageMagick's answer: " + text)


def click(x, y):
    run(["xdotool", "mousemove", "--sync", str(x), str(y), "click", "1"])


def main():
    parser = argparse.ArgumentParser()
    for name in ("--menu", "--program", "--options-tool", "--block-tool", "--objcopy",
                 "--source-root"):
        parser.add_argument(name, required=True)
    parser.add_argument("--fault", default="access", choices=("access", "freeze"))
    parser.add_argument("--screenshot")
    parser.add_argument("--keep", action="store_true", help="keep the temporary folder")
    args = parser.parse_args()
    if args.menu not in ("open", "bar", "dialog-list"):
        fail("unknown menu state " + args.menu)
    # Its language files and help are linked beside the copy, from any folder this runs in.
    args.program = os.path.abspath(args.program)

    other = OtherClient()
    work = tempfile.mkdtemp(prefix="quorvel-fault-in-menu-")
    program = None
    try:
        home = os.path.join(work, "home")
        os.makedirs(home)
        # The classic dialog with its steps box: what the user types there is logged.
        freeze = args.fault == "freeze"
        exe = copy_with_options(args, work, ["--dialog-kind", "2", "--log-flags", "0x32"]
                                + (["--freeze-seconds", "2"] if freeze else []))
        # The test build stops answering once this file is there.
        freeze_now = os.path.join(work, "freeze-now")
        help_folder = os.path.join(os.path.dirname(args.program), "help")
        if os.path.isdir(help_folder):
            os.symlink(help_folder, os.path.join(work, "help"))
        stderr_file = open(os.path.join(work, "program.stderr"), "w+")
        extra = {"QUORVEL_TEST_FREEZE_WHEN": freeze_now} if freeze else {}
        program = subprocess.Popen([exe], cwd=work, env=program_environment(work, home, extra),
                                   stdout=subprocess.DEVNULL, stderr=stderr_file)

        def alive(when):
            if program.poll() is not None:
                stderr_file.seek(0)
                fail(f"the program ended ({program.returncode}) {when}:\n" + stderr_file.read())

        def answer_boxes(when):
            alive(when)
            for title in ANSWERED:
                for box in windows(title):
                    # Return through the focus, once the box has it (press and release alike).
                    quiet = {"capture_output": True}
                    if subprocess.run(["xdotool", "windowactivate", "--sync", box],
                                      **quiet).returncode == 0:
                        subprocess.run(["xdotool", "key", "--clearmodifiers", "Return"], **quiet)

        def main_window():
            answer_boxes("before its main window showed")
            return windows(MAIN_TITLE)

        window = wait_for("the main window", main_window, PATIENCE)[0]
        # Placed in its frame by the window manager: its place on the screen is final.
        wait_for("the main window's frame",
                 lambda: "=" in subprocess.run(["xprop", "-id", window, "_NET_FRAME_EXTENTS"],
                                               capture_output=True, text=True).stdout, 60)
        run(["xdotool", "windowactivate", "--sync", window])
        if other.grabs() != FREE:
            fail("the display's input is taken before the menu opens: " + describe(other.grabs()))
        before = set(other.popups())

        # The user clicks the first item of the menu bar: its menu drops down and holds the
        # pointer and the keyboard. (F10 is no menu key here: it belongs to the live analyser the
        # main window shows.) A click the window was not ready for opens nothing and is
        # repeated, long after a menu would have shown.
        last_click = [None]

        def menu_item():
            left, top, _, _ = client_area(window)
            return left + MENU_ITEM[0], top + MENU_ITEM[1]

        if args.menu == "dialog-list":
            # Setup > Audio I/O shows its page in the main window; its "Settings..." button (at
            # the page's top left) opens the wave driver's settings, a modal dialog.
            run(["xdotool", "key", "alt+s"])
            wait_for("the Setup menu", lambda: [w for w in other.popups() if w not in before], 20)
            run(["xdotool", "key", "Down", "Return"])

            def settings_dialog():
                answer_boxes("while its settings dialog was opened")
                shown = windows(SETTINGS_DIALOG_TITLE)
                if shown:
                    return shown
                now = time.monotonic()
                if last_click[0] is None or now - last_click[0] > 15:
                    last_click[0] = now
                    left, top, _, _ = client_area(window)
                    click(left + SETTINGS_BUTTON[0], top + SETTINGS_BUTTON[1])
                return None
            settings = wait_for("the modal settings dialog", settings_dialog, PATIENCE)[0]
            wait_for("the settings dialog's frame",
                     lambda: "=" in subprocess.run(["xprop", "-id", settings, "_NET_FRAME_EXTENTS"],
                                                   capture_output=True, text=True).stdout, 60)
            last_click[0] = None

            def menu_item():
                # The sample-rate box spans the dialog above its button row.
                left, top, width, height = client_area(settings)
                return left + width * 3 // 5, top + height - SAMPLE_RATE_ABOVE_BOTTOM

        def menu_open():
            # A box of the start that came after the main window would take the click.
            answer_boxes("while its menu was opened")
            shown = [w for w in other.popups() if w not in before]
            if shown:
                return shown
            now = time.monotonic()
            if last_click[0] is None or now - last_click[0] > 15:
                last_click[0] = now
                x, y = menu_item()
                print(f"click at {x},{y}", flush=True)
                click(x, y)
            return None
        menu = wait_for("the menu on the screen", menu_open, PATIENCE)
        statuses = wait_for("the menu to hold the pointer and the keyboard",
                            lambda: (lambda s: s if s != FREE else None)(other.grabs()), 20)
        print("while the menu is open, another program gets:", describe(statuses))
        # A point of the menu's own background, near its lower left corner.
        menu_left, menu_top, _, menu_height = client_area(menu[0])
        menu_point = (menu_left + 3, menu_top + menu_height - 3)
        menu_colour = screen_pixel(*menu_point)
        if args.screenshot:
            run(["import", "-window", "root", args.screenshot + ".menu.png"])

        if args.menu == "bar":
            # Escape closes the menu; the menu bar stays in its keyboard loop, its item selected.
            run(["xdotool", "key", "Escape"])
            wait_for("the menu to close", lambda: not set(menu) & set(other.popups()), 20)
            statuses = wait_for("the menu bar's loop to hold the pointer and the keyboard",
                                lambda: (lambda s: s if s != FREE else None)(other.grabs()), 20)
            print("in the menu bar's keyboard loop, another program gets:", describe(statuses))
            if args.screenshot:
                run(["import", "-window", "root", args.screenshot + ".bar.png"])

        if freeze:
            # The user interface stops answering inside the menu loop.
            open(freeze_now, "w").close()
        else:
            # The user interface's thread faults inside the menu loop.
            signal_thread(program.pid, program.pid, signal.SIGSEGV)

        def dialog():
            alive("before the dialog appeared")
            return dialog_windows()
        box = wait_for("the crash dialog", dialog, PATIENCE, stuck_pid=program.pid)[0]
        wait_for("the dialog's geometry",
                 lambda: "Geometry" in subprocess.run(["xdotool", "getwindowgeometry", box],
                                                      capture_output=True, text=True).stdout, 10)
        if args.screenshot:
            run(["import", "-window", "root", args.screenshot])

        # The stopped or frozen program's menu is off the screen (standing above the dialog, it
        # would take the clicks meant for it) and the program holds nothing any more: another
        # program takes both.
        left_over = set(menu) & set(other.popups())
        if left_over:
            fail(f"the menu stays on the screen over the dialog: {sorted(left_over)}")
        # Nor does its picture stay where it was, which would look like a menu still open.
        if args.menu == "open" and screen_pixel(*menu_point) == menu_colour:
            fail(f"the menu's picture stays on the screen at {menu_point} ({menu_colour})")
        statuses = other.grabs()
        if statuses != FREE:
            fail("another program cannot take the display's input while the dialog is up: "
                 + describe(statuses))

        # A click into the steps box and the keys typed there reach the dialog; then a click on
        # its button ("OK") closes it. The box stands in the dialog's lowest third, above the
        # button row (the header band and the texts fill the rest); the button stands at the
        # bottom right.
        x, y, width, height = client_area(box)
        click(x + width // 2, y + height * 3 // 4)
        run(["xdotool", "type", "--delay", "40", STEPS])
        if args.screenshot:
            run(["import", "-window", "root", args.screenshot + ".typed.png"])
        click(x + width - 50, y + height - 20)
        wait_for("the dialog to close", lambda: not dialog_windows(), PATIENCE)
        log = exe + ".elf"
        error_class = "EFrozenApplication" if freeze else "EAccessViolation"
        if freeze:
            # The report is logged while the program is still frozen; once it answers again, its
            # menu loop has ended (the menu is gone) and it runs on.
            wait_for("the freeze report in the log",
                     lambda: os.path.exists(log)
                     and error_class in open(log, encoding="latin-1").read(), PATIENCE)
            wait_for("the menu to close once the program answers",
                     lambda: alive("after the freeze") or not set(menu) & set(other.popups()),
                     PATIENCE)
            alive("after the freeze")
            # The menu's loop lets go of its grabs as it ends, which the server may see a
            # moment after the menu's window went: asked again until then, with a time-out.
            deadline = time.monotonic() + 10
            statuses = other.grabs()
            while statuses != FREE and time.monotonic() < deadline:
                time.sleep(0.2)
                statuses = other.grabs()
            if statuses != FREE:
                fail("the program holds the display's input after the freeze: "
                     + describe(statuses))
        else:
            wait_for("the program's end", lambda: program.poll() is not None, PATIENCE)

        stderr_file.seek(0)
        err = stderr_file.read()
        if not os.path.exists(log):
            fail("no report log beside the program\n" + err)
        report = open(log, encoding="latin-1").read()
        if error_class not in report:
            fail("the logged report is not the fault's:\n" + report)
        if STEPS not in report:
            fail("the steps typed into the dialog are not in the report:\n" + report)
        if not freeze and program.returncode not in (-signal.SIGSEGV, 128 + signal.SIGSEGV):
            fail(f"the program ended with {program.returncode}, not the fault's code:\n{err}")
        print("the dialog took the click and the keys; another program could take the input")
    except SystemExit:
        # What the screen showed when a step failed.
        if args.screenshot:
            subprocess.run(["import", "-window", "root", args.screenshot + ".failed.png"])
        raise
    finally:
        end_and_clean((program,), work, args.keep)


if __name__ == "__main__":
    main()
