"""What differs between terminals: the key modes, GNU screen without
an alternate screen or 24-bit colour, and the bytes the viewer sends at the
start and at the end."""

import os
import re
import shlex
import signal
import subprocess
import tempfile

from fixtures import (KEY_LINE, LINES, SCAN_PROMPT, SHADE, SIGN_OFF, JobControlTestCase, ansi_colour, drawn, echoed,
                      keyecho, numbered, shows_page, tmux, view, with_environment)
from tmux_harness import DEFAULT_TIMEOUT, TerminalTestCase, program, require, wait_until


def keypad(screen):
    """The key modes as tmux reports them: keypad application mode, which
    stays off, and cursor keys in application mode."""
    return (screen.modes["keypad"], screen.modes["cursor_keys"])


class FileTestCase(TerminalTestCase):
    def setUp(self):
        files = tempfile.TemporaryDirectory()
        self.addCleanup(files.cleanup)
        self.dir = files.name

    def file(self, name, data):
        with open(os.path.join(self.dir, name), "wb") as f:
            f.write(data)
        return name


class KeypadModeTest(FileTestCase):
    def test_on_while_each_program_reads_keys_off_in_the_shell_and_after(self):
        terminal = self.start(view(self.file("lines", numbered(66))), cwd=self.dir)
        self.assertEqual(keypad(terminal.before), (False, False))
        self.assertEqual(keypad(terminal.wait_for(shows_page(0))), (False, True))
        terminal.send("F3")
        screen = terminal.wait_for(lambda s: s.row(2).rstrip() == f"{self.dir}>")
        self.assertEqual(keypad(screen), (False, False), "in the F3 shell")
        terminal.type("exit")
        terminal.send("Enter")
        self.assertEqual(keypad(terminal.wait_for(shows_page(0))), (False, True), "back from the shell")
        terminal.send("F5")
        self.assertEqual(terminal.wait_exit(), 0)
        self.assertEqual(keypad(terminal.settle()), (False, False), "after the end")

        # scanpeek, its output a pipe: the keys still come in the same modes.
        terminal = self.start(f"{program('scanpeek')} | cat", cwd=self.dir)
        self.assertEqual(keypad(terminal.wait_for(SCAN_PROMPT)), (False, True))
        terminal.send("F1")
        self.assertEqual(terminal.wait_exit(), 0)
        self.assertEqual(keypad(terminal.settle()), (False, False), "after scanpeek")

    def test_linux_console_keeps_its_keypad_digits(self):
        # Its keypad in keypad mode sends ESC O p... even with NumLock on:
        # there too only the cursor keys are switched.
        terminal = self.start(with_environment({"TERM": "linux"}, keyecho()))
        self.assertEqual(keypad(terminal.wait_for(drawn)), (False, True))
        terminal.send("q")
        self.assertEqual(terminal.wait_exit(), 0)
        self.assertEqual(keypad(terminal.settle()), (False, False))

    def test_st_delete_and_insert_in_both_modes_and_keypad_with_numlock_off(self):
        # The bytes st sends without and with keypad application mode, and
        # keypad keys in that mode with NumLock off.
        keys = [
            ("1b5b50", (0, 83)),      # Delete, st's normal mode
            ("1b5b3468", (0, 82)),    # Insert, st's normal mode
            ("1b5b337e", (0, 83)),    # Delete, keypad application mode
            ("1b5b327e", (0, 82)),    # Insert, keypad application mode
            ("1b4f41", (0, 72)),      # Up, application cursor keys
            ("1b4f78", (0, 72)),      # keypad 8 (Up), application keypad
            ("1b4f70", (0, 82)),      # keypad 0 (Insert), application keypad
            ("1b4f4d", (13,)),        # keypad Enter
        ]
        terminal = self.start(keyecho())
        terminal.wait_for(drawn)
        for n, (hex_bytes, codes) in enumerate(keys, start=1):
            with self.subTest(bytes=hex_bytes):
                tmux(terminal, "send-keys", "-t", "e2e", "-H", *re.findall("..", hex_bytes))
                screen = terminal.wait_for(lambda s: n in echoed(s))
                self.assertEqual(echoed(screen)[n], codes)
        self.assertNotIn(KEY_LINE, screen.text())


class KeypadModeStopTest(JobControlTestCase):
    def test_off_while_stopped_and_on_again_after_fg(self):
        terminal, pid = self.start_view("bash", self.write_file("text", LINES))
        self.assertEqual(keypad(self.on_first_page(terminal)), (False, True))
        os.kill(pid, signal.SIGTSTP)
        screen = terminal.wait_for(lambda s: "Stopped" in s.text() and s.text().rstrip().endswith("$"))
        self.assertEqual(keypad(screen), (False, False), "stopped")
        terminal.type("fg\n")
        self.assertEqual(keypad(self.on_first_page(terminal)), (False, True), "after fg")
        self.sign_off(terminal, "bash")


