#!/usr/bin/python3
"""Crash options that only the options tool sets, seen in a fault of the test build of the
program on a real X server:

  tracker-mantis, tracker-bugzilla, tracker-fogbugz  the report goes to that bug tracker (the
      test's own on loopback) as a new issue with the report archive attached;
  tracker-refused  the tracker refuses the log-in: the failure is said (in a box with the reason,
      and on standard error) and the log keeps the report;
  pause  while the report is made and shown, the program's other threads are held (they wait in
      the library's signal handler, read from the kernel's view of each thread); without the
      option (every other case) none is;
  steps  after the detailed dialog the steps box appears, and what the user types there is in
      the logged report;
  repeat  the same fault twice (each run a first start, the fault at the same time of it), the
      second time after the pointer moved over the screen: both reports carry one error ID, and the second raises the count in the title of
      the bug the first filed in the tracker (Mantis) instead of filing another.

In every case the report names the code that started Qt's X event thread (inside the
application object's constructor, before the main window).

Run on an X server (tests/support/with_xvfb.py starts one of its own):
  crash_options_under_xvfb.py --case CASE --program FAULT_BUILD --options-tool TOOL
      --block-tool TOOL --objcopy OBJCOPY --source-root DIR --oracles DIR [--screenshot PNG]
"""
import argparse
import io
import os
import re
import signal
import subprocess
import sys
import tempfile
import time
import zipfile

from fault_dialog_under_xvfb import (PATIENCE, copy_with_options, dialog_windows, end_and_clean,
                                     fail, program_environment, run, wait_for)

TRACKERS = {"tracker-mantis": ("crash_mantis_fake.py", 6, "mantis"),
            "tracker-bugzilla": ("crash_bugzilla_fake.py", 4, "bugzilla"),
            "tracker-fogbugz": ("crash_fogbugz_fake.py", 5, "fogbugz"),
            "tracker-refused": ("crash_bugzilla_fake.py", 4, "bugzilla"),
            "repeat": ("crash_mantis_fake.py", 6, "mantis")}
# The box that asks for the steps (the crash library's text 123).
STEPS_TITLE = "Request"
STEPS = "Opened the MLS window and pressed F5"
# The signal with which the crash library reads and holds the other threads.
CAPTURE_SIGNAL = signal.SIGRTMIN + 8
FUTEX_CALL = 202  # futex (x86-64)
FUTEX_WAIT_PRIVATE = 128


def held_threads(pid):
    """The threads of the process waiting in the library's handler: the capture signal blocked
    (as it is inside its handler) and asleep in the handler's wait."""
    held = []
    for tid in os.listdir(f"/proc/{pid}/task"):
        try:
            status = open(f"/proc/{pid}/task/{tid}/status").read()
            call = open(f"/proc/{pid}/task/{tid}/syscall").read().split()
            name = open(f"/proc/{pid}/task/{tid}/comm").read().strip()
        except OSError:
            continue
        blocked = int(re.search(r"^SigBlk:\s*([0-9a-f]+)", status, re.M).group(1), 16)
        # The handler's wait: FUTEX_WAIT_PRIVATE on its hold word while that word is 1.
        waiting = len(call) > 3 and call[0] == str(FUTEX_CALL) and \
            int(call[2], 16) == FUTEX_WAIT_PRIVATE and int(call[3], 16) == 1
        if blocked >> (CAPTURE_SIGNAL - 1) & 1 and waiting:
            held.append(f"{tid} {name}")
    return held


def threads(pid):
    names = []
    for tid in os.listdir(f"/proc/{pid}/task"):
        try:
            names.append(f"{tid} " + open(f"/proc/{pid}/task/{tid}/comm").read().strip())
        except OSError:
            pass
    return names


