"""--help and --version: answered on standard output, status 0, before the
program touches its terminal."""

import fcntl
import os
import select
import subprocess
import termios
import unittest

from tmux_harness import program

VERSION = os.environ.get("DOSVIEW_VERSION", "")


def run_on_terminal(argv):
    """argv run with a fresh pseudo-terminal as its controlling terminal and
    its standard input and error, standard output a pipe. Returns the
    process, its output, the bytes the terminal received, and whether the
    terminal's modes were left as they were."""
    master, slave = os.openpty()
    try:
        before = termios.tcgetattr(slave)
        process = subprocess.run(argv, stdin=slave, stderr=slave, capture_output=False,
                                 stdout=subprocess.PIPE, start_new_session=True, timeout=10,
                                 preexec_fn=lambda: fcntl.ioctl(0, termios.TIOCSCTTY, 0))
        received = b""
        while select.select([master], [], [], 0.2)[0]:
            try:
                chunk = os.read(master, 4096)
            except OSError:
                break
            if not chunk:
                break
            received += chunk
        return process, received, termios.tcgetattr(slave) == before
    finally:
        os.close(master)
        os.close(slave)


class OptionsTest(unittest.TestCase):
    def test_help_and_version_answer_without_the_terminal(self):
        self.assertRegex(VERSION, r"^\d+\.\d+\.\d+$", "ctest passes DOSVIEW_VERSION")
        for name in ("view", "lptstat", "scanpeek"):
            cases = [
                (["--version"], lambda out: self.assertEqual(out, f"{name} (dosview) {VERSION}\n")),
                (["--help"], lambda out: self.assert_usage(name, out)),
                (["--help", "more"], lambda out: self.assert_usage(name, out)),
            ]
            for args, check in cases:
                with self.subTest(program=name, args=args):
                    process, received, modes_kept = run_on_terminal([program(name), *args])
                    self.assertEqual(process.returncode, 0)
                    check(process.stdout.decode())
                    self.assertEqual(received, b"", "the terminal received bytes")
                    self.assertTrue(modes_kept, "the terminal's modes changed")

    def assert_usage(self, name, out):
        self.assertTrue(out.startswith(f"Usage: {name}"), out)
        self.assertIn("--help", out)
        self.assertIn("--version", out)
        self.assertIn(f"{name}(1)", out)

    def test_an_answer_that_cannot_be_written_fails(self):
        with open("/dev/full", "wb") as full:
            process = subprocess.run([program("scanpeek"), "--version"], stdin=subprocess.DEVNULL,
                                     stdout=full, stderr=subprocess.PIPE, timeout=10)
        self.assertEqual(process.returncode, 1)
        self.assertIn(b"cannot write to standard output", process.stderr)


if __name__ == "__main__":
    unittest.main()
