#!/usr/bin/python3
"""A trace-manager slot keeps its curve when a file loaded into it is refused, as a user's clicks
reach the real program under a window manager (its controls found through its accessibility
interface): Ctrl+T; slot 2's "…", Documents, a good curve, OK: the slot shows it; slot 2's "…"
again, a damaged curve (a level that is not a number), OK: a box says the file could not be
loaded; after its OK the slot still shows the good curve.

Run on an X server with a window manager (tests/support/with_xvfb.py starts both):
  refused_slot_load_under_xvfb.py --program QUORVEL --curve QLD [--screenshot PNG] [--keep]
"""
import math
import os
import struct
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "support"))
from x_steps import ControlledRun, fail, focused, program_arguments, wait_for  # noqa: E402

EMPTY = "Empty"
# Where the hundredth point's level lies in the curve file: after the header and its frequency.
LEVEL_OF_POINT_100 = 1886 + 24 * 100 + 8


def main():
    args = program_arguments(
        ("--curve", {"required": True, "help": "a good measurement file (.qld)"}))

    def prepare(home):
        """A good curve and the same with a level that is not a number, in the documents."""
        documents = os.path.join(home, "Documents")
        os.makedirs(documents)
        good = open(args.curve, "rb").read()
        damaged = bytearray(good)
        damaged[LEVEL_OF_POINT_100:LEVEL_OF_POINT_100 + 8] = struct.pack("<d", math.nan)
        with open(os.path.join(documents, "good.qld"), "wb") as out:
            out.write(good)
        with open(os.path.join(documents, "damaged.qld"), "wb") as out:
            out.write(damaged)

    with ControlledRun(args.program, args.keep, prepare, name="refused-slot-load") as run:
        def manager_rows():
            """The slots' "…" buttons, top to bottom."""
            return sorted(run.shown("…"), key=lambda c: c.place[1])

        subprocess.run(["xdotool", "key", "--window", run.main, "ctrl+t"], capture_output=True)
        wait_for("the trace manager's slots",
                 lambda: run.alive("the trace manager opened") or len(manager_rows()) >= 8, 60)
        empty_before = len(run.shown(EMPTY))

        def load_into_slot_2(name):
            run.click(manager_rows()[1])
            run.click(run.wait_control("Documents", timeout=30))
            run.click(run.wait_control(name, timeout=30))
            run.click(run.wait_control("OK", True, 30))

        load_into_slot_2("good.qld")
        wait_for("slot 2 to show the good curve",
                 lambda: run.alive("the good curve loaded") or
                 len(run.shown(EMPTY)) == empty_before - 1, 30)
        run.screenshot(args.screenshot and args.screenshot + ".good.png")

        before = set(run.windows())
        load_into_slot_2("damaged.qld")

        def refusal():
            run.alive("the damaged curve was refused")
            said = [c for c in run.controls.shown() if c.role == 29 and "damaged.qld" in c.name]
            return said[0] if said else None
        print("the box says:", repr(wait_for("the box that refuses the damaged curve", refusal,
                                             30).name))
        boxes = sorted(set(run.windows()) - before)
        if len(boxes) != 1:
            fail(f"{len(boxes)} new windows beside the refusal's box")
        box = boxes[0]
        run.screenshot(args.screenshot and args.screenshot + ".refused.png")
        subprocess.run(["xdotool", "windowactivate", "--sync", box], capture_output=True)
        wait_for("the box to have the keyboard", lambda: focused() == box, 20)
        subprocess.run(["xdotool", "key", "Return"], capture_output=True)
        wait_for("the box to close", lambda: box not in run.windows(), 20)
        time.sleep(1)
        run.alive("after the box")
        if len(run.shown(EMPTY)) != empty_before - 1:
            fail("slot 2 lost its curve when the damaged file was refused")
        run.screenshot(args.screenshot and args.screenshot + ".kept.png")
        print("the refused file left slot 2's curve")


if __name__ == "__main__":
    main()
