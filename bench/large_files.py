# SPDX-License-Identifier: MIT
# bench/program --large: rle16 against lz4 -1 on large files under each
# setting of transparent huge pages, and rle16's start-up on a small file
# against an earlier build. Prints a Markdown report on standard output.
#
#   large_files.py RLE16 PICTURES WORK RUNS [AGAINST]
#
# The files and the programs' outputs go to /dev/shm when it has room for
# them (RLE16_BENCH_LARGE_WORK names another folder): in memory, as files
# in the page cache are, so that a disk's writeback, which twenty runs of
# gigabytes set going, does not come into the times.
import os
import shutil
import statistics
import subprocess
import sys
import time

rle16, pictures, work, runs = sys.argv[1], sys.argv[2], sys.argv[3], int(sys.argv[4])
against = sys.argv[5] if len(sys.argv) > 5 else ""
MIB = 1 << 20
work = os.environ.get("RLE16_BENCH_LARGE_WORK", "")
if not work and os.path.isdir("/dev/shm") and shutil.disk_usage("/dev/shm").free > 9 * 1024 * MIB:
    work = "/dev/shm/rle16-bench-large"
work = work or sys.argv[3]
os.makedirs(work, exist_ok=True)
THP = "/sys/kernel/mm/transparent_hugepage"


def make(name, sources, size):
    """A file of `size` bytes: the BMPs `sources` laid end to end, repeated."""
    path = os.path.join(work, name)
    if os.path.exists(path) and os.path.getsize(path) == size:
        return path
    data = b"".join(open(os.path.join(pictures, s), "rb").read() for s in sources)
    with open(path, "wb") as f:
        left = size
        while left > 0:
            piece = data[:left]
            f.write(piece)
            left -= len(piece)
    return path


def warm(path):
    """The file in the page cache, as the runs find it."""
    with open(path, "rb") as f:
        while f.read(64 * MIB):
            pass


def timed(command):
    """Wall time of one run in the work folder (rle16 takes its file from there)."""
    start = time.perf_counter()
    subprocess.run(command, check=True, cwd=work, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return time.perf_counter() - start


def setting(name):
    """The setting in force: the bracketed word of the file."""
    text = open(os.path.join(THP, name)).read()
    return text[text.index("[") + 1:text.index("]")]


def can_set():
    try:
        for name in ("enabled", "defrag"):
            with open(os.path.join(THP, name), "w") as f:
                f.write(setting(name))
        return True
    except OSError:
        return False


def put(name, value):
    with open(os.path.join(THP, name), "w") as f:
        f.write(value)


screens = sorted(f for f in os.listdir(pictures) if f.startswith("ui-"))
photos = sorted(f for f in os.listdir(pictures) if f.startswith("photo-"))
files = []
for kind, sources in (("screenshots", screens), ("photographs", photos)):
    for size in (512 * MIB, 2048 * MIB):
        name = f"{kind}-{size // MIB}m.bin"
        files.append((f"{size // MIB} MiB of {kind}", make(name, sources, size)))

settings = [(None, None)]
settable = os.path.isdir(THP) and can_set()
if settable:
    settings = [("always", d) for d in ("always", "defer", "madvise")] + [("madvise", None), ("never", None)]
    # RLE16_BENCH_LARGE_SETTINGS="always,defer never": only those.
    only = os.environ.get("RLE16_BENCH_LARGE_SETTINGS", "").split()
    if only:
        settings = [s for s in settings if ",".join(x for x in s if x) in only or s[0] in only]
before = (setting("enabled"), setting("defrag")) if os.path.isdir(THP) else None

print(f"{runs} runs of each program on each file, alternated, warm page cache; wall time of the whole process;")
print(f"files and outputs in {work}.")
print("The slowest run against the median shows stalls: the goal is no run over 2x.")
if not settable:
    print("Transparent huge pages could not be set here: the table is for the setting in force.")
print()
print("| huge pages (enabled, defrag) | file | rle16 median | lz4 -1 median | rle16 / lz4 | rle16 slowest / median | lz4 slowest / median |")
print("|---|---|---:|---:|---:|---:|---:|")
try:
    for enabled, defrag in settings:
        if enabled is not None:
            put("enabled", enabled)
            if defrag is not None:
                put("defrag", defrag)
        shown = f"{setting('enabled')}, {setting('defrag')}" if before else "as set"
        if enabled in ("madvise", "never"):
            shown = f"{enabled} (defrag {setting('defrag')}: no effect without the advice)"
        for label, path in files:
            warm(path)
            ours, theirs = [], []
            for _ in range(runs):
                ours.append(timed([rle16, os.path.basename(path)]))
                theirs.append(timed(["lz4", "-1", "-q", "-f", path, path + ".lz4"]))
            os.remove(path + ".out")
            os.remove(path + ".lz4")
            a, b = statistics.median(ours), statistics.median(theirs)
            print(f"| {shown} | {label} | {a:.3f} s | {b:.3f} s | {a / b:.2f}x | {max(ours) / a:.2f}x | {max(theirs) / b:.2f}x |",
                  flush=True)
finally:
    if before and settable:
        put("enabled", before[0])
        put("defrag", before[1])

if against:
    small = os.path.join(work, "small.bmp")
    with open(os.path.join(pictures, screens[0]), "rb") as f:
        data = f.read(100_000)
    with open(small, "wb") as f:
        f.write(data)
    ours, theirs = [], []
    for _ in range(200):
        ours.append(timed([rle16, "small.bmp", "-h"]))
        theirs.append(timed([against, "small.bmp", "-h"]))
    a, b = statistics.median(ours), statistics.median(theirs)
    print()
    print(f"Start-up, a 100 KB BMP (-h), 200 runs each, alternated: this rle16 {a * 1000:.2f} ms, "
          f"the earlier one {b * 1000:.2f} ms (medians), {a / b:.2f}x.")
