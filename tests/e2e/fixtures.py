"""What the terminal tests share: how the programs draw (glyphs, colours,
view's frame and page, keyecho's echo lines), the files they are shown,
and the test cases that start them in a terminal and check what they
leave behind. Test modules import from here, never from each other."""

import os
import re
import shlex
import subprocess
import tempfile
import time

from tmux_harness import AFTER_MARKER, BEFORE_MARKER, DEFAULT_TIMEOUT, TerminalTestCase, program, wait_until

# --- the screen: code page 437 and the DOS colours -------------------------

LOW_GLYPHS = " ☺☻♥♦♣♠•◘○◙♂♀♪♫☼►◄↕‼¶§▬↨↑↓→←∟↔▲▼"


def glyph(byte):
    """The character code page 437 shows for a byte."""
    if byte < 32:
        return LOW_GLYPHS[byte]
    if byte == 127:
        return "⌂"
    return bytes([byte]).decode("cp437")


# DOS colour number -> ANSI colour number: DOS counts blue as 1, ANSI red.
ANSI_ORDER = [0, 4, 2, 6, 1, 5, 3, 7]


def ansi_colour(dos):
    return ANSI_ORDER[dos & 7] + (8 if dos & 8 else 0)


def colours(cell):
    return (cell.fg, cell.bg)


# --- keyecho -----------------------------------------------------------------

ECHO_WINDOW = (42, 3, 78, 22)
ECHO_LINE = re.compile(r"#(\d+) key ((?:\d+ ?)+)")


def keyecho(*args):
    return [program("keyecho"), *args]


def echoed(screen):
    """The echo lines on the screen: line number -> tuple of codes."""
    left, top, right, bottom = ECHO_WINDOW
    lines = {}
    for row in range(top, bottom + 1):
        match = ECHO_LINE.match(screen.row(row, left, right).strip())
        if match:
            lines[int(match.group(1))] = tuple(int(c) for c in match.group(2).split())
    return lines


def drawn(screen):
    """keyecho has drawn everything: its title and the last row of its tables."""
    last = "".join(glyph(b) for b in range(240, 256))
    return " keyecho " in screen.row(1) and screen.row(18, 3, 18) == last


# --- scanpeek ----------------------------------------------------------------

SCAN_PROMPT = "Press any extended key; press F1 to exit."


def report(code):
    return f"That key's code has a value of {code}."


# --- view: its frame, its page, its prompts ----------------------------------

KEY_LINE = "   F1: Help        F2: Open        F3: Shell        F4: Print        F5: Exit"
SIGN_OFF = "Thank you for using VIEW."
# The first line the F3 shell's screen shows.
SHELL_PROMPT = "Type EXIT to return to VIEW."
HELP_PROMPT = "Press any key to continue..."
NOT_READY = " Printer not ready "
SHADE = "▒"
FIELD = "░" * 60
FIELD_START = (18, 13)
WHITE_ON_RED = (ansi_colour(15), ansi_colour(4))
WHITE_ON_BLUE = (ansi_colour(15), ansi_colour(1))
PAGE_LINES = 22


def view(*args):
    return [program("view"), *args]


def numbered(count):
    return "".join(f"line {n:02}\n" for n in range(count)).encode()


def page_rows(screen):
    """The text of the page area's 23 rows, trailing blanks dropped."""
    return [screen.row(row, 2, 79).rstrip() for row in range(2, 25)]


def page_of(first):
    """The page area showing the numbered lines from `first` on."""
    return [f"line {n:02}" for n in range(first, first + PAGE_LINES)] + [""]


def shows_page(first):
    return lambda s: page_rows(s) == page_of(first)


def field(screen):
    return screen.row(13, 18, 77)


# Lines of a document without a number's leading zero, and the page of them
# from a given entry on: 22 rows and the blank 23rd.
LINES = [f"line {n}" for n in range(1, 101)]


def expected_page(lines, first):
    shown = lines[first:first + PAGE_LINES]
    return shown + [""] * (23 - len(shown))


# Attributes that make a blank cell show its foreground colour.
SHOWS_FOREGROUND = frozenset({"reverse", "underline", "strikethrough", "overline"})


def appearance(screen):
    """The screen as it looks: a blank cell's foreground colour is not seen,
    and the terminal keeps whichever the drawing happened to leave there."""
    return [[(c.char, c.fg if c.char.strip() or c.attrs & SHOWS_FOREGROUND else None, c.bg, c.attrs)
             for c in row] for row in screen.cells]


def in_shell(terminal):
    """F3, then the shell's pid recorded in shell.pid of the terminal's own
    directory, once the shell has run a command."""
    terminal.send("F3")
    terminal.wait_for(SHELL_PROMPT)
    terminal.type('echo $$ > "$HOME/shell.pid"\n')
    terminal.wait_for(lambda s: s.text().count(SHELL_PROMPT) == 2)


# --- files, tmux, the environment -------------------------------------------

