"""The viewer on terminals of the C locale, ISO-8859-1 and UTF-8, in a
pseudo-terminal of the test's own that keeps every byte the program sends:
a file of all 256 bytes, the help panel, a name typed in the terminal's
set, an error message with a name, the sign-off, and an ending signal.
An 8-bit terminal never gets a byte 0x80-0x9F (its C1 controls: 0x9B is
CSI), an ASCII one nothing above 0x7F, and every switch to line drawing is
switched back."""

import os
import signal
import tempfile
import time
import unittest

from kit.pty_driver import PtyProgram
from locale_harness import latin1_environment, locale_environment
from tmux_harness import modelled_terminals, program

TIMEOUT = 30.0
F1, F2, F5 = b"\x1bOP", b"\x1bOQ", b"\x1b[15~"
LINE_DRAWING_ON, LINE_DRAWING_OFF = b"\x1b(0", b"\x1b(B"

# A file of every byte but those the viewer reads as line ends or as its
# end (CR, LF, Ctrl-Z), and the one from the report that turned on reverse
# video and mouse reporting in an 8-bit xterm.
ALL_BYTES = b"".join(bytes(b for b in range(row * 16, row * 16 + 16) if b not in (10, 13, 26)) + b"\n"
                     for row in range(16)) + b"\xbe?5h\xbe?1000h\n"


class PtyRun:
    """A program in an 80x25 pseudo-terminal (the kit's); answers its status
    requests as a terminal does and keeps all it wrote."""

    def __init__(self, argv, env, cwd):
        self.output = bytearray()
        self.program = PtyProgram(argv, env, cwd=cwd, answers=True)
        self.pid = self.program.pid

    def pump(self, until_exit=False):
        """Reads until the output pauses (or, with `until_exit`, the program
        has ended and all it wrote is read)."""
        deadline = time.monotonic() + TIMEOUT
        while time.monotonic() < deadline:
            received, _ = self.program.settle(limit=TIMEOUT)
            self.output += received
            if not until_exit or (not received and self.program.ended()):
                return
        raise AssertionError(f"the program went on writing for {TIMEOUT} s")

    def send(self, data):
        self.program.send(data)
        time.sleep(0.05)
        self.pump()

    def wait_exit(self):
        self.pump(until_exit=True)
        status = self.program.process.wait()
        self.program.close()
        return status

    def close(self):
        self.program.close()


def forbidden(output, charset):
    """The first byte the terminal must not get, as 'byte 0x9b at 120'."""
    for i, b in enumerate(output):
        if (charset != "UTF-8" and 0x80 <= b < 0xa0) or (charset == "ASCII" and b >= 0x80):
            return f"byte {b:#04x} at {i}, after {bytes(output[max(0, i - 24):i])!r}"
    return None


def text(output):
    """The output without its switches of set: a text drawn across a switch
    reads as one (its line drawing as the letters that draw it)."""
    return bytes(output).replace(LINE_DRAWING_ON, b"").replace(LINE_DRAWING_OFF, b"")


