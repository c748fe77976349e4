"""Printing from the viewer in a real terminal: jobs go to the printer in the
background, whatever the printer does, and never through the user's
terminal; a real print spooler gets them byte for byte."""

import grp
import os
import pwd
import shutil
import signal
import socket
import subprocess
import tempfile
import threading
import time
import unittest

from fixtures import KEY_LINE, NOT_READY, ViewTestCase, numbered, read_bytes, shows_page, view
from tmuxharness import DEFAULT_TIMEOUT, process_gone, wait_until

# Generous for a loaded machine, short against a command that holds the
# viewer until it ends.
PROMPT_SECONDS = 10


def print_job(data):
    """What F4 sends for a file whose lines are all shorter than a piece:
    each line, a carriage return after it, one form feed at the end."""
    return b"".join(line + b"\r" for line in data.splitlines(keepends=True)) + b"\f"


def big_file():
    """A file that fills the line table: 3125 lines, 240 KB."""
    return b"".join(f"{n:04} ".encode() + b"p" * 71 + b"\n" for n in range(3125))


def pids_in(path):
    return [int(line) for line in read_bytes(path).split()]


class BackgroundPrintingTest(ViewTestCase):
    def test_print_commands_that_do_not_take_the_job_leave_the_viewer_free(self):
        pids = os.path.join(self.dir, "pids")
        commands = [
            ("never reads", f"|echo $$ >> {pids}; exec sleep 600"),
            ("reads, then lingers", f"|cat >/dev/null; echo $$ >> {pids}; exec sleep 600"),
            ("spins without reading", f"|echo $$ >> {pids}; exec yes >/dev/null"),
        ]
        for case, lpt1 in commands:
            with self.subTest(command=case):
                if os.path.exists(pids):
                    os.remove(pids)
                terminal = self.view(self.file("lines", numbered(66)), env={"LPT1": lpt1})
                terminal.wait_for(shows_page(0))
                terminal.send("F4")
                terminal.send("NPage")
                terminal.wait_for(shows_page(22), timeout=PROMPT_SECONDS)
                # A second job waits behind the first; the keys still act.
                terminal.send("F4")
                terminal.send("Down")
                terminal.wait_for(shows_page(23), timeout=PROMPT_SECONDS)
                wait_until(lambda: pids_in(pids), "the print command to start")
                # Killed, the viewer leaves nothing of its printing running.
                terminal.kill(signal.SIGTERM)
                terminal.wait_exit()
                for pid in pids_in(pids):
                    wait_until(lambda: process_gone(pid), f"print command {pid} to be stopped", PROMPT_SECONDS)

    def test_a_job_arrives_whole_after_the_viewer_has_ended(self):
        data = big_file()
        out, gate = os.path.join(self.dir, "out"), os.path.join(self.dir, "gate")
        # A printer that takes nothing until the test lets it; the job is
        # whole when its command has read it to the end.
        lpt1 = f"|while [ ! -e {gate} ]; do sleep 0.05; done; cat > {out}.part; mv {out}.part {out}"
        terminal = self.view(self.file("big", data), env={"LPT1": lpt1})
        terminal.wait_for("0021 ")
        terminal.send("F4")
        terminal.send("F5")  # typed ahead while the job is not taken yet
        self.assertEqual(terminal.wait_exit(timeout=PROMPT_SECONDS), 0)
        self.assertSignedOff(terminal)
        self.assertFalse(os.path.exists(out + ".part"))
        open(gate, "w").close()
        job = print_job(data)
        wait_until(lambda: os.path.exists(out), "the job to arrive")
        self.assertTrue(read_bytes(out) == job, f"{len(read_bytes(out))} bytes arrived, not {len(job)}")

    def test_a_fifo_printer_gets_every_job(self):
        # Reading the printer's status opens the FIFO too: the reader sees
        # an empty job then, and is away for a moment when the job comes.
        reader = FifoReader(os.path.join(self.dir, "lpt"))
        self.addCleanup(reader.close)
        data = numbered(30)
        terminal = self.view(self.file("lines", data), env={"LPT1": reader.path})
        terminal.wait_for(shows_page(0))
        for jobs in (1, 2):
            # Pressed while the reader is away, F4 finds the printer not ready.
            wait_until(reader.waiting, "the reader to wait for a writer in its open of the FIFO")
            terminal.send("F4")
            wait_until(lambda: reader.data == print_job(data) * jobs, f"job {jobs} through the FIFO",
                       PROMPT_SECONDS)
        self.assertNotIn(NOT_READY, terminal.settle().text())
        self.signOff(terminal)


