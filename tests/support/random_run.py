#!/usr/bin/python3
"""A seeded run of random user input against the real program on an X server with a window
manager: clicks, right-clicks, double-clicks, drags, wheel turns, keys and window switches, drawn
from one seed, so that a run that found a fault is run again exactly as it was.

    random_run.py --program QUORVEL --seed N [--seconds S | --steps N] [--keep]

Run it on an X server with a window manager (tests/support/with_xvfb.py --window-manager openbox
starts both). The program starts in a new account (private folders in a temporary folder) and is
taken through its first start; then the inputs come. The run fails when the program

- ends (a crash, or any end the inputs did not ask for),
- stops answering: its user interface's thread does not come back to wait in its event loop
  within --answer-seconds (it is busy without end, or waits for what does not come),
- writes a new entry into its error log ("AudioError140.txt" in its data folder),
- or shows the crash library's window,

and at the end of the inputs it must also end by itself after SIGTERM (the end of a session), in
whatever state the inputs left. A failure prints the seed, the step, the last inputs and the new
log entries, and keeps a picture of the screen and the program's folders.

Boxes the inputs open are answered as a user in a hurry would: a window that stays open for a
few inputs gets Escape, then Return, then (a dialog only) the window manager's close. The exit
question gets Escape (its default is No) before any other input, and Alt+F4 never goes to the
main window, so the inputs never end the program on purpose. Run as root, the program runs as
the user "nobody": its file dialogs cannot reach anything but its own folders and /tmp.
"""
import argparse
import collections
import os
import pwd
import random
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from x_steps import (Program, answers, focused, press, private_folders,  # noqa: E402
                     program_environment, wait_for_main_window, windows)

# The exit question (language text 968): answered No at once.
EXIT_QUESTION = "^Exit Quorvel"
# The crash library's window (its caption 3).
CRASH_TITLE = "^Error occurred"
ERROR_LOG = "AudioError140.txt"
PATIENCE = 120

KEYS = (
    [chr(c) for c in range(ord("a"), ord("z") + 1)]
    + [str(d) for d in range(10)]
    + ["F%d" % n for n in range(1, 13)]
    + ["Up", "Down", "Left", "Right", "Prior", "Next", "Home", "End", "Escape", "Return", "Tab",
       "space", "BackSpace", "Delete", "Insert", "plus", "minus", "KP_Add", "KP_Subtract",
       "comma", "period"]
)
MODIFIED = ["shift", "ctrl", "alt", "ctrl+shift", "ctrl+alt"]


class Failure(Exception):
    pass


def is_dialog(window_id):
    kind = subprocess.run(["xprop", "-id", window_id, "_NET_WM_WINDOW_TYPE"],
                          capture_output=True, text=True).stdout
    return "_NET_WM_WINDOW_TYPE_DIALOG" in kind


def title(window_id):
    return subprocess.run(["xdotool", "getwindowname", window_id], capture_output=True,
                          text=True).stdout.strip()


def xdo(*args):
    subprocess.run(["xdotool", *args], capture_output=True)


