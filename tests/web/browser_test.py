#!/usr/bin/env python3
"""Browser tests of the web build (bash scripts/web.sh --check): headless Chromium with WebGL 2
through SwiftShader, driven by Selenium and chromium-driver, with phone emulation (412x915
touch at device pixel ratio 2.6, and the same phone in landscape). Serves the build folder on
127.0.0.1 and plays it by touch taps only (real touch events of the DevTools protocol, each
tap's or stroke's sent in one batch over the test's own connection, tests/web/devtools.py);
waits run in the page on the game's state. Screenshots are kept under build/web-artifacts/ and
checked by tests/web/png_colours.js.
Usage: browser_test.py SITE_DIR [TEST_NAME...]   Exit status 0 when every test passed."""
import base64
import functools
import http.server
import json
import math
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time
import traceback

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))
import check_png  # noqa: E402  (tests/e2e/check_png.py: PNG reading, standard library only)
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from devtools import DevTools  # noqa: E402  (the page's DevTools protocol, batched)

from selenium import webdriver  # noqa: E402
from selenium.webdriver.chrome.options import Options  # noqa: E402
from selenium.webdriver.chrome.service import Service  # noqa: E402
from selenium.common.exceptions import WebDriverException  # noqa: E402

SITE = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else "build/web")
ART = os.path.join(os.path.dirname(SITE), "web-artifacts")
PORTRAIT = (412, 915, 2.6)
LANDSCAPE = (915, 412, 2.6)
MOBILE_UA = ("Mozilla/5.0 (Linux; Android 13; Pixel 7) AppleWebKit/537.36 (KHTML, like Gecko) "
             "Chrome/120.0 Mobile Safari/537.36")
# The browser build's player data: emscripten's IDBFS mounted at PERSIST_ROOT (its IndexedDB
# database has that name), the prefs file in the game's data folder (app/WebMain.cpp).
PERSIST_ROOT = "/persist"
PREFS_FILE = PERSIST_ROOT + "/needlehunt/prefs.json"
SMALL_LEVEL = "tests/e2e/fixtures/small_level.json"  # four props and the needle, served with the build
# The level played by touch: three props and the needle in front of the player on a bare
# floor (fewer frames to walk up, cheaper frames in software rendering).
TOUCH_LEVEL = "tests/web/fixtures/touch_level.json"
KEYS = {"Avatar": "AVATAR", "Mode": "MODE", "Env": "ENV", "Place": "PLACE", "Char": "CHAR",
        "Skin": "SKIN", "Weapon": "WEAPON", "Vehicle": "VEHICLE", "Pet": "PET"}
PNG_COLOURS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "png_colours.js")
# Installed before the page's own scripts: the console's lines kept in the page as well, so that
# a wait on what the game printed runs in the page with the rest of its condition.
KEEP_CONSOLE = r"""
window.nhConsole = [];
for (const level of ['log', 'info', 'warn', 'error']) {
  const original = console[level];
  console[level] = function (...args) {
    window.nhConsole.push(args.map(String).join(' '));
    return original.apply(this, args);
  };
}
"""
# What a page condition (Page.until) sees as `g`: the game's probes (app/WebMain.cpp), called
# directly (not through ccall, which waits for the sleeping main loop), '' before the module
# is up.
PAGE_HELPERS = r"""(() => {
  const M = window.Module, up = !!(M && M.calledRun);
  const call = (fn, arg) => {
    if (!up) return '';
    const f = M['_' + fn];
    if (arg === undefined || arg === null) return M.UTF8ToString(f());
    const n = M.lengthBytesUTF8(arg) + 1, p = M._malloc(n);
    M.stringToUTF8(arg, p, n);
    const out = M.UTF8ToString(f(p));
    M._free(p);
    return out;
  };
  const stats = () => call('nh_stats').split(' ');
  return {
    up, call,
    loc: name => call('nh_locate', name),
    scene: () => call('nh_scene'),
    adClose: () => call('nh_ad_close'),
    frames: () => up ? +stats()[0] || 0 : 0,
    real: () => up ? +stats()[1] || 0 : 0,
    saw: text => (window.nhConsole || []).some(line => line.includes(text)),
  };
})()"""
CATEGORIES = [("Avatar", 2), ("Mode", 0), ("Env", 1), ("Place", 2), ("Char", 0), ("Skin", 1),
              ("Weapon", 2), ("Vehicle", 0), ("Pet", 1)]


