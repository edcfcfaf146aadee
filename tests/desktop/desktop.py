#!/usr/bin/env python3
"""The built program on an X server of the suite's own, driven as a user would.

desktop.py --wm bare|openbox --program ORBISA --fixture TOOL --xclient TOOL --out DIR
           [--picture-tool ORBISA-PICTURE] [--droptarget TOOL] [CASE...]

Each case starts the program in a folder it makes, drives it with xdotool and
reads what another program of the user's would: window names and geometry
from the X server, pixels from screenshots, text from the clipboard, the bell
from XKB. Every wait is for an event, bounded by a timeout. A failing case
prints what it expected, what it saw, and a screenshot taken at that moment.
Children are killed when the suite ends, however it ends.

The cases stand in cases/, a module for each part of the program, on the
harness of harness.py; a new module there is run without being listed here.
"""
import argparse
import importlib
import os
import shutil
import signal
import subprocess
import sys
import time
import traceback
from pathlib import Path

from harness import CASES, TIMEOUT, Failure, Session


def load_cases():
    """Imports every module of cases/, in the order of their names; each registers its cases."""
    for path in sorted((Path(__file__).parent / "cases").glob("*.py")):
        importlib.import_module(f"cases.{path.stem}")


def run_cases(s, selected):
    failed = []
    for fn in CASES:
        name = fn.__name__
        if selected and not any(k in name for k in selected):
            continue
        t0 = time.monotonic()
        try:
            fn(s)
            print(f"PASS {name} ({time.monotonic() - t0:.1f} s)", flush=True)
        except Exception as e:
            shot = s.out / f"{name}.png"
            subprocess.run(["import", "-silent", "-window", "root", shot], env=s.env, timeout=TIMEOUT, check=False)
            detail = str(e) if isinstance(e, Failure) else traceback.format_exc().strip()
            print(f"FAIL {name} ({time.monotonic() - t0:.1f} s): {detail}\n     screenshot: {shot}", flush=True)
            failed.append(name)
        finally:
            if s.program:
                s.program.stop()
                s.program = None
    return failed


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--wm", choices=("bare", "openbox"), default="bare")
    ap.add_argument("--program", required=True)
    ap.add_argument("--fixture", required=True)
    ap.add_argument("--xclient", required=True)
    ap.add_argument("--out", required=True)
    ap.add_argument("--picture-tool", help="orbisa-picture, for the quick look's pixels")
    ap.add_argument("--droptarget", help="desktop_droptarget, for the drag out of the window")
    ap.add_argument("cases", nargs="*", help="run only the cases whose names contain one of these")
    args = ap.parse_args()
    load_cases()
    for tool in ("program", "fixture", "xclient", "out", "picture_tool", "droptarget"):
        if getattr(args, tool):
            setattr(args, tool, os.path.abspath(getattr(args, tool)))

    tools = ["Xvfb", "setxkbmap", "xdotool", "xprop", "xwininfo", "xclip", "import"] + ["openbox"] * (args.wm == "openbox")
    missing = [t for t in tools if not shutil.which(t)]
    if missing:
        print(f"{args.wm}: missing {', '.join(missing)}; scripts/deps installs them", file=sys.stderr)
        return 1

    def end(signum, _frame):
        print(f"{args.wm}: stopped by signal {signum}", file=sys.stderr, flush=True)
        raise SystemExit(128 + signum)

    for sig in (signal.SIGTERM, signal.SIGINT, signal.SIGHUP):
        signal.signal(sig, end)
    t0 = time.monotonic()
    s = Session(args)
    try:
        s.start()
        failed = run_cases(s, args.cases)
    finally:
        s.stop()
    print(f"{args.wm}: {'all passed' if not failed else 'failed: ' + ', '.join(failed)} "
          f"in {time.monotonic() - t0:.1f} s" + (f"; the program's output is in {s.log}" if failed else ""), flush=True)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
