#!/usr/bin/python3
"""The system ends the program's session (SIGTERM at a shut-down, SIGHUP when the desktop logs
out), on a real X server: what the run changed is kept as after Exit, and nothing waits for an
answer.

1. A first start in a new account asks for the language file; the user takes the one offered and
   dismisses the first-start box; the signal comes while the main window runs. The program ends
   by itself and its settings file holds the language.
2. A second start comes up without asking for the language. The user opens SETUP -> Display and
   raises the label size without saving the page; the signal comes. The program ends by itself
   (no "Apply changes?" waits for an answer) and the page's edit is kept.
3. The settings say the window was last 1920 x 1050 at the top left. A third start gets the
   signal while it still shows "Connecting the hardware": the window never showed, and the stored
   placement stays as it was.
4. A first start in another new account gets the signal while its first box ("No settings file
   was found") is up. Neither that box nor a later window of the start waits for an answer: the
   program ends by itself, without the main window, and keeps the language taken.
5. A first start in a third new account gets the signal while the picture of how to connect the
   hardware is up, its boxes answered: the program ends by itself, without the main window, and
   keeps the language taken.

Run on an X server (tests/support/with_xvfb.py starts one of its own):
  session_end_under_xvfb.py --program QUORVEL --signal TERM|HUP [--keep]

The program runs from its build folder (where its language files are) with HOME and the
desktop's folders in a temporary folder.
"""
import argparse
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "support"))
from x_steps import (FIRST_START, LANGUAGE_TITLE, Program, answer, answers,  # noqa: E402
                     fail, main_window, press, private_folders, program_environment,
                     settings_file, stored_language, stored_setting, wait_for,
                     wait_for_main_window, windows)

HARDWARE_TITLE = "^Connecting the hardware"
# Only a broken program, or one on a machine busy with the other tests, comes near these.
PATIENCE = 120


def window_geometry(window):
    out = subprocess.run(["xdotool", "getwindowgeometry", "--shell", window],
                         capture_output=True, text=True).stdout
    values = dict(line.split("=", 1) for line in out.split() if "=" in line)
    return tuple(int(values[k]) for k in ("X", "Y", "WIDTH", "HEIGHT"))


def settled(program):
    """Waits until the program has taken the input it was given: the input reaches it within a
    moment, and it is back waiting in its event loop."""
    time.sleep(0.3)
    if not answers(program.pid, PATIENCE):
        fail("the program stopped answering:\n" + program.output())


def ended_by(program, number, name, who):
    code = program.end_by(number, who)
    if code != 0:
        fail(f"{who} ended with {code} after SIG{name}, not as after Exit")


def label_size(home, preset):
    return stored_setting(home, f"GUI {preset}", "sgLabel")


