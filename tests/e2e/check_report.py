#!/usr/bin/env python3
"""The session report in a real headless browser. Runs NEEDLEHUNT headless with the autoplay
player and tests/e2e/report/session.nhs, writing --report, then opens the page in Debian's
chromium through chromedriver (Selenium) and checks: the page opens without browser console
errors and loads nothing from outside; every MAX lane's paid events and its totals row hold
exactly the ad_impression lines of the run's analytics file (count, revenue, times); the totals
add up with the lane markers; the console table holds the run's warnings and errors; the
throttled loads per network are the networks' throttle diagnostics (and the timeline's throttled
failures), the analytics violations the analytics service's diagnostics, the remote request
counters the run's `remote-stats` line, and the remote conditions the analytics file's
`rc_conditions` user properties; a screenshot of the page shows the timeline's colours.
Usage: check_report.py NEEDLEHUNT SOURCE_DIR OUT_DIR   (exit 77: no browser on this machine)."""
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)

CHROMIUM = "/usr/bin/chromium"
DRIVER = "/usr/bin/chromedriver"
# SolarEngine's format names (customProperties.format) to the report's MAX lanes.
LANES = {"BANNER": "max banner", "MREC": "max mrec", "INTER": "max interstitial",
         "REWARDED": "max rewarded", "APPOPEN": "max appOpen"}


def fail(text):
    print("check_report: " + text, file=sys.stderr)
    sys.exit(1)


def browser():
    from selenium import webdriver
    from selenium.webdriver.chrome.service import Service
    opts = webdriver.ChromeOptions()
    opts.binary_location = CHROMIUM
    for flag in ("--headless=new", "--disable-gpu", "--no-first-run",
                 "--disable-background-networking", "--disable-component-update",
                 "--disable-sync", "--window-size=1280,900"):
        opts.add_argument(flag)
    if os.geteuid() == 0:
        opts.add_argument("--no-sandbox")
    profile = tempfile.mkdtemp(prefix="nh-chromium-")
    opts.add_argument("--user-data-dir=" + profile)
    opts.set_capability("goog:loggingPrefs", {"browser": "ALL"})
    return webdriver.Chrome(service=Service(DRIVER), options=opts), profile