def read_bytes(path):
    try:
        with open(path, "rb") as f:
            return f.read()
    except FileNotFoundError:
        return b""


def with_environment(changes, argv):
    """argv run with environment changes, None unsetting a variable. For
    SHELL this is the only way: tmux sets it for the pane itself."""
    unset = [arg for name, value in changes.items() if value is None for arg in ("-u", name)]
    assigned = [f"{name}={value}" for name, value in changes.items() if value is not None]
    return ["env", *unset, *assigned, *argv]


def file_system_faults(full=(), read_only=(), gone=()):
    """The command that runs argv after it where the file system fails as
    tests/support/fsfault.cpp makes it, for the program and all it starts:
    no room for new files in `full`, nothing writable in `read_only`,
    nothing at all in `gone` (directories, absolute)."""
    library = os.environ.get("FSFAULT_LIBRARY")
    if not library or not os.path.exists(library):
        raise AssertionError(f"the file system fault library is not built (FSFAULT_LIBRARY={library!r}): "
                             "run the tests with ctest")
    # A program built with AddressSanitizer wants its runtime first of all
    # libraries; this one comes before it and only passes calls on.
    asan = ":".join(filter(None, [os.environ.get("ASAN_OPTIONS"), "verify_asan_link_order=0"]))
    return with_environment({"LD_PRELOAD": library, "ASAN_OPTIONS": asan, "FSFAULT_FULL": ":".join(full),
                             "FSFAULT_READONLY": ":".join(read_only), "FSFAULT_GONE": ":".join(gone)}, [])


def tmux(terminal, *args):
    """A tmux command for the terminal's own server."""
    result = subprocess.run(["tmux", "-S", terminal.socket, "-f", "/dev/null", *args], env=terminal.env,
                            capture_output=True, text=True, timeout=DEFAULT_TIMEOUT)
    if result.returncode != 0:
        raise AssertionError(f"tmux {' '.join(args)} exited with status {result.returncode}: {result.stderr}")


# --- processes ---------------------------------------------------------------

def stat_fields(pid):
    with open(f"/proc/{pid}/stat") as f:
        return f.read().rsplit(")", 1)[1].split()


def state(pid):
    return stat_fields(pid)[0]


def stopped(pid):
    return state(pid) == "T"


def children(pid):
    with open(f"/proc/{pid}/task/{pid}/children") as f:
        return [int(p) for p in f.read().split()]


def cpu_seconds(pid):
    fields = stat_fields(pid)
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


# --- test cases --------------------------------------------------------------

class ViewTestCase(TerminalTestCase):
    """view started in a directory of the test's own, and the checks of its
    frame, its page, its prompt and the terminal it leaves."""

    def setUp(self):
        files = tempfile.TemporaryDirectory()
        self.addCleanup(files.cleanup)
        self.dir = files.name

    def view(self, *args, **options):
        """view started in the test's directory, so that names stay short."""
        return self.start(view(*args), cwd=self.dir, **options)

    def file(self, name, data):
        """A file in the test's directory, by its name there."""
        with open(os.path.join(self.dir, name), "wb") as f:
            f.write(data)
        return name

    def assert_frame(self, screen):
        """The red frame with its key line, around a white-on-blue page."""
        self.assertEqual(screen.row(1), SHADE * 80)
        self.assertEqual({screen.cell(col, row).char for row in range(2, 25) for col in (1, 80)}, {SHADE})
        self.assertEqual(screen.row(25), KEY_LINE.ljust(80))
        frame = [screen.cell(col, 1) for col in range(1, 81)] + [screen.cell(col, 25) for col in range(1, 81)]
        frame += [screen.cell(col, row) for row in range(2, 25) for col in (1, 80)]
        self.assertEqual({(c.fg, c.bg, c.attrs) for c in frame}, {(*WHITE_ON_RED, frozenset())})

    def assert_page(self, screen, rows):
        self.assert_frame(screen)
        self.assertEqual(page_rows(screen), rows + [""] * (23 - len(rows)))
        page = {screen.cell(col, row) for row in range(2, 25) for col in range(2, 80)}
        self.assertEqual({(c.fg, c.bg, c.attrs) for c in page}, {(*WHITE_ON_BLUE, frozenset())})

    def assert_panel(self, screen, text):
        """The file prompt panel over the page, text in its field."""
        self.assertEqual(screen.row(12, 2, 79), "╔" + "═" * 76 + "╗")
        self.assertEqual(screen.row(13, 2, 79), "║ File to open: " + text.ljust(60) + " ║")
        self.assertEqual(screen.row(14, 2, 79), "╚" + "═" * 76 + "╝")
        cells = {screen.cell(col, row) for row in (12, 13, 14) for col in range(2, 80)}
        self.assertEqual({colours(c) for c in cells}, {WHITE_ON_RED})

    def sign_off(self, terminal):
        """F5, then the sign-off left on the terminal's own screen, restored."""
        terminal.send("F5")
        self.assertEqual(terminal.wait_exit(), 0)
        self.assert_signed_off(terminal)

    def assert_signed_off(self, terminal):
        screen = terminal.wait_for(AFTER_MARKER)
        self.assertEqual([screen.row(n).rstrip() for n in (1, 2, 3)], [BEFORE_MARKER, SIGN_OFF, AFTER_MARKER])
        self.assertEqual({(c.fg, c.bg, c.attrs) for c in screen.cells[1]}, {(None, None, frozenset())})
        self.assert_restored(terminal, screen)

    def assert_restored(self, terminal, screen):
        before, after = terminal.stty()
        self.assertEqual(after, before, "stty -g")
        self.assertEqual(screen.modes, terminal.before.modes)
        self.assertEqual((screen.title, screen.window_name), (terminal.before.title, terminal.before.window_name))
        self.assertEqual(screen.row(1).rstrip(), BEFORE_MARKER)
        col, row = screen.find(AFTER_MARKER)
        marker = {screen.cell(c, row) for c in range(col, col + len(AFTER_MARKER))}
        self.assertEqual({(c.fg, c.bg, c.attrs) for c in marker}, {(None, None, frozenset())})


