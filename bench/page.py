#!/usr/bin/env python3
"""The live page's cost in headless Chromium against the native window, by turns.

The page (build-web/, as scripts/web.sh builds it) runs live in a 1920x1080 window of
headless Chromium, driven through ChromeDriver as tests/web/browser_test.py drives it;
`lumitrail run --fullscreen --stats` runs in an Xvfb screen of the same size. Each turn
gives the same seconds to each, with the default settings; the other is not running
meanwhile (the page is left for about:blank). Reported, as medians of the turns:
for the page, its new pictures a second (the animation frames of the browser in which
the module made one and the page put its changes on the canvas), the processor time of
the renderer processes per new picture, per animation frame and as a share of one
core, and the share of the rest of Chromium (the browser,
its GPU process that composites in software, the utilities); for the native program, its
pictures a second, its processor time per picture and share, and the X server's share.

  bench/page.py --lumitrail build/lumitrail --page build-web [--seconds 10] [--turns 3]
"""
import argparse
import os
import re
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "web"))
from browser_test import Driver, serve  # noqa: E402

WIDTH, HEIGHT = 1920, 1080
WARM_SECONDS = 2  # after the page says it runs: WebAssembly compiled, first pictures drawn
TICKS = os.sysconf("SC_CLK_TCK")


def cpu_seconds(pid):
    """User and system time of a process so far; 0 once it is gone."""
    try:
        with open("/proc/%d/stat" % pid) as f:
            fields = f.read().rsplit(")", 1)[1].split()
    except OSError:
        return 0.0
    return (int(fields[11]) + int(fields[12])) / TICKS


def descendants(root):
    """Every process below `root`, each with its Chromium kind (--type=...)."""
    children = {}
    for name in os.listdir("/proc"):
        if not name.isdigit():
            continue
        try:
            with open("/proc/%s/stat" % name) as f:
                parent = int(f.read().rsplit(")", 1)[1].split()[1])
            with open("/proc/%s/cmdline" % name, "rb") as f:
                command = f.read().decode(errors="replace")
        except OSError:
            continue
        # Chromium's children rewrite their command line as one string.
        kind = re.search(r"--type=(\S+)", command)
        kind = kind.group(1) if kind else "browser"
        children.setdefault(parent, []).append((int(name), kind))
    found, todo = [], [root]
    while todo:
        for pid, kind in children.get(todo.pop(), []):
            found.append((pid, kind))
            todo.append(pid)
    return found


def chromium_cpu(driver):
    """Processor seconds so far of the renderer processes and of the rest of Chromium."""
    renderer = rest = 0.0
    for pid, kind in descendants(driver.process.pid):
        if kind == "renderer":
            renderer += cpu_seconds(pid)
        else:
            rest += cpu_seconds(pid)
    return renderer, rest


def fit_window(driver):
    """The window made as large as needs be for a WIDTH x HEIGHT page inside its frame."""
    inner = driver.run("return [window.innerWidth, window.innerHeight]")
    rect = driver.command("GET", "/window/rect")
    driver.command("POST", "/window/rect", {"width": rect["width"] + WIDTH - inner[0],
                                            "height": rect["height"] + HEIGHT - inner[1]})


def page_turn(driver, base, seconds):
    driver.open(base + "/index.html")
    if not driver.wait_for("const r = window.lumitrailResult; return r && r.state === 'running'", 60):
        raise RuntimeError("the page did not start: %s" % driver.run("return window.lumitrailResult"))
    size = driver.run("const c = document.getElementById('picture'); return [c.width, c.height]")
    if size != [WIDTH, HEIGHT]:
        raise RuntimeError("the page draws %dx%d, not %dx%d" % (size[0], size[1], WIDTH, HEIGHT))
    time.sleep(WARM_SECONDS)
    counts = "const r = window.lumitrailResult; return [r.frames, r.pictures]"
    (frames0, pictures0), (renderer0, rest0), start = driver.run(counts), chromium_cpu(driver), time.monotonic()
    time.sleep(seconds)
    (frames1, pictures1), (renderer1, rest1), span = driver.run(counts), chromium_cpu(driver), \
        time.monotonic() - start
    driver.open("about:blank")
    renderer, frames, pictures = renderer1 - renderer0, frames1 - frames0, pictures1 - pictures0
    return {"rate": pictures / span, "per": 1000 * renderer / pictures, "frame": 1000 * renderer / frames,
            "share": 100 * renderer / span, "other": 100 * (rest1 - rest0) / span}


