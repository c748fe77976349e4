#!/usr/bin/env python3
"""view against less (and most and lv where installed), side by side, in a
pseudo-terminal of 80x25.

Builds view and the terminal model's replay tool (term_replay) in Release
(build-release/), generates the files in a temporary
directory, and runs the programs alternately, RUNS times each, on the same
work. Prints a table of medians: bytes the terminal received and the time
they took, CPU per key, peak resident memory, held keys over links with
delay and without, a terminal that never answers, a slow producer piped in,
and the ratio of view to less.

    python3 bench/run.py [--runs N] [--cpu-runs N] [--slow-runs N] [--parts ...]

Needs Python 3, CMake, a C++ compiler and less (apt-get install less); most
and lv join in when installed.
"""

import argparse
import os
import platform
import random
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
# The terminal side is the tests' kit (tests/kit), which needs no test build.
sys.path.insert(0, os.path.join(ROOT, "tests"))
from kit.pty_driver import KEYS, PtyProgram  # noqa: E402
from kit.screen import replay  # noqa: E402
from kit.slow_link import Link  # noqa: E402

BUILD = os.path.join(ROOT, "build-release")
VIEW = os.path.join(BUILD, "view", "view")
# The terminal model's replay tool, which gives the screen a run ends on.
TERM_REPLAY = os.path.join(BUILD, "tests", "support", "term_replay")

LINES, WIDTH = 3125, 76
TYPED_AHEAD = 100
IN_A_ROW = 20  # Down, then Up, pressed this many times from the first page
PEERS = ("less", "most", "lv")  # less is needed; the others where installed
PAGE_ROWS = {"view": 22, "less": 24, "most": 23, "lv": 24}  # rows of text a page of each shows
EXIT_KEY = {"view": "f5", "less": "q", "most": "q", "lv": "q"}
HELD, HELD_RATE = 30, 30  # a key held: presses, and presses a second
DELAY = 0.05  # seconds each way over the links
LINKS = (10_000_000, 56_000, 9600)  # bits a second
# (bits a second, seconds each way, key held, whether the terminal answers)
LINK_CASES = ([(bits, DELAY, key, True) for bits in LINKS for key in ("down", "pgdn")]
              + [(56_000, 0.0, key, True) for key in ("down", "pgdn")] + [(9600, DELAY, "pgdn", False)])
EARLY_EXIT = 0.06  # seconds after the start: F5 before the first answer is overdue
PRODUCER_RATES = (1000, 200)  # lines a second of a slow producer, `cmd | view`
PRODUCER_LIMIT = 40  # seconds: the longest a first line may take to show
PARTS = ("screens", "cpu", "links", "silent", "producer")
CPU_KEYS = 10_000
CPU_BLOCK = {"down": 2000, "up": 2000, "pgdn": 100, "pgup": 100}  # keys in a row before turning back


def build():
    subprocess.run(["cmake", "-S", ROOT, "-B", BUILD, "-DCMAKE_BUILD_TYPE=Release",
                    "-DBUILD_TESTING=OFF"], check=True, stdout=subprocess.DEVNULL)
    subprocess.run(["cmake", "--build", BUILD, "--target", "view", "term_replay", "-j", str(os.cpu_count() or 2)],
                   check=True, stdout=subprocess.DEVNULL)


def words(rng):
    """Lowercase words of 1 to 10 letters: text-like, no two lines alike."""
    letters = "abcdefghijklmnopqrstuvwxyz"
    return ["".join(rng.choice(letters) for _ in range(rng.randint(1, 10))) for _ in range(3000)]


def text_line(rng, vocabulary):
    line = ""
    while len(line) < WIDTH:
        line += rng.choice(vocabulary) + " "
    return line[:WIDTH - 1] + rng.choice("abcdefghijklmnopqrstuvwxyz.,;")


def varied_line(rng, vocabulary):
    """0 to 150 characters, as lines of real text vary, a few of them bytes
    from 0x80 up (a Latin-1 or code page 437 file's letters)."""
    length = rng.randint(0, 150)
    line = ""
    while len(line) < length:
        word = rng.choice(vocabulary)
        if rng.random() < 0.03:
            at = rng.randrange(len(word))
            word = word[:at] + chr(rng.randint(0x80, 0xFF)) + word[at + 1:]
        line += word + " "
    return line[:length].rstrip()


