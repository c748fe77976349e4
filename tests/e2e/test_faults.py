"""view when things go wrong around it: killed at any moment, a terminal too
small, no keyboard, a printer that dies mid-job, a file that changes under
it. The terminal must come back as it was every time."""

import os
import signal
import unittest

from fixtures import (HELP_PROMPT, LINES, NOT_READY, SHADE, FaultTestCase, appearance, expected_page, in_shell,
                      page_rows, view)
from tmux_harness import process_gone, wait_until

NOTICE = "Please enlarge it"


def on_second_page(terminal):
    terminal.send("NPage")
    terminal.wait_for(lambda s: page_rows(s) == expected_page(LINES, 22))


def in_help(terminal):
    terminal.send("F1")
    terminal.wait_for(HELP_PROMPT)


def at_file_prompt(terminal):
    terminal.send("F2")
    terminal.wait_for("File to open:")
    terminal.type("half")
    terminal.wait_for(lambda s: s.row(13, 18, 21) == "half")


class KillTest(FaultTestCase):
    def test_terminal_restored_when_killed_at_any_moment(self):
        moments = [("page", on_second_page), ("help", in_help), ("prompt", at_file_prompt),
                   ("shell", in_shell)]
        signals = [signal.SIGTERM, signal.SIGHUP, signal.SIGINT, signal.SIGQUIT]
        path = self.write_file("text", LINES)
        for moment, reach in moments:
            for sig in signals:
                with self.subTest(moment=moment, signal=sig.name):
                    terminal = self.start(view(path))
                    shown = terminal.wait_for(lambda s: page_rows(s) == expected_page(LINES, 0))
                    reach(terminal)
                    terminal.kill(sig)
                    if moment == "shell" and sig in (signal.SIGINT, signal.SIGQUIT):
                        # Ignored while the shell runs, as a waiting parent
                        # does: Ctrl+C there is meant for the shell.
                        terminal.type("exit\n")
                        terminal.wait_for(lambda s: appearance(s) == appearance(shown))
                        terminal.send("F5")
                        self.assertEqual(terminal.wait_exit(), 0)
                    else:
                        self.assertEqual(terminal.wait_exit(), 128 + sig)
                    self.assert_restored(terminal, terminal.settle())
                    if moment == "shell":
                        with open(os.path.join(terminal.dir, "shell.pid")) as f:
                            shell = int(f.read())
                        wait_until(lambda: process_gone(shell), "the child shell to end")


class ResizeTest(FaultTestCase):
    def test_full_screen_returns_at_once_when_the_terminal_is_large_again(self):
        path = self.write_file("text", LINES)
        terminal = self.start(view(path))
        first = terminal.wait_for(lambda s: page_rows(s) == expected_page(LINES, 0))
        terminal.resize(40, 10)
        small = terminal.wait_for(NOTICE)
        self.assertNotIn(SHADE, small.text())
        terminal.resize(80, 25)
        terminal.wait_for(lambda s: appearance(s) == appearance(first))

        # Keys do nothing unseen while the terminal is too small.
        terminal.resize(40, 10)
        terminal.wait_for(NOTICE)
        terminal.send("NPage")
        self.assertNotIn(SHADE, terminal.settle().text())
        terminal.resize(80, 25)
        terminal.wait_for(lambda s: appearance(s) == appearance(first))
        terminal.send("NPage")
        second = terminal.wait_for(lambda s: page_rows(s) == expected_page(LINES, 22))
        self.assertEqual([second.row(n) for n in (1, 25)], [first.row(n) for n in (1, 25)])
        terminal.send("F5")
        self.assertEqual(terminal.wait_exit(), 0)
        self.assert_restored(terminal, terminal.settle())

    # Autowrap stays off while the viewer holds the screen: a notice line
    # longer than the terminal is wide would lose its end.
    def test_notice_is_readable_whole_in_a_small_terminal(self):
        terminal = self.start(view(self.write_file("text", LINES)))
        terminal.wait_for(lambda s: page_rows(s) == expected_page(LINES, 0))
        for cols, rows in [(40, 10), (77, 25), (80, 22)]:
            with self.subTest(size=f"{cols}x{rows}"):
                terminal.resize(cols, rows)
                screen = terminal.wait_for(lambda s: NOTICE in s.text() and f"{cols}x{rows}" in s.text())
                self.assertNotIn(SHADE, screen.text())