class FifoReader:
    """A printer on a FIFO as a loop of `cat` makes one: it reads the FIFO
    to its end, and takes a moment before it opens it again."""

    def __init__(self, path):
        os.mkfifo(path)
        self.path = path
        self.data = b""
        self.stopping = False
        self.thread = threading.Thread(target=self._serve, daemon=True)
        self.thread.start()

    def waiting(self):
        """True while the reader waits in its open of the FIFO for a writer."""
        try:
            with open(f"/proc/self/task/{self.thread.native_id}/wchan") as f:
                return f.read() == "wait_for_partner"
        except FileNotFoundError:  # the thread has ended
            return False

    def _serve(self):
        while not self.stopping:
            fd = os.open(self.path, os.O_RDONLY)
            while chunk := os.read(fd, 65536):
                self.data += chunk
            os.close(fd)
            time.sleep(0.05)

    def close(self):
        self.stopping = True
        try:
            os.close(os.open(self.path, os.O_WRONLY | os.O_NONBLOCK))
        except OSError:
            pass
        self.thread.join(timeout=5)


class PrinterIsolationTest(ViewTestCase):
    # Sets the title and clears the screen when sent to a terminal.
    ESCAPES = b"\x1b]2;PRINTED\x07\x1b[2Jcleared?\n"

    def test_print_command_has_no_terminal_to_write_on(self):
        out = os.path.join(self.dir, "out")
        lpt1 = (f"|echo HI >/dev/tty; printf '\\033]2;PRINTED\\007\\033[2J' >/dev/tty; "
                f"ls /proc/$$/fd | cat > {out}.fds; cat > {out}.part; mv {out}.part {out}")
        terminal = self.view(self.file("lines", numbered(30)), env={"LPT1": lpt1})
        before = terminal.wait_for(shows_page(0))
        terminal.send("F4")
        wait_until(lambda: os.path.exists(out), "the job")
        self.assertEqual(read_bytes(out), print_job(numbered(30)))
        # Nothing of the viewer's or of its printing reaches the command.
        self.assertEqual(read_bytes(out + ".fds").split(), [b"0", b"1", b"2"])
        self.assertEqual(terminal.settle(), before)
        self.signOff(terminal)

    def test_the_users_terminal_is_not_a_printer(self):
        name = self.file("escapes", self.ESCAPES)
        for printer in ("/dev/tty", "$(tty)"):
            with self.subTest(printer=printer):
                terminal = self.start(f'LPT1={printer} exec {view()[0]} {name}', cwd=self.dir)
                before = terminal.wait_for(lambda s: s.row(25) == KEY_LINE.ljust(80))
                terminal.send("F4")
                terminal.wait_for(NOT_READY)
                terminal.send("x")
                after = terminal.wait_for(lambda s: NOT_READY not in s.text())
                self.assertEqual(after, before)
                self.signOff(terminal)


class Listener:
    """A network printer on the loopback: takes one job per connection."""

    def __init__(self):
        self.sock = socket.socket()
        self.sock.bind(("127.0.0.1", 0))
        self.sock.listen()
        self.port = self.sock.getsockname()[1]
        self.jobs = []
        self.taking = threading.Event()  # cleared: the printer takes nothing
        self.thread = threading.Thread(target=self._serve, daemon=True)
        self.thread.start()

    def _serve(self):
        while True:
            self.taking.wait()
            try:
                connection, _ = self.sock.accept()
            except OSError:
                return
            with connection:
                data = b""
                while chunk := connection.recv(65536):
                    data += chunk
            self.jobs.append(data)

    def close(self):
        self.taking.set()
        self.sock.close()


# The scheduler's tools; cupsd and lpadmin live in sbin, which a user's PATH
# often lacks.
SPOOLER_PATH = os.pathsep.join([os.environ.get("PATH", ""), "/usr/sbin", "/sbin"])
SPOOLER_TOOLS = ("cupsd", "lpadmin", "lp", "lpstat")