def start_xvfb():
    read, write = os.pipe()
    server = subprocess.Popen(["Xvfb", "-displayfd", str(write), "-screen", "0", "%dx%dx24" % (WIDTH, HEIGHT),
                               "-nolisten", "tcp", "-noreset"], pass_fds=[write], stderr=subprocess.DEVNULL)
    os.close(write)
    with os.fdopen(read) as f:
        display = f.readline().strip()
    if not display:
        raise RuntimeError("Xvfb did not start")
    return server, ":" + display


def native_turn(lumitrail, server, display, seconds, config):
    environment = dict(os.environ, DISPLAY=display, XDG_CONFIG_HOME=config)
    before = cpu_seconds(server.pid)
    line = subprocess.run([lumitrail, "run", "--fullscreen", "--no-quit-on-input", "--seconds", str(seconds), "--stats"],
                          env=environment, check=True, capture_output=True, text=True).stdout
    server_seconds = cpu_seconds(server.pid) - before
    words = line.split()
    stats = dict(zip(words[1::2], words[2::2]))
    pictures, cpu, span = int(stats["pictures"]), float(stats["cpu"]), float(stats["seconds"])
    return {"rate": pictures / span, "per": 1000 * cpu / pictures, "frame": 1000 * cpu / pictures,
            "share": 100 * cpu / span, "other": 100 * server_seconds / span}


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--lumitrail", required=True)
    parser.add_argument("--page", required=True)
    parser.add_argument("--seconds", type=float, default=10)
    parser.add_argument("--turns", type=int, default=3)
    parser.add_argument("--chromium", default=os.environ.get("LUMITRAIL_CHROMIUM") or shutil.which("chromium"))
    parser.add_argument("--chromedriver", default=os.environ.get("LUMITRAIL_CHROMEDRIVER") or shutil.which("chromedriver"))
    options = parser.parse_args()
    if not options.chromium or not options.chromedriver:
        sys.exit("no chromium or chromedriver on PATH (set LUMITRAIL_CHROMIUM / LUMITRAIL_CHROMEDRIVER)")
    http = serve(options.page)
    base = "http://127.0.0.1:%d" % http.server_address[1]
    load = open("/proc/loadavg").read().split()[:3]
    print("%dx%d, %g s each, %d turns; load %s, %d processors usable" % (
        WIDTH, HEIGHT, options.seconds, options.turns, " ".join(load), len(os.sched_getaffinity(0))), flush=True)
    driver = Driver(options.chromium, options.chromedriver, size=(WIDTH, HEIGHT))
    fit_window(driver)
    server, display = start_xvfb()
    runs = {"page": [], "native": []}
    try:
        with tempfile.TemporaryDirectory() as config:
            for _ in range(options.turns):
                runs["page"].append(page_turn(driver, base, options.seconds))
                runs["native"].append(native_turn(options.lumitrail, server, display, options.seconds, config))
    finally:
        driver.close()
        server.terminate()
        server.wait()
        http.shutdown()
    print("%-7s %12s %10s %10s %10s  %s" % ("", "pictures/s", "cpu/pic", "cpu/frame", "process", "beside it"))
    for side, rest in (("page", "rest of Chromium"), ("native", "Xvfb")):
        median = {key: statistics.median(run[key] for run in runs[side]) for key in runs[side][0]}
        print("%-7s %12.1f %8.2fms %8.2fms %9.1f%%  %.1f%% (%s)" % (
            side, median["rate"], median["per"], median["frame"], median["share"], median["other"], rest))
    page, native = (statistics.median(run["share"] for run in runs[side]) for side in ("page", "native"))
    print("page against native, share of a core: %.2f" % (page / native))


if __name__ == "__main__":
    main()
