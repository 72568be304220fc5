#!/usr/bin/python3
"""Exit ends the program also while another window of it is open, on a real X server with a
window manager. A first start in a new account comes up in the live analyser; the user clicks
the side panel's amplitude threshold ("-80 dB"), picks -60 in the picker that opens, leaves the
picker open and exits through the main window (Alt+F4, the exit question answered Yes). The
program must end by itself and its settings file must hold the threshold picked.

  exit_with_windows_open_under_xvfb.py --program QUORVEL [--screenshot PNG] [--keep]

The program runs from its build folder (where its language files are) with HOME and the
desktop's folders in a temporary folder.
"""
import os
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "support"))
from x_steps import (Program, answers, fail, focused, press, print_stacks,  # noqa: E402
                     private_folders, program_arguments, program_environment, stored_setting, wait_for,
                     wait_for_main_window, windows)

EXIT_QUESTION = "^Exit Quorvel"
PICKER_TITLE = "^Amplitude threshold"
# Only a broken program, or one on a machine busy with the other tests, comes near this.
PATIENCE = 120
# Where the side panel's threshold lies in the main window on this screen: from the window's
# right edge and top. And the picker's -60 in the picker.
THRESHOLD_FROM_RIGHT, THRESHOLD_FROM_TOP = 252, 199
MINUS_60_X, MINUS_60_Y = 54, 127


def geometry(window):
    out = subprocess.run(["xdotool", "getwindowgeometry", "--shell", window],
                         capture_output=True, text=True).stdout
    values = dict(line.split("=", 1) for line in out.split() if "=" in line)
    return tuple(int(values[k]) for k in ("X", "Y", "WIDTH", "HEIGHT"))


def click(x, y):
    subprocess.run(["xdotool", "mousemove", str(x), str(y), "click", "1"], capture_output=True)


def settled(program):
    """The program has taken the input it was given and waits in its event loop again."""
    time.sleep(0.3)
    if not answers(program.pid, PATIENCE):
        fail("the program stopped answering:\n" + program.output())


def main():
    args = program_arguments()
    exe = os.path.abspath(args.program)

    work = tempfile.mkdtemp(prefix="quorvel-exit-windows-")
    home, runtime = private_folders(work)
    program = None
    try:
        program = Program(exe, program_environment(home, runtime, work), work, PATIENCE)
        main_window = wait_for_main_window(program, PATIENCE)
        settled(program)
        x, y, width, _ = geometry(main_window)
        click(x + width - THRESHOLD_FROM_RIGHT, y + THRESHOLD_FROM_TOP)

        def picker():
            program.check_alive("its threshold picker opened")
            return windows(PICKER_TITLE, program.pid)
        box = wait_for("the threshold picker", picker, PATIENCE)[0]
        settled(program)
        px, py, _, _ = geometry(box)
        click(px + MINUS_60_X, py + MINUS_60_Y)
        settled(program)
        if args.screenshot:
            subprocess.run(["import", "-window", "root", args.screenshot], capture_output=True)
        if not windows(PICKER_TITLE, program.pid):
            fail("the picker closed: the test shows nothing")

        # Alt+F4 in the main window, and Yes (the button after the default No) to the question.
        subprocess.run(["xdotool", "windowactivate", "--sync", main_window], capture_output=True)
        wait_for("the main window to have the keyboard", lambda: focused() == main_window, 20)
        press("alt+F4")
        question = wait_for("the exit question", lambda: windows(EXIT_QUESTION, program.pid),
                            PATIENCE)[0]
        subprocess.run(["xdotool", "windowactivate", "--sync", question], capture_output=True)
        wait_for("the exit question to have the keyboard", lambda: focused() == question, 20)
        press("Tab")
        press("space")

        def ended():
            return not program.alive()
        try:
            wait_for("the program's end", ended, PATIENCE)
        except SystemExit:
            left = [w for w in windows(".*", program.pid)]
            print("windows of the program left on the screen:", left, flush=True)
            print_stacks(program.pid, "still running after Exit")
            raise
        if program.process.returncode != 0:
            fail(f"the program ended with {program.process.returncode}:\n" + program.output())
        threshold = stored_setting(home, "RTA", "Disl")
        if threshold != "-60":
            fail(f"the threshold picked was not kept: Disl={threshold!r}, -60 expected")
        print("the program ended after Exit with the picker open and kept the threshold -60")
    finally:
        if program is not None:
            program.end()
        if args.keep:
            print("kept", work)
        else:
            shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
