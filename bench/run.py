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
from ptydriver import Run  # noqa: E402

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
BUILD = os.path.join(ROOT, "build-release")
VIEW = os.path.join(BUILD, "view", "view")

LINES, WIDTH = 3125, 76
TYPED_AHEAD = 100
PAGE_ROWS = {"view": 22, "less": 24}  # rows of text a page of each shows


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


def makefiles(directory):
    rng = random.Random(20240601)
    vocabulary = words(rng)
    lines = [textline(rng, vocabulary) + "\n" for _ in range(LINES)]
    files = {
        "text": os.path.join(directory, "text.txt"),
        "small": os.path.join(directory, "small.txt"),
        "huge": os.path.join(directory, "huge.txt"),
    }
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
            for which in ("small", "huge"):
                received, seconds = firstscreen(name, files[which])
                note(name, which + " bytes", received)
                note(name, which + " ms", seconds * 1000)
        print(f"  run {i + 1} of {runs} done", file=sys.stderr)
    return {name: {key: statistics.median(values) for key, values in figures.items()}
            for name, figures in samples.items()}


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
    out.append(row(f"{TYPED_AHEAD} PgDn typed ahead: bytes", v["typed bytes"], l["typed bytes"]))
    out.append(row(f"{TYPED_AHEAD} PgDn typed ahead: bytes, in frames of one PgDn",
                   v["typed bytes"] / v["pgdn"], l["typed bytes"] / l["pgdn"], "", 2))
    out.append(row(f"{TYPED_AHEAD} PgDn typed ahead: time until quiet", v["typed ms"], l["typed ms"], " ms", 1))
    out.append(row("Peak resident memory (VmHWM)", v["memory"], l["memory"], " KB"))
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
    args = parser.parse_args()
    if not shutil.which("less"):
        sys.exit("less is not installed; on Debian or Ubuntu: apt-get install less")
    print("building view in Release ...", file=sys.stderr)
    build()
    with tempfile.TemporaryDirectory(prefix="viewbench.") as directory:
        files, lines = makefiles(directory)
        measured = measure(files, args.runs)
    print(f"Machine: {machine()}")
    print(f"Medians of {args.runs} runs each, alternating; terminal 80x25, TERM=xterm-256color.\n")
    print(table(measured, lines))


if __name__ == "__main__":
    main()
