"""The programs in terminals of other sizes: 80x24, where most terminal
windows open, shows the screen without its top row; 80x23 (tmux's pane in
an 80x24 window) and 79 or 78 columns show it without the frame's edges
and the page's blank row; smaller ones show a notice naming the least
size, during which keys do nothing unseen and F5 leaves; the line tools
work at any size."""

from fixtures import (FIELD, HELP_PROMPT, KEY_LINE, NOT_READY, SCAN_PROMPT, SHADE, SIGN_OFF, ViewTestCase, numbered,
                      page_of, report)
from fixtures import view as view_argv
from tmux_harness import AFTER_MARKER, program

NOTICE = "Please enlarge it"
LEAST = "needs 78x23,"
LEAVE = "or press F5 to leave."


def page_rows_short(screen):
    """The page area on a 24-row terminal: its rows 1-23 are the screen's 2-24."""
    return [screen.row(row, 2, 79).rstrip() for row in range(1, 24)]


class OneRowShortTest(ViewTestCase):
    def assert_window_below_top_row(self, screen, first):
        self.assertEqual(page_rows_short(screen), page_of(first))
        self.assertEqual({screen.cell(col, row).char for row in range(1, 24) for col in (1, 80)}, {SHADE})
        self.assertEqual(screen.row(24), KEY_LINE.ljust(80))

    def test_80x24_shows_page_bottom_bar_and_cursor(self):
        self.file("lines", numbered(90))
        self.file("other", b"".join(reversed(numbered(40).splitlines(keepends=True))))
        terminal = self.view("lines", cols=80, rows=24)
        screen = terminal.wait_for(lambda s: page_rows_short(s) == page_of(0))
        self.assert_window_below_top_row(screen, 0)
        self.assertNotIn(NOTICE, screen.text())
        terminal.send("NPage")
        self.assert_window_below_top_row(terminal.wait_for(lambda s: page_rows_short(s) == page_of(22)), 22)
        terminal.send("Up")
        self.assert_window_below_top_row(terminal.wait_for(lambda s: page_rows_short(s) == page_of(21)), 21)

        # The prompt panel one row up, the cursor in its field.
        terminal.send("F2")
        screen = terminal.wait_for("File to open:")
        self.assertEqual(screen.row(12, 18, 77), FIELD)
        self.assertEqual(screen.cursor, (18, 12))
        terminal.type("oth")
        screen = terminal.wait_for(lambda s: s.row(12, 18, 20) == "oth")
        self.assertEqual(screen.cursor, (21, 12))
        terminal.type("er")
        terminal.send("Enter")
        terminal.wait_for(lambda s: s.row(1, 2, 79).rstrip() == "line 39")

        terminal.send("F5")
        self.assertEqual(terminal.wait_exit(), 0)
        screen = terminal.wait_for(AFTER_MARKER)
        self.assertIn(SIGN_OFF, screen.text())
        self.assert_restored(terminal, screen)

    def test_a_message_on_a_cleared_screen_keeps_its_top_row(self):
        # F3 with a shell that can't be started: the reason on row 1 and
        # "Press any key" on row 2 of a cleared screen; then the frame again,
        # without its top row.
        self.file("lines", numbered(90))
        terminal = self.start(["env", "COMSPEC=/nonexistent/sh", *view_argv("lines")], cwd=self.dir,
                              rows=24)
        terminal.wait_for(lambda s: page_rows_short(s) == page_of(0))
        terminal.send("F3")
        screen = terminal.wait_for("Press any key")
        self.assertEqual(screen.row(1).rstrip(), "/nonexistent/sh: not found")
        self.assertEqual(screen.cursor[1], 2)
        terminal.send("x")
        self.assert_window_below_top_row(terminal.wait_for(lambda s: page_rows_short(s) == page_of(0)), 0)
        terminal.send("F5")
        self.assertEqual(terminal.wait_exit(), 0)


