#!/usr/bin/python3
"""Clicks that end a menu of a modal dialog, as the X server delivers them to the real program
under a window manager. An MLS measurement's room window is modal over the main window. With its
Display menu open:

- a click on the main window's mode bar ("Transfer function") closes the menu and reaches
  nothing: the main window is blocked (the mode switch would free the MLS window that runs the
  room window's loop: the program aborted); the program runs on, holds no grab and its room
  window stays open;
- a click on the room window's own Close button closes the menu and the room window.

Run on an X server with a window manager (tests/support/with_xvfb.py starts both):
  menu_over_modal_dialog_under_xvfb.py --program QUORVEL [--screenshot PNG] [--keep]
"""
import os
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "support"))
sys.path.insert(0, os.path.join(HERE, "..", "..", "crash", "ui"))
from x_steps import (Program, fail, private_folders, program_arguments,  # noqa: E402
                     program_environment, wait_for, wait_for_main_window, windows)
from fault_dialog_under_xvfb import end_and_clean  # noqa: E402
from fault_in_menu_under_xvfb import FREE, OtherClient, client_area, describe  # noqa: E402

PATIENCE = 120
# A click the program was not ready for (a box of the start still coming) is made again after
# this long.
AGAIN_SECONDS = 15
CRASH_TITLE = "^Error occurred"
# Places in the main window's client area: the mode bar's buttons, and on the MLS window's
# toolbar its Start and its Room acoustics buttons.
MLS_MODE = (69, 59)
TRANSFER_MODE = (188, 59)
START = (1154, 112)
ROOM = (674, 112)
# Places in the room window's client area: its Display menu, its Close button from the lower
# right corner.
DISPLAY_MENU = (35, 12)
CLOSE_FROM_CORNER = (29, 51)


def click(x, y):
    subprocess.run(["xdotool", "mousemove", str(x), str(y), "click", "1"], capture_output=True)


def main():
    args = program_arguments()
    other = OtherClient()
    work = tempfile.mkdtemp(prefix="quorvel-menu-over-modal-")
    program = None
    try:
        home, runtime = private_folders(work)
        program = Program(os.path.abspath(args.program),
                          program_environment(home, runtime, work), work, PATIENCE)
        main = wait_for_main_window(program, PATIENCE)
        wait_for("the main window's frame",
                 lambda: "=" in subprocess.run(["xprop", "-id", main, "_NET_FRAME_EXTENTS"],
                                               capture_output=True, text=True).stdout, 60)
        subprocess.run(["xdotool", "windowactivate", "--sync", main], capture_output=True)

        def at(window, place):
            left, top, _, _ = client_area(window)
            return left + place[0], top + place[1]

        def alive(when):
            program.check_alive(when)
            if windows(CRASH_TITLE):
                fail(f"the crash window showed {when}:\n" + program.output())

        def room_windows():
            return [w for w in windows(".", program.pid) if w != main]

        # The MLS mode and its Start; Room acoustics works once the measurement has its result,
        # until then it is asked again.
        last_start = [None]
        last_room = [0.0]

        def room_window():
            alive("the room window opened")
            shown = room_windows()
            if shown:
                return shown
            now = time.monotonic()
            if last_start[0] is None or now - last_start[0] > AGAIN_SECONDS:
                last_start[0] = now
                click(*at(main, MLS_MODE))
                click(*at(main, START))
            elif now - last_room[0] > 1:
                last_room[0] = now
                click(*at(main, ROOM))
            return None
        room = wait_for("the measurement and its room window", room_window, PATIENCE)[0]
        wait_for("the room window's frame",
                 lambda: "=" in subprocess.run(["xprop", "-id", room, "_NET_FRAME_EXTENTS"],
                                               capture_output=True, text=True).stdout, 60)
        before = set(other.popups())

        def open_display_menu():
            click(*at(room, DISPLAY_MENU))
            wait_for("the Display menu on the screen",
                     lambda: [w for w in other.popups() if w not in before], 20)
            statuses = other.grabs()
            if statuses == FREE:
                fail("the open menu holds neither the pointer nor the keyboard")

        def menu_gone_and_display_free(when):
            def gone():
                alive(when)
                return not set(other.popups()) - before and other.grabs() == FREE
            wait_for(f"the menu to close and the display to be free {when}", gone, 20)

        open_display_menu()
        if args.screenshot:
            subprocess.run(["import", "-window", "root", args.screenshot + ".menu.png"])
        click(*at(main, TRANSFER_MODE))
        menu_gone_and_display_free("after the click on the blocked main window")
        if room not in room_windows():
            fail("the room window closed after a click on the main window it blocks")
        if args.screenshot:
            subprocess.run(["import", "-window", "root", args.screenshot + ".blocked.png"])

        # The room window itself still takes the click that ends its menu.
        open_display_menu()
        _, _, width, height = client_area(room)
        left, top, _, _ = client_area(room)
        click(left + width - CLOSE_FROM_CORNER[0], top + height - CLOSE_FROM_CORNER[1])
        wait_for("the room window to close", lambda: alive("it closed") or
                 room not in room_windows(), 20)
        menu_gone_and_display_free("after the room window closed")
        statuses = other.grabs()
        if statuses != FREE:
            fail("the program holds the display's input: " + describe(statuses))
        print("the blocked main window took no click; the room window took its own")
    except SystemExit:
        if args.screenshot:
            subprocess.run(["import", "-window", "root", args.screenshot + ".failed.png"])
        raise
    finally:
        end_and_clean((program.process if program else None,), work, args.keep)


if __name__ == "__main__":
    main()
