"""Steps the end-to-end scripts share: failing with a message, waiting for a condition, finding
the windows of a title on the X server, pressing keys in them, and running the program in private
folders."""
import argparse
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time


def program_arguments(*extra):
    """The arguments every run of the program under X takes: --program, --screenshot, --keep;
    `extra` adds a script's own (argument name, keywords) pairs. The parsed arguments."""
    parser = argparse.ArgumentParser()
    parser.add_argument("--program", required=True)
    for name, keywords in extra:
        parser.add_argument(name, **keywords)
    parser.add_argument("--screenshot")
    parser.add_argument("--keep", action="store_true", help="keep the temporary folder")
    return parser.parse_args()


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


# ---- the program's controls as its accessibility interface shows them ---------------------

# The interface's object roles (their numbers on the accessibility bus) a user can click.
CLICKABLE_ROLES = {
    7: "check box", 8: "check menu item", 11: "combo box", 29: "label", 33: "menu",
    35: "menu item", 37: "page tab", 43: "push button", 44: "radio button",
    45: "radio menu item", 51: "slider", 52: "spin button", 62: "toggle button",
    32: "list item", 56: "table cell",
}
MENU_BAR_ROLE = 34
STATE_SHOWING, STATE_ENABLED, STATE_CHECKED, STATE_DEFAULT = 25, 8, 4, 39

BUS_CONFIG = """<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <listen>unix:path={socket}</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow user="*"/>
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
"""


class Control:
    """One control on the screen: its role, name, place (x, y, width, height), whether it is
    checked, enabled or a box's default button, and whether it lies in a menu bar."""

    def __init__(self, role, name, place, state, in_menu_bar, window):
        self.role, self.name, self.place, self.in_menu_bar = role, name, place, in_menu_bar
        # The place of the window the control lies in, as the program has it.
        self.window = window
        bits = int(state[0]) | int(state[1]) << 32
        self.checked = bool(bits & 1 << STATE_CHECKED)
        self.enabled = bool(bits & 1 << STATE_ENABLED)
        self.default = bool(bits & 1 << STATE_DEFAULT)

    def centre(self):
        x, y, w, h = self.place
        return x + w // 2, y + h // 2

    def inside(self, place):
        x, y = self.centre()
        px, py, pw, ph = place
        return px <= x < px + pw and py <= y < py + ph

    def __repr__(self):
        return f"{CLICKABLE_ROLES.get(self.role, self.role)} \"{self.name}\" at {self.place}"


class Controls:
    """The program's controls as a screen reader sees them: a private desktop bus with the
    accessibility bus launcher on it, which the program joins (through the environment
    `environment()` gives), and a walk of the program's objects on the accessibility bus that
    lists what is shown and can be clicked. Nothing of the program's own code is asked."""

    LAUNCHER = "/usr/libexec/at-spi-bus-launcher"

    def __init__(self, work, prefix=(), env=None):
        import dbus  # missing: scripts/install-deps installs python3-dbus
        socket = os.path.join(work, "desktop-bus")
        config = os.path.join(work, "desktop-bus.conf")
        with open(config, "w") as out:
            out.write(BUS_CONFIG.format(socket=socket))
        os.chmod(config, 0o644)
        self.processes = [subprocess.Popen([*prefix, "dbus-daemon", "--nofork", "--nopidfile",
                                            "--config-file", config],
                                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)]
        wait_for("the desktop bus", lambda: os.path.exists(socket), 20)
        self.address = "unix:path=" + socket
        launcher_env = dict(env or os.environ, DBUS_SESSION_BUS_ADDRESS=self.address)
        self.processes.append(subprocess.Popen(
            [*prefix, self.LAUNCHER, "--launch-immediately", "--a11y=1"], env=launcher_env,
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL))
        self.desktop = dbus.bus.BusConnection(self.address)
        wait_for("the accessibility bus",
                 lambda: "org.a11y.Bus" in self.desktop.list_names(), 20)
        self.bus = None

    def environment(self):
        return {"DBUS_SESSION_BUS_ADDRESS": self.address, "QT_LINUX_ACCESSIBILITY_ALWAYS_ON": "1"}

    def connect(self):
        import dbus
        if self.bus is None:
            launcher = self.desktop.get_object("org.a11y.Bus", "/org/a11y/bus", introspect=False)
            self.bus = dbus.bus.BusConnection(str(launcher.GetAddress(dbus_interface="org.a11y.Bus")))
        return self.bus

    def shown(self, limit=4000, timeout=2.0):
        """The controls shown now, in the order of the program's object tree; [] when the
        program does not answer."""
        import dbus
        accessible = "org.a11y.atspi.Accessible"
        found = []
        try:
            bus = self.connect()
            # The registry lists the programs again; this connection is the walk's own.
            skip = {bus.get_unique_name()}
            if bus.name_has_owner("org.a11y.atspi.Registry"):
                skip.add(bus.get_name_owner("org.a11y.atspi.Registry"))
            names = [n for n in bus.list_names() if n.startswith(":") and n not in skip]
        except dbus.DBusException:
            return found
        seen = 0
        deadline = time.monotonic() + 4 * timeout

        def walk(name, path, in_menu_bar, depth, window):
            nonlocal seen
            seen += 1
            # A program that does not answer (it hangs, the run's checks say so) ends the walk.
            if seen > limit or depth > 40 or time.monotonic() > deadline:
                return
            node = bus.get_object(name, path, introspect=False)
            try:
                state = node.GetState(dbus_interface=accessible, timeout=timeout)
                role = int(node.GetRole(dbus_interface=accessible, timeout=timeout))
                if depth > 1 and not state[0] & (1 << STATE_SHOWING):
                    return
                children = node.GetChildren(dbus_interface=accessible, timeout=timeout)
                # Disabled ones too: a window a modal box blocks shows its controls so.
                clickable = role in CLICKABLE_ROLES
                if clickable or depth == 1:
                    place = tuple(int(v) for v in node.GetExtents(
                        dbus.UInt32(0), dbus_interface="org.a11y.atspi.Component",
                        timeout=timeout))
                    if depth == 1:
                        window = place
                if clickable:
                    if place[2] > 2 and place[3] > 2 and place[0] > -1000:
                        label = str(node.Get(accessible, "Name",
                                             dbus_interface="org.freedesktop.DBus.Properties",
                                             timeout=timeout))
                        found.append(Control(role, label, place, state, in_menu_bar, window))
            except dbus.DBusException:
                return
            for child_name, child_path in children:
                walk(str(child_name), str(child_path), in_menu_bar or role == MENU_BAR_ROLE,
                     depth + 1, window)

        for name in names:
            walk(name, "/org/a11y/atspi/accessible/root", False, 0, None)
        return found

    def end(self):
        for process in reversed(self.processes):
            if process.poll() is None:
                process.terminate()
                try:
                    process.wait(10)
                except subprocess.TimeoutExpired:
                    process.kill()
                    process.wait()


