"""The viewer on a real terminal: view run in tmux, real key presses, its
screen read back."""

import os
import unittest

from fixtures import (FIELD, FIELD_START, KEY_LINE, PAGE_LINES, WHITE_ON_RED, ViewTestCase, ansi_colour, colours,
                      field, glyph, numbered, page_of, page_rows, read_bytes, shows_page, tmux, view,
                      with_environment)
from tmux_harness import require, wait_until

LIGHT_GREY_ON_BLACK = (ansi_colour(7), ansi_colour(0))


class StartTest(ViewTestCase):
    def test_started_with_a_file_shows_its_first_page_without_a_prompt(self):
        self.file("--help", numbered(66))
        # A name that only looks like an option is a name.
        for name in (self.file("lines", numbered(66)), "./--help"):
            with self.subTest(name=name):
                terminal = self.view(name)
                screen = terminal.wait_for(shows_page(0))
                self.assert_page(screen, page_of(0))
                self.sign_off(terminal)

    def test_started_with_a_name_that_cannot_be_opened_shows_it_in_the_error(self):
        os.mkdir(os.path.join(self.dir, "folder"))
        names = [
            ("missing", "missing"),
            ("directory", "folder"),
            ("percent and escapes", "%s%n%d\x1b[31m\x1b]2;T\x1b\\"),
        ]
        for case, name in names:
            with self.subTest(case=case):
                terminal = self.view(name)
                message = f"Error opening file {name}!"
                shown = "".join(glyph(ord(c)) for c in message)
                screen = terminal.wait_for(lambda s: "Error opening" in s.text())
                self.assert_frame(screen)
                self.assert_panel(screen, shown)
                self.assertEqual(screen.cursor, (FIELD_START[0] + len(message), 13))
                self.assertEqual(screen.title, terminal.before.title)
                terminal.send("x")
                screen = terminal.wait_for(lambda s: field(s) == FIELD)
                self.assert_panel(screen, FIELD)
                self.assertEqual(screen.cursor, FIELD_START)
                self.assertEqual(page_rows(screen)[:10], [""] * 10)

    def test_started_without_an_argument_prompts_for_a_name(self):
        lines = self.file("lines", numbered(30))
        terminal = self.view()
        screen = terminal.wait_for(lambda s: "File to open" in s.text())
        self.assert_frame(screen)
        self.assert_panel(screen, FIELD)
        self.assertEqual(page_rows(screen)[:10] + page_rows(screen)[13:], [""] * 20)
        self.assertEqual(screen.cursor, FIELD_START)
        terminal.type(lines)
        screen = terminal.wait_for(lambda s: s.cursor == (FIELD_START[0] + len(lines), 13))
        self.assert_panel(screen, lines + FIELD[len(lines):])
        terminal.send("Enter")
        self.assert_page(terminal.wait_for(shows_page(0)), page_of(0))
        self.sign_off(terminal)

    def test_started_with_an_empty_argument_asks_whether_to_exit(self):
        terminal = self.view("")
        question = "Exit? (y/N): "
        screen = terminal.wait_for(question)
        self.assert_panel(screen, question)
        self.assertEqual(screen.cursor, (FIELD_START[0] + len(question), 13))
        terminal.send("n")
        screen = terminal.wait_for(lambda s: field(s) == FIELD)
        self.assertEqual(screen.cursor, FIELD_START)
        terminal.send("Enter")
        terminal.wait_for(question)
        terminal.send("y")
        self.assertEqual(terminal.wait_exit(), 0)
        self.assert_signed_off(terminal)


