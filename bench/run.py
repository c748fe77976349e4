#!/usr/bin/env python3
"""view against less, side by side, in a pseudo-terminal of 80x25.

Builds view in Release (build-release/), generates the files in a temporary
directory, and runs both programs alternately, RUNS times each, on the same
work. Prints a table of medians: bytes the terminal received and the time
they took, peak resident memory, and the ratio of view to less.

    python3 bench/run.py [--runs N]

Needs Python 3, CMake, a C++ compiler and less (apt-get install less).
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

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from ptydriver import KEYS, Run  # noqa: E402
from slowlink import Link  # noqa: E402

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
BUILD = os.path.join(ROOT, "build-release")
VIEW = os.path.join(BUILD, "view", "view")

LINES, WIDTH = 3125, 76
TYPED_AHEAD = 100
PAGE_ROWS = {"view": 22, "less": 24}  # rows of text a page of each shows
EXIT_KEY = {"view": "f5", "less": "q"}
HELD, HELD_RATE = 30, 30  # PgDn held: presses, and presses a second
LINKS = (9600, 56000)  # bits a second
MODELS = {False: "writes never block", True: "writes block"}
CPU_KEYS = 10_000
CPU_BLOCK = {"down": 2000, "up": 2000, "pgdn": 100, "pgup": 100}  # keys in a row before turning back


def build():
    subprocess.run(["cmake", "-S", ROOT, "-B", BUILD, "-DCMAKE_BUILD_TYPE=Release",
                    "-DBUILD_TESTING=OFF"], check=True, stdout=subprocess.DEVNULL)
    subprocess.run(["cmake", "--build", BUILD, "--target", "view", "-j", str(os.cpu_count() or 2)],
                   check=True, stdout=subprocess.DEVNULL)


def words(rng):
    """Lowercase words of 1 to 10 letters: text-like, no two lines alike."""
    letters = "abcdefghijklmnopqrstuvwxyz"
    return ["".join(rng.choice(letters) for _ in range(rng.randint(1, 10))) for _ in range(3000)]


def textline(rng, vocabulary):
    line = ""
    while len(line) < WIDTH:
        line += rng.choice(vocabulary) + " "
    return line[:WIDTH - 1] + rng.choice("abcdefghijklmnopqrstuvwxyz.,;")


def variedline(rng, vocabulary):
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


def makefiles(directory):
    rng = random.Random(20240601)
    vocabulary = words(rng)
    lines = [textline(rng, vocabulary) + "\n" for _ in range(LINES)]
    files = {
        "text": os.path.join(directory, "text.txt"),
        "small": os.path.join(directory, "small.txt"),
        "huge": os.path.join(directory, "huge.txt"),
        "varied": os.path.join(directory, "varied.txt"),
    }
    with open(files["varied"], "wb") as f:
        f.write("".join(variedline(rng, vocabulary) + "\n" for _ in range(LINES)).encode("latin-1"))
    with open(files["text"], "w") as f:
        f.writelines(lines)
    with open(files["small"], "w") as f:
        f.write("".join(lines)[:1024])
    # The same text, then a hole up to 1 GiB, which takes no disk space.
    with open(files["huge"], "w") as f:
        f.writelines(lines)
        f.truncate(1 << 30)
    return files, lines


def program(name, path):
    return [VIEW, path] if name == "view" else ["less", path]


def firstscreen(name, path):
    run = Run(program(name, path))
    received, seconds = run.settle()
    run.close()
    return len(received), seconds


def keys(name, path):
    """First screen, then one key at a time, each until the screen is quiet."""
    run = Run(program(name, path))
    figures = {}
    received, seconds = run.settle()
    figures["first bytes"], figures["first ms"] = len(received), seconds * 1000
    for key in ("pgdn", "pgup", "down", "up", "end"):
        run.send(key)
        figures[key] = len(run.settle()[0])
    figures["memory"] = run.peak_memory_kb()
    run.close()
    return figures


def typedahead(name, path):
    run = Run(program(name, path))
    run.settle()
    run.send("pgdn", repeat=TYPED_AHEAD)
    received, seconds = run.settle()
    memory = run.peak_memory_kb()
    run.close()
    return len(received), seconds * 1000, memory


def exiting(name, path):
    """Bytes from the exit key to the program's end."""
    run = Run(program(name, path))
    run.settle()
    run.send(EXIT_KEY[name])
    received = run.until_end()
    run.close()
    return len(received)


