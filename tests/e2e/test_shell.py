"""The shell of F3 in a real terminal: how each shell starts, what it reads,
what it leaves behind, and a COMSPEC that cannot run."""

import os
import time

from fixtures import SHELL_PROMPT, ViewTestCase, file_system_faults, numbered, page_of, shows_page, view
from tmux_harness import require

class ShellStartTest(ViewTestCase):
    def setUp(self):
        super().setUp()
        # fish started in a new home builds completions from the manual in a
        # process of its own that outlives it, unless they are there: fish 3
        # looks in its data folder, fish 4 in its cache folder.
        for folder in (".local/share/fish", ".cache/fish"):
            os.makedirs(os.path.join(self.dir, folder, "generated_completions"))

    def shell_as(self, name, program):
        """A link named `name` to a shell, which then runs as that name."""
        directory = os.path.join(self.dir, "as-" + os.path.basename(program) + "-" + name)
        os.makedirs(directory, exist_ok=True)
        link = os.path.join(directory, name)
        if not os.path.lexists(link):
            os.symlink(program, link)
        return link

    def shells(self):
        """Every kind of shell that gets start-up code, by how it is named."""
        bash = require("bash", "bash")
        zsh = require("zsh", "zsh")
        return [
            require("dash", "dash"),
            require("mksh", "mksh"),
            self.shell_as("ash", require("busybox", "busybox")),
            self.shell_as("sh", bash),
            self.shell_as("sh", zsh),
            bash,
            zsh,
            require("fish", "fish"),
        ]

    def runtime_dir(self):
        """A directory for the files fish keeps while it runs, which it
        would otherwise make in TMPDIR."""
        directory = os.path.join(self.dir, "run")
        os.makedirs(directory, mode=0o700, exist_ok=True)
        return directory

    def enter_shell(self, comspec, env, under=()):
        """view's F3 with this COMSPEC, at the shell's first prompt (below
        any banner of the shell's own); view run by the command `under`, with
        the test's directory as home."""
        terminal = self.start([*under, *view(self.file("lines", numbered(66)))], cwd=self.dir,
                              env={"COMSPEC": comspec, "HOME": self.dir, **env})
        terminal.wait_for(shows_page(0))
        terminal.send("F3")
        self.prompt_row = None

        def at_prompt(screen):
            rows = [screen.row(n).rstrip() for n in range(1, 26)]
            for n in range(1, 25):
                if rows[n - 1:n + 1] == [SHELL_PROMPT, f"{self.dir}>"]:
                    self.prompt_row = n + 1
                    return True
            return False

        terminal.wait_for(at_prompt)
        return terminal

    def run_line(self, terminal, line):
        """The shell's answer to one line: the row below it, once the next
        prompt shows."""
        terminal.type(line)
        terminal.send("Enter")
        below = self.prompt_row
        screen = terminal.wait_for(lambda s: s.row(below + 3).rstrip() == f"{self.dir}>")
        return screen.row(below + 1).rstrip()

    def leave(self, terminal):
        terminal.type("EXIT")
        terminal.send("Enter")
        terminal.wait_for(shows_page(0))
        self.sign_off(terminal)

    def test_nothing_of_the_environment_runs_and_nothing_is_left_on_disk(self):
        # A TMPDIR that a shell expanding it would run.
        tmpdir = os.path.join(self.dir, "$(touch ran)`touch ran`")
        os.mkdir(tmpdir)
        ran = os.path.join(self.dir, "ran")
        for comspec in self.shells():
            with self.subTest(comspec=comspec):
                terminal = self.enter_shell(comspec, {"TMPDIR": tmpdir, "XDG_RUNTIME_DIR": self.runtime_dir()})
                # zsh's start-up file goes as soon as zsh has opened it.
                self.assertEqual(os.listdir(tmpdir), [], "start-up files while the shell runs")
                self.assertEqual(self.run_line(terminal, 'echo "[$TMPDIR]"'), f"[{tmpdir}]")
                self.leave(terminal)
                self.assertFalse(os.path.exists(ran), "TMPDIR ran as a command")
                self.assertEqual(os.listdir(tmpdir), [])

    def test_the_users_own_start_up_files_are_read_first(self):
        home = self.dir
        self.file(".shrc", b"USERRC=shrc PS1='user> '\n")
        self.file(".mkshrc", b"USERRC=mkshrc PS1='user> '\n")
        self.file(".bashrc", b"USERRC=bashrc PS1='user> '\n")
        self.file(".zshenv", b'ZDOTDIR="$HOME/zdot"\n')
        os.mkdir(os.path.join(home, "zdot"))
        self.file("zdot/.zshrc", b"USERRC=zshrc PS1='user> '\n")
        show = 'echo "[$USERRC] [${ENV-unset}] [${ZDOTDIR-unset}]"'
        cases = [
            # shell, environment, what the shell shows
            ("dash", {"ENV": "$HOME/.shrc"}, "[shrc] [$HOME/.shrc] [unset]"),
            ("mksh", {"ENV": None}, "[mkshrc] [unset] [unset]"),
            ("bash", {"TMPDIR": "/nonexistent"}, "[bashrc] [unset] [unset]"),
            ("zsh", {"TMPDIR": "/nonexistent"}, f"[zshrc] [unset] [{home}/zdot]"),
        ]
        for name, env, shown in cases:
            with self.subTest(shell=name, env=env):
                terminal = self.enter_shell(require(name, name), {"HOME": home, **env})
                self.assertEqual(self.run_line(terminal, show), shown)
                self.leave(terminal)


    def test_every_shell_gets_its_start_up_code_without_proc(self):
        # Without /proc, as in a chroot, /dev/fd names no descriptor. A
        # TMPDIR that a shell expanding ENV would run is never named there.
        plain = os.path.join(self.dir, "tmp")
        quoted = os.path.join(self.dir, "$(touch ran)`touch ran`")
        os.mkdir(plain)
        os.mkdir(quoted)
        ran = os.path.join(self.dir, "ran")
        under = file_system_faults(gone=["/proc", "/dev/fd"])
        cases = [(comspec, plain) for comspec in self.shells()] + [(require("dash", "dash"), quoted)]
        for comspec, tmpdir in cases:
            with self.subTest(comspec=comspec, tmpdir=tmpdir):
                env = {"TMPDIR": tmpdir, "ENV": None, "XDG_RUNTIME_DIR": self.runtime_dir()}
                terminal = self.enter_shell(comspec, env, under)
                self.assertEqual(os.listdir(tmpdir), [], "start-up files while the shell runs")
                show = 'echo "[${ENV-unset}]"'
                if os.path.basename(comspec) == "fish":
                    show = 'set -q ENV; or echo "[unset]"'
                self.assertEqual(self.run_line(terminal, show), "[unset]")
                self.leave(terminal)
                self.assertFalse(os.path.exists(ran), "TMPDIR ran as a command")
                self.assertEqual(os.listdir(tmpdir), [])

    def test_fish_gets_the_dos_prompt_after_its_own_configuration(self):
        os.makedirs(os.path.join(self.dir, ".config/fish"))
        self.file(".config/fish/config.fish",
                  b"set -g USERRC fishrc\nfunction fish_prompt; echo 'user> '; end\n")
        terminal = self.enter_shell(require("fish", "fish"), {})
        self.assertEqual(self.run_line(terminal, 'echo "[$USERRC] [$DOSSHELL_PS1_FISH]"'), "[fishrc] []")
        self.leave(terminal)

    def test_tcsh_keeps_its_own_prompt_and_exit_returns(self):
        # tcsh takes start-up code only from files of its own.
        self.file(".tcshrc", b"set prompt='tcsh> '\n")
        terminal = self.start(view(self.file("lines", numbered(66))), cwd=self.dir,
                              env={"COMSPEC": require("tcsh", "tcsh"), "HOME": self.dir})
        terminal.wait_for(shows_page(0))
        terminal.send("F3")
        terminal.wait_for(lambda s: s.row(1).rstrip() == "tcsh>")
        terminal.type("exit")
        terminal.send("Enter")
        terminal.wait_for(shows_page(0))
        self.sign_off(terminal)

    def test_zsh_gets_its_start_up_code_where_no_file_can_be_written(self):
        # TMPDIR on a full file system, then /tmp read-only as well, for view
        # and the shell alike.
        zsh = require("zsh", "zsh")
        self.file(".zshrc", b"USERRC=zshrc\n")
        full = os.path.join(self.dir, "full")
        os.mkdir(full)
        for case, read_only in [("TMPDIR full", ()), ("nothing writable", ("/tmp",))]:
            with self.subTest(case):
                under = file_system_faults(full=[full], read_only=read_only)
                terminal = self.enter_shell(zsh, {"HOME": self.dir, "TMPDIR": full}, under)
                self.assertEqual(self.run_line(terminal, 'echo "[$USERRC] [${ENV-unset}] [${+ZSH_VERSION}]"'),
                                 "[zshrc] [unset] [1]")
                self.leave(terminal)
                self.assertEqual(os.listdir(full), [])