class PagingTest(ViewTestCase):
    def test_keys_move_the_page(self):
        # key -> first line shown after it, each step from the one before
        steps = [
            ("NPage", 22), ("NPage", 44), ("Up", 43), ("Down", 44), ("PPage", 22),
            ("End", 44), ("Home", 0), ("Down", 1), ("PPage", 0), ("End", 44), ("PPage", 22),
            ("P", 23), ("H", 22), ("Q", 44), ("G", 0), ("O", 44), ("I", 22),
        ]
        terminal = self.view(self.file("lines", numbered(66)))
        terminal.wait_for(shows_page(0))
        for key, first in steps:
            with self.subTest(key=key, first=first):
                terminal.send(key)
                screen = terminal.wait_for(shows_page(first))
                self.assert_page(screen, page_of(first))
        self.sign_off(terminal)

    def test_bell_rings_only_at_the_ends(self):
        terminal = self.view(self.file("lines", numbered(66)))
        bells = os.path.join(self.dir, "bells")
        tmux(terminal, "set-option", "-w", "-t", "e2e", "monitor-bell", "on", ";",
             "set-hook", "-g", "alert-bell", f"run-shell 'echo >> {bells}'")
        rung = lambda: read_bytes(bells).count(b"\n")
        terminal.wait_for(shows_page(0))
        # Each step waits for its bell or its page, so no two bells reach
        # tmux together, where it could count them as one.
        # key, bells rung so far, first line shown
        steps = [("Up", 1, 0), ("Down", 1, 1), ("End", 1, 44), ("Down", 2, 44), ("End", 2, 44),
                 ("NPage", 3, 44), ("Home", 3, 0), ("Home", 3, 0), ("PPage", 4, 0)]
        for key, bells_rung, first in steps:
            with self.subTest(key=key, first=first):
                terminal.send(key)
                terminal.wait_for(shows_page(first))
                wait_until(lambda: rung() >= bells_rung, f"{bells_rung} bells")
                self.assertEqual(rung(), bells_rung)


class SampleTest(ViewTestCase):
    def test_each_bundled_sample_shows_as_its_glyphs_a_line_a_row(self):
        # The samples the README opens, as DOS would draw them: each byte
        # its code page 437 glyph, carriage returns dropped, Ctrl-Z the end.
        samples = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "samples")
        names = sorted(os.listdir(samples))
        self.assertIn("cp437.txt", names)
        for name in names:
            with self.subTest(sample=name):
                data = read_bytes(os.path.join(samples, name)).split(b"\x1a")[0]
                raw = data.split(b"\n")
                if raw[-1] == b"":
                    raw.pop()
                # A piece is 77 bytes, the line end's among them.
                self.assertEqual([n for n, line in enumerate(raw, 1) if len(line) + 1 > 77], [],
                                 "lines that take two pieces")
                lines = ["".join(glyph(b) for b in line.replace(b"\r", b"")) for line in raw]
                terminal = self.start(view(os.path.join(samples, name)))
                self.assert_page(terminal.wait_for(lambda s: page_rows(s)[0] == lines[0]), lines[:PAGE_LINES])
                terminal.send("End")
                last = lines[max(0, len(lines) - PAGE_LINES):]
                self.assert_page(terminal.wait_for(lambda s: page_rows(s)[0] == last[0]), last)
                self.sign_off(terminal)


class HelpTest(ViewTestCase):
    def test_help_panel_waits_for_a_key_then_the_page_comes_back(self):
        # key that dismisses the panel -> the page then shown
        for key, first in [("x", 22), ("Down", 23)]:
            with self.subTest(key=key):
                terminal = self.view(self.file("lines", numbered(66)))
                terminal.wait_for(shows_page(0))
                terminal.send("NPage")
                terminal.wait_for(shows_page(22))
                terminal.send("F1")
                screen = terminal.wait_for("Press any key to continue...")
                self.assertEqual(screen.row(7, 11, 70), "╔" + "═" * 58 + "╗")
                self.assertEqual(screen.row(9, 12, 69).rstrip(), "            Key:  Function:")
                self.assertEqual(screen.row(16, 12, 69).rstrip(), "            Down  Moves display forward a line")
                self.assertEqual(screen.row(18, 12, 69), (" " * 29 + "Press any key to continue...").ljust(58))
                self.assertEqual(screen.row(19, 11, 70), "╚" + "═" * 58 + "╝")
                self.assertEqual({colours(screen.cell(col, row)) for row in range(7, 20) for col in range(11, 71)},
                                 {WHITE_ON_RED})
                self.assertEqual(screen.row(20, 2, 79).rstrip(), "line 40")
                self.assertEqual(screen.cursor, (69, 18))
                terminal.send(key)
                self.assert_page(terminal.wait_for(shows_page(first)), page_of(first))


