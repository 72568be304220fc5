#!/usr/bin/python3
"""A seeded run of random user input against the real program on an X server with a window
manager: clicks, right-clicks, double-clicks, drags, wheel turns, keys and window switches, and
clicks and double clicks on the controls the program shows (found through its accessibility
interface, so that every button, picker and menu it has is reached without a list of them here),
drawn from one seed, so that a run that found a fault is run again exactly as it was.

    random_run.py --program QUORVEL --seed N [--seconds S | --steps N] [--keep]

Run it on an X server with a window manager (tests/support/with_xvfb.py --window-manager openbox
starts both). The program starts in a new account (private folders in a temporary folder) and is
taken through its first start; then the inputs come. The run fails when the program

- ends (a crash, or any end the inputs did not ask for),
- stops answering: its user interface's thread does not come back to wait in its event loop
  within --answer-seconds (it is busy without end, or waits for what does not come),
- writes a new entry into its error log ("AudioError140.txt" in its data folder),
- or shows the crash library's window.

A modal box with a menu bar gets a menu opened and a click elsewhere (on the window it blocks,
on itself, on another window). The seed also draws how the run ends: by SIGTERM (the end of a
session) at a moment of the inputs, or by Exit, after clicking every control whose click opened
a window and those not clicked yet, leaving pickers, tool windows and modeless dialogs open.
Either way the program must end within --end-seconds with status 0, its settings file written
and no report in its error log or the crash library's log (the .elf beside the program or in its
data folder). A failure prints the seed, the step, the last inputs and what was found, and keeps
a picture of the screen and the program's folders.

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
from x_steps import (Controls, Program, answers, focused, press, private_folders,  # noqa: E402
                     program_environment, settings_file, wait_for_main_window, windows)

# The exit question (language text 968): answered No at once.
EXIT_QUESTION = "^Exit Quorvel"
# The crash library's window (its caption 3).
CRASH_TITLE = "^Error occurred"
ERROR_LOG = "AudioError140.txt"
# The crash library's log: beside the program, or in its data folder where that is not writable.
DATA_FOLDER = os.path.join(".local", "share", "Dravwerk", "Quorvel Common")
PATIENCE = 120
# Two clicks of a hurried double click, as a user's mouse sends them.
DOUBLE_CLICK_MS = 60
PUSH_BUTTON = 43
# Push and toggle buttons, menu items, check boxes and radio buttons.
COMMAND_ROLES = {PUSH_BUTTON, 62, 35, 7, 44}
# The controls that start and stop a run (the program's own captions in English and German).
START_STOP = re.compile(r"\b(Start|Stop|Stopp)\b")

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


def window_type(window_id):
    return subprocess.run(["xprop", "-id", window_id, "_NET_WM_WINDOW_TYPE"],
                          capture_output=True, text=True).stdout


def is_dialog(window_id):
    return "_NET_WM_WINDOW_TYPE_DIALOG" in window_type(window_id)


def stays_open(window_id):
    """A window that may stay open over an Exit: a tool window or a modeless window."""
    if is_modal(window_id):
        return False
    kind = window_type(window_id)
    if "_UTILITY" in kind or "_NORMAL" in kind:
        return True
    return "_DIALOG" in kind


def title(window_id):
    return subprocess.run(["xdotool", "getwindowname", window_id], capture_output=True,
                          text=True).stdout.strip()


def xdo(*args):
    subprocess.run(["xdotool", *args], capture_output=True)


def is_modal(window_id):
    state = subprocess.run(["xprop", "-id", window_id, "_NET_WM_STATE"], capture_output=True,
                           text=True).stdout
    return "_NET_WM_STATE_MODAL" in state


def size(path):
    try:
        return os.path.getsize(path)
    except OSError:
        return 0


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
        self.controls = None
        self.log_start = 0
        self.log_path = None
        # Controls clicked so far, and those whose click opened a window (the end opens them
        # again): (window name, role, control name).
        self.tried = set()
        self.openers = set()
        self.kinds = {}
        self.main_controls = []
        # How the run ends, drawn from the seed: the session's end (SIGTERM) at a moment of the
        # inputs, or Exit with every window the controls open shown.
        self.ending = self.random.choice(["signal", "exit"])
        self.end_share = self.random.uniform(0.3, 1.0) if self.ending == "signal" else 1.0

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
        self.controls = Controls(os.path.join(self.work, "user"), command_prefix, env)
        env.update(self.controls.environment())
        self.crash_logs = [os.path.join(os.path.dirname(exe), os.path.basename(exe) + ".elf"),
                           os.path.join(self.home, DATA_FOLDER, os.path.basename(exe) + ".elf")]
        self.crash_log_sizes = [size(path) for path in self.crash_logs]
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

    # ---- inputs on the controls the program shows ---------------------------------------------

    def modal_dialog(self, window):
        if window not in self.kinds:
            self.kinds[window] = is_modal(window)
        return self.kinds[window]

    def window_of(self, shown, control):
        """The shown window a control lies in: the one whose place is nearest to that of the
        control's window as the program has it (the window manager's frame may shift the place
        the X server reports by its decoration)."""
        if not control.window:
            return None
        best, distance = None, None
        for window, (_, place) in shown.items():
            d = sum(abs(a - b) for a, b in zip(place, control.window))
            if abs(place[2] - control.window[2]) <= 8 and abs(place[3] - control.window[3]) <= 40 \
                    and (best is None or d < distance):
                best, distance = window, d
        return best

    def find_controls(self, shown):
        """The controls shown now; those of the main window are also kept for while a modal box
        blocks it (a blocked window's toolbars list no controls, but a user still clicks them)."""
        found = self.controls.shown()
        if not any(self.modal_dialog(w) for w in shown if w != self.main):
            self.main_controls = [c for c in found if self.window_of(shown, c) == self.main]
        return found

    def key_of(self, shown, control):
        window = self.window_of(shown, control)
        return (shown[window][0] if window else "", control.role, control.name)

    def click_control(self, shown, control, double=False, what="click"):
        x, y = control.centre()
        repeat = ["--repeat", "2", "--delay", str(DOUBLE_CLICK_MS)] if double else []
        xdo("mousemove", str(x), str(y), "click", *repeat, "1")
        window = self.window_of(shown, control)
        self.note(f"{'double click' if double else what} on {control} in "
                  f"\"{shown[window][0] if window else ''}\" (window {window})")

    def press_control(self, shown, double):
        """Clicks (or double-clicks) a control found on the screen, one not clicked yet where
        there is one; a control whose click opened a window is remembered for the end. A double
        click goes to a start or stop every other time."""
        controls = [c for c in self.find_controls(shown) if self.window_of(shown, c)]
        if not controls:
            return
        untried = [c for c in controls if self.key_of(shown, c) not in self.tried]
        starts = [c for c in controls if START_STOP.search(c.name) and c.enabled]
        if double and starts and self.random.random() < 0.5:
            pool = starts
        else:
            pool = untried if untried and self.random.random() < 0.8 else controls
        control = self.random.choice(pool)
        key = self.key_of(shown, control)
        self.tried.add(key)
        before = self.enabled_beside(shown, control, controls)
        self.click_control(shown, control, double)
        time.sleep(0.25)
        now = self.look()
        if set(now) - set(shown):
            self.openers.add(key)
        elif double and START_STOP.search(control.name) and not control.checked:
            self.check_double_start(shown, control, before)

    def enabled_beside(self, shown, control, controls):
        """The commands enabled in the control's window (not labels, boxes and spinners: their
        names are the values they show)."""
        window = self.window_of(shown, control)
        return {(c.role, c.name) for c in controls if c.role in COMMAND_ROLES
                and c.enabled and self.window_of(shown, c) == window}

    def check_double_start(self, shown, control, before):
        """A double click on a start counts as one click: once the run it started is over, what
        was there to use still is (a response on the screen stays until a new one replaces it)."""
        deadline = time.monotonic() + 20
        while True:
            self.check()
            controls = self.find_controls(shown)
            same = [c for c in controls if (c.role, c.name) == (control.role, control.name)
                    and self.window_of(shown, c) == self.window_of(shown, control)]
            if not same or not same[0].checked or time.monotonic() > deadline:
                break
            time.sleep(0.5)
        if not same or set(self.look()) != set(shown):
            return
        lost = before - self.enabled_beside(shown, control, controls)
        if lost:
            raise Failure(f"a double click on {control} did more than one click: what was "
                          f"there to use is gone after its run: "
                          + ", ".join(f"\"{name}\"" for _, name in sorted(lost)))

    def menu_then_elsewhere(self, shown, window):
        """Opens a menu of the menu bar of `window` and clicks elsewhere: on a control of a
        window it blocks (the main window), on itself, or on another window."""
        name, place = shown[window]
        controls = self.find_controls(shown)
        menus = [c for c in controls if c.in_menu_bar and self.window_of(shown, c) == window]
        if not menus:
            return False
        self.click_control(shown, self.random.choice(menus), what="open the menu")
        time.sleep(self.random.uniform(0.1, 0.4))
        target = self.random.choice(["blocked", "blocked", "itself", "other"])
        others = [w for w in shown if w not in (window, self.main)]
        if target == "blocked" or (target == "other" and not others):
            outside = [c for c in self.main_controls if not c.inside(place)]
            if outside:
                self.click_control(shown, self.random.choice(outside), what="then click")
                return True
            target = "itself"
        if target == "other" and others:
            window = self.random.choice(others)
            name, place = shown[window]
        point = self.point_in(place)
        if point:
            xdo("mousemove", str(point[0]), str(point[1]), "click", "1")
            self.note(f"then click at {point} in \"{name}\" (window {window})")
        return True

    def one_input(self, shown):
        if not shown:
            return
        # A menu over a modal box (or a tool window) and a click elsewhere: what a user in a
        # hurry does, and the box waits a few inputs for it.
        menu_windows = [w for w in shown if w != self.main and self.ages.get(w, 0) < 3
                        and self.modal_dialog(w)]
        if menu_windows and self.random.random() < 0.5:
            if self.menu_then_elsewhere(shown, self.random.choice(menu_windows)):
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
            ["click", "right", "double", "drag", "wheel", "key", "modkey", "switch", "control",
             "double control"],
            [20, 6, 4, 8, 4, 18, 8, 6, 30, 8])[0]
        if kind in ("control", "double control"):
            self.press_control(shown, kind == "double control")
            return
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
        repeat = (["--repeat", "2", "--delay", str(DOUBLE_CLICK_MS)] if kind == "double"
                  else [])
        xdo("mousemove", str(x), str(y), "click", *repeat, button)
        what = {"click": "click", "right": "right click", "double": "double click"}[kind]
        self.note(f"{what} at ({x},{y}) in \"{name}\" (window {window})")

    # ---- the run --------------------------------------------------------------------------

    def run(self):
        self.start()
        print(f"seed {self.args.seed}: the program runs (pid {self.program.pid}); it ends by "
              f"{'Exit' if self.ending == 'exit' else 'SIGTERM'}", flush=True)
        deadline = time.monotonic() + self.args.seconds * self.end_share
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
        if self.ending == "exit":
            self.open_all_then_exit()
        else:
            self.note("SIGTERM (the end of the session)")
            asked = time.time()
            self.program.process.send_signal(signal.SIGTERM)
            self.check_end("SIGTERM", asked)
        print(f"seed {self.args.seed}: {self.step} inputs, no fault", flush=True)

    def open_all_then_exit(self):
        """Clicks controls not clicked yet (which finds more that open a window), then every
        control whose click opened a window, leaving pickers, tool windows and modeless dialogs
        open; then Exit, answered Yes."""
        shown = self.look()
        for phase in ("explore", "open"):
            clicked = set()
            for _ in range(self.args.end_clicks // 2):
                controls = [c for c in self.find_controls(shown)
                            if self.window_of(shown, c) and not c.in_menu_bar]
                if phase == "explore":
                    pool = [c for c in controls if self.key_of(shown, c) not in self.tried]
                else:
                    pool = [c for c in controls if self.key_of(shown, c) in self.openers
                            and self.key_of(shown, c) not in clicked]
                if not pool:
                    break
                self.step += 1
                control = self.random.choice(pool)
                key = self.key_of(shown, control)
                clicked.add(key)
                self.tried.add(key)
                self.click_control(shown, control)
                time.sleep(0.3)
                now = self.look()
                self.answer_exit_question(now)
                for window in set(now) - set(shown):
                    self.openers.add(key)
                    # A modal box and a menu would stop the Exit: they go; the rest stays.
                    if not stays_open(window):
                        xdo("windowactivate", "--sync", window)
                        press("Escape")
                        self.note(f"Escape in \"{now[window][0]}\" (window {window})")
                time.sleep(0.1)
                shown = self.look()
                self.check()
        self.step += 1
        self.note("Exit: the window manager's close of the main window, answered Yes")
        asked = time.time()
        question = None
        deadline = time.monotonic() + PATIENCE
        while not question and time.monotonic() < deadline and self.program.alive():
            # What else is open and would keep the question away (a box, a menu) gets Escape.
            shown = self.look()
            for window in shown:
                if window != self.main and not stays_open(window):
                    xdo("windowactivate", "--sync", window)
                    press("Escape")
            xdo("windowactivate", "--sync", self.main)
            press("alt+F4")
            for _ in range(50):
                question = windows(EXIT_QUESTION, self.program.pid)
                if question or not self.program.alive():
                    break
                time.sleep(0.1)
        if question:
            shown = self.look()
            buttons = [c for c in self.controls.shown() if c.role == PUSH_BUTTON
                       and self.window_of(shown, c) == question[0]]
            # Yes and No, No the default.
            yes = [c for c in buttons if not c.default]
            if len(buttons) != 2 or len(yes) != 1:
                raise Failure("the exit question shows no Yes: " + repr(buttons))
            self.click_control(shown, yes[0])
        self.check_end("Exit", asked)

    def check_end(self, how, asked):
        """The program ends within --end-seconds with status 0, with its settings file written
        and no report of a fault."""
        try:
            code = self.program.process.wait(self.args.end_seconds)
        except subprocess.TimeoutExpired:
            raise Failure(f"the program did not end within {self.args.end_seconds} s of {how}")
        if code != 0:
            raise Failure(f"the program ended with {code} after {how}")
        new = self.error_log()[self.log_start:]
        if new.strip():
            raise Failure(f"new entries in the error log at the end ({how}):\n" + new)
        for path, before in zip(self.crash_logs, self.crash_log_sizes):
            if size(path) > before:
                raise Failure(f"a crash report in {path} at the end ({how})")
        settings = settings_file(self.home)
        if settings is None or os.path.getmtime(settings) < asked - 1.0:
            raise Failure(f"the settings file was not written at the end ({how}): {settings}")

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
        if self.controls:
            self.controls.end()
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
    parser.add_argument("--end-clicks", type=int, default=40,
                        help="controls clicked at most before an Exit")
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
