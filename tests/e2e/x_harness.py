"""Runs a program in a real X terminal (xterm, st) on a private Xvfb server
and presses real X keys in it with xdotool.

    with XServer() as x:
        run = x.run("st", "scanpeek | tee out")
        run.wait_file("out", lambda text: "F1" in text)
        run.keys("Up", "F1")
        status = run.wait_exit()       # the command's exit status
        before, after = run.stty()     # `stty -g` before and after it
        rows = run.screen()            # xterm: the 25 rows it shows, as text

The command runs under a small sh wrapper in the terminal that records
`stty -g` before and after it and its exit status, in files of a temporary
directory. Nothing is skipped: a missing tool is a failure that names it.
"""

import glob
import html
import os
import re
import select
import shlex
import shutil
import subprocess
import tempfile
import time

from tmux_harness import require

# Generous: the machine may be busy, the programs may run under sanitizers.
TIMEOUT = 30.0
POLL_SECONDS = 0.05

TOOLS = {"Xvfb": "xvfb", "xdotool": "xdotool", "xterm": "xterm", "st": "stterm"}

# A key xterm takes for itself, to write what it shows as an XHTML file in
# its directory; the programs never see it.
DUMP_KEY = "ctrl+shift+F11"
XTERM_DUMP = "XTerm*VT100.translations: #override Shift Ctrl <Key>F11: dump-html()"
# xterm keeps line drawing as the cells 1-31 of its own font (the DEC
# special graphics 0x60-0x7E), and writes them so in the dump.
DEC_GRAPHICS = "◆▒␉␌␍␊°±␤␋┘┐┌└┼⎺⎻─⎼⎽├┤┴┬│≤≥π≠£·"

WRAPPER = r"""
dir=$1
shift
stty -g > "$dir/stty.before"
tty > "$dir/tty"
echo $$ > "$dir/pid"
/bin/sh -c "$1"
echo $? > "$dir/status.new"
stty -g > "$dir/stty.after"
mv "$dir/status.new" "$dir/status"
"""


def wait_until(condition, what, timeout=TIMEOUT):
    deadline = time.monotonic() + timeout
    while True:
        value = condition()
        if value:
            return value
        if time.monotonic() > deadline:
            raise AssertionError(f"gave up after {timeout} s waiting for {what}")
        time.sleep(POLL_SECONDS)


def _end(process):
    if process is None or process.poll() is not None:
        return
    process.terminate()
    try:
        process.wait(timeout=5)
    except subprocess.TimeoutExpired:
        process.kill()
        process.wait()


