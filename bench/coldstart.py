#!/usr/bin/env python3
"""A cold start, every cache dropped before each start (the program, its
libraries, Qt's plugins, the fonts and the pictures all come from the disk):

  - a page of glyphs: Orbisa in a folder of 50 bitmaps of 1024 x 1024, to its
    first page fully drawn, against `nsxiv -t` on the same files;
  - an empty window: Orbisa in an empty folder, to its window fully drawn,
    against the floor of the toolkit, a Qt Widgets program of the bench's own
    that shows an empty window of the same size (build/bench_floor_window);
  - the exit: from the close request (WM_DELETE_WINDOW, what a window
    manager's close box sends) to the end of the process, Orbisa's and
    nsxiv's after their page.

Each start runs on an Xvfb of its own; build/bench_xwatch reads the window's
pixels every millisecond or two and gives the moment of their last change
(unchanged for 300 ms after it). The caches are dropped with
/proc/sys/vm/drop_caches where the system lets us (as root); elsewhere each
program's files are evicted one by one (posix_fadvise DONTNEED over the
program, the libraries ldd lists, Qt's plugins, the fonts, fontconfig's cache
and the pictures), which the report says. --warm leaves every cache as it is.

    bench/coldstart.py [BUILD] [--rounds N] [--warm]
"""
import argparse
import glob
import os
import select
import shutil
import statistics
import struct
import subprocess
import sys
import tempfile
import time


def write_bmp(path, side, seed):
    row = bytearray()
    for x in range(side):
        row += bytes(((x * 7 + seed) & 0xFF, (x * 3) & 0xFF, (seed * 40) & 0xFF))
    pad = (-len(row)) % 4
    data = (bytes(row) + b"\0" * pad) * side
    header = struct.pack("<2sIHHI", b"BM", 54 + len(data), 0, 0, 54)
    info = struct.pack("<IiiHHIIiiII", 40, side, side, 1, 24, 0, len(data), 2835, 2835, 0, 0)
    with open(path, "wb") as f:
        f.write(header + info + data)


def libraries(program):
    out = subprocess.run(["ldd", program], capture_output=True, text=True).stdout
    return [part for line in out.splitlines() for part in line.split() if part.startswith("/")]


def evict(paths):
    for path in paths:
        try:
            fd = os.open(path, os.O_RDONLY)
        except OSError:
            continue
        try:
            os.posix_fadvise(fd, 0, 0, os.POSIX_FADV_DONTNEED)
        finally:
            os.close(fd)


class Caches:
    """Drops every cache before a start, or evicts the files a start reads."""

    def __init__(self, programs, folders, warm):
        self.warm = warm
        self.files = []
        for program in programs:
            self.files += [program] + libraries(program)
        patterns = ["/usr/lib/x86_64-linux-gnu/qt6/plugins/**/*.so", "/usr/share/fonts/**/*", "/var/cache/fontconfig/*",
                    "/etc/fonts/**/*", "/usr/share/fontconfig/**/*", "/usr/share/X11/locale/**/*",
                    "/usr/share/icons/**/cursors/*"]
        for pattern in patterns:
            self.files += [p for p in glob.glob(pattern, recursive=True) if os.path.isfile(p)]
        for folder in folders:
            self.files += glob.glob(os.path.join(folder, "*"))
        self.how = "none (--warm)" if warm else self._try_drop() or "files evicted one by one (posix_fadvise)"

    def _try_drop(self):
        try:
            os.sync()
            with open("/proc/sys/vm/drop_caches", "w") as f:
                f.write("3\n")
            return "every cache dropped (/proc/sys/vm/drop_caches)"
        except OSError:
            return None

    def drop(self):
        if self.warm:
            return
        if not self._try_drop():
            evict(self.files)


def start_xvfb():
    read, write = os.pipe()
    xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write), "-screen", "0", "1024x768x24", "-nolisten", "tcp"],
                            pass_fds=(write,), stderr=subprocess.DEVNULL)
    os.close(write)
    number = b""
    while not number.endswith(b"\n"):
        chunk = os.read(read, 16)
        if not chunk:
            break
        number += chunk
    os.close(read)
    return xvfb, ":" + number.decode().strip()


def peak_mib(pid):
    try:
        with open(f"/proc/{pid}/status") as f:
            for line in f:
                if line.startswith("VmHWM:"):
                    return int(line.split()[1]) / 1024
    except OSError:
        pass
    return 0.0


def wait_end(proc, timeout):
    """The moment the process ended, by its pidfd, or None after the timeout."""
    fd = os.pidfd_open(proc.pid)
    try:
        ready, _, _ = select.select([fd], [], [], timeout)
        ended = time.monotonic()
    finally:
        os.close(fd)
    if not ready:
        return None
    proc.wait()
    return ended


