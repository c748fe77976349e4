"""The terminal tests themselves: without the tools they drive, they fail
and say which package is missing; they never pass untested."""

import os
import subprocess
import sys
import tempfile
import unittest


class MissingToolTest(unittest.TestCase):
    def test_a_suite_without_tmux_fails_naming_the_package(self):
        with tempfile.TemporaryDirectory() as empty:
            # Nothing on PATH: tmux is missing, as on a fresh machine.
            run = subprocess.run([sys.executable, "-m", "unittest", "test_probes.ScanpeekTest"],
                                 cwd=os.path.dirname(os.path.abspath(__file__)),
                                 env={**os.environ, "PATH": empty},
                                 capture_output=True, text=True, timeout=60)
        self.assertNotEqual(run.returncode, 0, "the suite passed without tmux:\n" + run.stderr)
        self.assertIn("tmux is not installed: this test needs the Debian package tmux", run.stderr)
        self.assertNotIn("skipped", run.stderr)


if __name__ == "__main__":
    unittest.main()