class XServer:
    """A private Xvfb: it picks a free display itself and goes away when
    closed, or within a second of this process dying."""

    def __init__(self):
        self.display = None
        self.server = None
        self.watchdog = None
        self.log = None
        self.runs = []

    def __enter__(self):
        self.start()
        return self

    def __exit__(self, *exc):
        self.close()
        return False

    def start(self):
        for tool, package in TOOLS.items():
            require(tool, package)
        self.log = tempfile.TemporaryFile()
        # A server that lost a race for its display number, or died at once,
        # is started again.
        for _ in range(3):
            if self._launch():
                break
            _end(self.server)
        else:
            self.log.seek(0)
            raise AssertionError("Xvfb did not start: no X server to run the terminals on; it said "
                                 f"{self.log.read().decode(errors='replace')!r}")
        self.watchdog = subprocess.Popen(
            ["/bin/sh", "-c", f"while kill -0 {os.getpid()} 2>/dev/null; do sleep 1; done; "
                              f"kill {self.server.pid} 2>/dev/null"],
            stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        return self

    def _launch(self):
        """Starts Xvfb on a display it picks; True once it answers there."""
        reader, writer = os.pipe()
        try:
            # -noreset: by default the server resets whenever its last
            # client leaves, and drops every client that connects meanwhile
            # ("can't open display"), as the terminal does just as the last
            # xdotool leaves.
            self.server = subprocess.Popen(
                ["Xvfb", "-displayfd", str(writer), "-screen", "0", "1024x768x24", "-nolisten", "tcp",
                 "-noreset"],
                pass_fds=[writer], stdout=self.log, stderr=self.log)
            os.close(writer)
            writer = None
            number = b""
            deadline = time.monotonic() + TIMEOUT
            while not number.endswith(b"\n"):
                # A server that neither names its display nor ends must not
                # hold the test beyond the wait.
                left = deadline - time.monotonic()
                if left <= 0 or not select.select([reader], [], [], left)[0]:
                    return False
                chunk = os.read(reader, 16)
                if not chunk:
                    return False
                number += chunk
        finally:
            if writer is not None:
                os.close(writer)
            os.close(reader)
        self.display = ":" + number.decode().strip()

        def answers():
            if self.server.poll() is not None:
                raise EOFError
            return subprocess.run(["xdotool", "getdisplaygeometry"], env=self.env(),
                                  capture_output=True, timeout=TIMEOUT).returncode == 0
        try:
            wait_until(answers, f"Xvfb to answer on {self.display}")
        except (EOFError, AssertionError):
            return False
        return True

    def close(self):
        for run in self.runs:
            run.close()
        _end(self.server)
        _end(self.watchdog)
        if self.log is not None:
            self.log.close()

    def env(self):
        env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "DISPLAY": self.display,
               "LANG": "C.UTF-8", "LC_ALL": "C.UTF-8", "SHELL": "/bin/sh"}
        for name in ("ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS", "TMPDIR"):
            if name in os.environ:
                env[name] = os.environ[name]
        return env

    def run(self, terminal, command, cwd=None, env=None):
        """Starts `command` (a shell command line) in a new window of
        `terminal`, 80x25, and returns its TerminalRun. `env` adds to the
        environment or overrides it (a locale, say)."""
        run = TerminalRun(self, terminal, command, cwd, env)
        self.runs.append(run)
        run.start()
        return run


