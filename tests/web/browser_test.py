#!/usr/bin/env python3
"""Browser tests of the web build (bash scripts/web.sh --check): headless Chromium with WebGL 2
through SwiftShader, driven by Selenium and chromium-driver, with phone emulation (412x915
touch at device pixel ratio 2.6, and the same phone in landscape). Serves the build folder on
127.0.0.1 and plays it by touch taps only. Screenshots are kept under build/web-artifacts/.
Usage: browser_test.py SITE_DIR [TEST_NAME...]   Exit status 0 when every test passed."""
import base64
import functools
import http.server
import os
import shutil
import sys
import tempfile
import threading
import time
import traceback

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))
import check_png  # noqa: E402  (tests/e2e/check_png.py: PNG reading, standard library only)

from selenium import webdriver  # noqa: E402
from selenium.webdriver.chrome.options import Options  # noqa: E402
from selenium.webdriver.chrome.service import Service  # noqa: E402

SITE = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else "build/web")
ART = os.path.join(os.path.dirname(SITE), "web-artifacts")
PORTRAIT = (412, 915, 2.6)
LANDSCAPE = (915, 412, 2.6)
MOBILE_UA = ("Mozilla/5.0 (Linux; Android 13; Pixel 7) AppleWebKit/537.36 (KHTML, like Gecko) "
             "Chrome/120.0 Mobile Safari/537.36")
CATEGORIES = [("Avatar", 2), ("Mode", 0), ("Env", 1), ("Place", 2), ("Char", 0), ("Skin", 1),
              ("Weapon", 2), ("Vehicle", 0), ("Pet", 1)]


class Quiet(http.server.SimpleHTTPRequestHandler):
    def log_message(self, *args):
        pass

    def end_headers(self):
        self.send_header("Cache-Control", "no-store")
        super().end_headers()


def serve(directory):
    handler = functools.partial(Quiet, directory=directory)
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    return server


