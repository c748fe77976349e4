"""view in pipelines: standard input and output are data, the keys and the
screen are the terminal's."""

import os
import pty
import select
import shlex
import subprocess
import unittest

from fixtures import SHELL_PROMPT, ViewTestCase, numbered, page_of, page_rows, read_bytes, shows_page, tmux
from tmux_harness import DEFAULT_TIMEOUT, program, wait_until

def quoted(*args):
    return " ".join(shlex.quote(a) for a in args)


class PipedDocumentTest(ViewTestCase):
    def test_piped_text_is_the_document_read_as_dos_text(self):
        # Carriage returns go, a Ctrl-Z ends the text, as in a file.
        text = numbered(66).replace(b"\n", b"\r\n") + b"\x1ahidden\n"
        self.file("lines", text)
        self.file("other", b"another file\n")
        v = quoted(program("view"))
        commands = [
            f"cat lines | {v}",
            f"cat lines | {v} -",
            f"{v} < lines",
        ]
        for command in commands:
            with self.subTest(command=command):
                printer = os.path.join(self.dir, "printer")
                if os.path.exists(printer):
                    os.unlink(printer)
                terminal = self.start(command, cwd=self.dir, env={"LPT1": printer})
                self.assert_page(terminal.wait_for(shows_page(0)), page_of(0))
                terminal.send("NPage")
                terminal.wait_for(shows_page(22))
                terminal.send("F4")
                terminal.send("End")
                terminal.wait_for(shows_page(44))
                self.assertEqual(read_bytes(printer),
                                 b"".join(b"line %02d\n\r" % n for n in range(66)) + b"\f")
                # F2 replaces the piped document like any other.
                terminal.send("F2")
                terminal.wait_for("File to open:")
                terminal.type("other\r")
                terminal.wait_for(lambda s: s.row(2, 2, 79).rstrip() == "another file")
                self.sign_off(terminal)

    def test_standard_input_opened_again_goes_on_where_it_stopped(self):
        # More than the table holds: the first reading stops after 3125
        # lines, each time a second goes on from the next. Between them
        # another file, or none.
        self.file("lines", b"".join(b"line %04d\n" % n for n in range(1, 8001)))
        self.file("other", b"another file\n")
        first_rows = lambda first: [f"line {n:04d}" for n in range(first, first + 22)] + [""]
        for between in ("none", "another file"):
            with self.subTest(between=between):
                terminal = self.start(f"cat lines | {quoted(program('view'))}", cwd=self.dir)
                terminal.wait_for(lambda s: page_rows(s) == first_rows(1))
                if between != "none":
                    terminal.send("F2")
                    terminal.wait_for("File to open:")
                    terminal.type("other\r")
                    terminal.wait_for(lambda s: s.row(2, 2, 79).rstrip() == "another file")
                for first in (3126, 6251):
                    terminal.send("F2")
                    terminal.wait_for("File to open:")
                    terminal.type("-\r")
                    terminal.wait_for(lambda s: page_rows(s) == first_rows(first))
                self.sign_off(terminal)

    def test_piped_text_never_acts_as_keys(self):
        # F3's, F5's and F4's characters, then, after a pause, a line for
        # a shell: none of it may do anything, in the viewer or in the
        # shell that F3 starts from the keyboard.
        self.file("lines", numbered(66))
        printer = os.path.join(self.dir, "printer")
        feed = "(printf '=?>'; sleep 1; printf 'echo RAN > ran\\nexit\\n'; : > fed)"
        terminal = self.start(f"{feed} | {quoted(program('view'))} lines", cwd=self.dir,
                              env={"LPT1": printer})
        shown = terminal.wait_for(shows_page(0))
        wait_until(lambda: os.path.exists(os.path.join(self.dir, "fed")), "the whole feed to be piped")
        self.assertEqual(terminal.settle(), shown)
        terminal.send("F3")
        terminal.wait_for(SHELL_PROMPT)
        # A line typed now runs only in a shell that did not read the pipe,
        # after what the pipe holds would have run.
        terminal.type(": > typed\n")
        wait_until(lambda: os.path.exists(os.path.join(self.dir, "typed")), "the shell to run a typed line")
        terminal.type("exit\n")
        terminal.wait_for(shows_page(0))
        self.assertFalse(os.path.exists(os.path.join(self.dir, "ran")), "a piped line was run")
        self.assertFalse(os.path.exists(printer), "a piped character printed the file")
        self.assertTrue(terminal.alive())
        terminal.send("F5")
        self.assertEqual(terminal.wait_exit(), 0)


class RedirectedOutputTest(ViewTestCase):
    def test_screen_and_bell_stay_on_the_terminal(self):
        self.file("lines", numbered(66))
        v = quoted(program("view"))
        # command, the file standard output went to
        cases = [
            (f"{v} lines > out", "out"),
            (f"{v} lines | cat > out", "out"),
            (f"{v} lines | true", None),
        ]
        for command, output in cases:
            with self.subTest(command=command):
                terminal = self.start(command, cwd=self.dir)
                bells = os.path.join(terminal.dir, "bells")
                tmux(terminal, "set-option", "-w", "-t", "e2e", "monitor-bell", "on", ";",
                     "set-hook", "-g", "alert-bell", f"run-shell 'echo >> {bells}'")
                self.assert_page(terminal.wait_for(shows_page(0)), page_of(0))
                terminal.send("Up")
                wait_until(lambda: read_bytes(bells), "the bell")
                terminal.send("NPage")
                terminal.wait_for(shows_page(22))
                self.sign_off(terminal)
                if output:
                    self.assertEqual(read_bytes(os.path.join(self.dir, output)), b"")


class NoTerminalTest(unittest.TestCase):
    """Without a controlling terminal view says so at once and touches
    nothing, not even a terminal on standard output that isn't its own."""

    def test_one_line_on_standard_error_and_a_failure(self):
        lines = os.path.join(os.path.dirname(os.path.abspath(__file__)), "test_pipelines.py")
        master, slave = pty.openpty()
        self.addCleanup(os.close, master)
        # standard input, standard output of view
        document = open(lines, "rb")
        self.addCleanup(document.close)
        cases = [
            ("/dev/null", "a pipe", subprocess.DEVNULL, subprocess.PIPE),
            ("a file", "a pipe", document, subprocess.PIPE),
            ("/dev/null", "a terminal", subprocess.DEVNULL, slave),
        ]
        for stdin_name, stdout_name, stdin, stdout in cases:
            with self.subTest(stdin=stdin_name, stdout=stdout_name):
                result = subprocess.run([program("view"), lines], stdin=stdin, stdout=stdout,
                                        stderr=subprocess.PIPE, start_new_session=True,
                                        timeout=DEFAULT_TIMEOUT)
                self.assertNotEqual(result.returncode, 0)
                message = result.stderr.decode()
                self.assertEqual(message.count("\n"), 1, message)
                self.assertTrue(message.startswith("view: ") and "terminal" in message, message)
                self.assertIn(result.stdout, (None, b""))
        ready, _, _ = select.select([master], [], [], 0.2)
        self.assertEqual(ready, [], "view wrote to a terminal not its own")
        os.close(slave)


if __name__ == "__main__":
    unittest.main()
