"""view paced by status requests: each frame ends with ESC [ 5 n and the next
waits for the answer. Here the test itself is the terminal, at the other end
of a pseudo-terminal, so that it can answer late, or never."""

import os
import signal
import tempfile
import time
import unittest

from fixtures import stopped
from ptyharness import ANSWER, HANG, REQUEST, PtyTerminal

DOWN, F3, F5 = b"\x1b[B", b"\x1bOR", b"\x1b[15~"
# How long view waits for the answer to a status request: a terminal that
# never answers costs this once.
STATUS_WAIT = 2.0


def line(i):
    letters = "abcdefghijklmnopqrstuvwxyz"
    return f"{i:03d} " + "".join(letters[(i * 7 + k * k * 13 + i * k) % 26] for k in range(60))


class PacingTest(unittest.TestCase):
    def setUp(self):
        files = tempfile.TemporaryDirectory()
        self.addCleanup(files.cleanup)
        self.files = files.name
        self.document = os.path.join(self.files, "lines.txt")
        # Lines with nothing in common: a row that comes in is sent whole.
        self.lines = [line(i) for i in range(200)]
        with open(self.document, "w") as f:
            f.writelines(text + "\n" for text in self.lines)

    def start(self, env=None, under_job_parent=False):
        term = PtyTerminal([self.document], env, under_job_parent)
        self.addCleanup(term.close)
        term.read_until(REQUEST, "first frame ending with a status request")
        return term

    def test_keys_while_a_frame_is_unanswered_make_one_frame_of_the_last_state(self):
        term = self.start()
        term.send(DOWN * 10)
        self.assertEqual(term.read(0.5), b"", "a frame went out before the last one was answered")
        term.send(ANSWER)
        frame = term.read_until(REQUEST, "frame after the answer")
        self.assertEqual(frame.count(REQUEST), 1)
        self.assertIn(self.lines[31].encode(), frame, "the frame shows the page after all ten keys")
        self.assertNotIn(self.lines[32][:4].encode(), frame)
        term.send(ANSWER)
        self.assertEqual(term.read(0.3), b"", "the answer was taken for a key")

    def test_a_terminal_that_never_answers_costs_one_wait_then_frames_go_unpaced(self):
        term = self.start()
        term.send(DOWN)
        frame = term.read_frame_with(self.lines[22].encode(), "frame after the wait")
        self.assertNotIn(REQUEST, frame, "a request was sent while one was still unanswered")
        # Unpaced: each frame comes well within the wait for an answer.
        for last in (23, 24):
            term.send(DOWN)
            frame = term.read_frame_with(self.lines[last].encode(), f"frame of line {last} without a wait",
                                         within=STATUS_WAIT / 2)
            self.assertNotIn(REQUEST, frame)

    def test_a_terminal_that_answers_at_once_is_asked_only_now_and_then(self):
        term = self.start()
        term.send(ANSWER)
        time.sleep(0.1)
        term.send(DOWN)
        frame = term.read_frame_with(self.lines[22].encode(), "frame after a quick answer")
        self.assertNotIn(REQUEST, frame, "frames reach this terminal at once: no need to pace them")
        time.sleep(1.5)
        term.send(DOWN)
        frame = term.read_frame_with(self.lines[23].encode(), "frame a while later")
        self.assertIn(REQUEST, frame, "the link is checked again now and then")

    def test_a_late_answer_turns_pacing_back_on(self):
        term = self.start()
        term.send(DOWN)
        term.read_frame_with(self.lines[22].encode(), "frame after the wait")
        term.send(ANSWER + DOWN)
        self.assertIn(REQUEST, term.read_until(REQUEST, "paced frame after the late answer"))

    def test_the_answer_is_read_before_the_terminal_is_handed_over(self):
        # The shell F3 starts records what it finds waiting on the terminal.
        found = os.path.join(self.files, "found")
        shell = os.path.join(self.files, "shell")
        with open(shell, "w") as f:
            f.write("#!/bin/sh\n"
                    "stty -icanon min 0 time 5 < /dev/tty\n"
                    f"dd bs=64 count=1 < /dev/tty > {found}.part 2>/dev/null; mv {found}.part {found}\n")
        os.chmod(shell, 0o755)
        for key, ends in ((F3, "shell"), (F5, "exit")):
            with self.subTest(ends):
                term = self.start({"COMSPEC": shell})
                term.send(key)
                time.sleep(0.3)  # the request's answer comes late
                term.send(ANSWER)
                if ends == "exit":
                    self.assertEqual(term.process.wait(HANG), 0)
                    self.assertEqual(term.unread_input(), 0, "the answer was left on the terminal")
                    continue
                deadline = time.monotonic() + HANG
                while not os.path.exists(found):
                    self.assertLess(time.monotonic(), deadline, "the shell never ran")
                    time.sleep(0.05)
                with open(found, "rb") as f:
                    self.assertEqual(f.read(), b"", "the shell got the answer")

    def test_the_answer_is_read_before_the_program_stops(self):
        term = self.start(under_job_parent=True)
        job = os.tcgetpgrp(term.master)
        self.assertNotEqual(job, term.process.pid, "view runs in a job of its own")
        os.killpg(job, signal.SIGTSTP)
        time.sleep(0.3)  # the request's answer comes late
        term.send(ANSWER)
        deadline = time.monotonic() + HANG
        while not stopped(job):
            self.assertLess(time.monotonic(), deadline, "view never stopped")
            time.sleep(0.05)
        self.assertEqual(term.unread_input(), 0, "the answer was left for the shell")
        os.killpg(job, signal.SIGCONT)


    def test_the_answer_is_read_before_a_signal_ends_the_program(self):
        for sig in (signal.SIGTERM, signal.SIGHUP, signal.SIGUSR1):
            with self.subTest(sig.name):
                term = self.start()
                term.process.send_signal(sig)
                time.sleep(0.3)  # the request's answer comes late
                term.send(ANSWER)
                self.assertEqual(term.process.wait(HANG), -sig)
                self.assertEqual(term.unread_input(), 0, "the answer was left for the shell")

if __name__ == "__main__":
    unittest.main()