def make_files(directory):
    rng = random.Random(20240601)
    vocabulary = words(rng)
    lines = [text_line(rng, vocabulary) + "\n" for _ in range(LINES)]
    files = {
        "text": os.path.join(directory, "text.txt"),
        "small": os.path.join(directory, "small.txt"),
        "huge": os.path.join(directory, "huge.txt"),
        "varied": os.path.join(directory, "varied.txt"),
        "blank": os.path.join(directory, "blank.txt"),
    }
    with open(files["varied"], "wb") as f:
        f.write("".join(varied_line(rng, vocabulary) + "\n" for _ in range(LINES)).encode("latin-1"))
    with open(files["text"], "w") as f:
        f.writelines(lines)
    # Mostly blank: one line of text in ten, the rest empty.
    with open(files["blank"], "w") as f:
        f.writelines(lines[i] if i % 10 == 0 else "\n" for i in range(LINES))
    with open(files["small"], "w") as f:
        f.write("".join(lines)[:1024])
    # The same text, then a hole up to 1 GiB, which takes no disk space.
    with open(files["huge"], "w") as f:
        f.writelines(lines)
        f.truncate(1 << 30)
    return files, lines


def program(name, path):
    return [VIEW, path] if name == "view" else [name, path]


def neutral_environment():
    env = {k: v for k, v in os.environ.items()
           if not k.startswith("LESS") and k not in ("COLORTERM", "TMUX", "STY")}
    env.update(TERM="xterm-256color", LANG="C.UTF-8", LC_ALL="C.UTF-8")
    env.pop("COLUMNS", None)
    env.pop("LINES", None)
    return env


def start(name, path, answers=True):
    """`name` on `path` in an 80x25 pseudo-terminal, which answers status
    requests at once unless told not to."""
    return PtyProgram(program(name, path), neutral_environment(), answers=answers)


def programs():
    return ("view",) + tuple(name for name in PEERS if shutil.which(name))


def alternating(names, i):
    """The programs in turns: each run starts with the next one."""
    k = i % len(names)
    return names[k:] + names[:k]


def first_screen(name, path):
    run = start(name, path)
    received, seconds = run.settle()
    run.close()
    return len(received), seconds


def keys(name, path):
    """First screen, then one key at a time, each until the screen is quiet."""
    run = start(name, path)
    figures = {}
    received, seconds = run.settle()
    figures["first bytes"], figures["first ms"] = len(received), seconds * 1000
    for key in ("pgdn", "pgup", "down", "up", "end"):
        run.send_keys(key)
        figures[key] = len(run.settle()[0])
    figures["memory"] = run.peak_memory_kb()
    run.close()
    return figures


def keys_in_a_row(name, path):
    """IN_A_ROW Downs from the first page, then as many Ups back to it, one
    at a time, each until the screen is quiet: the mean bytes per key. One
    key's bytes depend on the line it brings in, which may be blank."""
    run = start(name, path)
    run.settle()
    figures = {}
    for key in ("down", "up"):
        received = 0
        for _ in range(IN_A_ROW):
            run.send_keys(key)
            received += len(run.settle()[0])
        figures[key + " in a row"] = received / IN_A_ROW
    run.close()
    return figures


def typed_ahead(name, path):
    run = start(name, path)
    run.settle()
    run.send_keys("pgdn", repeat=TYPED_AHEAD)
    received, seconds = run.settle()
    memory = run.peak_memory_kb()
    run.close()
    return len(received), seconds * 1000, memory


def typed_apart(name, path):
    """TYPED_AHEAD PgDn from the first page, each in a write of its own, one
    right after another: the bytes, and the time from the first write until
    quiet."""
    run = start(name, path)
    run.settle()
    key = KEYS["pgdn"][run.application_keys].encode()
    first = time.monotonic()
    for _ in range(TYPED_AHEAD):
        run.send(key)
    last = time.monotonic()
    received, seconds = run.settle()
    run.close()
    return len(received), (last - first + seconds) * 1000


