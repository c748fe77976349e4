"""Locales for the tests: ISO-8859-1 and other 8-bit ones compiled into a
directory of the test's own (LOCPATH), so that nothing of the system
changes and no root is needed. A locale that cannot be made is a failure
that says what is missing."""

import atexit
import os
import shutil
import subprocess
import tempfile

from tmux_harness import MissingTool, require

LATIN1 = "en_US.ISO-8859-1"
_SOURCES = "/usr/share/i18n/locales"

_made = {}


def latin1_environment(name=LATIN1):
    """The environment variables that select an ISO-8859-1 locale, by
    `name`: one that says its set (en_US.ISO-8859-1) or one that does not
    (en_US)."""
    return locale_environment("en_US", "ISO-8859-1", name)


def locale_environment(source, charset, name=None):
    """The environment variables that select the locale of `source`
    (el_GR) in `charset` (ISO-8859-7), named `name` (by default
    el_GR.ISO-8859-7)."""
    name = name or f"{source}.{charset}"
    if name not in _made:
        _made[name] = _compile(source, charset, name)
    return {"LOCPATH": _made[name], "LC_ALL": name, "LANG": name}


def _compile(source, charset, name):
    localedef = require("localedef", "libc-bin")
    definition = os.path.join(_SOURCES, source)
    if not os.path.exists(definition):
        raise MissingTool(f"{definition} is missing: making the {name} locale needs the Debian package "
                          "locales (scripts/install-deps test installs every package the tests need)")
    directory = tempfile.mkdtemp(prefix="e2e-locales-")
    atexit.register(shutil.rmtree, directory, True)
    made = subprocess.run([localedef, "-i", source, "-f", charset, os.path.join(directory, name)],
                          capture_output=True, text=True)
    env = dict(os.environ, LOCPATH=directory, LC_ALL=name)
    charmap = subprocess.run(["locale", "charmap"], env=env, capture_output=True, text=True)
    if charmap.stdout.strip() != charset:
        raise AssertionError(f"could not make the {name} locale ({charset}): localedef said {made.stderr!r}, "
                             f"and under it `locale charmap` says {charmap.stdout.strip()!r}")
    return directory
