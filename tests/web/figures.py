#!/usr/bin/env python3
"""The browser build's figures (docs/performance.md, "Web"), measured in headless Chromium with
SwiftShader (software WebGL 2: the figures compare versions of this project only) at the
412x915 phone size and device pixel ratio 2.6. Run by scripts/web_figures.sh, which builds the
site, the trivial baseline program and the 2,000-prop level first; slow, so not part of CI.

- download: the files a page load fetches, raw and gzip -9 (as a server would send them);
- start-up: navigation to the menu being interactive (the Play button on screen), each round
  on a fresh profile, against the same page load of a trivial emscripten program (navigation
  to its main running), both from the same local server in the same run;
- frames: frames per second and main-thread milliseconds per frame (the frame's work without
  the wait for the next animation frame) at the menu, the shipped level and a 2,000-prop level;
- memory: the peak JavaScript heap (Chromium's JSHeapUsedSize, sampled through the run) and the
  wasm memory (its size only grows, so the last is the peak).
With --before SITE_DIR2 (an earlier build's site, with the same served files) the start-up is
measured on that one too in each round, right after this one's, for a before/after at one load.
Usage: figures.py SITE_DIR [--rounds N] [--seconds S] [--before SITE_DIR2]"""
import argparse
import gzip
import os
import statistics
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import browser_test  # noqa: E402  (the emulated phone and the server)

# What a visit downloads (the served script folder tests/ is for test runs only).
DOWNLOAD = ["index.html", "needlehunt.js", "needlehunt.wasm", "needlehunt.data",
            "remote_config.json"]
TRIVIAL = "figures/trivial/index.html"  # put beside the site by scripts/web_figures.sh
PROPS_2000 = "tests/figures/props_2000.json"
BUDGET_GZIP = 6 * 1024 * 1024
# The start-up loading screen's fixed part: 3 s of filling and half a second at 100 %, game time.
LOADING_SCREEN_MS = 3500


def download_sizes(site):
    rows = []
    for name in DOWNLOAD:
        with open(os.path.join(site, name), "rb") as f:
            data = f.read()
        rows.append((name, len(data), len(gzip.compress(data, 9))))
    return rows


class Probe:
    """One phone page with the peak JS heap sampled through its life."""

    def __init__(self, base, name):
        self.page = browser_test.Page(base, browser_test.PORTRAIT, name)
        self.page.driver.execute_cdp_cmd("Performance.enable", {})
        self.peak_heap = 0

    def sample_heap(self):
        metrics = self.page.driver.execute_cdp_cmd("Performance.getMetrics", {})["metrics"]
        for m in metrics:
            if m["name"] == "JSHeapUsedSize":
                self.peak_heap = max(self.peak_heap, int(m["value"]))

    def wasm_bytes(self):
        return self.page.js("return window.Module && Module.HEAP8 ? Module.HEAP8.length : 0;")

    def close(self):
        self.page.close()


def trivial_load_ms(base):
    p = browser_test.Page(base, browser_test.PORTRAIT, "fig-trivial")
    try:
        p.driver.get(base + "/" + TRIVIAL)
        return p.until("the trivial program's main", "window.nhTrivialMainAt || 0", 60)
    finally:
        p.close()


def menu_interactive_ms(base):
    """Navigation to the menu's Play button on screen and to the game's first frame (the
    loading screen), in page milliseconds (checked in the page every 20 ms), and when each
    start-up phase of the program began (main, the saved data mounted, the session running)."""
    probe = Probe(base, "fig-menu")
    p = probe.page
    try:
        p.open("fresh=1&seed=1")
        at = p.until("the menu", """(() => {
            if (!window.nhFirstFrameAt && g.frames() > 0) window.nhFirstFrameAt = performance.now();
            return g.scene() === 'MainMenu' && g.loc('PlayButton') ? performance.now() : 0;
            })()""", 180)
        phases = p.ev("(window.nhState || {}).phaseAt || {}")
        return at, p.ev("window.nhFirstFrameAt || 0"), phases, probe
    except Exception:
        probe.close()
        raise


def frames(probe, seconds):
    """Frames per second and main-thread ms per frame over `seconds` of wall time, closing any
    full-screen ad that comes up (and measuring again from there)."""
    p = probe.page
    p.close_ads()
    a = p.call("nh_stats").split()
    t0 = time.time()
    while time.time() - t0 < seconds:
        time.sleep(0.5)
        probe.sample_heap()
        if p.close_ads():
            a, t0 = p.call("nh_stats").split(), time.time()
    b = p.call("nh_stats").split()
    wall = time.time() - t0
    n = int(b[0]) - int(a[0])
    return n / wall, (float(b[5]) - float(a[5])) / max(1, n)


def level(base, scene, label, seconds):
    probe = Probe(base, "fig-" + label)
    p = probe.page
    try:
        p.open("fresh=1&seed=1&scene=" + scene)
        p.until("the level", "g.scene() == 'GamePlay'", 180)
        p.tap_object("InstructionOkButton", "!g.loc('InstructionOkButton')", 120)
        time.sleep(2)  # warm-up
        fps, ms = frames(probe, seconds)
        probe.sample_heap()
        return fps, ms, probe.peak_heap, probe.wasm_bytes()
    finally:
        probe.close()


