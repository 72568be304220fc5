#!/usr/bin/python3
"""The end of the session (SIGTERM, as a desktop sends it at a log-out, or SIGHUP) while the crash
dialog of a fault is on the screen, on a real X server with a window manager: the program logs the
report without asking, closes its dialog process, removes its private temporary folder and ends,
soon enough for a desktop that waits a few seconds before it kills what is left. Killed outright
instead (SIGKILL, the desktop's last resort), the program can do nothing more: its dialog goes
with it, and the next start logs the report and removes what the killed program left.

Run on an X server with a window manager (tests/support/with_xvfb.py starts both):
  session_end_under_xvfb.py --case ui-thread|worker-thread|installed|killed|allocator|loader|freeze
      --program FAULT_BUILD --options-tool TOOL --block-tool TOOL --objcopy OBJCOPY
      --source-root DIR [--signal TERM|HUP] [--screenshot PNG] [--keep]

--case ui-thread: the user interface's thread faults (an access violation signalled to it).
--case worker-thread: another thread of the program faults (an access violation signalled to
  it, tgkill), while the user interface goes on.
--case installed: as ui-thread, with the program in a folder it cannot write (an installed
  program): the log goes to the program's data folder instead of beside the program.
--case killed: as ui-thread, with SIGKILL instead of SIGTERM; the program is then started again
  and ended by SIGTERM: its start logged the report, and nothing of either run stays in the
  temporary folder or in shared memory.
--case allocator: the user interface's thread faults inside the C library's allocator, while it
  holds the allocator's lock (the test build damages a freed block's link and allocates), and a
  worker thread it started just before ends while the dialog is up: what that worker leaves in
  the crash library's thread list (the copy of the user interface's stack at its start) belongs
  to the faulting thread's part of the heap, and nothing of the handling may wait for that lock.
--case loader: the user interface's thread faults inside the dynamic loader, while it holds the
  loader's locks (the test build loads a library whose relocation faults): nothing of the
  handling may wait for them (a new thread, the first use of a thread's variable, a look-up of a
  module or symbol through the loader).
--case freeze: the user interface stops answering for good and the freeze watchdog (switched on
  through the options) shows its dialog: at the end of the session the freeze is logged once,
  not again while it goes on, and the program, whose frozen thread would never get to its end,
  ends by the session's signal.
--signal: the signal of the session's end (default TERM); HUP as when the terminal went away.
The program is copied into a temporary folder and given the default crash options, with HOME and
the temporary folder (TMPDIR) in the work folder.
"""
import argparse
import os
import re
import signal
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "support"))
from x_steps import fail, print_stacks, wait_for, windows  # noqa: E402
from fault_dialog_under_xvfb import (  # noqa: E402
    PATIENCE, copy_with_options, dialog_windows, end_and_clean, program_environment, run)
from fault_in_menu_under_xvfb import ANSWERED, MAIN_TITLE, signal_thread  # noqa: E402

# How long the program may take from the session's end to its own: a desktop waits a few seconds
# before it kills what is still running (the dialog process alone may take two to give way). A
# program that does not end has not ended long after this.
END_PATIENCE = 30


def children_showing_dialogs(pid):
    """The processes started by `pid` to show a crash dialog."""
    found = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat") as stat:
                parent = int(stat.read().rsplit(")", 1)[1].split()[1])
            with open(f"/proc/{entry}/cmdline", "rb") as cmdline:
                arguments = cmdline.read().split(b"\0")
        except (OSError, IndexError, ValueError):
            continue
        if parent == pid and b"--show-crash-dialog" in arguments:
            found.append(int(entry))
    return found


def alive(pid):
    """The process exists and is not a zombie."""
    try:
        with open(f"/proc/{pid}/stat") as stat:
            return stat.read().rsplit(")", 1)[1].split()[0] != "Z"
    except OSError:
        return False


def threads(pid):
    """The threads of the process: id and name."""
    found = []
    for entry in sorted(os.listdir(f"/proc/{pid}/task"), key=int):
        try:
            with open(f"/proc/{pid}/task/{entry}/comm") as comm:
                found.append((int(entry), comm.read().strip()))
        except OSError:
            continue
    return found


