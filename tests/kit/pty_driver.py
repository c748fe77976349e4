"""A program on a pseudo-terminal whose other end is the caller, so that
the caller is the terminal: it reads every byte the program writes, notes
when it arrived, sends keys as a terminal sends them (cursor keys follow
the program's choice of normal or application mode) and answers status
requests at once, late or never.

    program = PtyProgram([path], env)
    program.read_until(REQUEST, "the first frame")
    program.send(ANSWER + KEYS["down"][program.application_keys].encode())
    frame = program.read_until(REQUEST, "the next frame")
    program.close()

The terminal tests check the bytes; the benchmark times and counts them
(settle, press, cpu_seconds, peak_memory_kb).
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

COLUMNS, ROWS = 80, 25
QUIET_SECONDS = 0.3  # no output for this long: the screen is settled
HANG = 20  # seconds: only a program that hangs takes this long
REQUEST, ANSWER = b"\x1b[5n", b"\x1b[0n"

# Keys as an xterm sends them: (normal mode, application mode).
KEYS = {
    "pgdn": ("\x1b[6~", "\x1b[6~"),
    "pgup": ("\x1b[5~", "\x1b[5~"),
    "down": ("\x1b[B", "\x1bOB"),
    "up": ("\x1b[A", "\x1bOA"),
    "end": ("\x1b[F", "\x1bOF"),
    "home": ("\x1b[H", "\x1bOH"),
    "f5": ("\x1b[15~", "\x1b[15~"),
    "q": ("q", "q"),
}

# Runs the program in a process group of its own, in the foreground of the
# terminal, under a parent in the same session, as a shell with job control
# does: so that a stop really stops it.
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


class PtyProgram:
    """A program whose controlling terminal is a pseudo-terminal of
    `columns` x `rows`, in a session of its own. `answers`: status requests
    are answered as soon as they are read. The slave end stays open here
    too, so that the input nobody read can be counted; the program's end
    shows in `process`, not in the reads."""

    def __init__(self, argv, env, cwd=None, columns=COLUMNS, rows=ROWS, answers=False,
                 under_job_parent=False, ignore_hangup=False):
        self.answers = answers
        self.application_keys = False
        self._tail = b""
        self._last_send = None
        self.started = time.monotonic()
        self.master, self.slave = os.openpty()
        fcntl.ioctl(self.slave, termios.TIOCSWINSZ, struct.pack("HHHH", rows, columns, 0, 0))
        argv = list(argv)
        if under_job_parent:
            argv = [sys.executable, "-c", JOB_PARENT, *argv]

        def controlling_terminal():
            fcntl.ioctl(0, termios.TIOCSCTTY, 0)
            if ignore_hangup:  # as under nohup: only the reads can tell the end
                signal.signal(signal.SIGHUP, signal.SIG_IGN)

        self.process = subprocess.Popen(argv, stdin=self.slave, stdout=self.slave, stderr=self.slave,
                                        env=env, cwd=cwd, start_new_session=True,
                                        preexec_fn=controlling_terminal)
        self.pid = self.process.pid

    # -- the end

    def close(self):
        if self.process.poll() is None:
            self.process.kill()
        self.process.wait()
        self.hang_up()
        if self.slave is not None:
            os.close(self.slave)
            self.slave = None

    def hang_up(self):
        """The terminal goes away, as a closed window's does."""
        if self.master is not None:
            os.close(self.master)
            self.master = None

    def ended(self):
        return self.process.poll() is not None

    # -- output

    def note_output(self, chunk):
        """Follows the program's key mode, and answers its status requests
        if this end answers them (not where a slow link does)."""
        text = self._tail + chunk
        normal, application = text.rfind(b"\x1b[?1l"), text.rfind(b"\x1b[?1h")
        if max(normal, application) >= 0:
            self.application_keys = application > normal
        if self.answers:
            # A request cut by the read is counted once, when it is whole.
            requests = text.count(REQUEST) - self._tail.count(REQUEST)
            for _ in range(requests):
                os.write(self.master, ANSWER)
        self._tail = text[-8:]

    def _read_chunk(self):
        """What the program wrote, b"" once its terminal is gone."""
        try:
            chunk = os.read(self.master, 65536)
        except OSError:
            return b""
        self.note_output(chunk)
        return chunk

    def read(self, seconds):
        """What arrives within `seconds` of quiet."""
        out = bytearray()
        while select.select([self.master], [], [], seconds)[0]:
            chunk = self._read_chunk()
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

    def settle(self, limit=None):
        """Reads until the output pauses for QUIET_SECONDS.

        Returns the bytes read and the time from the last send (or the
        start) to the last of them; the quiet wait itself is not counted.
        Past `limit` seconds of output that does not pause, fails."""
        since = self.started if self._last_send is None else self._last_send
        received = bytearray()
        last = since
        while True:
            ready, _, _ = select.select([self.master], [], [], QUIET_SECONDS)
            if not ready:
                break
            chunk = self._read_chunk()
            if not chunk:
                break
            last = time.monotonic()
            received += chunk
            if limit is not None and last - since > limit:
                raise AssertionError(f"the program went on writing for {limit} s")
        return bytes(received), last - since

    def until_end(self, timeout=10.0):
        """Reads until the program has ended. Returns the bytes read and
        the seconds from the last send (or the start) to the end."""
        since = self.started if self._last_send is None else self._last_send
        received = bytearray()
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            if select.select([self.master], [], [], 0.001)[0]:
                chunk = self._read_chunk()
                if not chunk:
                    break
                received += chunk
            elif self.ended():
                break
        return bytes(received), time.monotonic() - since

    # -- input

    def send(self, data):
        self._last_send = time.monotonic()
        os.write(self.master, data)

    def send_keys(self, *names, repeat=1):
        """Keys by their names in KEYS, in the mode the program chose."""
        self.send(("".join(KEYS[name][self.application_keys] for name in names) * repeat).encode())

    def press(self, name, quiet=0.001, timeout=5.0):
        """Sends one key and reads its answer: output has come and stopped for
        `quiet` seconds with the program asleep, waiting for the next key."""
        self.send_keys(name)
        received = bytearray()
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            wait = quiet if received else deadline - time.monotonic()
            if select.select([self.master], [], [], max(wait, 0))[0]:
                chunk = self._read_chunk()
                if not chunk:
                    break
                received += chunk
            elif received and self.state() == "S":
                break
        return bytes(received)

    def unread_input(self):
        """Bytes sent to the program that nobody has read: in canonical mode
        the terminal would count complete lines only."""
        mode = termios.tcgetattr(self.slave)
        mode[3] &= ~termios.ICANON
        termios.tcsetattr(self.slave, termios.TCSANOW, mode)
        return struct.unpack("i", fcntl.ioctl(self.slave, termios.FIONREAD, b"\0\0\0\0"))[0]

    # -- the program's figures, from /proc

    def _stat(self):
        with open(f"/proc/{self.pid}/stat") as stat:
            # The command name may hold spaces; the fields after it don't.
            return stat.read().rsplit(")", 1)[1].split()

    def state(self):
        return self._stat()[0]

    def cpu_seconds(self):
        """User and system time the program has used so far: the kernel's
        count of its time on a CPU, in nanoseconds where the kernel keeps it
        (schedstat), else in clock ticks."""
        try:
            with open(f"/proc/{self.pid}/schedstat") as schedstat:
                return int(schedstat.read().split()[0]) / 1e9
        except (OSError, ValueError, IndexError):
            fields = self._stat()
            return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")

    def peak_memory_kb(self):
        with open(f"/proc/{self.pid}/status") as status:
            for line in status:
                if line.startswith("VmHWM:"):
                    return int(line.split()[1])
        raise RuntimeError("no VmHWM in /proc status")
