#!/usr/bin/python3
"""The system ends the program's session (SIGTERM at a shut-down, SIGHUP when the desktop logs
out), on a real X server: what the run changed is kept as after Exit. A first start in a new
account asks for the language file; the user takes the one offered and dismisses the first-start
box; the signal comes while the main window runs. The program ends by itself, its settings file
holds the language, and a second start comes up without asking for it.

Run on an X server (tests/support/with_xvfb.py starts one of its own):
  session_end_under_xvfb.py --program QUORVEL --signal TERM|HUP [--keep]

The program runs from its build folder (where its language files are) with HOME and the
desktop's folders in a temporary folder.
"""
import argparse
import configparser
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "support"))
from x_steps import fail, wait_for, windows  # noqa: E402

# Window names as xdotool matches them (regular expressions).
MAIN_TITLE = "^QUORVEL V 1.40$"
LANGUAGE_TITLE = "^Please select language file"
# What a start in a new account shows before the main window: the language file, the first-start
# box, the picture of how to connect the hardware. Return takes what each offers.
ANSWERED = (LANGUAGE_TITLE, "^Quorvel$", "^Connecting the hardware")
SETTINGS_FILE = "ZORSettings140.ini"
# Only a broken program, or one on a machine busy with the other tests, comes near these.
PATIENCE = 120


def focused():
    result = subprocess.run(["xdotool", "getwindowfocus"], capture_output=True, text=True)
    return result.stdout.strip()


def answer(title, program):
    """Return in each window named TITLE, once it has the keyboard; then waits until it is gone.

    The key goes whole (press and release) to the window with the focus. `key --window` decides
    for each half on its own: the press, sent while the window has the focus, closes it and moves
    the focus on, so the release goes to the closed window alone, the server holds Return down
    and repeats it into every window that comes next."""
    for box in windows(title):
        if focused() != box:
            # Not yet given the focus by the program: given it here, as by a click.
            subprocess.run(["xdotool", "windowfocus", box], capture_output=True)
            continue
        subprocess.run(["xdotool", "key", "Return"], capture_output=True)

        def taken():
            program.check_alive(f"it took Return in \"{title}\"")
            return box not in windows(title)
        wait_for(f"\"{title}\" to take Return", taken, PATIENCE)


def settings_file(home):
    for folder, _, files in os.walk(home):
        if SETTINGS_FILE in files:
            return os.path.join(folder, SETTINGS_FILE)
    return None


def stored_language(home):
    path = settings_file(home)
    if path is None:
        return ""
    ini = configparser.ConfigParser(strict=False, interpolation=None)
    ini.optionxform = str.lower
    ini.read(path, encoding="latin-1")
    return ini.get("Allgemein", "sprache", fallback="") if ini.has_section("Allgemein") else ""


class Program:
    def __init__(self, exe, home, runtime, work):
        env = dict(os.environ)
        env.update({"HOME": home, "XDG_CONFIG_HOME": os.path.join(home, ".config"),
                    "XDG_DATA_HOME": os.path.join(home, ".local", "share"),
                    "XDG_CACHE_HOME": os.path.join(home, ".cache"),
                    "XDG_RUNTIME_DIR": runtime, "TMPDIR": work, "QT_QPA_PLATFORM": "xcb"})
        self.log = open(os.path.join(work, "program.log"), "a+")
        self.process = subprocess.Popen([exe], cwd=os.path.dirname(exe), env=env,
                                        stdout=self.log, stderr=self.log)

    def alive(self):
        return self.process.poll() is None

    def check_alive(self, what):
        if not self.alive():
            self.log.seek(0)
            fail(f"the program ended ({self.process.returncode}) before {what}:\n"
                 + self.log.read())

    def end_by(self, number, who):
        """Sends the signal; the exit status once the program ended by itself."""
        self.process.send_signal(number)
        try:
            return self.process.wait(PATIENCE)
        except subprocess.TimeoutExpired:
            fail(f"{who} did not end after {signal.Signals(number).name}")

    def end(self):
        if self.alive():
            self.process.kill()
            self.process.wait()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--program", required=True)
    parser.add_argument("--signal", required=True, choices=("TERM", "HUP"))
    parser.add_argument("--keep", action="store_true", help="keep the temporary folder")
    args = parser.parse_args()
    number = getattr(signal, "SIG" + args.signal)
    exe = os.path.abspath(args.program)

    work = tempfile.mkdtemp(prefix="quorvel-session-end-")
    home = os.path.join(work, "home")
    os.makedirs(home)
    # The runtime folder is the user's alone, as the desktop makes it.
    runtime = os.path.join(work, "runtime")
    os.makedirs(runtime)
    os.chmod(runtime, 0o700)
    programs = []
    try:
        # First start: the language file offered is taken, the first-start box answered.
        first = Program(exe, home, runtime, work)
        programs.append(first)

        def main_window_or_answer():
            first.check_alive("its main window appeared")
            for title in ANSWERED:
                answer(title, first)
            return windows(MAIN_TITLE)
        wait_for("the main window", main_window_or_answer, PATIENCE)
        if stored_language(home):
            fail("the language was stored before the end: the test shows nothing")

        code = first.end_by(number, "the program")
        if code != 0:
            fail(f"the program ended with {code} after SIG{args.signal}, not as after Exit")
        language = stored_language(home)
        if not language:
            fail(f"SIG{args.signal} lost the language chosen in the run: "
                 f"{settings_file(home) or 'no settings file'}")
        print("stored language:", language)

        # Second start: straight to the main window, without the language question.
        second = Program(exe, home, runtime, work)
        programs.append(second)

        def main_window_or_question():
            second.check_alive("its main window appeared")
            if windows(LANGUAGE_TITLE):
                fail("the second start asked for the language again")
            for title in ANSWERED[1:]:
                answer(title, second)
            return windows(MAIN_TITLE)
        wait_for("the main window of the second start", main_window_or_question, PATIENCE)
        code = second.end_by(number, "the second start")
        if code != 0:
            fail(f"the second start ended with {code} after SIG{args.signal}")
        if stored_language(home) != language:
            fail("the second end changed the stored language")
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
