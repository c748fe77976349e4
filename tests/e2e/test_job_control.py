"""Job control and signals: view stopped and continued, a child of F3 that
stops or dies, signals that end the programs, a terminal that stops
reading. The terminal must come back usable every time, and the programs
with it.

Each case runs with view started straight in the terminal, where nothing
does job control (its process group is orphaned: nobody could continue it,
so a stop by TSTP does not stop it), and from an interactive bash that does
job control, which says "Stopped" and continues it with fg."""

import fcntl
import os
import pty
import shlex
import signal
import struct
import subprocess
import tempfile
import termios
import time
import unittest

from fixtures import (LINES, OUTER_PROMPT, SIGN_OFF, FaultTestCase, JobControlTestCase, appearance, children,
                      expected_page, in_shell, page_rows, state, stopped, view)
from pty_harness import ANSWER, REQUEST, PtyTerminal
from tmux_harness import DEFAULT_TIMEOUT, modelled_terminals, process_gone, program, wait_until

LEAVE_SCREEN = b"\x1b[?1049l"
NORMAL_KEYS = b"\x1b[?1l\x1b[?2004l"
ENTER_SCREEN = b"\x1b[?1049h"

OUTERS = ("none", "bash")


def comm(pid):
    with open(f"/proc/{pid}/comm") as f:
        return f.read().strip()


def wait_for_line_mode(pid):
    """Until view has handed the terminal over in line mode: keys typed
    before that are read by view itself."""
    tty = os.readlink(f"/proc/{pid}/fd/0")

    def line_mode():
        modes = subprocess.run(["stty", "-a", "-F", tty], capture_output=True, text=True,
                               timeout=DEFAULT_TIMEOUT).stdout.split()
        return "icanon" in modes and "echo" in modes

    wait_until(line_mode, "the terminal handed to the child in line mode")


class StopTest(JobControlTestCase):
    def test_stopped_and_continued_the_modes_and_the_screen_come_back(self):
        path = self.write_file("text", LINES)
        for outer in OUTERS:
            for sig in (signal.SIGTSTP, signal.SIGSTOP):
                with self.subTest(outer=outer, signal=sig.name):
                    terminal, pid = self.start_view(outer, path)
                    first = self.on_first_page(terminal)
                    os.kill(pid, sig)
                    if outer == "bash":
                        # STOP cannot be caught: the terminal stays as the
                        # viewer had it.
                        self.stopped_by_the_shell(terminal, pid, restored=sig == signal.SIGTSTP)
                    elif sig == signal.SIGTSTP:
                        self.assert_not_spinning(pid)
                        self.assertNotEqual(state(pid), "T")
                    else:
                        # Stopped without a word: anything may happen to the
                        # terminal before it continues.
                        wait_until(lambda: state(pid) == "T", "view to stop")
                        tty = os.readlink(f"/proc/{pid}/fd/0")
                        subprocess.run(["stty", "-F", tty, "sane"], check=True, timeout=DEFAULT_TIMEOUT)
                        with open(tty, "w") as f:
                            f.write("\x1b[0m\x1b[2J\x1b[Hscribbled")
                        terminal.wait_for("scribbled")
                        os.kill(pid, signal.SIGCONT)
                    terminal.wait_for(lambda s: appearance(s) == appearance(first))
                    self.assert_keys_work(terminal)
                    self.sign_off(terminal, outer)


