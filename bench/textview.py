#!/usr/bin/env python3
"""The plain text view's first screen of a large file as a user meets it:
from starting the program on the file to its first lines drawn, against the
same program started on an empty file (the empty window's start), and
against glogg (a Qt log viewer) and less, on files of 20 MB and 1 GB of lines
of words and a sparse file of 10 GB (100 lines, a hole of NULs, 50 lines).
Also each program's peak memory once it has read the whole file.

Each start has an X server of its own (Xvfb, no window manager). A window's
first screen is the moment the part of it that shows the file's first lines
took the pixels it keeps from then on (bench_xwatch_region polls that part as fast
as the server answers); the program has read the whole file when its CPU
time stops growing. less runs in a pseudo-terminal of 80 x 24 and has shown
its first screen when it writes its prompt: what a terminal then draws is
not counted, in its favour (where it asks whether to show a binary file, a
file of NULs, the answer is given at once). The files are written once and stay in the page
cache for every program alike.

    bench/textview.py [build/orbisa] [--runs N] [--sizes 20M,1G,10G] [--dir DIR]
"""
import argparse
import fcntl
import os
import pty
import select
import shutil
import struct
import subprocess
import sys
import tempfile
import termios
import threading
import time

from startup import peak_mib, start_xvfb

CLIENT_H = 325               # orbisa's client area below its menu bar
ORBISA_TEXT = (22, 13, 300, 120)  # the first lines in the text view, the caret left out, from the client area's top
GLOGG_TEXT = (40, 62, 300, 120)   # the same in glogg's main view, from its window's top


def lines_chunk(size):
    words = ["Orbisa", "zeigt", "die", "Datei", "als", "Text", "\xfcber", "Gr\xf6\xdfe", "Zeile", "f\xfcr", "ohne",
             "Umbruch", "und", "Ende", "1234567"]
    out, seed = [], 1
    total = 0
    while total < size:
        seed = (seed * 1103515245 + 12345) & 0xFFFFFFFF
        count = 4 + (seed >> 16) % 16
        words_of_line = []
        for _ in range(count):
            seed = (seed * 1103515245 + 12345) & 0xFFFFFFFF
            words_of_line.append(words[(seed >> 16) % len(words)])
        line = (" ".join(words_of_line) + "\r\n").encode("cp1252")
        out.append(line)
        total += len(line)
    return b"".join(out)


def make_files(root, sizes):
    files = {}

    def folder(name):
        path = os.path.join(root, name)
        os.makedirs(path, exist_ok=True)
        return path

    empty = os.path.join(folder("empty"), "leer.txt")
    open(empty, "wb").close()
    files["empty"] = empty
    chunk = lines_chunk(20 << 20)
    if "20M" in sizes:
        files["20M"] = os.path.join(folder("m20"), "text.txt")
        with open(files["20M"], "wb") as f:
            f.write(chunk[: 20 * 1000 * 1000])
    if "1G" in sizes:
        files["1G"] = os.path.join(folder("g1"), "text.txt")
        with open(files["1G"], "wb") as f:
            left = 1 << 30
            while left > 0:
                f.write(chunk[:left])
                left -= min(left, len(chunk))
    if "10G" in sizes:
        files["10G"] = os.path.join(folder("g10"), "sparse.txt")
        with open(files["10G"], "wb") as f:
            f.write(b"".join(b"Zeile %d am Anfang\r\n" % i for i in range(1, 101)))
            f.truncate(10 << 30)
            f.seek(0, os.SEEK_END)
            f.write(b"\r\n" + b"".join(b"Zeile %d am Ende\r\n" % i for i in range(1, 51)))
    return files


def cpu_seconds(pid):
    try:
        with open(f"/proc/{pid}/stat") as f:
            fields = f.read().rsplit(")", 1)[1].split()
        return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")
    except (OSError, IndexError, ValueError):
        return None


def settle(pid, changes, start, timeout):
    """Waits until the window's part has kept its pixels for 2 s and the
    process's CPU time has not grown for 1 s; returns when its CPU last grew."""
    last_cpu, cpu_at = cpu_seconds(pid), time.monotonic()
    while time.monotonic() - start < timeout:
        time.sleep(0.1)
        cpu = cpu_seconds(pid)
        if cpu is None:
            break
        now = time.monotonic()
        if cpu != last_cpu:
            last_cpu, cpu_at = cpu, now
        seen = changes[-1][0] if changes else start
        if changes and now - seen > 2.0 and now - cpu_at > 1.0:
            return cpu_at
    return None


