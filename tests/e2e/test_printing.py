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

from fixtures import KEY_LINE, NOT_READY, SHELL_PROMPT, SIGN_OFF, ViewTestCase, numbered, read_bytes, shows_page, view
from spooler_proxy import SpoolerProxy
from tmux_harness import AFTER_MARKER, BEFORE_MARKER, DEFAULT_TIMEOUT, process_gone, program, wait_until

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


def joined_rows(screen):
    """The screen's rows joined whole: a long line wraps."""
    return "".join(screen.row(n) for n in range(1, 26))


def arrived(path, expected):
    """What reached the printer's file, against what should have."""
    data = read_bytes(path)
    if data == expected:
        return f"all {len(expected)} bytes arrived"
    same = next((n for n, (a, b) in enumerate(zip(data, expected)) if a != b), min(len(data), len(expected)))
    ends = data.count(b"\f")
    return f"{len(data)} of {len(expected)} bytes arrived, {ends} form feeds; the same as expected up to byte {same}"


def still_sending(count):
    return f"{count} print job{'s are' if count > 1 else ' is'} still being sent to the printer."


class BackgroundPrintingTest(ViewTestCase):
    def assert_signed_off_with(self, terminal, lines):
        """The sign-off, then these lines from the printing, then the shell."""
        screen = terminal.wait_for(AFTER_MARKER, timeout=PROMPT_SECONDS)
        rows = [screen.row(n).rstrip() for n in range(1, 4 + len(lines))]
        self.assertEqual(rows, [BEFORE_MARKER, SIGN_OFF, *lines, AFTER_MARKER])

    def test_print_commands_that_do_not_take_the_job_leave_the_viewer_free(self):
        pids = os.path.join(self.dir, "pids")
        # Killed, the viewer takes with it the jobs the printer has not
        # begun to take; one the printer has taken is never cut.
        commands = [
            ("never reads", f"|echo $$ >> {pids}; exec sleep 600", True),
            ("reads, then lingers", f"|cat >/dev/null; echo $$ >> {pids}; exec sleep 600", False),
            ("spins without reading", f"|echo $$ >> {pids}; exec yes >/dev/null", True),
        ]
        for case, lpt1, stopped in commands:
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
                first, *others = pids_in(pids)
                self.assertEqual(others, [], "the second job began before the first had ended")
                if stopped:
                    wait_until(lambda: process_gone(first), f"print command {first} to be stopped", PROMPT_SECONDS)
                else:
                    time.sleep(0.5)
                    self.assertFalse(process_gone(first), "a command that had taken its job was stopped")
                    os.killpg(first, signal.SIGKILL)
                time.sleep(0.3)
                self.assertEqual(len(pids_in(pids)), 1, "the job not begun was started after the kill")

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
        self.assert_signed_off_with(terminal, [still_sending(1)])
        self.assertFalse(os.path.exists(out + ".part"))
        open(gate, "w").close()
        job = print_job(data)
        wait_until(lambda: os.path.exists(out), "the job to arrive")
        self.assertTrue(read_bytes(out) == job, f"{len(read_bytes(out))} bytes arrived, not {len(job)}")

    def test_a_hangup_lets_every_job_arrive_whole(self):
        data = big_file()
        job = print_job(data)
        # Closing the window, and a hangup sent by hand.
        for case in ("window closed", "kill -HUP"):
            with self.subTest(hangup=case):
                out, feeder = os.path.join(self.dir, "out"), os.path.join(self.dir, "feeder")
                for path in (out, feeder):
                    if os.path.exists(path):
                        os.remove(path)
                # A printer that takes a little, then nothing for a while;
                # its command's parent is the feeder.
                lpt1 = f"|echo $PPID > {feeder}; head -c 5000 >> {out}; sleep 1; cat >> {out}"
                terminal = self.view(self.file("big", data), env={"LPT1": lpt1})
                terminal.wait_for("0021 ")
                # The page moves only once both jobs have been handed over:
                # a key still unread at the hangup is not a job.
                terminal.send("F4", "F4", "NPage")
                terminal.wait_for("0043 ", timeout=PROMPT_SECONDS)
                wait_until(lambda: len(read_bytes(out)) >= 5000, "the printer to begin")
                if case == "window closed":
                    terminal.close()
                else:
                    terminal.kill(signal.SIGHUP)
                    terminal.wait_exit()
                # The feeder ends after its last job: nothing more follows.
                gone = lambda: process_gone(pids_in(feeder)[0])
                wait_until(gone, lambda: f"the feeder to end ({arrived(out, job * 2)})", PROMPT_SECONDS)
                self.assertTrue(read_bytes(out) == job * 2, arrived(out, job * 2))

    def test_a_failure_nobody_was_told_of_is_told_after_the_sign_off(self):
        lpt1 = "|cat >/dev/null; echo 'lp: The printer or class does not exist.' >&2; echo more >&2; exit 1"
        terminal = self.view(self.file("notes.txt", numbered(30)), env={"LPT1": lpt1})
        terminal.wait_for(shows_page(0))
        terminal.send("F4")
        terminal.send("F5")
        self.assertEqual(terminal.wait_exit(timeout=PROMPT_SECONDS), 0)
        failed = "view: printing notes.txt failed: lp: The printer or class does not exist. (exit status 1)"
        # Told at the end if it failed in time, else by the feeder just after.
        screen = terminal.wait_for(lambda s: failed in joined_rows(s), timeout=PROMPT_SECONDS)
        self.assertEqual([screen.row(n).rstrip() for n in (1, 2)], [BEFORE_MARKER, SIGN_OFF])
        self.assertEqual(joined_rows(screen).count("failed"), 1)

    def test_the_failure_line_carries_no_control_from_the_command(self):
        # The command's error line would set the window's title, clear the
        # screen, leave the shell red and send a bare CSI.
        errors = os.path.join(self.dir, "errors")
        lpt1 = r"""|printf "\033]0;PWNED\007\033[2J\033[31mred\233\n" >&2; exit 1"""
        self.file("notes.txt", numbered(30))
        terminal = self.start(f"exec {view()[0]} notes.txt 2>{errors}", cwd=self.dir, env={"LPT1": lpt1})
        terminal.wait_for(shows_page(0))
        terminal.send("F4")
        terminal.send("F5")
        self.assertEqual(terminal.wait_exit(timeout=PROMPT_SECONDS), 0)
        wait_until(lambda: b"failed" in read_bytes(errors), "the failure to be told", PROMPT_SECONDS)
        told = read_bytes(errors)
        text = told.decode(errors="replace")
        self.assertEqual([b for b in told if b < 0x20 and b != 0x0A or b == 0x7F], [], f"a control byte in {told!r}")
        self.assertEqual([c for c in text if 0x80 <= ord(c) < 0xA0 or c == "\ufffd"], [], f"C1 in {told!r}")
        # Told at the end if it failed in time, else by the feeder just after.
        failed = "view: printing notes.txt failed: \u2190]0;PWNED\u2022\u2190[2J\u2190[31mred? (exit status 1)"
        self.assertIn(text.splitlines(), ([failed], [still_sending(1), failed]))

    def test_with_few_descriptors_jobs_still_go_one_after_the_other(self):
        data = big_file()
        out = os.path.join(self.dir, "out")
        name = self.file("big", data)
        # A printer that takes its job in small pieces after a pause: two
        # jobs sent at once would mix.
        terminal = self.start(f"ulimit -n 15; exec {view()[0]} {name}", cwd=self.dir,
                              env={"LPT1": f"|sleep 0.2; dd bs=512 status=none >> {out}"})
        terminal.wait_for("0021 ")
        terminal.send("F4", "F4", "F4")
        job = print_job(data)
        wait_until(lambda: len(read_bytes(out)) >= 3 * len(job), "three jobs", PROMPT_SECONDS)
        self.assertNotIn(NOT_READY, terminal.settle().text())
        self.assertTrue(read_bytes(out) == job * 3, "the jobs were mixed or cut")
        self.sign_off(terminal)

    def test_a_job_bigger_than_the_file_size_limit_is_refused_and_the_viewer_goes_on(self):
        out = os.path.join(self.dir, "out")
        name = self.file("lines", numbered(3000))  # about 30 KB, three times the limit
        terminal = self.start(f"ulimit -f 10; exec {view()[0]} {name}", cwd=self.dir,
                              env={"LPT1": f"|wc -c > {out}"})
        terminal.wait_for(shows_page(0))
        terminal.send("F4")
        terminal.send("NPage")
        terminal.wait_for(shows_page(22), timeout=PROMPT_SECONDS)
        # The next readiness test tells the job that could not be made.
        terminal.send("F4")
        terminal.wait_for(NOT_READY, timeout=PROMPT_SECONDS)
        terminal.send("x")
        terminal.wait_for(shows_page(22))
        self.assertEqual(read_bytes(out), b"", "a part of the job was printed")
        # A command of the shell's still meets the limit as a signal.
        terminal.send("F3")
        terminal.wait_for(SHELL_PROMPT)
        terminal.type('head -c 20000 /dev/zero > big; echo "status $?"\n')
        terminal.wait_for(f"status {128 + signal.SIGXFSZ}")
        terminal.type("exit\n")
        terminal.wait_for(shows_page(22))
        self.sign_off(terminal)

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
        # Five F4 typed ahead in one go: five whole jobs and no box, each
        # in a stream of its own.
        terminal.send("F4", "F4", "F4", "F4", "F4")
        wait_until(lambda: reader.data == print_job(data) * 7, "seven jobs through the FIFO", PROMPT_SECONDS)
        self.assertNotIn(NOT_READY, terminal.settle().text())
        self.assertEqual([len(s) for s in reader.streams], [len(print_job(data))] * 7)
        self.sign_off(terminal)

    def test_a_fifo_read_as_one_stream_gets_the_job(self):
        # `cat FIFO > file`: the first end of file ends the reader.
        fifo, out = os.path.join(self.dir, "lpt"), os.path.join(self.dir, "out")
        os.mkfifo(fifo)
        reader = subprocess.Popen(f"exec cat {fifo} > {out}", shell=True)
        self.addCleanup(reader.kill)
        data = numbered(30)
        terminal = self.view(self.file("lines", data), env={"LPT1": fifo})
        terminal.wait_for(shows_page(0))
        terminal.send("F4")
        reader.wait(timeout=PROMPT_SECONDS)
        self.assertEqual(read_bytes(out), print_job(data))
        self.assertNotIn(NOT_READY, terminal.settle().text())
        self.sign_off(terminal)


