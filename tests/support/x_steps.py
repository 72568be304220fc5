"""Steps the end-to-end scripts share: failing with a message, waiting for a condition, finding
the windows of a title on the X server, pressing keys in them, and running the program in private
folders."""
import os
import signal
import subprocess
import sys
import time


def fail(text):
    print("FAIL: " + text, file=sys.stderr)
    sys.exit(1)


# How long a wait for a process may take before the process's threads are shown (their call
# stacks), and how long their reading may take.
STUCK_SECONDS = 60
STACKS_SECONDS = 120


def thread_stacks(pid):
    """Every thread's call stack of process `pid`, read by the debugger, as text."""
    try:
        read = subprocess.run(["gdb", "-p", str(pid), "-batch", "-nx", "-ex", "set pagination off",
                               "-ex", "thread apply all bt"],
                              capture_output=True, text=True, timeout=STACKS_SECONDS)
        return read.stdout + read.stderr
    except (OSError, subprocess.TimeoutExpired) as error:
        return f"the stacks of process {pid} could not be read: {error}"


def print_stacks(pid, why):
    """Prints the call stacks of process `pid` and of the processes it started, so that a hang
    leaves its stacks in the output of the test."""
    pids = [pid]
    for entry in os.listdir("/proc"):
        try:
            with open(f"/proc/{entry}/stat") as stat:
                if entry.isdigit() and int(stat.read().rsplit(")", 1)[1].split()[1]) == pid:
                    pids.append(int(entry))
        except (OSError, IndexError, ValueError):
            continue
    for each in pids:
        print(f"--- {why}: the threads of process {each} ---\n{thread_stacks(each)}", flush=True)


def wait_for(what, condition, timeout, stuck_pid=None):
    """Polls condition() until it gives something true; fails after the time-out. Each wait
    prints how long it took, so that a slow step shows in the log of a run that failed. With
    `stuck_pid`, a wait that lasts STUCK_SECONDS prints that process's call stacks (and again
    when it fails)."""
    start = time.monotonic()
    deadline = start + timeout
    shown = stuck_pid is None
    while time.monotonic() < deadline:
        value = condition()
        if value:
            print(f"{what}: {time.monotonic() - start:.1f} s", flush=True)
            return value
        if not shown and time.monotonic() - start > STUCK_SECONDS:
            shown = True
            print_stacks(stuck_pid, f"still waiting for {what} after {STUCK_SECONDS} s")
        time.sleep(0.1)
    if stuck_pid is not None:
        print_stacks(stuck_pid, f"timed out waiting for {what}")
    fail(f"timed out waiting for {what} ({timeout} s)")


def windows(title, pid=None):
    """The visible windows whose name matches `title` (a regular expression), of `pid` if given."""
    command = ["xdotool", "search", "--onlyvisible", "--name", title]
    if pid is not None:
        # Both conditions: xdotool matches either of them by default.
        command[2:2] = ["--all", "--pid", str(pid)]
    return subprocess.run(command, capture_output=True, text=True).stdout.split()


def focused():
    """The window that has the keyboard focus (its id as xdotool prints it)."""
    result = subprocess.run(["xdotool", "getwindowfocus"], capture_output=True, text=True)
    return result.stdout.strip()


def press(*keys):
    """Presses and releases each key (xdotool key names) in the window with the focus.

    The key goes whole to the window with the focus. `key --window` decides for each half on its
    own: a press that closes a window moves the focus on, the release goes to the closed window
    alone, and the server holds the key down and repeats it into every window that comes next."""
    subprocess.run(["xdotool", "key", *keys], capture_output=True)


def answer(title, program, patience, key="Return"):
    """Presses KEY in each window named TITLE once it has the keyboard; then waits until it is
    gone. A window not given the focus yet by the program is given it here, as by a click."""
    for box in windows(title):
        if focused() != box:
            subprocess.run(["xdotool", "windowfocus", box], capture_output=True)
            continue
        press(key)

        def taken():
            program.check_alive(f"it took {key} in \"{title}\"")
            return box not in windows(title)
        wait_for(f"\"{title}\" to take {key}", taken, patience)


def program_environment(home, runtime, work):
    """The environment of a program run with HOME and the desktop's folders under `home`, its
    runtime folder `runtime` and its temporary files in `work`, on the display of this one."""
    env = dict(os.environ)
    env.update({"HOME": home, "XDG_CONFIG_HOME": os.path.join(home, ".config"),
                "XDG_DATA_HOME": os.path.join(home, ".local", "share"),
                "XDG_CACHE_HOME": os.path.join(home, ".cache"),
                "XDG_RUNTIME_DIR": runtime, "TMPDIR": work, "QT_QPA_PLATFORM": "xcb"})
    return env


