#!/usr/bin/python3
"""A trace-manager slot keeps its curve when a file loaded into it is refused, as a user's clicks
reach the real program under a window manager (its controls found through its accessibility
interface): Ctrl+T; slot 2's "…", Documents, a good curve, OK: the slot shows it; slot 2's "…"
again, a damaged curve (a level that is not a number), OK: a box says the file could not be
loaded; after its OK the slot still shows the good curve.

Run on an X server with a window manager (tests/support/with_xvfb.py starts both):
  refused_slot_load_under_xvfb.py --program QUORVEL --curve QLD [--screenshot PNG] [--keep]
"""
import argparse
import math
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "support"))
from x_steps import (Controls, Program, fail, focused, private_folders,  # noqa: E402
                     program_environment, wait_for, wait_for_main_window, windows)

PATIENCE = 120
CRASH_TITLE = "^Error occurred"
EMPTY = "Empty"
# Where the hundredth point's level lies in the curve file: after the header and its frequency.
LEVEL_OF_POINT_100 = 1886 + 24 * 100 + 8


def xdo(*args):
    subprocess.run(["xdotool", *args], capture_output=True)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--program", required=True)
    parser.add_argument("--curve", required=True, help="a good measurement file (.qld)")
    parser.add_argument("--screenshot")
    parser.add_argument("--keep", action="store_true", help="keep the temporary folder")
    args = parser.parse_args()
    work = tempfile.mkdtemp(prefix="quorvel-refused-slot-load-")
    program = controls = None
    try:
        home, runtime = private_folders(work)
        documents = os.path.join(home, "Documents")
        os.makedirs(documents)
        good = open(args.curve, "rb").read()
        damaged = bytearray(good)
        damaged[LEVEL_OF_POINT_100:LEVEL_OF_POINT_100 + 8] = struct.pack("<d", math.nan)
        with open(os.path.join(documents, "good.qld"), "wb") as out:
            out.write(good)
        with open(os.path.join(documents, "damaged.qld"), "wb") as out:
            out.write(damaged)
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

        def shown(name):
            return [c for c in controls.shown() if c.name == name]

        def click(c):
            x, y = c.centre()
            xdo("mousemove", str(x), str(y), "click", "1")

        def manager_rows():
            """The slots' "…" buttons, top to bottom."""
            return sorted(shown("…"), key=lambda c: c.place[1])

        xdo("key", "--window", main, "ctrl+t")
        wait_for("the trace manager's slots",
                 lambda: alive("the trace manager opened") or len(manager_rows()) >= 8, 60)
        empty_before = len(shown(EMPTY))

        def load_into_slot_2(name):
            click(manager_rows()[1])
            click(wait_for("the load dialog's Documents",
                           lambda: alive("the load dialog opened") or
                           (shown("Documents") or [None])[0], 30))
            click(wait_for(f"{name} in the file list",
                           lambda: alive("the folder opened") or (shown(name) or [None])[0], 30))
            oks = wait_for("the load dialog's OK",
                           lambda: [c for c in shown("OK") if c.enabled], 30)
            click(oks[0])

        load_into_slot_2("good.qld")
        wait_for("slot 2 to show the good curve",
                 lambda: alive("the good curve loaded") or
                 len(shown(EMPTY)) == empty_before - 1, 30)
        if args.screenshot:
            subprocess.run(["import", "-window", "root", args.screenshot + ".good.png"])

        before = set(windows(".", program.pid))
        load_into_slot_2("damaged.qld")

        def refusal():
            alive("the damaged curve was refused")
            said = [c for c in controls.shown() if c.role == 29 and "damaged.qld" in c.name]
            return said[0] if said else None
        print("the box says:", repr(wait_for("the box that refuses the damaged curve", refusal,
                                             30).name))
        boxes = sorted(set(windows(".", program.pid)) - before)
        if len(boxes) != 1:
            fail(f"{len(boxes)} new windows beside the refusal's box")
        box = boxes[0]
        if args.screenshot:
            subprocess.run(["import", "-window", "root", args.screenshot + ".refused.png"])
        xdo("windowactivate", "--sync", box)
        wait_for("the box to have the keyboard", lambda: focused() == box, 20)
        xdo("key", "Return")
        wait_for("the box to close", lambda: box not in windows(".", program.pid), 20)
        time.sleep(1)
        alive("after the box")
        if len(shown(EMPTY)) != empty_before - 1:
            fail("slot 2 lost its curve when the damaged file was refused")
        if args.screenshot:
            subprocess.run(["import", "-window", "root", args.screenshot + ".kept.png"])
        print("the refused file left slot 2's curve")
    finally:
        if program and program.process.poll() is None:
            program.process.kill()
            program.process.wait()
        if controls:
            controls.end()
        if args.keep:
            print("kept", work)
        else:
            shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