def measure(files, runs):
    samples = {name: {} for name in ("view", "less")}

    def note(name, key, value):
        samples[name].setdefault(key, []).append(value)

    for i in range(runs):
        order = ("view", "less") if i % 2 == 0 else ("less", "view")
        for name in order:
            figures = keys(name, files["text"])
            typed_bytes, typed_ms, memory = typedahead(name, files["text"])
            figures.update({"typed bytes": typed_bytes, "typed ms": typed_ms,
                            "memory": max(figures["memory"], memory)})
            for key, value in figures.items():
                note(name, key, value)
            note(name, "exit bytes", exiting(name, files["text"]))
            for key, value in keys(name, files["varied"]).items():
                note(name, "varied " + key, value)
            for which in ("small", "huge"):
                received, seconds = firstscreen(name, files[which])
                note(name, which + " bytes", received)
                note(name, which + " ms", seconds * 1000)
        print(f"  run {i + 1} of {runs} done", file=sys.stderr)
    return {name: {key: statistics.median(values) for key, values in figures.items()}
            for name, figures in samples.items()}


def showsheldpage(name, screen, lines):
    """Whether the screen shows the page HELD PgDn away from the first."""
    rows = PAGE_ROWS[name]
    top = HELD * rows
    if name == "view":  # the page's rows 2-23, its text from column 2
        shown = ["".join(screen.cells[row][1:79]).rstrip() for row in range(1, 1 + rows)]
    else:
        shown = [screen.text(row) for row in range(1, 1 + rows)]
    return shown == [line.rstrip() for line in lines[top:top + rows]]


def heldover(name, path, lines, bits, writes_block):
    run = Run(program(name, path), answers=False)
    link = Link(run, bits, writes_block)
    link.relay()  # the first screen
    key = KEYS["pgdn"][run.application_keys].encode()
    received, seconds = link.relay([(i / HELD_RATE, key) for i in range(HELD)])
    correct = showsheldpage(name, link.screen, lines)
    run.close()
    return received, seconds, correct


def slowlinks(files, lines, runs):
    """Held PgDn over each link in each model: medians of bytes and settle
    time, and whether every run ended on the right screen."""
    out = {}
    for i in range(runs):
        order = ("view", "less") if i % 2 == 0 else ("less", "view")
        for bits in LINKS:
            for writes_block in MODELS:
                for name in order:
                    received, seconds, correct = heldover(name, files["text"], lines, bits, writes_block)
                    figures = out.setdefault((bits, writes_block, name), {"bytes": [], "s": [], "correct": True})
                    figures["bytes"].append(received)
                    figures["s"].append(seconds)
                    figures["correct"] &= correct
        print(f"  slow links: run {i + 1} of {runs} done", file=sys.stderr)
    return {key: {"bytes": statistics.median(f["bytes"]), "s": statistics.median(f["s"]),
                  "correct": f["correct"]} for key, f in out.items()}


def cpuperkey(name, path, keys):
    """Microseconds of CPU (user and system) per key, for each of `keys`:
    CPU_KEYS keys in all, each answered before the next is sent, in blocks
    that turn back before either end of the file."""
    run = Run(program(name, path))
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
    samples = {}
    for i in range(runs):
        order = ("view", "less") if i % 2 == 0 else ("less", "view")
        for name in order:
            for keys in (("down", "up"), ("pgdn", "pgup")):
                for key, value in cpuperkey(name, files["text"], keys).items():
                    samples.setdefault((name, key), []).append(value)
        print(f"  CPU per key: run {i + 1} of {runs} done", file=sys.stderr)
    return {key: statistics.median(values) for key, values in samples.items()}


def strippedsize(path):
    with tempfile.TemporaryDirectory() as directory:
        stripped = os.path.join(directory, "stripped")
        subprocess.run(["strip", "-o", stripped, path], check=True)
        return os.path.getsize(stripped)


def pagefloor(lines, first, second):
    """Bytes of the cells that differ between two pages of view's page area."""
    def cells(top):
        rows = [lines[top + r].rstrip("\n") if top + r < len(lines) else "" for r in range(22)]
        return [row.ljust(78) for row in rows]
    before, after = cells(first), cells(second)
    return sum(1 for a, b in zip(before, after) for x, y in zip(a, b) if x != y)


def row(label, view, less, unit="", digits=0):
    ratio = f"{view / less:.2f}" if less else "-"
    return f"| {label} | {view:,.{digits}f}{unit} | {less:,.{digits}f}{unit} | {ratio} |"


