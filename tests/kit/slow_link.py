"""A slow or distant link between a program's pseudo-terminal and its
terminal. Each way, bytes wait out a delay (50 ms is SSH across a
continent) and then cross one after the other at the link's rate, 10 bits
a byte (start, eight data bits, stop); a byte arrives once it has crossed
whole. Whatever the program writes is taken at once and queued for the
link, as sshd does.

Two ends use it. The benchmark's Link relays a PtyProgram to a terminal
that is only the far end of the link: it answers each status request
(ESC [ 5 n) when the request reaches it, unless it is one that never
answers, and keeps every byte it received, so that the screen a run ends
on can be replayed (kit.screen). The terminal tests run this file as a
program between tmux, the terminal, and a command on a pseudo-terminal of
its own:

    python3 tests/kit/slow_link.py --bits 9600 --delay 0.05 -- bash --norc -i
"""

import argparse
import fcntl
import os
import pty
import select
import sys
import termios
import time
import tty

REQUEST, ANSWER = b"\x1b[5n", b"\x1b[0n"


class Direction:
    """Bytes on their way one way. `whole`: a write arrives at once, when
    its last byte has crossed, as the keys of one press do in a packet;
    otherwise byte by byte, as each has crossed."""

    def __init__(self, bits_per_second, delay, whole=False):
        self.rate = bits_per_second / 10.0  # bytes a second
        self.delay = delay
        self.whole = whole
        self.queue = []       # [due, bytes] in order
        self.line_free = 0.0  # when the line has sent everything before

    def take(self, data, now):
        self.queue.append([now + self.delay, bytearray(data)])

    def sent(self, now):
        """The bytes that have crossed by `now`."""
        out = bytearray()
        while self.queue and self.queue[0][0] <= now:
            due, data = self.queue[0]
            start = max(due, self.line_free)
            crossed = int((now - start) * self.rate) if now > start else 0
            if self.whole:
                count = len(data) if crossed >= len(data) else 0
            else:
                count = min(len(data), crossed)
            if count == 0:
                break
            out += data[:count]
            del data[:count]
            self.line_free = start + count / self.rate
            if data:
                break
            self.queue.pop(0)
        return bytes(out)

    def next_wake(self, now):
        """When the next byte has crossed; None with nothing on the way."""
        if not self.queue:
            return None
        due, data = self.queue[0]
        start = max(due, self.line_free)
        return max(start + (len(data) if self.whole else 1) / self.rate, now)


class Link:
    """The link between `program` (a kit.pty_driver.PtyProgram that does
    not answer requests itself) and a terminal at its far end."""

    def __init__(self, program, bits_per_second, delay=0.0, answers=True):
        self.program = program
        self.answers = answers
        self.down = Direction(bits_per_second, delay)
        self.up = Direction(bits_per_second, delay, whole=True)
        self.received = bytearray()  # every byte the terminal received
        self.requests = 0            # status requests among them
        self.last_delivery = time.monotonic()
        self.ended = False

    def _take(self):
        chunk = self.program._read_chunk()
        if not chunk:
            self.ended = True
        else:
            self.down.take(chunk, time.monotonic())

    def _step(self, now):
        data = self.down.sent(now)
        if data:
            tail = bytes(self.received[-(len(REQUEST) - 1):])
            requests = (tail + data).count(REQUEST) - tail.count(REQUEST)
            self.received += data
            self.requests += requests
            self.last_delivery = now
            if self.answers:
                for _ in range(requests):
                    self.up.take(ANSWER, now)
        keys = self.up.sent(now)
        if keys:
            os.write(self.program.master, keys)

    def relay(self, keys=(), quiet=0.3, limit=600.0):
        """Relays until the screen is quiet, sending `keys`, a list of
        (seconds from now, bytes), as the terminal's keyboard gives them.
        Returns the bytes delivered and the seconds from the start to the
        last of them."""
        start = time.monotonic()
        pending = sorted(keys)
        delivered_before = len(self.received)
        self.last_delivery = start
        while True:
            now = time.monotonic()
            while pending and start + pending[0][0] <= now:
                self.up.take(pending.pop(0)[1], now)
            if not self.ended and select.select([self.program.master], [], [], 0.0005)[0]:
                self._take()
            elif self.ended:
                time.sleep(0.0005)
            self._step(time.monotonic())
            idle = not pending and not self.down.queue and not self.up.queue
            if idle and (self.ended or time.monotonic() - self.last_delivery >= quiet):
                if self.ended or not select.select([self.program.master], [], [], 0)[0]:
                    break
            if time.monotonic() - start > limit:
                raise RuntimeError(f"the link did not settle within {limit} s")
        return len(self.received) - delivered_before, self.last_delivery - start


def main():
    parser = argparse.ArgumentParser(description="Runs a command on a pseudo-terminal of its own, relayed "
                                                 "to this terminal over a slow, distant link.")
    parser.add_argument("--bits", type=float, required=True, help="bits a second, each way")
    parser.add_argument("--delay", type=float, default=0.0, help="seconds each way")
    parser.add_argument("command", nargs=argparse.REMAINDER)
    args = parser.parse_args()
    command = args.command[1:] if args.command[:1] == ["--"] else args.command
    size = fcntl.ioctl(0, termios.TIOCGWINSZ, b"\0" * 8)
    pid, master = pty.fork()
    if pid == 0:
        os.execvp(command[0], command)
    fcntl.ioctl(master, termios.TIOCSWINSZ, size)
    saved = termios.tcgetattr(0)
    tty.setraw(0)
    down, up = Direction(args.bits, args.delay), Direction(args.bits, args.delay)
    ended = False
    try:
        while not (ended and not down.queue):
            now = time.monotonic()
            wakes = [w for w in (down.next_wake(now), up.next_wake(now)) if w is not None]
            timeout = max(0.0, min(wakes) - now) + 0.0005 if wakes else 0.5
            readers = [0] + ([] if ended else [master])
            for fd in select.select(readers, [], [], timeout)[0]:
                try:
                    data = os.read(fd, 4096)
                except OSError:
                    data = b""
                if fd == master:
                    if data:
                        down.take(data, time.monotonic())
                    else:
                        ended = True
                elif data:
                    up.take(data, time.monotonic())
            now = time.monotonic()
            out = down.sent(now)
            if out:
                os.write(1, out)
            keys = up.sent(now)
            if keys and not ended:
                os.write(master, keys)
    finally:
        termios.tcsetattr(0, termios.TCSADRAIN, saved)
    _, status = os.waitpid(pid, 0)
    sys.exit(os.waitstatus_to_exitcode(status))


if __name__ == "__main__":
    main()