def private_folders(work):
    """(home, runtime) made fresh in `work`; the runtime folder is the user's alone, as the
    desktop makes it."""
    home = os.path.join(work, "home")
    runtime = os.path.join(work, "runtime")
    os.makedirs(home, exist_ok=True)
    os.makedirs(runtime, exist_ok=True)
    os.chmod(runtime, 0o700)
    return home, runtime


class Program:
    """The program run from its build folder (where its language files are) in the environment
    given; its output goes to `work`/program.log."""

    def __init__(self, exe, env, work, patience=120, arguments=(), prefix=()):
        """`prefix`: a command that runs the program in its place (and keeps its process)."""
        self.patience = patience
        self.log = open(os.path.join(work, "program.log"), "a+")
        self.process = subprocess.Popen([*prefix, exe, *arguments], cwd=os.path.dirname(exe),
                                        env=env, stdout=self.log, stderr=self.log)
        self.pid = self.process.pid

    def alive(self):
        return self.process.poll() is None

    def output(self):
        self.log.flush()
        self.log.seek(0)
        return self.log.read()

    def check_alive(self, what):
        if not self.alive():
            fail(f"the program ended ({self.process.returncode}) before {what}:\n"
                 + self.output())

    def wait_end(self, who="the program", why="its end"):
        """The exit status once the program ended by itself; fails after the patience."""
        try:
            return self.process.wait(self.patience)
        except subprocess.TimeoutExpired:
            fail(f"{who} did not end after {why}:\n" + self.output())

    def end_by(self, number, who="the program"):
        """Sends the signal; the exit status once the program ended by itself."""
        self.process.send_signal(number)
        return self.wait_end(who, signal.Signals(number).name)

    def end(self):
        if self.alive():
            self.process.kill()
            self.process.wait()


# ---- the program's own windows and files ---------------------------------------------------

# Window names as xdotool matches them (regular expressions). The X platform adds the program's
# name to a window's own title ("Quorvel — QUORVEL V 1.40"); a window without a title of its own
# (the main window, but also the splash) is named with the program's name alone.
MAIN_TITLE = "^QUORVEL V 1.40$"
LANGUAGE_TITLE = "^Please select language file"
# The start-up's status window, shown until the start-up is through (the splash goes with it).
START_STATUS_TITLE = "^Start Quorvel"
# What a start shows before the main window: in a new account the language file, the boxes of a
# new settings file and of the first start, and on every start the picture of how to connect
# the hardware. Return takes what each offers.
FIRST_START = (LANGUAGE_TITLE, "^Quorvel( — |$)", "^Connecting the hardware")
SETTINGS_FILE = "ZORSettings140.ini"


def main_window(program):
    """The program's main window once the start-up is through (the splash bears its name too,
    but is gone with the start-up's status window); None before."""
    if windows(START_STATUS_TITLE, program.pid):
        return None
    shown = windows(MAIN_TITLE, program.pid)
    return shown[0] if shown else None


def wait_for_main_window(program, patience, answered=FIRST_START):
    """Answers the start's windows until the main window shows; its window id."""
    def main_window_or_answer():
        program.check_alive("its main window appeared")
        for title in answered:
            answer(title, program, patience)
        return main_window(program)
    return wait_for("the main window", main_window_or_answer, patience)


def settings_file(home):
    for folder, _, files in os.walk(home):
        if SETTINGS_FILE in files:
            return os.path.join(folder, SETTINGS_FILE)
    return None


def stored_setting(home, section, key):
    """A value of the settings file ("" when the file, the section or the key is missing)."""
    import configparser
    path = settings_file(home)
    if path is None:
        return ""
    ini = configparser.ConfigParser(strict=False, interpolation=None)
    ini.optionxform = str.lower
    ini.read(path, encoding="latin-1")
    return ini.get(section, key.lower(), fallback="") if ini.has_section(section) else ""


def stored_language(home):
    return stored_setting(home, "Allgemein", "Sprache")



# The calls a thread makes to wait in an event loop (x86-64 numbers: poll, ppoll, epoll_wait,
# epoll_pwait, epoll_pwait2).
WAITING_CALLS = {"7", "271", "232", "281", "441"}


def in_event_loop(pid):
    """True while the process's main thread (its user interface) waits in its event loop for
    something to do; None when that cannot be read (the process is gone)."""
    try:
        with open(f"/proc/{pid}/syscall") as call:
            return call.read().split()[0] in WAITING_CALLS
    except (OSError, IndexError):
        return None


def answers(pid, seconds):
    """True once the program's user interface is back waiting in its event loop; False when it
    was not within `seconds` (it hangs: a thread that stays busy or waits for something that
    does not come never gets there)."""
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        waiting = in_event_loop(pid)
        if waiting is None:
            return False
        if waiting:
            return True
        time.sleep(0.005)
    return False


def screen_part(x, y, width, height):
    """The pixels of a part of the screen, as bytes to compare."""
    return subprocess.run(["import", "-window", "root", "-crop", f"{width}x{height}+{x}+{y}",
                           "rgb:-"], capture_output=True).stdout