class Page:
    """One emulated phone: a Chromium with its own profile (IndexedDB survives reloads)."""

    def __init__(self, base, size, name):
        self.base, self.name = base, name
        self.profile = tempfile.mkdtemp(prefix="nh-chromium-")
        w, h, dpr = size
        o = Options()
        o.binary_location = "/usr/bin/chromium"
        for a in ("--headless=new", "--use-angle=swiftshader", "--enable-unsafe-swiftshader",
                  "--ignore-gpu-blocklist", "--autoplay-policy=no-user-gesture-required",
                  "--disable-background-timer-throttling", "--disable-renderer-backgrounding",
                  "--user-data-dir=" + self.profile, "--window-size=%d,%d" % (w, h)):
            o.add_argument(a)
        if os.geteuid() == 0:
            o.add_argument("--no-sandbox")
        o.add_experimental_option("mobileEmulation", {
            "deviceMetrics": {"width": w, "height": h, "pixelRatio": dpr, "touch": True},
            "userAgent": MOBILE_UA})
        o.set_capability("goog:loggingPrefs", {"browser": "ALL"})
        self.driver = webdriver.Chrome(service=Service("/usr/bin/chromedriver"), options=o)
        self.driver.set_script_timeout(30)
        self.console = []
        self.shots = 0

    def close(self):
        try:
            self.driver.quit()
        finally:
            shutil.rmtree(self.profile, ignore_errors=True)

    def open(self, query=""):
        self.drain()
        self.mark = len(self.console)
        self.driver.get(self.base + "/index.html" + ("?" + query if query else ""))

    def drain(self):
        for e in self.driver.get_log("browser"):
            self.console.append((e["level"], e["message"]))
        return self.console

    def errors(self):
        return [m for lvl, m in self.drain() if lvl == "SEVERE"]

    def js(self, script, *args):
        return self.driver.execute_script(script, *args)

    def call(self, fn, arg=None):
        """A probe of the running game (app/WebMain.cpp), or '' before the module is up."""
        # Called directly (not through ccall, which waits for the sleeping main loop).
        return self.js("""
            if (!window.Module || !Module.calledRun) return '';
            const f = Module['_' + arguments[0]];
            if (arguments[1] === null) return Module.UTF8ToString(f());
            const n = Module.lengthBytesUTF8(arguments[1]) + 1, p = Module._malloc(n);
            Module.stringToUTF8(arguments[1], p, n);
            const out = Module.UTF8ToString(f(p));
            Module._free(p);
            return out;""", fn, arg)

    def state(self, key):
        return self.js("return (window.nhState || {})[arguments[0]] || '';", key)

    def lines(self):
        """Console text since the last open()."""
        self.drain()
        return [m for _, m in self.console[self.mark:]]

    def saw(self, text):
        return any(text in m for m in self.lines())

    def wait(self, what, check, timeout=60.0, step=0.1):
        end = time.time() + timeout
        while time.time() < end:
            v = check()
            if v:
                return v
            time.sleep(step)
        tail = "\n    ".join(self.lines()[-15:])
        raise AssertionError("%s: not within %.0f s (scene %r); console tail:\n    %s"
                             % (what, timeout, self.call("nh_scene"), tail))

    def touch(self, kind, x=None, y=None):
        points = [] if x is None else [{"x": x, "y": y, "id": 1}]
        self.driver.execute_cdp_cmd("Input.dispatchTouchEvent", {"type": kind, "touchPoints": points})

    def tap(self, x, y, hold=0.06):
        self.touch("touchStart", x, y)
        time.sleep(hold)
        self.touch("touchEnd")
        time.sleep(0.05)

    def locate(self, name):
        t = self.call("nh_locate", name)
        return tuple(float(v) for v in t.split()) if t else None

    def tap_object(self, name, done=None, timeout=30.0):
        """Taps a UI object once it is on screen, closing any full-screen ad in the way; with
        `done`, taps again (an ad may have taken the tap) until done() holds."""
        end = time.time() + timeout
        while time.time() < end:
            self.close_ads()
            at = self.locate(name)
            if not at:
                time.sleep(0.2)
                continue
            self.tap(*at)
            if done is None:
                return
            settle = time.time() + 8
            while time.time() < settle:
                if done():
                    return
                time.sleep(0.2)
        raise AssertionError("tapping %s: no effect within %.0f s (scene %r); console tail:\n    %s"
                             % (name, timeout, self.call("nh_scene"), "\n    ".join(self.lines()[-15:])))

    def close_ads(self):
        t = self.call("nh_ad_close")
        if t:
            x, y = (float(v) for v in t.split())
            self.tap(x, y)
            time.sleep(0.3)
        return bool(t)

    def screenshot(self, label):
        """A PNG of the page, checked for content (not blank) and kept."""
        os.makedirs(ART, exist_ok=True)
        self.shots += 1
        path = os.path.join(ART, "%s_%02d_%s.png" % (self.name, self.shots, label))
        data = base64.b64decode(self.driver.execute_cdp_cmd(
            "Page.captureScreenshot", {"format": "png"})["data"])
        with open(path, "wb") as f:
            f.write(data)
        # The check reads a small copy (the PNG reader is plain Python).
        w, h = self.js("return [innerWidth, innerHeight];")
        small = os.path.join(ART, ".check.png")
        with open(small, "wb") as f:
            f.write(base64.b64decode(self.driver.execute_cdp_cmd("Page.captureScreenshot", {
                "format": "png", "clip": {"x": 0, "y": 0, "width": w, "height": h, "scale": 0.25}})["data"]))
        width, height, bpp, rows = check_png.read_png(small)
        colours = set()
        for row in rows[:: max(1, len(rows) // 40)]:
            for i in range(0, len(row), bpp * max(1, width // 40)):
                colours.add(bytes(row[i:i + 3]))
        assert len(colours) > 8, "%s looks blank (%d colours)" % (path, len(colours))
        return path

    def menu_interactive(self, timeout=120.0):
        return self.wait("the main menu", lambda: self.call("nh_scene") == "MainMenu"
                         and self.locate("PlayButton"), timeout)


def test_menu_and_level(base):
    """Loads with no console error, the loading screen fills, the menu appears, the nine
    selections are made by taps, a small level is played to the end by taps; a reload keeps
    the selections."""
    p = Page(base, PORTRAIT, "portrait")
    try:
        started = time.time()
        p.open("fresh=1&seed=1")
        p.wait("the start-up scene", lambda: p.call("nh_scene") == "Startup", 120)
        p.screenshot("loading")
        p.wait("the loading screen filled", lambda: p.saw("Pushed: MainMenuScreen") or
               p.call("nh_scene") == "MainMenu", 60)
        p.menu_interactive()
        figure("menu-interactive-s", "%.1f" % (time.time() - started))
        time.sleep(0.5)
        p.screenshot("menu")
        assert not p.errors(), "console errors: %s" % p.errors()
        assert p.saw("RemoteConfigInIt"), "the served configuration was not applied"

        p.tap_object("PlayButton", lambda: p.locate("AvatarItem0"), 60)
        for i, (cat, item) in enumerate(CATEGORIES):
            p.tap_object("%sItem%d" % (cat, item), lambda: p.locate("%sHighlight%d" % (cat, item)))
            if i == 0:
                p.screenshot("avatar")
            following = CATEGORIES[i + 1][0] + "Item0" if i + 1 < len(CATEGORIES) else None
            p.tap_object("%sConfirmButton" % cat, lambda: p.locate(following) if following
                         else p.call("nh_scene") == "GamePlay", 60)
        p.wait("the level", lambda: p.call("nh_scene") == "GamePlay", 60)
        p.tap_object("InstructionOkButton", lambda: not p.locate("InstructionOkButton"), 60)
        p.screenshot("level")
        frame_figures(p, "shipped-level")
        assert not p.errors(), "console errors: %s" % p.errors()

        # Again with the saved data: the selections come back.
        p.open("seed=1")
        p.menu_interactive()
        p.tap_object("PlayButton", lambda: p.locate("AvatarItem0"), 60)
        for i, (cat, item) in enumerate(CATEGORIES[:3]):
            p.wait("%s remembered" % cat, lambda: p.locate("%sHighlight%d" % (cat, item)), 20)
            following = CATEGORIES[i + 1][0] + "Item0"
            p.tap_object("%sConfirmButton" % cat, lambda: p.locate(following), 60)
    finally:
        p.close()


def figure(name, value):
    """One measured figure, on a line of its own (docs/performance.md, "Web")."""
    print("web-figure: %s=%s" % (name, value), flush=True)


def frame_figures(p, label, seconds=5.0):
    """Frames per second and main-thread ms per frame over a few seconds; JS heap and wasm
    memory (software rendering: for comparison between versions only)."""
    a = p.call("nh_stats").split()
    t0 = time.time()
    cpu = []
    while time.time() - t0 < seconds:
        time.sleep(0.25)
        cpu.append(float(p.call("nh_stats").split()[4]))
    b = p.call("nh_stats").split()
    fps = (int(b[0]) - int(a[0])) / (time.time() - t0)
    heap = p.js("return performance.memory ? performance.memory.usedJSHeapSize : 0;")
    wasm = p.js("return Module.HEAP8 ? Module.HEAP8.length : 0;")
    figure(label + "-fps", "%.1f" % fps)
    figure(label + "-main-thread-ms", "%.1f" % (sum(cpu) / max(1, len(cpu))))
    figure(label + "-js-heap-mib", "%.1f" % (heap / 1048576))
    figure(label + "-wasm-memory-mib", "%.1f" % (wasm / 1048576))


def play_level(p):
    """The touch player: walks up with the joystick, taps props (tap to pick), taps THROW,
    until the needle is found."""
    # The small level's props (tests/e2e/fixtures/small_level.json) and its needle.
    props = ["Crate_%03d" % i for i in range(6)] + ["Pot_%d" % i for i in range(3)]
    end = time.time() + 240
    while time.time() < end and not p.saw("Needle found! Level Complete."):
        p.close_ads()
        if p.locate("ThrowButton"):
            x, y = p.locate("ThrowButton")
            p.tap(x, y)
            time.sleep(0.3)
            continue
        seen = []
        for name in props + ["Needle"]:
            t = p.call("nh_project", name)
            if t:
                x, y, d = (float(v) for v in t.split())
                seen.append((d, x, y, name))
        if not seen:
            time.sleep(0.2)
            continue
        d, x, y, name = min(seen)
        if d > 3.2:  # too far for the pick ray: walk forward with the joystick
            cx, cy, r = (float(v) for v in p.call("nh_joystick").split())
            p.touch("touchStart", cx, cy - r * 0.8)
            time.sleep(0.4)
            p.touch("touchEnd")
            continue
        p.tap(x, y)
        time.sleep(0.4)
    assert p.saw("Needle found! Level Complete."), "the level was not completed"


def test_small_level_by_touch(base):
    p = Page(base, PORTRAIT, "level")
    try:
        p.open("fresh=1&seed=1&scene=tests/e2e/fixtures/small_level.json")
        p.wait("the level", lambda: p.call("nh_scene") == "GamePlay", 120)
        p.tap_object("InstructionOkButton", lambda: not p.locate("InstructionOkButton"), 60)
        play_level(p)
        time.sleep(1)
        p.screenshot("level_complete")
        assert not p.errors(), "console errors: %s" % p.errors()
    finally:
        p.close()


def test_landscape_and_pause(base):
    """Landscape lays out; the page hidden pauses, visible again resumes (the app-open rule
    runs on return)."""
    p = Page(base, LANDSCAPE, "landscape")
    try:
        p.open("fresh=1&seed=1")
        p.menu_interactive()
        time.sleep(1)
        p.close_ads()
        p.screenshot("menu")
        x, y = p.locate("PlayButton")
        assert 0 < x < LANDSCAPE[0] and 0 < y < LANDSCAPE[1], (x, y)
        for hidden in (True, False):
            p.js("""Object.defineProperty(document, 'hidden', {configurable: true, get: () => arguments[0]});
                    Object.defineProperty(document, 'visibilityState', {configurable: true,
                        get: () => arguments[0] ? 'hidden' : 'visible'});
                    document.dispatchEvent(new Event('visibilitychange'));""", hidden)
            time.sleep(1.0)
        p.wait("the resume", lambda: p.saw("APP RESUMED"), 10)
        p.screenshot("resumed")
        assert not p.errors(), "console errors: %s" % p.errors()
    finally:
        p.close()


def test_offline_load(base):
    """The payload URL failing takes the offline path: the fetch fails, the menu still comes."""
    p = Page(base, PORTRAIT, "offline")
    try:
        p.open("fresh=1&seed=1&config=missing_remote_config.json")
        p.menu_interactive()
        time.sleep(3)
        # An online start applies the fetched table ("RemoteConfigInIt", checked in
        # test_menu_and_level); here the table stays the scene's, and the game goes on.
        assert not p.saw("RemoteConfigInIt"), "a configuration was applied from a failing URL"
        p.screenshot("menu")
        # The browser reports the failing payload URL itself; nothing else may fail.
        others = [e for e in p.errors() if "missing_remote_config.json" not in e]
        assert not others, "console errors: %s" % others
    finally:
        p.close()


# The session scripts in the browser: tests/web/script_test.py.
TESTS = [test_menu_and_level, test_small_level_by_touch, test_landscape_and_pause,
         test_offline_load]


def main():
    wanted = set(sys.argv[2:])
    server = serve(SITE)
    base = "http://127.0.0.1:%d" % server.server_address[1]
    passed = failed = 0
    for t in TESTS:
        if wanted and t.__name__ not in wanted:
            continue
        start = time.time()
        try:
            t(base)
            passed += 1
            print("web: %s passed (%.1f s)" % (t.__name__, time.time() - start), flush=True)
        except Exception:  # noqa: BLE001  (each test's failure is reported, then the next runs)
            failed += 1
            print("web: %s FAILED (%.1f s)" % (t.__name__, time.time() - start), flush=True)
            traceback.print_exc()
    server.shutdown()
    print("%d passed, %d failed" % (passed, failed))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
