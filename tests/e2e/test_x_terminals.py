"""The programs in real X terminals on a private Xvfb, with real X key
presses: xterm and st, each with its own way of sending keys; and xterm
in ISO-8859-1, an 8-bit terminal, whose bytes 0x80-0x9F are controls."""

import os
import tempfile
import unittest

from fixtures import SCAN_PROMPT, numbered, report
from locale_harness import latin1_environment
from tmux_harness import program
from x_harness import XServer, wait_until

TERMINALS = ("xterm", "st")

# Every extended key scanpeek reports, with its code; F1 ends it.
SCAN_KEYS = [("F2", 60), ("F3", 61), ("F4", 62), ("F5", 63), ("F6", 64), ("F7", 65), ("F8", 66),
             ("F9", 67), ("F10", 68), ("F11", 133), ("F12", 134), ("Up", 72), ("Down", 80),
             ("Left", 75), ("Right", 77), ("Home", 71), ("End", 79), ("Prior", 73), ("Next", 81),
             ("Insert", 82), ("Delete", 83)]


class XTerminalTest(unittest.TestCase):
    def setUp(self):
        files = tempfile.TemporaryDirectory()
        self.addCleanup(files.cleanup)
        self.dir = files.name
        self.x = XServer().start()
        self.addCleanup(self.x.close)

    def test_scanpeek_reports_every_extended_key(self):
        for terminal in TERMINALS:
            with self.subTest(terminal=terminal):
                out = os.path.join(self.dir, f"scanpeek-{terminal}")
                run = self.x.run(terminal, f"{program('scanpeek')} | tee {out}", cwd=self.dir)
                wait = lambda condition, what: run.wait_file(os.path.relpath(out, run.dir), condition, what)
                wait(lambda text: SCAN_PROMPT in text, "scanpeek's prompt")
                for key, code in SCAN_KEYS:
                    run.keys(key)
                    wait(lambda text, code=code: text.endswith(report(code)), f"the report of {key}")
                run.keys("F1")
                self.assertEqual(run.wait_exit(), 0)
                with open(out) as f:
                    lines = f.read().split("\n")
                self.assertEqual(lines, [SCAN_PROMPT, ""] + [report(code) for _, code in SCAN_KEYS])
                before, after = run.stty()
                self.assertEqual(after, before, "stty -g")

    def test_view_in_an_8_bit_xterm_shows_its_glyphs_and_obeys_no_file(self):
        # The file of the report: in UTF-8, 0xBE's glyph holds 0x9B, CSI of
        # an 8-bit terminal, which turned on reverse video and mouse
        # reporting. Then e acute, a corner of double lines, one half.
        with open(os.path.join(self.dir, "report.txt"), "wb") as f:
            f.write(b"caf\x82 \xbe?5h\xbe?1000h \xc9\xcd\xbb \xab\n")
        # Once the viewer has ended, the terminal is asked for both modes.
        ask = r"printf '\033[?5$p\033[?1000$p'"
        command = (f"{program('view')} report.txt; echo $? > {self.dir}/viewed; "
                   f"stty -icanon -echo min 0 time 10; {ask}; cat > {self.dir}/modes")
        run = self.x.run("xterm", command, cwd=self.dir, env=latin1_environment())
        run.wait_keyboard_taken()
        rows = run.screen()
        self.assertEqual(rows[0], "▒" * 80, "the frame")
        self.assertEqual(rows[1], "▒café ┘?5h┘?1000h ┌─┐ ½".ljust(79) + "▒")
        self.assertTrue(rows[24].startswith("   F1: Help        F2: Open"), rows[24])
        run.keys("F1")
        rows = run.screen()
        self.assertEqual(rows[6][10:70], "┌" + "─" * 58 + "┐", "the help panel's top")
        self.assertIn("Home  Displays beginning of file", rows[10])
        run.keys("x", "F5")
        self.assertEqual(run.wait_exit(), 0)
        with open(os.path.join(self.dir, "viewed")) as f:
            self.assertEqual(f.read(), "0\n", "the viewer's exit status")
        with open(os.path.join(self.dir, "modes"), "rb") as f:
            self.assertEqual(f.read(), b"\x1b[?5;2$y\x1b[?1000;2$y", "reverse video and mouse reporting are off")

    def test_view_pages_helps_opens_and_ends(self):
        with open(os.path.join(self.dir, "first"), "wb") as f:
            f.write(numbered(90))
        with open(os.path.join(self.dir, "second"), "wb") as f:
            f.write(numbered(30))
        for terminal in TERMINALS:
            with self.subTest(terminal=terminal):
                run = self.x.run(terminal, f"{program('view')} first", cwd=self.dir)
                run.wait_keyboard_taken()
                # The keys only end the viewer if each did its part: a help
                # panel left open, or a prompt showing an error, would take
                # F5 as its key and the viewer would go on running.
                run.keys("Next", "End", "Home", "F1", "x", "F2")
                run.type("second")
                run.keys("Return", "F5")
                self.assertEqual(run.wait_exit(), 0)
                before, after = run.stty()
                self.assertEqual(after, before, "stty -g")

    def test_keypad_types_itself_at_the_file_prompt(self):
        # The keypad stays numeric: its digits and operators type
        # themselves, where in keypad mode they came as cursor keys.
        name = "f1*2-3+.txt"
        with open(os.path.join(self.dir, "first"), "wb") as f:
            f.write(numbered(30))
        with open(os.path.join(self.dir, name), "wb") as f:
            f.write(numbered(5))
        for terminal in TERMINALS:
            with self.subTest(terminal=terminal):
                run = self.x.run(terminal, f"{program('view')} first", cwd=self.dir)
                run.wait_keyboard_taken()
                run.keys("F2")
                run.type("f")
                run.keys("KP_1", "KP_Multiply", "KP_2", "KP_Subtract", "KP_3", "KP_Add")
                run.type(".txt")
                # A wrong name shows an error that takes F5 as its key, and
                # the viewer goes on running.
                run.keys("Return", "F5")
                self.assertEqual(run.wait_exit(), 0)

    def test_the_wheel_sends_up_and_down_in_xterm(self):
        log = os.path.join(self.dir, "keys")
        run = self.x.run("xterm", f"{program('keyecho')} --log {log}", cwd=self.dir)
        run.wait_keyboard_taken()
        run.wheel(5)
        run.wheel(4)
        wait = lambda: open(log).read() if os.path.exists(log) else ""
        wait_until(lambda: "key 0 72" in wait(), "the wheel's Up")
        codes = [line.split(" key ")[1] for line in wait().split("\n") if line]
        self.assertEqual(set(codes[:codes.index("0 72")]), {"0 80"}, codes)
        self.assertEqual(set(codes[codes.index("0 72"):]), {"0 72"}, codes)
        run.keys("q")
        self.assertEqual(run.wait_exit(), 0)
        before, after = run.stty()
        self.assertEqual(after, before, "stty -g")
