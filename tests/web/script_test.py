#!/usr/bin/env python3
"""Session scripts in the browser build (bash scripts/web.sh --scripts): the project's
end-to-end scripts run in headless Chromium through the page's script parameter
(index.html?script=tests/e2e/menu_flow.nhs, app/WebScript.h), and the page reports the result
in window.nhState.script, the element #nh-script and a console line. A second launch
(NAME.second.nhs) runs in the same browser profile, so it finds the first one's saved data.
Usage: script_test.py SITE_DIR [TEST_NAME...]   Exit status 0 when every test passed."""
import os
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import browser_test  # noqa: E402  (the emulated phone, the server and the runner)
from browser_test import Page  # noqa: E402

# The phone's size in CSS pixels at device pixel ratio 1: the layout is the phone's, and the
# frames a script shows cost a sixth of the drawing at 2.6 in software rendering.
PHONE = (412, 915, 1.0)
SCRIPT_TIMEOUT = 900.0  # wall seconds for one script under a loaded machine


def run_script(p, path, fresh=True):
    """Runs one served script in page `p`; returns (result, error line, console lines)."""
    p.open("script=%s&seed=1%s" % (path, "&fresh=1" if fresh else ""))
    result = p.wait("script %s" % path, lambda: p.state("script"), SCRIPT_TIMEOUT, 0.5)
    element = p.js("const o = document.getElementById('nh-script');"
                   "return o ? [o.dataset.result, o.textContent] : null;")
    assert element == [result, "script %s: %s" % (path, result)], element
    assert p.wait("the result line", lambda: p.saw("script %s: %s" % (path, result)), 10)
    return result, p.state("scriptError"), p.lines()


def expect_pass(p, path, fresh=True):
    started = time.time()
    result, error, lines = run_script(p, path, fresh)
    tail = "\n    ".join(lines[-25:])
    assert result == "passed", "script %s %s: %s\n    %s" % (path, result, error, tail)
    assert not error, error
    print("web: script %s passed (%.0f s)" % (path, time.time() - started), flush=True)


def expect_fail(p, path, why):
    result, error, lines = run_script(p, path)
    assert result == "failed", "script %s %s (expected to fail with %r)" % (path, result, why)
    assert why in error, "script %s: error %r lacks %r" % (path, error, why)
    assert any(why in m for m in lines), "the console does not say %r" % why


def test_startup_scripts(base):
    """The start-up: what the start scene prints while it is created, and the cold start online
    (the served configuration fetched and applied before SolarEngine's start-up, the preload
    ladder, the menu after the loading bar): a script's game time waits for the page's real
    fetch in flight (app/WebMain.cpp), so the order holds however loaded the machine is."""
    p = Page(base, PHONE, "script-startup")
    try:
        expect_pass(p, "tests/e2e/creation_lines.nhs")
        expect_pass(p, "tests/ads/fixtures/StartupColdOnline.nhs")
    finally:
        p.close()


def test_menu_flow_scripts(base):
    """The menu flow, first launch, then the second launch with the data the first one saved."""
    p = Page(base, PHONE, "script-menu")
    try:
        expect_pass(p, "tests/e2e/menu_flow.nhs")
        expect_pass(p, "tests/e2e/menu_flow.second.nhs", fresh=False)
    finally:
        p.close()


def test_offline_start_scripts(base):
    """A payload file named by the script (`remote`, fetched from beside it) stored online, then
    an offline launch (# args: --offline) that keeps the stored copy in force."""
    p = Page(base, PHONE, "script-offline")
    try:
        expect_pass(p, "tests/ads/fixtures/StartupOffline.nhs")
        expect_pass(p, "tests/ads/fixtures/StartupOffline.second.nhs", fresh=False)
    finally:
        p.close()


def test_failures_are_reported(base):
    """A failing expect, a command the browser cannot run and a path outside the served folder
    each end as "failed" with the reason, never as passed or a hang."""
    p = Page(base, PHONE, "script-fail")
    try:
        expect_fail(p, "tests/web/scripts/failing_expect.nhs",
                    "script tests/web/scripts/failing_expect.nhs:5: ")
        expect_fail(p, "tests/e2e/windowed/level.nhs",
                    "screenshot is not available in the browser build")
        expect_fail(p, "tests/../index.html", "not a plain name")
        expect_fail(p, "tests/e2e/no_such_script.nhs",
                    "script tests/e2e/no_such_script.nhs: cannot be fetched")
        assert not [e for e in p.errors() if "no_such_script" not in e and "script " not in e], \
            p.errors()
    finally:
        p.close()


TESTS = [test_failures_are_reported, test_startup_scripts, test_menu_flow_scripts,
         test_offline_start_scripts]


if __name__ == "__main__":
    browser_test.TESTS = TESTS  # browser_test's runner (server, report, exit status), these tests
    sys.exit(browser_test.main())
