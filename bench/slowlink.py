"""A program's pseudo-terminal relayed to a terminal over a slow serial link.

The link carries 10 bits a byte (start, eight data bits, stop) each way.
Two models of what lies between the program and the link:

- writes never block (SSH and the like): every byte the program writes is
  taken at once and queued for the link, however long the queue grows;
- writes block (a serial console): bytes are taken only as fast as the link
  sends them, so the pseudo-terminal's buffer fills and the program's write
  waits for room.

The terminal at the far end answers each status request (ESC [ 5 n) with
ESC [ 0 n when the request reaches it, as terminals do, and its screen is
kept in a model so that the screen a run ends on can be checked.
"""

import os
import select
import time

from screenmodel import Screen

ANSWER = b"\x1b[0n"
UART_FIFO = 16  # bytes a blocking link takes ahead of sending them


class Link:
    """`run` must not answer requests itself: Run(argv, answers=False)."""

    def __init__(self, run, bits_per_second, writes_block, answers=True):
        self.run = run
        self.rate = bits_per_second / 10.0
        self.writes_block = writes_block
        self.answers = answers
        self.screen = Screen()
        self.queue = bytearray()   # taken from the program, not yet on the screen
        self.credit = 0.0          # bytes the link may send now
        self.clock = time.monotonic()
        self.upstream = []         # (due, bytes) from the terminal to the program
        self.upstream_free = 0.0
        self.delivered = 0
        self.last_delivery = self.clock
        self.ended = False

    def _send_up(self, data, now):
        self.upstream_free = max(now, self.upstream_free) + len(data) / self.rate
        self.upstream.append((self.upstream_free, data))

    def _take(self, wanted):
        try:
            chunk = os.read(self.run.master, wanted)
        except OSError:
            chunk = b""
        if not chunk:
            self.ended = True
        self.run._note_modes(chunk)
        self.queue += chunk

    def _step(self, now):
        self.credit = min(self.credit + (now - self.clock) * self.rate, max(len(self.queue), 1) + 1.0)
        self.clock = now
        n = min(int(self.credit), len(self.queue))
        if n:
            self.credit -= n
            before = self.screen.requests
            self.screen.feed(bytes(self.queue[:n]))
            del self.queue[:n]
            self.delivered += n
            self.last_delivery = now
            if self.answers:
                for _ in range(self.screen.requests - before):
                    self._send_up(ANSWER, now)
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
            want = UART_FIFO - len(self.queue) if self.writes_block else 65536
            readable = []
            if want > 0 and not self.ended:
                readable = select.select([self.run.master], [], [], 0.001)[0]
            else:
                time.sleep(0.001)
            if readable:
                self._take(want)
            self._step(time.monotonic())
            idle = not pending and not self.queue and not self.upstream
            if idle and (self.ended or time.monotonic() - self.last_delivery >= quiet):
                if self.ended or not select.select([self.run.master], [], [], 0)[0]:
                    break
            if time.monotonic() - start > limit:
                raise RuntimeError(f"the link did not settle within {limit} s")
        return self.delivered - delivered_before, self.last_delivery - start