class ChildTest(JobControlTestCase):
    def test_ctrl_z_in_a_child_without_job_control(self):
        path = self.write_file("text", LINES)
        for outer in OUTERS:
            with self.subTest(outer=outer):
                terminal, pid = self.start_view(outer, path, env={"COMSPEC": "/bin/cat"})
                first = self.on_first_page(terminal)
                terminal.send("F3")
                wait_for_line_mode(pid)
                terminal.type("hello\n")
                terminal.wait_for(lambda s: s.text().count("hello") == 2)
                terminal.send("C-z")
                if outer == "bash":
                    self.stopped_by_the_shell(terminal, pid)
                else:
                    self.assert_not_spinning(pid)
                terminal.type("again\n")
                terminal.wait_for(lambda s: s.text().count("again") == 2)
                terminal.send("C-d")
                terminal.wait_for(lambda s: appearance(s) == appearance(first))
                self.assert_keys_work(terminal)
                self.sign_off(terminal, outer)

    def test_child_shell_killed_the_viewer_takes_the_terminal_back(self):
        path = self.write_file("text", LINES)
        for outer in OUTERS:
            for sig in (signal.SIGKILL, signal.SIGHUP):
                with self.subTest(outer=outer, signal=sig.name):
                    terminal, _ = self.start_view(outer, path, env={"COMSPEC": "bash"})
                    first = self.on_first_page(terminal)
                    in_shell(terminal)
                    with open(os.path.join(terminal.dir, "shell.pid")) as f:
                        shell = int(f.read())
                    os.kill(shell, sig)
                    wait_until(lambda: process_gone(shell), "the child shell to end")
                    terminal.wait_for(lambda s: appearance(s) == appearance(first))
                    self.assert_keys_work(terminal)
                    self.sign_off(terminal, outer)

    def test_suspend_in_the_child_shell_stops_the_viewer_with_it(self):
        path = self.write_file("text", LINES)
        for outer in OUTERS:
            for how in ("suspend", "kill -TSTP on view"):
                with self.subTest(outer=outer, how=how):
                    self.stop_and_come_back_to_the_child_shell(outer, path, how)

    def stop_and_come_back_to_the_child_shell(self, outer, path, how):
        terminal, pid = self.start_view(outer, path, env={"COMSPEC": "bash"})
        first = self.on_first_page(terminal)
        in_shell(terminal)
        if how == "suspend":
            terminal.type("suspend\n")
        else:
            # The child shell's job, left running behind a stopped
            # viewer, would read the terminal from the background
            # and end.
            os.kill(pid, signal.SIGTSTP)
        if outer == "bash":
            self.stopped_by_the_shell(terminal, pid)
        # Where nothing could continue the viewer, the shell just
        # goes on.
        terminal.type("echo ali''ve\n")
        terminal.wait_for(lambda s: any(s.row(n).rstrip() == "alive" for n in range(1, 26)))
        terminal.type("exit\n")
        terminal.wait_for(lambda s: appearance(s) == appearance(first))
        self.assert_keys_work(terminal)
        self.sign_off(terminal, outer)


class PipelineStopTest(JobControlTestCase):
    """view at the end of a pipeline whose writer still runs, as with
    `tail -f log | view`: a stop of view alone must stop the whole job, or
    the shell, seeing part of it still running, never takes the terminal
    back and the user faces a blank screen."""

    def test_a_stop_of_the_viewer_stops_its_whole_job(self):
        path = self.write_file("text", LINES)
        for how in ("kill -TSTP", "suspend in F3"):
            with self.subTest(how):
                terminal = self.start(["bash", "--norc", "--noprofile", "-i"],
                                      env={"PS1": OUTER_PROMPT, "COMSPEC": "bash"})
                terminal.wait_for(OUTER_PROMPT)
                terminal.type(f"(cat {shlex.quote(path)}; exec sleep 120) | {shlex.quote(program('view'))}\n")
                # The first page shows while the writer still runs.
                first = self.on_first_page(terminal)
                pid = next(p for p in children(terminal.pid()) if comm(p) == "view")
                writer = next(p for p in children(terminal.pid()) if p != pid)
                if how == "kill -TSTP":
                    os.kill(pid, signal.SIGTSTP)
                else:
                    in_shell(terminal)
                    terminal.type("suspend\n")
                self.stopped_by_the_shell(terminal, pid, writer)
                if how == "suspend in F3":
                    # The child shell goes on where it was; leaving it
                    # brings the page back.
                    terminal.type("exit\n")
                terminal.wait_for(lambda s: appearance(s) == appearance(first))
                self.assert_keys_work(terminal)
                terminal.send("F5")
                terminal.wait_for(SIGN_OFF)
                terminal.send("C-c")
                terminal.wait_for(lambda s: s.text().rstrip().endswith(OUTER_PROMPT.rstrip()))


class EndingSignalTest(FaultTestCase):
    def test_terminal_restored_on_every_signal_that_ends_the_viewer(self):
        path = self.write_file("text", LINES)
        signals = [signal.SIGUSR1, signal.SIGUSR2, signal.SIGALRM, signal.SIGVTALRM, signal.SIGPROF,
                   signal.SIGPIPE, signal.SIGIO, signal.SIGPWR, signal.SIGXCPU, signal.SIGXFSZ, signal.SIGSYS,
                   signal.SIGTRAP, signal.SIGABRT, signal.SIGRTMIN, signal.SIGRTMAX]
        for sig in signals:
            with self.subTest(signal=sig.name):
                terminal = self.start(view(path))
                terminal.wait_for(lambda s: page_rows(s) == expected_page(LINES, 0))
                terminal.kill(sig)
                self.assertEqual(terminal.wait_exit(), 128 + sig)
                self.assert_restored(terminal, terminal.settle())

    def test_output_to_a_closed_pipe_never_leaves_the_terminal_raw(self):
        scanpeek = shlex.quote(program("scanpeek"))
        terminal = self.start(f"{scanpeek} | true")
        # A key's report ends scanpeek once true has ended; until then it
        # fits in the pipe, and the next key tries again.
        deadline = time.monotonic() + DEFAULT_TIMEOUT
        while terminal.alive():
            self.assertLess(time.monotonic(), deadline, "scanpeek never met the closed pipe")
            terminal.send("Up")
            time.sleep(0.2)
        terminal.wait_exit()
        before, after = terminal.stty()
        self.assertEqual(after, before, "stty -g")