class NoKeyboardTest(FaultTestCase):
    # Standard input closed or empty is no keyboard: the keys still come from
    # the terminal, and nothing the viewer opens later (a pipe, the file
    # shown) stands in for them. Without a file, it is the empty document.
    def test_closed_or_empty_standard_input_leaves_the_keys_on_the_terminal(self):
        path = self.write_file("text", LINES)
        cases = [
            ("closed", "0<&-", [path]),
            ("closed, no file", "0<&-", []),
            ("/dev/null", "</dev/null", [path]),
            ("/dev/null, no file", "</dev/null", []),
        ]
        for name, redirection, args in cases:
            with self.subTest(stdin=name):
                terminal = self.start(["/bin/sh", "-c", f'exec "$0" "$@" {redirection}', *view(*args)])
                shown = LINES if args else []
                terminal.wait_for(lambda s: page_rows(s) == expected_page(shown, 0) and SHADE in s.row(1))
                if args:
                    terminal.send("NPage")
                    terminal.wait_for(lambda s: page_rows(s) == expected_page(LINES, 22))
                terminal.send("F5")
                self.assertEqual(terminal.wait_exit(), 0)
                self.assert_restored(terminal, terminal.settle())


class PrinterPipeTest(FaultTestCase):
    def test_printer_command_dying_mid_job(self):
        # Far more than a pipe holds, so the command is gone while the job
        # is still being written.
        lines = [f"line {n} ".ljust(70, "x") for n in range(1, 3001)]
        path = self.write_file("text", lines)
        commands = [
            ("stops reading", "head -c 100 > taken"),
            ("killed", "read first; kill -KILL $$"),
        ]
        for name, command in commands:
            with self.subTest(printer=name):
                terminal = self.start(view(path), cwd=self.files, env={"LPT1": "|" + command})
                terminal.wait_for(lambda s: page_rows(s) == expected_page(lines, 0))
                terminal.send("F4")
                terminal.send("Down")
                moved = terminal.wait_for(lambda s: page_rows(s) == expected_page(lines, 1))
                # The lost job is reported at the next status read, once.
                terminal.send("F4")
                terminal.wait_for(NOT_READY)
                terminal.send("a")
                terminal.wait_for(lambda s: appearance(s) == appearance(moved))
                terminal.send("F5")
                self.assertEqual(terminal.wait_exit(), 0)
                self.assert_restored(terminal, terminal.settle())


class ChangingFileTest(FaultTestCase):
    def test_page_stays_as_loaded_when_the_file_changes(self):
        lines = [f"line {n}" for n in range(1, 31)]

        def grow(path):
            with open(path, "a") as f:
                f.writelines(f"added {n}\n" for n in range(100))

        def shrink(path):
            open(path, "w").close()

        changes = [("grows", grow), ("shrinks", shrink), ("is deleted", os.unlink)]
        for name, change in changes:
            with self.subTest(file=name):
                path = self.write_file("text", lines)
                printer = os.path.join(self.files, "printer")
                if os.path.exists(printer):
                    os.unlink(printer)
                terminal = self.start(view(path), env={"LPT1": printer})
                first = terminal.wait_for(lambda s: page_rows(s) == expected_page(lines, 0))
                change(path)
                in_help(terminal)
                terminal.send("a")
                terminal.wait_for(lambda s: appearance(s) == appearance(first))
                terminal.send("End")
                terminal.wait_for(lambda s: page_rows(s) == expected_page(lines, 8))
                terminal.send("F4")
                terminal.send("Home")
                terminal.wait_for(lambda s: appearance(s) == appearance(first))
                terminal.send("F5")
                self.assertEqual(terminal.wait_exit(), 0)
                with open(printer, "rb") as f:
                    self.assertEqual(f.read(), "".join(line + "\n\r" for line in lines).encode() + b"\f")


if __name__ == "__main__":
    unittest.main()
