"""Runs a program in tmux at 80x25 and reads its screen back.

Each Terminal is a tmux server of its own on a private socket in a temporary
directory, so tests may run in parallel; the server and the directory go
away when the Terminal is closed, whatever happened.

    with Terminal([program("keyecho")], env={"COLORTERM": "truecolor"}) as t:
        t.wait_for("keyecho")
        t.send("Up")
        screen = t.wait_for(lambda s: "key 0 72" in s.text())
        screen.cell(42, 3)         # Cell(char, fg, bg, attrs)
        screen.cursor              # (col, row), 1-based
        t.send("q")
        status = t.wait_exit()     # as a shell's $?: 128 + N after signal N
        before, after = t.stty()   # `stty -g` before and after the program

The program runs under a small sh wrapper that records `stty -g` before and
after it, prints a marker line on each side of it, records its exit status
and then keeps the pane open, so that the terminal the program left behind
can still be read.
"""

import dataclasses
import errno
import os
import re
import shutil
import signal
import subprocess
import tempfile
import time
import unicodedata
import unittest

from kit.screen import Rows

COLS = 80
ROWS = 25

# The screen counts as settled once it has not changed for this long.
QUIET_SECONDS = 0.2
POLL_SECONDS = 0.02
# Generous: the machine may be busy with other builds, the programs may run
# under the sanitizers.
DEFAULT_TIMEOUT = 30.0

BEFORE_MARKER = "e2e: program starts"
AFTER_MARKER = "e2e: program ended"

# Runs in the pane. $1 is the directory of this Terminal's files, the rest
# is the program's command line. The inner sh records its own pid and then
# becomes the program, so that signals can be sent to the program alone.
# The watchdog takes the server down if the test process dies without
# closing the Terminal (killed by ctest's timeout, say).
WRAPPER = r"""
dir=$1
shift
ulimit -c 0
(
  while kill -0 "$E2E_OWNER" 2>/dev/null && [ -d "$dir" ]; do sleep 1; done
  trap '' HUP
  tmux -S "$dir/tmux.sock" kill-server
  rm -rf "$dir"
) </dev/null >/dev/null 2>&1 &
stty -g > "$dir/stty.before"
printf '%s\n' "$E2E_BEFORE_MARKER"
: > "$dir/ready"
read go < "$dir/go"
/bin/sh -c 'echo $$ > "$0/pid.new" && mv "$0/pid.new" "$0/pid" && exec "$@"' "$dir" "$@"
status=$?
stty -g > "$dir/stty.after"
printf '%s\n' "$E2E_AFTER_MARKER"
echo "$status" > "$dir/status.new" && mv "$dir/status.new" "$dir/status"
read go < "$dir/hold"
exit "$status"
"""

# Terminal modes tmux reports for a pane, by the names used in Screen.modes.
MODE_FORMATS = {
    "cursor_visible": "cursor_flag",
    "autowrap": "wrap_flag",
    "alternate_screen": "alternate_on",
    "insert": "insert_flag",
    "keypad": "keypad_flag",
    "cursor_keys": "keypad_cursor_flag",
    "origin": "origin_flag",
    "mouse": "mouse_any_flag",
}


class ScreenTimeout(AssertionError):
    """The screen did not reach the awaited state in time."""


def wait_until(condition, what, timeout=DEFAULT_TIMEOUT):
    """Polls a condition outside the screen (a file, a counter). `what` may
    be a function, to tell the state at the time of giving up."""
    deadline = time.monotonic() + timeout
    while not condition():
        if time.monotonic() > deadline:
            raise AssertionError(f"gave up after {timeout} s waiting for {what() if callable(what) else what}")
        time.sleep(POLL_SECONDS)


class MissingTool(AssertionError):
    """A tool the test needs is not installed: the test fails, never skips."""


def require(tool, package):
    """The path of a tool found on PATH; without it the test fails, naming
    the Debian package that brings it."""
    path = shutil.which(tool)
    if path is None:
        raise MissingTool(f"{tool} is not installed: this test needs the Debian package {package} "
                          f"(scripts/install-deps test installs every package the tests need)")
    return path