def main():
    if len(sys.argv) != 4:
        fail("usage: check_report.py NEEDLEHUNT SOURCE_DIR OUT_DIR")
    bin_, src, out = sys.argv[1:]
    try:
        import selenium  # noqa: F401
    except ImportError:
        print("check_report: python3-selenium missing; skipped")
        return 77
    if not (os.access(CHROMIUM, os.X_OK) and os.access(DRIVER, os.X_OK)):
        print("check_report: chromium or chromium-driver missing; skipped")
        return 77
    os.makedirs(out, exist_ok=True)
    data = tempfile.mkdtemp(prefix="nh-report-")
    report = os.path.join(out, "report.html")
    run = subprocess.run([bin_, "--headless", "--autoplay", "--seed", "1", "--data-dir", data,
                          "--settings", os.path.join(src, "tests/e2e/report/settings.json"),
                          "--script", os.path.join(src, "tests/e2e/report/session.nhs"),
                          "--diagnostics", "--report", report], cwd=src, capture_output=True,
                         text=True, timeout=600)
    with open(os.path.join(out, "out.log"), "w") as f:
        f.write(run.stdout + run.stderr)
    if run.returncode != 0:
        fail("the session failed (%d): %s" % (run.returncode, run.stderr.strip()[-400:]))
    impressions = []  # (lane, time, revenue)
    conditions = []  # (time, the rc_conditions value)
    with open(os.path.join(data, "analytics.jsonl")) as f:
        for line in f:
            e = json.loads(line)
            if e["service"] == "solarengine" and e["kind"] == "ad_impression":
                p = e["parameters"]
                impressions.append((LANES[p["customProperties"]["format"]], e["time"],
                                    p["ecpm"] / 1000.0))
            if e["service"] == "firebase" and e["kind"] == "user_property" \
                    and e["name"] == "rc_conditions":
                conditions.append((e["time"], e["parameters"]["value"]))
    # What the services said about themselves (--diagnostics: "[diag] [SERVICE] text").
    diag = [re.match(r"\[diag\] \[(\w+)\] (.*)", l) for l in run.stderr.splitlines()]
    diag = [(m.group(1), m.group(2)) for m in diag if m]
    throttled = {n: sum(1 for s, t in diag if s == n and " load throttled (" in t)
                 for n in ("admob", "max")}
    violations = [t for s, t in diag if s == "firebase" and " dropped: " in t]
    stats = [l for l in run.stdout.splitlines() if l.startswith("remote-stats ")]
    if len(stats) != 1:
        fail("expected one remote-stats line, got %s" % stats)
    words = stats[0].split()[1:]
    stats = dict(zip(words[::2], words[1::2]))
    if not sum(throttled.values()) or not violations or not conditions:
        fail("the run needs throttled loads (%s), violations (%s) and remote conditions (%s)"
             % (throttled, violations, conditions))
    if len(impressions) < 3:
        fail("the run reported only %d ad impressions; the check needs a busier session"
             % len(impressions))
    problems = [l for l in run.stdout.splitlines()
                if l.startswith("[warning] ") or l.startswith("[error] ")]
    shutil.rmtree(data, ignore_errors=True)

    html = open(report, encoding="utf-8").read()
    for outside in ("http://", "https://", "src=", "@import", "url("):
        rest = html.replace('xmlns="http://www.w3.org/2000/svg"', "")
        if outside in rest:
            fail("the page refers to something outside itself (%r)" % outside)

    driver, profile = browser()
    try:
        driver.get("file://" + report)
        logs = [l for l in driver.get_log("browser") if l["level"] in ("SEVERE", "WARNING")]
        if logs:
            fail("browser console: %s" % logs)
        if driver.execute_script("return performance.getEntriesByType('resource').length") != 0:
            fail("the page loaded resources")
        q = driver.execute_script
        lanes = q("return [...document.querySelectorAll('#timeline g.lane')].map(g => g.dataset.lane)")
        if len(lanes) != 10:
            fail("expected 10 lanes, got %s" % lanes)
        # Every lane: its markers and its totals row agree.
        for lane in lanes:
            kinds = q("""return [...document.querySelectorAll(`#timeline g.lane[data-lane="${arguments[0]}"] .ev`)]
                         .map(e => e.dataset.kind)""", lane)
            row = q("""const r = document.querySelector(`#totals tr[data-lane="${arguments[0]}"]`);
                       const n = c => Number(r.querySelector('.' + c).textContent.replace('%', ''));
                       return {requests: n('requests'), fills: n('fills'), failures: n('failures'),
                               impressions: n('impressions'), revenue: n('revenue'), ecpm: n('ecpm'),
                               fillrate: n('fillrate')}""", lane)
            for kind, col in (("load", "requests"), ("filled", "fills"), ("failed", "failures"),
                              ("revenue", "impressions")):
                if kinds.count(kind) != row[col]:
                    fail("%s: %d %s markers but %s = %d" % (lane, kinds.count(kind), kind, col, row[col]))
            if row["requests"] and abs(row["fillrate"] - 100.0 * row["fills"] / row["requests"]) > 0.06:
                fail("%s: fill rate %s" % (lane, row))
            if row["impressions"] and abs(row["ecpm"] - row["revenue"] * 1000 / row["impressions"]) > 0.002:
                fail("%s: average eCPM %s" % (lane, row))
        # MAX lanes: paid events are exactly the analytics file's ad impressions.
        for lane in sorted(set(LANES.values())):
            want = sorted((t, r) for l, t, r in impressions if l == lane)
            got = q("""return [...document.querySelectorAll(`#timeline g.lane[data-lane="${arguments[0]}"] .ev[data-kind=revenue]`)]
                       .map(e => [Number(e.dataset.time), Number(e.dataset.revenue)])""", lane)
            got.sort()
            if len(got) != len(want):
                fail("%s: %d paid markers, analytics has %d impressions" % (lane, len(got), len(want)))
            for (gt, gr), (wt, wr) in zip(got, want):
                # The game reports an impression when the network's paid event reaches it, at
                # most a moment later (a handler may wait a few frames).
                if not -0.02 <= wt - gt <= 1.0 or abs(gr - wr) > 1e-8:
                    fail("%s: paid marker %s vs analytics %s" % (lane, (gt, gr), (wt, wr)))
            total = q("""return Number(document.querySelector(`#totals tr[data-lane="${arguments[0]}"] .revenue`).textContent)""", lane)
            if abs(total - sum(r for _, r in want)) > 2e-6:
                fail("%s: revenue %s vs analytics %s" % (lane, total, sum(r for _, r in want)))
        if not any(k == "failed" for k in q("return [...document.querySelectorAll('.ev')].map(e => e.dataset.kind)")):
            fail("the forced load failure is not on the timeline")
        errors = q("return [...document.querySelectorAll('.ev[data-error]')].map(e => e.dataset.error)")
        if not any("No fill (report test)." in e for e in errors):
            fail("the forced load failure's error text is missing: %s" % errors)
        rows = q("""return [...document.querySelectorAll('#console tr')].slice(1)
                    .map(r => '[' + r.cells[1].textContent + '] ' + r.cells[2].textContent)""")
        if rows != problems:
            fail("console table %s, the run printed %s" % (rows, problems))
        if not q("return document.querySelectorAll('#fetches tr').length") >= 2:
            fail("no remote configuration fetch listed")
        if q("return document.querySelectorAll('#ladder-steps tr').length") < 3:
            fail("the preload ladder never rose")
        # Throttled loads: the networks' own count, each also a failed load on that network's lanes.
        for network, want in throttled.items():
            got = q("""return Number(document.querySelector(`#throttled tr[data-network="${arguments[0]}"] td.n`).textContent)""", network)
            marks = q("""return [...document.querySelectorAll(`#timeline g.lane[data-network="${arguments[0]}"] .ev[data-kind=failed]`)]
                         .filter(e => /throttled|Too many recently failed/.test(e.dataset.error)).length""", network)
            if got != want or marks != want:
                fail("%s: %d throttled loads in the report, %d failed markers, %d diagnostics"
                     % (network, got, marks, want))
        # Analytics violations: the service's count and texts, in order.
        count = q("return Number(document.getElementById('violation-count').textContent)")
        texts = q("return [...document.querySelectorAll('#violations tr')].slice(1).map(r => r.cells[1].textContent)")
        if count != len(violations) or texts != violations:
            fail("violations: report %d %s, diagnostics %s" % (count, texts, violations))
        # Remote requests: the counters remote-stats printed.
        for key in ("fetches", "requests", "notModified", "cacheHits", "joined", "failed"):
            got = q("""return document.querySelector(`#remote-stats tr[data-stat="${arguments[0]}"] td.n`).textContent""", key)
            if got != stats[key]:
                fail("remote-stats %s: report %s, the run printed %s" % (key, got, stats[key]))
        # Remote conditions: one row per evaluation, as the analytics file's rc_conditions.
        rows = q("""return [...document.querySelectorAll('#conditions tr')].slice(1)
                    .map(r => [Number(r.cells[0].textContent), r.dataset.conditions])""")
        if [c for _, c in rows] != [c for _, c in conditions]:
            fail("conditions: report %s, analytics file %s" % (rows, conditions))
        for (rt, _), (at, _) in zip(rows, conditions):
            if abs(rt - at) > 0.05:
                fail("conditions at %s in the report, %s in the analytics file" % (rt, at))
        if stats["conditions"] != (rows[-1][1] or "-"):
            fail("remote-stats conditions %s, the report's last %s" % (stats["conditions"], rows[-1]))
        shot = os.path.join(out, "report.png")
        driver.save_screenshot(shot)
    finally:
        driver.quit()
        shutil.rmtree(profile, ignore_errors=True)

    from check_png import read_png
    width, height, bpp, pixels = read_png(shot)
    colours = set()
    for row in pixels:
        for i in range(0, len(row), bpp):
            colours.add(bytes(row[i:i + 3]))
    for name, rgb in (("filled", (0x2e, 0x9e, 0x5b)), ("revenue", (0xe0, 0xa1, 0x00)),
                      ("load", (0x8a, 0x94, 0xa6))):
        if bytes(rgb) not in colours:
            fail("the screenshot shows no %s marker colour" % name)
    if len(colours) < 20:
        fail("the screenshot looks blank (%d colours)" % len(colours))
    print("check_report: ok (%d impressions, %d console problems, %s throttled, %d violations, "
          "%d condition evaluations, screenshot %dx%d)"
          % (len(impressions), len(problems), throttled, len(violations), len(conditions),
             width, height))
    return 0


if __name__ == "__main__":
    sys.exit(main())