class TerminalRun:
    def __init__(self, server, terminal, command, cwd, env=None):
        self.server = server
        self.terminal = terminal
        self.command = command
        self.cwd = cwd
        self.env = dict(server.env(), **(env or {}))
        self.dir = tempfile.mkdtemp(prefix="e2e-x-")
        self.process = None
        self.window = None

    def start(self):
        wrapper = self.path("wrapper.sh")
        with open(wrapper, "w") as f:
            f.write(WRAPPER)
        inner = ["/bin/sh", wrapper, self.dir, self.command]
        if self.terminal == "xterm":
            argv = ["xterm", "-fa", "DejaVu Sans Mono", "-fs", "12", "-geometry", "80x25", "-xrm", XTERM_DUMP,
                    "-e", *inner]
        elif self.terminal == "st":
            argv = ["st", "-g", "80x25", "-e", "/bin/sh", "-c", " ".join(shlex.quote(a) for a in inner)]
        else:
            raise ValueError(f"no such terminal: {self.terminal}")
        with open(self.path("terminal.log"), "wb") as log:
            self.process = subprocess.Popen(argv, cwd=self.cwd or self.dir, env=self.env,
                                            stdin=subprocess.DEVNULL, stdout=log, stderr=log)
        try:
            self.window = wait_until(self._find_window, f"the {self.terminal} window")
        except AssertionError as e:
            raise AssertionError(f"{e}; {self.terminal} exited with {self.process.poll()}, "
                                 f"saying {self.read('terminal.log')!r}; the X server on "
                                 f"{self.server.display} has exit status {self.server.server.poll()}") from None
        self.wait_file("pid", lambda text: text.strip(), "the command to start")

    def _find_window(self):
        found = subprocess.run(["xdotool", "search", "--pid", str(self.process.pid)], env=self.server.env(),
                               capture_output=True, text=True, timeout=TIMEOUT)
        ids = found.stdout.split()
        if not ids and self.process.poll() is not None:
            raise AssertionError(f"the {self.terminal} window never showed")
        return ids[0] if ids else None

    def close(self):
        _end(self.process)
        shutil.rmtree(self.dir, ignore_errors=True)

    def path(self, name):
        return os.path.join(self.dir, name)

    def read(self, name):
        try:
            with open(self.path(name), "rb") as f:
                return f.read().decode("utf-8", errors="replace")
        except FileNotFoundError:
            return ""

    def wait_file(self, name, condition, what=None, timeout=TIMEOUT):
        """Waits until the text of a file of the run holds `condition`."""
        try:
            return wait_until(lambda: condition(self.read(name)) and self.read(name),
                              what or f"{name} to hold what is awaited", timeout)
        except AssertionError as e:
            raise AssertionError(f"{e}; {name} holds {self.read(name)!r}") from None

    def wait_keyboard_taken(self):
        """Waits until the program has its keyboard: the terminal no longer
        in line mode."""
        tty = self.read("tty").strip()
        said = []

        def raw():
            modes = subprocess.run(["stty", "-F", tty, "-a"], capture_output=True, text=True, timeout=TIMEOUT)
            said[:] = [modes.stderr.strip()]
            return "-icanon" in modes.stdout.split()
        try:
            wait_until(raw, f"the program to take the keyboard of {tty}")
        except AssertionError as e:
            raise AssertionError(f"{e}; stty said {said[0]!r}") from None

    def keys(self, *names):
        """Presses X keys by their keysym names (Next, Prior, F1, Return,
        a), one after the other, in the terminal's window."""
        for name in names:
            self._xdotool("windowfocus", "--sync", self.window)
            self._xdotool("key", "--clearmodifiers", name)

    def wheel(self, button, times=1):
        """Turns the mouse wheel over the window: button 4 up, 5 down."""
        self._xdotool("windowfocus", "--sync", self.window)
        self._xdotool("mousemove", "--window", self.window, "100", "100")
        for _ in range(times):
            self._xdotool("click", str(button))

    def type(self, text):
        self._xdotool("windowfocus", "--sync", self.window)
        self._xdotool("type", "--delay", "100", text)

    def _xdotool(self, *args):
        # Focus and XTEST: xterm ignores keys sent to a window as events.
        result = subprocess.run(["xdotool", *args], env=self.server.env(), capture_output=True, text=True,
                                timeout=TIMEOUT)
        if result.returncode != 0:
            raise AssertionError(f"xdotool {' '.join(args)} failed: {result.stderr}")

    def screen(self):
        """What xterm shows, as 25 rows of text: its own dump of the screen,
        line drawing as the characters it draws."""
        if self.terminal != "xterm":
            raise ValueError(f"only xterm can tell what it shows, not {self.terminal}")
        pattern = os.path.join(self.cwd or self.dir, "xterm.*.xhtml")
        before = set(glob.glob(pattern))
        self._xdotool("windowfocus", "--sync", self.window)
        self._xdotool("key", "--clearmodifiers", DUMP_KEY)

        def dumped():
            for path in set(glob.glob(pattern)) - before:
                with open(path, encoding="utf-8", newline="") as f:
                    text = f.read()
                if text.rstrip().endswith("</html>"):
                    os.unlink(path)
                    return text
            return None
        return _rows_of_dump(wait_until(dumped, "xterm's dump of its screen"))

    def wait_exit(self, timeout=TIMEOUT):
        status = self.wait_file("status", lambda text: text.strip(), "the command to end", timeout)
        return int(status)

    def stty(self):
        return self.read("stty.before").strip(), self.read("stty.after").strip()


def _rows_of_dump(text):
    """The rows of text in an xterm dump: the spans of each line of its
    <pre>, their entities decoded, no-break spaces as spaces."""
    body = text[text.index("<pre>") + len("<pre>"):text.index("</pre>")]
    rows = []
    for line in body.split("\n"):
        spans = re.findall(r"<span[^>]*>(.*?)</span>", line, re.S)
        row = html.unescape("".join(spans) if spans else re.sub(r"<[^>]*>", "", line))
        rows.append("".join(DEC_GRAPHICS[ord(c) - 1] if 0 < ord(c) < 32 else " " if c == "\xa0" else c
                            for c in row))
    return rows