def exiting(name, path):
    """Bytes from the exit key to the program's end."""
    run = start(name, path)
    run.settle()
    run.send_keys(EXIT_KEY[name])
    received, _ = run.until_end()
    run.close()
    return len(received)


def measure(files, runs):
    names = programs()
    samples = {name: {} for name in names}

    def note(name, key, value):
        samples[name].setdefault(key, []).append(value)

    for i in range(runs):
        for name in alternating(names, i):
            figures = keys(name, files["text"])
            typed_bytes, typed_ms, memory = typed_ahead(name, files["text"])
            figures.update({"typed bytes": typed_bytes, "typed ms": typed_ms,
                            "memory": max(figures["memory"], memory)})
            for key, value in figures.items():
                note(name, key, value)
            apart_bytes, apart_ms = typed_apart(name, files["text"])
            note(name, "apart bytes", apart_bytes)
            note(name, "apart ms", apart_ms)
            note(name, "exit bytes", exiting(name, files["text"]))
            for key, value in keys(name, files["blank"]).items():
                note(name, "blank " + key, value)
            for key, value in keys(name, files["varied"]).items():
                note(name, "varied " + key, value)
            for key, value in keys_in_a_row(name, files["varied"]).items():
                note(name, "varied " + key, value)
            for which in ("small", "huge"):
                received, seconds = first_screen(name, files[which])
                note(name, which + " bytes", received)
                note(name, which + " ms", seconds * 1000)
        print(f"  run {i + 1} of {runs} done", file=sys.stderr)
    return {name: {key: statistics.median(values) for key, values in figures.items()}
            for name, figures in samples.items()}


def shows_held_screen(name, screen, lines, key):
    """Whether the screen shows the page HELD presses of `key` away from
    the first."""
    rows = PAGE_ROWS[name]
    top = HELD * (rows if key == "pgdn" else 1)
    if name == "view":  # the page's rows 2-23, its text from column 2
        shown = [screen.row(row, 2, 79).rstrip() for row in range(2, 2 + rows)]
    else:
        shown = [screen.row(row).rstrip() for row in range(1, 1 + rows)]
    return shown == [line.rstrip() for line in lines[top:top + rows]]


def held_over(name, path, lines, bits, delay, key, answers=True):
    """Presses `key` HELD times, HELD_RATE a second, once the first screen
    has crossed a link of `bits` a second and `delay` seconds each way.
    Returns the bytes, the seconds from the last press to the last byte on
    the screen, and whether the screen is right."""
    run = start(name, path, answers=False)
    link = Link(run, bits, delay, answers)
    link.relay()  # the first screen
    sequence = KEYS[key][run.application_keys].encode()
    last = (HELD - 1) / HELD_RATE
    received, seconds = link.relay([(i / HELD_RATE, sequence) for i in range(HELD)])
    screen = replay(link.received, any_sequence=True, tool=TERM_REPLAY)
    correct = shows_held_screen(name, screen, lines, key)
    run.close()
    return received, seconds - last, correct


def floor_after_last(bits, delay, key_bytes, frame_bytes):
    """The least time from the last press to a settled screen any program
    could need, where the last page differs from the one before in
    `frame_bytes` cells: the key up and those cells down, each across the
    delay and at the link's rate. (Held Down has no such floor: 30 new rows
    over a slow link need more than the second the presses take.)"""
    return 2 * delay + (key_bytes + frame_bytes) * 10 / bits


def slow_links(files, lines, runs):
    """Held Down and PgDn over each link of LINK_CASES, and PgDn over 9600
    bit/s to a terminal that never answers: medians of bytes and settle
    time, and whether every run ended on the right screen."""
    out = {}
    names = programs()
    for i in range(runs):
        for case in LINK_CASES:
            for name in alternating(names, i):
                bits, delay, key, answers = case
                received, seconds, correct = held_over(name, files["text"], lines, bits, delay, key, answers)
                figures = out.setdefault(case + (name,), {"bytes": [], "s": [], "correct": True})
                figures["bytes"].append(received)
                figures["s"].append(seconds)
                figures["correct"] &= correct
        print(f"  links: run {i + 1} of {runs} done", file=sys.stderr)
    return {key: {"bytes": statistics.median(f["bytes"]), "s": statistics.median(f["s"]),
                  "correct": f["correct"]} for key, f in out.items()}


