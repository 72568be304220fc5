#!/usr/bin/python3
"""The MLS window's Start and Save as the X server delivers a user's clicks and keys to the real
program under a window manager, its controls found through its accessibility interface:

- with nothing measured (Save greyed), the S key opens no save dialog either;
- a measurement gives a response (FFT, STI and Room acoustics become available); a double click
  on Start (two clicks some 60 ms apart: a run begun and stopped at once) leaves that response:
  they stay available, and the program runs on.

Run on an X server with a window manager (tests/support/with_xvfb.py starts both):
  start_and_save_under_xvfb.py --program QUORVEL [--screenshot PNG] [--keep]
"""
import argparse
import os
import shutil
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "support"))
from x_steps import (Controls, Program, fail, private_folders, program_environment,  # noqa: E402
                     wait_for, wait_for_main_window, windows)

PATIENCE = 120
CRASH_TITLE = "^Error occurred"
# The two clicks of a hurried double click.
DOUBLE_CLICK_MS = 60


def xdo(*args):
    subprocess.run(["xdotool", *args], capture_output=True)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--program", required=True)
    parser.add_argument("--screenshot")
    parser.add_argument("--keep", action="store_true", help="keep the temporary folder")
    args = parser.parse_args()
    work = tempfile.mkdtemp(prefix="quorvel-mls-start-save-")
    program = controls = None
    try:
        home, runtime = private_folders(work)
        env = program_environment(home, runtime, work)
        controls = Controls(work, (), env)
        env.update(controls.environment())
        program = Program(os.path.abspath(args.program), env, work, PATIENCE)
        main = wait_for_main_window(program, PATIENCE)
        xdo("windowactivate", "--sync", main)

        def alive(when):
            program.check_alive(when)
            if windows(CRASH_TITLE):
                fail(f"the crash window showed {when}:\n" + program.output())

        def control(name, enabled=None):
            """The shown control of this name (enabled or not, where asked), or None."""
            for c in controls.shown():
                if c.name == name and (enabled is None or c.enabled == enabled):
                    return c
            return None

        def click(c, double=False):
            x, y = c.centre()
            repeat = ["--repeat", "2", "--delay", str(DOUBLE_CLICK_MS)] if double else []
            xdo("mousemove", str(x), str(y), "click", *repeat, "1")

        def others():
            return [w for w in windows(".", program.pid) if w != main]

        # The MLS window, from the mode bar.
        mode = wait_for("the mode bar's MLS button", lambda: control("MLS measurement"), 60)
        click(mode)
        start = wait_for("the MLS window's Start", lambda: control("Start", True), 60)

        # Nothing measured (what evaluates a response is greyed): the save key opens nothing.
        if not control("Room acoustics", False):
            fail("Room acoustics is not greyed before anything was measured")
        before = set(others())
        xdo("mousemove", str(start.centre()[0]), str(start.centre()[1] + 200))
        xdo("key", "--window", main, "s")
        time.sleep(3)
        alive("after the S key")
        opened = set(others()) - before
        if opened:
            fail(f"the S key opened {len(opened)} window(s) with nothing to save")

        # A measurement: its response makes Save and Room acoustics available.
        click(start)
        wait_for("the measured response (Room acoustics available)",
                 lambda: alive("measuring") or control("Room acoustics", True), PATIENCE)
        if args.screenshot:
            subprocess.run(["import", "-window", "root", args.screenshot + ".measured.png"])

        # A double click on Start: a run begun and stopped at once leaves the response.
        click(wait_for("Start", lambda: control("Start", True), 20), double=True)

        def settled():
            alive("after the double click")
            return control("Start", True) and control("Room acoustics") is not None
        wait_for("the MLS window after the double click", settled, 60)
        time.sleep(2)
        if args.screenshot:
            subprocess.run(["import", "-window", "root", args.screenshot + ".double.png"])
        for name in ("Room acoustics", "FFT", "STI"):
            if not control(name, True):
                fail(f"{name} is greyed after a double click on Start: the response is gone")
        alive("at the end")
        print("the S key opened nothing unmeasured; a double click on Start kept the response")
    finally:
        for process in ((program.process,) if program else ()):
            if process.poll() is None:
                process.kill()
                process.wait()
        if controls:
            controls.end()
        if args.keep:
            print("kept", work)
        else:
            shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