def worker_thread(pid):
    """A worker of the program's own: the newest of its threads that carry the program's name
    (the measurement's threads start last; the crash library's own, which take no fault signal
    while they wait, start with the program)."""
    listed = threads(pid)
    print("threads:", ", ".join(f"{tid} {name}" for tid, name in listed), flush=True)
    own = [(tid, name) for tid, name in listed if tid != pid and name == listed[0][1]]
    return own[-1] if len(own) > 2 else None


def writable(folder):
    """Whether a file can be made in the folder (as root, a folder without write permission
    still takes one)."""
    probe = os.path.join(folder, ".probe")
    try:
        with open(probe, "w"):
            pass
    except OSError:
        return False
    os.remove(probe)
    return True


def shared_blocks(pid):
    """The shared options blocks of process `pid` (named by its id in 8 hexadecimal digits)."""
    prefix = f"{pid:08X}"
    return [name for name in os.listdir("/dev/shm") if len(name) == 24 and name.startswith(prefix)]


def check_next_start(args, command, work, home, exe, killed_pid):
    """After the kill: the next start of the program logs the killed run's report; once it has
    ended too, nothing of either run stays in the temporary folder or in shared memory."""
    beside = os.path.splitext(exe)[0] + ".elf"
    if os.path.exists(beside) and "EAccessViolation" in open(beside, encoding="latin-1").read():
        print("the report was logged before the kill")
    left = [f for f in os.listdir(work) if f.startswith("quorvel-crash-")]
    print("left by the killed program:",
          {f: os.listdir(os.path.join(work, f)) for f in left}, shared_blocks(killed_pid),
          flush=True)
    again = subprocess.Popen(command, cwd=work, env=program_environment(work, home, {}),
                             stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        def main_window():
            if again.poll() is not None:
                fail(f"the program started again ended ({again.returncode})")
            for title in ANSWERED:
                for box in windows(title):
                    quiet = {"capture_output": True}
                    if subprocess.run(["xdotool", "windowactivate", "--sync", box],
                                      **quiet).returncode == 0:
                        subprocess.run(["xdotool", "key", "--clearmodifiers", "Return"], **quiet)
            return windows(MAIN_TITLE)
        wait_for("the main window of the next start", main_window, PATIENCE)

        def logged():
            return os.path.exists(beside) and \
                "EAccessViolation" in open(beside, encoding="latin-1").read()
        wait_for("the killed run's report in the log", logged, 60)
        os.kill(again.pid, signal.SIGTERM)
        try:
            again.wait(END_PATIENCE)
        except subprocess.TimeoutExpired:
            fail(f"the program started again still runs {END_PATIENCE} s after SIGTERM")
        print(f"the next start logged the report in {beside} and ended ({again.returncode})")
    finally:
        if again.poll() is None:
            again.kill()
            again.wait()
    leftover = [f for f in os.listdir(work) if f.startswith("quorvel-crash-")]
    if leftover:
        contents = {f: os.listdir(os.path.join(work, f)) for f in leftover}
        fail(f"private temporary folders stay: {contents}")
    blocks = shared_blocks(killed_pid) + shared_blocks(again.pid)
    if blocks:
        fail(f"shared options blocks stay: {blocks}")
    print("nothing of either run stays in the temporary folder or in shared memory")


def main():
    parser = argparse.ArgumentParser()
    for name in ("--case", "--program", "--options-tool", "--block-tool", "--objcopy",
                 "--source-root"):
        parser.add_argument(name, required=True)
    parser.add_argument("--signal", default="TERM", choices=("TERM", "HUP"))
    parser.add_argument("--screenshot")
    parser.add_argument("--keep", action="store_true", help="keep the temporary folder")
    args = parser.parse_args()
    if args.case not in ("ui-thread", "worker-thread", "installed", "killed", "allocator",
                         "loader", "freeze"):
        fail("unknown case " + args.case)
    session_end = getattr(signal, "SIG" + args.signal)
    args.program = os.path.abspath(args.program)

    work = tempfile.mkdtemp(prefix="quorvel-session-end-")
    program = None
    try:
        home = os.path.join(work, "home")
        os.makedirs(home)
        folder = os.path.join(work, "program")
        os.makedirs(folder)
        freeze = args.case == "freeze"
        exe = copy_with_options(args, folder, ["--freeze-seconds", "2"] if freeze else [])
        command = [exe]
        if args.case == "installed":
            # The program's folder is the system's: the program cannot write there.
            os.chmod(folder, 0o555)
            if writable(folder):
                # As root, only a read-only mount keeps the program out.
                command = ["unshare", "--mount", "--propagation", "private", "sh", "-c",
                           'mount --bind -o ro "$0" "$0" && exec "$1"', folder, exe]
        # The test build faults inside the allocator once this file is there.
        allocator_fault = os.path.join(work, "fault-in-allocator")
        extra = ({"QUORVEL_TEST_ALLOCATOR_FAULT_WHEN": allocator_fault}
                 if args.case == "allocator" else {})
        # It loads a library whose loading faults once this file is there.
        loader_fault = os.path.join(work, "fault-in-loader")
        if args.case == "loader":
            extra = {"QUORVEL_TEST_LOADER_FAULT_WHEN": loader_fault}
        # A freeze that outlasts the test: only the program's own end can end the process.
        freeze_now = os.path.join(work, "freeze-now")
        if freeze:
            extra = {"QUORVEL_TEST_FREEZE_WHEN": freeze_now,
                     "QUORVEL_TEST_FREEZE_SECONDS": "3600"}
        stderr_file = open(os.path.join(work, "program.stderr"), "w+")
        program = subprocess.Popen(command, cwd=work, env=program_environment(work, home, extra),
                                   stdout=subprocess.DEVNULL, stderr=stderr_file)

        def program_pid():
            # unshare and the shell of the mount become the program (exec): the same process.
            return program.pid

        def check_alive(when):
            if program.poll() is not None:
                stderr_file.seek(0)
                fail(f"the program ended ({program.returncode}) {when}:\n" + stderr_file.read())

        def main_window():
            check_alive("before its main window showed")
            for title in ANSWERED:
                for box in windows(title):
                    quiet = {"capture_output": True}
                    if subprocess.run(["xdotool", "windowactivate", "--sync", box],
                                      **quiet).returncode == 0:
                        subprocess.run(["xdotool", "key", "--clearmodifiers", "Return"], **quiet)
            return windows(MAIN_TITLE)
        wait_for("the main window", main_window, PATIENCE)
        if args.case == "allocator":
            print("a fault inside the allocator on the user interface's thread", flush=True)
            open(allocator_fault, "w").close()
        elif args.case == "loader":
            print("a fault inside the dynamic loader on the user interface's thread", flush=True)
            open(loader_fault, "w").close()
        elif freeze:
            print("the user interface stops answering", flush=True)
            open(freeze_now, "w").close()
        else:
            if args.case == "worker-thread":
                thread = wait_for("a worker thread", lambda: worker_thread(program_pid()), 60)
            else:
                thread = (program_pid(), "the user interface's")
            print(f"an access violation to thread {thread[0]} ({thread[1]})", flush=True)
            signal_thread(program_pid(), thread[0], signal.SIGSEGV)

        def dialog():
            check_alive("before the crash dialog appeared")
            return dialog_windows()
        box = wait_for("the crash dialog", dialog, PATIENCE, stuck_pid=program_pid())[0]
        wait_for("the dialog's geometry",
                 lambda: "Geometry" in subprocess.run(["xdotool", "getwindowgeometry", box],
                                                      capture_output=True, text=True).stdout, 10)
        if args.case == "allocator":
            # The worker the faulting thread started ends now, while the dialog is up.
            os.remove(allocator_fault)
            wait_for("the end of the worker thread",
                     lambda: os.path.exists(allocator_fault + ".ended"), PATIENCE)
        showing = children_showing_dialogs(program_pid())
        if not showing:
            fail("no process of the program shows the dialog")
        private = [f for f in os.listdir(work) if f.startswith("quorvel-crash-")]
        if not private:
            fail("the crash library made no private folder in the temporary folder")
        if args.screenshot:
            run(["import", "-window", "root", args.screenshot])

        # The desktop ends the session; when it waited in vain, it kills.
        first_pid = program_pid()
        os.kill(program_pid(), signal.SIGKILL if args.case == "killed" else session_end)
        start = time.monotonic()
        ended = False
        while time.monotonic() - start < END_PATIENCE:
            if program.poll() is not None:
                ended = True
                break
            time.sleep(0.1)
        took = time.monotonic() - start
        if args.screenshot:
            run(["import", "-window", "root", args.screenshot + ".after.png"])
        left = [pid for pid in showing if alive(pid)]
        if not ended:
            print_stacks(program_pid(), "still running after the session's end")
            fail(f"the program still runs {END_PATIENCE} s after the session's end"
                 + (f"; its dialog process {left} too" if left else ""))
        print(f"the program ended {took:.1f} s after the session's end ({program.returncode})",
              flush=True)
        if left:
            fail(f"the dialog process {left} outlived the program")
        if dialog_windows():
            fail("the crash dialog stays on the screen")
        leftover = [f for f in os.listdir(work) if f.startswith("quorvel-crash-")]
        if leftover and args.case != "killed":
            contents = {f: os.listdir(os.path.join(work, f)) for f in leftover}
            fail(f"the private temporary folder stays: {contents}")
        if args.case == "killed":
            check_next_start(args, command, work, home, exe, first_pid)
            return
        expected = session_end if freeze else signal.SIGSEGV
        if program.returncode not in (-expected, 128 + expected):
            stderr_file.seek(0)
            fail(f"the program ended with {program.returncode}, not the "
                 + ("session's signal" if freeze else "fault's code") + ":\n"
                 + stderr_file.read())

        beside = os.path.splitext(exe)[0] + ".elf"
        data_folder = os.path.join(home, ".local", "share", "Dravwerk", "Quorvel Common")
        in_data = os.path.join(data_folder, os.path.basename(beside))
        log = in_data if args.case == "installed" else beside
        if not os.path.exists(log):
            found = []
            for root, _, files in os.walk(work):
                found += [os.path.join(root, f) for f in files if f.endswith(".elf")]
            fail(f"no report log at {log}; logs found: {found}")
        report = open(log, encoding="latin-1").read()
        if freeze:
            reports = [r for r in re.split(r"(?m)^(?=ZidezoVer )", report) if r.strip()]
            frozen = [r for r in reports if "EFrozenApplication" in r]
            if len(frozen) != 1 or len(reports) != 1:
                fail(f"{len(reports)} reports in the log, {len(frozen)} of them of the freeze; "
                     "one report of the freeze expected")
        elif "EAccessViolation" not in report:
            fail("the logged report is not the fault's:\n" + report[:2000])
        if args.case == "allocator" and "CauseAllocatorFault" not in report:
            fail("the logged report is not the fault inside the allocator's:\n" + report[:4000])
        if args.case == "loader" and not ("ResolveChosen" in report
                                           and "LoadFaultingLibrary" in report):
            stack = report.find("Call Stack Information")
            fail("the logged report is not the fault inside the loader's:\n"
                 + report[max(stack, 0):][:6000])
        if args.case == "installed" and os.path.exists(beside):
            fail("the installed program wrote its log into its own folder")
        print(f"the report is in {log}; the dialog closed with the program")
    except SystemExit:
        if args.screenshot:
            subprocess.run(["import", "-window", "root", args.screenshot + ".failed.png"])
        raise
    finally:
        end_and_clean((program,), work, args.keep)
        # Made writable again, so that the work folder can be removed.
        if not args.keep and os.path.isdir(work):
            for root, dirs, _ in os.walk(work):
                for d in dirs:
                    os.chmod(os.path.join(root, d), 0o755)
            subprocess.run(["rm", "-rf", work])


if __name__ == "__main__":
    main()