def silent_terminal(name, path):
    """A terminal that never answers, with no link between: the seconds
    from the first key to its frame, and from the exit key to the end."""
    run = start(name, path, answers=False)
    run.settle()
    run.send_keys("down")
    _, first = run.settle()
    run.send_keys(EXIT_KEY[name])
    _, leaving = run.until_end()
    run.close()
    return first, leaving


def silent_early_exit(name, path):
    """A terminal that never answers: the exit key EARLY_EXIT seconds after
    the start, before an answer to the first frame's requests is overdue;
    the seconds from the key to the end."""
    run = start(name, path, answers=False)
    time.sleep(max(0.0, run.started + EARLY_EXIT - time.monotonic()))
    run.send_keys(EXIT_KEY[name])
    _, leaving = run.until_end()
    run.close()
    return leaving


def silent(files, runs):
    samples = {}
    names = programs()
    for i in range(runs):
        for name in alternating(names, i):
            first, leaving = silent_terminal(name, files["text"])
            samples.setdefault((name, "first key"), []).append(first)
            samples.setdefault((name, "exit"), []).append(leaving)
            samples.setdefault((name, "early exit"), []).append(silent_early_exit(name, files["text"]))
    return {key: statistics.median(values) for key, values in samples.items()}


# Writes the lines of a file to standard output, `rate` a second, each as
# soon as it is due.
PRODUCER = """
import sys, time
path, rate = sys.argv[1], float(sys.argv[2])
start = time.monotonic()
with open(path, "rb") as f:
    for i, line in enumerate(f):
        time.sleep(max(0.0, start + i / rate - time.monotonic()))
        sys.stdout.buffer.write(line)
        sys.stdout.buffer.flush()
"""


def from_producer(name, path, first_line, rate):
    """`producer | name`, the producer writing `rate` lines a second: the
    seconds from the start until the first line shows."""
    import shlex
    producer = " ".join(shlex.quote(a) for a in (sys.executable, "-c", PRODUCER, path, str(rate)))
    viewer = VIEW if name == "view" else name
    run = PtyProgram(["sh", "-c", f"{producer} | {shlex.quote(viewer)}"], neutral_environment())
    wanted = first_line[:24].encode()
    try:
        run.read_while(lambda out: wanted not in out, f"first line from {name}", within=PRODUCER_LIMIT)
        seconds = time.monotonic() - run.started
    finally:
        # The shell, the producer and the program are one process group.
        try:
            os.killpg(run.pid, 9)
        except ProcessLookupError:
            pass
        run.close()
    return seconds


def producer(files, lines, runs):
    samples = {}
    names = programs()
    for i in range(runs):
        for rate in PRODUCER_RATES:
            for name in alternating(names, i):
                samples.setdefault((name, rate), []).append(from_producer(name, files["text"], lines[0], rate))
        print(f"  producer: run {i + 1} of {runs} done", file=sys.stderr)
    return {key: statistics.median(values) for key, values in samples.items()}


def cpu_per_key(name, path, keys):
    """Microseconds of CPU (user and system) per key, for each of `keys`:
    CPU_KEYS keys in all, each answered before the next is sent, in blocks
    that turn back before either end of the file."""
    run = start(name, path)
    run.settle()
    used = {key: 0.0 for key in keys}
    count = {key: 0 for key in keys}
    sent = 0
    while sent < CPU_KEYS:
        for key in keys:
            block = min(CPU_BLOCK[key], CPU_KEYS - sent)
            before = run.cpu_seconds()
            for _ in range(block):
                run.press(key)
            used[key] += run.cpu_seconds() - before
            count[key] += block
            sent += block
    run.close()
    return {key: used[key] / count[key] * 1e6 for key in keys if count[key]}


