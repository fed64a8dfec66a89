#!/usr/bin/env python3
"""Whole-program figures of the headless game, measured from outside the process.

    bench/whole_program.py NEEDLEHUNT [--runs N] [--trivial TRIVIAL_BULLET]
                           [--session-runs N] [--instructions]

- start-up: `needlehunt --headless --report-timing --script bench/startup.nhs`, N runs (median):
  process spawn -> first frame done, and spawn -> main menu interactive (the first frame after
  "Pushed: MainMenuScreen"); headless frames do not wait for the wall clock, so the second
  figure is the start-up work without the game's own waits (their length in simulated seconds
  is printed beside it).
- the yardstick: bench/trivial_bullet (Bullet and the C++ runtime only, one step), spawn ->
  exit, N runs interleaved with the game's; the game's start-up over it is printed.
- session: bench/session_10min.nhs (start-up, menus, the level, ads), wall seconds per
  simulated minute and for ten simulated minutes; the median of --session-runs runs (3 by
  default: one run is at the mercy of the machine's load), with the fastest beside it.
  --instructions also runs it once under callgrind and prints the instructions of the whole
  process and per frame, which do not depend on the load (needs valgrind; about 10 s).
- peak RSS of the default headless run (`needlehunt --headless`, 20 simulated seconds) and of
  the autoplay run (`--headless --autoplay`: menus and a whole level).
Each run gets a fresh data folder. Standard library only; Linux (os.wait4).
"""

import argparse
import os
import re
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
TIMING = re.compile(r"^timing: (\S+) wall-ms=([\d.]+) monotonic-ns=(\d+) real-s=([\d.]+) "
                    r"game-s=([\d.]+) frames=(\d+)$")


def run(cmd):
    """Runs cmd; answers (exit code, stdout, stderr, spawn monotonic ns, wall s, peak RSS KiB)."""
    with tempfile.TemporaryDirectory(prefix="nh-bench-") as data, \
            tempfile.TemporaryFile() as out, tempfile.TemporaryFile() as err:
        full = cmd + ["--data-dir", data]
        spawn = time.monotonic_ns()
        proc = subprocess.Popen(full, stdout=out, stderr=err, stdin=subprocess.DEVNULL)
        _, status, usage = os.wait4(proc.pid, 0)
        wall = (time.monotonic_ns() - spawn) / 1e9
        proc.returncode = os.waitstatus_to_exitcode(status)
        out.seek(0)
        err.seek(0)
        return (proc.returncode, out.read().decode(errors="replace"),
                err.read().decode(errors="replace"), spawn, wall, usage.ru_maxrss)


def timings(stderr):
    found = {}
    for line in stderr.splitlines():
        m = TIMING.match(line.strip())
        if m:
            found[m.group(1)] = {"wall_ms": float(m.group(2)), "mono": int(m.group(3)),
                                 "real_s": float(m.group(4)), "game_s": float(m.group(5)),
                                 "frames": int(m.group(6))}
    return found