def program(name):
    """The path of a built program: from <NAME>_DIR, else BIN_DIR."""
    directory = os.environ.get(name.upper() + "_DIR") or os.environ.get("BIN_DIR")
    if not directory:
        raise AssertionError(f"neither {name.upper()}_DIR nor BIN_DIR names the build directory "
                             "(run the tests with ctest)")
    path = os.path.join(directory, name)
    if not os.access(path, os.X_OK):
        raise FileNotFoundError(f"{path} is not built")
    return path


def modelled_terminals(*terms):
    """The environment in which the tests' own terminfo entries of `terms`
    (tests/terminfo, compiled by the build into TEST_TERMINFO) are read,
    whatever the system's database says of those terminals. An entry
    missing there fails the test: the system's would be read instead."""
    directory = os.environ.get("TEST_TERMINFO")
    if not directory:
        raise AssertionError("TEST_TERMINFO does not name the tests' terminfo entries (run the tests with ctest)")
    for term in terms:
        if not any(os.path.exists(os.path.join(directory, sub, term)) for sub in (term[0], f"{ord(term[0]):02x}")):
            raise AssertionError(f"no entry for {term} among the tests' own in {directory}: "
                                 "add it to tests/terminfo/kinds.ti")
    return {"TERMINFO": directory}


@dataclasses.dataclass(frozen=True)
class Cell:
    """One screen cell. A colour is None for the terminal's default, an int
    0-15 for one of the 16 ANSI colours (30-37 give 0-7, 90-97 give 8-15),
    "colourN" for entry N of the 256-colour palette (38;5;N), or "#rrggbb"
    for a 24-bit colour. attrs holds names such as "bold"."""

    char: str = " "
    fg: object = None
    bg: object = None
    attrs: frozenset = frozenset()


@dataclasses.dataclass
class Screen(Rows):
    """One consistent reading of the pane: cells, cursor, modes, title."""

    cells: list  # rows of Cell, cells[row - 1][col - 1]
    cursor: tuple  # (col, row), 1-based
    modes: dict  # MODE_FORMATS names -> bool
    title: str
    window_name: str
    dead: bool

    def __str__(self):
        lines = [f"{n:2} |{self.row(n)}|" for n in range(1, len(self.cells) + 1)]
        lines.append(f"cursor {self.cursor}, modes {self.modes}, title {self.title!r}")
        return "\n".join(lines)


# --- reading capture-pane -e ---------------------------------------------

_SGR_FLAGS = {1: "bold", 2: "dim", 3: "italic", 4: "underline", 5: "blink", 7: "reverse",
              8: "hidden", 9: "strikethrough", 21: "underline", 53: "overline"}
_SGR_CLEARS = {22: ("bold", "dim"), 23: ("italic",), 24: ("underline",), 25: ("blink",),
               27: ("reverse",), 28: ("hidden",), 29: ("strikethrough",), 55: ("overline",)}


class _Pen:
    def __init__(self):
        self.reset()

    def reset(self):
        self.fg = None
        self.bg = None
        self.attrs = set()

    def cell(self, char):
        return Cell(char, self.fg, self.bg, frozenset(self.attrs))

    def _extended(self, params, i):
        """An extended colour starting at params[i] (after 38/48): the
        colour and the index of the next parameter."""
        kind = params[i] if i < len(params) else None
        if kind == 5 and i + 1 < len(params):
            return f"colour{params[i + 1]}", i + 2
        if kind == 2 and i + 3 < len(params):
            r, g, b = params[i + 1:i + 4]
            return f"#{r:02x}{g:02x}{b:02x}", i + 4
        return None, len(params)

    def apply(self, text):
        params = [int(p) if p else 0 for p in re.split("[;:]", text)] if text else [0]
        i = 0
        while i < len(params):
            p = params[i]
            i += 1
            if p == 0:
                self.reset()
            elif p in _SGR_FLAGS:
                self.attrs.add(_SGR_FLAGS[p])
            elif p in _SGR_CLEARS:
                self.attrs.difference_update(_SGR_CLEARS[p])
            elif 30 <= p <= 37:
                self.fg = p - 30
            elif 90 <= p <= 97:
                self.fg = p - 90 + 8
            elif 40 <= p <= 47:
                self.bg = p - 40
            elif 100 <= p <= 107:
                self.bg = p - 100 + 8
            elif p == 39:
                self.fg = None
            elif p == 49:
                self.bg = None
            elif p == 38:
                self.fg, i = self._extended(params, i)
            elif p == 48:
                self.bg, i = self._extended(params, i)
            elif p == 58:  # underline colour: not kept
                _, i = self._extended(params, i)


