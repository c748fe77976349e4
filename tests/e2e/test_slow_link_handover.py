"""Over a slow, distant link, no answer to view's status requests reaches
the program that reads the terminal next. tmux is the terminal; between it
and a real bash lies the kit's slow link (tests/kit/slow_link.py), which
delays each way by 50 ms and sends the bytes at 9600 (or 19200) bit/s, so
that the first screen takes about three seconds to cross. bash is the next program: the command typed into it
after view has let go must run as typed (an answer left on the terminal
would turn `echo` into `necho`)."""

import os
import signal
import sys
import tempfile
import time

from tmux_harness import TerminalTestCase, process_gone, program, wait_until

HERE = os.path.dirname(os.path.abspath(__file__))
RELAY = os.path.join(os.path.dirname(HERE), "kit", "slow_link.py")
PROMPT = "ready$ "


def line(i):
    letters = "abcdefghijklmnopqrstuvwxyz"
    return f"{i:03d} " + "".join(letters[(i * 7 + k * k * 13 + i * k) % 26] for k in range(60))


class SlowLinkHandoverTest(TerminalTestCase):
    def setUp(self):
        self.dir = self.enterContext(tempfile.TemporaryDirectory())
        self.document = os.path.join(self.dir, "lines.txt")
        with open(self.document, "w") as f:
            f.writelines(line(i) + "\n" for i in range(200))
        # Pages of line drawing: three bytes a cell in UTF-8, every cell
        # different from the page before, 5 KB a page.
        self.drawing = os.path.join(self.dir, "drawing.txt")
        with open(self.drawing, "wb") as f:
            for i in range(100):
                f.write(bytes([0xC4 + (i // 22) % 2 * 9]) * 76 + b"\n")
        self.pid_file = os.path.join(self.dir, "view.pid")
        self.checks = 0

    def start_bash(self, bits=9600):
        term = self.start([sys.executable, RELAY, "--bits", str(bits), "--delay", "0.05", "--",
                           "bash", "--norc", "--noprofile", "-i"],
                          env={"PS1": PROMPT, "COMSPEC": "bash --norc --noprofile -i", "HISTFILE": "/dev/null"})
        term.wait_for(PROMPT, settle=False)
        return term

    def start_view(self, term, document):
        term.type(f"sh -c 'echo $$ > {self.pid_file}; exec {program('view')} {document}'\r")
        wait_until(lambda: os.path.exists(self.pid_file) and os.path.getsize(self.pid_file) > 0, "view to start")
        with open(self.pid_file) as f:
            pid = int(f.read())
        os.unlink(self.pid_file)
        return pid

    def first_rows_shown(self, term, text=None):
        """Waits until the first screen has begun to arrive: the page's
        first line is shown, 20 rows still to come."""
        term.wait_for(text or line(0)[4:40], timeout=30, settle=False)

    def check_next_command(self, term, what):
        """The next command typed into the shell, once its prompt is shown
        (and so everything view sent before it has crossed), runs as it was
        typed."""
        def prompting(screen):
            rows = [screen.row(n).rstrip() for n in range(1, 26)]
            return [row for row in rows if row][-1:] == [PROMPT.strip()]
        term.wait_for(prompting, timeout=30, settle=False)
        self.checks += 1
        product = 6 * (6 + self.checks)
        term.type(f"echo typed-$((6*{6 + self.checks}))\r")
        try:
            term.wait_for(f"typed-{product}", timeout=15, settle=False)
        except AssertionError:
            self.fail(f"{what}: the shell did not run the command typed; screen:\n{term.screen()}")
        self.assertNotIn("command not found", term.text(), what)

    def wait_ended(self, pid, what):
        wait_until(lambda: process_gone(pid), what, timeout=30)

    def test_f5_while_the_first_screen_crosses(self):
        term = self.start_bash()
        pid = self.start_view(term, self.document)
        self.first_rows_shown(term)
        term.send("F5")
        self.wait_ended(pid, "view to end")
        self.check_next_command(term, "F5 during the first screen")

    def test_f3_while_the_first_screen_crosses_then_f5_at_once_after_it(self):
        term = self.start_bash()
        pid = self.start_view(term, self.document)
        self.first_rows_shown(term)
        term.send("F3")
        self.check_next_command(term, "F3 during the first screen")
        term.type("exit\r")
        self.first_rows_shown(term)  # the redraw after the shell
        term.send("F5")
        self.wait_ended(pid, "view to end")
        self.check_next_command(term, "F5 during the redraw after F3")

    def test_a_stop_or_an_ending_signal_while_the_first_screen_crosses(self):
        for sig in (signal.SIGTSTP, signal.SIGTERM):
            with self.subTest(sig.name):
                term = self.start_bash()
                pid = self.start_view(term, self.document)
                self.first_rows_shown(term)
                os.kill(pid, sig)
                if sig == signal.SIGTERM:
                    self.wait_ended(pid, "view to end")
                self.check_next_command(term, sig.name)

    def test_f5_after_a_page_of_line_drawing_at_19200(self):
        term = self.start_bash(bits=19200)
        pid = self.start_view(term, self.drawing)
        term.wait_for(lambda s: "F5" in s.row(25) and "─" * 20 in s.row(23) and "═" * 20 not in s.text(), timeout=30)
        term.send("PgDn")
        time.sleep(0.2)  # the page has begun to cross
        term.send("F5")
        self.wait_ended(pid, "view to end")
        self.check_next_command(term, "F5 after a page of line drawing")
