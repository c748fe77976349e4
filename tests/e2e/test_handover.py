"""Who has the terminal: the command of F3 gets it and gives it back, and
what the command leaves behind gets none of the viewer's keys; a viewer
started in the background waits for it, or says why it cannot."""

import os
import shlex
import sys
import unittest

from fixtures import (OUTER_PROMPT, SHELL_PROMPT, SIGN_OFF, ViewTestCase, children, numbered, page_of, page_rows,
                      shows_page, state, stopped, view)
from tmux_harness import process_gone, wait_until


def reading_or_gone(pid):
    """The process has ended, or sits blocked (in its read of the
    terminal: it has nothing else to do)."""
    try:
        return process_gone(pid) or (os.path.basename(os.readlink(f"/proc/{pid}/exe")) == "cat"
                                     and state(pid) in "ST")
    except (FileNotFoundError, ProcessLookupError):
        return True


class LeftBehindTest(ViewTestCase):
    def test_a_program_the_shell_leaves_running_does_not_get_the_keys(self):
        # The command returns at once, or after a moment; what it started
        # reads the terminal half a second later, when the viewer has it
        # again, or is reading it already when the command returns. (What
        # it says of its failed read would land on the page.)
        stray = "sh -c 'echo $$ > stray.pid; exec cat < /dev/tty > stolen 2> /dev/null'"
        # A reader already waiting is woken by TTIN, where TTIN is not
        # ignored (tmux starts its panes with it ignored).
        self.file("stray.py", b"import os, signal, sys\n"
                              b"signal.signal(signal.SIGTTIN, signal.SIG_DFL)\n"
                              b"os.execvp('sh', ['sh', '-c', sys.argv[1]])\n")
        waiting = f"{shlex.quote(sys.executable)} stray.py {shlex.quote(stray)}"
        cases = [("reads later", f"(sleep 0.5; exec {stray}) & echo started"),
                 ("reads already", f"{waiting} & sleep 0.5; echo started")]
        for case, comspec in cases:
            with self.subTest(case):
                for name in ("stray.pid", "stolen"):
                    if os.path.exists(os.path.join(self.dir, name)):
                        os.unlink(os.path.join(self.dir, name))
                terminal = self.view(self.file("lines", numbered(66)), env={"COMSPEC": comspec})
                terminal.wait_for(shows_page(0))
                terminal.send("F3")
                pid_file = os.path.join(self.dir, "stray.pid")
                wait_until(lambda: os.path.exists(pid_file) and os.path.getsize(pid_file) > 0, "the stray to start")
                with open(pid_file) as f:
                    pid = int(f.read())
                wait_until(lambda: reading_or_gone(pid), "the stray to read the terminal")
                terminal.wait_for(shows_page(0))
                for _ in range(10):
                    terminal.send("Down")
                terminal.wait_for(shows_page(10))
                self.sign_off(terminal)
                with open(os.path.join(self.dir, "stolen"), "rb") as f:
                    self.assertEqual(f.read(), b"", "keys read by the program left behind")


class NestedViewTest(ViewTestCase):
    def test_a_viewer_run_from_f3_leaves_the_screen_to_the_outer_one(self):
        self.file("lines", numbered(66))
        self.file("other", b"the inner file\n")
        inner = " ".join(shlex.quote(a) for a in view("other"))
        for how in ("as COMSPEC", "from the shell"):
            with self.subTest(how):
                comspec = inner if how == "as COMSPEC" else "/bin/sh"
                terminal = self.view("lines", env={"COMSPEC": comspec})
                terminal.wait_for(shows_page(0))
                terminal.send("F3")
                if how == "from the shell":
                    terminal.wait_for(SHELL_PROMPT)
                    terminal.type(inner + "\n")
                terminal.wait_for(lambda s: page_rows(s)[0] == "the inner file")
                terminal.send("F5")
                if how == "from the shell":
                    # The inner sign-off on the screen the shell goes on in.
                    screen = terminal.wait_for(lambda s: s.row(1).rstrip() == SIGN_OFF)
                    self.assertTrue(screen.modes["alternate_screen"])
                    terminal.type("exit\n")
                self.assert_page(terminal.wait_for(shows_page(0)), page_of(0))
                # The terminal's own screen holds the outer sign-off alone.
                self.sign_off(terminal)


class BackgroundStartTest(ViewTestCase):
    def at_outer_prompt(self, screen):
        return screen.text().rstrip().endswith(OUTER_PROMPT.rstrip())

    def test_started_in_the_background_it_waits_for_the_terminal_or_says_it_cannot(self):
        self.file("lines", numbered(66))
        command = " ".join(shlex.quote(a) for a in view("lines")) + " &\n"
        for traps in ("", "trap '' TTOU TTIN; "):
            with self.subTest(traps=traps or "none"):
                terminal = self.start(["bash", "--norc", "--noprofile", "-i"], env={"PS1": OUTER_PROMPT},
                                      cwd=self.dir)
                terminal.wait_for(OUTER_PROMPT)
                terminal.type(traps + command)
                if not traps:
                    # Stopped as a job that reads the terminal, it goes on
                    # in the foreground.
                    wait_until(lambda: children(terminal.pid()), "bash to start view")
                    pid = children(terminal.pid())[0]
                    wait_until(lambda: stopped(pid), "view to stop")
                    terminal.type("fg\n")
                    self.assert_page(terminal.wait_for(shows_page(0)), page_of(0))
                    terminal.send("F5")
                    terminal.wait_for(lambda s: SIGN_OFF in s.text() and self.at_outer_prompt(s))
                    continue
                # Nothing can stop it there: it says so and ends, having
                # drawn nothing and left nothing for the shell to read.
                terminal.wait_for("view: not in the terminal's foreground")
                terminal.type("wait $!; echo status=$?\n")
                terminal.wait_for(lambda s: "status=1" in s.text() and self.at_outer_prompt(s))
                terminal.type("echo fine\n")
                screen = terminal.wait_for(lambda s: s.text().count("fine") == 2 and self.at_outer_prompt(s))
                self.assertNotIn("command not found", screen.text())
                self.assertEqual(screen.modes, terminal.before.modes)


if __name__ == "__main__":
    unittest.main()
