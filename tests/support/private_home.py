#!/usr/bin/env python3
"""Runs a command with HOME, the desktop's per-user folders and the temporary folder (TMPDIR) in a
temporary folder of its own.

    private_home.py -- COMMAND [ARG...]

The folder is made fresh for the command and removed with everything in it when the command
ends, so that the command and what it starts neither read nor write the folders of whoever runs
the tests, nor see what another test left. The command's exit status is this script's. The test
programs make such folders themselves as they start (tests/support/private_home.cpp); they keep
the ones they are given here.
"""

import contextlib
import os
import shutil
import signal
import subprocess
import sys
import tempfile

# Named as in private_home.cpp: a test program below keeps the folders it finds in it.
ROOT_VARIABLE = "QUORVEL_TEST_PRIVATE_ROOT"


@contextlib.contextmanager
def private_environment(environment=None):
    """A copy of `environment` (default: this process's) with private folders, removed after."""
    environment = dict(os.environ if environment is None else environment)
    root = tempfile.mkdtemp(prefix="quorvel-test-home-")
    try:
        home = os.path.join(root, "home")
        folders = {
            "HOME": home,
            "XDG_CONFIG_HOME": os.path.join(home, ".config"),
            "XDG_DATA_HOME": os.path.join(home, ".local", "share"),
            "XDG_CACHE_HOME": os.path.join(home, ".cache"),
            "XDG_STATE_HOME": os.path.join(home, ".local", "state"),
            "XDG_RUNTIME_DIR": os.path.join(root, "runtime"),
            # What the command and its children leave in the temporary folder goes with it.
            "TMPDIR": os.path.join(root, "tmp"),
        }
        for folder in folders.values():
            os.makedirs(folder, mode=0o700, exist_ok=True)
        environment.update(folders)
        environment[ROOT_VARIABLE] = root
        # Variables that would send the program's files elsewhere.
        environment.pop("QUORVEL_REGISTRY_FILE", None)
        environment.pop("QUORVEL_RUNTIME_DIR", None)
        yield environment
    finally:
        shutil.rmtree(root, ignore_errors=True)


def main():
    command = sys.argv[1:]
    if command[:1] == ["--"]:
        command = command[1:]
    if not command:
        sys.exit("usage: private_home.py -- COMMAND [ARG...]")
    with private_environment() as environment:
        return run_forwarding(command, environment)


def run_forwarding(command, environment):
    """Runs COMMAND with ENVIRONMENT and returns its exit status (128 + N for signal N). A
    SIGTERM or SIGINT for this script (a time-out of the test runner) goes on to the command
    first, then ends the script."""
    child = None

    def forward(signum, _frame):
        if child is not None and child.poll() is None:
            child.send_signal(signum)
        raise SystemExit(128 + signum)

    signal.signal(signal.SIGTERM, forward)
    signal.signal(signal.SIGINT, forward)
    child = subprocess.Popen(command, env=environment)
    status = child.wait()
    return status if status >= 0 else 128 - status


if __name__ == "__main__":
    sys.exit(main())
