"""lptstat and scanpeek on a real terminal: keys pressed in tmux, their lines
read back, and the shell they were started from checked afterwards."""

import os
import shlex
import tempfile
import unittest

from fixtures import SCAN_PROMPT, report
from tmux_harness import AFTER_MARKER, BEFORE_MARKER, TerminalTestCase, program

LPT_PROMPT = "Turn on your printer. Press any key to continue..."
SHELL_PROMPT = "e2e$"
MARKER_COMMAND = "echo MARK-$((6*7))"
MARKER_OUTPUT = "MARK-42"


def output_lines(screen):
    """What the program wrote, split at its line ends: the rows between the
    wrapper's markers, the last one cut where the wrapper's marker begins
    ("" when the output ended with a line end)."""
    rows = [screen.row(n).rstrip() for n in range(1, len(screen.cells) + 1)]
    first = rows.index(BEFORE_MARKER) + 1
    last = next(n for n in range(first, len(rows)) if AFTER_MARKER in rows[n])
    return rows[first:last] + [rows[last][:rows[last].index(AFTER_MARKER)]]


class ProbeTestCase(TerminalTestCase):
    def setUp(self):
        files = tempfile.TemporaryDirectory()
        self.addCleanup(files.cleanup)
        self.files = files.name
        self.printer = os.path.join(self.files, "printer")

    def shell(self, **env):
        """An interactive sh in the pane that finds both probes by name."""
        directories = [os.path.dirname(program(name)) for name in ("lptstat", "scanpeek")]
        path = os.pathsep.join(directories + [os.environ.get("PATH", "/usr/bin:/bin")])
        terminal = self.start(["/bin/sh", "-i"], cwd=self.files,
                              env={"PS1": SHELL_PROMPT + " ", "PATH": path, "LPT1": self.printer, **env})
        terminal.wait_for(lambda s: s.row(2).rstrip() == SHELL_PROMPT)
        return terminal

    def run_in_shell(self, terminal, command):
        """Types the command; returns the row it was typed on."""
        prompts = terminal.screen().text().count(SHELL_PROMPT)
        terminal.type(command + "\n")
        screen = terminal.wait_for(lambda s: s.find(f"{SHELL_PROMPT} {command}") is not None
                                   and s.text().count(SHELL_PROMPT) == prompts, settle=False)
        return screen.find(f"{SHELL_PROMPT} {command}")[1]

    def wait_for_prompt(self, terminal, count):
        """Waits for the shell's count-th prompt; returns the screen and its row."""
        screen = terminal.wait_for(lambda s: s.text().count(SHELL_PROMPT) == count)
        row = max(n for n in range(1, len(screen.cells) + 1) if SHELL_PROMPT in screen.row(n))
        return screen, row

    def assert_shell_line_clean(self, terminal, screen, row):
        """Nothing of the program's keys reached the shell: its input line is
        empty, and a command typed now runs as typed."""
        line = screen.row(row).rstrip()
        self.assertTrue(line.endswith(SHELL_PROMPT), f"stray input after the prompt: {line!r}")
        self.assertEqual(screen.cursor, (len(line) + 2, row))
        count = screen.text().count(SHELL_PROMPT)
        terminal.type(MARKER_COMMAND + "\n")
        after, _ = self.wait_for_prompt(terminal, count + 1)
        self.assertEqual([after.row(n).rstrip() for n in (row, row + 1, row + 2)],
                         [f"{line} {MARKER_COMMAND}", MARKER_OUTPUT, SHELL_PROMPT])


class PrinterStatusTest(ProbeTestCase):
    def test_status_is_read_through_the_printer_setting(self):
        cases = [
            ("no printer", "/dev/nonexistent-lp9", ["Device time out."]),
            ("a file", "printer", ["Selected.", "Not busy."]),
            ("a file in a missing directory", "missing/printer", ["I/O error."]),
        ]
        for name, setting, lines in cases:
            with self.subTest(printer=name):
                target = os.path.join(self.files, setting)
                terminal = self.start([program("lptstat")], env={"LPT1": target})
                terminal.wait_for(LPT_PROMPT)
                terminal.type("a")
                self.assertEqual(terminal.wait_exit(), 0)
                self.assertEqual(output_lines(terminal.settle()), [LPT_PROMPT, *lines, ""])
                before, after = terminal.stty()
                self.assertEqual(after, before)
                self.assertFalse(os.path.exists(target), "reading the status made the file")