def mib(n):
    return n / 1048576.0


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("site")
    ap.add_argument("--rounds", type=int, default=3, help="start-up rounds (median reported)")
    ap.add_argument("--seconds", type=float, default=10, help="wall seconds per frame figure")
    ap.add_argument("--before", help="an earlier build's site: its start-up measured alongside")
    args = ap.parse_args()
    site = os.path.abspath(args.site)
    server = browser_test.serve(site)
    base = "http://127.0.0.1:%d" % server.server_address[1]
    print("load average at start: %.1f" % os.getloadavg()[0], flush=True)

    rows = download_sizes(site)
    print("| file | bytes | gzip |\n|---|---|---|")
    for name, raw, gz in rows:
        print("| %s | %s | %s |" % (name, format(raw, ","), format(gz, ",")))
    total_raw, total_gz = sum(r[1] for r in rows), sum(r[2] for r in rows)
    print("| total | %s (%.1f MiB) | %s (%.2f MiB) |" % (format(total_raw, ","), mib(total_raw),
                                                       format(total_gz, ","), mib(total_gz)))
    wasm_gz = [r[2] for r in rows if r[0] == "needlehunt.wasm"][0]
    print("web-figure: wasm-gzip-mib=%.2f" % mib(wasm_gz))
    print("web-figure: total-gzip-mib=%.2f (budget 6 MiB: %s)"
          % (mib(total_gz), "met" if total_gz <= BUDGET_GZIP else "NOT met"), flush=True)

    trivial, menu, first, menu_frames, menu_heap, menu_wasm = [], [], [], None, 0, 0
    phases = {}
    before_server = browser_test.serve(os.path.abspath(args.before)) if args.before else None
    before = []  # (menu, first frame) of the earlier build, per round
    for i in range(args.rounds):
        trivial.append(trivial_load_ms(base))
        if before_server:
            at, first_frame, _, probe = menu_interactive_ms(
                "http://127.0.0.1:%d" % before_server.server_address[1])
            probe.close()
            before.append((at, first_frame))
            print("round %d: before: first frame %.0f ms, menu interactive %.0f ms"
                  % (i + 1, first_frame, at), flush=True)
        at, first_frame, phase_at, probe = menu_interactive_ms(base)
        menu.append(at)
        first.append(first_frame)
        for k, v in phase_at.items():
            phases.setdefault(k, []).append(v)
        try:
            if i == 0:  # the menu's frames, once
                time.sleep(2)
                menu_frames = frames(probe, args.seconds)
                probe.sample_heap()
                menu_heap, menu_wasm = probe.peak_heap, probe.wasm_bytes()
        finally:
            probe.close()
        print("round %d: trivial %.0f ms, main %.0f ms, saved data mounted %.0f ms, session "
              "running %.0f ms, first frame %.0f ms, menu interactive %.0f ms"
              % (i + 1, trivial[-1], phase_at.get("starting", 0), phase_at.get("mounted", 0),
                 phase_at.get("running", 0), first_frame, at), flush=True)
    t, m = statistics.median(trivial), statistics.median(menu)
    print("web-figure: trivial-page-load-ms=%.0f" % t)
    f = statistics.median(first)
    for k in ("starting", "mounted", "running"):
        if k in phases:
            print("web-figure: phase-%s-ms=%.0f" % (k, statistics.median(phases[k])))
    print("web-figure: first-frame-ms=%.0f (%.1fx the trivial page; 2x budget: %s)"
          % (f, f / t, "met" if f <= 2 * t else "NOT met"))
    print("web-figure: menu-interactive-ms=%.0f (%.1fx the trivial page)" % (m, m / t))
    if before:
        bf = statistics.median(b[1] for b in before)
        bm = statistics.median(b[0] for b in before)
        print("web-figure: before-first-frame-ms=%.0f (%.1fx) before-menu-interactive-ms=%.0f "
              "before-menu-less-loading-screen-ms=%.0f (%.1fx)"
              % (bf, bf / t, bm, bm - LOADING_SCREEN_MS, (bm - LOADING_SCREEN_MS) / t))
    # The start-up loading screen lasts at least LOADING_SCREEN_MS of game time by design.
    less = m - LOADING_SCREEN_MS
    print("web-figure: menu-less-loading-screen-ms=%.0f (%.1fx the trivial page; 2x budget: %s)"
          % (less, less / t, "met" if less <= 2 * t else "NOT met"))
    print("web-figure: menu-fps=%.1f menu-main-thread-ms=%.1f menu-js-heap-peak-mib=%.1f "
          "menu-wasm-mib=%.1f" % (menu_frames[0], menu_frames[1], mib(menu_heap), mib(menu_wasm)),
          flush=True)

    for scene, label in (("GamePlay", "shipped-level"), (PROPS_2000, "props-2000")):
        fps, ms, heap, wasm = level(base, scene, label, args.seconds)
        print("web-figure: %s-fps=%.1f %s-main-thread-ms=%.1f %s-js-heap-peak-mib=%.1f "
              "%s-wasm-mib=%.1f" % (label, fps, label, ms, label, mib(heap), label, mib(wasm)),
              flush=True)
    print("load average at end: %.1f" % os.getloadavg()[0])
    server.shutdown()
    if before_server:
        before_server.shutdown()
    return 0


if __name__ == "__main__":
    sys.exit(main())