def cpu(files, runs):
    """CPU per key: (min, median, max) over the runs."""
    samples = {}
    names = programs()
    for i in range(runs):
        for name in alternating(names, i):
            for keys in (("down", "up"), ("pgdn", "pgup")):
                for key, value in cpu_per_key(name, files["text"], keys).items():
                    samples.setdefault((name, key), []).append(value)
        print(f"  CPU per key: run {i + 1} of {runs} done", file=sys.stderr)
    return {key: (min(values), statistics.median(values), max(values)) for key, values in samples.items()}


def stripped_size(path):
    with tempfile.TemporaryDirectory() as directory:
        stripped = os.path.join(directory, "stripped")
        subprocess.run(["strip", "-o", stripped, path], check=True)
        return os.path.getsize(stripped)


def page_floor(lines, first, second):
    """Bytes of the cells that differ between two pages of view's page area."""
    def cells(top):
        rows = [lines[top + r].rstrip("\n") if top + r < len(lines) else "" for r in range(22)]
        return [row.ljust(78) for row in rows]
    before, after = cells(first), cells(second)
    return sum(1 for a, b in zip(before, after) for x, y in zip(a, b) if x != y)


def row(label, values, unit="", digits=0, ratio=None):
    """A row of the table: `values` maps each program to its figure, or to
    text; view's against less's makes the ratio, unless it is given."""
    def cell(value):
        return value if isinstance(value, str) else f"{value:,.{digits}f}{unit}"
    view, less = values.get("view"), values.get("less")
    numbers = isinstance(view, (int, float)) and isinstance(less, (int, float))
    if ratio is None:
        ratio = f"{view / less:.2f}" if numbers and less else "-"
    return f"| {label} | " + " | ".join(cell(values[n]) if n in values else "" for n in programs()) + f" | {ratio} |"


def spread(figures, digits=1):
    """A median with its minimum and maximum: 56.1 (52.0-60.3)."""
    low, median, high = figures
    return f"{median:,.{digits}f} ({low:,.{digits}f}-{high:,.{digits}f}) µs"


def table_head():
    names = programs()
    return ["| Measure (median) | " + " | ".join(names) + " | view/less |",
            "|---|" + "---:|" * len(names) + "---:|"]


