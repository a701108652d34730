#!/usr/bin/env python3
"""The page in headless Chromium, driven through ChromeDriver's WebDriver protocol.

Runs a table of virtual runs in the page and compares each last picture byte for byte
with `lumitrail render --out` of the same arguments (among them runs whose missed
changes would stay on the canvas); runs the golden runs
(tests/golden/runs.txt) and checks each picture's digest against the table; times the animation calls in the
browser against the native program; loads the page with bad input and checks that it
says so in one line and still animates; loads the live page, opens its settings panel
and takes a screenshot. Prints one line per check and "N passed, N failed".

  browser_test.py --lumitrail build/lumitrail --page build-web --out build-web/test-results
"""
import argparse
import base64
import functools
import http.server
import json
import os
import shutil
import socket
import struct
import subprocess
import sys
import tempfile
import threading
import time
import urllib.error
import urllib.request
import zlib

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "golden"))
import golden  # noqa: E402

CLOCK = "17000:600:1234"

# Every shape, fill, size class, colour scheme and fade, two sizes, a clear inside the
# run (clear=1 with more than a second of calls), random backgrounds, no rotation, and
# a raw tag; each row: size, calls, settings.
CASES = [
    ("320x240", 60, {"shape": "circles", "fill": "yes", "size": "normal", "colour": "random", "fade": "25", "particles": "300"}),
    ("640x480", 40, {"shape": "triangles", "fill": "no", "size": "tiny", "colour": "monochrome", "fade": "no-fade"}),
    ("320x240", 50, {"shape": "squares", "fill": "random-for-each-train", "size": "small", "colour": "summer", "fade": "15"}),
    ("640x480", 50, {"shape": "hexagons", "fill": "random-for-each-shape", "size": "big", "colour": "autumn", "fade": "10"}),
    ("320x240", 60, {"shape": "stars", "fill": "yes", "size": "huge", "colour": "winter", "fade": "5", "rotate": "off"}),
    ("640x480", 60, {"shape": "ribbons", "fill": "no", "size": "random-size", "colour": "spring", "fade": "3"}),
    ("320x240", 100, {"shape": "random-per-clear", "colour": "night", "fade": "2", "clear": "1", "particles": "120"}),
    ("640x480", 80, {"shape": "random-per-train", "fill": "random-for-each-shape", "fade": "1", "background": "random-colour", "clear": "1"}),
    ("320x240", 70, {"shape": "stars", "fill": "no", "size": "big", "fade": "0.5", "background": "white", "movement": "incredibly-fast"}),
    ("640x480", 40, {"shape": "hexagons", "size": "huge", "fade": "0.2", "colour": "summer", "movement": "terribly-slow"}),
    ("320x240", 60, {"shape": "ribbons", "fill": "yes", "size": "big", "fade": "0.1", "background": "navy-blue", "particles": "300"}),
    ("640x480", 50, {"shape": "squares", "size": "random-size", "fade": "0.05", "colour": "night", "updates": "10"}),
    ("320x240", 30, {"shape": "triangles", "tag": "0x804254A8=7", "fade": "no-fade"}),
]

# The page draws each slice of calls from the picture's damage alone: without a fade,
# which repaints every tile, a missed tile stays wrong to the last picture. Sizes whose
# last tiles are cut short, fast trains, a clear inside the run.
DAMAGE_CASES = [
    ("333x197", 90, {"fade": "no-fade", "particles": "300", "movement": "incredibly-fast"}),
    ("1001x601", 60, {"fade": "no-fade", "shape": "ribbons", "size": "big", "particles": "200"}),
    ("640x480", 120, {"fade": "no-fade", "shape": "stars", "size": "huge", "clear": "1"}),
]

# Step timing: 300 trains of the Normal size class, every call an animated step.
TIMED = [("1920x1080", 80), ("640x480", 200)]
TIMED_SETTINGS = {"particles": "300", "size": "normal", "fade": "25"}

# Each must leave the page animating, with a one-line message.
BAD_QUERIES = [
    "particles=abc&size=0x0",
    "particles=100000&shape=octagons&bogus=1",
    "clock=nonsense&calls=-3",
    "clock=17000:600:1234&size=100000x100000&calls=5",
    "fade=%ZZ&colour=&=&&interval=x",
]