class OpenTest(ViewTestCase):
    def test_f2_with_a_missing_name_then_a_valid_one(self):
        other_rows = [f"other {n:02}" for n in range(40)]
        other = self.file("other", "".join(row + "\n" for row in other_rows).encode())
        terminal = self.view(self.file("lines", numbered(66)))
        terminal.wait_for(shows_page(0))
        terminal.send("NPage")
        terminal.wait_for(shows_page(22))
        terminal.send("F2")
        screen = terminal.wait_for(lambda s: field(s) == FIELD)
        self.assert_panel(screen, FIELD)
        self.assertEqual(screen.cursor, FIELD_START)
        # Around the panel the page stays as it was.
        self.assertEqual(page_rows(screen)[:10] + page_rows(screen)[14:22],
                         page_of(22)[:10] + page_of(22)[14:22])
        typed = "no%s%nx"
        terminal.type(typed)
        terminal.wait_for(lambda s: s.cursor == (FIELD_START[0] + len(typed), 13))
        terminal.send("BSpace")
        name = typed[:-1]
        screen = terminal.wait_for(lambda s: s.cursor == (FIELD_START[0] + len(name), 13))
        # The erased character leaves a blank, not the field's shade.
        self.assert_panel(screen, name + " " + FIELD[len(name) + 1:])
        terminal.send("Enter")
        message = f"Error opening file {name}!"
        screen = terminal.wait_for(message)
        self.assert_panel(screen, message)
        self.assertEqual(screen.cursor, (FIELD_START[0] + len(message), 13))
        terminal.send("x")
        terminal.wait_for(lambda s: field(s) == FIELD)
        terminal.type(other)
        terminal.send("Enter")
        screen = terminal.wait_for(lambda s: page_rows(s)[:PAGE_LINES] == other_rows[:PAGE_LINES])
        self.assert_page(screen, other_rows[:PAGE_LINES])
        # The new file from its first page: PgDn goes to its last page.
        terminal.send("NPage")
        screen = terminal.wait_for(lambda s: page_rows(s)[0] == other_rows[18])
        self.assert_page(screen, other_rows[18:])
        self.sign_off(terminal)

    def test_f2_with_an_empty_name_keeps_the_file_and_the_page(self):
        terminal = self.view(self.file("lines", numbered(66)))
        terminal.wait_for(shows_page(0))
        terminal.send("NPage")
        terminal.wait_for(shows_page(22))
        terminal.send("F2")
        terminal.wait_for(lambda s: field(s) == FIELD)
        terminal.send("Enter")
        self.assert_page(terminal.wait_for(shows_page(22)), page_of(22))
        terminal.send("Down")
        terminal.wait_for(shows_page(23))
        self.sign_off(terminal)


PRINTED_FILE = b"a%b\n" + b"x" * 80 + b"\n\nlast"
# Each entry as stored, then a carriage return; one form feed ends the job.
PRINT_JOB = b"a%b\n\r" + b"x" * 77 + b"\r" + b"xxx\n\r" + b"\n\r" + b"last\r" + b"\f"


