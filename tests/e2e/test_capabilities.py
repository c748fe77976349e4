"""What TERM's terminfo entry says the terminal can do: the viewer run in a
tmux pane with the TERM of another terminal (tmux still shows what those
bytes draw), its screen read back and its writes traced. The entries are
the tests' own (tests/terminfo), not the system's."""

import os
import re
import tempfile

import test_terminal_kinds
from fixtures import KEY_LINE, SHADE, ansi_colour, numbered, page_of, page_rows, shows_page, view, with_environment
from test_terminal_kinds import FileTestCase, writes
from tmux_harness import TerminalTestCase, modelled_terminals, require, wait_until

RGB = {15: "#ffffff", 1: "#0000aa", 4: "#aa0000"}


def shown_colour(cell):
    """A cell's foreground as the terminal shows it: bold 0-7 is bright."""
    fg = cell.fg
    if isinstance(fg, int) and fg < 8 and "bold" in cell.attrs:
        fg += 8
    return fg


def colour_faults(screen, colour):
    """Cells of the frame and the page not in white on red and white on
    blue; `colour` maps a DOS colour to what the cell holds. A blank shows
    only its background, but under the cursor."""
    faults = []
    for row in range(1, 26):
        for col in range(1, 81):
            cell = screen.cell(col, row)
            framed = row in (1, 25) or col in (1, 80)
            want_bg = colour(4 if framed else 1)
            blank = cell.char == " " and (col, row) != screen.cursor
            if cell.bg != want_bg or (not blank and shown_colour(cell) != colour(15)):
                faults.append(f"{col},{row}: {cell}")
    return faults


class CapabilitiesTest(TerminalTestCase):
    def setUp(self):
        files = tempfile.TemporaryDirectory()
        self.addCleanup(files.cleanup)
        self.dir = files.name
        with open(os.path.join(self.dir, "lines"), "wb") as f:
            f.write(numbered(66))

    def run_view(self, term, colorterm=None):
        """view traced in the pane with TERM set; its writes come from
        traced()."""
        require("strace", "strace")
        self.trace = os.path.join(self.dir, f"trace-{term}")
        command = ["strace", "-qq", "-e", "trace=write", "-e", "signal=none", "-xx", "-s", "100000",
                   "-o", self.trace, *view("lines")]
        env = {"TERM": term, "COLORTERM": colorterm, **modelled_terminals(term)}
        # LeakSanitizer cannot run under ptrace.
        return self.start(with_environment(env, command), cwd=self.dir, env={"LSAN_OPTIONS": "detect_leaks=0"})

    def traced(self):
        return b"".join(writes(self.trace))

    def test_each_entry_draws_every_screen_exactly(self):
        # TERM, COLORTERM, what the colours arrive as
        cases = [
            ("dvtm", "truecolor", "bold"),
            ("eterm-color", "24bit", "bold"),
            ("xterm", None, "bold"),
            ("xterm-256color", None, "bright"),
            ("xterm-256color", "truecolor", "rgb"),
            ("screen", None, "bold"),
            ("linux", None, "bold"),
        ]
        for term, colorterm, kind in cases:
            with self.subTest(term=term, colorterm=colorterm):
                colour = RGB.get if kind == "rgb" else ansi_colour
                terminal = self.run_view(term, colorterm)
                for keys, first in ((None, 0), ("NPage", 22), ("Down", 23), ("Up", 22), ("End", 44),
                                    ("Home", 0)):
                    if keys:
                        terminal.send(keys)
                    screen = terminal.wait_for(shows_page(first))
                    self.assertEqual(page_rows(screen), page_of(first))
                    self.assertEqual(screen.row(1), SHADE * 80)
                    self.assertEqual(screen.row(25), KEY_LINE.ljust(80))
                    self.assertEqual(colour_faults(screen, colour), [], f"after {keys}:\n{screen}")
                    bold = {"bold" in screen.cell(col, row).attrs for row in (1, 5) for col in (1, 3)}
                    self.assertEqual(bold, {kind == "bold"}, f"bold after {keys}")
                terminal.send("F5")
                self.assertEqual(terminal.wait_exit(), 0)
                sent = self.traced()
                if kind == "bold":
                    self.assertNotRegex(sent, rb"\x1b\[(?:[0-9;]*;)?9[0-7][;m]", "SGR 90-97 to 8 colours")
                self.assertEqual(b";2;" in sent, kind == "rgb", "24-bit colour")

    def test_blanks_are_erased_where_the_entry_says_the_background_fills(self):
        sent = {}
        for term in ("xterm-256color", "screen"):
            terminal = self.run_view(term)
            terminal.wait_for(shows_page(0))
            terminal.send("NPage")
            self.assertEqual(page_rows(terminal.wait_for(shows_page(22))), page_of(22))
            terminal.send("F5")
            self.assertEqual(terminal.wait_exit(), 0)
            sent[term] = self.traced()
        self.assertNotIn(b" " * 8, sent["xterm-256color"].replace(KEY_LINE.encode(), b""), "blanks one by one")
        self.assertIn(b" " * 70, sent["screen"], "GNU screen erases in its default colours")
        self.assertLess(len(sent["xterm-256color"]), len(sent["screen"]) * 0.6, "bytes of short lines")

    def test_the_cursor_is_kept_around_an_alternate_screen_that_loses_it(self):
        # dvtm's alternate screen does not put the cursor back: the sign-off
        # would land over the user's last output.
        for term, kept in (("dvtm", True), ("eterm-color", True), ("xterm-256color", False)):
            with self.subTest(term=term):
                terminal = self.run_view(term)
                terminal.wait_for(shows_page(0))
                terminal.send("F5")
                self.assertEqual(terminal.wait_exit(), 0)
                sent = self.traced()
                self.assertTrue(sent.startswith(b"\x1b7\x1b[?1049h" if kept else b"\x1b[?1049h"), sent[:20])
                self.assertEqual(b"\x1b[?1049l\x1b8" in sent, kept, sent[-80:])

    def test_the_last_cell_is_inserted_where_autowrap_cannot_be_turned_off(self):
        # Emacs's terminal ignores autowrap-off: the last cell of the last
        # row, written, would scroll it.
        terminal = self.run_view("eterm-color")
        terminal.wait_for(shows_page(0))
        wait_until(lambda: b"\b\x1b[@" in self.traced(), "the last cell pushed into place")
        terminal.send("F5")
        self.assertEqual(terminal.wait_exit(), 0)


class InsideGnuScreenTest(FileTestCase):
    """The real GNU screen, whose entry has 8 colours, no background erase
    and no way to turn autowrap off."""

    screen = test_terminal_kinds.GnuScreenTest.screen

    def test_every_screen_exact(self):
        terminal = self.screen(f"{view()[0]} {self.file('lines', numbered(66))}")
        for keys, first in ((None, 0), ("NPage", 22), ("Down", 23), ("Up", 22), ("End", 44), ("Home", 0)):
            if keys:
                terminal.send(keys)
            screen = terminal.wait_for(shows_page(first))
            self.assertEqual(screen.row(1), SHADE * 80)
            self.assertEqual(screen.row(25), KEY_LINE.ljust(80))
            self.assertEqual(colour_faults(screen, ansi_colour), [], f"after {keys}:\n{screen}")
        terminal.send("F5")
        terminal.wait_for("screen-done")
