"""A module of run.py, not a program: a program's pseudo-terminal relayed to
a model terminal over a slow or distant link.

Each way, bytes wait out a delay (50 ms is SSH across a continent) and then
cross one after the other at the link's rate, 10 bits a byte (start, eight
data bits, stop). Whatever the program writes is taken at once and queued
for the link, as sshd does. The terminal at the far end answers each status
request (ESC [ 5 n) with ESC [ 0 n when the request reaches it, as
terminals do, unless it is one that never answers; its screen is kept in a
model, so that the screen a run ends on can be checked.
"""

import os
import select
import time

from screen_model import Screen

ANSWER = b"\x1b[0n"


class Link:
    """`run` must not answer requests itself: Run(argv, answers=False)."""

    def __init__(self, run, bits_per_second, delay=0.0, answers=True):
        self.run = run
        self.rate = bits_per_second / 10.0  # bytes a second
        self.delay = delay
        self.answers = answers
        self.screen = Screen()
        self.down = []             # [due, bytes] taken from the program, not yet on the screen
        self.down_free = 0.0       # when the link has sent everything before
        self.upstream = []         # (due, bytes) from the terminal to the program
        self.up_free = 0.0
        self.delivered = 0
        self.last_delivery = time.monotonic()
        self.ended = False

    def _send_up(self, data, now):
        start = max(now + self.delay, self.up_free)
        self.up_free = start + len(data) / self.rate
        self.upstream.append((self.up_free, data))

    def _take(self):
        try:
            chunk = os.read(self.run.master, 65536)
        except OSError:
            chunk = b""
        if not chunk:
            self.ended = True
        self.run._note_modes(chunk)
        if chunk:
            self.down.append([time.monotonic() + self.delay, bytearray(chunk)])

    def _step(self, now):
        while self.down and self.down[0][0] <= now:
            due, data = self.down[0]
            start = max(due, self.down_free)
            n = min(len(data), int((now - start) * self.rate)) if now > start else 0
            if n == 0:
                break
            before = self.screen.requests
            self.screen.feed(bytes(data[:n]))
            del data[:n]
            self.down_free = start + n / self.rate
            self.delivered += n
            self.last_delivery = now
            if self.answers:
                for _ in range(self.screen.requests - before):
                    self._send_up(ANSWER, now)
            if data:
                break
            self.down.pop(0)
        while self.upstream and self.upstream[0][0] <= now:
            os.write(self.run.master, self.upstream.pop(0)[1])

    def relay(self, keys=(), quiet=0.3, limit=600.0):
        """Relays until the screen is quiet, sending `keys`, a list of
        (seconds from now, bytes), as the terminal's keyboard gives them.
        Returns the bytes delivered and the seconds from the start to the
        last of them."""
        start = time.monotonic()
        pending = sorted(keys)
        delivered_before = self.delivered
        self.last_delivery = start
        while True:
            now = time.monotonic()
            while pending and start + pending[0][0] <= now:
                self._send_up(pending.pop(0)[1], now)
            if not self.ended and select.select([self.run.master], [], [], 0.0005)[0]:
                self._take()
            elif self.ended:
                time.sleep(0.0005)
            self._step(time.monotonic())
            idle = not pending and not self.down and not self.upstream
            if idle and (self.ended or time.monotonic() - self.last_delivery >= quiet):
                if self.ended or not select.select([self.run.master], [], [], 0)[0]:
                    break
            if time.monotonic() - start > limit:
                raise RuntimeError(f"the link did not settle within {limit} s")
        return self.delivered - delivered_before, self.last_delivery - start
