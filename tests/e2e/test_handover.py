"""The terminal handed to the command of F3 and taken back: what the command
leaves behind gets none of the viewer's keys."""

import os
import unittest

from fixtures import ViewTestCase, numbered, shows_page, state
from tmuxharness import process_gone, wait_until


def reading_or_gone(pid):
    """The process has ended, or sits blocked (in its read of the
    terminal: it has nothing else to do)."""
    try:
        return process_gone(pid) or (os.path.basename(os.readlink(f"/proc/{pid}/exe")) == "cat"
                                     and state(pid) in "ST")
    except (FileNotFoundError, ProcessLookupError):
        return True


class LeftBehindTest(ViewTestCase):
    def test_a_program_the_shell_leaves_running_does_not_get_the_keys(self):
        # The command returns at once; what it started reads the terminal
        # half a second later, when the viewer has it again. (What it says
        # of its failed read would land on the page.)
        stray = "sh -c 'echo $$ > stray.pid; exec cat < /dev/tty > stolen 2> /dev/null'"
        comspec = f"(sleep 0.5; exec {stray}) & echo started"
        terminal = self.view(self.file("lines", numbered(66)), env={"COMSPEC": comspec})
        terminal.wait_for(shows_page(0))
        terminal.send("F3")
        pidfile = os.path.join(self.dir, "stray.pid")
        wait_until(lambda: os.path.exists(pidfile) and os.path.getsize(pidfile) > 0, "the stray to start")
        with open(pidfile) as f:
            pid = int(f.read())
        wait_until(lambda: reading_or_gone(pid), "the stray to read the terminal")
        terminal.wait_for(shows_page(0))
        for _ in range(10):
            terminal.send("Down")
        terminal.wait_for(shows_page(10))
        self.signOff(terminal)
        with open(os.path.join(self.dir, "stolen"), "rb") as f:
            self.assertEqual(f.read(), b"", "keys read by the program left behind")


if __name__ == "__main__":
    unittest.main()
