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
import os
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "support"))
from x_steps import ControlledRun, fail, program_arguments, wait_for  # noqa: E402


def main():
    args = program_arguments()
    with ControlledRun(args.program, args.keep, name="mls-start-save") as run:
        # The MLS window, from the mode bar.
        run.click(run.wait_control("MLS measurement"))
        start = run.wait_control("Start", True)

        # Nothing measured (what evaluates a response is greyed): the save key opens nothing.
        if not run.control("Room acoustics", False):
            fail("Room acoustics is not greyed before anything was measured")
        before = set(run.windows())
        x, y = start.centre()
        subprocess.run(["xdotool", "mousemove", str(x), str(y + 200)], capture_output=True)
        subprocess.run(["xdotool", "key", "--window", run.main, "s"], capture_output=True)
        time.sleep(3)
        run.alive("after the S key")
        opened = set(run.windows()) - before
        if opened:
            fail(f"the S key opened {len(opened)} window(s) with nothing to save")

        # A measurement: its response makes Room acoustics available.
        run.click(start)
        run.wait_control("Room acoustics", True, 120)
        run.screenshot(args.screenshot and args.screenshot + ".measured.png")

        # A double click on Start: a run begun and stopped at once leaves the response.
        run.click(run.wait_control("Start", True, 20), double=True)

        def settled():
            run.alive("after the double click")
            return run.control("Start", True) and run.control("Room acoustics") is not None
        wait_for("the MLS window after the double click", settled, 60)
        time.sleep(2)
        run.screenshot(args.screenshot and args.screenshot + ".double.png")
        for name in ("Room acoustics", "FFT", "STI"):
            if not run.control(name, True):
                fail(f"{name} is greyed after a double click on Start: the response is gone")
        run.alive("at the end")
        print("the S key opened nothing unmeasured; a double click on Start kept the response")


if __name__ == "__main__":
    main()
