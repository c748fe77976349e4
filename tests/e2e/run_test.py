"""Runs one end-to-end test, as `python3 run_test.py module.Class.method`,
and fails it if it leaves a process running.

The runner makes itself the subreaper of everything the test starts: a
process whose parent ends (a print feeder, a tmux server, a scheduler, a
shell loop in the background) becomes the runner's child instead of
init's, so that none can slip away. Whatever is still running a moment
after the test has ended is named, killed and makes the test fail, even
when the test itself passed."""

import ctypes
import os
import signal
import sys
import time
import unittest

PR_SET_CHILD_SUBREAPER = 36
# Long enough for a process that is already ending (a watchdog's sleep, a
# feeder telling its last outcome), short against a test that forgot one.
GRACE_SECONDS = 3.0


def become_subreaper():
    libc = ctypes.CDLL(None, use_errno=True)
    if libc.prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0) != 0:
        sys.exit(f"run_test: cannot become the subreaper of the test's processes: {os.strerror(ctypes.get_errno())}")


def processes():
    """pid: (ppid, state, command line) of every process that can be read."""
    found = {}
    for name in os.listdir("/proc"):
        if not name.isdigit():
            continue
        try:
            with open(f"/proc/{name}/stat") as f:
                fields = f.read().rsplit(")", 1)[1].split()
            with open(f"/proc/{name}/cmdline", "rb") as f:
                command = f.read().replace(b"\0", b" ").decode(errors="replace").strip()
        except OSError:  # ended while it was read
            continue
        found[int(name)] = (int(fields[1]), fields[0], command)
    return found


def descendants(root):
    """The running processes under `root`, zombies left out."""
    table = processes()
    children = {}
    for pid, (ppid, _, _) in table.items():
        children.setdefault(ppid, []).append(pid)
    found, todo = {}, list(children.get(root, []))
    while todo:
        pid = todo.pop()
        ppid, state, command = table[pid]
        if state != "Z":
            found[pid] = command
        todo.extend(children.get(pid, []))
    return found


def reap():
    """Collects the exit status of every ended child, ours or adopted."""
    while True:
        try:
            pid, _ = os.waitpid(-1, os.WNOHANG)
        except ChildProcessError:
            return
        if pid == 0:
            return


def left_running(grace):
    deadline = time.monotonic() + grace
    while True:
        reap()
        left = descendants(os.getpid())
        if not left or time.monotonic() > deadline:
            return left
        time.sleep(0.05)


def kill_all():
    """Kills what is left, again for what a killed parent leaves to us."""
    for _ in range(20):
        left = descendants(os.getpid())
        if not left:
            return
        for pid in left:
            try:
                os.kill(pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
        time.sleep(0.05)
        reap()


def main(argv):
    if len(argv) != 2:
        sys.exit("usage: run_test.py module.Class.method")
    become_subreaper()
    sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
    # The kit the tests share with the benchmark: tests/kit.
    sys.path.insert(1, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
    program = unittest.main(module=None, argv=["run_test", "-v", argv[1]], exit=False)
    passed = program.result.wasSuccessful()
    left = left_running(GRACE_SECONDS)
    if left:
        print(f"\nrun_test: {argv[1]} left {len(left)} process(es) running {GRACE_SECONDS:g} s after it ended:",
              file=sys.stderr)
        for pid, command in sorted(left.items()):
            print(f"  {pid} {command}", file=sys.stderr)
        kill_all()
    return 0 if passed and not left else 1


if __name__ == "__main__":
    sys.exit(main(sys.argv))
