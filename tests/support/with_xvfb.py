#!/usr/bin/env python3
"""Runs a command on an X server of its own and ends the server with it.

    with_xvfb.py [--screen WxHxD] [--window-manager PROGRAM] -- COMMAND [ARG...]

The server (Xvfb) is started on a display number drawn at random from a wide range and tells
when it listens (-displayfd); a number another server holds makes it fail at once, and another
number is tried. Tests started side by side, by one run of the suite or by several, so never
share a display: the server's own lock decides, not a look for a free number that another test
could overtake. Nor does a server take the number one that just ended had: letting the server
pick, it takes the lowest free one, and a server still ending could remove the new one's socket
(a client then could not connect). The command runs with DISPLAY set to the server's display;
its exit status is this script's. The server ends with the script, however the script ends.
The command runs with HOME and the desktop's folders in a temporary folder of its own
(private_home.py), removed after it. With --window-manager the command starts once that window
manager manages the screen (it has announced itself on the root window), and the manager ends
with the server: stacking and activation are then the manager's, as on a desktop.
"""

import argparse
import ctypes
import os
import random
import select
import signal
import subprocess
import sys
import tempfile
import time

from private_home import private_environment, run_forwarding

PR_SET_PDEATHSIG = 1
START_SECONDS = 60


def end_with_parent():
    """In the server's process: ends it when this script ends, even by SIGKILL."""
    ctypes.CDLL(None, use_errno=True).prctl(PR_SET_PDEATHSIG, signal.SIGTERM)


DISPLAYS = range(1000, 60000)
ATTEMPTS = 20


def start_server(screen):
    """Starts Xvfb; (process, display) once it listens, or exits with a message. The server's
    own output goes to the file `server.said` (read by server_state)."""
    errors = b""
    for _ in range(ATTEMPTS):
        number = random.choice(DISPLAYS)
        read_end, write_end = os.pipe()
        # Its output goes to a file: a pipe nobody reads while the tests run would stop the
        # server once full.
        said = tempfile.TemporaryFile()
        server = subprocess.Popen(
            ["Xvfb", ":%d" % number, "-displayfd", str(write_end), "-screen", "0", screen,
             "-nolisten", "tcp"],
            pass_fds=(write_end,), stdout=subprocess.DEVNULL, stderr=said,
            preexec_fn=end_with_parent)
        server.said = said
        os.close(write_end)
        told = b""
        deadline = time.monotonic() + START_SECONDS
        while not told.endswith(b"\n"):
            left = deadline - time.monotonic()
            ready, _, _ = select.select([read_end], [], [], max(left, 0))
            chunk = os.read(read_end, 16) if ready else b""
            if not chunk:
                break
            told += chunk
        os.close(read_end)
        if told.endswith(b"\n"):
            return server, ":" + told.decode().strip()
        server.kill()
        server.wait()
        errors = server_output(server)
        if not ready:
            sys.exit("with_xvfb: Xvfb did not start: no display after %d s" % START_SECONDS)
        # Ended before listening: the display is most likely another server's; another one.
    sys.exit("with_xvfb: Xvfb did not start on any of %d displays: %s" %
             (ATTEMPTS, errors.decode(errors="replace").strip()))


def server_output(server):
    server.said.seek(0)
    return server.said.read()


def server_state(server, display):
    """Whether the server still runs, and what it said: for the output of a failed command, so
    that a display that went away shows why."""
    state = "still runs" if server.poll() is None else "ended with %s" % server.returncode
    said = server_output(server).decode(errors="replace").strip()
    return "with_xvfb: the X server %s %s%s" % (display, state,
                                                ("; it said:\n" + said) if said else "")


def start_window_manager(program, environment):
    """Starts the window manager; returns its process once it manages the screen. A manager
    that ends before it manages the screen (seen on a loaded machine) is started again."""
    told = ""
    for _ in range(3):
        with tempfile.TemporaryFile() as errors:
            manager = subprocess.Popen([program], env=environment, stdout=subprocess.DEVNULL,
                                       stderr=errors, preexec_fn=end_with_parent)
            deadline = time.monotonic() + START_SECONDS
            while time.monotonic() < deadline:
                check = subprocess.run(["xprop", "-root", "_NET_SUPPORTING_WM_CHECK"],
                                       env=environment, capture_output=True, text=True)
                if "window id" in check.stdout:
                    return manager
                if manager.poll() is not None:
                    break
                time.sleep(0.05)
            ended = manager.poll() is not None
            manager.kill()
            manager.wait()
            errors.seek(0)
            told = errors.read().decode(errors="replace").strip()
            if not ended:
                break
    sys.exit("with_xvfb: the window manager %s did not start: %s" % (program, told))


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--screen", default="1280x800x24")
    parser.add_argument("--window-manager")
    parser.add_argument("command", nargs=argparse.REMAINDER)
    args = parser.parse_args()
    command = args.command[1:] if args.command[:1] == ["--"] else args.command
    if not command:
        parser.error("no command to run")

    server, display = start_server(args.screen)
    manager = None
    # A time-out of the test runner ends this script with SIGTERM: the command goes first, then
    # the window manager and the server (through finally).
    try:
        with private_environment(dict(os.environ, DISPLAY=display)) as environment:
            environment.pop("XAUTHORITY", None)  # the server takes local clients without a cookie
            if args.window_manager:
                manager = start_window_manager(args.window_manager, environment)
            status = run_forwarding(command, environment)
            if status != 0:
                print(server_state(server, display), file=sys.stderr, flush=True)
    finally:
        if manager:
            manager.terminate()
            manager.wait()
        server.terminate()
        try:
            server.wait(timeout=10)
        except subprocess.TimeoutExpired:
            server.kill()
            server.wait()
    return status


if __name__ == "__main__":
    sys.exit(main())
