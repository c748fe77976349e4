"""Files that make the viewer wait, in a real terminal: FIFOs without a
writer, pipes that stay silent or come slowly, endless streams and the
user's own terminal. The frame and what has come show at once; a key that
needs more waits for it, the wait says so, and a stop key ends it."""

import os
import shlex
import sys
import time
import unittest

from fixtures import FIELD, KEY_LINE, ViewTestCase, numbered, page_rows, read_bytes, shows_page, view
from tmux_harness import wait_until


def framed(screen):
    return screen.row(25) == KEY_LINE.ljust(80)


def shows_rows(rows):
    return lambda s: framed(s) and page_rows(s) == rows + [""] * (23 - len(rows))


class SlowFileTest(ViewTestCase):
    def fifo(self, name):
        path = os.path.join(self.dir, name)
        os.mkfifo(path)
        return name

    def writer(self, fifo, data):
        """Opens the FIFO for writing once the viewer has it open, writes,
        and keeps it open, silent, until the test ends."""
        fd = os.open(os.path.join(self.dir, fifo), os.O_WRONLY)
        self.addCleanup(os.close, fd)
        os.write(fd, data)

    def wait_at_end(self, terminal, name, key):
        """End waits for the rest of a file that is still coming: the notice
        shows, and `key` ends the wait."""
        terminal.send("End")
        screen = terminal.wait_for(lambda s: framed(s) and f"Reading {name}..." in s.text())
        self.assertEqual(page_rows(screen), [f"Reading {name}..."] + [""] * 22)
        terminal.send(key)

    def test_a_wait_shows_a_notice_and_a_stop_key_keeps_what_was_read(self):
        # file, what the writer sends before falling silent, the key, the
        # rows shown before End and those kept after the stop key
        cases = [
            ("no writer", None, "F5", [], []),
            ("writer stops mid-line", b"one\ntwo\nthr", "Escape", ["one", "two"], ["one", "two", "thr"]),
            ("silent writer", b"", "C-c", [], []),
        ]
        for case, data, key, shown, rows in cases:
            with self.subTest(fifo=case, key=key):
                name = self.fifo(case.replace(" ", "-"))
                terminal = self.view(name)
                if data is not None:
                    self.writer(name, data)
                terminal.wait_for(shows_rows(shown))
                self.wait_at_end(terminal, name, key)
                self.assert_page(terminal.wait_for(shows_rows(rows)), rows)
                self.sign_off(terminal)

    def test_a_pipe_that_stays_silent_can_be_left(self):
        program = shlex.quote(view()[0])
        # command line, the name the notice shows, the rows kept
        pipes = [
            ("a process substitution", f"exec {program} <(exec sleep 60)", "/dev/fd/", []),
            ("standard input", f"exec {program} < <(printf 'one\\ntwo\\n'; exec sleep 60)", "-...", ["one", "two"]),
        ]
        for case, command, name, rows in pipes:
            with self.subTest(pipe=case):
                terminal = self.start(["bash", "-c", command], cwd=self.dir)
                terminal.wait_for(shows_rows(rows))
                terminal.send("End")
                terminal.wait_for(lambda s: framed(s) and f"Reading {name}" in s.text())
                terminal.send("F5")
                terminal.wait_for(shows_rows(rows))
                self.sign_off(terminal)

    def test_opening_another_file_that_waits(self):
        name = self.fifo("fifo")
        terminal = self.view(self.file("lines", numbered(30)))
        terminal.wait_for(shows_page(0))
        terminal.send("F2")
        terminal.wait_for(FIELD)
        terminal.type(name)
        terminal.send("Enter")
        terminal.wait_for(shows_rows([]))
        self.wait_at_end(terminal, name, "Escape")
        terminal.wait_for(shows_rows([]))
        # The viewer goes on with the new, empty file.
        terminal.send("Down")
        self.sign_off(terminal)

    def test_endless_streams_are_read_up_to_the_tables_bounds(self):
        a_row = "a" * 77
        # stream, the first rows shown
        streams = [
            ("carriage returns alone", "yes $'\\r' | tr -d '\\n'", []),
            ("carriage returns and text, no line end", "yes $'a\\r' | tr -d '\\n'", [a_row] * 22),
            ("NUL bytes", "tr -d '\\n' < /dev/zero", [""] * 22),
        ]
        for case, stream, rows in streams:
            with self.subTest(stream=case):
                terminal = self.start(["bash", "-c", f"exec {shlex.quote(view()[0])} <({stream})"], cwd=self.dir)
                terminal.wait_for(shows_rows(rows))
                terminal.send("End")
                terminal.wait_for(shows_rows(rows))
                self.sign_off(terminal)

    def view_reading(self, writer, env=None):
        """view reading standard input from a Python program."""
        python, program = shlex.quote(sys.executable), shlex.quote(view()[0])
        command = f"exec {program} < <(exec {python} -c {shlex.quote(writer)} 2>/dev/null)"
        return self.start(["bash", "-c", command], cwd=self.dir, env=env)

    def test_a_pipe_that_keeps_delivering_ends_or_can_be_left(self):
        # A character after every 65,535 carriage returns, as fast as the
        # pipe takes them: read on, it would take minutes to fill the table.
        terminal = self.view_reading("import sys\nw = sys.stdout.buffer.write\nwhile True: w(b'\\r' * 65535 + b'x')")
        terminal.wait_for(shows_rows(["x"]))
        self.sign_off(terminal)
        # A carriage return every millisecond: the pipe is never quiet for
        # as long as a lone Esc waits for the rest of a key.
        for key in ("Escape", "F5"):
            with self.subTest(trickle=key):
                terminal = self.view_reading("import os, time\nwhile True:\n os.write(1, b'\\r')\n time.sleep(0.001)")
                terminal.wait_for(shows_rows([]))
                self.wait_at_end(terminal, "-", key)
                terminal.wait_for(shows_rows([]))
                self.sign_off(terminal)

    def test_a_pipe_shows_its_first_page_while_it_is_still_coming(self):
        # 300 lines, one every 10 ms: over 3 s to the end, where the first
        # page used to wait.
        lines = [f"line {n:03}" for n in range(300)]
        started = time.monotonic()
        terminal = self.view_reading(
            "import time\nfor n in range(300):\n print(f'line {n:03}', flush=True)\n time.sleep(0.01)"
        )
        terminal.wait_for(shows_rows(lines[:22]), timeout=2.0)
        self.assertLess(time.monotonic() - started, 2.0)
        # End waits for the rest, and shows the last page once it has come.
        terminal.send("End")
        self.assert_page(terminal.wait_for(shows_rows(lines[-22:])), lines[-22:])
        self.sign_off(terminal)

    def test_f4_on_a_pipe_still_coming_prints_all_of_it(self):
        # A line every 10 ms: F4 at the first page waits for the rest, as
        # End does, and prints the whole document, not what has come.
        out = os.path.join(self.dir, "printed")
        lines = [f"line {n:03}" for n in range(100)]
        terminal = self.view_reading(
            "import time\nfor n in range(100):\n print(f'line {n:03}', flush=True)\n time.sleep(0.01)",
            env={"LPT1": out},
        )
        terminal.wait_for(shows_rows(lines[:22]))
        terminal.send("F4")
        job = b"".join(line.encode() + b"\n\r" for line in lines) + b"\f"
        wait_until(lambda: read_bytes(out) == job,
                   lambda: f"the whole document to be printed ({len(read_bytes(out))} of {len(job)} bytes)", 10)
        self.sign_off(terminal)

    def test_a_first_page_that_is_not_full_shows_what_comes_between_keys(self):
        terminal = self.view_reading(
            "import sys, time\nprint('one\\ntwo', flush=True)\ntime.sleep(0.5)\n"
            "print('three', flush=True)\ntime.sleep(60)"
        )
        terminal.wait_for(shows_rows(["one", "two"]))
        terminal.wait_for(shows_rows(["one", "two", "three"]))
        # Down needs a line that has not come: it waits, and Esc ends the
        # wait with the page as it was.
        terminal.send("Down")
        terminal.wait_for(lambda s: framed(s) and "Reading -..." in s.text())
        terminal.send("Escape")
        self.assert_page(terminal.wait_for(shows_rows(["one", "two", "three"])), ["one", "two", "three"])
        self.sign_off(terminal)

    def test_the_users_terminal_is_not_a_file(self):
        for name in ("/dev/tty", "$(tty)"):
            with self.subTest(file=name):
                terminal = self.start(f"exec {shlex.quote(view()[0])} {name}", cwd=self.dir)
                screen = terminal.wait_for(lambda s: "Error opening file /dev/" in s.row(13))
                self.assertRegex(screen.row(13, 18, 77), r"^Error opening file /dev/(tty|pts/\d+)! *$")
                terminal.send("x")
                terminal.wait_for(lambda s: s.row(13, 18, 77) == FIELD)
                terminal.send("Enter")
                terminal.wait_for("Exit? (y/N): ")
                terminal.type("y")
                self.assertEqual(terminal.wait_exit(), 0)
                self.assert_signed_off(terminal)


if __name__ == "__main__":
    unittest.main()
