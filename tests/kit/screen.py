"""Screens read through the one terminal model of tests/support, by running
term_replay on the bytes a program sent. TERM_REPLAY names the executable
(ctest sets it); the benchmark names the one of its own build.

    screen = replay(received, any_sequence=True)
    screen.row(2)              # the row's glyphs
    screen.cell(3, 2)          # Cell(char, fg, bg)
    screen.cursor              # (col, row), 1-based
"""

import dataclasses
import os
import subprocess


@dataclasses.dataclass(frozen=True)
class Cell:
    """A colour is None for the terminal's own, else 0-15 in the terminal's
    order (1 is red), as tmux_harness reads them."""

    char: str = " "
    fg: object = None
    bg: object = None


class Rows:
    """The reading of a screen whose `cells` are rows of cells, each with
    its `char`: cells[row - 1][col - 1]. tmux_harness's screens read so too."""

    def cell(self, col, row):
        return self.cells[row - 1][col - 1]

    def row(self, n, left=1, right=None):
        """Row n (1-based) as text, columns left..right inclusive."""
        right = len(self.cells[n - 1]) if right is None else right
        return "".join(c.char for c in self.cells[n - 1][left - 1:right])

    def text(self):
        return "\n".join(self.row(n) for n in range(1, len(self.cells) + 1))

    def find(self, text):
        """(col, row) where text first starts, or None."""
        for n in range(1, len(self.cells) + 1):
            col = self.row(n).find(text)
            if col >= 0:
                return (col + 1, n)
        return None


@dataclasses.dataclass
class Screen(Rows):
    cells: list     # rows of Cell
    cursor: tuple   # (col, row), 1-based; (0, 0) while unknown
    requests: int   # status requests the terminal read
    fault: str      # the first bytes the model refused, and why; "" if none


def term_replay():
    """The replay tool that TERM_REPLAY names; without it, what is missing
    fails the caller."""
    path = os.environ.get("TERM_REPLAY")
    if not path:
        raise AssertionError("TERM_REPLAY does not name the term_replay executable (run the tests with ctest)")
    return path


def _colour(digit):
    return None if digit == "-" else int(digit, 16)


def parse(output, columns):
    """The Screen in term_replay's text."""
    cursor, requests, fault, texts, colours = (0, 0), 0, "", [], []
    for line in output.split("\n"):
        word, _, rest = line.partition(" ")
        if word == "cursor":
            cursor = tuple(int(n) for n in rest.split())
        elif word == "requests":
            requests = int(rest)
        elif word == "fault":
            fault = rest
        elif word == "text":
            texts.append(rest)
        elif word == "colours":
            colours.append(rest)
    if len(texts) != len(colours) or any(len(t) != columns for t in texts):
        raise AssertionError(f"term_replay printed rows of another shape:\n{output[:500]}")
    cells = [[Cell(char, _colour(pair[0]), _colour(pair[1]))
              for char, pair in zip(text, (colour[i:i + 2] for i in range(0, 2 * columns, 2)))]
             for text, colour in zip(texts, colours)]
    return Screen(cells, cursor, requests, fault)


def replay(data, columns=80, rows=25, any_sequence=False, tool=None):
    """The screen `data` leaves on a fresh terminal of columns x rows: one
    that takes the renderer's sequences alone (and stops at the first
    other, as `fault` tells), or with `any_sequence` whatever xterm takes."""
    tool = tool or term_replay()
    if not os.access(tool, os.X_OK):
        raise AssertionError(f"{tool} is not built (cmake --build, target term_replay)")
    argv = [tool, "--cols", str(columns), "--rows", str(rows)] + (["--any"] if any_sequence else [])
    done = subprocess.run(argv, input=bytes(data), capture_output=True, timeout=60)
    if done.returncode not in (0, 1):
        raise AssertionError(f"term_replay failed: {done.stderr.decode(errors='replace')}")
    return parse(done.stdout.decode("utf-8"), columns)
