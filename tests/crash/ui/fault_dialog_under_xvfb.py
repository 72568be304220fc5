#!/usr/bin/python3
"""A fault in the test build of the program, on a real X server: the crash dialog appears, the
user answers it, and the report reaches (or, when the user declines, does not reach) the test's
own SMTP server on loopback. With --http-server the build sends over the web as well, to the
test's own web form on loopback; with --choice send-refused the mail goes to a loopback port that
refuses the connection, which is reported while the report stays in the log. With --fault freeze
the user interface stops answering instead, and the freeze watchdog (switched on through the
options tool) reports it with the main thread's call stack. With --progress the options also tell
the user whether sending worked: the send-progress window is on the screen while the SMTP server
holds its greeting (with --choice send), and a box tells the outcome, which the user closes; with
--choice send-refused a box with the reason the mail channel gave comes first.

Run on an X server (tests/support/with_xvfb.py starts one of its own):
  fault_dialog_under_xvfb.py --choice send|dont-send|send-refused [--fault access|freeze]
      --program FAULT_BUILD --options-tool TOOL --block-tool TOOL --objcopy OBJCOPY
      --source-root DIR --smtp-server SCRIPT [--http-server SCRIPT] [--screenshot PNG]
      [--progress]

The program is copied into a temporary folder and given a data block whose options (written by
the options tool, as the build writes them) send reports by SMTP to the server's port, and with
--http-server to the web form; HOME points into the temporary folder.
"""
import argparse
import email
import email.policy
import io
import os
import shutil
import signal
import socket
import struct
import subprocess
import sys
import tempfile
import time
import zipfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "support"))
from x_steps import fail, wait_for  # noqa: E402

DIALOG_TITLE = "Error occurred"
# The send-progress window's caption and the caption of the box that tells the outcome (the
# crash library's texts 110 and 0).
PROGRESS_TITLE = "Send."
OUTCOME_TITLE = "Information."
# The box that gives the reason a mail channel failed while the progress window is in use.
SEND_ERROR_TITLE = "Error."
# The longest a step may take before the test gives up. Only a broken program needs it: under the
# thread sanitiser on a machine busy with the other tests, the program's start and its report
# take minutes rather than seconds.
PATIENCE = 300


def run(command, **kwargs):
    start = time.monotonic()
    result = subprocess.run(command, capture_output=True, text=True, **kwargs)
    print(f"{os.path.basename(command[0])}: {time.monotonic() - start:.1f} s", flush=True)
    if result.returncode != 0:
        fail(f"{command[0]} failed ({result.returncode}): {result.stderr}")
    return result.stdout


def dialog_windows(title=DIALOG_TITLE):
    result = subprocess.run(["xdotool", "search", "--onlyvisible", "--name",
                             "^" + title.replace(".", "\\.") + "$"],
                            capture_output=True, text=True)
    return result.stdout.split()


def copy_with_options(args, work, options_arguments):
    """The program copied into the work folder (with its language files), given a data block
    whose options the options tool wrote from options_arguments, as the build writes them."""
    exe = os.path.join(work, os.path.basename(args.program))
    shutil.copy2(args.program, exe)
    lang = os.path.join(os.path.dirname(args.program), "lang")
    if os.path.isdir(lang):
        os.symlink(lang, os.path.join(work, "lang"))
    options = os.path.join(work, "options")
    block = os.path.join(work, "block")
    run([args.options_tool, options] + options_arguments)
    run([args.block_tool, exe, block, "--source-root", args.source_root, "--options", options])
    run([args.objcopy, "--remove-section", "ELDATA", "--add-section", "ELDATA=" + block,
         "--set-section-flags", "ELDATA=readonly", exe])
    return exe


def program_environment(work, home, extra):
    """The program's environment: HOME and the desktop's folders in the work folder."""
    env = dict(os.environ)
    env.update({"HOME": home, "XDG_CONFIG_HOME": os.path.join(home, ".config"),
                "XDG_DATA_HOME": os.path.join(home, ".local", "share"),
                "XDG_CACHE_HOME": os.path.join(home, ".cache"),
                "TMPDIR": work, "QT_QPA_PLATFORM": "xcb"})
    env.update(extra)
    return env


