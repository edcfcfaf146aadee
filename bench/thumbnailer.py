#!/usr/bin/env python3
"""A process per metafile, as a file manager's thumbnail service runs one:
`orbisa-picture --thumbnail 128 FILE OUT.png` on each Windows metafile of
tests/data/metafiles, against libwmf's `wmf2gd` on the same files (a PNG within 128 x 128
output), and `orbisa-picture --cell 40 picture` as the tool started before the
thumbnail mode. The files are in the page cache; each round runs every
command once on every file, the commands taking turns. Reports each command's
time a file and the ratios to wmf2gd round by round (min and max).

    bench/thumbnailer.py [BUILD] [--rounds N]
"""
import argparse
import glob
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    parser = argparse.ArgumentParser()
    parser.add_argument("build", nargs="?", default=os.path.join(here, "..", "build"))
    parser.add_argument("--rounds", type=int, default=10)
    args = parser.parse_args()
    picture = os.path.join(os.path.abspath(args.build), "orbisa-picture")
    if not shutil.which("wmf2gd"):
        sys.exit("thumbnailer.py needs wmf2gd (scripts/deps libwmf-bin)")
    files = sorted(glob.glob(os.path.join(here, "..", "tests", "data", "metafiles", "*.wmf")))
    out = tempfile.mkdtemp()
    env = dict(os.environ)
    env.pop("QT_QPA_PLATFORM", None)
    commands = {
        "wmf2gd": lambda f: ["wmf2gd", "-t", "png", "--maxwidth=128", "--maxheight=128", "--maxpect", "-o", os.path.join(out, "o.png"), f],
        "orbisa-picture --thumbnail 128": lambda f: [picture, "--thumbnail", "128", f, os.path.join(out, "t.png")],
        "orbisa-picture --cell 40": lambda f: [picture, "--cell", "40", "picture", f, os.path.join(out, "c.png")],
    }
    times = {name: [] for name in commands}
    try:
        for f in files:  # once before, into the page cache
            for make in commands.values():
                subprocess.run(make(f), env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        for _ in range(args.rounds):
            for name, make in commands.items():
                start = time.monotonic()
                for f in files:
                    if subprocess.run(make(f), env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL).returncode:
                        sys.exit(f"{name} failed on {f}")
                times[name].append((time.monotonic() - start) / len(files))
    finally:
        shutil.rmtree(out)
    print(f"a process per metafile, {len(files)} files, {args.rounds} rounds:")
    for name, values in times.items():
        print(f"  {name:32s} {min(values) * 1000:6.1f} to {max(values) * 1000:6.1f} ms a file, "
              f"median {statistics.median(values) * 1000:6.1f} ms")
    for name in list(commands)[1:]:
        r = [a / b for a, b in zip(times[name], times["wmf2gd"])]
        print(f"  {name} / wmf2gd: {min(r):.2f} to {max(r):.2f} round by round, "
              f"{statistics.median(times[name]) / statistics.median(times['wmf2gd']):.2f} of the medians")


if __name__ == "__main__":
    main()