def close_window(title, key):
    """Presses the key in the window until it is gone (without a window manager a key sent to the
    window may land elsewhere)."""
    window = dialog_windows(title)[0]
    run(["xdotool", "windowfocus", "--sync", window])
    # Through the focus, press and release alike: `key --window` sends the release to the window
    # alone once the press has closed it, and the server then holds the key down.
    run(["xdotool", "key", "--clearmodifiers", key])

    def gone():
        if not dialog_windows(title):
            return True
        subprocess.run(["xdotool", "key", "--clearmodifiers", key], capture_output=True)
        return False
    wait_for(f"the window {title!r} to close", gone, PATIENCE)


def check_x_thread_starter(report):
    """The report lists Qt's X event thread followed by the stack of the code that started it,
    which leads back to the program's main()."""
    stack = report[report.find("Call Stack Information:"):report.find("Modules Information:")]
    lines = stack.split("\r\n")
    heads = [i for i, line in enumerate(lines)
             if re.match(r"\|\*?(Running|Calling|Exception) Thread:", line)]
    for n, i in enumerate(heads):
        if "Class=QXcbEventQueue" not in lines[i] or not lines[i].startswith("|Running"):
            continue
        starter = heads[n + 1] if n + 1 < len(heads) else len(lines)
        rows = lines[starter:heads[n + 2] if n + 2 < len(heads) else len(lines)]
        if not lines[starter:starter + 1] or not lines[starter].startswith("|Calling Thread:") \
                or not any("|main " in row for row in rows):
            fail("the X event thread's starter is not in the report:\n" + stack)
        print("the X event thread's starter:", lines[starter].strip())
        return
    fail("no group of the X event thread in the report:\n" + stack)


def run_once(args, work, home, exe, delay, stir, running):
    """One run of the program up to its fault and its end, answering the dialog as the case
    asks; with `stir` the pointer goes over the main window before the fault. `running` receives
    the program's process (for the clean-up). The program's standard error output."""
    env = program_environment(work, home, {"QUORVEL_TEST_FAULT_AFTER_MS": str(delay)})
    stderr_file = open(os.path.join(work, "program.stderr"), "w+")
    program = subprocess.Popen([exe], cwd=work, env=env, stdout=subprocess.DEVNULL,
                               stderr=stderr_file)
    running.append(program)

    def window_or_early_end(title):
        if program.poll() is not None:
            stderr_file.seek(0)
            fail(f"the program ended ({program.returncode}) before the window {title!r} "
                 "appeared:\n" + stderr_file.read())
        return dialog_windows(title)

    if stir:
        # The pointer goes over the program's first window until the fault's dialog is up.
        while not window_or_early_end("Error occurred"):
            for x, y in ((40, 40), (300, 200), (120, 320), (500, 90)):
                subprocess.run(["xdotool", "mousemove", str(x), str(y)], capture_output=True)
            time.sleep(0.2)
    window = wait_for("the crash dialog", lambda: window_or_early_end("Error occurred"),
                      PATIENCE, stuck_pid=program.pid)[0]
    wait_for("the dialog's geometry",
             lambda: "Geometry" in subprocess.run(["xdotool", "getwindowgeometry", window],
                                                  capture_output=True, text=True).stdout, 10)
    if args.screenshot:
        run(["import", "-window", "root", args.screenshot])

    # While the dialog is up the report is made: the other threads are held only when the
    # options say so.
    held = held_threads(program.pid)
    everyone = threads(program.pid)
    print("threads:", "; ".join(everyone))
    print("held:", "; ".join(held) or "none")
    if args.sanitised:
        pass
    elif args.case == "pause":
        # Every thread Qt and its libraries started waits (they carry names of their own); the
        # faulting (main) thread and the library's own threads, named as the program, go on.
        # A thread busy when the report began enters the handler when it next runs: wait for
        # that, with a time-out.
        own = open(f"/proc/{program.pid}/comm").read().strip()
        deadline = time.monotonic() + 60
        while True:
            loose = [t for t in everyone if t.split(" ", 1)[1] != own and t not in held]
            if (not loose and any("QXcbEventQueue" in t for t in held)) or \
                    time.monotonic() > deadline:
                break
            time.sleep(0.1)
            held = held_threads(program.pid)
            everyone = threads(program.pid)
        if loose or not any("QXcbEventQueue" in t for t in held):
            fail("threads not held: " + "; ".join(loose) + "\nthreads: "
                 + "; ".join(everyone) + "\nheld: " + "; ".join(held))
    elif held:
        fail("threads held although the options do not ask for it: " + "; ".join(held))

    if args.case == "steps":
        close_window("Error occurred", "alt+o")
        steps_box = wait_for("the steps box", lambda: window_or_early_end(STEPS_TITLE),
                             PATIENCE)[0]
        wait_for("the steps box's geometry",
                 lambda: "Geometry" in subprocess.run(
                     ["xdotool", "getwindowgeometry", steps_box], capture_output=True,
                     text=True).stdout, 10)
        run(["xdotool", "windowfocus", "--sync", steps_box])
        run(["xdotool", "type", "--delay", "20", STEPS])
        if args.screenshot:
            run(["import", "-window", "root", args.screenshot + ".steps.png"])
        close_window(STEPS_TITLE, "alt+o")
    else:
        # Alt+S "Send Error Report" (sending is offered with a tracker), else Alt+O "OK".
        close_window("Error occurred", "alt+s" if args.case in TRACKERS else "alt+o")
        if args.case == "tracker-refused":
            # The send-progress window is in use (the default send flags): the reason the
            # tracker gave is shown in a box of its own, which the user closes.
            wait_for("the box that gives the reason", lambda: window_or_early_end("Error."),
                     PATIENCE)
            if args.screenshot:
                run(["import", "-window", "root", args.screenshot + ".reason.png"])
            close_window("Error.", "Return")

    wait_for("the program's end", lambda: program.poll() is not None, PATIENCE,
             stuck_pid=program.pid)
    stderr_file.seek(0)
    err = stderr_file.read()
    if program.returncode not in (-signal.SIGSEGV, 128 + signal.SIGSEGV):
        fail(f"the program ended with {program.returncode}, not the fault's code:\n{err}")
    return err