def end_and_clean(processes, work, keep):
    """Ends the processes still running and removes the work folder (unless kept)."""
    for process in processes:
        if process is not None and process.poll() is None:
            process.kill()
            process.wait()
    if keep:
        print("kept", work)
    else:
        shutil.rmtree(work, ignore_errors=True)


def main():
    parser = argparse.ArgumentParser()
    for name in ("--choice", "--program", "--options-tool", "--block-tool", "--objcopy",
                 "--source-root", "--smtp-server"):
        parser.add_argument(name, required=True)
    parser.add_argument("--fault", default="access", choices=("access", "freeze"))
    parser.add_argument("--http-server")
    parser.add_argument("--screenshot")
    parser.add_argument("--progress", action="store_true",
                        help="show the send progress and tell the outcome")
    parser.add_argument("--keep", action="store_true", help="keep the temporary folder")
    args = parser.parse_args()
    if args.choice not in ("send", "dont-send", "send-refused"):
        fail("unknown choice " + args.choice)

    work = tempfile.mkdtemp(prefix="quorvel-fault-dialog-")
    server = web = program = None
    refused = args.choice == "send-refused"
    try:
        mails = os.path.join(work, "mails")
        home = os.path.join(work, "home")
        os.makedirs(mails)
        os.makedirs(home)

        # The loopback SMTP server (one connection), waiting as long as the whole test may take.
        port_file = os.path.join(work, "port")
        # With --progress it holds its greeting until the test has seen the progress window.
        release = os.path.join(work, "release")
        server = subprocess.Popen([sys.executable, args.smtp_server, port_file, mails,
                                   "hold:" + release if args.progress else "accept", "1", "600"])
        port = wait_for("the SMTP server's port",
                        lambda: os.path.exists(port_file) and open(port_file).read().strip(), 20)
        if refused:
            # A loopback port nobody listens on: bound for a moment and given back.
            closed = socket.socket()
            closed.bind(("127.0.0.1", 0))
            port = str(closed.getsockname()[1])
            closed.close()
        uploads = os.path.join(work, "uploads")
        web_options = []
        if args.http_server:
            os.makedirs(uploads)
            web_port_file = os.path.join(work, "web-port")
            web = subprocess.Popen([sys.executable, args.http_server, web_port_file, uploads, "ok",
                                    "1", "600"])
            web_port = wait_for("the web form's port",
                                lambda: os.path.exists(web_port_file)
                                and open(web_port_file).read().strip(), 20)
            web_options = ["--web", f"http://127.0.0.1:{web_port}/reports/upload.php"]

        # The program with a data block whose options send to that server.
        freeze = args.fault == "freeze"
        error_class, function = (("EFrozenApplication", "FreezeForTest") if freeze
                                 else ("EAccessViolation", "CauseTestFault"))
        exe = copy_with_options(
            args, work,
            ["--mail", f"smtp://127.0.0.1:{port}/reports@localhost"]
            + web_options + (["--freeze-seconds", "2"] if freeze else [])
            # The default flags (0x0051) and 0x0002: the user is told the outcome.
            + (["--send-flags", "0x0053"] if args.progress else []))

        env = program_environment(work, home, {("QUORVEL_TEST_FREEZE_AFTER_MS" if freeze
                                                else "QUORVEL_TEST_FAULT_AFTER_MS"): "1500"})
        stderr_file = open(os.path.join(work, "program.stderr"), "w+")
        program = subprocess.Popen([exe], cwd=work, env=env, stdout=subprocess.DEVNULL,
                                   stderr=stderr_file)

        def dialog_or_early_end():
            if program.poll() is not None:
                stderr_file.seek(0)
                fail(f"the program ended ({program.returncode}) before the dialog appeared:\n"
                     + stderr_file.read())
            return dialog_windows()

        def dialog_or_early_end_of(title):
            if program.poll() is not None:
                stderr_file.seek(0)
                fail(f"the program ended ({program.returncode}) before the window "
                     f"{title!r} appeared:\n" + stderr_file.read())
            return dialog_windows(title)

        window = wait_for("the crash dialog", dialog_or_early_end, PATIENCE,
                          stuck_pid=program.pid)[0]
        # The dialog is mapped and has its size before the picture and the keys.
        wait_for("the dialog's geometry",
                 lambda: "Geometry" in subprocess.run(["xdotool", "getwindowgeometry", window],
                                                      capture_output=True, text=True).stdout, 10)
        if args.screenshot:
            run(["import", "-window", "root", args.screenshot])

        # The buttons' mnemonics: Alt+S "Send Error Report", Alt+D "Don't Send".
        run(["xdotool", "windowfocus", "--sync", window])
        key = "alt+d" if args.choice == "dont-send" else "alt+s"
        # Through the focus, press and release alike: `key --window` sends the release to the
        # window alone once the press has closed it, and the server then holds the key down.
        run(["xdotool", "key", "--clearmodifiers", key])
        # Without a window manager a key sent to the window may land elsewhere: press it through
        # the focus as well until the dialog is gone.
        def dialog_gone():
            if not dialog_windows():
                return True
            subprocess.run(["xdotool", "key", "--clearmodifiers", key], capture_output=True)
            return False
        wait_for("the dialog to close", dialog_gone, PATIENCE)

        if refused:
            # First the reason the mail channel gave, in a box of its own.
            reason = wait_for("the box that gives the reason",
                              lambda: dialog_or_early_end_of(SEND_ERROR_TITLE), PATIENCE)[0]
            wait_for("the reason box's geometry",
                     lambda: "Geometry" in subprocess.run(
                         ["xdotool", "getwindowgeometry", reason],
                         capture_output=True, text=True).stdout, 10)
            if args.screenshot:
                run(["import", "-window", "root", args.screenshot + ".reason.png"])
            run(["xdotool", "windowfocus", "--sync", reason])

            def reason_gone():
                if not dialog_windows(SEND_ERROR_TITLE):
                    return True
                subprocess.run(["xdotool", "key", "--clearmodifiers", "Return"],
                               capture_output=True)
                return False
            wait_for("the reason box to close", reason_gone, PATIENCE)
        if args.progress and args.choice != "dont-send":
            if not refused:
                # The window shows the mail's progress while the server holds the mail.
                progress = wait_for("the send-progress window",
                                    lambda: dialog_or_early_end_of(PROGRESS_TITLE), PATIENCE)[0]
                if args.screenshot:
                    run(["import", "-window", "root", args.screenshot + ".progress.png"])
                open(release, "w").close()
                wait_for("the send-progress window to close",
                         lambda: not dialog_windows(PROGRESS_TITLE), PATIENCE)
            box = wait_for("the box that tells the outcome",
                           lambda: dialog_or_early_end_of(OUTCOME_TITLE), PATIENCE)[0]
            if dialog_windows(PROGRESS_TITLE):
                fail("the send-progress window is still on the screen beside the outcome")
            wait_for("the box's geometry",
                     lambda: "Geometry" in subprocess.run(["xdotool", "getwindowgeometry", box],
                                                          capture_output=True, text=True).stdout, 10)
            if args.screenshot:
                run(["import", "-window", "root", args.screenshot + ".outcome.png"])
            run(["xdotool", "windowfocus", "--sync", box])

            def box_gone():
                if not dialog_windows(OUTCOME_TITLE):
                    return True
                subprocess.run(["xdotool", "key", "--clearmodifiers", "Return"],
                               capture_output=True)
                return False
            wait_for("the outcome box to close", box_gone, PATIENCE)

        log = exe + ".elf"
        if freeze:
            # The frozen program runs on; its report is logged while it stays frozen.
            def logged():
                return os.path.exists(log) and error_class in open(log, encoding="latin-1").read()
            wait_for("the freeze report in the log", logged, PATIENCE)
            stderr_file.seek(0)
            err = stderr_file.read()
        else:
            # The faulting program ends after the report is logged and sent.
            wait_for("the program's end", lambda: program.poll() is not None, PATIENCE)
            stderr_file.seek(0)
            err = stderr_file.read()
            if program.returncode not in (-signal.SIGSEGV, 128 + signal.SIGSEGV):
                fail(f"the program ended with {program.returncode}, not the fault's code:\n{err}")

        if not os.path.exists(log):
            fail("no report log beside the program\n" + err)
        report = open(log, encoding="latin-1").read()
        for needed in (error_class, function):
            if needed not in report:
                fail(f"the logged report lacks {needed!r}:\n{report}")
        # The call stack lists the other threads too, and none of the crash library's own
        # routines (its source files lie in src/crash). The one row of main() that starts Qt's
        # threads is the program's own: its line is the application class's inherited
        # constructor, which the library's header declares and the compiler puts into main().
        start = report.find("Call Stack Information:")
        end = report.find("Modules Information:", start)
        stack = report[start:end]
        if start < 0 or "|Running Thread: ID=" not in stack:
            fail("the call stack lists no other thread:\n" + stack)
        own = [row for row in stack.splitlines() if "src/crash/" in row and
               [cell.strip() for cell in row.split("|")][3:6:2] !=
               ["src/crash/ui/crash_notify_hook.h", "main"]]
        if own:
            fail("the call stack shows the crash library's own routines:\n" + stack)
        print("call stack:", stack.count("|Running Thread: ID="), "other thread(s)")

        if refused:
            # Nothing reached a server, the failure is said, and the report is in the log (above).
            if os.listdir(mails):
                fail("a mail arrived although the connection was refused")
            if "sending the message didn't work" not in err or "SMTP" not in err:
                fail("the refused connection was not reported:\n" + err)
            print("the refused connection was reported and the report kept in the log")
        elif args.choice == "send":
            eml = os.path.join(mails, "mail-1.eml")
            if server.poll() is not None and not os.path.exists(eml):
                fail(f"the SMTP server ended ({server.returncode}) without a mail:\n{err}")
            wait_for("the mail", lambda: os.path.exists(os.path.join(mails, "mail-1.txt")), PATIENCE)
            message = email.message_from_bytes(open(eml, "rb").read(), policy=email.policy.default)
            if message["Subject"] != "Quorvel error report":
                fail("subject " + str(message["Subject"]))
            if "reports@localhost" not in str(message["To"]):
                fail("recipient " + str(message["To"]))
            archives = [p for p in message.walk()
                        if p.get_filename() and p.get_filename().lower().endswith(".zip")]
            if len(archives) != 1:
                fail(f"{len(archives)} zip attachments")
            with zipfile.ZipFile(io.BytesIO(archives[0].get_payload(decode=True))) as archive:
                names = archive.namelist()
                texts = [archive.read(n).decode("latin-1") for n in names]
            if not any(error_class in t and function in t for t in texts):
                fail("no report in the archive: " + ", ".join(names))
            # The picture of the screen at the error, taken before the dialog covered it.
            with zipfile.ZipFile(io.BytesIO(archives[0].get_payload(decode=True))) as archive:
                shots = [archive.read(n) for n in names if n.lower().endswith(".png")]
            if len(shots) != 1 or shots[0][:8] != b"\x89PNG\r\n\x1a\n":
                fail("no screenshot in the archive: " + ", ".join(names))
            width, height = struct.unpack(">II", shots[0][16:24])
            screen = subprocess.run(["xdotool", "getdisplaygeometry"], capture_output=True,
                                    text=True).stdout.split()
            if [str(width), str(height)] != screen:
                fail(f"the screenshot is {width}x{height}, the screen {screen}")
            if args.screenshot:
                with open(args.screenshot + ".report.png", "wb") as picture:
                    picture.write(shots[0])
            print("mail received with", ", ".join(names))
            if args.http_server:
                wait_for("the upload", lambda: os.path.exists(os.path.join(uploads, "request-1.txt")),
                         PATIENCE)
                request = open(os.path.join(uploads, "request-1.txt")).read().splitlines()
                if request[0] != "POST /reports/upload.php":
                    fail("the upload went to " + request[0])
                parts = [line.split() for line in request if line.startswith("file ")]
                if len(parts) != 1 or not parts[0][2].lower().endswith(".zip"):
                    fail("the upload carries " + repr(parts))
                with zipfile.ZipFile(os.path.join(uploads, "request-1-" + parts[0][1])) as archive:
                    uploaded = archive.namelist()
                    if not any(error_class in archive.read(n).decode("latin-1")
                               for n in uploaded):
                        fail("no report in the uploaded archive: " + ", ".join(uploaded))
                    if not any(n.lower().endswith(".png") and archive.read(n)[:8] == b"\x89PNG\r\n\x1a\n"
                               for n in uploaded):
                        fail("no screenshot in the uploaded archive: " + ", ".join(uploaded))
                print("upload received with", ", ".join(uploaded))
        else:
            if os.listdir(mails):
                fail("the SMTP server was reached although the user declined: "
                     + ", ".join(os.listdir(mails)))
            print("nothing sent, as the user chose")
    finally:
        end_and_clean((program, server, web), work, args.keep)

if __name__ == "__main__":
    main()