def measure_window(command, folder, xwatch, crop, bottom, env_extra, timeout):
    xvfb, display = start_xvfb()
    env = dict(os.environ, DISPLAY=display, **env_extra)
    env.pop("QT_QPA_PLATFORM", None)
    try:
        start = time.monotonic()
        program = subprocess.Popen(command, cwd=folder, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        args = [xwatch, str(program.pid), *map(str, crop), str(timeout)] + ([str(bottom)] if bottom else [])
        watch = subprocess.Popen(args, env=env, stdout=subprocess.PIPE, text=True)
        changes = []

        def read():
            for line in watch.stdout:
                t, value = line.split()
                if t != "mapped":
                    changes.append((float(t), value))

        reader = threading.Thread(target=read, daemon=True)
        reader.start()
        done = settle(program.pid, changes, start, timeout)
        peak = peak_mib(program.pid)
        watch.kill()
        watch.wait()
        reader.join(1)
        program.kill()
        program.wait()
        if not changes:
            return None
        final = changes[-1][1]
        first = next(t for t, v in changes if v == final)
        return first - start, peak, (done - start) if done else None
    finally:
        xvfb.kill()
        xvfb.wait()


def measure_less(path, timeout):
    start = time.monotonic()
    pid, fd = pty.fork()
    if pid == 0:
        fcntl.ioctl(0, termios.TIOCSWINSZ, struct.pack("HHHH", 24, 80, 0, 0))
        os.environ.update(TERM="xterm", LESS="", LESSOPEN="", LESSCLOSE="", LESSCHARSET="latin1")
        os.execvp("less", ["less", "-Ps@@SHOWN@@", path])
    seen = b""
    shown = None
    while time.monotonic() - start < timeout:
        ready, _, _ = select.select([fd], [], [], 0.5)
        if not ready:
            continue
        try:
            seen += os.read(fd, 65536)
        except OSError:
            break
        if seen.endswith(b"See it anyway? "):  # NULs make it ask; a user says yes
            os.write(fd, b"y")
            seen = b""
        if b"@@SHOWN@@" in seen:
            shown = time.monotonic() - start
            break
    peak = peak_mib(pid)
    os.write(fd, b"q")
    try:
        os.waitpid(pid, 0)
    except ChildProcessError:
        pass
    os.close(fd)
    return (shown, peak, None) if shown is not None else None


def span(values, fmt="{:.3f}"):
    values = [v for v in values if v is not None]
    if not values:
        return "-"
    return f"{fmt.format(min(values))} to {fmt.format(max(values))}"


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    parser = argparse.ArgumentParser()
    parser.add_argument("program", nargs="?", default=os.path.join(here, "..", "build", "orbisa"))
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--sizes", default="20M,1G,10G")
    parser.add_argument("--dir", help="where the files go (some 1 GB and a sparse 10 GB)")
    parser.add_argument("--timeout", type=float, default=180)
    args = parser.parse_args()
    for tool in ("Xvfb", "glogg", "less"):
        if not shutil.which(tool):
            sys.exit(f"textview.py needs {tool} (scripts/deps xvfb glogg less)")
    program = os.path.abspath(args.program)
    xwatch = os.path.join(os.path.dirname(program), "bench_xwatch_region")
    if not os.access(xwatch, os.X_OK):
        sys.exit(f"textview.py needs {xwatch} (scripts/build bench_xwatch_region)")
    sizes = args.sizes.split(",")
    root = tempfile.mkdtemp(dir=args.dir)
    try:
        files = make_files(root, sizes)
        home = os.path.join(root, "home")  # glogg keeps no settings or sessions from run to run
        results = {}
        for run in range(args.runs):
            for name in ["empty"] + sizes:
                path = files[name]
                folder = os.path.dirname(path)
                shutil.rmtree(home, ignore_errors=True)
                os.makedirs(home)
                results.setdefault(("orbisa", name), []).append(
                    measure_window([program, path], folder, xwatch, ORBISA_TEXT, CLIENT_H, {}, args.timeout))
                if name == "empty":
                    continue
                results.setdefault(("glogg", name), []).append(
                    measure_window(["glogg", path], folder, xwatch, GLOGG_TEXT, None,
                                   {"HOME": home, "XDG_CONFIG_HOME": home}, args.timeout))
                results.setdefault(("less", name), []).append(measure_less(path, args.timeout))

        def col(who, name, i):
            return [r[i] if r else None for r in results[(who, name)]]

        empty = col("orbisa", "empty", 0)
        print(f"orbisa, an empty file: first screen after {span(empty)} s, peak {span(col('orbisa', 'empty', 1), '{:.0f}')} MiB")
        for name in sizes:
            size = os.path.getsize(files[name])
            ours = col("orbisa", name, 0)
            over = [o - e for o, e in zip(ours, empty) if o is not None and e is not None]
            budget = 64 + 0.02 * size / (1 << 20)
            peaks = col("orbisa", name, 1)
            print(f"\n{name} ({size / 1e6:.0f} MB), {args.runs} runs:")
            print(f"  orbisa  first screen {span(ours)} s, over the empty file's {span(over)} s (target: at most 0.050); "
                  f"read whole after {span(col('orbisa', name, 2), '{:.1f}')} s; peak {span(peaks, '{:.0f}')} MiB "
                  f"(target: at most {budget:.0f})")
            for peer in ("glogg", "less"):
                theirs = col(peer, name, 0)
                ratios = [o / t for o, t in zip(ours, theirs) if o and t]
                print(f"  {peer:6s}  first screen {span(theirs)} s, peak {span(col(peer, name, 1), '{:.0f}')} MiB; "
                      f"orbisa / {peer} {span(ratios, '{:.2f}')}")
    finally:
        shutil.rmtree(root)


if __name__ == "__main__":
    main()
