#!/usr/bin/env python3
"""Whole-process start-up as a new user meets it: from starting the program in
a folder of 50 bitmaps of 1024 x 1024 to a fully drawn first page (its window's
pixels no longer change), against `nsxiv -t` (thumbnail mode) on the same
folder, each on fresh files and with their own X server (Xvfb). Also the peak
memory of each, and the time from asking the window to close (what a window
manager's close box sends, by the desktop suite's desktop_xclient next to the
program) to the end of the process. With --warm, the files are written once
and stay in the page cache, and nsxiv keeps no thumbnail cache, so that
neither finds its pictures made before.

    bench/startup.py [build/orbisa] [--runs N] [--warm]
"""
import argparse
import hashlib
import os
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


def fresh_folder(root, run, cold=True):
    folder = os.path.join(root, f"run{run}")
    os.makedirs(folder)
    for i in range(50):
        write_bmp(os.path.join(folder, f"bild{i:02d}.bmp"), 1024, i + run)
    if not cold:
        return folder
    # Out of the page cache where the system lets us.
    for name in os.listdir(folder):
        fd = os.open(os.path.join(folder, name), os.O_RDONLY)
        os.fsync(fd)
        os.posix_fadvise(fd, 0, 0, os.POSIX_FADV_DONTNEED)
        os.close(fd)
    return folder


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


def window_of(pid, env):
    out = subprocess.run(["xdotool", "search", "--onlyvisible", "--pid", str(pid)], env=env,
                         capture_output=True, text=True).stdout.split()
    return out[-1] if out else None


def frame(window, env):
    shot = subprocess.run(["xwd", "-silent", "-id", window], env=env, capture_output=True).stdout
    return hashlib.sha1(shot[200:]).hexdigest() if len(shot) > 1000 else None


def peak_mib(pid):
    try:
        with open(f"/proc/{pid}/status") as f:
            for line in f:
                if line.startswith("VmHWM:"):
                    return int(line.split()[1]) / 1024
    except OSError:
        pass
    return 0.0


def close_to_end(program, window, closer, env, timeout=10.0):
    """Seconds from the close request to the process's end; None without a closer."""
    if not closer or not window:
        return None
    start = time.monotonic()
    subprocess.run([closer, "close", window], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        program.wait(timeout)
    except subprocess.TimeoutExpired:
        return None
    return time.monotonic() - start


def measure(command, folder, closer=None, timeout=30.0, env_extra=None):
    xvfb, display = start_xvfb()
    env = dict(os.environ, DISPLAY=display, **(env_extra or {}))
    env.pop("QT_QPA_PLATFORM", None)
    try:
        start = time.monotonic()
        program = subprocess.Popen(command, cwd=folder, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        window = None
        last, since, stable = None, None, 0
        while time.monotonic() - start < timeout:
            window = window or window_of(program.pid, env)
            if window:
                current = frame(window, env)
                if current and current == last:
                    stable += 1
                    if stable >= 4:  # unchanged for four looks in a row
                        break
                else:
                    last, since, stable = current, time.monotonic(), 0
            time.sleep(0.05)
        drawn = (since or time.monotonic()) - start
        peak = peak_mib(program.pid)
        ended = close_to_end(program, window, closer, env)
        program.kill()
        program.wait()
        return drawn, peak, ended
    finally:
        xvfb.kill()
        xvfb.wait()


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    parser = argparse.ArgumentParser()
    parser.add_argument("program", nargs="?", default=os.path.join(here, "..", "build", "orbisa"))
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--warm", action="store_true", help="files in the page cache, no thumbnail cache")
    args = parser.parse_args()
    for tool in ("Xvfb", "xdotool", "xwd", "nsxiv"):
        if not shutil.which(tool):
            sys.exit(f"startup.py needs {tool} (scripts/deps xvfb xdotool x11-apps nsxiv)")
    closer = os.path.join(os.path.dirname(os.path.abspath(args.program)), "desktop_xclient")
    closer = closer if os.access(closer, os.X_OK) else None
    root = tempfile.mkdtemp()
    try:
        results = {"orbisa": [], "nsxiv -t": []}
        warm = fresh_folder(root, 0, cold=False) if args.warm else None
        nocache = {"XDG_CACHE_HOME": "/proc/orbisa-no-cache"} if args.warm else {}
        for run in range(args.runs):
            for name in results:
                folder = warm or fresh_folder(root, len(os.listdir(root)))
                pictures = sorted(os.listdir(folder))
                command = [os.path.abspath(args.program)] if name == "orbisa" else ["nsxiv", "-t"] + pictures
                results[name].append(measure(command, folder, closer, env_extra={} if name == "orbisa" else nocache))
        for name, values in results.items():
            print(f"{name:10s} fully drawn after {statistics.median(v[0] for v in values):.2f} s (median of "
                  f"{len(values)}), peak {statistics.median(v[1] for v in values):.0f} MiB")
        for name, values in results.items():
            ended = [v[2] for v in values if v[2] is not None]
            if ended:
                print(f"{name:10s} ends {min(ended):.3f} to {max(ended):.3f} s after its window is asked to close")
            else:
                print(f"{name:10s} end after close: not measured (needs build/desktop_xclient)")
        ours = statistics.median(v[0] for v in results["orbisa"])
        peer = statistics.median(v[0] for v in results["nsxiv -t"])
        ratios = [o[0] / n[0] for o, n in zip(results["orbisa"], results["nsxiv -t"]) if n[0] > 0]
        print(f"start to a fully drawn page ({'warm' if args.warm else 'cold'}), orbisa / nsxiv -t: {ours / peer:.2f} "
              f"of the medians, {min(ratios):.2f} to {max(ratios):.2f} run by run")
    finally:
        shutil.rmtree(root)


if __name__ == "__main__":
    main()
