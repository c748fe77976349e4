"""Locales for the tests: an ISO-8859-1 one compiled into a directory of
the test's own (LOCPATH), so that nothing of the system changes and no
root is needed. A locale that cannot be made is a failure that says what
is missing."""

import atexit
import os
import shutil
import subprocess
import tempfile

from tmux_harness import MissingTool, require

LATIN1 = "en_US.ISO-8859-1"
_SOURCES = "/usr/share/i18n/locales/en_US"

_made = {}


def latin1_environment(name=LATIN1):
    """The environment variables that select an ISO-8859-1 locale, by
    `name`: one that says its set (en_US.ISO-8859-1) or one that does not
    (en_US)."""
    if name not in _made:
        _made[name] = _compile(name)
    return {"LOCPATH": _made[name], "LC_ALL": name, "LANG": name}


def _compile(name):
    localedef = require("localedef", "libc-bin")
    if not os.path.exists(_SOURCES):
        raise MissingTool(f"{_SOURCES} is missing: making the {LATIN1} locale needs the Debian package "
                          "locales (scripts/install-deps test installs every package the tests need)")
    directory = tempfile.mkdtemp(prefix="e2e-locales-")
    atexit.register(shutil.rmtree, directory, True)
    made = subprocess.run([localedef, "-i", "en_US", "-f", "ISO-8859-1", os.path.join(directory, name)],
                          capture_output=True, text=True)
    env = dict(os.environ, LOCPATH=directory, LC_ALL=name)
    charmap = subprocess.run(["locale", "charmap"], env=env, capture_output=True, text=True)
    if charmap.stdout.strip() != "ISO-8859-1":
        raise AssertionError(f"could not make the {name} locale (ISO-8859-1): localedef said {made.stderr!r}, "
                             f"and under it `locale charmap` says {charmap.stdout.strip()!r}")
    return directory
