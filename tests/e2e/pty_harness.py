"""view on the kit's pseudo-terminal of 80x25 (tests/kit/pty_driver.py), in
the tests' environment: the test is the terminal, reads every byte view
sends and answers view's status requests when it likes, late or never.

    term = PtyTerminal([path])
    term.read_until(REQUEST, "the first frame")
    term.send(ANSWER + DOWN)
    frame = term.read_until(REQUEST, "the next frame")
    term.close()
"""

import os

from kit.pty_driver import ANSWER, HANG, REQUEST, PtyProgram  # noqa: F401 (for the tests)
from tmux_harness import modelled_terminals, program


class PtyTerminal(PtyProgram):
    """view with `args` on a pseudo-terminal that is its controlling
    terminal; `env` is added to the tests' environment."""

    def __init__(self, args, env=None, under_job_parent=False, ignore_hangup=False):
        # The test is the terminal: the entry it answers to is the tests' own.
        environment = dict(os.environ, TERM="xterm-256color", LANG="C.UTF-8",
                           **modelled_terminals("xterm-256color"), **(env or {}))
        for name in ("TMUX", "STY", "COLORTERM"):
            environment.pop(name, None)
        super().__init__([program("view"), *args], environment, under_job_parent=under_job_parent,
                         ignore_hangup=ignore_hangup)