def measure(command, folder, watch, caches, timeout=30.0):
    """Seconds to the window fully drawn, its size, peak MiB, seconds from the close request to the end."""
    xvfb, display = start_xvfb()
    env = dict(os.environ, DISPLAY=display)
    for name in ("QT_QPA_PLATFORM", "DBUS_SESSION_BUS_ADDRESS", "QT_LINUX_ACCESSIBILITY_ALWAYS_ON"):
        env.pop(name, None)
    watcher = subprocess.Popen([watch, "300", str(int(timeout * 1000))], env=env, stdin=subprocess.PIPE,
                               stdout=subprocess.PIPE, text=True)
    program = None
    try:
        if watcher.stdout.readline().strip() != "ready":
            raise RuntimeError("bench_xwatch did not start")
        caches.drop()
        start = time.monotonic()
        program = subprocess.Popen(command, cwd=folder, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        mapped = watcher.stdout.readline().split()
        drawn = watcher.stdout.readline().split()
        if len(mapped) != 5 or len(drawn) != 2:
            raise RuntimeError(f"{command[0]}: no window drawn ({mapped} {drawn})")
        size = (int(mapped[2]), int(mapped[3]))
        peak = peak_mib(program.pid)
        watcher.stdin.write("close\n")
        watcher.stdin.flush()
        closed = watcher.stdout.readline().split()
        ended = wait_end(program, 10.0)
        exit_time = ended - float(closed[1]) if ended and len(closed) == 2 else None
        return float(drawn[1]) - start, size, peak, exit_time
    finally:
        for p in (program, watcher, xvfb):
            if p and p.poll() is None:
                p.kill()
                p.wait()


def spread(values):
    return f"{min(values):.3f} to {max(values):.3f} s, median {statistics.median(values):.3f} s"


def ratios(ours, theirs):
    r = [a / b for a, b in zip(ours, theirs) if b > 0]
    return f"{min(r):.2f} to {max(r):.2f} round by round, {statistics.median(ours) / statistics.median(theirs):.2f} " \
           f"of the medians"


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    parser = argparse.ArgumentParser()
    parser.add_argument("build", nargs="?", default=os.path.join(here, "..", "build"))
    parser.add_argument("--rounds", type=int, default=5)
    parser.add_argument("--warm", action="store_true", help="leave the caches as they are")
    args = parser.parse_args()
    build = os.path.abspath(args.build)
    orbisa, watch, floor = (os.path.join(build, n) for n in ("orbisa", "bench_xwatch", "bench_floor_window"))
    for tool in ("Xvfb", "nsxiv", "ldd"):
        if not shutil.which(tool):
            sys.exit(f"coldstart.py needs {tool} (scripts/deps xvfb nsxiv)")
    for program in (orbisa, watch, floor):
        if not os.access(program, os.X_OK):
            sys.exit(f"coldstart.py needs {program} (scripts/build)")
    root = tempfile.mkdtemp()
    try:
        glyphs = os.path.join(root, "glyphs")
        empty = os.path.join(root, "empty")
        os.makedirs(glyphs)
        os.makedirs(empty)
        for i in range(50):
            write_bmp(os.path.join(glyphs, f"bild{i:02d}.bmp"), 1024, i)
        pictures = sorted(os.listdir(glyphs))
        caches = Caches([orbisa, floor, shutil.which("nsxiv")], [glyphs], args.warm)
        print(f"caches before each start: {caches.how}")
        page = {"orbisa": [], "nsxiv -t": []}
        window = {"orbisa": [], "floor": []}
        exits = {"orbisa": [], "nsxiv -t": []}
        peaks = {"orbisa": [], "nsxiv -t": []}
        size = None
        for _ in range(args.rounds):
            drawn, size, peak, ended = measure([orbisa], glyphs, watch, caches)
            page["orbisa"].append(drawn)
            peaks["orbisa"].append(peak)
            exits["orbisa"].append(ended)
            drawn, _, peak, ended = measure(["nsxiv", "-t"] + pictures, glyphs, watch, caches)
            page["nsxiv -t"].append(drawn)
            peaks["nsxiv -t"].append(peak)
            exits["nsxiv -t"].append(ended)
            window["orbisa"].append(measure([orbisa], empty, watch, caches)[0])
            window["floor"].append(measure([floor, str(size[0]), str(size[1])], empty, watch, caches)[0])
        print(f"over {args.rounds} rounds, {'warm' if args.warm else 'cold'}:")
        for name, values in page.items():
            print(f"  a page of glyphs, {name:9s} {spread(values)}, peak {statistics.median(peaks[name]):.0f} MiB")
        print(f"  a page of glyphs, orbisa / nsxiv -t: {ratios(page['orbisa'], page['nsxiv -t'])}")
        for name, values in window.items():
            print(f"  an empty window {size[0]} x {size[1]}, {name:7s} {spread(values)}")
        print(f"  an empty window, orbisa / floor: {ratios(window['orbisa'], window['floor'])}")
        for name, values in exits.items():
            got = [v for v in values if v is not None]
            print(f"  the exit, {name:9s} " + (spread(got) if got else "not measured (no end within 10 s)"))
        if all(v is not None for v in exits["orbisa"] + exits["nsxiv -t"]):
            print(f"  the exit, orbisa / nsxiv -t: {ratios(exits['orbisa'], exits['nsxiv -t'])}")
    finally:
        shutil.rmtree(root)


if __name__ == "__main__":
    main()
