"""The terminal model as the Python side reads it (tests/kit/screen.py):
term_replay gives the glyphs, colours, cursor, status requests and the
first refused bytes of what was sent, on a terminal that takes the
renderer's sequences alone or, as the benchmark's peers need, any."""

import unittest

from kit.screen import Cell, replay


class ReplayTest(unittest.TestCase):
    def test_glyphs_colours_and_cursor(self):
        # White on blue: colours in the terminal's order, not DOS's.
        screen = replay(b"\x1b[2;3H\x1b[0;37;44mabbb\x1b[0m\xe2\x95\x90", columns=10, rows=3)
        self.assertEqual(screen.fault, "")
        self.assertEqual(screen.row(2), "  abbb\u2550   ")
        self.assertEqual(screen.cell(3, 2), Cell("a", 7, 4))
        self.assertEqual(screen.cell(7, 2), Cell("\u2550", None, None))
        self.assertEqual(screen.cursor, (8, 2))

    def test_a_foreign_byte_is_the_fault_and_ends_the_replay(self):
        screen = replay(b"\x1b[1;1Hx\x07y", columns=4, rows=1)
        self.assertIn("control byte", screen.fault)
        self.assertEqual(screen.row(1), "x   ")
        # A terminal that takes any sequence passes the bell over.
        self.assertEqual(replay(b"x\x07y", columns=4, rows=1, any_sequence=True).row(1), "xy  ")

    def test_a_terminal_that_takes_any_sequence(self):
        # (bytes, rows as text, cursor) on a terminal of 6x3.
        cases = [
            # Autowrap is on in a fresh terminal; LF keeps the column.
            (b"abcdefg\nh", ["abcdef", "g     ", " h    "], (3, 3)),
            # A scrolling region of rows 2-3: LF on its bottom row scrolls it alone.
            (b"top\x1b[2;3r\x1b[2;1Hone\r\ntwo\r\nsix", ["top   ", "two   ", "six   "], (4, 3)),
            # Lines deleted and inserted within the region only.
            (b"a\r\nb\r\nc\x1b[1;2r\x1b[1;1H\x1b[M", ["b     ", "      ", "c     "], (1, 1)),
            # Erase to the row's end and to its start, and characters deleted.
            (b"abcdef\x1b[1;3H\x1b[K\r\nabcdef\x1b[2;3H\x1b[1K\x1b[3;1Habcdef\x1b[3;2H\x1b[2P",
             ["ab    ", "   def", "adef  "], (2, 3)),
            # REP repeats only the glyph just written; moves stop at the edges.
            (b"x\x1b[3b\x1b[9C\x1b[2b\x1b[9B\x1b[9D*", ["xxxx  ", "      ", "*     "], (2, 3)),
            # The alternate screen and back, the cursor restored; a tab stop.
            (b"main\x1b[?1049h\x1b[Halt\x1b[?1049l\r\n\tx", ["main  ", "     x", "      "], (6, 2)),
            # Sequences the model keeps nothing of: a title, keypad, a set, colours past 16.
            (b"\x1b]0;title\x07\x1b=\x1b(B\x1b[38;5;200;3mok", ["ok    ", "      ", "      "], (3, 1)),
        ]
        for data, rows, cursor in cases:
            with self.subTest(data=data):
                screen = replay(data, columns=6, rows=3, any_sequence=True)
                self.assertEqual(screen.fault, "")
                self.assertEqual([screen.row(n) for n in range(1, 4)], rows)
                self.assertEqual(screen.cursor, cursor)

    def test_status_requests_are_counted_and_bright_colours_kept(self):
        screen = replay(b"\x1b[5n\x1b[?5n\x1b[1;97;104mA\x1b[5n", columns=4, rows=1, any_sequence=True)
        self.assertEqual(screen.requests, 2)
        self.assertEqual(screen.cell(1, 1), Cell("A", 15, 12))


if __name__ == "__main__":
    unittest.main()
