"""The terminal side that the terminal tests and the benchmark share: a
program on a pseudo-terminal (pty_driver), a slow or distant link to a
terminal (slow_link), and screens read through the one terminal model of
tests/support (screen, which runs the term_replay tool).

The benchmark builds without the tests, so nothing here needs more than
Python's own library and, for screens, the term_replay executable that the
build makes whether or not the tests are built."""