class PrivateScheduler:
    """A print scheduler of its own in a temporary directory: run as lp when
    the tests run as root (cupsd refuses to run as root), else as the user,
    who is then its administrator."""

    def __init__(self, directory):
        self.dir = directory
        os.chmod(directory, 0o755)
        as_root = os.geteuid() == 0
        for sub in ("spool", "cache", "state", "log", "run"):
            os.mkdir(os.path.join(directory, sub))
            if sub != "run" and as_root:
                shutil.chown(os.path.join(directory, sub), "lp", "lp")
        self.socket = os.path.join(directory, "run", "cups.sock")
        self._write("cupsd.conf", [
            f"Listen {self.socket}", "LogLevel warn",
            "<Location />", "  Order allow,deny", "  Allow all", "</Location>",
            "<Location /admin>", "  Order allow,deny", "  Allow all", "</Location>",
            "DefaultPolicy open", "<Policy open>", "  <Limit All>", "    Order allow,deny",
            "    Allow all", "  </Limit>", "</Policy>"])
        d = directory
        if as_root:
            owner = ["User lp", "Group lp"]
        else:
            group = grp.getgrgid(os.getgid()).gr_name
            owner = [f"User {pwd.getpwuid(os.getuid()).pw_name}", f"Group {group}", f"SystemGroup {group}"]
        self._write("cups-files.conf", [
            f"ServerRoot {d}", f"RequestRoot {d}/spool", f"CacheDir {d}/cache", f"StateDir {d}/state",
            f"TempDir {d}/spool", "ServerBin /usr/lib/cups", "DataDir /usr/share/cups",
            f"ErrorLog {d}/log/error_log", f"AccessLog {d}/log/access_log", f"PageLog {d}/log/page_log",
            *owner])
        # The C locale: lpstat's answer is read as text.
        self.env = dict(os.environ, CUPS_SERVER=self.socket, PATH=SPOOLER_PATH, LC_ALL="C")
        self.output = os.path.join(d, "cupsd.out")
        with open(self.output, "wb") as output:
            self.process = subprocess.Popen(
                [shutil.which("cupsd", path=SPOOLER_PATH), "-f", "-c", os.path.join(d, "cupsd.conf"),
                 "-s", os.path.join(d, "cups-files.conf")],
                stdin=subprocess.DEVNULL, stdout=output, stderr=output)
        try:
            wait_until(self._answers, "the scheduler to answer on its socket")
        except AssertionError as e:
            raise AssertionError(f"{e}; {self.said()}") from None

    def _write(self, name, lines):
        with open(os.path.join(self.dir, name), "w") as f:
            f.write("\n".join(lines) + "\n")

    def said(self):
        """What cupsd wrote on its output and in its error log."""
        texts = [read_bytes(self.output), read_bytes(os.path.join(self.dir, "log", "error_log"))[-2000:]]
        return "cupsd said {!r} and logged {!r}".format(*(t.decode(errors="replace") for t in texts))

    def _answers(self):
        """True once the scheduler takes a request on its socket: lpstat -r
        exits 0 either way and says which."""
        if self.process.poll() is not None:
            raise AssertionError(f"cupsd ended with status {self.process.returncode}")
        answer = subprocess.run(["lpstat", "-r"], env=self.env, capture_output=True, text=True,
                                timeout=DEFAULT_TIMEOUT)
        return answer.returncode == 0 and answer.stdout.strip() == "scheduler is running"

    def add_raw_queue(self, name, port):
        argv = ["lpadmin", "-p", name, "-E", "-v", f"socket://127.0.0.1:{port}"]
        result = subprocess.run(argv, env=self.env, capture_output=True, text=True, timeout=DEFAULT_TIMEOUT)
        if result.returncode != 0:
            raise AssertionError(f"{' '.join(argv)} exited with status {result.returncode}, saying "
                                 f"{(result.stdout + result.stderr).strip()!r}; {self.said()}")

    def stop(self):
        self.process.terminate()
        try:
            self.process.wait(timeout=10)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()


class SpoolerTest(ViewTestCase):
    def setUp(self):
        super().setUp()
        missing = [tool for tool in SPOOLER_TOOLS if shutil.which(tool, path=SPOOLER_PATH) is None]
        if missing:
            self.fail(f"the print spooler test needs {', '.join(missing)} (Debian packages cups, cups-client)")
        scheduler_dir = tempfile.mkdtemp(prefix="spooler-")
        self.addCleanup(shutil.rmtree, scheduler_dir, ignore_errors=True)
        self.scheduler = PrivateScheduler(scheduler_dir)
        self.addCleanup(self.scheduler.stop)
        self.printer = Listener()
        self.addCleanup(self.printer.close)
        self.scheduler.add_raw_queue("Q", self.printer.port)

    def test_f4_prints_through_the_spooler_byte_for_byte(self):
        files = [("short", b"a%b\n\x1b[0m \\ \xff\n\nlast\n"), ("240 KB", big_file())]
        errors = os.path.join(self.dir, "lp.errors")
        env = {"LPT1": f"|lp -d Q -s -o raw 2>>{errors}", "CUPS_SERVER": self.scheduler.socket}
        for case, data in files:
            with self.subTest(file=case):
                self.printer.taking.clear()
                count = len(self.printer.jobs)
                terminal = self.view(self.file("printed", data), env=env)
                terminal.wait_for(lambda s: s.row(25) == KEY_LINE.ljust(80))
                terminal.send("F4")
                # The printer takes nothing yet; the viewer goes on meanwhile.
                terminal.send("F1")
                terminal.wait_for("Press any key to continue...", timeout=PROMPT_SECONDS)
                terminal.send("x")
                terminal.wait_for(lambda s: "Press any key" not in s.text())
                self.printer.taking.set()
                try:
                    wait_until(lambda: len(self.printer.jobs) > count, "the job to reach the printer", 60)
                except AssertionError as e:
                    raise AssertionError(f"{e}; lp said {read_bytes(errors).decode(errors='replace')!r}; "
                                         f"{self.scheduler.said()}") from None
                job = self.printer.jobs[count]
                self.assertTrue(job == print_job(data), f"{len(job)} bytes arrived, not {len(print_job(data))}")
                self.signOff(terminal)


if __name__ == "__main__":
    unittest.main()