def log(text):
    print(text, flush=True)


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def read_png(data):
    """RGB bytes and size of an 8-bit, non-interlaced RGB or RGBA PNG."""
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        raise ValueError("not a PNG")
    at, idat, width = 8, b"", 0
    while at < len(data):
        length, kind = struct.unpack(">I4s", data[at:at + 8])
        body = data[at + 8:at + 8 + length]
        if kind == b"IHDR":
            width, height, depth, colour, _, _, interlace = struct.unpack(">IIBBBBB", body)
            if depth != 8 or colour not in (2, 6) or interlace:
                raise ValueError("PNG kind not handled")
            channels = 3 if colour == 2 else 4
        elif kind == b"IDAT":
            idat += body
        at += 12 + length
    raw, stride = zlib.decompress(idat), width * channels
    rows, previous = [], bytearray(stride)
    for y in range(height):
        kind, line = raw[y * (stride + 1)], bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride):
            a = line[i - channels] if i >= channels else 0
            b, c = previous[i], previous[i - channels] if i >= channels else 0
            if kind == 1:
                line[i] = (line[i] + a) & 255
            elif kind == 2:
                line[i] = (line[i] + b) & 255
            elif kind == 3:
                line[i] = (line[i] + (a + b) // 2) & 255
            elif kind == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                line[i] = (line[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
        rows.append(bytes(line))
        previous = line
    pixels = b"".join(rows)
    if channels == 4:
        pixels = b"".join(pixels[i:i + 3] for i in range(0, len(pixels), 4))
    return pixels, width, height


class Driver:
    """A ChromeDriver session on a headless Chromium."""

    def __init__(self, chromium, chromedriver, size=(1024, 640), language="en-US"):
        self.port = free_port()
        self.process = subprocess.Popen([chromedriver, "--port=%d" % self.port], stdout=subprocess.DEVNULL,
                                        stderr=subprocess.DEVNULL)
        self.base = "http://127.0.0.1:%d" % self.port
        deadline = time.time() + 20
        while True:
            try:
                if json.loads(self.call("GET", "/status"))["value"]["ready"]:
                    break
            except (OSError, ValueError, KeyError):
                pass
            if time.time() > deadline or self.process.poll() is not None:
                raise RuntimeError("chromedriver did not start")
            time.sleep(0.1)
        self.profile = tempfile.mkdtemp(prefix="lumitrail-chromium-")
        args = ["--headless", "--disable-gpu", "--disable-quic", "--no-first-run", "--disable-background-networking",
                "--disable-component-update", "--disable-sync", "--user-data-dir=" + self.profile,
                "--window-size=%d,%d" % size, "--accept-lang=" + language]
        if hasattr(os, "geteuid") and os.geteuid() == 0:
            args.append("--no-sandbox")  # Chromium refuses to start as root otherwise
        capabilities = {"browserName": "chrome", "goog:chromeOptions": {"binary": chromium, "args": args}}
        reply = json.loads(self.call("POST", "/session", {"capabilities": {"alwaysMatch": capabilities}}))
        if "sessionId" not in reply.get("value", {}):
            raise RuntimeError("no browser session: %s" % reply.get("value", {}).get("message", reply))
        self.session = "/session/" + reply["value"]["sessionId"]

    def call(self, method, path, body=None, timeout=120):
        data = json.dumps(body).encode() if body is not None else None
        request = urllib.request.Request(self.base + path, data=data, method=method,
                                         headers={"Content-Type": "application/json"})
        try:
            with urllib.request.urlopen(request, timeout=timeout) as reply:
                return reply.read()
        except urllib.error.HTTPError as e:
            return e.read()

    def command(self, method, path, body=None):
        reply = json.loads(self.call(method, self.session + path, body))
        value = reply.get("value")
        if isinstance(value, dict) and "error" in value:
            raise RuntimeError("%s: %s" % (value["error"], value.get("message", "")[:300]))
        return value

    def open(self, url):
        self.command("POST", "/url", {"url": url})

    def run(self, script, *args):
        return self.command("POST", "/execute/sync", {"script": script, "args": list(args)})

    def run_async(self, script, *args):
        """A script that calls its last argument with the result."""
        return self.command("POST", "/execute/async", {"script": script, "args": list(args)})

    def wait_for(self, script, seconds):
        deadline = time.time() + seconds
        while time.time() < deadline:
            value = self.run(script)
            if value:
                return value
            time.sleep(0.05)
        return None

    def screenshot(self, path):
        with open(path, "wb") as f:
            f.write(base64.b64decode(self.command("GET", "/screenshot")))

    def close(self):
        try:
            self.call("DELETE", self.session, timeout=20)
        except (OSError, AttributeError):
            pass
        self.process.terminate()
        self.process.wait(timeout=20)
        shutil.rmtree(getattr(self, "profile", ""), ignore_errors=True)


class QuietHandler(http.server.SimpleHTTPRequestHandler):
    def log_message(self, *args):
        pass


def serve(folder):
    handler = functools.partial(QuietHandler, directory=folder)
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    return server


def query(size, calls, settings):
    parts = ["clock=" + CLOCK, "calls=%d" % calls, "size=" + size]
    parts += ["%s=%s" % (name, urllib.request.quote(value)) for name, value in settings.items()]
    return "&".join(parts)


def native_arguments(size, calls, settings):
    arguments = ["--clock", CLOCK, "--calls", str(calls), "--size", size]
    for name, value in settings.items():
        arguments += ["--tag", value] if name == "tag" else ["--set", "%s=%s" % (name, value)]
    return arguments


def native_render(lumitrail, size, calls, settings, out):
    # On one thread, as the page draws: the pixels are the same on any number, the time is not.
    started = time.perf_counter()
    subprocess.run([lumitrail, "render", "--threads", "1"] + native_arguments(size, calls, settings) +
                   ["--out", out], check=True)
    return time.perf_counter() - started


def virtual_run(driver, base, page_query, seconds=300):
    """The page's virtual run of a query, to its end: the page's result."""
    driver.open(base + "/index.html?" + page_query)
    state = driver.wait_for("const r = window.lumitrailResult; return r && r.state !== 'loading' && "
                            "r.state !== 'running' ? r : null", seconds)
    if not state:
        raise RuntimeError("the page did not finish the run in %d s" % seconds)
    if state["state"] != "done":
        raise RuntimeError("the page failed: " + state.get("message", ""))
    return state


def page_run(driver, base, size, calls, settings):
    state = virtual_run(driver, base, query(size, calls, settings))
    url = driver.run("return document.getElementById('picture').toDataURL('image/png')")
    return state, base64.b64decode(url.split(",", 1)[1])


def golden_query(run):
    """A golden run's `lumitrail render` arguments as the page's query (the page draws
    on the threads it has: --threads is the native program's alone)."""
    parts, arguments = ["clock=" + golden.CLOCK], iter(run.arguments)
    for option in arguments:
        value = next(arguments)
        if option == "--set":
            name, _, value = value.partition("=")
            parts.append("%s=%s" % (name, urllib.request.quote(value)))
        elif option != "--threads":
            parts.append("%s=%s" % (option[2:], urllib.request.quote(value)))
    return "&".join(parts)


# SHA-256 of the canvas's RGB rows, as golden.py digests a picture.
CANVAS_DIGEST = """
const done = arguments[arguments.length - 1], canvas = document.getElementById('picture');
const rgba = canvas.getContext('2d').getImageData(0, 0, canvas.width, canvas.height).data;
const rgb = new Uint8Array(rgba.length / 4 * 3);
for (let i = 0, j = 0; i < rgba.length; i += 4, j += 3) rgb.set(rgba.subarray(i, i + 3), j);
crypto.subtle.digest('SHA-256', rgb).then(
    h => done(Array.from(new Uint8Array(h), b => b.toString(16).padStart(2, '0')).join('')),
    e => done('no digest: ' + e));
"""


def golden_run(driver, base, run):
    state = virtual_run(driver, base, golden_query(run))
    if state.get("message"):
        return "the page said: " + state["message"]
    digest = driver.run_async(CANVAS_DIGEST)
    return "" if digest == run.picture else "picture %s, the table says %s" % (digest, run.picture)


def compare(name, browser_png, native_png, out):
    mine, width, height = read_png(browser_png)
    theirs, native_width, native_height = read_png(native_png)
    if (width, height) != (native_width, native_height):
        return "size %dx%d, native %dx%d" % (width, height, native_width, native_height)
    if mine == theirs:
        return ""
    differing = [i // 3 for i in range(0, len(mine), 3) if mine[i:i + 3] != theirs[i:i + 3]]
    with open(os.path.join(out, name + "-browser.png"), "wb") as f:
        f.write(browser_png)
    first = differing[0]
    return "%d of %d pixels differ, the first at (%d, %d): %s against %s" % (
        len(differing), width * height, first % width, first // width, mine[first * 3:first * 3 + 3].hex(),
        theirs[first * 3:first * 3 + 3].hex())


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--lumitrail", required=True)
    parser.add_argument("--page", required=True)
    parser.add_argument("--out", required=True)
    parser.add_argument("--chromium", default=os.environ.get("LUMITRAIL_CHROMIUM") or shutil.which("chromium"))
    parser.add_argument("--chromedriver", default=os.environ.get("LUMITRAIL_CHROMEDRIVER") or shutil.which("chromedriver"))
    options = parser.parse_args()
    os.makedirs(options.out, exist_ok=True)
    if not options.chromium or not options.chromedriver:
        log("FAIL: no chromium or chromedriver on PATH (set LUMITRAIL_CHROMIUM / LUMITRAIL_CHROMEDRIVER)")
        log("0 passed, 1 failed")
        return 1

    server = serve(options.page)
    base = "http://127.0.0.1:%d" % server.server_address[1]
    passed, failed = 0, 0

    def check(name, problem):
        nonlocal passed, failed
        if problem:
            failed += 1
            log("FAIL %s: %s" % (name, problem))
        else:
            passed += 1
            log("ok   %s" % name)

    try:
        driver = Driver(options.chromium, options.chromedriver)
    except (RuntimeError, OSError) as e:
        log("FAIL: the browser could not be started: %s" % e)
        log("0 passed, 1 failed")
        return 1
    try:
        with tempfile.TemporaryDirectory() as scratch:
            native = os.path.join(scratch, "native.png")
            cases = [("case-%02d" % n, case) for n, case in enumerate(CASES, 1)]
            cases += [("damage-%02d" % n, case) for n, case in enumerate(DAMAGE_CASES, 1)]
            for name, (size, calls, settings) in cases:
                try:
                    _, picture = page_run(driver, base, size, calls, settings)
                    native_render(options.lumitrail, size, calls, settings, native)
                    with open(native, "rb") as f:
                        problem = compare(name, picture, f.read(), options.out)
                except (RuntimeError, ValueError, subprocess.CalledProcessError) as e:
                    problem = str(e)
                check("%s %s %d calls %s" % (name, size, calls, query(size, calls, settings)), problem)

            for run in golden.runs(golden.read_table()):
                try:
                    problem = golden_run(driver, base, run)
                except RuntimeError as e:
                    problem = str(e)
                check("golden %s %s" % (run.name, golden_query(run)), problem)

            for size, calls in TIMED:
                name = "timed-" + size
                try:
                    state, picture = page_run(driver, base, size, calls, TIMED_SETTINGS)
                    # The native step: the calls after the first quarter, as the page times
                    # them, from the difference of two runs (the best of three each).
                    native_render(options.lumitrail, size, calls, TIMED_SETTINGS, native)
                    runs = {n: min(native_render(options.lumitrail, size, n, TIMED_SETTINGS,
                                                 os.path.join(scratch, "timed.png")) for _ in range(3))
                            for n in (calls // 4, calls)}
                    native_ms = (runs[calls] - runs[calls // 4]) * 1000 / (calls - calls // 4)
                    with open(native, "rb") as f:
                        problem = compare(name, picture, f.read(), options.out)
                    log("     step %s: browser %.2f ms, native %.2f ms, ratio %.2f" % (
                        size, state["msPerCall"], native_ms, state["msPerCall"] / native_ms if native_ms > 0 else 0))
                except (RuntimeError, ValueError, subprocess.CalledProcessError) as e:
                    problem = str(e)
                check("%s %d calls (300 trains, Normal) identical" % (name, calls), problem)

        # A live page animates; a virtual run with a bad part runs to its end with the defaults.
        animating = ("const r = window.lumitrailResult; if (!r || !(r.state === 'running' && r.frames >= 20 ||"
                     " r.mode === 'virtual' && r.state === 'done')) return null; return r;")
        for bad in BAD_QUERIES:
            try:
                driver.open(base + "/index.html?" + bad)
                state = driver.wait_for(animating, 30)
                message = driver.run("return document.getElementById('message').textContent")
                line = driver.run("const m = document.getElementById('message');"
                                  "return !m.hidden && m.getClientRects().length === 1 && "
                                  "m.scrollHeight <= 2 * parseFloat(getComputedStyle(m).lineHeight);")
                problem = ("not animating: %s" % driver.run("return window.lumitrailResult") if not state else
                           "no message" if not message else "the message is not one line" if not line else "")
            except RuntimeError as e:
                problem = str(e)
            check("bad query %r animates and says: %s" % (bad, message if not problem else ""), problem)

        try:
            driver.open(base + "/index.html")
            driver.run("localStorage.setItem('lumitrail.settings', 'particles = lots\\n\\u0000\\u00ff garbage ===\\n');")
            driver.open(base + "/index.html")
            state = driver.wait_for(animating, 30)
            message = driver.run("return document.getElementById('message').textContent")
            problem = "not animating" if not state else "no message" if not message else ""
            driver.run("localStorage.clear();")
        except RuntimeError as e:
            problem = str(e)
        check("garbage in local storage: animates and says: %s" % (message if not problem else ""), problem)

        try:
            driver.open(base + "/index.html")
            driver.run("localStorage.clear();")
            driver.open(base + "/index.html")
            state = driver.wait_for(animating, 30)
            items = driver.run("return document.querySelectorAll('#settings fieldset').length")
            swatches = driver.run("return document.querySelectorAll('#settings .swatches canvas').length")
            # A setting chosen in the panel is kept in local storage and comes back.
            driver.run("const s = document.getElementById('setting-shape'); s.value = '4';"
                       "s.dispatchEvent(new Event('change'));")
            saved = driver.run("return localStorage.getItem('lumitrail.settings')") or ""
            driver.open(base + "/index.html")
            driver.wait_for(animating, 30)
            kept = driver.run("return document.getElementById('setting-shape').value")
            driver.run("localStorage.clear();")
            driver.open(base + "/index.html")
            driver.wait_for(animating, 30)
            time.sleep(3)  # a live page, left to animate for a few seconds of real time
            driver.run("document.getElementById('settings-button').click();")
            shot = os.path.join(options.out, "live.png")
            driver.screenshot(shot)
            log("     screenshot of the live page: %s" % shot)
            problem = ("not animating" if not state else "%d items in the panel" % items if items != 11 else
                       "%d swatches" % swatches if swatches != 34 else
                       "the shape was not saved: %r" % saved if "shape = Stars" not in saved else
                       "the saved shape did not come back: %r" % kept if kept != "4" else "")
        except RuntimeError as e:
            problem = str(e)
        check("live page: panel of the module's items, settings kept, screenshot", problem)

        # In a German browser the panel speaks German; the settings keep their names.
        german = None
        try:
            english = driver.run("return document.querySelector('label[for=setting-particles]').firstChild.textContent")
            german = Driver(options.chromium, options.chromedriver, language="de-DE")
            german.open(base + "/index.html")
            german.wait_for(animating, 30)
            label = german.run("const l = document.querySelector('label[for=setting-particles]');"
                               "return l ? l.firstChild.textContent : null")
            problem = ("no particles item" if label is None else
                       "the label is the English one (%r)" % label if label == english else "")
        except (RuntimeError, OSError) as e:
            problem, label = str(e), None
        finally:
            if german:
                german.close()
        check("German browser: the panel in German (%r)" % label, problem)
    finally:
        driver.close()
        server.shutdown()
    log("%d passed, %d failed" % (passed, failed))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