def screen_rows(m, lines):
    s = m["screens"]
    names = list(s)
    def each(key, scale=1.0):
        return {n: s[n][key] * scale for n in names}
    floor = page_floor(lines, 0, 22)
    out = []
    out.append(row("First screen, 240 KB file: bytes", each("first bytes")))
    out.append(row("First screen, 240 KB file: time", each("first ms"), " ms", 1))
    out.append(row("First screen, 1 KB file: bytes", each("small bytes")))
    out.append(row("First screen, 1 KB file: time", each("small ms"), " ms", 1))
    out.append(row("First screen, 1 GB sparse file: time", each("huge ms"), " ms", 1))
    out.append(row("Start-up, 1 GB against 240 KB (ratio; view keeps at most 3,125 pieces, about 240 KB "
                   "of 77-character lines, so it reads the first 240 KB of the 1 GB file)",
                   {n: s[n]["huge ms"] / s[n]["first ms"] for n in names}, "", 2))
    for key, label in (("pgdn", "PgDn"), ("pgup", "PgUp"), ("down", "Down"), ("up", "Up"), ("end", "End")):
        out.append(row(f"{label}: bytes", each(key)))
    out.append(row("Text rows a page shows", {n: PAGE_ROWS[n] for n in names}))
    for key, label in (("pgdn", "PgDn"), ("pgup", "PgUp")):
        out.append(row(f"{label}: bytes per text row", {n: s[n][key] / PAGE_ROWS[n] for n in names}, "", 1))
    out.append(f"| PgDn: view's bytes over the floor of {floor:,} (cells that change) "
               f"| {s['view']['pgdn'] / floor - 1:+.1%} |" + " |" * len(names))
    out.append(row("Lines of 0-150 characters: first screen, bytes", each("varied first bytes")))
    for key, label in (("pgdn", "PgDn"), ("pgup", "PgUp"), ("down", "Down"), ("up", "Up")):
        out.append(row(f"Lines of 0-150 characters: {label}, bytes", each("varied " + key)))
    for key, label in (("down", "Down"), ("up", "Up")):
        out.append(row(f"Lines of 0-150 characters: {label}, mean bytes of {IN_A_ROW} in a row",
                       each(f"varied {key} in a row"), "", 1))
    out.append(row(f"{TYPED_AHEAD} PgDn typed ahead: bytes", each("typed bytes")))
    out.append(row(f"{TYPED_AHEAD} PgDn typed ahead: bytes, in frames of one PgDn",
                   {n: s[n]["typed bytes"] / s[n]["pgdn"] for n in names}, "", 2))
    out.append(row(f"{TYPED_AHEAD} PgDn typed ahead: time until quiet", each("typed ms"), " ms", 1))
    out.append(row(f"{TYPED_AHEAD} PgDn in {TYPED_AHEAD} writes, one after another: bytes", each("apart bytes")))
    out.append(row(f"{TYPED_AHEAD} PgDn in {TYPED_AHEAD} writes, one after another: bytes, in frames of one PgDn",
                   {n: s[n]["apart bytes"] / s[n]["pgdn"] for n in names}, "", 2))
    out.append(row(f"{TYPED_AHEAD} PgDn in {TYPED_AHEAD} writes, one after another: time from the first until quiet",
                   each("apart ms"), " ms", 1))
    out.append(row("Mostly blank lines (one in ten has text): first screen, bytes", each("blank first bytes")))
    out.append(row("Mostly blank lines (one in ten has text): first screen, time", each("blank first ms"), " ms", 1))
    for key, label in (("pgdn", "PgDn"), ("down", "Down"), ("up", "Up")):
        out.append(row(f"Mostly blank lines (one in ten has text): {label}, bytes", each("blank " + key)))
    out.append(row("Exit key to the end: bytes", each("exit bytes")))
    out.append(row("Stripped binary", {n: m["size"][n] / 1024 for n in names}, " KB"))
    out.append(row("Peak resident memory (VmHWM)", each("memory"), " KB"))
    return out


def cpu_rows(m):
    out = []
    c = m["cpu"]
    names = sorted({n for n, _ in c}, key=programs().index)
    for key, label in (("down", "Down"), ("up", "Up"), ("pgdn", "PgDn"), ("pgup", "PgUp")):
        values = {n: spread(c[(n, key)]) for n in names}
        ratio = c[("view", key)][1] / c[("less", key)][1]
        out.append(row(f"CPU per {label} (user+sys), median (min-max)", values, ratio=f"{ratio:.2f}"))
    for key, label in (("pgdn", "PgDn"), ("pgup", "PgUp")):
        out.append(row(f"CPU per {label} per text row", {n: c[(n, key)][1] / PAGE_ROWS[n] for n in names},
                       " µs", 2))
    return out


def link_rows(m, lines):
    out = []
    links = m["links"]
    names = sorted({k[-1] for k in links}, key=programs().index)
    label = {"down": "Down", "pgdn": "PgDn"}
    for (bits, delay, key, answers) in sorted({k[:4] for k in links},
                                              key=lambda c: (not c[3], -c[0], -c[1], c[2])):
        figures = {n: links[(bits, delay, key, answers, n)] for n in names}
        each_way = f"{delay * 1000:.0f} ms each way" if delay else "no delay"
        where = f"{HELD} {label[key]} held, {bits:,} bit/s, {each_way}"
        if not answers:
            where += ", terminal never answers"
        out.append(row(f"{where}: time from the last press to settled", {n: f["s"] for n, f in figures.items()},
                       " s", 3))
        if key == "pgdn":
            least = floor_after_last(bits, delay, len(KEYS[key][1]), page_floor(lines, (HELD - 1) * 22, HELD * 22))
            out.append(f"| {where}: view against the least any program needs ({least:.3f} s) "
                       f"| {figures['view']['s'] / least:.2f} |" + " |" * len(names))
        out.append(row(f"{where}: bytes", {n: f["bytes"] for n, f in figures.items()}))
        wrong = [n for n, f in figures.items() if not f["correct"]]
        out.append(f"| {where}: final screen | {'WRONG: ' + ', '.join(wrong) if wrong else 'all right'} |"
                   + " |" * len(names))
    return out