class FifoReader:
    """A printer on a FIFO as a loop of `cat` makes one: it reads the FIFO
    to its end, and takes a moment before it opens it again. Each stream
    it reads is kept apart in `streams`."""

    def __init__(self, path):
        os.mkfifo(path)
        self.path = path
        self.data = b""
        self.streams = []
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
            stream = b""
            while chunk := os.read(fd, 65536):
                self.data += chunk
                stream += chunk
            os.close(fd)
            if not self.stopping:
                self.streams.append(stream)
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
        self.sign_off(terminal)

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
                self.sign_off(terminal)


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


STATE_BACKEND = os.path.join(os.path.dirname(os.path.abspath(__file__)), "spooler-state-backend")
GENERIC_PDF = "/usr/share/ppd/cupsfilters/Generic-PDF_Printer-PDF.ppd"
CUPS_SERVER_BIN = "/usr/lib/cups"


def make_directory(path, mode=0o755):
    """A directory of the scheduler's, with its mode set whatever the umask:
    cupsd run by root refuses programs in a directory the group may write
    (umask 002 gives 0775)."""
    os.mkdir(path)
    os.chmod(path, mode)
    return path


def own_server_bin(directory):
    """The scheduler's programs, with the test backend e2estate beside the
    real backends."""
    make_directory(directory)
    for part in ("filter", "daemon", "cgi-bin", "notifier", "monitor", "driver"):
        if os.path.exists(os.path.join(CUPS_SERVER_BIN, part)):
            os.symlink(os.path.join(CUPS_SERVER_BIN, part), os.path.join(directory, part))
    backends = make_directory(os.path.join(directory, "backend"))
    for name in os.listdir(os.path.join(CUPS_SERVER_BIN, "backend")):
        os.symlink(os.path.join(CUPS_SERVER_BIN, "backend", name), os.path.join(backends, name))
    shutil.copy(STATE_BACKEND, os.path.join(backends, "e2estate"))
    os.chmod(os.path.join(backends, "e2estate"), 0o755)
    return directory