class FewerRowsAndColumnsTest(ViewTestCase):
    """At 80x23 and at 79 or 78 columns every screen of view shows all it
    holds: the frame's top row goes, then the page's blank last row, the
    frame's column 80 and then its column 1; the rest moves up and left."""

    def check_screens(self, cols, rows):
        left = 1 if cols < 79 else 0  # the frame's column 1 is not shown
        up = 1  # nor its top row
        lines = 23 if rows > 23 else 22  # the page's blank row shows or not
        key_row = rows
        self.file("lines", numbered(90))
        self.file("other", b"".join(reversed(numbered(40).splitlines(keepends=True))))
        terminal = self.start(["env", "COMSPEC=/nonexistent/sh", "LPT1=/nonexistent/printer", *view_argv("lines")],
                              cwd=self.dir, cols=cols, rows=rows)

        def page(s):
            return [s.row(row, 2 - left, 79 - left).rstrip() for row in range(1, lines + 1)]

        def shows(first):
            return lambda s: page(s) == page_of(first)[:lines]

        screen = terminal.wait_for(shows(0))
        self.assertEqual(screen.row(key_row), KEY_LINE[left:].ljust(cols))
        if not left:
            self.assertEqual({screen.cell(1, row).char for row in range(1, lines + 1)}, {SHADE})
        self.assertNotIn(NOTICE, screen.text())
        terminal.send("NPage")
        terminal.wait_for(shows(22))

        # Help: the whole panel, one row up, the cursor after its prompt.
        terminal.send("F1")
        screen = terminal.wait_for(HELP_PROMPT)
        self.assertEqual(screen.row(7 - up, 11 - left, 70 - left), "╔" + "═" * 58 + "╗")
        self.assertEqual(screen.row(19 - up, 11 - left, 70 - left), "╚" + "═" * 58 + "╝")
        self.assertEqual(screen.row(11 - up, 24 - left, 55 - left), "Home  Displays beginning of file")
        self.assertEqual(screen.row(16 - up, 24 - left, 57 - left), "Down  Moves display forward a line")
        self.assertEqual(screen.cursor[1], 18 - up)
        self.assertEqual(screen.row(key_row), KEY_LINE[left:].ljust(cols))
        terminal.send("x")
        terminal.wait_for(shows(22))

        # The printer's message and the shell's.
        terminal.send("F4")
        screen = terminal.wait_for(NOT_READY)
        self.assertEqual(screen.row(12 - up, 31 - left, 49 - left), NOT_READY)
        terminal.send("x")
        terminal.wait_for(shows(22))
        terminal.send("F3")
        screen = terminal.wait_for("Press any key")
        self.assertEqual(screen.row(1).rstrip(), "/nonexistent/sh: not found")
        terminal.send("x")
        terminal.wait_for(shows(22))

        # The file prompt, the cursor in its field.
        terminal.send("F2")
        screen = terminal.wait_for("File to open:")
        self.assertEqual(screen.row(13 - up, 18 - left, 77 - left), FIELD)
        self.assertEqual(screen.cursor, (18 - left, 13 - up))
        terminal.type("other")
        terminal.send("Enter")
        terminal.wait_for(lambda s: page(s)[0] == "line 39")
        terminal.send("F5")
        self.assertEqual(terminal.wait_exit(), 0)
        self.assertIn(SIGN_OFF, terminal.wait_for(AFTER_MARKER).text())

    def test_80x23_tmuxs_pane_in_an_80x24_window(self):
        self.check_screens(80, 23)

    def test_79x24(self):
        self.check_screens(79, 24)

    def test_78x23_the_least_size(self):
        self.check_screens(78, 23)


class TooSmallTest(ViewTestCase):
    def test_keys_wait_while_the_notice_shows_and_f5_leaves(self):
        self.file("lines", numbered(90))
        terminal = self.view("lines")
        terminal.wait_for(lambda s: s.row(25) == KEY_LINE.ljust(80))
        for cols, rows in [(77, 24), (80, 22), (40, 10)]:
            with self.subTest(size=f"{cols}x{rows}"):
                terminal.resize(cols, rows)
                screen = terminal.wait_for(lambda s: LEAVE in s.text() and f"{cols}x{rows}" in s.text())
                self.assertIn(NOTICE, screen.text())
                self.assertIn(LEAST, screen.text())
                self.assertNotIn(SHADE, screen.text())
        # Two PgDn while nothing of the page can be seen: nothing moves.
        terminal.send("NPage")
        terminal.send("NPage")
        terminal.settle()
        terminal.resize(80, 25)
        screen = terminal.wait_for(lambda s: s.row(25) == KEY_LINE.ljust(80))
        self.assertEqual(screen.row(2, 2, 79).rstrip(), "line 00")
        terminal.send("NPage")
        terminal.wait_for(lambda s: s.row(2, 2, 79).rstrip() == "line 22")

        terminal.resize(60, 20)
        terminal.wait_for(LEAVE)
        terminal.send("F5")
        self.assertEqual(terminal.wait_exit(), 0)
        self.assert_restored(terminal, terminal.wait_for(AFTER_MARKER))

    def test_f5_leaves_from_the_file_prompt_too(self):
        terminal = self.view(cols=70, rows=20)
        terminal.wait_for(LEAVE)
        terminal.type("x")
        terminal.send("F5")
        self.assertEqual(terminal.wait_exit(), 0)


class LineToolsTest(ViewTestCase):
    def test_scanpeek_and_lptstat_at_any_size(self):
        for cols, rows in [(80, 24), (60, 12)]:
            with self.subTest(size=f"{cols}x{rows}"):
                terminal = self.start([program("scanpeek")], cols=cols, rows=rows)
                terminal.wait_for(SCAN_PROMPT)
                terminal.send("Up")
                terminal.wait_for(report(72))
                terminal.send("F1")
                self.assertEqual(terminal.wait_exit(), 0)
                self.assertNotIn(NOTICE, terminal.settle().text())

                terminal = self.start([program("lptstat")], cols=cols, rows=rows,
                                      env={"LPT1": "/nonexistent/printer"})
                terminal.wait_for("Turn on your printer.")
                terminal.send("Enter")
                self.assertEqual(terminal.wait_exit(), 0)
                screen = terminal.settle()
                self.assertIn("error.", screen.text())
                self.assertNotIn(NOTICE, screen.text())