class PrintTest(ViewTestCase):
    def test_f4_sends_the_file_to_the_printer(self):
        out = os.path.join(self.dir, "printer")
        for kind, lpt1 in [("file", out), ("command", f"|cat >> {out}")]:
            with self.subTest(printer=kind):
                if os.path.exists(out):
                    os.remove(out)
                terminal = self.view(self.file("printed", PRINTED_FILE), env={"LPT1": lpt1})
                before = terminal.wait_for("last")
                # Every job is appended to what the printer already got.
                for jobs in (1, 2):
                    terminal.send("F4")
                    wait_until(lambda: len(read_bytes(out)) >= jobs * len(PRINT_JOB), f"{jobs} jobs")
                    self.assertEqual(read_bytes(out), PRINT_JOB * jobs)
                    self.assertEqual(terminal.settle(), before)
                self.sign_off(terminal)

    def test_f4_to_a_printer_that_is_not_ready_shows_the_box_and_sends_nothing(self):
        printers = [
            ("no device", "/dev/e2e-no-such-printer"),
            ("file in a missing directory", os.path.join(self.dir, "missing", "printer")),
        ]
        for kind, lpt1 in printers:
            with self.subTest(printer=kind):
                terminal = self.view(self.file("lines", numbered(66)), env={"LPT1": lpt1})
                terminal.wait_for(shows_page(0))
                terminal.send("NPage")
                terminal.wait_for(shows_page(22))
                terminal.send("F4")
                screen = terminal.wait_for(" Printer not ready ")
                self.assertEqual([screen.row(row, 30, 50) for row in (11, 12, 13)],
                                 ["╔" + "═" * 19 + "╗", "║ Printer not ready ║", "╚" + "═" * 19 + "╝"])
                self.assertEqual({colours(screen.cell(col, row)) for row in (11, 12, 13) for col in range(30, 51)},
                                 {WHITE_ON_RED})
                self.assertEqual(screen.cursor, (49, 12))
                self.assertEqual(page_rows(screen)[:9], page_of(22)[:9])
                terminal.send("x")
                self.assert_page(terminal.wait_for(shows_page(22)), page_of(22))
                self.sign_off(terminal)
        self.assertFalse(os.path.exists(os.path.join(self.dir, "missing")))

    def test_a_print_that_fails_part_way_leaves_the_viewer_running(self):
        # More than a pipe holds, so the command leaves most of the job unread.
        big = "".join(f"{n:04} " + "p" * 64 + "\n" for n in range(3000)).encode()
        pids = os.path.join(self.dir, "pids")
        terminal = self.view(self.file("big", big), env={"LPT1": f"|echo $$ > {pids}; exec head -c 10 >/dev/null"})
        before = terminal.wait_for("0021 ")
        terminal.send("F4")
        # The job goes on in the background: once its command is gone, the
        # failure is reported by the next readiness test.
        wait_until(lambda: read_bytes(pids) and not os.path.exists(f"/proc/{int(read_bytes(pids))}"),
                   "the print command to end")
        terminal.send("F4")
        terminal.wait_for(" Printer not ready ")
        terminal.send("x")
        self.assertEqual(terminal.wait_for(lambda s: "not ready" not in s.text()), before)
        terminal.send("Down")
        terminal.wait_for("0022 ")
        self.sign_off(terminal)


