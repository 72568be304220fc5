#!/usr/bin/python3
"""The leak tracker of a program whose data block asks for it, on a real X server: the user starts
the program and closes its main window. A clean run reports no leak; with QUORVEL_TEST_LEAK set
the test build of the program leaks one block on purpose, and the report at its end names the
routine that allocated it under a header of its own. In the case "copied" the options choose the
detailed dialog with its "Copy to Clipboard" box, the user ticks the box in the report's dialog, and
the report is on the clipboard after the program has ended.

Run on an X server (tests/support/with_xvfb.py starts one of its own):
  leak_report_under_xvfb.py --case clean|planted|copied --program FAULT_BUILD --options-tool TOOL
      --block-tool TOOL --objcopy OBJCOPY --source-root DIR [--leak-options N] [--screenshot PNG]

The program is copied into a temporary folder and given a data block with the leak options
(0x17 by default: catch leaks, group and leave out the run-time libraries' blocks, report damage);
HOME points into the temporary folder.
"""
import argparse
import ctypes
import os
import re
import resource
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "support"))
from x_steps import fail, wait_for, windows  # noqa: E402

# The main window's title is the program's name and version; its boxes add their own before it.
MAIN_TITLE = "QUORVEL V "
DIALOG_TITLE = "Error occurred"
# Only a broken program makes the test wait this long.
PATIENCE = 300


# How long the user works in the program before closing it, in the case "planted".
RUN_SECONDS = 20


def seconds_of(span):
    """The seconds of a span as the report writes it ("1 minute, 5 seconds")."""
    units = {"day": 86400, "hour": 3600, "minute": 60, "second": 1}
    return sum(int(n) * units[unit] for n, unit in re.findall(r"(\d+) (day|hour|minute|second)", span))


def run(command, **kwargs):
    result = subprocess.run(command, capture_output=True, text=True, **kwargs)
    if result.returncode != 0:
        fail(f"{command[0]} failed ({result.returncode}): {result.stderr}")
    return result.stdout


def close_window(window):
    """What a window manager's close button does: WM_DELETE_WINDOW to the window."""
    x11 = ctypes.CDLL("libX11.so.6")
    x11.XOpenDisplay.restype = ctypes.c_void_p
    x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x11.XInternAtom.restype = ctypes.c_ulong
    x11.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
    x11.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long,
                               ctypes.c_void_p]
    x11.XFlush.argtypes = [ctypes.c_void_p]
    x11.XCloseDisplay.argtypes = [ctypes.c_void_p]

    class ClientMessage(ctypes.Structure):
        _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong),
                    ("send_event", ctypes.c_int), ("display", ctypes.c_void_p),
                    ("window", ctypes.c_ulong), ("message_type", ctypes.c_ulong),
                    ("format", ctypes.c_int), ("data", ctypes.c_long * 5)]

    class Event(ctypes.Union):
        _fields_ = [("xclient", ClientMessage), ("pad", ctypes.c_long * 24)]

    display = x11.XOpenDisplay(None)
    if not display:
        fail("cannot open the X display")
    event = Event()
    event.xclient.type = 33  # ClientMessage
    event.xclient.window = int(window)
    event.xclient.message_type = x11.XInternAtom(display, b"WM_PROTOCOLS", 0)
    event.xclient.format = 32
    event.xclient.data[0] = x11.XInternAtom(display, b"WM_DELETE_WINDOW", 0)
    x11.XSendEvent(display, int(window), 0, 0, ctypes.byref(event))
    x11.XFlush(display)
    x11.XCloseDisplay(display)


def stacks_of_core(exe, folder):
    """Every thread's stack from the core a crashed program left in its folder, where gdb is."""
    cores = [os.path.join(folder, name) for name in os.listdir(folder) if name.startswith("core")]
    if not cores or not shutil.which("gdb"):
        return ""
    result = subprocess.run(["gdb", "-batch", "-ex", "thread apply all bt 40", exe, cores[0]],
                            capture_output=True, text=True)
    return "\nthe stacks at the end:\n" + result.stdout