class GnuScreenTest(FileTestCase):
    """GNU screen with its defaults inside the tmux pane: no alternate
    screen, and no 24-bit colour."""

    def screen(self, command, **env):
        """command run in a GNU screen session of the test's own; the
        session stays up after it, so that what it left can be read, and
        is ended with the test."""
        require("screen", "screen")
        screenrc = self.file("screenrc", b"")
        sockets = os.path.join(self.dir, "screens")
        os.makedirs(sockets, 0o700, exist_ok=True)
        self.sessions = getattr(self, "sessions", 0) + 1
        session = f"kinds{os.getpid()}-{self.sessions}"
        env = {"SCREENDIR": sockets, **env}
        self.addCleanup(subprocess.run, ["screen", "-S", session, "-X", "quit"], capture_output=True,
                        env={**os.environ, "SCREENDIR": sockets}, timeout=DEFAULT_TIMEOUT)
        pid_file = os.path.join(self.dir, "pid")
        if os.path.exists(pid_file):
            os.remove(pid_file)
        start = shlex.quote(f"echo $$ > {pid_file}; exec {command}")
        inner = f"/bin/sh -c {start}; echo; echo screen-done; exec sleep 600"
        argv = ["screen", "-S", session, "-c", screenrc, "-q", "/bin/sh", "-c", inner]
        return self.start(with_environment(env, argv), cwd=self.dir)

    def program_pid(self):
        path = os.path.join(self.dir, "pid")
        wait_until(lambda: os.path.exists(path), "the program in screen to start")
        with open(path) as f:
            return int(f.read())

    def assert_left_only_sign_off(self, screen, signed_off):
        text = screen.text()
        self.assertNotIn(SHADE, text, f"the frame was left:\n{screen}")
        self.assertNotIn("F1: Help", text, f"the frame was left:\n{screen}")
        self.assertEqual(text.count(SIGN_OFF), 1 if signed_off else 0, f"screen:\n{screen}")
        coloured = {(c.fg, c.bg) for row in screen.cells for c in row} - {(None, None)}
        self.assertEqual(coloured, set(), "colours left on the screen")

    def test_every_way_out_leaves_one_sign_off_line_or_nothing(self):
        lines = self.file("lines", numbered(66))
        for way in ("F5", "TERM", "HUP"):
            with self.subTest(way=way):
                terminal = self.screen(f"{view()[0]} {lines}")
                terminal.wait_for(shows_page(0))
                if way == "F5":
                    terminal.send("F5")
                else:
                    os.kill(self.program_pid(), getattr(signal, "SIG" + way))
                screen = terminal.wait_for("screen-done")
                self.assert_left_only_sign_off(screen, signed_off=way == "F5")
                if way == "F5":
                    self.assertEqual(screen.row(1).rstrip(), SIGN_OFF)

    def test_frame_red_and_page_blue_with_colorterm_truecolor(self):
        terminal = self.screen(f"{view()[0]} {self.file('lines', numbered(66))}", COLORTERM="truecolor")
        screen = terminal.wait_for(shows_page(0))
        # White is bold light grey where the system's entry of screen has
        # eight colours, bright white where it has more.
        white = {(ansi_colour(7), frozenset({"bold"})), (ansi_colour(15), frozenset())}
        for (col, row), bg in (((1, 1), ansi_colour(4)), ((10, 5), ansi_colour(1))):
            cell = screen.cell(col, row)
            self.assertIn((cell.fg, cell.attrs), white, f"{col},{row}: {cell}")
            self.assertEqual(cell.bg, bg, f"{col},{row}: {cell}")
        terminal.send("F5")
        terminal.wait_for("screen-done")


class TrueColourTest(TerminalTestCase):
    def test_24_bit_colour_only_where_the_terminal_passes_it(self):
        # environment, whether the red frame is sent as 24-bit colour
        cases = [
            ({}, True),
            ({"STY": "1234.pts-0.host"}, False),
            ({"TERM": "screen", "TMUX": None}, False),
            ({"TERM": "screen.xterm-256color", "TMUX": None}, False),
            ({"TERM": "screen-256color"}, True),  # tmux's own pane, TMUX set
        ]
        for env, true_colour in cases:
            with self.subTest(env=env):
                terminal = self.start(with_environment(env, keyecho()), env={"COLORTERM": "truecolor"})
                screen = terminal.wait_for(drawn)
                self.assertEqual(screen.cell(5, 2).bg, "#0000aa" if true_colour else ansi_colour(1))


class BytesSentTest(FileTestCase):
    """The writes view makes, traced: the first screen in one write, and
    little from F5 to the end."""

    def test_first_screen_is_one_write_and_the_end_is_short(self):
        require("strace", "strace")
        trace = os.path.join(self.dir, "trace")
        command = ["strace", "-qq", "-e", "trace=write", "-e", "signal=none", "-xx", "-s", "100000",
                   "-o", trace, *view(self.file("lines", numbered(66)))]
        # LeakSanitizer cannot run under ptrace; a sanitizer build's other
        # checks still do.
        terminal = self.start(command, cwd=self.dir, env={"LSAN_OPTIONS": "detect_leaks=0"})
        terminal.wait_for(shows_page(0))
        wait_until(lambda: len(writes(trace)) > 0, "the trace of the first screen")
        first = writes(trace)
        terminal.send("F5")
        self.assertEqual(terminal.wait_exit(), 0)
        after = writes(trace)[len(first):]

        self.assertEqual(len(first), 1, f"writes for the first screen: {first}")
        self.assertTrue(first[0].startswith(b"\x1b[?1049h"), first[0][:40])
        self.assertIn(KEY_LINE.strip().encode(), first[0])
        exit_bytes = b"".join(after)
        self.assertLessEqual(len(exit_bytes), 100, exit_bytes)
        self.assertEqual(exit_bytes.count(SIGN_OFF.encode()), 1, exit_bytes)


def writes(trace):
    """The data of each write in an strace log (-xx)."""
    try:
        with open(trace) as f:
            log = f.read()
    except FileNotFoundError:
        return []
    return [bytes.fromhex(data.replace("\\x", ""))
            for data in re.findall(r'^write\(\d+, "((?:\\x[0-9a-f]{2})*)"', log, re.M)]