class Run:
    def __init__(self, args):
        self.args = args
        self.random = random.Random(args.seed)
        self.last = collections.deque(maxlen=args.last)
        self.step = 0
        self.ages = {}
        self.work = tempfile.mkdtemp(prefix="quorvel-random-run-")
        self.home, self.runtime = private_folders(os.path.join(self.work, "user"))
        self.program = None
        self.log_start = 0
        self.log_path = None

    # ---- set-up ---------------------------------------------------------------------------

    def start(self):
        env = program_environment(self.home, self.runtime, os.path.join(self.work, "user"))
        exe = os.path.abspath(self.args.program)
        command_prefix = []
        if os.geteuid() == 0:
            # Nothing the random input does in a file dialog may reach files outside the run.
            nobody = pwd.getpwnam("nobody")
            for folder, _, files in os.walk(os.path.join(self.work, "user")):
                os.chown(folder, nobody.pw_uid, nobody.pw_gid)
                for name in files:
                    os.chown(os.path.join(folder, name), nobody.pw_uid, nobody.pw_gid)
            os.chmod(self.work, 0o755)
            # The run's folder may lie in a private temporary folder (the tests' own): its
            # parents of ours let the program's user pass through, without listing them.
            parent = os.path.dirname(self.work)
            while parent != os.path.dirname(parent):
                info = os.stat(parent)
                if info.st_uid == os.geteuid() and not info.st_mode & 0o001:
                    os.chmod(parent, (info.st_mode & 0o7777) | 0o001)
                parent = os.path.dirname(parent)
            command_prefix = ["setpriv", "--reuid", str(nobody.pw_uid), "--regid",
                              str(nobody.pw_gid), "--clear-groups", "--"]
        self.program = Program(exe, env, self.work, PATIENCE, prefix=command_prefix)
        self.main = wait_for_main_window(self.program, PATIENCE)
        # What the start wrote into the log is the start's; the run watches what comes after.
        time.sleep(1.0)
        self.log_start = len(self.error_log())

    def error_log(self):
        if not self.log_path:
            for folder, _, files in os.walk(self.home):
                if ERROR_LOG in files:
                    self.log_path = os.path.join(folder, ERROR_LOG)
        if not self.log_path:
            return ""
        with open(self.log_path, encoding="latin-1") as log:
            return log.read()

    # ---- the checks -----------------------------------------------------------------------

    def check(self):
        if not self.program.alive():
            raise Failure(f"the program ended (exit status {self.program.process.returncode})")
        new = self.error_log()[self.log_start:]
        if new.strip():
            raise Failure("new entries in the error log:\n" + new)
        if not answers(self.program.pid, self.args.answer_seconds):
            if not self.program.alive():
                raise Failure(f"the program ended (exit status {self.program.process.returncode})")
            if windows(CRASH_TITLE):
                raise Failure("a fault: the crash window \"Error occurred\" is shown")
            raise Failure(f"the program's user interface did not come back to its event loop "
                          f"within {self.args.answer_seconds} s: it hangs")

    # ---- the inputs -----------------------------------------------------------------------

    def note(self, text):
        self.last.append(f"{self.step}: {text}")

    def look(self):
        """The program's visible windows now: {id: (name, (x, y, width, height))}, two calls of
        xdotool for all of them."""
        base = ["xdotool", "search", "--onlyvisible", "--all", "--pid", str(self.program.pid),
                "--name", ".*"]
        places = subprocess.run(base + ["getwindowgeometry", "--shell", "%@"],
                                capture_output=True, text=True).stdout
        names = subprocess.run(base + ["getwindowname", "%@"], capture_output=True,
                               text=True).stdout.splitlines()
        found, current = [], {}
        for line in places.split():
            key, _, value = line.partition("=")
            current[key] = value
            if key == "SCREEN":
                try:
                    found.append((current["WINDOW"], tuple(int(current[k]) for k in
                                                            ("X", "Y", "WIDTH", "HEIGHT"))))
                except (KeyError, ValueError):
                    pass
                current = {}
        if len(names) != len(found):  # a window came or went between the two calls
            names = [title(window) for window, _ in found]
        return {window: (name, place) for (window, place), name in zip(found, names)}

    def answer_exit_question(self, shown):
        for box, (name, _) in shown.items():
            if re.search(EXIT_QUESTION, name):
                xdo("windowactivate", "--sync", box)
                press("Escape")
                self.note(f"Escape in \"{name}\" (window {box})")

    def dismiss_old_windows(self, shown):
        for window in list(self.ages):
            if window not in shown:
                del self.ages[window]
        for window, (name, _) in shown.items():
            if window == self.main:
                continue
            age = self.ages.get(window, 0) + 1
            self.ages[window] = age
            limit = self.args.box_inputs
            if age < limit:
                continue
            if age == limit or age == limit + 2:
                key = "Escape" if age == limit else "Return"
                xdo("windowactivate", "--sync", window)
                if focused() == window:
                    press(key)
                    self.note(f"{key} in \"{name}\" (window {window}) to close it")
            elif age == limit + 4 and is_dialog(window):
                xdo("windowactivate", "--sync", window)
                if focused() == window:
                    press("alt+F4")
                    self.note(f"Alt+F4 in \"{name}\" (window {window}) to close it")

    def point_in(self, place):
        x, y, w, h = place
        if w < 3 or h < 3:
            return None
        return x + self.random.randrange(1, w - 1), y + self.random.randrange(1, h - 1)

    def one_input(self, shown):
        if not shown:
            return
        windows_now = list(shown)
        # The newest windows are where the user looks: a box or a menu just opened.
        weights = [1.0] * len(windows_now)
        for i, window in enumerate(windows_now):
            if window != self.main and self.ages.get(window, 0) <= 2:
                weights[i] = 4.0
        window = self.random.choices(windows_now, weights)[0]
        name, place = shown[window]
        kind = self.random.choices(
            ["click", "right", "double", "drag", "wheel", "key", "modkey", "switch"],
            [30, 8, 5, 10, 5, 25, 10, 7])[0]
        if kind == "switch":
            xdo("windowactivate", window)
            self.note(f"switch to \"{name}\" (window {window})")
            return
        if kind in ("key", "modkey"):
            key = self.random.choice(KEYS)
            if kind == "modkey":
                key = self.random.choice(MODIFIED) + "+" + key
            # The window manager's close of the main window is the exit question; the other
            # windows may be closed so.
            if key.endswith("alt+F4") and window == self.main:
                key = "F4"
            xdo("windowactivate", "--sync", window, "key", key)
            self.note(f"key {key} in \"{name}\" (window {window})")
            return
        point = self.point_in(place)
        if point is None:
            return
        x, y = point
        if kind == "drag":
            end = self.point_in(place) or point
            xdo("mousemove", str(x), str(y), "mousedown", "1", "mousemove",
                str((x + end[0]) // 2), str((y + end[1]) // 2), "mousemove", str(end[0]),
                str(end[1]), "mouseup", "1")
            self.note(f"drag ({x},{y})-({end[0]},{end[1]}) in \"{name}\" (window {window})")
            return
        if kind == "wheel":
            button = self.random.choice(["4", "5"])
            clicks = str(self.random.randint(1, 3))
            xdo("mousemove", str(x), str(y), "click", "--repeat", clicks, button)
            self.note(f"wheel {'up' if button == '4' else 'down'} x{clicks} at ({x},{y}) in "
                      f"\"{name}\" (window {window})")
            return
        button = "3" if kind == "right" else "1"
        repeat = ["--repeat", "2", "--delay", "80"] if kind == "double" else []
        xdo("mousemove", str(x), str(y), "click", *repeat, button)
        what = {"click": "click", "right": "right click", "double": "double click"}[kind]
        self.note(f"{what} at ({x},{y}) in \"{name}\" (window {window})")

    # ---- the run --------------------------------------------------------------------------

    def run(self):
        self.start()
        print(f"seed {self.args.seed}: the program runs (pid {self.program.pid})", flush=True)
        deadline = time.monotonic() + self.args.seconds
        shown = self.look()
        while self.step < self.args.steps and time.monotonic() < deadline:
            self.step += 1
            # What the last look saw gets the input; a window gone meanwhile takes nothing.
            self.one_input(shown)
            time.sleep(self.random.uniform(0.02, 0.15))
            shown = self.look()
            self.answer_exit_question(shown)
            self.dismiss_old_windows(shown)
            self.check()
        self.note("SIGTERM (the end of the session)")
        self.program.process.send_signal(signal.SIGTERM)
        try:
            code = self.program.process.wait(self.args.end_seconds)
        except subprocess.TimeoutExpired:
            raise Failure(f"the program did not end within {self.args.end_seconds} s of SIGTERM")
        if code != 0:
            raise Failure(f"the program ended with {code} after SIGTERM")
        new = self.error_log()[self.log_start:]
        if new.strip():
            raise Failure("new entries in the error log at the end of the session:\n" + new)
        print(f"seed {self.args.seed}: {self.step} inputs, no fault", flush=True)

    def report(self, failure):
        picture = os.path.join(self.work, "screen.png")
        subprocess.run(["import", "-window", "root", picture], capture_output=True)
        names = [f"  {w} \"{title(w)}\"" for w in windows(".+")]
        print(f"FAIL: seed {self.args.seed}, input {self.step}: {failure}", file=sys.stderr)
        print("the last inputs:\n  " + "\n  ".join(self.last), file=sys.stderr)
        print("windows on the screen:\n" + "\n".join(names), file=sys.stderr)
        if self.program:
            print("the program's output (end):\n" + self.program.output()[-4000:],
                  file=sys.stderr)
        print(f"again: random_run.py --program {self.args.program} --seed {self.args.seed} "
              f"--steps {self.step}", file=sys.stderr)
        print(f"kept: {self.work} (screen.png, the program's folders in user/)", file=sys.stderr)

    def end(self, keep):
        if self.program:
            self.program.end()
        if keep:
            print("kept", self.work)
        else:
            shutil.rmtree(self.work, ignore_errors=True)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--program", required=True)
    parser.add_argument("--seed", type=int, required=True)
    parser.add_argument("--seconds", type=float, default=15.0, help="how long the inputs go on")
    parser.add_argument("--steps", type=int, default=10**9, help="at most this many inputs")
    parser.add_argument("--last", type=int, default=25, help="inputs printed on a failure")
    parser.add_argument("--answer-seconds", type=float, default=10.0,
                        help="a ping unanswered this long is a hang")
    parser.add_argument("--end-seconds", type=float, default=60.0,
                        help="how long the end of the session may take")
    parser.add_argument("--box-inputs", type=int, default=6,
                        help="inputs after which a window other than the main one is closed")
    parser.add_argument("--keep", action="store_true", help="keep the temporary folder")
    args = parser.parse_args()
    run = Run(args)
    failed = False
    try:
        run.run()
    except Failure as failure:
        failed = True
        run.report(failure)
    except SystemExit:
        failed = True
        run.report("the start failed")
        raise
    finally:
        run.end(args.keep or failed)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
