"""The terminal modes the programs ask for while they read keys (cursor keys
in application mode, bracketed paste) and while they hold the full screen
(alternate screen, autowrap off, the wheel as Up and Down), each back as it
was on every way out; pastes, which are never commands; and the suspend
character, which stops the programs as in line mode."""

import os
import re
import shlex
import signal
import time

from fixtures import (OUTER_PROMPT, SCAN_PROMPT, JobControlTestCase, ViewTestCase, appearance, children, field,
                      numbered, report, shows_page, state, stopped)
from pty_harness import ANSWER, REQUEST, PtyTerminal
from tmux_harness import program, wait_until

F3, F5 = b"\x1bOR", b"\x1b[15~"

# The private modes as the terminal has them before a program starts.
BEFORE = {1: False, 7: True, 25: True, 1007: False, 1049: False, 2004: False}
# The modes while view shows its page.
RUNNING = {1: True, 7: False, 25: True, 1007: True, 1049: True, 2004: True}
MODE = re.compile(rb"\x1b\[\?([0-9;]+)([hl])")


def modes(received):
    """The private modes after the bytes received, from BEFORE."""
    now = dict(BEFORE)
    for match in MODE.finditer(received):
        for number in match.group(1).split(b";"):
            now[int(number)] = match.group(2) == b"h"
    return now


class PtyViewTestCase(ViewTestCase):
    def open_pty(self, env=None, under_job_parent=False, ignore_hangup=False):
        """view on a file of 90 lines, up to its first status request."""
        path = os.path.join(self.dir, "lines")
        if not os.path.exists(path):
            with open(path, "wb") as f:
                f.write(numbered(90))
        term = PtyTerminal([path], env=env, under_job_parent=under_job_parent, ignore_hangup=ignore_hangup)
        self.addCleanup(term.close)
        return term, term.read_until(REQUEST, "the first frame")

    def start_pty(self, env=None, under_job_parent=False, ignore_hangup=False):
        term, received = self.open_pty(env, under_job_parent, ignore_hangup)
        term.send(ANSWER)
        received += term.read(0.3)
        self.assertEqual(modes(received), RUNNING)
        self.assertNotIn(b"\x1b=", received, "keypad application mode")
        return term, received



class ModesOnEveryWayOutTest(PtyViewTestCase):
    def test_exit_and_signals(self):
        for way in ("F5", "TERM", "HUP", "INT"):
            with self.subTest(way=way):
                term, received = self.start_pty()
                if way == "F5":
                    term.send(F5)
                else:
                    term.process.send_signal(getattr(signal, "SIG" + way))
                term.process.wait(timeout=30)
                received += term.read(0.3)
                self.assertEqual(modes(received), BEFORE)

    def test_stopped_and_continued(self):
        term, received = self.start_pty(under_job_parent=True)
        job = os.tcgetpgrp(term.master)
        os.killpg(job, signal.SIGTSTP)
        wait_until(lambda: stopped(job), "view to stop")
        received += term.read(0.3)
        self.assertEqual(modes(received), BEFORE, "stopped")
        os.killpg(job, signal.SIGCONT)
        received += term.read_frame_with(b"F5: Exit", "the screen drawn again")
        self.assertEqual(modes(received), RUNNING, "continued")
        term.send(F5)
        term.process.wait(timeout=30)
        self.assertEqual(modes(received + term.read(0.3)), BEFORE, "after the end")

    def test_a_stop_that_takes_the_answer_the_program_saw_arrive(self):
        # The answer and the stop together: the stop's handler takes the
        # answer the program's wait has just seen, and the program must not
        # then wait for a key before it draws again.
        for attempt in range(3):
            with self.subTest(attempt=attempt):
                term, _ = self.open_pty(under_job_parent=True)
                job = os.tcgetpgrp(term.master)
                term.send(ANSWER)
                os.killpg(job, signal.SIGTSTP)
                wait_until(lambda: stopped(job), "view to stop")
                term.read(0.3)
                os.killpg(job, signal.SIGCONT)
                term.read_frame_with(b"F5: Exit", "the screen drawn again without a key", within=10)
                term.send(F5)
                term.process.wait(timeout=30)

    def test_lent_to_the_f3_shell(self):
        term, received = self.start_pty(env={"COMSPEC": "/bin/sh"})
        term.send(F3)
        received += term.read_frame_with(b"Type EXIT to return to VIEW.", "the shell's prompt")
        shell = {**RUNNING, 1: False, 7: True, 1007: False, 2004: False}
        self.assertEqual(modes(received), shell, "in the shell, on the alternate screen")
        term.send(b"exit\n")
        received += term.read_frame_with(b"F5: Exit", "the page again")
        self.assertEqual(modes(received), RUNNING, "back from the shell")
        term.send(F5)
        term.process.wait(timeout=30)
        self.assertEqual(modes(received + term.read(0.3)), BEFORE, "after the end")


class HangupTest(PtyViewTestCase):
    def test_the_terminal_going_away_ends_a_viewer_that_ignores_hangups(self):
        # The reads of the keyboard never wait: one that finds nothing after
        # the terminal went away is its end, not a key still to come.
        term, _ = self.start_pty(ignore_hangup=True)
        term.hang_up()
        term.process.wait(timeout=30)

    def test_a_hangup_ignored_at_the_start_stays_ignored(self):
        term, _ = self.start_pty(ignore_hangup=True)
        os.kill(term.process.pid, signal.SIGHUP)
        time.sleep(0.3)
        self.assertIsNone(term.process.poll(), "the ignored hangup ended the viewer")
        term.send(F5)
        self.assertEqual(term.process.wait(timeout=30), 0)


