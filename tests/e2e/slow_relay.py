"""Runs a command on a pseudo-terminal of its own, relayed to this terminal
over a slow, distant link: each way, bytes wait `--delay` seconds and then
cross at `--bits` bits a second, 10 bits a byte, as over SSH on a slow line
or a serial console. The terminal at this end (tmux, in the tests) answers
what the command asks of it, and its answers come back over the same link.

    python3 slow_relay.py --bits 9600 --delay 0.05 -- bash --norc -i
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


class Direction:
    """Bytes on their way one way: each waits out the delay, then the line
    sends them one after the other at the rate."""

    def __init__(self, rate, delay):
        self.rate = rate
        self.delay = delay
        self.queue = []       # [due, bytes] in order
        self.line_free = 0.0  # when the line has sent everything before

    def take(self, data, now):
        self.queue.append([now + self.delay, bytearray(data)])

    def ready(self, now):
        """The bytes the line has sent by now."""
        out = bytearray()
        while self.queue and self.queue[0][0] <= now:
            due, data = self.queue[0]
            start = max(due, self.line_free)
            count = min(len(data), int((now - start) * self.rate) + 1) if now >= start else 0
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
        if not self.queue:
            return None
        return max(self.queue[0][0], self.line_free, now)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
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
    down, up = Direction(args.bits / 10, args.delay), Direction(args.bits / 10, args.delay)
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
            out = down.ready(now)
            if out:
                os.write(1, out)
            keys = up.ready(now)
            if keys and not ended:
                os.write(master, keys)
    finally:
        termios.tcsetattr(0, termios.TCSADRAIN, saved)
    _, status = os.waitpid(pid, 0)
    sys.exit(os.waitstatus_to_exitcode(status))


if __name__ == "__main__":
    main()