class ComspecTest(ViewTestCase):
    def test_a_comspec_that_cannot_run_says_why_until_a_key(self):
        self.file("notaprogram", b"no\n")
        cases = [
            ("/nonexistent", "/nonexistent: not found"),
            ("/nonexistent/bash", "/nonexistent/bash: not found"),
            ("nosuchcommand --login", "nosuchcommand: not found"),
            (os.path.join(self.dir, "notaprogram"), os.path.join(self.dir, "notaprogram: Permission denied")),
        ]
        for comspec, message in cases:
            with self.subTest(comspec=comspec):
                terminal = self.view(self.file("lines", numbered(66)), env={"COMSPEC": comspec})
                before = terminal.wait_for(shows_page(0))
                terminal.send("F3")
                expected = [message, "Press any key to continue..."]
                terminal.wait_for(lambda s: [s.row(1).rstrip(), s.row(2).rstrip()] == expected)
                time.sleep(1)
                self.assertEqual([terminal.row(1).rstrip(), terminal.row(2).rstrip()], expected)
                # The whole key is taken: F5 does not end the viewer too.
                terminal.send("F5")
                self.assertEqual(terminal.wait_for(shows_page(0)), before)
                self.assertTrue(terminal.alive())
                self.assert_page(before, page_of(0))
                self.sign_off(terminal)