def fail(what, code, stdout, stderr):
    sys.stderr.write("whole_program: %s failed (exit %d)\n%s\n%s\n" %
                     (what, code, stdout[-2000:], stderr[-2000:]))
    sys.exit(1)


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("needlehunt")
    ap.add_argument("--runs", type=int, default=7)
    ap.add_argument("--trivial", help="the trivial Bullet program (bench/trivial_bullet.cpp)")
    ap.add_argument("--session-runs", type=int, default=3,
                    help="runs of the ten-minute session (median reported)")
    ap.add_argument("--instructions", action="store_true",
                    help="also count the session's instructions under callgrind")
    args = ap.parse_args()
    exe = os.path.abspath(args.needlehunt)
    rows = []

    first, menu, main_first, waits, rss_startup, trivial = [], [], [], [], [], []
    for _ in range(max(1, args.runs)):
        if args.trivial:
            spawn = time.monotonic_ns()
            proc = subprocess.run([os.path.abspath(args.trivial)], stdout=subprocess.DEVNULL)
            trivial.append((time.monotonic_ns() - spawn) / 1e6)
            if proc.returncode != 0:
                fail("trivial program", proc.returncode, "", "")
        code, out, err, spawn, _, rss = run(
            [exe, "--headless", "--report-timing", "--script",
             os.path.join(HERE, "startup.nhs")])
        t = timings(err)
        if code != 0 or "first-frame" not in t or "menu-interactive" not in t:
            fail("start-up run", code, out, err)
        first.append((t["first-frame"]["mono"] - spawn) / 1e6)
        main_first.append(t["first-frame"]["wall_ms"])
        menu.append((t["menu-interactive"]["mono"] - spawn) / 1e6)
        waits.append(t["menu-interactive"]["real_s"])
        rss_startup.append(rss)
    rows.append(("start-up: spawn -> first frame", "%.1f ms" % statistics.median(first),
                 "<= 50 ms", "median of %d; from main(): %.1f ms" %
                 (len(first), statistics.median(main_first))))
    if trivial:
        rows.append(("start-up: trivial Bullet program", "%.1f ms" % statistics.median(trivial),
                     "", "spawn -> exit, median of %d, interleaved with the game's runs" %
                     len(trivial)))
        rows.append(("start-up: game / trivial program",
                     "%.2f" % (statistics.median(first) / statistics.median(trivial)), "<= 4",
                     "spawn -> first frame over the trivial program's spawn -> exit"))
    rows.append(("start-up: spawn -> menu interactive", "%.1f ms" % statistics.median(menu), "",
                 "headless, so without the game's own waits (%.2f simulated s)" %
                 statistics.median(waits)))

    session_cmd = [exe, "--headless", "--report-timing", "--seed", "1", "--script",
                   os.path.join(HERE, "session_10min.nhs")]
    walls, first_out = [], None
    for _ in range(max(1, args.session_runs)):
        code, out, err, spawn, wall, rss = run(session_cmd)
        t = timings(err)
        if code != 0 or "end" not in t:
            fail("10-minute session", code, out, err)
        if first_out is None:
            first_out = out
        elif out != first_out:
            fail("10-minute session (a second run printed something else)", code, out, err)
        simulated = t["end"]["real_s"]
        frames = t["end"]["frames"]
        walls.append((t["end"]["mono"] - spawn) / 1e9)
    session_wall = statistics.median(walls)
    ads = sum(1 for line in first_out.splitlines()
              if line.startswith("[log]") and re.search(r"(?i)showing", line))
    rows.append(("session: wall s per simulated minute",
                 "%.3f s" % (session_wall / (simulated / 60.0)), "<= 0.1 s",
                 "%.0f simulated s in %.3f wall s (median of %d, fastest %.3f), %d frames, "
                 "%d ads showing" % (simulated, session_wall, len(walls), min(walls), frames,
                                     ads)))
    rows.append(("session: wall s for ten simulated minutes",
                 "%.3f s" % (session_wall * 600.0 / simulated), "<= 0.1 s",
                 "the session's wall time scaled to 600 simulated s (fastest run %.3f s)" %
                 (min(walls) * 600.0 / simulated)))
    if args.instructions:
        with tempfile.TemporaryDirectory(prefix="nh-bench-cg-") as cg:
            out_file = os.path.join(cg, "callgrind.out")
            code, out, err, _, _, _ = run(["valgrind", "--tool=callgrind",
                                           "--callgrind-out-file=" + out_file] + session_cmd)
            m = re.search(r"Collected : (\d+)", err)
            if code != 0 or not m:
                fail("10-minute session under callgrind", code, out, err)
            total = int(m.group(1))
        rows.append(("session: instructions (callgrind)", "%.1f M" % (total / 1e6), "",
                     "the whole process, start-up included; %.0f per frame" % (total / frames)))

    code, out, err, _, wall, rss = run([exe, "--headless"])
    if code != 0:
        fail("default headless run", code, out, err)
    rows.append(("peak RSS: default headless run", "%.1f MiB" % (rss / 1024.0), "<= 64 MiB",
                 "`needlehunt --headless` (20 simulated s, %.2f wall s)" % wall))
    code, out, err, _, wall, rss = run([exe, "--headless", "--autoplay"])
    if code != 0:
        fail("autoplay run", code, out, err)
    rows.append(("peak RSS: autoplay run", "%.1f MiB" % (rss / 1024.0), "<= 64 MiB",
                 "`--headless --autoplay` (menus and a level, %.2f wall s)" % wall))

    print("%-40s %12s %10s  %s" % ("whole program", "value", "target", "note"))
    for name, value, target, note in rows:
        print("%-40s %12s %10s  %s" % (name, value, target, note))


if __name__ == "__main__":
    main()