def set_placement(home, left, top, right, bottom):
    """Writes the window's placement into the settings file, as an earlier run left it."""
    path = settings_file(home)
    with open(path, encoding="latin-1") as ini:
        text = ini.read()
    for key, value in (("Left", left), ("Top", top), ("Right", right), ("Bottom", bottom),
                       ("Mode", 1)):
        text, found = re.subn(rf"(?im)^{key}=.*$", f"{key}={value}", text)
        if not found:
            text = re.sub(r"(?im)^\[Allgemein\]$", f"[Allgemein]\n{key}={value}", text)
    with open(path, "w", encoding="latin-1") as ini:
        ini.write(text)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--program", required=True)
    parser.add_argument("--signal", required=True, choices=("TERM", "HUP"))
    parser.add_argument("--keep", action="store_true", help="keep the temporary folder")
    args = parser.parse_args()
    number = getattr(signal, "SIG" + args.signal)
    exe = os.path.abspath(args.program)

    work = tempfile.mkdtemp(prefix="quorvel-session-end-")
    home, runtime = private_folders(work)
    env = program_environment(home, runtime, work)
    programs = []

    def start():
        program = Program(exe, env, work, PATIENCE)
        programs.append(program)
        return program
    try:
        # 1. First start: the language file offered is taken, the first-start box answered.
        first = start()
        wait_for_main_window(first, PATIENCE)
        if stored_language(home):
            fail("the language was stored before the end: the test shows nothing")
        ended_by(first, number, args.signal, "the program")
        language = stored_language(home)
        if not language:
            fail(f"SIG{args.signal} lost the language chosen in the run: "
                 f"{settings_file(home) or 'no settings file'}")
        print("stored language:", language)
        preset = stored_setting(home, "Allgemein", "GUI")
        before = label_size(home, preset)
        if not before:
            fail(f"no label size stored for the colour preset {preset!r}")

        # 2. Second start: straight to the main window; an edited settings page when the
        # signal comes.
        second = start()

        def main_window_or_question():
            second.check_alive("its main window appeared")
            if windows(LANGUAGE_TITLE):
                fail("the second start asked for the language again")
            for title in FIRST_START[1:]:
                answer(title, second, PATIENCE)
            return main_window(second)
        main = wait_for("the main window of the second start", main_window_or_question,
                        PATIENCE)
        subprocess.run(["xdotool", "windowactivate", "--sync", main], capture_output=True)
        # SETUP -> Display (the menu's first entry).
        press("alt+s")
        wait_for("the SETUP menu", lambda: len(windows(".*", second.pid)) > 1, PATIENCE)
        press("Return")
        wait_for("the SETUP menu to close", lambda: len(windows(".*", second.pid)) == 1,
                 PATIENCE)
        # The page fills the window; its label size sits at the right, 649 pixels below the
        # window's top on this screen. A click into it, and Up raises it by one.
        settled(second)  # the page is up and laid out
        x, y, width, _ = window_geometry(main)
        subprocess.run(["xdotool", "mousemove", str(x + width - 72), str(y + 649), "click", "1"],
                       capture_output=True)
        press("Up")
        settled(second)  # the edit is made
        if args.keep:
            subprocess.run(["import", "-window", "root", os.path.join(work, "edited.png")],
                           capture_output=True)
        ended_by(second, number, args.signal, "the second start with an edited page")
        if stored_language(home) != language:
            fail("the second end changed the stored language")
        after = label_size(home, preset)
        if after != str(int(before) + 1):
            fail(f"the page's edit was lost: label size {after}, {int(before) + 1} expected")

        # 3. Third start: the signal comes while the start-up still shows the hook-up picture.
        set_placement(home, 0, 0, 1920, 1050)
        third = start()

        def hardware_window():
            third.check_alive("it showed \"Connecting the hardware\"")
            return windows(HARDWARE_TITLE, third.pid)
        wait_for("\"Connecting the hardware\"", hardware_window, PATIENCE)
        ended_by(third, number, args.signal, "the third start during its start-up")
        stored = tuple(stored_setting(home, "Allgemein", key)
                       for key in ("Left", "Top", "Right", "Bottom"))
        if stored != ("0", "0", "1920", "1050"):
            fail(f"the window that never showed stored the placement {stored}, not the one it "
                 "was given (0, 0, 1920, 1050)")
        # 4. A first start in a new account; the signal comes while its first box is up.
        fresh_home, fresh_runtime = private_folders(os.path.join(work, "fresh"))
        fresh = Program(exe, program_environment(fresh_home, fresh_runtime, work), work, PATIENCE)
        programs.append(fresh)
        wait_for("the language file", lambda: windows(LANGUAGE_TITLE, fresh.pid), PATIENCE)
        answer(LANGUAGE_TITLE, fresh, PATIENCE)

        def first_box():
            fresh.check_alive("it showed its first box")
            return windows(FIRST_START[1], fresh.pid)
        wait_for("the first box of the start", first_box, PATIENCE)
        settled(fresh)
        # What the start shows after the signal, while the program ends by itself.
        shown_after = set()

        def ended():
            if main_window(fresh):
                shown_after.add("the main window")
            if windows(HARDWARE_TITLE, fresh.pid):
                shown_after.add(HARDWARE_TITLE)
            return not fresh.alive()
        fresh.process.send_signal(number)
        wait_for(f"the first start to end after SIG{args.signal}", ended, PATIENCE)
        if fresh.process.returncode != 0:
            fail(f"the first start ended with {fresh.process.returncode} after SIG{args.signal}")
        if shown_after:
            fail(f"the start went on to show {sorted(shown_after)} after the signal")
        if not stored_language(fresh_home):
            fail(f"SIG{args.signal} during the first box lost the language taken")

        # 5. A first start in another new account; the signal comes while the hook-up picture
        # is up, after the start's boxes were answered.
        hookup_home, hookup_runtime = private_folders(os.path.join(work, "hookup"))
        hookup = Program(exe, program_environment(hookup_home, hookup_runtime, work), work,
                         PATIENCE)
        programs.append(hookup)

        def hookup_picture():
            hookup.check_alive("it showed \"Connecting the hardware\"")
            for title in FIRST_START[:2]:
                answer(title, hookup, PATIENCE)
            return windows(HARDWARE_TITLE, hookup.pid)
        wait_for("\"Connecting the hardware\" of a first start", hookup_picture, PATIENCE)
        settled(hookup)
        if stored_language(hookup_home):
            fail("the language was stored before the end: the test shows nothing")
        shown_after.clear()

        def hookup_ended():
            if main_window(hookup):
                shown_after.add("the main window")
            return not hookup.alive()
        hookup.process.send_signal(number)
        wait_for(f"the first start to end after SIG{args.signal} during the hook-up picture",
                 hookup_ended, PATIENCE)
        if hookup.process.returncode != 0:
            fail(f"the first start ended with {hookup.process.returncode} after "
                 f"SIG{args.signal} during the hook-up picture")
        if shown_after:
            fail(f"the start went on to show {sorted(shown_after)} after the signal")
        if stored_language(hookup_home) != language:
            fail(f"SIG{args.signal} during the hook-up picture lost the language taken: "
                 f"{stored_language(hookup_home)!r} in "
                 f"{settings_file(hookup_home) or 'no settings file'}")
        print("PASS")
    finally:
        for program in programs:
            program.end()
        if args.keep:
            print("kept", work)
        else:
            shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
