"""The console on a real terminal: keyecho run in tmux, its screen read back."""

import os
import signal
import tempfile
import unittest

from fixtures import ECHO_WINDOW, ansi_colour, drawn, echoed, glyph, keyecho
from tmux_harness import AFTER_MARKER, BEFORE_MARKER, ScreenTimeout, TerminalTestCase

VGA_PALETTE = ["#000000", "#0000aa", "#00aa00", "#00aaaa", "#aa0000", "#aa00aa", "#aa5500", "#aaaaaa",
               "#555555", "#5555ff", "#55ff55", "#55ffff", "#ff5555", "#ff55ff", "#ffff55", "#ffffff"]

# Where keyecho puts things.
GLYPH_BLOCK = (3, 3)    # byte b at column 3 + b % 16, row 3 + b / 16
COLOUR_TABLE = (22, 3)  # foreground f on background b at column 22 + f, row 3 + b
SHOW_WINDOW = (3, 3, 39, 22)


class ScreenTest(TerminalTestCase):
    def test_all_256_glyphs_show_as_code_page_437(self):
        screen = self.start(keyecho()).wait_for(drawn)
        left, top = GLYPH_BLOCK
        for byte in range(256):
            with self.subTest(byte=byte):
                self.assertEqual(screen.cell(left + byte % 16, top + byte // 16).char, glyph(byte))
        self.assertEqual(screen.row(1, 1, 11), "╔═ keyecho ")
        self.assertEqual(screen.row(24)[0] + screen.row(24)[-1], "╚╝")
        self.assertEqual({screen.cell(col, row).char for row in range(2, 24) for col in (1, 80)}, {"║"})

    def test_colours_are_the_dos_colours(self):
        modes = [
            ("16 colours", {}, ansi_colour),
            ("truecolor", {"COLORTERM": "truecolor"}, VGA_PALETTE.__getitem__),
            ("24bit", {"COLORTERM": "24bit"}, VGA_PALETTE.__getitem__),
        ]
        left, top = COLOUR_TABLE
        for name, env, expected in modes:
            with self.subTest(mode=name):
                screen = self.start(keyecho(), env=env).wait_for(drawn)
                wrong = []
                for background in range(8):
                    for foreground in range(16):
                        cell = screen.cell(left + foreground, top + background)
                        want = (expected(foreground), expected(background), frozenset())
                        if (cell.fg, cell.bg, cell.attrs) != want:
                            wrong.append(f"{foreground} on {background}: got {cell}, want {want}")
                self.assertEqual(wrong, [])
                # The frame: white on blue.
                self.assertEqual((screen.cell(1, 1).fg, screen.cell(1, 1).bg), (expected(15), expected(1)))

    def test_screen_stands_at_the_top_left_of_a_larger_terminal(self):
        screen = self.start(keyecho(), cols=100, rows=30).wait_for(drawn)
        self.assertEqual(screen.row(1, 1, 11), "╔═ keyecho ")
        self.assertEqual(screen.row(24, 80, 80), "╝")
        outside = {screen.cell(col, row) for row in range(1, 31) for col in range(81, 101)}
        outside |= {screen.cell(col, row) for row in range(26, 31) for col in range(1, 81)}
        self.assertEqual({(c.char, c.bg) for c in outside}, {(" ", None)})

    def test_terminal_cursor_stands_at_the_console_cursor(self):
        terminal = self.start(keyecho())
        left, top, _, bottom = ECHO_WINDOW
        self.assertEqual(terminal.wait_for(drawn).cursor, (left, top))
        terminal.type("a")
        self.assertEqual(terminal.wait_for("#1 key 97").cursor, (left, top + 1))
        # Past the bottom the echo window scrolls and the cursor stays on its last row.
        terminal.type("x" * 20)
        screen = terminal.wait_for("#21 key 120")
        self.assertEqual(screen.cursor, (left, bottom))
        self.assertEqual(screen.find("#21 key 120"), (left, bottom - 1))


# tmux key name (or text to type) -> the echo lines it must give. C-z is
# the terminal's suspend character: no key, it stops the program, which
# nothing could continue here, so it goes on.
KEYS = [
    ("a", [(97,)]), ("Z", [(90,)]), ("5", [(53,)]), ("Space", [(32,)]),
    ("Enter", [(13,)]), ("BSpace", [(8,)]), ("Tab", [(9,)]), ("Escape", [(27,)]),
    ("C-a", [(1,)]), ("C-c", [(3,)]), ("C-z", []), ("C-Space", [(0, 3)]),
    ("Up", [(0, 72)]), ("Down", [(0, 80)]), ("Left", [(0, 75)]), ("Right", [(0, 77)]),
    ("Home", [(0, 71)]), ("End", [(0, 79)]), ("PPage", [(0, 73)]), ("NPage", [(0, 81)]),
    ("IC", [(0, 82)]), ("DC", [(0, 83)]),
    *((f"F{n}", [(0, 58 + n)]) for n in range(1, 11)),
    ("F11", [(0, 133)]), ("F12", [(0, 134)]),
    ("S-F1", [(0, 84)]), ("S-F10", [(0, 93)]), ("S-F12", [(0, 136)]),
    ("C-F1", [(0, 94)]), ("C-F10", [(0, 103)]), ("C-F12", [(0, 138)]),
    ("M-F1", [(0, 104)]), ("M-F10", [(0, 113)]), ("M-F12", [(0, 140)]),
    ("S-Up", [(0, 72)]), ("C-Up", [(0, 141)]), ("C-Down", [(0, 145)]),
    ("C-Left", [(0, 115)]), ("C-Right", [(0, 116)]), ("M-Up", [(0, 152)]), ("M-Left", [(0, 155)]),
    ("C-Home", [(0, 119)]), ("C-End", [(0, 117)]), ("C-PPage", [(0, 132)]), ("C-NPage", [(0, 118)]),
    ("M-Home", [(0, 151)]), ("C-IC", [(0, 146)]), ("C-DC", [(0, 147)]),
    ("M-x", [(0, 45)]), ("M-a", [(0, 30)]), ("M-1", [(0, 120)]),
    ("M-Enter", [(0, 28)]), ("M-BSpace", [(0, 14)]), ("BTab", [(0, 15)]),
]
TYPED = [("Hi 9!", [(72,), (105,), (32,), (57,), (33,)])]


class KeyboardTest(TerminalTestCase):
    def test_keys_pressed_in_the_terminal_arrive_as_dos_codes(self):
        terminal = self.start(keyecho())
        terminal.wait_for(drawn)
        first = 1  # number of the echo line the next key gives
        cases = [(key, terminal.send, want) for key, want in KEYS]
        cases += [(text, terminal.type, want) for text, want in TYPED]
        for key, press, want in cases:
            with self.subTest(key=key):
                press(key)
                last = first + len(want) - 1
                try:
                    screen = terminal.wait_for(lambda s: last in echoed(s), timeout=10)
                except ScreenTimeout:
                    screen = terminal.settle()
                lines = echoed(screen)
                got = [lines[n] for n in sorted(lines) if n >= first]
                first += len(got)
                self.assertEqual(got, want)


def marker_cells(screen, marker):
    col, row = screen.find(marker)
    return [screen.cell(c, row) for c in range(col, col + len(marker))]


class TerminalStateTest(TerminalTestCase):
    def assert_restored(self, terminal, screen):
        before, after = terminal.stty()
        self.assertEqual(after, before, "stty -g")
        self.assertEqual(screen.modes, terminal.before.modes)
        self.assertEqual(screen.title, terminal.before.title)
        self.assertEqual(screen.window_name, terminal.before.window_name)
        # Back on the terminal's own screen, with what was on it before.
        self.assertEqual(screen.row(1).rstrip(), BEFORE_MARKER)
        # Text written after the program comes out in the default colours.
        self.assertEqual({(c.fg, c.bg, c.attrs) for c in marker_cells(screen, AFTER_MARKER)},
                         {(None, None, frozenset())})

    def test_terminal_restored_after_every_way_out(self):
        ways = [
            ("exit", lambda t: t.send("q"), 0),
            *((sig.name, lambda t, sig=sig: t.kill(sig), 128 + sig)
              for sig in (signal.SIGTERM, signal.SIGHUP, signal.SIGINT, signal.SIGQUIT)),
        ]
        for name, end, status in ways:
            with self.subTest(way=name):
                terminal = self.start(keyecho(), env={"COLORTERM": "truecolor"})
                terminal.wait_for(drawn)
                end(terminal)
                self.assertEqual(terminal.wait_exit(), status)
                self.assert_restored(terminal, terminal.settle())

    def test_escape_sequences_in_data_change_nothing(self):
        sequences = [
            b"\x1b]2;EVIL TITLE\x1b\\",             # title
            b"\x1b]0;EVIL\x07",                     # title, ended by a bell
            b"\x1bkEVIL NAME\x1b\\",                # window name
            b"\x1b[2J\x1b[H\x1b[3J",                # clearing
            b"\x1b[31;1;5;7mRED",                   # colours
            b"\x1b[?25l\x1b[?7h\x1b[?1049l",        # cursor, autowrap, screen
            b"\x1b[4h\x1b=\x1b[?1h\x1b[?1000h\x1b[?6h",  # modes
            b"\x1bc\x1b7\x1b[5;5r",                 # reset, scrolling region
            b"\x9b2J\xc2\x9b31m",                   # CSI as a byte, and in UTF-8
            b"\x1b[6n\x1b[c\x1bP+q544e\x1b\\",      # requests the terminal answers
            b"NUL<\x00> DEL<\x7f>",
        ]
        files = tempfile.TemporaryDirectory()
        self.addCleanup(files.cleanup)
        directory = files.name
        empty = os.path.join(directory, "empty")
        data = os.path.join(directory, "data")
        open(empty, "wb").close()
        with open(data, "wb") as f:
            f.write(b"\r\n".join(sequences))

        shown = lambda s: " keyecho " in s.row(1) and "NUL<" in s.text()
        plain = self.start(keyecho("--show", empty)).wait_for(lambda s: " keyecho " in s.row(1))
        terminal = self.start(keyecho("--show", data))
        screen = terminal.wait_for(shown)

        left, top, right, _ = SHOW_WINDOW
        for i, sequence in enumerate(sequences):
            with self.subTest(sequence=sequence):
                text = "".join(glyph(b) for b in sequence if b != 7)  # 7 rings the bell
                self.assertEqual(screen.row(top + i, left, right), text.ljust(right - left + 1))
        cells = {(screen.cell(col, row).fg, screen.cell(col, row).bg, screen.cell(col, row).attrs)
                 for row in range(top, top + len(sequences)) for col in range(left, right + 1)}
        self.assertEqual(cells, {(ansi_colour(15), ansi_colour(1), frozenset())})
        # The rest of the screen and the terminal's state are those of a run without them.
        self.assertEqual([screen.row(n) for n in (1, 24, 25)], [plain.row(n) for n in (1, 24, 25)])
        self.assertEqual((screen.modes, screen.title, screen.window_name, screen.cursor),
                         (plain.modes, plain.title, plain.window_name, plain.cursor))
        self.assertEqual(echoed(screen), {}, "the terminal answered a request as if keys were typed")

        terminal.send("q")
        self.assertEqual(terminal.wait_exit(), 0)
        self.assert_restored(terminal, terminal.settle())


if __name__ == "__main__":
    unittest.main()