class CharsetTest(unittest.TestCase):
    def setUp(self):
        files = tempfile.TemporaryDirectory()
        self.addCleanup(files.cleanup)
        self.dir = files.name
        with open(os.path.join(self.dir, "all.txt"), "wb") as f:
            f.write(ALL_BYTES)

    def start(self, locale, *args):
        env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "TERM": "xterm-256color", "HOME": self.dir,
               **modelled_terminals("xterm-256color")}
        env.update(locale)
        for name in ("ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS", "TMPDIR"):
            if name in os.environ:
                env[name] = os.environ[name]
        run = PtyRun([program("view").encode(), *args], env, self.dir)
        self.addCleanup(run.close)
        run.pump()
        return run

    def assert_shows(self, output, what, why):
        shown = text(output)
        self.assertTrue(what in shown, f"{why}: {what!r} not among the last bytes sent, {shown[-300:]!r}")

    def assert_sent_safely(self, output, charset):
        self.assertIsNone(forbidden(output, charset))
        if charset == "UTF-8":
            self.assertNotIn(b"\x1b(", output)
            return
        # Line drawing is always switched off again, the last time by the
        # way out.
        self.assertGreater(output.count(LINE_DRAWING_ON), 0)
        self.assertGreater(output.rfind(LINE_DRAWING_OFF), output.rfind(LINE_DRAWING_ON))
        self.assertIn(LINE_DRAWING_OFF, output[output.rfind(b"\x1b[?1049l"):], "the way out")

    def test_every_byte_sent_suits_the_terminal(self):
        # What each locale types and names the second file with, and how the
        # error message for a name with an o umlaut is to come out.
        locales = [
            ("ASCII", {"LC_ALL": "C"}, b"caf\xc3\xa9.txt", b"n\xc3\xb6pe", b"nope!"),
            ("ISO-8859-1", latin1_environment(), b"caf\xe9.txt", b"n\xf6pe", b"n\xf6pe!"),
            ("UTF-8", {"LC_ALL": "C.UTF-8"}, "café.txt".encode(), "nöpe".encode(), "nöpe!".encode()),
        ]
        for charset, locale, name, missing, message in locales:
            with self.subTest(charset=charset):
                with open(os.path.join(self.dir.encode(), name), "wb") as f:
                    f.write(b"the second file\n")
                run = self.start(locale, b"all.txt")
                self.assert_shows(run.output, b"F1: Help", "the frame")
                run.send(F1)
                self.assert_shows(run.output, b"Displays beginning of file", "the help panel")
                run.send(b"x")
                run.send(F2)
                run.send(name + b"\r")
                self.assert_shows(run.output, b"the second file", "the name typed opens its file")
                run.send(F2)
                run.send(missing + b"\r")
                self.assert_shows(run.output, message, "the error message names the file in the set")
                run.send(b"x")
                run.send(b"\r")
                run.send(F5)
                self.assertEqual(run.wait_exit(), 0)
                self.assert_sent_safely(run.output, charset)

    def test_a_name_from_the_command_line_shows_in_the_set(self):
        with open(os.path.join(self.dir.encode(), b"caf\xe9.txt"), "wb") as f:
            f.write(b"\x82\xc9\xcd\xbb\n")  # é and a corner of double lines, in code page 437
        # The locale's name says its set, or, without one, its definition does.
        for locale in ("en_US.ISO-8859-1", "en_US"):
            with self.subTest(locale=locale):
                run = self.start(latin1_environment(locale), b"caf\xe9.txt")
                self.assertTrue(b"\xe9" + LINE_DRAWING_ON + b"lqk" in run.output, run.output[-300:])
                run.send(F5)
                self.assertEqual(run.wait_exit(), 0)
                self.assert_sent_safely(run.output, "ISO-8859-1")

    def test_the_locales_own_letters_go_out_as_its_bytes(self):
        # pi, sigma, omega, e acute, a umlaut and a double line, in code
        # page 437: each set's own letters where it has them, the rest in
        # ASCII, the line in line drawing.
        with open(os.path.join(self.dir, "letters.txt"), "wb") as f:
            f.write(b"\xe3\xe4\xea\x82\x84\xcd\n")
        for source, charset, sent in (("el_GR", "ISO-8859-7", b"\xf0\xd3\xd9ea" + LINE_DRAWING_ON + b"q"),
                                      ("cs_CZ", "ISO-8859-2", b"{SO\xe9\xe4" + LINE_DRAWING_ON + b"q")):
            with self.subTest(charset=charset):
                run = self.start(locale_environment(source, charset), b"letters.txt")
                self.assertIn(sent, run.output.replace(LINE_DRAWING_OFF, b""), run.output[-300:])
                run.send(F5)
                self.assertEqual(run.wait_exit(), 0)
                self.assert_sent_safely(run.output, charset)

    def test_an_ending_signal_leaves_the_terminal_in_ascii(self):
        for charset, locale in (("ASCII", {"LC_ALL": "C"}), ("ISO-8859-1", latin1_environment())):
            with self.subTest(charset=charset):
                run = self.start(locale, b"all.txt")
                os.kill(run.pid, signal.SIGTERM)
                self.assertEqual(run.wait_exit(), -signal.SIGTERM)
                self.assert_sent_safely(run.output, charset)


if __name__ == "__main__":
    unittest.main()
