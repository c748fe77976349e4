"""A program run in a pseudo-terminal of 80x25, its output timed and counted.

The driver plays the part of the terminal only as far as the benchmark needs:
it reads every byte the program writes, notes when it arrived, and sends keys
in the form a terminal sends them (cursor keys follow the program's choice of
normal or application mode).

The tests drive their terminals through tmux instead; this driver stays
apart from them because the benchmark runs without the tests installed.
"""

import fcntl
import os
import select
import signal
import struct
import termios
import time

COLUMNS, ROWS = 80, 25
QUIET_SECONDS = 0.3  # no output for this long: the screen is settled
STATUS_REQUEST, STATUS_ANSWER = b"\x1b[5n", b"\x1b[0n"

# Keys as an xterm sends them; cursor keys differ in application mode.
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


def neutral_environment():
    env = {k: v for k, v in os.environ.items()
           if not k.startswith("LESS") and k not in ("COLORTERM", "TMUX", "STY")}
    env.update(TERM="xterm-256color", LANG="C.UTF-8", LC_ALL="C.UTF-8")
    env.pop("COLUMNS", None)
    env.pop("LINES", None)
    return env


class Run:
    """One program in its own pseudo-terminal."""

    def __init__(self, argv, answers=True):
        self.answers = answers
        self.application_keys = False
        self._tail = b""
        self._last_send = None
        self.started = time.monotonic()
        self.pid, self.master = os.forkpty()
        if self.pid == 0:
            size = struct.pack("HHHH", ROWS, COLUMNS, 0, 0)
            fcntl.ioctl(0, termios.TIOCSWINSZ, size)
            try:
                os.execvpe(argv[0], argv, neutral_environment())
            finally:
                os._exit(127)

    def _note_modes(self, chunk):
        """Follows the program's key mode, and answers its status requests
        at once, as a terminal does (unless a slow link answers them)."""
        text = self._tail + chunk
        normal, application = text.rfind(b"\x1b[?1l"), text.rfind(b"\x1b[?1h")
        if max(normal, application) >= 0:
            self.application_keys = application > normal
        if self.answers:
            # A request cut by the read is counted once, when it is whole.
            requests = text.count(STATUS_REQUEST) - self._tail.count(STATUS_REQUEST)
            for _ in range(requests):
                os.write(self.master, STATUS_ANSWER)
        self._tail = text[-8:]

    def settle(self):
        """Reads until the output pauses for QUIET_SECONDS.

        Returns the bytes read and the time from `since` (the last send, or
        the start) to the last of them; the quiet wait itself is not counted.
        """
        since = self.started if self._last_send is None else self._last_send
        received = bytearray()
        last = since
        while True:
            ready, _, _ = select.select([self.master], [], [], QUIET_SECONDS)
            if not ready:
                break
            try:
                chunk = os.read(self.master, 65536)
            except OSError:  # the program ended and its terminal went away
                break
            if not chunk:
                break
            last = time.monotonic()
            self._note_modes(chunk)
            received += chunk
        return bytes(received), last - since

    def send(self, *names, repeat=1):
        keys = "".join(KEYS[name][self.application_keys] for name in names) * repeat
        self._last_send = time.monotonic()
        os.write(self.master, keys.encode())

    def until_end(self, timeout=10.0):
        """Reads until the program has ended and its terminal is gone.
        Returns the bytes read and the seconds from the last send to the end."""
        since = self.started if self._last_send is None else self._last_send
        received = bytearray()
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            if select.select([self.master], [], [], 0.001)[0]:
                try:
                    chunk = os.read(self.master, 65536)
                except OSError:
                    break
                if not chunk:
                    break
                received += chunk
            elif os.waitpid(self.pid, os.WNOHANG)[0]:
                self.pid = None
                break
        return bytes(received), time.monotonic() - since

    def press(self, name, quiet=0.001, timeout=5.0):
        """Sends one key and reads its answer: output has come and stopped for
        `quiet` seconds with the program asleep, waiting for the next key."""
        self.send(name)
        received = bytearray()
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            wait = quiet if received else deadline - time.monotonic()
            if select.select([self.master], [], [], max(wait, 0))[0]:
                chunk = os.read(self.master, 65536)
                if not chunk:
                    break
                self._note_modes(chunk)
                received += chunk
            elif received and self.state() == "S":
                break
        return bytes(received)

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

    def close(self):
        if self.pid is None:
            os.close(self.master)
            return
        try:
            os.kill(self.pid, signal.SIGTERM)
        except ProcessLookupError:
            pass
        deadline = time.monotonic() + 2
        while time.monotonic() < deadline:
            try:
                if select.select([self.master], [], [], 0.01)[0]:
                    os.read(self.master, 65536)
            except OSError:
                pass
            done, _ = os.waitpid(self.pid, os.WNOHANG)
            if done:
                break
        else:
            os.kill(self.pid, signal.SIGKILL)
            os.waitpid(self.pid, 0)
        os.close(self.master)