class FaultTestCase(TerminalTestCase):
    """view on files of the test's own, and the terminal it leaves however
    it ended."""

    def setUp(self):
        files = tempfile.TemporaryDirectory()
        self.addCleanup(files.cleanup)
        self.files = files.name

    def write_file(self, name, lines):
        path = os.path.join(self.files, name)
        with open(path, "w") as f:
            f.writelines(line + "\n" for line in lines)
        return path

    def assert_restored(self, terminal, screen):
        """stty as before, the terminal's own screen back with what was on it,
        cursor, autowrap and every other mode as before, colours reset."""
        before, after = terminal.stty()
        self.assertEqual(after, before, "stty -g")
        self.assertEqual(screen.modes, terminal.before.modes)
        self.assertEqual(screen.row(1).rstrip(), BEFORE_MARKER)
        col, row = screen.find(AFTER_MARKER)
        cells = [screen.cell(c, row) for c in range(col, col + len(AFTER_MARKER))]
        self.assertEqual({(c.fg, c.bg, c.attrs) for c in cells}, {(None, None, frozenset())})


OUTER_PROMPT = "outer$ "


class JobControlTestCase(FaultTestCase):
    """view started straight in the terminal ("none") or from an
    interactive bash that does job control ("bash")."""

    def start_view(self, outer, *args, env=None):
        """view on the file, under `outer`; the terminal and view's pid."""
        if outer == "none":
            terminal = self.start(view(*args), env=env)
            return terminal, terminal.pid()
        terminal = self.start(["bash", "--norc", "--noprofile", "-i"], env={"PS1": OUTER_PROMPT, **(env or {})})
        terminal.wait_for(OUTER_PROMPT)
        terminal.type(" ".join(shlex.quote(a) for a in view(*args)) + "\n")
        wait_until(lambda: children(terminal.pid()), "bash to start view")
        return terminal, children(terminal.pid())[0]

    def on_first_page(self, terminal):
        return terminal.wait_for(lambda s: page_rows(s) == expected_page(LINES, 0) and SHADE in s.row(1))

    def assert_keys_work(self, terminal):
        terminal.send("NPage")
        terminal.wait_for(lambda s: page_rows(s) == expected_page(LINES, 22))

    def stopped_by_the_shell(self, terminal, *pids, restored=False):
        """The outer shell reports view (and the rest of its job) stopped
        and has its prompt, on the terminal as it was if `restored`; fg
        brings it back."""
        screen = terminal.wait_for(lambda s: "Stopped" in s.text() and s.text().rstrip().endswith(OUTER_PROMPT.rstrip()))
        self.assertEqual([state(pid) for pid in pids], ["T"] * len(pids))
        if restored:
            modes = screen.modes
            self.assertEqual((modes["alternate_screen"], modes["autowrap"], modes["keypad"]), (False, True, False),
                             "the terminal while stopped")
        terminal.type("fg\n")

    def assert_not_spinning(self, pid):
        before = cpu_seconds(pid)
        time.sleep(1.5)  # the window the CPU time is measured over
        self.assertLess(cpu_seconds(pid) - before, 0.75, "view keeps a CPU busy")

    def sign_off(self, terminal, outer):
        terminal.send("F5")
        if outer == "none":
            self.assertEqual(terminal.wait_exit(), 0)
            self.assert_restored(terminal, terminal.settle())
            return
        terminal.wait_for(lambda s: SIGN_OFF in s.text() and s.text().rstrip().endswith(OUTER_PROMPT.rstrip()))
        terminal.type("exit\n")
        self.assertEqual(terminal.wait_exit(), 0)
        before, after = terminal.stty()
        self.assertEqual(after, before, "stty -g")
