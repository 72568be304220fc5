#!/usr/bin/env python3
"""Runs a command on an X server of its own and ends the server with it.

    with_xvfb.py [--screen WxHxD] [--window-manager PROGRAM] -- COMMAND [ARG...]

The server (Xvfb) picks a free display itself and tells its number (-displayfd), so that tests
started side by side, by one run of the suite or by several, never race for one display number:
a display picked by looking for a free number before starting the server can be taken by another
test between the look and the start. The command runs with DISPLAY set to the server's display;
its exit status is this script's. The server ends with the script, however the script ends.
The command runs with HOME and the desktop's folders in a temporary folder of its own
(private_home.py), removed after it. With --window-manager the command starts once that window
manager manages the screen (it has announced itself on the root window), and the manager ends
with the server: stacking and activation are then the manager's, as on a desktop.
"""

import argparse
import ctypes
import os
import select
import signal
import subprocess
import sys
import time

from private_home import private_environment, run_forwarding

PR_SET_PDEATHSIG = 1
START_SECONDS = 60


def end_with_parent():
    """In the server's process: ends it when this script ends, even by SIGKILL."""
    ctypes.CDLL(None, use_errno=True).prctl(PR_SET_PDEATHSIG, signal.SIGTERM)


def start_server(screen):
    """Starts Xvfb; (process, display) once it listens, or exits with a message."""
    read_end, write_end = os.pipe()
    server = subprocess.Popen(
        ["Xvfb", "-displayfd", str(write_end), "-screen", "0", screen, "-nolisten", "tcp"],
        pass_fds=(write_end,), stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
        preexec_fn=end_with_parent)
    os.close(write_end)
    number = b""
    deadline = time.monotonic() + START_SECONDS
    while not number.endswith(b"\n"):
        left = deadline - time.monotonic()
        ready, _, _ = select.select([read_end], [], [], max(left, 0))
        chunk = os.read(read_end, 16) if ready else b""
        if not chunk:
            server.kill()
            _, errors = server.communicate()
            sys.exit("with_xvfb: Xvfb did not start (%s): %s" %
                     ("no display after %d s" % START_SECONDS if not ready else
                      "exit %s" % server.returncode, errors.decode(errors="replace").strip()))
        number += chunk
    os.close(read_end)
    return server, ":" + number.decode().strip()


def start_window_manager(program, environment):
    """Starts the window manager; returns its process once it manages the screen."""
    manager = subprocess.Popen([program], env=environment, stdout=subprocess.DEVNULL,
                               stderr=subprocess.DEVNULL, preexec_fn=end_with_parent)
    deadline = time.monotonic() + START_SECONDS
    while time.monotonic() < deadline:
        check = subprocess.run(["xprop", "-root", "_NET_SUPPORTING_WM_CHECK"], env=environment,
                               capture_output=True, text=True)
        if "window id" in check.stdout:
            return manager
        if manager.poll() is not None:
            break
        time.sleep(0.05)
    manager.kill()
    sys.exit("with_xvfb: the window manager %s did not start" % program)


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
