"""Steps the end-to-end scripts share: failing with a message, waiting for a condition, and
finding the windows of a title on the X server."""
import subprocess
import sys
import time


def fail(text):
    print("FAIL: " + text, file=sys.stderr)
    sys.exit(1)


def wait_for(what, condition, timeout):
    """Polls condition() until it gives something true; fails after the time-out. Each wait
    prints how long it took, so that a slow step shows in the log of a run that failed."""
    start = time.monotonic()
    deadline = start + timeout
    while time.monotonic() < deadline:
        value = condition()
        if value:
            print(f"{what}: {time.monotonic() - start:.1f} s", flush=True)
            return value
        time.sleep(0.1)
    fail(f"timed out waiting for {what} ({timeout} s)")


def windows(title, pid=None):
    """The visible windows whose name matches `title` (a regular expression), of `pid` if given."""
    command = ["xdotool", "search", "--onlyvisible", "--name", title]
    if pid is not None:
        command[2:2] = ["--pid", str(pid)]
    return subprocess.run(command, capture_output=True, text=True).stdout.split()