def table(m, lines):
    v, l = m["view"], m["less"]
    floor = pagefloor(lines, 0, 22)
    out = ["| Measure (median) | view | less | view/less |", "|---|---:|---:|---:|"]
    out.append(row("First screen, 240 KB file: bytes", v["first bytes"], l["first bytes"]))
    out.append(row("First screen, 240 KB file: time", v["first ms"], l["first ms"], " ms", 1))
    out.append(row("First screen, 1 KB file: bytes", v["small bytes"], l["small bytes"]))
    out.append(row("First screen, 1 KB file: time", v["small ms"], l["small ms"], " ms", 1))
    out.append(row("First screen, 1 GB sparse file: time", v["huge ms"], l["huge ms"], " ms", 1))
    out.append(row("Start-up, 1 GB against 240 KB (ratio)", v["huge ms"] / v["first ms"],
                   l["huge ms"] / l["first ms"], "", 2))
    for key, label in (("pgdn", "PgDn"), ("pgup", "PgUp"), ("down", "Down"), ("up", "Up"), ("end", "End")):
        out.append(row(f"{label}: bytes", v[key], l[key]))
    out.append(row("PgDn: bytes per text row", v["pgdn"] / PAGE_ROWS["view"],
                   l["pgdn"] / PAGE_ROWS["less"], "", 1))
    out.append(f"| PgDn: view's bytes over the floor of {floor:,} (cells that change) "
               f"| {v['pgdn'] / floor - 1:+.1%} | | |")
    out.append(row("Lines of 0-150 characters: first screen, bytes", v["varied first bytes"], l["varied first bytes"]))
    for key, label in (("pgdn", "PgDn"), ("pgup", "PgUp"), ("down", "Down"), ("up", "Up")):
        out.append(row(f"Lines of 0-150 characters: {label}, bytes", v["varied " + key], l["varied " + key]))
    out.append(row(f"{TYPED_AHEAD} PgDn typed ahead: bytes", v["typed bytes"], l["typed bytes"]))
    out.append(row(f"{TYPED_AHEAD} PgDn typed ahead: bytes, in frames of one PgDn",
                   v["typed bytes"] / v["pgdn"], l["typed bytes"] / l["pgdn"], "", 2))
    out.append(row(f"{TYPED_AHEAD} PgDn typed ahead: time until quiet", v["typed ms"], l["typed ms"], " ms", 1))
    out.append(row("Exit key to the end: bytes", v["exit bytes"], l["exit bytes"]))
    out.append(row("Stripped binary", m["size"]["view"] / 1024, m["size"]["less"] / 1024, " KB"))
    out.append(row("Peak resident memory (VmHWM)", v["memory"], l["memory"], " KB"))
    for key, label in (("down", "Down"), ("up", "Up"), ("pgdn", "PgDn"), ("pgup", "PgUp")):
        out.append(row(f"CPU per {label} (user+sys)", m["cpu"][("view", key)], m["cpu"][("less", key)], " µs", 1))
    for bits in LINKS:
        for writes_block, model in MODELS.items():
            fv, fl = m["slow"][(bits, writes_block, "view")], m["slow"][(bits, writes_block, "less")]
            where = f"{HELD} PgDn held, {bits:,} bit/s, {model}"
            out.append(row(f"{where}: time to settle", fv["s"], fl["s"], " s", 2))
            out.append(row(f"{where}: bytes", fv["bytes"], fl["bytes"]))
            screens = ", ".join(f"{n} {'right' if f['correct'] else 'WRONG'}" for n, f in (("view", fv), ("less", fl)))
            out.append(f"| {where}: final screen | {screens} | | |")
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
    parser.add_argument("--slow-runs", type=int, default=3, help="runs over the slow links (default 3)")
    parser.add_argument("--cpu-runs", type=int, default=3, help="runs of the CPU count (default 3)")
    args = parser.parse_args()
    if not shutil.which("less"):
        sys.exit("less is not installed; on Debian or Ubuntu: apt-get install less")
    print("building view in Release ...", file=sys.stderr)
    build()
    with tempfile.TemporaryDirectory(prefix="viewbench.") as directory:
        files, lines = makefiles(directory)
        measured = measure(files, args.runs)
        measured["cpu"] = cpu(files, args.cpu_runs)
        measured["slow"] = slowlinks(files, lines, args.slow_runs)
    measured["size"] = {"view": strippedsize(VIEW), "less": strippedsize(shutil.which("less"))}
    print(f"Machine: {machine()}")
    print(f"Medians of {args.runs} runs each ({args.cpu_runs} of the CPU count, {args.slow_runs} over slow links), "
          "alternating; terminal 80x25, TERM=xterm-256color.\n")
    print(table(measured, lines))


if __name__ == "__main__":
    main()
