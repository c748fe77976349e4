"""Runs view on a pseudo-terminal of 80x25 whose other end is the test
itself, so that the test is the terminal: it reads every byte view sends
and answers view's status requests when it likes, late or never.

    term = PtyTerminal([path])
    term.read_until(REQUEST, "the first frame")
    term.send(ANSWER + DOWN)
    frame = term.read_until(REQUEST, "the next frame")
    term.close()

bench/pty_driver.py is another such driver, on purpose: the benchmark runs
without the tests, and times every byte where this one only checks them.
"""

import fcntl
import os
import select
import signal
import struct
import subprocess
import sys
import termios
import time

from tmux_harness import modelled_terminals, program

REQUEST = b"\x1b[5n"
ANSWER = b"\x1b[0n"
HANG = 20  # seconds: only a program that hangs takes this long


class PtyTerminal:
    """view on a pseudo-terminal of 80x25 that is its controlling terminal."""

    def __init__(self, args, env=None, under_job_parent=False, ignore_hangup=False):
        self.master, self.slave = os.openpty()
        fcntl.ioctl(self.slave, termios.TIOCSWINSZ, struct.pack("HHHH", 25, 80, 0, 0))
        # The test is the terminal: the entry it answers to is the tests' own.
        environment = dict(os.environ, TERM="xterm-256color", LANG="C.UTF-8",
                           **modelled_terminals("xterm-256color"), **(env or {}))
        for name in ("TMUX", "STY", "COLORTERM"):
            environment.pop(name, None)
        argv = [program("view"), *args]
        if under_job_parent:
            argv = [sys.executable, "-c", JOB_PARENT, *argv]

        def controlling_terminal():
            fcntl.ioctl(0, termios.TIOCSCTTY, 0)
            if ignore_hangup:  # as under nohup: only the reads can tell the end
                signal.signal(signal.SIGHUP, signal.SIG_IGN)

        self.process = subprocess.Popen(argv, stdin=self.slave, stdout=self.slave,
                                        stderr=self.slave, env=environment, start_new_session=True,
                                        preexec_fn=controlling_terminal)

    def close(self):
        if self.process.poll() is None:
            self.process.kill()
        self.process.wait()
        self.hang_up()
        os.close(self.slave)

    def hang_up(self):
        """The terminal goes away, as a closed window's does."""
        if self.master is not None:
            os.close(self.master)
            self.master = None

    def read(self, seconds):
        """What arrives within `seconds` of quiet."""
        out = bytearray()
        while select.select([self.master], [], [], seconds)[0]:
            try:
                chunk = os.read(self.master, 65536)
            except OSError:
                break
            if not chunk:
                break
            out += chunk
        return bytes(out)

    def read_until(self, ending, what):
        """Everything up to and including `ending`."""
        return self.read_while(lambda out: not out.endswith(ending), what)

    def read_frame_with(self, text, what, within=HANG):
        """Everything up to `text`, which must come within `within` seconds,
        then whatever follows it within a moment."""
        return self.read_while(lambda out: text not in out, what, within) + self.read(0.3)

    def read_while(self, waiting, what, within=HANG):
        out = bytearray()
        deadline = time.monotonic() + within
        while waiting(out):
            if time.monotonic() > deadline:
                raise AssertionError(f"no {what} after {within} s; received {bytes(out[-200:])!r}")
            if select.select([self.master], [], [], 0.05)[0]:
                out += os.read(self.master, 65536)
        return bytes(out)

    def send(self, data):
        os.write(self.master, data)

    def unread_input(self):
        """Bytes sent to the program that nobody has read: in canonical mode
        the terminal would count complete lines only."""
        mode = termios.tcgetattr(self.slave)
        mode[3] &= ~termios.ICANON
        termios.tcsetattr(self.slave, termios.TCSANOW, mode)
        return struct.unpack("i", fcntl.ioctl(self.slave, termios.FIONREAD, b"\0\0\0\0"))[0]


# Runs view in a process group of its own, in the foreground of the terminal,
# under a parent in the same session, as a shell with job control does: so
# that a stop really stops it.
JOB_PARENT = """
import os, sys
ready_read, ready_write = os.pipe()
child = os.fork()
if child == 0:
    os.setpgid(0, 0)
    os.read(ready_read, 1)
    os.execv(sys.argv[1], sys.argv[1:])
os.setpgid(child, child)
os.tcsetpgrp(0, child)
os.write(ready_write, b"x")
while True:
    _, status = os.waitpid(child, os.WUNTRACED | os.WCONTINUED)
    if os.WIFEXITED(status) or os.WIFSIGNALED(status):
        break
"""