class ShellTest(ViewTestCase):
    def test_f3_runs_a_shell_and_exit_returns_to_the_page(self):
        bash = require("bash", "bash")
        probe = os.path.join(self.dir, "prompt")
        # Printing pipes through a command that sees the viewer's environment.
        lpt1 = f"|cat >/dev/null; echo \"[${{PROMPT-unset}}]\" > {probe}"
        # environment, word typed to leave, the shell that runs, PROMPT after
        cases = [
            ({"SHELL": "/bin/sh"}, "EXIT", "/bin/sh", "[unset]"),
            ({"SHELL": None}, "exit", "/bin/sh", "[unset]"),
            ({"SHELL": bash, "PROMPT": "$P$G"}, "EXIT", bash, "[$P$G]"),
            ({"COMSPEC": bash, "SHELL": "/bin/sh"}, "exit", bash, "[unset]"),
            ({"COMSPEC": "", "SHELL": bash}, "EXIT", bash, "[unset]"),
        ]
        for env, leave, shell, prompt_after in cases:
            with self.subTest(env=env, leave=leave):
                if os.path.exists(probe):
                    os.remove(probe)
                terminal = self.start(with_environment(env, view(self.file("lines", numbered(66)))),
                                      cwd=self.dir, env={"LPT1": lpt1})
                terminal.wait_for(shows_page(0))
                terminal.send("NPage")
                terminal.wait_for(shows_page(22))
                terminal.send("F3")
                prompt = f"{self.dir}>"
                screen = terminal.wait_for(lambda s: s.row(2).rstrip() == prompt)
                self.assertEqual(screen.row(1).rstrip(), "Type EXIT to return to VIEW.")
                self.assertEqual(screen.cursor, (len(prompt) + 1, 2))
                terminal.type('echo "[$0]" "[$PROMPT]"')
                terminal.send("Enter")
                screen = terminal.wait_for(lambda s: s.row(5).rstrip() == prompt)
                self.assertEqual(screen.row(3).rstrip(), f"[{shell}] [Type EXIT to return to VIEW.$_$P$G]")
                terminal.type(leave)
                terminal.send("Enter")
                self.assert_page(terminal.wait_for(shows_page(22)), page_of(22))
                # The keyboard is the viewer's again.
                terminal.send("Down")
                terminal.wait_for(shows_page(23))
                terminal.send("F4")
                wait_until(lambda: read_bytes(probe).endswith(b"\n"), "the print command")
                self.assertEqual(read_bytes(probe).decode().strip(), prompt_after)
                self.sign_off(terminal)

    def test_shell_screen_is_one_colour_throughout(self):
        terminal = self.view(self.file("lines", numbered(66)))
        terminal.wait_for(shows_page(0))
        terminal.send("F3")
        screen = terminal.wait_for(lambda s: s.row(2).rstrip() == f"{self.dir}>")
        blank = {colours(screen.cell(col, row)) for row in range(3, 26) for col in range(1, 81)}
        text = {colours(screen.cell(col, 1)) for col in range(1, 29)}
        # Light grey on black, or the terminal's own colours standing for
        # it, as after the sign-off; the shell's text in the same colours
        # as the cleared screen around it, not a patchwork of both.
        self.assertEqual(len(blank), 1, f"the cleared screen is {blank}")
        self.assertIn(next(iter(blank)), {LIGHT_GREY_ON_BLACK, (None, None)})
        self.assertEqual(text, blank, "colours of the shell's prompt")


class ExitTest(ViewTestCase):
    def test_f5_signs_off_and_restores_the_terminal(self):
        for key in ("F5", "?"):
            with self.subTest(key=key):
                terminal = self.view(self.file("lines", numbered(66)))
                terminal.wait_for(shows_page(0))
                terminal.send("NPage")
                terminal.wait_for(shows_page(22))
                terminal.send(key)
                self.assertEqual(terminal.wait_exit(), 0)
                self.assert_signed_off(terminal)


class BadInputTest(ViewTestCase):
    def test_any_file_opens_at_once_and_leaves_the_terminal_sound(self):
        sparse = self.file("sparse", b"")
        os.truncate(os.path.join(self.dir, sparse), 1 << 30)
        descending = bytes(range(255, -1, -1))  # shown up to the Ctrl-Z
        shown = "".join(glyph(b) for b in range(255, 26, -1))
        # file -> the rows the page shows
        files = [
            ("1 GB sparse file", sparse, []),
            ("/dev/zero", "/dev/zero", []),
            ("all 256 bytes", self.file("binary", descending), [shown[:77], shown[77:154], shown[154:]]),
            ("NUL bytes", self.file("nul", b"abc\0def\n\0\0\nghi\n"), ["abc", "", "ghi"]),
            ("CR-only line ends", self.file("cr", b"one\rtwo\rthree\r"), ["onetwothree"]),
            ("Ctrl-Z", self.file("ctrlz", b"shown\n\x1ahidden\n"), ["shown"]),
            ("long lines", self.file("long", b"s" * 77 + b"\n" + b"t" * 100 + b"\nend"),
             ["s" * 77, "", "t" * 77, "t" * 23, "end"]),
        ]
        for case, path, rows in files:
            with self.subTest(file=case):
                terminal = self.view(path)
                screen = terminal.wait_for(lambda s: s.row(25) == KEY_LINE.ljust(80) and page_rows(s)[:len(rows)] == rows)
                self.assert_page(screen, rows)
                self.assertEqual(screen.title, terminal.before.title)
                for key in ("End", "PPage", "Home", "NPage", "Down"):
                    terminal.send(key)
                self.sign_off(terminal)


if __name__ == "__main__":
    unittest.main()