class LeftoverKeysTest(ProbeTestCase):
    def test_no_byte_of_the_last_key_reaches_the_shell(self):
        # lptstat reads one code only: an extended key leaves its scan code,
        # and the rest of its bytes, behind in the program.
        cases = [
            ("lptstat", "a", [LPT_PROMPT, "Selected.", "Not busy."]),
            ("lptstat", "Up", [LPT_PROMPT, "Selected.", "Not busy."]),
            ("lptstat", "F5", [LPT_PROMPT, "Selected.", "Not busy."]),
            ("scanpeek", "F1", [SCAN_PROMPT]),
        ]
        for command, key, lines in cases:
            with self.subTest(command=command, key=key):
                terminal = self.shell()
                row = self.run_in_shell(terminal, command)
                terminal.wait_for(lambda s: s.row(row + 1).rstrip() == lines[0])
                terminal.send(key)
                screen, prompt_row = self.wait_for_prompt(terminal, 2)
                self.assertEqual([screen.row(n).rstrip() for n in range(row + 1, prompt_row)], lines)
                self.assert_shell_line_clean(terminal, screen, prompt_row)


class ScanpeekTest(ProbeTestCase):
    def test_each_extended_key_is_reported_as_it_is_pressed(self):
        terminal = self.shell()
        row = self.run_in_shell(terminal, "scanpeek")
        terminal.wait_for(lambda s: s.row(row + 1).rstrip() == SCAN_PROMPT)
        terminal.type("abc XYZ 0129")
        keys = [("Up", 72), ("NPage", 81), ("F2", 60), ("F12", 134), ("S-F1", 84), ("C-Home", 119)]
        for n, (key, code) in enumerate(keys):
            with self.subTest(key=key):
                terminal.send(key)
                line = row + 3 + n
                # A report has no line end of its own: seeing it proves it was
                # not held back for one.
                screen = terminal.wait_for(lambda s: s.row(line).rstrip() == report(code))
                self.assertEqual(screen.cursor, (len(report(code)) + 1, line))
                self.assertFalse(screen.modes["alternate_screen"])
        self.assertEqual([screen.row(n).rstrip() for n in range(row + 1, row + 3)], [SCAN_PROMPT, ""])
        self.assertNotIn("abc", screen.text(), "typed letters were echoed")
        self.assertNotIn("0129", screen.text(), "typed digits were echoed")

        terminal.send("F1")
        screen, prompt_row = self.wait_for_prompt(terminal, 2)
        # The last report has no line end: the shell's prompt follows it.
        self.assertEqual(prompt_row, row + 2 + len(keys))
        self.assertEqual(screen.row(prompt_row).rstrip(), report(119) + SHELL_PROMPT)
        self.assert_shell_line_clean(terminal, screen, prompt_row)


class RedirectedInputTest(ProbeTestCase):
    def test_keys_from_a_file_or_a_pipe_end_cleanly(self):
        with open(os.path.join(self.files, "keys"), "wb") as f:
            f.write(b"ab12\x1b[A9\x1b[6~\x1bOQz\x1bOP\x1b[B")  # Up, PgDn, F2, F1, then Down
        lptstat, scanpeek = (shlex.quote(program(name)) for name in ("lptstat", "scanpeek"))
        cases = [
            (f"echo | {lptstat}", [LPT_PROMPT, "Selected.", "Not busy.", ""]),
            # The end of input before a key reads as the key.
            (f"{lptstat} < /dev/null", [LPT_PROMPT, "Selected.", "Not busy.", ""]),
            (f"{scanpeek} < keys", [SCAN_PROMPT, "", report(72), report(81), report(60)]),
            (f"printf 'a1\\033[5~' | {scanpeek}", [SCAN_PROMPT, "", report(73)]),
            # The Linux console's keypad 5 in application cursor mode, then F1.
            (f"printf '\\033OG\\033OP' | {scanpeek}", [SCAN_PROMPT, "", report(76)]),
            # Esc and a paste in one write: the pasted F1 is text, the Up after it a key.
            (f"printf '\\033\\033[200~\\033OP\\033[201~\\033[A' | {scanpeek}",
             [SCAN_PROMPT, "", report(72)]),
            (f"{scanpeek} < /dev/null", [SCAN_PROMPT, ""]),
            (f"{scanpeek} <&-", [SCAN_PROMPT, ""]),
        ]
        for command, lines in cases:
            with self.subTest(command=command):
                terminal = self.start(command, cwd=self.files, env={"LPT1": self.printer})
                self.assertEqual(terminal.wait_exit(), 0)
                self.assertEqual(output_lines(terminal.settle()), lines)
                before, after = terminal.stty()
                self.assertEqual(after, before)


if __name__ == "__main__":
    unittest.main()
