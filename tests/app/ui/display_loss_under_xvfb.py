#!/usr/bin/python3
"""The X server goes away under the running program (the desktop's display ended before the
program was told): the program ends as at the end of a session, with status 0, and keeps what
the run changed. A first start in a new account takes the language file offered and answers the
first-start box; the language is stored at the end only. Then the server is killed.
A first start in another new account loses its server while the picture of how to connect the
hardware is up, before the main window ever showed: it ends the same way and keeps the language.

  display_loss_under_xvfb.py --program QUORVEL [--keep]

Starts an X server of its own (the one it kills), and the program in private folders from its
build folder (where its language files are).
"""
import argparse
import os
import shutil
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "support"))
from with_xvfb import server_state, start_server  # noqa: E402
from x_steps import (FIRST_START, Program, answer, fail, private_folders,  # noqa: E402
                     program_environment, stored_language, wait_for, wait_for_main_window,
                     windows)

PATIENCE = 120


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--program", required=True)
    parser.add_argument("--keep", action="store_true", help="keep the temporary folder")
    args = parser.parse_args()
    exe = os.path.abspath(args.program)

    work = tempfile.mkdtemp(prefix="quorvel-display-loss-")
    home, runtime = private_folders(work)
    server, display = start_server("1920x1080x24")
    program = None
    try:
        os.environ["DISPLAY"] = display
        os.environ.pop("XAUTHORITY", None)
        program = Program(exe, program_environment(home, runtime, work), work, PATIENCE)
        try:
            wait_for_main_window(program, PATIENCE)
        except SystemExit:
            # Whether the server that said it listened was still there when the program could
            # not reach it.
            print(server_state(server, display), file=sys.stderr)
            raise
        if stored_language(home):
            fail("the language was stored before the end: the test shows nothing")

        server.kill()
        server.wait()
        code = program.wait_end("the program", "its display went away")
        output = program.output()
        if code != 0:
            fail(f"the program ended with {code} when its display went away, not as at the "
                 f"end of a session:\n{output}")
        if "terminate" in output:
            fail("the program ended through std::terminate:\n" + output)
        language = stored_language(home)
        if not language:
            fail("the end of the display lost the language chosen in the run")
        print("stored language:", language)

        # A first start whose display goes away while the hook-up picture is up.
        server, display = start_server("1920x1080x24")
        os.environ["DISPLAY"] = display
        hookup_home, hookup_runtime = private_folders(os.path.join(work, "hookup"))
        program = Program(exe, program_environment(hookup_home, hookup_runtime, work), work,
                          PATIENCE)

        def hookup_picture():
            program.check_alive("it showed \"Connecting the hardware\"")
            for title in FIRST_START[:2]:
                answer(title, program, PATIENCE)
            return windows("^Connecting the hardware", program.pid)
        wait_for("\"Connecting the hardware\"", hookup_picture, PATIENCE)
        if stored_language(hookup_home):
            fail("the language was stored before the end: the test shows nothing")
        server.kill()
        server.wait()
        code = program.wait_end("the program", "its display went away during the start")
        if code != 0:
            fail(f"the start ended with {code} when its display went away:\n{program.output()}")
        if stored_language(hookup_home) != language:
            fail("the end of the display during the hook-up picture lost the language taken: "
                 f"{stored_language(hookup_home)!r}")
        print("PASS")
    finally:
        if program:
            program.end()
        if server.poll() is None:
            server.kill()
            server.wait()
        if args.keep:
            print("kept", work)
        else:
            shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