# ---- a run whose controls are read as a screen reader reads them ------------------------------

CRASH_TITLE = "^Error occurred"


class ControlledRun:
    """The program started in new private folders in a temporary folder, with its controls read
    through its accessibility interface (Controls), taken through its first start to its main
    window; everything it started ends, and the folder goes (unless kept), when the run does.

        with ControlledRun(exe, keep, prepare=lambda home: ...) as run:
            run.click(run.wait_control("Start"))
    """

    def __init__(self, exe, keep=False, prepare=None, patience=120, name="run"):
        self.exe, self.keep, self.prepare, self.patience = exe, keep, prepare, patience
        self.work = tempfile.mkdtemp(prefix=f"quorvel-{name}-")
        self.program = self.controls = self.main = None

    def __enter__(self):
        home, runtime = private_folders(self.work)
        self.home = home
        if self.prepare:
            self.prepare(home)
        env = program_environment(home, runtime, self.work)
        self.controls = Controls(self.work, (), env)
        env.update(self.controls.environment())
        self.program = Program(os.path.abspath(self.exe), env, self.work, self.patience)
        self.main = wait_for_main_window(self.program, self.patience)
        subprocess.run(["xdotool", "windowactivate", "--sync", self.main], capture_output=True)
        return self

    def __exit__(self, *exc):
        if self.program:
            self.program.end()
        if self.controls:
            self.controls.end()
        if self.keep:
            print("kept", self.work)
        else:
            shutil.rmtree(self.work, ignore_errors=True)
        return False

    def alive(self, when):
        """Fails when the program ended or shows the crash window."""
        self.program.check_alive(when)
        if windows(CRASH_TITLE):
            fail(f"the crash window showed {when}:\n" + self.program.output())

    def shown(self, name):
        """The shown controls of this name."""
        return [c for c in self.controls.shown() if c.name == name]

    def control(self, name, enabled=None):
        """The first shown control of this name (enabled or not, where asked), or None."""
        for c in self.shown(name):
            if enabled is None or c.enabled == enabled:
                return c
        return None

    def wait_control(self, name, enabled=None, timeout=60):
        return wait_for(f"\"{name}\" on the screen",
                        lambda: self.alive(f"\"{name}\" showed") or self.control(name, enabled),
                        timeout)

    @staticmethod
    def click(control, double=False, delay_ms=60):
        x, y = control.centre()
        repeat = ["--repeat", "2", "--delay", str(delay_ms)] if double else []
        subprocess.run(["xdotool", "mousemove", str(x), str(y), "click", *repeat, "1"],
                       capture_output=True)

    def windows(self):
        """The program's windows on the screen."""
        return windows(".", self.program.pid)

    def screenshot(self, path):
        if path:
            subprocess.run(["import", "-window", "root", path])