class StalledPasteTest(PtyViewTestCase):
    def test_a_paste_whose_end_never_comes_gives_the_keys_back(self):
        term, _ = self.start_pty()
        term.send(b"\x1b[200~?=>")  # the end marker lost
        time.sleep(4)
        term.send(b"\x1b[B")
        self.assertNotEqual(term.read(1.0), b"", "no frame: Down was taken for the paste")
        self.assertIsNone(term.process.poll(), "the paste's ? ended the viewer")
        term.send(F5)
        self.assertEqual(term.process.wait(timeout=30), 0)


class PasteTest(ViewTestCase):
    def paste(self, terminal, text):
        """Pastes as a user does, with the markers the program asked for."""
        terminal._tmux("set-buffer", "--", text)
        terminal._tmux("paste-buffer", "-p", "-t", "e2e")

    def test_a_paste_is_no_command_and_types_its_first_line_at_the_prompt(self):
        self.file("lines", numbered(90))
        self.file("named", b"the named file\n")
        terminal = self.view("lines")
        terminal.wait_for(shows_page(0))
        # Each would page, print, start a shell or end the viewer as keys.
        self.paste(terminal, "QQPO>=;?")
        time.sleep(0.5)
        screen = terminal.settle()
        self.assertTrue(shows_page(0)(screen), f"the paste acted:\n{screen}")
        self.assertTrue(terminal.alive())

        terminal.send("F2")
        terminal.wait_for("File to open:")
        self.paste(terminal, "nam\u20ac\x1b\x07\x08?\nrest\n")
        screen = terminal.wait_for(lambda s: field(s).startswith("nam?"))
        self.assertEqual(field(screen), "nam?".ljust(60, "░"),
                         "typed up to the line end, € and controls left out")
        self.assertIn("File to open:", screen.text(), "the line end pressed Enter")
        terminal.send("BSpace")
        terminal.type("ed")
        terminal.send("Enter")
        terminal.wait_for(lambda s: s.row(2, 2, 79).rstrip() == "the named file")
        terminal.send("F5")
        self.assertEqual(terminal.wait_exit(), 0)


class SuspendCharacterTest(JobControlTestCase):
    def under_bash(self, command, stty=None):
        terminal = self.start(["bash", "--norc", "--noprofile", "-i"], env={"PS1": OUTER_PROMPT})
        terminal.wait_for(OUTER_PROMPT)
        if stty:
            terminal.type(f"stty {stty}\n")
            terminal.wait_for(lambda s: s.text().count(OUTER_PROMPT.rstrip()) == 2)
        terminal.type(command + "\n")
        wait_until(lambda: children(terminal.pid()), "bash to start the program")
        return terminal, children(terminal.pid())[0]

    def back_at_the_prompt_after(self, terminal, text):
        terminal.wait_for(lambda s: s.text().rstrip().endswith(OUTER_PROMPT.rstrip()) and text in s.text())

    def suspend_and_fg(self, terminal, pid, key="C-z"):
        terminal.send(key)
        self.stopped_by_the_shell(terminal, pid)

    def test_ctrl_z_stops_view_and_fg_redraws(self):
        path = self.write_file("text", [f"line {n}" for n in range(1, 101)])
        terminal, pid = self.under_bash(shlex.join([program("view"), path]))
        first = self.on_first_page(terminal)
        self.suspend_and_fg(terminal, pid)
        terminal.wait_for(lambda s: appearance(s) == appearance(first))
        self.assert_keys_work(terminal)
        # Ctrl-C stays an ordinary key.
        terminal.send("C-c")
        time.sleep(0.3)
        self.assertNotEqual(state(pid), "T")
        self.sign_off(terminal, "bash")

    def test_ctrl_z_stops_the_line_tools(self):
        terminal, pid = self.under_bash(program("scanpeek"))
        terminal.wait_for(SCAN_PROMPT)
        self.suspend_and_fg(terminal, pid)
        terminal.send("Up")
        terminal.wait_for(report(72))
        terminal.send("F1")
        self.back_at_the_prompt_after(terminal, report(72))

        terminal.type(f"LPT1=/nonexistent/printer {program('lptstat')}\n")
        wait_until(lambda: children(terminal.pid()), "bash to start lptstat")
        pid = children(terminal.pid())[0]
        terminal.wait_for("Press any key to continue...")
        self.suspend_and_fg(terminal, pid)
        terminal.send("Enter")
        terminal.wait_for("error.")

    def test_the_suspend_character_stty_names(self):
        terminal, pid = self.under_bash(program("scanpeek"), stty="susp ^X")
        terminal.wait_for(SCAN_PROMPT)
        terminal.send("C-z")  # an ordinary key now, which scanpeek passes over
        terminal.send("Down")
        terminal.wait_for(report(80))
        self.suspend_and_fg(terminal, pid, "C-x")
        terminal.send("F1")
        self.back_at_the_prompt_after(terminal, report(80))
