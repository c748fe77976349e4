"""view short of memory, under an address-space limit (ulimit -v) near
what it takes to show the file: printing is refused with the not-ready
box, and running out altogether is said on the terminal's own screen once
it is restored, with status 1."""

import os
import shlex
import unittest

from fixtures import NOT_READY, ViewTestCase, shows_page, view
from tmux_harness import AFTER_MARKER

LINES = b"".join(b"line %02d ".ljust(76, b"x") % n + b"\n" for n in range(4000))


def first_page(screen):
    return screen.row(2, 2, 79).startswith("line 00 ")


class OutOfMemoryTest(ViewTestCase):
    def address_space_kb(self):
        """What view takes, in KB, once it shows the file."""
        terminal = self.view("lines", env={"LPT1": os.path.join(self.dir, "printer")})
        terminal.wait_for(first_page)
        with open(f"/proc/{terminal.pid()}/status") as f:
            size = next(int(line.split()[1]) for line in f if line.startswith("VmSize:"))
        self.sign_off(terminal)
        return size

    def view_limited(self, kb):
        command = f"ulimit -v {kb} && exec {' '.join(shlex.quote(a) for a in view('lines'))}"
        return self.start(command, cwd=self.dir, env={"LPT1": os.path.join(self.dir, "printer")})

    def test_printing_without_the_memory_for_the_job_is_refused_as_not_ready(self):
        self.file("lines", LINES)
        terminal = self.view_limited(self.address_space_kb() + 200)
        before = terminal.wait_for(first_page)
        terminal.send("F4")
        # The job could not be made: the next readiness test says so.
        terminal.send("F4")
        terminal.wait_for(lambda s: NOT_READY in s.row(12))
        terminal.send("x")
        self.assertEqual(terminal.wait_for(first_page).text(), before.text())
        self.sign_off(terminal)

    def test_running_out_of_memory_is_said_after_the_terminal_is_restored(self):
        # A little less than it takes to show the file: it runs out on the
        # way (not while the libraries load, far lower).
        self.file("lines", LINES)
        terminal = self.view_limited(self.address_space_kb() - 100)
        self.assertEqual(terminal.wait_exit(), 1)
        screen = terminal.wait_for(AFTER_MARKER)
        self.assertIn("view: out of memory", screen.text())
        self.assert_restored(terminal, screen)


if __name__ == "__main__":
    unittest.main()