def main():
    parser = argparse.ArgumentParser()
    for name in ("--case", "--program", "--options-tool", "--block-tool", "--objcopy",
                 "--source-root"):
        parser.add_argument(name, required=True)
    parser.add_argument("--leak-options", default="0x17")
    parser.add_argument("--screenshot", help="the screen with the leak report's dialog")
    parser.add_argument("--keep", action="store_true", help="keep the temporary folder")
    args = parser.parse_args()
    if args.case not in ("clean", "planted", "copied"):
        fail("unknown case " + args.case)
    copied = args.case == "copied"
    planted = args.case == "planted" or copied
    if copied and not shutil.which("xclip"):
        fail("xclip is missing: it reads the clipboard (scripts/install-deps installs it)")

    work = tempfile.mkdtemp(prefix="quorvel-leak-report-")
    program = None
    try:
        home = os.path.join(work, "home")
        os.makedirs(home)
        exe = os.path.join(work, os.path.basename(args.program))
        shutil.copy2(args.program, exe)
        # The language and help files beside the program, as the build puts them.
        for folder in ("lang", "help"):
            beside = os.path.join(os.path.dirname(os.path.abspath(args.program)), folder)
            if os.path.isdir(beside):
                os.symlink(beside, os.path.join(work, folder))
        options = os.path.join(work, "options")
        block = os.path.join(work, "block")
        # The copy box is a part of the detailed dialog, offered with DialogFlags 0x0004: the one
        # who ships the program chooses that dialog and the box in the options.
        options_arguments = ["--dialog-kind", "3", "--dialog-flags", "0x018F"] if copied else []
        run([args.options_tool, options] + options_arguments)
        run([args.block_tool, exe, block, "--source-root", args.source_root, "--options", options,
             "--leak-options", args.leak_options])
        run([args.objcopy, "--remove-section", "ELDATA", "--add-section", "ELDATA=" + block,
             "--set-section-flags", "ELDATA=readonly", exe])

        env = dict(os.environ)
        # A run-time folder of its own: the program's lock against a second instance lives there,
        # and another instance running on the machine is none of this test's business.
        runtime = os.path.join(work, "runtime")
        os.makedirs(runtime, mode=0o700)
        env.update({"HOME": home, "XDG_RUNTIME_DIR": runtime,
                    "XDG_CONFIG_HOME": os.path.join(home, ".config"),
                    "XDG_DATA_HOME": os.path.join(home, ".local", "share"),
                    "XDG_CACHE_HOME": os.path.join(home, ".cache"),
                    "TMPDIR": work, "QT_QPA_PLATFORM": "xcb"})
        env.pop("QUORVEL_TEST_LEAK", None)
        if planted:
            env["QUORVEL_TEST_LEAK"] = "1"
        stderr_file = open(os.path.join(work, "program.stderr"), "w+")
        # A program that dies of a signal leaves its core in the temporary folder, for the stacks
        # in the failure's message.
        started = time.monotonic()
        program = subprocess.Popen(
            [exe], cwd=work, env=env, stdout=subprocess.DEVNULL, stderr=stderr_file,
            preexec_fn=lambda: resource.setrlimit(resource.RLIMIT_CORE,
                                                  (resource.RLIM_INFINITY, resource.RLIM_INFINITY)))

        def error_output():
            stderr_file.seek(0)
            return stderr_file.read()

        # The user's way through a first start and out again: each box the first start shows is
        # answered with its default button (the language, the new settings file, the help
        # viewer, the hardware), the main window is closed as a window manager closes it, the
        # question whether to quit is answered "Yes", and a leak report's dialog with its default
        # button (OK where nothing is sent).
        log = exe + ".elf"
        answered = False
        closed = False
        deadline = time.monotonic() + PATIENCE
        while program.poll() is None and time.monotonic() < deadline:
            shown = [(w, subprocess.run(["xdotool", "getwindowname", w], capture_output=True,
                                        text=True).stdout.strip()) for w in windows(".")]
            boxes = [(w, name) for w, name in shown
                     if not name.startswith("Start Quorvel") and not name.startswith(MAIN_TITLE)]
            if boxes:
                window, name = boxes[-1]
                if name == DIALOG_TITLE:
                    if not answered and copied:
                        # "&Copy to Clipboard", pressed once through the dialog's focus.
                        subprocess.run(["xdotool", "windowfocus", "--sync", window],
                                       capture_output=True)
                        run(["xdotool", "key", "--clearmodifiers", "alt+c"])
                    if not answered and args.screenshot:
                        time.sleep(1)  # drawn before the picture
                        run(["import", "-window", "root", args.screenshot])
                    answered = True
                    # The program offers no sending: the dialog's default button closes it.
                    keys = ["Return"]
                elif name.startswith("Exit Quorvel"):
                    keys = ["alt+y"]
                else:
                    keys = ["Return"]
                subprocess.run(["xdotool", "windowfocus", "--sync", window], capture_output=True)
                # Once, through the focus, press and release alike: `key --window` sends the
                # release to the window alone once the press has closed it, and the server then
                # holds the key down and repeats it into the next window.
                for key in keys:
                    subprocess.run(["xdotool", "key", "--clearmodifiers", key],
                                   capture_output=True)
                time.sleep(1)
            elif not closed and any(name.startswith(MAIN_TITLE) for _, name in shown):
                # The start's last pages and timers settle before the user leaves; with the
                # planted leak the user works a while first, which the report's up time names.
                time.sleep(2)
                while args.case == "planted" and time.monotonic() < started + RUN_SECONDS:
                    time.sleep(0.2)
                close_window([w for w, name in shown if name.startswith(MAIN_TITLE)][0])
                closed = True
                time.sleep(1)
            else:
                time.sleep(0.2)
        if program.poll() is None:
            fail("the program did not end after its main window was closed:\n" + error_output())
        err = error_output()
        if program.returncode != 0:
            fail(f"the program ended with {program.returncode}:\n{err}{stacks_of_core(exe, work)}")
        report = open(log, encoding="latin-1").read() if os.path.exists(log) else ""
        if not closed:
            fail("the program ended before its main window showed:\n" + err)

        if not planted:
            if "EMemoryLeak" in report or answered:
                fail("a clean run reported leaks:\n" + report)
            print("a clean run reported nothing")
            return
        if not answered:
            fail("no dialog for the planted leak:\n" + err)
        if "EMemoryLeak" not in report:
            fail("no leak report in the log:\n" + err)
        if "LeakForTest" not in report:
            fail("the leak report does not name the routine that leaked:\n" + report)
        # The one planted block, of its size, and nothing of the program's own shut-down.
        if "Memory Leak: Total size=48 - Count=1" not in report:
            fail("the leak report names more than the planted block:\n" + report)
        # The leak's own header above its allocation stack, no thread's.
        start = report.find("Call Stack Information:")
        stack = report[start:report.find("Modules Information:", start)]
        header = r"\|\+Memory Leak: Type=Data; Total size=48; Count=1[ |]"
        if len(re.findall(header, stack)) != 1:
            fail("the leak has no header of its own:\n" + stack)
        if "Running Thread" in stack:
            fail("the leak is listed as a thread's stack:\n" + stack)
        # The program's start and its whole run, not the moment the leak report began.
        if args.case == "planted":
            up = re.search(r"Up Time\s*: ([^\r\n]*)", report)
            if not up or seconds_of(up.group(1)) < RUN_SECONDS:
                fail(f"the report's up time is not the {RUN_SECONDS} s run:\n" + report[:3000])
            print("up time:", up.group(1))
        print("the planted leak was reported with its origin")
        if copied:
            # The program has ended; its report stays on the clipboard.
            def on_clipboard():
                result = subprocess.run(["xclip", "-o", "-selection", "clipboard"],
                                        capture_output=True, text=True, errors="replace",
                                        timeout=60)
                return "LeakForTest" in result.stdout and "EMemoryLeak" in result.stdout
            wait_for("the leak report on the clipboard", on_clipboard, 60)
            print("the leak report is on the clipboard after the program's end")
    finally:
        if program is not None and program.poll() is None:
            program.kill()
            program.wait()
        for dialog in windows("^" + DIALOG_TITLE + "$"):
            subprocess.run(["xdotool", "windowkill", dialog], capture_output=True)
        if args.keep:
            print("kept", work)
        else:
            shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
