#!/usr/bin/env python3
"""Runs a program in a pseudo-terminal and plays a short part against it, as a user would.

  terminal.py --screen FILE [--timeout S] STEP... -- PROGRAM ARGS...

Steps, in order:
  expect:TEXT    wait until TEXT shows on the screen (white space and terminal control
                 codes ignored), after whatever the previous expect matched
  type:TEXT      type TEXT (\\r is the Enter key)
  file:PATH      wait until PATH exists (another part of the test says go on)
The program's output, stripped of control codes, is written to --screen as it comes. When
the steps are done, waits for the program to end and exits with its status; a step that
times out exits 124, naming the step.
"""

import argparse
import fcntl
import os
import pty
import re
import select
import struct
import sys
import termios
import time

CONTROL = re.compile(rb"\x1b\[[0-9;?<>=]*[ -/]*[@-~]|\x1b\][^\x07\x1b]*(?:\x07|\x1b\\)|\x1b[@-Z\\-_]|[\x00-\x08\x0b-\x1f]")
ROWS, COLUMNS = 40, 120


class Terminal:
    def __init__(self, argv, screen_path):
        self.pid, self.fd = pty.fork()
        if self.pid == 0:
            os.execvp(argv[0], argv)
        fcntl.ioctl(self.fd, termios.TIOCSWINSZ, struct.pack("HHHH", ROWS, COLUMNS, 0, 0))
        self.text = ""
        self.matched_up_to = 0
        self.screen = open(screen_path, "w", encoding="utf-8")
        self.closed = False

    def pump(self, seconds):
        """Reads what the program writes for up to `seconds`."""
        ready, _, _ = select.select([self.fd], [], [], seconds)
        if not ready or self.closed:
            return
        try:
            data = os.read(self.fd, 65536)
        except OSError:
            data = b""
        if not data:
            self.closed = True
            return
        plain = CONTROL.sub(b" ", data).decode("utf-8", "replace")
        self.text += re.sub(r"\s+", "", plain)
        self.screen.write(plain)
        self.screen.flush()

    def expect(self, wanted, deadline):
        wanted = re.sub(r"\s+", "", wanted)
        while time.monotonic() < deadline:
            found = self.text.find(wanted, self.matched_up_to)
            if found >= 0:
                self.matched_up_to = found + len(wanted)
                return True
            if self.closed:
                return False
            self.pump(0.05)
        return False

    def wait_for_file(self, path, deadline):
        while time.monotonic() < deadline:
            if os.path.exists(path):
                return True
            self.pump(0.05)
        return False

    def type(self, text):
        for character in text.encode().decode("unicode_escape"):
            os.write(self.fd, character.encode())
            self.pump(0.01)

    def wait(self, deadline):
        while time.monotonic() < deadline:
            finished, status = os.waitpid(self.pid, os.WNOHANG)
            if finished:
                return os.waitstatus_to_exitcode(status)
            self.pump(0.05)
        return None


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--screen", required=True)
    parser.add_argument("--timeout", type=float, default=30)
    parser.add_argument("steps", nargs="*")
    arguments = sys.argv[1:]
    split = arguments.index("--")
    args = parser.parse_args(arguments[:split])
    terminal = Terminal(arguments[split + 1:], args.screen)
    for step in args.steps:
        kind, _, value = step.partition(":")
        deadline = time.monotonic() + args.timeout
        if kind == "type":
            terminal.type(value)
            continue
        done = terminal.expect(value, deadline) if kind == "expect" else terminal.wait_for_file(value, deadline)
        if not done:
            print("terminal: timed out at step %r; the screen is in %s" % (step, args.screen), file=sys.stderr)
            os.kill(terminal.pid, 9)
            return 124
    status = terminal.wait(time.monotonic() + args.timeout)
    if status is None:
        print("terminal: the program did not end", file=sys.stderr)
        os.kill(terminal.pid, 9)
        return 124
    return status


if __name__ == "__main__":
    sys.exit(main())