_ESCAPE = re.compile(r"\x1b\[([0-9;:]*)m|\x1b\[[0-9;:?]*[ -/]*[@-~]|\x1b.")


def parse_capture(lines, cols):
    """Cells of the rows capture-pane -p -e -N printed. The pen carries over
    from one row to the next, as capture-pane writes it."""
    pen = _Pen()
    rows = []
    for line in lines:
        cells = []
        pos = 0
        for match in _ESCAPE.finditer(line):
            _add_text(cells, line[pos:match.start()], pen)
            if match.group(1) is not None:
                pen.apply(match.group(1))
            pos = match.end()
        _add_text(cells, line[pos:], pen)
        cells = cells[:cols] + [Cell()] * (cols - len(cells))
        rows.append(cells)
    return rows


def _add_text(cells, text, pen):
    for char in text:
        if unicodedata.combining(char) and cells:
            last = cells[-1]
            cells[-1] = dataclasses.replace(last, char=last.char + char)
            continue
        cells.append(pen.cell(char))
        if unicodedata.east_asian_width(char) in ("W", "F"):
            cells.append(pen.cell(""))  # the right half of a wide glyph


# --- the terminal ---------------------------------------------------------

class Terminal:
    """A program running in a private tmux at cols x rows."""

    def __init__(self, command, env=None, cwd=None, cols=COLS, rows=ROWS,
                 term="tmux-256color"):
        """command: the program's argv (a list), or a shell command line.
        env: variables added to a small clean environment (PATH, HOME in
        the temporary directory, LANG and LC_ALL C.UTF-8, SHELL /bin/sh);
        None as a value removes one."""
        self.command = ["/bin/sh", "-c", command] if isinstance(command, str) else list(command)
        self.extra_env = dict(env or {})
        self.cwd = cwd
        self.cols = cols
        self.rows = rows
        self.term = term
        self.dir = None
        self.before = None  # the Screen just before the program started
        self._server_pid = None
        self._program_pid = None

    # -- life cycle

    def __enter__(self):
        self.start()
        return self

    def __exit__(self, *exc):
        self.close()
        return False

    def start(self):
        require("tmux", "tmux")
        # A socket path must stay short (108 bytes): prefer /tmp to a deep TMPDIR.
        base = tempfile.gettempdir()
        self.dir = tempfile.mkdtemp(prefix="e2e-tmux-", dir=base if len(base) < 40 else "/tmp")
        self.socket = os.path.join(self.dir, "tmux.sock")
        self.env = self._environment()
        try:
            self._launch()
        except BaseException:
            self.close()
            raise
        return self

    def _launch(self):
        for fifo in ("go", "hold"):
            os.mkfifo(self._path(fifo))
        with open(self._path("wrapper.sh"), "w") as f:
            f.write(WRAPPER)
        explicit = [arg for name, value in self.env.items() if name != "PATH"
                    for arg in ("-e", f"{name}={value}")]
        self._tmux(
            "start-server", ";",
            "set-option", "-g", "default-terminal", self.term, ";",
            "set-option", "-g", "default-shell", "/bin/sh", ";",
            "set-option", "-g", "escape-time", "0", ";",
            "set-option", "-g", "status", "off", ";",
            "set-option", "-g", "remain-on-exit", "on", ";",
            "set-option", "-g", "remain-on-exit-format", "", ";",
            "set-option", "-g", "allow-rename", "on", ";",
            "set-option", "-g", "automatic-rename", "off", ";",
            "set-option", "-g", "history-limit", "0", ";",
            "new-session", "-d", "-s", "e2e", "-n", "e2e", "-x", str(self.cols), "-y", str(self.rows),
            "-c", self.cwd or self.dir, *explicit,
            "/bin/sh", self._path("wrapper.sh"), self.dir, *self.command)
        pid, size = self._tmux("display-message", "-p", "#{pid} #{pane_width}x#{pane_height}").split()
        self._server_pid = int(pid)
        if size != f"{self.cols}x{self.rows}":
            raise RuntimeError(f"tmux made the pane {size}, not {self.cols}x{self.rows}")
        self._wait_file("ready", "the wrapper to start")
        self.before = self.wait_for(lambda s: BEFORE_MARKER in s.text(), settle=False)
        self._release("go")

    def close(self):
        """Ends the program, the tmux server and the temporary directory."""
        if self.dir is None:
            return
        try:
            if os.path.exists(self.socket):
                subprocess.run(self._tmux_argv("kill-server"), env=self.env,
                               capture_output=True, timeout=10)
            if self._program_pid is None and os.path.exists(self._path("pid")):
                self._program_pid = int(self._read("pid"))
            for pid in (self._program_pid, self._server_pid):
                _wait_gone(pid)
        finally:
            shutil.rmtree(self.dir, ignore_errors=True)
            self.dir = None
            self._server_pid = None

    def resize(self, cols, rows):
        """Makes the terminal this size, as a user dragging its window would."""
        self._tmux("resize-window", "-t", "e2e", "-x", str(cols), "-y", str(rows))

    # -- input

    def send(self, *keys):
        """Presses keys by their tmux names: Up, PgDn, F1, Enter, C-c, M-x, BTab."""
        self._tmux("send-keys", "-t", "e2e", "--", *keys)

    def type(self, text):
        """Types text literally."""
        self._tmux("send-keys", "-t", "e2e", "-l", "--", text)

    # -- reading the screen

    def screen(self):
        """The screen as it is now, without waiting."""
        formats = " ".join("#{%s}" % f for f in MODE_FORMATS.values())
        out = self._tmux(
            "display-message", "-p", "-t", "e2e",
            "#{pane_height} #{cursor_x} #{cursor_y} #{pane_dead} " + formats, ";",
            "display-message", "-p", "-t", "e2e", "#{window_name}", ";",
            "display-message", "-p", "-t", "e2e", "#{pane_title}", ";",
            "capture-pane", "-p", "-e", "-N", "-t", "e2e")
        lines = out.split("\n")
        if lines and lines[-1] == "":
            lines.pop()
        info = lines[0].split()
        height, x, y, dead = (int(v) for v in info[:4])
        modes = {name: info[4 + i] == "1" for i, name in enumerate(MODE_FORMATS)}
        rows = lines[len(lines) - height:]
        return Screen(cells=parse_capture(rows, self.cols), cursor=(x + 1, y + 1), modes=modes,
                      window_name=lines[1], title="\n".join(lines[2:len(lines) - height]),
                      dead=dead == 1)

    def text(self):
        return self.screen().text()

    def row(self, n):
        return self.screen().row(n)

    def cell(self, col, row):
        return self.screen().cell(col, row)

    def cursor(self):
        return self.screen().cursor

    def settle(self, timeout=DEFAULT_TIMEOUT):
        """Waits until the screen has not changed for QUIET_SECONDS and
        returns it."""
        return self.wait_for(lambda s: True, timeout)

    def wait_for(self, what, timeout=DEFAULT_TIMEOUT, settle=True):
        """Waits until `what` (a text on the screen, or a predicate of a
        Screen) holds, on a settled screen unless settle is False, and
        returns that screen."""
        check = (lambda s: what in s.text()) if isinstance(what, str) else what
        deadline = time.monotonic() + timeout
        last = None
        changed = time.monotonic()
        while True:
            screen = self.screen()
            now = time.monotonic()
            if last is None or screen != last:
                last, changed = screen, now
            quiet = now - changed >= QUIET_SECONDS
            if (quiet or not settle) and check(screen):
                return screen
            if now > deadline:
                raise ScreenTimeout(f"gave up after {timeout} s waiting for {what!r}; screen:\n{screen}")
            time.sleep(POLL_SECONDS)

    # -- the program

    def pid(self, timeout=DEFAULT_TIMEOUT):
        if self._program_pid is None:
            self._wait_file("pid", "the program to start", timeout)
            self._program_pid = int(self._read("pid"))
        return self._program_pid

    def kill(self, sig=signal.SIGTERM):
        """Sends a signal to the program alone."""
        os.kill(self.pid(), sig)

    def alive(self):
        return not os.path.exists(self._path("status"))

    def wait_exit(self, timeout=DEFAULT_TIMEOUT):
        """Waits for the program to end and for the wrapper's marker after
        it; returns the exit status as a shell's $? gives it."""
        self._wait_file("status", "the program to exit", timeout)
        self.wait_for(lambda s: AFTER_MARKER in s.text(), timeout, settle=False)
        return int(self._read("status"))

    def stty(self):
        """`stty -g` of the pane before and after the program (after is None
        while it runs)."""
        after = self._read("stty.after") if os.path.exists(self._path("stty.after")) else None
        return self._read("stty.before"), after

    # -- helpers

    def _environment(self):
        env = {
            "PATH": os.environ.get("PATH", "/usr/bin:/bin"),
            "HOME": self.dir,
            "LANG": "C.UTF-8",
            "LC_ALL": "C.UTF-8",
            "SHELL": "/bin/sh",
            "E2E_BEFORE_MARKER": BEFORE_MARKER,
            "E2E_AFTER_MARKER": AFTER_MARKER,
            "E2E_OWNER": str(os.getpid()),
        }
        for name in ("ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS", "TMPDIR"):
            if name in os.environ:
                env[name] = os.environ[name]
        for name, value in self.extra_env.items():
            if value is None:
                env.pop(name, None)
            else:
                env[name] = str(value)
        return env

    def _tmux_argv(self, *args):
        return ["tmux", "-u", "-S", self.socket, "-f", "/dev/null", *args]

    def _tmux(self, *args):
        result = subprocess.run(self._tmux_argv(*args), env=self.env, capture_output=True,
                                timeout=DEFAULT_TIMEOUT)
        if result.returncode != 0:
            raise RuntimeError(f"tmux {' '.join(args)} failed: {result.stderr.decode(errors='replace')}")
        return result.stdout.decode("utf-8", errors="replace")

    def _path(self, name):
        return os.path.join(self.dir, name)

    def _read(self, name):
        with open(self._path(name)) as f:
            return f.read().strip()

    def _wait_file(self, name, purpose, timeout=DEFAULT_TIMEOUT):
        deadline = time.monotonic() + timeout
        while not os.path.exists(self._path(name)):
            if time.monotonic() > deadline:
                raise ScreenTimeout(f"gave up after {timeout} s waiting for {purpose}; screen:\n{self.screen()}")
            time.sleep(POLL_SECONDS)

    def _release(self, fifo, timeout=DEFAULT_TIMEOUT):
        """Wakes the wrapper waiting to read the fifo."""
        deadline = time.monotonic() + timeout
        while True:
            try:
                fd = os.open(self._path(fifo), os.O_WRONLY | os.O_NONBLOCK)
                break
            except OSError as e:  # ENXIO: the wrapper has not opened it yet
                if e.errno != errno.ENXIO or time.monotonic() > deadline:
                    raise
                time.sleep(POLL_SECONDS)
        try:
            os.write(fd, b"\n")
        finally:
            os.close(fd)


def process_gone(pid):
    """Ended: no such process, or only its exit status left to collect. A
    process whose parent has gone stays a zombie until init reaps it, which
    may take a second or more."""
    try:
        with open(f"/proc/{pid}/stat") as f:
            return f.read().rsplit(")", 1)[1].split()[0] == "Z"
    except (FileNotFoundError, ProcessLookupError):  # reaped before or while it was read
        return True


def _wait_gone(pid, timeout=5.0):
    """Waits for a process to end; kills it if it outstays the timeout."""
    if pid is None:
        return
    deadline = time.monotonic() + timeout
    while not process_gone(pid):
        if time.monotonic() > deadline:
            try:
                os.kill(pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
            return
        time.sleep(POLL_SECONDS)


class TerminalTestCase(unittest.TestCase):
    """A TestCase whose terminals are closed after each test."""

    def start(self, command, **options):
        terminal = Terminal(command, **options)
        terminal.start()
        self.addCleanup(terminal.close)
        return terminal