class Quiet(http.server.SimpleHTTPRequestHandler):
    """The build folder, plus what a test adds: files served from memory (`extra`) and paths
    that call back into the test when the page asks for them (`hooks`)."""
    extra = {}
    hooks = {}

    def log_message(self, *args):
        pass

    def end_headers(self):
        self.send_header("Cache-Control", "no-store")
        super().end_headers()

    def do_GET(self):
        path = self.path.split("?")[0]
        if path in self.hooks:
            self.hooks[path]()
        if path in self.extra or path in self.hooks:
            body = self.extra.get(path, b"")
            try:
                self.send_response(200)
                self.send_header("Content-Type", "application/json")
                self.send_header("Content-Length", str(len(body)))
                self.end_headers()
                self.wfile.write(body)
            except OSError:  # the page that asked is gone
                pass
            return
        super().do_GET()


def serve(directory):
    handler = functools.partial(Quiet, directory=directory)
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    return server


def parse_prefs(text):
    """A prefs file's values, {key: value} (platform/engine/Prefs.cpp writes {"values": {key:
    {"int"|"float"|"text": value}}}); a file that does not parse fails the test."""
    doc = json.loads(text)
    return {k: next(iter(v.values())) for k, v in doc["values"].items()}


class Page:
    """One emulated phone: a Chromium with its own profile (IndexedDB survives reloads)."""

    def __init__(self, base, size, name):
        self.base, self.name, self.size_ = base, name, size
        self.profile = tempfile.mkdtemp(prefix="nh-chromium-")
        self.console = []
        self.shots = 0
        self.checks = []  # screenshots being checked: (path, the checking process)
        self.launch()

    def launch(self):
        w, h, dpr = self.size_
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
        self.dt = DevTools(self.driver)
        self.driver.execute_cdp_cmd("Page.addScriptToEvaluateOnNewDocument", {"source": KEEP_CONSOLE})

    def close(self):
        try:
            self.dt.close()
            self.driver.quit()
        finally:
            shutil.rmtree(self.profile, ignore_errors=True)

    def open(self, query=""):
        self.drain()
        self.mark = len(self.console)
        self.driver.get(self.base + "/index.html" + ("?" + query if query else ""))

    def reopen(self, query=""):
        """Opens the page again after its tab died: the browser is started again on the same
        profile (and so the same IndexedDB)."""
        try:
            self.dt.close()
            self.driver.quit()
        except (WebDriverException, OSError):
            pass
        self.launch()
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

    def ev(self, expression):
        """A page expression's value through the DevTools connection (no wait for the driver);
        None while the page is between two documents."""
        return self.dt.evaluate(expression)

    def until(self, what, condition, timeout=60.0):
        """Waits in the page (checked every 20 ms of its time, one round trip) for a JavaScript
        `condition` over the game's probes (`g`, PAGE_HELPERS) to be truthy: its value."""
        end = time.time() + timeout
        expression = """(async () => {
          const end = performance.now() + %d;
          for (;;) {
            const g = %s;
            const v = (() => { try { return (%s); } catch (e) { return null; } })();
            if (v || performance.now() > end) return v || null;
            await new Promise(resolve => setTimeout(resolve, 20));
          }
        })()"""
        while True:
            left = end - time.time()
            v = self.ev(expression % (max(0.0, left) * 1000, PAGE_HELPERS, condition))
            if v:
                return v
            if time.time() >= end:
                break
            time.sleep(0.05)  # the page was navigating
        tail = "\n    ".join(self.lines()[-15:])
        raise AssertionError("%s: not within %.0f s (scene %r); console tail:\n    %s"
                             % (what, timeout, self.call("nh_scene"), tail))

    def call(self, fn, arg=None):
        """A probe of the running game (app/WebMain.cpp), or '' before the module is up."""
        return self.probe([(fn, arg)])[0]

    def probe(self, calls):
        """Several probes in one round trip to the page: a list of their answers."""
        answers = self.ev("(() => { const g = %s; return %s.map(([fn, arg]) => g.call(fn, arg)); })()"
                          % (PAGE_HELPERS, json.dumps([[fn, arg] for fn, arg in calls])))
        return answers if answers is not None else [""] * len(calls)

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

    @staticmethod
    def touch_event(kind, points):
        """One touch event of the DevTools protocol: `points` are (id, x, y) of every finger
        still down."""
        return ("Input.dispatchTouchEvent", {
            "type": kind, "touchPoints": [{"x": x, "y": y, "id": i} for i, x, y in points]})

    def send_touches(self, events):
        """Real touch events through the browser's input path, sent in one batch."""
        self.dt.batch([self.touch_event(kind, points) for kind, points in events])

    def touch(self, kind, x=None, y=None):
        self.send_touches([(kind, [] if x is None else [(1, x, y)])])

    def tap(self, x, y):
        """A finger down and up again (the game takes a press and release in one frame as a
        tap, as it takes a slow device's)."""
        self.send_touches([("touchStart", [(1, x, y)]), ("touchEnd", [])])

    def stroke(self, x, y, dx, dy, steps=1):
        """One finger dragged from (x, y) by (dx, dy) and lifted (the look pad)."""
        self.send_touches([("touchStart", [(1, x, y)])] +
                          [("touchMove", [(1, x + dx * i / steps, y + dy * i / steps)])
                           for i in range(1, steps + 1)] + [("touchEnd", [])])

    def touches(self, kind, points):
        """Several fingers at once: `points` are (id, x, y) of every finger still down."""
        self.send_touches([(kind, points)])

    def size(self):
        return tuple(self.ev("[innerWidth, innerHeight]"))

    def look_pad(self):
        """A point in the middle of the look pad (the right part of the view, as drawn)."""
        w, h = self.size()
        return w * 0.78, h * 0.62

    def stored_prefs(self):
        """The saved values as IndexedDB holds them now (what a reload would load), read
        beside the game: {key: value}, or None when nothing is stored."""
        text = self.ev("""new Promise(done => {
            const open = indexedDB.open(%s);
            open.onerror = () => done(null);
            open.onsuccess = () => {
              const db = open.result;
              if (!db.objectStoreNames.contains('FILE_DATA')) { db.close(); done(null); return; }
              const get = db.transaction(['FILE_DATA'], 'readonly').objectStore('FILE_DATA')
                            .get(%s);
              get.onerror = () => { db.close(); done(null); };
              get.onsuccess = () => {
                const e = get.result;
                db.close();
                done(e && e.contents ? new TextDecoder().decode(e.contents) : null);
              };
            };
          })""" % (json.dumps(PERSIST_ROOT), json.dumps(PREFS_FILE)))
        return parse_prefs(text) if text is not None else None

    def loaded_prefs(self):
        """The saved values as the running game read them at its start (its file system)."""
        text = self.ev("""(() => {
            try { return new TextDecoder().decode(FS.readFile(%s)); }
            catch (e) { return null; } })()""" % json.dumps(PREFS_FILE))
        return parse_prefs(text) if text is not None else None

    def kill_renderers(self):
        """Kills the page's renderer processes at once (SIGKILL, by their process ids): the
        tab dies as a crashed or closed one does, without running any more of its code."""
        procs = {}
        for d in os.listdir("/proc"):
            if d.isdigit():
                try:
                    with open("/proc/%s/stat" % d) as f:
                        ppid = int(f.read().rsplit(")", 1)[1].split()[1])
                    with open("/proc/%s/cmdline" % d, "rb") as f:
                        procs[int(d)] = (ppid, f.read())
                except (OSError, ValueError, IndexError):
                    pass
        ours, todo = set(), [self.driver.service.process.pid]
        while todo:
            parent = todo.pop()
            for pid, (ppid, _) in procs.items():
                if ppid == parent and pid not in ours:
                    ours.add(pid)
                    todo.append(pid)
        killed = [pid for pid in ours if b"--type=renderer" in procs[pid][1]]
        for pid in killed:
            try:
                os.kill(pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
        return killed

    def locate(self, name):
        t = self.call("nh_locate", name)
        return tuple(float(v) for v in t.split()) if t else None

    def engine_seconds(self):
        """The game's real-time clock (seconds of frames run, each frame counting at most 0.1 s):
        waits measured in it mean the same on a fast and on a slow software renderer."""
        t = self.call("nh_stats").split()
        return float(t[1]) if t else 0.0

    def wait_frames(self, n):
        """Waits in the page for `n` more frames of the game."""
        frames = int(self.call("nh_stats").split()[0])
        self.until("%d frames" % n, "g.frames() >= %d" % (frames + n), 60 + n * 5)

    def wait_game(self, seconds):
        """Waits in the page for `seconds` of the game's real-time clock."""
        until = self.engine_seconds() + seconds
        self.until("%.2f s of the game's clock" % seconds, "g.real() >= %f" % until,
                   60 + seconds * 20)

    def tap_object(self, name, done=None, timeout=60.0, settle=6.0):
        """Taps a UI object once it is on screen, closing any full-screen ad in the way; with
        `done` (a page condition, see until()), taps again (an ad may have taken the tap) until
        it holds, waiting up to `settle` seconds of the game's clock after each tap for it to
        take effect. Each wait runs in the page: one round trip."""
        end = time.time() + timeout
        target = json.dumps(name)
        while time.time() < end:
            seen = self.until("%s on screen" % name, """(%s) ? ['done'] :
                g.adClose() ? ['ad', g.adClose()] : g.loc(%s) ? ['at', g.loc(%s)] : null"""
                              % (done or "false", target, target), max(1.0, end - time.time()))
            if seen[0] == "done":
                return
            self.tap(*(float(v) for v in seen[1].split()))
            if seen[0] == "ad":
                continue
            if done is None:
                return
            # The tap's effect, closing the ads that come up meanwhile (not tapping again: the
            # next screen may have its own button where this one was).
            until = self.engine_seconds() + settle
            while time.time() < end:
                after = self.until("%s taking effect" % name, "(%s) ? ['done'] : g.adClose() ? "
                                   "['ad', g.adClose()] : g.real() >= %f ? ['again'] : null"
                                   % (done, until), max(1.0, end - time.time()))
                if after[0] == "done":
                    return
                if after[0] == "again":
                    break
                self.tap(*(float(v) for v in after[1].split()))
                self.until("the ad closing", "!g.adClose() || g.real() >= %f"
                           % (self.engine_seconds() + 1), 30)
        raise AssertionError("tapping %s: no effect within %.0f s (scene %r); console tail:\n    %s"
                             % (name, timeout, self.call("nh_scene"), "\n    ".join(self.lines()[-15:])))

    def close_ads(self):
        t = self.call("nh_ad_close")
        if t:
            x, y = (float(v) for v in t.split())
            self.tap(x, y)
            self.until("the ad closed", "!g.adClose()", 10)
        return bool(t)

    def capture(self, **params):
        """A PNG of the page (through the driver's session, whose emulated phone it shows at
        the device pixel ratio)."""
        return base64.b64decode(self.driver.execute_cdp_cmd(
            "Page.captureScreenshot", dict({"format": "png"}, **params))["data"])

    def screenshot(self, label):
        """A PNG of the page at its device pixels, kept; its check for content (its size, and
        not blank) runs beside the test (tests/web/png_colours.js) and check_screenshots()
        fails the test on any that did not pass."""
        os.makedirs(ART, exist_ok=True)
        self.shots += 1
        path = os.path.join(ART, "%s_%02d_%s.png" % (self.name, self.shots, label))
        with open(path, "wb") as f:
            f.write(self.capture(optimizeForSpeed=True))
        self.checks.append((path, subprocess.Popen(["node", PNG_COLOURS, path], text=True,
                                                   stdout=subprocess.PIPE)))
        return path

    def check_screenshots(self):
        """Every screenshot so far has the page's size in device pixels and is not blank."""
        w, h, dpr = self.size_
        checks, self.checks = self.checks, []
        for path, proc in checks:
            out, _ = proc.communicate(timeout=120)
            assert proc.returncode == 0 and out.strip(), "%s: the check did not run" % path
            info = json.loads(out)
            assert "error" not in info, "%s: %s" % (path, info.get("error"))
            assert (info["width"], info["height"]) == (round(w * dpr), round(h * dpr)), info
            assert info["colours"] > 32, "%s looks blank (%d colours)" % (path, info["colours"])

    def colour_at(self, name, width=60):
        """The colour most of a short row through a UI object's centre has (its background, not
        the label on it): the median of the row's pixels, (r, g, b)."""
        x, y = self.locate(name)
        data = self.capture(clip={"x": x - width / 2, "y": y, "width": width, "height": 1,
                                  "scale": 1})
        small = os.path.join(ART, ".row.png")
        os.makedirs(ART, exist_ok=True)
        with open(small, "wb") as f:
            f.write(data)
        _, _, bpp, rows = check_png.read_png(small)
        px = sorted(tuple(row[i:i + 3]) for row in rows for i in range(0, len(row), bpp))
        return px[len(px) // 2]

    def toggle_on(self, name):
        """Whether a sound toggle shows on (its button green) rather than off (grey)."""
        r, g, b = self.colour_at(name)
        return g > r + 40 and g > b + 40

    def toggle_shows(self, name, on, seconds=3.0):
        """Waits up to `seconds` of the game's clock for a sound toggle to show on or off (a
        panel may still be coming in, an app-open ad may cover it: it is closed); fails when it
        does not."""
        until = self.engine_seconds() + seconds
        while self.close_ads() or self.toggle_on(name) != on:
            if self.engine_seconds() >= until:
                raise AssertionError("%s does not show %s" % (name, "on" if on else "off"))

    def menu_interactive(self, timeout=120.0):
        return self.until("the main menu", "g.scene() == 'MainMenu' && g.loc('PlayButton')",
                          timeout)


def saved_value(key):
    """A page condition: the value the game's prefs file holds for `key` now (its file system,
    written at each save), or null."""
    return """(() => { try {
        const v = JSON.parse(new TextDecoder().decode(FS.readFile(%s))).values[%s];
        return v ? Object.values(v)[0] : null; } catch (e) { return null; } })()""" % (
        json.dumps(PREFS_FILE), json.dumps(key))


# The menu's timed screens (the start-up loading screen, 3 s of loading after each selection)
# run on the game's clock. A software-rendered frame here takes 0.15 to 0.3 s, and a frame
# counts at most 0.1 s by default, so that game time ran at half the wall clock's pace; with a
# frame counting up to 0.3 s it keeps pace with it, as on a phone drawing 60 frames a second.
MENU_PACE = "framedelta=0.3"


def test_menu_and_level(base):
    """Portrait phone, by touch taps only: loads with no console error, the loading screen
    fills, the menu appears, the sound is switched off in the settings, the nine selections
    are made and confirmed (a screenshot at each step), the level loads; a reload keeps the
    nine selections and the sound setting (the game shows them again)."""
    p = Page(base, PORTRAIT, "portrait")
    try:
        started = time.time()
        p.open("fresh=1&seed=1&" + MENU_PACE)
        p.until("the start-up scene", "g.scene() == 'Startup'", 120)
        p.screenshot("loading")
        p.until("the loading screen filled",
                "g.saw('Pushed: MainMenuScreen') || g.scene() == 'MainMenu'", 60)
        p.menu_interactive()
        figure("menu-interactive-s", "%.1f" % (time.time() - started))
        p.screenshot("menu")
        assert not p.errors(), "console errors: %s" % p.errors()
        assert p.saw("RemoteConfigInIt"), "the served configuration was not applied"

        # Sound off in the settings; the save reaches IndexedDB at once (no reload needed).
        p.tap_object("SettingsButton", "g.loc('SoundToggleButton')")
        p.toggle_shows("SoundToggleButton", True)
        p.tap_object("SoundToggleButton", saved_value("Sound") + " === 0")
        p.toggle_shows("SoundToggleButton", False)
        p.wait("the sound setting stored", lambda: (p.stored_prefs() or {}).get("Sound") == 0, 20)
        p.screenshot("settings")
        p.tap_object("SettingBackButton", "g.loc('PlayButton')")

        p.tap_object("PlayButton", "g.loc('AvatarItem0')", 60)
        for i, (cat, item) in enumerate(CATEGORIES):
            p.tap_object("%sItem%d" % (cat, item), "g.loc('%sHighlight%d')" % (cat, item))
            p.screenshot(cat.lower())
            following = CATEGORIES[i + 1][0] + "Item0" if i + 1 < len(CATEGORIES) else None
            p.tap_object("%sConfirmButton" % cat, "g.loc('%s')" % following if following
                         else "g.scene() == 'GamePlay'", 90)
        p.until("the level", "g.scene() == 'GamePlay'", 60)
        p.tap_object("InstructionOkButton", "!g.loc('InstructionOkButton')", 60)
        p.screenshot("level")
        frame_figures(p, "shipped-level")
        assert not p.errors(), "console errors: %s" % p.errors()
        chosen = {"SELECTED_" + KEYS[cat]: item for cat, item in CATEGORIES}
        stored = p.stored_prefs()
        assert {k: stored.get(k) for k in chosen} == chosen, stored

        # Again with the saved data: the game reads the nine choices and the sound setting,
        # shows the sound toggle off, and highlights the remembered items.
        p.open("seed=1&" + MENU_PACE)
        p.menu_interactive()
        loaded = p.loaded_prefs()
        assert {k: loaded.get(k) for k in chosen} == chosen, loaded
        assert loaded.get("Sound") == 0, loaded
        p.tap_object("SettingsButton", "g.loc('SoundToggleButton')")
        p.toggle_shows("SoundToggleButton", False)
        p.screenshot("settings_reloaded")
        p.tap_object("SettingBackButton", "g.loc('PlayButton')")
        p.tap_object("PlayButton", "g.loc('AvatarItem0')", 60)
        for i, (cat, item) in enumerate(CATEGORIES[:3]):
            p.until("%s remembered" % cat, "g.loc('%sHighlight%d')" % (cat, item), 20)
            following = CATEGORIES[i + 1][0] + "Item0"
            p.tap_object("%sConfirmButton" % cat, "g.loc('%s')" % following, 90)
        p.screenshot("remembered")
        assert not p.errors(), "console errors: %s" % p.errors()
        p.check_screenshots()
    finally:
        p.close()


def figure(name, value):
    """One measured figure, on a line of its own (docs/performance.md, "Web")."""
    print("web-figure: %s=%s" % (name, value), flush=True)


def frame_figures(p, label, seconds=3.0):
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
    heap = p.ev("performance.memory ? performance.memory.usedJSHeapSize : 0")
    wasm = p.ev("Module.HEAP8 ? Module.HEAP8.length : 0")
    figure(label + "-fps", "%.1f" % fps)
    figure(label + "-main-thread-ms", "%.1f" % (sum(cpu) / max(1, len(cpu))))
    figure(label + "-js-heap-mib", "%.1f" % (heap / 1048576))
    figure(label + "-wasm-memory-mib", "%.1f" % (wasm / 1048576))


def pickable_names(scene_file):
    """The names of a scene file's pickable objects (those with a Hitobjects component)."""
    with open(scene_file) as f:
        scene = json.load(f)
    names = []

    def walk(o):
        if any(c.get("type") == "Hitobjects" for c in o.get("components", [])):
            names.append(o["name"])
        for c in o.get("children", []):
            walk(c)
    for o in scene["objects"]:
        walk(o)
    return names


class TouchPlayer:
    """Plays a level by touch only, as a person on a phone does: walks up with the joystick,
    aims with the look pad and taps PICK for the first prop, taps the others in the view (tap
    to pick), turns away with the look pad and taps THROW, until the needle is found."""

    PICK_REACH = 3.2  # world units: nearer than the pick ray's 4 from the eye, with a margin

    def __init__(self, p, scene_file):
        self.p = p
        self.props = pickable_names(scene_file)
        self.taken = set()
        self.w, self.h = p.size()
        self.pad = p.look_pad()
        self.picked_by_button = False
        self.screens = 0

    def complete(self):
        return self.p.ev("(window.nhConsole || []).some(l => l.includes(%s))"
                         % json.dumps("Needle found! Level Complete."))

    def look(self):
        answers = self.p.probe([("nh_ad_close", None), ("nh_locate", "ThrowButton"),
                                ("nh_locate", "PickButton"), ("nh_joystick", None),
                                ("nh_project", "HoldPoint"), ("nh_locate", "AdBreakContinueButton")]
                               + [("nh_project", n) for n in self.props])
        seen = {}
        for name, t in zip(self.props, answers[6:]):
            if t:
                x, y, d = (float(v) for v in t.split())
                seen[name] = (x, y, d)
        return answers[:6], seen

    def held(self, hold, seen):
        """The prop on the hold point (it shows where the hold point is)."""
        if not hold:
            return None
        hx, hy, hd = (float(v) for v in hold.split())
        near = [(abs(x - hx) + abs(y - hy) + 50 * abs(d - hd), n) for n, (x, y, d) in seen.items()]
        return min(near)[1] if near else None

    def turn(self, dx, dy=0.0):
        """A stroke on the look pad (strokes stay inside the pad)."""
        x, y = self.pad
        dx = max(-self.w * 0.18, min(self.w * 0.18, dx))
        dy = max(-self.h * 0.2, min(self.h * 0.2, dy))
        self.p.stroke(x - dx / 2, y - dy / 2, dx, dy)

    def walk(self, joystick, seconds=0.6):
        """The joystick held forward for `seconds` of the game's clock."""
        cx, cy, r = (float(v) for v in joystick.split())
        self.p.touch("touchStart", cx, cy - r * 0.9)
        self.p.wait_game(seconds)
        self.p.touch("touchEnd")

    def aim_and_press_pick(self, name):
        """Turns the view with the look pad until the crosshair is on `name` and PICK shows,
        then taps PICK; False when that does not come about in a few strokes."""
        gain = 5.0  # screen points a target moves per point of stroke (measured as it goes)
        for _ in range(8):
            (_, _, pick, _, _, _), seen = self.look()
            if pick:
                self.p.tap(*(float(v) for v in pick.split()))
                return True
            if name not in seen:
                return False
            x, y, _ = seen[name]
            ox, oy = x - self.w / 2, y - self.h / 2
            self.turn(ox / gain, oy / gain)
            self.p.wait_frames(2)
            (_, _, _, _, _, _), after = self.look()
            if name in after:
                moved = abs(after[name][0] - x) + abs(after[name][1] - y)
                pushed = (abs(ox) + abs(oy)) / gain
                if moved > 3 and pushed > 3:
                    gain = max(1.0, min(20.0, moved / pushed))
        return False

    def wait_for(self, condition, seconds=4.0):
        """Waits in the page up to `seconds` of the game's clock for a page condition."""
        until = self.p.engine_seconds() + seconds
        return self.p.until(condition, "(%s) ? 'yes' : g.real() >= %f ? 'no' : null"
                            % (condition, until), 60 + seconds * 20) == "yes"

    def play(self, timeout=420):
        p = self.p
        end = time.time() + timeout
        while time.time() < end and not self.complete():
            (ad, throw, pick, joystick, hold, adbreak), seen = self.look()
            if ad:
                p.tap(*(float(v) for v in ad.split()))
                continue
            if adbreak:  # the timed ad break's panel: carry on playing
                p.tap(*(float(v) for v in adbreak.split()))
                continue
            if throw:
                name = self.held(hold, seen)
                if name:
                    self.taken.add(name)
                if self.screens == 0:
                    p.screenshot("holding")
                    self.screens += 1
                # Away from the pile, so that the prop does not land back on it.
                self.turn(self.w * 0.18)
                p.tap(*(float(v) for v in p.locate("ThrowButton") or throw.split()))
                self.wait_for("!g.loc('ThrowButton')")
                self.turn(-self.w * 0.18)
                continue
            left = {n: v for n, v in seen.items() if n not in self.taken}
            if not left:
                self.turn(self.w * 0.12)  # look around for what is left
                continue
            name = min(left, key=lambda n: left[n][2])
            x, y, d = left[name]
            if d > self.PICK_REACH:
                if abs(x - self.w / 2) > self.w * 0.2:
                    self.turn((x - self.w / 2) / 5.0)  # face it first
                else:
                    self.walk(joystick)
                continue
            if not self.picked_by_button:
                self.picked_by_button = self.aim_and_press_pick(name)
            elif 0 < x < self.w and 0 < y < self.h:
                p.tap(x, y)  # tap to pick
            else:
                self.turn((x - self.w / 2) / 5.0, (y - self.h / 2) / 5.0)
                continue
            self.wait_for("g.loc('ThrowButton') || g.saw('Needle found!')")
        assert self.complete(), \
            "the level was not completed by touch; taken %s" % sorted(self.taken)
        assert self.picked_by_button, "the PICK button never picked (aimed with the look pad)"


def test_small_level_by_touch(base):
    """Portrait phone, touch only: a small level played to "Needle found! Level Complete."
    (joystick, look pad, PICK, tap to pick, THROW); the coins it pays are saved at once and a
    reload keeps them."""
    p = Page(base, PORTRAIT, "level")
    try:
        p.open("fresh=1&seed=1&scene=" + TOUCH_LEVEL)
        p.until("the level", "g.scene() == 'GamePlay'", 120)
        p.tap_object("InstructionOkButton", "!g.loc('InstructionOkButton')", 60)
        p.screenshot("level")
        TouchPlayer(p, os.path.join(SITE, TOUCH_LEVEL)).play()
        p.wait("the coins stored", lambda: (p.stored_prefs() or {}).get("Coins") == 50, 30)
        p.until("the level complete panel", "g.loc('PlayAgainButton')", 30)
        p.screenshot("level_complete")
        assert not p.errors(), "console errors: %s" % p.errors()

        p.open("seed=1&scene=" + TOUCH_LEVEL)
        p.until("the level again", "g.scene() == 'GamePlay'", 120)
        assert (p.loaded_prefs() or {}).get("Coins") == 50, p.loaded_prefs()
        p.check_screenshots()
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
        p.check_screenshots()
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
        p.check_screenshots()
    finally:
        p.close()


# A page script (installed before any of the page's own) that hangs the page inside the
# IndexedDB write-back of the save holding interstitialCapTime 35, after its first request was
# made and before the transaction can commit, and tells the test server, which kills the tab
# there. Only pages opened with nhtest=hang (the game ignores that parameter) are armed.
HANG_IN_SAVE = r"""
if (location.search.includes('nhtest=hang')) {
  const put = IDBObjectStore.prototype.put;
  IDBObjectStore.prototype.put = function (value, key) {
    const request = put.apply(this, arguments);
    try {
      const text = value && value.contents ? new TextDecoder().decode(value.contents) : '';
      if (/"interstitialCapTime":\s*\{\s*"\w+":\s*35\b/.test(text)) {
        const x = new XMLHttpRequest();
        x.open('GET', '/nh-test/saving', false);  // the page dies while this waits
        x.send();
      }
    } catch (e) {}
    return request;
  };
}
"""


def config_values(config):
    """The fetched configuration as the prefs store keeps it (switches as 0/1)."""
    return {k: int(v) if isinstance(v, bool) else v for k, v in config.items()}


def test_save_is_atomic(base):
    """A tab killed in the middle of a save leaves the old or the new values, never a mix: the
    page dies while the fetched configuration (its 19 values saved in one go) is being written
    back to IndexedDB; the next visit finds all 19 as they were before (and no damaged file).
    The same save not interrupted leaves all 19 new ones."""
    with open(os.path.join(SITE, "remote_config.json")) as f:
        old = json.load(f)
    new = dict(old, interstitialCapTime=35, canShowBanner=not old["canShowBanner"],
               useMenuInterstitial=not old["useMenuInterstitial"],
               canShowRewarded=not old["canShowRewarded"], useNoInternetPanel=False)
    Quiet.extra["/config-new.json"] = json.dumps(new).encode()
    p = Page(base, PORTRAIT, "atomic")
    killed = []
    Quiet.hooks["/nh-test/saving"] = lambda: killed.extend(p.kill_renderers())
    try:
        def stored_config():
            s = p.stored_prefs() or {}
            return {k: s.get(k) for k in old}

        p.open("fresh=1&seed=1")
        p.menu_interactive()
        p.wait("the served configuration stored",
               lambda: stored_config() == config_values(old), 30)

        p.driver.execute_cdp_cmd("Page.addScriptToEvaluateOnNewDocument", {"source": HANG_IN_SAVE})
        p.open("seed=1&config=config-new.json&nhtest=hang")
        end = time.time() + 120
        while not killed and time.time() < end:
            time.sleep(0.2)
        assert killed, "the save of the new configuration did not come"
        time.sleep(0.5)

        # The next visit, with the payload failing so that only the stored copy is there.
        p.reopen("seed=1&config=missing_remote_config.json")
        p.menu_interactive()
        assert stored_config() == config_values(old), "a mix: %s" % stored_config()
        loaded = p.loaded_prefs()
        assert {k: loaded.get(k) for k in old} == config_values(old), loaded
        assert not p.saw("orrupt"), "the prefs file was damaged: %s" % p.lines()[-20:]
        p.screenshot("after_kill")

        # Not interrupted: the new values, all of them.
        p.open("seed=1&config=config-new.json")
        p.menu_interactive()
        p.wait("the new configuration stored", lambda: stored_config() == config_values(new), 30)
        p.open("seed=1&config=missing_remote_config.json")
        p.menu_interactive()
        loaded = p.loaded_prefs()
        assert {k: loaded.get(k) for k in old} == config_values(new), loaded
        others = [e for e in p.errors() if "missing_remote_config.json" not in e]
        assert not others, "console errors: %s" % others
        p.check_screenshots()
    finally:
        Quiet.hooks.pop("/nh-test/saving", None)
        Quiet.extra.pop("/config-new.json", None)
        p.close()


def camera(p):
    x, y, z, yaw, pitch = (float(v) for v in p.call("nh_camera").split())
    return (x, y, z), yaw, pitch


def test_two_fingers(base):
    """Multi-touch: a thumb holds the joystick forward while another finger drags on the look
    pad; the player walks and turns at the same time, walks on when the look finger lifts,
    and stops when the thumb lifts too."""
    p = Page(base, PORTRAIT, "multitouch")
    try:
        p.open("fresh=1&seed=1&scene=" + SMALL_LEVEL)
        p.until("the level", "g.scene() == 'GamePlay'", 120)
        p.tap_object("InstructionOkButton", "!g.loc('InstructionOkButton')", 60)
        cx, cy, r = (float(v) for v in p.call("nh_joystick").split())
        thumb = (1, cx, cy - r * 0.9)
        px, py = p.look_pad()
        pos0, yaw0, _ = camera(p)

        p.touches("touchStart", [thumb])
        p.touches("touchStart", [thumb, (2, px - 60, py)])
        for i in range(1, 7):
            p.touches("touchMove", [thumb, (2, px - 60 + 20 * i, py)])
            time.sleep(0.1)
        time.sleep(0.5)
        pos1, yaw1, _ = camera(p)
        walked = math.dist(pos0, pos1)
        assert walked > 0.2, "the joystick did not walk while the look pad was held (%.2f)" % walked
        assert yaw1 - yaw0 > 10, "the look pad did not turn while the joystick was held (%.1f)" % (
            yaw1 - yaw0)
        p.screenshot("two_fingers")

        p.touches("touchMove", [thumb])  # the look finger lifts, the thumb stays
        p.wait("walking on", lambda: math.dist(camera(p)[0], pos1) > 0.2, 20)
        pos2, yaw2, _ = camera(p)
        assert abs(yaw2 - yaw1) < 0.5, "the view turned without a finger on the pad"

        p.touch("touchEnd")
        time.sleep(0.5)
        pos3, _, _ = camera(p)
        time.sleep(1.0)
        assert math.dist(camera(p)[0], pos3) < 1e-3, "the player walks on with no finger down"
        assert not p.errors(), "console errors: %s" % p.errors()
        p.check_screenshots()
    finally:
        p.close()


# The session scripts in the browser: tests/web/script_test.py.
TESTS = [test_menu_and_level, test_small_level_by_touch, test_two_fingers, test_save_is_atomic,
         test_landscape_and_pause, test_offline_load]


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