class StalledTerminalTest(unittest.TestCase):
    """A terminal that reads no more output (its window frozen, its link
    gone quiet) must not hold the viewer's restore path."""

    def test_ended_by_a_signal_while_the_terminal_does_not_read(self):
        directory = tempfile.TemporaryDirectory()
        self.addCleanup(directory.cleanup)
        path = os.path.join(directory.name, "text")
        with open(path, "w") as f:
            f.writelines(f"line {n} ".ljust(70, "x") + "\n" for n in range(3000))
        master, slave = pty.openpty()
        self.addCleanup(os.close, master)
        fcntl.ioctl(master, termios.TIOCSWINSZ, struct.pack("HHHH", 25, 80, 0, 0))
        modes = termios.tcgetattr(slave)
        env = dict(os.environ, TERM="xterm-256color", LANG="C.UTF-8", **modelled_terminals("xterm-256color"))
        process = subprocess.Popen(view(path), stdin=slave, stdout=slave, stderr=slave, env=env,
                                   start_new_session=True)
        self.addCleanup(lambda: process.poll() is None and process.kill())
        os.set_blocking(master, False)
        unread = lambda: struct.unpack("i", fcntl.ioctl(master, termios.FIONREAD, b"\0\0\0\0"))[0]
        # PgDn and PgUp by turns, each a new page, with the output never
        # read, until no more of it reaches the terminal.
        keys = [b"\x1b[6~", b"\x1b[5~"]
        deadline = time.monotonic() + DEFAULT_TIMEOUT
        held, since = -1, time.monotonic()
        while time.monotonic() - since < 1.0:
            self.assertLess(time.monotonic(), deadline, "the viewer's output never filled the terminal")
            try:
                os.write(master, keys[0])
                keys.reverse()
            except BlockingIOError:
                pass  # the viewer no longer reads its keys
            time.sleep(0.005)
            if unread() != held:
                held, since = unread(), time.monotonic()
        self.assertGreater(held, 0, "the terminal holds no output")
        process.send_signal(signal.SIGTERM)
        self.assertEqual(process.wait(timeout=10), -signal.SIGTERM)
        self.assertEqual(termios.tcgetattr(slave), modes)
        os.close(slave)


    def test_a_frame_cut_short_by_a_stop_is_not_finished_on_the_shells_screen(self):
        directory = tempfile.TemporaryDirectory()
        self.addCleanup(directory.cleanup)
        path = os.path.join(directory.name, "text")
        with open(path, "w") as f:
            f.writelines(f"{n:04d} ".ljust(70, "abcdefghij"[n % 10]) + "\n" for n in range(3000))
        term = PtyTerminal([path], under_job_parent=True)
        self.addCleanup(term.close)
        term.read_until(REQUEST, "first frame")
        term.send(ANSWER)  # a quick terminal: frames go out unpaced
        time.sleep(0.2)
        term.read(0.2)
        # Pages by turns, never read, until the viewer's write of a frame
        # waits on the full terminal.
        for n in range(300):
            term.send(b"\x1b[6~" if n % 2 == 0 else b"\x1b[5~")
            time.sleep(0.005)
        time.sleep(0.5)
        job = os.tcgetpgrp(term.master)
        os.killpg(job, signal.SIGTSTP)
        stopping = term.read(1.0)
        wait_until(lambda: stopped(job), "view to stop")
        self.assertTrue(stopping.endswith(LEAVE_SCREEN + NORMAL_KEYS), stopping[-80:])
        os.killpg(job, signal.SIGCONT)
        back = term.read(1.0)
        self.assertTrue(back.startswith(ENTER_SCREEN),
                        f"bytes of the frame cut short went to the shell's screen: {back[:120]!r}")

if __name__ == "__main__":
    unittest.main()
