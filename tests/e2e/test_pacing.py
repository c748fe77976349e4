"""view paced by status requests: frames end with ESC [ 5 n, and over a slow
link a frame waits while more is unanswered than a round trip carries. Here
the test itself is the terminal, at the other end of a pseudo-terminal, so
that it can answer late, twice, or never."""

import os
import signal
import tempfile
import time
import unittest

from fixtures import stopped
from pty_harness import ANSWER, HANG, REQUEST, PtyTerminal

DOWN, PAGE_DOWN, F3, F5 = b"\x1b[B", b"\x1b[6~", b"\x1bOR", b"\x1b[15~"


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
        """view on a terminal that has not answered yet: its first frame
        begins and ends with a request."""
        term = PtyTerminal([self.document], env, under_job_parent)
        self.addCleanup(term.close)
        first = term.read_until(REQUEST, "first frame ending with a status request")
        self.assertTrue(first.count(REQUEST) == 2 or first.endswith(REQUEST), first[-200:])
        return term

    def start_answering(self, env=None, under_job_parent=False, answers=1):
        """view on a terminal across a slow link: 150 ms there and back,
        and the first screen, 2.6 KB, takes a second: a page goes in
        pieces, two at a time."""
        term = self.start(env, under_job_parent)
        time.sleep(0.15)
        term.send(ANSWER * answers)
        time.sleep(1.0)
        term.send(ANSWER * answers)
        self.assertEqual(term.read(0.3), b"", "the answers were taken for keys")
        return term

    def paced_frame(self, term, key):
        """Sends a key whose page the link cannot take at once: the frame
        goes in pieces, as many as may be on their way, each ending with a
        request, and the rest waits. Returns the requests sent."""
        term.send(key)
        frame = term.read_until(REQUEST, "frame after a key") + term.read(0.3)
        self.assertTrue(frame.endswith(REQUEST), f"a frame over a slow link ends with a request: {frame[-300:]!r}")
        return frame.count(REQUEST)

    def answer_until_quiet(self, term):
        """Answers every request as it arrives; returns all that came."""
        out = bytearray()
        while True:
            chunk = term.read(0.5)
            if not chunk:
                return bytes(out)
            out += chunk
            term.send(ANSWER * chunk.count(REQUEST))

    def test_keys_while_a_page_crosses_make_frames_of_the_last_state(self):
        term = self.start_answering()
        term.send(PAGE_DOWN)
        pieces = term.read_until(REQUEST, "frame after a key") + term.read(0.3)
        self.assertNotIn(self.lines[43][4:].encode(), pieces, "the page went whole, not in pieces")
        requests = pieces.count(REQUEST)
        term.send(DOWN * 10)
        self.assertEqual(term.read(0.5), b"", "a frame went out while the link was full")
        term.send(ANSWER * requests)
        rest = self.answer_until_quiet(term)
        # Cells that a page shares with the one before are not sent again.
        self.assertIn(self.lines[53][4:].encode(), rest, "the frames show the page after all ten keys")
        self.assertGreater(rest.count(REQUEST), 1, "a page on the way was sent whole")
        self.assertLess(len(rest), 2500, "the keys made a frame each")
        term.send(DOWN)
        self.assertIn(self.lines[54][4:].encode(), self.answer_until_quiet(term))

    def test_a_terminal_that_never_answers_costs_no_wait(self):
        for ends in ("key", "exit", "exit at once", "signal at once"):
            with self.subTest(ends):
                term = self.start()
                if ends == "exit":
                    time.sleep(0.5)
                    term.send(F5)
                    # Generous: the fault was a stall of two seconds.
                    self.assertEqual(term.process.wait(1.5), 0)
                    continue
                if ends in ("exit at once", "signal at once"):
                    # Right after the first frame its answers are not overdue
                    # yet, but a terminal that never answered is waited for
                    # only a moment. Generous: the fault was a quarter second.
                    sent = time.monotonic()
                    if ends == "exit at once":
                        term.send(F5)
                    else:
                        term.process.send_signal(signal.SIGTERM)
                    status = term.process.wait(HANG)
                    self.assertLess(time.monotonic() - sent, 0.1, "the end waited for answers")
                    self.assertEqual(status, 0 if ends == "exit at once" else -signal.SIGTERM)
                    continue
                for last in (22, 23, 24):
                    term.send(DOWN)
                    # Generous: the fault was a wait of two seconds.
                    frame = term.read_frame_with(self.lines[last].encode(), f"frame of line {last} without a wait",
                                                 within=1.0)
                    self.assertNotIn(REQUEST, frame, "more requests to a terminal that has not answered")

    def test_a_terminal_that_answers_at_once_is_asked_only_now_and_then(self):
        term = self.start()
        term.send(ANSWER * 2)
        time.sleep(0.1)
        term.send(DOWN)
        frame = term.read_frame_with(self.lines[22].encode(), "frame after a quick answer")
        self.assertNotIn(REQUEST, frame, "frames reach this terminal at once: no need to pace them")
        time.sleep(1.5)
        term.send(DOWN)
        frame = term.read_frame_with(self.lines[23].encode(), "frame a while later")
        self.assertIn(REQUEST, frame, "the link is checked again now and then")

    def test_a_late_first_answer_turns_pacing_on(self):
        term = self.start()
        time.sleep(0.5)  # silent, for now
        term.send(DOWN)
        self.assertNotIn(REQUEST, term.read_frame_with(self.lines[22].encode(), "frame unpaced"))
        term.send(ANSWER * 2 + DOWN)  # the first frame's two
        self.assertIn(REQUEST, term.read_until(REQUEST, "paced frame after the late answer"))

    def test_answers_owed_are_read_before_the_terminal_is_handed_over(self):
        # The shell F3 starts records what it finds waiting on the terminal.
        found = os.path.join(self.files, "found")
        shell = os.path.join(self.files, "shell")
        with open(shell, "w") as f:
            f.write("#!/bin/sh\n"
                    "stty -icanon min 0 time 5 < /dev/tty\n"
                    f"dd bs=64 count=1 < /dev/tty > {found}.part 2>/dev/null; mv {found}.part {found}\n")
        os.chmod(shell, 0o755)
        # Owed: the answer to a page's request, late; the second answer to
        # the first frame's, once the first screen has crossed, the first
        # having come within a round trip; and those of a chain that answers
        # twice. A terminal that has not answered yet is waited for only a
        # moment, so the first answer comes before the key.
        cases = (("after a page", 1, (0.3,)), ("while the first screen crosses", 1, (1.2,)),
                 ("to a chain answering twice", 2, (0.1, 0.3)))
        for key, ends in ((F3, "shell"), (F5, "exit")):
            for owed, answers, delays in cases:
                with self.subTest(ends=ends, owed=owed):
                    if os.path.exists(found):
                        os.unlink(found)
                    if owed == "while the first screen crosses":
                        term = self.start({"COMSPEC": shell})
                        time.sleep(0.1)
                        term.send(ANSWER)
                    else:
                        term = self.start_answering({"COMSPEC": shell}, answers=answers)
                        delays = delays + (0.0,) * (self.paced_frame(term, PAGE_DOWN) - 1)
                    term.send(key)
                    for delay in delays:
                        time.sleep(delay)
                        term.send(ANSWER)
                    self.wait_handed_over(term, ends, found)

    def wait_handed_over(self, term, ends, found):
        if ends == "exit":
            self.assertEqual(term.process.wait(HANG), 0)
            self.assertEqual(term.unread_input(), 0, "an answer was left on the terminal")
            return
        deadline = time.monotonic() + HANG
        while not os.path.exists(found):
            self.assertLess(time.monotonic(), deadline, "the shell never ran")
            time.sleep(0.05)
        with open(found, "rb") as f:
            self.assertEqual(f.read(), b"", "the shell got an answer")

    def test_the_answer_is_read_before_the_program_stops(self):
        term = self.start_answering(under_job_parent=True)
        job = os.tcgetpgrp(term.master)
        self.assertNotEqual(job, term.process.pid, "view runs in a job of its own")
        requests = self.paced_frame(term, PAGE_DOWN)
        os.killpg(job, signal.SIGTSTP)
        time.sleep(0.3)  # the requests' answers come late
        term.send(ANSWER * requests)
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
                time.sleep(0.1)  # within a round trip: the terminal answers
                term.send(ANSWER)
                time.sleep(0.1)
                term.process.send_signal(sig)
                time.sleep(0.5)  # once the first screen has crossed
                term.send(ANSWER)
                self.assertEqual(term.process.wait(HANG), -sig)
                self.assertEqual(term.unread_input(), 0, "an answer was left for the shell")


if __name__ == "__main__":
    unittest.main()