def reports_of(log_text):
    """The reports of a log, each from its header line on."""
    starts = [m.start() for m in re.finditer(r"(?m)^ZidezoVer ", log_text)]
    if not starts:
        return [log_text]
    return [log_text[a:b] for a, b in zip(starts, starts[1:] + [len(log_text)])]


def main():
    parser = argparse.ArgumentParser()
    for name in ("--case", "--program", "--options-tool", "--block-tool", "--objcopy",
                 "--source-root", "--oracles"):
        parser.add_argument(name, required=True)
    parser.add_argument("--screenshot")
    parser.add_argument("--keep", action="store_true", help="keep the temporary folder")
    parser.add_argument("--sanitised", action="store_true",
                        help="the program runs under ThreadSanitizer: its own thread blocks every "
                             "signal and it defers signals to threads in its wrappers, so which "
                             "threads are held is checked only in a plain build")
    args = parser.parse_args()
    if args.case not in list(TRACKERS) + ["pause", "steps"]:
        fail("unknown case " + args.case)

    work = tempfile.mkdtemp(prefix="quorvel-crash-options-")
    tracker = None
    running = []
    try:
        home = os.path.join(work, "home")
        os.makedirs(home)
        options_arguments = []
        if args.case in TRACKERS:
            script, kind, path = TRACKERS[args.case]
            tracker_out = os.path.join(work, "tracker")
            os.makedirs(tracker_out)
            port_file = os.path.join(work, "tracker-port")
            tracker = subprocess.Popen([sys.executable, os.path.join(args.oracles, script),
                                        port_file, tracker_out])
            port = wait_for("the tracker's port",
                            lambda: os.path.exists(port_file) and open(port_file).read().strip(),
                            20)
            password = "wrong" if args.case == "tracker-refused" else "secret"
            options_arguments = ["--web-kind", str(kind),
                                 "--web-address", f"http://127.0.0.1/{path}", "--web-port", port,
                                 "--tracker-user", "reporter", "--tracker-password", password,
                                 "--tracker-project", "Quorvel", "--tracker-category", "Crash"]
        elif args.case == "pause":
            # The defaults (0x0058) and 0x0001 | 0x0004: hold the program's threads and the others.
            options_arguments = ["--behaviour-flags", "0x005D"]
        else:
            # The defaults (0x30) and 0x02: ask for the steps; the detailed dialog.
            options_arguments = ["--log-flags", "0x32", "--dialog-kind", "3"]

        exe = copy_with_options(args, work, options_arguments)
        # The repeat comes after the pointer moved over the screen: the program has run other
        # code before the same fault. Both come at the same time of a first start, on the same
        # way (a fault reached on another way is another error, of another ID).
        delays = [8000, 8000] if args.case == "repeat" else [1500]
        err = ""
        for number, delay in enumerate(delays):
            # Each run from a home of its own: the same first start, where the fault comes while
            # the first box waits for the user.
            run_home = os.path.join(work, f"home{number}")
            os.makedirs(run_home, exist_ok=True)
            err = run_once(args, work, run_home, exe, delay, number > 0, running)
        log = exe + ".elf"
        if not os.path.exists(log):
            fail("no report log beside the program\n" + err)
        reports = reports_of(open(log, encoding="latin-1", newline="").read())
        report = reports[-1]
        if "EAccessViolation" not in report or "CauseTestFault" not in report:
            fail("the logged report lacks the fault:\n" + report)
        check_x_thread_starter(report)

        if args.case == "steps":
            request = report.find("\r\nRequest:\r\n")
            if request < 0 or report.find(STEPS, request) < 0:
                fail("the typed steps are not in the report's Request section:\n" + report)
            print("the typed steps are in the logged report")
        elif args.case == "tracker-refused":
            bugs = open(os.path.join(tracker_out, "bugs.txt")).read()
            if bugs:
                fail("a bug was filed although the log-in was refused: " + bugs)
            if "Invalid login request." not in err:
                fail("the refused log-in was not reported:\n" + err)
            print("the refused log-in was reported and the report kept in the log")
        elif args.case in TRACKERS:
            ids = [re.search(r"\r\n  2\.7 [^\r\n]*?: ([0-9A-F]{4})\r\n", r) for r in reports]
            if len(reports) != len(delays) or not all(ids):
                fail(f"{len(delays)} reports with an error ID expected in the log:\n"
                     + "\n".join(reports))
            if len({m.group(1) for m in ids}) != 1:
                fail("the same fault got different error IDs: "
                     + ", ".join(m.group(1) for m in ids))
            bugs = open(os.path.join(tracker_out, "bugs.txt")).read().splitlines()
            if len(bugs) != 1:
                fail(f"{len(bugs)} bugs on the tracker:\n" + "\n".join(bugs) + "\n" + err)
            title = bugs[0].split("|")[1]
            expected = rf"\[v[0-9.]+ - {len(delays)}\]: {ids[0].group(1)} \(EAccessViolation\)"
            if not re.fullmatch(expected, title):
                fail("the bug's title is " + title)
            attachment = os.path.join(tracker_out, "bug-1.bin")
            if not os.path.exists(attachment):
                fail("the new issue has no attachment: " + bugs[0])
            with zipfile.ZipFile(io.BytesIO(open(attachment, "rb").read())) as archive:
                names = archive.namelist()
                if not any("EAccessViolation" in archive.read(n).decode("latin-1")
                           and "CauseTestFault" in archive.read(n).decode("latin-1")
                           for n in names):
                    fail("no report in the attached archive: " + ", ".join(names))
            print("issue", title, "with", ", ".join(names))
    finally:
        end_and_clean(running + [tracker], work, args.keep)

if __name__ == "__main__":
    main()