def silent_rows(m):
    q = m["silent"]
    names = sorted({n for n, _ in q}, key=programs().index)
    return [row("Terminal that never answers: first key to its frame",
                {n: q[(n, "first key")] * 1000 for n in names}, " ms", 1),
            row("Terminal that never answers: exit key to the end",
                {n: q[(n, "exit")] * 1000 for n in names}, " ms", 1),
            row(f"Terminal that never answers: exit key {EARLY_EXIT * 1000:.0f} ms after the start, to the end",
                {n: q[(n, "early exit")] * 1000 for n in names}, " ms", 1)]


def producer_rows(m):
    p = m["producer"]
    names = sorted({n for n, _ in p}, key=programs().index)
    return [row(f"A slow producer piped in, {rate:,} lines a second: time to the first line shown",
                {n: p[(n, rate)] for n in names}, " s", 3) for rate in PRODUCER_RATES]


def table(m, lines):
    out = table_head()
    if "screens" in m:
        out += screen_rows(m, lines)
    if "cpu" in m:
        out += cpu_rows(m)
    if "silent" in m:
        out += silent_rows(m)
    if "producer" in m:
        out += producer_rows(m)
    if "links" in m:
        out += link_rows(m, lines)
    return "\n".join(out)


def machine():
    facts = {}
    try:
        for line in subprocess.run(["lscpu"], capture_output=True, text=True).stdout.splitlines():
            key, _, value = line.partition(":")
            facts[key.strip()] = value.strip()
    except OSError:
        pass
    cpu = facts.get("Model name") or platform.processor()
    cpus = facts.get("CPU(s)") or str(os.cpu_count())
    guest = f", {facts['Hypervisor vendor']} guest" if "Hypervisor vendor" in facts else ""
    less = subprocess.run(["less", "--version"], capture_output=True, text=True).stdout.splitlines()[0]
    return f"{cpu}, {cpus} CPUs{guest}, Linux {platform.release()} {platform.machine()}, {less}"


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--runs", type=int, default=15, help="runs of each program (default 15)")
    parser.add_argument("--slow-runs", type=int, default=3, help="runs over the links (default 3)")
    parser.add_argument("--cpu-runs", type=int, default=7, help="runs of the CPU count (default 7)")
    parser.add_argument("--parts", nargs="+", choices=PARTS, default=list(PARTS),
                        help="what to measure (default all): screens and keys, CPU per key, "
                             "held keys over links, a terminal that never answers, a slow producer")
    args = parser.parse_args()
    if not shutil.which("less"):
        sys.exit("less is not installed; on Debian or Ubuntu: apt-get install less")
    print("building view in Release ...", file=sys.stderr)
    build()
    measured = {}
    with tempfile.TemporaryDirectory(prefix="viewbench.") as directory:
        files, lines = make_files(directory)
        if "screens" in args.parts:
            measured["screens"] = measure(files, args.runs)
            measured["size"] = {n: stripped_size(VIEW if n == "view" else shutil.which(n)) for n in programs()}
        if "cpu" in args.parts:
            measured["cpu"] = cpu(files, args.cpu_runs)
        if "silent" in args.parts:
            measured["silent"] = silent(files, args.runs)
        if "producer" in args.parts:
            measured["producer"] = producer(files, lines, args.slow_runs)
        if "links" in args.parts:
            measured["links"] = slow_links(files, lines, args.slow_runs)
    print(f"Machine: {machine()}")
    print(f"Medians of {args.runs} runs each ({args.cpu_runs} of the CPU count, {args.slow_runs} over links), "
          "in turns; terminal 80x25, TERM=xterm-256color.\n")
    print(table(measured, lines))


if __name__ == "__main__":
    main()