class PrivateScheduler:
    """A print scheduler of its own in a temporary directory: run as lp when
    the tests run as root (cupsd refuses to run as root), else as the user,
    who is then its administrator. With own_backends, its programs include
    the test backend e2estate; with preserve, it keeps every job's document
    in its spool directory."""

    def __init__(self, directory, own_backends=False, preserve=False):
        self.dir = directory
        os.chmod(directory, 0o755)
        as_root = os.geteuid() == 0
        for sub in ("spool", "cache", "state", "log", "run"):
            make_directory(os.path.join(directory, sub))
            if sub != "run" and as_root:
                shutil.chown(os.path.join(directory, sub), "lp", "lp")
        self.socket = os.path.join(directory, "run", "cups.sock")
        self._write("cupsd.conf", [
            f"Listen {self.socket}", "LogLevel warn",
            "<Location />", "  Order allow,deny", "  Allow all", "</Location>",
            "<Location /admin>", "  Order allow,deny", "  Allow all", "</Location>",
            "DefaultPolicy open", "<Policy open>", "  <Limit All>", "    Order allow,deny",
            "    Allow all", "  </Limit>", "</Policy>",
            *(["PreserveJobFiles Yes"] if preserve else [])])
        d = directory
        if as_root:
            owner = ["User lp", "Group lp"]
        else:
            group = grp.getgrgid(os.getgid()).gr_name
            owner = [f"User {pwd.getpwuid(os.getuid()).pw_name}", f"Group {group}", f"SystemGroup {group}"]
        self._write("cups-files.conf", [
            f"ServerRoot {d}", f"RequestRoot {d}/spool", f"CacheDir {d}/cache", f"StateDir {d}/state",
            f"TempDir {d}/spool",
            f"ServerBin {own_server_bin(os.path.join(d, 'bin')) if own_backends else CUPS_SERVER_BIN}",
            "DataDir /usr/share/cups",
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
        path = os.path.join(self.dir, name)
        with open(path, "w") as f:
            f.write("\n".join(lines) + "\n")
        os.chmod(path, 0o644)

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
        self.run("lpadmin", "-p", name, "-E", "-v", f"socket://127.0.0.1:{port}")

    def run(self, *argv):
        """Runs one of the scheduler's tools on it; returns what it printed."""
        result = subprocess.run(argv, env=self.env, capture_output=True, text=True, timeout=DEFAULT_TIMEOUT)
        if result.returncode != 0:
            raise AssertionError(f"{' '.join(argv)} exited with status {result.returncode}, saying "
                                 f"{(result.stdout + result.stderr).strip()!r}; {self.said()}")
        return result.stdout

    def documents(self):
        """The documents of the jobs kept, in the order of their jobs."""
        spool = os.path.join(self.dir, "spool")
        return [read_bytes(os.path.join(spool, name)) for name in sorted(os.listdir(spool))
                if name.startswith("d") and name.endswith("-001")]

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
                self.sign_off(terminal)



LPT_PROMPT = "Turn on your printer. Press any key to continue..."


def lptstat(env):
    """What lptstat prints, a key given on its input."""
    result = subprocess.run([program("lptstat")], input=b"a", env=env, capture_output=True, timeout=30)
    return result.stdout.decode().splitlines()


def cp437_text(job):
    """The job as a queue with a driver gets it: UTF-8, controls kept."""
    return job.decode("cp437").encode("utf-8")


class SpoolerQueueTest(ViewTestCase):
    """The spooler as the first parallel port: queues of every kind on one
    private scheduler."""

    @classmethod
    def setUpClass(cls):
        missing = [tool for tool in SPOOLER_TOOLS if shutil.which(tool, path=SPOOLER_PATH) is None]
        if missing:
            raise AssertionError(f"the print spooler test needs {', '.join(missing)} (Debian packages cups, cups-client)")
        if not os.path.exists(GENERIC_PDF):
            raise AssertionError(f"the print spooler test needs {GENERIC_PDF} (Debian package cups-filters)")
        cls.scheduler_dir = tempfile.mkdtemp(prefix="spooler-")
        cls.scheduler = PrivateScheduler(cls.scheduler_dir, own_backends=True, preserve=True)
        cls.raw = Listener()
        cls.raw.taking.set()
        cls.pdf = Listener()
        cls.pdf.taking.set()
        cls.busy = socket.socket()  # a printer that takes the connection and then nothing
        cls.busy.bind(("127.0.0.1", 0))
        cls.busy.listen()
        run = cls.scheduler.run
        run("lpadmin", "-p", "Raw", "-E", "-v", f"socket://127.0.0.1:{cls.raw.port}")
        run("lpadmin", "-p", "Pdf", "-E", "-v", f"socket://127.0.0.1:{cls.pdf.port}", "-P", GENERIC_PDF)
        run("lpadmin", "-p", "Busy", "-E", "-v", f"socket://127.0.0.1:{cls.busy.getsockname()[1]}")
        for name, reason in (("Paper", "media-empty-error"), ("Offline", "offline-report")):
            run("lpadmin", "-p", name, "-E", "-v", f"e2estate:/{reason}")
        for name in ("Stopped", "Rejecting"):
            run("lpadmin", "-p", name, "-E", "-v", f"socket://127.0.0.1:{cls.raw.port}")
        run("lpadmin", "-p", "Fails", "-E", "-v", "e2estate:/fails", "-o", "printer-error-policy=abort-job")
        run("cupsdisable", "Stopped")
        run("cupsreject", "Rejecting")
        run("lpadmin", "-d", "Raw")
        # Another user's job keeps each of these printers at work.
        for name in ("Busy", "Paper", "Offline"):
            subprocess.run(["lp", "-d", name, "-s"], input=b"another job", env=cls.scheduler.env, check=True)
        for name, sign in (("Busy", "now printing"), ("Paper", "media-empty-error"), ("Offline", "offline-report")):
            wait_until(lambda: sign in run("lpstat", "-l", "-p", name), f"{name} to show {sign}", 30)

    @classmethod
    def tearDownClass(cls):
        cls.scheduler.stop()
        for printer in (cls.raw, cls.pdf):
            printer.close()
        cls.busy.close()
        shutil.rmtree(cls.scheduler_dir, ignore_errors=True)

    def env(self, lpt1):
        return {"LPT1": lpt1, "CUPS_SERVER": self.scheduler.socket}

    def test_lptstat_shows_each_queue_as_a_printer_in_the_same_state(self):
        base = dict(os.environ, CUPS_SERVER=self.scheduler.socket)
        base.pop("LPT1", None)
        cases = [
            ("idle", "cups:Raw", ["Selected.", "Not busy."]),
            ("the default destination", "cups:", ["Selected.", "Not busy."]),
            ("LPT1 unset: the default destination", None, ["Selected.", "Not busy."]),
            ("printing another job", "cups:Busy", ["Selected."]),
            ("stopped", "cups:Stopped", ["I/O error."]),
            ("not accepting jobs", "cups:Rejecting", ["I/O error."]),
            ("out of paper", "cups:Paper", ["I/O error.", "Out of paper."]),
            ("off or out of reach", "cups:Offline", ["Device time out."]),
            ("no such queue", "cups:NoSuchQueue", ["Device time out."]),
        ]
        self.assertFalse(os.path.exists("/dev/lp0"), "this machine has a parallel port: LPT1 unset would be it")
        for case, lpt1, lines in cases:
            with self.subTest(queue=case):
                env = dict(base) if lpt1 is None else dict(base, LPT1=lpt1)
                self.assertEqual(lptstat(env), [LPT_PROMPT, *lines])

    def test_no_scheduler_or_a_silent_one_is_a_time_out_within_the_bound(self):
        silent_dir = tempfile.mkdtemp(prefix="silent-")
        self.addCleanup(shutil.rmtree, silent_dir, ignore_errors=True)
        silent = socket.socket(socket.AF_UNIX)
        self.addCleanup(silent.close)
        silent.bind(os.path.join(silent_dir, "cups.sock"))
        silent.listen()  # takes connections, never says a word
        for case, server in (("no scheduler", os.path.join(silent_dir, "none.sock")),
                             ("a scheduler that never answers", os.path.join(silent_dir, "cups.sock"))):
            with self.subTest(case=case):
                env = dict(os.environ, CUPS_SERVER=server, LPT1="cups:")
                start = time.monotonic()
                self.assertEqual(lptstat(env), [LPT_PROMPT, "Device time out."])
                self.assertLess(time.monotonic() - start, 10, "the status read was not bounded")

    def test_f4_on_the_default_destination_sends_the_bytes_unchanged_to_a_raw_queue(self):
        data = b"a%b\n\x1b[0m \\ \xc9\xcd\xbb\xff\n\nlast\n"
        for case, lpt1 in (("LPT1 unset", None), ("cups:Raw", "cups:Raw")):
            with self.subTest(printer=case):
                count = len(self.raw.jobs)
                terminal = self.view(self.file("printed", data), env=self.env(lpt1))
                terminal.wait_for(lambda s: s.row(25) == KEY_LINE.ljust(80))
                terminal.send("F4")
                wait_until(lambda: len(self.raw.jobs) > count, "the job to reach the printer", 60)
                self.assertEqual(self.raw.jobs[count], print_job(data))
                self.assertNotIn(NOT_READY, terminal.settle().text())
                self.sign_off(terminal)

    def test_f4_on_a_queue_with_a_driver_sends_utf8_text(self):
        data = b"\xc9\xcd\xcd\xbb caf\x82 \xb0\xb1\xb2\xdb\n\xc8\xcd\xcd\xbc\n"
        documents = len(self.scheduler.documents())
        count = len(self.pdf.jobs)
        terminal = self.view(self.file("boxes", data), env=self.env("cups:Pdf"))
        terminal.wait_for(lambda s: s.row(25) == KEY_LINE.ljust(80))
        terminal.send("F4")
        wait_until(lambda: len(self.scheduler.documents()) > documents, "the spooler to take the job", 60)
        self.assertEqual(self.scheduler.documents()[documents], cp437_text(print_job(data)))
        wait_until(lambda: len(self.pdf.jobs) > count, "the printer to get the pages", 60)
        self.assertIn(b"%PDF-", self.pdf.jobs[count][:4096])
        self.sign_off(terminal)

    def test_a_job_the_spooler_gives_up_is_told_by_the_next_readiness_test(self):
        terminal = self.view(self.file("lines", numbered(30)), env=self.env("cups:Fails"))
        terminal.wait_for(shows_page(0))
        terminal.send("F4")
        wait_until(lambda: "aborted" in self.scheduler.run("lpstat", "-W", "completed", "-l", "-o", "Fails")
                   or self.scheduler.run("lpstat", "-W", "completed", "-o", "Fails"), "the job to be given up", 30)
        terminal.send("F4")
        terminal.wait_for(NOT_READY, timeout=PROMPT_SECONDS)
        terminal.send("x")
        terminal.wait_for(lambda s: NOT_READY not in s.text())
        self.sign_off(terminal)  # told once: nothing after the sign-off
        time.sleep(2.5)  # the feeder's look at the spooler after the end
        self.assertNotIn("failed", joined_rows(terminal.settle()))

    def test_a_spooler_that_fails_mid_job_fails_the_job(self):
        # Between the readiness test and the spooler's answer to the job's
        # document; what passes after goes through again.
        for fault in ("reset", "stall"):
            with self.subTest(fault=fault):
                proxy = SpoolerProxy(self.scheduler.socket, fault)
                self.addCleanup(proxy.close)
                count = len(self.raw.jobs)
                terminal = self.view(self.file("lines", numbered(30)),
                                     env={"LPT1": "cups:Raw", "CUPS_SERVER": proxy.socket})
                terminal.wait_for(shows_page(0))
                terminal.send("F4")
                wait_until(proxy.faulted.is_set, "the job's document to reach the proxy", PROMPT_SECONDS)
                terminal.send("F5")
                self.assertEqual(terminal.wait_exit(timeout=PROMPT_SECONDS), 0)
                failed = "view: printing lines failed: Raw: the print spooler did not answer the job"
                # Told at the end if it failed in time, else by the feeder
                # after it; the bound of a silent spooler is 10 seconds.
                screen = terminal.wait_for(lambda s: failed in joined_rows(s), timeout=30)
                self.assertEqual(joined_rows(screen).count("failed"), 1)
                self.assertEqual(len(self.raw.jobs), count, "a job reached the printer")
                # The job made without its document is cancelled, so that it
                # holds up no job after it.
                self.assertEqual(self.scheduler.run("lpstat", "-o", "Raw"), "", "an empty job is left")

    def test_a_job_the_spooler_gives_up_after_the_viewer_has_ended_is_told(self):
        terminal = self.view(self.file("lines", numbered(30)), env=self.env("cups:Fails"))
        terminal.wait_for(shows_page(0))
        terminal.send("F4")
        terminal.send("F5")
        self.assertEqual(terminal.wait_exit(timeout=PROMPT_SECONDS), 0)
        failed = "view: printing lines failed: the print spooler gave it up"
        screen = terminal.wait_for(lambda s: failed in joined_rows(s), timeout=30)
        self.assertEqual(joined_rows(screen).count("failed"), 1)

    def test_f4_on_a_stopped_or_rejecting_queue_shows_the_box_and_sends_nothing(self):
        for queue in ("Stopped", "Rejecting"):
            with self.subTest(queue=queue):
                terminal = self.view(self.file("lines", numbered(30)), env=self.env(f"cups:{queue}"))
                terminal.wait_for(shows_page(0))
                terminal.send("F4")
                terminal.wait_for(NOT_READY, timeout=PROMPT_SECONDS)
                terminal.send("x")
                terminal.wait_for(lambda s: NOT_READY not in s.text())
                self.sign_off(terminal)
                self.assertEqual(self.scheduler.run("lpstat", "-o", queue), "")


if __name__ == "__main__":
    unittest.main()
